/*
 * Checks that plainToolTip wraps text so that Qt shows it literally, tags included. The table
 * cases read the result back through a QTextDocument; the last case sends it through a real
 * QToolTip and reads the label that Qt put up.
 */
#include "gui/widgets/PlainToolTip.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace {

// The tip's class is private to Qt, so it is found by class name among the top-level widgets.
// Hidden ones are passed over, and null means that no tip is showing. Qt owns the label.
QLabel *shownTip()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible())
            return qobject_cast<QLabel *>(widget);
    return nullptr;
}

}  // namespace

class PlainToolTipTest : public QObject {
    Q_OBJECT
private slots:
    void isShownExactlyAsWritten_data();
    void isShownExactlyAsWritten();
    void emptyTextGivesNoToolTip();
    void aRealToolTipShowsTheTextNotItsMarkup();
};

void PlainToolTipTest::isShownExactlyAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("bold tag") << QStringLiteral("<b>web1</b>");
    QTest::newRow("picture from the net")
        << QStringLiteral("<img src=\"http://127.0.0.1:9/x.png\">reason");
    QTest::newRow("link") << QStringLiteral("<a href=\"http://evil/\">click</a>");
    QTest::newRow("ampersand") << QStringLiteral("Tom & Jerry");
    // The input already looks escaped, so its ampersands must be escaped again, or it would read
    // back as <not a tag>.
    QTest::newRow("entity") << QStringLiteral("&lt;not a tag&gt;");
    QTest::newRow("document type") << QStringLiteral("<!DOCTYPE html><p>x</p>");
    QTest::newRow("several lines") << QStringLiteral("Offline since 10:00:00\nLast failure: 0");
    // HTML normally collapses such spaces; they must survive, also at both ends.
    QTest::newRow("runs of spaces") << QStringLiteral("  a   b  ");
    QTest::newRow("markup on the second line") << QStringLiteral("plain\n<b>bold</b>");
}

void PlainToolTipTest::isShownExactlyAsWritten()
{
    QFETCH(QString, text);
    const QString tip = plainToolTip(text);
    // Qt takes it as rich text, and that rich text reads back as the text itself.
    QVERIFY(Qt::mightBeRichText(tip));
    QTextDocument document;
    document.setHtml(tip);
    QCOMPARE(document.toPlainText(), text);
    QVERIFY(!tip.contains(QLatin1String("<b>")));
    QVERIFY(!tip.contains(QLatin1String("<img")));
}

void PlainToolTipTest::emptyTextGivesNoToolTip()
{
    // QToolTip shows nothing for an empty string, but wrapping markup around it would make it
    // non-empty.
    QVERIFY(plainToolTip(QString()).isEmpty());
}

void PlainToolTipTest::aRealToolTipShowsTheTextNotItsMarkup()
{
    QWidget owner;
    owner.resize(100, 100);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    const QString text = QStringLiteral("<b>web1</b> & co");
    QToolTip::showText(owner.mapToGlobal(QPoint(10, 10)), plainToolTip(text), &owner);
    // The macro keeps the event loop running until the tip is visible or the time is up.
    QTRY_VERIFY(shownTip() != nullptr);
    QLabel *label = shownTip();
    // With AutoText the label itself decides between plain and rich text, which is why the wrapped
    // text must be recognisable as rich.
    QCOMPARE(label->textFormat(), Qt::AutoText);
    QTextDocument shown;
    shown.setHtml(label->text());
    QCOMPARE(shown.toPlainText(), text);
    QToolTip::hideText();
}

QTEST_MAIN(PlainToolTipTest)
#include "tst_plain_tool_tip.moc"
