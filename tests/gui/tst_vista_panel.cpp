/*
 * Paints a TrkVistaPanel off screen with grab() and checks single pixels, first in its default
 * colours and then right after setColors(). Frame pixels must match exactly, while gradient pixels
 * pass within a summed channel distance of 40, as a row need not hold a gradient's end colour
 * exactly.
 */
#include "gui/widgets/TrkVistaPanel.h"

#include <QTest>

namespace {

int distance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

}  // namespace

class VistaPanelTest : public QObject {
    Q_OBJECT
private slots:
    void paintsBothHalvesAndFrameWithoutBottomLine();
    void newColorsAreShownAtOnce();
};

void VistaPanelTest::paintsBothHalvesAndFrameWithoutBottomLine()
{
    TrkVistaPanel bar;
    // With a height of 33 the rows run from 0 to 32, so the halves meet between rows 15 and 16.
    bar.resize(540, 33);
    const QImage image = bar.grab().toImage();
    const QColor frame(128, 128, 128);
    QCOMPARE(image.pixelColor(100, 0), frame);
    QCOMPARE(image.pixelColor(0, 20), frame);
    QCOMPARE(image.pixelColor(539, 20), frame);
    // Just inside the top: near white; just above the middle: near grey.
    QVERIFY(distance(image.pixelColor(100, 1), Qt::white) < 40);
    QVERIFY(distance(image.pixelColor(100, 15), QColor(128, 128, 128)) < 40);
    // The lower half starts light blue and ends cyan on the very last row.
    QVERIFY(distance(image.pixelColor(100, 16), QColor(223, 223, 255)) < 40);
    QVERIFY(distance(image.pixelColor(100, 32), QColor(128, 255, 255)) < 40);
}

void VistaPanelTest::newColorsAreShownAtOnce()
{
    TrkVistaPanel bar;
    bar.resize(354, 29);
    (void)bar.grab();
    // The grab before this has already painted the old colours once; the fourth colour must now
    // reach the last row, 28.
    bar.setColors(Qt::white, Qt::gray, QColor(223, 223, 255), QColor(0, 128, 128), Qt::gray);
    const QImage image = bar.grab().toImage();
    QVERIFY(distance(image.pixelColor(100, 28), QColor(0, 128, 128)) < 40);
    QCOMPARE(bar.color4(), QColor(0, 128, 128));
}

QTEST_MAIN(VistaPanelTest)
#include "tst_vista_panel.moc"
