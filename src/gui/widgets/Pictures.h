#pragma once

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

// Pictures drawn for this program (resources/), rendered at the screen's pixel ratio.
QPixmap heartPicture();   // 16 x 16, transparent around the heart
QPixmap donatePicture();  // 62 x 31, the "Donate" button picture
QIcon appIcon();          // the window and program icon, several sizes
// An icon drawn from SVG text at each size when that size is first asked for, so it is sharp
// at every size. A theme name says that the icon theme has the same picture under that name
// (QIcon::name()), for those who draw icons from the theme.
QIcon svgIcon(const QByteArray &svg, const QString &themeName = {});
QList<QSize> iconSizes();  // the sizes such icons offer

// An SVG picture from the resources at the given size in device-independent pixels; a null
// pixmap when the path does not name a readable picture.
QPixmap svgPicture(const QString &resourcePath, const QSize &size);
