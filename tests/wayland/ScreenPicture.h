#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

// A picture of a compositor's output, read in layout coordinates: each layout pixel is
// `scale` by `scale` pixels of the picture.
class ScreenPicture {
public:
    ScreenPicture(const QImage &image, int scale) : m_image(image), m_scale(scale) {}

    // Enough pixels of about that colour for a few letters drawn in it.
    bool showsColour(QPoint topLeft, QSize size, const QColor &colour) const;
    // Where waybar draws the tray's icons: what stands out of its bar at the right; empty when
    // nothing does.
    QRect trayIconArea() const;
    // The pixels of `area` that stand out of the bar, in the picture's own pixels.
    QRect drawnPixels(const QRect &area) const;
    // Whether `area` was drawn at the picture's density, not drawn at scale 1 and enlarged:
    // an enlarged picture changes by at most half its contrast between the two picture pixels
    // that make one layout pixel, and a sharp one often changes by more.
    bool isSharp(const QRect &area) const;

    // How far `picture` (in the picture's own pixels) is from what the output shows in and
    // around `area`, where it fits best: the mean difference of brightness per pixel, 0 to 255.
    double difference(const QRect &area, const QImage &picture) const;

private:
    QRect pixelsOf(const QRect &area) const;

    QImage m_image;
    int m_scale;
};
