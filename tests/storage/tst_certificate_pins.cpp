/*
 * Exercises CertificatePins on real files in temporary folders, both by letting it save pins and
 * by handing it files written here. Servers are named in the file by a digest derived from the
 * account key, a salt, the address and the key material, so the helpers build that same name for
 * lines written by hand. Saved pins are checked twice, as raw bytes and through a fresh object
 * that knows only what the file says. The remaining tests feed in damaged lines, loose
 * permissions, a link and wrong or missing account keys, and check both which pins survive and
 * what readProblem() reports.
 */
#include "storage/settings/CertificatePins.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

// Both servers share one address and differ only in key material, so a lookup that went by address
// alone would mix up their pins.
const ServerKey Web1{"https://panel.example:4083/", "KEY-1"};
const ServerKey Web2{"https://panel.example:4083/", "KEY-2"};
const QByteArray KeyA(32, '\xa1');
const QByteArray KeyB(32, '\x0b');
// Whole seconds in UTC, matching the default time in pinLine(); the two have to change together.
const QDateTime Trusted(QDate(2027, 1, 3), QTime(14, 5, 6), Qt::UTC);
const QByteArray Salt = QByteArray(32, '\x5a');
const QByteArray AccountKey = QByteArray(32, '\x3c');

// Owner-only permissions are part of the job: CertificatePins refuses a file that group or others
// may write, so a loose umask could otherwise fail tests about something else. A short write also
// counts as failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
           && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A file that cannot be opened and an empty one both give an empty array.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A pin line for a server as the file names it with the salt above.
QByteArray pinLine(const ServerKey &server, const QByteArray &key,
                   const QByteArray &when = "2027-01-03T14:05:06Z")
{
    const ServerIdentity identity =
        ServerIdentity::derive(AccountKey, Salt, server.address, server.keyMaterial);
    return "pin " + identity.digest.toHex() + " sha256//" + key.toBase64() + ' ' + when + '\n';
}

// Built from Salt during static initialisation, which runs top to bottom within one source file,
// so it has to stay below Salt.
const QByteArray SaltLine = "salt " + Salt.toHex() + '\n';

}  // namespace

// Qt Test runs each private slot as a test and feeds a slot the rows of its namesake ending in
// _data; a new test has to be declared here to run.
class CertificatePinsTest : public QObject {
    Q_OBJECT
private slots:
    void nothingPinnedWithoutAFile();
    void writesOwnerOnlyFileAndReadsItBack();
    void ignoresWhatIsNotExactlyAPin_data();
    void ignoresWhatIsNotExactlyAPin();
    void readsNoFileOthersCouldWrite();
    void namesAreKeyedWithTheAccountKey();
};

// A missing file is the normal first start: no pins, no problem to report, and merely constructing
// the object must not create the file.
void CertificatePinsTest::nothingPinnedWithoutAFile()
{
    QTemporaryDir folder;
    const CertificatePins pins(folder.path(), AccountKey);
    QVERIFY(pins.isEmpty());
    QVERIFY(!pins.pinOf(Web1));
    QVERIFY(pins.readProblem().isEmpty());
    QVERIFY(!QFile::exists(pins.filePath()));
}

void CertificatePinsTest::writesOwnerOnlyFileAndReadsItBack()
{
    QTemporaryDir folder;
    CertificatePins pins(folder.path() + QLatin1Char('/'), AccountKey);
    QCOMPARE(pins.filePath(), folder.filePath(QStringLiteral("PinnedKeys.txt")));
    // The extra 700 ms must be dropped on saving: the line is expected to end in 14:05:06Z, and
    // the time read back to equal Trusted exactly.
    pins.pin(Web1, KeyA, Trusted.addMSecs(700));
    pins.pin(Web2, KeyB, Trusted);
    QString error;
    QVERIFY2(pins.save(&error), qPrintable(error));

    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(pins.filePath()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0600));

    // The bytes: a comment, the salt, then one line per server in the order of its name.
    const QByteArray bytes = readFile(pins.filePath());
    const QList<QByteArray> lines = bytes.split('\n');
    // Comment, salt and two pins make four lines; the fifth piece is the empty one after the final
    // newline.
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines[0].startsWith("# "));
    QVERIFY(QRegularExpression(QStringLiteral("^salt [0-9a-f]{64}$"))
                .match(QString::fromLatin1(lines[1]))
                .hasMatch());
    QCOMPARE(lines[4], QByteArray());
    // The salt is taken from the file, past the five characters of "salt ", because the expected
    // names can only be derived with the salt that was saved.
    const QByteArray salt = QByteArray::fromHex(lines[1].mid(5));
    QByteArray first =
        ServerIdentity::derive(AccountKey, salt, Web1.address, Web1.keyMaterial).digest.toHex();
    QByteArray second =
        ServerIdentity::derive(AccountKey, salt, Web2.address, Web2.keyMaterial).digest.toHex();
    QByteArray firstKey = KeyA, secondKey = KeyB;
    // Which name sorts first depends on the salt, so the expected order is worked out here, and
    // each key moves along with its name.
    if (second < first) {
        std::swap(first, second);
        std::swap(firstKey, secondKey);
    }
    QCOMPARE(lines[2],
             "pin " + first + " sha256//" + firstKey.toBase64() + " 2027-01-03T14:05:06Z");
    QCOMPARE(lines[3],
             "pin " + second + " sha256//" + secondKey.toBase64() + " 2027-01-03T14:05:06Z");
    QVERIFY(!bytes.contains("KEY-1"));
    QVERIFY(!bytes.contains("panel.example"));

    const CertificatePins again(folder.path(), AccountKey);
    QVERIFY(again.readProblem().isEmpty());
    QCOMPARE(again.pinOf(Web1)->spkiSha256, KeyA);
    QCOMPARE(again.pinOf(Web1)->trustedAt, Trusted);
    QCOMPARE(again.pinOf(Web1)->pinnedKeyOption(), "sha256//" + KeyA.toBase64());
    QCOMPARE(again.pinOf(Web2)->spkiSha256, KeyB);
    // Another address or another API key is another server.
    QVERIFY(!again.pinOf(ServerKey{"https://panel.example/", "KEY-1"}));
    QVERIFY(!again.pinOf(ServerKey{Web1.address, "KEY-3"}));

    // A pin removed is gone from the file; the other stays.
    CertificatePins edited(folder.path(), AccountKey);
    QVERIFY(edited.unpin(Web1));
    // The second call returns false because the pin is already gone.
    QVERIFY(!edited.unpin(Web1));
    QVERIFY(edited.save(&error));
    const CertificatePins last(folder.path(), AccountKey);
    QVERIFY(!last.pinOf(Web1));
    QCOMPARE(last.pinOf(Web2)->spkiSha256, KeyB);
    // The leading newline counts only lines that start with the word; the salt line above
    // guarantees there is one before the first pin.
    QCOMPARE(readFile(last.filePath()).count("\npin "), 1);
}

// Most rows damage one line and keep a good pin for Web2 after it, showing that a bad line costs
// only itself. Line numbers start at 1 and include the salt line.
void CertificatePinsTest::ignoresWhatIsNotExactlyAPin_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("web1Pinned");
    QTest::addColumn<bool>("web2Pinned");
    QTest::addColumn<QString>("badLines");  // the line numbers the problem names; empty: none

    const QByteArray good1 = pinLine(Web1, KeyA);
    const QByteArray good2 = pinLine(Web2, KeyB);
    QTest::newRow("as written, with Windows line ends and comments")
        << QByteArray("# mine\r\n" + SaltLine + "\n" + good1 + good2).replace("\n", "\r\n") << true
        << true << QString();
    QTest::newRow("a pin before any salt")
        << good1 + SaltLine + good2 << false << true << QStringLiteral("1");
    QTest::newRow("no salt at all") << good1 + good2 << false << false << QStringLiteral("1, 2");
    QTest::newRow("short salt") << "salt " + Salt.toHex().left(62) + "\n" + good1 << false << false
                                << QStringLiteral("1, 2");
    QTest::newRow("a second salt") << SaltLine + good1 + "salt " + QByteArray(64, '0') + "\n"
                                   << true << false << QStringLiteral("3");
    QTest::newRow("upper-case server name")
        << SaltLine + good1.left(10).toUpper() + good1.mid(10) + good2 << false << true
        << QStringLiteral("2");
    // 31 bytes encode to 44 base64 characters just as 32 do, so only the decoded length gives this
    // key away.
    QTest::newRow("key of 31 bytes")
        << SaltLine + pinLine(Web1, KeyA.left(31)) + good2 << false << true << QStringLiteral("2");
    QTest::newRow("key without its prefix")
        << SaltLine + QByteArray(good1).replace("sha256//", "") + good2 << false << true
        << QStringLiteral("2");
    // Qt's default base64 decoding skips characters outside the alphabet, which would turn this
    // back into the good key; the line must be refused all the same.
    QTest::newRow("key not base64")
        << SaltLine + QByteArray(good1).replace("sha256//", "sha256//!") + good2 << false << true
        << QStringLiteral("2");
    QTest::newRow("local time") << SaltLine + pinLine(Web1, KeyA, "2027-01-03T14:05:06") + good2
                                << false << true << QStringLiteral("2");
    // The newline is cut off first so that the extra word lands on the pin's own line.
    QTest::newRow("another word at the end")
        << SaltLine + good1.chopped(1) + " trust-always\n" + good2 << false << true
        << QStringLiteral("2");
    QTest::newRow("two blanks") << SaltLine + QByteArray(good1).replace(" sha", "  sha") + good2
                                << false << true << QStringLiteral("2");
    QTest::newRow("one server pinned twice")
        << SaltLine + good1 + good2 + pinLine(Web1, KeyB) << false << true << QStringLiteral("4");
    QTest::newRow("a NUL inside") << SaltLine + good1.left(20) + '\0' + good1.mid(20) + good2
                                  << false << true << QStringLiteral("2");
    // The length is given because the data ends in NULs, which would otherwise cut it short. Its
    // two newlines make three bad lines.
    QTest::newRow("not text at all")
        << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << false << false << QStringLiteral("1, 2, 3");
}

void CertificatePinsTest::ignoresWhatIsNotExactlyAPin()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, web1Pinned);
    QFETCH(bool, web2Pinned);
    QFETCH(QString, badLines);
    QTemporaryDir folder;
    QVERIFY(writeFile(folder.filePath(CertificatePins::FileName), file));

    const CertificatePins pins(folder.path(), AccountKey);
    QCOMPARE(pins.pinOf(Web1).has_value(), web1Pinned);
    QCOMPARE(pins.pinOf(Web2).has_value(), web2Pinned);
    if (web1Pinned)
        QCOMPARE(pins.pinOf(Web1)->spkiSha256, KeyA);
    if (badLines.isEmpty()) {
        QVERIFY2(pins.readProblem().isEmpty(), qPrintable(pins.readProblem()));
    } else {
        QVERIFY(pins.readProblem().contains(pins.filePath()));
        QVERIFY2(pins.readProblem().contains(QStringLiteral("(line %1)").arg(badLines)),
                 qPrintable(pins.readProblem()));
    }
}

void CertificatePinsTest::readsNoFileOthersCouldWrite()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(CertificatePins::FileName);
    const QByteArray good = SaltLine + pinLine(Web1, KeyA);
    QVERIFY(writeFile(path, good));
    // The same bytes are accepted first, so the refusals below can only come from the permissions
    // or the link.
    QVERIFY(CertificatePins(folder.path(), AccountKey).pinOf(Web1));

    // Group- or world-writable: not read at all.
    for (const auto others : {QFileDevice::WriteGroup, QFileDevice::WriteOther}) {
        // This replaces the whole permission set, so each round tests one write bit alone.
        QVERIFY(
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | others));
        const CertificatePins pins(folder.path(), AccountKey);
        QVERIFY(!pins.pinOf(Web1));
        QVERIFY(pins.readProblem().contains(QStringLiteral("other accounts could have written")));
    }

    // A link to a file of good pins elsewhere: not followed.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("keys"));
    QVERIFY(writeFile(target, good));
    // QFile::link() does not overwrite an existing name, so the plain file has to go first.
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(target, path));
    const CertificatePins linked(folder.path(), AccountKey);
    QVERIFY(!linked.pinOf(Web1));
    QVERIFY(linked.readProblem().contains(QStringLiteral("not a plain file")));
}

void CertificatePinsTest::namesAreKeyedWithTheAccountKey()
{
    QTemporaryDir folder;
    QVERIFY(writeFile(folder.filePath(CertificatePins::FileName), SaltLine + pinLine(Web1, KeyA)));
    QVERIFY(CertificatePins(folder.path(), AccountKey).pinOf(Web1));
    // Another account's key (a copied data folder): the same line names no server of its.
    QVERIFY(!CertificatePins(folder.path(), QByteArray(32, '\x3d')).pinOf(Web1));
    // Without a key nothing is read, and nothing can be pinned.
    CertificatePins keyless(folder.path(), QByteArray());
    QVERIFY(!keyless.canPin());
    QVERIFY(!keyless.pinOf(Web1));
    // Pinning without a key is silently ignored, so callers have to ask canPin() to know
    // beforehand.
    keyless.pin(Web2, KeyB, Trusted);
    QVERIFY(!keyless.pinOf(Web2));
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(CertificatePinsTest)
#include "tst_certificate_pins.moc"
