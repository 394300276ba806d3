#pragma once

#include "client/PanelProtocol.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class TXiPanel;
class CurlRequest;
class ServerHost;
struct HttpOutcome;

// One configured server: its panel settings, its tile, its poll timer and its own request.
class TQuelvoVM : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TQuelvoVM *Sender)>;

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

    TNotifyEvent OnReqDone;
    TNotifyEvent OnBeforeSocketCall;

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

protected:
    virtual void DoReqDone();
    virtual void DoBeforeSocketCall();

private:
    void HttpRequestDone(const HttpOutcome &outcome);
    void ReportFailure();
    void ParseReply();
    void applyRearmRule();

    ServerHost *m_host = nullptr;  // the window that shows this entry; none without a window
    QStringList HttpResult;
    std::unique_ptr<CurlRequest> http;
};

// The process-wide ordered list of entries; it owns them. Index 0 is the first server of the
// settings file.
class TServerList {
public:
    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    TQuelvoVM *at(int index) const { return m_entries.at(size_t(index)).get(); }
    TQuelvoVM *last() const { return m_entries.back().get(); }
    int indexOf(const TQuelvoVM *entry) const;
    void append(std::unique_ptr<TQuelvoVM> entry);
    void removeAt(int index);  // destroys the entry
    void clear();              // destroys every entry

private:
    std::vector<std::unique_ptr<TQuelvoVM>> m_entries;
};

// Created and freed by the main window (or a test); null while no window exists.
extern TServerList *ServerList;

void StartAll();
void StopAll();
