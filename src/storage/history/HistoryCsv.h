#pragma once

#include "storage/history/HistoryView.h"

#include <QByteArray>

// A server's history over the range of a view as CSV (RFC 4180: comma separated, CR LF line
// ends, UTF-8): a header row, then the state changes and the minute or hour rows in time order.
// Times are ISO 8601 in UTC. Usage is in KiB as kept; quotas in bytes.
//
// The reason of a change is text from the panel; a cell that a spreadsheet would take for a
// formula (beginning with =, +, -, @, a tab or a carriage return) is preceded by an apostrophe.
QByteArray historyCsv(const HistoryView &view);
