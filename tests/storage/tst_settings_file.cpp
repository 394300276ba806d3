/*
 * Checks the format of the settings file by calling SaveServersFile and ReadServersFile on
 * Servers.xml in a temporary folder. Some tests save and read back, some compare the written lines
 * exactly, and others write text by hand to fix what the reader accepts, skips or turns into a
 * default. A large part deals with keys and hashes, which are stored protected by a key file in
 * the isolated home: when that file is missing, changed or damaged, the stored text must survive a
 * read and a save. The last tests make saving fail and check that the previous file is still
 * whole.
 */
#include "storage/settings/KeyProtection.h"
#include "storage/settings/SettingsFile.h"
#include "storage/settings/SettingsValueCheck.h"
#include "tests/storage/SettingsTestSupport.h"
#include "xml/LibraryXML.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringEncoder>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

// QCOMPARE uses this to print a server when a comparison fails. Of the key and hash only the sizes
// are printed, so plain values stay out of the test log. The caller frees the text with delete[],
// which is why it comes from qstrdup.
char *toString(const ServerConfig &server)
{
    return qstrdup(QStringLiteral("{%1 | %2 | key %3 bytes | hash %4 bytes | %5 | %6 | locked "
                                  "key %7 | locked hash %8}")
                       .arg(server.name, QString::fromUtf8(server.host))
                       .arg(server.key.size())
                       .arg(server.hash.size())
                       .arg(server.monitored)
                       .arg(server.interval)
                       .arg(server.lockedKey, server.lockedHash)
                       .toUtf8()
                       .constData());
}

using Configs = QList<ServerConfig>;
// Lets the test tables hold a ServerConfig, and a list of them, as a column.
Q_DECLARE_METATYPE(ServerConfig)

namespace {

const QString HeaderComment =
    QStringLiteral("// Api hash/key are setup in your QuelvoVM control panel/Api settings");
const QByteArray Bom("\xEF\xBB\xBF");

// The last line gets a line end too, and an empty list gives no bytes at all.
QByteArray crlfLines(const QStringList &lines)
{
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + "\r\n";
    return text;
}

// Undoes crlfLines() after dropping the mark: "a", CR LF, "b", CR LF gives the two lines a and b.
// When the line ends are wrong it returns a single line that says so, so the comparison in the
// caller fails with the reason in view.
QStringList fileLines(const QByteArray &bytes)
{
    const QByteArray text = bytes.startsWith(Bom) ? bytes.mid(Bom.size()) : bytes;
    if (!text.endsWith("\r\n"))
        return {QStringLiteral("<file does not end with CR LF>")};
    // The last CR LF is cut off first, since splitting would otherwise give an extra empty line at
    // the end.
    QStringList lines = QString::fromUtf8(text.chopped(2)).split(QStringLiteral("\r\n"));
    for (const QString &line : lines) {
        // After the split, a CR or LF that is left over was not part of a pair.
        if (line.contains(u'\r') || line.contains(u'\n'))
            return {QStringLiteral("<line break other than CR LF>")};
    }
    return lines;
}

// The lines of one entry as a hand-written file might hold them.
QStringList entryLines(const QString &name, const QString &host, const QString &key,
                       const QString &hash, const QString &monitor, const QString &interval)
{
    // The values go in as they stand, neither checked nor protected, so a test can set up text
    // that a save would not produce. Of these lines only the name's carries a trailing comment.
    return {QStringLiteral("  <VM>"),
            QStringLiteral("    <ServerName>%1</ServerName> // just a name").arg(name),
            QStringLiteral("    <Host>%1</Host>").arg(host),
            QStringLiteral("    <Key>%1</Key>").arg(key),
            QStringLiteral("    <Hash>%1</Hash>").arg(hash),
            QStringLiteral("    <EnableMonitor>%1</EnableMonitor>").arg(monitor),
            QStringLiteral("    <MonitorInterval>%1</MonitorInterval>").arg(interval),
            QStringLiteral("  </VM>")};
}

QStringList wholeFile(const QStringList &entries)
{
    // The header and the opening tag take the first two lines, so the first entry starts at index
    // 2.
    return QStringList{HeaderComment, QStringLiteral("<VMs>")} + entries
           + QStringList{QStringLiteral("</VMs>")};
}

// Web1 and Web2 differ in each field, so a value that ends up with the wrong server shows up in a
// comparison.
const ServerConfig Web1{QStringLiteral("Web 1"),
                        "https://panel.example.com/",
                        "K3yPlainValue",
                        "H4shPlainValue",
                        true,
                        30};
const ServerConfig Web2{
    QStringLiteral("Web 2"), "http://10.0.0.2/", "key-two", "hash-two", false, 5};

}  // namespace

class SettingsFileTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and before each row of a table, so a key file made in one row does not
    // serve the next.
    void init();
    void cleanup();

    void emptyListWritesExactlyThreeLines();
    void workedExampleIsWrittenWithProtectedKeyAndHash();
    void savingWithoutSecretsCreatesNoKeyFile();
    void valuesReadBackAsSaved_data();
    void valuesReadBackAsSaved();
    void plainKeyAndHashAreReadAsTheyAreAndSavedProtected();
    void unlockFailureLeavesThatValueEmptyAndKeepsServer_data();
    void unlockFailureLeavesThatValueEmptyAndKeepsServer();
    void lockedValuesAreWrittenBackUnchangedAndOpenWithTheirKey_data();
    void lockedValuesAreWrittenBackUnchangedAndOpenWithTheirKey();
    void typedValueReplacesLockedOne();
    void protectedTextThatCannotBeKeptIsLeftEmpty();
    void undecryptableMessageNamesTheServersAndWhy();
    void intervalReadsAsZeroUnlessAWholeNonNegativeNumber_data();
    void intervalReadsAsZeroUnlessAWholeNonNegativeNumber();
    void intervalZeroIsWrittenAsZero();
    void onlyExactlyOneMeansMonitored_data();
    void onlyExactlyOneMeansMonitored();
    void readsFilesAsWrittenByHand_data();
    void readsFilesAsWrittenByHand();
    void readsByByteOrderMarkOrSystemEncoding_data();
    void readsByByteOrderMarkOrSystemEncoding();
    void readsMoreThan32767Entries();
    void missingFileRaisesErrorNamingIt();
    void saveRefusesValuesTheFileCannotHold_data();
    void saveRefusesValuesTheFileCannotHold();
    void saveIntoMissingFolderRaisesErrorNamingFile();
    void saveIntoReadOnlyFolderLeavesPreviousFileWhole();
    void interruptedSaveLeavesPreviousFileWhole();

private:
    QString path() const { return m_folder->filePath(QStringLiteral("Servers.xml")); }
    std::unique_ptr<IsolatedHome> m_home;
    std::unique_ptr<QTemporaryDir> m_folder;
};

void SettingsFileTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    QVERIFY(m_home->isValid());
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void SettingsFileTest::cleanup()
{
    // Released in the reverse order of init().
    m_folder.reset();
    m_home.reset();
}

void SettingsFileTest::emptyListWritesExactlyThreeLines()
{
    // An empty list is a valid thing to save: the file then holds the header and an empty pair of
    // outer tags.
    SaveServersFile(path(), {});
    QCOMPARE(fileBytes(path()), Bom + HeaderComment.toUtf8() + "\r\n<VMs>\r\n</VMs>\r\n");
    const SettingsReadResult read = ReadServersFile(path());
    QVERIFY(read.servers.isEmpty());
    QVERIFY(read.undecryptable.isEmpty());
}

void SettingsFileTest::workedExampleIsWrittenWithProtectedKeyAndHash()
{
    SaveServersFile(path(), {Web1});
    const QByteArray bytes = fileBytes(path());
    QVERIFY(bytes.startsWith(Bom));
    QVERIFY(!bytes.contains(Web1.key));
    QVERIFY(!bytes.contains(Web1.hash));

    const QStringList lines = fileLines(bytes);
    // The header and the two outer tags make three lines and an entry makes eight, so one server
    // gives 11.
    QCOMPARE(lines.size(), 11);
    QCOMPARE(lines.at(0), HeaderComment);
    QCOMPARE(lines.at(1), QStringLiteral("<VMs>"));
    QCOMPARE(lines.at(2), QStringLiteral("  <VM>"));
    QCOMPARE(lines.at(3), QStringLiteral("    <ServerName>Web 1</ServerName> // just a name"));
    QCOMPARE(lines.at(4), QStringLiteral("    <Host>https://panel.example.com/</Host> // IP/URL "
                                         "of the VM control panel. specify http/https"));
    // Protected text is the prefix "qvm1:" followed by Base64 characters with optional padding.
    // The group catches it without the tags, so that it can be opened on its own below.
    static const QRegularExpression key(QStringLiteral(
        "^    <Key>(qvm1:[A-Za-z0-9+/]+=*)</Key> // Api Key, obtain it in the control panel "
        "api settings$"));
    static const QRegularExpression hash(QStringLiteral(
        "^    <Hash>(qvm1:[A-Za-z0-9+/]+=*)</Hash> // Api Hash, obtain it in the control panel "
        "api settings$"));
    const auto keyMatch = key.match(lines.at(5));
    const auto hashMatch = hash.match(lines.at(6));
    QVERIFY2(keyMatch.hasMatch(), qPrintable(lines.at(5)));
    QVERIFY2(hashMatch.hasMatch(), qPrintable(lines.at(6)));
    QCOMPARE(lines.at(7), QStringLiteral("    <EnableMonitor>1</EnableMonitor> // 0/1 enable "
                                         "monitoring"));
    QCOMPARE(lines.at(8), QStringLiteral("    <MonitorInterval>30</MonitorInterval> // Interval "
                                         "in seconds between checks"));
    QCOMPARE(lines.at(9), QStringLiteral("  </VM>"));
    QCOMPARE(lines.at(10), QStringLiteral("</VMs>"));

    // Opens the caught texts directly with the key file. This shows that key and hash were each
    // protected in their own line, without relying on ReadServersFile to find them.
    const std::optional<KeyProtection> protection = KeyProtection::forReading();
    QVERIFY(protection);
    QCOMPARE(protection->unprotect(keyMatch.captured(1)), std::optional<QByteArray>(Web1.key));
    QCOMPARE(protection->unprotect(hashMatch.captured(1)), std::optional<QByteArray>(Web1.hash));
    QCOMPARE(ReadServersFile(path()).servers, Configs{Web1});
}

void SettingsFileTest::savingWithoutSecretsCreatesNoKeyFile()
{
    SaveServersFile(path(), {ServerConfig{QStringLiteral("bare"), "http://h/", {}, {}, false, 5}});
    // An empty key and an empty hash are written as empty elements and not protected, so there is
    // no need for a key file yet.
    QVERIFY(!QFileInfo::exists(KeyProtection::keyFilePath()));
    QVERIFY(fileBytes(path()).contains("    <Key></Key> // Api Key"));
    QCOMPARE(ReadServersFile(path()).servers.at(0).key, QByteArray());
}

void SettingsFileTest::valuesReadBackAsSaved_data()
{
    QTest::addColumn<Configs>("servers");
    QTest::newRow("two servers in order") << Configs{Web1, Web2};
    // Names need not be unique: both entries come back, and neither replaces the other.
    QTest::newRow("same name twice") << Configs{Web1, Web1};
    QTest::newRow("blanks, markup and ampersand") << Configs{ServerConfig{
        QStringLiteral(" a<b & c> "), " http://h/?a=1&b=<2> ", "k<>&", " h ", true, 7}};
    // A closing tag of another item does no harm inside a value. Key and hash may even hold their
    // own closing tags, because they are protected before they are written and Base64 has no angle
    // brackets. A host with its own closing tag is refused, as saveRefusesValuesTheFileCannotHold
    // shows.
    QTest::newRow("other items' closing tags")
        << Configs{ServerConfig{QStringLiteral("</Host></Key>"), "http://h/</ServerName>",
                                "</Key>x", "</Hash>y", false, 1}};
    // The host literal is split after the two bytes of the u-umlaut because the "c" that follows
    // is a hexadecimal digit and would otherwise become part of the escape.
    QTest::newRow("non-ascii text")
        << Configs{ServerConfig{QStringLiteral("W\u00e9b \u20ac \U0001F600"),
                                "http://b\xc3\xbc"
                                "cher.example/",
                                "k\xc3\xa4y", "h\xc3\xa4sh", true, 60}};
    QTest::newRow("tab inside") << Configs{
        ServerConfig{QStringLiteral("a\tb"), "http://h/", "k\tk", "h", false, 2147483}};
    // A byte-order mark character is an ordinary character inside a value; it must not be
    // taken for a mark at the start of the text and dropped.
    QTest::newRow("values starting with a byte-order mark")
        << Configs{ServerConfig{QStringLiteral("\uFEFFname"), "\xEF\xBB\xBFhttp://h/",
                                "\xEF\xBB\xBFk", "\xEF\xBB\xBFh", true, 3}};
    // The upper limit itself is accepted; one more is refused in
    // saveRefusesValuesTheFileCannotHold.
    QTest::newRow("largest interval") << Configs{
        ServerConfig{QStringLiteral("n"), {}, {}, {}, false, quint32(LargestMonitorInterval)}};
}

void SettingsFileTest::valuesReadBackAsSaved()
{
    QFETCH(Configs, servers);
    SaveServersFile(path(), servers);
    const SettingsReadResult read = ReadServersFile(path());
    // Compares whole lists, so order, number and each field have to match.
    QCOMPARE(read.servers, servers);
    QVERIFY(read.undecryptable.isEmpty());
}

void SettingsFileTest::plainKeyAndHashAreReadAsTheyAreAndSavedProtected()
{
    QVERIFY(writeFile(path(),
                      Bom
                          + crlfLines(wholeFile(entryLines(
                              QStringLiteral("Web 1"), QStringLiteral("https://panel.example.com/"),
                              QStringLiteral("K3yPlainValue"), QStringLiteral("H4shPlainValue"),
                              QStringLiteral("1"), QStringLiteral("30"))))));
    const SettingsReadResult plain = ReadServersFile(path());
    QCOMPARE(plain.servers, Configs{Web1});
    QVERIFY(plain.undecryptable.isEmpty());
    // Reading plain text needs no key file and must not make one.
    QVERIFY(!QFileInfo::exists(KeyProtection::keyFilePath()));

    SaveServersFile(path(), plain.servers);
    const QByteArray bytes = fileBytes(path());
    QVERIFY(!bytes.contains("K3yPlainValue"));
    QVERIFY(!bytes.contains("H4shPlainValue"));
    // Exactly two protected texts, one for the key and one for the hash.
    QCOMPARE(bytes.count("qvm1:"), 2);
    QCOMPARE(ReadServersFile(path()).servers, plain.servers);
}

void SettingsFileTest::unlockFailureLeavesThatValueEmptyAndKeepsServer_data()
{
    // Names the damage to do. The test compares the first three texts word for word, and in the
    // others it only looks for "key" to choose between the key and the hash.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("keyLocked");   // servers whose key cannot be unlocked
    QTest::addColumn<QStringList>("hashLocked");  // servers whose hash cannot be unlocked
    QTest::addColumn<QString>("problem");         // %1 stands for the key file's path
    const QStringList both{Web1.name, Web2.name};
    // Another user's key and damaged text give the same message, since in both cases the key file
    // is in order but does not open what is stored.
    const QString otherKey = QStringLiteral(
        "The key in this user's key file \"%1\" does not open the stored values: they were "
        "protected with another key (for example on another user account), or they are "
        "damaged.");
    QTest::newRow("another user's key file")
        << QStringLiteral("swap key file") << both << both << otherKey;
    QTest::newRow("no key file") << QStringLiteral("remove key file") << both << both
                                 << QStringLiteral("This user's key file \"%1\" is missing.");
    QTest::newRow("damaged key file") << QStringLiteral("shorten key file") << both << both
                                      << QStringLiteral("This user's key file \"%1\" is "
                                                        "damaged.");
    QTest::newRow("damaged key text") << QStringLiteral("damage key of Web 1")
                                      << QStringList{Web1.name} << QStringList() << otherKey;
    QTest::newRow("damaged hash text") << QStringLiteral("damage hash of Web 1") << QStringList()
                                       << QStringList{Web1.name} << otherKey;
}

void SettingsFileTest::unlockFailureLeavesThatValueEmptyAndKeepsServer()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, keyLocked);
    QFETCH(QStringList, hashLocked);
    QFETCH(QString, problem);
    // Saving first makes the key file that the branches below then remove, replace or shorten.
    SaveServersFile(path(), {Web1, Web2});
    const QStringList savedLines = fileLines(fileBytes(path()));
    const QString keyFile = KeyProtection::keyFilePath();
    if (damage == QStringLiteral("swap key file")) {
        QVERIFY(QFile::remove(keyFile));
        // With the old file gone, forWriting() makes a new key, which does not fit the texts
        // already saved.
        KeyProtection::forWriting();  // this account's own, different key
    } else if (damage == QStringLiteral("remove key file")) {
        QVERIFY(QFile::remove(keyFile));
    } else if (damage == QStringLiteral("shorten key file")) {
        QVERIFY(writeFile(keyFile, "short"));
    } else {
        const QString element =
            damage.contains(QStringLiteral("key")) ? QStringLiteral("Key") : QStringLiteral("Hash");
        QStringList lines = savedLines;
        // indexOf() wants the expression to match the whole line, hence the ".*" at its end. Web 1
        // was saved first, so the first hit is its line.
        const qsizetype at =
            lines.indexOf(QRegularExpression(QStringLiteral("^    <%1>.*").arg(element)));
        QVERIFY(at > 0);
        // The new text has the right prefix and only valid Base64 characters, so it passes as
        // protected text and fails when it is opened.
        lines[at] =
            QStringLiteral("    <%1>qvm1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
                           "AAAAAAAA</%1>")
                .arg(element);
        QVERIFY(writeFile(path(), Bom + crlfLines(lines)));
    }
    // Read again after the damage, because the locked text expected below is what the file holds
    // now and not what was saved.
    const QStringList lines = fileLines(fileBytes(path()));
    // The text between the tags of the first line of an entry that holds the item.
    const auto storedText = [&](const QString &server, const QString &element) {
        // The search for the item starts at the server's name line; without that start, each
        // server would get the first entry's text.
        const qsizetype entry = lines.indexOf(
            QStringLiteral("    <ServerName>%1</ServerName> // just a name").arg(server));
        const qsizetype at =
            lines.indexOf(QRegularExpression(QStringLiteral("^    <%1>.*").arg(element)), entry);
        const QString line = lines.value(at);
        // The first ">" ends the opening tag, and the text runs from there to the next "</". A
        // line with the key "qvm1:AB" between its tags and a comment behind them gives just
        // "qvm1:AB".
        const qsizetype start = line.indexOf(u'>') + 1;
        return line.mid(start, line.indexOf(QStringLiteral("</")) - start);
    };

    const SettingsReadResult read = ReadServersFile(path());
    QStringList undecryptable;
    // A server is listed once even when both its key and its hash are locked, and the list follows
    // the order of the file.
    for (const ServerConfig &saved : {Web1, Web2}) {
        if (keyLocked.contains(saved.name) || hashLocked.contains(saved.name))
            undecryptable << saved.name;
    }
    QCOMPARE(read.undecryptable, undecryptable);
    QCOMPARE(read.unlockProblem, problem.arg(keyFile));
    // Text that fails to open but can be kept counts as undecryptable. The damaged list is for
    // text that cannot be kept.
    QVERIFY(read.damaged.isEmpty());
    QCOMPARE(read.servers.size(), 2);
    for (const ServerConfig &server : read.servers) {
        const ServerConfig &saved = server.name == Web1.name ? Web1 : Web2;
        const bool keyIsLocked = keyLocked.contains(server.name);
        const bool hashIsLocked = hashLocked.contains(server.name);
        // Only the value that fails is emptied. With a damaged key text, Web 1 still gets its
        // hash, and Web 2 keeps both values.
        QCOMPARE(server.key, keyIsLocked ? QByteArray() : saved.key);
        QCOMPARE(server.hash, hashIsLocked ? QByteArray() : saved.hash);
        QCOMPARE(server.lockedKey,
                 keyIsLocked ? storedText(server.name, QStringLiteral("Key")) : QString());
        QCOMPARE(server.lockedHash,
                 hashIsLocked ? storedText(server.name, QStringLiteral("Hash")) : QString());
        QCOMPARE(server.host, saved.host);
        QCOMPARE(server.monitored, saved.monitored);
        QCOMPARE(server.interval, saved.interval);
    }
    const QString message = undecryptableMessage(read);
    for (const QString &name : undecryptable)
        QVERIFY2(message.contains(name), qPrintable(message));
    QVERIFY2(message.contains(read.unlockProblem), qPrintable(message));
}

void SettingsFileTest::lockedValuesAreWrittenBackUnchangedAndOpenWithTheirKey_data()
{
    QTest::addColumn<QString>("keyFile");       // what stands in the key file's place
    QTest::addColumn<bool>("plainKeyOfWeb1");   // the file holds Web 1's key as plain text
    QTest::addColumn<QStringList>("unlocked");  // items that open in spite of the key file
    QTest::newRow("key file missing") << QStringLiteral("missing") << false << QStringList();
    QTest::newRow("another key") << QStringLiteral("another") << false << QStringList();
    // The plain key is used and then saved protected with the key file there is.
    QTest::newRow("only the hash locked")
        << QStringLiteral("another") << true << QStringList{QStringLiteral("Web 1 Key")};
}

void SettingsFileTest::lockedValuesAreWrittenBackUnchangedAndOpenWithTheirKey()
{
    QFETCH(QString, keyFile);
    QFETCH(bool, plainKeyOfWeb1);
    QFETCH(QStringList, unlocked);
    SaveServersFile(path(), {Web1, Web2});
    const QString keyPath = KeyProtection::keyFilePath();
    // Kept in memory so that the original key file can be put back at the end.
    const QByteArray ownKey = fileBytes(keyPath);
    if (plainKeyOfWeb1) {
        QStringList lines = fileLines(fileBytes(path()));
        // The first key line belongs to Web 1, the first server saved. Its protected text is
        // replaced by the plain key, and the trailing comment goes with it.
        const qsizetype at = lines.indexOf(QRegularExpression(QStringLiteral("^    <Key>.*")));
        lines[at] = QStringLiteral("    <Key>%1</Key>").arg(QString::fromUtf8(Web1.key));
        QVERIFY(writeFile(path(), Bom + crlfLines(lines)));
    }
    // Taken after the change above, so that it shows exactly what the read will find.
    const QByteArray before = fileBytes(path());
    QVERIFY(QFile::remove(keyPath));
    if (keyFile == QStringLiteral("another"))
        KeyProtection::forWriting();

    const SettingsReadResult read = ReadServersFile(path());
    // Web 1 is listed in the row with the plain key too, since its hash is still locked.
    QCOMPARE(read.undecryptable, (QStringList{Web1.name, Web2.name}));
    if (plainKeyOfWeb1) {
        QCOMPARE(read.servers.at(0).key, Web1.key);
        QCOMPARE(read.servers.at(0).lockedKey, QString());
    }
    SaveServersFile(path(), read.servers);
    const QByteArray after = fileBytes(path());
    if (unlocked.isEmpty()) {
        // Nothing to protect anew: the file comes out byte for byte as it was, and no key
        // file is made where there was none.
        QCOMPARE(after, before);
        // A key file exists after the save only in the rows where one was put there before it.
        QCOMPARE(QFileInfo::exists(keyPath), keyFile == QStringLiteral("another"));
    } else {
        const QStringList beforeLines = fileLines(before);
        const QStringList afterLines = fileLines(after);
        QCOMPARE(afterLines.size(), beforeLines.size());
        // In the mixed case a single line may change, the one with the plain key, which is now
        // protected. The others have to stay the same, trailing comments included.
        for (qsizetype i = 0; i < beforeLines.size(); ++i) {
            if (beforeLines.at(i)
                == QStringLiteral("    <Key>%1</Key>").arg(QString::fromUtf8(Web1.key)))
                QVERIFY(afterLines.at(i).startsWith(QStringLiteral("    <Key>qvm1:")));
            else
                QCOMPARE(afterLines.at(i), beforeLines.at(i));
        }
    }
    // Reading the saved file gives the same servers again, locked texts included, so further saves
    // lose nothing either.
    QCOMPARE(ReadServersFile(path()).servers, read.servers);

    // With the old key file back, every value that was locked opens as it was saved.
    QVERIFY(writeFile(keyPath, ownKey));
    const SettingsReadResult restored = ReadServersFile(path());
    QCOMPARE(restored.servers.size(), 2);
    const ServerConfig &web1 = restored.servers.at(0);
    QCOMPARE(web1.hash, Web1.hash);
    QCOMPARE(restored.servers.at(1).key, Web2.key);
    QCOMPARE(restored.servers.at(1).hash, Web2.hash);
    if (unlocked.isEmpty()) {
        QCOMPARE(web1.key, Web1.key);
        QVERIFY(restored.undecryptable.isEmpty());
    } else {
        // Saved meanwhile with the other key, the key is the one that is locked now.
        QCOMPARE(web1.key, QByteArray());
        QVERIFY(web1.lockedKey.startsWith(QStringLiteral("qvm1:")));
        QCOMPARE(restored.undecryptable, QStringList{Web1.name});
    }
}

void SettingsFileTest::typedValueReplacesLockedOne()
{
    SaveServersFile(path(), {Web1});
    QVERIFY(QFile::remove(KeyProtection::keyFilePath()));
    // With the key file gone, both values of Web 1 come back empty with their protected text kept
    // beside them.
    QList<ServerConfig> servers = ReadServersFile(path()).servers;
    QCOMPARE(servers.size(), 1);
    QVERIFY(!servers.at(0).lockedKey.isEmpty());
    // A new value wins over the locked text; the other value stays locked.
    servers[0].key = "new-key";
    SaveServersFile(path(), servers);
    const SettingsReadResult read = ReadServersFile(path());
    QCOMPARE(read.servers.at(0).key, QByteArray("new-key"));
    QCOMPARE(read.servers.at(0).lockedKey, QString());
    // Only the key was replaced. The hash keeps its old text, so Web 1 is still listed as
    // undecryptable.
    QCOMPARE(read.servers.at(0).lockedHash, servers.at(0).lockedHash);
    QCOMPARE(read.undecryptable, QStringList{Web1.name});
}

void SettingsFileTest::protectedTextThatCannotBeKeptIsLeftEmpty()
{
    // Written back as it is, this text would hand the hash item to the key's line.
    QVERIFY(
        writeFile(path(), Bom
                              + crlfLines(wholeFile(entryLines(
                                  QStringLiteral("Web 1"), QStringLiteral("http://h/"),
                                  QStringLiteral("qvm1:AA<hash>x"), QStringLiteral("plain-hash"),
                                  QStringLiteral("1"), QStringLiteral("5"))))));
    const SettingsReadResult read = ReadServersFile(path());
    // The text has the prefix of a protected value but holds a tag, so it cannot be kept as locked
    // text. It is reported as damaged, and the user has to enter it again.
    QCOMPARE(read.damaged, QStringList{QStringLiteral("Web 1")});
    QVERIFY(read.undecryptable.isEmpty());
    QCOMPARE(read.servers.size(), 1);
    QCOMPARE(read.servers.at(0).key, QByteArray());
    QCOMPARE(read.servers.at(0).lockedKey, QString());
    QCOMPARE(undecryptableMessage(read),
             QStringLiteral("The stored API key or hash of the server \"Web 1\" is damaged and "
                            "was left empty. Enter it again in the settings window."));
    // After the read the value is simply empty, so the list can be saved again without an error.
    SaveServersFile(path(), read.servers);
    QCOMPARE(ReadServersFile(path()).servers, read.servers);
}

void SettingsFileTest::undecryptableMessageNamesTheServersAndWhy()
{
    const QString why = QStringLiteral("This user's key file \"/k\" is missing.");
    // Builds the read result by hand, so the wording is checked without files. The reason is set
    // only when there are locked servers.
    const auto message = [&](const QStringList &locked, const QStringList &damaged) {
        SettingsReadResult read;
        read.undecryptable = locked;
        read.unlockProblem = locked.isEmpty() ? QString() : why;
        read.damaged = damaged;
        return undecryptableMessage(read);
    };
    // With nothing locked or damaged the text is empty, which callers can use as a sign that there
    // is nothing to tell.
    QCOMPARE(message({}, {}), QString());
    const QString one = QStringLiteral(
        "The stored API key or hash of the server \"Web 1\" cannot be unlocked. This user's "
        "key file \"/k\" is missing. It is kept unchanged in the settings file and works again "
        "once the right key file is back in place; until then the server is asked without it. "
        "To replace it, enter it again in the settings window.");
    QCOMPARE(message({QStringLiteral("Web 1")}, {}), one);
    QCOMPARE(message({QStringLiteral("Web 1"), QStringLiteral("Web 2")}, {}),
             QStringLiteral("The stored API key or hash of these servers cannot be unlocked: "
                            "Web 1, Web 2. This user's key file \"/k\" is missing. They are "
                            "kept unchanged in the settings file and work again once the right "
                            "key file is back in place; until then the servers are asked without "
                            "them. To replace them, enter them again in the settings window."));
    // Locked and damaged servers get a paragraph each with a blank line between them, and each
    // paragraph chooses singular or plural by its own list.
    QCOMPARE(message({QStringLiteral("Web 1")}, {QStringLiteral("A"), QStringLiteral("B")}),
             one
                 + QStringLiteral("\n\nThe stored API key or hash of these servers is damaged "
                                  "and was left empty: A, B. Enter them again in the settings "
                                  "window."));
    // At most ten names are spelled out: of twelve, S1 to S10 are named and the rest becomes "and
    // 2 more".
    QStringList many;
    for (int i = 1; i <= 12; ++i)
        many << QStringLiteral("S%1").arg(i);
    const QString text = message(many, {});
    QVERIFY2(text.contains(QStringLiteral(": S1, S2, S3, S4, S5, S6, S7, S8, S9, S10 and 2 more. "
                                          "This user's")),
             qPrintable(text));
}

void SettingsFileTest::intervalReadsAsZeroUnlessAWholeNonNegativeNumber_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<quint32>("interval");
    const QString item = QStringLiteral("    <MonitorInterval>%1</MonitorInterval>");
    QTest::newRow("zero") << item.arg(QStringLiteral("0")) << 0u;
    // An entry without the item reads like one with the value 0.
    QTest::newRow("missing") << QStringLiteral("    <Other>1</Other>") << 0u;
    QTest::newRow("letters") << item.arg(QStringLiteral("abc")) << 0u;
    QTest::newRow("empty") << item.arg(QString()) << 0u;
    // A blank after the number spoils it, while the blank before it in the row further down is
    // accepted.
    QTest::newRow("trailing blank") << item.arg(QStringLiteral("10 ")) << 0u;
    QTest::newRow("negative") << item.arg(QStringLiteral("-5")) << 0u;
    // This number would fit the unsigned field, but values past 2147483647, the largest signed
    // 32-bit number, read as 0.
    QTest::newRow("beyond 32 bits signed") << item.arg(QStringLiteral("4294967295")) << 0u;
    QTest::newRow("leading blank") << item.arg(QStringLiteral(" 42")) << 42u;
    // A dollar sign marks hexadecimal: $1F is 1 * 16 + 15 = 31.
    QTest::newRow("hexadecimal") << item.arg(QStringLiteral("$1F")) << 31u;
    QTest::newRow("largest") << item.arg(QStringLiteral("2147483647")) << 2147483647u;
}

void SettingsFileTest::intervalReadsAsZeroUnlessAWholeNonNegativeNumber()
{
    QFETCH(QString, line);
    QFETCH(quint32, interval);
    QVERIFY(writeFile(path(),
                      Bom
                          + crlfLines(wholeFile({QStringLiteral("  <VM>"),
                                                 QStringLiteral("    <ServerName>s</ServerName>"),
                                                 line, QStringLiteral("  </VM>")}))));
    const SettingsReadResult read = ReadServersFile(path());
    // A bad interval does not cost the server its place. The entry here has only a name and the
    // line under test, which is enough for it to be read.
    QCOMPARE(read.servers.size(), 1);
    QCOMPARE(read.servers.at(0).interval, interval);
}

void SettingsFileTest::intervalZeroIsWrittenAsZero()
{
    SaveServersFile(path(), {ServerConfig{QStringLiteral("s"), {}, {}, {}, false, 0}});
    QVERIFY(fileLines(fileBytes(path()))
                .contains(QStringLiteral(
                    "    <MonitorInterval>0</MonitorInterval> // Interval in seconds between "
                    "checks")));
    // The file keeps 0 as it is; replacing it with a usable interval is not the reader's task.
    QCOMPARE(ReadServersFile(path()).servers.at(0).interval, 0u);
}

void SettingsFileTest::onlyExactlyOneMeansMonitored_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("monitored");
    QTest::newRow("1") << QStringLiteral("1") << true;
    QTest::newRow("0") << QStringLiteral("0") << false;
    QTest::newRow("true") << QStringLiteral("true") << false;
    QTest::newRow("yes") << QStringLiteral("yes") << false;
    // The value is compared without trimming, so a blank makes it something other than "1". An
    // interval, in contrast, may have a blank in front.
    QTest::newRow("blank before 1") << QStringLiteral(" 1") << false;
    QTest::newRow("empty") << QString() << false;
}

void SettingsFileTest::onlyExactlyOneMeansMonitored()
{
    QFETCH(QString, value);
    QFETCH(bool, monitored);
    QVERIFY(writeFile(path(), Bom
                                  + crlfLines(wholeFile(entryLines(QStringLiteral("s"), {}, {}, {},
                                                                   value, QStringLiteral("5"))))));
    QCOMPARE(ReadServersFile(path()).servers.at(0).monitored, monitored);
}

void SettingsFileTest::readsFilesAsWrittenByHand_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("names");
    const auto entry = [](const QString &name) {
        return entryLines(name, QStringLiteral("http://h/"), {}, {}, QStringLiteral("1"),
                          QStringLiteral("5"));
    };
    // Covers both ways of having no name, an empty name element and none at all. Neither ends the
    // reading, as b still comes after them.
    QTest::newRow("nameless entries skipped")
        << wholeFile(entry(QStringLiteral("a")) + entry(QString())
                     + QStringList{QStringLiteral("  <VM>"), QStringLiteral("    <Host>h</Host>"),
                                   QStringLiteral("  </VM>")}
                     + entry(QStringLiteral("b")))
        << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // Tags match in any letter case, even when the opening and closing tags differ, and
    // indentation may be tabs, blanks or nothing.
    QTest::newRow("other letter case, blanks, no comments")
        << QStringList{QStringLiteral("<vms>"),
                       QStringLiteral("<vm>"),
                       QStringLiteral("        <SERVERNAME>Upper</servername>"),
                       QStringLiteral("\t<host>http://h/</HOST>"),
                       QStringLiteral("</Vm>"),
                       QStringLiteral("</vms>")}
        << QStringList{QStringLiteral("Upper")};
    // A name element counts only inside an entry. This row also has no outer tags, so the reader
    // does not depend on them.
    QTest::newRow("lines outside entries ignored")
        << QStringList{QStringLiteral("<?xml version=\"1.0\"?>"), QStringLiteral("junk"),
                       QStringLiteral("<ServerName>outside</ServerName>")}
               + entry(QStringLiteral("inside")) + QStringList{QStringLiteral("trailing")}
        << QStringList{QStringLiteral("inside")};
    // One surplus opening tag is enough to lose the complete entry as well. The result is an empty
    // list and not an error.
    QTest::newRow("unbalanced entry tags read nothing")
        << wholeFile(entry(QStringLiteral("a")) + QStringList{QStringLiteral("  <VM>")})
        << QStringList();
    QTest::newRow("no entries") << wholeFile({}) << QStringList();
    // The file still starts with the byte-order mark, which the test writes in front of each row's
    // lines.
    QTest::newRow("empty file") << QStringList() << QStringList();
}

void SettingsFileTest::readsFilesAsWrittenByHand()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, names);
    QVERIFY(writeFile(path(), Bom + crlfLines(lines)));
    const SettingsReadResult read = ReadServersFile(path());
    QStringList readNames;
    for (const ServerConfig &server : read.servers)
        readNames << server.name;
    QCOMPARE(readNames, names);
    // Only this row has a tab before the host item and mixed letter case in its tags, so its value
    // is checked as well as the name.
    if (names.contains(QStringLiteral("Upper")))
        QCOMPARE(read.servers.at(0).host, QByteArray("http://h/"));
}

void SettingsFileTest::readsByByteOrderMarkOrSystemEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // All rows hold the same text, with characters beyond ASCII, so the wrong choice of encoding
    // would change the name or the host.
    const QString text = QString::fromUtf8(crlfLines(wholeFile(entryLines(
        QStringLiteral("W\u00e9b \u20ac"), QStringLiteral("http://b\u00fccher.example/"),
        QStringLiteral("k"), QStringLiteral("h"), QStringLiteral("1"), QStringLiteral("9")))));
    // An encoder writes no mark unless told to, and the mark is what tells the reader which byte
    // order to use.
    QStringEncoder le(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    QStringEncoder be(QStringConverter::Utf16BE, QStringEncoder::Flag::WriteBom);
    QStringEncoder system(QStringConverter::System);
    QTest::newRow("utf-16 little-endian") << QByteArray(le.encode(text));
    QTest::newRow("utf-16 big-endian") << QByteArray(be.encode(text));
    // Without a mark the reader goes by the system encoding, so the bytes have to be made with
    // that same encoding.
    QTest::newRow("no byte-order mark") << QByteArray(system.encode(text));
    QTest::newRow("utf-8 with mark") << Bom + text.toUtf8();
}

void SettingsFileTest::readsByByteOrderMarkOrSystemEncoding()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(writeFile(path(), bytes));
    const SettingsReadResult read = ReadServersFile(path());
    QStringEncoder system(QStringConverter::System);
    // The name is text, but the host is a byte array, and the reader gives it in the system
    // encoding whatever the file's own encoding was. The expected host is therefore encoded here
    // too.
    QCOMPARE(read.servers,
             (Configs{ServerConfig{QStringLiteral("W\u00e9b \u20ac"),
                                   system.encode(QStringLiteral("http://b\u00fccher.example/")),
                                   "k", "h", true, 9}}));
}

void SettingsFileTest::readsMoreThan32767Entries()
{
    Configs servers;
    // Goes just past 32767, the largest signed 16-bit number. Name and interval follow the index
    // and the monitor flag alternates, so a lost or shifted entry would show.
    for (int i = 0; i < 32770; ++i)
        servers.append(
            ServerConfig{QString::number(i), "http://h/", {}, {}, i % 2 == 0, quint32(i)});
    SaveServersFile(path(), servers);
    QCOMPARE(ReadServersFile(path()).servers, servers);
}

void SettingsFileTest::missingFileRaisesErrorNamingIt()
{
    try {
        ReadServersFile(path());
        // Reached only when the read did not throw; QFAIL then leaves the test function.
        QFAIL("no error raised");
    } catch (const XmlFileError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(path()), error.what());
    }
}

void SettingsFileTest::saveRefusesValuesTheFileCannotHold_data()
{
    QTest::addColumn<ServerConfig>("server");
    // The file is read line by line, so a break inside a value would split its element.
    QTest::newRow("line break in name")
        << ServerConfig{QStringLiteral("a\r\nb"), {}, {}, {}, false, 5};
    // Written out, this would close the entry in the middle of its name. The lower case matters,
    // since the reader takes tags in any letter case.
    QTest::newRow("entry tag in name")
        << ServerConfig{QStringLiteral("x</vm>"), {}, {}, {}, false, 5};
    // The host would end at this tag when read back, because unlike key and hash it is written in
    // plain text.
    QTest::newRow("own closing tag in host")
        << ServerConfig{QStringLiteral("n"), "http://h/</HOST>", {}, {}, false, 5};
    // The key item follows the host in an entry, so this tag would be met before the real one and
    // the key would be taken from the host's line.
    QTest::newRow("later item's opening tag in host")
        << ServerConfig{QStringLiteral("n"), "http://h/<key>", {}, {}, false, 5};
    // Read back, these would be lost or changed: an entry without a name is skipped, and an
    // interval past a signed 32-bit number reads as 0.
    QTest::newRow("empty name") << ServerConfig{QString(), "http://h/", {}, {}, false, 5};
    // One past the largest interval that valuesReadBackAsSaved accepts.
    QTest::newRow("interval the timer cannot take") << ServerConfig{
        QStringLiteral("n"), {}, {}, {}, false, quint32(LargestMonitorInterval) + 1};
    QTest::newRow("interval that reads back as 0")
        << ServerConfig{QStringLiteral("n"), {}, {}, {}, false, 4294967295u};
}

void SettingsFileTest::saveRefusesValuesTheFileCannotHold()
{
    QFETCH(ServerConfig, server);
    const QByteArray previous = "previous\r\n";
    QVERIFY(writeFile(path(), previous));
    try {
        // Web1 is valid and stands first, so the refused server is number 2, counted from 1. One
        // bad server is enough to refuse the whole list.
        SaveServersFile(path(), {Web1, server});
        QFAIL("no error raised");
    } catch (const SettingsValueError &error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains(path()), error.what());
        QVERIFY2(message.contains(QStringLiteral("server number 2")), error.what());
    }
    // The old content is untouched, so the values are checked before the file is replaced.
    QCOMPARE(fileBytes(path()), previous);
}

void SettingsFileTest::saveIntoMissingFolderRaisesErrorNamingFile()
{
    const QString file = m_folder->filePath(QStringLiteral("missing/Servers.xml"));
    try {
        SaveServersFile(file, {Web1});
        QFAIL("no error raised");
    } catch (const XmlFileError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(file), error.what());
    }
    // The missing folder is not created on the way, so there is no file afterwards.
    QVERIFY(!QFileInfo::exists(file));
}

void SettingsFileTest::saveIntoReadOnlyFolderLeavesPreviousFileWhole()
{
    SaveServersFile(path(), {Web1});
    const QByteArray previous = fileBytes(path());
    const QFile::Permissions writable = QFile::permissions(m_folder->path());
    // Read and search rights let the old file be found and read, but without the write right
    // nothing can be created, renamed or removed in the folder.
    QVERIFY(QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::ExeOwner));
    // Restores the rights on each way out, including a failed check and the skip below; otherwise
    // the temporary folder could not be cleared away.
    const auto restore = qScopeGuard([&] { QFile::setPermissions(m_folder->path(), writable); });
    // Some users, such as root, are not bound by folder permissions. If a trial file can be
    // created, the save would succeed as well, so the test is skipped.
    if (QFile probe(m_folder->filePath(QStringLiteral("probe")));
        probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        QSKIP("folder permissions do not bind this user; interruptedSave covers the case");
    }
    try {
        SaveServersFile(path(), {Web1, Web2});
        QFAIL("no error raised");
    } catch (const XmlFileError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).contains(path()), error.what());
    }
    QCOMPARE(fileBytes(path()), previous);
}

void SettingsFileTest::interruptedSaveLeavesPreviousFileWhole()
{
    SaveServersFile(path(), {Web1});
    const QByteArray previous = fileBytes(path());
    Configs many;
    // At well over a hundred bytes an entry, 2000 servers come to far more than the limit of 64 *
    // 1024 = 65536 bytes set below, so the write is sure to hit it.
    for (int i = 0; i < 2000; ++i)
        many.append(Web2);

    // A file size limit makes the write fail part way, as a full disk would.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when the limit is passed. Ignored, it lets the write
    // call fail with an error, which the save can then report.
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    limited.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString message;
    try {
        // There is no QFAIL after this call, because leaving here would keep the limit in force
        // for the rest of the run. If nothing is thrown, the message stays empty and the check
        // below fails.
        SaveServersFile(path(), many);
    } catch (const XmlFileError &error) {
        message = QString::fromUtf8(error.what());
    }
    // Limit and signal handler are put back before the checks, since a failing check leaves the
    // function at once.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    QVERIFY2(message.contains(path()), qPrintable(message));
    QCOMPARE(fileBytes(path()), previous);
    // Hidden files are listed too, so a half-written temporary file left behind by the save would
    // be noticed.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Servers.xml")});
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(SettingsFileTest)
#include "tst_settings_file.moc"
