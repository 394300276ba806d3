/*
 * Checks how a TVistaProBar holds its position, paints its fill and runs its marquee. The position
 * tests need no window, and the fill is read from single pixels of a grabbed picture. The marquee
 * tests show the bar first and wait for it to be exposed, because the animation depends on
 * visibility as well as on the marquee switch.
 */
#include "gui/widgets/TVistaProBar.h"

#include <QTest>
#include <QTimer>

namespace {

bool anyTimerActive(const QObject &owner)
{
    const auto timers = owner.findChildren<QTimer *>();
    // Finds only timers that are QObject descendants of the bar, so the marquee timer has to stay
    // a child of the bar for these tests to see it.
    return std::any_of(timers.begin(), timers.end(), [](QTimer *t) { return t->isActive(); });
}

// How close a colour is to another, summed over the three channels.
int distance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

}  // namespace

class VistaProBarTest : public QObject {
    Q_OBJECT
private slots:
    void holdsPositionWithinRange_data();
    void holdsPositionWithinRange();
    void narrowingTheRangeMovesThePositionIn();
    void fillCoversTheShareOfThePosition();
    void marqueeTimerRunsOnlyWhileOnAndShown();
    void marqueeBlockMoves();
};

void VistaProBarTest::holdsPositionWithinRange_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("held");
    QTest::newRow("above") << 150 << 100;
    QTest::newRow("below") << -5 << 0;
    QTest::newRow("inside") << 42 << 42;
    QTest::newRow("maximum") << 100 << 100;
    // The extreme int values show that clamping does not depend on arithmetic that would overflow.
    QTest::newRow("huge") << std::numeric_limits<int>::max() << 100;
    QTest::newRow("very negative") << std::numeric_limits<int>::min() << 0;
}

void VistaProBarTest::holdsPositionWithinRange()
{
    QFETCH(int, requested);
    QFETCH(int, held);
    TVistaProBar bar;
    bar.setRange(0, 100);
    bar.setPosition(requested);
    QCOMPARE(bar.position(), held);
}

void VistaProBarTest::narrowingTheRangeMovesThePositionIn()
{
    TVistaProBar bar;
    bar.setPosition(80);
    bar.setRange(0, 50);
    QCOMPARE(bar.position(), 50);
    // The held 50 now lies below the new minimum, so it is lifted to 60; the call before pulled 80
    // down to 50.
    bar.setRange(60, 90);
    QCOMPARE(bar.position(), 60);
    bar.setRange(10, 5);  // an upside-down range collapses to its minimum
    QCOMPARE(bar.maximum(), 10);
    QCOMPARE(bar.position(), 10);
}

void VistaProBarTest::fillCoversTheShareOfThePosition()
{
    TVistaProBar bar;
    bar.resize(202, 24);
    const QColor color(255, 0, 128);
    bar.setBarColor(color);
    bar.setPosition(50);
    const QImage image = bar.grab().toImage();
    const int y = 17;  // below the gloss
    // At half the range the fill of this 202 pixel wide bar ends near x = 101, so x = 50 lies well
    // inside it and x = 150 well outside.
    const QColor filled = image.pixelColor(50, y);
    const QColor empty = image.pixelColor(150, y);
    QVERIFY2(distance(filled, color) < 90, qPrintable(filled.name()));
    QVERIFY2(distance(empty, color) > 250, qPrintable(empty.name()));

    bar.setPosition(0);
    const QColor nothing = bar.grab().toImage().pixelColor(50, y);
    // An exact match is possible since position 0 must leave this pixel with the same background
    // as the empty part.
    QCOMPARE(nothing, empty);
}

void VistaProBarTest::marqueeTimerRunsOnlyWhileOnAndShown()
{
    TVistaProBar bar;
    bar.resize(200, 6);
    bar.setMarqueeParameters(75, 30, 1);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QVERIFY(!anyTimerActive(bar));

    bar.setMarquee(true);
    QVERIFY(bar.marquee());
    QVERIFY(anyTimerActive(bar));

    bar.hide();
    QVERIFY(!anyTimerActive(bar));
    bar.show();
    QVERIFY(anyTimerActive(bar));

    bar.setMarquee(false);
    QVERIFY(!bar.marquee());
    QVERIFY(!anyTimerActive(bar));

    bar.hide();
    bar.setMarquee(true);
    // Switching the marquee on while hidden must not start the timer; being shown is the other
    // condition.
    QVERIFY(!anyTimerActive(bar));
}

void VistaProBarTest::marqueeBlockMoves()
{
    TVistaProBar bar;
    bar.resize(200, 12);
    bar.setMarqueeParameters(50, 10, 20);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    const QImage idle = bar.grab().toImage();
    bar.setMarquee(true);
    // The block enters from the left; wait until it shows, then until it has moved on.
    QImage first;
    // QTRY_VERIFY evaluates its expression again until it holds, so the assignment leaves in first
    // the very frame that differed from idle.
    QTRY_VERIFY((first = bar.grab().toImage()) != idle);
    QTRY_VERIFY(bar.grab().toImage() != first);
    bar.setMarquee(false);
    QCOMPARE(bar.grab().toImage(), idle);
}

QTEST_MAIN(VistaProBarTest)
#include "tst_vista_pro_bar.moc"
