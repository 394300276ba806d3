#pragma once

#include <QLockFile>
#include <QObject>
#include <memory>

class QLocalServer;

// The token a second copy hands to the running one; anything else that arrives is ignored.
constexpr quint32 InstanceToken = 0x51564D31u;

// One copy per user: the first copy holds a lock file in the user's runtime folder and listens
// on a local socket that only this user can reach; a later copy sends InstanceToken and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first copy (it then listens for later copies).
    bool claim();
    // Hands the token to the running copy; false when none could be reached in time.
    static bool notifyRunningCopy(quint32 token = InstanceToken);

    static QString lockPath();
    static QString socketPath();

signals:
    void showRequested();

private:
    void readConnection();
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
