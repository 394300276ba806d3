/*
 * Formats numbers and byte counts as byte strings. The two size functions share one helper, which
 * scales the count to tenths or hundredths of a unit in whole numbers, turns it into digits
 * through IntToStrPad and then inserts the locale's separator. That separator is read on first use
 * and kept in an atomic shared by the whole process.
 */
#include "util/MyStrings.h"

#include "util/LocaleSeparator.h"

#include <QLocale>

#include <atomic>
#include <cstdlib>

namespace {

// Zero means "not read yet"; the locale is asked once per process.
std::atomic<char> cachedSeparator{'\0'};

}  // namespace

char DecimalSeparatorFromLocaleText(const QString &decimalPoint)
{
    if (decimalPoint.size() != 1)
        return ',';
    const char16_t c = decimalPoint.at(0).unicode();
    // Zero would read as "not cached yet", and a non-ASCII character has no single byte.
    if (c == 0 || c > 0x7F)
        return ',';
    return static_cast<char>(c);
}

void setDecimalSeparatorForTests(char separator)
{
    // Storing '\0' makes the next LocaleDecimalSeparator() read the system locale again.
    cachedSeparator.store(separator);
}

char LocaleDecimalSeparator()
{
    char separator = cachedSeparator.load();
    if (separator == '\0') {
        separator = DecimalSeparatorFromLocaleText(QLocale::system().decimalPoint());
        cachedSeparator.store(separator);
    }
    return separator;
}

QByteArray StrWithout(const QByteArray &text, int index, int count)
{
    QByteArray result = text;
    // An index outside the text or a count below one changes nothing; a count that runs past the
    // end is cut short by remove().
    if (index < 1 || index > result.size() || count <= 0)
        return result;
    result.remove(index - 1, count);
    return result;
}

void PadStr(QByteArray &text, qint32 count, bool left, char fill)
{
    if (count <= 0)
        return;
    const QByteArray pad(count, fill);
    if (!left)
        text += pad;
    else if (fill >= '0' && fill <= '9' && text.startsWith('-'))
        text = '-' + pad + StrWithout(text, 1, 1);  // the sign stays in front of the zeros
    else
        text = pad + text;
}

QByteArray IntToStrPad(qint64 value, qint32 width, char fill)
{
    QByteArray text = QByteArray::number(value);
    // A positive width pads on the left, a negative one on the right. A number longer than the
    // width gives a negative count and stays uncut. With '0' and width 4, -5 becomes "-005".
    const qint64 count = std::llabs(qint64(width)) - text.size();
    PadStr(text, qint32(count), width > 0, fill);
    return text;
}

namespace {

// decimals is 1 or 2; the figure is cut, not rounded, after them.
QByteArray sizeText(qint64 n, int decimals)
{
    const qint64 scale = decimals == 1 ? 10 : 100;
    // Negated as unsigned, because the lowest qint64 has no positive counterpart.
    const quint64 m = n < 0 ? quint64(0) - quint64(n) : quint64(n);
    qint64 scaled;
    const char *unit;
    if (m < 1024)
        return IntToStrPad(qint64(m), 1, '0') + " Bytes";
    if (m < 1048576) {
        scaled = (n * scale) / 1024;
        unit = " KB";
    } else if (m < 1073741824) {
        scaled = ((n / 1024) * scale) / 1024;
        unit = " MB";
    } else {
        // Divided before scaling, as n * scale could overflow for very large counts.
        scaled = ((n / 1048576) * scale) / 1024;
        unit = " GB";
    }
    QByteArray text = IntToStrPad(std::llabs(scaled), 1, '0');
    // The unit limits keep at least one digit in front: 1536 with two decimals gives 150, then
    // "1.50 KB".
    text.insert(text.size() - decimals, LocaleDecimalSeparator());
    return text + unit;
}

}  // namespace

QByteArray SizeToStr(qint64 n)
{
    return sizeText(n, 2);
}

QByteArray SizeToShortStr(qint64 n)
{
    return sizeText(n, 1);
}
