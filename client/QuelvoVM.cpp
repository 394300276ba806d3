#include "client/QuelvoVM.h"

#include "client/CurlRequest.h"
#include "client/ServerHost.h"
#include "text/AnsiText.h"
#include "text/TextLines.h"
#include "widgets/TXiPanel.h"
#include "xml/LibraryXML.h"

#include <QBoxLayout>
#include <QBuffer>
#include <QPointer>
#include <QTimer>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

TServerList *ServerList = nullptr;

namespace {

constexpr char ApiPath[] = "api/client/command.php";
constexpr char FormContentType[] = "application/x-www-form-urlencoded";
constexpr quint32 DefaultInterval = 5;
constexpr int SingleStripHeight = 230;
constexpr int TileStripHeight = 254;
const QColor NotMonitoredColor(128, 0, 0);
const QColor FailureColor(255, 0, 0);

QByteArray withTrailingSlash(QByteArray host)
{
    if (!host.isEmpty() && !host.endsWith('/'))
        host += '/';
    return host;
}

// A period of 0 would make the timer fire continuously, so 0 polls every 5 seconds.
int timerPeriodMs(quint32 seconds)
{
    const quint64 ms = quint64(seconds == 0 ? DefaultInterval : seconds) * 1000u;
    return ms > quint64(INT_MAX) ? INT_MAX : int(ms);
}

QByteArray actionWord(ApiCalls call)
{
    switch (call) {
    case ApiCallReboot:
        return "reboot";
    case ApiCallBoot:
        return "boot";
    case ApiCallShutdown:
        return "shutdown";
    case ApiCallStatus:
        return "status";
    case ApiCallInfo:
        return "info";
    }
    return {};
}

// Overwrites bytes that held a secret before they are freed. An array that shares its bytes
// with another one (the stored key itself) is no copy and is left alone.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
}

// Decimal digits only (blanks around them allowed); anything else reads as 0.
quint64 usageNumber(const QByteArray &part)
{
    const QByteArray digits = part.trimmed();
    if (digits.isEmpty())
        return 0;
    quint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        const quint64 digit = quint64(c - '0');
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

void computePercent(InfoDataArray &figure)
{
    if (figure.Total == 0)
        return;
    // The product is taken as a 64-bit integer, exact where it fits; beyond that it would
    // wrap around and give a small, wrong figure, so it is then formed in double.
    constexpr quint64 largestExact = std::numeric_limits<quint64>::max() / 100u;
    const double product = figure.Used <= largestExact ? double(figure.Used * 100u)
                                                       : double(figure.Used) * 100.0;
    const double percent = std::trunc(product / double(figure.Total));
    // More than 2.55 times the quota does not fit the byte; it is shown as full and more.
    figure.Perc = percent > 255.0 ? quint8(255) : quint8(percent);
}

void placeTile(QWidget *strip, TXiPanel *tile)
{
    // Tiles stand side by side from the left edge; a trailing stretch keeps them together.
    auto *box = qobject_cast<QBoxLayout *>(strip->layout());
    if (!strip->layout()) {
        box = new QHBoxLayout(strip);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
    }
    if (!box) {
        strip->layout()->addWidget(tile);
        return;
    }
    int position = box->count();
    if (position > 0 && box->itemAt(position - 1)->spacerItem())
        --position;
    else
        box->addStretch(1);
    box->insertWidget(position, tile);
}

} // namespace

void ParseUsage(const QByteArray &text, InfoDataArray &figure)
{
    figure = InfoDataArray();
    if (!text.contains(','))
        return;
    const QList<QByteArray> parts = text.split(',');
    figure.Total = usageNumber(parts.at(0));
    figure.Used = parts.size() > 1 ? usageNumber(parts.at(1)) : 0;
    figure.Free = parts.size() > 2 ? usageNumber(parts.at(2)) : 0;
}

QByteArray BuildRequestBody(const QByteArray &key, const QByteArray &hash, ApiCalls CallType,
                            const QByteArray &data, bool IncludeStatus)
{
    // Form-encoded, so a key or hash holding "&" or "=" cannot add or change a field.
    QByteArray encodedKey = key.toPercentEncoding();
    QByteArray encodedHash = hash.toPercentEncoding();
    // One buffer, large enough from the start, so growing it leaves no copies of key and hash
    // behind in freed memory; the encoded forms are wiped for the same reason.
    constexpr qsizetype longestRest = 128;
    QByteArray body;
    body.reserve(encodedKey.size() + encodedHash.size() + longestRest);
    body += "key=";
    body += encodedKey;
    body += "&hash=";
    body += encodedHash;
    wipe(encodedKey);
    wipe(encodedHash);
    body += "&action=" + actionWord(CallType);
    if (CallType == ApiCallInfo) {
        const QByteArray wanted = data.toLower();
        for (const char *flag : {"ipaddr", "hdd", "mem", "bw"}) {
            if (wanted.contains(flag))
                body += QByteArray("&") + flag + "=true";
        }
    }
    if (IncludeStatus)
        body += "&status=true";
    return body;
}

bool ParseReplyLines(const QStringList &lines, ApiCallResult &result)
{
    if (lines.isEmpty())
        return false;
    // The panel's reply has no root element; only its first line is read, inside one of ours.
    const QString root = QStringLiteral("ApiQuelvoVM");
    TLibXML xml;
    xml.AssignTS({u'<' + root + u'>' + lines.first() + QStringLiteral("</") + root + u'>'});
    xml.SetMainNode(root, xmTT_, false, true);
    if (xml.Nodes != 1)
        return false;
    xml.LoadNode(1);

    ApiCallResult parsed;
    parsed.HostName = wideToAnsi(xml.GetItem(QStringLiteral("hostname")));
    parsed.IpAddress = wideToAnsi(xml.GetItem(QStringLiteral("ipaddress")));
    parsed.VMStat = wideToAnsi(xml.GetItem(QStringLiteral("vmstat")));
    parsed.Status = wideToAnsi(xml.GetItem(QStringLiteral("status")));
    parsed.StatusMsg = wideToAnsi(xml.GetItem(QStringLiteral("statusmsg")));
    parsed.InfoIPs = splitLines(xml.GetItem(QStringLiteral("ipaddr")));
    ParseUsage(wideToAnsi(xml.GetItem(QStringLiteral("hdd"))), parsed.InfoHDD);
    ParseUsage(wideToAnsi(xml.GetItem(QStringLiteral("mem"))), parsed.InfoMEM);
    ParseUsage(wideToAnsi(xml.GetItem(QStringLiteral("bw"))), parsed.InfoBW);
    computePercent(parsed.InfoHDD);
    computePercent(parsed.InfoMEM);
    computePercent(parsed.InfoBW);
    xml.CloseNode();
    result = std::move(parsed);
    return true;
}

TQuelvoVM::TQuelvoVM(const QByteArray &host, const QByteArray &key, const QByteArray &hash,
                     const QString &sName, bool mon, quint32 intv)
    : XApiKey(key),
      XApiHash(hash),
      XApiHost(withTrailingSlash(host)),
      ServerName(sName),
      Monitored(mon),
      MonInterval(intv == 0 ? DefaultInterval : intv)
{
    ServerHost *window = serverHost();
    QWidget *strip = window ? window->tileStrip() : nullptr;
    statButton = new TXiPanel(strip);
    if (strip)
        placeTile(strip, statButton);
    statButton->setCaption(sName);
    statButton->setCursor(Qt::PointingHandCursor);
    statButton->setColorScheme(TXiPanel::csSilver);
    if (!Monitored)
        statButton->setColorGrad(NotMonitoredColor);
    connect(statButton, &TXiPanel::clicked, this, &TQuelvoVM::btnClick);
    // The strip may go before the entry (when the window closes first).
    connect(statButton, &QObject::destroyed, this, [this] { statButton = nullptr; });
    if (strip)
        statButton->show();

    tme = new QTimer(this);
    tme->setInterval(timerPeriodMs(MonInterval));
    connect(tme, &QTimer::timeout, this, &TQuelvoVM::Poll);

    http = std::make_unique<CurlRequest>(QByteArray("the control panel"),
                                         [this](const HttpOutcome &outcome) {
                                             HttpRequestDone(outcome);
                                         });
    http->setMovedAdvice("change the server's host to that address");
}

TQuelvoVM::~TQuelvoVM()
{
    http.reset();
    delete statButton;
}

void TQuelvoVM::RedoSettings(const QByteArray &host, const QByteArray &key,
                             const QByteArray &hash, const QString &sName, bool mon,
                             quint32 intv)
{
    XApiHost = withTrailingSlash(host);
    XApiKey = key;
    XApiHash = hash;
    ServerName = sName;
    Monitored = mon;
    MonInterval = intv;
    tme->setInterval(timerPeriodMs(intv));
}

void TQuelvoVM::btnClick()
{
    if (statButton)
        statButton->setColorScheme(TXiPanel::csSilver);
    if (ServerHost *window = serverHost())
        window->setActiveVM(this);
    MakeActive();
    ServerHost *window = serverHost();
    if (window)
        window->showLastReplyOf(this);
    if (!Monitored || !window || !window->monitorSwitchDown())
        Poll();
}

void TQuelvoVM::MakeActive()
{
    ServerHost *window = serverHost();
    if (!window)
        return;
    window->setPowerButtonsEnabled(true);
    window->setServerCaption(QStringLiteral("Server: ") + ServerName);
    const int count = ServerList ? ServerList->count() : 0;
    if (count < 2) {
        window->setTileStripVisible(false);
        window->setClientHeight(SingleStripHeight);
        return;
    }
    window->setTileStripVisible(true);
    window->setClientHeight(TileStripHeight);
    const QWidget *strip = window->tileStrip();
    const int width = strip ? strip->width() / count : 0;
    for (int i = 0; i < count; ++i) {
        if (TXiPanel *tile = ServerList->at(i)->statButton) {
            tile->setSingleBorder(false);
            tile->setFixedWidth(width);
        }
    }
    if (statButton)
        statButton->setSingleBorder(true);
}

void TQuelvoVM::DoApi(ApiCalls CallType, const QByteArray &data, bool IncludeStatus)
{
    Stop();
    http->abort();
    LastCommand = CallType;
    QByteArray body = BuildRequestBody(XApiKey, XApiHash, CallType, data, IncludeStatus);

    QPointer<TQuelvoVM> self(this);
    DoBeforeSocketCall();
    if (!self) {
        wipe(body);
        return;
    }

    // An address that cannot be used still ends through HttpRequestDone, from the event loop,
    // like every other failure; the caller is never re-entered from here. The body is handed
    // over, not copied: the request wipes it when the transfer is over.
    http->post(XApiHost + ApiPath, std::move(body), FormContentType);
}

void TQuelvoVM::Start()
{
    applyRearmRule();
    LastCommand = ApiCallInfo;
    Poll();
}

void TQuelvoVM::Stop()
{
    tme->stop();
}

void TQuelvoVM::Poll()
{
    Stop();
    if (ServerHost *window = serverHost())
        window->setActivityMarquee(true);
    DoApi(ApiCallInfo, "ipaddrhddmembw", true);
}

bool TQuelvoVM::requestUnderWay() const
{
    return http && http->underWay();
}

QByteArrayView TQuelvoVM::requestBodyBuffer() const
{
    return http ? http->postBodyBuffer() : QByteArrayView();
}

void TQuelvoVM::DoReqDone()
{
    QPointer<TQuelvoVM> self(this);
    if (OnReqDone) {
        // A copy: the handler may replace OnReqDone or destroy this entry.
        const TNotifyEvent handler = OnReqDone;
        handler(this);
    }
    if (!self)
        return;
    applyRearmRule();
}

void TQuelvoVM::DoBeforeSocketCall()
{
    if (OnBeforeSocketCall) {
        const TNotifyEvent handler = OnBeforeSocketCall;
        handler(this);
    }
}

void TQuelvoVM::HttpRequestDone(const HttpOutcome &outcome)
{
    // Decoded by byte-order mark, else in the system's code page, and cut into lines.
    QBuffer buffer;
    buffer.setData(outcome.body);
    buffer.open(QIODevice::ReadOnly);
    TLibXML reader;
    reader.LoadFromStream(buffer);
    HttpResult = std::move(reader.Data);

    LastHttpStatus = outcome.httpStatus;
    LastHttpMsg = outcome.message();
    if (outcome.failed() || LastHttpStatus != 200)
        ReportFailure();
    else
        ParseReply();
}

void TQuelvoVM::ReportFailure()
{
    if (statButton)
        statButton->setColorGrad(FailureColor);
    if (ServerHost *window = serverHost())
        window->flash();
    CallResult.Status = QByteArray::number(LastHttpStatus);
    CallResult.StatusMsg = LastHttpMsg;
    DoReqDone();
}

void TQuelvoVM::ParseReply()
{
    if (LastHttpStatus != 200 || HttpResult.isEmpty()) {
        ReportFailure();
        return;
    }
    if (!ParseReplyLines(HttpResult, CallResult)) {
        LastHttpStatus = 0;
        LastHttpMsg = "Data parsing failed.";
        ReportFailure();
        return;
    }
    DoReqDone();
}

void TQuelvoVM::applyRearmRule()
{
    ServerHost *window = serverHost();
    if (Monitored && window && window->monitorSwitchDown()) {
        if (!tme->isActive())
            tme->start();
    } else {
        tme->stop();
    }
}

int TServerList::indexOf(const TQuelvoVM *entry) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].get() == entry)
            return int(i);
    }
    return -1;
}

void TServerList::append(std::unique_ptr<TQuelvoVM> entry)
{
    m_entries.push_back(std::move(entry));
}

void TServerList::removeAt(int index)
{
    if (index < 0 || size_t(index) >= m_entries.size())
        return;
    // Out of the list first, so the list is whole while the entry goes.
    std::unique_ptr<TQuelvoVM> entry = std::move(m_entries[size_t(index)]);
    m_entries.erase(m_entries.begin() + index);
    entry.reset();
}

void TServerList::clear()
{
    std::vector<std::unique_ptr<TQuelvoVM>> entries;
    entries.swap(m_entries);
    entries.clear();
}

void StartAll()
{
    if (!ServerList)
        return;
    for (int i = 0; i < ServerList->count(); ++i)
        ServerList->at(i)->Start();
}

void StopAll()
{
    if (!ServerList)
        return;
    for (int i = 0; i < ServerList->count(); ++i)
        ServerList->at(i)->Stop();
}
