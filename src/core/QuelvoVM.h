#pragma once

#include "core/PanelProtocol.h"
#include "core/ReplyDisplay.h"
#include "core/ServerState.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <memory>
#include <vector>

class QTimer;
class TXiPanel;
class CurlRequest;
class ServerHost;
struct HttpOutcome;

// One configured server: its panel settings, its tile, its poll timer and its own request.
//
// A reply takes one road: the request's finished() reaches HttpRequestDone, which reads it
// (ParseReply) or takes the failure path (ReportFailure); both end in DoReqDone, where
// decideReply works out what the status area shows and the server's new state. The entry
// keeps both, raises OnReqDone (the main window's ReqDone shows the reply) and stateChanged,
// and last applies the rule that re-arms its timer.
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

    bool requestUnderWay() const;
    // The bytes the last request's body (with key and hash) was sent from; zeros once that
    // request is over.
    QByteArrayView requestBodyBuffer() const;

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
    TXiPanel *statButton = nullptr;  // owned; lives in the host's tile strip
    QTimer *tme = nullptr;           // owned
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

protected:
    virtual void DoReqDone();
    virtual void DoBeforeSocketCall();

private:
    void HttpRequestDone(const HttpOutcome &outcome);
    void ReportFailure();
    void ParseReply(const QByteArray &body);
    void applyRearmRule();
    void changeState(const ServerState &state);

    ServerHost *m_host = nullptr;  // the window that shows this entry; none without a window
    std::unique_ptr<CurlRequest> http;
    QByteArray m_apiUrlHost;  // the host m_apiUrl was joined from
    QByteArray m_apiUrl;      // the command address under it
    // Of the request under way or just finished, for deciding what it means.
    QElapsedTimer m_requestClock;
    bool m_transportFailure = false;
    bool m_replyRead = false;
    ServerState m_state;
    ReplyDisplay m_display = unansweredDisplay();
};

// The process-wide ordered list of entries; it owns them. Index 0 is the first server of the
// settings file. It is also the one place to watch every server from without a window: it
// passes on each entry's state changes and says when its entries change.
class TServerList : public QObject {
    Q_OBJECT
public:
    explicit TServerList(QObject *parent = nullptr);
    ~TServerList() override;

    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    TQuelvoVM *at(int index) const { return m_entries.at(size_t(index)).get(); }
    TQuelvoVM *last() const { return m_entries.back().get(); }
    int indexOf(const TQuelvoVM *entry) const;
    void append(std::unique_ptr<TQuelvoVM> entry);
    void append(std::vector<std::unique_ptr<TQuelvoVM>> entries);  // one entriesChanged()
    void removeAt(int index);  // destroys the entry
    void clear();              // destroys every entry

signals:
    // An entry's stateChanged(), with the entry.
    void serverStateChanged(TQuelvoVM *entry, const ServerState &previous);
    // Entries were added or removed (also after the whole list was built anew).
    void entriesChanged();

private:
    void watch(TQuelvoVM *entry);

    std::vector<std::unique_ptr<TQuelvoVM>> m_entries;
};

// Created and freed by the main window (or a test); null while no window exists.
extern TServerList *ServerList;

void StartAll();
void StopAll();
