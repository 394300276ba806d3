/*
 * Folder notices restart a timer; once it runs out, the file's hash is compared with the last
 * noted one, and only a difference is announced.
 */
#include "storage/settings/ServersFileWatcher.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

ServersFileWatcher::ServersFileWatcher(const QString &filePath, QObject *parent)
    : QObject(parent),
      m_path(filePath)
{
    m_watcher.addPath(QFileInfo(filePath).absolutePath());
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    // Starting a running timer begins its wait anew: notices at 0 and 200 ms lead to one check at
    // 500 ms.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
    connect(&m_settle, &QTimer::timeout, this, &ServersFileWatcher::settle);
    noteCurrent();
}

void ServersFileWatcher::noteCurrent()
{
    m_known = fingerprint();
}

bool ServersFileWatcher::changedSinceNoted() const
{
    return fingerprint() != m_known;
}

QByteArray ServersFileWatcher::fingerprint() const
{
    QFile file(m_path);
    // This text is 7 bytes and a digest 32, so a file that vanishes or comes back counts as
    // changed.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("missing");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

void ServersFileWatcher::settle()
{
    const QByteArray now = fingerprint();
    if (now == m_known)
        return;
    // Noted before telling: whoever is told reads the file, and a read notes it again.
    m_known = now;
    emit changedElsewhere();
}
