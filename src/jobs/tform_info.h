// The media information dialog of one file.
#pragma once

#include <QDialog>

class TForm_info : public QDialog
{
    Q_OBJECT

public:
    explicit TForm_info(QWidget *parent = nullptr);
};
