/*
 * Checks the exact body text that BuildRequestBody makes from a key, a hash, a call, the wanted
 * data and a status switch. The rows fix the order of the parts (key, hash, action, the info
 * flags, then status) and the percent-encoding of key and hash.
 */
#include "core/QuelvoVM.h"

#include <QTest>

class RequestBodyTest : public QObject {
    Q_OBJECT
private slots:
    void buildsBodyExactly_data();
    void buildsBodyExactly();
};

// The data column holds the names of the wanted info parts run together without separators, as in
// "ipaddrhddmembw". Key, hash and expected body are bytes, so no text conversion can hide a
// difference.
void RequestBodyTest::buildsBodyExactly_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("hash");
    QTest::addColumn<int>("call");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("status");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray k = "K7x-Q", h = "h4sh_9";
    QTest::newRow("poll") << k << h << int(ApiCallInfo) << QByteArray("ipaddrhddmembw") << true
                          << QByteArray("key=K7x-Q&hash=h4sh_9&action=info&ipaddr=true&hdd=true"
                                        "&mem=true&bw=true&status=true");
    QTest::newRow("boot") << k << h << int(ApiCallBoot) << QByteArray() << true
                          << QByteArray("key=K7x-Q&hash=h4sh_9&action=boot&status=true");
    QTest::newRow("reboot") << k << h << int(ApiCallReboot) << QByteArray() << true
                            << QByteArray("key=K7x-Q&hash=h4sh_9&action=reboot&status=true");
    QTest::newRow("shutdown") << k << h << int(ApiCallShutdown) << QByteArray() << true
                              << QByteArray("key=K7x-Q&hash=h4sh_9&action=shutdown&status=true");
    QTest::newRow("status") << k << h << int(ApiCallStatus) << QByteArray() << true
                            << QByteArray("key=K7x-Q&hash=h4sh_9&action=status&status=true");
    // The names are found in any letter case and written in a fixed order, not in the order given:
    // "BWmem" becomes mem=true and then bw=true.
    QTest::newRow("info flags lower-cased, fixed order")
        << k << h << int(ApiCallInfo) << QByteArray("BWmem") << true
        << QByteArray("key=K7x-Q&hash=h4sh_9&action=info&mem=true&bw=true&status=true");
    QTest::newRow("info without data")
        << k << h << int(ApiCallInfo) << QByteArray() << true
        << QByteArray("key=K7x-Q&hash=h4sh_9&action=info&status=true");
    // Only an info call looks at the data; for boot the "hdd" leaves no trace in the body.
    QTest::newRow("boot ignores data")
        << k << h << int(ApiCallBoot) << QByteArray("hdd") << true
        << QByteArray("key=K7x-Q&hash=h4sh_9&action=boot&status=true");
    // Switched off, the status part is left out altogether and not sent as false.
    QTest::newRow("status part off")
        << k << h << int(ApiCallInfo) << QByteArray("ipaddrhddmembw") << false
        << QByteArray("key=K7x-Q&hash=h4sh_9&action=info&ipaddr=true&hdd=true&mem=true&bw=true");
    QTest::newRow("reboot status off") << k << h << int(ApiCallReboot) << QByteArray() << false
                                       << QByteArray("key=K7x-Q&hash=h4sh_9&action=reboot");
    // Letters, digits and the four marks "-", "_", "." and "~" are not encoded.
    QTest::newRow("ordinary key goes byte for byte")
        << QByteArray("AZaz09-_.~") << QByteArray("0123456789abcdef") << int(ApiCallBoot)
        << QByteArray() << false << QByteArray("key=AZaz09-_.~&hash=0123456789abcdef&action=boot");
    // Unencoded, this key would end at its "&" and add a second action, shutdown, to an info
    // request. A space becomes %20 and not "+", and a real "+" becomes %2B, so the two cannot be
    // confused.
    QTest::newRow("ampersand and equals are encoded")
        << QByteArray("a&action=shutdown") << QByteArray("x=y z+%") << int(ApiCallInfo)
        << QByteArray() << false
        << QByteArray("key=a%26action%3Dshutdown&hash=x%3Dy%20z%2B%25&action=info");
    // Encoding works on single bytes: the pair c3 a9 gives %C3%A9, and the lone e9, which is not
    // valid UTF-8, still passes as %E9.
    QTest::newRow("non-ASCII bytes are encoded")
        << QByteArray("\xc3\xa9t\xe9") << QByteArray() << int(ApiCallBoot) << QByteArray() << false
        << QByteArray("key=%C3%A9t%E9&hash=&action=boot");
    // Empty values keep their names in the body, so the parts stay in the same places.
    QTest::newRow("empty key and hash")
        << QByteArray() << QByteArray() << int(ApiCallInfo) << QByteArray("mem") << true
        << QByteArray("key=&hash=&action=info&mem=true&status=true");
}

// Compares the whole body at once, so a change in order, letter case or encoding fails the row.
void RequestBodyTest::buildsBodyExactly()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, hash);
    QFETCH(int, call);
    QFETCH(QByteArray, data);
    QFETCH(bool, status);
    QFETCH(QByteArray, expected);
    QCOMPARE(BuildRequestBody(key, hash, ApiCalls(call), data, status), expected);
}

QTEST_GUILESS_MAIN(RequestBodyTest)
#include "tst_request_body.moc"
