// One usage item "total,used,free,percent" of a reply.
#include "core/QuelvoVM.h"
#include "fuzz/FuzzSupport.h"

#include <charconv>
#include <cstddef>
#include <cstdint>

namespace {

// Decimal digits only, blanks around them allowed; anything else, or too large, is 0.
quint64 expectedNumber(const QByteArray &part)
{
    const QByteArray digits = part.trimmed();
    // The empty test has to come first, since front() needs at least one byte. A part of blanks
    // only, such as " ", trims to nothing and counts as 0.
    if (digits.isEmpty() || digits.front() < '0' || digits.front() > '9')
        return 0;
    quint64 value = 0;
    const char *end = digits.constData() + digits.size();
    const auto [stop, error] = std::from_chars(digits.constData(), end, value, 10);
    // Both conditions matter: "12x" converts without an error but stops at the x, and a number
    // beyond 64 bits ends with an error, so either one gives 0.
    return error == std::errc() && stop == end ? value : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    // Starting from 9 shows whether ParseUsage sets every field, because one it left alone would
    // fail a check for 0.
    InfoDataArray figure{9, 9, 9, 9};
    ParseUsage(text, figure);
    fuzzRequire(figure.Perc == 0, "the percentage is left for the caller");
    // A lone "500" must read as 0 and not as a total of 500, so this case ends before the split.
    if (!text.contains(',')) {
        fuzzRequire(figure.Total == 0 && figure.Used == 0 && figure.Free == 0,
                    "text without a comma reads as nothing");
        return 0;
    }
    const QList<QByteArray> parts = text.split(',');
    fuzzRequire(figure.Total == expectedNumber(parts.at(0)), "total is the first part");
    fuzzRequire(figure.Used == (parts.size() > 1 ? expectedNumber(parts.at(1)) : 0),
                "used is the second part");
    fuzzRequire(figure.Free == (parts.size() > 2 ? expectedNumber(parts.at(2)) : 0),
                "free is the third part");
    return 0;
}
