/*
 * Tests the Dialogs functions in two ways: through a handler that receives the request and
 * supplies the answer, and through the real modal box, operated from code. A call that opens a box
 * blocks until the box closes, so whenModalOpens has to be armed before it; its timer then fires
 * inside the box's event loop. The callbacks store what they see in captured locals, which the
 * test compares once the call has returned. cleanup removes the handler between tests, so the real
 * boxes appear again.
 */
#include "gui/widgets/Dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs `act` on the first modal dialog that opens, from inside its own event loop.
void whenModalOpens(std::function<void(QWidget *)> act)
{
    // Owned by the application because this function returns before the dialog opens. The
    // callbacks capture the caller's locals by reference, so the dialog must open while the caller
    // is still running.
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopped before act runs, since act may process events and another tick would then
            // call it a second time. The timer is deleted later because its own signal is still
            // being delivered.
            poll->stop();
            poll->deleteLater();
            act(modal);
        }
    });
    poll->start(10);
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each data row as well, also after a failed one. The handlers hold
    // references to locals of a finished test, so they must not stay installed.
    void cleanup() { Dialogs::setHandler({}); }
    void handlerSeesTheRequestAndItsAnswerIsReturned_data();
    void handlerSeesTheRequestAndItsAnswerIsReturned();
    void handlerSeesTheRealBoxWithPlainText_data();
    void handlerSeesTheRealBoxWithPlainText();
    void shownBoxDrawsMarkupAsText_data();
    void shownBoxDrawsMarkupAsText();
    void messageBoxHasCaptionTextAndOneOkButton();
    void confirmationAsksYesOrNo_data();
    void confirmationAsksYesOrNo();
    void inputBoxStartsWithInitialTextAndReturnsTyped();
    void cancelledInputBoxGivesNothing();
    void boxesShowMarkupAsPlainText_data();
    void boxesShowMarkupAsPlainText();
};

void DialogsTest::handlerSeesTheRequestAndItsAnswerIsReturned_data()
{
    // The enum is stored as an int, which Qt Test can hold without further declarations, and is
    // cast back in the test.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("typed");
    QTest::newRow("message") << int(Dialogs::Kind::Message) << true << QString();
    QTest::newRow("confirm yes") << int(Dialogs::Kind::Confirm) << true << QString();
    QTest::newRow("confirm no") << int(Dialogs::Kind::Confirm) << false << QString();
    QTest::newRow("input ok") << int(Dialogs::Kind::Input) << true << QStringLiteral("typed");
    // Accepting an empty text must give a value that holds an empty string, which is different
    // from the missing value of a cancel.
    QTest::newRow("input empty ok") << int(Dialogs::Kind::Input) << true << QString();
    // The answer carries a text although it is refused, to show that the text is dropped and no
    // value comes back.
    QTest::newRow("input cancel") << int(Dialogs::Kind::Input) << false << QStringLiteral("x");
    QTest::newRow("save file chosen")
        << int(Dialogs::Kind::SaveFile) << true << QStringLiteral("/tmp/chosen.csv");
    QTest::newRow("save file cancelled")
        << int(Dialogs::Kind::SaveFile) << false << QStringLiteral("/tmp/chosen.csv");
}

namespace {

// The one label of a box that shows `text`, or null.
QLabel *labelShowing(QDialog *dialog, const QString &text)
{
    // Searches at any depth and compares the text, because a box can hold other labels, such as
    // the icon of a message box.
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    return nullptr;
}

// What a user would get from the box: the text exactly as given, read as plain text, with
// nothing in it that could be followed.
void verifyShowsPlainText(QDialog *dialog, const QString &text)
{
    // A failed check in this helper returns from the helper alone, but Qt Test still marks the
    // running test as failed.
    QVERIFY(dialog);
    if (auto *box = qobject_cast<QMessageBox *>(dialog))
        QCOMPARE(box->textFormat(), Qt::PlainText);
    QLabel *label = labelShowing(dialog, text);
    QVERIFY2(label, qPrintable(text));
    // QLabel::text() returns the source string even when it is drawn as rich text, so matching the
    // text is not enough and the format needs its own check.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(!label->openExternalLinks());
    // The mask ignores other flags: a label whose text can be selected by mouse still passes, one
    // with a reachable link does not.
    QCOMPARE(label->textInteractionFlags()
                 & (Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard),
             Qt::TextInteractionFlags());
}

// Contains a link and bold tags, so a label left to detect the format itself would draw it as rich
// text.
const QString Markup = QStringLiteral("<a href=\"file:///etc/passwd\"><b>PAY NOW</b></a>");

}  // namespace

void DialogsTest::handlerSeesTheRequestAndItsAnswerIsReturned()
{
    QFETCH(int, kind);
    QFETCH(bool, accepted);
    QFETCH(QString, typed);
    QList<Dialogs::Request> seen;
    // Stands in for the user: it records the request and gives back the row's answer, which the
    // Dialogs function has to turn into its own return value.
    Dialogs::setHandler([&](const Dialogs::Request &request) {
        seen.append(request);
        return Dialogs::Answer{accepted, typed};
    });
    const QString caption = QStringLiteral("My caption");
    const QString text = QStringLiteral("Some text?");
    switch (Dialogs::Kind(kind)) {
    case Dialogs::Kind::Message:
        Dialogs::showMessage(nullptr, caption, text);
        break;
    case Dialogs::Kind::Confirm:
        QCOMPARE(Dialogs::confirm(nullptr, caption, text), accepted);
        break;
    case Dialogs::Kind::Input: {
        const std::optional<QString> result =
            Dialogs::inputText(nullptr, caption, text, QStringLiteral("initial"));
        QCOMPARE(result.has_value(), accepted);
        // Without a value there is nothing to dereference, so the text is compared in the accepted
        // rows only.
        if (accepted)
            QCOMPARE(*result, typed);
        break;
    }
    case Dialogs::Kind::SaveFile: {
        const std::optional<QString> result =
            Dialogs::saveFileName(nullptr, caption, text, QStringLiteral("CSV files (*.csv)"));
        QCOMPARE(result.has_value(), accepted);
        if (accepted)
            QCOMPARE(*result, typed);
        break;
    }
    }
    // One call must produce exactly one request. For the save file rows, text is the third
    // argument of saveFileName and has to arrive unchanged too.
    QCOMPARE(seen.size(), 1);
    QCOMPARE(int(seen.first().kind), kind);
    QCOMPARE(seen.first().caption, caption);
    QCOMPARE(seen.first().text, text);
}

void DialogsTest::handlerSeesTheRealBoxWithPlainText_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("message") << int(Dialogs::Kind::Message);
    QTest::newRow("confirm") << int(Dialogs::Kind::Confirm);
    QTest::newRow("input") << int(Dialogs::Kind::Input);
}

void DialogsTest::handlerSeesTheRealBoxWithPlainText()
{
    QFETCH(int, kind);
    bool checked = false;
    Dialogs::setHandler([&](const Dialogs::Request &request) {
        // The check macros leave with a plain return, which does not fit a lambda that returns an
        // Answer. In this inner void lambda a failed comparison skips the remaining checks, and
        // the answer is still returned.
        [&] {
            verifyShowsPlainText(request.dialog, Markup);
            QCOMPARE(request.dialog->windowTitle(), QStringLiteral("Caption"));
            const bool isMessageBox = qobject_cast<QMessageBox *>(request.dialog) != nullptr;
            // Message and confirm must come as a QMessageBox, input as another kind of dialog.
            QCOMPARE(isMessageBox, request.kind != Dialogs::Kind::Input);
            checked = true;
        }();
        // The calls below ignore their results, so any answer would do.
        return Dialogs::Answer{false, {}};
    });
    switch (Dialogs::Kind(kind)) {
    case Dialogs::Kind::Message:
        Dialogs::showMessage(nullptr, QStringLiteral("Caption"), Markup);
        break;
    case Dialogs::Kind::Confirm:
        Dialogs::confirm(nullptr, QStringLiteral("Caption"), Markup);
        break;
    case Dialogs::Kind::Input:
        Dialogs::inputText(nullptr, QStringLiteral("Caption"), Markup, {});
        break;
    case Dialogs::Kind::SaveFile:
        break;  // a file chooser, not a box of text
    }
    // Guards against a handler that was not called at all, in which case none of its checks would
    // have run.
    QVERIFY(checked);
}

void DialogsTest::shownBoxDrawsMarkupAsText_data()
{
    handlerSeesTheRealBoxWithPlainText_data();
}

void DialogsTest::shownBoxDrawsMarkupAsText()
{
    QFETCH(int, kind);
    bool checked = false;
    // No handler is set here, so the same checks run on a box that is really open.
    whenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<QDialog *>(modal);
        verifyShowsPlainText(dialog, Markup);
        checked = true;
        // Closes the box whatever its kind; the blocked call below could not return otherwise.
        dialog->reject();
    });
    switch (Dialogs::Kind(kind)) {
    case Dialogs::Kind::Message:
        Dialogs::showMessage(nullptr, QStringLiteral("Caption"), Markup);
        break;
    case Dialogs::Kind::Confirm:
        Dialogs::confirm(nullptr, QStringLiteral("Caption"), Markup);
        break;
    case Dialogs::Kind::Input:
        Dialogs::inputText(nullptr, QStringLiteral("Caption"), Markup, {});
        break;
    case Dialogs::Kind::SaveFile:
        break;  // a file chooser, not a box of text
    }
    QVERIFY(checked);
}

void DialogsTest::messageBoxHasCaptionTextAndOneOkButton()
{
    QString title, text;
    QList<QAbstractButton *> buttons;
    whenModalOpens([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        // The buttons belong to the box and may be gone after the call, so afterwards only the
        // size of this list is used.
        buttons = box->buttons();
        // value(0) yields null for an empty list, so a box without buttons fails the comparison
        // and does not cause an out-of-range access.
        QCOMPARE(box->standardButton(buttons.value(0)), QMessageBox::Ok);
        box->button(QMessageBox::Ok)->click();
    });
    Dialogs::showMessage(nullptr, QStringLiteral("Check"), QStringLiteral("You are up to date."));
    QCOMPARE(title, QStringLiteral("Check"));
    QCOMPARE(text, QStringLiteral("You are up to date."));
    QCOMPARE(buttons.size(), 1);
}

void DialogsTest::confirmationAsksYesOrNo_data()
{
    // Holds a standard button to click, or a marker for a key: -1 for Escape and 0 for Return.
    // Neither marker equals the value of Yes or No.
    QTest::addColumn<int>("press");
    QTest::addColumn<bool>("expected");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
    QTest::newRow("escape") << -1 << false;
    // Return has to give false, so No must be the default button and a hasty key press confirms
    // nothing.
    QTest::newRow("enter") << 0 << false;
}

void DialogsTest::confirmationAsksYesOrNo()
{
    QFETCH(int, press);
    QFETCH(bool, expected);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttonCount = 0;
    QString title;
    whenModalOpens([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        icon = box->icon();
        buttonCount = int(box->buttons().size());
        title = box->windowTitle();
        if (press == -1)
            QTest::keyClick(box, Qt::Key_Escape);
        else if (press == 0)
            QTest::keyClick(box, Qt::Key_Return);
        else
            box->button(QMessageBox::StandardButton(press))->click();
    });
    // By the time confirm returns, the callback has filled icon, buttonCount and title; their
    // starting values would fail the comparisons below.
    QCOMPARE(Dialogs::confirm(nullptr, QStringLiteral("Server"), QStringLiteral("Shut down?")),
             expected);
    QCOMPARE(icon, QMessageBox::Question);
    QCOMPARE(buttonCount, 2);
    QCOMPARE(title, QStringLiteral("Server"));
}

void DialogsTest::inputBoxStartsWithInitialTextAndReturnsTyped()
{
    QString initial, prompt, title;
    whenModalOpens([&](QWidget *modal) {
        auto *dialog = qobject_cast<QInputDialog *>(modal);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        prompt = dialog->labelText();
        auto *edit = dialog->findChild<QLineEdit *>();
        QVERIFY(edit);
        // Read before setText replaces it, otherwise the initial text passed to inputText could
        // not be checked.
        initial = edit->text();
        edit->setText(QStringLiteral("my server"));
        dialog->accept();
    });
    const std::optional<QString> typed = Dialogs::inputText(
        nullptr, QStringLiteral("Add"), QStringLiteral("Server name:"), QStringLiteral("VM"));
    QCOMPARE(title, QStringLiteral("Add"));
    QCOMPARE(prompt, QStringLiteral("Server name:"));
    QCOMPARE(initial, QStringLiteral("VM"));
    QVERIFY(typed.has_value());
    QCOMPARE(*typed, QStringLiteral("my server"));
}

void DialogsTest::cancelledInputBoxGivesNothing()
{
    whenModalOpens([](QWidget *modal) {
        auto *dialog = qobject_cast<QInputDialog *>(modal);
        QVERIFY(dialog);
        // The text is changed before the cancel, so the test shows that typed input is discarded
        // and not just that an untouched box gives nothing.
        dialog->findChild<QLineEdit *>()->setText(QStringLiteral("ignored"));
        dialog->reject();
    });
    QVERIFY(!Dialogs::inputText(nullptr, QStringLiteral("Add"), QStringLiteral("Name:"), QString())
                 .has_value());
}

void DialogsTest::boxesShowMarkupAsPlainText_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("message") << int(Dialogs::Kind::Message);
    QTest::newRow("confirm") << int(Dialogs::Kind::Confirm);
    QTest::newRow("input") << int(Dialogs::Kind::Input);
}

// Boxes name servers, and names (like everything typed or received) may hold anything: a name
// such as "<b>web</b>" is shown with its brackets, never as markup.
void DialogsTest::boxesShowMarkupAsPlainText()
{
    QFETCH(int, kind);
    const QString text = QStringLiteral("Delete <b>web1</b><img src=\"x\">?");
    // Starts as a value other than the expected one, so the test fails if the callback finds no
    // matching text.
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    whenModalOpens([&](QWidget *modal) {
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            format = box->textFormat();
            shown = box->text();
            // Picks the button that closes the box without agreeing. A message box has Ok first,
            // so Ok is clicked; in a confirmation button(Ok) is null, which differs from the first
            // button, so No is clicked.
            box->button(box->buttons().constFirst() == box->button(QMessageBox::Ok)
                            ? QMessageBox::Ok
                            : QMessageBox::No)
                ->click();
            return;
        }
        auto *dialog = qobject_cast<QInputDialog *>(modal);
        QVERIFY(dialog);
        // QInputDialog has no accessor for the format of its prompt, so the format is read from
        // the child label that shows the text.
        for (QLabel *label : dialog->findChildren<QLabel *>()) {
            if (label->text() == text) {
                format = label->textFormat();
                shown = label->text();
            }
        }
        dialog->reject();
    });
    switch (Dialogs::Kind(kind)) {
    case Dialogs::Kind::Message:
        Dialogs::showMessage(nullptr, QStringLiteral("Server"), text);
        break;
    case Dialogs::Kind::Confirm:
        Dialogs::confirm(nullptr, QStringLiteral("Server"), text);
        break;
    // Input is the one remaining kind among the rows, so it is what arrives here.
    default:
        Dialogs::inputText(nullptr, QStringLiteral("Server"), text, QString());
        break;
    }
    QCOMPARE(shown, text);
    QCOMPARE(format, Qt::PlainText);
}

// Widgets need a full QApplication, which also owns the polling timers.
QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
