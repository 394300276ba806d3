/*
 * Checks how the address option is parsed and when a token file is accepted. Both parts run from
 * tables in which a refused input also has to produce a helpful message: the address error quotes
 * the input and shows the expected form, and the token error names the path and the reason. The
 * token tests create real files, folders and links with exact modes, because the outcome depends
 * on what the file system reports.
 */
#include "metrics/MetricsAddress.h"
#include "metrics/TokenFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// How the user says where the page is served and with which token.
class MetricsOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void readsAddresses_data();
    void readsAddresses();
    void tokenFileOnlyItsOwnerCanUse_data();
    void tokenFileOnlyItsOwnerCanUse();
    void tokenFileOfAnotherUserIsRefused();
};

// In the rows that are not valid, the address, port and loopback columns are mere fillers:
// readsAddresses() returns before it compares them.
void MetricsOptionsTest::readsAddresses_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("IPv4 loopback")
        << "127.0.0.1:9787" << true << QByteArray("127.0.0.1") << 9787 << true;
    QTest::newRow("other loopback")
        << "127.8.0.1:80" << true << QByteArray("127.8.0.1") << 80 << true;
    // This address means all interfaces, so it must not pass for loopback although it includes it.
    QTest::newRow("any IPv4") << "0.0.0.0:9787" << true << QByteArray("0.0.0.0") << 9787 << false;
    QTest::newRow("LAN") << "192.168.1.5:9100" << true << QByteArray("192.168.1.5") << 9100
                         << false;
    QTest::newRow("IPv6 loopback") << "[::1]:9787" << true << QByteArray("::1") << 9787 << true;
    QTest::newRow("IPv6 any") << "[::]:9787" << true << QByteArray("::") << 9787 << false;
    // The address comes back in its short form, whatever way it was written.
    QTest::newRow("IPv6 written long")
        << "[0:0:0:0:0:0:0:1]:1" << true << QByteArray("::1") << 1 << true;
    QTest::newRow("port 0 picks one")
        << "127.0.0.1:0" << true << QByteArray("127.0.0.1") << 0 << true;
    QTest::newRow("no port") << "127.0.0.1" << false << QByteArray() << 0 << false;
    QTest::newRow("empty port") << "127.0.0.1:" << false << QByteArray() << 0 << false;
    // One above 65535, the largest port; cut to 16 bits it would turn into 0, which is a valid
    // choice here.
    QTest::newRow("port too large") << "127.0.0.1:65536" << false << QByteArray() << 0 << false;
    // Many number parsers accept a leading plus, so this row asks for digits only.
    QTest::newRow("signed port") << "127.0.0.1:+80" << false << QByteArray() << 0 << false;
    QTest::newRow("host name") << "localhost:9787" << false << QByteArray() << 0 << false;
    // Without brackets it is unclear where the address ends and the port begins.
    QTest::newRow("IPv6 without brackets") << "::1:9787" << false << QByteArray() << 0 << false;
    QTest::newRow("IPv4 in brackets") << "[127.0.0.1]:9787" << false << QByteArray() << 0 << false;
    QTest::newRow("scope") << "[fe80::1%eth0]:9787" << false << QByteArray() << 0 << false;
    QTest::newRow("only port") << ":9787" << false << QByteArray() << 0 << false;
    QTest::newRow("empty") << "" << false << QByteArray() << 0 << false;
}

void MetricsOptionsTest::readsAddresses()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    MetricsAddress address;
    QString error;
    QCOMPARE(MetricsAddress::parse(text, &address, &error), valid);
    if (!valid) {
        // For the empty input this looks for a pair of quotes with nothing between them.
        QVERIFY2(error.contains(u'"' + text + u'"') && error.contains(u"ADDRESS:PORT"),
                 qPrintable(error));
        return;
    }
    QVERIFY(error.isEmpty());
    QTEST(address.address, "address");
    QTEST(int(address.port), "port");
    QTEST(address.isLoopback, "loopback");
}

// Modes are octal, and an empty why marks a row that must be accepted.
void MetricsOptionsTest::tokenFileOnlyItsOwnerCanUse_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("kind");      // "file", "link", "folder", "missing"
    QTest::addColumn<QByteArray>("token");  // empty: refused
    QTest::addColumn<QString>("why");
    QTest::newRow("owner only") << QByteArray("s3cret-Token\n") << 0600 << "file"
                                << QByteArray("s3cret-Token") << QString();
    // Only the first line counts, and it is trimmed at both ends: "  tok en \r" becomes "tok en"
    // with the inner space kept. Mode 0400 shows that the owner need not be able to write the
    // file.
    QTest::newRow("read-only, CR LF, spaces") << QByteArray("  tok en \r\nsecond line\n") << 0400
                                              << "file" << QByteArray("tok en") << QString();
    QTest::newRow("no line end") << QByteArray("abc") << 0600 << "file" << QByteArray("abc")
                                 << QString();
    // One extra permission bit for group or others is enough for a refusal, be it reading as here
    // and in the next row or writing as in the one after.
    QTest::newRow("group can read") << QByteArray("abc\n") << 0640 << "file" << QByteArray()
                                    << "can be read or written by others";
    QTest::newRow("others can read") << QByteArray("abc\n") << 0604 << "file" << QByteArray()
                                     << "can be read or written by others";
    QTest::newRow("others can write") << QByteArray("abc\n") << 0602 << "file" << QByteArray()
                                      << "can be read or written by others";
    QTest::newRow("empty") << QByteArray("") << 0600 << "file" << QByteArray() << "holds no token";
    // The token is not looked for on later lines, so "abc" on the second line does not help.
    QTest::newRow("empty first line")
        << QByteArray("\nabc\n") << 0600 << "file" << QByteArray() << "holds no token";
    QTest::newRow("too large") << QByteArray(5000, 'a') << 0600 << "file" << QByteArray()
                               << "too large";
    // The target alone would be accepted, so the refusal is due to the link itself.
    QTest::newRow("link to a good file")
        << QByteArray("abc\n") << 0600 << "link" << QByteArray() << "symbolic link";
    QTest::newRow("folder") << QByteArray() << 0700 << "folder" << QByteArray()
                            << "not a regular file";
    QTest::newRow("missing") << QByteArray() << 0600 << "missing" << QByteArray()
                             << "cannot be opened";
}

void MetricsOptionsTest::tokenFileOnlyItsOwnerCanUse()
{
    QFETCH(QByteArray, content);
    QFETCH(int, mode);
    QFETCH(QString, kind);
    QFETCH(QString, why);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString real = dir.filePath(QStringLiteral("token"));
    QString path = real;
    if (kind == u"folder") {
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("token")));
        // Set explicitly, because the mode given at creation is subject to the umask.
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), mode_t(mode)), 0);
    } else if (kind != u"missing") {
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // Comes after writing, since a file with mode 0400 could not be opened for writing by an
        // ordinary user.
        QCOMPARE(::chmod(QFile::encodeName(real).constData(), mode_t(mode)), 0);
    }
    // The real file was made above with the row's mode; only the path handed to read() changes,
    // and the message has to name that path.
    if (kind == u"link") {
        path = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(real, path));
    }
    QByteArray token;
    QString error;
    const bool read = TokenFile::read(path, &token, &error);
    QCOMPARE(read, why.isEmpty());
    if (read) {
        QTEST(token, "token");
    } else {
        // A refusal must not leave part of a token behind for the caller.
        QVERIFY(token.isEmpty());
        QVERIFY2(error.contains(why) && error.contains(path), qPrintable(error));
        // The message never quotes the file's content.
        QVERIFY(content.isEmpty() || !error.contains(QString::fromUtf8(content.trimmed())));
    }
}

void MetricsOptionsTest::tokenFileOfAnotherUserIsRefused()
{
    // Ordinary users cannot give files away, so the test is skipped for them and not failed.
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    const passwd *nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("token"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("abc\n");
    file.close();
    // With content and mode both acceptable, the owner is the only reason left for the refusal.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    QByteArray token;
    QString error;
    QVERIFY(!TokenFile::read(path, &token, &error));
    QVERIFY2(error.contains(u"belongs to another user"), qPrintable(error));
}

QTEST_GUILESS_MAIN(MetricsOptionsTest)
#include "tst_metrics_options.moc"
