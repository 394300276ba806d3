/*
 * Checks the program's pictures and decodePng, the PNG reader. The pictures arrive as pixmaps and
 * are turned into images, which are judged by their size, by sampled pixels and by comparison with
 * resource files: exactly against the drawn PNG, within a tolerance against the SVG. The reader
 * gets its input from pngOf, which encodes small images in memory with Qt's own writer, so good
 * and broken files are both derived from known pixels. The cases share no state and do not depend
 * on their order.
 */
#include "gui/widgets/Pictures.h"
#include "gui/widgets/PngImage.h"
#include "gui/widgets/ToolbarImages.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

#include <cstdlib>

// Qt Test finds the cases through the private slots. A slot whose name ends in _data fills the
// table for the slot of the same name without the ending, which then runs once per row.
class PicturesTest : public QObject {
    Q_OBJECT
private slots:
    void toolbarHasTwelveDistinctImages();
    void toolbarIndexOutsideTheListGivesNoImage();
    void heartIsRedInTheMiddleAndClearAtTheCorners();
    void donatePictureHasItsSize();
    void appIconHasSeveralSizes();
    void picturesComeDrawnAndMatchTheirSvg_data();
    void picturesComeDrawnAndMatchTheirSvg();
    void pngKeepsEveryPixel();
    void pngThatCannotBeReadGivesNoImage_data();
    void pngThatCannotBeReadGivesNoImage();
};

namespace {

QByteArray pngOf(const QImage &image)
{
    // The buffer writes straight into this array through a pointer, so the array is declared first
    // and outlives it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

void PicturesTest::toolbarHasTwelveDistinctImages()
{
    // Holds the images already seen, so that a picture equal to an earlier one fails with its
    // index in the message.
    QList<QImage> images;
    for (int i = 0; i < ToolbarImageCount; ++i) {
        const QPixmap pixmap = toolbarImage(i);
        QVERIFY2(!pixmap.isNull(), qPrintable(QString::number(i)));
        QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(16, 16));
        const QImage image = pixmap.toImage();
        // Something is drawn and something is left clear.
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                opaque += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
        // A 16 by 16 picture has 256 pixels, so the upper bound demands at least one with an alpha
        // of 128 or less, and the lower bound rejects a blank or nearly blank picture.
        QVERIFY2(opaque > 20 && opaque < 256, qPrintable(QString::number(i)));
        QVERIFY2(!images.contains(image), qPrintable(QString::number(i)));
        images.append(image);
    }
}

void PicturesTest::toolbarIndexOutsideTheListGivesNoImage()
{
    // Valid indexes run from 0 to ToolbarImageCount - 1; these are the nearest values on either
    // side, and both must give a null pixmap.
    QVERIFY(toolbarImage(-1).isNull());
    QVERIFY(toolbarImage(ToolbarImageCount).isNull());
}

void PicturesTest::heartIsRedInTheMiddleAndClearAtTheCorners()
{
    const QPixmap heart = heartPicture();
    QCOMPARE(heart.deviceIndependentSize(), QSizeF(16, 16));
    const QImage image = heart.toImage();
    const QColor middle = image.pixelColor(8, 8);
    // Bounds instead of one exact colour leave room for a change of shade; on failure the message
    // holds the colour that was found.
    QVERIFY2(middle.red() > 150 && middle.green() < 80 && middle.blue() < 80,
             qPrintable(middle.name()));
    // Row 15 is the bottom one, so these are the two lower corners; the upper ones are not looked
    // at.
    QCOMPARE(image.pixelColor(0, 15).alpha(), 0);
    QCOMPARE(image.pixelColor(15, 15).alpha(), 0);
}

void PicturesTest::donatePictureHasItsSize()
{
    const QPixmap donate = donatePicture();
    QVERIFY(!donate.isNull());
    QCOMPARE(donate.deviceIndependentSize(), QSizeF(62, 31));
    const QColor body = donate.toImage().pixelColor(6, 22);
    QVERIFY2(body.red() > 200 && body.green() > 120 && body.blue() < 100, qPrintable(body.name()));
}

void PicturesTest::appIconHasSeveralSizes()
{
    const QIcon icon = appIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
    // Unlike 16 and 256, 48 need not be listed by the icon here: it is enough that a pixmap comes
    // out for that size.
    QVERIFY(!icon.pixmap(48, 48).isNull());
}

void PicturesTest::picturesComeDrawnAndMatchTheirSvg_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPixmap>("picture");
    QTest::addColumn<QSize>("size");
    QTest::newRow("heart") << QStringLiteral("heart") << heartPicture() << QSize(16, 16);
    QTest::newRow("donate") << QStringLiteral("donate") << donatePicture() << QSize(62, 31);
    QTest::newRow("toolbar boot") << QStringLiteral("toolbar/00-boot") << toolbarImage(0)
                                  << QSize(16, 16);
    QTest::newRow("toolbar web") << QStringLiteral("toolbar/11-web") << toolbarImage(11)
                                 << QSize(16, 16);
    QTest::newRow("program icon") << QStringLiteral("app-icon") << appIcon().pixmap(QSize(48, 48))
                                  << QSize(48, 48);
    QTest::newRow("program icon, largest")
        << QStringLiteral("app-icon") << appIcon().pixmap(QSize(256, 256)) << QSize(256, 256);
}

// The window's pictures are read from the drawings made at build time, which look like the
// SVG files they come from.
void PicturesTest::picturesComeDrawnAndMatchTheirSvg()
{
    QFETCH(QString, name);
    QFETCH(QPixmap, picture);
    QFETCH(QSize, size);
    const QImage drawn(QStringLiteral(":/quelvo/drawn/%1-%2x%3@1x.png")
                           .arg(name)
                           .arg(size.width())
                           .arg(size.height()));
    // A resource that is not found gives a null image of size 0x0, so a wrong name or size stops
    // here, before the pixels are compared.
    QCOMPARE(drawn.size(), size);
    // A pixmap keeps its pixels premultiplied; so does the comparison.
    const QImage shown = picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(shown, drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    QSvgRenderer renderer(QStringLiteral(":/quelvo/%1.svg").arg(name));
    QVERIFY(renderer.isValid());
    QImage rendered(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, and the SVG paints only its own shapes; without
    // this the background would be noise.
    rendered.fill(Qt::transparent);
    QPainter painter(&rendered);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    // Two renderers smooth edges a little differently; the pictures must still be the same.
    long difference = 0;
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const QRgb a = shown.pixel(x, y);
            const QRgb b = rendered.pixel(x, y);
            difference += std::abs(qAlpha(a) - qAlpha(b)) + std::abs(qRed(a) - qRed(b))
                          + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
    }
    // The mean difference per channel value, on the scale of 0 to 255. For 16 by 16 there are 1024
    // values, so the sum must stay below 8192.
    const double perChannel = double(difference) / (size.width() * size.height() * 4);
    QVERIFY2(perChannel < 8, qPrintable(QString::number(perChannel)));
}

// Colours, clear and half-clear pixels come out as Qt's own reader gives them.
void PicturesTest::pngKeepsEveryPixel()
{
    QImage original(7, 3, QImage::Format_ARGB32);
    const QList<QRgb> pixels = {qRgba(255, 0, 0, 255),    qRgba(0, 255, 0, 255),
                                qRgba(0, 0, 255, 255),    qRgba(0, 0, 0, 0),
                                qRgba(200, 100, 50, 128), qRgba(10, 20, 30, 1),
                                qRgba(255, 255, 255, 254)};
    // The seven samples shift by one place per row: row 0 starts with sample 0, row 1 with sample
    // 1, so a mix-up of rows or columns shows.
    for (int y = 0; y < original.height(); ++y)
        for (int x = 0; x < original.width(); ++x)
            original.setPixel(x, y, pixels.at((x + y) % pixels.size()));
    const QByteArray png = pngOf(original);
    const QImage decoded = decodePng(png);
    QCOMPARE(decoded.size(), original.size());
    QCOMPARE(decoded.format(), QImage::Format_ARGB32_Premultiplied);
    // Premultiplying loses detail at low alpha: 10, 20, 30 at alpha 1 all become 0. The result is
    // therefore compared with Qt's reading in the same format, not with the original.
    QCOMPARE(decoded, QImage::fromData(png, "PNG").convertToFormat(decoded.format()));
    // This pixel is opaque red, which survives the way to premultiplied and back unchanged, so it
    // can be compared with the original.
    QCOMPARE(decoded.convertToFormat(QImage::Format_ARGB32).pixel(0, 0), pixels.at(0));
}

void PicturesTest::pngThatCannotBeReadGivesNoImage_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QImage small(16, 16, QImage::Format_ARGB32);
    small.fill(Qt::red);
    const QByteArray good = pngOf(small);
    // A well-formed PNG whose only fault is a width one above the limit.
    QImage wide(MaxPngSide + 1, 1, QImage::Format_RGB32);
    wide.fill(Qt::blue);
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("not a picture") << QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>");
    // The PNG signature is 8 bytes long, so no chunk follows it here.
    QTest::newRow("only the signature") << good.left(8);
    QTest::newRow("cut short") << good.left(good.size() / 2);
    // The last bytes before the closing chunk are the compressed pixels' checksum.
    QTest::newRow("pixels damaged")
        << QByteArray(good).replace(good.size() - 20, 4, "\xff\x00\xff\x00");
    QTest::newRow("wider than allowed") << pngOf(wide);
}

void PicturesTest::pngThatCannotBeReadGivesNoImage()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(decodePng(bytes).isNull());
}

// Creates the application object before the cases run, since pixmaps and icons need one.
QTEST_MAIN(PicturesTest)
#include "tst_pictures.moc"
