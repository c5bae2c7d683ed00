// Start-up and "Save as" of the real main window over a program folder, timed:
// the figures bench/userini.sh compares between an ordinary User.ini and a very
// large one.
//
//   userini-bench PROGRAM_DIR [SAVES]
//
// Makes the main window and every dialog in start-up order (without the
// splash, whose show takes the same time whatever the files hold), shows the
// main window and lets it settle; then saves SAVES profiles (default 3) the
// way "Save as" does, from a job with the first profile. Prints one line of
// "key=value" pairs: start-up seconds, the slowest save's seconds, the saved
// profiles afterwards and the messages shown (answered OK). Exits 0 when every
// save went through. Run it with QT_QPA_PLATFORM=offscreen when there is no display.
#include "benchsupport.h"
#include "app/tform1.h"
#include "app/tform_about.h"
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
#include "widgets/appstyle.h"
#include "widgets/platformservices.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: userini-bench PROGRAM_DIR [SAVES]\n");
        return 2;
    }
    const int saves = args.size() == 3 ? args.at(2).toInt() : 3;
    bench::PrintedMessages messages;
    app::applyApplicationStyle(application);

    QElapsedTimer clock;
    clock.start();
    auto form = std::make_unique<TForm1>(args.at(1));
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
    form->Form_About = new TForm_About(owner);
    form->Form_crop = new TForm_crop(owner);
    form->Form_Update = new TForm_Update(owner);
    // No update check from a benchmark.
    form->Form_Preferences->update_check->setChecked(false);
    form->show();
    QCoreApplication::processEvents();
    const double startup = clock.nsecsElapsed() / 1e9;

    jobs::TTree job;
    job.ProfileIndex = 0;
    profiles::PutParameters(job, profiles::ParametersOf(form->Formats.at(0)));
    double slowest = 0;
    QStringList each;
    bool saved = true;
    for (int i = 0; i < saves; ++i) {
        clock.restart();
        saved = form->SaveProfileAs(job, QStringLiteral("Bench %1").arg(i)) && saved;
        QCoreApplication::processEvents();
        const double seconds = clock.nsecsElapsed() / 1e9;
        slowest = std::max(slowest, seconds);
        each << QString::number(seconds, 'f', 3);
    }
    std::printf("startup=%.3f save=%.3f saves=%s saved=%d messages=%d\n", startup, slowest, qPrintable(each.join(',')),
                int(form->SavedProfileNames().size()), messages.count);
    return saved ? 0 : 1;
}
