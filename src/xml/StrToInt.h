#pragma once

#include <QString>
#include <optional>

// Text to integer the way the settings file and the panel's figures have always been read:
// leading blanks skipped, an optional sign, then decimal digits or hexadecimal digits after
// "$", "0x" or "0X"; nothing may follow the digits. Decimal text must fit the width;
// hexadecimal text is the bit pattern of the width, so "$FFFFFFFF" reads as -1 in 32 bits.
// Empty, malformed or too long text gives no value.
std::optional<qint64> StrToInt64(const QString &text);
std::optional<qint32> StrToInt32(const QString &text);
