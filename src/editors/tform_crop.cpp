#include "editors/tform_crop.h"

TForm_crop::TForm_crop(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_crop"));
    setWindowTitle(QStringLiteral("Crop"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(640, 470);
}
