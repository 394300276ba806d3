/*
 * Draws a one-line key: for each table entry a filled square in the status colour, then its text.
 * sizeHint() and paintEvent() walk the same table with the same gaps, so a change to the layout in
 * one has to be made in the other, or the last text may be cut.
 */
#include "gui/history/StateLegend.h"

#include "gui/history/HistoryColors.h"

#include <QPainter>

namespace {

constexpr int Swatch = 10;
constexpr int Gap = 4;
constexpr int Spacing = 14;

struct Entry {
    ServerStatus status;
    const char *text;
};

constexpr Entry Entries[] = {
    {ServerStatus::Online, "online"},
    {ServerStatus::Offline, "offline"},
    {ServerStatus::Unreachable, "panel error or unreachable"},
    {ServerStatus::Unknown, "unknown or paused"},
};

}  // namespace

StateLegend::StateLegend(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize StateLegend::sizeHint() const
{
    int width = 0;
    // The Spacing after the last entry is counted as well, so the hint is 14 pixels wider than
    // what is drawn.
    for (const Entry &entry : Entries)
        width +=
            Swatch + Gap + fontMetrics().horizontalAdvance(QLatin1String(entry.text)) + Spacing;
    return {width, fontMetrics().height()};
}

void StateLegend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    int x = 0;
    const int top = (height() - Swatch) / 2;
    for (const Entry &entry : Entries) {
        painter.fillRect(x, top, Swatch, Swatch, HistoryColors::of(entry.status));
        x += Swatch + Gap;
        const QString text = QLatin1String(entry.text);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
        x += fontMetrics().horizontalAdvance(text) + Spacing;
    }
}
