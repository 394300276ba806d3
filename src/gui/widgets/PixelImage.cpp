/*
 * Makes images whose pixel ratio matches a widget's and tells, by that ratio alone and not by
 * size, whether a kept image can still be drawn.
 */
#include "gui/widgets/PixelImage.h"

#include <QWidget>

QImage pixelImage(const QWidget *widget, const QSize &size, QImage::Format format,
                  const QColor &fill)
{
    const qreal ratio = widget->devicePixelRatioF();
    QImage image(size * ratio, format);
    image.setDevicePixelRatio(ratio);
    if (fill.isValid())
        image.fill(fill);
    return image;
}

bool fitsPixelRatio(const QImage &image, const QWidget *widget)
{
    return !image.isNull() && image.devicePixelRatio() == widget->devicePixelRatioF();
}
