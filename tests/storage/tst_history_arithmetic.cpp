// The sums behind the history, without a file or a window: minute and hour rollups, what
// retention keeps, and uptime and outages from state changes.

#include "storage/history/RecentUptime.h"
#include "storage/history/Retention.h"
#include "storage/history/RollupAccumulator.h"
#include "storage/history/StateSpans.h"

#include <QTest>

#include <malloc.h>

Q_DECLARE_METATYPE(PollSample)
Q_DECLARE_METATYPE(RollupRow)
Q_DECLARE_METATYPE(StateChange)
Q_DECLARE_METATYPE(Outage)

namespace {

constexpr quint64 KiB = 1024;

PollSample online(quint64 diskBytes, qint64 latencyMs = 10)
{
    PollSample sample;
    sample.online = true;
    sample.hasFigures = true;
    sample.diskUsed = diskBytes;
    sample.memoryUsed = diskBytes;
    sample.bandwidthUsed = diskBytes;
    sample.latencyMs = latencyMs;
    return sample;
}

PollSample offline(quint64 diskBytes)
{
    PollSample sample = online(diskBytes);
    sample.online = false;
    return sample;
}

PollSample failed(qint64 latencyMs = 30000)
{
    PollSample sample;
    sample.latencyMs = latencyMs;
    return sample;
}

FigureSpan span(qint64 min, qint64 avg, qint64 max)
{
    return {avg, min - avg, max - avg};
}

RollupRow row(int polls, int notOnline, int unfigured, int timed, FigureSpan latency,
              FigureSpan disk)
{
    RollupRow r;
    r.polls = polls;
    r.notOnline = notOnline;
    r.unfigured = unfigured;
    r.timed = timed;
    r.latency = latency;
    r.disk = disk;
    r.memory = disk;  // the samples here use one figure for all three
    r.bandwidth = disk;
    return r;
}

constexpr qint64 T0 = HistoryEpochMs + 1000 * DayMs;  // some midnight, UTC

StateChange change(qint64 atMs, ServerStatus to, const QString &reason = {})
{
    return {atMs, ServerStatus::Unknown, to, reason};
}

// Changes folded into one record: from atMs, `changes` of them until untilMs, online for
// onlineMs of that stretch (all of it counted), down in `down`; `to` holds after it.
StateChange folded(qint64 atMs, qint64 untilMs, int changes, qint64 onlineMs, ServerStatus down,
                   ServerStatus to, const QString &reason = {})
{
    StateChange c = change(atMs, to, reason);
    c.folded = FoldedChanges{changes, untilMs, onlineMs, untilMs - atMs, down};
    return c;
}

Outage outage(qint64 startMs, qint64 lengthMs, ServerStatus status, const QString &reason,
              bool ongoing, qint64 unknownMs = 0, int flips = 0)
{
    Outage o;
    o.startMs = startMs;
    o.lengthMs = lengthMs;
    o.status = status;
    o.reason = reason;
    o.ongoing = ongoing;
    o.unknownMs = unknownMs;
    o.flips = flips;
    return o;
}

// One step of a tile asking for its uptime line: a state change as it is recorded, or a question
// at some time with the line expected.
struct UptimeStep {
    std::optional<StateChange> added;
    qint64 askedAtMs = 0;
    QString expected;
};

UptimeStep added(qint64 atMs, ServerStatus to)
{
    return {change(atMs, to), 0, {}};
}

UptimeStep asked(qint64 atMs, const QString &percent)
{
    return {std::nullopt, atMs, QStringLiteral("uptime 24 h: ") + percent};
}

}  // namespace

Q_DECLARE_METATYPE(UptimeStep)

class HistoryArithmeticTest : public QObject {
    Q_OBJECT
private slots:
    void minuteRollup_data();
    void minuteRollup();
    void hourRollup_data();
    void hourRollup();
    void kibRounding_data();
    void kibRounding();
    void retentionCutoffs_data();
    void retentionCutoffs();
    void periods_data();
    void periods();
    void uptimeAndOutages_data();
    void uptimeAndOutages();
    void uptimeText_data();
    void uptimeText();
    void recentUptimeLine_data();
    void recentUptimeLine();
    void recentUptimeStaysSmallAndRight_data();
    void recentUptimeStaysSmallAndRight();
};

void HistoryArithmeticTest::minuteRollup_data()
{
    QTest::addColumn<QList<PollSample>>("samples");
    QTest::addColumn<RollupRow>("expected");

    QTest::newRow("steady figures give zero distances")
        << QList<PollSample>{online(4 * KiB), online(4 * KiB), online(4 * KiB)}
        << row(3, 0, 0, 3, span(10, 10, 10), span(4, 4, 4));
    QTest::newRow("mean rounded, lowest and highest exact")
        << QList<PollSample>{online(1 * KiB, 5), online(2 * KiB, 6), online(4 * KiB, 20)}
        << row(3, 0, 0, 3, span(5, 10, 20), span(1, 2, 4));
    QTest::newRow("a half rounds up") << QList<PollSample>{online(1 * KiB, 1), online(2 * KiB, 2)}
                                      << row(2, 0, 0, 2, span(1, 2, 2), span(1, 2, 2));
    QTest::newRow("offline replies carry figures but are not online")
        << QList<PollSample>{online(8 * KiB), offline(8 * KiB)}
        << row(2, 1, 0, 2, span(10, 10, 10), span(8, 8, 8));
    QTest::newRow("failures count as polls without figures")
        << QList<PollSample>{online(6 * KiB, 10), failed(30000), failed(20)}
        << row(3, 2, 2, 3, span(10, 10010, 30000), span(6, 6, 6));
    PollSample untimed = online(2 * KiB, -1);
    QTest::newRow("unknown latency is left out of the latency only")
        << QList<PollSample>{untimed, online(2 * KiB, 40)}
        << row(2, 0, 0, 1, span(40, 40, 40), span(2, 2, 2));
    QTest::newRow("only failures: no figures at all")
        << QList<PollSample>{failed(7), failed(9)} << row(2, 2, 2, 2, span(7, 8, 9), FigureSpan{});
    PollSample huge = online(0);
    huge.diskUsed = std::numeric_limits<quint64>::max();
    huge.memoryUsed = std::numeric_limits<quint64>::max();
    huge.bandwidthUsed = std::numeric_limits<quint64>::max();
    RollupRow clamped = row(1, 0, 0, 1, span(10, 10, 10), FigureSpan{});
    clamped.disk = clamped.memory = clamped.bandwidth =
        span(FigureAccumulator::MaxValue, FigureAccumulator::MaxValue, FigureAccumulator::MaxValue);
    QTest::newRow("a panel's absurd figure is clamped, not wrapped")
        << QList<PollSample>{huge} << clamped;
}

void HistoryArithmeticTest::minuteRollup()
{
    QFETCH(QList<PollSample>, samples);
    QFETCH(RollupRow, expected);
    RollupAccumulator minute;
    for (const PollSample &sample : samples)
        minute.add(sample);
    expected.period = 42;
    const RollupRow got = minute.row(42);
    QCOMPARE(got.polls, expected.polls);
    QCOMPARE(got.notOnline, expected.notOnline);
    QCOMPARE(got.unfigured, expected.unfigured);
    QCOMPARE(got.timed, expected.timed);
    QCOMPARE(got.latency, expected.latency);
    QCOMPARE(got.disk, expected.disk);
    QCOMPARE(got.memory, expected.memory);
    QCOMPARE(got.bandwidth, expected.bandwidth);
    QVERIFY(got == expected);
}

void HistoryArithmeticTest::hourRollup_data()
{
    QTest::addColumn<QList<RollupRow>>("minutes");
    QTest::addColumn<RollupRow>("expected");

    // Means are weighted by how many values each minute holds.
    QTest::newRow("weighted by polls with figures")
        << QList<RollupRow>{row(60, 0, 0, 60, span(10, 10, 10), span(100, 100, 100)),
                            row(20, 0, 0, 20, span(30, 30, 30), span(200, 200, 200))}
        << row(80, 0, 0, 80, span(10, 15, 30), span(100, 125, 200));
    QTest::newRow("lowest and highest over all minutes")
        << QList<RollupRow>{row(2, 0, 0, 2, span(5, 10, 15), span(90, 100, 110)),
                            row(2, 0, 0, 2, span(8, 9, 10), span(80, 95, 130))}
        << row(4, 0, 0, 4, span(5, 10, 15), span(80, 98, 130));
    QTest::newRow("a minute of failures adds polls but no figures")
        << QList<RollupRow>{row(10, 0, 0, 10, span(10, 10, 10), span(50, 50, 50)),
                            row(10, 10, 10, 10, span(30, 30, 30), FigureSpan{})}
        << row(20, 10, 10, 20, span(10, 20, 30), span(50, 50, 50));
    QTest::newRow("counts add up")
        << QList<RollupRow>{row(60, 3, 1, 59, span(1, 2, 3), span(7, 7, 7)),
                            row(60, 60, 0, 60, span(1, 2, 3), span(7, 7, 7)),
                            row(5, 0, 0, 0, FigureSpan{}, span(7, 7, 7))}
        << row(125, 63, 1, 119, span(1, 2, 3), span(7, 7, 7));
}

void HistoryArithmeticTest::hourRollup()
{
    QFETCH(QList<RollupRow>, minutes);
    QFETCH(RollupRow, expected);
    RollupAccumulator hour;
    for (const RollupRow &minute : minutes)
        hour.add(minute);
    expected.period = 7;
    const RollupRow got = hour.row(7);
    QCOMPARE(got.polls, expected.polls);
    QCOMPARE(got.notOnline, expected.notOnline);
    QCOMPARE(got.unfigured, expected.unfigured);
    QCOMPARE(got.timed, expected.timed);
    QCOMPARE(got.latency, expected.latency);
    QCOMPARE(got.disk, expected.disk);
    QVERIFY(got == expected);
}

void HistoryArithmeticTest::kibRounding_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<qint64>("kib");
    QTest::newRow("0") << quint64(0) << qint64(0);
    QTest::newRow("511 rounds down") << quint64(511) << qint64(0);
    QTest::newRow("512 rounds up") << quint64(512) << qint64(1);
    QTest::newRow("1535") << quint64(1535) << qint64(1);
    QTest::newRow("1536") << quint64(1536) << qint64(2);
    QTest::newRow("50 GiB") << quint64(53687091200) << qint64(52428800);
    QTest::newRow("largest") << std::numeric_limits<quint64>::max() << FigureAccumulator::MaxValue;
}

void HistoryArithmeticTest::kibRounding()
{
    QFETCH(quint64, bytes);
    QFETCH(qint64, kib);
    QCOMPARE(RollupAccumulator::toKiB(bytes), kib);
}

void HistoryArithmeticTest::retentionCutoffs_data()
{
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<qint64>("firstMinute");
    QTest::addColumn<qint64>("firstHour");
    QTest::addColumn<qint64>("firstChangeMs");

    const qint64 minutesPerDay = 24 * 60;
    // At midnight, 14 days back is a whole minute: that minute is the first kept.
    QTest::newRow("at midnight") << T0 << (1000 - 14) * minutesPerDay << qint64(1000 - 400) * 24
                                 << T0 - 400 * DayMs;
    // Half a minute later the minute that began 14 days before midnight still lies partly
    // within 14 days, so it stays.
    QTest::newRow("within a minute") << T0 + 30000 << (1000 - 14) * minutesPerDay
                                     << qint64(1000 - 400) * 24 << T0 + 30000 - 400 * DayMs;
    QTest::newRow("a minute later") << T0 + MinuteMs << (1000 - 14) * minutesPerDay + 1
                                    << qint64(1000 - 400) * 24 << T0 + MinuteMs - 400 * DayMs;
    QTest::newRow("an hour and a bit later")
        << T0 + HourMs + 1 << (1000 - 14) * minutesPerDay + 60 << qint64(1000 - 400) * 24 + 1
        << T0 + HourMs + 1 - 400 * DayMs;
    // Near the epoch the cutoffs lie before it: nothing of those periods exists to be trimmed,
    // and the numbers must not wrap.
    QTest::newRow("before the epoch") << HistoryEpochMs + DayMs << -13 * minutesPerDay
                                      << qint64(-399) * 24 << HistoryEpochMs - 399 * DayMs;
}

void HistoryArithmeticTest::retentionCutoffs()
{
    QFETCH(qint64, nowMs);
    QFETCH(qint64, firstMinute);
    QFETCH(qint64, firstHour);
    QFETCH(qint64, firstChangeMs);
    const Retention::Cutoffs cutoffs = Retention::cutoffsAt(nowMs);
    QCOMPARE(cutoffs.firstMinuteKept, firstMinute);
    QCOMPARE(cutoffs.firstHourKept, firstHour);
    QCOMPARE(cutoffs.firstChangeKeptMs, firstChangeMs);
}

void HistoryArithmeticTest::periods_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<qint64>("minute");
    QTest::addColumn<qint64>("hour");
    QTest::newRow("the epoch") << HistoryEpochMs << qint64(0) << qint64(0);
    QTest::newRow("last moment of the first minute")
        << HistoryEpochMs + MinuteMs - 1 << qint64(0) << qint64(0);
    QTest::newRow("second hour") << HistoryEpochMs + HourMs + MinuteMs << qint64(61) << qint64(1);
    QTest::newRow("just before the epoch") << HistoryEpochMs - 1 << qint64(-1) << qint64(-1);
}

void HistoryArithmeticTest::periods()
{
    QFETCH(qint64, ms);
    QFETCH(qint64, minute);
    QFETCH(qint64, hour);
    QCOMPARE(periodOf(ms, Resolution::Minute), minute);
    QCOMPARE(periodOf(ms, Resolution::Hour), hour);
    QVERIFY(periodStartMs(minute, Resolution::Minute) <= ms);
    QVERIFY(ms < periodStartMs(minute + 1, Resolution::Minute));
    QVERIFY(periodStartMs(hour, Resolution::Hour) <= ms);
}

void HistoryArithmeticTest::uptimeAndOutages_data()
{
    QTest::addColumn<std::optional<StateChange>>("before");
    QTest::addColumn<QList<StateChange>>("changes");
    QTest::addColumn<qint64>("onlineMs");
    QTest::addColumn<qint64>("countedMs");
    QTest::addColumn<qint64>("uncountedMs");
    QTest::addColumn<QList<Outage>>("outages");

    // The range is T0 .. T0 + 1 day throughout.
    using Changes = QList<StateChange>;
    const std::optional<StateChange> none;
    const std::optional<StateChange> wasOnline = change(T0 - HourMs, ServerStatus::Online);

    QTest::newRow("no history at all")
        << none << Changes{} << qint64(0) << qint64(0) << DayMs << QList<Outage>{};
    QTest::newRow("online all day")
        << wasOnline << Changes{} << DayMs << DayMs << qint64(0) << QList<Outage>{};
    QTest::newRow("a ten-minute outage")
        << wasOnline
        << Changes{change(T0 + HourMs, ServerStatus::Offline, QStringLiteral("stopped")),
                   change(T0 + HourMs + 10 * MinuteMs, ServerStatus::Online)}
        << DayMs - 10 * MinuteMs << DayMs << qint64(0)
        << QList<Outage>{{T0 + HourMs, 10 * MinuteMs, ServerStatus::Offline,
                          QStringLiteral("stopped"), false}};
    // Unreachable and a panel error in a row are one outage, with the reason it began with.
    QTest::newRow("outage states in a row are one outage")
        << wasOnline
        << Changes{change(T0 + HourMs, ServerStatus::Unreachable, QStringLiteral("timed out")),
                   change(T0 + HourMs + MinuteMs, ServerStatus::PanelError,
                          QStringLiteral("500 - oops")),
                   change(T0 + HourMs + 3 * MinuteMs, ServerStatus::Online)}
        << DayMs - 3 * MinuteMs << DayMs << qint64(0)
        << QList<Outage>{{T0 + HourMs, 3 * MinuteMs, ServerStatus::Unreachable,
                          QStringLiteral("timed out"), false}};
    // Paused and unknown time count neither way: 12 h online, 6 h paused, 6 h unknown.
    QTest::newRow("paused and unknown time do not count")
        << wasOnline
        << Changes{change(T0 + 12 * HourMs, ServerStatus::Paused),
                   change(T0 + 18 * HourMs, ServerStatus::Unknown)}
        << 12 * HourMs << 12 * HourMs << 12 * HourMs << QList<Outage>{};
    // An outage that began before the range keeps its real start; its length runs from there.
    QTest::newRow("an outage begun before the range")
        << std::optional<StateChange>(
               change(T0 - HourMs, ServerStatus::Offline, QStringLiteral("halted")))
        << Changes{change(T0 + HourMs, ServerStatus::Online)} << DayMs - HourMs << DayMs
        << qint64(0)
        << QList<Outage>{
               {T0 - HourMs, 2 * HourMs, ServerStatus::Offline, QStringLiteral("halted"), false}};
    QTest::newRow("an outage still going at the end")
        << wasOnline << Changes{change(T0 + 23 * HourMs, ServerStatus::Offline)} << 23 * HourMs
        << DayMs << qint64(0)
        << QList<Outage>{{T0 + 23 * HourMs, HourMs, ServerStatus::Offline, QString(), true}};
    // The program closed during an outage and found the server still down when it started
    // again: one outage, the time in between marked as not known.
    QTest::newRow("an outage across a time the program was not running")
        << wasOnline
        << Changes{change(T0 + 2 * HourMs, ServerStatus::Offline, QStringLiteral("halted")),
                   change(T0 + 3 * HourMs, ServerStatus::Unknown),
                   change(T0 + 5 * HourMs, ServerStatus::Offline, QStringLiteral("halted")),
                   change(T0 + 6 * HourMs, ServerStatus::Online)}
        << 20 * HourMs << 22 * HourMs << 2 * HourMs
        << QList<Outage>{outage(T0 + 2 * HourMs, 4 * HourMs, ServerStatus::Offline,
                                QStringLiteral("halted"), false, 2 * HourMs)};
    // Paused by the settings window, then a panel error again: still the outage it was.
    QTest::newRow("an outage across a pause")
        << wasOnline
        << Changes{change(T0 + 2 * HourMs, ServerStatus::PanelError, QStringLiteral("503 - busy")),
                   change(T0 + 2 * HourMs + MinuteMs, ServerStatus::Paused),
                   change(T0 + 2 * HourMs + 2 * MinuteMs, ServerStatus::Unknown),
                   change(T0 + 2 * HourMs + 3 * MinuteMs, ServerStatus::PanelError,
                          QStringLiteral("503 - busy")),
                   change(T0 + 3 * HourMs, ServerStatus::Online)}
        << DayMs - HourMs << DayMs - 2 * MinuteMs << 2 * MinuteMs
        << QList<Outage>{outage(T0 + 2 * HourMs, HourMs, ServerStatus::PanelError,
                                QStringLiteral("503 - busy"), false, 2 * MinuteMs)};
    // Back online after the time not known: the outage ended where its record did.
    QTest::newRow("an outage that was over when the program came back")
        << wasOnline
        << Changes{change(T0 + 2 * HourMs, ServerStatus::Offline),
                   change(T0 + 3 * HourMs, ServerStatus::Unknown),
                   change(T0 + 5 * HourMs, ServerStatus::Online)}
        << 22 * HourMs - HourMs << 22 * HourMs << 2 * HourMs
        << QList<Outage>{outage(T0 + 2 * HourMs, HourMs, ServerStatus::Offline, QString(), false)};
    // The record stops during the outage and nothing follows: it ends where the record does,
    // and is not going on.
    QTest::newRow("an outage whose record stops")
        << wasOnline
        << Changes{change(T0 + 20 * HourMs, ServerStatus::Offline),
                   change(T0 + 21 * HourMs, ServerStatus::Unknown)}
        << 20 * HourMs << 21 * HourMs << 3 * HourMs
        << QList<Outage>{outage(T0 + 20 * HourMs, HourMs, ServerStatus::Offline, QString(), false)};
    // A server going up and down for two hours, folded into one record: online 30 of the 120
    // minutes, in panel error the rest; it is one outage, and it ends online.
    QTest::newRow("changes folded into one record")
        << wasOnline
        << Changes{folded(T0 + 2 * HourMs, T0 + 4 * HourMs, 240, 30 * MinuteMs,
                          ServerStatus::PanelError, ServerStatus::Online,
                          QStringLiteral("500 - oops"))}
        << DayMs - 90 * MinuteMs << DayMs << qint64(0)
        << QList<Outage>{outage(T0 + 2 * HourMs, 2 * HourMs, ServerStatus::PanelError,
                                QStringLiteral("500 - oops"), false, 0, 240)};
    // A range that begins inside such a record takes its share of it.
    QTest::newRow("a range that begins inside folded changes")
        << std::optional<StateChange>(folded(T0 - HourMs, T0 + HourMs, 100, 60 * MinuteMs,
                                             ServerStatus::Offline, ServerStatus::Online))
        << Changes{} << DayMs - 30 * MinuteMs << DayMs << qint64(0)
        << QList<Outage>{
               outage(T0 - HourMs, 2 * HourMs, ServerStatus::Offline, QString(), false, 0, 100)};
    QTest::newRow("changes after the range are left out")
        << wasOnline << Changes{change(T0 + DayMs, ServerStatus::Offline)} << DayMs << DayMs
        << qint64(0) << QList<Outage>{};
}

void HistoryArithmeticTest::uptimeAndOutages()
{
    QFETCH(std::optional<StateChange>, before);
    QFETCH(QList<StateChange>, changes);
    QFETCH(qint64, onlineMs);
    QFETCH(qint64, countedMs);
    QFETCH(qint64, uncountedMs);
    QFETCH(QList<Outage>, outages);

    const QList<StateSpan> spans = stateSpans(before, changes, T0, T0 + DayMs);
    qint64 covered = 0;
    for (const StateSpan &s : spans)
        covered += s.lengthMs();
    QCOMPARE(covered, DayMs);
    const UptimeFigures figures = uptimeOf(spans);
    QCOMPARE(figures.onlineMs, onlineMs);
    QCOMPARE(figures.countedMs(), countedMs);
    QCOMPARE(figures.uncountedMs, uncountedMs);
    if (countedMs == 0)
        QVERIFY(!figures.percent());
    else
        QCOMPARE(*figures.percent(), double(onlineMs) * 100.0 / double(countedMs));

    const QList<Outage> got = outagesOf(spans);
    QCOMPARE(got.size(), outages.size());
    for (int i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].startMs, outages[i].startMs);
        QCOMPARE(got[i].lengthMs, outages[i].lengthMs);
        QCOMPARE(got[i].status, outages[i].status);
        QCOMPARE(got[i].reason, outages[i].reason);
        QCOMPARE(got[i].ongoing, outages[i].ongoing);
        QCOMPARE(got[i].unknownMs, outages[i].unknownMs);
        QCOMPARE(got[i].flips, outages[i].flips);
    }
}

void HistoryArithmeticTest::uptimeText_data()
{
    QTest::addColumn<std::optional<double>>("percent");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << std::optional<double>() << QStringLiteral("no data");
    QTest::newRow("all") << std::optional<double>(100.0) << QStringLiteral("100.00 %");
    // One minute down in a day: 1439/1440 = 99.9305... %
    QTest::newRow("a minute a day")
        << std::optional<double>(1439.0 * 100.0 / 1440.0) << QStringLiteral("99.93 %");
    // Truncated: a second down in a day still reads below 100.
    QTest::newRow("a second a day")
        << std::optional<double>(86399.0 * 100.0 / 86400.0) << QStringLiteral("99.99 %");
    QTest::newRow("nothing online") << std::optional<double>(0.0) << QStringLiteral("0.00 %");
}

void HistoryArithmeticTest::uptimeText()
{
    QFETCH(std::optional<double>, percent);
    QFETCH(QString, text);
    QCOMPARE(::uptimeText(percent), text);
}

QTEST_GUILESS_MAIN(HistoryArithmeticTest)
void HistoryArithmeticTest::recentUptimeLine_data()
{
    QTest::addColumn<QList<StateChange>>("stored");  // what the file holds of earlier runs
    QTest::addColumn<QList<UptimeStep>>("steps");
    const qint64 now = T0 + 2 * DayMs;
    const qint64 second = 1000;

    QTest::newRow("nothing known")
        << QList<StateChange>{} << QList<UptimeStep>{asked(now, QStringLiteral("no data"))};
    QTest::newRow("stored outage of an hour")
        << QList<StateChange>{change(now - 30 * HourMs, ServerStatus::Online),
                              change(now - 2 * HourMs, ServerStatus::Offline),
                              change(now - HourMs, ServerStatus::Online)}
        << QList<UptimeStep>{asked(now, QStringLiteral("95.83 %"))};
    // Online the first hour of the window, then paused (not counted) for the rest.
    QTest::newRow("paused time does not count")
        << QList<StateChange>{change(now - 25 * HourMs, ServerStatus::Online),
                              change(now - 23 * HourMs, ServerStatus::Paused)}
        << QList<UptimeStep>{asked(now, QStringLiteral("100.00 %"))};
    QTest::newRow("a change is shown at once")
        << QList<StateChange>{change(now - 30 * HourMs, ServerStatus::Online)}
        << QList<UptimeStep>{asked(now, QStringLiteral("100.00 %")),
                             added(now, ServerStatus::Offline),
                             asked(now + 36 * second, QStringLiteral("99.95 %"))};
    // Without a change the line is kept for a minute, then worked out anew.
    QTest::newRow("kept for a minute")
        << QList<StateChange>{change(now - 30 * HourMs, ServerStatus::Online),
                              change(now - 36 * second, ServerStatus::Offline)}
        << QList<UptimeStep>{asked(now, QStringLiteral("99.95 %")),
                             asked(now + 30 * second, QStringLiteral("99.95 %")),
                             asked(now + 60 * second, QStringLiteral("99.88 %"))};
    // An outage that leaves the 24 hours no longer counts.
    QTest::newRow("outage leaves the window")
        << QList<StateChange>{change(now - 30 * HourMs, ServerStatus::Online),
                              change(now - 24 * HourMs - HourMs, ServerStatus::Offline),
                              change(now - 23 * HourMs, ServerStatus::Online)}
        << QList<UptimeStep>{asked(now, QStringLiteral("95.83 %")),
                             asked(now + HourMs, QStringLiteral("100.00 %")),
                             added(now + HourMs, ServerStatus::Unreachable),
                             asked(now + 2 * HourMs, QStringLiteral("95.83 %"))};
}

void HistoryArithmeticTest::recentUptimeLine()
{
    QFETCH(QList<StateChange>, stored);
    QFETCH(QList<UptimeStep>, steps);
    const ServerIdentity identity{QByteArray(ServerIdentity::DigestBytes, 'w')};
    int loads = 0;
    RecentUptime uptime([&](const ServerIdentity &wanted, qint64 fromMs, qint64 toMs) {
        ++loads;
        [&] { QVERIFY(wanted == identity); }();
        RecentUptime::Past past;
        for (const StateChange &c : stored) {
            if (c.atMs <= fromMs)
                past.before = c;
            else if (c.atMs <= toMs)
                past.changes.append(c);
        }
        return past;
    });
    for (const UptimeStep &step : steps) {
        if (step.added)
            uptime.add(identity, *step.added);
        else
            QCOMPARE(uptime.line(identity, step.askedAtMs), step.expected);
    }
    // The file is read once; the rest is kept in memory.
    QCOMPARE(loads, 1);
}

void HistoryArithmeticTest::recentUptimeStaysSmallAndRight_data()
{
    QTest::addColumn<int>("flipsPerHour");
    QTest::newRow("1 flip an hour") << 1;
    QTest::newRow("10 flips an hour") << 10;
    QTest::newRow("1,000 flips an hour") << 1000;
}

// Fifty servers flip between online and panel error for 26 hours, each change told as it is
// recorded: what is kept of each stays small however often they flip, and the line still says
// what the changes say (to the hundredth where few are kept one by one, within a minute's share
// of a day where they are summed per minute).
void HistoryArithmeticTest::recentUptimeStaysSmallAndRight()
{
    QFETCH(int, flipsPerHour);
    constexpr int Servers = 50;
    const qint64 startMs = T0 + 17;  // not on a minute: the window's first minute is cut
    const qint64 endMs = startMs + 26 * HourMs;
    const qint64 stepMs = HourMs / flipsPerHour;
    QList<ServerIdentity> servers;
    for (int i = 0; i < Servers; ++i)
        servers.append({QByteArray(ServerIdentity::DigestBytes, char('a' + i % 26)) + char(i)});
    // Up two thirds of each flip and down the rest, so the uptime is not a round figure. Each
    // server has the same changes, a millisecond later than the one before.
    QList<StateChange> all{change(startMs, ServerStatus::Online)};
    qint64 t = startMs;
    for (bool online = true;; online = !online) {
        t += online ? stepMs - stepMs / 3 : stepMs / 3;
        if (t >= endMs)
            break;
        all.append({t, online ? ServerStatus::Online : ServerStatus::PanelError,
                    online ? ServerStatus::PanelError : ServerStatus::Online,
                    QStringLiteral("500 - Internal Server Error")});
    }
    // Large blocks are mapped apart from the heap; both count.
    const auto heapInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return qint64(info.uordblks + info.hblkhd);
    };
    const qint64 heapBefore = heapInUse();
    RecentUptime uptime({});
    for (int i = 0; i < Servers; ++i) {
        for (StateChange c : all) {
            c.atMs += i;
            uptime.add(servers[i], c);
        }
        uptime.line(servers[i], endMs);
    }
    const qint64 perServer = (heapInUse() - heapBefore) / Servers;
    QVERIFY2(perServer < 8 * 1024, qPrintable(QStringLiteral("%1 bytes a server").arg(perServer)));

    const UptimeFigures exact =
        uptimeOf(stateSpans(std::nullopt, all, endMs - RecentUptime::WindowMs, endMs));
    const QString line = uptime.line(servers[0], endMs);
    const QString prefix = QStringLiteral("uptime 24 h: ");
    QVERIFY2(line.startsWith(prefix) && line.endsWith(QStringLiteral(" %")), qPrintable(line));
    const double shown = line.mid(prefix.size()).chopped(2).toDouble();
    const double expected = *exact.percent();
    qInfo("%lld changes a server, %lld bytes kept a server; %s, exactly %.4f %%",
          static_cast<long long>(all.size()), static_cast<long long>(perServer), qPrintable(line),
          expected);
    if (all.size() <= RecentUptime::MaxExactChanges) {
        QCOMPARE(line, prefix + ::uptimeText(exact.percent()));
    } else {
        // A minute of a day is 0.07 %; the text is cut to hundredths.
        QVERIFY2(std::abs(shown - expected) <= 0.08,
                 qPrintable(QStringLiteral("%1 shown, %2 exact").arg(shown).arg(expected)));
    }
}

#include "tst_history_arithmetic.moc"
