#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// Pictures drawn for this program (resources/), rendered at the screen's pixel ratio.
QPixmap heartPicture();   // 16 x 16, transparent around the heart
QPixmap donatePicture();  // 62 x 31, the "Donate" button picture
QIcon appIcon();          // the window and program icon, several sizes

// An SVG picture from the resources at the given size in device-independent pixels; a null
// pixmap when the path does not name a readable picture.
QPixmap svgPicture(const QString &resourcePath, const QSize &size);
