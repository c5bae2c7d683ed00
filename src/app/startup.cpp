#include "app/startup.h"

#include "app/appstyle.h"
#include "app/filemessages.h"
#include "app/platformservices.h"
#include "app/singleinstance.h"
#include "app/tform1.h"
#include "app/tform_about.h"
#include "app/tlogo_flash.h"
#include "convert/tform_convert.h"
#include "convert/tform_merge.h"
#include "editors/tform_clip.h"
#include "editors/tform_crop.h"
#include "editors/tform_effect.h"
#include "jobs/tform_info.h"
#include "profiles/tform_savepro.h"
#include "profiles/tform_seting.h"
#include "settings/tform_preferences.h"
#include "settings/tform_update.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <clocale>
#include <memory>

namespace app {
namespace {

void centreOnScreen(QWidget &window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect area = screen->geometry();
    window.move(area.x() + (area.width() - window.width()) / 2, area.y() + (area.height() - window.height()) / 2);
}

} // namespace

void keepNumbersNeutral()
{
    std::setlocale(LC_NUMERIC, "C");
}

int runApplication(QApplication &application)
{
    SingleInstance guard;
    if (!guard.acquire()) {
        guard.notifyRunning();
        return 0;
    }

    QApplication::setApplicationName(QStringLiteral("Veltrano"));
    QApplication::setApplicationDisplayName(QStringLiteral("Veltrano"));
    applyApplicationStyle(application);

    static std::unique_ptr<FileMessages> testMessages;
    const QString messagesFile = testMessagesFile();
    if (!messagesFile.isEmpty()) {
        testMessages = std::make_unique<FileMessages>(messagesFile);
        platform().messages = testMessages.get();
    }
    installRealServices();

    // The main window first: its FormCreate runs before any other window exists.
    auto form = std::make_unique<TForm1>();
    if (!form->created()) {
        return 1;
    }
    TForm1 *owner = form.get();
    form->Form_Convert = new TForm_Convert(owner);
    form->Form_seting = new TForm_seting(owner);
    form->Form_effect = new TForm_effect(owner);
    form->Form_Merge = new TForm_Merge(owner);
    form->Form_SavePro = new TForm_SavePro(owner);
    form->Form_clip = new TForm_clip(owner);
    form->Form_Preferences = new TForm_Preferences(form->programDir(), owner);
    form->Form_info = new TForm_info(owner);
    auto splash = std::make_unique<Tlogo_flash>();
    form->Form_About = new TForm_About(owner);
    form->Form_crop = new TForm_crop(owner);
    form->Form_Update = new TForm_Update(owner);

    QPointer<Tlogo_flash> showingSplash = splash.get();
    QObject::connect(&guard, &SingleInstance::activationRequested, owner, [owner, &showingSplash] {
        // Shown, minimised or in the tray: the main window comes back.
        if (owner->isVisible() || owner->isInTray()) {
            owner->restoreAndActivate();
        } else if (showingSplash && showingSplash->isVisible()) {
            showingSplash->raise();
            showingSplash->activateWindow();
        }
    });

    centreOnScreen(*splash);
    splash->exec();
    splash.reset();

    form->show();
    return application.exec();
}

} // namespace app
