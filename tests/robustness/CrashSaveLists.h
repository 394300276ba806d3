#pragma once

#include "storage/settings/SettingsFile.h"

#include <QList>

// The two server lists the crash-save child writes in turn. They differ in length and in every
// value, so any mix of the two, or a cut-off copy of one, cannot pass for either.
namespace CrashSaveLists {

inline QList<ServerConfig> make(char tag, int count)
{
    QList<ServerConfig> servers;
    for (int i = 0; i < count; ++i) {
        ServerConfig server;
        const QByteArray number = QByteArray::number(i);
        server.name = QStringLiteral("Server %1 %2").arg(QLatin1Char(tag)).arg(i);
        server.host = "https://panel-" + QByteArray(1, tag) + number + ".example.net/";
        server.key = "key-" + QByteArray(1, tag) + '-' + number + "-0123456789abcdefghijkl";
        server.hash = "hash-" + QByteArray(1, tag) + '-' + number + "-ZYXWVUTSRQPONMLKJIHGFEDC";
        server.monitored = (i % 2) == (tag == 'A' ? 0 : 1);
        server.interval = quint32(tag == 'A' ? 30 + i : 600 + i);
        servers.append(server);
    }
    return servers;
}

inline QList<ServerConfig> listA()
{
    return make('A', 120);
}

inline QList<ServerConfig> listB()
{
    return make('B', 80);
}

inline bool same(const QList<ServerConfig> &a, const QList<ServerConfig> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const ServerConfig &x = a.at(i);
        const ServerConfig &y = b.at(i);
        if (x.name != y.name || x.host != y.host || x.key != y.key || x.hash != y.hash
            || x.monitored != y.monitored || x.interval != y.interval)
            return false;
    }
    return true;
}

}  // namespace CrashSaveLists
