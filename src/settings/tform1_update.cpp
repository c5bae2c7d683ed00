// The main window's part of the update check: the start-day schedule.
#include "app/tform1.h"
#include "settings/setupini.h"
#include "settings/tform_preferences.h"
#include "settings/tinifile.h"
#include "settings/updatelogic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDebug>

void TForm1::RunUpdateSchedule()
{
    if (!Form_Preferences) {
        return; // no Preferences dialog (a main window made on its own): nothing to schedule by
    }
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
    if (step.due && Form_Preferences->update_check->isChecked()) {
        Form_Preferences->Button_nowClick();
    }
}
