// Asks for the name under which a job's settings are saved as a user profile.
#pragma once

#include <QDialog>

class TForm_SavePro : public QDialog
{
    Q_OBJECT

public:
    explicit TForm_SavePro(QWidget *parent = nullptr);
};
