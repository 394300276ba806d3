/*
 * Lays out a throwaway home under one temporary folder and describes it to a child program through
 * environment variables. The path methods derive their locations from that folder, so the files
 * written here and the folders named in the environment agree. The constructor makes only the
 * runtime folder, and writeServers() makes the data folder when it needs it.
 */
#include "tests/support/ProgramHome.h"

#include "tests/support/ServersFileText.h"

#include <QDir>
#include <QFile>

ProgramHome::ProgramHome()
{
    // The order matters: the folder must exist before its permissions can be set. Access for the
    // owner alone is what the XDG base directory specification asks of XDG_RUNTIME_DIR.
    m_valid = m_dir.isValid() && QDir().mkdir(runtimeFolder())
              && QFile::setPermissions(runtimeFolder(),
                                       QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString ProgramHome::configFolder() const
{
    return m_dir.filePath(QStringLiteral("config"));
}

QString ProgramHome::dataFolder() const
{
    return configFolder() + QStringLiteral("/MyQuelvoVM");
}

QString ProgramHome::runtimeFolder() const
{
    return m_dir.filePath(QStringLiteral("run"));
}

QString ProgramHome::lockFile() const
{
    return runtimeFolder() + QStringLiteral("/MyQuelvoVM.lock");
}

QString ProgramHome::socketFile() const
{
    return runtimeFolder() + QStringLiteral("/MyQuelvoVM.socket");
}

bool ProgramHome::writeServers(const QList<QByteArray> &serverBlocks) const
{
    if (!QDir().mkpath(dataFolder()))
        return false;
    QFile file(dataFolder() + QStringLiteral("/Servers.xml"));
    const QByteArray text = serversFileText(serverBlocks);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

QProcessEnvironment ProgramHome::environment(const QString &platform) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // Programs differ in which spelling they read, so both are set.
    env.insert(QStringLiteral("NO_PROXY"), QStringLiteral("127.0.0.1,localhost"));
    env.insert(QStringLiteral("no_proxy"), QStringLiteral("127.0.0.1,localhost"));
    return env;
}
