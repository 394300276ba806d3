#pragma once

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

#include <utility>

// The tray icon: one SVG picture drawn in the colour of the servers' state, sharp at every
// size. Most StatusNotifierItem trays draw an icon by its name from the icon theme whenever
// the theme has that name, and the pictures they are sent only otherwise; so the icon carries
// the name of the program's themed picture of that same state (the package installs one for
// each) where the theme has it, and no name where it has not.
QIcon trayPicture(const QColor &stateColor);
// The name of the program's themed picture in that state colour, such as
// "com.quelvovm.MyQuelvoVM-online"; empty for a colour that is no state's.
QString trayPictureName(const QColor &stateColor);
// The picture in that colour, as SVG text.
QByteArray trayPictureSvg(const QColor &stateColor);
// Each state's themed picture: its name and its SVG text, as the package installs them.
QList<std::pair<QString, QByteArray>> trayThemePictures();
