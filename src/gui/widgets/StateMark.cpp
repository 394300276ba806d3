#include "gui/widgets/StateMark.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace {

// A darker ring keeps the mark visible on a tile of the same colour (a red mark on a red tile).
constexpr int RingDarkness = 170;  // QColor::darker factor
constexpr qreal RingWidthShare = 0.15;
constexpr int MenuIconSides[] = {16, 32};
constexpr qreal MenuMarkShare = 0.6;  // the mark fills this part of a menu icon

}  // namespace

void paintStateMark(QPainter &painter, const QRectF &area, const QColor &color)
{
    const qreal side = qMin(area.width(), area.height());
    const qreal ring = qMax<qreal>(1.0, side * RingWidthShare);
    const QRectF circle(area.center().x() - side / 2 + ring / 2,
                        area.center().y() - side / 2 + ring / 2, side - ring, side - ring);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color.darker(RingDarkness), ring));
    painter.setBrush(color);
    painter.drawEllipse(circle);
    painter.restore();
}

QIcon stateMarkIcon(const QColor &color)
{
    QIcon icon;
    for (const int side : MenuIconSides) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const qreal mark = side * MenuMarkShare;
        paintStateMark(painter, QRectF((side - mark) / 2, (side - mark) / 2, mark, mark), color);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
