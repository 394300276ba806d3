/*
 * Turns time spans into one status per pixel column and paints them as a framed band. setSpans()
 * and resizeEvent() both call rebuild(), which fills m_columns and draws m_image from it.
 * paintEvent() copies that image and statusAt() reads the same columns, so the status reported for
 * a pixel is the one drawn there.
 */
#include "gui/history/StateTimeline.h"

#include "gui/history/HistoryColors.h"

#include <QPainter>
#include <algorithm>

namespace {

constexpr int BandHeight = 22;
constexpr int Margin = 1;
constexpr QRgb FrameColor = qRgb(150, 150, 150);

}  // namespace

StateTimeline::StateTimeline(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize StateTimeline::sizeHint() const
{
    return {600, BandHeight + 2 * Margin};
}

void StateTimeline::setSpans(const QList<StateSpan> &spans, qint64 fromMs, qint64 toMs)
{
    m_spans = spans;
    m_fromMs = fromMs;
    m_toMs = toMs;
    rebuild();
    update();
}

ServerStatus StateTimeline::statusAt(int x) const
{
    const int column = x - bandRect().left();
    if (column < 0 || column >= m_columns.size())
        return ServerStatus::Unknown;
    return m_columns.at(column);
}

QRect StateTimeline::bandRect() const
{
    return rect().adjusted(Margin, Margin, -Margin, -Margin);
}

void StateTimeline::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rebuild();
}

void StateTimeline::rebuild()
{
    const QRect band = bandRect();
    const int width = std::max(0, band.width());
    m_columns = QList<ServerStatus>(width, ServerStatus::Unknown);
    // Where spans share a column the greater weight wins, and on a tie the span earlier in the
    // list stays. Starting at -1 lets even a weight of 0 replace the initial Unknown.
    QList<int> weights(width, -1);
    // At least 1, so an empty range does not divide by zero.
    const double span = double(std::max<qint64>(1, m_toMs - m_fromMs));
    for (const StateSpan &s : m_spans) {
        const int first = std::clamp(int(double(s.fromMs - m_fromMs) * width / span), 0, width);
        // The end is exclusive: with a range of 0 to 1000 ms over 100 columns, a span of 0 to 500
        // ends in column 49 and one from 500 starts in column 50.
        const int last =
            std::clamp(int(double(s.toMs - m_fromMs - 1) * width / span), 0, width - 1);
        const int weight = HistoryColors::weight(s.status);
        for (int x = first; x <= last && x < width; ++x) {
            if (weight > weights[x]) {
                weights[x] = weight;
                m_columns[x] = s.status;
            }
        }
    }
    m_image = QImage(std::max(1, width), std::max(1, band.height()), QImage::Format_RGB32);
    QPainter painter(&m_image);
    for (int x = 0; x < width; ++x) {
        painter.setPen(HistoryColors::of(m_columns[x]));
        painter.drawLine(x, 0, x, m_image.height() - 1);
    }
}

void StateTimeline::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect band = bandRect();
    painter.drawImage(band.topLeft(), m_image);
    painter.setPen(QColor(FrameColor));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
