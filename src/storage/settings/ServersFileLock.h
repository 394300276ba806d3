#pragma once

#include <QLockFile>
#include <QString>

// Only one at a time may read, change and write back "Servers.xml": the settings window while
// it is open, or one command of the command line. Whoever holds the lock file beside it
// ("Servers.xml.lock") is that one; a lock left behind by a process that has ended is taken
// over.
class ServersFileLock {
public:
    explicit ServersFileLock(const QString &serversFilePath);
    ~ServersFileLock();
    ServersFileLock(const ServersFileLock &) = delete;
    ServersFileLock &operator=(const ServersFileLock &) = delete;

    enum class Outcome {
        Held,           // this one holds it now
        HeldElsewhere,  // another process kept it all the time
        Unavailable,    // the lock file cannot be made (no folder, no right to write there)
    };
    // Waits up to timeoutMs for the lock; when not held, a sentence for the user in *why.
    Outcome acquire(int timeoutMs, QString *why);
    void release();
    bool held() const { return m_lock.isLocked(); }

private:
    QString m_path;
    QLockFile m_lock;
};
