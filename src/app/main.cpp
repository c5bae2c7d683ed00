#include "app/startup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    app::keepNumbersNeutral();
    return app::runApplication(application);
}
