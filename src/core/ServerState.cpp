#include "core/ServerState.h"

QString statusName(ServerStatus status)
{
    switch (status) {
    case ServerStatus::Unknown:
        return QStringLiteral("Unknown");
    case ServerStatus::Online:
        return QStringLiteral("Online");
    case ServerStatus::Offline:
        return QStringLiteral("Offline");
    case ServerStatus::PanelError:
        return QStringLiteral("Panel error");
    case ServerStatus::Unreachable:
        return QStringLiteral("Unreachable");
    case ServerStatus::Paused:
        return QStringLiteral("Paused");
    }
    return QStringLiteral("Unknown");
}
