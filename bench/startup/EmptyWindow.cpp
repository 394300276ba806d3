// The baseline: the smallest Qt Widgets program with a window of the main window's size. It
// links nothing but Qt Widgets, so its start-up is what any Qt Widgets window costs here.
//
//   bench_startup_empty [--with-text]                  shows the window and runs until ended
//   bench_startup_empty [--with-text] --report-shown   reports the moment it was shown, quits
//
// --with-text puts one line of text in it, 16-pixel sans-serif as in the program's top bar: what
// showing any text at all costs (the font system, text shaping, the accessibility support,
// which a label's text wakes up).

#include "bench/startup/ShownProbe.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>
#include <memory>

int main(int argc, char *argv[])
{
    ShownProbe::mark("main");
    bool report = false;
    bool withText = false;
    for (int i = 1; i < argc; ++i) {
        report = report || std::strcmp(argv[i], "--report-shown") == 0;
        withText = withText || std::strcmp(argv[i], "--with-text") == 0;
    }
    QApplication app(argc, argv);
    ShownProbe::mark("application");
    std::unique_ptr<ShownProbe> probe;
    if (report) {
        probe = std::make_unique<ShownProbe>();
        app.installEventFilter(probe.get());
    }
    QWidget window;
    window.setFixedSize(540, 230);
    if (withText) {
        auto *label = new QLabel(&window);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(16);
        label->setFont(font);
        label->setText(QStringLiteral("Server:"));
        label->move(34, 6);
        label->adjustSize();
    }
    ShownProbe::mark("window");
    window.show();
    return app.exec();
}
