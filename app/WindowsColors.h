#pragma once

#include <QColor>

// Colours of the window's design are given as Windows colour values (red in the low byte).
inline QColor fromColorRef(unsigned value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

namespace Colors {
inline const QColor BtnFace(240, 240, 240);
inline const QColor White(255, 255, 255);
inline const QColor Black(0, 0, 0);
inline const QColor Gray(128, 128, 128);
inline const QColor Silver(192, 192, 192);
inline const QColor Olive(128, 128, 0);
inline const QColor Blue(0, 0, 255);
inline const QColor Green(0, 128, 0);
inline const QColor Red(255, 0, 0);
inline const QColor Highlight(0, 120, 215);
inline const QColor Orange = fromColorRef(33023);        // status texts while something happens
inline const QColor LinkBlue = fromColorRef(16744448);   // "Status:", the maker's link, activity
inline const QColor BarRose = fromColorRef(8388863);     // 80 % and more
inline const QColor BarOrange = fromColorRef(4227327);   // 50 % to 79 %
inline const QColor BarGreen = fromColorRef(8454016);    // below 50 %
inline const QColor FlatEdit = fromColorRef(15987699);
}  // namespace Colors
