// The main window's part of the update check: the start-day schedule, run as
// the window first shows, and what the upgrader reported about the last update.
// Both speak only once the window is on screen; the check itself runs in the
// background, so a slow server never holds the window back.
#include "app/tform1.h"
#include "common/releasemanifest.h"
#include "common/updatejournal.h"
#include "engine/ffmpegvcl.h"
#include "settings/setupini.h"
#include "settings/tform_preferences.h"
#include "settings/tinifile.h"
#include "settings/updatelogic.h"
#include "widgets/platformservices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QTimer>

namespace {

// The upgrader's reason is one short line; anything longer is cut.
constexpr qint64 MaxResultBytes = 4096;

// Upgrade leaves its reason in the program folder when it could not apply an
// update, and so does the replay of an update that was interrupted, or its
// note that the update was finished; either is shown once, at the next start.
void showUpgradeResult(const QString &programDir)
{
    QFile file(programDir + QLatin1Char('/') + common::release::ResultFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    common::update::TResult result = common::update::ParseResult(file.read(MaxResultBytes));
    file.close();
    file.remove();
    if (result.applied) {
        app::platform().messages->show(app::IMessages::Kind::Information, result.text);
        return;
    }
    if (result.text.isEmpty()) {
        result.text = QStringLiteral("the upgrader gave no reason");
    }
    app::platform().messages->show(app::IMessages::Kind::Error,
                                   QStringLiteral("The update could not be applied: ") + result.text);
}

} // namespace

void TForm1::RunUpdateSchedule()
{
    bool check = false;
    if (Form_Preferences) { // a main window made on its own has nothing to schedule by
        settings::SetupIni ini(m_programDir);
        const auto step = settings::update::ScheduleStep(ini.date(), ini.dateCount(),
                                                         QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
                                                         Form_Preferences->ComboBox3->currentIndex());
        try {
            if (step.newDay) {
                ini.setDateCount(step.count);
                ini.setDate(step.date);
            }
            if (step.due) {
                ini.setDateCount(0);
            }
        } catch (const settings::EIniFileException &e) {
            // A folder the user cannot write to must not keep the program from starting.
            qWarning().noquote() << e.message();
        }
        check = step.due && Form_Preferences->update_check->isChecked();
    }
    // Called while the window is being shown: what follows waits until it is on screen.
    QPointer<TForm1> self(this);
    QTimer::singleShot(0, this, [self, check] {
        showUpgradeResult(self->m_programDir);
        if (check && self->Form_Preferences) {
            self->Form_Preferences->StartAutomaticCheck([self] {
                // The notes wait while a dialog is open or a conversion runs.
                return self && !QApplication::activeModalWidget() && self->FFVCL->Tag != 1;
            });
        }
    });
}
