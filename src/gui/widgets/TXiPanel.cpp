#include "gui/widgets/TXiPanel.h"

#include "gui/widgets/PixelImage.h"
#include "gui/widgets/StateMark.h"
#include "gui/widgets/WindowsColors.h"
#include "gui/widgets/WidgetAccessibility.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace {

constexpr QRgb DarkCaption = qRgb(0, 0, 0);
constexpr QRgb LightCaption = qRgb(255, 255, 255);
constexpr QRgb DisabledCaption = qRgb(128, 128, 128);
// Below this grey level the middle of the gradient is too dark for a black caption.
constexpr int DarkBackgroundGray = 110;
constexpr int CaptionMargin = 2;
constexpr int MarkGap = 4;  // between the state mark and the caption

QColor midColor(const QColor &a, const QColor &b)
{
    return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

}  // namespace

TXiPanel::TXiPanel(QWidget *parent)
    : QWidget(parent),
      m_face(Colors::SilverFace),
      m_grad(Colors::SilverGrad),
      m_light(Colors::SilverLight),
      m_dark(Colors::SilverDark)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    installWidgetAccessibility();
}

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
    m_cache = QImage();
    update();
    // Screen readers keep what they read of a tile; a tile that joins or leaves the selection
    // tells them so, which is the event that carries its new state to them.
    if (isTile()) {
        QAccessibleEvent event(this, on ? QAccessible::SelectionAdd : QAccessible::SelectionRemove);
        QAccessible::updateAccessibility(&event);
    }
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
        p.drawRect(rect().adjusted(1, 1, -2, -2));
        p.restore();
    }
    const CaptionPlace place = captionPlace();
    if (!place.mark.isEmpty())
        paintStateMark(p, place.mark, m_mark);
    if (place.text.isEmpty())
        return;
    QColor text(DarkCaption);
    if (!isEnabled())
        text = QColor(DisabledCaption);
    else if (qGray(midColor(m_face, m_grad).rgb()) < DarkBackgroundGray)
        text = QColor(LightCaption);
    p.setPen(text);
    // Already cut to the room it has: drawn as it is, never cut a second time.
    p.drawText(place.textArea, place.alignment | Qt::AlignVCenter | Qt::TextSingleLine, place.text);
}

TXiPanel::CaptionPlace TXiPanel::captionPlace() const
{
    const QRect area = rect().adjusted(CaptionMargin, 0, -CaptionMargin, 0);
    const int markWidth = m_mark.isValid() ? StateMarkDiameter + MarkGap : 0;
    const int room = qMax(0, area.width() - markWidth);
    CaptionPlace place;
    if (!m_caption.isEmpty())
        place.text = fontMetrics().elidedText(m_caption, Qt::ElideRight, room);
    if (!m_mark.isValid()) {
        place.textArea = area;
        place.alignment = Qt::AlignHCenter;
        return place;
    }
    // The mark and the caption are centred together, the mark on the left. The caption's
    // width is rounded up, so the centring never leaves it less room than it needs.
    const int textWidth =
        place.text.isEmpty()
            ? 0
            : qMin(room, qCeil(QFontMetricsF(font()).horizontalAdvance(place.text)));
    const int used = StateMarkDiameter + (textWidth > 0 ? MarkGap + textWidth : 0);
    const int left = area.left() + qMax(0, (area.width() - used) / 2);
    place.mark =
        QRectF(left, (height() - StateMarkDiameter) / 2.0, StateMarkDiameter, StateMarkDiameter);
    place.textArea = QRect(QPoint(left + markWidth, 0), QPoint(area.right(), height() - 1));
    place.alignment = Qt::AlignLeft;
    return place;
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
        if (isTile()) {
            event->accept();
            click();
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
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
