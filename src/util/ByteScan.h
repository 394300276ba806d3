#pragma once

#include <QByteArrayView>

#include <cstring>

// Small searches over bytes for the reply path, which runs at every poll: written inline over
// memchr, since Qt's own versions are calls that cost more than the short texts they search.

// The position of the first c at or after from, or -1.
inline qsizetype findByte(QByteArrayView text, char c, qsizetype from = 0)
{
    if (from < 0 || from >= text.size())
        return -1;
    const void *found = std::memchr(text.data() + from, c, size_t(text.size() - from));
    return found ? static_cast<const char *>(found) - text.data() : -1;
}

// Blanks as QByteArrayView::trimmed() sees them: space, tab, line feed, vertical tab, form feed
// and carriage return.
constexpr bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The text without blanks at either end, as QByteArrayView::trimmed() gives it.
inline QByteArrayView trimmedBlanks(QByteArrayView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}
