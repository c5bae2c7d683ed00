// The crop editor: the kept rectangle of one job's picture.
#pragma once

#include <QDialog>

class TForm_crop : public QDialog
{
    Q_OBJECT

public:
    explicit TForm_crop(QWidget *parent = nullptr);
};
