// Adds one folder through the real main window's Add Folder command and reports
// how long it took (wall and processor time) and how responsive the window stayed meanwhile: a 10 ms
// timer ticks during the add, and the longest gap between two ticks is the
// longest time the window could not answer the user.
//
//   addfolder-bench PROGRAM_DIR MEDIA_FOLDER
//
// Prints one line of "key=value" pairs. Run it with QT_QPA_PLATFORM=offscreen
// when there is no display.
#include "benchsupport.h"
#include "app/tform1.h"
#include "jobs/jobmodel.h"
#include "widgets/platformservices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: addfolder-bench PROGRAM_DIR MEDIA_FOLDER\n");
        return 2;
    }
    bench::PrintedMessages messages;

    TForm1 form(args.at(1));
    if (!form.created()) {
        return 1;
    }
    const QString folder = args.at(2);
    form.ChooseFolder = [&folder](const QString &, const QString &) { return folder; };
    form.show();
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
        ++ticks;
    });

    const std::clock_t cpuStart = std::clock();
    clock.start();
    ticker.start();
    form.N34531Click();
    const qint64 elapsed = clock.elapsed();
    const long cpuMs = static_cast<long>((std::clock() - cpuStart) * 1000 / CLOCKS_PER_SEC);
    ticker.stop();
    longestGap = std::max(longestGap, elapsed - lastTick);

    const int failed = form.mmoLog->toPlainText().isEmpty() ? 0 : form.mmoLog->document()->blockCount();
    QTextStream out(stdout);
    out << "rows=" << form.Tree1Model->jobCount() << " failed=" << failed << " add_ms=" << elapsed
        << " cpu_ms=" << cpuMs << " ticks=" << ticks << " longest_gap_ms=" << longestGap << Qt::endl;
    return form.Tree1Model->jobCount() > 0 ? 0 : 1;
}
