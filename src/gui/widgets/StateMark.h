#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

// The small round mark that shows a server's state beside its name: on its tile, in the tray
// menu. Drawn in one place so it looks the same everywhere.
constexpr int StateMarkDiameter = 8;  // on a tile; the tray menu draws it at its icon size

void paintStateMark(QPainter &painter, const QRectF &area, const QColor &color);
QIcon stateMarkIcon(const QColor &color);  // for menu items
