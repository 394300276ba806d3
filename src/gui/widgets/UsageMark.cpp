/*
 * Paints a small triangle that is shown only while there are words to explain it.
 */
#include "gui/widgets/UsageMark.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor MarkColor(176, 0, 0);

}  // namespace

UsageMark::UsageMark(QWidget *parent) : QWidget(parent)
{
    setFixedSize(Side, Side);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

void UsageMark::setThreshold(const QString &text)
{
    // Setting the same words again would tell screen readers of a new name each time the figure is
    // refreshed.
    if (toolTip() != text) {
        setToolTip(text);
        setAccessibleName(text);
    }
    setVisible(!text.isEmpty());
}

void UsageMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    // Half a pixel stays free around the shape, so its smoothed edges are not cut off.
    triangle.moveTo(width() / 2.0, 0.5);
    triangle.lineTo(width() - 0.5, height() - 0.5);
    triangle.lineTo(0.5, height() - 0.5);
    triangle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(MarkColor);
    painter.drawPath(triangle);
}
