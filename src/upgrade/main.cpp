// Upgrade: started by the converter after a complete, verified download. It
// takes no arguments; everything it needs is in Update.dat beside it.
#include "upgrader.h"

#include <QCoreApplication>
#include <QProcess>
#include <csignal>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    upgrade::TUpgrader upgrader(QCoreApplication::applicationDirPath());
    // VELTRANO_TEST_UPGRADE_STOP_AFTER=N: the tests' power cut, a SIGKILL
    // right after the N-th change on disk.
    const int stopAfter = qEnvironmentVariableIntValue("VELTRANO_TEST_UPGRADE_STOP_AFTER");
    if (stopAfter > 0) {
        upgrader.afterStep = [stopAfter, done = 0]() mutable {
            if (++done == stopAfter) {
                std::raise(SIGKILL);
            }
        };
    }
    bool restart = false;
    const int result = upgrader.run(&restart);
    if (restart) {
        // The program comes back whether or not its files changed.
        QProcess::startDetached(upgrader.programToStart(upgrader.restartName()), {});
    }
    return result;
}
