#pragma once

#include <QByteArray>
#include <QString>

// A poll interval of 0 would make a timer fire continuously; such a server is polled every
// DefaultPollInterval seconds instead. The stored value stays what the user typed.
inline constexpr quint32 DefaultPollInterval = 5;
constexpr quint32 pollIntervalOf(quint32 stored)
{
    return stored == 0 ? DefaultPollInterval : stored;
}

// One configured server, as "Servers.xml" stores it, the settings window edits it and an entry
// is made from it. Key and hash are plain here (protected on disk).
struct ServerConfig {
    QString name;
    QByteArray host;
    QByteArray key;
    QByteArray hash;
    bool monitored = false;
    quint32 interval = 0;
    // The stored protected text of a key or hash that cannot be unlocked on this account,
    // exactly as the file held it. While the key (or hash) is empty it is written back in its
    // place unchanged, so the value works again once the right key file is back.
    QString lockedKey = {};
    QString lockedHash = {};

    friend bool operator==(const ServerConfig &, const ServerConfig &) = default;
};
