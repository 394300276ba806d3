#include "xml/StrToInt.h"

#include <limits>
#include <type_traits>

namespace {

int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

template <typename Int>
std::optional<Int> parseInteger(QStringView text)
{
    using Unsigned = std::make_unsigned_t<Int>;
    const qsizetype size = text.size();
    qsizetype i = 0;
    // Only the plain space counts as a blank here: a tab or a line break before the digits
    // makes the text no number.
    while (i < size && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < size && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < size && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < size && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i == size)
        return std::nullopt;

    Unsigned magnitude = 0;
    if (hex) {
        constexpr Unsigned highestBeforeShift = std::numeric_limits<Unsigned>::max() >> 4;
        for (; i < size; ++i) {
            const int digit = hexDigitValue(text[i].unicode());
            if (digit < 0 || magnitude > highestBeforeShift)
                return std::nullopt;
            magnitude = static_cast<Unsigned>((magnitude << 4) | static_cast<Unsigned>(digit));
        }
    } else {
        // The magnitude of the most negative value is one more than the largest positive one.
        const Unsigned limit =
            static_cast<Unsigned>(std::numeric_limits<Int>::max()) + (negative ? 1u : 0u);
        for (; i < size; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return std::nullopt;
            const Unsigned digit = c - u'0';
            if (magnitude > (limit - digit) / 10)
                return std::nullopt;
            magnitude = static_cast<Unsigned>(magnitude * 10 + digit);
        }
    }
    // Two's complement wrap-around is what makes hexadecimal text a bit pattern.
    return static_cast<Int>(negative ? static_cast<Unsigned>(Unsigned(0) - magnitude) : magnitude);
}

}  // namespace

std::optional<qint64> StrToInt64(const QString &text)
{
    return parseInteger<qint64>(text);
}

std::optional<qint32> StrToInt32(const QString &text)
{
    return parseInteger<qint32>(text);
}
