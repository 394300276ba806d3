#include "storage/history/RollupColumns.h"

#include "storage/history/SqliteStatement.h"

#include <algorithm>
#include <array>

namespace RollupColumns {

namespace {

// Far more than any minute or hour holds (a poll a second is 3,600 an hour), and small enough
// that the polls of many such rows add up without overflow.
constexpr qint64 MaxPolls = 10'000'000;

std::array<FigureSpan *, 4> spans(RollupRow &row)
{
    return {&row.latency, &row.disk, &row.memory, &row.bandwidth};
}

}  // namespace

void bind(SqliteStatement &statement, int firstParameter, const RollupRow &row)
{
    int i = firstParameter;
    statement.bind(i++, row.polls);
    statement.bind(i++, row.notOnline);
    statement.bind(i++, row.unfigured);
    statement.bind(i++, row.polls - row.timed);
    RollupRow copy = row;
    for (const FigureSpan *span : spans(copy)) {
        statement.bind(i++, span->avg);
        statement.bind(i++, span->minDelta);
        statement.bind(i++, span->maxDelta);
    }
}

RollupRow read(const SqliteStatement &statement, int firstColumn, qint64 period)
{
    RollupRow row;
    row.period = period;
    int i = firstColumn;
    // The file may come from anywhere: counts stay within what sums of an hour can hold.
    const auto count = [&](qint64 most) {
        return int(std::clamp<qint64>(statement.int64(i++), 0, most));
    };
    row.polls = count(MaxPolls);
    row.notOnline = count(row.polls);
    row.unfigured = count(row.polls);
    row.timed = row.polls - count(row.polls);
    for (FigureSpan *span : spans(row)) {
        span->avg = statement.int64(i++);
        span->minDelta = statement.int64(i++);
        span->maxDelta = statement.int64(i++);
    }
    return row;
}

}  // namespace RollupColumns
