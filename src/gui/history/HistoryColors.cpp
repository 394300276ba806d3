/*
 * Gives each server status its palette colour and a rank, the higher one winning where several
 * statuses meet.
 */
#include "gui/history/HistoryColors.h"

#include "core/StatePalette.h"
#include "gui/widgets/WindowsColors.h"

namespace HistoryColors {

QColor of(ServerStatus status)
{
    return qColorOf(StatePalette::of(status));
}

int weight(ServerStatus status)
{
    // With no default case, a compiler can warn when a new status lacks a rank.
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
