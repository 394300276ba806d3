#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Measures how long the event loop of the calling thread goes without turning: a 5 ms timer
// notes the largest gap between two of its ticks.
//
// On a busy machine the thread may also wait for a processor while it is ready to run; that
// wait is the system's doing, not the program's. The kernel counts it per thread (the second
// figure of /proc/thread-self/schedstat), so each gap is also given without it. A gap that
// comes from the program (work on the thread, or a blocking call such as waiting for another
// thread or for the network) is not affected by that correction.
class StallMeter : public QObject {
    Q_OBJECT
public:
    static constexpr int TickMs = 5;

    StallMeter();
    ~StallMeter() override;

    void start();
    void stop();

    // Largest gaps in milliseconds since start().
    double longestGapMs() const { return m_longestGapNs / 1e6; }
    double longestOwnGapMs() const { return m_longestOwnGapNs / 1e6; }
    // Whether the system's count of waiting for a processor could be read; without it the own
    // gap equals the whole gap.
    bool separatesProcessorWait() const { return m_schedFd >= 0; }
    int ticks() const { return m_ticks; }
    // Pages of the program or its libraries that had to be read from disk while measuring.
    long diskFaults() const { return m_diskFaults; }

    // Reads every file the process has mapped (its libraries) once, so that the first use of
    // some code later does not wait for the disk, which on a busy machine can take longer than
    // any stall that is looked for.
    static void preloadMappedFiles();

private:
    void tick();
    qint64 processorWaitNs() const;

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_lastWaitNs = 0;
    qint64 m_longestGapNs = 0;
    qint64 m_longestOwnGapNs = 0;
    int m_ticks = 0;
    long m_faultsAtStart = 0;
    long m_diskFaults = 0;
    int m_schedFd = -1;
};
