#include "core/QuelvoVM.h"

#include "core/MonitorSession.h"
#include "core/ReplyDecision.h"
#include "core/ServerConfig.h"
#include "net/CurlRequest.h"
#include "util/WipeBytes.h"

#include <QDateTime>
#include <QPointer>
#include <QRandomGenerator>
#include <algorithm>
#include <climits>
#include <utility>

TServerList *ServerList = nullptr;

namespace {

QByteArray withTrailingSlash(QByteArray host)
{
    if (!host.isEmpty() && !host.endsWith('/'))
        host += '/';
    return host;
}

// Told after the reason a certificate was refused when trusting it by hand could help.
const QByteArray TrustAdvice =
    " To compare its key with what your host shows and trust it, choose \"Trust this "
    "certificate\xe2\x80\xa6\" in the menu of this message or of the server's tile.";

int timerPeriodMs(quint32 seconds)
{
    const quint64 ms = quint64(pollIntervalOf(seconds)) * 1000u;
    return ms > quint64(INT_MAX) ? INT_MAX : int(ms);
}

// While down, a server's wait doubles after each failed poll, up to this many periods.
constexpr qint64 LongestBackOffPeriods = 10;
// The first polls of a start are spread over this much at most (and over no more than one
// period): enough that a thousand servers do not reach one panel in the same millisecond,
// short enough that every state is known within moments.
constexpr int LongestFirstPollSpreadMs = 2000;

bool downForBackOff(ServerStatus status)
{
    return status == ServerStatus::Unreachable || status == ServerStatus::PanelError;
}

}  // namespace

TQuelvoVM::TQuelvoVM(const QByteArray &host, const QByteArray &key, const QByteArray &hash,
                     const QString &sName, bool mon, quint32 intv)
    : XApiKey(key),
      XApiHash(hash),
      XApiHost(withTrailingSlash(host)),
      ServerName(sName),
      Monitored(mon),
      MonInterval(pollIntervalOf(intv)),
      m_tint(mon ? TileTint::Silver : TileTint::NotMonitored)
{
    tme = std::make_unique<PollTimer>([this] { Poll(); });
    tme->setInterval(timerPeriodMs(MonInterval));

    // Literals: their text is shared by every entry instead of copied into each one.
    http = std::make_unique<CurlRequest>(QByteArrayLiteral("the control panel"));
    http->setMovedAdvice(QByteArrayLiteral("change the server's host to that address"));
    connect(http.get(), &CurlRequest::finished, this, &TQuelvoVM::HttpRequestDone);
    connect(http.get(), &CurlRequest::certificateSeen, this,
            [this](const PeerCertificate &certificate) {
                // Filed under the address the request was sent to, which a change of the
                // settings meanwhile does not move.
                if (MonitorSession *owner = session())
                    owner->certificates().record(m_apiUrlHost, certificate);
            });
}

TQuelvoVM::~TQuelvoVM()
{
    http.reset();
}

void TQuelvoVM::RedoSettings(const QByteArray &host, const QByteArray &key, const QByteArray &hash,
                             const QString &sName, bool mon, quint32 intv)
{
    // A key trusted by hand belongs to the server's panel address and API key: another of
    // either is another server, which has none until its own is given.
    if (withTrailingSlash(host) != XApiHost || key != XApiKey)
        http->setPinnedKey({});
    XApiHost = withTrailingSlash(host);
    XApiKey = key;
    XApiHash = hash;
    ServerName = sName;
    Monitored = mon;
    MonInterval = intv;
    tme->setInterval(timerPeriodMs(intv));
}

MonitorSession *TQuelvoVM::session() const
{
    return m_list ? m_list->session() : nullptr;
}

bool TQuelvoVM::monitoringSwitchedOn() const
{
    const MonitorSession *owner = session();
    return owner && owner->monitoring();
}

void TQuelvoVM::setTileTint(TileTint tint)
{
    m_tint = tint;
    emit tileTintChanged();
    if (m_list)
        emit m_list->tileTintChanged(this);
}

void TQuelvoVM::btnClick()
{
    // Told also when the tint was silver already: the click sets the tile back, whatever it shows.
    setTileTint(TileTint::Silver);
    if (MonitorSession *owner = session())
        owner->pickServer(this);
    MakeActive();
    if (!Monitored || !monitoringSwitchedOn())
        Poll();
}

void TQuelvoVM::MakeActive()
{
    const QString caption = QStringLiteral("Server: ") + ServerName;
    emit powerButtonsEnabled(true);
    emit captionChanged(caption);
    emit madeActive();
    if (m_list) {
        emit m_list->powerButtonsEnabled(true);
        emit m_list->captionChanged(caption);
        emit m_list->madeActive(this);
    }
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
    forgetBackOff();
    applyRearmRule();
    LastCommand = ApiCallInfo;
    if (backingOffAllowed() && Monitored && monitoringSwitchedOn()) {
        const int spread = std::min(tme->interval(), LongestFirstPollSpreadMs);
        tme->startAfter(spread > 0 ? int(QRandomGenerator::global()->bounded(spread)) : 0);
        return;
    }
    Poll();
}

bool TQuelvoVM::backingOffAllowed() const
{
    const MonitorSession *owner = session();
    return owner && owner->backOffWhileDown();
}

void TQuelvoVM::forgetBackOff()
{
    m_backOffMs = 0;
    m_backedOffUntil = QDateTime();
}

void TQuelvoVM::dropBackOff()
{
    const bool waitingLonger = m_backOffMs > 0 && tme->isActive();
    forgetBackOff();
    if (waitingLonger)
        tme->start();
}

// Worked out before the reply is announced, so whatever shows it can tell when the next poll is.
void TQuelvoVM::planBackOff()
{
    if (!backingOffAllowed() || !downForBackOff(m_state.status)) {
        forgetBackOff();
        return;
    }
    const qint64 period = tme->interval();
    const qint64 previous = m_backOffMs > 0 ? m_backOffMs : period;
    m_backOffMs = int(std::min({previous * 2, period * LongestBackOffPeriods, qint64(INT_MAX)}));
    m_backedOffUntil = QDateTime::currentDateTimeUtc().addMSecs(m_backOffMs);
}

void TQuelvoVM::Stop()
{
    tme->stop();
}

void TQuelvoVM::Poll()
{
    Stop();
    emit pollStarted();
    if (m_list)
        emit m_list->pollStarted(this);
    DoApi(ApiCallInfo, QByteArrayLiteral("ipaddrhddmembw"), true);
}

void TQuelvoVM::setPinnedKey(const QByteArray &pin)
{
    http->setPinnedKey(pin);
}

QByteArray TQuelvoVM::pinnedKey() const
{
    return http->pinnedKey();
}

bool TQuelvoVM::certificateTrustOffered() const
{
    return m_certificateProblem == CertificateProblem::Untrusted
           || m_certificateProblem == CertificateProblem::KeyChanged;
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
    planBackOff();

    // A handler may rebuild the list, which destroys this entry.
    QPointer<TQuelvoVM> self(this);
    emit OnReqDone(this);
    if (!self)
        return;
    if (m_list)
        emit m_list->replyDone(this);
    if (!self)
        return;
    emit stateChanged(previous);
    if (!self)
        return;
    if (m_list)
        emit m_list->serverStateChanged(this, previous);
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
    m_certificateProblem = outcome.certificateProblem;
    if (certificateTrustOffered())
        LastHttpMsg += TrustAdvice;
    m_transportFailure = outcome.failed();
    m_replyRead = false;
    if (outcome.failed() || LastHttpStatus != 200)
        ReportFailure();
    else
        ParseReply(outcome.body);
}

void TQuelvoVM::ReportFailure()
{
    setTileTint(TileTint::Failed);
    emit flashRequested();
    if (m_list)
        emit m_list->flashRequested(this);
    takeFailure(CallResult, LastHttpStatus, LastHttpMsg);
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
    if (Monitored && monitoringSwitchedOn()) {
        if (!tme->isActive()) {
            if (m_backOffMs > 0)
                tme->startAfter(m_backOffMs);
            else
                tme->start();
        }
        return;
    }
    tme->stop();
    forgetBackOff();
    // A watched server that is not polled now is paused until its next reply.
    if (Monitored && m_state.status != ServerStatus::Paused)
        changeState(pausedState(m_state, QDateTime::currentDateTimeUtc()));
}

void TQuelvoVM::changeState(const ServerState &state)
{
    const ServerState previous = std::exchange(m_state, state);
    QPointer<TQuelvoVM> self(this);
    emit stateChanged(previous);
    if (self && m_list)
        emit m_list->serverStateChanged(this, previous);
}

TServerList::TServerList(MonitorSession *session, QObject *parent)
    : QObject(parent),
      m_session(session)
{
}

// The entries go before the list's signals do: nobody hears of them while the list is dying.
TServerList::~TServerList()
{
    for (const std::unique_ptr<TQuelvoVM> &entry : m_entries)
        release(entry.get());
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

void TServerList::adopt(TQuelvoVM *entry)
{
    entry->m_list = this;
}

void TServerList::release(TQuelvoVM *entry)
{
    entry->m_list = nullptr;
}

void TServerList::append(std::unique_ptr<TQuelvoVM> entry)
{
    adopt(entry.get());
    m_entries.push_back(std::move(entry));
    emit entriesChanged();
}

void TServerList::append(std::vector<std::unique_ptr<TQuelvoVM>> entries)
{
    if (entries.empty())
        return;
    for (std::unique_ptr<TQuelvoVM> &entry : entries) {
        adopt(entry.get());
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
    release(entry.get());
    entry.reset();
    emit entriesChanged();
}

void TServerList::clear()
{
    if (m_entries.empty())
        return;
    std::vector<std::unique_ptr<TQuelvoVM>> entries;
    entries.swap(m_entries);
    for (const std::unique_ptr<TQuelvoVM> &entry : entries)
        release(entry.get());
    entries.clear();
    emit entriesChanged();
}

// By index: a handler of what an entry does may change the list meanwhile.
void TServerList::startAll()
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_entries[i]->Start();
}

void TServerList::stopAll()
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_entries[i]->Stop();
}

void StartAll()
{
    if (ServerList)
        ServerList->startAll();
}

void StopAll()
{
    if (ServerList)
        ServerList->stopAll();
}
