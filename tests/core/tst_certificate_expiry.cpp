/*
 * Feeds CertificateExpiryDecider rows of finished requests at made-up times and checks which
 * notice each one gives. No network or real waiting is involved, because the time is passed in
 * with each observation. One decider serves all steps of a row, as what it told earlier decides
 * whether the next step is silent. A last test checks the day count and the validity text on their
 * own.
 */
#include "core/CertificateExpiryDecider.h"
#include "core/CertificateLook.h"

#include <QTest>
#include <climits>
#include <ctime>

namespace {

// One finished request: hours after the start, the hours left of the certificate seen on the
// panel (NoCertificate: none seen), the request's certificate problem, and the notice it must
// give ("" none, else the summary's end after "web1: the panel's certificate ").
struct Step {
    int hour;
    // Counted from the step's own hour, not from the start: {0, 72} and {1, 71} describe the same
    // end. Negative values mean that it has passed.
    int hoursLeft;
    CertificateProblem problem;
    const char *told;
    const char *panel = "https://panel.example/";
};
// Far outside the hours in use, since small negative numbers already mean an expired certificate.
constexpr int NoCertificate = INT_MIN;
using Steps = QList<Step>;

const QDateTime Start(QDate(2027, 3, 1), QTime(9, 0), Qt::UTC);

}  // namespace

Q_DECLARE_METATYPE(Steps)

class CertificateExpiryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void decides_data();
    void decides();
    void daysAreCalendarDays();
};

void CertificateExpiryTest::initTestCase()
{
    // Days are counted by the local calendar; the cases are written for a clock at UTC.
    qputenv("TZ", "UTC");
    // Makes the C library take up the changed variable, which it may have read before.
    tzset();
}

void CertificateExpiryTest::decides_data()
{
    QTest::addColumn<int>("warningDays");
    QTest::addColumn<Steps>("steps");
    constexpr auto None = CertificateProblem::None;
    constexpr int Day = 24;

    QTest::newRow("far from its end") << 14 << Steps{{0, 30 * Day, None, ""}};
    QTest::newRow("no certificate seen yet") << 14 << Steps{{0, NoCertificate, None, ""}};
    // Once a day means 24 hours since the last notice, not a new date. Hour 23 is already 2 March,
    // 08:00, and still silent; hour 24 tells again.
    QTest::newRow("within the days: once a day") << 14
                                                 << Steps{{0, 3 * Day, None, "expires in 3 days"},
                                                          {1, 3 * Day - 1, None, ""},
                                                          {23, 2 * Day + 1, None, ""},
                                                          {24, 2 * Day, None, "expires in 2 days"}};
    // The limit is exact to the hour: 337 hours left is silent and 336 is told, although both ends
    // fall on the same date.
    QTest::newRow("on the first of the days")
        << 14 << Steps{{0, 14 * Day + 1, None, ""}, {1, 14 * Day, None, "expires in 14 days"}};
    QTest::newRow("warnings switched off; the end is still told")
        << 0 << Steps{{0, 3 * Day, None, ""}, {1, -1, None, "has expired"}};
    // The end is told at hour 3, although the last warning is only three hours old. The daily
    // pause then counts from this notice, so hour 4 is silent and hour 27 tells again.
    QTest::newRow("ends while the connection is kept: told at once, loudly")
        << 14
        << Steps{{0, 2, None, "expires today"},
                 {3, -1, None, "has expired"},
                 {4, -2, None, ""},
                 {27, -25, None, "has expired"}};
    // The request's problem is enough for the notice, even when no certificate was handed over.
    QTest::newRow("refused as expired")
        << 14
        << Steps{{0, NoCertificate, CertificateProblem::Expired, "has expired"},
                 {1, NoCertificate, CertificateProblem::Expired, ""},
                 {25, NoCertificate, CertificateProblem::Expired, "has expired"}};
    // A certificate with 300 days left clears what was told. Otherwise hour 2 would be silent,
    // only two hours after the first warning.
    QTest::newRow("renewed: the warnings end, and start afresh")
        << 14
        << Steps{{0, 3 * Day, None, "expires in 3 days"},
                 {1, 300 * Day, None, ""},
                 {2, 3 * Day, None, "expires in 3 days"}};
    // The failure neither gives a notice nor clears the memory, so hour 2 is still within the
    // pause.
    QTest::newRow("another failure changes nothing")
        << 14
        << Steps{{0, 3 * Day, None, "expires in 3 days"},
                 {1, 3 * Day, CertificateProblem::OtherCheck, ""},
                 {2, 3 * Day, None, ""}};
    // All steps pass the same server key and name, so only the address can separate the two
    // panels.
    QTest::newRow("panels are told apart")
        << 14
        << Steps{{0, 3 * Day, None, "expires in 3 days"},
                 {0, 5 * Day, None, "expires in 5 days", "https://other.example/"},
                 {1, 3 * Day, None, ""}};
}

void CertificateExpiryTest::decides()
{
    QFETCH(int, warningDays);
    QFETCH(Steps, steps);
    // Lives through the whole row and starts empty for the next one.
    CertificateExpiryDecider decider;
    decider.setWarningDays(warningDays);
    for (const Step &step : steps) {
        const QDateTime now = Start.addSecs(qint64(step.hour) * 3600);
        std::optional<PeerCertificate> certificate;
        if (step.hoursLeft != NoCertificate) {
            certificate = PeerCertificate();
            certificate->notBefore = Start.addDays(-30);
            certificate->notAfter = now.addSecs(qint64(step.hoursLeft) * 3600);
            // The same key in every step, so a renewal shows in the dates alone.
            certificate->spkiSha256 = QByteArray(32, 'k');
        }
        const auto notice = decider.observe(step.panel, QStringLiteral("key-1"),
                                            QStringLiteral("web1"), certificate, step.problem, now);
        const QString told = QString::fromLatin1(step.told);
        // Fails both when an expected notice is missing and when one comes unasked, and names the
        // hour of the step.
        QVERIFY2(notice.has_value() == !told.isEmpty(),
                 qPrintable(QStringLiteral("hour %1: %2")
                                .arg(step.hour)
                                .arg(notice ? notice->summary : QStringLiteral("nothing"))));
        if (!notice)
            continue;
        QCOMPARE(notice->summary, QStringLiteral("web1: the panel's certificate ") + told);
        // "expires today" is still a warning; only an end that has passed gets the other kind.
        QCOMPARE(notice->kind, told == QLatin1String("has expired") ? Notice::CertificateExpired
                                                                    : Notice::CertificateExpiring);
        QCOMPARE(notice->serverKey, QStringLiteral("key-1"));
        QVERIFY(notice->body.contains(QString::fromLatin1(step.panel)));
    }
}

void CertificateExpiryTest::daysAreCalendarDays()
{
    PeerCertificate certificate;
    // Built without a time zone, hence local, while notAfter is stored in UTC and has to be
    // converted back for the count.
    const QDateTime now = QDateTime(QDate(2027, 3, 1), QTime(23, 0));  // local
    certificate.notAfter = QDateTime(QDate(2027, 3, 2), QTime(1, 0)).toUTC();
    QCOMPARE(certificateDaysLeft(certificate, now), 1);  // two hours, but tomorrow
    certificate.notAfter = QDateTime(QDate(2027, 3, 1), QTime(23, 30)).toUTC();
    // Thirty minutes later on the same date, which gives 0, the value behind "expires today".
    QCOMPARE(certificateDaysLeft(certificate, now), 0);
    QCOMPARE(certificateValidityLine(certificate, now),
             QStringLiteral("Certificate valid until 2027-03-01 23:30"));
    // An hour on it is 00:30 of the next day, past the end at 23:30: the wording changes and the
    // time shown stays.
    QCOMPARE(certificateValidityLine(certificate, now.addSecs(3600)),
             QStringLiteral("Certificate expired on 2027-03-01 23:30"));
}

QTEST_GUILESS_MAIN(CertificateExpiryTest)
#include "tst_certificate_expiry.moc"
