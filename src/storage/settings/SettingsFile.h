#pragma once

#include "core/ServerConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

struct SettingsReadResult {
    QList<ServerConfig> servers;
    // Names of servers with a protected key or hash that could not be unlocked with this
    // user's key file: that value is left empty and kept in lockedKey or lockedHash.
    QStringList undecryptable;
    // Why they could not be unlocked, as a sentence for the user.
    QString unlockProblem;
    // Names of servers with a protected key or hash so damaged that it cannot even be written
    // back as it was; that value is left empty.
    QStringList damaged;
};

// Raised by SaveServersFile, before anything is written, for a value that the file could not
// hold or that would not read back as written: an empty name, a name or host the file cannot
// hold (see settingsValueProblem), an interval out of range (monitorIntervalProblem). The
// message names the file and the server.
class SettingsValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the whole list atomically; throws XmlFileError naming the file on failure, leaving
// the previous file whole. Key and hash are written protected (KeyProtection), which creates
// this user's key file on first use; KeyFileError when that fails. An empty key or hash with
// locked text writes that text. SettingsValueError for a value the file cannot hold.
void SaveServersFile(const QString &path, const QList<ServerConfig> &servers);
// Throws XmlFileError naming the file when it cannot be opened or read. Every entry of the file
// is read; entries without a name are skipped. A negative or non-numeric interval reads as 0.
SettingsReadResult ReadServersFile(const QString &path);
// The one message shown after a read with values that cannot be used here: which servers,
// why, and that the stored values are kept. Empty when there is nothing to say.
QString undecryptableMessage(const SettingsReadResult &read);
