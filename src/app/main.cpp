/*
 * Chooses between a console run and the window from the arguments, then returns the chosen run's
 * exit status.
 */
#include "app/commandline.h"
#include "app/startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList arguments;
    // Read from argv before any application object exists, because they decide which class is
    // created; argv[0], the program name, is left out.
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    if (app::WantsCommandLine(arguments)) {
        // No window and no display: the command line runs on the core application alone.
        QCoreApplication application(argc, argv);
        app::keepNumbersNeutral();
        return app::RunCommandLine(app::ParseCommandLine(arguments), QCoreApplication::applicationDirPath(), stdout,
                                   stderr);
    }
    QApplication application(argc, argv);
    app::keepNumbersNeutral();
    return app::runApplication(application);
}
