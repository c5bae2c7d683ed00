// The bare Qt Widgets window bench/startup.sh compares the program's start
// with: an application object and one empty window of the given size, shown
// at once. With "frameless" it is borderless like the splash.
//
//   startup-bare WIDTH HEIGHT [frameless]
#include <QApplication>
#include <QWidget>

#include <cstring>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const int width = argc > 1 ? std::atoi(argv[1]) : 450;
    const int height = argc > 2 ? std::atoi(argv[2]) : 227;
    QWidget window;
    if (argc > 3 && std::strcmp(argv[3], "frameless") == 0) {
        window.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    }
    window.resize(width, height);
    window.show();
    return application.exec();
}
