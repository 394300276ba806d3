#pragma once

#include "core/StatePalette.h"

#include <QColor>

// A colour of the core (the state palette, the status line's colours) as the windows draw it.
constexpr QColor qColorOf(Rgb color)
{
    return QColor(color.red, color.green, color.blue);
}

// The colours of the program's windows, in one place. The window's design gives them as
// Windows colour values (red in the low byte).
constexpr QColor fromColorRef(unsigned value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

namespace Colors {
inline constexpr QColor BtnFace(240, 240, 240);
inline constexpr QColor White(255, 255, 255);
inline constexpr QColor Black(0, 0, 0);
inline constexpr QColor Gray(128, 128, 128);
inline constexpr QColor Silver(192, 192, 192);
inline constexpr QColor Olive(128, 128, 0);
inline constexpr QColor Teal(0, 128, 128);
inline constexpr QColor Highlight(0, 120, 215);
inline constexpr QColor Orange =
    qColorOf(StatusColors::Busy);                           // status texts while something happens
inline constexpr QColor LinkBlue = fromColorRef(16744448);  // "Status:", the maker's link, activity
inline constexpr QColor BarRose = fromColorRef(8388863);    // 80 % and more
inline constexpr QColor BarOrange = fromColorRef(4227327);  // 50 % to 79 %
inline constexpr QColor BarGreen = fromColorRef(8454016);   // below 50 %
inline constexpr QColor FlatEdit = fromColorRef(15987699);

// The top bars: white to grey above, a light blue to the window's own colour below (light cyan
// in the main window, teal in the settings window), framed in grey.
inline constexpr QColor TopBarLight = fromColorRef(16768991);
inline constexpr QColor TopBarCyan = fromColorRef(16777088);

// The silver scheme of the gradient panels: the status area, the settings fields, the tiles.
inline constexpr QColor SilverFace = White;
inline constexpr QColor SilverGrad = fromColorRef(14344414);
inline constexpr QColor SilverLight = fromColorRef(8224125);
inline constexpr QColor SilverDark = fromColorRef(6447714);
}  // namespace Colors
