/*
 * Drives the server settings window against a real list in MonitorSession and a real "Servers.xml"
 * in a temporary folder. The window edits the entries of the list and reaches the file through a
 * ServerListStore; CountingStore takes that place, counts the calls and can send them to other
 * paths. DialogAnswers replies to the boxes from a queue and records them, so an answer has to be
 * queued before the action that raises its box. Closing saves the list and rebuilds it from the
 * file, so pointers to entries taken before a successful close are no longer valid after it.
 */
#include "core/MonitorSession.h"
#include "core/QuelvoVM.h"
#include "storage/settings/KeyProtection.h"
#include "storage/settings/ServerListStore.h"
#include "gui/windows/SettingsWindow.h"
#include "storage/settings/SettingsFile.h"
#include "tests/storage/SettingsTestSupport.h"
#include "gui/widgets/Dialogs.h"
#include "gui/widgets/Fonts.h"
#include "gui/widgets/TrkGlassButton.h"
#include "gui/widgets/TrkVistaPanel.h"
#include "gui/widgets/TXiPanel.h"
#include "xml/LibraryXML.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QScopeGuard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

// Caption expected on message and confirmation boxes; the prompt for a server name has its own.
const QString AppTitle = QStringLiteral("My Quelvo VM 0.5 beta");

// The real store of "Servers.xml", counting what the window asks of it; its saves and reads
// can be sent to other files, so that one fails while the other works.
class CountingStore : public ServerListStore {
public:
    // Both paths start at the store's own file, so nothing is redirected until a test changes one
    // of them. The base class is built first, which is why path() can be used here.
    explicit CountingStore(const QString &folder)
        : ServerListStore(folder),
          savePath(path()),
          readPath(path())
    {
    }
    void save(const QList<ServerConfig> &servers) override
    {
        // Counted before the writing, so an attempt that fails counts as well.
        ++saves;
        SaveServersFile(savePath, servers);
    }
    void readInto(ServerListEditor &editor) override
    {
        // Counted before the reading for the same reason. readPath is separate from savePath, so a
        // close can save successfully and then fail to read.
        ++reads;
        readFileInto(readPath, editor);
    }
    // Counts the call and leaves the work to the base class; this method itself doesn't pick
    // another file.
    void revertInto(ServerListEditor &editor) override
    {
        ++reverts;
        ServerListStore::revertInto(editor);
    }

    // Tests make saving fail by pointing this into a folder that doesn't exist.
    QString savePath;
    QString readPath;
    int saves = 0;
    int reads = 0;
    int reverts = 0;
};

// Answers every box the window raises and keeps what was asked.
class DialogAnswers {
public:
    // The handler is shared by the whole process and captures this object, so only one
    // DialogAnswers should exist at a time, and it must not be moved.
    DialogAnswers()
    {
        Dialogs::setHandler([this](const Dialogs::Request &request) {
            requests.append(request);
            // Answers are used up from the front. With an empty queue every box is accepted
            // without text, which means yes to a confirmation and an empty name to the name
            // prompt.
            return answers.isEmpty() ? Dialogs::Answer{true, {}} : answers.takeFirst();
        });
    }
    // Takes the handler away whichever object has set it, another reason to keep only one alive.
    ~DialogAnswers() { Dialogs::setHandler({}); }

    // Leaves out name prompts and confirmations, so a test can check that no message appeared even
    // though the user was asked something.
    QStringList messages() const
    {
        QStringList texts;
        for (const Dialogs::Request &request : requests) {
            if (request.kind == Dialogs::Kind::Message)
                texts << request.text;
        }
        return texts;
    }

    // Holds boxes of all kinds in the order they were raised; tests pick single ones by position.
    QList<Dialogs::Request> requests;
    QList<Dialogs::Answer> answers;
};

// A panel address that accepts connections and never answers, so requests stay under way.
class SilentPanel {
public:
    SilentPanel()
    {
        // Port 0 lets the system choose a free port, so parallel runs don't collide.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++connections;
                // The sockets live as long as the server, which keeps the connections open and the
                // requests without an answer.
                socket->setParent(&server);
            }
        });
    }
    // The port is known only once the constructor has started listening. There is no "/" at the
    // end.
    QByteArray address() const
    {
        return "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    }
    QTcpServer server;
    int connections = 0;
};

}  // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensWithOnlyHeaderItemsWhenNoServers();
    void windowHasItsDesignedProperties();
    void opensCentredOnScreenNotOnOwner();
    void controlsSitWhereDesigned_data();
    void controlsSitWhereDesigned();
    void tabOrderRunsFromTopBarThroughFields();
    void openingPausesMonitoringAndListsServers();
    void selectingServerShowsIt();
    void selectingHeaderDisablesPanelAndDeleteThenDoesNothing();
    void addAppendsAndSelectsNewServerKeepingOtherFields();
    void addCancelledOrEmptyChangesNothing_data();
    void addCancelledOrEmptyChangesNothing();
    void addRefusesNameTheFileCannotHold();
    void saveWithEmptyNameChangesNothing();
    void saveTakesFieldsOverAndWritesFile();
    void saveRefusesValuesTheFileCannotHold_data();
    void saveRefusesValuesTheFileCannotHold();
    void saveConvertsInterval_data();
    void saveConvertsInterval();
    void zeroIntervalIsStoredAndRebuiltAsFive();
    void saveFailureShowsFileErrorAndKeepsValues();
    void deleteSelectsFirstRemainingAndMakesItActive();
    void deleteLastServerClearsFields();
    void closeSavesReadsBackAndRestartsOnlyWhenSwitchDown_data();
    void closeSavesReadsBackAndRestartsOnlyWhenSwitchDown();
    void closeWithFailingSaveStaysOpen();
    void closeWithoutSavingAfterFailedSave_data();
    void closeWithoutSavingAfterFailedSave();
    void lockedValuesStayUntilANewOneIsTyped();
    void closeWithFailingReadStaysOpenWithStaleItems();
    void escapeClosesLikeCloseBox();
    void modalRunEndsWhenClosed();

private:
    TvmSettings *openWindow();
    TQuelvoVM *addEntry(const QByteArray &host, const QString &name, bool monitored,
                        quint32 interval, const QByteArray &key = "key",
                        const QByteArray &hash = "hash");
    void userSelects(int index);
    QString filePath() const { return m_folder->filePath(QStringLiteral("Servers.xml")); }

    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<QTemporaryDir> m_folder;
    // Its list is the process-wide one; the shown server is the window's ActiveVM.
    std::unique_ptr<MonitorSession> m_session;
    // Borrowed from m_session and only valid as long as that lives.
    TServerList *m_list = nullptr;
    std::unique_ptr<CountingStore> m_host;
    std::unique_ptr<DialogAnswers> m_answers;
    // The window deletes itself after closing. The QPointer then turns null, which the tests use
    // to see that it is gone.
    QPointer<TvmSettings> m_window;
};

void SettingsWindowTest::init()
{
    // Comes first and is dropped last in cleanup(), so session, store and window exist only while
    // it does.
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_session = std::make_unique<MonitorSession>();
    m_list = &m_session->list();
    m_host = std::make_unique<CountingStore>(m_folder->path());
    // filePath() is put together by hand; if the store used another file, the checks on the file's
    // content would look in the wrong place.
    QCOMPARE(m_host->path(), filePath());
    m_answers = std::make_unique<DialogAnswers>();
}

void SettingsWindowTest::cleanup()
{
    // The window goes first because it was given references to the session and the store. If it
    // has already deleted itself, the pointer is null and this does nothing.
    delete m_window;
    m_answers.reset();
    // Cleared before the session goes, since the list belongs to it.
    m_list = nullptr;
    m_session.reset();
    m_host.reset();
    m_folder.reset();
    m_home.reset();
}

// The returned pointer is for use while the window is open; after a successful close only m_window
// tells whether it still exists.
TvmSettings *SettingsWindowTest::openWindow()
{
    m_window = new TvmSettings(nullptr, *m_session, *m_host);
    m_window->show();
    return m_window;
}

// Adds to the list in memory only, so there is no file until something is saved. New servers go to
// the end, hence last().
TQuelvoVM *SettingsWindowTest::addEntry(const QByteArray &host, const QString &name, bool monitored,
                                        quint32 interval, const QByteArray &key,
                                        const QByteArray &hash)
{
    m_session->addServer({name, host, key, hash, monitored, interval});
    return m_list->last();
}

// Moves the selection with the keyboard, as a user would; every step is a user selection.
void SettingsWindowTest::userSelects(int index)
{
    // Keys are used because a selection made by the program doesn't fill the fields. Each step
    // selects an item on the way, and the loops end only at the wanted index, so that index has to
    // exist in the box.
    QComboBox *combo = m_window->ComboBox1;
    while (combo->currentIndex() < index)
        QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > index)
        QTest::keyClick(combo, Qt::Key_Up);
    QCOMPARE(combo->currentIndex(), index);
}

void SettingsWindowTest::opensWithOnlyHeaderItemsWhenNoServers()
{
    TvmSettings *window = openWindow();
    // Two header items always come first, so the server at position n of the list is item n + 2
    // when the window opens.
    QCOMPARE(window->ComboBox1->count(), 2);
    QCOMPARE(window->ComboBox1->itemText(0), QStringLiteral("Server List"));
    QCOMPARE(window->ComboBox1->itemText(1), QStringLiteral("-------------"));
    QCOMPARE(window->ComboBox1->currentIndex(), 0);
    QVERIFY(!window->XiPanel1->isEnabled());
    QVERIFY(!window->ButtonSave->isEnabled());
    // The interval shows 5 even with no server, while the other fields are empty.
    QCOMPARE(window->bInterval->text(), QStringLiteral("5"));
    QCOMPARE(window->bName->text(), QString());
    QCOMPARE(window->bHost->text(), QString());
    QCOMPARE(window->bKey->text(), QString());
    QCOMPARE(window->bHash->text(), QString());
    QVERIFY(!window->bEnableMonitor->isChecked());

    userSelects(1);
    QVERIFY(!window->XiPanel1->isEnabled());
    // Calls the handler directly, so the case is also covered if the button itself could not be
    // clicked.
    window->ButtonDeleteClick();
    QCOMPARE(window->ComboBox1->count(), 2);
}

void SettingsWindowTest::windowHasItsDesignedProperties()
{
    TvmSettings *window = openWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Edit VM Settings"));
    QCOMPARE(window->size(), QSize(354, 314));
    // Equal minimum and maximum sizes keep the user from resizing the window.
    QCOMPARE(window->minimumSize(), QSize(354, 314));
    QCOMPARE(window->maximumSize(), QSize(354, 314));
    QVERIFY(window->isModal());
    QVERIFY(window->testAttribute(Qt::WA_DeleteOnClose));
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QCOMPARE(window->font().pixelSize(), 11);
    // Key and hash are masked on screen, the name is not.
    QCOMPARE(window->bKey->echoMode(), QLineEdit::Password);
    QCOMPARE(window->bHash->echoMode(), QLineEdit::Password);
    QCOMPARE(window->bName->echoMode(), QLineEdit::Normal);
    QVERIFY(!window->ComboBox1->isEditable());
    QVERIFY(window->ButtonSave->textCentered());
    QCOMPARE(window->ButtonSave->imageIndex(), -1);
    // The designed 13 px where the captions fit the window with this machine's fonts; else a
    // narrower form, at most three pixels smaller (the captions suite checks that they fit).
    const int captionPixels = window->Label3->font().pixelSize();
    QVERIFY2(captionPixels >= 10 && captionPixels <= 13,
             qPrintable(QString::number(captionPixels)));
    QCOMPARE(window->Label5->font(), window->Label3->font());
    // 354 - 2 * 11 = 332 pixels are left when the label's left margin of 11 is kept on both sides.
    // If the caption fits into that at 13 pixels, a smaller font is not allowed.
    if (QFontMetricsF(segoeUiFont(13)).horizontalAdvance(window->Label5->text()) <= 354 - 2 * 11)
        QCOMPARE(captionPixels, 13);
    QCOMPARE(window->Label3->palette().color(QPalette::WindowText), QColor(Qt::black));
    QCOMPARE(window->ButtonAdd->font().pixelSize(), 12);
    for (const QLabel *label : window->findChildren<QLabel *>())
        QCOMPARE(label->textFormat(), Qt::PlainText);
    // Long texts are not cut off.
    const QString longName(40000, QLatin1Char('n'));
    // A QLineEdit takes 32767 characters by default, so 40000 come back whole only if that limit
    // was raised.
    window->bName->setText(longName);
    QCOMPARE(window->bName->text(), longName);
}

void SettingsWindowTest::opensCentredOnScreenNotOnOwner()
{
    QWidget owner;
    // The owner sits in a corner, far from the middle of the screen, so a window centred on it
    // would clearly fail the check.
    owner.setGeometry(10, 10, 200, 120);
    owner.show();
    m_window = new TvmSettings(&owner, *m_session, *m_host);
    m_window->show();
    const QPoint offCentre =
        m_window->frameGeometry().center() - owner.screen()->availableGeometry().center();
    // Two pixels are allowed for halves that are rounded when centring.
    QVERIFY2(offCentre.manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
    // The window is a child of owner, which lives on the stack; deleting it here makes it go
    // first.
    delete m_window;
}

// Places are relative to the parent named in the row. The size of a label depends on the font, so
// labels have an empty size and need only be larger than nothing.
void SettingsWindowTest::controlsSitWhereDesigned_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");  // an empty size: only the place is fixed
    QTest::addColumn<QString>("text");

    const QString top = QStringLiteral("vpnlTop");
    const QString panel = QStringLiteral("XiPanel1");
    const QString window = QStringLiteral("window");
    // The two panels fill the window without a gap: 29 + 285 = 314, its full height.
    QTest::newRow("vpnlTop") << top << window << QRect(0, 0, 354, 29) << QString();
    QTest::newRow("XiPanel1") << panel << window << QRect(0, 29, 354, 285) << QString();
    QTest::newRow("ButtonAdd") << QStringLiteral("ButtonAdd") << top << QRect(4, 5, 55, 21)
                               << QStringLiteral("Add");
    QTest::newRow("ButtonDelete") << QStringLiteral("ButtonDelete") << top << QRect(62, 5, 55, 21)
                                  << QStringLiteral("Delete");
    QTest::newRow("ComboBox1") << QStringLiteral("ComboBox1") << top << QRect(120, 5, 97, 21)
                               << QStringLiteral("Server List");
    QTest::newRow("Label3") << QStringLiteral("Label3") << panel << QRect(11, 6, 0, 0)
                            << QStringLiteral("Server Name");
    QTest::newRow("bName") << QStringLiteral("bName") << panel << QRect(11, 29, 166, 21)
                           << QString();
    QTest::newRow("Label1") << QStringLiteral("Label1") << panel << QRect(11, 56, 0, 0)
                            << QStringLiteral("Monitor Interval (Interval in seconds between "
                                              "checks)");
    QTest::newRow("bInterval") << QStringLiteral("bInterval") << panel << QRect(11, 79, 48, 21)
                               << QStringLiteral("5");
    QTest::newRow("Label2") << QStringLiteral("Label2") << panel << QRect(11, 106, 0, 0)
                            << QStringLiteral("Host (IP/URL of the VM control panel. specify "
                                              "http/https)");
    QTest::newRow("bHost") << QStringLiteral("bHost") << panel << QRect(11, 129, 270, 21)
                           << QString();
    QTest::newRow("Label4") << QStringLiteral("Label4") << panel << QRect(11, 156, 0, 0)
                            << QStringLiteral("Key (Api Key, obtain it in the control panel "
                                              "api settings)");
    QTest::newRow("bKey") << QStringLiteral("bKey") << panel << QRect(11, 179, 270, 21)
                          << QString();
    QTest::newRow("Label5") << QStringLiteral("Label5") << panel << QRect(11, 206, 0, 0)
                            << QStringLiteral("Hash (Api Hash, obtain it in the control panel "
                                              "api settings)");
    // One pixel further right and one narrower than the other long fields, so the right edges
    // still line up: 12 + 269 = 11 + 270 = 281.
    QTest::newRow("bHash") << QStringLiteral("bHash") << panel << QRect(12, 229, 269, 21)
                           << QString();
    QTest::newRow("bEnableMonitor")
        << QStringLiteral("bEnableMonitor") << panel << QRect(12, 256, 105, 17)
        << QStringLiteral("Enable Monitoring");
    QTest::newRow("ButtonSave") << QStringLiteral("ButtonSave") << panel << QRect(295, 243, 55, 37)
                                << QStringLiteral("Save");
}

void SettingsWindowTest::controlsSitWhereDesigned()
{
    QFETCH(QString, control);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    TvmSettings *window = openWindow();
    // Translates the names used in the rows into widgets. A name missing here gives a null pointer
    // and stops at the check below, so a new row needs its entry here too.
    const QHash<QString, QWidget *> widgets{
        {QStringLiteral("window"), window},
        {QStringLiteral("vpnlTop"), window->vpnlTop},
        {QStringLiteral("XiPanel1"), window->XiPanel1},
        {QStringLiteral("ButtonAdd"), window->ButtonAdd},
        {QStringLiteral("ButtonDelete"), window->ButtonDelete},
        {QStringLiteral("ComboBox1"), window->ComboBox1},
        {QStringLiteral("Label3"), window->Label3},
        {QStringLiteral("bName"), window->bName},
        {QStringLiteral("Label1"), window->Label1},
        {QStringLiteral("bInterval"), window->bInterval},
        {QStringLiteral("Label2"), window->Label2},
        {QStringLiteral("bHost"), window->bHost},
        {QStringLiteral("Label4"), window->Label4},
        {QStringLiteral("bKey"), window->bKey},
        {QStringLiteral("Label5"), window->Label5},
        {QStringLiteral("bHash"), window->bHash},
        {QStringLiteral("bEnableMonitor"), window->bEnableMonitor},
        {QStringLiteral("ButtonSave"), window->ButtonSave}};
    QWidget *widget = widgets.value(control);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget(), widgets.value(parent));
    // pos() counts from the parent's corner, so the check on the parent before it is needed to
    // give the numbers a meaning.
    QCOMPARE(widget->pos(), geometry.topLeft());
    if (!geometry.size().isEmpty())
        QCOMPARE(widget->size(), geometry.size());
    else
        QVERIFY(widget->width() > 0 && widget->height() > 0);

    // Stays empty for the two panels, which are none of the kinds below; their rows expect an
    // empty text.
    QString shown;
    if (auto *label = qobject_cast<QLabel *>(widget))
        shown = label->text();
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        shown = edit->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        shown = button->text();
    else if (auto *combo = qobject_cast<QComboBox *>(widget))
        shown = combo->currentText();
    QCOMPARE(shown, text);
}

void SettingsWindowTest::tabOrderRunsFromTopBarThroughFields()
{
    TvmSettings *window = openWindow();
    const QList<QWidget *> designed{window->ButtonAdd, window->ButtonDelete, window->ComboBox1,
                                    window->bName,     window->bInterval,    window->bHost,
                                    window->bKey,      window->bHash,        window->bEnableMonitor,
                                    window->ButtonSave};
    QList<QWidget *> chain;
    QWidget *widget = window->ButtonAdd;
    // The focus chain is a ring through all widgets of the window, including ones that never take
    // the focus. The walk keeps the designed controls in the order met and ends when it is back at
    // the start.
    do {
        if (designed.contains(widget) && !chain.contains(widget))
            chain.append(widget);
        widget = widget->nextInFocusChain();
    } while (widget != window->ButtonAdd);
    QCOMPARE(chain, designed);
}

void SettingsWindowTest::openingPausesMonitoringAndListsServers()
{
    TQuelvoVM *first = addEntry("http://a/", QStringLiteral("Alpha"), true, 30);
    TQuelvoVM *second = addEntry("http://b/", QStringLiteral("Beta"), false, 60);
    // Both timers are started by hand, also that of the server that isn't monitored, so that
    // opening the window has something to stop.
    first->tme->start();
    second->tme->start();
    TvmSettings *window = openWindow();
    QVERIFY(!first->tme->isActive());
    QVERIFY(!second->tme->isActive());
    QCOMPARE(window->ComboBox1->count(), 4);
    QCOMPARE(window->ComboBox1->itemText(2), QStringLiteral("Alpha"));
    QCOMPARE(window->ComboBox1->itemText(3), QStringLiteral("Beta"));
    QCOMPARE(window->ComboBox1->currentIndex(), 0);
    QVERIFY(!window->XiPanel1->isEnabled());
    // The header items stand for no server and give null; real entries begin at item 2.
    QCOMPARE(window->entryForItem(0), nullptr);
    QCOMPARE(window->entryForItem(1), nullptr);
    QCOMPARE(window->entryForItem(2), first);
    QCOMPARE(window->entryForItem(3), second);
}

void SettingsWindowTest::selectingServerShowsIt()
{
    addEntry("http://a/", QStringLiteral("Alpha"), false, 30, "ka", "ha");
    // Key and hash are stored as UTF-8 bytes, two of them for the umlaut, and have to appear in
    // the fields as one character. The host is given without its final "/", which is added.
    addEntry("https://panel.example.com", QStringLiteral("Beta"), true, 45, "K\xc3\xa4y",
             "H\xc3\xa4sh");
    TvmSettings *window = openWindow();
    userSelects(3);
    QVERIFY(window->XiPanel1->isEnabled());
    QCOMPARE(window->bName->text(), QStringLiteral("Beta"));
    QCOMPARE(window->bInterval->text(), QStringLiteral("45"));
    QCOMPARE(window->bHost->text(), QStringLiteral("https://panel.example.com/"));
    QCOMPARE(window->bKey->text(), QStringLiteral("K\u00e4y"));
    QCOMPARE(window->bHash->text(), QStringLiteral("H\u00e4sh"));
    QVERIFY(window->bEnableMonitor->isChecked());

    // Going back has to replace every field, including the tick, with the values of the other
    // server.
    userSelects(2);
    QCOMPARE(window->bName->text(), QStringLiteral("Alpha"));
    QVERIFY(!window->bEnableMonitor->isChecked());

    // A selection made by the program shows nothing by itself.
    window->ComboBox1->setCurrentIndex(3);
    // The item is Beta again, but the fields still belong to Alpha, because only the user's own
    // selection loads them.
    QCOMPARE(window->bName->text(), QStringLiteral("Alpha"));
}

void SettingsWindowTest::selectingHeaderDisablesPanelAndDeleteThenDoesNothing()
{
    addEntry("http://a/", QStringLiteral("Alpha"), false, 30);
    TvmSettings *window = openWindow();
    userSelects(2);
    QVERIFY(window->XiPanel1->isEnabled());
    userSelects(1);
    QVERIFY(!window->XiPanel1->isEnabled());
    // With a header selected there is no entry to delete, so both the list and the items have to
    // keep their number.
    QTest::mouseClick(window->ButtonDelete, Qt::LeftButton);
    QCOMPARE(m_list->count(), 1);
    QCOMPARE(window->ComboBox1->count(), 3);
    userSelects(0);
    QVERIFY(!window->XiPanel1->isEnabled());
}

void SettingsWindowTest::addAppendsAndSelectsNewServerKeepingOtherFields()
{
    addEntry("http://a/", QStringLiteral("Alpha"), true, 30, "ka", "ha");
    TvmSettings *window = openWindow();
    userSelects(2);
    // Queued before the click, because the prompt is answered while the click is being handled.
    m_answers->answers.append(Dialogs::Answer{true, QStringLiteral("Gamma")});
    QTest::mouseClick(window->ButtonAdd, Qt::LeftButton);

    QCOMPARE(m_answers->requests.size(), 1);
    const Dialogs::Request asked = m_answers->requests.first();
    QCOMPARE(int(asked.kind), int(Dialogs::Kind::Input));
    QCOMPARE(asked.caption, QStringLiteral("Enter server name"));
    QCOMPARE(asked.text, QString());

    QCOMPARE(m_list->count(), 2);
    TQuelvoVM *added = m_list->at(1);
    QCOMPARE(added->ServerName, QStringLiteral("Gamma"));
    // The new entry starts empty, not monitored and with 5 seconds, although the fields still show
    // another server's values.
    QCOMPARE(added->XApiHost, QByteArray());
    QCOMPARE(added->XApiKey, QByteArray());
    QVERIFY(!added->Monitored);
    QCOMPARE(added->MonInterval, 5u);
    QCOMPARE(window->ComboBox1->count(), 4);
    QCOMPARE(window->ComboBox1->currentIndex(), 3);
    QCOMPARE(window->ComboBox1->currentText(), QStringLiteral("Gamma"));
    QCOMPARE(window->entryForItem(3), added);
    QVERIFY(window->XiPanel1->isEnabled());
    QCOMPARE(window->bName->text(), QStringLiteral("Gamma"));
    // The other fields still show Alpha, and Save hands them to the new server.
    QCOMPARE(window->bHost->text(), QStringLiteral("http://a/"));
    QCOMPARE(window->bInterval->text(), QStringLiteral("30"));
    QTest::mouseClick(window->ButtonSave, Qt::LeftButton);
    QCOMPARE(added->XApiHost, QByteArray("http://a/"));
    QCOMPARE(added->XApiKey, QByteArray("ka"));
    QCOMPARE(added->XApiHash, QByteArray("ha"));
    QVERIFY(added->Monitored);
    QCOMPARE(added->MonInterval, 30u);
    // Adding alone writes nothing; the one save is that of the Save button.
    QCOMPARE(m_host->saves, 1);
    // Alpha must not have been changed, although its values were in the fields when Save was
    // pressed.
    QCOMPARE(m_list->at(0)->ServerName, QStringLiteral("Alpha"));
}

void SettingsWindowTest::addCancelledOrEmptyChangesNothing_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("typed");
    // A name typed before cancelling must be ignored, so this row has one.
    QTest::newRow("cancelled") << false << QStringLiteral("Gamma");
    // An empty name counts like cancelling and raises no message, unlike an empty name when
    // saving.
    QTest::newRow("empty name confirmed") << true << QString();
}

void SettingsWindowTest::addCancelledOrEmptyChangesNothing()
{
    QFETCH(bool, accepted);
    QFETCH(QString, typed);
    addEntry("http://a/", QStringLiteral("Alpha"), true, 30);
    TvmSettings *window = openWindow();
    m_answers->answers.append(Dialogs::Answer{accepted, typed});
    window->ButtonAddClick();
    QCOMPARE(m_list->count(), 1);
    QCOMPARE(window->ComboBox1->count(), 3);
    // Neither the selection nor the fields may move when nothing was added.
    QCOMPARE(window->ComboBox1->currentIndex(), 0);
    QVERIFY(!window->XiPanel1->isEnabled());
    QCOMPARE(window->bName->text(), QString());
    QVERIFY(m_answers->messages().isEmpty());
}

void SettingsWindowTest::addRefusesNameTheFileCannotHold()
{
    TvmSettings *window = openWindow();
    // The text is the tag that ends an entry in the file.
    m_answers->answers.append(Dialogs::Answer{true, QStringLiteral("web</VM>")});
    window->ButtonAddClick();
    // The name is checked before an entry is made, so nothing has to be taken back.
    QCOMPARE(m_list->count(), 0);
    QCOMPARE(window->ComboBox1->count(), 2);
    QVERIFY(!window->XiPanel1->isEnabled());
    QCOMPARE(m_answers->messages(),
             QStringList{QStringLiteral("The server name can't contain the text \"</VM>\" (in "
                                        "any letter case).")});
    QCOMPARE(m_answers->requests.last().caption, AppTitle);
}

void SettingsWindowTest::saveWithEmptyNameChangesNothing()
{
    TQuelvoVM *entry = addEntry("http://a/", QStringLiteral("Alpha"), true, 30);
    TvmSettings *window = openWindow();
    userSelects(2);
    window->bName->clear();
    // A valid change beside the empty name shows that the name is checked before any field is
    // taken over.
    window->bHost->setText(QStringLiteral("http://changed/"));
    window->ButtonSaveClick();
    QCOMPARE(m_answers->messages(), QStringList{QStringLiteral("Server name can't be empty")});
    QCOMPARE(m_answers->requests.last().caption, AppTitle);
    QCOMPARE(entry->ServerName, QStringLiteral("Alpha"));
    QCOMPARE(entry->XApiHost, QByteArray("http://a/"));
    QCOMPARE(m_host->saves, 0);
}

void SettingsWindowTest::saveTakesFieldsOverAndWritesFile()
{
    TQuelvoVM *entry = addEntry("http://a/", QStringLiteral("Alpha"), false, 30);
    TvmSettings *window = openWindow();
    userSelects(2);
    window->bName->setText(QStringLiteral("Renamed"));
    window->bInterval->setText(QStringLiteral("12"));
    window->bHost->setText(QStringLiteral("https://panel.example.com"));
    window->bKey->setText(QStringLiteral("new-key"));
    window->bHash->setText(QStringLiteral("new-hash"));
    window->bEnableMonitor->setChecked(true);
    QTest::mouseClick(window->ButtonSave, Qt::LeftButton);

    QVERIFY(m_answers->messages().isEmpty());
    QCOMPARE(entry->ServerName, QStringLiteral("Renamed"));
    QCOMPARE(entry->MonInterval, 12u);
    // The host was typed without its final "/" and gets it when it is taken over.
    QCOMPARE(entry->XApiHost, QByteArray("https://panel.example.com/"));
    QCOMPARE(entry->XApiKey, QByteArray("new-key"));
    QCOMPARE(entry->XApiHash, QByteArray("new-hash"));
    QVERIFY(entry->Monitored);
    // The timer counts in milliseconds, so 12 seconds become 12000. It gets the new interval but
    // stays stopped while the window is open.
    QCOMPARE(entry->tme->interval(), 12000);
    QVERIFY(!entry->tme->isActive());
    QCOMPARE(m_host->saves, 1);
    // The list keeps the old name until the window is opened again.
    QCOMPARE(window->ComboBox1->itemText(2), QStringLiteral("Alpha"));

    // Reads the file directly and not through the store, so the content is checked apart from the
    // list in memory.
    const SettingsReadResult read = ReadServersFile(filePath());
    QCOMPARE(read.servers.size(), 1);
    QCOMPARE(read.servers.at(0).name, QStringLiteral("Renamed"));
    QCOMPARE(read.servers.at(0).host, QByteArray("https://panel.example.com/"));
    QCOMPARE(read.servers.at(0).key, QByteArray("new-key"));
    QCOMPARE(read.servers.at(0).interval, 12u);
    // The reader gives the key back in plain text, but its plain text must not appear in the bytes
    // of the file.
    QVERIFY(!fileBytes(filePath()).contains("new-key"));

    // Shown again, the host carries its "/".
    userSelects(0);
    userSelects(2);
    QCOMPARE(window->bHost->text(), QStringLiteral("https://panel.example.com/"));
}

void SettingsWindowTest::saveRefusesValuesTheFileCannotHold_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // Each row changes one field to a text that would break the line or tag structure of the file,
    // and names the message expected for it.
    QTest::newRow("line break in name")
        << QStringLiteral("bName") << QStringLiteral("a\nb")
        << QStringLiteral("The server name can't contain a line break or another control "
                          "character.");
    // The tag is typed in small letters and still refused; the message names it in capitals.
    QTest::newRow("entry tag in host")
        << QStringLiteral("bHost") << QStringLiteral("http://h/<vm>")
        << QStringLiteral("The host can't contain the text \"<VM>\" (in any letter case).");
    // Here it is the closing tag of the field's own element, not that of the entry.
    QTest::newRow("own closing tag in key")
        << QStringLiteral("bKey") << QStringLiteral("k</KEY>")
        << QStringLiteral("The API key can't contain the text \"</Key>\" (in any letter "
                          "case).");
    QTest::newRow("entry end tag in hash")
        << QStringLiteral("bHash") << QStringLiteral("</Vm>")
        << QStringLiteral("The API hash can't contain the text \"</VM>\" (in any letter "
                          "case).");
}

void SettingsWindowTest::saveRefusesValuesTheFileCannotHold()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    TQuelvoVM *entry = addEntry("http://a/", QStringLiteral("Alpha"), false, 30, "k", "h");
    TvmSettings *window = openWindow();
    userSelects(2);
    // The interval is valid and changed too. It has to stay 30 in the entry, which shows that all
    // texts are checked before the first value is taken over.
    window->bInterval->setText(QStringLiteral("99"));
    const QHash<QString, QLineEdit *> edits{{QStringLiteral("bName"), window->bName},
                                            {QStringLiteral("bHost"), window->bHost},
                                            {QStringLiteral("bKey"), window->bKey},
                                            {QStringLiteral("bHash"), window->bHash}};
    edits.value(field)->setText(value);
    window->ButtonSaveClick();
    QCOMPARE(m_answers->messages(), QStringList{message});
    QCOMPARE(entry->ServerName, QStringLiteral("Alpha"));
    QCOMPARE(entry->XApiHost, QByteArray("http://a/"));
    QCOMPARE(entry->XApiKey, QByteArray("k"));
    QCOMPARE(entry->XApiHash, QByteArray("h"));
    QCOMPARE(entry->MonInterval, 30u);
    QCOMPARE(m_host->saves, 0);
}

void SettingsWindowTest::saveConvertsInterval_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");  // empty when accepted
    // Tells whether the name was already taken over when the interval was refused.
    QTest::addColumn<bool>("renamed");
    QTest::addColumn<quint32>("interval");
    QTest::newRow("whole number") << QStringLiteral("10") << QString() << true << 10u;
    QTest::newRow("leading blank") << QStringLiteral(" 10") << QString() << true << 10u;
    // A "$" marks a hexadecimal number: 1 * 16 + 14 = 30. The entry starts with 30 as well, so
    // here the changed host and the save show that the value was accepted.
    QTest::newRow("hexadecimal") << QStringLiteral("$1e") << QString() << true << 30u;
    QTest::newRow("plus sign") << QStringLiteral("+7") << QString() << true << 7u;
    // The timer takes milliseconds in an int. 2147483 * 1000 = 2147483000 still fits below
    // 2147483647, one second more does not.
    QTest::newRow("largest") << QStringLiteral("2147483") << QString() << true << 2147483u;
    // A blank before the number is accepted, one after it is not. When the text is no number at
    // all, the name has already been taken over, but interval and host have not.
    QTest::newRow("trailing blank")
        << QStringLiteral("10 ") << QStringLiteral("'10 ' is not a valid integer value") << true
        << 30u;
    QTest::newRow("letters") << QStringLiteral("ten")
                             << QStringLiteral("'ten' is not a valid integer value") << true << 30u;
    QTest::newRow("empty") << QString() << QStringLiteral("'' is not a valid integer value") << true
                           << 30u;
    // A number out of range is found before any value is taken over, so these rows expect the old
    // name.
    const QString range = QStringLiteral("The monitor interval must be a whole number of "
                                         "seconds from 0 to 2147483.");
    QTest::newRow("negative") << QStringLiteral("-1") << range << false << 30u;
    QTest::newRow("too large") << QStringLiteral("2147484") << range << false << 30u;
    // As 32 bits this is -1 or 4294967295, depending on the sign, and both are out of range.
    QTest::newRow("hexadecimal all ones") << QStringLiteral("$FFFFFFFF") << range << false << 30u;
}

void SettingsWindowTest::saveConvertsInterval()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(bool, renamed);
    QFETCH(quint32, interval);
    TQuelvoVM *entry = addEntry("http://a/", QStringLiteral("Alpha"), false, 30, "k", "h");
    TvmSettings *window = openWindow();
    userSelects(2);
    window->bName->setText(QStringLiteral("Renamed"));
    window->bHost->setText(QStringLiteral("http://changed/"));
    window->bInterval->setText(typed);
    window->ButtonSaveClick();

    QCOMPARE(m_answers->messages(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty())
        QCOMPARE(m_answers->requests.last().caption, AppTitle);
    QCOMPARE(entry->ServerName, renamed ? QStringLiteral("Renamed") : QStringLiteral("Alpha"));
    QCOMPARE(entry->MonInterval, interval);
    // The host comes after the interval, so it only changes when the interval was accepted.
    QCOMPARE(entry->XApiHost,
             message.isEmpty() ? QByteArray("http://changed/") : QByteArray("http://a/"));
    // Whatever part was taken over before the refusal, the file must not be written.
    QCOMPARE(m_host->saves, message.isEmpty() ? 1 : 0);
    // Even the largest accepted interval fits into an int once it is multiplied by 1000.
    if (message.isEmpty())
        QCOMPARE(entry->tme->interval(), int(interval) * 1000);
}

void SettingsWindowTest::zeroIntervalIsStoredAndRebuiltAsFive()
{
    TQuelvoVM *entry = addEntry("http://a/", QStringLiteral("Alpha"), false, 30);
    TvmSettings *window = openWindow();
    userSelects(2);
    window->bInterval->setText(QStringLiteral("0"));
    window->ButtonSaveClick();
    // Saving accepts 0 and keeps it as it is, both in the entry and in the file.
    QCOMPARE(entry->MonInterval, 0u);
    QVERIFY(fileBytes(filePath()).contains("<MonitorInterval>0</MonitorInterval>"));

    QVERIFY(window->close());
    QCOMPARE(m_list->count(), 1);
    // Closing rebuilds the list from the file, and there 0 becomes 5. The old entry is gone by
    // now, so the new one is fetched from the list.
    QCOMPARE(m_list->at(0)->MonInterval, 5u);
}

void SettingsWindowTest::saveFailureShowsFileErrorAndKeepsValues()
{
    TQuelvoVM *entry = addEntry("http://a/", QStringLiteral("Alpha"), false, 30);
    // The folder "missing" is never made, so every save fails.
    m_host->savePath = m_folder->filePath(QStringLiteral("missing/Servers.xml"));
    TvmSettings *window = openWindow();
    userSelects(2);
    window->bName->setText(QStringLiteral("Renamed"));
    window->bInterval->setText(QStringLiteral("8"));
    window->ButtonSaveClick();
    QCOMPARE(m_host->saves, 1);
    const QStringList messages = m_answers->messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains(m_host->savePath), qPrintable(messages.first()));
    QCOMPARE(m_answers->requests.last().caption, AppTitle);
    // The values stay in the entry although the file lacks them, and the window stays open so that
    // the user can try again.
    QCOMPARE(entry->ServerName, QStringLiteral("Renamed"));
    QCOMPARE(entry->MonInterval, 8u);
    QVERIFY(window->isVisible());
}

void SettingsWindowTest::deleteSelectsFirstRemainingAndMakesItActive()
{
    TQuelvoVM *first = addEntry("http://a/", QStringLiteral("Alpha"), false, 30);
    // The QPointer turns null when the entry is deleted, which a plain pointer would not show.
    QPointer<TQuelvoVM> second = addEntry("http://b/", QStringLiteral("Beta"), true, 40);
    addEntry("http://c/", QStringLiteral("Gamma"), true, 50);
    TvmSettings *window = openWindow();
    userSelects(3);
    QTest::mouseClick(window->ButtonDelete, Qt::LeftButton);

    // Checked without waiting: the entry has to be gone as soon as the click has been handled.
    QVERIFY(second.isNull());
    QCOMPARE(m_list->count(), 2);
    QCOMPARE(window->ComboBox1->count(), 4);
    QCOMPARE(window->ComboBox1->itemText(3), QStringLiteral("Gamma"));
    // Item 2 is the first server, whichever one was deleted before. Its values are loaded without
    // a selection by the user, and it also becomes the session's shown server.
    QCOMPARE(window->ComboBox1->currentIndex(), 2);
    QCOMPARE(window->bName->text(), QStringLiteral("Alpha"));
    QCOMPARE(window->bInterval->text(), QStringLiteral("30"));
    QVERIFY(window->XiPanel1->isEnabled());
    QCOMPARE(m_session->shownServer(), first);
    QCOMPARE(window->entryForItem(3), m_list->at(1));
    // Deleting changes only the list in memory; the file follows at the next save or at closing.
    QCOMPARE(m_host->saves, 0);
}

void SettingsWindowTest::deleteLastServerClearsFields()
{
    addEntry("http://a/", QStringLiteral("Alpha"), true, 30);
    m_session->setShownServer(m_list->at(0));
    // Created after setShownServer(), so the signal of that call isn't counted and exactly one
    // change is left for the deletion.
    QSignalSpy activeChanges(m_session.get(), &MonitorSession::shownServerChanged);
    TvmSettings *window = openWindow();
    userSelects(2);
    window->ButtonDeleteClick();

    QVERIFY(m_list->isEmpty());
    QCOMPARE(window->ComboBox1->count(), 2);
    QCOMPARE(window->ComboBox1->currentIndex(), 0);
    QVERIFY(!window->XiPanel1->isEnabled());
    // The interval is emptied too, whereas a window opened without servers shows 5 there.
    for (QLineEdit *edit :
         {window->bName, window->bInterval, window->bHost, window->bKey, window->bHash})
        QCOMPARE(edit->text(), QString());
    QVERIFY(!window->bEnableMonitor->isChecked());
    QCOMPARE(m_session->shownServer(), nullptr);
    QCOMPARE(activeChanges.size(), 1);

    QVERIFY(window->close());
    // Closing writes the emptied list as well, so the deleted server doesn't come back at the next
    // reading.
    QCOMPARE(fileBytes(filePath()).count("<VM>"), 0);
}

void SettingsWindowTest::closeSavesReadsBackAndRestartsOnlyWhenSwitchDown_data()
{
    QTest::addColumn<bool>("switchDown");
    QTest::newRow("switch down") << true;
    QTest::newRow("switch up") << false;
}

void SettingsWindowTest::closeSavesReadsBackAndRestartsOnlyWhenSwitchDown()
{
    QFETCH(bool, switchDown);
    // Never answers, so a request that was started is still under way when the test looks.
    SilentPanel panel;
    QPointer<TQuelvoVM> old = addEntry(panel.address(), QStringLiteral("Alpha"), true, 30);
    addEntry(panel.address(), QStringLiteral("Beta"), false, 60);
    // The switch is down when monitoring is on.
    m_session->setMonitoring(switchDown);
    TvmSettings *window = openWindow();
    // Typed but not saved: dropped at closing.
    userSelects(2);
    window->bName->setText(QStringLiteral("Unsaved"));

    QVERIFY(window->close());
    QCOMPARE(m_host->saves, 1);
    QCOMPARE(m_host->reads, 1);
    // Closing doesn't keep the entries but builds new ones from the file, so the old object has to
    // be gone.
    QVERIFY(old.isNull());
    QCOMPARE(m_list->count(), 2);
    QCOMPARE(m_list->at(0)->ServerName, QStringLiteral("Alpha"));
    QCOMPARE(m_session->shownServer(), m_list->at(0));
    // With the switch down each server gets a request at once, even Beta, which isn't monitored.
    // With the switch up none does.
    for (int i = 0; i < m_list->count(); ++i)
        QCOMPARE(m_list->at(i)->requestUnderWay(), switchDown);
    // Connections reach the panel only while events are handled, hence the waiting comparison.
    if (switchDown)
        QTRY_COMPARE(panel.connections, 2);
    // The window's own deletion also happens later in the event loop.
    QTRY_VERIFY(m_window.isNull());
}

void SettingsWindowTest::closeWithFailingSaveStaysOpen()
{
    addEntry("http://a/", QStringLiteral("Alpha"), false, 30);
    m_session->setMonitoring(true);
    TvmSettings *window = openWindow();
    m_answers->answers.append(Dialogs::Answer{true, QStringLiteral("Added")});
    window->ButtonAddClick();
    // Redirected only now, after the window was opened and a server added, so closing is the first
    // thing to fail.
    m_host->savePath = m_folder->filePath(QStringLiteral("missing/Servers.xml"));

    // Asked whether to close without saving, the user stays.
    m_answers->answers.append(Dialogs::Answer{false, {}});
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QCOMPARE(m_host->saves, 1);
    // After a failed save the list must be neither read again nor reverted, since both would lose
    // the added server.
    QCOMPARE(m_host->reads, 0);
    QCOMPARE(m_host->reverts, 0);
    QCOMPARE(m_list->count(), 2);
    // Monitoring stays paused as long as the window is open, although the switch is down.
    QVERIFY(!m_list->at(0)->requestUnderWay());
    QVERIFY(m_answers->messages().isEmpty());
    const Dialogs::Request asked = m_answers->requests.last();
    QCOMPARE(int(asked.kind), int(Dialogs::Kind::Confirm));
    QCOMPARE(asked.caption, AppTitle);
    // The question has to name the file that could not be written and end with what No and Yes
    // lead to.
    QVERIFY2(asked.text.contains(m_host->savePath), qPrintable(asked.text));
    QVERIFY2(asked.text.endsWith(QStringLiteral("\n\nClose without saving? The server list "
                                                "goes back to what was last saved, and the "
                                                "changes made since are lost. Choose No to stay "
                                                "and try again.")),
             qPrintable(asked.text));
    // The items still have to lead to the same entries after the failed attempt.
    QCOMPARE(window->entryForItem(3), m_list->at(1));

    // Once the file can be written, closing works.
    m_host->savePath = filePath();
    QVERIFY(window->close());
    QCOMPARE(m_host->reads, 1);
    QCOMPARE(m_list->count(), 2);
    QCOMPARE(m_list->at(1)->ServerName, QStringLiteral("Added"));
    QTRY_VERIFY(m_window.isNull());
}

void SettingsWindowTest::closeWithoutSavingAfterFailedSave_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("names");    // the list once the window is closed
    QTest::addColumn<bool>("readErrorShown");  // the saved file cannot be read either
    // The file holds Alpha from an earlier save, and a failed save must leave it that way.
    QTest::newRow("disk full") << QStringLiteral("disk full")
                               << QStringList{QStringLiteral("Alpha")} << false;
    // Nothing was ever saved, so going back means an empty list, and the missing file is not
    // reported as an error.
    QTest::newRow("never saved, folder missing")
        << QStringLiteral("folder missing") << QStringList() << false;
    // Here something stands at the path but can't be read. The error is shown, yet the window
    // closes all the same.
    QTest::newRow("file name taken by a folder")
        << QStringLiteral("folder in the way") << QStringList() << true;
}

void SettingsWindowTest::closeWithoutSavingAfterFailedSave()
{
    QFETCH(QString, failure);
    QFETCH(QStringList, names);
    QFETCH(bool, readErrorShown);
    SilentPanel panel;
    QString path = filePath();
    if (failure == QStringLiteral("disk full")) {
        // Written before the size limit is set. The host is the silent panel, so that monitoring
        // restarted afterwards can be counted there.
        SaveServersFile(
            path, {ServerConfig{QStringLiteral("Alpha"), panel.address(), "k", "h", true, 30}});
    } else if (failure == QStringLiteral("folder missing")) {
        path = m_folder->filePath(QStringLiteral("missing/Servers.xml"));
    } else {
        QVERIFY(QDir().mkdir(path));
    }
    // Both paths are set to the same place, so saving and reading meet the same obstacle.
    m_host->savePath = path;
    m_host->readPath = path;
    m_session->setMonitoring(true);
    // Only the "disk full" row has a file to fill the list from; the other rows start with an
    // empty list.
    if (QFileInfo(path).isFile())
        m_host->readInto(*m_session);
    QPointer<TQuelvoVM> added;
    TvmSettings *window = openWindow();
    m_answers->answers.append(Dialogs::Answer{true, QStringLiteral("Added")});
    window->ButtonAddClick();
    added = m_list->last();

    // A file size limit makes every write fail part way, for root too, as a full disk does.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the limit sends SIGXFSZ, which by default ends the process. When it is ignored,
    // the write returns an error instead.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    const auto restoreLimit = [&] {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    };
    // A failing check returns early, and the limit would then stay for the tests that follow. The
    // lambda is also called by hand below; running it twice just sets the same values again.
    const auto restore = qScopeGuard(restoreLimit);
    if (failure == QStringLiteral("disk full")) {
        rlimit limited = saved;
        // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
        // without special rights.
        limited.rlim_cur = 64;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    // Compared after closing, to show that a write that broke off has not damaged the file.
    const QByteArray before = QFileInfo(path).isFile() ? fileBytes(path) : QByteArray();

    // Yes to closing without saving.
    m_answers->answers.append(Dialogs::Answer{true, {}});
    QVERIFY(window->close());
    // Lifted before the checks, so they can write what they need.
    restoreLimit();
    QCOMPARE(m_host->saves, 1);
    QCOMPARE(m_host->reverts, 1);
    // Request 0 was the prompt for the server name, so the question about closing is request 1.
    QCOMPARE(int(m_answers->requests.at(1).kind), int(Dialogs::Kind::Confirm));
    QVERIFY2(m_answers->requests.at(1).text.contains(path),
             qPrintable(m_answers->requests.at(1).text));

    // The list is the saved file again: nothing half-saved, the added server gone.
    QVERIFY(added.isNull());
    QStringList built;
    for (int i = 0; i < m_list->count(); ++i)
        built << m_list->at(i)->ServerName;
    QCOMPARE(built, names);
    // The first server of the restored list is shown, or none if the list is empty.
    QCOMPARE(m_session->shownServer(), m_list->isEmpty() ? nullptr : m_list->at(0));
    if (QFileInfo(path).isFile())
        QCOMPARE(fileBytes(path), before);
    const QStringList messages = m_answers->messages();
    QCOMPARE(messages.size(), readErrorShown ? 1 : 0);
    if (readErrorShown)
        QVERIFY2(messages.first().contains(path), qPrintable(messages.first()));
    // Monitoring goes on with what was saved.
    for (int i = 0; i < m_list->count(); ++i)
        QVERIFY(m_list->at(i)->requestUnderWay());
    // One request for each restored server: one in the first row, none in the other two.
    QTRY_COMPARE(panel.connections, int(names.size()));
    QTRY_VERIFY(m_window.isNull());
}

void SettingsWindowTest::lockedValuesStayUntilANewOneIsTyped()
{
    const ServerConfig alpha{QStringLiteral("Alpha"), "http://a/", "key-a", "hash-a", false, 30};
    SaveServersFile(filePath(), {alpha});
    // Key and hash in the file can only be opened with this key file. Without it they are read as
    // locked values.
    const QString keyFile = KeyProtection::keyFilePath();
    // Kept so that the key file can be put back at the end.
    const QByteArray ownKey = fileBytes(keyFile);
    QVERIFY(QFile::remove(keyFile));
    const QByteArray locked = fileBytes(filePath());
    m_host->readInto(*m_session);
    QCOMPARE(m_list->count(), 1);
    // The entry keeps the stored form of a value it can't open, so that a save can write it back.
    QVERIFY(!m_list->at(0)->LockedKey.isEmpty());

    TvmSettings *window = openWindow();
    userSelects(2);
    // A locked value gives an empty field, and the placeholder tells it apart from a value that
    // was never set.
    QCOMPARE(window->bKey->text(), QString());
    QCOMPARE(window->bHash->text(), QString());
    QVERIFY(!window->bKey->placeholderText().isEmpty());
    // Saving other changes keeps both stored values exactly as they were.
    window->bInterval->setText(QStringLiteral("31"));
    QTest::mouseClick(window->ButtonSave, Qt::LeftButton);
    QCOMPARE(m_host->saves, 1);
    const QByteArray saved = fileBytes(filePath());
    // The whole files are compared with only the interval exchanged, so even a key protected anew
    // would be noticed.
    QCOMPARE(saved, QByteArray(locked).replace("<MonitorInterval>30<", "<MonitorInterval>31<"));

    // A hash typed by the user replaces the locked one; the key stays as stored.
    QTest::keyClicks(window->bHash, QStringLiteral("typed-hash"));
    QTest::mouseClick(window->ButtonSave, Qt::LeftButton);
    // Only the hash has been replaced, so only its placeholder goes away.
    QVERIFY(window->bHash->placeholderText().isEmpty());
    QVERIFY(!window->bKey->placeholderText().isEmpty());
    // A server added now shows the same field texts, but nothing of it is locked.
    m_answers->answers.append(Dialogs::Answer{true, QStringLiteral("Added")});
    window->ButtonAddClick();
    QVERIFY(window->bKey->placeholderText().isEmpty());
    // The added server is the selected one, so this deletes it and leaves the first entry.
    window->ButtonDeleteClick();
    QCOMPARE(m_list->count(), 1);
    QVERIFY(window->close());
    QCOMPARE(m_list->count(), 1);
    // Fetched again, because closing has rebuilt the list from the file.
    TQuelvoVM *entry = m_list->at(0);
    // The key has no plain text while its locked form is still there; for the typed hash it is the
    // other way round.
    QCOMPARE(entry->XApiKey, QByteArray());
    QCOMPARE(entry->XApiHash, QByteArray("typed-hash"));
    QVERIFY(!entry->LockedKey.isEmpty());
    QCOMPARE(entry->LockedHash, QString());

    // With the old key file back, the kept key opens again. The typed hash was protected
    // with the key file made meanwhile, so it is the one kept locked now.
    QVERIFY(writeFile(keyFile, ownKey));
    const SettingsReadResult read = ReadServersFile(filePath());
    // The original key comes back, which shows that the saves in between have carried its stored
    // form along unchanged.
    QCOMPARE(read.servers.at(0).key, alpha.key);
    QCOMPARE(read.servers.at(0).lockedKey, QString());
    QVERIFY(!read.servers.at(0).lockedHash.isEmpty());
}

void SettingsWindowTest::closeWithFailingReadStaysOpenWithStaleItems()
{
    addEntry("http://a/", QStringLiteral("Alpha"), false, 30);
    TvmSettings *window = openWindow();
    userSelects(2);
    // No file of this name is made, so the save at closing works and the read after it fails.
    m_host->readPath = m_folder->filePath(QStringLiteral("unreadable.xml"));

    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QCOMPARE(m_host->saves, 1);
    QCOMPARE(m_host->reads, 1);
    // The old entries are already gone when the read fails, so the window can't go back to them.
    QVERIFY(m_list->isEmpty());
    const QStringList messages = m_answers->messages();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains(m_host->readPath), qPrintable(messages.first()));
    // The item is still listed but stands for nothing: the fields can no longer be used.
    QCOMPARE(window->ComboBox1->count(), 3);
    QCOMPARE(window->entryForItem(2), nullptr);
    QVERIFY(!window->XiPanel1->isEnabled());
    // Leaving the item and selecting it again must not enable the fields, since there is no entry
    // behind it.
    userSelects(1);
    userSelects(2);
    QVERIFY(!window->XiPanel1->isEnabled());
    // Deleting does nothing for such an item, just as for a header.
    window->ButtonDeleteClick();
    QCOMPARE(window->ComboBox1->count(), 3);

    // A server added now is tied to its own item, not to the stale one before it.
    m_answers->answers.append(Dialogs::Answer{true, QStringLiteral("Fresh")});
    window->ButtonAddClick();
    // The new server is item 3 but position 0 in the list, so here the entry can't be worked out
    // from the item's number: 3 - 2 would give 1.
    QCOMPARE(window->ComboBox1->currentIndex(), 3);
    QCOMPARE(window->entryForItem(3), m_list->at(0));
    QCOMPARE(window->entryForItem(2), nullptr);
    window->bInterval->setText(QStringLiteral("9"));
    window->ButtonSaveClick();
    // Save has to reach the new entry even though the items and the list are out of step.
    QCOMPARE(m_list->at(0)->MonInterval, 9u);

    // With the path set back, the file that was just saved can be read, and closing works.
    m_host->readPath = filePath();
    QVERIFY(window->close());
    // Alpha isn't in the list any more when closing saves, so only Fresh is written and read back.
    QCOMPARE(m_list->count(), 1);
    QCOMPARE(m_list->at(0)->ServerName, QStringLiteral("Fresh"));
}

void SettingsWindowTest::escapeClosesLikeCloseBox()
{
    addEntry("http://a/", QStringLiteral("Alpha"), false, 30);
    TvmSettings *window = openWindow();
    // A plain QDialog just rejects on Escape. Here the key has to save, read back and delete the
    // window as closing does.
    QTest::keyClick(window, Qt::Key_Escape);
    QCOMPARE(m_host->saves, 1);
    QCOMPARE(m_host->reads, 1);
    QTRY_VERIFY(m_window.isNull());
}

void SettingsWindowTest::modalRunEndsWhenClosed()
{
    addEntry("http://a/", QStringLiteral("Alpha"), false, 30);
    m_window = new TvmSettings(nullptr, *m_session, *m_host);
    // The timer fires only once exec() handles events, so the window is closed from inside its own
    // modal loop.
    QTimer::singleShot(0, m_window.data(), [this] { m_window->close(); });
    // Returning at all is part of the check: if closing didn't end the loop, the test would hang
    // here.
    m_window->exec();
    QCOMPARE(m_host->saves, 1);
    QCOMPARE(m_host->reads, 1);
    QTRY_VERIFY(m_window.isNull());
}

// Needed as in any Qt widget test: it makes the application object before the slots run, and the
// moc file below belongs to the class declared in this source file.
QTEST_MAIN(SettingsWindowTest)
#include "tst_settings_window.moc"
