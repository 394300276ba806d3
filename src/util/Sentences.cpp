/*
 * Trims each line, skips blank ones, and joins the rest with single spaces: "disk full" and
 * "retry?" become "Disk full. Retry?".
 */
#include "util/Sentences.h"

QString asSentences(const QStringList &lines)
{
    QStringList sentences;
    for (const QString &line : lines) {
        QString sentence = line.trimmed();
        if (sentence.isEmpty())
            continue;
        sentence[0] = sentence[0].toUpper();
        const QChar last = sentence.back();
        // U+2026 is the one-character ellipsis, which also ends a sentence.
        if (last != QLatin1Char('.') && last != QLatin1Char('!') && last != QLatin1Char('?')
            && last != QChar(0x2026))
            sentence += QLatin1Char('.');
        sentences << sentence;
    }
    return sentences.join(QLatin1Char(' '));
}
