#include "convert/tform_convert.h"

TForm_Convert::TForm_Convert(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_Convert"));
    setWindowTitle(QStringLiteral("Converting"));
    // No title-bar buttons: the dialog is left through its own buttons only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(580, 290);
}
