#pragma once

#include "ProgramInfo.h"
#include "app/HandOverMessage.h"

#include <QDeadlineTimer>
#include <QLockFile>
#include <QObject>
#include <memory>

class TokenListener;

// One copy per user: the first copy holds a lock file in a folder only this user can use and
// listens on a local socket there; a later copy sends InstanceToken, with the activation token
// the desktop gave it if any, and ends once the running copy has taken it.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The lock and the socket live in `folder`; by default in the user's runtime folder, or,
    // when there is none that is private to the user, in a private folder in the user's cache.
    // A folder that is not private to the user is never used.
    explicit SingleInstance(QObject *parent = nullptr, const QString &folder = {});
    ~SingleInstance() override;

    // False only when a running copy took the hand-over: this copy then ends. True when this
    // copy holds the lock, and also when no guard can be had at all (no private folder, a lock
    // that cannot be made): a program that silently never starts is worse than a second window.
    // A lock whose holder does not answer on the socket is taken over after a short wait, not
    // obeyed forever.
    bool claim();
    // Hands the token to the running copy and waits until it has taken it; false when no copy
    // of this user's answered in time.
    bool notifyRunningCopy(quint32 token = InstanceToken,
                           QDeadlineTimer deadline = QDeadlineTimer(HandOverTimeoutMs)) const;
    // What claim() hands over with its token: the desktop's leave for the running copy's
    // window to come to the front. Empty, or unusable, hands over the token alone.
    void setActivationToken(const QByteArray &token) { m_activationToken = token; }

    // The private folder in use; empty when there is none.
    QString folder() const { return m_folder; }
    QString lockPath() const;
    QString socketPath() const;

    // How long a later copy waits for the holder of the lock before it takes the lock over:
    // while nothing listens on the socket, and while something listens but does not answer.
    static constexpr int NoListenerPatienceMs = 2000;
    static constexpr int NoAnswerPatienceMs = 8000;
    static constexpr int HandOverTimeoutMs = 2000;

signals:
    // `activationToken` is the one the later copy was started with; empty when it had none.
    void showRequested(const QByteArray &activationToken);

private:
    enum class HandOver { Taken, NoListener, NoAnswer };
    HandOver handOver(quint32 token, QDeadlineTimer deadline) const;
    // True when the holder of the lock took the hand-over; false when it did not answer.
    bool waitForHolder();
    qint64 lockHolder() const;  // process id written in the lock file; 0 when unreadable
    void listen();

    QString m_folder;
    QByteArray m_activationToken;
    std::unique_ptr<QLockFile> m_lock;
    // After the lock: the socket goes first, so no copy that finds the lock free still finds
    // this one's socket.
    std::unique_ptr<TokenListener> m_listener;
};
