/*
 * Turns a history view into CSV text by making one line per state change and per rollup row, each
 * with a sort key, then sorting them together under one header. Both kinds share the same 22
 * columns, so the header, the order in which cells are appended and the padding count have to
 * change together.
 */
#include "storage/history/HistoryCsv.h"

#include "util/Csv.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>

namespace {

constexpr char Header[] =
    "time,record,state,previous state,reason,polls,online %,"
    "latency ms,latency min ms,latency max ms,"
    "disk used KiB,disk used min KiB,disk used max KiB,disk total bytes,"
    "memory used KiB,memory used min KiB,memory used max KiB,memory total bytes,"
    "bandwidth used KiB,bandwidth used min KiB,bandwidth used max KiB,bandwidth total bytes";

QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString cell(const QString &text)
{
    return csvField(text);
}

QString number(qint64 value)
{
    return QString::number(value);
}

// Unknown figures become three empty cells, which keeps the columns aligned and does not pass off
// a missing value as 0.
QStringList figureCells(const FigureSpan &span, bool known)
{
    if (!known)
        return {QString(), QString(), QString()};
    return {number(span.avg), number(span.min()), number(span.max())};
}

struct Line {
    qint64 atMs;
    int order;  // changes before the row of the same moment
    QString text;
};

}  // namespace

QByteArray historyCsv(const HistoryView &view)
{
    QList<Line> lines;
    for (const StateChange &change : view.changes) {
        QStringList cells = {isoTime(change.atMs), QStringLiteral("state change"),
                             statusWord(change.to), statusWord(change.from), cell(change.reason)};
        if (change.folded) {
            // Changes folded into one row: how many, until when, and the time online in it.
            const FoldedChanges &folded = *change.folded;
            cells[1] = QStringLiteral("%1 state changes until %2")
                           .arg(folded.changes)
                           .arg(isoTime(folded.untilMs));
            // The empty polls cell puts the online share in the seventh column: 45000 ms online of
            // 60000 counted gives 75.00. With nothing counted it stays blank, which also avoids
            // dividing by zero.
            cells.append(QString());
            cells.append(folded.countedMs > 0 ? QString::number(
                             double(folded.onlineMs) * 100.0 / double(folded.countedMs), 'f', 2)
                                              : QString());
        }
        while (cells.size() < 22)
            cells.append(QString());
        lines.append({change.atMs, 0, cells.join(QLatin1Char(','))});
    }
    const QString kind =
        view.resolution == Resolution::Minute ? QStringLiteral("minute") : QStringLiteral("hour");
    for (const RollupRow &row : view.rows) {
        const qint64 startMs = periodStartMs(row.period, view.resolution);
        // Takes the quota as of the period's last minute; without the - 1 it would be that of the
        // next period's first minute. An hour row thus uses its sixtieth minute.
        const QuotaChange quota = quotaAt(
            view.quotas, periodOf(startMs + periodMs(view.resolution) - 1, Resolution::Minute));
        // Usage and quota cells depend on figured(), latency on timed, so a row can show one
        // without the other.
        const bool figured = row.figured() > 0;
        QStringList cells = {isoTime(startMs),
                             kind,
                             QString(),
                             QString(),
                             QString(),
                             number(row.polls),
                             row.polls ? QString::number(row.onlineFraction() * 100.0, 'f', 2)
                                       : QString()};
        cells += figureCells(row.latency, row.timed > 0);
        cells += figureCells(row.disk, figured);
        cells.append(figured ? QString::number(quota.disk) : QString());
        cells += figureCells(row.memory, figured);
        cells.append(figured ? QString::number(quota.memory) : QString());
        cells += figureCells(row.bandwidth, figured);
        cells.append(figured ? QString::number(quota.bandwidth) : QString());
        lines.append({startMs, 1, cells.join(QLatin1Char(','))});
    }
    // At an equal time the order field puts a change (0) before the row starting then (1), and the
    // stable sort keeps changes of the same moment in the view's order.
    std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) {
        return a.atMs != b.atMs ? a.atMs < b.atMs : a.order < b.order;
    });
    QByteArray csv = QByteArray(Header) + "\r\n";
    for (const Line &line : lines)
        csv += line.text.toUtf8() + "\r\n";
    return csv;
}
