/*
 * Checks how a user's key file is created, read, replaced when damaged and refused when it is no
 * plain file, and that protected text reads back only with the key that made it. Test bodies run
 * inside a fresh isolated home held in m_home, so the key file is there only after a body writes
 * it or calls KeyProtection::forWriting(). That call makes a missing key and throws KeyFileError
 * when it cannot use what it finds; forReading() returns an empty optional and a reason instead.
 * The last tests cover ensurePrivateFolder() on new, too open, linked and blocked paths.
 */
#include "storage/settings/KeyProtection.h"
#include "util/OwnFolder.h"
#include "tests/storage/SettingsTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

#include <future>
#include <memory>
#include <vector>

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name without that ending then runs once per row.
class KeyProtectionTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstProtectCreatesPrivateKeyFileOutsideSettingsFolder();
    void protectedTextIsPrefixedBase64AndReadsBack_data();
    void protectedTextIsPrefixedBase64AndReadsBack();
    void emptyValueStaysEmpty();
    void sameValueProtectsDifferentlyEachTime();
    void existingKeyFileIsUsedAndKept();
    void otherKeyCannotUnprotect();
    void derivedKeyFollowsTheKeyFileAlone();
    void unprotectRefusesDamagedOrPlainText_data();
    void unprotectRefusesDamagedOrPlainText();
    void readingWithoutKeyFileCreatesNothing();
    void damagedKeyFileIsMovedAsideForANewOne_data();
    void damagedKeyFileIsMovedAsideForANewOne();
    void keyFileThatIsNoPlainFileIsRefused_data();
    void keyFileThatIsNoPlainFileIsRefused();
    void widenedKeyFilePermissionsAreNarrowed();
    void concurrentFirstUsesAgreeOnOneKey();
    void privateFolderIsCreatedOrNarrowed();
    void privateFolderIsNotChangedThroughALink();
    void privateFolderRefusesAFile();

private:
    // Replaced before each test and each data row, so no key file or folder mode carries over from
    // one body to the next.
    std::unique_ptr<IsolatedHome> m_home;
};

void KeyProtectionTest::init()
{
    m_home = std::make_unique<IsolatedHome>();
    // A failed check in init() keeps the test body from running, so no body works with an unusable
    // home.
    QVERIFY(m_home->isValid());
}

void KeyProtectionTest::cleanup()
{
    // Dropped here rather than in the test body, because a failed QVERIFY returns early and would
    // skip any tidying at its end.
    m_home.reset();
}

void KeyProtectionTest::firstProtectCreatesPrivateKeyFileOutsideSettingsFolder()
{
    const QString path = KeyProtection::keyFilePath();
    QVERIFY2(path.startsWith(m_home->path()), qPrintable(path));
    QCOMPARE(path, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                       + QStringLiteral("/MyQuelvoVM/secret.key"));
    // The trailing slash makes the prefix test match this exact folder; a sibling whose name
    // merely begins the same way would not count. With the key elsewhere, a copy of the settings
    // folder alone does not contain it.
    const QString settingsFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/MyQuelvoVM/");
    QVERIFY(!path.startsWith(settingsFolder));
    // Asking for the path must not create anything: the file appears only with the forWriting()
    // call below.
    QVERIFY(!QFileInfo::exists(path));

    const KeyProtection protection = KeyProtection::forWriting();
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(QFileInfo(path).size(), qint64(KeyProtection::KeySize));
    QCOMPARE(modeBits(path), 0600u);
    QCOMPARE(modeBits(QFileInfo(path).absolutePath()), 0700u);
    // Nothing but the key is left behind in its folder.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("secret.key")});
}

void KeyProtectionTest::protectedTextIsPrefixedBase64AndReadsBack_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("ordinary key") << QByteArrayLiteral("5TQ2-AB9X-ZZ71");
    QTest::newRow("one byte") << QByteArrayLiteral("x");
    QTest::newRow("markup and line break") << QByteArrayLiteral("a<b>&\r\nc</Key>");
    // Eight bytes: one for p, two for \xc3\xa4, two for ss and three for \xe2\x82\xac. That just
    // reaches the size from which the test also looks for the plain text in the result.
    QTest::newRow("utf-8 text") << QByteArray("p\xc3\xa4ss\xe2\x82\xac");
    QTest::newRow("long") << QByteArray(5000, 'k');
}

// Protects and unprotects with one object, then again with a second one from forReading(). The
// second pass works only if the key really reached the file and did not just live in the first
// object.
void KeyProtectionTest::protectedTextIsPrefixedBase64AndReadsBack()
{
    QFETCH(QByteArray, plain);
    const KeyProtection protection = KeyProtection::forWriting();
    const QString text = protection.protect(plain);
    static const QRegularExpression form(QStringLiteral("^qvm1:[A-Za-z0-9+/]+=*$"));
    QVERIFY2(form.match(text).hasMatch(), qPrintable(text));
    QVERIFY(KeyProtection::isProtected(text));
    if (plain.size() >= 8)  // short texts turn up in random base64 by chance
        QVERIFY(!text.contains(QString::fromLatin1(plain)));
    QCOMPARE(protection.unprotect(text), std::optional<QByteArray>(plain));

    const std::optional<KeyProtection> reader = KeyProtection::forReading();
    QVERIFY(reader);
    QCOMPARE(reader->unprotect(text), std::optional<QByteArray>(plain));
}

// An empty value gets no prefix and no ciphertext, so code that stores it must not expect
// isProtected() to be true for each result of protect().
void KeyProtectionTest::emptyValueStaysEmpty()
{
    const KeyProtection protection = KeyProtection::forWriting();
    QCOMPARE(protection.protect(QByteArray()), QString());
    QVERIFY(!KeyProtection::isProtected(QString()));
}

// Since equal values give different texts, comparing two protected texts cannot tell whether the
// value changed; both have to be unprotected first.
void KeyProtectionTest::sameValueProtectsDifferentlyEachTime()
{
    const KeyProtection protection = KeyProtection::forWriting();
    const QString first = protection.protect("secret");
    const QString second = protection.protect("secret");
    QVERIFY(first != second);
    QCOMPARE(protection.unprotect(first), protection.unprotect(second));
}

// A key of the right size that is already there is adopted by forWriting(), not replaced. The
// swaps below also show that each forReading() call takes the key from the file as it is then, so
// a key cached for the whole process would break this test.
void KeyProtectionTest::existingKeyFileIsUsedAndKept()
{
    const QString path = KeyProtection::keyFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray known(KeyProtection::KeySize, '\x42');
    QVERIFY(writeFile(path, known));

    const QString text = KeyProtection::forWriting().protect("value");
    QCOMPARE(fileBytes(path), known);

    // Only the key in the file unlocks it: another key fails, the same key again works.
    QVERIFY(writeFile(path, QByteArray(KeyProtection::KeySize, '\x43')));
    QVERIFY(!KeyProtection::forReading()->unprotect(text));
    QVERIFY(writeFile(path, known));
    QCOMPARE(KeyProtection::forReading()->unprotect(text), std::optional<QByteArray>("value"));
}

void KeyProtectionTest::otherKeyCannotUnprotect()
{
    const QString text = KeyProtection::forWriting().protect("value");
    // Without the file, forWriting() makes a new key instead of failing, and text protected under
    // the old one can no longer be read.
    QVERIFY(QFile::remove(KeyProtection::keyFilePath()));
    const KeyProtection other = KeyProtection::forWriting();
    QVERIFY(!other.unprotect(text));
}

void KeyProtectionTest::derivedKeyFollowsTheKeyFileAlone()
{
    const QString path = KeyProtection::keyFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray known(KeyProtection::KeySize, '\x42');
    QVERIFY(writeFile(path, known));
    // Takes the derived key through forReading() first and through forWriting() below, since both
    // ways of loading must lead to the same result for one purpose.
    const QByteArray derived =
        KeyProtection::forReading()->derivedKey(KeyProtection::Purpose::HistoryIdentity);
    QCOMPARE(derived.size(), KeyProtection::DerivedKeySize);
    // The same key file gives the same key; it is not the file's key itself.
    QCOMPARE(KeyProtection::forWriting().derivedKey(KeyProtection::Purpose::HistoryIdentity),
             derived);
    QVERIFY(derived != known);
    QCOMPARE(fileBytes(path), known);
    // Another key file gives another key.
    QVERIFY(writeFile(path, QByteArray(KeyProtection::KeySize, '\x43')));
    QVERIFY(KeyProtection::forReading()->derivedKey(KeyProtection::Purpose::HistoryIdentity)
            != derived);
}

void KeyProtectionTest::unprotectRefusesDamagedOrPlainText_data()
{
    QTest::addColumn<QString>("text");
    const KeyProtection protection = KeyProtection::forWriting();
    const QString good = protection.protect("value");
    // mid(5) cuts off the five characters of "qvm1:", leaving the base64 part to decode into raw
    // bytes.
    QByteArray box = QByteArray::fromBase64(good.mid(5).toLatin1());
    // XOR with 1 flips only the lowest bit of the last byte, so length and base64 form stay valid
    // and only the content differs.
    box[box.size() - 1] = char(box.at(box.size() - 1) ^ 1);

    QTest::newRow("plain text") << QStringLiteral("value");
    QTest::newRow("prefix only") << QStringLiteral("qvm1:");
    QTest::newRow("not base64") << QStringLiteral("qvm1:@@@@");
    QTest::newRow("too short") << QStringLiteral("qvm1:")
                                      + QString::fromLatin1(QByteArray(20, 'a').toBase64());
    QTest::newRow("cut short") << good.left(good.size() - 8);
    QTest::newRow("one bit changed")
        << QStringLiteral("qvm1:") + QString::fromLatin1(box.toBase64());
    // QByteArray::fromBase64() skips characters outside its alphabet by default, so a lenient
    // decode would drop this letter and see the good text again.
    QTest::newRow("non-ascii") << good + QStringLiteral("\u00e9");
}

void KeyProtectionTest::unprotectRefusesDamagedOrPlainText()
{
    QFETCH(QString, text);
    QVERIFY(!KeyProtection::forWriting().unprotect(text));
}

void KeyProtectionTest::readingWithoutKeyFileCreatesNothing()
{
    QString whyNot;
    QVERIFY(!KeyProtection::forReading(&whyNot));
    QCOMPARE(whyNot, QStringLiteral("This user's key file \"%1\" is missing.")
                         .arg(KeyProtection::keyFilePath()));
    // Looks for the folder, not just the file: reading must leave no trace at all, and without the
    // folder there can be no file in it.
    QVERIFY(!QFileInfo::exists(QFileInfo(KeyProtection::keyFilePath()).absolutePath()));
}

void KeyProtectionTest::damagedKeyFileIsMovedAsideForANewOne_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("short") << QByteArray("short");
    QTest::newRow("empty") << QByteArray();
    // One byte over the size catches a reader that takes the first KeySize bytes and never notices
    // the rest.
    QTest::newRow("one byte too long") << QByteArray(KeyProtection::KeySize + 1, '\x42');
}

// Reading only reports the damage, while writing renames the file to "secret.key.damaged" and
// makes a new key. Finding the old content unchanged under that name also shows that the earlier
// read did not touch it.
void KeyProtectionTest::damagedKeyFileIsMovedAsideForANewOne()
{
    QFETCH(QByteArray, content);
    const QString path = KeyProtection::keyFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(writeFile(path, content));
    QString whyNot;
    QVERIFY(!KeyProtection::forReading(&whyNot));
    QCOMPARE(whyNot, QStringLiteral("This user's key file \"%1\" is damaged.").arg(path));

    const KeyProtection protection = KeyProtection::forWriting();
    QCOMPARE(fileBytes(path + QStringLiteral(".damaged")), content);
    QCOMPARE(QFileInfo(path).size(), qint64(KeyProtection::KeySize));
    QCOMPARE(KeyProtection::forReading()->unprotect(protection.protect("v")),
             std::optional<QByteArray>("v"));
}

void KeyProtectionTest::keyFileThatIsNoPlainFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    const QString link = QStringLiteral("it is a symbolic link, which is not followed for safety");
    QTest::newRow("link to a usable key") << QStringLiteral("link") << link;
    // An existence check that follows links reports this one as missing, and creating the key
    // would then write to wherever the link points.
    QTest::newRow("link to nothing") << QStringLiteral("dangling link") << link;
    // Opening a pipe for reading would wait for a writer for ever.
    QTest::newRow("named pipe") << QStringLiteral("pipe")
                                << QStringLiteral("it is not a plain file");
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("it is not a plain file");
}

void KeyProtectionTest::keyFileThatIsNoPlainFileIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString path = KeyProtection::keyFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QString elsewhere = m_home->path() + QStringLiteral("/elsewhere.key");
    const QByteArray key(KeyProtection::KeySize, '\x42');
    if (kind == QStringLiteral("link")) {
        QVERIFY(writeFile(elsewhere, key));
        QVERIFY(QFile::link(elsewhere, path));
    } else if (kind == QStringLiteral("dangling link")) {
        // The target is deliberately not created, so the link points to nothing.
        QVERIFY(QFile::link(elsewhere, path));
    } else if (kind == QStringLiteral("pipe")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QVERIFY(QDir().mkdir(path));
    }

    QString whyNot;
    QVERIFY(!KeyProtection::forReading(&whyNot));
    QCOMPARE(
        whyNot,
        QStringLiteral("This user's key file \"%1\" could not be read: %2.").arg(path, reason));
    // forWriting() returns a plain object and has no empty result to give, so refusal arrives as
    // an exception. Its wording differs slightly from the reason forReading() hands out.
    try {
        KeyProtection::forWriting();
        QFAIL("no error raised");
    } catch (const KeyFileError &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("The key file \"%1\" could not be read: %2").arg(path, reason));
    }
    // Left as it was found.
    QVERIFY(QFileInfo::exists(path) || QFileInfo(path).isSymLink());
    if (kind == QStringLiteral("link"))
        QCOMPARE(fileBytes(elsewhere), key);
    if (kind == QStringLiteral("dangling link"))
        QVERIFY(!QFileInfo::exists(elsewhere));
}

void KeyProtectionTest::widenedKeyFilePermissionsAreNarrowed()
{
    const QString text = KeyProtection::forWriting().protect("v");
    const QString path = KeyProtection::keyFilePath();
    // Owner read and write give 0600, group read adds 0040 and other read adds 0004, which makes
    // 0644.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                            | QFile::ReadOther));
    QCOMPARE(modeBits(path), 0644u);
    // Even the reading side changes the mode: it still accepts the key and narrows the file to
    // 0600 on the way.
    QVERIFY(KeyProtection::forReading()->unprotect(text));
    QCOMPARE(modeBits(path), 0600u);
}

void KeyProtectionTest::concurrentFirstUsesAgreeOnOneKey()
{
    for (int round = 0; round < 5; ++round) {
        // The result is ignored because the first round has no file to remove. Later rounds delete
        // the previous key so that the eight tasks race to create one again.
        QFile::remove(KeyProtection::keyFilePath());
        std::vector<std::future<QString>> results;
        // std::launch::async gives each task its own thread; a deferred task would run only at
        // get(), one after another, with no race. If a check below fails, destroying the futures
        // still waits for the tasks, so none outlives the test.
        for (int i = 0; i < 8; ++i)
            results.push_back(std::async(
                std::launch::async, [] { return KeyProtection::forWriting().protect("shared"); }));
        for (auto &result : results) {
            const QString text = result.get();
            // Every writer ended up with the key that stayed in the file.
            QCOMPARE(KeyProtection::forReading()->unprotect(text),
                     std::optional<QByteArray>("shared"));
        }
        // A thread that took a half-written key for a damaged one would leave "secret.key.damaged"
        // here, and a forgotten temporary file would show up too.
        QCOMPARE(QDir(QFileInfo(KeyProtection::keyFilePath()).absolutePath())
                     .entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("secret.key")});
    }
}

void KeyProtectionTest::privateFolderIsCreatedOrNarrowed()
{
    // Neither a nor b exists yet, so the missing parents must be created as well, and the trailing
    // slash must be accepted.
    const QString nested = m_home->path() + QStringLiteral("/a/b/MyQuelvoVM/");
    QVERIFY(ensurePrivateFolder(nested));
    QVERIFY(QFileInfo(nested).isDir());
    QCOMPARE(modeBits(nested), 0700u);

    const QString open = m_home->path() + QStringLiteral("/open");
    QVERIFY(QDir().mkdir(open));
    // Owner rights give 0700, and read plus execute for others add 0005, so the folder starts at
    // 0705 and must end at 0700.
    QVERIFY(QFile::setPermissions(open, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                            | QFile::ReadOther | QFile::ExeOther));
    QVERIFY(ensurePrivateFolder(open));
    QCOMPARE(modeBits(open), 0700u);
}

void KeyProtectionTest::privateFolderIsNotChangedThroughALink()
{
    // A link to a folder of this user is used as it is: its target keeps its permissions.
    const QString target = m_home->path() + QStringLiteral("/shared-target");
    QVERIFY(QDir().mkdir(target));
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              | QFile::ReadOther | QFile::ExeOther));
    const QString link = m_home->path() + QStringLiteral("/linked");
    QVERIFY(QFile::link(target, link));
    // Success therefore does not promise mode 0700: behind a link the folder stays at 0705.
    QVERIFY(ensurePrivateFolder(link));
    QCOMPARE(modeBits(target), 0705u);
}

void KeyProtectionTest::privateFolderRefusesAFile()
{
    const QString file = m_home->path() + QStringLiteral("/plain-file");
    QVERIFY(writeFile(file, "x"));
    QVERIFY(!ensurePrivateFolder(file));
    // Nothing can be created beneath a plain file, and this too must come back as false.
    QVERIFY(!ensurePrivateFolder(file + QStringLiteral("/below")));
}

// Supplies a main() with a QCoreApplication, so no display is needed. The moc include follows
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(KeyProtectionTest)
#include "tst_key_protection.moc"
