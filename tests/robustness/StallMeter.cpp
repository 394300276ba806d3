/*
 * Finds the longest time an event loop stood still by comparing the clock at successive timer
 * ticks. Each tick takes the gap since the last one and subtracts the growth of the kernel's
 * processor-wait counter, keeping the largest value with and without that correction. The start
 * sets the baselines for clock, counter and page faults, and the stop closes the final gap. Start
 * and stop belong on the thread that created the meter, since the fault count is that of the
 * calling thread.
 */
#include "tests/robustness/StallMeter.h"

#include <QFile>
#include <QSet>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

long majorFaults()
{
    rusage usage{};
    return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_majflt : 0;
}

}  // namespace

StallMeter::StallMeter()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(TickMs);
    connect(&m_timer, &QTimer::timeout, this, &StallMeter::tick);
    // Per thread: it must be the thread whose loop is measured, which is the one that runs
    // the timer and so the one that creates the meter.
    m_schedFd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    // A trial read: if the counter cannot be parsed, the descriptor is dropped and the whole gap
    // counts as the program's own.
    if (m_schedFd >= 0 && processorWaitNs() < 0) {
        ::close(m_schedFd);
        m_schedFd = -1;
    }
}

StallMeter::~StallMeter()
{
    if (m_schedFd >= 0)
        ::close(m_schedFd);
}

void StallMeter::start()
{
    m_longestGapNs = 0;
    m_longestOwnGapNs = 0;
    m_ticks = 0;
    m_clock.start();
    m_lastNs = 0;
    m_lastWaitNs = processorWaitNs();
    m_faultsAtStart = majorFaults();
    m_diskFaults = 0;
    m_timer.start();
}

void StallMeter::stop()
{
    tick();  // the stretch since the last tick counts too
    m_timer.stop();
    m_diskFaults = majorFaults() - m_faultsAtStart;
}

void StallMeter::tick()
{
    const qint64 now = m_clock.nsecsElapsed();
    const qint64 wait = processorWaitNs();
    const qint64 gap = now - m_lastNs;
    const qint64 waited = m_schedFd >= 0 ? std::max<qint64>(0, wait - m_lastWaitNs) : 0;
    m_longestGapNs = std::max(m_longestGapNs, gap);
    // With a gap of 12 ms, 4 of them spent waiting for a processor, the own gap is 8 ms. The two
    // maxima are kept apart and may come from different ticks.
    m_longestOwnGapNs = std::max(m_longestOwnGapNs, gap - waited);
    m_lastNs = now;
    m_lastWaitNs = wait;
    ++m_ticks;
}

qint64 StallMeter::processorWaitNs() const
{
    if (m_schedFd < 0)
        return 0;
    // "<time on a processor> <time waiting for one> <slices>", all in nanoseconds.
    char text[128] = {};
    // Reading at offset 0 gives fresh figures through the same descriptor each time, and the spare
    // byte keeps the text zero-terminated for strtoll.
    const ssize_t length = ::pread(m_schedFd, text, sizeof text - 1, 0);
    if (length <= 0)
        return -1;
    char *end = nullptr;
    std::strtoll(text, &end, 10);
    if (end == text)
        return -1;
    const char *second = end;
    const long long waited = std::strtoll(second, &end, 10);
    // An unmoved end pointer means there was no second number, which differs from a genuine wait
    // of 0.
    return end == second ? -1 : qint64(waited);
}

void StallMeter::preloadMappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    QSet<QByteArray> files;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype path = line.indexOf(" /");
        // Mappings without a file path are skipped, and the set reduces a library mapped in
        // several segments to one read.
        if (path > 0)
            files.insert(line.mid(path + 1).trimmed());
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (const QByteArray &name : files) {
        QFile file(QString::fromLocal8Bit(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The data itself is thrown away; reading it is what brings the file into the system's
        // page cache.
        while (file.read(buffer.data(), buffer.size()) > 0) {
        }
    }
}
