// Draws the splash picture into the program folder's data folder at build
// time, so that a start shows it without loading the system's fonts first
// (see artwork::splashPicture). It draws at its own screen's scale, as the
// program would: the build runs it once plainly and once with
// QT_SCALE_FACTOR=2 (text is drawn unhinted when the interface is scaled).
//
//   draw-splash DATA_FOLDER
#include "widgets/artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-splash DATA_FOLDER\n");
        return 2;
    }
    // No display is needed to draw.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "draw-splash: cannot make %s\n", argv[1]);
        return 1;
    }
    const qreal scale = artwork::pictureScale();
    const QString name = artwork::SplashFileName(scale);
    if (name.isEmpty()) {
        std::fprintf(stderr, "draw-splash: no splash file is kept for the scale %g\n", scale);
        return 1;
    }
    const QString path = folder + QLatin1Char('/') + name;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !artwork::drawSplash(scale).save(&file, "png") || !file.commit()) {
        std::fprintf(stderr, "draw-splash: cannot write %s\n", qPrintable(path));
        return 1;
    }
    return 0;
}
