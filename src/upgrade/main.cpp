// Upgrade: started by the converter after a complete, verified download. It
// takes no arguments; everything it needs is in Update.dat beside it.
#include "upgrader.h"

#include <QCoreApplication>
#include <QProcess>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    upgrade::TUpgrader upgrader(QCoreApplication::applicationDirPath());
    bool restart = false;
    const int result = upgrader.run(&restart);
    if (restart) {
        // The program comes back whether or not its files changed.
        QProcess::startDetached(upgrader.programToStart(upgrader.restartName()), {});
    }
    return result;
}
