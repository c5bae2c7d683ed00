#include "editors/tform_clip.h"

TForm_clip::TForm_clip(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_clip"));
    setWindowTitle(QStringLiteral("Clip"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(560, 470);
}
