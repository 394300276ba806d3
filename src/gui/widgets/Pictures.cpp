#include "gui/widgets/Pictures.h"

#include "gui/widgets/PngImage.h"
#include "gui/widgets/WidgetResources.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// The picture drawn at build time for that SVG file, size and pixel ratio; null when there is
// none.
QImage drawnPicture(const QString &resourcePath, const QSize &size, qreal ratio)
{
    const QString svgPrefix = QStringLiteral(":/quelvo/");
    const QString svgSuffix = QStringLiteral(".svg");
    if (ratio != 1.0 && ratio != 2.0)
        return {};
    if (!resourcePath.startsWith(svgPrefix) || !resourcePath.endsWith(svgSuffix))
        return {};
    const QString name = resourcePath.mid(svgPrefix.size(), resourcePath.size() - svgPrefix.size()
                                                                - svgSuffix.size());
    QFile file(QStringLiteral(":/quelvo/drawn/%1-%2x%3@%4x.png")
                   .arg(name)
                   .arg(size.width())
                   .arg(size.height())
                   .arg(int(ratio)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QImage image = decodePng(file.readAll());
    if (image.isNull() || image.size() != size * ratio)
        return {};
    image.setDevicePixelRatio(ratio);
    return image;
}

// An icon that draws its SVG picture at a size only when that size is first asked for, or
// reads the picture drawn at build time for that size. Most sizes of a window icon are never
// drawn, and drawing all of them up front would add several milliseconds to the program's
// start-up.
class SvgIconEngine : public QIconEngine {
public:
    SvgIconEngine(const QString &resourcePath, const QList<QSize> &sizes)
        : m_path(resourcePath),
          m_sizes(sizes)
    {
    }
    SvgIconEngine(const QByteArray &svg, const QList<QSize> &sizes, const QString &themeName)
        : m_svg(svg),
          m_sizes(sizes),
          m_themeName(themeName)
    {
    }

    // The pictures are square. A tray gives its icons room of any shape (an X11 tray as tall
    // as the panel and as wide as the icon asked for), and a picture stretched to that room
    // is an oval: it is drawn as the largest square that fits, in the middle.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return QSize(side, side);
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(rect.width(), rect.height());
        if (side <= 0)
            return;
        QSvgRenderer renderer;
        if (m_path.isEmpty())
            renderer.load(m_svg);
        else
            renderer.load(m_path);
        const QRect square(rect.x() + (rect.width() - side) / 2,
                           rect.y() + (rect.height() - side) / 2, side, side);
        renderer.render(painter, QRectF(square));
    }

    // The picture is the same in every mode and state.
    QPixmap pixmap(const QSize &asked, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize size = actualSize(asked, mode, state);
        if (size.isEmpty())
            return {};
        // A size drawn at build time is read when asked for and not kept: a window icon's sizes
        // are asked for once, when a window is made, and keeping them all would hold a third
        // of a megabyte for the rest of the program's run.
        if (!m_path.isEmpty()) {
            const QImage drawn = drawnPicture(m_path, size, 1.0);
            if (!drawn.isNull())
                return QPixmap::fromImage(drawn);
        }
        const auto cached = m_cache.constFind(size);
        if (cached != m_cache.cend())
            return *cached;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size), QIcon::Normal, QIcon::Off);
        painter.end();
        const QPixmap result = QPixmap::fromImage(image);
        m_cache.insert(size, result);
        return result;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return m_sizes; }
    QIconEngine *clone() const override { return new SvgIconEngine(*this); }
    QString key() const override { return QStringLiteral("QuelvoSvgIcon"); }
    QString iconName() override { return m_themeName; }

private:
    QString m_path;    // a picture in the resources, or
    QByteArray m_svg;  // the picture itself
    QList<QSize> m_sizes;
    QString m_themeName;
    QHash<QSize, QPixmap> m_cache;
};

}  // namespace

QPixmap svgPicture(const QString &resourcePath, const QSize &size)
{
    initWidgetResources();
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    if (!size.isEmpty()) {
        const QImage drawn = drawnPicture(resourcePath, size, ratio);
        if (!drawn.isNull())
            return QPixmap::fromImage(drawn);
    }
    QSvgRenderer renderer(resourcePath);
    if (!renderer.isValid() || size.isEmpty())
        return {};
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return QPixmap::fromImage(image);
}

QPixmap heartPicture()
{
    return svgPicture(QStringLiteral(":/quelvo/heart.svg"), QSize(16, 16));
}

QPixmap donatePicture()
{
    return svgPicture(QStringLiteral(":/quelvo/donate.svg"), QSize(62, 31));
}

QList<QSize> iconSizes()
{
    QList<QSize> sizes;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
        sizes.append(QSize(side, side));
    return sizes;
}

QIcon appIcon()
{
    initWidgetResources();
    // The window system asks for every size when a window is made; they are drawn at build
    // time.
    return QIcon(new SvgIconEngine(QStringLiteral(":/quelvo/app-icon.svg"), iconSizes()));
}

QIcon svgIcon(const QByteArray &svg, const QString &themeName)
{
    return QIcon(new SvgIconEngine(svg, iconSizes(), themeName));
}
