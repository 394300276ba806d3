#include "app/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler may only do what is safe inside a signal handler: it writes the signal's number
// into a pipe, and the event loop reads it from there (the "self-pipe").
int s_pipe[2] = {-1, -1};

constexpr int Handled[] = {SIGTERM, SIGINT};

void onSignal(int number)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a request to end; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without the pipe the signals keep their default: they still end the program.
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(qintptr(s_pipe[0]), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPending);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls carry on; the handler is taken away once it has run, so a
    // second signal ends the program at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int number : Handled)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    for (const int number : Handled)
        ::signal(number, SIG_DFL);
    delete m_notifier;
    for (int &end : s_pipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void QuitSignals::readPending()
{
    unsigned char bytes[16];
    ssize_t got = 0;
    int last = 0;
    while ((got = ::read(s_pipe[0], bytes, sizeof bytes)) > 0)
        last = bytes[got - 1];
    if (last == 0 || m_received)
        return;
    m_received = true;
    emit quitRequested(last);
}
