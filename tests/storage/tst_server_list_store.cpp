/*
 * Checks that ServerListStore carries the server list between Servers.xml and a MonitorSession.
 * The table-driven test writes a file, puts a shown server with a running timer into the session,
 * reads the file in and compares the session's entries, shown server, monitoring switch and
 * signals with the row. The other test first saves the session's values and then reads them back
 * into the same session. Before each run init() makes a fresh isolated home and a fresh folder,
 * which both tests rely on.
 */
#include "core/MonitorSession.h"
#include "storage/settings/KeyProtection.h"
#include "storage/settings/ServerListStore.h"
#include "storage/settings/SettingsFile.h"
#include "tests/storage/SettingsTestSupport.h"
#include "xml/LibraryXML.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QByteArray Bom("\xEF\xBB\xBF");

// The hash follows from the name and the interval is fixed at 7, so the test can work out what to
// expect: name Alpha with key key-a gives the hash hash-Alpha. The key is a separate parameter so
// that a row can pass the LOCKED placeholder.
QByteArray entryLines(const QByteArray &name, const QByteArray &key)
{
    return "  <VM>\r\n    <ServerName>" + name
           + "</ServerName> // just a name\r\n"
             "    <Host>http://127.0.0.1:9/</Host>\r\n    <Key>"
           + key
           + "</Key>\r\n"
             "    <Hash>hash-"
           + name
           + "</Hash>\r\n    <EnableMonitor>1</EnableMonitor>\r\n"
             "    <MonitorInterval>7</MonitorInterval>\r\n  </VM>\r\n";
}

// Without entries this is still a complete file with an empty list. The table keeps that apart
// from an empty byte array, which means that no file is written.
QByteArray wholeFile(const QByteArray &entries)
{
    return Bom
           + "// Api hash/key are setup in your QuelvoVM control panel/Api settings\r\n"
             "<VMs>\r\n"
           + entries + "</VMs>\r\n";
}

}  // namespace

class ServerListStoreTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readsListIntoSession_data();
    void readsListIntoSession();
    void savesWhatItReadsBack();

private:
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<QTemporaryDir> m_folder;
};

// Runs before each row of the table as well, so each row starts with a folder that holds no list.
void ServerListStoreTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void ServerListStoreTest::cleanup()
{
    m_folder.reset();
    m_home.reset();
}

void ServerListStoreTest::readsListIntoSession_data()
{
    // "LOCKED" in a file stands for a key protected with a key file that is gone since.
    QTest::addColumn<QByteArray>("file");  // empty: there is no file
    // Chooses the call under test: revertInto() when true, readInto() when false. In the rows
    // without a file the first gives an empty list and the second throws.
    QTest::addColumn<bool>("missingMeansNoServers");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("locked");
    QTest::addColumn<bool>("fails");

    QTest::newRow("empty list") << wholeFile({}) << false << QStringList() << QStringList()
                                << false;
    QTest::newRow("one entry") << wholeFile(entryLines("Alpha", "key-a")) << false
                               << QStringList{QStringLiteral("Alpha")} << QStringList() << false;
    QTest::newRow("two entries") << wholeFile(entryLines("Alpha", "key-a")
                                              + entryLines("Beta", "key-b"))
                                 << false
                                 << QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}
                                 << QStringList() << false;
    // One opening tag too many makes the reader take nothing, not even the complete entry Alpha,
    // yet this does not count as a failure.
    QTest::newRow("unbalanced tags") << wholeFile(entryLines("Alpha", "key-a") + "  <VM>\r\n")
                                     << false << QStringList() << QStringList() << false;
    // A key that cannot be opened does not cost a server its place: Alpha is still expected first
    // in the list.
    QTest::newRow("one undecryptable entry")
        << wholeFile(entryLines("Alpha", "LOCKED") + entryLines("Beta", "key-b")) << false
        << QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}
        << QStringList{QStringLiteral("Alpha")} << false;
    QTest::newRow("no file") << QByteArray() << false << QStringList() << QStringList() << true;
    QTest::newRow("no file, read as no servers")
        << QByteArray() << true << QStringList() << QStringList() << false;
}

void ServerListStoreTest::readsListIntoSession()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, missingMeansNoServers);
    QFETCH(QStringList, names);
    QFETCH(QStringList, locked);
    QFETCH(bool, fails);

    const QString path = m_folder->filePath(QStringLiteral("Servers.xml"));
    QString lockedText;
    // protect() needs a key file, so forWriting() comes first; removing that file afterwards
    // leaves text that can no longer be opened. The text is kept to compare it with LockedKey
    // below.
    if (file.contains("LOCKED")) {
        lockedText = KeyProtection::forWriting().protect("key-locked");
        QVERIFY(QFile::remove(KeyProtection::keyFilePath()));
        file.replace("LOCKED", lockedText.toLatin1());
    }
    if (!file.isEmpty())
        QVERIFY(writeFile(path, file));

    MonitorSession session;
    TServerList &list = session.list();
    // The global ServerList has to point at this session's own list.
    QCOMPARE(ServerList, &list);
    // The old entry is shown, monitored and has its timer running, so the read has to take down a
    // server that is in use.
    session.addServer({QStringLiteral("Old"), "http://127.0.0.1:9/", "k", "h", true, 5});
    // A QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching the old entry.
    QPointer<TQuelvoVM> old = list.at(0);
    session.setShownServer(old);
    session.setMonitoring(true);
    old->tme->start();

    ServerListStore store(m_folder->path());
    QCOMPARE(store.path(), path);
    // Both spies start after the old server was added, so they count only what the read itself
    // emits.
    QSignalSpy changed(&list, &TServerList::entriesChanged);
    QSignalSpy lockedNews(&store, &ServerListStore::lockedValuesRead);
    bool failed = false;
    try {
        if (missingMeansNoServers)
            store.revertInto(session);
        else
            store.readInto(session);
    } catch (const XmlFileError &error) {
        failed = true;
        QVERIFY2(QString::fromUtf8(error.what()).contains(path), error.what());
    }
    QCOMPARE(failed, fails);

    // Whatever the file held, nothing of the old list is left.
    QVERIFY(old.isNull());
    QStringList built;
    for (int i = 0; i < list.count(); ++i)
        built << list.at(i)->ServerName;
    QCOMPARE(built, names);
    // The first server is shown; with none read, monitoring is off, while a read that failed
    // leaves the switch as it was.
    QCOMPARE(session.shownServer(), list.isEmpty() ? nullptr : list.at(0));
    QCOMPARE(session.monitoring(), fails || !list.isEmpty());
    QCOMPARE(lockedNews.size(), fails ? 0 : 1);
    // The signal comes after every successful read, with an empty message when nothing is locked.
    // After a failed read there is no signal to index, hence the condition.
    const QString lockedMessage = fails ? QString() : lockedNews.at(0).at(0).toString();
    QCOMPARE(lockedMessage.isEmpty(), locked.isEmpty());
    for (const QString &name : locked)
        QVERIFY2(lockedMessage.contains(name), qPrintable(lockedMessage));

    for (int i = 0; i < list.count(); ++i) {
        TQuelvoVM *entry = list.at(i);
        // Built as the file says, and stopped.
        QCOMPARE(entry->XApiHost, QByteArray("http://127.0.0.1:9/"));
        QCOMPARE(entry->MonInterval, 7u);
        QVERIFY(entry->Monitored);
        QVERIFY(!entry->tme->isActive());
        QVERIFY(!entry->requestUnderWay());
        const bool isLocked = locked.contains(entry->ServerName);
        // The expected key is built from the first letter of the name in lower case: Alpha gives
        // key-a, Beta gives key-b. A locked key reads as empty.
        QCOMPARE(entry->XApiKey,
                 isLocked ? QByteArray() : "key-" + entry->ServerName.toLower().left(1).toUtf8());
        // The protected text is kept exactly as it stood in the file.
        QCOMPARE(entry->LockedKey, isLocked ? lockedText : QString());
        QCOMPARE(entry->XApiHash, "hash-" + entry->ServerName.toUtf8());
        QCOMPARE(entry->LockedHash, QString());
    }
    // Those who watch the list hear once that the old entries went, and once of all the new.
    QCOMPARE(changed.size(), list.isEmpty() ? 1 : 2);
}

void ServerListStoreTest::savesWhatItReadsBack()
{
    // The settings window's close: the session's values saved, read back and built anew,
    // each server as it was.
    MonitorSession session;
    const QList<ServerConfig> servers = {
        {QStringLiteral("Alpha"), "https://panel.example.net/", "key-a", "hash-a", true, 0},
        {QStringLiteral("Beta"), "http://127.0.0.1:9/", "key-b", "hash-b", false, 60},
    };
    for (const ServerConfig &server : servers)
        session.addServer(server);
    // The folder is passed with a trailing slash here and without one in the other test.
    ServerListStore store(m_folder->path() + QLatin1Char('/'));
    QVERIFY(!store.exists());
    store.save(session.serverConfigs());
    QVERIFY(store.exists());
    QPointer<TQuelvoVM> before = session.list().at(0);
    store.readInto(session);
    QVERIFY(before.isNull());
    // Built anew from the file, where 0 is kept; an entry made with 0 polls every 5 seconds.
    QList<ServerConfig> expected = servers;
    expected[0].interval = 5;
    QCOMPARE(session.serverConfigs(), expected);
    // The timer counts in milliseconds, so the 5 seconds used in place of 0 show up as 5000.
    QCOMPARE(session.list().at(0)->tme->interval(), 5000);
}

// Runs the tests under a QCoreApplication, which serves timers and signals without needing a
// display.
QTEST_GUILESS_MAIN(ServerListStoreTest)
#include "tst_server_list_store.moc"
