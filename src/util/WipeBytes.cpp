/*
 * Zeroes an array in place with explicit_bzero, which compilers do not optimise away.
 */
#include "util/WipeBytes.h"

#include <cstring>

void wipeBytes(QByteArray &bytes)
{
    // On shared bytes, data() would detach and zero only a fresh copy.
    if (!bytes.isEmpty() && bytes.isDetached())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
}
