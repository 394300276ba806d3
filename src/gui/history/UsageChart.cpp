/*
 * Reduces usage points to one set of values per pixel column and draws them into a cached image.
 * setPoints(), setThreshold() and resizeEvent() call rebuild(), which scales by m_top, so
 * setPoints() works out the scale before it calls it. paintEvent() puts the title, summary, scale
 * texts and frame around the finished image. plotRect() gives both the image's size and its place
 * in the widget.
 */
#include "gui/history/UsageChart.h"

#include "util/MyStrings.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int ChartHeight = 110;
// On a small screen the charts give up height before the window runs off it.
constexpr int SmallestChartHeight = 64;
constexpr int TitleHeight = 18;
constexpr int LeftMargin = 84;
constexpr int RightMargin = 4;
constexpr QRgb Background = qRgb(252, 252, 252);
constexpr QRgb GridColor = qRgb(225, 225, 225);
constexpr QRgb FrameColor = qRgb(150, 150, 150);
constexpr QRgb LineColor = qRgb(0, 102, 204);
constexpr QRgb BandColor = qRgb(182, 212, 242);
constexpr QRgb QuotaColor = qRgb(200, 60, 60);
constexpr QRgb ThresholdColor = qRgb(176, 0, 0);
constexpr QRgb TextColor = qRgb(40, 40, 40);

QString sizeText(double bytes)
{
    // Clamped before the cast, because converting a double outside the range of qint64 is
    // undefined; 9.0e18 lies below its largest value of about 9.22e18.
    return QString::fromLatin1(SizeToStr(qint64(std::clamp(bytes, 0.0, 9.0e18))));
}

}  // namespace

UsageChart::UsageChart(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize UsageChart::sizeHint() const
{
    return {600, ChartHeight};
}

QSize UsageChart::minimumSizeHint() const
{
    return {LeftMargin + RightMargin + 100, SmallestChartHeight};
}

void UsageChart::setPoints(const QList<Point> &points, qint64 fromMs, qint64 toMs)
{
    m_points = points;
    m_fromMs = fromMs;
    m_toMs = toMs;
    m_summary.clear();
    if (!points.isEmpty()) {
        // Last in list order, so the points have to come oldest first for the summary to give the
        // latest figure.
        const Point &last = points.constLast();
        m_summary = last.quota > 0
                        ? sizeText(last.avg) + QStringLiteral(" of ") + sizeText(last.quota)
                        : sizeText(last.avg);
    }
    // The scale reaches the highest value or quota in the range, so the quota line shows.
    m_top = 0;
    for (const Point &point : points)
        m_top = std::max({m_top, point.max, point.quota});
    rebuild();
    update();
}

void UsageChart::setThreshold(std::optional<int> percent)
{
    if (m_threshold == percent)
        return;
    m_threshold = percent;
    rebuild();
    update();
}

QRect UsageChart::plotRect() const
{
    // Never smaller than 1 by 1: rebuild() needs an image it can paint on and at least one column
    // to clamp to.
    return QRect(LeftMargin, TitleHeight, std::max(1, width() - LeftMargin - RightMargin),
                 std::max(1, height() - TitleHeight - 1));
}

void UsageChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rebuild();
}

void UsageChart::rebuild()
{
    const QRect plot = plotRect();
    m_image = QImage(plot.size(), QImage::Format_RGB32);
    m_image.fill(QColor(Background));
    QPainter painter(&m_image);
    const int w = m_image.width();
    const int h = m_image.height();
    painter.setPen(QColor(GridColor));
    // Three lines at the quarters of the height: with h = 91 they lie at rows 22, 45 and 68.
    for (int i = 1; i < 4; ++i)
        painter.drawLine(0, h * i / 4, w, h * i / 4);
    // m_top is the divisor of the scale below, so without a positive one the image keeps just the
    // grid.
    if (m_points.isEmpty() || m_top <= 0)
        return;

    // Each pixel column takes the lowest, mean and highest of the points that fall in it.
    const double span = double(std::max<qint64>(1, m_toMs - m_fromMs));
    // A count of 0 marks a column without data. min starts at the largest double so the first
    // point replaces it.
    struct Column {
        double min = std::numeric_limits<double>::max();
        double max = 0;
        double sum = 0;
        int count = 0;
        double quota = 0;
    };
    QList<Column> columns(w);
    for (const Point &point : m_points) {
        // With 3,600,000 ms over 600 columns, a point at 60,000 lasting 60,000 ms fills columns 10
        // to 19 and the next starts at 20. The lower bound of first for last gives even a point
        // shorter than a column one column of its own.
        const int first = std::clamp(int(double(point.atMs - m_fromMs) * w / span), 0, w - 1);
        const int last = std::clamp(
            int(double(point.atMs + point.lengthMs - 1 - m_fromMs) * w / span), first, w - 1);
        for (int x = first; x <= last; ++x) {
            Column &column = columns[x];
            column.min = std::min(column.min, point.min);
            column.max = std::max(column.max, point.max);
            // Each point counts once in a column's mean, whatever its length.
            column.sum += point.avg;
            ++column.count;
            column.quota = std::max(column.quota, point.quota);
        }
    }
    // Rows count downwards: 0 goes to the bottom row h - 1 and m_top to row 1. With h = 91, half
    // of m_top gives 90 - round(44.5) = 45.
    const auto y = [&](double value) { return h - 1 - int(std::round(value / m_top * (h - 2))); };
    // The band is made of lines one pixel wide side by side; smoothing could blend their edges. It
    // is drawn first so that the other lines lie on top of it.
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int x = 0; x < w; ++x) {
        const Column &column = columns[x];
        if (!column.count)
            continue;
        painter.setPen(QColor(BandColor));
        painter.drawLine(x, y(column.min), x, y(column.max));
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen line(QColor(LineColor), 1.5);
    QPen quota(QColor(QuotaColor), 1, Qt::DashLine);
    QPainterPath avgPath;
    QPainterPath quotaPath;
    QPainterPath thresholdPath;
    // These tell whether the previous column had a point to join to; false makes the next one
    // start a new piece of the path.
    bool inAvg = false;
    bool inQuota = false;
    // A threshold past 100 % of the quota would lie above the scale; it is drawn at its edge.
    const double thresholdShare = m_threshold ? std::min(*m_threshold, 100) / 100.0 : 0.0;
    for (int x = 0; x < w; ++x) {
        const Column &column = columns[x];
        if (!column.count) {
            // A column without data breaks the lines, so a gap in the records is not bridged.
            inAvg = inQuota = false;
            continue;
        }
        const QPointF at(x, y(column.sum / column.count));
        inAvg ? avgPath.lineTo(at) : avgPath.moveTo(at);
        inAvg = true;
        // An unknown quota breaks the quota and threshold lines, while the mean runs on.
        if (column.quota > 0) {
            const QPointF q(x, y(column.quota));
            inQuota ? quotaPath.lineTo(q) : quotaPath.moveTo(q);
            if (m_threshold) {
                // With a quota of 50 GB and a threshold of 80, the dotted line lies at 40 GB in
                // this column; it follows the quota where that changes.
                const QPointF t(x, y(column.quota * thresholdShare));
                inQuota ? thresholdPath.lineTo(t) : thresholdPath.moveTo(t);
            }
            // Set only after both paths have read it. Set earlier, the threshold's first point
            // would be joined by a line from the path's origin instead of starting there.
            inQuota = true;
        } else {
            inQuota = false;
        }
    }
    painter.strokePath(quotaPath, quota);
    // Crisp, so its dots keep their colour beside the quota's dashes.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.strokePath(thresholdPath, QPen(QColor(ThresholdColor), 1, Qt::DotLine));
    // Stroked last, so the mean stays visible where it crosses the quota or threshold.
    painter.strokePath(avgPath, line);
}

void UsageChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect plot = plotRect();
    painter.setPen(QColor(TextColor));
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.drawText(QRect(0, 0, width(), TitleHeight), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    painter.setFont(font());
    if (!m_summary.isEmpty())
        painter.drawText(QRect(LeftMargin, 0, plot.width(), TitleHeight),
                         Qt::AlignRight | Qt::AlignVCenter, m_summary);
    if (m_top > 0) {
        painter.drawText(QRect(0, plot.top(), LeftMargin - 4, 16), Qt::AlignRight | Qt::AlignTop,
                         sizeText(m_top));
        painter.drawText(QRect(0, plot.bottom() - 16, LeftMargin - 4, 16),
                         Qt::AlignRight | Qt::AlignBottom, QStringLiteral("0"));
    }
    painter.drawImage(plot.topLeft(), m_image);
    painter.setPen(QColor(FrameColor));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so it is shrunk
    // to lie on the image's own edge.
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
}
