#include "gui/history/HistoryColors.h"

namespace HistoryColors {

QColor of(ServerStatus status)
{
    switch (status) {
    case ServerStatus::Online:
        return QColor(Online);
    case ServerStatus::Offline:
        return QColor(Offline);
    case ServerStatus::PanelError:
    case ServerStatus::Unreachable:
        return QColor(Trouble);
    case ServerStatus::Unknown:
    case ServerStatus::Paused:
        return QColor(Unknown);
    }
    return QColor(Unknown);
}

int weight(ServerStatus status)
{
    switch (status) {
    case ServerStatus::Offline:
        return 4;
    case ServerStatus::PanelError:
    case ServerStatus::Unreachable:
        return 3;
    case ServerStatus::Online:
        return 2;
    case ServerStatus::Paused:
        return 1;
    case ServerStatus::Unknown:
        return 0;
    }
    return 0;
}

}  // namespace HistoryColors
