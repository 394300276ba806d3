/*
 * Keeps a test's files in a temporary home and offers helpers for file contents and permission
 * bits.
 */
#include "tests/storage/SettingsTestSupport.h"

#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>

IsolatedHome::IsolatedHome() : m_previousHome(qgetenv("HOME"))
{
    qputenv("HOME", QFile::encodeName(m_home.path()));
    QStandardPaths::setTestModeEnabled(true);
}

IsolatedHome::~IsolatedHome()
{
    qputenv("HOME", m_previousHome);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A marker, so that an unreadable file cannot pass for an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

unsigned modeBits(const QString &path)
{
    struct stat info {};
    // The masked result below never exceeds 0777, so 07777 can only mean that stat failed.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 07777;
    return unsigned(info.st_mode) & 0777u;
}
