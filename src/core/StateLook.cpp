#include "core/StateLook.h"

#include "ProgramInfo.h"

#include "util/LocalTime.h"
#include "util/Sentences.h"

#include <algorithm>

namespace {

constexpr int LongestReason = 300;
constexpr int TrayToolTipServers = 20;

int severity(ServerStatus status)
{
    switch (status) {
    case ServerStatus::Online:
        return 0;
    case ServerStatus::Unknown:
    case ServerStatus::Paused:
        return 1;
    case ServerStatus::PanelError:
    case ServerStatus::Unreachable:
        return 2;
    case ServerStatus::Offline:
        return 3;
    }
    return 1;
}

}  // namespace

bool isDown(ServerStatus status)
{
    return status == ServerStatus::Offline || status == ServerStatus::PanelError
           || status == ServerStatus::Unreachable;
}

Rgb markColor(ServerStatus status)
{
    return StatePalette::of(status);
}

ServerStatus worstStatus(const QList<ServerSummary> &servers)
{
    bool any = false;
    ServerStatus worst = ServerStatus::Unknown;
    for (const ServerSummary &server : servers) {
        if (!server.monitored)
            continue;
        if (!any || severity(server.status) > severity(worst))
            worst = server.status;
        any = true;
    }
    return worst;
}

Rgb trayColor(const QList<ServerSummary> &servers)
{
    return markColor(worstStatus(servers));
}

QString momentText(const QDateTime &moment, const QDateTime &now)
{
    if (!moment.isValid())
        return QStringLiteral("never");
    const QDateTime local = localTimeOf(moment);
    if (local.date() == localTimeOf(now).date())
        return local.toString(QStringLiteral("HH:mm:ss"));
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString shortReason(const QString &reason)
{
    const QString line = reason.simplified();
    if (line.size() <= LongestReason)
        return line;
    return line.left(LongestReason - 1) + QChar(0x2026);
}

namespace {

QString stateAndSince(const ServerState &state, const QDateTime &now)
{
    if (!state.since.isValid())
        return statusName(state.status);
    return QStringLiteral("%1 since %2")
        .arg(statusName(state.status), momentText(state.since, now));
}

QString lastFailure(const ServerState &state)
{
    const QString reason = shortReason(state.reason);
    return reason.isEmpty() ? QString() : QStringLiteral("Last failure: %1").arg(reason);
}

}  // namespace

QString tileToolTip(const ServerState &state, const QDateTime &now)
{
    QStringList lines{
        stateAndSince(state, now),
        QStringLiteral("Last good reply: %1").arg(momentText(state.lastGoodReply, now))};
    const QString failure = lastFailure(state);
    if (!failure.isEmpty())
        lines << failure;
    return lines.join(QLatin1Char('\n'));
}

QString tileDescription(const ServerState &state, const QDateTime &now)
{
    return asSentences({stateAndSince(state, now), lastFailure(state)});
}

QString trayToolTip(const QList<ServerSummary> &servers)
{
    // The first line is always the program's name: Qt guesses a tooltip's format from its first
    // line, so a server named like markup can never turn the tooltip into rich text.
    QStringList lines{ProgramName};
    if (servers.isEmpty()) {
        lines << QStringLiteral("No servers");
        return lines.join(QLatin1Char('\n'));
    }
    QList<ServerSummary> ordered = servers;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const ServerSummary &a, const ServerSummary &b) {
                         const int left = a.monitored ? severity(a.status) : -1;
                         const int right = b.monitored ? severity(b.status) : -1;
                         return left > right;
                     });
    const qsizetype shown = std::min<qsizetype>(ordered.size(), TrayToolTipServers);
    for (qsizetype i = 0; i < shown; ++i) {
        const ServerSummary &server = ordered.at(i);
        QString line =
            QStringLiteral("%1: %2").arg(server.name.simplified(), statusName(server.status));
        if (!server.monitored)
            line += QStringLiteral(" (not monitored)");
        lines << line;
    }
    if (ordered.size() > shown)
        lines << QStringLiteral("and %1 more").arg(ordered.size() - shown);
    return lines.join(QLatin1Char('\n'));
}
