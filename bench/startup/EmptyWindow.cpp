// The baseline: the smallest Qt Widgets program with a window of the main window's size. It
// links nothing but Qt Widgets, so its start-up is what any Qt Widgets window costs here.
//
//   bench_startup_empty                  shows the window and runs until it is ended
//   bench_startup_empty --report-shown   reports the moment it was shown and quits

#include "bench/startup/ShownProbe.h"

#include <QApplication>
#include <QWidget>

#include <cstring>
#include <memory>

int main(int argc, char *argv[])
{
    ShownProbe::mark("main");
    const bool report = argc > 1 && std::strcmp(argv[1], "--report-shown") == 0;
    QApplication app(argc, argv);
    ShownProbe::mark("application");
    std::unique_ptr<ShownProbe> probe;
    if (report) {
        probe = std::make_unique<ShownProbe>();
        app.installEventFilter(probe.get());
    }
    QWidget window;
    window.setFixedSize(540, 230);
    ShownProbe::mark("window");
    window.show();
    return app.exec();
}
