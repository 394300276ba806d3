#pragma once

#include "core/ServerState.h"

#include <QMetaType>
#include <QtGlobal>

// A colour as plain values, so the core can name colours without any drawing library; the
// windows turn it into their own colour type.
struct Rgb {
    quint8 red = 0;
    quint8 green = 0;
    quint8 blue = 0;

    friend constexpr bool operator==(const Rgb &, const Rgb &) = default;
};
Q_DECLARE_METATYPE(Rgb)

// The one set of state colours: a tile's mark, the status line's text for the same state, the
// tray icon and the History window's band all take theirs from here, so they always agree.
namespace StatePalette {

inline constexpr Rgb Online{0, 128, 0};        // the status line's "Online"
inline constexpr Rgb Offline{255, 0, 0};       // the status line's "Offline"
inline constexpr Rgb Trouble{255, 176, 0};     // a panel error or an unreachable panel
inline constexpr Rgb NotKnown{128, 128, 128};  // nothing known yet ("Unknown"), or paused

// Green Online; red Offline; amber a panel error or an unreachable panel; grey Unknown or Paused.
Rgb of(ServerStatus status);

}  // namespace StatePalette

// The status line's colours that belong to no state: a command or a connection under way, and
// a failure ("ERROR: ..."), which stays blue while the tile's mark shows the state.
namespace StatusColors {
inline constexpr Rgb Busy{255, 128, 0};
inline constexpr Rgb Error{0, 0, 255};
}  // namespace StatusColors

// A tile's gradient colour: not watched, and after a failed request until its next click.
namespace TileColors {
inline constexpr Rgb NotMonitored{128, 0, 0};
inline constexpr Rgb Failed{255, 0, 0};
}  // namespace TileColors
