#pragma once

#include "core/ServerState.h"

#include <QColor>

// The history is drawn in the program's one state palette (see StatePalette): green online,
// red offline, amber when the panel failed or could not be reached, grey when nothing is known
// or monitoring was paused.
namespace HistoryColors {

QColor of(ServerStatus status);

// Which state a pixel shows when several share it: an outage is never hidden by online time
// around it, and anything known wins over unknown.
int weight(ServerStatus status);

}  // namespace HistoryColors
