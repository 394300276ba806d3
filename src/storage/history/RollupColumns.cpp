#include "storage/history/RollupColumns.h"

#include "storage/history/SqliteStatement.h"

#include <array>

namespace RollupColumns {

namespace {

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
    row.polls = int(statement.int64(i++));
    row.notOnline = int(statement.int64(i++));
    row.unfigured = int(statement.int64(i++));
    row.timed = row.polls - int(statement.int64(i++));
    for (FigureSpan *span : spans(row)) {
        span->avg = statement.int64(i++);
        span->minDelta = statement.int64(i++);
        span->maxDelta = statement.int64(i++);
    }
    return row;
}

}  // namespace RollupColumns
