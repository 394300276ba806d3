#include "util/ControlCharacters.h"

namespace {

bool isBidiControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool mustGo(QChar c)
{
    return c.category() == QChar::Other_Control || isBidiControl(c.unicode());
}

}  // namespace

QString withControlsReplaced(const QString &text)
{
    // Nearly every message has none: it is then handed back as it is, without a copy.
    const auto first = std::find_if(text.cbegin(), text.cend(), mustGo);
    if (first == text.cend())
        return text;
    QString result = text;
    for (auto it = result.begin() + (first - text.cbegin()); it != result.end(); ++it) {
        if (mustGo(*it))
            *it = QChar::ReplacementCharacter;
    }
    return result;
}
