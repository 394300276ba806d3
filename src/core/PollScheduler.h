#pragma once

#include <QBasicTimer>
#include <QObject>

#include <vector>

class PollTimer;

// The one timer of the event loop behind every PollTimer: a binary min-heap of the armed timers
// by due time, and one Qt timer set for the earliest. Arming, re-arming and stopping a poll
// timer cost O(log n) and no allocation once the heap has grown; the event loop keeps a single
// timer whatever the number of servers. It lives on the thread of the application object, as
// the server entries do, and goes with that object.
class PollScheduler : public QObject {
    Q_OBJECT
public:
    static PollScheduler &instance();
    // Milliseconds of a monotonic clock, as due times are kept.
    static qint64 nowMs();

    // How the timers kept their time since the last reset, for the benchmarks: how many fired,
    // and the latest any fired after its due time.
    struct Punctuality {
        quint64 fired = 0;
        qint64 latestMs = 0;
    };
    Punctuality punctuality() const { return m_punctuality; }
    void resetPunctuality() { m_punctuality = {}; }

private:
    friend class PollTimer;
    explicit PollScheduler(QObject *parent);
    ~PollScheduler() override;

    void arm(PollTimer *timer, int ms);
    void disarm(PollTimer *timer);
    void timerEvent(QTimerEvent *event) override;

    bool before(const PollTimer *a, const PollTimer *b) const;
    void place(qsizetype index, PollTimer *timer);
    void siftUp(qsizetype index);
    void siftDown(qsizetype index);
    void removeAt(qsizetype index);
    void setWakeUp();

    std::vector<PollTimer *> m_heap;
    QBasicTimer m_wakeUp;
    qint64 m_wakeUpAtMs = -1;  // when m_wakeUp fires; -1 while it is off
    quint64 m_sequence = 0;
    Punctuality m_punctuality;
};
