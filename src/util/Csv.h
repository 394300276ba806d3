#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Comma-separated values as RFC 4180 has them: fields split by commas, records by line ends
// (CRLF or LF), a field in double quotes may hold commas, quotes (doubled) and line ends.

// One field as written: quoted when it must be, and kept from being taken for a formula by a
// spreadsheet (a leading "=", "+", "-", "@", tab or CR gets a "'" in front). A field that
// already starts with "'"s and one of those gets one more, so csvUnguarded gives back exactly
// what was written.
QString csvField(const QString &text);
// The field as it was before csvField guarded it.
QString csvUnguarded(const QString &field);

struct CsvRecord {
    int line = 0;  // the line of the file it starts on, first line 1
    QStringList fields;
};

struct CsvProblem {
    int line = 0;
    QString message;
};

struct CsvContent {
    QList<CsvRecord> records;  // blank lines are left out
    QList<CsvProblem> problems;
};

// Reads UTF-8 text (a byte-order mark at the start is skipped). A record that breaks the rules
// (a quote inside an unquoted field, text after a closing quote) is reported and left out, and
// reading goes on at the next line; a quote that is never closed ends the reading.
CsvContent readCsv(const QByteArray &utf8);
