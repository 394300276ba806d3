/*
 * Finds the VmRSS line in a process's /proc status file and converts its kB to MiB, so 2048 gives
 * 2.0.
 */
#include "bench/common/ProcessMemory.h"

#include <QByteArray>
#include <QFile>
#include <QString>

double residentMiBOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}
