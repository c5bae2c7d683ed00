#include "app/startup.h"

#include "app/desktopbus.h"
#include "app/filemessages.h"
#include "app/singleinstance.h"
#include "app/startpaths.h"
#include "app/tform1.h"
#include "app/tform_about.h"
#include "app/tlogo_flash.h"
#include "common/instancelock.h"
#include "common/updatejournal.h"
#include "common/installation.h"
#include "convert/tform_convert.h"
#include "convert/tform_merge.h"
#include "editors/tform_clip.h"
#include "editors/tform_crop.h"
#include "editors/tform_effect.h"
#include "engine/component.h"
#include "jobs/tform_info.h"
#include "profiles/tform_savepro.h"
#include "profiles/tform_seting.h"
#include "settings/setupini.h"
#include "settings/tform_preferences.h"
#include "settings/tform_update.h"
#include "widgets/appstyle.h"
#include "widgets/platformservices.h"
#include "widgets/startuptrace.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <clocale>
#include <cstdio>
#include <memory>
#include <thread>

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

// An update stopped half-way is finished or undone before anything of the
// program folder is used; Update.result then says which, once the window is
// up. The converter's lock keeps Upgrade out meanwhile; when another copy
// holds it, that copy saw to it as it started. True when this process ran the
// program file the replay replaced and the one now in place was started instead.
bool replayInterruptedUpdate(const QString &programDir, const QStringList &arguments)
{
    common::update::TUpdateFolder folder(programDir);
    if (!folder.hasJournal()) {
        return false; // as good as always: nothing to take the lock for
    }
    QLockFile lock(common::InstanceLockPath());
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        return false;
    }
    // Before the replay: once the file is replaced, the running one has no name.
    const QString self = QCoreApplication::applicationFilePath();
    const common::update::TUpdateFolder::TReplay replayed = folder.replay();
    lock.unlock();
    return replayed.changed.contains(self) && QProcess::startDetached(self, arguments);
}

} // namespace

void keepNumbersNeutral()
{
    std::setlocale(LC_NUMERIC, "C");
}

int runApplication(QApplication &application)
{
    startuptrace::mark("application");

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

    const QString programDir = QCoreApplication::applicationDirPath();
    if (replayInterruptedUpdate(programDir, application.arguments().mid(1))) {
        return 0;
    }

    SingleInstance guard;
    if (!guard.acquire()) {
        // The running copy adds them and comes forward; this one shows nothing.
        if (!guard.handOver(HandOverRequest(paths)) && !paths.isEmpty()) {
            std::fprintf(stderr, "veltrano: the running copy could not be reached; nothing was added\n");
            return 1;
        }
        return pathsStatus;
    }

    // The media libraries are the longest part of a start (some 150 shared
    // libraries with their codecs): a thread loads them while the splash shows
    // and the windows are built. FormCreate loads them as before; it finds them
    // loaded, or waits for this thread (the loader is one per process). With the
    // splash, the thread starts once the splash is on the screen: the dynamic
    // loader's lock and the CPU it takes would otherwise hold the splash back.
    // A package installation keeps each user's settings, lists and outputs in
    // the user's own folders; they are made before anything is read or written.
    QString unmade;
    if (!common::MakeUserFolders(programDir, &unmade)) {
        std::fprintf(stderr, "veltrano: cannot make the folder %s\n", qPrintable(unmade));
    }
    std::jthread engineLibraries;
    const auto startEngineLibraries = [&engineLibraries, &programDir] {
        if (engineLibraries.joinable()) {
            return;
        }
        engineLibraries = std::jthread([folder = QFile::encodeName(programDir + QStringLiteral("/LibAV")).toStdString()] {
            engine::TAVLibComponent libraries;
            libraries.LoadAVLib(folder);
            startuptrace::mark("engine-libraries-loaded");
        });
    };

    QApplication::setApplicationName(QStringLiteral("Veltrano"));
    QApplication::setApplicationDisplayName(QStringLiteral("Veltrano"));

    static std::unique_ptr<FileMessages> testMessages;
    const QString messagesFile = testMessagesFile();
    if (!messagesFile.isEmpty()) {
        testMessages = std::make_unique<FileMessages>(messagesFile);
        platform().messages = testMessages.get();
    }
    installRealServices();
    if (!platform().desktop) {
        platform().desktop = realDesktop();
    }

    std::unique_ptr<TForm1> form;
    QPointer<Tlogo_flash> showingSplash;
    QObject::connect(&guard, &SingleInstance::activationRequested, &application, [&form, &showingSplash] {
        // Shown, minimised or in the tray: the main window comes back.
        if (form && (form->isVisible() || form->isInTray())) {
            form->restoreAndActivate();
        } else if (showingSplash && showingSplash->isVisible()) {
            showingSplash->raise();
            showingSplash->activateWindow();
        }
    });

    // The style, the main window (its FormCreate runs before any other window
    // exists) and the dialogs in their fixed order. False when FormCreate failed.
    bool built = false;
    const auto buildWindows = [&application, &form, &built, &startEngineLibraries] {
        built = true;
        startEngineLibraries();
        applyApplicationStyle(application);
        startuptrace::mark("style");
        startuptrace::writeSpans();
        {
            const startuptrace::Span span("main-window");
            form = std::make_unique<TForm1>();
        }
        startuptrace::mark("main-window-built");
        if (!form->created()) {
            return false;
        }
        const startuptrace::Span span("dialogs");
        TForm1 *owner = form.get();
        form->Form_Convert = new TForm_Convert(owner);
        form->Form_seting = new TForm_seting(owner);
        form->Form_effect = new TForm_effect(owner);
        form->Form_Merge = new TForm_Merge(owner);
        form->Form_SavePro = new TForm_SavePro(owner);
        form->Form_clip = new TForm_clip(owner);
        form->Form_Preferences = new TForm_Preferences(form->programDir(), owner);
        form->Form_info = new TForm_info(owner);
        form->Form_About = new TForm_About(owner);
        form->Form_crop = new TForm_crop(owner);
        form->Form_Update = new TForm_Update(owner);
        form->connectCommandWindows();
        return true;
    };

    // Files handed over by later copies, or given to this one: added once the
    // window shows. Those handed over while the splash shows wait for the window.
    TStartPaths handed = paths;
    handed.errors.clear();
    QObject::connect(&guard, &SingleInstance::pathsHanded, &application,
                     [&form, &built, &handed](const QStringList &files, const QStringList &folders) {
                         if (form && built && form->created()) {
                             form->OpenPaths(files, folders);
                         } else {
                             handed.files += files;
                             handed.folders += folders;
                         }
                     });

    bool created = false;
    if (settings::SetupIni(programDir).showSplash()) {
        // The splash is the first window: it needs nothing of the engine, the
        // catalogue or the other windows, so it shows before they are made.
        // They are made while it holds at full opacity, where the work on this
        // thread cannot be seen (the fades keep their 30 ms steps), and the
        // main window is ready the moment the splash has gone.
        auto splash = std::make_unique<Tlogo_flash>();
        showingSplash = splash.get();
        QObject::connect(splash.get(), &Tlogo_flash::fadeStarted, splash.get(), startEngineLibraries);
        QObject::connect(
            splash.get(), &Tlogo_flash::holdStarted, splash.get(),
            [&built, &created, &buildWindows, splash = splash.get()] {
                if (!built) {
                    created = buildWindows();
                    if (!created) {
                        splash->done(QDialog::Rejected);
                    }
                }
            },
            Qt::QueuedConnection);
        centreOnScreen(*splash);
        splash->exec();
        splash.reset();
    }
    if (!built) {
        created = buildWindows();
    }
    if (!created) {
        return 1;
    }
    if (!handed.isEmpty()) {
        form->OpenPaths(handed.files, handed.folders);
    }

    // Written before showing: the bench ends the program once the window is mapped.
    startuptrace::writeSpans();
    startuptrace::mark("main-window-show");
    form->show();
    return application.exec();
}

} // namespace app
