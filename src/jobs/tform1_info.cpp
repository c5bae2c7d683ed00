// The main window's way into the information dialog: File > "Information" and
// the job list's context menu.
#include "app/tform1.h"
#include "jobs/tform_info.h"
#include "widgets/platformservices.h"

#include <QAction>
#include <QDir>

void TForm1::setupInformation()
{
    connect(Information1, &QAction::triggered, this, &TForm1::Information1Click);
    connect(INFO1, &QAction::triggered, this, &TForm1::INFO1Click);
}

void TForm1::Information1Click()
{
    if (!Form_info) {
        return;
    }
    if (!Form_info->FormActivate()) {
        // Gone or unreadable since it was added: say so rather than flash an empty dialog.
        if (app::IMessages *messages = app::platform().messages) {
            messages->show(
                app::IMessages::Kind::Warning,
                QStringLiteral("Unable to read the file:\r%1").arg(QDir::toNativeSeparators(PreviewFileName)));
        }
        return;
    }
    Form_info->exec();
}

void TForm1::INFO1Click()
{
    Information1Click();
}
