// The baseline: the smallest Qt Widgets program with a window of the main window's size. It
// links nothing but Qt Widgets, so its start-up is what any Qt Widgets window costs here.

#include "bench/startup/ShownProbe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    ShownProbe::mark("main");
    QApplication app(argc, argv);
    ShownProbe::mark("application");
    ShownProbe probe;
    app.installEventFilter(&probe);
    QWidget window;
    window.setFixedSize(540, 230);
    ShownProbe::mark("window");
    window.show();
    return app.exec();
}
