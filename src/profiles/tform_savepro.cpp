/*
 * Asks for a profile name in a small modal box. OK runs accept(), which has the typed name checked
 * against SavedNames and stores it only when no problem comes back; the caller therefore sets
 * SavedNames before exec() and reads name() after it returns Accepted.
 */
#include "profiles/tform_savepro.h"

#include "profiles/userprofiles.h"
#include "widgets/platformservices.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TForm_SavePro::TForm_SavePro(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form_SavePro"));
    setWindowTitle(QStringLiteral("Save Profile As"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(340, 130);

    auto *prompt = new QLabel(QStringLiteral("Please enter the name:"), this);
    prompt->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(profiles::MaxProfileNameLength);
    prompt->setBuddy(Edit1);
    Button_OK = new QPushButton(QStringLiteral("OK"), this);
    Button_OK->setObjectName(QStringLiteral("Button_OK"));
    Button_OK->setDefault(true);
    Button_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    Button_Cancel->setObjectName(QStringLiteral("Button_Cancel"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button_OK);
    buttons->addWidget(Button_Cancel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->addWidget(prompt);
    layout->addWidget(Edit1);
    layout->addStretch();
    layout->addLayout(buttons);

    connect(Button_OK, &QPushButton::clicked, this, &TForm_SavePro::accept);
    connect(Button_Cancel, &QPushButton::clicked, this, &TForm_SavePro::reject);
}

void TForm_SavePro::accept()
{
    // An empty result means the name can be used. The text is checked as typed and trimmed only
    // when it is stored.
    const QString problem = profiles::ProfileNameProblem(Edit1->text(), SavedNames);
    if (!problem.isEmpty()) {
        if (app::IMessages *messages = app::platform().messages) {
            messages->show(app::IMessages::Kind::Warning, problem);
        }
        // The refused name stays selected, so the next keystroke replaces it. Returning without
        // the base accept() keeps the box open, even when there is no message service to say why.
        Edit1->setFocus();
        Edit1->selectAll();
        return;
    }
    // Stored before the base call, because that call ends exec() and the caller reads name() next.
    m_name = Edit1->text().trimmed();
    QDialog::accept();
}
