#pragma once

#include "core/ServerKey.h"

#include "storage/history/HistoryBatch.h"
#include "storage/history/HistoryProblem.h"
#include "storage/history/HistoryRecords.h"
#include "storage/history/HistoryWriter.h"
#include "storage/history/StateSpans.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <chrono>
#include <memory>
#include <optional>

class SqliteConnection;

// The history of every server in history.sqlite in the data folder: what the History window
// and the tooltips read, and where the recorder hands over what it gathers. Reading happens on
// the caller's thread with a connection of its own; writing on the writer's thread.
//
// Nothing here stops monitoring: a file that cannot be opened or written leaves the history off
// or behind, and problemOccurred tells the user once per kind of problem. The file is outside
// input: a file that is not the program's is moved aside unread, and no read on the caller's
// thread takes longer than ReadLimit.
class HistoryStore : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds ReadLimit{250};
    // Closing waits this long at most for the writer to write what it was handed.
    static constexpr std::chrono::milliseconds CloseLimit{1000};

    explicit HistoryStore(QObject *parent = nullptr);
    ~HistoryStore() override;  // writes what was handed over, then closes

    // Opens (or creates) the file in the folder; false when the history is off for this run
    // (problemOccurred says why). A damaged file, or one of another program, is moved aside
    // and a new one begun. accountKey keys the servers' identities (ServerIdentity); configured
    // are the servers in the list now, whose identities a file of the first layout is brought
    // up to date with.
    bool open(const QString &folder, const QByteArray &accountKey,
              const QList<ServerKey> &configured = {});
    bool isOpen() const { return m_writer != nullptr; }
    QString filePath() const { return m_path; }
    // Takes effect at the next open().
    void setWriterTuning(const HistoryWriterTuning &tuning) { m_tuning = tuning; }

    // The one way a server's identity is worked out: from its panel address and key material
    // (see ServerKey), keyed with the account key and the file's salt, so unlike the key's
    // text it stays the same from run to run. Works also when the file could not be opened
    // (with a salt and a key of this run only).
    ServerIdentity identityOf(const QByteArray &address, const QByteArray &keyMaterial) const;
    ServerIdentity identityOf(const ServerKey &key) const;

    void submit(HistoryBatch batch);
    // Removes everything kept about a server; serverDeleted follows once it is done.
    void deleteServer(const ServerIdentity &identity);
    // Blocks until everything handed over so far is written, or tried and kept (closing,
    // tests).
    void waitUntilWritten();

    QList<StoredServer> servers();
    // Changes after fromMs and before toMs, in time order; before gets the last change at or
    // before fromMs.
    QList<StateChange> stateChanges(const ServerIdentity &identity, qint64 fromMs, qint64 toMs,
                                    std::optional<StateChange> *before);
    // Rows of periods first .. last; at minute resolution the minute under way is included.
    QList<RollupRow> rollups(const ServerIdentity &identity, Resolution resolution, qint64 first,
                             qint64 last);
    // Quota changes in minutes first .. last, preceded by the one in force at first.
    QList<QuotaChange> quotas(const ServerIdentity &identity, qint64 firstMinute,
                              qint64 lastMinute);

    UptimeFigures uptime(const ServerIdentity &identity, const QDateTime &from,
                         const QDateTime &to);

    std::chrono::nanoseconds writerCpuTime() const;
    HistoryWriterStats writerStats() const;

signals:
    void problemOccurred(const HistoryProblem &problem);
    void serverDeleted(const ServerIdentity &identity);
    void fileReplaced();
    // New changes of state of these servers can be read.
    void stateChangesWritten(const QList<ServerIdentity> &servers);

private:
    std::optional<qint64> idOf(const ServerIdentity &identity);
    // One read of a known server's rows on the window's connection, bounded by ReadLimit; a
    // failure is told once, and the caller keeps what it had read until then.
    template <typename Read>
    void readServer(const ServerIdentity &identity, Read &&read);
    void readFailed(int code, const QString &message);
    void tell(const HistoryProblem &problem);
    bool openReader();

    QString m_path;
    QByteArray m_salt;
    // Identities already worked out, by the key's text: every reply asks for its server's, and
    // each is a keyed BLAKE2b hash. Emptied when the salt or the account key changes.
    mutable QHash<QString, ServerIdentity> m_identities;
    QByteArray m_accountKey;
    HistoryWriterTuning m_tuning;
    std::unique_ptr<SqliteConnection> m_reader;
    std::unique_ptr<HistoryWriter> m_writer;
    QSet<int> m_told;
};
