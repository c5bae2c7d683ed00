// The update download dialog.
#pragma once

#include <QDialog>

class TForm_Update : public QDialog
{
    Q_OBJECT

public:
    explicit TForm_Update(QWidget *parent = nullptr);
};
