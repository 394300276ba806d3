#pragma once

#include <QString>

// Not part of the public interface: the pieces behind LocaleDecimalSeparator(), for tests.

// The separator used for a locale's decimal point text: that character when it is exactly
// one ASCII character, otherwise ','.
char DecimalSeparatorFromLocaleText(const QString &decimalPoint);
// Replaces the cached separator, as if the locale had been read and given this one.
void setDecimalSeparatorForTests(char separator);
