#include "gui/desktop/TrayPicture.h"

#include "gui/widgets/Pictures.h"
#include "gui/widgets/WidgetResources.h"
#include "gui/widgets/WindowsColors.h"
#include "ProgramInfo.h"
#include "core/StateLook.h"

#include <QFile>

namespace {

const QString PicturePath = QStringLiteral(":/quelvo/tray-state.svg");
// The picture's own colour, on its root element; every part drawn in "currentColor" follows it.
const QByteArray ColorAttribute = QByteArrayLiteral("color=\"#808080\"");

// One picture for each colour a state can give the tray icon.
struct TrayLook {
    ServerStatus status;
    const char *suffix;
};
constexpr TrayLook TrayLooks[] = {
    {ServerStatus::Online, "online"},
    {ServerStatus::Offline, "offline"},
    {ServerStatus::PanelError, "trouble"},
    {ServerStatus::Unknown, "unknown"},
};

QByteArray pictureText()
{
    initWidgetResources();
    QFile file(PicturePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

}  // namespace

QByteArray trayPictureSvg(const QColor &stateColor)
{
    static const QByteArray text = pictureText();
    QByteArray coloured = text;
    coloured.replace(ColorAttribute, "color=\"" + stateColor.name(QColor::HexRgb).toLatin1() + '"');
    return coloured;
}

QString trayPictureName(const QColor &stateColor)
{
    for (const TrayLook &look : TrayLooks) {
        if (qColorOf(markColor(look.status)) == stateColor)
            return ApplicationId + QLatin1Char('-') + QLatin1String(look.suffix);
    }
    return {};
}

QIcon trayPicture(const QColor &stateColor)
{
    const QString name = trayPictureName(stateColor);
    // Qt keeps what it found in the theme, and looks again when the theme changes.
    const bool themed = !name.isEmpty() && QIcon::hasThemeIcon(name);
    return svgIcon(trayPictureSvg(stateColor), themed ? name : QString());
}

QList<std::pair<QString, QByteArray>> trayThemePictures()
{
    QList<std::pair<QString, QByteArray>> pictures;
    for (const TrayLook &look : TrayLooks) {
        const QColor color = qColorOf(markColor(look.status));
        pictures.append({trayPictureName(color), trayPictureSvg(color)});
    }
    return pictures;
}
