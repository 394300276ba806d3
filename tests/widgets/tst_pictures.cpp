/*
 * Checks the drawn pictures through their sizes and a few sampled pixels, not against stored
 * images. Sizes are device-independent while pixels are read by raw image coordinates, so the
 * sampled points count on a pixel ratio of 1. The cases share no state and can run in any order.
 */
#include "widgets/Pictures.h"
#include "widgets/ToolbarImages.h"

#include <QTest>

class TestPictures : public QObject {
    Q_OBJECT
private slots:
    void toolbarHasTwelveDistinctImages();
    void toolbarIndexOutsideTheListGivesNoImage();
    void heartIsRedInTheMiddleAndClearAtTheCorners();
    void donatePictureHasItsSize();
    void appIconHasSeveralSizes();
};

void TestPictures::toolbarHasTwelveDistinctImages()
{
    // Holds the images already accepted; QImage compares by content, so a picture repeated under
    // another index fails.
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
        // A 16 by 16 image has 256 pixels, so at least 21 must be mostly opaque and at least one
        // must not be.
        QVERIFY2(opaque > 20 && opaque < 256, qPrintable(QString::number(i)));
        QVERIFY2(!images.contains(image), qPrintable(QString::number(i)));
        images.append(image);
    }
}

void TestPictures::toolbarIndexOutsideTheListGivesNoImage()
{
    QVERIFY(toolbarImage(-1).isNull());
    // Indexes start at 0, so the count itself is the first one past the end.
    QVERIFY(toolbarImage(ToolbarImageCount).isNull());
}

void TestPictures::heartIsRedInTheMiddleAndClearAtTheCorners()
{
    const QPixmap heart = heartPicture();
    QCOMPARE(heart.deviceIndependentSize(), QSizeF(16, 16));
    const QImage image = heart.toImage();
    const QColor middle = image.pixelColor(8, 8);
    // Bounds instead of one exact red leave room for shading.
    QVERIFY2(middle.red() > 150 && middle.green() < 80 && middle.blue() < 80,
             qPrintable(middle.name()));
    QCOMPARE(image.pixelColor(0, 15).alpha(), 0);
    QCOMPARE(image.pixelColor(15, 15).alpha(), 0);
}

void TestPictures::donatePictureHasItsSize()
{
    const QPixmap donate = donatePicture();
    QVERIFY(!donate.isNull());
    QCOMPARE(donate.deviceIndependentSize(), QSizeF(62, 31));
    const QColor body = donate.toImage().pixelColor(6, 22);
    // The bounds admit yellow to orange: (255, 180, 0) passes, while a light grey fails on blue.
    QVERIFY2(body.red() > 200 && body.green() > 120 && body.blue() < 100, qPrintable(body.name()));
}

void TestPictures::appIconHasSeveralSizes()
{
    const QIcon icon = appIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
    QVERIFY(!icon.pixmap(48, 48).isNull());
}

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
