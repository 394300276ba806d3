/*
 * Maps a toolbar index to a 16 x 16 pixmap, loading its SVG at the first request and handing out
 * the kept one after that.
 */
#include "gui/widgets/ToolbarImages.h"

#include "gui/widgets/Pictures.h"

#include <QString>

#include <array>

namespace {

constexpr int ImageSide = 16;

// The position is the index callers pass, so a new order changes their pictures.
constexpr std::array<const char *, ToolbarImageCount> ImageFiles{
    "00-boot",     "01-pause", "02-reboot", "03-shutdown", "04-play",    "05-stop",
    "06-settings", "07-add",   "08-delete", "09-info",     "10-monitor", "11-web"};

}  // namespace

QPixmap toolbarImage(int index)
{
    // The -1 of a button without an image ends here with a null pixmap.
    if (index < 0 || index >= ToolbarImageCount)
        return {};
    // Rendered once: several buttons share the same images and repaint often.
    static std::array<QPixmap, ToolbarImageCount> cache;
    QPixmap &image = cache[static_cast<size_t>(index)];
    if (image.isNull()) {
        const QString path = QStringLiteral(":/quelvo/toolbar/%1.svg")
                                 .arg(QLatin1String(ImageFiles[static_cast<size_t>(index)]));
        image = svgPicture(path, QSize(ImageSide, ImageSide));
    }
    return image;
}
