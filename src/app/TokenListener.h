#pragma once

#include "app/HandOverMessage.h"
#include "app/UnixSocket.h"

#include <QObject>
#include <QTimer>
#include <list>

class QSocketNotifier;

// Takes the tokens later copies of the program hand over on a local socket, without ever
// blocking the event loop. A message is a HandOverMessage; once it is in, the connection is
// closed, which is the answer the other copy waits for. Only connections
// of this user are kept, but any of them may knock: each gets a few seconds to deliver its
// token, and only a few wait at once (a newer one pushes the oldest out), so peers that connect
// and say nothing cannot hold descriptors for ever, however many there are.
class TokenListener : public QObject {
    Q_OBJECT
public:
    static constexpr int TokenSize = HandOverMessage::TokenSize;
    static constexpr int TokenPatienceMs = 3000;
    static constexpr int MaxWaitingConnections = 8;

    explicit TokenListener(QObject *parent = nullptr);
    ~TokenListener() override;

    // False, with the reason in `error`, when nothing can listen on `path`.
    bool listen(const QString &path, QString *error);

signals:
    // A connection of this user delivered a whole message and nothing more; the activation
    // token is empty unless the message carried one.
    void tokenReceived(quint32 token, const QByteArray &activationToken);

private:
    struct Connection;
    using Waiting = std::list<Connection>;

    void acceptConnections();
    void pauseAccepting();
    void readConnection(Waiting::iterator connection);
    void drop(Waiting::iterator connection);
    void dropExpired();
    void scheduleExpiry();

    UnixSocket m_socket;
    QSocketNotifier *m_notifier = nullptr;
    Waiting m_waiting;  // oldest first
    QTimer m_expiry;
};
