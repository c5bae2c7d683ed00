#include "editors/tform_effect.h"

TForm_effect::TForm_effect(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_effect"));
    setWindowTitle(QStringLiteral("Effect"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(700, 470);
}
