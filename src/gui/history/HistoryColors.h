#pragma once

#include "core/ServerState.h"

#include <QColor>

// One colour per state wherever the history is drawn: green online, red offline, amber when the
// panel failed or could not be reached, grey when nothing is known or monitoring was paused.
namespace HistoryColors {

inline constexpr QRgb Online = qRgb(0, 160, 0);
inline constexpr QRgb Offline = qRgb(220, 0, 0);
inline constexpr QRgb Trouble = qRgb(255, 176, 0);
inline constexpr QRgb Unknown = qRgb(170, 170, 170);

QColor of(ServerStatus status);

// Which state a pixel shows when several share it: an outage is never hidden by online time
// around it, and anything known wins over unknown.
int weight(ServerStatus status);

}  // namespace HistoryColors
