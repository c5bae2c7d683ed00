// The merge dialog: groups files of the job list into merged items, each of
// which becomes one merge job.
#pragma once

#include <QDialog>

class TForm_Merge : public QDialog
{
    Q_OBJECT

public:
    explicit TForm_Merge(QWidget *parent = nullptr);
};
