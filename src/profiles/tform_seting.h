// The profile settings dialog: every output parameter of one job, edited live,
// and saving them as a user profile.
#pragma once

#include <QDialog>

class TForm_seting : public QDialog
{
    Q_OBJECT

public:
    explicit TForm_seting(QWidget *parent = nullptr);
};
