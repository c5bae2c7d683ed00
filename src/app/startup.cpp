#include "app/startup.h"

#include "app/appstyle.h"
#include "app/filemessages.h"
#include "app/platformservices.h"
#include "app/singleinstance.h"
#include "app/startuptrace.h"
#include "app/tform1.h"
#include "app/tform_about.h"
#include "app/tlogo_flash.h"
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

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QScreen>
#include <clocale>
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

} // namespace

void keepNumbersNeutral()
{
    std::setlocale(LC_NUMERIC, "C");
}

int runApplication(QApplication &application)
{
    startuptrace::mark("application");
    SingleInstance guard;
    if (!guard.acquire()) {
        guard.notifyRunning();
        return 0;
    }

    // The media libraries are the longest part of a start (some 150 shared
    // libraries with their codecs): a thread loads them while the splash shows
    // and the windows are built. FormCreate loads them as before; it finds them
    // loaded, or waits for this thread (the loader is one per process).
    const QString programDir = QCoreApplication::applicationDirPath();
    std::jthread engineLibraries([folder = QFile::encodeName(programDir + QStringLiteral("/LibAV")).toStdString()] {
        engine::TAVLibComponent libraries;
        libraries.LoadAVLib(folder);
        startuptrace::mark("engine-libraries-loaded");
    });

    QApplication::setApplicationName(QStringLiteral("Veltrano"));
    QApplication::setApplicationDisplayName(QStringLiteral("Veltrano"));

    static std::unique_ptr<FileMessages> testMessages;
    const QString messagesFile = testMessagesFile();
    if (!messagesFile.isEmpty()) {
        testMessages = std::make_unique<FileMessages>(messagesFile);
        platform().messages = testMessages.get();
    }
    installRealServices();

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
    const auto buildWindows = [&application, &form, &built] {
        built = true;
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

    bool created = false;
    if (settings::SetupIni(programDir).showSplash()) {
        // The splash is the first window: it needs nothing of the engine, the
        // catalogue or the other windows, so it shows before they are made.
        // They are made while it holds at full opacity, where the work on this
        // thread cannot be seen (the fades keep their 30 ms steps), and the
        // main window is ready the moment the splash has gone.
        auto splash = std::make_unique<Tlogo_flash>();
        showingSplash = splash.get();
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

    // Written before showing: the bench ends the program once the window is mapped.
    startuptrace::writeSpans();
    startuptrace::mark("main-window-show");
    form->show();
    return application.exec();
}

} // namespace app
