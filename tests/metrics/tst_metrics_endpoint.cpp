/*
 * Starts the metrics endpoint on loopback and checks its HTTP answers: which methods and paths it
 * serves, when it demands a token, which page format it picks, and whether promtool accepts the
 * page. Each test builds a fixed page with hostileSource(), hands it to startOn() and, where the
 * endpoint comes up, sends one request through ask() and compares the Answer. The source is
 * declared before the endpoint in each test, so the endpoint is destroyed first and cannot outlive
 * the page it serves.
 */
#include "metrics/MetricsEndpoint.h"
#include "metrics/MetricsModule.h"
#include "metrics/ServerMetrics.h"
#include "metrics/endpoint/AcceptHeader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

// The endpoint as Prometheus meets it: the library loaded as the program loads it, a real web
// server on loopback, requests over real connections.
class MetricsEndpointTest : public QObject {
    Q_OBJECT
private slots:
    void answersOnlyGetAndHeadOfTheMetricsPath_data();
    void answersOnlyGetAndHeadOfTheMetricsPath();
    void asksForTheBearerToken_data();
    void asksForTheBearerToken();
    void givesTheFormatAskedFor_data();
    void givesTheFormatAskedFor();
    void textPageWithHostileNamesPassesPromtool();
    void addressInUseIsTold();
};

namespace {

// Hands out the same page at each call, so an answer depends only on the request and the options.
class FixedSource : public MetricsSource {
public:
    MetricsPage page;
    MetricsPage copy() const override { return page; }
};

// Builds a page whose label values try to break the text format, with one server for each awkward
// name and one panel with its poll times and certificate.
FixedSource hostileSource()
{
    FixedSource source;
    // Quotes, backslashes and line feeds need escaping inside a label value. The fifth name goes
    // further: unescaped, it would close its label, finish the sample and begin a forged
    // quelvo_server_up line. The last one holds characters outside ASCII.
    const QByteArray names[] = {"plain",
                                "quote \" in it",
                                "back\\slash",
                                "line\nfeed",
                                "x\"} 1\nquelvo_server_up{server=\"y",
                                "Zürich ✓"};
    for (const QByteArray &name : names) {
        ServerMetrics s;
        s.server = name;
        s.panel = "https://panel.example:4083/";
        s.state = MetricState::Online;
        s.hasFigures = true;
        s.disk = {250, 1000};
        s.hostName = name;
        s.mainAddress = "192.0.2.1";
        s.lastSuccess = 1767225600;
        s.polls = {3, 0, 1, 0};
        source.page.servers.push_back(s);
    }
    PanelPollTimes times;
    times.panel = "https://panel.example:4083/";
    // Four polls in one bucket go with a count of 4; a histogram whose buckets and count disagree
    // would not be a consistent page.
    times.buckets[3] = 4;
    times.count = 4;
    times.sumSeconds = 0.125;
    source.page.panels.push_back(times);
    source.page.certificates.push_back({"https://panel.example:4083/", 1798761600});
    return source;
}

struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    // Header names do not depend on case in HTTP, so ask() stores them in lower case and the
    // lookup lowers the wanted name as well.
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QHash<QByteArray, QByteArray> headers;
};

// Sends one request and waits for its answer in the event loop, which also lets an endpoint living
// in this thread do its work. A status of 0 means that no answer came within 10 seconds, and it
// fails any comparison with an expected status.
Answer ask(quint16 port, const QByteArray &method, const QByteArray &path,
           const QList<QPair<QByteArray, QByteArray>> &headers = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port) + QString::fromLatin1(path)));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = network.sendCustomRequest(request, method);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    Answer answer;
    // The reply is a child of the local manager, so it is freed on this early return too.
    if (!finished.wait(10000))
        return answer;
    // The reply's error is not consulted, because 401, 404 and 405 count as errors for Qt but are
    // expected results here.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        answer.headers.insert(name.toLower(), value);
    answer.contentType = answer.header("Content-Type");
    reply->deleteLater();
    return answer;
}

// Starts an endpoint on loopback, or returns null when that fails. With port 0 the system chooses
// a free one, which the tests then read from endpoint->port(). The reason for a failure goes to
// the caller's error when one is given, and otherwise into the test log as a warning.
std::unique_ptr<MetricsEndpoint> startOn(const MetricsSource &source, const QByteArray &token = {},
                                         quint16 port = 0, QString *error = nullptr)
{
    MetricsEndpointOptions options;
    options.address = "127.0.0.1";
    options.port = port;
    options.token = token;
    options.version = "0.5";
    QString why;
    auto endpoint = MetricsModule::start(options, source, &why);
    if (error)
        *error = why;
    else if (!endpoint)
        qWarning("%s", qPrintable(why));
    return endpoint;
}

}  // namespace

void MetricsEndpointTest::answersOnlyGetAndHeadOfTheMetricsPath_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("GET /metrics") << QByteArray("GET") << QByteArray("/metrics") << 200;
    // A query after the path does not change which page is meant.
    QTest::newRow("with a query") << QByteArray("GET") << QByteArray("/metrics?x=1") << 200;
    QTest::newRow("HEAD /metrics") << QByteArray("HEAD") << QByteArray("/metrics") << 200;
    // A known path with the wrong method gives 405, while an unknown path gives 404.
    QTest::newRow("POST /metrics") << QByteArray("POST") << QByteArray("/metrics") << 405;
    QTest::newRow("DELETE /metrics") << QByteArray("DELETE") << QByteArray("/metrics") << 405;
    QTest::newRow("root") << QByteArray("GET") << QByteArray("/") << 404;
    // This row and the next show that the whole path has to match, not just its beginning.
    QTest::newRow("below") << QByteArray("GET") << QByteArray("/metrics/x") << 404;
    QTest::newRow("prefix") << QByteArray("GET") << QByteArray("/metricsx") << 404;
    QTest::newRow("a file") << QByteArray("GET") << QByteArray("/etc/passwd") << 404;
    // The dot segments resolve to /metrics, hence 200.
    QTest::newRow("dot segments") << QByteArray("GET") << QByteArray("/x/../metrics") << 200;
}

void MetricsEndpointTest::answersOnlyGetAndHeadOfTheMetricsPath()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    const FixedSource source = hostileSource();
    const auto endpoint = startOn(source);
    QVERIFY(endpoint);
    QVERIFY(endpoint->port() != 0);
    const Answer answer = ask(endpoint->port(), method, path);
    QCOMPARE(answer.status, status);
    // HTTP requires a 405 answer to list the methods that are allowed.
    if (status == 405)
        QCOMPARE(answer.header("Allow"), QByteArray("GET, HEAD"));
    if (status == 200 && method == "GET")
        QVERIFY(answer.body.startsWith("# HELP quelvo_build_info"));
    // HEAD must announce the length that GET would have without sending the body. The lower bound
    // of 1000 rules out a length of 0 taken from the empty body.
    if (method == "HEAD") {
        QVERIFY(answer.body.isEmpty());
        QVERIFY(answer.header("Content-Length").toInt() > 1000);
    }
    // A refusal must not carry any metrics along.
    if (status != 200)
        QVERIFY(!answer.body.contains("quelvo_"));
}

void MetricsEndpointTest::asksForTheBearerToken_data()
{
    QTest::addColumn<QByteArray>("token");          // the endpoint's; empty: none asked for
    QTest::addColumn<QByteArray>("authorization");  // sent; empty: no header
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    const QByteArray token = "Zq8-token.value_42";
    QTest::newRow("none asked, none sent")
        << QByteArray() << QByteArray() << QByteArray("/metrics") << 200;
    QTest::newRow("right") << token << "Bearer " + token << QByteArray("/metrics") << 200;
    // The name of an authentication scheme is not case-sensitive, but the token after it must
    // match exactly.
    QTest::newRow("scheme in other case")
        << token << "bearer " + token << QByteArray("/metrics") << 200;
    QTest::newRow("none sent") << token << QByteArray() << QByteArray("/metrics") << 401;
    // Differs from the right token in the last character only; the next two rows are its beginning
    // and the token with one character more. A comparison over the shorter length would let such
    // values through.
    QTest::newRow("wrong") << token << QByteArray("Bearer Zq8-token.value_43")
                           << QByteArray("/metrics") << 401;
    QTest::newRow("prefix of it") << token << "Bearer " + token.left(5) << QByteArray("/metrics")
                                  << 401;
    QTest::newRow("longer") << token << "Bearer " + token + "x" << QByteArray("/metrics") << 401;
    QTest::newRow("no scheme") << token << token << QByteArray("/metrics") << 401;
    QTest::newRow("basic") << token << "Basic " + token.toBase64() << QByteArray("/metrics") << 401;
    QTest::newRow("scheme only") << token << QByteArray("Bearer ") << QByteArray("/metrics") << 401;
    // The token is checked before the path: without it an unknown path gives 401, and only with
    // the right token does the next row see 404. So a caller without the token cannot find out
    // which paths exist.
    QTest::newRow("other path, none sent") << token << QByteArray() << QByteArray("/") << 401;
    QTest::newRow("other path, right") << token << "Bearer " + token << QByteArray("/") << 404;
}

void MetricsEndpointTest::asksForTheBearerToken()
{
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    const FixedSource source = hostileSource();
    const auto endpoint = startOn(source, token);
    QVERIFY(endpoint);
    QList<QPair<QByteArray, QByteArray>> headers;
    // An empty value stands for sending no header at all.
    if (!authorization.isEmpty())
        headers.append({"Authorization", authorization});
    const Answer answer = ask(endpoint->port(), "GET", path, headers);
    QCOMPARE(answer.status, status);
    if (status == 401) {
        // A 401 answer has to name the scheme that the client should use.
        QCOMPARE(answer.header("WWW-Authenticate"), QByteArray("Bearer"));
        QVERIFY(!answer.body.contains("quelvo_"));
    }
    // An empty token is let through first, because every text contains the empty string.
    QVERIFY(token.isEmpty() || !answer.body.contains(token));
}

void MetricsEndpointTest::givesTheFormatAskedFor_data()
{
    QTest::addColumn<QByteArray>("accept");
    QTest::addColumn<bool>("openMetrics");
    QTest::newRow("none") << QByteArray() << false;
    // OpenMetrics 1.0.0 carries no q and so counts as 1, ahead of plain text at 0.5.
    QTest::newRow("Prometheus 2") << QByteArray(
        "application/openmetrics-text;version=1.0.0,application/openmetrics-text;"
        "version=0.0.1;q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1")
                                  << true;
    QTest::newRow("OpenMetrics alone") << QByteArray("application/openmetrics-text") << true;
    // Here the order in the header does not decide: text has no q, so its 1 beats 0.4.
    QTest::newRow("text preferred")
        << QByteArray("application/openmetrics-text;q=0.4, text/plain;version=0.0.4") << false;
    // Both have quality 1, and a tie goes to plain text.
    QTest::newRow("equal: text") << QByteArray("application/openmetrics-text, text/plain") << false;
    // A quality of 0 means "not acceptable", so this falls back to text even though nothing else
    // is offered.
    QTest::newRow("OpenMetrics refused") << QByteArray("application/openmetrics-text;q=0") << false;
    // The endpoint writes OpenMetrics 1.0.0, so a client that accepts only 0.0.1 gets text.
    QTest::newRow("another version only")
        << QByteArray("application/openmetrics-text; version=0.0.1") << false;
    // Type, parameter names, spacing and quoting may all vary; 0.9 still beats the wildcard's 0.2.
    QTest::newRow("quoted version, spaces, capitals")
        << QByteArray(" Application/OpenMetrics-Text ; Version=\"1.0.0\" ; Q=0.9 , */*;q=0.2")
        << true;
    // A quality that is not a number must not count as the default 1, or OpenMetrics would win
    // over text at 0.1.
    QTest::newRow("unreadable quality")
        << QByteArray("application/openmetrics-text;q=high, text/plain;q=0.1") << false;
    // The wildcard accepts both formats without naming OpenMetrics, so the browser gets plain
    // text.
    QTest::newRow("browser") << QByteArray("text/html,application/xhtml+xml,*/*;q=0.8") << false;
}

void MetricsEndpointTest::givesTheFormatAskedFor()
{
    QFETCH(QByteArray, accept);
    QFETCH(bool, openMetrics);
    // The choice is checked on its own first, so a failure here points to reading the header and
    // one further down to the HTTP side.
    QCOMPARE(formatAskedFor(accept.toStdString()) == PageFormat::OpenMetrics, openMetrics);

    const FixedSource source = hostileSource();
    const auto endpoint = startOn(source);
    QVERIFY(endpoint);
    QList<QPair<QByteArray, QByteArray>> headers;
    if (!accept.isEmpty())
        headers.append({"Accept", accept});
    const Answer answer = ask(endpoint->port(), "GET", "/metrics", headers);
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.contentType,
             openMetrics ? QByteArray("application/openmetrics-text; version=1.0.0; charset=utf-8")
                         : QByteArray("text/plain; version=0.0.4; charset=utf-8"));
    // An OpenMetrics page must end with this marker, which shows a reader that the page is whole;
    // the plain text page goes without it.
    QCOMPARE(answer.body.endsWith("# EOF\n"), openMetrics);
}

void MetricsEndpointTest::textPageWithHostileNamesPassesPromtool()
{
    const FixedSource source = hostileSource();
    const auto endpoint = startOn(source);
    QVERIFY(endpoint);
    // No Accept header is given, so this is the plain text page, the format promtool is to check.
    const Answer answer = ask(endpoint->port(), "GET", "/metrics");
    QCOMPARE(answer.status, 200);
    QProcess promtool;
    promtool.start(QStringLiteral(PROMTOOL), {QStringLiteral("check"), QStringLiteral("metrics")});
    QVERIFY(promtool.waitForStarted());
    promtool.write(answer.body);
    // promtool reads the page from standard input until its end, so without closing the channel it
    // would go on waiting.
    promtool.closeWriteChannel();
    QVERIFY(promtool.waitForFinished(30000));
    const QByteArray said = promtool.readAllStandardOutput() + promtool.readAllStandardError();
    QVERIFY2(promtool.exitCode() == 0, said.constData());
    // promtool also prints advice on style, so silence is asked for in addition to the exit code.
    QVERIFY2(said.trimmed().isEmpty(), said.constData());
}

void MetricsEndpointTest::addressInUseIsTold()
{
    // Holds the port for the whole test, so the endpoint is given an address that is certainly in
    // use.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    const FixedSource source = hostileSource();
    QString error;
    const auto endpoint = startOn(source, {}, taken.serverPort(), &error);
    QVERIFY(!endpoint);
    QVERIFY2(error.contains(QStringLiteral("127.0.0.1:%1").arg(taken.serverPort())),
             qPrintable(error));
}

// Needs an event loop but no display.
QTEST_GUILESS_MAIN(MetricsEndpointTest)
#include "tst_metrics_endpoint.moc"
