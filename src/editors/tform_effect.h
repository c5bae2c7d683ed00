// The effect editor: picture effects of one job over a region, with a live preview.
#pragma once

#include <QDialog>

class TForm_effect : public QDialog
{
    Q_OBJECT

public:
    explicit TForm_effect(QWidget *parent = nullptr);
};
