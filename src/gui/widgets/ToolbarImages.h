#pragma once

#include <QPixmap>

// The twelve 16 x 16 toolbar images (ImageList1), drawn for this program and kept in
// resources/. Index 0 boot, 2 reboot, 3 shutdown, 6 settings, 10 monitor; the others are spares
// of the same set.
QPixmap toolbarImage(int index);
constexpr int ToolbarImageCount = 12;
