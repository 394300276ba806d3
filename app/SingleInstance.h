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
    // The lock and the socket live in `folder`; by default the user's runtime folder.
    explicit SingleInstance(QObject *parent = nullptr, const QString &folder = {});
    ~SingleInstance() override;

    // False only when another copy holds the lock. When no lock can be made at all (the folder
    // is missing or cannot be written), this copy goes on without the guard: a program that
    // silently never starts is worse than a second window.
    bool claim();
    // Hands the token to the running copy; false when none could be reached in time.
    bool notifyRunningCopy(quint32 token = InstanceToken) const;

    QString lockPath() const;
    QString socketPath() const;

signals:
    void showRequested();

private:
    void readConnection();
    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
