#include "profiles/tform_savepro.h"

TForm_SavePro::TForm_SavePro(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_SavePro"));
    setWindowTitle(QStringLiteral("Save Profile As"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(340, 130);
}
