// Uninstall: removes an installed copy of Veltrano, as listed in Uninstall.txt
// beside it, and its desktop menu entry.
#include "uninstallwindow.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrano Uninstall"));
    QApplication::setApplicationDisplayName(QStringLiteral("Veltrano Uninstall"));
    uninstall::TForm1 form;
    if (form.ended()) {
        return form.UninstallAborted ? 0 : 1;
    }
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        form.move(area.center() - form.rect().center());
    }
    form.show();
    return app.exec();
}
