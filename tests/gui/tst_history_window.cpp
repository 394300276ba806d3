// The History window, offscreen, on a history file filled by the test: the ranges and their
// uptime against figures worked out by hand, the outage list, the state band, the CSV bytes,
// and deleting what is kept of a server that is no longer in the list.

#include "storage/history/HistoryFile.h"
#include "storage/history/HistoryRecorder.h"
#include "storage/history/HistoryStore.h"
#include "gui/history/HistoryWindow.h"
#include "gui/history/StateTimeline.h"
#include "gui/history/UsageChart.h"
#include "tests/support/HistoryFiller.h"
#include "util/MyStrings.h"
#include "gui/widgets/Dialogs.h"
#include "tests/storage/HistoryTestSupport.h"

#include <QApplication>
#include <QFileInfo>
#include <QScopeGuard>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

// The moment the window takes for now: the start of the current minute.
const qint64 N = periodStartMs(periodOf(QDateTime::currentMSecsSinceEpoch(), Resolution::Minute),
                               Resolution::Minute);

// Every window but the one in followsNewRecordsWhileOpen gets this clock. It stands still at N, so
// a range ends at the same instant however long the run takes, and the filled records keep their
// distance from that end even when a new minute begins.
QDateTime nowClock()
{
    return QDateTime::fromMSecsSinceEpoch(N, Qt::UTC);
}

// The tags have to come out as plain characters in the outage list.
const QString MarkupReason = QStringLiteral("stopped by <b>admin</b>");
// Begins with an equals sign, which a spreadsheet takes for a formula. It is used for web1's
// outage of 60 days ago and for the panel error that the CSV test exports.
const QString FormulaReason = QStringLiteral("=cmd|' /C calc'!A0");

}  // namespace

// The slots share one store, which initTestCase fills once, and Qt Test runs them in the order
// declared here. That order matters: deletesAGoneServersHistoryOnlyAfterYes removes the history of
// m_old for good, so the threshold and export tests, which show that server, have to stay ahead of
// it. Tests that need another history open a store in a folder of their own.
class HistoryWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void rangesShowUptimeAndResolution_data();
    void rangesShowUptimeAndResolution();
    void listsOutagesNewestFirstAsPlainText();
    void marksTimeNotKnownAndFlappingInAnOutage();
    void bandShowsEachStateInItsColour_data();
    void bandShowsEachStateInItsColour();
    void chartsFollowTheRows();
    void chartsDrawTheThresholds();
    void exportsTheShownRangeAsCsv();
    void tellsWhenTheCsvCannotBeSaved();
    void deletesAGoneServersHistoryOnlyAfterYes();
    void escapeCloses_data();
    void escapeCloses();
    void followsNewRecordsWhileOpen();
    void exportStartsInTheDocumentsFolder();
    void fitsTheScreenItOpensOn();

private:
    // Declared before m_store so that it is destroyed after it: members go in reverse order, and
    // the store must let go of its file before the folder is removed.
    QTemporaryDir m_folder;
    std::unique_ptr<HistoryStore> m_store;
    ServerIdentity m_web1;
    // Has history but is left out of m_configured, which is what makes the window treat it as
    // deleted.
    ServerIdentity m_old;
    // The opposite case: in the configured list, but with nothing recorded.
    ServerIdentity m_empty;
    QList<ConfiguredServer> m_configured;
};

void HistoryWindowTest::initTestCase()
{
    // Sends the standard paths to Qt's test locations, away from the user's own settings and data.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_folder.isValid());
    m_store = std::make_unique<HistoryStore>();
    QVERIFY(m_store->open(m_folder.path(), TestAccountKey));
    // The filler below writes to the same file by its path, beside the open store, so the store's
    // own work has to be finished first.
    m_store->waitUntilWritten();
    m_web1 = m_store->identityOf("https://panel.example.net/", "web1-key");
    m_old = m_store->identityOf("https://panel.example.net/", "old-key");
    m_empty = m_store->identityOf("https://panel.example.net/", "new-key");
    m_configured = {{m_web1, QStringLiteral("web1")}, {m_empty, QStringLiteral("fresh")}};

    HistoryFiller fill(HistoryFile::pathIn(m_folder.path()));
    const qint64 web1 = fill.addServer(m_web1, QStringLiteral("web1"), N);
    using S = ServerStatus;
    // One unbroken chain in rising time, where each change starts from the state the one before it
    // led to. The down times are 60 minutes 60 days ago, 120 minutes 3 days ago, 30 minutes 20
    // hours ago and 10 minutes 5 hours ago. The last two entries add a pause of 30 minutes. The
    // expected uptimes and outage counts further down are worked out from these, so a change here
    // changes them too.
    const struct {
        qint64 at;
        S from;
        S to;
        QString reason;
    } changes[] = {
        {N - 400 * DayMs, S::Unknown, S::Online, {}},
        {N - 60 * DayMs, S::Online, S::Offline, FormulaReason},
        {N - 60 * DayMs + HourMs, S::Offline, S::Online, {}},
        {N - 3 * DayMs, S::Online, S::Offline, QStringLiteral("maintenance")},
        {N - 3 * DayMs + 2 * HourMs, S::Offline, S::Online, {}},
        {N - 20 * HourMs, S::Online, S::Offline, MarkupReason},
        {N - 20 * HourMs + 30 * MinuteMs, S::Offline, S::Online, {}},
        {N - 5 * HourMs, S::Online, S::Unreachable, QStringLiteral("Connection timed out")},
        {N - 5 * HourMs + 6 * MinuteMs, S::Unreachable, S::PanelError,
         QStringLiteral("500 - Internal Server Error")},
        {N - 5 * HourMs + 10 * MinuteMs, S::PanelError, S::Online, {}},
        {N - 2 * HourMs, S::Online, S::Paused, {}},
        {N - 90 * MinuteMs, S::Paused, S::Online, {}},
    };
    for (const auto &c : changes)
        fill.addChange(web1, c.at, c.from, c.to, c.reason);
    // Quotas are in bytes and in the order disk, memory, bandwidth: 50 GiB, 2 GiB and 1 TiB. They
    // are dated 400 days back so that they hold for the whole of every range, the year included.
    fill.addQuota(
        web1, {periodOf(N - 400 * DayMs, Resolution::Minute), 50ull << 30, 2ull << 30, 1ull << 40});
    // Disk use rises by 1 MiB a minute over the last day; every hour of the year has a row.
    for (qint64 m = periodOf(N - DayMs, Resolution::Minute); m < periodOf(N, Resolution::Minute);
         ++m) {
        // The loop stops before the minute of N, so the day has exactly 1440 rows.
        RollupRow row;
        row.period = m;
        row.polls = row.timed = 60;
        // A usage figure is a mean in KiB followed by the offsets of its minimum and maximum from
        // that mean. With m % 1440 at 60 the mean is 10 GiB plus 60 MiB, the minimum half a MiB
        // less and the maximum half a MiB more. The mean drops back to 10 GiB where m passes a
        // multiple of 1440.
        row.disk = {(10ll << 20) + (m % 1440) * 1024, -512, 512};
        row.memory = {1 << 20, 0, 0};
        row.bandwidth = {5 << 20, 0, 0};
        row.latency = {25, -5, 40};
        fill.addRow(web1, Resolution::Minute, row);
    }
    for (qint64 h = periodOf(N - 400 * DayMs, Resolution::Hour); h < periodOf(N, Resolution::Hour);
         ++h) {
        // Hour rows begin 400 days back, more than the 365 that the longest range needs, and stop
        // before the hour in which N lies. They carry no sign of the outages, so the uptimes
        // expected below follow from the state changes alone.
        RollupRow row;
        row.period = h;
        row.polls = row.timed = 3600;
        row.disk = {10ll << 20, 0, 0};
        row.memory = {1 << 20, 0, 0};
        row.bandwidth = {5 << 20, 0, 0};
        row.latency = {25, -5, 40};
        fill.addRow(web1, Resolution::Hour, row);
    }

    // A server no longer in the list, with a small history of its own.
    const qint64 old = fill.addServer(m_old, QStringLiteral("old, \"retired\""), N - HourMs);
    fill.addChange(old, N - 3 * HourMs, S::Unknown, S::Online);
    // N is the start of a minute, so this change falls 30 seconds into one. That is why the second
    // row below has 30 of its 60 polls not online, and why its minute starts before the change
    // does.
    fill.addChange(old, N - 2 * HourMs - 30 * 1000, S::Online, S::PanelError, FormulaReason);
    fill.addQuota(old, {periodOf(N - 3 * HourMs, Resolution::Minute), 1000 * 1024, 2048, 0});
    RollupRow first;
    first.period = periodOf(N - 3 * HourMs, Resolution::Minute);
    first.polls = first.timed = 60;
    // No bandwidth is set in either row, and the export is expected to write zeros for it.
    first.disk = {500, -10, 20};
    first.memory = {1, 0, 1};
    first.latency = {12, -2, 8};
    fill.addRow(old, Resolution::Minute, first);
    RollupRow second;
    second.period = periodOf(N - 2 * HourMs - 30 * 1000, Resolution::Minute);
    second.polls = 60;
    second.notOnline = 30;
    second.unfigured = 30;
    second.timed = 60;
    second.disk = {510, 0, 0};
    second.memory = {2, 0, 0};
    // Minimum and maximum are offsets here as well: 15000 - 14990 = 10 ms and 15000 + 15000 =
    // 30000 ms.
    second.latency = {15000, -14990, 15000};
    fill.addRow(old, Resolution::Minute, second);
    fill.commit();
}

void HistoryWindowTest::cleanup()
{
    // Runs after every test and data row, also after a failed one. The handlers set by the tests
    // hold references to local variables, so none may outlive its test.
    Dialogs::setHandler({});
}

void HistoryWindowTest::rangesShowUptimeAndResolution_data()
{
    QTest::addColumn<int>("range");
    // The percentage is cut after two places, not rounded: 9890 of 10050 minutes is 98.4079 %,
    // expected as 98.40, and 525350 of 525570 is 99.958 %, expected as 99.95. A server that was
    // down therefore never reads as better than it was.
    QTest::addColumn<QString>("uptime");
    QTest::addColumn<QString>("resolution");
    QTest::addColumn<int>("rows");
    // A direct step from unreachable to panel error stays one outage, and a pause is none. So the
    // day has 2, the week and the month have 3 with the maintenance, and the year has 4.
    QTest::addColumn<int>("outages");

    // 24 h: 30 min paused do not count; 30 min offline and 10 min unreachable or panel error
    // are down: online 1410 - 40 = 1370 of 1410 minutes, 97.163 %.
    QTest::newRow("24 h") << int(HistoryRange::Day) << QStringLiteral("Uptime 24 h: 97.16 %")
                          << QStringLiteral("one point per minute") << 1440 << 2;
    // 7 d adds the 2 h maintenance: 10080 - 30 = 10050 counted, 160 down: 98.407 %.
    QTest::newRow("7 d") << int(HistoryRange::Week) << QStringLiteral("Uptime 7 d: 98.40 %")
                         << QStringLiteral("one point per hour") << 7 * 24 << 3;
    // 30 d: 43200 - 30 = 43170 counted, 160 down: 99.629 %.
    QTest::newRow("30 d") << int(HistoryRange::Month) << QStringLiteral("Uptime 30 d: 99.62 %")
                          << QStringLiteral("one point per hour") << 30 * 24 << 3;
    // 1 y adds the hour 60 days ago: 525600 - 30 = 525570 counted, 220 down: 99.958 %.
    QTest::newRow("1 y") << int(HistoryRange::Year) << QStringLiteral("Uptime 1 y: 99.95 %")
                         << QStringLiteral("one point per hour") << 365 * 24 << 4;
}

void HistoryWindowTest::rangesShowUptimeAndResolution()
{
    QFETCH(int, range);
    QFETCH(QString, uptime);
    QFETCH(QString, resolution);
    QFETCH(int, rows);
    QFETCH(int, outages);

    HistoryWindow window(*m_store, m_configured, m_web1, nullptr, nowClock);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("History"));
    // The range is chosen by its button, as the user does.
    auto *group = window.findChild<QButtonGroup *>();
    QVERIFY(group);
    // The buttons carry the HistoryRange values as their ids in the group.
    QAbstractButton *button = group->button(range);
    QVERIFY(button);
    QCOMPARE(button->text(), rangeInfo(HistoryRange(range)).caption);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(window.currentRange(), HistoryRange(range));
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("uptime"))->text(), uptime);
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("resolution"))->text(), resolution);
    // The day is read from the minute rows, 1440 of them; the longer ranges use hour rows, for
    // example 7 * 24 = 168 for the week.
    QCOMPARE(window.view().rows.size(), rows);
    QCOMPARE(window.findChild<QTreeWidget *>(QStringLiteral("outages"))->topLevelItemCount(),
             outages);
}

void HistoryWindowTest::listsOutagesNewestFirstAsPlainText()
{
    HistoryWindow window(*m_store, m_configured, m_web1, nullptr, nowClock);
    window.show();
    auto *list = window.findChild<QTreeWidget *>(QStringLiteral("outages"));
    QCOMPARE(list->topLevelItemCount(), 2);
    // The list shows local time, unlike the CSV export, which writes UTC.
    const auto local = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    // Two changes make up this entry: unreachable for 6 minutes, then a panel error for 4. It
    // lasts 10 minutes in all and keeps the state and the reason it began with.
    const QTreeWidgetItem *newest = list->topLevelItem(0);
    QCOMPARE(newest->text(0), local(N - 5 * HourMs));
    QCOMPARE(newest->text(1), QStringLiteral("10 min 00 s"));
    QCOMPARE(newest->text(2), QStringLiteral("Unreachable"));
    QCOMPARE(newest->text(3), QStringLiteral("Connection timed out"));
    const QTreeWidgetItem *older = list->topLevelItem(1);
    QCOMPARE(older->text(0), local(N - 20 * HourMs));
    QCOMPARE(older->text(1), QStringLiteral("30 min 00 s"));
    QCOMPARE(older->text(2), QStringLiteral("Offline"));
    // Item views show text as it is; the markup in the panel's words stays visible.
    QCOMPARE(older->text(3), MarkupReason);

    // The server picked in the list is the one shown; one without history shows no data.
    auto *servers = window.findChild<QComboBox *>(QStringLiteral("servers"));
    QCOMPARE(servers->currentText(), QStringLiteral("web1"));
    // From here the window has to drop everything of web1. Without any records the uptime reads as
    // no data, not as 0 or 100 %.
    servers->setCurrentIndex(servers->findText(QStringLiteral("fresh")));
    QCOMPARE(window.currentServer(), m_empty);
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("uptime"))->text(),
             QStringLiteral("Uptime 24 h: no data"));
    QCOMPARE(list->topLevelItemCount(), 0);
}

void HistoryWindowTest::marksTimeNotKnownAndFlappingInAnOutage()
{
    // A store of its own, because these records would upset the figures worked out for web1.
    QTemporaryDir folder;
    HistoryStore store;
    QVERIFY(store.open(folder.path(), TestAccountKey));
    store.waitUntilWritten();
    const ServerIdentity identity = store.identityOf("https://panel.example.net/", "gap-key");
    {
        HistoryFiller fill(HistoryFile::pathIn(folder.path()));
        const qint64 id = fill.addServer(identity, QStringLiteral("gaps"), N);
        using S = ServerStatus;
        // Offline when the program closed, still offline when it started an hour later.
        fill.addChange(id, N - 10 * HourMs, S::Unknown, S::Online);
        fill.addChange(id, N - 5 * HourMs, S::Online, S::Offline, QStringLiteral("halted"));
        // The unknown hour lies between two offline stretches. The list has to join them into one
        // outage from N - 5 h to N - 2 h and say how much of it is not known, while the uptime
        // leaves that hour out.
        fill.addChange(id, N - 4 * HourMs, S::Offline, S::Unknown);
        fill.addChange(id, N - 3 * HourMs, S::Unknown, S::Offline, QStringLiteral("halted"));
        fill.addChange(id, N - 2 * HourMs, S::Offline, S::Online);
        // Then up and down 120 times in an hour, folded into one record.
        StateChange flapping{N - 90 * MinuteMs, S::Online, S::Online, QStringLiteral("500 - oops")};
        // The record starts and ends online, so the state to show as down has to travel in the
        // folded part. It covers the hour from N - 90 to N - 30 minutes, of which 40 minutes were
        // online; the other 20 count as down.
        flapping.folded =
            FoldedChanges{120, N - 30 * MinuteMs, 40 * MinuteMs, HourMs, S::PanelError};
        fill.addChange(id, flapping);
        fill.commit();
    }
    HistoryWindow window(store, {{identity, QStringLiteral("gaps")}}, identity, nullptr, nowClock);
    window.show();
    auto *list = window.findChild<QTreeWidget *>(QStringLiteral("outages"));
    QCOMPARE(list->topLevelItemCount(), 2);
    // The flapping began 90 minutes ago and the gap 5 hours ago, so the flapping comes first.
    const QTreeWidgetItem *flaps = list->topLevelItem(0);
    QCOMPARE(flaps->text(1), QStringLiteral("1 h 00 min"));
    QCOMPARE(flaps->text(2), QStringLiteral("Panel error, up and down 120 times"));
    QCOMPARE(flaps->text(3), QStringLiteral("500 - oops"));
    const QTreeWidgetItem *gap = list->topLevelItem(1);
    QCOMPARE(gap->text(1), QStringLiteral("3 h 00 min, 1 h 00 min of it not known"));
    QCOMPARE(gap->text(2), QStringLiteral("Offline"));
    // The two offline changes gave the same reason, and it is shown once.
    QCOMPARE(gap->text(3), QStringLiteral("halted"));
    // 2 h offline and 20 min down in the hour of flapping, of 9 h counted.
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("uptime"))->text(),
             QStringLiteral("Uptime 24 h: %1").arg(uptimeText(100.0 * (9 * 60 - 140) / (9 * 60))));
}

void HistoryWindowTest::bandShowsEachStateInItsColour_data()
{
    QTest::addColumn<qint64>("atMs");
    QTest::addColumn<int>("status");
    // Each moment lies well inside its state, for example 3 minutes into the 6 minutes of
    // unreachable and 15 into the 30 of the pause. That keeps the rounding to a pixel from landing
    // on a neighbouring state.
    QTest::newRow("online") << N - 12 * HourMs << int(ServerStatus::Online);
    QTest::newRow("offline") << N - 20 * HourMs + 15 * MinuteMs << int(ServerStatus::Offline);
    QTest::newRow("unreachable") << N - 5 * HourMs + 3 * MinuteMs << int(ServerStatus::Unreachable);
    QTest::newRow("paused") << N - 105 * MinuteMs << int(ServerStatus::Paused);
}

void HistoryWindowTest::bandShowsEachStateInItsColour()
{
    QFETCH(qint64, atMs);
    QFETCH(int, status);
    HistoryWindow window(*m_store, m_configured, m_web1, nullptr, nowClock);
    // A day has 1440 minutes, so even at this width a pixel stands for more than one minute. The 6
    // minutes of unreachable take about five pixels at most, and fewer in a narrower window.
    window.resize(1200, 760);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *band = window.findChild<StateTimeline *>();
    QVERIFY(band);
    const int width = band->width() - 2;
    // Turns a moment into a pixel, leaving one pixel at either end of the band. With 1000 pixels
    // to use, unreachable lies 1143 minutes into the day's 1440: 793.75 is cut to 793, and x is
    // 794.
    const int x = 1 + int(double(atMs - (N - DayMs)) * width / double(DayMs));
    QCOMPARE(int(band->statusAt(x)), status);
    // And in the pixels themselves, in the colours of the main window's status line and of
    // the tiles' marks.
    const QImage shot = band->grab().toImage();
    QColor expected;
    switch (ServerStatus(status)) {
    case ServerStatus::Online:
        expected = QColor(0, 128, 0);
        break;
    case ServerStatus::Offline:
        expected = QColor(255, 0, 0);
        break;
    case ServerStatus::Unreachable:
        expected = QColor(255, 176, 0);
        break;
    // Of the data rows only the paused one gets here.
    default:
        expected = QColor(128, 128, 128);
        break;
    }
    QCOMPARE(shot.pixelColor(x, band->height() / 2), expected);
}

void HistoryWindowTest::chartsFollowTheRows()
{
    HistoryWindow window(*m_store, m_configured, m_web1, nullptr, nowClock);
    window.show();
    // The tests pick the charts by their place in this list: 0 is disk, 1 memory and 2 bandwidth.
    // The title checks below pin that order down.
    const QList<UsageChart *> charts = window.findChildren<UsageChart *>();
    QCOMPARE(charts.size(), 3);
    UsageChart *disk = charts[0];
    QCOMPARE(disk->title(), QStringLiteral("Disk space"));
    // The last minute's mean disk use against the quota, in the program's size text.
    const RollupRow &last = window.view().rows.constLast();
    // Rows hold KiB and SizeToStr is given bytes, hence the factor of 1024. The text is built from
    // the row because the filled disk use depends on the minute at which the test runs.
    const QString used = QString::fromLatin1(SizeToStr(qint64(last.disk.avg) * 1024));
    QCOMPARE(disk->summary(), used + QStringLiteral(" of 50.00 GB"));
    // The scale reaches the quota, so its line shows.
    QCOMPARE(disk->scaleTop(), double(50ull << 30));
    QCOMPARE(charts[1]->title(), QStringLiteral("Memory"));
    QCOMPARE(charts[2]->title(), QStringLiteral("Bandwidth"));
}

void HistoryWindowTest::chartsDrawTheThresholds()
{
    // Disk at 80 % of its quota, memory switched off; a deleted server has none.
    QList<ConfiguredServer> configured = m_configured;
    // Entry 0 is web1. Only this copy is changed, so the other tests keep a list without
    // thresholds.
    configured[0].thresholds.set(UsageKind::Disk, 80);
    configured[0].thresholds.set(UsageKind::Bandwidth, 90);
    HistoryWindow window(*m_store, configured, m_web1, nullptr, nowClock);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<UsageChart *> charts = window.findChildren<UsageChart *>();
    QCOMPARE(charts.size(), 3);
    QCOMPARE(charts[0]->threshold(), std::optional<int>(80));
    QCOMPARE(charts[1]->threshold(), std::optional<int>());
    QCOMPARE(charts[2]->threshold(), std::optional<int>(90));

    // The line's dots lie at 80 % of the scale, which the quota tops.
    const auto rowsOfLine = [](UsageChart *chart) {
        // Finds the threshold line by its exact colour. A row of pixels counts when more than an
        // eighth of its width has that colour: at 800 pixels, more than 100. This allows for the
        // gaps of a dotted line and passes over a few stray pixels.
        const QImage shot = chart->grab().toImage();
        QList<int> rows;
        for (int y = 0; y < shot.height(); ++y) {
            int dots = 0;
            for (int x = 0; x < shot.width(); ++x)
                dots += shot.pixelColor(x, y) == QColor(176, 0, 0) ? 1 : 0;
            if (dots > shot.width() / 8)
                rows << y;
        }
        return rows;
    };
    UsageChart *disk = charts[0];
    QCOMPARE(disk->scaleTop(), double(50ull << 30));
    const QList<int> rows = rowsOfLine(disk);
    QCOMPARE(rows.size(), 1);
    const int plotTop = 18;  // below the title
    const int plotHeight = disk->height() - plotTop - 1;
    // Rows count downwards, so the height is taken from the bottom of the plot. A chart 219 pixels
    // high has a plot of 200; 0.8 * 198 rounds to 158, and the line is expected at 18 + 199 - 158
    // = 59. The check below allows one pixel for rounding.
    const int expected = plotTop + plotHeight - 1 - qRound(0.8 * (plotHeight - 2));
    QVERIFY2(qAbs(rows.first() - expected) <= 1,
             qPrintable(QStringLiteral("line at %1, expected %2").arg(rows.first()).arg(expected)));
    QVERIFY(rowsOfLine(charts[1]).isEmpty());

    // New thresholds while the window is open: drawn at once.
    UsageThresholds changed;
    changed.set(UsageKind::Memory, 70);
    // The new set replaces the old one as a whole. Only memory is set in it, so the 80 for disk is
    // gone afterwards.
    window.setThresholdsOf(m_web1, changed);
    QCOMPARE(charts[0]->threshold(), std::optional<int>());
    QCOMPARE(charts[1]->threshold(), std::optional<int>(70));

    window.showServer(m_old);  // deleted: no thresholds
    QCOMPARE(charts[1]->threshold(), std::optional<int>());
    QVERIFY(rowsOfLine(charts[1]).isEmpty());
}

void HistoryWindowTest::exportsTheShownRangeAsCsv()
{
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("old.csv"));
    QList<Dialogs::Request> asked;
    // Answers in place of the dialogs, so nothing waits for a user. The requests are kept for the
    // checks, and the export writes to the path given here instead of the one it suggested.
    Dialogs::setHandler([&](const Dialogs::Request &request) {
        asked.append(request);
        return Dialogs::Answer{true, path};
    });
    HistoryWindow window(*m_store, m_configured, m_old, nullptr, nowClock);
    window.show();
    QCOMPARE(window.currentServer(), m_old);
    QPushButton *exportButton = nullptr;
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Export CSV…"))
            exportButton = button;
    }
    QTest::mouseClick(exportButton, Qt::LeftButton);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].kind, Dialogs::Kind::SaveFile);
    // The comma and both quotes of the server's name become underscores, while its space stays.
    QVERIFY(asked[0].text.endsWith(QStringLiteral("old_ _retired_ history 24 h.csv")));

    const auto iso = [](qint64 ms) {
        // UTC with milliseconds, so the expected bytes do not depend on the time zone of the
        // machine.
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toUtf8();
    };
    const qint64 firstMinute =
        periodStartMs(periodOf(N - 3 * HourMs, Resolution::Minute), Resolution::Minute);
    const qint64 secondMinute =
        periodStartMs(periodOf(N - 2 * HourMs - 30 * 1000, Resolution::Minute), Resolution::Minute);
    // The file is compared byte for byte: 22 columns, CRLF line ends, and fields that do not apply
    // left empty. Lines are in order of time. The first change falls on the very start of its
    // minute and comes before that minute's row; the second is 30 seconds into its minute and
    // comes after it. Minimum and maximum are written as real values, 500 - 10 = 490 and 500 + 20
    // = 520, and 30 of 60 polls give 50.00 % online.
    const QByteArray expected =
        "time,record,state,previous state,reason,polls,online %,"
        "latency ms,latency min ms,latency max ms,"
        "disk used KiB,disk used min KiB,disk used max KiB,disk total bytes,"
        "memory used KiB,memory used min KiB,memory used max KiB,memory total bytes,"
        "bandwidth used KiB,bandwidth used min KiB,bandwidth used max KiB,bandwidth total bytes"
        "\r\n"
        + iso(N - 3 * HourMs) + ",state change,online,unknown,,,,,,,,,,,,,,,,,,\r\n"
        + iso(firstMinute)
        + ",minute,,,,60,100.00,12,10,20,500,490,520,1024000,1,1,2,2048,"
          "0,0,0,0\r\n"
        + iso(secondMinute)
        + ",minute,,,,60,50.00,15000,10,30000,510,510,510,1024000,2,2,2,"
          "2048,0,0,0,0\r\n"
        // The panel's words would be a formula in a spreadsheet; the apostrophe keeps them text.
        + iso(N - 2 * HourMs - 30 * 1000)
        + ",state change,panel error,online,'=cmd|' /C calc'!A0,,,,,,,,,,,,,,,,,\r\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
}

void HistoryWindowTest::tellsWhenTheCsvCannotBeSaved()
{
    QList<Dialogs::Request> asked;
    Dialogs::setHandler([&](const Dialogs::Request &request) {
        asked.append(request);
        // The folders on this path do not exist, so the file cannot be created. The same answer
        // also serves the message that follows.
        return Dialogs::Answer{true, m_folder.filePath(QStringLiteral("no/such/folder/x.csv"))};
    });
    HistoryWindow window(*m_store, m_configured, m_web1, nullptr, nowClock);
    QVERIFY(!window.exportCsv());
    // First the question for the file name, then the message about the failure.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked[1].kind, Dialogs::Kind::Message);
    QVERIFY(asked[1].text.startsWith(QStringLiteral("The history could not be saved to ")));
    QVERIFY(asked[1].text.contains(QStringLiteral("x.csv")));

    // Cancelled: nothing written, nothing said.
    asked.clear();
    Dialogs::setHandler([&](const Dialogs::Request &request) {
        asked.append(request);
        return Dialogs::Answer{false, QString()};
    });
    // Cancelling returns false just as a failure does; only the number of requests tells the two
    // apart.
    QVERIFY(!window.exportCsv());
    QCOMPARE(asked.size(), 1);
}

void HistoryWindowTest::deletesAGoneServersHistoryOnlyAfterYes()
{
    HistoryWindow window(*m_store, m_configured, m_web1, nullptr, nowClock);
    window.show();
    auto *servers = window.findChild<QComboBox *>(QStringLiteral("servers"));
    QPushButton *deleteButton = nullptr;
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Delete history…"))
            deleteButton = button;
    }
    QVERIFY(deleteButton);
    // Servers in the list keep their history; there is no button for them.
    QVERIFY(!deleteButton->isVisible());
    const QString gone = QStringLiteral("old, \"retired\" (deleted)");
    QCOMPARE(servers->count(), 3);
    // Servers that are only in the store come after the configured ones and are marked as deleted.
    QCOMPARE(servers->itemText(2), gone);
    servers->setCurrentIndex(2);
    QVERIFY(deleteButton->isVisible());

    QList<Dialogs::Request> asked;
    // The handler refers to this variable, so setting it to true later changes the answer without
    // a new handler.
    bool yes = false;
    Dialogs::setHandler([&](const Dialogs::Request &request) {
        asked.append(request);
        return Dialogs::Answer{yes, QString()};
    });
    QTest::mouseClick(deleteButton, Qt::LeftButton);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].kind, Dialogs::Kind::Confirm);
    QCOMPARE(asked[0].caption, QStringLiteral("Delete history"));
    QCOMPARE(asked[0].text, QStringLiteral("Delete the history of \"old, \"retired\"\"? It is no "
                                           "longer in the server list. This cannot be undone."));
    // Waits first, so that a deletion queued in spite of the refusal would show in the count. The
    // count is 2 because the store lists web1 and the old server, but not the configured one
    // without history.
    m_store->waitUntilWritten();
    QCOMPARE(m_store->servers().size(), 2);

    yes = true;
    // The spy has to exist before the click, or it could miss the signal. The deletion is reported
    // by that signal, so the test waits for it before it looks at the list.
    QSignalSpy deleted(m_store.get(), &HistoryStore::serverDeleted);
    QTest::mouseClick(deleteButton, Qt::LeftButton);
    QVERIFY(deleted.wait(5000));
    QCOMPARE(servers->count(), 2);
    QCOMPARE(servers->findText(gone), -1);
    QCOMPARE(m_store->servers().size(), 1);
}

void HistoryWindowTest::escapeCloses_data()
{
    QTest::addColumn<QString>("focus");  // what has the keyboard focus when Esc is pressed
    QTest::newRow("server list") << QStringLiteral("servers");
    QTest::newRow("outages") << QStringLiteral("outages");
    QTest::newRow("a range button") << QStringLiteral("7 d");
    QTest::newRow("export button") << QStringLiteral("Export CSV…");
}

void HistoryWindowTest::escapeCloses()
{
    QFETCH(QString, focus);
    HistoryWindow window(*m_store, m_configured, m_web1, nullptr, nowClock);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The data row names either an object name or a button's caption. For a caption this search
    // finds nothing and the loop below supplies the button.
    QWidget *target = window.findChild<QWidget *>(focus);
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        if (button->text() == focus)
            target = button;
    }
    QVERIFY2(target, qPrintable(focus));
    // Focus only moves within an active window, hence the wait above.
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    // The key goes to the focused child, not to the window. A list or button that kept Esc to
    // itself would leave the window open.
    QTest::keyClick(target, Qt::Key_Escape);
    QTRY_VERIFY(!window.isVisible());
}

void HistoryWindowTest::followsNewRecordsWhileOpen()
{
    // A store of its own, written by the recorder as the program writes it.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    HistoryStore store;
    QVERIFY(store.open(folder.path(), TestAccountKey));
    // With ByCaller the test itself passes the records on, through handOver in the helper below,
    // so no timer has to be waited for.
    HistoryRecorder recorder(store, nullptr, HistoryRecorder::HandOver::ByCaller);
    const ServerIdentity server = store.identityOf("https://panel.example.net/", "live-key");
    const QString name = QStringLiteral("live");

    const auto record = [&](ServerStatus from, ServerStatus to, const QString &reason) {
        ServerState previous;
        previous.status = from;
        ServerState current;
        current.status = to;
        current.reason = reason;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        recorder.record(server, name, previous, current, now);
        recorder.handOver(now);
    };
    record(ServerStatus::Unknown, ServerStatus::Online, {});
    // The online state has to be stored before the window opens, so that the window starts with a
    // known state and no outage.
    store.waitUntilWritten();

    // No fixed clock here: the records carry the real time, which is later than N, and a range
    // that ended at N would not reach them.
    HistoryWindow window(store, {{server, name}}, server);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.currentServer(), server);
    QCOMPARE(window.view().outages.size(), 0);
    auto *outages = window.findChild<QTreeWidget *>(QStringLiteral("outages"));
    QVERIFY(outages);

    // The server goes down while the window is open: the outage shows without any click. (A
    // panel error keeps the panel's words as its reason; an offline server has the panel's
    // usual sentence.)
    record(ServerStatus::Online, ServerStatus::PanelError, QStringLiteral("powered off"));
    // Writing and refreshing take place while the event loop runs, so these checks are repeated
    // until they hold or time out.
    QTRY_COMPARE(window.view().outages.size(), 1);
    QTRY_COMPARE(outages->topLevelItemCount(), 1);
    QCOMPARE(outages->topLevelItem(0)->text(3), QStringLiteral("powered off"));
    QVERIFY(outages->topLevelItem(0)->text(1).endsWith(QStringLiteral("(going on)")));
    // And when it comes back, the outage ends.
    record(ServerStatus::PanelError, ServerStatus::Online, {});
    QTRY_VERIFY(!outages->topLevelItem(0)->text(1).endsWith(QStringLiteral("(going on)")));
}

void HistoryWindowTest::exportStartsInTheDocumentsFolder()
{
    // A new account whose desktop has made no documents folder yet.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    // Puts the environment back on every way out, including the early return of a failed check.
    // The later tests run in the same process and would otherwise see a home folder that has been
    // removed.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        // A null value means the variable was not set at all, so it is removed again instead of
        // being set to an empty text.
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
    });
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Makes sure the new home has taken effect before the export runs, since the export creates
    // the folder.
    QVERIFY2(documents.startsWith(home.path()), qPrintable(documents));
    QVERIFY(!QFileInfo::exists(documents));

    QList<Dialogs::Request> asked;
    Dialogs::setHandler([&](const Dialogs::Request &request) {
        asked.append(request);
        return Dialogs::Answer{false, QString()};
    });
    HistoryWindow window(*m_store, m_configured, m_web1, nullptr, nowClock);
    // The dialog is cancelled, yet the folder has to be there: it is made before the question is
    // asked, not when the file is saved.
    QVERIFY(!window.exportCsv());
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].kind, Dialogs::Kind::SaveFile);
    // The dialog opens in that folder, which exists now, not in the working folder.
    const QFileInfo suggested(asked[0].text);
    QCOMPARE(suggested.absolutePath(), documents);
    QVERIFY(QFileInfo(documents).isDir());
    QCOMPARE(suggested.fileName(), QStringLiteral("web1 history 24 h.csv"));
}

void HistoryWindowTest::fitsTheScreenItOpensOn()
{
    // CTest runs this once on the offscreen platform's own small screen and once on a
    // 2560 x 1440 screen at a scale factor of 2.
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    // Sizes are in device-independent pixels. A 2560 x 1440 screen at a factor of 2 offers at most
    // 1280 x 720, too low for the designed 720 plus 48 for the title bar. The last check is passed
    // over there and only the limits before it apply.
    const QRect available = screen->availableGeometry();
    qInfo("screen %d x %d at a scale of %g, %d x %d available", screen->geometry().width(),
          screen->geometry().height(), screen->devicePixelRatio(), available.width(),
          available.height());
    HistoryWindow window(*m_store, m_configured, m_web1, nullptr, nowClock);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY2(available.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("the window takes %1 x %2 at %3, %4")
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())
                            .arg(window.frameGeometry().x())
                            .arg(window.frameGeometry().y())));
    // Room is left for a title bar, and the window still has what its layout needs.
    QVERIFY(window.height() <= available.height() - 48);
    // A window made to fit a small screen must not shrink below what its layout asks for.
    QVERIFY(window.width() >= window.minimumSizeHint().width());
    QVERIFY(window.height() >= window.minimumSizeHint().height());
    // Where the screen has the room, the window has its designed size.
    if (available.width() >= 860 + 16 && available.height() >= 720 + 48)
        QCOMPARE(window.size(), QSize(860, 720));
}

// Creates the QApplication that the widgets need and then runs the slots. N is a constant at
// namespace scope and is worked out before that. The moc file is included below because the class
// with Q_OBJECT is defined in this source file.
QTEST_MAIN(HistoryWindowTest)
#include "tst_history_window.moc"
