#include "metrics/ServerMetrics.h"
#include "metrics/endpoint/MetricsPageWriter.h"

#include <QTest>

// The page as both formats write it, read line by line.
class PageWriterTest : public QObject {
    Q_OBJECT
private slots:
    void labelValuesAreEscaped_data();
    void labelValuesAreEscaped();
    void seriesFollowTheServersState_data();
    void seriesFollowTheServersState();
    void formatsDifferWhereTheirRulesDo();
    void histogramBucketsAreCumulative();
};

namespace {

ServerMetrics onlineServer(const QByteArray &name = "web")
{
    ServerMetrics s;
    s.server = name;
    s.panel = "https://panel.example/";
    s.state = MetricState::Online;
    s.hasFigures = true;
    s.disk = {250, 1000};
    s.memory = {512, 2048};
    s.bandwidth = {30, 3000};
    s.hostName = "web.example";
    s.mainAddress = "192.0.2.10";
    s.lastSuccess = 1767225600;
    s.polls = {7, 1, 2, 3};
    return s;
}

QList<QByteArray> lines(const std::string &page)
{
    return QByteArray::fromStdString(page).split('\n');
}

QList<QByteArray> seriesOf(const std::string &page, const QByteArray &name)
{
    QList<QByteArray> found;
    for (const QByteArray &line : lines(page)) {
        if (line.startsWith(name + '{') || line.startsWith(name + ' '))
            found << line;
    }
    return found;
}

}  // namespace

void PageWriterTest::labelValuesAreEscaped_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("plain") << QByteArray("web 1") << QByteArray("web 1");
    QTest::newRow("double quote") << QByteArray("a\"b") << QByteArray("a\\\"b");
    QTest::newRow("backslash") << QByteArray("a\\b") << QByteArray("a\\\\b");
    QTest::newRow("line feed") << QByteArray("a\nb") << QByteArray("a\\nb");
    QTest::newRow("a label's end and a new series")
        << QByteArray("x\"} 1\nquelvo_server_up{server=\"y")
        << QByteArray("x\\\"} 1\\nquelvo_server_up{server=\\\"y");
    QTest::newRow("UTF-8 and a trailing backslash")
        << QByteArray("Zürich \xe2\x9c\x93 \\") << QByteArray("Zürich \xe2\x9c\x93 \\\\");
}

void PageWriterTest::labelValuesAreEscaped()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, written);
    MetricsPage page;
    page.servers.push_back(onlineServer(name));
    page.servers.back().hostName = name;
    for (const PageFormat format : {PageFormat::PrometheusText, PageFormat::OpenMetrics}) {
        const std::string text = writeMetricsPage(page, format, "0.5");
        const QList<QByteArray> up = seriesOf(text, "quelvo_server_up");
        QCOMPARE(up.size(), 1);
        QCOMPARE(up.first(),
                 "quelvo_server_up{server=\"" + written + "\",panel=\"https://panel.example/\"} 1");
        const QList<QByteArray> info = seriesOf(text, "quelvo_server_info");
        QCOMPARE(info.size(), 1);
        QVERIFY2(info.first().contains(",hostname=\"" + written + "\","), info.first());
        // Every line is a comment or a series: nothing the name held broke out of its quotes.
        for (const QByteArray &line : lines(text))
            QVERIFY2(line.isEmpty() || line.startsWith('#') || line.startsWith("quelvo_"), line);
    }
}

void PageWriterTest::seriesFollowTheServersState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("hasFigures");
    QTest::addColumn<QByteArray>("up");  // empty: no series
    QTest::addColumn<QByteArray>("stateLabel");
    QTest::newRow("online") << int(MetricState::Online) << true << QByteArray("1")
                            << QByteArray("online");
    QTest::newRow("offline") << int(MetricState::Offline) << true << QByteArray("0")
                             << QByteArray("offline");
    QTest::newRow("panel error") << int(MetricState::PanelError) << true << QByteArray("0")
                                 << QByteArray("panel_error");
    QTest::newRow("unreachable, no reply yet")
        << int(MetricState::Unreachable) << false << QByteArray("0") << QByteArray("unreachable");
    QTest::newRow("unknown") << int(MetricState::Unknown) << false << QByteArray()
                             << QByteArray("unknown");
    QTest::newRow("paused") << int(MetricState::Paused) << true << QByteArray()
                            << QByteArray("paused");
}

void PageWriterTest::seriesFollowTheServersState()
{
    QFETCH(int, state);
    QFETCH(bool, hasFigures);
    QFETCH(QByteArray, up);
    QFETCH(QByteArray, stateLabel);
    MetricsPage page;
    page.servers.push_back(onlineServer());
    ServerMetrics &s = page.servers.back();
    s.state = MetricState(state);
    s.hasFigures = hasFigures;
    if (!hasFigures)
        s.lastSuccess.reset();
    s.consecutiveFailures = 4;
    const std::string text = writeMetricsPage(page, PageFormat::PrometheusText, "0.5");
    const QByteArray labels = "{server=\"web\",panel=\"https://panel.example/\"";

    QCOMPARE(seriesOf(text, "quelvo_server_up"),
             up.isEmpty() ? QList<QByteArray>() : QList{"quelvo_server_up" + labels + "} " + up});
    // One series per state, 1 for the current one alone.
    const QList<QByteArray> states = seriesOf(text, "quelvo_server_state");
    QCOMPARE(states.size(), MetricStateCount);
    for (const QByteArray &line : states) {
        const bool current = line.contains("state=\"" + stateLabel + '"');
        QCOMPARE(line.right(2), current ? QByteArray(" 1") : QByteArray(" 0"));
    }
    const QList<QByteArray> disk = seriesOf(text, "quelvo_server_disk_used_bytes");
    QCOMPARE(disk, hasFigures ? QList{"quelvo_server_disk_used_bytes" + labels + "} 250"}
                              : QList<QByteArray>());
    QCOMPARE(seriesOf(text, "quelvo_server_memory_total_bytes").size(), hasFigures ? 1 : 0);
    QCOMPARE(seriesOf(text, "quelvo_server_info").size(), hasFigures ? 1 : 0);
    QCOMPARE(seriesOf(text, "quelvo_server_last_success_timestamp_seconds"),
             hasFigures
                 ? QList{"quelvo_server_last_success_timestamp_seconds" + labels + "} 1767225600"}
                 : QList<QByteArray>());
    QCOMPARE(seriesOf(text, "quelvo_server_consecutive_failures"),
             QList{"quelvo_server_consecutive_failures" + labels + "} 4"});
}

void PageWriterTest::formatsDifferWhereTheirRulesDo()
{
    MetricsPage page;
    page.servers.push_back(onlineServer());
    page.certificates.push_back({"https://panel.example/", 1798761600});
    const std::string text = writeMetricsPage(page, PageFormat::PrometheusText, "0.5");
    const std::string open = writeMetricsPage(page, PageFormat::OpenMetrics, "0.5");
    const QList<QByteArray> textLines = lines(text);
    const QList<QByteArray> openLines = lines(open);

    // The text format: counters and info series are named as they are sampled, no units, no end.
    QVERIFY(textLines.contains("# TYPE quelvo_polls_total counter"));
    QVERIFY(textLines.contains("# TYPE quelvo_server_info gauge"));
    QVERIFY(textLines.contains("# TYPE quelvo_build_info gauge"));
    QVERIFY((text.find("# UNIT") == std::string::npos));
    QVERIFY((text.find("# EOF") == std::string::npos));
    QVERIFY(text.ends_with("\n"));

    // OpenMetrics: families without the sample's suffix, units where the names end in one,
    // and the page closed by # EOF.
    QVERIFY(openLines.contains("# TYPE quelvo_polls counter"));
    QVERIFY(openLines.contains("# TYPE quelvo_server info"));
    QVERIFY(openLines.contains("# TYPE quelvo_build info"));
    QVERIFY(openLines.contains("# UNIT quelvo_server_disk_used_bytes bytes"));
    QVERIFY(openLines.contains("# UNIT quelvo_server_last_success_timestamp_seconds seconds"));
    QVERIFY(openLines.contains("# UNIT quelvo_poll_duration_seconds seconds"));
    QVERIFY(openLines.contains("# UNIT quelvo_panel_certificate_expiry_timestamp_seconds seconds"));
    QVERIFY((open.find("# UNIT quelvo_server_consecutive_failures") == std::string::npos));
    QVERIFY(open.ends_with("\n# EOF\n"));

    // The samples themselves are the same in both.
    for (const QByteArray name : {"quelvo_polls_total", "quelvo_server_info", "quelvo_build_info",
                                  "quelvo_panel_certificate_expiry_timestamp_seconds"})
        QCOMPARE(seriesOf(open, name), seriesOf(text, name));
    QCOMPARE(seriesOf(text, "quelvo_panel_certificate_expiry_timestamp_seconds"),
             QList<QByteArray>{"quelvo_panel_certificate_expiry_timestamp_seconds{panel=\"https://"
                               "panel.example/\"} 1798761600"});
    QCOMPARE(seriesOf(text, "quelvo_polls_total"),
             (QList<QByteArray>{"quelvo_polls_total{server=\"web\",panel=\"https://panel.example/"
                                "\",outcome=\"online\"} 7",
                                "quelvo_polls_total{server=\"web\",panel=\"https://panel.example/"
                                "\",outcome=\"offline\"} 1",
                                "quelvo_polls_total{server=\"web\",panel=\"https://panel.example/"
                                "\",outcome=\"panel_error\"} 2",
                                "quelvo_polls_total{server=\"web\",panel=\"https://panel.example/"
                                "\",outcome=\"unreachable\"} 3"}));
    QCOMPARE(seriesOf(text, "quelvo_build_info"),
             QList<QByteArray>{"quelvo_build_info{version=\"0.5\"} 1"});

    // Each family's header once, and every family's series together.
    QSet<QByteArray> typed;
    for (const QByteArray &line : openLines) {
        if (line.startsWith("# TYPE ")) {
            const QByteArray family = line.split(' ').at(2);
            QVERIFY2(!typed.contains(family), family);
            typed.insert(family);
        }
    }
}

void PageWriterTest::histogramBucketsAreCumulative()
{
    MetricsPage page;
    PanelPollTimes times;
    times.panel = "http://a\"b/";
    times.buckets.fill(0);
    times.buckets[0] = 2;                         // <= 5 ms
    times.buckets[7] = 3;                         // <= 1 s
    times.buckets[times.buckets.size() - 1] = 1;  // over 30 s
    times.count = 6;
    times.sumSeconds = 33.25;
    page.panels.push_back(times);
    const std::string text = writeMetricsPage(page, PageFormat::OpenMetrics, "0.5");
    const QList<QByteArray> buckets = seriesOf(text, "quelvo_poll_duration_seconds_bucket");
    QCOMPARE(buckets.size(), int(PollDurationBounds.size()) + 1);
    QCOMPARE(buckets.first(),
             "quelvo_poll_duration_seconds_bucket{panel=\"http://a\\\"b/\",le=\"0.005\"} 2");
    QCOMPARE(buckets.at(6),
             "quelvo_poll_duration_seconds_bucket{panel=\"http://a\\\"b/\",le=\"0.5\"} 2");
    QCOMPARE(buckets.at(7),
             "quelvo_poll_duration_seconds_bucket{panel=\"http://a\\\"b/\",le=\"1.0\"} 5");
    QCOMPARE(buckets.at(11),
             "quelvo_poll_duration_seconds_bucket{panel=\"http://a\\\"b/\",le=\"30.0\"} 5");
    QCOMPARE(buckets.last(),
             "quelvo_poll_duration_seconds_bucket{panel=\"http://a\\\"b/\",le=\"+Inf\"} 6");
    QCOMPARE(seriesOf(text, "quelvo_poll_duration_seconds_count"),
             QList<QByteArray>{"quelvo_poll_duration_seconds_count{panel=\"http://a\\\"b/\"} 6"});
    QCOMPARE(seriesOf(text, "quelvo_poll_duration_seconds_sum"),
             QList<QByteArray>{"quelvo_poll_duration_seconds_sum{panel=\"http://a\\\"b/\"} 33.25"});
}

QTEST_GUILESS_MAIN(PageWriterTest)
#include "tst_page_writer.moc"
