// The progress dialog of a conversion run: gauges, times, preview and the
// pause, stop and background controls.
#pragma once

#include <QDialog>

class TForm_Convert : public QDialog
{
    Q_OBJECT

public:
    explicit TForm_Convert(QWidget *parent = nullptr);
};
