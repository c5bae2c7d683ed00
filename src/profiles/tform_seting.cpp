#include "profiles/tform_seting.h"

TForm_seting::TForm_seting(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_seting"));
    setWindowTitle(QStringLiteral("Profile settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(520, 430);
}
