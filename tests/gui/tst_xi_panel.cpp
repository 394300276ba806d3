/*
 * Checks the looks and clicks of TXiPanel by grabbing it into an image and reading pixels, and by
 * sending it mouse events. The colour tests follow the scheme as it moves between silver and
 * custom and confirm that the painted gradient moves with it. The mark tests paint two tiles alike
 * except for the mark, so that a pixel that differs between them is due to the mark. Only the
 * click test shows its tile on screen.
 */
#include "gui/widgets/TXiPanel.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// This and SilverDark have to equal the widget's own silver scheme exactly: they are compared with
// colorGrad() and with a painted border pixel.
const QColor SilverGrad(222, 224, 218);
const QColor SilverDark(98, 98, 98);
const QColor NotMonitored(128, 0, 0);
const QColor Failed(255, 0, 0);

QColor bottomColor(TXiPanel &panel)
{
    // Reads the middle of the last row, where the gradient has come closest to its end colour.
    // That row also carries the single border, so the panel must not have one set.
    return panel.grab().toImage().pixelColor(panel.width() / 2, panel.height() - 1);
}

int distance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

}  // namespace

class XiPanelTest : public QObject {
    Q_OBJECT
private slots:
    void gradientColorSwitchesToCustomAndSilverRestores_data();
    void gradientColorSwitchesToCustomAndSilverRestores();
    void topIsTheFaceColor();
    void singleBorderIsDrawnOnlyWhenSet();
    void clickedOnlyForLeftReleaseInside_data();
    void clickedOnlyForLeftReleaseInside();
    void faceColorsOfTheSilverSchemeKeepItSilver();
    void withoutAMarkTheTileLooksAsBefore();
    void markIsDrawnBesideTheCaptionOverTheTileColours_data();
    void markIsDrawnBesideTheCaptionOverTheTileColours();
};

void XiPanelTest::gradientColorSwitchesToCustomAndSilverRestores_data()
{
    QTest::addColumn<QColor>("grad");
    QTest::newRow("not monitored") << NotMonitored;
    QTest::newRow("failed") << Failed;
}

void XiPanelTest::gradientColorSwitchesToCustomAndSilverRestores()
{
    QFETCH(QColor, grad);
    TXiPanel tile;
    tile.resize(270, 24);
    QCOMPARE(tile.colorScheme(), TXiPanel::csSilver);
    const QColor silver = bottomColor(tile);
    QVERIFY2(distance(silver, SilverGrad) < 20, qPrintable(silver.name()));

    // Setting the gradient colour alone is enough to leave the silver scheme; no call to
    // setColorScheme() is needed.
    tile.setColorGrad(grad);
    QCOMPARE(tile.colorScheme(), TXiPanel::csCustom);
    QCOMPARE(tile.colorGrad(), grad);
    const QColor custom = bottomColor(tile);
    QVERIFY2(distance(custom, grad) < 40, qPrintable(custom.name()));

    tile.setColorScheme(TXiPanel::csSilver);
    QCOMPARE(tile.colorScheme(), TXiPanel::csSilver);
    QCOMPARE(tile.colorGrad(), SilverGrad);
    // Going back to silver has to undo the custom colour fully, so the pixel must be identical to
    // the first one, not just near it.
    QCOMPARE(bottomColor(tile), silver);
}

void XiPanelTest::topIsTheFaceColor()
{
    TXiPanel panel;
    panel.resize(100, 200);
    panel.setColorGrad(Qt::black);
    const QImage image = panel.grab().toImage();
    QVERIFY(distance(image.pixelColor(50, 0), Qt::white) < 10);
    const QColor middle = image.pixelColor(50, 100);
    // Halfway from white to black lightness is about 127, and the limits of 90 and 165 leave room
    // for rounding and for the shape of the gradient.
    QVERIFY2(middle.lightness() > 90 && middle.lightness() < 165, qPrintable(middle.name()));
}

void XiPanelTest::singleBorderIsDrawnOnlyWhenSet()
{
    TXiPanel tile;
    tile.resize(100, 24);
    const QPoint bottomEdge(50, 23);
    const QColor plain = tile.grab().toImage().pixelColor(bottomEdge);
    tile.setSingleBorder(true);
    QCOMPARE(tile.grab().toImage().pixelColor(bottomEdge), SilverDark);
    tile.setSingleBorder(false);
    QCOMPARE(tile.grab().toImage().pixelColor(bottomEdge), plain);
}

void XiPanelTest::clickedOnlyForLeftReleaseInside_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<int>("clicks");
    QTest::newRow("left inside") << Qt::LeftButton << QPoint(60, 12) << 1;
    // The tile is 120 wide, so x = 300 is outside; the release still goes to the tile, which has
    // to check the position itself.
    QTest::newRow("left, released outside") << Qt::LeftButton << QPoint(300, 12) << 0;
    QTest::newRow("right inside") << Qt::RightButton << QPoint(60, 12) << 0;
}

void XiPanelTest::clickedOnlyForLeftReleaseInside()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, releaseAt);
    QFETCH(int, clicks);
    TXiPanel tile;
    tile.resize(120, 24);
    tile.setCaption(QStringLiteral("alpha"));
    tile.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tile));
    QSignalSpy clicked(&tile, &TXiPanel::clicked);
    QTest::mousePress(&tile, button, {}, QPoint(60, 12));
    QTest::mouseRelease(&tile, button, {}, releaseAt);
    QCOMPARE(clicked.count(), clicks);
}

void XiPanelTest::faceColorsOfTheSilverSchemeKeepItSilver()
{
    TXiPanel panel;
    // The scheme is worked out from the colours: all four silver values keep it silver, and
    // changing just the second, the gradient colour, makes it custom.
    panel.setFaceColors(Qt::white, SilverGrad, QColor(125, 125, 125), SilverDark);
    QCOMPARE(panel.colorScheme(), TXiPanel::csSilver);
    panel.setFaceColors(Qt::white, Qt::blue, QColor(125, 125, 125), SilverDark);
    QCOMPARE(panel.colorScheme(), TXiPanel::csCustom);
}

void XiPanelTest::withoutAMarkTheTileLooksAsBefore()
{
    TXiPanel plain;
    TXiPanel marked;
    for (TXiPanel *tile : {&plain, &marked}) {
        tile->resize(270, 24);
        tile->setCaption(QStringLiteral("web1"));
    }
    const QImage before = plain.grab().toImage();
    QVERIFY(!marked.markColor().isValid());
    QCOMPARE(marked.grab().toImage(), before);
    marked.setMarkColor(Qt::green);
    QVERIFY(marked.grab().toImage() != before);
    // An invalid colour means no mark, so setting one takes the mark away and the caption returns
    // to its old place.
    marked.setMarkColor(QColor());
    QCOMPARE(marked.grab().toImage(), before);
}

void XiPanelTest::markIsDrawnBesideTheCaptionOverTheTileColours_data()
{
    QTest::addColumn<QColor>("grad");  // invalid: the silver scheme
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("mark");
    QTest::newRow("silver, green") << QColor() << QStringLiteral("web1") << QColor(0, 128, 0);
    // Mark and gradient share a colour here. On the middle line the tile is still about halfway
    // from white to red, so a full red mark stands out from it.
    QTest::newRow("failed red tile, red") << Failed << QStringLiteral("web1") << QColor(255, 0, 0);
    QTest::newRow("not monitored, grey")
        << NotMonitored << QStringLiteral("db") << QColor(128, 128, 128);
    // With no room for the whole caption, the mark must still be drawn and some of the caption
    // must still follow it.
    QTest::newRow("caption longer than the tile, amber")
        << QColor() << QStringLiteral("a very long server name that cannot fit a tile")
        << QColor(255, 176, 0);
}

void XiPanelTest::markIsDrawnBesideTheCaptionOverTheTileColours()
{
    QFETCH(QColor, grad);
    QFETCH(QString, caption);
    QFETCH(QColor, mark);
    TXiPanel plain;
    TXiPanel marked;
    for (TXiPanel *tile : {&plain, &marked}) {
        tile->resize(120, 24);
        tile->setCaption(caption);
        if (grad.isValid())
            tile->setColorGrad(grad);
    }
    marked.setMarkColor(mark);
    // The mark is drawn on top of the tile and must leave the scheme and the gradient colour
    // alone.
    QCOMPARE(marked.colorScheme(), plain.colorScheme());
    QCOMPARE(marked.colorGrad(), plain.colorGrad());
    const QImage without = plain.grab().toImage();
    const QImage with = marked.grab().toImage();

    // The mark is the leftmost thing that differs, on the caption's middle line.
    int markLeft = -1;
    // Searches from the left because the mark's place depends on the caption's length; the loop
    // ends at the first column that differs.
    for (int x = 0; x < with.width() && markLeft < 0; ++x)
        if (with.pixel(x, 12) != without.pixel(x, 12))
            markLeft = x;
    QVERIFY(markLeft >= 0);
    // Four pixels in from its left edge lies inside the mark, away from a softened rim.
    const QColor centre = with.pixelColor(markLeft + 4, 12);
    QVERIFY2(distance(centre, mark) < 40, qPrintable(centre.name()));

    // The caption is drawn to the right of the mark: some pixel there is the caption's own
    // dark or light colour, not the tile's gradient.
    bool captionRight = false;
    // Starting 10 pixels on skips the mark itself, and stopping 2 short of the right end keeps the
    // tile's edge out.
    for (int x = markLeft + 10; x < with.width() - 2 && !captionRight; ++x)
        for (int y = 4; y < 20 && !captionRight; ++y)
            captionRight = distance(with.pixelColor(x, y), without.pixelColor(0, y)) > 200;
    QVERIFY(captionRight);

    // Nothing else of the tile changes: the top and bottom rows and both ends.
    for (int x = 0; x < with.width(); ++x) {
        QCOMPARE(with.pixel(x, 0), without.pixel(x, 0));
        QCOMPARE(with.pixel(x, 23), without.pixel(x, 23));
    }
    for (int y = 0; y < with.height(); ++y) {
        QCOMPARE(with.pixel(0, y), without.pixel(0, y));
        // Column 119 is the last of 120, as row 23 is the last of 24.
        QCOMPARE(with.pixel(119, y), without.pixel(119, y));
    }
}

QTEST_MAIN(XiPanelTest)
#include "tst_xi_panel.moc"
