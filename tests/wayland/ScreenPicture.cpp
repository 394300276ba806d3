/*
 * Turns areas given in layout coordinates into the picture's own pixels through pixelsOf(), then
 * scans those pixels. Colour checks compare the three channels against a tolerance, while the
 * sharpness check and the picture match work on brightness. trayIconArea() converts its result
 * back to layout coordinates, so it can be passed on to isSharp() or difference(); the result of
 * drawnPixels() must not be, as it stays in picture pixels.
 */
#include "tests/wayland/ScreenPicture.h"

#include <algorithm>

namespace {

constexpr int ColourTolerance = 48;
constexpr int BarHeight = 30;  // as the sessions configure waybar
const QColor BarBackground(0x30, 0x30, 0x30);
// Per channel: against the bar's 0x30 (48) a grey of 88 still counts as background, and 89 stands
// out.
constexpr int StandsOut = 40;
// Changes of more than this share of an area's contrast inside one layout pixel.
constexpr double SharpStep = 0.55;
constexpr int SharpStepsWanted = 20;

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// The weights add up to 1000, so the result stays within 0 to 255.
int luminance(QRgb pixel)
{
    return (qRed(pixel) * 299 + qGreen(pixel) * 587 + qBlue(pixel) * 114) / 1000;
}

}  // namespace

// Clipping keeps the pixel reads inside the image. An area wholly outside gives an empty
// rectangle, over which the callers' loops do not run.
QRect ScreenPicture::pixelsOf(const QRect &area) const
{
    return QRect(area.topLeft() * m_scale, area.size() * m_scale).intersected(m_image.rect());
}

bool ScreenPicture::showsColour(QPoint topLeft, QSize size, const QColor &colour) const
{
    const QRect pixels = pixelsOf(QRect(topLeft, size));
    int count = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            count += near(m_image.pixelColor(x, y), colour, ColourTolerance);
    }
    // Twelve layout pixels' worth, so the demand grows with the density: 48 picture pixels at
    // scale 2.
    return count >= 12 * m_scale * m_scale;
}

QRect ScreenPicture::drawnPixels(const QRect &area) const
{
    const QRect pixels = pixelsOf(area);
    QRect drawn;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (!near(m_image.pixelColor(x, y), BarBackground, StandsOut))
                drawn |= QRect(x, y, 1, 1);
        }
    }
    return drawn;
}

QRect ScreenPicture::trayIconArea() const
{
    const int layoutWidth = m_image.width() / m_scale;
    const QRect drawn = drawnPixels(QRect(layoutWidth / 2, 0, layoutWidth / 2, BarHeight));
    if (drawn.isEmpty())
        return {};
    // The added scale - 1 counts a partly covered layout pixel in the size: at scale 3, 31 picture
    // pixels give 33 / 3 = 11, where 31 / 3 would round to 10.
    return QRect(drawn.topLeft() / m_scale,
                 (drawn.size() + QSize(m_scale - 1, m_scale - 1)) / m_scale);
}

bool ScreenPicture::isSharp(const QRect &area) const
{
    // At scale 1 a layout pixel has no second picture pixel to compare with.
    if (m_scale < 2)
        return false;
    const QRect pixels = pixelsOf(area);
    int lowest = 255;
    int highest = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const int value = luminance(m_image.pixel(x, y));
            lowest = std::min(lowest, value);
            highest = std::max(highest, value);
        }
    }
    // With brightness from 40 to 240 a step must exceed 110. A flat area gives 0 here and is
    // refused at the end.
    const int threshold = int((highest - lowest) * SharpStep);
    int sharpSteps = 0;
    // The two picture pixels of one layout pixel, side by side.
    const int firstX =
        pixels.left() + (pixels.left() % m_scale == 0 ? 0 : m_scale - pixels.left() % m_scale);
    // firstX is a multiple of the scale, so each pair lies within one layout pixel. A pair across
    // two of them could show the full contrast even in an enlarged picture.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = firstX; x + 1 <= pixels.right(); x += m_scale) {
            if (qAbs(luminance(m_image.pixel(x, y)) - luminance(m_image.pixel(x + 1, y)))
                > threshold)
                ++sharpSteps;
        }
    }
    return threshold > 0 && sharpSteps >= SharpStepsWanted;
}

double ScreenPicture::difference(const QRect &area, const QImage &picture) const
{
    // Every place where the picture overlaps the area, a few pixels around it included.
    const QRect pixels = pixelsOf(area);
    // Starts one picture size up and to the left, so that places which only partly overlap the
    // area are tried too.
    const QRect around = pixels.adjusted(-picture.width(), -picture.height(), 0, 0);
    // Also the result when the picture fits nowhere, the worst possible match.
    double best = 255;
    for (int top = around.top(); top <= around.bottom(); ++top) {
        for (int left = around.left(); left <= around.right(); ++left) {
            const QRect place(QPoint(left, top), picture.size());
            if (!m_image.rect().contains(place) || !place.intersects(pixels))
                continue;
            qint64 sum = 0;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x)
                    sum += qAbs(luminance(m_image.pixel(left + x, top + y))
                                - luminance(picture.pixel(x, y)));
            }
            best = std::min(best, double(sum) / (picture.width() * picture.height()));
        }
    }
    return best;
}
