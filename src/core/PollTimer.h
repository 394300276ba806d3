#pragma once

#include <QtGlobal>

#include <functional>

class PollScheduler;

// A server's poll timer: single-shot, with the period the server's interval gives, started one
// whole period from now and stopped at will, as a QTimer would be. Every PollTimer of the
// program waits in one PollScheduler, so a thousand servers cost the event loop one timer
// rather than a thousand, each re-armed after every reply.
//
// It fires at its due time or up to a hundredth of its wait later (never more than 10 ms), so
// that polls due close together are served in one wake-up; when many more are due at once than
// one turn of the event loop serves (64), the others follow in the next turns. It never fires
// early.
class PollTimer {
public:
    explicit PollTimer(std::function<void()> onTimeout);
    ~PollTimer();
    PollTimer(const PollTimer &) = delete;
    PollTimer &operator=(const PollTimer &) = delete;

    // The period in milliseconds. Set while armed, the timer starts again with it from now.
    void setInterval(int ms);
    int interval() const { return m_interval; }

    // Due one period from now (again from now when armed already).
    void start();
    // Due after `ms` instead of the period (the period itself stays).
    void startAfter(int ms);
    void stop();
    bool isActive() const { return m_heapIndex >= 0; }
    // Milliseconds until it fires; -1 when it is not armed.
    int remainingTime() const;

private:
    friend class PollScheduler;
    std::function<void()> m_onTimeout;
    int m_interval = 0;
    // Its place in the scheduler's heap while armed, -1 otherwise.
    qsizetype m_heapIndex = -1;
    qint64 m_dueMs = 0;
    qint64 m_lateMs = 0;     // how late it may fire to share a wake-up
    quint64 m_sequence = 0;  // arming order, for timers due in the same millisecond
};
