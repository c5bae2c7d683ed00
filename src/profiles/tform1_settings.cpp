// The main window's side of the profile settings dialog and of saved profiles:
// opening the dialog, "Add Profile", saving a job's values as a user profile
// and the "User Defined" submenu that lists them.
#include "app/tform1.h"
#include "common/installation.h"
#include "profiles/profilemenu.h"
#include "profiles/profilemenustate.h"
#include "profiles/tform_seting.h"
#include "profiles/userprofiles.h"
#include "settings/tinifile.h"
#include "widgets/platformservices.h"
#include "widgets/tyclimage.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

void TForm1::setupProfileSettings()
{
    connect(Button_set, &QPushButton::clicked, this, &TForm1::Button_setClick);
    connect(ProfileSettings1, &QAction::triggered, this, &TForm1::ProfileSettings1Click);
    connect(casdf1, &QAction::triggered, this, &TForm1::casdf1Click);
}

void TForm1::Button_setClick()
{
    const jobs::TTree *job = SelectorJob();
    // The dialog edits the shown job through its profile's lists; without both there is nothing to edit.
    if (!Form_seting || !job || job->ProfileIndex < 0 || job->ProfileIndex >= Formats.size()) {
        return;
    }
    Form_seting->exec();
}

void TForm1::ProfileSettings1Click()
{
    if (Button_set->isEnabled()) {
        Button_setClick();
    }
}

void TForm1::casdf1Click()
{
    m_profileMenuState->MenuAutoOpen = false;
    const QPoint bar = profile_bar->mapTo(centralWidget(), QPoint(0, 0));
    const QPoint frame = frameGeometry().topLeft();
    PROMenu->popup(QPoint(frame.x() + bar.x() + 200, frame.y() + bar.y() - 330));
}

void TForm1::RebuildUserDefinedMenu()
{
    FillProfileCategory(profiles::UserDefinedCategory, profiles::UserItemLetter,
                        profiles::UserDefinedEntries(Catalogue.SavedSlotIndexes, int(Formats.size())));
}

QStringList TForm1::SavedProfileNames() const
{
    QStringList names;
    for (const int index : profiles::UserDefinedEntries(Catalogue.SavedSlotIndexes, int(Formats.size()))) {
        names.append(Formats.at(index).Name);
    }
    return names;
}

bool TForm1::SaveProfileAs(const jobs::TTree &job, const QString &name)
{
    if (job.ProfileIndex < 0 || job.ProfileIndex >= Formats.size()) {
        return false;
    }
    const QString userIni = common::UserPath(m_programDir, common::UserFile::UserIni);
    app::IMessages *messages = app::platform().messages;
    // Twenty slots is all the file keeps: the user decides before the oldest goes.
    if (const std::optional<QString> oldest = profiles::ProfileDroppedBySave(userIni)) {
        if (messages && messages->show(app::IMessages::Kind::Warning, profiles::DroppedProfileQuestion(name, *oldest),
                                       app::IMessages::Buttons::OkCancel) == app::IMessages::Answer::Cancel) {
            return false;
        }
    }
    try {
        profiles::SaveJobAsProfile(userIni, job, name);
    } catch (const settings::EIniFileException &e) {
        if (messages) {
            messages->show(app::IMessages::Kind::Error, e.message());
        }
        return false;
    }
    const profiles::TFormat saved = profiles::SavedJobFormat(Formats.at(job.ProfileIndex), job, name);
    Formats.append(saved);
    Catalogue.SavedSlotIndexes = profiles::ShiftSavedSlots(Catalogue.SavedSlotIndexes, int(Formats.size()) - 1);
    RebuildUserDefinedMenu();
    return true;
}
