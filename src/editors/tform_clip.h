// The clip editor: the time range of one job, chosen while watching it.
#pragma once

#include <QDialog>

class TForm_clip : public QDialog
{
    Q_OBJECT

public:
    explicit TForm_clip(QWidget *parent = nullptr);
};
