/*
 * Measures a program's start-up from inside and ends it once its first window is on screen. mark()
 * stores timestamps along the way, the event filter waits for the first expose of a top-level
 * window, and report() prints one line of key=value figures and quits the event loop. The filter
 * has to be installed on the application before the window is shown.
 */
#include "bench/startup/ShownProbe.h"

#include <QCoreApplication>
#include <QEvent>
#include <QExposeEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <iterator>
#include <ctime>
#include <malloc.h>
#include <sys/resource.h>

namespace {

struct Mark {
    const char *step;
    qint64 ns;
};

// Plain static storage, so that marking a step allocates nothing and works before the application
// object exists. Only the pointer to the name is kept, so string literals suit it.
Mark marks[16];
int markCount = 0;

// The colon is part of the match, so a longer field name with the same beginning isn't taken. -1
// means the field is absent, also when the status text is empty.
qint64 statusFieldKb(const QByteArray &status, const QByteArray &field)
{
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

}  // namespace

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void ShownProbe::mark(const char *step)
{
    // Marks beyond the sixteenth are dropped.
    if (markCount < int(std::size(marks)))
        marks[markCount++] = {step, monotonicNs()};
}

ShownProbe::ShownProbe(QObject *parent) : QObject(parent)
{
}

bool ShownProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && watched->isWidgetType())
        ++m_paints;
    // m_exposed lets only the first such expose schedule a report.
    if (!m_exposed && event->type() == QEvent::Expose) {
        auto *window = qobject_cast<QWindow *>(watched);
        if (window && window->isTopLevel()) {
            m_exposed = true;
            // The filter runs before the window handles the expose; the zero timer fires once
            // that handling (painting and flushing) is over.
            QTimer::singleShot(0, this, &ShownProbe::report);
        }
    }
    return QObject::eventFilter(watched, event);
}

void ShownProbe::report()
{
    // Taken first, so that gathering the other figures doesn't add to the time reported.
    const qint64 shown = monotonicNs();
    QFile statusFile(QStringLiteral("/proc/self/status"));
    QByteArray status;
    if (statusFile.open(QIODevice::ReadOnly))
        status = statusFile.readAll();
    const struct mallinfo2 heap = mallinfo2();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long long cpuUs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL
                            + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
    std::printf("shown_ns=%lld cpu_us=%lld rss_kb=%lld anon_kb=%lld heap_bytes=%zu paints=%d",
                static_cast<long long>(shown), cpuUs,
                static_cast<long long>(statusFieldKb(status, "VmRSS")),
                static_cast<long long>(statusFieldKb(status, "RssAnon")), heap.uordblks, m_paints);
    for (int i = 0; i < markCount; ++i)
        std::printf(" at_%s=%lld", marks[i].step, static_cast<long long>(marks[i].ns));
    std::printf("\n");
    std::fflush(stdout);
    QCoreApplication::exit(0);
}
