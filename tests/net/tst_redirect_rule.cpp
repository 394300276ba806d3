#include "net/RedirectRule.h"

#include <QTest>

namespace {

using Kind = RedirectVerdict::Kind;

const QByteArray Api = "http://127.0.0.1:8080/api/client/command.php";
const QByteArray SecureApi = "https://panel.example.net/api/client/command.php";

}  // namespace

class RedirectRuleTest : public QObject {
    Q_OBJECT
private slots:
    void judgesRedirect_data();
    void judgesRedirect();
};

void RedirectRuleTest::judgesRedirect_data()
{
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("target");   // the address that would be asked, or as received
    QTest::addColumn<QByteArray>("movedTo");  // only for Elsewhere

    // Followed: the same host and port, or the same host from http to https.
    QTest::newRow("same place, absolute")
        << Api << QByteArray("http://127.0.0.1:8080/new/api/client/command.php") << Kind::Follow
        << QByteArray("http://127.0.0.1:8080/new/api/client/command.php") << QByteArray();
    QTest::newRow("same place, relative path")
        << Api << QByteArray("/panel/api/client/command.php") << Kind::Follow
        << QByteArray("http://127.0.0.1:8080/panel/api/client/command.php") << QByteArray();
    QTest::newRow("same place, relative to the folder")
        << Api << QByteArray("command2.php?x=1") << Kind::Follow
        << QByteArray("http://127.0.0.1:8080/api/client/command2.php?x=1") << QByteArray();
    QTest::newRow("same place, scheme-relative")
        << Api << QByteArray("//127.0.0.1:8080/b") << Kind::Follow
        << QByteArray("http://127.0.0.1:8080/b") << QByteArray();
    QTest::newRow("host name in other letter case")
        << SecureApi << QByteArray("https://PANEL.Example.NET/x") << Kind::Follow
        << QByteArray("https://PANEL.Example.NET/x") << QByteArray();
    QTest::newRow("default port written out")
        << SecureApi << QByteArray("https://panel.example.net:443/x") << Kind::Follow
        << QByteArray("https://panel.example.net:443/x") << QByteArray();
    QTest::newRow("short form of the same address")
        << Api << QByteArray("http://127.1:8080/x") << Kind::Follow
        << QByteArray("http://127.0.0.1:8080/x") << QByteArray();
    QTest::newRow("http to https, same host and port")
        << Api << QByteArray("https://127.0.0.1:8080/api/client/command.php") << Kind::Follow
        << QByteArray("https://127.0.0.1:8080/api/client/command.php") << QByteArray();
    QTest::newRow("http to https, same host, its own port")
        << QByteArray("http://panel.example.net/api/client/command.php")
        << QByteArray("https://panel.example.net/api/client/command.php") << Kind::Follow
        << QByteArray("https://panel.example.net/api/client/command.php") << QByteArray();
    QTest::newRow("space in the path is encoded")
        << Api << QByteArray("/a b/command.php") << Kind::Follow
        << QByteArray("http://127.0.0.1:8080/a%20b/command.php") << QByteArray();
    QTest::newRow("fragment left out") << Api << QByteArray("/x#part") << Kind::Follow
                                       << QByteArray("http://127.0.0.1:8080/x") << QByteArray();

    // Elsewhere: named as a base address where the path allows it.
    QTest::newRow("another port") << Api
                                  << QByteArray("http://127.0.0.1:9090/api/client/command.php")
                                  << Kind::Elsewhere
                                  << QByteArray("http://127.0.0.1:9090/api/client/command.php")
                                  << QByteArray("http://127.0.0.1:9090/");
    QTest::newRow("another host name for the same address")
        << Api << QByteArray("http://localhost:8080/api/client/command.php") << Kind::Elsewhere
        << QByteArray("http://localhost:8080/api/client/command.php")
        << QByteArray("http://localhost:8080/");
    QTest::newRow("another host, in a folder")
        << SecureApi << QByteArray("https://new.example.org/panel/api/client/command.php")
        << Kind::Elsewhere << QByteArray("https://new.example.org/panel/api/client/command.php")
        << QByteArray("https://new.example.org/panel/");
    QTest::newRow("another host, other path")
        << SecureApi << QByteArray("https://new.example.org/login") << Kind::Elsewhere
        << QByteArray("https://new.example.org/login")
        << QByteArray("https://new.example.org/login");
    QTest::newRow("another host, other query")
        << QByteArray("http://site.example/apps/check.php?app=A")
        << QByteArray("https://other.example/apps/check.php?app=B") << Kind::Elsewhere
        << QByteArray("https://other.example/apps/check.php?app=B")
        << QByteArray("https://other.example/apps/check.php?app=B");
    QTest::newRow("another host, same query")
        << QByteArray("http://site.example/apps/check.php?app=A")
        << QByteArray("https://other.example/apps/check.php?app=A") << Kind::Elsewhere
        << QByteArray("https://other.example/apps/check.php?app=A")
        << QByteArray("https://other.example/");
    QTest::newRow("scheme-relative to another host")
        << Api << QByteArray("//evil.example/api/client/command.php") << Kind::Elsewhere
        << QByteArray("http://evil.example/api/client/command.php")
        << QByteArray("http://evil.example/");
    QTest::newRow("space in the path of another host")
        << Api << QByteArray("http://evil.example/a b") << Kind::Elsewhere
        << QByteArray("http://evil.example/a%20b") << QByteArray("http://evil.example/a%20b");
    QTest::newRow("host with a trailing dot")
        << Api << QByteArray("http://127.0.0.1.:8080/api/client/command.php") << Kind::Elsewhere
        << QByteArray("http://127.0.0.1.:8080/api/client/command.php")
        << QByteArray("http://127.0.0.1.:8080/");
    QTest::newRow("user name in front of another host")
        << Api << QByteArray("http://127.0.0.1:8080@evil.example/") << Kind::Elsewhere
        << QByteArray("http://127.0.0.1:8080@evil.example/")
        << QByteArray("http://127.0.0.1:8080@evil.example/");
    QTest::newRow("https to https on another port")
        << SecureApi << QByteArray("https://panel.example.net:8443/api/client/command.php")
        << Kind::Elsewhere << QByteArray("https://panel.example.net:8443/api/client/command.php")
        << QByteArray("https://panel.example.net:8443/");

    // From https to plain http, whatever the host.
    QTest::newRow("https to http, same host")
        << SecureApi << QByteArray("http://panel.example.net/api/client/command.php")
        << Kind::Insecure << QByteArray("http://panel.example.net/api/client/command.php")
        << QByteArray();
    QTest::newRow("https to http, space in the path")
        << SecureApi << QByteArray("http://evil.example/a b") << Kind::Insecure
        << QByteArray("http://evil.example/a%20b") << QByteArray();

    // Neither http nor https.
    QTest::newRow("ftp") << Api << QByteArray("ftp://127.0.0.1/file") << Kind::NotHttp
                         << QByteArray("ftp://127.0.0.1/file") << QByteArray();
    QTest::newRow("file") << Api << QByteArray("file:///etc/passwd") << Kind::NotHttp
                          << QByteArray("file:///etc/passwd") << QByteArray();

    // What cannot be read is refused and named as received.
    const QList<QByteArray> unreadable{
        "http://[::1",
        "http://127.0.0.1:99999/",
        "http://127.0.0.1:80a/",
        "http://exa mple.com/",
        "http://127.0.0.1:8080/\x01",
        QByteArray("http://127.0.0.1:8080/a\0b", 25),
        "javascript:alert(1)",
        "https://:443/",
        "",
    };
    for (const QByteArray &location : unreadable) {
        QTest::addRow("unreadable \"%s\"", location.toPercentEncoding(":/[]").constData())
            << Api << location << Kind::Unreadable << location << QByteArray();
    }
    QTest::newRow("asked address unreadable")
        << QByteArray("not an address") << QByteArray("http://127.0.0.1:8080/") << Kind::Unreadable
        << QByteArray("http://127.0.0.1:8080/") << QByteArray();
}

void RedirectRuleTest::judgesRedirect()
{
    QFETCH(QByteArray, current);
    QFETCH(QByteArray, location);
    QFETCH(Kind, kind);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, movedTo);

    const RedirectVerdict verdict = judgeRedirect(current, location);
    QCOMPARE(verdict.kind, kind);
    QCOMPARE(verdict.target, target);
    QCOMPARE(verdict.movedTo, movedTo);
}

QTEST_GUILESS_MAIN(RedirectRuleTest)
#include "tst_redirect_rule.moc"
