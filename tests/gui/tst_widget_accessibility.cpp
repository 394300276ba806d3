/*
 * Asks Qt for the accessibility interface of each custom widget and compares its role, name,
 * description, state, text and actions with what the widget was given. The tests change a widget
 * through its ordinary setters and read the result through the interface, or press it through the
 * interface and count its clicked signals. Each widget is a child of m_window, which init() makes
 * anew and cleanup() destroys around every test function and data row. Only the label test that
 * measures characters shows the window, as it needs real screen positions.
 */
#include "gui/widgets/ClickableLabel.h"
#include "gui/widgets/TextLabel.h"
#include "gui/widgets/TVistaProBar.h"
#include "gui/widgets/TXiPanel.h"

#include <QAccessible>
#include <QApplication>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

QAccessibleInterface *readerOf(QWidget *widget)
{
    // Qt caches the interface and owns it, so callers must not delete it; it goes away with its
    // widget.
    return QAccessible::queryAccessibleInterface(widget);
}

QStringList actionsOf(QWidget *widget)
{
    QAccessibleActionInterface *actions = readerOf(widget)->actionInterface();
    // A widget without an action interface counts as one without actions, so callers can compare
    // lists without a null check.
    return actions ? actions->actionNames() : QStringList();
}

}  // namespace

// What a screen reader makes of the custom widgets, read through Qt's accessibility interfaces
// as the desktop's accessibility bridge reads them. The events they send reach no bridge on
// this platform; the screen-reader suite hears them on a real accessibility bus.
class WidgetAccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void barIsAProgressBarWithItsHeldPosition_data();
    void barIsAProgressBarWithItsHeldPosition();
    void barIsDescribedByTheWindowsTextNeverItsTooltip();

    void labelIsReadWholeWhereItShowsItCut();
    void labelIsNamedByItsWholeText();
    void labelHasTheRoleAndActionsItWasGiven_data();
    void labelHasTheRoleAndActionsItWasGiven();
    void pressingALinkThroughTheReaderClicksIt();

    void tileIsAPageTabAndOtherPanelsAGroup();
    void aPlainWidgetOfItsOwnIsAWindow();
    void tileIsSelectedWhileItsServerIsShownAndSaysSo();
    void pressingATileThroughTheReaderPicksIt();

private:
    std::unique_ptr<QWidget> m_window;
};

void WidgetAccessibilityTest::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(400, 100);
}

void WidgetAccessibilityTest::cleanup()
{
    // Deletes the window and with it the child widgets the tests create with new, which is why no
    // test deletes them.
    m_window.reset();
}

void WidgetAccessibilityTest::barIsAProgressBarWithItsHeldPosition_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("value");
    QTest::newRow("within the range") << 34 << 34;
    QTest::newRow("past the top: full") << 150 << 100;
    QTest::newRow("below the bottom: empty") << -5 << 0;
}

void WidgetAccessibilityTest::barIsAProgressBarWithItsHeldPosition()
{
    QFETCH(int, position);
    QFETCH(int, value);
    auto *bar = new TVistaProBar(m_window.get());
    bar->setRange(0, 100);
    bar->setPosition(position);
    QAccessibleInterface *reader = readerOf(bar);
    QCOMPARE(reader->role(), QAccessible::ProgressBar);
    QAccessibleValueInterface *values = reader->valueInterface();
    QVERIFY(values);
    QCOMPARE(values->currentValue().toInt(), value);
    QCOMPARE(values->minimumValue().toInt(), 0);
    QCOMPARE(values->maximumValue().toInt(), 100);
    // What the panel reported is shown, not changed by a reader.
    values->setCurrentValue(12);
    QCOMPARE(bar->position(), value);
}

void WidgetAccessibilityTest::barIsDescribedByTheWindowsTextNeverItsTooltip()
{
    auto *bar = new TVistaProBar(m_window.get());
    bar->setToolTip(QStringLiteral("<p>Disk&nbsp;Space</p>"));
    QAccessibleInterface *reader = readerOf(bar);
    // Qt's standard widget interface falls back to the tooltip when no description is set, which
    // would read out the markup; the bar must return an empty string instead.
    QCOMPARE(reader->text(QAccessible::Description), QString());
    bar->setAccessibleDescription(QStringLiteral("17.00 GB of 50.00 GB used / 33.00 GB free"));
    QCOMPARE(reader->text(QAccessible::Description),
             QStringLiteral("17.00 GB of 50.00 GB used / 33.00 GB free"));
}

void WidgetAccessibilityTest::labelIsReadWholeWhereItShowsItCut()
{
    auto *label = new TextLabel(m_window.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const QString whole = QStringLiteral("ERROR: 503 - Service Unavailable");
    const QString shown = QStringLiteral("ERROR: 503 - Ser\u2026");
    // The label gets both texts at once: text() returns the cut one that is painted, while the
    // reader gets the whole one.
    label->setTexts(whole, shown);
    label->adjustSize();
    label->setToolTip(QStringLiteral("<p>ERROR:&nbsp;503</p>"));
    QCOMPARE(label->text(), shown);

    QAccessibleInterface *reader = readerOf(label);
    QCOMPARE(reader->role(), QAccessible::StaticText);
    QCOMPARE(reader->text(QAccessible::Name), whole);
    // The tooltip holds the whole text as markup; a reader has it as the name already.
    QCOMPARE(reader->text(QAccessible::Description), QString());
    QVERIFY(reader->state().readOnly);
    QAccessibleTextInterface *text = reader->textInterface();
    QVERIFY(text);
    // The offsets below count in the whole text of 32 characters: "503" takes 7 to 9, and the end
    // offset 10 is exclusive.
    QCOMPARE(text->characterCount(), whole.size());
    QCOMPARE(text->text(0, -1), whole);
    QCOMPARE(text->text(7, 10), QStringLiteral("503"));
    // An end past the text is cut back to 32, which leaves offsets 30 and 31, the final "le".
    QCOMPARE(text->text(30, 99), QStringLiteral("le"));
    // Shown characters have their place on the screen, one after the other; the cut ones none.
    const QRect first = text->characterRect(0);
    const QRect second = text->characterRect(1);
    QVERIFY(!first.isEmpty());
    // QRect::right() is the last column inside the rectangle, so a neighbour without a gap starts
    // one further on.
    QCOMPARE(second.left(), first.right() + 1);
    QVERIFY(label->rect().contains(label->mapFromGlobal(second.center())));
    QCOMPARE(text->offsetAtPoint(second.center()), 1);
    // The shown text keeps 16 characters of the whole, offsets 0 to 15, the last being the "r" of
    // "Ser". Offset 16 is where the ellipsis stands, so the whole text's "v" there has no
    // rectangle.
    QVERIFY(!text->characterRect(15).isEmpty());
    QVERIFY(text->characterRect(16).isEmpty());
    QVERIFY(text->characterRect(int(whole.size()) - 1).isEmpty());
    // A point outside the label hits no character and gives -1.
    QCOMPARE(text->offsetAtPoint(label->mapToGlobal(QPoint(-5, -5))), -1);
    int start = -1;
    int end = -1;
    // No attributes are set, so the run around offset 3 spans the whole text, from 0 to 32.
    QCOMPARE(text->attributes(3, &start, &end), QString());
    QCOMPARE(start, 0);
    QCOMPARE(end, whole.size());
    QCOMPARE(text->selectionCount(), 0);
}

void WidgetAccessibilityTest::labelIsNamedByItsWholeText()
{
    auto *label = new TextLabel(QStringLiteral("Unknown"), m_window.get());
    QCOMPARE(label->wholeText(), QStringLiteral("Unknown"));
    QCOMPARE(readerOf(label)->text(QAccessible::Name), QStringLiteral("Unknown"));
    // The constructor's text was both shown and whole; after setTexts() the name, the whole text
    // and the text interface must all follow the first argument, not the cut one.
    label->setTexts(QStringLiteral("Online"), QStringLiteral("On\u2026"));
    QCOMPARE(label->wholeText(), QStringLiteral("Online"));
    QCOMPARE(label->accessibleName(), QStringLiteral("Online"));
    QCOMPARE(readerOf(label)->text(QAccessible::Name), QStringLiteral("Online"));
    QCOMPARE(readerOf(label)->textInterface()->text(0, -1), QStringLiteral("Online"));
}

void WidgetAccessibilityTest::labelHasTheRoleAndActionsItWasGiven_data()
{
    QTest::addColumn<bool>("clickable");
    QTest::addColumn<QAccessible::Role>("role");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("readsText");
    QTest::addColumn<QStringList>("actions");

    // Being clickable decides the press action, not the role: the second row is static text and
    // can still be pressed.
    const QStringList press{QAccessibleActionInterface::pressAction()};
    QTest::newRow("text") << false << QAccessible::StaticText << false << true << QStringList();
    QTest::newRow("clickable text") << true << QAccessible::StaticText << false << true << press;
    QTest::newRow("link") << true << QAccessible::Link << false << true << press;
    QTest::newRow("picture as a button") << true << QAccessible::Button << true << false << press;
}

void WidgetAccessibilityTest::labelHasTheRoleAndActionsItWasGiven()
{
    QFETCH(bool, clickable);
    QFETCH(QAccessible::Role, role);
    QFETCH(bool, picture);
    QFETCH(bool, readsText);
    QFETCH(QStringList, actions);
    TextLabel *label =
        clickable ? new ClickableLabel(m_window.get()) : new TextLabel(m_window.get());
    // The role is set before the content, and the reader is asked only after both, so the checks
    // see the finished label.
    label->setAccessibleRole(role);
    if (picture) {
        QPixmap image(16, 16);
        image.fill(Qt::red);
        label->setPixmap(image);
        // A picture has no text to be named by, so its name has to be given explicitly.
        label->setAccessibleName(QStringLiteral("Donate"));
    } else {
        label->setText(QStringLiteral("By Quelvo"));
    }
    QAccessibleInterface *reader = readerOf(label);
    QCOMPARE(reader->role(), role);
    QCOMPARE(reader->text(QAccessible::Name),
             picture ? QStringLiteral("Donate") : QStringLiteral("By Quelvo"));
    // Only a label with text offers the text interface; for a picture it must be null rather than
    // an empty text.
    QCOMPARE(reader->textInterface() != nullptr, readsText);
    // Clickable text and links stay read-only, since a press does not edit them; only the button
    // role drops the state.
    QCOMPARE(reader->state().readOnly, role != QAccessible::Button);
    QCOMPARE(actionsOf(label), actions);
    // A disabled one cannot be pressed.
    label->setEnabled(false);
    QCOMPARE(actionsOf(label), QStringList());
}

void WidgetAccessibilityTest::pressingALinkThroughTheReaderClicksIt()
{
    auto *link = new ClickableLabel(QStringLiteral("By Quelvo"), m_window.get());
    QSignalSpy clicked(link, &ClickableLabel::clicked);
    readerOf(link)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.size(), 1);
    link->setEnabled(false);
    // Calls the action directly, without looking at the action list, so the label itself has to
    // refuse the press while disabled and the count stays at 1.
    readerOf(link)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.size(), 1);

    auto *text = new TextLabel(QStringLiteral("Online"), m_window.get());
    QVERIFY(!actionsOf(text).contains(QAccessibleActionInterface::pressAction()));
}

void WidgetAccessibilityTest::tileIsAPageTabAndOtherPanelsAGroup()
{
    auto *area = new TXiPanel(m_window.get());
    QCOMPARE(readerOf(area)->role(), QAccessible::Client);
    QVERIFY(!actionsOf(area).contains(QAccessibleActionInterface::pressAction()));
    QVERIFY(!readerOf(area)->state().selectable);

    // The tile is made first and given the focus afterwards; it is a tile from then on.
    auto *tile = new TXiPanel(m_window.get());
    QCOMPARE(readerOf(tile)->role(), QAccessible::Client);
    tile->setCaption(QStringLiteral("web1"));
    // The focus policy is what turns a panel into a tile. The role was already asked for once as
    // Client, so it must be worked out at each query and not fixed when the interface is made.
    tile->setFocusPolicy(Qt::StrongFocus);
    QAccessibleInterface *reader = readerOf(tile);
    QCOMPARE(reader->role(), QAccessible::PageTab);
    QCOMPARE(reader->text(QAccessible::Name), QStringLiteral("web1"));
    QVERIFY(reader->state().selectable);
    // The press has to come first in the list; value(0) gives an empty string for an empty list,
    // so a missing action fails the comparison instead of asserting.
    QCOMPARE(actionsOf(tile).value(0), QAccessibleActionInterface::pressAction());
    QCOMPARE(
        reader->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
        QStringList{QStringLiteral("Space")});
}

void WidgetAccessibilityTest::tileIsSelectedWhileItsServerIsShownAndSaysSo()
{
    auto *tile = new TXiPanel(m_window.get());
    tile->setFocusPolicy(Qt::StrongFocus);
    tile->setToolTip(QStringLiteral("<p>web1<br>\nOnline&nbsp;since&nbsp;10:29:17</p>"));
    QAccessibleInterface *reader = readerOf(tile);
    // As with the bar, the tooltip's markup must not stand in for a missing description.
    QCOMPARE(reader->text(QAccessible::Description), QString());
    tile->setAccessibleDescription(QStringLiteral("Online since 10:29:17."));
    QCOMPARE(reader->text(QAccessible::Description), QStringLiteral("Online since 10:29:17."));

    QVERIFY(!reader->state().selected);
    // The single border marks the chosen tile on screen, and the same flag drives the selected
    // state, so the two cannot drift apart.
    tile->setSingleBorder(true);
    QVERIFY(reader->state().selected);
    tile->setSingleBorder(false);
    QVERIFY(!reader->state().selected);
}

void WidgetAccessibilityTest::pressingATileThroughTheReaderPicksIt()
{
    auto *tile = new TXiPanel(m_window.get());
    QSignalSpy clicked(tile, &TXiPanel::clicked);
    // Not a tile: a press is no action of it.
    readerOf(tile)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.size(), 0);
    // The action interface exists before this too, but a press through it emits clicked only once
    // the panel takes focus as a tile.
    tile->setFocusPolicy(Qt::StrongFocus);
    readerOf(tile)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.size(), 1);
}

void WidgetAccessibilityTest::aPlainWidgetOfItsOwnIsAWindow()
{
    m_window->setWindowTitle(QStringLiteral("My Quelvo VM 0.5 beta"));
    // The custom widgets bring their screen-reader support with them.
    new TXiPanel(m_window.get());
    QAccessibleInterface *window = readerOf(m_window.get());
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("My Quelvo VM 0.5 beta"));
    // With a custom panel already made, plain widgets must keep Qt's own answers: Window for a
    // top-level one, Client for a child.
    auto *inside = new QWidget(m_window.get());
    QCOMPARE(readerOf(inside)->role(), QAccessible::Client);
}

QTEST_MAIN(WidgetAccessibilityTest)
#include "tst_widget_accessibility.moc"
