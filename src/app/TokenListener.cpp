#include "app/TokenListener.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>

#include <array>
#include <cerrno>

namespace {

// How many later copies may knock at the same moment before the system turns one away; that
// one knocks again a moment later.
constexpr int Backlog = 16;
// Connections taken per wake-up, so a stream of them cannot keep the window from being drawn.
constexpr int AcceptsPerWake = 16;
// Out of descriptors: the pause before accepting is tried again.
constexpr int AcceptPauseMs = 250;

}  // namespace

struct TokenListener::Connection {
    UnixSocket socket;
    QSocketNotifier *notifier = nullptr;
    QDeadlineTimer deadline;
    // One byte more than the longest message shows a message that is longer than any.
    std::array<char, HandOverMessage::MaxSize + 1> received{};
    qsizetype size = 0;
};

TokenListener::TokenListener(QObject *parent) : QObject(parent)
{
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, &TokenListener::dropExpired);
}

TokenListener::~TokenListener()
{
    // A notifier is switched off before its descriptor closes; the notifiers themselves go with
    // this object.
    if (m_notifier)
        m_notifier->setEnabled(false);
    for (Connection &connection : m_waiting)
        connection.notifier->setEnabled(false);
}

bool TokenListener::listen(const QString &path, QString *error)
{
    m_socket = UnixSocket::listenOn(QFile::encodeName(path), Backlog, error);
    if (!m_socket.isOpen())
        return false;
    m_notifier = new QSocketNotifier(m_socket.descriptor(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TokenListener::acceptConnections);
    return true;
}

void TokenListener::acceptConnections()
{
    for (int taken = 0; taken < AcceptsPerWake; ++taken) {
        int error = 0;
        UnixSocket socket = m_socket.accept(&error);
        if (!socket.isOpen()) {
            if (error != EAGAIN)
                pauseAccepting();
            return;
        }
        if (!socket.peerIsSameUser())
            continue;  // closed as it goes
        if (m_waiting.size() >= size_t(MaxWaitingConnections))
            drop(m_waiting.begin());
        Connection &connection = m_waiting.emplace_back();
        connection.socket = std::move(socket);
        connection.deadline = QDeadlineTimer(TokenPatienceMs);
        connection.notifier =
            new QSocketNotifier(connection.socket.descriptor(), QSocketNotifier::Read, this);
        const Waiting::iterator added = std::prev(m_waiting.end());
        connect(connection.notifier, &QSocketNotifier::activated, this,
                [this, added] { readConnection(added); });
        scheduleExpiry();
        readConnection(added);  // the token may be there already
    }
}

void TokenListener::pauseAccepting()
{
    // The failing accept would wake this object again at once, and again, for as long as the
    // cause lasts: a short pause instead.
    m_notifier->setEnabled(false);
    QTimer::singleShot(AcceptPauseMs, this, [this] { m_notifier->setEnabled(true); });
}

void TokenListener::readConnection(Waiting::iterator connection)
{
    Connection &reading = *connection;
    const UnixSocket::Received got = reading.socket.receive(
        reading.received.data() + reading.size, qsizetype(reading.received.size()) - reading.size);
    reading.size += got.size;
    const HandOverMessage message =
        HandOverMessage::read(reading.received.data(), reading.size, got.ended);
    if (message.state == HandOverMessage::State::Incomplete)
        return;  // more to come
    drop(connection);
    if (message.state == HandOverMessage::State::Complete)
        emit tokenReceived(message.token, message.activationToken);
}

void TokenListener::drop(Waiting::iterator connection)
{
    // Deleted later: this may run inside the notifier's own signal.
    connection->notifier->setEnabled(false);
    connection->notifier->deleteLater();
    m_waiting.erase(connection);
    scheduleExpiry();
}

void TokenListener::dropExpired()
{
    while (!m_waiting.empty() && m_waiting.front().deadline.hasExpired())
        drop(m_waiting.begin());
    scheduleExpiry();
}

void TokenListener::scheduleExpiry()
{
    if (m_waiting.empty())
        m_expiry.stop();
    else
        m_expiry.start(int(m_waiting.front().deadline.remainingTime()));
}
