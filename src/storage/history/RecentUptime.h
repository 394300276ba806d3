#pragma once

#include "storage/history/HistoryRecords.h"
#include "storage/history/StateSpans.h"

#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

// The uptime of each server over the last 24 hours, kept in memory so that a tile's tooltip can
// show it at every change of a thousand servers without reading the file each time. A server's
// past is read once, the first time it is needed; from then on its state changes are added here
// as they happen, and the text is worked out again only when the state changed or a minute has
// passed.
//
// What is kept per server is bounded however often its state changes: up to MaxExactChanges
// changes in the 24 hours are kept as they are, and the uptime worked out from them exactly;
// a server that changes more often is kept as a summary instead, the time online and counted
// in each minute of the 24 hours (the oldest minute taken in proportion where the 24 hours
// begin inside it).
class RecentUptime {
public:
    static constexpr qint64 WindowMs = DayMs;
    static constexpr qint64 RefreshMs = MinuteMs;
    static constexpr int MaxExactChanges = 48;

    struct Past {
        std::optional<StateChange> before;  // the last change at or before the window's start
        QList<StateChange> changes;         // those after it, in time order
    };
    // Reads a server's past changes from the window's start to now.
    using Loader = std::function<Past(const ServerIdentity &, qint64 fromMs, qint64 toMs)>;

    explicit RecentUptime(Loader loader);
    ~RecentUptime();

    // A change of the server's state, in time order, as it is recorded.
    void add(const ServerIdentity &identity, const StateChange &change);
    // "uptime 24 h: 99.93 %" (or "... no data").
    QString line(const ServerIdentity &identity, qint64 nowMs);
    void forget(const ServerIdentity &identity);

private:
    // Milliseconds online and counted in each minute of the window, in a ring by minute.
    struct MinuteSummary {
        static constexpr int Minutes = int(WindowMs / MinuteMs) + 1;
        std::array<quint16, Minutes> onlineMs{};
        std::array<quint16, Minutes> countedMs{};
        qint64 newestMinute = 0;
        ServerStatus status = ServerStatus::Unknown;  // the state from filledToMs on
        qint64 filledToMs = 0;

        void addTime(ServerStatus status, qint64 fromMs, qint64 toMs);
        void addFolded(const StateChange &change);
        void add(const StateChange &change);
        void fillTo(qint64 nowMs);
        UptimeFigures figures(qint64 nowMs) const;

    private:
        void advanceTo(qint64 minute);
        void addToMinute(qint64 minute, qint64 onlineMs, qint64 countedMs);
    };

    struct Server {
        Past past;                               // while the changes are few
        std::shared_ptr<MinuteSummary> summary;  // once they are many
        QString text;
        qint64 textAtMs = 0;
        bool textValid = false;
    };
    Server &serverFor(const ServerIdentity &identity, qint64 nowMs);
    static void summarise(Server &server, qint64 nowMs);

    Loader m_loader;
    QHash<ServerIdentity, Server> m_servers;
};
