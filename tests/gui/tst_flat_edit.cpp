/*
 * Checks that TFlatEdit shows text the user can neither change nor reach with Tab, and that it
 * paints one flat colour right up to its edges. The two tests build their own widgets and share
 * nothing.
 */
#include "gui/widgets/TFlatEdit.h"

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

class FlatEditTest : public QObject {
    Q_OBJECT
private slots:
    void isReadOnlyAndSkippedByTab();
    void paintsFlatBackgroundWithoutFrame();
};

void FlatEditTest::isReadOnlyAndSkippedByTab()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *first = new QLineEdit(&window);
    auto *flat = new TFlatEdit(&window);
    auto *last = new QLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(flat);
    layout->addWidget(last);
    flat->setText(QStringLiteral("IPs:"));
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    QTRY_VERIFY(first->hasFocus());
    QTest::keyClick(first, Qt::Key_Tab);
    QTRY_VERIFY(last->hasFocus());

    QVERIFY(flat->isReadOnly());
    flat->setFocus();
    // The key goes straight to the widget, so the text has to hold without the tab order's help.
    QTest::keyClicks(flat, QStringLiteral("x"));
    QCOMPARE(flat->text(), QStringLiteral("IPs:"));
}

void FlatEditTest::paintsFlatBackgroundWithoutFrame()
{
    TFlatEdit edit;
    edit.resize(324, 19);
    const QImage image = edit.grab().toImage();
    const QColor flat(243, 243, 243);
    // Opposite corners would show a frame, and (300, 9) lies inside.
    QCOMPARE(image.pixelColor(0, 0), flat);
    QCOMPARE(image.pixelColor(323, 18), flat);
    QCOMPARE(image.pixelColor(300, 9), flat);
}

QTEST_MAIN(FlatEditTest)
#include "tst_flat_edit.moc"
