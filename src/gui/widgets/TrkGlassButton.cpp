/*
 * Draws a glass-like button in two layers: a cached image holds the body, gloss and frame, and
 * each paint adds the picture, the caption and the focus ring over it. The look is worked out anew
 * at each paint from the enabled, pressed, latched and hover states, so hover and latch changes
 * only set a flag and ask for a repaint. The cached image is rebuilt when the look, the size or
 * the pixel ratio no longer matches.
 */
#include "gui/widgets/TrkGlassButton.h"

#include "gui/widgets/Fonts.h"
#include "gui/widgets/PixelImage.h"
#include "gui/widgets/ToolbarImages.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// The glass body is dark so that the white caption reads on it; the gloss is the white base
// colour laid over its upper half.
constexpr QRgb GlossColor = qRgb(255, 255, 255);  // clWhite
constexpr QRgb FrameColor = qRgb(48, 48, 48);     // 3158064
constexpr QRgb PressedColor = qRgb(35, 35, 35);   // 2302755
constexpr QRgb BodyTop = qRgb(86, 94, 108);
constexpr QRgb BodyBottom = qRgb(50, 56, 66);
constexpr QRgb HoverBodyTop = qRgb(110, 122, 140);
constexpr QRgb HoverBodyBottom = qRgb(64, 74, 88);
constexpr QRgb HoverLight = qRgb(140, 200, 255);
constexpr QRgb DisabledBodyTop = qRgb(156, 158, 162);
constexpr QRgb DisabledBodyBottom = qRgb(128, 130, 134);
constexpr QRgb DisabledFrame = qRgb(110, 110, 110);
constexpr QRgb TextColor = qRgb(255, 255, 255);
constexpr QRgb DisabledTextColor = qRgb(214, 214, 214);
constexpr int GlossLevel = 37;  // opacity of the gloss at its top edge, in percent
constexpr int PressedGlossLevel = 12;
constexpr int LightHeight = 27;  // height of the hover light rising from the bottom, in percent
constexpr qreal CornerRadius = 3.0;
constexpr int FontPixels = 12;
constexpr int ImageSide = 16;
constexpr int Padding = 5;
constexpr int ImageTextGap = 4;
constexpr int DefaultHeight = 26;
constexpr qreal DisabledImageOpacity = 0.45;

// Takes 0 to 100 percent and scales it to Qt's 0 to 255 in whole numbers: 37 percent becomes 9435
// / 100 = 94.
QColor withAlpha(QRgb rgb, int percent)
{
    QColor color(rgb);
    color.setAlpha(percent * 255 / 100);
    return color;
}

}  // namespace

TrkGlassButton::TrkGlassButton(QWidget *parent) : QAbstractButton(parent)
{
    setFont(segoeUiFont(FontPixels));
    // Tab reaches the button, while a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
}

void TrkGlassButton::setDownState(bool down)
{
    if (m_latchedDown == down)
        return;
    m_latchedDown = down;
    update();
}

void TrkGlassButton::setImageIndex(int index)
{
    // Indexes outside the list are stored as -1, so m_imageIndex >= 0 is enough elsewhere to know
    // that there is a picture.
    const int valid = (index >= 0 && index < ToolbarImageCount) ? index : -1;
    if (m_imageIndex == valid)
        return;
    m_imageIndex = valid;
    // The size hint counts the picture, so the layout has to ask for it again.
    updateGeometry();
    update();
}

void TrkGlassButton::setTextCentered(bool centered)
{
    if (m_textCentered == centered)
        return;
    m_textCentered = centered;
    update();
}

// A picture with a caption 40 pixels wide asks for 10 + 16 + 4 + 40 = 70 pixels; a picture alone
// asks for 26, and an empty button still gets 25.
QSize TrkGlassButton::sizeHint() const
{
    int width = 2 * Padding;
    const int textWidth = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text());
    if (m_imageIndex >= 0)
        width += ImageSide + (textWidth > 0 ? ImageTextGap : 0);
    width += textWidth;
    return {qMax(width, DefaultHeight - 1), DefaultHeight};
}

// Leaves room for the picture but not for the caption, which is cut when a layout squeezes the
// button.
QSize TrkGlassButton::minimumSizeHint() const
{
    return {ImageSide + 2 * Padding, ImageSide + 4};
}

// The order decides: disabled wins over pressed, and pressed over hover, so a latched button keeps
// its pressed look under the pointer.
TrkGlassButton::Look TrkGlassButton::currentLook() const
{
    if (!isEnabled())
        return Look::Disabled;
    if (isDown() || m_latchedDown)
        return Look::Pressed;
    if (m_hover)
        return Look::Hover;
    return Look::Normal;
}

void TrkGlassButton::rebuild(Look look)
{
    // Starts out transparent so that the corners outside the rounded shape stay clear.
    m_cache = pixelImage(this, size(), QImage::Format_ARGB32_Premultiplied, Qt::transparent);
    m_cacheLook = look;

    // The half pixel puts the one-pixel frame on pixel centres, which keeps its straight edges
    // sharp and inside the widget.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outer, CornerRadius, CornerRadius);
    const qreal h = height();

    QPainter p(&m_cache);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(shape);

    QLinearGradient body(0, 0, 0, h);
    switch (look) {
    case Look::Normal:
        body.setColorAt(0, QColor(BodyTop));
        body.setColorAt(1, QColor(BodyBottom));
        break;
    case Look::Hover:
        body.setColorAt(0, QColor(HoverBodyTop));
        body.setColorAt(1, QColor(HoverBodyBottom));
        break;
    case Look::Pressed:
        body.setColorAt(0, QColor(PressedColor));
        body.setColorAt(1, QColor(PressedColor));
        break;
    case Look::Disabled:
        body.setColorAt(0, QColor(DisabledBodyTop));
        body.setColorAt(1, QColor(DisabledBodyBottom));
        break;
    }
    p.fillRect(rect(), body);

    if (look == Look::Hover) {
        // At a height of 26 the light starts at 26 * 73 / 100 = 18.98 and grows from clear to 45
        // percent at the bottom edge.
        const qreal lightTop = h * (100 - LightHeight) / 100.0;
        QLinearGradient light(0, lightTop, 0, h);
        light.setColorAt(0, withAlpha(HoverLight, 0));
        light.setColorAt(1, withAlpha(HoverLight, 45));
        p.fillRect(QRectF(0, lightTop, width(), h - lightTop), light);
    }
    if (look == Look::Pressed) {
        // A short shade under the top edge makes the button look pushed in.
        QLinearGradient shade(0, 0, 0, 4);
        shade.setColorAt(0, QColor(0, 0, 0, 110));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(QRectF(0, 0, width(), 4), shade);
    }

    // The gloss fades to a third of its level at mid-height, in whole percents: 37 to 12, or 12 to
    // 4 when pressed.
    const int level = look == Look::Pressed ? PressedGlossLevel : GlossLevel;
    const qreal glossBottom = h / 2.0;
    QLinearGradient gloss(0, 0, 0, glossBottom);
    gloss.setColorAt(0, withAlpha(GlossColor, level));
    gloss.setColorAt(1, withAlpha(GlossColor, level / 3));
    QPainterPath glossShape;
    glossShape.addRoundedRect(QRectF(1, 1, width() - 2.0, glossBottom - 1), CornerRadius - 1,
                              CornerRadius - 1);
    p.fillPath(glossShape, gloss);

    // The clip follows the middle of the frame line and would cut off its outer half, so it is
    // lifted before the outlines are drawn.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    if (look != Look::Pressed && look != Look::Disabled) {
        // A faint inner rim catches the light like the edge of glass.
        p.setPen(QPen(withAlpha(GlossColor, 18), 1));
        p.drawRoundedRect(outer.adjusted(1, 1, -1, -1), CornerRadius - 1, CornerRadius - 1);
    }
    p.setPen(QPen(QColor(look == Look::Disabled ? DisabledFrame : FrameColor), 1));
    p.drawRoundedRect(outer, CornerRadius, CornerRadius);
}

void TrkGlassButton::paintEvent(QPaintEvent *)
{
    const Look look = currentLook();
    // The cached image counts device pixels, so the widget's size is scaled before the comparison:
    // 100 x 26 at a ratio of 2 needs 200 x 52.
    if (look != m_cacheLook || !fitsPixelRatio(m_cache, this)
        || m_cache.size() != size() * m_cache.devicePixelRatio())
        rebuild(look);

    QPainter p(this);
    p.drawImage(0, 0, m_cache);

    const bool pressed = look == Look::Pressed;
    // The picture and the caption move one pixel right and down together with the pressed look;
    // the cached body stays in place.
    const int shift = pressed ? 1 : 0;
    const QPixmap image = toolbarImage(m_imageIndex);
    const QString caption = text();
    if (!image.isNull()) {
        p.save();
        if (look == Look::Disabled)
            p.setOpacity(DisabledImageOpacity);
        p.drawPixmap(contentLeft() + shift, (height() - ImageSide) / 2 + shift, image);
        p.restore();
    }
    if (!caption.isEmpty()) {
        p.setPen(QColor(look == Look::Disabled ? DisabledTextColor : TextColor));
        const QRect textRect = textArea().translated(shift, shift);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fontMetrics().elidedText(caption, Qt::ElideRight, textRect.width()));
    }
    if (hasFocus() && m_keyboardFocus) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withAlpha(GlossColor, 70), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 2, 2);
    }
}

// With a width of 100, a picture and a caption of 40 pixels, the content is 60 wide and starts at
// 20 when centred, else at 5. Content that is too wide starts at the padding, so that the caption
// loses its end and not its beginning. A picture alone may go into the padding to stay in the
// middle: a width of 24 puts it at 4.
int TrkGlassButton::contentLeft() const
{
    const QString caption = text();
    const int textWidth = caption.isEmpty() ? 0 : fontMetrics().horizontalAdvance(caption);
    const int imageWidth = m_imageIndex >= 0 ? ImageSide : 0;
    const int gap = (imageWidth > 0 && textWidth > 0) ? ImageTextGap : 0;
    const int contentWidth = imageWidth + gap + textWidth;
    if (caption.isEmpty() && contentWidth > width() - 2 * Padding)
        return (width() - contentWidth) / 2;
    if (m_textCentered || caption.isEmpty())
        return qMax(Padding, (width() - contentWidth) / 2);
    return Padding;
}

// The right margin is half the padding, 2 pixels in whole numbers. A picture at 5 in a button 100
// wide puts the caption at 25 with 73 pixels of room.
QRect TrkGlassButton::textArea() const
{
    int left = contentLeft();
    if (m_imageIndex >= 0)
        left += ImageSide + ImageTextGap;
    return QRect(left, 0, width() - left - Padding / 2, height());
}

// Counts from the leftmost place the content can take beside a caption, so the result depends on
// neither the caption's length nor the centring, unlike the width of textArea().
int TrkGlassButton::captionRoom() const
{
    const int image = m_imageIndex >= 0 ? ImageSide + ImageTextGap : 0;
    return width() - Padding - image - Padding / 2;
}

void TrkGlassButton::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TrkGlassButton::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// Focus that comes from code or from the window becoming active again has another reason and shows
// no ring. The flag is set before the base class handles the event and asks for the repaint.
void TrkGlassButton::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason reason = event->reason();
    m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                      || reason == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(event);
}

void TrkGlassButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}
