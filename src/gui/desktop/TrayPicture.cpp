#include "gui/desktop/TrayPicture.h"

#include "gui/widgets/Pictures.h"
#include "gui/widgets/WidgetResources.h"

#include <QFile>

namespace {

const QString PicturePath = QStringLiteral(":/quelvo/tray-state.svg");
// The picture's own colour, on its root element; every part drawn in "currentColor" follows it.
const QByteArray ColorAttribute = QByteArrayLiteral("color=\"#808080\"");

QByteArray pictureText()
{
    initWidgetResources();
    QFile file(PicturePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

}  // namespace

QIcon trayPicture(const QColor &stateColor)
{
    static const QByteArray text = pictureText();
    QByteArray coloured = text;
    coloured.replace(ColorAttribute,
                     "color=\"" + stateColor.name(QColor::HexRgb).toLatin1() + '"');
    return svgIcon(coloured);
}
