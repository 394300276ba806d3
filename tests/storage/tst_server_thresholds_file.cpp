/*
 * Checks how ServerThresholdsFile stores threshold overrides for single servers. KeyedFile wraps
 * the class with a key source under the test's control, and most tests use one object to save and
 * a second one on the same folder to read, so that the result comes from the disk and not from
 * memory. Other tests write or damage the text file by hand and compare the reported problems, the
 * number of lines accepted and the lookups. The last one shows that a lookup depends on the user's
 * key as well as on the file.
 */
#include "storage/settings/ServerThresholdsFile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

// The thresholds of single servers in their own file: what is written, byte for byte, what is
// read back, and a file written by someone else, line by line.

namespace {

using Mode = ThresholdOverride::Mode;

// The two servers share an address and differ only in the key, so a lookup that ignored the key
// would mix them up.
const ServerKey Web1{"https://panel.example/", "KEY1"};
const ServerKey Web2{"https://panel.example/", "KEY2"};

// The items stand in the order disk, memory, bandwidth, which is also their order in the file.
// Only disk takes a percentage here: Percent with 80, Off and Inherit are written as "80 off -".
ThresholdOverride overrideOf(Mode disk, int diskPercent, Mode memory, Mode bandwidth)
{
    ThresholdOverride own;
    own.items = {ThresholdOverride::Item{disk, diskPercent}, ThresholdOverride::Item{memory, 0},
                 ThresholdOverride::Item{bandwidth, 0}};
    return own;
}

// The default key of each KeyedFile, so that objects made one after another can match each other's
// lines.
const QByteArray UserKey(32, '\x5a');

// The file with a key source that gives key, and counts how often it was asked.
struct KeyedFile {
    int asked = 0;
    std::unique_ptr<ServerThresholdsFile> file;

    // The key source captures this object to count the calls, so a KeyedFile has to stay where it
    // was made for as long as its file is used. The key itself is captured by value.
    explicit KeyedFile(const QString &folder, QByteArray key = UserKey)
    {
        file = std::make_unique<ServerThresholdsFile>(folder, [this, key](bool, QString *whyNot) {
            ++asked;
            // An empty key stands for failure; the reason given here turns up in keyProblem().
            if (key.isEmpty())
                *whyNot = QStringLiteral("\"secret.key\" is missing.");
            return key;
        });
    }
    ServerThresholdsFile *operator->() { return file.get(); }
};

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

}  // namespace

class ServerThresholdsFileTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void savedBytesAndReadBack();
    void aBadLineIsSkippedAndToldOnce_data();
    void aBadLineIsSkippedAndToldOnce();
    void withoutItsSaltNothingMatches_data();
    void withoutItsSaltNothingMatches();
    void aFileThatCannotBeWrittenIsReported();
    void withoutTheUsersKeyNothingMatches();

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_path;
};

void ServerThresholdsFileTest::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // Has to be the name that ServerThresholdsFile uses inside its folder, as the tests read and
    // write this path directly.
    m_path = m_folder->filePath(QStringLiteral("ServerThresholds.txt"));
}

void ServerThresholdsFileTest::savedBytesAndReadBack()
{
    KeyedFile file(m_folder->path());
    QVERIFY(file->readProblem().isEmpty());
    QCOMPARE(file->overrideOf(Web1), ThresholdOverride());
    QVERIFY(!QFile::exists(m_path));  // reading makes no file
    QCOMPARE(file.asked, 0);          // nor asks for the key

    const ThresholdOverride web1 = overrideOf(Mode::Percent, 80, Mode::Off, Mode::Inherit);
    const ThresholdOverride web2 = overrideOf(Mode::Inherit, 0, Mode::Inherit, Mode::Off);
    file->setOverride(Web1, web1);
    file->setOverride(Web2, web2);
    QString error;
    QVERIFY2(file->save(&error), qPrintable(error));
    // One request for the key serves both servers and the save.
    QCOMPARE(file.asked, 1);

    const QByteArray bytes = readFile(m_path);
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.size(), 7);  // three comment lines, the salt, two servers, the last newline
    for (int i = 0; i < 3; ++i)
        QVERIFY(lines.at(i).startsWith("# "));
    QVERIFY2(QRegularExpression(QStringLiteral("^salt [0-9a-f]{64}$"))
                 .match(QString::fromLatin1(lines.at(3)))
                 .hasMatch(),
             lines.at(3).constData());
    // A server line is 64 hexadecimal digits and three figures, where a number is a percentage,
    // "off" switches off and "-" inherits. Either server may come first, so both lines are tried
    // against both endings.
    const QRegularExpression serverLine(QStringLiteral("^[0-9a-f]{64} (80 off -|- - off)$"));
    QVERIFY(serverLine.match(QString::fromLatin1(lines.at(4))).hasMatch());
    QVERIFY(serverLine.match(QString::fromLatin1(lines.at(5))).hasMatch());
    // The lines are sorted, and the digits at their start decide the order.
    QVERIFY(lines.at(4) < lines.at(5));
    QVERIFY(lines.at(6).isEmpty());
    // Neither the address nor the key in the clear.
    QVERIFY(!bytes.contains("KEY1") && !bytes.contains("panel.example"));
    // The file is open to its owner alone. QFile reports the rights of the current user beside
    // those of the owner, so both pairs are expected.
    QCOMPARE(QFile::permissions(m_path), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                             | QFileDevice::ReadUser | QFileDevice::WriteUser);

    KeyedFile again(m_folder->path());
    QVERIFY(again->readProblem().isEmpty());
    QVERIFY(again->keyProblem().isEmpty());
    QCOMPARE(again->overrideOf(Web1), web1);
    QCOMPARE(again->overrideOf(Web2), web2);
    // The same key at another address is a different server.
    QCOMPARE(again->overrideOf(ServerKey{"https://other.example/", "KEY1"}), ThresholdOverride());
    // Saving what was read gives the same bytes; an empty override leaves the file.
    QVERIFY(again->save(&error));
    // Equal bytes mean that a second save keeps the old salt instead of making a new one.
    QCOMPARE(readFile(m_path), bytes);
    KeyedFile emptied(m_folder->path());
    emptied->setOverride(Web2, ThresholdOverride());
    QVERIFY(emptied->save(&error));
    QCOMPARE(KeyedFile(m_folder->path())->count(), 1);
}

void ServerThresholdsFileTest::aBadLineIsSkippedAndToldOnce_data()
{
    // Holds only the figures; the test puts a well-formed 64-digit field in front, so the line is
    // refused for its figures alone. The rows past 100 and of 0 mark the limits: 1 to 100 is the
    // range of a percentage.
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("a percentage past 100") << QByteArray("101 - -");
    QTest::newRow("a percentage of 0") << QByteArray("0 - -");
    QTest::newRow("a sign") << QByteArray("+80 - -");
    QTest::newRow("a word") << QByteArray("most - -");
    QTest::newRow("one figure too few") << QByteArray("80 -");
    QTest::newRow("one figure too many") << QByteArray("80 - - -");
    QTest::newRow("a control character") << QByteArray("80\x01 - -");
}

void ServerThresholdsFileTest::aBadLineIsSkippedAndToldOnce()
{
    QFETCH(QByteArray, line);
    {
        KeyedFile file(m_folder->path());
        file->setOverride(Web1, overrideOf(Mode::Percent, 70, Mode::Inherit, Mode::Inherit));
        QString error;
        QVERIFY(file->save(&error));
    }
    // Another server's line broken by hand, a short key, and the good line kept.
    QByteArray bytes = readFile(m_path);
    // The saved file has three comment lines, the salt and one server, so the two lines added here
    // are numbers 6 and 7 in the message. The second has 62 digits instead of 64.
    bytes += QByteArray(64, 'a') + ' ' + line + "\r\n";
    bytes += QByteArray(62, 'b') + " 80 - -\n";
    writeFile(m_path, bytes);
    KeyedFile file(m_folder->path());
    QCOMPARE(file->readProblem(),
             QStringLiteral("Lines 6, 7 of \"%1\" hold no server's thresholds and are skipped; "
                            "they go at the next save.")
                 .arg(m_path));
    QCOMPARE(file->count(), 1);
    QCOMPARE(file->overrideOf(Web1), overrideOf(Mode::Percent, 70, Mode::Inherit, Mode::Inherit));
}

void ServerThresholdsFileTest::withoutItsSaltNothingMatches_data()
{
    QTest::addColumn<QByteArray>("saltLine");
    QTest::newRow("no salt line") << QByteArray();
    QTest::newRow("a short salt") << QByteArray("salt abcd\n");
    // With two salts the file does not say which one its lines belong to, so neither is used.
    QTest::newRow("two salts") << QByteArray("salt ") + QByteArray(64, '1') + "\nsalt "
                                      + QByteArray(64, '2') + '\n';
}

void ServerThresholdsFileTest::withoutItsSaltNothingMatches()
{
    QFETCH(QByteArray, saltLine);
    // The server line is well formed, so only the salt can be the reason that count() gives 0
    // below.
    writeFile(m_path, saltLine + QByteArray(64, 'a') + " 80 - -\n");
    KeyedFile file(m_folder->path());
    QVERIFY2(file->readProblem().contains(QStringLiteral("no usable salt")),
             qPrintable(file->readProblem()));
    QCOMPARE(file->count(), 0);
    // Set anew, the file is whole again.
    file->setOverride(Web1, overrideOf(Mode::Off, 0, Mode::Off, Mode::Off));
    QString error;
    QVERIFY(file->save(&error));
    KeyedFile again(m_folder->path());
    QVERIFY(again->readProblem().isEmpty());
    QCOMPARE(again->overrideOf(Web1), overrideOf(Mode::Off, 0, Mode::Off, Mode::Off));
}

void ServerThresholdsFileTest::aFileThatCannotBeWrittenIsReported()
{
    // A plain file stands where the folder should be, so no file can be created beneath it.
    const QString notAFolder = m_folder->filePath(QStringLiteral("plain"));
    writeFile(notAFolder, "x");
    KeyedFile file(notAFolder);
    file->setOverride(Web1, overrideOf(Mode::Off, 0, Mode::Off, Mode::Off));
    QString error;
    QVERIFY(!file->save(&error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(file->filePath())), qPrintable(error));
    QCOMPARE(readFile(notAFolder), QByteArray("x"));

    // A file too large to be thresholds is not read at all.
    writeFile(m_path, QByteArray(ServerThresholdsFile::LargestFile + 1, '#'));
    QVERIFY(KeyedFile(m_folder->path())->readProblem().contains(QStringLiteral("too large")));
}

void ServerThresholdsFileTest::withoutTheUsersKeyNothingMatches()
{
    {
        KeyedFile file(m_folder->path());
        file->setOverride(Web1, overrideOf(Mode::Percent, 60, Mode::Off, Mode::Off));
        QString error;
        QVERIFY(file->save(&error));
    }
    const QByteArray bytes = readFile(m_path);

    // Another user's key (the file copied to another account): the lines stay, unmatched.
    KeyedFile other(m_folder->path(), QByteArray(32, '\x01'));
    // The line still counts, since its form is right; only the lookup needs the key.
    QCOMPARE(other->count(), 1);
    QCOMPARE(other->overrideOf(Web1), ThresholdOverride());

    // No key at all: said once, asked once, and nothing is written over the file.
    KeyedFile none(m_folder->path(), QByteArray());
    QCOMPARE(none->keyProblem(),
             QStringLiteral("The thresholds of single servers cannot be used: \"secret.key\" "
                            "is missing."));
    QCOMPARE(none->overrideOf(Web1), ThresholdOverride());
    QCOMPARE(none->overrideOf(Web2), ThresholdOverride());
    // The problem text and two lookups together led to a single request, so the failure is
    // remembered.
    QCOMPARE(none.asked, 1);
    none->setOverride(Web2, overrideOf(Mode::Off, 0, Mode::Off, Mode::Off));
    QString error;
    QVERIFY(!none->save(&error));
    // The save gives the key problem as its error and leaves the file as it was, so the lines come
    // back into use once the key does.
    QCOMPARE(error, none->keyProblem());
    QCOMPARE(readFile(m_path), bytes);
}

QTEST_GUILESS_MAIN(ServerThresholdsFileTest)
#include "tst_server_thresholds_file.moc"
