/*
 * Cuts text into lines in one pass and puts lines back together in a buffer reserved at its exact
 * final size. A line that itself holds a break does not survive the round trip as one line.
 */
#include "util/TextLines.h"

namespace {

constexpr QStringView LineBreak = u"\r\n";

}  // namespace

void appendLines(QStringList &lines, QStringView text)
{
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start).toString());
        // Without this skip, the LF of a CR LF would add an empty line.
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // "a\r\nb" still has "b" left here; after "a\r\n" start equals size and nothing is added.
    if (start < size)
        lines.append(text.mid(start).toString());
}

QStringList splitLines(QStringView text)
{
    QStringList lines;
    appendLines(lines, text);
    return lines;
}

QString joinLines(const QStringList &lines)
{
    qsizetype total = 0;
    for (const QString &line : lines)
        total += line.size() + LineBreak.size();
    QString text;
    text.reserve(total);
    for (const QString &line : lines) {
        text += line;
        text += LineBreak;
    }
    return text;
}
