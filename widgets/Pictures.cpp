/*
 * Renders SVG resources into pixmaps at the screen's pixel ratio, with fixed sizes for the named
 * pictures.
 */
#include "Pictures.h"

#include "WidgetResources.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

QPixmap svgPicture(const QString &resourcePath, const QSize &size)
{
    initWidgetResources();
    QSvgRenderer renderer(resourcePath);
    if (!renderer.isValid() || size.isEmpty())
        return {};
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    // At ratio 2 a 16 x 16 picture gets 32 x 32 pixels, while painting still uses 16 x 16 units.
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

QIcon appIcon()
{
    QIcon icon;
    // Each size is rendered from the SVG itself, so none is a scaled bitmap.
    for (int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(svgPicture(QStringLiteral(":/quelvo/app-icon.svg"), QSize(side, side)));
    return icon;
}
