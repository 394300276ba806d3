/*
 * Takes its lists from the kernel's map of this process and from a run of ldd.
 */
#include "tests/support/LoadedLibraries.h"

#include <QFile>
#include <QProcess>

QByteArray mappedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

QByteArray librariesNeededBy(const QString &program)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    // When ldd cannot be started, the wait fails too and the result is empty.
    if (!ldd.waitForFinished(30000) || ldd.exitStatus() != QProcess::NormalExit
        || ldd.exitCode() != 0)
        return {};
    return ldd.readAllStandardOutput();
}
