/*
 * Feeds made-up usage replies and a made-up clock to ThresholdDecider and compares the notices
 * that come back, so hours pass without waiting. The helpers build a reply whose disk figure has
 * the wanted percentage while memory and bandwidth stay low, and the data rows string such replies
 * into timed scripts. A decider remembers earlier replies per server key, so the order of observe
 * calls within a test matters, and a test that needs a decider makes its own. Other tests check
 * the summary text, a server's override and the percentage arithmetic directly.
 */
#include "core/ThresholdDecider.h"
#include "util/LocaleSeparator.h"

#include <QTest>

#include <cmath>

// When a server's usage is worth a notification, decided without a window: rising, falling
// back, the 5-point hysteresis, the hourly limit, a kind switched off and a server's own
// thresholds.

namespace {

const QDateTime Start(QDate(2026, 3, 1), QTime(9, 0, 0));
constexpr quint64 GiB = 1024ull * 1024 * 1024;
// 50 GiB divides evenly by 100, so a whole percentage of it is an exact byte count and 90 % lands
// on the threshold, not beside it.
constexpr quint64 DiskTotal = 50 * GiB;

InfoDataArray figureAt(quint64 total, double percent)
{
    InfoDataArray figure;
    figure.Total = total;
    // Rounding up keeps the figure from reading one percent too low once it is cut to a whole
    // number. 97 % of 8 GiB is 8332236554.24 bytes: 8332236554 would read as 96 %, 8332236555
    // reads as 97 %.
    figure.Used = quint64(std::ceil(double(total) * percent / 100.0));
    figure.Free = total - figure.Used;
    ComputePercent(figure);
    return figure;
}

// Memory and bandwidth stay at 10 %, far below the thresholds used here, so a notice can come from
// the disk figure alone.
ApiCallResult diskAt(double percent)
{
    ApiCallResult result;
    result.Status = "success";
    result.InfoHDD = figureAt(DiskTotal, percent);
    result.InfoMEM = figureAt(4 * GiB, 10);
    result.InfoBW = figureAt(1000 * GiB, 10);
    return result;
}

UsageThresholds diskThreshold(std::optional<int> disk)
{
    UsageThresholds thresholds;
    thresholds.set(UsageKind::Disk, disk);
    return thresholds;
}

}  // namespace

// Qt Test runs the private slots in declaration order and calls a slot once for each row that the
// slot of the same name with _data has added.
class UsageThresholdsTest : public QObject {
    Q_OBJECT
private slots:
    void crossings_data();
    void crossings();
    void summaryText_data();
    void summaryText();
    void everyKindOnItsOwn();
    void aNewThresholdJudgesAnew();
    void serverOverride_data();
    void serverOverride();
    void wholePercentOfHugeFigures();
};

// script: "<minute>:<disk percent>" steps, one reply each; announced: the steps (from 0) that
// give a notice.
void UsageThresholdsTest::crossings_data()
{
    QTest::addColumn<int>("threshold");  // -1: switched off
    QTest::addColumn<QString>("script");
    QTest::addColumn<QList<int>>("announced");

    QTest::newRow("rising past it once")
        << 90 << QStringLiteral("0:80 1:85 2:92 3:95 4:99") << QList<int>{2};
    QTest::newRow("reaching it exactly counts")
        << 90 << QStringLiteral("0:89.9 1:90") << QList<int>{1};
    // The first reply has nothing before it to rise from, yet being above counts as a crossing.
    QTest::newRow("already above at the first reply")
        << 90 << QStringLiteral("0:93 1:94") << QList<int>{0};
    QTest::newRow("never reaching it") << 90 << QStringLiteral("0:10 1:89.99 2:50") << QList<int>{};
    // With threshold 90 the re-arm point is 85, and 86 and 86.5 stay above it. The steps are 70
    // minutes apart, so the hourly limit cannot be what keeps them quiet.
    QTest::newRow("falling and rising within 5 points: once")
        << 90 << QStringLiteral("0:91 70:86 140:91 210:86.5 280:92") << QList<int>{0};
    QTest::newRow("falling 5 points below re-arms")
        << 90 << QStringLiteral("0:91 70:85 140:91") << QList<int>{0, 2};
    // 80 at minute 10 re-arms, but the rise at minute 20 falls within the hour and is spent
    // without a notice. So 93 at minute 70 is silent although the hour is over. Only the fall at
    // minute 80 re-arms again, and minute 90 gives the second notice.
    QTest::newRow("re-armed but within the hour: quiet, and used up")
        << 90 << QStringLiteral("0:91 10:80 20:92 70:93 80:80 90:95") << QList<int>{0, 5};
    QTest::newRow("an hour to the second is enough")
        << 90 << QStringLiteral("0:91 30:80 60:91") << QList<int>{0, 2};
    QTest::newRow("switched off") << -1 << QStringLiteral("0:10 1:99 2:10 3:100") << QList<int>{};
    QTest::newRow("threshold 100: only a full quota")
        << 100 << QStringLiteral("0:99.9 1:100 2:140") << QList<int>{1};
    // A total of 0 has no percentage. That step must neither give a notice nor count as being
    // above, or the 95 % after it would stay silent.
    QTest::newRow("no quota gives nothing")
        << 90 << QStringLiteral("0:nototal 1:95") << QList<int>{1};
}

void UsageThresholdsTest::crossings()
{
    QFETCH(int, threshold);
    QFETCH(QString, script);
    QFETCH(QList<int>, announced);

    ThresholdDecider decider;
    // The int column cannot hold an absent value, so -1 in a row becomes the empty optional here.
    const UsageThresholds thresholds =
        diskThreshold(threshold < 0 ? std::nullopt : std::optional<int>(threshold));
    QList<int> got;
    const QStringList steps = script.split(QLatin1Char(' '));
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QStringList parts = steps.at(i).split(QLatin1Char(':'));
        const QDateTime now = Start.addSecs(parts.at(0).toInt() * 60);
        ApiCallResult figures = diskAt(parts.at(1).toDouble());
        if (parts.at(1) == QLatin1String("nototal"))
            figures.InfoHDD = InfoDataArray{0, 5 * GiB, 0, 0};
        const QList<Notice> notices =
            decider.observe(QStringLiteral("k1"), QStringLiteral("web1"), figures, thresholds, now);
        QVERIFY(notices.size() <= 1);
        if (!notices.isEmpty()) {
            QCOMPARE(notices.first().kind, Notice::UsageAbove);
            QCOMPARE(notices.first().serverKey, QStringLiteral("k1"));
            // The step's index is recorded, not its minute, to match the announced column.
            got << int(i);
        }
    }
    QCOMPARE(got, announced);
}

void UsageThresholdsTest::summaryText_data()
{
    QTest::addColumn<char>("separator");
    QTest::addColumn<quint64>("used");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<QString>("summary");

    QTest::newRow("gigabytes") << '.' << 46 * GiB << 50 * GiB
                               << QStringLiteral("web1: disk 92 % full \u2014 46.0 GB of 50.0 GB");
    QTest::newRow("the user's separator")
        << ',' << 46 * GiB << 50 * GiB
        << QStringLiteral("web1: disk 92 % full \u2014 46,0 GB of 50,0 GB");
    // 999 of 1000 MB is 99.9 %, and rounding would claim a full disk that is not full.
    QTest::newRow("cut, not rounded: 99.9 % is 99")
        << '.' << quint64(999) * 1024 * 1024 << quint64(1000) * 1024 * 1024
        << QStringLiteral("web1: disk 99 % full \u2014 999.0 MB of 1000.0 MB");
    // 950 MB of 1024 MB is 92.7 %, cut to 92.
    QTest::newRow("each figure in its own unit")
        << '.' << quint64(950) * 1024 * 1024 << GiB
        << QStringLiteral("web1: disk 92 % full \u2014 950.0 MB of 1.0 GB");
}

void UsageThresholdsTest::summaryText()
{
    QFETCH(char, separator);
    QFETCH(quint64, used);
    QFETCH(quint64, total);
    QFETCH(QString, summary);
    setDecimalSeparatorForTests(separator);
    // The fourth member stays 0, so the percentage in the text has to come from total and used.
    // The spaces around the name below must be gone from the summary.
    const InfoDataArray figure{total, used, total - used, 0};
    QCOMPARE(thresholdSummary(QStringLiteral(" web1 "), UsageKind::Disk, figure), summary);
    setDecimalSeparatorForTests('.');
}

void UsageThresholdsTest::everyKindOnItsOwn()
{
    // Defaults 90 / 95 / 90: memory at 93 % is below its own threshold, bandwidth at 90 % is
    // at it; each kind keeps its own hysteresis and hour.
    UsageThresholds thresholds;
    thresholds.set(UsageKind::Disk, 90);
    thresholds.set(UsageKind::Memory, 95);
    thresholds.set(UsageKind::Bandwidth, 90);
    ApiCallResult figures;
    figures.InfoHDD = figureAt(DiskTotal, 91);
    figures.InfoMEM = figureAt(8 * GiB, 93);
    figures.InfoBW = figureAt(1000 * GiB, 90);
    ThresholdDecider decider;
    QList<Notice> notices =
        decider.observe(QStringLiteral("k1"), QStringLiteral("web1"), figures, thresholds, Start);
    // Disk comes before bandwidth in the list, and the checks by index below rely on that order.
    QCOMPARE(notices.size(), 2);
    QVERIFY(notices.at(0).summary.startsWith(QStringLiteral("web1: disk 91 % full")));
    QVERIFY(notices.at(1).summary.startsWith(QStringLiteral("web1: bandwidth 90 % full")));
    QCOMPARE(notices.at(1).body, QStringLiteral("The threshold is 90 %."));

    // Disk and bandwidth are still above and already told, so only memory, now past 95, is new. It
    // is told one minute after the others because the hour is counted per kind.
    figures.InfoMEM = figureAt(8 * GiB, 97);
    notices = decider.observe(QStringLiteral("k1"), QStringLiteral("web1"), figures, thresholds,
                              Start.addSecs(60));
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.at(0).summary.startsWith(QStringLiteral("web1: memory 97 % full")),
             qPrintable(notices.at(0).summary));

    // Another server is another track, also within the first one's hour.
    notices = decider.observe(QStringLiteral("k2"), QStringLiteral("web2"), figures, thresholds,
                              Start.addSecs(120));
    QCOMPARE(notices.size(), 3);
    // A server that left the list starts afresh when it comes back; one that stayed does not.
    decider.keepOnly({QStringLiteral("k2")});
    QVERIFY(decider
                .observe(QStringLiteral("k2"), QStringLiteral("web2"), figures, thresholds,
                         Start.addSecs(150))
                .isEmpty());
    // The last notice for k1 was only two minutes ago, so three notices show that keepOnly dropped
    // its hour along with its crossings.
    notices = decider.observe(QStringLiteral("k1"), QStringLiteral("web1"), figures, thresholds,
                              Start.addSecs(180));
    QCOMPARE(notices.size(), 3);
}

void UsageThresholdsTest::aNewThresholdJudgesAnew()
{
    ThresholdDecider decider;
    const auto observe = [&](double percent, std::optional<int> threshold, int minute) {
        return decider
            .observe(QStringLiteral("k1"), QStringLiteral("web1"), diskAt(percent),
                     diskThreshold(threshold), Start.addSecs(minute * 60))
            .size();
    };
    QCOMPARE(observe(92, 90, 0), 1);
    // Raised past the figure: a later rise past the new one is told, without a fall first.
    QCOMPARE(observe(92, 95, 70), 0);
    // 92 is less than 5 points below 95, so plain hysteresis would not have re-armed here; the
    // changed threshold did.
    QCOMPARE(observe(96, 95, 140), 1);
    // Lowered under the figure: judged anew, quiet within the hour of the last notice, told
    // after it.
    QCOMPARE(observe(96, 93, 150), 0);
    // Minute 210 is 70 minutes after the notice at 140, so the hour no longer holds it back.
    QCOMPARE(observe(96, 85, 210), 1);
    // Switched off and on again above it: news again.
    QCOMPARE(observe(96, std::nullopt, 280), 0);
    // 80 minutes have passed since the last notice, so this step tests the switching alone and not
    // the hourly limit.
    QCOMPARE(observe(96, 85, 290), 1);
}

void UsageThresholdsTest::serverOverride_data()
{
    using Mode = ThresholdOverride::Mode;
    QTest::addColumn<int>("mode");  // the disk item's
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("diskOn");
    QTest::addColumn<int>("diskPercent");
    QTest::addColumn<bool>("empty");

    // The percent column counts only in Percent mode, and diskPercent is compared only where
    // diskOn is true; the zeros are fillers.
    QTest::newRow("inherits the preference") << int(Mode::Inherit) << 0 << true << 90 << true;
    QTest::newRow("its own percentage") << int(Mode::Percent) << 70 << true << 70 << false;
    QTest::newRow("off for this server") << int(Mode::Off) << 0 << false << 0 << false;
}

void UsageThresholdsTest::serverOverride()
{
    QFETCH(int, mode);
    QFETCH(int, percent);
    QFETCH(bool, diskOn);
    QFETCH(int, diskPercent);
    QFETCH(bool, empty);

    UsageThresholds preferences;
    preferences.set(UsageKind::Disk, 90);
    preferences.set(UsageKind::Memory, std::nullopt);
    preferences.set(UsageKind::Bandwidth, 90);
    ThresholdOverride own;
    own.items[size_t(UsageKind::Disk)] = {ThresholdOverride::Mode(mode), percent};
    // Off counts as an override too: only an item that inherits leaves the whole override empty.
    QCOMPARE(own.isEmpty(), empty);
    const UsageThresholds applied = own.appliedTo(preferences);
    QCOMPARE(applied.of(UsageKind::Disk).has_value(), diskOn);
    if (diskOn)
        QCOMPARE(*applied.of(UsageKind::Disk), diskPercent);
    // The other kinds keep the preferences, switched off ones too.
    QCOMPARE(applied.of(UsageKind::Memory), std::optional<int>());
    QCOMPARE(applied.of(UsageKind::Bandwidth), std::optional<int>(90));

    // And the decider follows what is in force: 75 % is news only at the override's 70.
    ThresholdDecider decider;
    const QList<Notice> notices =
        decider.observe(QStringLiteral("k1"), QStringLiteral("web1"), diskAt(75), applied, Start);
    // 75 % is under the inherited 90 and has nothing to cross when disk is off, so only the row
    // with 70 gives a notice.
    QCOMPARE(notices.size(), mode == int(ThresholdOverride::Mode::Percent) ? 1 : 0);
}

void UsageThresholdsTest::wholePercentOfHugeFigures()
{
    // Used * 100 would wrap past 2^64 / 100; the percentage is still right, and not cut at 255.
    const quint64 total = std::numeric_limits<quint64>::max() / 50;
    // This total is divisible by 4, so dividing first loses nothing and used is exactly three
    // quarters of it.
    QCOMPARE(wholePercent(InfoDataArray{total, total / 4 * 3, 0, 0}), std::optional<qint64>(75));
    QCOMPARE(wholePercent(InfoDataArray{100, 300, 0, 0}), std::optional<qint64>(300));
    QCOMPARE(wholePercent(InfoDataArray{0, 300, 0, 0}), std::optional<qint64>());
    QVERIFY(isAboveThreshold(InfoDataArray{100, 300, 0, 0}, 90));
    QVERIFY(!isAboveThreshold(InfoDataArray{100, 300, 0, 0}, std::nullopt));
    QVERIFY(!isAboveThreshold(InfoDataArray{100, 89, 0, 0}, 90));
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(UsageThresholdsTest)
#include "tst_usage_thresholds.moc"
