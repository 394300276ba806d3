#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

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

// Raised by SaveServersFile, before anything is written, for a name or host that the file
// could not hold (see settingsValueProblem); the message names the file and the server.
class SettingsValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the whole list atomically; throws XmlFileError naming the file on failure, leaving
// the previous file whole. Key and hash are written protected (KeyProtection), which creates
// this user's key file on first use; KeyFileError when that fails. SettingsValueError for a
// value the file cannot hold.
void SaveServersFile(const QString &path, const QList<ServerConfig> &servers);
// Throws XmlFileError naming the file when it cannot be opened or read. Every entry of the file
// is read; entries without a name are skipped. A negative or non-numeric interval reads as 0.
SettingsReadResult ReadServersFile(const QString &path);
// The one message shown after a read with undecryptable values (empty for no names).
QString undecryptableMessage(const QStringList &serverNames);
