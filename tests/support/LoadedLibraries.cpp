/*
 * Returns the kernel's map listing or ldd's output as raw text, in which callers search for
 * library names.
 */
#include "tests/support/LoadedLibraries.h"

#include <QFile>
#include <QProcess>

namespace {

QByteArray readMaps(const QString &path)
{
    QFile maps(path);
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

}  // namespace

QByteArray mappedFiles()
{
    return readMaps(QStringLiteral("/proc/self/maps"));
}

QByteArray mappedFilesOf(qint64 pid)
{
    return readMaps(QStringLiteral("/proc/%1/maps").arg(pid));
}

QByteArray librariesNeededBy(const QString &program)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    // This fails as well when ldd can't be started or takes over 30 seconds.
    if (!ldd.waitForFinished(30000) || ldd.exitStatus() != QProcess::NormalExit
        || ldd.exitCode() != 0)
        return {};
    return ldd.readAllStandardOutput();
}
