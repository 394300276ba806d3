#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

class QWidget;

// An image to paint part of a widget's look into once and draw many times: its size in the
// widget's own units, its pixels at the ratio of the screen the widget is on. An invalid fill
// leaves the pixels unset, for a look that covers them all.
QImage pixelImage(const QWidget *widget, const QSize &size, QImage::Format format,
                  const QColor &fill = QColor());
// Whether such an image is still sharp for the widget, or has to be made anew (it moved to a
// screen of another ratio).
bool fitsPixelRatio(const QImage &image, const QWidget *widget);
