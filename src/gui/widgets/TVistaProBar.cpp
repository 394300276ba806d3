/*
 * Paints a progress bar from three cached images: the track, the full-width fill and the marquee
 * block. Changes of size, colour or marquee shape drop the images they make stale, and paintEvent
 * rebuilds the one it needs when it is null or was made for another pixel ratio. In marquee mode a
 * timer moves an offset and asks for a repaint; otherwise the position within the range decides
 * how much of the fill shows. Range and position changes are also reported to accessibility
 * clients.
 */
#include "gui/widgets/TVistaProBar.h"

#include "gui/widgets/PixelImage.h"
#include "gui/widgets/WidgetAccessibility.h"

#include <QAccessible>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

constexpr QRgb DefaultBarColor = qRgb(0, 120, 215);  // the usual highlight colour
constexpr QRgb TrackTop = qRgb(236, 236, 236);
constexpr QRgb TrackBottom = qRgb(218, 218, 218);
constexpr QRgb TrackFrame = qRgb(178, 178, 178);
constexpr QRgb TrackShade = qRgb(200, 200, 200);
constexpr int GlossAlpha = 120;      // white over the upper half of the fill
constexpr int MarqueeStep = 3;       // pixels per step
constexpr int MinStepInterval = 16;  // never faster than a screen refresh
constexpr int MaxStepInterval = 1000;
constexpr int DefaultWidth = 150;
constexpr int DefaultHeight = 16;

}  // namespace

TVistaProBar::TVistaProBar(QWidget *parent)
    : QWidget(parent),
      m_color(DefaultBarColor),
      m_timer(new QTimer(this))
{
    // The track covers every pixel. Saying so keeps each marquee step from repainting what lies
    // below the bar, such as the blurred shadows of neighbouring labels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, &TVistaProBar::advance);
    installWidgetAccessibility();
}

QSize TVistaProBar::sizeHint() const
{
    return {DefaultWidth, DefaultHeight};
}

void TVistaProBar::setRange(int minimum, int maximum)
{
    m_min = minimum;
    m_max = std::max(minimum, maximum);
    // std::clamp needs a lower bound that is not above the upper one, so the maximum is settled
    // first: setRange(10, 5) gives 10 to 10 and moves the position to 10.
    const int held = std::clamp(m_position, m_min, m_max);
    if (held != m_position)
        m_position = held;
    update();
    // Sent even when the position stays the same, since its share of the range may have changed.
    QAccessibleValueChangeEvent event(this, m_position);
    QAccessible::updateAccessibility(&event);
}

void TVistaProBar::setPosition(int position)
{
    const int held = std::clamp(position, m_min, m_max);
    // Compared after clamping, so repeated values beyond the end cause neither a repaint nor an
    // event.
    if (held == m_position)
        return;
    m_position = held;
    update();
    QAccessibleValueChangeEvent event(this, m_position);
    QAccessible::updateAccessibility(&event);
}

void TVistaProBar::setBarColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    // The track is kept, because its colours do not depend on the bar colour.
    m_fill = QImage();
    m_block = QImage();
    update();
}

void TVistaProBar::setMarqueeParameters(int size, int fade, int speed)
{
    m_marqueeSize = std::max(1, size);
    // At most half the block, so the two soft ends never overlap: size 50 with fade 40 is held to
    // 25.
    m_fade = std::clamp(fade, 0, m_marqueeSize / 2);
    m_speed = speed;
    m_block = QImage();
    if (m_timer->isActive())
        m_timer->setInterval(stepInterval());
    update();
}

void TVistaProBar::setMarquee(bool on)
{
    if (on == m_marquee)
        return;
    m_marquee = on;
    // The block starts wholly outside the left edge and slides in.
    m_offset = -m_marqueeSize;
    updateTimer();
    update();
}

int TVistaProBar::stepInterval() const
{
    // Only the timer sees the clamped value: a speed of 5 runs at 16 ms, while m_speed still holds
    // 5.
    return std::clamp(m_speed, MinStepInterval, MaxStepInterval);
}

void TVistaProBar::updateTimer()
{
    if (m_marquee && isVisible()) {
        // Starting a running timer would begin its interval again, so it is left alone.
        if (!m_timer->isActive())
            m_timer->start(stepInterval());
    } else {
        m_timer->stop();
    }
}

void TVistaProBar::advance()
{
    m_offset += MarqueeStep;
    // Once the block has wholly left on the right, it starts again on the left. With an inner
    // width of 148 and a block of 50, the offset goes from -50 to 148 in 66 steps, then back to
    // -50.
    if (m_offset >= innerRect().width())
        m_offset = -m_marqueeSize;
    update(innerRect());
}

QRect TVistaProBar::innerRect() const
{
    return rect().adjusted(1, 1, -1, -1);
}

void TVistaProBar::rebuildTrack()
{
    // Filled first: no see-through edge pixels at fractional scales.
    m_track = pixelImage(this, size(), QImage::Format_ARGB32_Premultiplied, QColor(TrackBottom));
    QPainter p(&m_track);
    QLinearGradient body(0, 0, 0, height());
    body.setColorAt(0, QColor(TrackTop));
    body.setColorAt(1, QColor(TrackBottom));
    p.fillRect(rect(), body);
    if (height() > 8) {
        // A thin inner shade under the top edge makes the track look sunken.
        p.setPen(QColor(TrackShade));
        p.drawLine(1, 1, width() - 2, 1);
    }
    p.setPen(QColor(TrackFrame));
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size, so
    // it is shrunk to keep them inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// The fill is drawn once at full width and clipped to the position when painted.
static void paintGlossyBar(QPainter &p, const QRectF &area, const QColor &color)
{
    QLinearGradient body(0, area.top(), 0, area.bottom());
    body.setColorAt(0, color.lighter(135));
    body.setColorAt(0.5, color);
    body.setColorAt(1, color.darker(115));
    p.fillRect(area, body);
    const QRectF upper(area.left(), area.top(), area.width(), area.height() / 2);
    QLinearGradient gloss(0, upper.top(), 0, upper.bottom());
    gloss.setColorAt(0, QColor(255, 255, 255, GlossAlpha));
    gloss.setColorAt(1, QColor(255, 255, 255, GlossAlpha / 4));
    p.fillRect(upper, gloss);
}

void TVistaProBar::rebuildFill()
{
    const QRect inner = innerRect();
    m_fill = pixelImage(this, inner.size(), QImage::Format_ARGB32_Premultiplied, Qt::transparent);
    QPainter p(&m_fill);
    paintGlossyBar(p, QRectF(QPointF(0, 0), QSizeF(inner.size())), m_color);
}

void TVistaProBar::rebuildBlock()
{
    const QRect inner = innerRect();
    m_block = pixelImage(this, QSize(m_marqueeSize, inner.height()),
                         QImage::Format_ARGB32_Premultiplied, Qt::transparent);
    QPainter p(&m_block);
    paintGlossyBar(p, QRectF(0, 0, m_marqueeSize, inner.height()), m_color);
    if (m_fade > 0) {
        // Fade both ends out by cutting the block's alpha along its length.
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient mask(0, 0, m_marqueeSize, 0);
        // Gradient stops run from 0 to 1: a block of 50 with a fade of 10 is opaque from 0.2 to
        // 0.8.
        const qreal edge = static_cast<qreal>(m_fade) / m_marqueeSize;
        mask.setColorAt(0, QColor(0, 0, 0, 0));
        mask.setColorAt(edge, QColor(0, 0, 0, 255));
        mask.setColorAt(1 - edge, QColor(0, 0, 0, 255));
        mask.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(QRectF(0, 0, m_marqueeSize, inner.height()), mask);
    }
}

void TVistaProBar::paintEvent(QPaintEvent *)
{
    if (!fitsPixelRatio(m_track, this))
        rebuildTrack();
    QPainter p(this);
    p.drawImage(0, 0, m_track);

    const QRect inner = innerRect();
    if (inner.isEmpty())
        return;
    // Keeps the block off the frame while its offset is negative or it runs past the right end.
    p.setClipRect(inner);
    if (m_marquee) {
        if (!fitsPixelRatio(m_block, this))
            rebuildBlock();
        p.drawImage(inner.left() + m_offset, inner.top(), m_block);
        return;
    }
    // Also keeps the span below at 1 or more, so the division is never by zero.
    if (m_max <= m_min || m_position <= m_min)
        return;
    if (!fitsPixelRatio(m_fill, this))
        rebuildFill();
    // Both the span and the product can exceed an int, hence 64 bits. The result rounds down:
    // position 33 of 0 to 100 across 148 pixels fills 48, and the full width is reached only at
    // the maximum.
    const qint64 span = static_cast<qint64>(m_max) - m_min;
    const int filled =
        static_cast<int>((static_cast<qint64>(m_position) - m_min) * inner.width() / span);
    p.setClipRect(QRect(inner.topLeft(), QSize(filled, inner.height())));
    p.drawImage(inner.topLeft(), m_fill);
}

void TVistaProBar::resizeEvent(QResizeEvent *event)
{
    // fitsPixelRatio does not compare sizes, so images of the old size must be dropped here.
    m_track = QImage();
    m_fill = QImage();
    m_block = QImage();
    QWidget::resizeEvent(event);
}

void TVistaProBar::showEvent(QShowEvent *event)
{
    // Qt marks the widget visible before it sends this event, so updateTimer can start the timer.
    // The offset was kept while hidden, and the block goes on from where it stopped.
    updateTimer();
    QWidget::showEvent(event);
}

void TVistaProBar::hideEvent(QHideEvent *event)
{
    updateTimer();
    QWidget::hideEvent(event);
}
