/*
 * Checks how one finished request becomes the display a user sees and the state kept for a server.
 * The helpers below build the request and the state before it; decideReply then takes both, with
 * the call and the current time, and its display and state are compared with the table's rows.
 * Other tests call replyDisplay, unansweredDisplay and pausedState directly and look at the text
 * rows made from a display. Times are passed in as the constants Earlier and Now, so no result
 * depends on the clock.
 */
#include "core/ReplyDecision.h"

#include <QTest>

namespace {

// In the rows below Blue goes with every error text, Green with "Online", Red with "Offline" and
// Orange with a power command under way, whatever state the server itself is in.
constexpr Rgb Blue{0, 0, 255};
constexpr Rgb Green{0, 128, 0};
constexpr Rgb Red{255, 0, 0};
constexpr Rgb Orange{255, 128, 0};

// Earlier and Now must differ: the tests tell a time carried over from the previous state from one
// set by the decision only by which of the two comes back.
const QDateTime Earlier = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
const QDateTime Now = QDateTime(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC);

// How a request ended, in the words of the table below.
enum class End {
    Reply,            // a 200 reply the panel's items were read from
    HttpStatus,       // another status, or a 200 without a body
    Unreadable,       // a 200 reply that could not be read
    Transport,        // the transfer failed before any status line
    TransportAnswer,  // the transfer failed after a status line (refused redirect, too large)
};

// Builds a reply as the parser would leave it. Only the status and vmstat vary; host, addresses
// and figures are fixed, and several tests compare against them literally. The message is left out
// only for exactly "success", so "Success" gets "Invalid key or hash" as well.
ApiCallResult panelReply(const QByteArray &status, const QByteArray &vmstat)
{
    ApiCallResult reply;
    reply.Status = status;
    reply.StatusMsg = status == "success" ? QByteArray() : QByteArray("Invalid key or hash");
    reply.VMStat = vmstat;
    reply.HostName = "web1.example";
    reply.IpAddress = "192.0.2.10";
    reply.InfoIPs = {QStringLiteral("192.0.2.10"), QStringLiteral("192.0.2.11")};
    // The order is total, used, free, percent: 250 of 1000 used, 750 free, 25 percent.
    reply.InfoHDD = {1000, 250, 750, 25};
    reply.InfoMEM = {2048, 1536, 512, 75};
    // Use above the quota on purpose: 1500 of 1000 leaves nothing free and gives 150 percent,
    // which fillsRowsFromTheReply needs to tell the bar's position from the percentage.
    reply.InfoBW = {1000, 1500, 0, 150};
    return reply;
}

// Puts together a request that ended in the given way. HttpStatus and Unreadable come out in the
// same shape, without a reply and without a transport failure; only the status number and message
// passed in tell them apart. The panel status and vmstat are used for End::Reply alone.
FinishedRequest finished(End end, int httpStatus, const QByteArray &message,
                         const QByteArray &panelStatus, const QByteArray &vmstat)
{
    FinishedRequest request;
    request.LastHttpStatus = httpStatus;
    request.LastHttpMsg = message;
    // Both transport ends set the same flag, so the decision has to look at the status number too:
    // the flag with 0 is expected to give Unreachable, the flag with 301 or 200 PanelError.
    request.transportFailure = end == End::Transport || end == End::TransportAnswer;
    if (end == End::Reply)
        request.reply = panelReply(panelStatus, vmstat);
    // Any fixed number would do, but decidesDisplayAndState compares it with the state's latency
    // after each row, failures included.
    request.latencyMs = 42;
    return request;
}

// Builds the state a server was in before the request. It never has figures, so a test that needs
// them must add them itself, as pausesWithoutForgetting does.
ServerState stateBefore(ServerStatus status, int failures)
{
    ServerState state;
    state.status = status;
    state.consecutiveFailures = failures;
    // A server that was never asked has no times and no reason, which is why successes starting
    // from Unknown expect an empty reason. Other states get a reason even when Online, since the
    // last failure's reason outlives a success.
    if (status != ServerStatus::Unknown) {
        state.since = Earlier;
        state.lastGoodReply = Earlier;
        state.reason = QStringLiteral("503 - Service Unavailable");
    }
    return state;
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is no test of its own: it fills
// the table for the slot with the same name without that ending, which then runs once per row.
class ReplyDecisionTest : public QObject {
    Q_OBJECT
private slots:
    void decidesDisplayAndState_data();
    void decidesDisplayAndState();
    void fillsRowsFromTheReply();
    void clearsRows();
    void keepsFiguresShownUntilAReplyChangesThem();
    void pausesWithoutForgetting();
    void controlsFromThePanelAreReplacedInTheReason_data();
    void controlsFromThePanelAreReplacedInTheReason();
};

// The first eight columns are the input, the other eight the expected result. Values are streamed
// in column order and their types are checked only when the test runs, so two swapped int values
// in a row go unnoticed until a comparison fails. Enums travel as int and are cast back in the
// test.
void ReplyDecisionTest::decidesDisplayAndState_data()
{
    QTest::addColumn<int>("before");  // ServerStatus
    QTest::addColumn<int>("failuresBefore");
    QTest::addColumn<int>("end");  // End
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<QByteArray>("message");
    // This column and the next reach the request only when end is Reply; rows with another end
    // leave them empty.
    QTest::addColumn<QByteArray>("panelStatus");
    QTest::addColumn<QByteArray>("vmstat");
    QTest::addColumn<int>("call");  // ApiCalls
    // Rows give plain string literals here and for the reason, because Qt Test's stream operator
    // turns a const char* into a QString. The QByteArray columns need their type spelled out.
    QTest::addColumn<QString>("text");
    QTest::addColumn<Rgb>("color");
    QTest::addColumn<int>("figures");  // FiguresChange
    QTest::addColumn<int>("status");   // ServerStatus
    QTest::addColumn<int>("failures");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("goodReply");     // lastGoodReply becomes now
    QTest::addColumn<bool>("keepsFigures");  // the reply's figures become the state's

    const int unknown = int(ServerStatus::Unknown);
    const int online = int(ServerStatus::Online);
    const int offline = int(ServerStatus::Offline);
    const int panelError = int(ServerStatus::PanelError);
    const int unreachable = int(ServerStatus::Unreachable);
    const int paused = int(ServerStatus::Paused);
    const int keep = int(FiguresChange::Keep);
    const int clear = int(FiguresChange::Clear);
    const int fill = int(FiguresChange::Fill);
    const int reply = int(End::Reply);
    const int info = ApiCallInfo;
    // Must stay the same text as the reason set in stateBefore; rows that expect the old reason to
    // survive compare against it.
    const QString lastFailure = QStringLiteral("503 - Service Unavailable");

    // Replies with the panel's "success": the server's own state, worded by the command.
    QTest::newRow("info, online") << unknown << 0 << reply << 200 << QByteArray("OK")
                                  << QByteArray("success") << QByteArray("online") << info
                                  << "Online" << Green << fill << online << 0 << QString() << true
                                  << true;
    // A vmstat other than "online" counts as offline. The figures are still filled, because an
    // info reply brings them whether the server runs or not.
    QTest::newRow("info, stopped")
        << unknown << 0 << reply << 200 << QByteArray("OK") << QByteArray("success")
        << QByteArray("stopped") << info << "Offline" << Red << fill << offline << 0 << QString()
        << true << true;
    // The vmstat is compared with its letter case: "Online" is not "online", so the server counts
    // as offline.
    QTest::newRow("info, vmstat in other letter case")
        << unknown << 0 << reply << 200 << QByteArray("OK") << QByteArray("success")
        << QByteArray("Online") << info << "Offline" << Red << fill << offline << 0 << QString()
        << true << true;
    // A status reply brings no figures to show, so those on screen stay while the server is
    // online, and the state takes none from it.
    QTest::newRow("status, online")
        << unknown << 0 << reply << 200 << QByteArray("OK") << QByteArray("success")
        << QByteArray("online") << int(ApiCallStatus) << "Online" << Green << keep << online << 0
        << QString() << true << false;
    // An empty vmstat is offline too. Unlike an info reply, an offline answer to any of the other
    // calls in these rows clears the figures shown.
    QTest::newRow("status, offline")
        << unknown << 0 << reply << 200 << QByteArray("OK") << QByteArray("success")
        << QByteArray("") << int(ApiCallStatus) << "Offline" << Red << clear << offline << 0
        << QString() << true << false;
    QTest::newRow("boot, online") << unknown << 0 << reply << 200 << QByteArray("OK")
                                  << QByteArray("success") << QByteArray("online")
                                  << int(ApiCallBoot) << "Booting in progress" << Orange << keep
                                  << online << 0 << QString() << true << false;
    // Display and state part ways here: the user reads that the reboot is in progress, in orange,
    // while the state records the server as Offline.
    QTest::newRow("reboot, offline")
        << unknown << 0 << reply << 200 << QByteArray("OK") << QByteArray("success")
        << QByteArray("offline") << int(ApiCallReboot) << "Rebooting in progress" << Orange << clear
        << offline << 0 << QString() << true << false;
    QTest::newRow("shutdown, offline")
        << unknown << 0 << reply << 200 << QByteArray("OK") << QByteArray("success")
        << QByteArray("offline") << int(ApiCallShutdown) << "Shutdown in progress" << Orange
        << clear << offline << 0 << QString() << true << false;
    // Compared with the row above, only the vmstat differs. The text follows the command and stays
    // the same; the figures and the state follow the vmstat, so Clear becomes Keep and Offline
    // becomes Online.
    QTest::newRow("shutdown, still online")
        << unknown << 0 << reply << 200 << QByteArray("OK") << QByteArray("success")
        << QByteArray("online") << int(ApiCallShutdown) << "Shutdown in progress" << Orange << keep
        << online << 0 << QString() << true << false;

    // The panel answered, but not with a usable success.
    QTest::newRow("panel's own error")
        << unknown << 0 << reply << 200 << QByteArray("OK") << QByteArray("error") << QByteArray()
        << info << "ERROR: error - Invalid key or hash" << Blue << keep << panelError << 1
        << "error - Invalid key or hash" << false << false;
    // The panel's status is matched exactly as well. "Success" is taken for an error even though
    // the vmstat says online, and the text is built from the panel's status and message: "Success"
    // + " - " + "Invalid key or hash".
    QTest::newRow("success in other letter case")
        << unknown << 0 << reply << 200 << QByteArray("OK") << QByteArray("Success")
        << QByteArray("online") << info << "ERROR: Success - Invalid key or hash" << Blue << keep
        << panelError << 1 << "Success - Invalid key or hash" << false << false;
    // Without a reply the text is built from the HTTP status and its message instead: "404" + " -
    // " + "Not Found". The display puts "ERROR: " before it, the state's reason does not.
    QTest::newRow("not found") << unknown << 0 << int(End::HttpStatus) << 404
                               << QByteArray("Not Found") << QByteArray() << QByteArray() << info
                               << "ERROR: 404 - Not Found" << Blue << keep << panelError << 1
                               << "404 - Not Found" << false << false;
    // A 200 alone is no success: what counts is that a reply was read, so this is an error with
    // the text "200 - OK".
    QTest::newRow("empty 200 reply")
        << unknown << 0 << int(End::HttpStatus) << 200 << QByteArray("OK") << QByteArray()
        << QByteArray() << info << "ERROR: 200 - OK" << Blue << keep << panelError << 1
        << "200 - OK" << false << false;
    // The status number is 0 here, as in "connection refused" below, but the transport flag is not
    // set. The panel did answer, so the state is PanelError and not Unreachable.
    QTest::newRow("unreadable reply")
        << unknown << 0 << int(End::Unreadable) << 0 << QByteArray("Data parsing failed.")
        << QByteArray() << QByteArray() << info << "ERROR: 0 - Data parsing failed." << Blue << keep
        << panelError << 1 << "0 - Data parsing failed." << false << false;
    // The transfer failed, yet a status line had arrived. The number 301 is what makes this
    // PanelError instead of Unreachable.
    QTest::newRow("redirect refused")
        << unknown << 0 << int(End::TransportAnswer) << 301
        << QByteArray("The control panel moved to https://elsewhere.example/; change the "
                      "server's host to that address.")
        << QByteArray() << QByteArray() << info
        << "ERROR: 301 - The control panel moved to https://elsewhere.example/; change the "
           "server's host to that address."
        << Blue << keep << panelError << 1
        << "301 - The control panel moved to https://elsewhere.example/; change the server's "
           "host to that address."
        << false << false;
    // Even a 200 stays an error when the transfer failed after it; the message explains what the
    // number cannot.
    QTest::newRow("reply too large")
        << unknown << 0 << int(End::TransportAnswer) << 200
        << QByteArray("The control panel's reply was larger than 1 MiB.") << QByteArray()
        << QByteArray() << info << "ERROR: 200 - The control panel's reply was larger than 1 MiB."
        << Blue << keep << panelError << 1
        << "200 - The control panel's reply was larger than 1 MiB." << false << false;
    // An error outranks the command's own wording: the text is the error and not "Shutdown in
    // progress", and the figures stay, since nothing is known about the server.
    QTest::newRow("power command refused")
        << unknown << 0 << int(End::HttpStatus) << 503 << QByteArray("Service Unavailable")
        << QByteArray() << QByteArray() << int(ApiCallShutdown)
        << "ERROR: 503 - Service Unavailable" << Blue << keep << panelError << 1
        << "503 - Service Unavailable" << false << false;

    // No answer at all.
    QTest::newRow("connection refused")
        << unknown << 0 << int(End::Transport) << 0
        << QByteArray("Could not connect to the control panel: Connection refused") << QByteArray()
        << QByteArray() << info
        << "ERROR: 0 - Could not connect to the control panel: Connection refused" << Blue << keep
        << unreachable << 1 << "0 - Could not connect to the control panel: Connection refused"
        << false << false;
    // A boot call without an answer is treated like any other: the error text replaces "Booting in
    // progress", and status 0 with the transport flag gives Unreachable.
    QTest::newRow("time limit") << unknown << 0 << int(End::Transport) << 0
                                << QByteArray("The control panel did not answer within 30 seconds.")
                                << QByteArray() << QByteArray() << int(ApiCallBoot)
                                << "ERROR: 0 - The control panel did not answer within 30 seconds."
                                << Blue << keep << unreachable << 1
                                << "0 - The control panel did not answer within 30 seconds."
                                << false << false;

    // What came before: failures count up in a row and end with a success; the last failure's
    // reason stays known; a paused server takes the reply's state.
    QTest::newRow("failure after failures")
        << panelError << 2 << int(End::Transport) << 0
        << QByteArray("Could not connect to the control panel: Connection refused") << QByteArray()
        << QByteArray() << info
        << "ERROR: 0 - Could not connect to the control panel: Connection refused" << Blue << keep
        << unreachable << 3 << "0 - Could not connect to the control panel: Connection refused"
        << false << false;
    // PanelError follows PanelError, so the test expects the time of the last change to stay at
    // Earlier while the count goes from 4 to 5.
    QTest::newRow("same failure again")
        << panelError << 4 << int(End::HttpStatus) << 503 << QByteArray("Service Unavailable")
        << QByteArray() << QByteArray() << info << "ERROR: 503 - Service Unavailable" << Blue
        << keep << panelError << 5 << lastFailure << false << false;
    // The count drops from 3 straight to 0, but the old reason is kept.
    QTest::newRow("success after failures")
        << unreachable << 3 << reply << 200 << QByteArray("OK") << QByteArray("success")
        << QByteArray("online") << info << "Online" << Green << fill << online << 0 << lastFailure
        << true << true;
    // Nothing changes in the status, so its time stays at Earlier, while the time of the last good
    // reply still moves to Now.
    QTest::newRow("online again") << online << 0 << reply << 200 << QByteArray("OK")
                                  << QByteArray("success") << QByteArray("online") << info
                                  << "Online" << Green << fill << online << 0 << lastFailure << true
                                  << true;
    // A reply that arrives after the server was paused ends the pause: the state becomes Offline,
    // with Now as the time of change.
    QTest::newRow("reply while paused")
        << paused << 0 << reply << 200 << QByteArray("OK") << QByteArray("success")
        << QByteArray("stopped") << info << "Offline" << Red << fill << offline << 0 << lastFailure
        << true << true;
    // The failure count is carried through the pause, from 1 to 2, and the new reason replaces the
    // old one.
    QTest::newRow("failure while paused")
        << paused << 1 << int(End::HttpStatus) << 500 << QByteArray("Internal Server Error")
        << QByteArray() << QByteArray() << info << "ERROR: 500 - Internal Server Error" << Blue
        << keep << panelError << 2 << "500 - Internal Server Error" << false << false;
}

// Runs one row: builds the earlier state and the request, lets decideReply judge them, then
// compares the display and after it the state. A failed QCOMPARE leaves the function, so only the
// first difference in a row is reported.
void ReplyDecisionTest::decidesDisplayAndState()
{
    QFETCH(int, before);
    QFETCH(int, failuresBefore);
    QFETCH(int, end);
    QFETCH(int, httpStatus);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, panelStatus);
    QFETCH(QByteArray, vmstat);
    QFETCH(int, call);
    QFETCH(QString, text);
    QFETCH(Rgb, color);
    QFETCH(int, figures);
    QFETCH(int, status);
    QFETCH(int, failures);
    QFETCH(QString, reason);
    QFETCH(bool, goodReply);
    QFETCH(bool, keepsFigures);

    // Kept in a variable because the checks below need its times: where nothing should move, the
    // expected value is the one from before.
    const ServerState previous = stateBefore(ServerStatus(before), failuresBefore);
    const FinishedRequest request = finished(End(end), httpStatus, message, panelStatus, vmstat);
    const ReplyDecision decision = decideReply(request, ApiCalls(call), previous, Now);

    QCOMPARE(decision.display.status.text, text);
    QCOMPARE(decision.display.status.color, color);
    QCOMPARE(int(decision.display.figures), figures);

    const ServerState &state = decision.state;
    QCOMPARE(int(state.status), status);
    // Since when: moves only when the status changes.
    QCOMPARE(state.since, status == before ? previous.since : Now);
    QCOMPARE(state.consecutiveFailures, failures);
    QCOMPARE(state.reason, reason);
    // For a failure starting from Unknown both sides are times that were never set, and such times
    // compare equal.
    QCOMPARE(state.lastGoodReply, goodReply ? Now : previous.lastGoodReply);
    // This works only because stateBefore never has figures: a state with figures after the
    // request must have got them from the reply. A row starting with figures would need a column
    // of its own.
    QCOMPARE(state.hasFigures, keepsFigures);
    if (keepsFigures) {
        QCOMPARE(state.figures.HostName, QByteArray("web1.example"));
        QCOMPARE(state.figures.InfoMEM.Used, quint64(1536));
    }
    QCOMPARE(state.latencyMs, qint64(42));
}

// Follows one info reply through replyDisplay and rows() to the finished text. The rows are disk,
// memory and bandwidth, in that order, with the figures from panelReply.
void ReplyDecisionTest::fillsRowsFromTheReply()
{
    const ReplyDisplay display = replyDisplay(panelReply("success", "online"), ApiCallInfo);
    const FiguresText rows = display.rows();
    QVERIFY(rows.filled);
    QCOMPARE(rows.hostLine, QStringLiteral("Hostname: web1.example  IP Address: 192.0.2.10"));
    QCOMPARE(rows.rows[0].detail, QStringLiteral("250 Bytes of 1000 Bytes used / 750 Bytes free"));
    QCOMPARE(rows.rows[0].position, 25);
    QCOMPARE(rows.rows[0].percent, QStringLiteral("25%"));
    // The unit changes at 1024: 1536 / 1024 is 1.50 KB and 2048 / 1024 is 2.00 KB, while 512, like
    // the 1000 in the row above, stays in bytes.
    QCOMPARE(rows.rows[1].detail, QStringLiteral("1.50 KB of 2.00 KB used / 512 Bytes free"));
    // More than the quota: a full bar, the percentage as it is.
    QCOMPARE(rows.rows[2].position, 100);
    QCOMPARE(rows.rows[2].percent, QStringLiteral("150%"));
    // Each address is followed by a line break, the last one too.
    QCOMPARE(rows.addresses, QStringLiteral("IPs: 192.0.2.10\r\n192.0.2.11\r\n"));
}

// The reply used here carries a host name, addresses and figures, so the empty texts show that
// Clear wins over what the reply contains.
void ReplyDecisionTest::clearsRows()
{
    // It takes both parts to get Clear: "stopped" and a call other than info. The same vmstat with
    // ApiCallInfo would fill the rows.
    const ReplyDisplay display = replyDisplay(panelReply("success", "stopped"), ApiCallShutdown);
    QCOMPARE(display.figures, FiguresChange::Clear);
    const FiguresText rows = display.rows();
    QVERIFY(!rows.filled);
    // Cleared rows keep their fixed parts: the labels stay with nothing after them, the details
    // shrink to "/" and the percentage to "%". Only the address text goes completely, label
    // included.
    QCOMPARE(rows.hostLine, QStringLiteral("Hostname:  IP Address: "));
    for (const UsageRowText &row : rows.rows) {
        QCOMPARE(row.detail, QStringLiteral("/"));
        QCOMPARE(row.position, 0);
        QCOMPARE(row.percent, QStringLiteral("%"));
    }
    QCOMPARE(rows.addresses, QString());
}

// Chains displays with thenShowing. The status always comes from the newer display here; the
// figures do so only if it changes them, and a newer Keep leaves the older ones. The steps run
// Clear, Fill, a failure with Keep that still shows as Fill, then Clear again.
void ReplyDecisionTest::keepsFiguresShownUntilAReplyChangesThem()
{
    // What a server shows when it is picked: nothing before it answered, then the status of
    // its last request with the figures of the last request that changed them.
    ReplyDisplay shown = unansweredDisplay();
    QCOMPARE(shown.status.text, QStringLiteral("Unknown"));
    // The extra parentheses are needed: without them the preprocessor would split the braces at
    // their commas and give QCOMPARE too many arguments.
    QCOMPARE(shown.status.color, (Rgb{128, 128, 128}));
    QCOMPARE(shown.figures, FiguresChange::Clear);

    shown = shown.thenShowing(replyDisplay(panelReply("success", "online"), ApiCallInfo));
    FinishedRequest failed = finished(End::HttpStatus, 503, "Service Unavailable", {}, {});
    // The earlier state can be a default one, since only the display is used and the failure count
    // and times are dropped.
    shown = shown.thenShowing(decideReply(failed, ApiCallInfo, {}, Now).display);
    QCOMPARE(shown.status.text, QStringLiteral("ERROR: 503 - Service Unavailable"));
    // The failure's own display says Keep; Fill is what remains from the info reply before it, so
    // the host line below is still complete.
    QCOMPARE(shown.figures, FiguresChange::Fill);
    QCOMPARE(shown.rows().hostLine,
             QStringLiteral("Hostname: web1.example  IP Address: 192.0.2.10"));

    shown = shown.thenShowing(replyDisplay(panelReply("success", "off"), ApiCallShutdown));
    QCOMPARE(shown.status.text, QStringLiteral("Shutdown in progress"));
    QCOMPARE(shown.figures, FiguresChange::Clear);
    QCOMPARE(shown.rows().hostLine, QStringLiteral("Hostname:  IP Address: "));
}

// Pausing changes the status and its time and leaves the last good reply, the figures and the
// reason alone. Pausing a second time, 60 seconds later, must not move the time.
void ReplyDecisionTest::pausesWithoutForgetting()
{
    ServerState online = stateBefore(ServerStatus::Online, 0);
    online.figures = panelReply("success", "online");
    online.hasFigures = true;
    const ServerState paused = pausedState(online, Now);
    QCOMPARE(paused.status, ServerStatus::Paused);
    QCOMPARE(paused.since, Now);
    QCOMPARE(paused.lastGoodReply, Earlier);
    QVERIFY(paused.hasFigures);
    QCOMPARE(paused.figures.HostName, QByteArray("web1.example"));
    QCOMPARE(paused.reason, online.reason);
    // Paused already: since when stays.
    QCOMPARE(pausedState(paused, Now.addSecs(60)).since, Now);
}

// Each row gives a message as raw bytes and the reason the state should hold. The end decides
// which way the message travels: as the HTTP message, where the reason starts with "502 - ", or as
// the panel's StatusMsg, where it starts with "error - ".
void ReplyDecisionTest::controlsFromThePanelAreReplacedInTheReason_data()
{
    QTest::addColumn<int>("end");
    QTest::addColumn<QByteArray>("message");  // the reason phrase, or the panel's StatusMsg
    QTest::addColumn<QString>("reason");      // as the state keeps it
    // One replacement stands for one character, not for one byte: the two bytes c2 9b become a
    // single one. What follows a control stays as ordinary text, so "[31m" remains readable.
    const QString R(QChar::ReplacementCharacter);
    // An HTTP reason phrase, as curl hands it over.
    QTest::newRow("escape sequence in a reason phrase")
        << int(End::HttpStatus) << QByteArray("Bad \x1b[31mGateway\x1b[0m")
        << QStringLiteral("502 - Bad ") + R + QStringLiteral("[31mGateway") + R
               + QStringLiteral("[0m");
    // Eight control characters, the tab among them, give eight replacements between "a" and "z".
    QTest::newRow("every C0 control, DEL")
        << int(End::HttpStatus) << QByteArray("a\x01\x07\x08\x09\x0b\x0c\x1f\x7fz")
        << QStringLiteral("502 - a") + QString(8, QChar::ReplacementCharacter) + u'z';
    // UTF-8 C1 controls (CSI and NEL) and bidirectional overrides and isolates.
    QTest::newRow("C1 controls") << int(End::HttpStatus)
                                 << QByteArray("x\xc2\x9b"
                                               "2Jy\xc2\x85\xc2\x80\xc2\x9f")
                                 << QStringLiteral("502 - x") + R + QStringLiteral("2Jy") + R + R
                                        + R;
    // The literal is split after \xae because a hex escape takes in every hex digit that follows
    // and would swallow the "001". The C1 row above is split before its "2" for the same reason.
    QTest::newRow("right-to-left override")
        << int(End::HttpStatus)
        << QByteArray("Pay \xe2\x80\xae"
                      "001$\xe2\x80\xac now")
        << QStringLiteral("502 - Pay ") + R + QStringLiteral("001$") + R + QStringLiteral(" now");
    // Five characters from U+202A to U+202E and four from U+2066 to U+2069, three bytes each: 27
    // bytes become nine replacements.
    QTest::newRow("every embedding, override and isolate")
        << int(End::HttpStatus)
        << QByteArray("\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad\xe2\x80\xae"
                      "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9")
        << QStringLiteral("502 - ") + QString(9, QChar::ReplacementCharacter);
    // Their neighbours stay: marks that only hint at a direction, and ordinary letters.
    QTest::newRow("neighbours of the ranges stay")
        << int(End::HttpStatus)
        << QByteArray("\xe2\x80\x8e\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"
                      " \xc2\xa0\xc3\xa9 ~")
        << QStringLiteral("502 - \u200e\u2029\u202f\u2065\u206a \u00a0\u00e9 ~");
    // Markup characters are no controls, so the reason keeps them unescaped.
    QTest::newRow("plain text is kept as it is")
        << int(End::HttpStatus) << QByteArray("Bad <b>Gateway</b> & co.")
        << QStringLiteral("502 - Bad <b>Gateway</b> & co.");
    // The panel's own message in a reply whose status is not "success".
    QTest::newRow("panel's status message")
        << int(End::Reply) << QByteArray("Invalid \x1b]8;;https://evil.example/\x07key")
        << QStringLiteral("error - Invalid ") + R + QStringLiteral("]8;;https://evil.example/") + R
               + QStringLiteral("key");
}

// Checks that controls are replaced in the state's reason while the displayed status text still
// holds them.
void ReplyDecisionTest::controlsFromThePanelAreReplacedInTheReason()
{
    QFETCH(int, end);
    QFETCH(QByteArray, message);
    QFETCH(QString, reason);
    FinishedRequest request = finished(End(end), 502, message, "error", {});
    // panelReply sets a fixed message, so it has to be overwritten with the row's own. Requests
    // without a reply already carry the message from finished().
    if (request.reply)
        request.reply->StatusMsg = message;
    const ReplyDecision decision = decideReply(request, ApiCallInfo, {}, Now);
    QCOMPARE(decision.state.reason, reason);
    // The status line keeps the panel's text exactly.
    const QByteArray status = request.reply ? QByteArray("error") : QByteArray("502");
    // The expected text is made from the row's raw bytes, controls included, so replacing them in
    // the display as well would fail here.
    QCOMPARE(decision.display.status.text,
             QStringLiteral("ERROR: ") + QString::fromUtf8(status + " - " + message));
}

// Supplies a main() without a GUI. The moc file has to be included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ReplyDecisionTest)
#include "tst_reply_decision.moc"
