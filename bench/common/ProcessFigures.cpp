/*
 * Takes memory figures from /proc status files and the allocator, and processor time from
 * getrusage; a status figure that cannot be found reads as 0.
 */
#include "bench/common/ProcessFigures.h"

#include <QFile>
#include <QList>

#include <malloc.h>
#include <sys/resource.h>

namespace {

double statusMiBOf(const QString &process, const QByteArray &name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The colon keeps a name from matching a longer one. "VmRSS: 2048 kB" is cut to "2048" and
        // gives 2.0.
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

}  // namespace

double statusMiB(const QByteArray &name)
{
    return statusMiBOf(QStringLiteral("self"), name);
}

double residentMiB()
{
    return statusMiB("VmRSS");
}

double residentMiBOf(qint64 pid)
{
    return statusMiBOf(QString::number(pid), "VmRSS");
}

double heapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    // Large blocks that malloc maps separately are counted in hblkhd, not in uordblks, so both are
    // needed.
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
