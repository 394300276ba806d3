#pragma once

#include "core/ServerKey.h"
#include "core/ServerState.h"
#include "storage/history/HistoryRecorder.h"
#include "storage/history/RecentUptime.h"
#include "storage/history/ServerIdentity.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

class HistoryStore;
class TQuelvoVM;
class TServerList;

// Records what the servers of a list do into history.sqlite, without any window: every state
// change and poll goes to the recorder, a server that leaves the list (or is built anew
// knowing nothing yet) becomes unknown, and what happened before the file was opened is
// recorded once it is. The desktop program and the headless one both record through this.
class HistoryRecording : public QObject {
    Q_OBJECT
public:
    explicit HistoryRecording(
        QString dataFolder,
        HistoryRecorder::HandOver handOver = HistoryRecorder::HandOver::EverySecond,
        QObject *parent = nullptr);
    // Every server still known becomes unknown now, and what was gathered is written.
    ~HistoryRecording() override;

    // The list whose servers are recorded; set once it exists, before its entries are read.
    void watch(TServerList *list);
    TServerList *list() const;
    // Opens the file, the servers' identities keyed with accountKey (see HistoryStore::open);
    // false when the history is off for this run: the key is empty (the caller has said why),
    // or the store's problemOccurred says why.
    bool open(const QByteArray &accountKey);
    // Nothing is recorded in this run (the SQLite library is missing): what was kept is dropped.
    void giveUp();
    bool openDone() const { return m_openDone; }

    HistoryStore *store() const { return m_store.get(); }
    HistoryRecorder *recorder() const { return m_recorder.get(); }
    ServerIdentity identityOf(const TQuelvoVM *entry) const;
    // "uptime 24 h: 99.93 %"; empty while there is no history.
    QString uptimeLine(const TQuelvoVM *entry);

signals:
    // The store exists and is about to open its file: connect to its problems now.
    void storeMade(HistoryStore *store);
    // The list's entries changed (what a History window lists is outdated).
    void entriesChanged();

private:
    struct Pending {
        ServerKey key;
        QString name;
        ServerState previous;
        ServerState current;
        QDateTime at;
    };

    void serverStateChanged(TQuelvoVM *entry, const ServerState &previous);
    void followEntries();
    void record(const ServerIdentity &identity, const QString &name, const ServerState &previous,
                const ServerState &current, const QDateTime &at);

    QString m_dataFolder;
    HistoryRecorder::HandOver m_handOver;
    QPointer<TServerList> m_list;
    std::unique_ptr<HistoryStore> m_store;
    std::unique_ptr<HistoryRecorder> m_recorder;
    std::unique_ptr<RecentUptime> m_uptime;
    bool m_openDone = false;
    // What happened before the file was open: recorded once it is (identities need its salt).
    QList<Pending> m_pending;
    // Each server's state as last recorded, to close what the list no longer shows.
    QHash<ServerIdentity, ServerStatus> m_recordedStatus;
    QHash<ServerIdentity, QString> m_names;
};
