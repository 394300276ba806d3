/*
 * Prints the one-character decimal separator found under this process's locale.
 */
#include "util/MyStrings.h"

#include <cstdio>

int main()
{
    std::putchar(LocaleDecimalSeparator());
    return 0;
}
