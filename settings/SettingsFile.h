#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One server as "Servers.xml" stores it; key and hash are plain here (protected on disk).
struct ServerConfig {
    QString name;
    QByteArray host;
    QByteArray key;
    QByteArray hash;
    bool monitored = false;
    quint32 interval = 0;
};

struct SettingsReadResult {
    QList<ServerConfig> servers;
    // Names of servers whose protected key or hash could not be decrypted with this user's
    // secret; their key and hash are left empty.
    QStringList undecryptable;
};

// Writes the whole list atomically; throws XmlFileError naming the file on failure, leaving
// the previous file whole.
void SaveServersFile(const QString &path, const QList<ServerConfig> &servers);
// Throws XmlFileError naming the file when it cannot be opened or read.
SettingsReadResult ReadServersFile(const QString &path);
// The one message shown after a read with undecryptable values.
QString undecryptableMessage(const QStringList &serverNames);
