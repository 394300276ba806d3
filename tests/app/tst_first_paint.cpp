#include "gui/windows/FirstPaint.h"

#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

// A window that counts its paints, and how many it had when it was said to be painted.
class CountingWindow : public QWidget {
public:
    CountingWindow()
    {
        resize(120, 80);
        connect(&watch, &FirstPaint::painted, this, [this] { paintsWhenTold = paints; });
    }

    FirstPaint watch{*this};
    int paints = 0;
    int paintsWhenTold = -1;

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        watch.windowShown();
    }
    void paintEvent(QPaintEvent *) override { ++paints; }
};

}  // namespace

class FirstPaintTest : public QObject {
    Q_OBJECT
private slots:
    void saysSoAfterTheWindowIsPainted();
    void minimizedWindowIsNotWaitedFor();
    void windowThatStartsHiddenIsNotWaitedFor();
    void saysSoOnlyOnce();
};

void FirstPaintTest::saysSoAfterTheWindowIsPainted()
{
    CountingWindow window;
    QSignalSpy painted(&window.watch, &FirstPaint::painted);
    window.show();
    QVERIFY(painted.wait(5000));
    QVERIFY2(window.paintsWhenTold >= 1, "told before the window was painted");
    QVERIFY(window.watch.hasPainted());
}

void FirstPaintTest::minimizedWindowIsNotWaitedFor()
{
    CountingWindow window;
    QSignalSpy painted(&window.watch, &FirstPaint::painted);
    window.showMinimized();
    QVERIFY(painted.wait(5000));
    QCOMPARE(painted.count(), 1);
}

void FirstPaintTest::windowThatStartsHiddenIsNotWaitedFor()
{
    CountingWindow window;
    QSignalSpy painted(&window.watch, &FirstPaint::painted);
    window.watch.windowStartsHidden();
    QVERIFY(painted.isEmpty());  // told from the event loop, not in the middle of the start
    QVERIFY(painted.wait(5000));
    QCOMPARE(window.paintsWhenTold, 0);
    QVERIFY(!window.isVisible());
}

// Shown, hidden and shown again: what waited for the first paint runs once.
void FirstPaintTest::saysSoOnlyOnce()
{
    CountingWindow window;
    QSignalSpy painted(&window.watch, &FirstPaint::painted);
    window.show();
    QVERIFY(painted.wait(5000));
    window.hide();
    window.show();
    window.watch.windowStartsHidden();
    QTRY_VERIFY(window.paints >= 2);
    QCoreApplication::processEvents();
    QCOMPARE(painted.count(), 1);
}

QTEST_MAIN(FirstPaintTest)
#include "tst_first_paint.moc"
