#pragma once

#include "core/PanelProtocol.h"
#include "core/PollTimer.h"
#include "core/ReplyDisplay.h"
#include "core/ServerState.h"
#include "net/HttpOutcome.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <memory>
#include <vector>

class CurlRequest;
class MonitorSession;
class TServerList;
struct HttpOutcome;

// How a server's tile is coloured: the silver scheme; the not-watched colour it is made with;
// the failure colour a failed request gives it until the tile is next clicked. The tile strip
// paints it; the entry only keeps it.
enum class TileTint { Silver, NotMonitored, Failed };

// One configured server: its panel settings, its poll timer and its own request, and what its
// tile shows. It owns no widget: what the window shows of it, it announces by signals.
//
// A reply takes one road: the request's finished() reaches HttpRequestDone, which reads it
// (ParseReply) or takes the failure path (ReportFailure); both end in DoReqDone, where
// decideReply works out what the status area shows and the server's new state. The entry
// keeps both, raises OnReqDone (the main window's ReqDone shows the reply) and stateChanged,
// and last applies the rule that re-arms its timer. Whether monitoring is switched on, and
// which server is shown, it learns from the session whose list holds it; an entry in no
// session's list is never re-armed.
class TQuelvoVM : public QObject {
    Q_OBJECT
public:
    TQuelvoVM(const QByteArray &host, const QByteArray &key, const QByteArray &hash,
              const QString &sName, bool mon, quint32 intv);
    ~TQuelvoVM() override;

    void RedoSettings(const QByteArray &host, const QByteArray &key, const QByteArray &hash,
                      const QString &sName, bool mon, quint32 intv);
    void btnClick();
    void MakeActive();

    void DoApi(ApiCalls CallType, const QByteArray &data, bool IncludeStatus);
    void Start();
    void Stop();
    void Poll();

    // The tile's colouring (see TileTint).
    TileTint tileTint() const { return m_tint; }

    bool requestUnderWay() const;

    // A public key trusted by hand for this server's https panel ("sha256//<base64>"), which
    // then stands in for the authorities; empty: the authorities, as without it.
    void setPinnedKey(const QByteArray &pin);
    QByteArray pinnedKey() const;
    // Why the panel's certificate was refused by the last finished request; None otherwise.
    CertificateProblem certificateProblem() const { return m_certificateProblem; }
    // Whether trusting the panel's certificate by hand could make this server work: its last
    // request was refused an untrusted certificate, or a changed key.
    bool certificateTrustOffered() const;
    // The bytes the last request's body (with key and hash) was sent from; zeros once that
    // request is over.
    QByteArrayView requestBodyBuffer() const;

    // While the session backs off from a server that is down: when its next poll is due;
    // invalid while it waits its own period.
    QDateTime backedOffUntil() const { return m_backedOffUntil; }
    // Back to its own period: one period from now if it waits longer.
    void dropBackOff();

    // What is known about the server: from its last finished request, or Paused while the
    // rule keeps a watched entry's timer off because monitoring is switched off.
    const ServerState &state() const { return m_state; }
    // What the status area shows when this server is picked: the status of its last finished
    // request, with the figures of the last one that changed them.
    const ReplyDisplay &display() const { return m_display; }

    QByteArray XApiKey;
    QByteArray XApiHash;
    // The stored protected text of a key or hash that cannot be unlocked on this account, kept
    // so that saving writes it back unchanged; XApiKey or XApiHash is empty meanwhile.
    QString LockedKey;
    QString LockedHash;
    QByteArray XApiHost;
    QString ServerName;
    bool Monitored = false;
    quint32 MonInterval = 5;
    ApiCalls LastCommand = ApiCallInfo;
    std::unique_ptr<PollTimer> tme;  // the poll timer; its tick is Poll
    qint32 LastHttpStatus = 0;
    QByteArray LastHttpMsg;
    ApiCallResult CallResult;

signals:
    // Raised once after every finished request, good or bad.
    void OnReqDone(TQuelvoVM *Sender);
    // Raised by DoApi once the body is built, before it is sent.
    void OnBeforeSocketCall(TQuelvoVM *Sender);
    // After every finished request and when the entry is paused; previous is the state before.
    void stateChanged(const ServerState &previous);
    // A request failed: the window asks the desktop to draw the user's eye to it.
    void flashRequested();
    // A poll begins: the activity bar runs until a reply is shown.
    void pollStarted();
    // The tile's colouring changed, or was set back to silver by a click.
    void tileTintChanged();
    // MakeActive: this server is now the one shown. The power buttons are enabled, the caption
    // above them names the server, and the tile strip lays itself out around this tile.
    void madeActive();
    void powerButtonsEnabled(bool enabled);
    void captionChanged(const QString &caption);

protected:
    virtual void DoReqDone();
    virtual void DoBeforeSocketCall();

private:
    void HttpRequestDone(const HttpOutcome &outcome);
    void ReportFailure();
    void ParseReply(const QByteArray &body);
    void applyRearmRule();
    void planBackOff();
    void forgetBackOff();
    bool backingOffAllowed() const;
    void changeState(const ServerState &state);
    void setTileTint(TileTint tint);
    // The session whose list holds this entry; none while it is in no session's list.
    MonitorSession *session() const;
    bool monitoringSwitchedOn() const;

    friend class TServerList;
    TServerList *m_list = nullptr;  // the list that holds this entry, set by the list
    TileTint m_tint = TileTint::Silver;
    std::unique_ptr<CurlRequest> http;
    QByteArray m_apiUrlHost;  // the host m_apiUrl was joined from
    QByteArray m_apiUrl;      // the command address under it
    // Of the request under way or just finished, for deciding what it means.
    QElapsedTimer m_requestClock;
    bool m_transportFailure = false;
    bool m_replyRead = false;
    CertificateProblem m_certificateProblem = CertificateProblem::None;
    ServerState m_state;
    int m_backOffMs = 0;  // the wait after this reply when it is not the period, else 0
    QDateTime m_backedOffUntil;
    ReplyDisplay m_display = unansweredDisplay();
};

// The process-wide ordered list of entries; it owns them. Index 0 is the first server of the
// settings file. It is also the one place to watch every server from without a window: it
// passes on each entry's state changes and says when its entries change.
class TServerList : public QObject {
    Q_OBJECT
public:
    // session: the session that owns the list, which its entries ask whether monitoring is on.
    explicit TServerList(MonitorSession *session = nullptr, QObject *parent = nullptr);
    ~TServerList() override;

    MonitorSession *session() const { return m_session; }

    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    TQuelvoVM *at(int index) const { return m_entries.at(size_t(index)).get(); }
    TQuelvoVM *last() const { return m_entries.back().get(); }
    int indexOf(const TQuelvoVM *entry) const;
    void append(std::unique_ptr<TQuelvoVM> entry);
    void append(std::vector<std::unique_ptr<TQuelvoVM>> entries);  // one entriesChanged()
    void removeAt(int index);                                      // destroys the entry
    void clear();                                                  // destroys every entry
    // Start (or Stop) of every entry, index 0 first.
    void startAll();
    void stopAll();

signals:
    // An entry's stateChanged(), with the entry.
    void serverStateChanged(TQuelvoVM *entry, const ServerState &previous);
    // Entries were added or removed (also after the whole list was built anew).
    void entriesChanged();
    // Each entry's own announcements, passed on with the entry, so that an observer of every
    // server connects once rather than once per entry.
    void replyDone(TQuelvoVM *entry);  // an entry's OnReqDone
    void flashRequested(TQuelvoVM *entry);
    void pollStarted(TQuelvoVM *entry);
    void tileTintChanged(TQuelvoVM *entry);
    void madeActive(TQuelvoVM *entry);
    void powerButtonsEnabled(bool enabled);
    void captionChanged(const QString &caption);

private:
    friend class TQuelvoVM;
    void adopt(TQuelvoVM *entry);
    void release(TQuelvoVM *entry);

    MonitorSession *m_session = nullptr;
    std::vector<std::unique_ptr<TQuelvoVM>> m_entries;
};

// The list of the session that runs (see MonitorSession); null while none does.
extern TServerList *ServerList;

// Of the process-wide list.
void StartAll();
void StopAll();
