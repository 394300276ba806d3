/*
 * Writes single CSV fields and reads whole CSV files. Writing puts a "'" before text that a
 * spreadsheet would take for a formula, then quotes it where needed; csvUnguarded takes that mark
 * off again, and readCsv leaves this to its caller. Reading walks the decoded text once: readCsv
 * and the RecordReader made for each record share one position and one line counter. A broken
 * record is reported with its line, and reading goes on at the next line.
 */
#include "util/Csv.h"

#include <QStringDecoder>

namespace {

// Goes by the first character alone, so a plain "-5" counts as well and is written as "'-5".
bool startsLikeFormula(QStringView text)
{
    return !text.isEmpty() && QStringView(u"=+-@\t\r").contains(text.front());
}

// One or more "'" and then what starts like a formula: what csvField made of a text that
// started with one (or with such a run of "'" already).
bool guarded(QStringView text)
{
    qsizetype quotes = 0;
    while (quotes < text.size() && text.at(quotes) == u'\'')
        ++quotes;
    return quotes > 0 && startsLikeFormula(text.mid(quotes));
}

// Reads one record from position `at`; false (with the problem) when it breaks the rules.
class RecordReader {
public:
    // Position and line are references to readCsv's own variables: whatever is read or skipped
    // here moves the caller on.
    RecordReader(const QString &text, qsizetype &at, int &line)
        : m_text(text),
          m_at(at),
          m_line(line)
    {
    }

    bool read(QStringList *fields, QString *problem)
    {
        QString field;
        for (;;) {
            if (m_at < m_text.size() && m_text.at(m_at) == u'"') {
                ++m_at;
                if (!readQuoted(&field, problem))
                    return false;
            } else {
                while (m_at < m_text.size() && !isEnd(m_text.at(m_at))) {
                    if (m_text.at(m_at) == u'"') {
                        *problem = QStringLiteral("a double quote inside a field that does not "
                                                  "start with one");
                        return false;
                    }
                    field += m_text.at(m_at++);
                }
            }
            // Also reached with nothing read, so "a," gives two fields, "a" and an empty one:
            // after the comma the loop runs once more at the end of the text.
            fields->append(std::exchange(field, {}));
            if (m_at >= m_text.size())
                return true;
            const QChar c = m_text.at(m_at);
            if (c == u',') {
                ++m_at;
                continue;
            }
            if (c == u'\r' || c == u'\n') {
                skipLineEnd();
                return true;
            }
            *problem = QStringLiteral("text after the closing double quote of a field");
            return false;
        }
    }

    // After a problem: on to the start of the next line.
    void skipLine()
    {
        while (m_at < m_text.size() && m_text.at(m_at) != u'\n' && m_text.at(m_at) != u'\r')
            ++m_at;
        if (m_at < m_text.size())
            skipLineEnd();
    }

    bool unclosed() const { return m_unclosed; }

private:
    static bool isEnd(QChar c) { return c == u',' || c == u'\r' || c == u'\n'; }

    void skipLineEnd()
    {
        // A carriage return with a line feed is one line end and counts as one line.
        if (m_text.at(m_at) == u'\r' && m_at + 1 < m_text.size() && m_text.at(m_at + 1) == u'\n')
            ++m_at;
        ++m_at;
        ++m_line;
    }

    bool readQuoted(QString *field, QString *problem)
    {
        while (m_at < m_text.size()) {
            const QChar c = m_text.at(m_at++);
            if (c == u'"') {
                // Two double quotes in a row stand for one in the value; a single one ends the
                // field.
                if (m_at < m_text.size() && m_text.at(m_at) == u'"') {
                    *field += u'"';
                    ++m_at;
                    continue;
                }
                return true;
            }
            // Line breaks inside quotes belong to the value but still count. In a CR LF pair only
            // the line feed is counted, so the pair adds one.
            if (c == u'\n' || (c == u'\r' && (m_at >= m_text.size() || m_text.at(m_at) != u'\n')))
                ++m_line;
            *field += c;
        }
        m_unclosed = true;
        *problem = QStringLiteral("a double quote that is never closed");
        return false;
    }

    const QString &m_text;
    qsizetype &m_at;
    int &m_line;
    bool m_unclosed = false;
};

}  // namespace

QString csvField(const QString &text)
{
    // The guard comes first so that it ends up inside the quotes. Text that already looks guarded
    // gets one more mark: "'=1" becomes "''=1" and reads back as "'=1", where without it
    // csvUnguarded would return "=1".
    QString field = text;
    if (startsLikeFormula(field) || guarded(field))
        field.prepend(u'\'');
    if (field.contains(u',') || field.contains(u'"') || field.contains(u'\n')
        || field.contains(u'\r')) {
        // Inner quotes are doubled before the outer ones are added, or those would be doubled too.
        field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        field = u'"' + field + u'"';
    }
    return field;
}

QString csvUnguarded(const QString &field)
{
    return guarded(field) ? field.mid(1) : field;
}

CsvContent readCsv(const QByteArray &utf8)
{
    CsvContent content;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(utf8);
    // Nothing of a file that does not decode is used, not even records before the bad bytes.
    if (decoder.hasError()) {
        content.problems.append({1, QStringLiteral("the file is not UTF-8 text")});
        return content;
    }
    // A byte-order mark left at the start would otherwise become part of the first field.
    qsizetype at = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    int line = 1;
    while (at < text.size()) {
        const QChar c = text.at(at);
        if (c == u'\r' || c == u'\n') {  // a blank line
            if (c == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n')
                ++at;
            ++at;
            ++line;
            continue;
        }
        RecordReader reader(text, at, line);
        // Kept apart because the reader moves line on; a record with line breaks in its quotes is
        // reported where it starts.
        const int first = line;
        CsvRecord record{first, {}};
        QString problem;
        if (reader.read(&record.fields, &problem)) {
            content.records.append(record);
            continue;
        }
        content.problems.append({first, problem});
        // The search for the closing quote has used up the rest of the text, so there is no next
        // line to go on from.
        if (reader.unclosed())
            break;
        reader.skipLine();
    }
    return content;
}
