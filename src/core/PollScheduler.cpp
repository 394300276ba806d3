#include "core/PollScheduler.h"

#include "core/PollTimer.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <algorithm>
#include <chrono>

namespace {

PollScheduler *running = nullptr;

// Polls due within this much of each other share a wake-up: a hundredth of the wait, at most.
constexpr qint64 LongestShareMs = 10;
// At most this many timeouts per turn of the event loop: thousands of servers due together (all
// started at once, say) would otherwise hold the window for as long as their polls take to
// send. The rest follow in the next turns, after whatever else waits.
constexpr int MostPerTurn = 64;

}  // namespace

PollScheduler &PollScheduler::instance()
{
    if (!running)
        running = new PollScheduler(QCoreApplication::instance());
    return *running;
}

qint64 PollScheduler::nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

PollScheduler::PollScheduler(QObject *parent) : QObject(parent) {}

// Goes with the application object; timers still armed then simply never fire.
PollScheduler::~PollScheduler()
{
    for (PollTimer *timer : m_heap)
        timer->m_heapIndex = -1;
    m_heap.clear();
    if (running == this)
        running = nullptr;
}

bool PollScheduler::before(const PollTimer *a, const PollTimer *b) const
{
    if (a->m_dueMs != b->m_dueMs)
        return a->m_dueMs < b->m_dueMs;
    return a->m_sequence < b->m_sequence;
}

void PollScheduler::place(qsizetype index, PollTimer *timer)
{
    m_heap[size_t(index)] = timer;
    timer->m_heapIndex = index;
}

void PollScheduler::siftUp(qsizetype index)
{
    PollTimer *timer = m_heap[size_t(index)];
    while (index > 0) {
        const qsizetype parent = (index - 1) / 2;
        if (!before(timer, m_heap[size_t(parent)]))
            break;
        place(index, m_heap[size_t(parent)]);
        index = parent;
    }
    place(index, timer);
}

void PollScheduler::siftDown(qsizetype index)
{
    const qsizetype count = qsizetype(m_heap.size());
    PollTimer *timer = m_heap[size_t(index)];
    for (;;) {
        qsizetype child = 2 * index + 1;
        if (child >= count)
            break;
        if (child + 1 < count && before(m_heap[size_t(child + 1)], m_heap[size_t(child)]))
            ++child;
        if (!before(m_heap[size_t(child)], timer))
            break;
        place(index, m_heap[size_t(child)]);
        index = child;
    }
    place(index, timer);
}

void PollScheduler::removeAt(qsizetype index)
{
    PollTimer *gone = m_heap[size_t(index)];
    PollTimer *last = m_heap.back();
    m_heap.pop_back();
    gone->m_heapIndex = -1;
    if (last == gone)
        return;
    place(index, last);
    siftDown(index);
    siftUp(last->m_heapIndex);
}

void PollScheduler::arm(PollTimer *timer, int ms)
{
    if (timer->isActive())
        removeAt(timer->m_heapIndex);
    timer->m_dueMs = nowMs() + ms;
    timer->m_lateMs = std::min<qint64>(ms / 100, LongestShareMs);
    timer->m_sequence = ++m_sequence;
    m_heap.push_back(timer);
    timer->m_heapIndex = qsizetype(m_heap.size()) - 1;
    siftUp(timer->m_heapIndex);
    setWakeUp();
}

void PollScheduler::disarm(PollTimer *timer)
{
    if (timer->isActive())
        removeAt(timer->m_heapIndex);
    // The wake-up stays set: it finds nothing due, or sets itself for the next.
    if (m_heap.empty()) {
        m_wakeUp.stop();
        m_wakeUpAtMs = -1;
    }
}

// The Qt timer is set again only when the earliest timer is due sooner than it fires.
void PollScheduler::setWakeUp()
{
    if (m_heap.empty())
        return;
    const PollTimer *first = m_heap.front();
    const qint64 at = first->m_dueMs + first->m_lateMs;
    if (m_wakeUpAtMs >= 0 && m_wakeUpAtMs <= at)
        return;
    m_wakeUpAtMs = at;
    m_wakeUp.start(int(std::max<qint64>(0, at - nowMs())), Qt::PreciseTimer, this);
}

void PollScheduler::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_wakeUp.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    m_wakeUp.stop();
    m_wakeUpAtMs = -1;
    const qint64 now = nowMs();
    // Only timers armed before this wake-up: one re-armed with no wait by what it starts waits
    // for the next turn of the event loop.
    const quint64 armedBefore = m_sequence;
    for (int fired = 0; fired < MostPerTurn && !m_heap.empty(); ++fired) {
        PollTimer *timer = m_heap.front();
        if (timer->m_dueMs > now || timer->m_sequence > armedBefore)
            break;
        removeAt(0);
        ++m_punctuality.fired;
        m_punctuality.latestMs = std::max(m_punctuality.latestMs, nowMs() - timer->m_dueMs);
        // It may arm or stop any timer, itself included, or destroy its owner.
        timer->m_onTimeout();
    }
    setWakeUp();
}
