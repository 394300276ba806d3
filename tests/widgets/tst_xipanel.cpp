/*
 * Checks the panel by rendering it with grab() and reading single pixels, and by its getters,
 * click signal and tooltip. Each case builds its own panel, so nothing carries over from one to
 * the next. Gradient colours are compared by distance with a tolerance, while the border line and
 * a restored look must match exactly. A function ending in _data supplies rows, and the function
 * of the same name without that ending runs once for each row.
 */
#include "TXiPanel.h"

#include <QSignalSpy>
#include <QTextDocument>
#include <QTest>

namespace {

// The silver scheme's own gradient colour: colorGrad() must return exactly this after the scheme
// is restored.
const QColor SilverGrad(222, 224, 218);
const QColor SilverDark(98, 98, 98);
const QColor NotMonitored(128, 0, 0);
const QColor Failed(255, 0, 0);

// Samples the middle of the last row, where the gradient ends. grab() renders the widget even when
// it was never shown, so callers only need to give it a size first.
QColor bottomColor(TXiPanel &panel)
{
    return panel.grab().toImage().pixelColor(panel.width() / 2, panel.height() - 1);
}

// Sum of the channel differences, from 0 for equal colours to 765 for black against white; alpha
// is ignored. SilverGrad against SilverDark gives 124 + 126 + 120 = 370.
int distance(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
}

}  // namespace

class TestXiPanel : public QObject {
    Q_OBJECT
private slots:
    void gradientColorSwitchesToCustomAndSilverRestores_data();
    void gradientColorSwitchesToCustomAndSilverRestores();
    void topIsTheFaceColor();
    void singleBorderIsDrawnOnlyWhenSet();
    void clickedOnlyForLeftReleaseInside_data();
    void clickedOnlyForLeftReleaseInside();
    void faceColorsOfTheSilverSchemeKeepItSilver();
    void captionCutShortShowsWholeAsPlainToolTip_data();
    void captionCutShortShowsWholeAsPlainToolTip();
};

void TestXiPanel::gradientColorSwitchesToCustomAndSilverRestores_data()
{
    QTest::addColumn<QColor>("grad");
    QTest::newRow("not monitored") << NotMonitored;
    QTest::newRow("failed") << Failed;
}

void TestXiPanel::gradientColorSwitchesToCustomAndSilverRestores()
{
    QFETCH(QColor, grad);
    TXiPanel tile;
    tile.resize(270, 24);
    QCOMPARE(tile.colorScheme(), TXiPanel::csSilver);
    const QColor silver = bottomColor(tile);
    // The last row may stop a step short of the end colour. White to SilverGrad is a distance of
    // 101, about 4 a row over 24 rows, so 20 is ample.
    QVERIFY2(distance(silver, SilverGrad) < 20, qPrintable(silver.name()));

    tile.setColorGrad(grad);
    QCOMPARE(tile.colorScheme(), TXiPanel::csCustom);
    QCOMPARE(tile.colorGrad(), grad);
    const QColor custom = bottomColor(tile);
    // The steps are larger here: white to (128, 0, 0) is a distance of 637, about 27 a row over 24
    // rows, hence the wider limit.
    QVERIFY2(distance(custom, grad) < 40, qPrintable(custom.name()));

    tile.setColorScheme(TXiPanel::csSilver);
    QCOMPARE(tile.colorScheme(), TXiPanel::csSilver);
    QCOMPARE(tile.colorGrad(), SilverGrad);
    // Compared exactly with the first rendering, so no trace of the custom colour may remain.
    QCOMPARE(bottomColor(tile), silver);
}

void TestXiPanel::topIsTheFaceColor()
{
    TXiPanel panel;
    panel.resize(100, 200);
    panel.setColorGrad(Qt::black);
    const QImage image = panel.grab().toImage();
    QVERIFY(distance(image.pixelColor(50, 0), Qt::white) < 10);
    const QColor middle = image.pixelColor(50, 100);
    // Row 100 of 200 is halfway from white to black, so a lightness near 127 is expected; the
    // range also rules out a panel filled with one end colour.
    QVERIFY2(middle.lightness() > 90 && middle.lightness() < 165, qPrintable(middle.name()));
}

void TestXiPanel::singleBorderIsDrawnOnlyWhenSet()
{
    TXiPanel tile;
    tile.resize(100, 24);
    const QPoint bottomEdge(50, 23);
    // Taken before the border is set, as the baseline for the last check.
    const QColor plain = tile.grab().toImage().pixelColor(bottomEdge);
    tile.setSingleBorder(true);
    // The border replaces the gradient on row 23, the last of 24, with one flat colour, so no
    // tolerance is needed.
    QCOMPARE(tile.grab().toImage().pixelColor(bottomEdge), SilverDark);
    tile.setSingleBorder(false);
    QCOMPARE(tile.grab().toImage().pixelColor(bottomEdge), plain);
}

void TestXiPanel::clickedOnlyForLeftReleaseInside_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<int>("clicks");
    QTest::newRow("left inside") << Qt::LeftButton << QPoint(60, 12) << 1;
    // The tile is 120 wide, so x = 300 is outside it although the press at x = 60 was inside.
    QTest::newRow("left, released outside") << Qt::LeftButton << QPoint(300, 12) << 0;
    QTest::newRow("right inside") << Qt::RightButton << QPoint(60, 12) << 0;
}

void TestXiPanel::clickedOnlyForLeftReleaseInside()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, releaseAt);
    QFETCH(int, clicks);
    TXiPanel tile;
    tile.resize(120, 24);
    tile.setCaption(QStringLiteral("alpha"));
    tile.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tile));
    // The spy has to exist before the mouse events, since it counts only signals emitted after it
    // is connected.
    QSignalSpy clicked(&tile, &TXiPanel::clicked);
    QTest::mousePress(&tile, button, {}, QPoint(60, 12));
    QTest::mouseRelease(&tile, button, {}, releaseAt);
    QCOMPARE(clicked.count(), clicks);
}

void TestXiPanel::faceColorsOfTheSilverSchemeKeepItSilver()
{
    TXiPanel panel;
    panel.setFaceColors(Qt::white, SilverGrad, QColor(125, 125, 125), SilverDark);
    QCOMPARE(panel.colorScheme(), TXiPanel::csSilver);
    // Only the second colour differs from the call above, so that one alone is enough to leave the
    // silver scheme.
    panel.setFaceColors(Qt::white, Qt::blue, QColor(125, 125, 125), SilverDark);
    QCOMPARE(panel.colorScheme(), TXiPanel::csCustom);
}

QTEST_MAIN(TestXiPanel)
#include "tst_xipanel.moc"

void TestXiPanel::captionCutShortShowsWholeAsPlainToolTip_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("cut");
    QTest::newRow("fits") << "web 1" << 200 << false;
    QTest::newRow("too long") << "a server name far too long for its tile" << 60 << true;
    QTest::newRow("bold markup") << "<b>PAY NOW</b> or lose the server" << 60 << true;
    QTest::newRow("link") << "<a href=\"file:///etc/passwd\">open</a> me" << 60 << true;
    QTest::newRow("picture") << "<img src=\"/dev/zero\" width=9> vm" << 40 << true;
    // This caption already looks escaped. Its ampersands must be escaped again, or the tooltip
    // would show "<b>web</b>" instead of the caption as typed.
    QTest::newRow("entity") << "&lt;b&gt;web&lt;/b&gt; and more" << 60 << true;
}

void TestXiPanel::captionCutShortShowsWholeAsPlainToolTip()
{
    QFETCH(QString, caption);
    QFETCH(int, width);
    QFETCH(bool, cut);
    TXiPanel tile;
    tile.resize(width, 24);
    tile.show();
    tile.setCaption(caption);
    QCOMPARE(tile.toolTip().isEmpty(), !cut);
    if (cut) {
        // A tooltip reads its text as markup; read so, it must say exactly the caption.
        QTextDocument shown;
        shown.setHtml(tile.toolTip());
        // The round trip through the HTML parser catches both faults of escaping: too little loses
        // the tags of "<b>PAY NOW</b>", too much shows entities that are not in the caption.
        QCOMPARE(shown.toPlainText(), caption);
        QVERIFY(!tile.toolTip().contains(QLatin1String("<img")));
        QVERIFY(!tile.toolTip().contains(QLatin1String("<a ")));
    }
    // Wide enough again, the whole caption is on the tile and the tooltip goes.
    tile.resize(4000, 24);
    // No caption is set again here, so the resize by itself must bring the tooltip up to date.
    QCOMPARE(tile.toolTip(), QString());
}
