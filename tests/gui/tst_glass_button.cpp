/*
 * Checks how TrkGlassButton answers clicks and what it paints when latched, disabled or given an
 * image. The paint tests grab the widget into an image and compare single pixels or the whole
 * picture, mostly against a grab of the same button in its plain state. The click tests show the
 * button first and count its clicked signals with a spy.
 */
#include "gui/widgets/TrkGlassButton.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QColor PressedColor(35, 35, 35);
const QColor FrameColor(48, 48, 48);

// A point in the lower half, clear of the gloss, the frame and any caption or image.
QColor bodyColor(TrkGlassButton &button)
{
    const QImage image = button.grab().toImage();
    // Integer arithmetic: a 60 x 26 button is sampled at (30, 19).
    return image.pixelColor(button.width() / 2, button.height() * 3 / 4);
}

}  // namespace

class GlassButtonTest : public QObject {
    Q_OBJECT
private slots:
    void clickEmitsClickedAndNeverFlipsDown_data();
    void clickEmitsClickedAndNeverFlipsDown();
    void latchedDownPaintsPressedColor();
    void drawsFrameInFrameColor();
    void disabledLooksGreyAndIgnoresClicks();
    void imageIndexOutsideTheListMeansNoImage();
};

void GlassButtonTest::clickEmitsClickedAndNeverFlipsDown_data()
{
    // Both ways of clicking are crossed with both latch states, which gives four runs.
    QTest::addColumn<bool>("latched");
    QTest::addColumn<bool>("byKeyboard");
    QTest::newRow("up, mouse") << false << false;
    QTest::newRow("down, mouse") << true << false;
    QTest::newRow("up, space key") << false << true;
    QTest::newRow("down, space key") << true << true;
}

void GlassButtonTest::clickEmitsClickedAndNeverFlipsDown()
{
    QFETCH(bool, latched);
    QFETCH(bool, byKeyboard);
    TrkGlassButton button;
    button.resize(60, 26);
    button.setDownState(latched);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);

    for (int i = 0; i < 2; ++i) {
        if (byKeyboard) {
            button.setFocus();
            QTest::keyClick(&button, Qt::Key_Space);
        } else {
            QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(30, 13));
        }
    }
    QCOMPARE(clicked.count(), 2);
    // The latch belongs to setDownState; clicks have to leave it as it was set.
    QCOMPARE(button.Down(), latched);
}

void GlassButtonTest::latchedDownPaintsPressedColor()
{
    TrkGlassButton button;
    button.resize(60, 26);
    const QColor normal = bodyColor(button);
    // Without this difference the latched check below would prove nothing.
    QVERIFY2(normal != PressedColor, qPrintable(normal.name()));

    button.setDownState(true);
    QCOMPARE(bodyColor(button), PressedColor);
    QVERIFY(button.Down());

    button.setDownState(false);
    QCOMPARE(bodyColor(button), normal);
}

void GlassButtonTest::drawsFrameInFrameColor()
{
    TrkGlassButton button;
    button.resize(60, 26);
    const QImage image = button.grab().toImage();
    // Midpoints of the top, left and bottom edges; row 25 is the last of 26.
    QCOMPARE(image.pixelColor(30, 0), FrameColor);
    QCOMPARE(image.pixelColor(0, 13), FrameColor);
    QCOMPARE(image.pixelColor(30, 25), FrameColor);
}

void GlassButtonTest::disabledLooksGreyAndIgnoresClicks()
{
    TrkGlassButton button;
    button.resize(60, 26);
    button.setText(QStringLiteral("Boot"));
    const QColor enabled = bodyColor(button);
    button.setEnabled(false);
    const QColor disabled = bodyColor(button);
    // Saturation runs from 0 to 255, so below 20 is close to grey.
    QVERIFY2(disabled.saturation() < 20, qPrintable(disabled.name()));
    QVERIFY2(disabled.lightness() > enabled.lightness() + 30,
             qPrintable(disabled.name() + QLatin1Char(' ') + enabled.name()));

    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(30, 13));
    QCOMPARE(clicked.count(), 0);
}

void GlassButtonTest::imageIndexOutsideTheListMeansNoImage()
{
    TrkGlassButton button;
    button.resize(25, 26);
    // With no caption set, the image is the only thing that can differ from this picture.
    const QImage plain = button.grab().toImage();
    button.setImageIndex(6);
    QCOMPARE(button.imageIndex(), 6);
    QVERIFY(button.grab().toImage() != plain);
    // Index 6 was accepted and painted, but 12 is beyond the list: it is stored as -1 and the
    // earlier image goes away too.
    button.setImageIndex(12);
    QCOMPARE(button.imageIndex(), -1);
    QCOMPARE(button.grab().toImage(), plain);
}

QTEST_MAIN(GlassButtonTest)
#include "tst_glass_button.moc"
