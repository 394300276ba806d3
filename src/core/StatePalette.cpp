/*
 * Picks a status's colour through a switch without a default; Unknown, Paused and any value
 * outside the enum reach the final grey.
 */
#include "core/StatePalette.h"

namespace StatePalette {

Rgb of(ServerStatus status)
{
    switch (status) {
    case ServerStatus::Online:
        return Online;
    case ServerStatus::Offline:
        return Offline;
    case ServerStatus::PanelError:
    case ServerStatus::Unreachable:
        return Trouble;
    case ServerStatus::Unknown:
    case ServerStatus::Paused:
        break;
    }
    return NotKnown;
}

}  // namespace StatePalette
