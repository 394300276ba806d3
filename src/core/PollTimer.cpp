/*
 * Hands a timer's starts and stops to the shared scheduler, which sets the due time and calls
 * back; only the period is decided here.
 */
#include "core/PollTimer.h"

#include "core/PollScheduler.h"

#include <utility>

PollTimer::PollTimer(std::function<void()> onTimeout) : m_onTimeout(std::move(onTimeout)) {}

PollTimer::~PollTimer()
{
    // The scheduler's heap holds a bare pointer to this timer.
    stop();
}

void PollTimer::setInterval(int ms)
{
    m_interval = ms < 0 ? 0 : ms;
    if (isActive())
        start();
}

void PollTimer::start()
{
    startAfter(m_interval);
}

void PollTimer::startAfter(int ms)
{
    PollScheduler::instance().arm(this, ms < 0 ? 0 : ms);
}

void PollTimer::stop()
{
    if (isActive())
        PollScheduler::instance().disarm(this);
}

int PollTimer::remainingTime() const
{
    if (!isActive())
        return -1;
    const qint64 left = m_dueMs - PollScheduler::nowMs();
    return left < 0 ? 0 : int(left);
}
