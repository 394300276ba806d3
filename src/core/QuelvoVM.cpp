#include "core/QuelvoVM.h"

#include "net/CurlRequest.h"
#include "core/ReplyDecision.h"
#include "core/ServerHost.h"
#include "util/WipeBytes.h"
#include "gui/widgets/TXiPanel.h"
#include "gui/widgets/WindowsColors.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <climits>
#include <utility>

TServerList *ServerList = nullptr;

namespace {

constexpr quint32 DefaultInterval = 5;
// The tile's gradient colour of a server that is not watched, and after a failed request.
constexpr QColor NotMonitoredColor = Colors::Maroon;
constexpr QColor FailureColor = Colors::Red;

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

} // namespace

TQuelvoVM::TQuelvoVM(const QByteArray &host, const QByteArray &key, const QByteArray &hash,
                     const QString &sName, bool mon, quint32 intv)
    : XApiKey(key),
      XApiHash(hash),
      XApiHost(withTrailingSlash(host)),
      ServerName(sName),
      Monitored(mon),
      MonInterval(intv == 0 ? DefaultInterval : intv),
      m_host(serverHost())
{
    statButton = new TXiPanel;
    statButton->setCaption(sName);
    statButton->setCursor(Qt::PointingHandCursor);
    // Tab reaches every tile; Space or Enter then picks it, as a click does.
    statButton->setFocusPolicy(Qt::StrongFocus);
    statButton->setAccessibleName(sName);
    statButton->setColorScheme(TXiPanel::csSilver);
    if (!Monitored)
        statButton->setColorGrad(NotMonitoredColor);
    connect(statButton, &TXiPanel::clicked, this, &TQuelvoVM::btnClick);
    // The strip may go before the entry (when the window closes first).
    connect(statButton, &QObject::destroyed, this, [this] { statButton = nullptr; });
    if (m_host)
        m_host->placeTile(statButton);

    tme = new QTimer(this);
    tme->setInterval(timerPeriodMs(MonInterval));
    connect(tme, &QTimer::timeout, this, &TQuelvoVM::Poll);

    http = std::make_unique<CurlRequest>(QByteArray("the control panel"));
    http->setMovedAdvice("change the server's host to that address");
    connect(http.get(), &CurlRequest::finished, this, &TQuelvoVM::HttpRequestDone);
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
    if (m_host)
        m_host->setActiveVM(this);
    MakeActive();
    if (m_host)
        m_host->showLastReplyOf(this);
    if (!Monitored || !m_host || !m_host->monitorSwitchDown())
        Poll();
}

void TQuelvoVM::MakeActive()
{
    if (!m_host)
        return;
    m_host->setPowerButtonsEnabled(true);
    m_host->setServerCaption(QStringLiteral("Server: ") + ServerName);
    const bool several = ServerList && ServerList->count() >= 2;
    m_host->showTileStrip(several);
    // The border marks the shown server only while the strip is there.
    if (several && statButton)
        statButton->setSingleBorder(true);
}

void TQuelvoVM::DoApi(ApiCalls CallType, const QByteArray &data, bool IncludeStatus)
{
    Stop();
    http->abort();
    LastCommand = CallType;
    QByteArray body = BuildRequestBody(XApiKey, XApiHash, CallType, data, IncludeStatus);

    // A handler of OnBeforeSocketCall may remove this entry from the list.
    QPointer<TQuelvoVM> self(this);
    DoBeforeSocketCall();
    if (!self) {
        wipeBytes(body);
        return;
    }

    // An address that cannot be used still ends through HttpRequestDone, from the event loop,
    // like every other failure; the caller is never re-entered from here. The body is handed
    // over, not copied: the request wipes it when the transfer is over.
    // The address is joined again only when the host changed, not at every poll.
    if (m_apiUrl.isEmpty() || m_apiUrlHost != XApiHost) {
        m_apiUrlHost = XApiHost;
        m_apiUrl = XApiHost + ApiPath;
    }
    m_requestClock.start();
    http->post(m_apiUrl, std::move(body), FormContentType);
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
    if (m_host)
        m_host->setActivityMarquee(true);
    DoApi(ApiCallInfo, QByteArrayLiteral("ipaddrhddmembw"), true);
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
    FinishedRequest request;
    request.LastHttpStatus = LastHttpStatus;
    request.LastHttpMsg = LastHttpMsg;
    request.transportFailure = m_transportFailure;
    if (m_replyRead)
        request.reply = CallResult;
    request.latencyMs = m_requestClock.isValid() ? m_requestClock.elapsed() : -1;
    const ReplyDecision decision =
        decideReply(request, LastCommand, m_state, QDateTime::currentDateTimeUtc());
    m_display = m_display.thenShowing(decision.display);
    const ServerState previous = std::exchange(m_state, decision.state);

    // A handler may rebuild the list, which destroys this entry.
    QPointer<TQuelvoVM> self(this);
    emit OnReqDone(this);
    if (!self)
        return;
    emit stateChanged(previous);
    if (!self)
        return;
    applyRearmRule();
}

void TQuelvoVM::DoBeforeSocketCall()
{
    emit OnBeforeSocketCall(this);
}

void TQuelvoVM::HttpRequestDone(const HttpOutcome &outcome)
{
    LastHttpStatus = outcome.httpStatus;
    LastHttpMsg = outcome.message();
    m_transportFailure = outcome.failed();
    m_replyRead = false;
    if (outcome.failed() || LastHttpStatus != 200)
        ReportFailure();
    else
        ParseReply(outcome.body);
}

void TQuelvoVM::ReportFailure()
{
    if (statButton)
        statButton->setColorGrad(FailureColor);
    if (m_host)
        m_host->flash();
    CallResult.Status = QByteArray::number(LastHttpStatus);
    CallResult.StatusMsg = LastHttpMsg;
    DoReqDone();
}

void TQuelvoVM::ParseReply(const QByteArray &body)
{
    // Only a whole 200 answer comes here.
    const ReplyReading reading = ReadReply(body, CallResult);
    if (reading == ReplyReading::NoLines) {
        ReportFailure();
        return;
    }
    if (reading == ReplyReading::Unreadable) {
        LastHttpStatus = 0;
        LastHttpMsg = "Data parsing failed.";
        ReportFailure();
        return;
    }
    m_replyRead = true;
    DoReqDone();
}

void TQuelvoVM::applyRearmRule()
{
    if (Monitored && m_host && m_host->monitorSwitchDown()) {
        if (!tme->isActive())
            tme->start();
        return;
    }
    tme->stop();
    // A watched server that is not polled now is paused until its next reply.
    if (Monitored && m_state.status != ServerStatus::Paused)
        changeState(pausedState(m_state, QDateTime::currentDateTimeUtc()));
}

void TQuelvoVM::changeState(const ServerState &state)
{
    const ServerState previous = std::exchange(m_state, state);
    emit stateChanged(previous);
}

TServerList::TServerList(QObject *parent) : QObject(parent)
{
}

// The entries go before the list's signals do: nobody hears of them while the list is dying.
TServerList::~TServerList()
{
    m_entries.clear();
}

int TServerList::indexOf(const TQuelvoVM *entry) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].get() == entry)
            return int(i);
    }
    return -1;
}

void TServerList::watch(TQuelvoVM *entry)
{
    connect(entry, &TQuelvoVM::stateChanged, this, [this, entry](const ServerState &previous) {
        emit serverStateChanged(entry, previous);
    });
}

void TServerList::append(std::unique_ptr<TQuelvoVM> entry)
{
    watch(entry.get());
    m_entries.push_back(std::move(entry));
    emit entriesChanged();
}

void TServerList::append(std::vector<std::unique_ptr<TQuelvoVM>> entries)
{
    if (entries.empty())
        return;
    for (std::unique_ptr<TQuelvoVM> &entry : entries) {
        watch(entry.get());
        m_entries.push_back(std::move(entry));
    }
    emit entriesChanged();
}

void TServerList::removeAt(int index)
{
    if (index < 0 || size_t(index) >= m_entries.size())
        return;
    // Out of the list first, so the list is whole while the entry goes.
    std::unique_ptr<TQuelvoVM> entry = std::move(m_entries[size_t(index)]);
    m_entries.erase(m_entries.begin() + index);
    entry.reset();
    emit entriesChanged();
}

void TServerList::clear()
{
    if (m_entries.empty())
        return;
    std::vector<std::unique_ptr<TQuelvoVM>> entries;
    entries.swap(m_entries);
    entries.clear();
    emit entriesChanged();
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
