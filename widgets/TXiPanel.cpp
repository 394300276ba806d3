/*
 * Paints a gradient panel with an optional border, state mark and caption, and turns left clicks
 * and confirming keys into clicked(). The gradient and the border live in m_cache, which the
 * setters that affect them and a resize throw away; paintEvent has rebuild() draw it again when
 * needed. Mark, caption and focus frame are painted over the cache on each paint, so changing them
 * needs only update().
 */
#include "widgets/TXiPanel.h"

#include "widgets/PixelImage.h"
#include "widgets/StateMark.h"
#include "widgets/WindowsColors.h"

#include <QLinearGradient>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr QRgb DarkCaption = qRgb(0, 0, 0);
constexpr QRgb LightCaption = qRgb(255, 255, 255);
constexpr QRgb DisabledCaption = qRgb(128, 128, 128);
// Below this grey level the middle of the gradient is too dark for a black caption.
constexpr int DarkBackgroundGray = 110;
constexpr int CaptionMargin = 2;
constexpr int MarkGap = 4;  // between the state mark and the caption

// Averages each channel with integer division. The silver face (255, 255, 255) and gradient end
// (222, 224, 218) give (238, 239, 236), a grey level of 238, so paintEvent keeps the black
// caption.
QColor midColor(const QColor &a, const QColor &b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2,
                  (a.blue() + b.blue()) / 2);
}

}  // namespace

TXiPanel::TXiPanel(QWidget *parent)
    : QWidget(parent)
    , m_face(Colors::SilverFace)
    , m_grad(Colors::SilverGrad)
    , m_light(Colors::SilverLight)
    , m_dark(Colors::SilverDark)
{
    // Qt then skips erasing the background, so a paint has to cover the whole widget; the opaque
    // RGB32 cache does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// csCustom changes only the label and keeps the current colours; csSilver also reloads all four.
void TXiPanel::setColorScheme(ColorScheme scheme)
{
    m_scheme = scheme;
    if (scheme == csSilver) {
        m_face = Colors::SilverFace;
        m_grad = Colors::SilverGrad;
        m_light = Colors::SilverLight;
        m_dark = Colors::SilverDark;
    }
    colorsChanged();
}

void TXiPanel::setColorGrad(const QColor &color)
{
    m_grad = color;
    m_scheme = csCustom;
    colorsChanged();
}

// The scheme is derived from the colours, so passing the four silver values reports csSilver
// again, whereas setColorGrad marks even the silver gradient as custom.
void TXiPanel::setFaceColors(const QColor &face, const QColor &grad, const QColor &light,
                             const QColor &dark)
{
    m_face = face;
    m_grad = grad;
    m_light = light;
    m_dark = dark;
    const bool silver = face == Colors::SilverFace && grad == Colors::SilverGrad
                        && light == Colors::SilverLight && dark == Colors::SilverDark;
    m_scheme = silver ? csSilver : csCustom;
    colorsChanged();
}

void TXiPanel::setCaption(const QString &caption)
{
    if (m_caption == caption)
        return;
    m_caption = caption;
    update();
}

void TXiPanel::setSingleBorder(bool on)
{
    if (m_border == on)
        return;
    m_border = on;
    // The border is part of the cached picture, so a repaint alone would still show the old one.
    m_cache = QImage();
    update();
}

void TXiPanel::setMarkColor(const QColor &color)
{
    if (m_mark == color)
        return;
    m_mark = color;
    update();
}

void TXiPanel::colorsChanged()
{
    m_cache = QImage();
    update();
}

void TXiPanel::rebuild()
{
    m_cache = pixelImage(this, size(), QImage::Format_RGB32);
    const int w = width();
    const int h = height();

    QPainter p(&m_cache);
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, m_face);
    fill.setColorAt(1, m_grad);
    p.fillRect(0, 0, w, h, fill);

    if (m_border) {
        // One line all round: the light side up and left, the dark side down and right.
        p.setPen(m_light);
        p.drawLine(0, 0, w - 1, 0);
        p.drawLine(0, 0, 0, h - 1);
        // The dark lines come second and so own the top right and bottom left corner pixels, which
        // both colours touch.
        p.setPen(m_dark);
        p.drawLine(0, h - 1, w - 1, h - 1);
        p.drawLine(w - 1, 0, w - 1, h - 1);
    }
}

void TXiPanel::paintEvent(QPaintEvent *)
{
    if (!fitsPixelRatio(m_cache, this))
        rebuild();
    QPainter p(this);
    p.drawImage(0, 0, m_cache);
    if (hasFocus()) {
        // Drawn inside the panel's own edge so neighbouring tiles never cover it.
        p.save();
        p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // A one-pixel outline reaches one pixel past the rectangle's width. In a panel 100 wide
        // the rectangle starts at 1 with width 97, so the frame covers columns 1 to 98 and leaves
        // 0 and 99 free.
        p.drawRect(rect().adjusted(1, 1, -2, -2));
        p.restore();
    }
    QRect area = rect().adjusted(CaptionMargin, 0, -CaptionMargin, 0);
    if (m_mark.isValid()) {
        // The mark and the caption are centred together, the mark on the left.
        const int room = qMax(0, area.width() - StateMarkDiameter - MarkGap);
        // Measures the caption as it will look after eliding, so a shortened text is centred by
        // its visible width.
        const int textWidth = m_caption.isEmpty()
            ? 0
            : qMin(room, fontMetrics().horizontalAdvance(
                             fontMetrics().elidedText(m_caption, Qt::ElideRight, room)));
        // The gap counts only when there is text; a mark without a caption is centred alone.
        const int used = StateMarkDiameter + (textWidth > 0 ? MarkGap + textWidth : 0);
        const int left = area.left() + qMax(0, (area.width() - used) / 2);
        paintStateMark(p,
                       QRectF(left, (height() - StateMarkDiameter) / 2.0, StateMarkDiameter,
                              StateMarkDiameter),
                       m_mark);
        // The area is exactly as wide as the text, so the centred drawing below puts the caption
        // right after the gap.
        area = QRect(left + StateMarkDiameter + MarkGap, 0, textWidth, height());
    }
    // Leaving only here lets a panel without a caption still show its mark.
    if (m_caption.isEmpty())
        return;
    QColor text(DarkCaption);
    if (!isEnabled())
        text = QColor(DisabledCaption);
    else if (qGray(midColor(m_face, m_grad).rgb()) < DarkBackgroundGray)
        text = QColor(LightCaption);
    p.setPen(text);
    p.drawText(area, Qt::AlignCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(m_caption, Qt::ElideRight, area.width()));
}

void TXiPanel::resizeEvent(QResizeEvent *event)
{
    m_cache = QImage();
    QWidget::resizeEvent(event);
}

void TXiPanel::mousePressEvent(QMouseEvent *event)
{
    // Taking the press is what brings the matching release back here.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void TXiPanel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Only a panel reachable with Tab reacts; for others the key goes on to QWidget, which
        // leaves it to the parent.
        if (focusPolicy() & Qt::TabFocus) {
            event->accept();
            emit clicked();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void TXiPanel::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void TXiPanel::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

void TXiPanel::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the panel emits nothing, so dragging off cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
