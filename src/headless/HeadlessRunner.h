#pragma once

#include <QObject>
#include <QString>

#include <cstdio>
#include <memory>
#include <vector>

class HistoryRecording;
class MonitorSession;
class ServerListStore;
class StateChangeLog;
class TrustedKeys;

// The monitor without a window: the servers of "Servers.xml" in the data folder, every watched
// one polled at its own interval from the start, its history recorded, each change of state
// written as one line to the log. A change of the file made by someone else (the command
// line) is read in as it happens.
//
// Whatever else observes the run (something that hands the figures on) is attached to it and
// watches session(); it goes before the session does.
class HeadlessRunner : public QObject {
    Q_OBJECT
public:
    // dataFolder: the program's data folder, prepared already. log: where the lines go.
    explicit HeadlessRunner(const QString &dataFolder, FILE *log = stderr,
                            QObject *parent = nullptr);
    // The observers go first, then the history (written out), then the servers.
    ~HeadlessRunner() override;

    MonitorSession &session() const { return *m_session; }

    // Reads the server list and starts polling. False, with what to tell the user in *why,
    // when the list exists but cannot be read; a missing list is waited for.
    bool start(QString *why);

    // Kept for the length of the run; made after the session, destroyed before it.
    void attach(std::unique_ptr<QObject> observer);

    // A line of the program's own for the log (not a server's state).
    void tell(const QString &line) const;

private:
    void readAgain();
    bool readList(QString *why);
    void pollWatched();

    std::unique_ptr<MonitorSession> m_session;
    std::unique_ptr<ServerListStore> m_store;
    std::unique_ptr<StateChangeLog> m_log;
    std::unique_ptr<HistoryRecording> m_history;
    std::unique_ptr<TrustedKeys> m_trustedKeys;
    std::vector<std::unique_ptr<QObject>> m_observers;
};
