/*
 * Checks that libcurl is mapped into the process by the first transfer and no sooner, and that the
 * built program needs none of the listed network libraries to start. The first test looks at the
 * mapped files before a client exists, after one is made and after a real request to a local test
 * server. The table-driven test looks at the program file instead, one library per row.
 */
#include "net/CurlNetwork.h"
#include "net/CurlRequest.h"
#include "tests/support/EntryTestSupport.h"
#include "tests/support/LoadedLibraries.h"

#include <QTest>

// libcurl comes in with the first request, not with the program.
class CurlTest : public QObject {
    Q_OBJECT
private slots:
    void firstRequestLoadsTheLibrary();
    void programNeedsNoNetworkLibraryToStart_data();
    void programNeedsNoNetworkLibraryToStart();
};

void CurlTest::firstRequestLoadsTheLibrary()
{
    // Taken before CurlNetwork is touched. An empty listing would let the negative check pass
    // without proving anything.
    const QByteArray before = mappedFiles();
    QVERIFY(!before.isEmpty());
    QVERIFY2(!before.contains("libcurl.so"), "libcurl was loaded before any request");
    QVERIFY(!CurlNetwork::existing());

    // Clients are made while the window is built, long before they send anything.
    CurlNetwork::setStartOnFirstTransfer(true);
    CurlRequest idle(QByteArray("the control panel"));
    QVERIFY(CurlNetwork::existing());
    QVERIFY2(!mappedFiles().contains("libcurl.so"), "making a client loaded libcurl");

    RawHttpServer raw;
    QVERIFY(raw.listen());
    const HttpOutcome outcome = getAndWait(raw.base() + "version.txt");
    QVERIFY2(!outcome.failed(), outcome.errorText.constData());
    QCOMPARE(outcome.httpStatus, 200);
    QCOMPARE(outcome.body, QByteArray("ok"));
    QCOMPARE(raw.requests.size(), 1);
    QVERIFY(mappedFiles().contains("libcurl.so.4"));
}

void CurlTest::programNeedsNoNetworkLibraryToStart_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::newRow("libcurl") << QByteArray("libcurl.so");
    QTest::newRow("OpenSSL") << QByteArray("libssl.so");
    QTest::newRow("OpenSSL crypto") << QByteArray("libcrypto.so");
    QTest::newRow("GnuTLS") << QByteArray("libgnutls.so");
    QTest::newRow("SSH") << QByteArray("libssh2.so");
    // There is no ".so" in this one, so names with a version between stem and suffix match too.
    QTest::newRow("LDAP") << QByteArray("libldap");
}

void CurlTest::programNeedsNoNetworkLibraryToStart()
{
    QFETCH(QByteArray, library);
    const QByteArray loaded = librariesNeededBy(QStringLiteral(MYQUELVOVM_PATH));
    // Shows that the listing was really read, so that the absence checked next means something.
    QVERIFY(loaded.contains("libQt6Widgets.so"));
    QVERIFY2(!loaded.contains(library), loaded.constData());
}

QTEST_MAIN(CurlTest)
#include "tst_curl.moc"
