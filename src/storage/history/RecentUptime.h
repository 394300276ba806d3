#pragma once

#include "storage/history/HistoryRecords.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

// The uptime of each server over the last 24 hours, kept in memory so that a tile's tooltip can
// show it at every change of a thousand servers without reading the file each time. A server's
// past is read once, the first time it is needed; from then on its state changes are added here
// as they happen, and the text is worked out again only when the state changed or a minute has
// passed.
class RecentUptime {
public:
    static constexpr qint64 WindowMs = DayMs;
    static constexpr qint64 RefreshMs = MinuteMs;

    struct Past {
        std::optional<StateChange> before;  // the last change at or before the window's start
        QList<StateChange> changes;         // those after it, in time order
    };
    // Reads a server's past changes from the window's start to now.
    using Loader = std::function<Past(const ServerIdentity &, qint64 fromMs, qint64 toMs)>;

    explicit RecentUptime(Loader loader);

    // A change of the server's state, in time order, as it is recorded.
    void add(const ServerIdentity &identity, const StateChange &change);
    // "uptime 24 h: 99.93 %" (or "... no data").
    QString line(const ServerIdentity &identity, qint64 nowMs);
    void forget(const ServerIdentity &identity);

private:
    struct Server {
        Past past;
        QString text;
        qint64 textAtMs = 0;
        bool textValid = false;
    };
    Server &serverFor(const ServerIdentity &identity, qint64 nowMs);

    Loader m_loader;
    QHash<ServerIdentity, Server> m_servers;
};
