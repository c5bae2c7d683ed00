#include "app/startup.h"

#include "app/appstyle.h"
#include "app/filemessages.h"
#include "app/platformservices.h"
#include "app/singleinstance.h"
#include "app/startpaths.h"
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
#include <QDir>
#include <QPointer>
#include <QScreen>
#include <clocale>
#include <cstdio>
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
    // Files and folders to add (a file manager's "Open with", or typed).
    const TStartPaths paths = StartPathsFromArguments(application.arguments().mid(1), QDir::currentPath());
    if (!paths.usageError.isEmpty()) {
        std::fprintf(stderr, "veltrano: %s\nUsage: veltrano [FILE|FOLDER]...\n", qPrintable(paths.usageError));
        return 2;
    }
    for (const QString &error : paths.errors) {
        std::fprintf(stderr, "veltrano: %s\n", qPrintable(error));
    }
    const int pathsStatus = paths.errors.isEmpty() ? 0 : 1;

    SingleInstance guard;
    if (!guard.acquire()) {
        // The running copy adds them and comes forward; this one shows nothing.
        if (!guard.handOver(HandOverRequest(paths)) && !paths.isEmpty()) {
            std::fprintf(stderr, "veltrano: the running copy could not be reached; nothing was added\n");
            return 1;
        }
        return pathsStatus;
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

    // Handed over by later copies, or given to this one: added once the window shows.
    QObject::connect(&guard, &SingleInstance::pathsHanded, owner, &TForm1::OpenPaths);
    if (!paths.isEmpty()) {
        owner->OpenPaths(paths.files, paths.folders);
    }

    centreOnScreen(*splash);
    splash->exec();
    splash.reset();

    form->show();
    return application.exec();
}

} // namespace app
