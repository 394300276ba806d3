#include "core/ServerKey.h"

#include "core/QuelvoVM.h"

#include <QHashFunctions>
#include <QRandomGenerator>

namespace {

// Drawn once per run: the texts cannot be compared with those of another run.
size_t runSeed()
{
    static const size_t seed = size_t(QRandomGenerator::system()->generate64());
    return seed;
}

}  // namespace

ServerKey ServerKey::of(const TQuelvoVM &entry)
{
    if (entry.XApiKey.isEmpty() && !entry.LockedKey.isEmpty())
        return {entry.XApiHost, entry.LockedKey.toUtf8()};
    return {entry.XApiHost, entry.XApiKey};
}

QString ServerKey::text() const
{
    // Worked out at every poll, so a fast keyed hash rather than a cryptographic one: the text
    // only tells servers apart inside this process and never leaves it. The address's hash
    // keys the key's, so no two different pairs meet by running together.
    const size_t hash = qHash(keyMaterial, qHash(address, runSeed()));
    return QString::number(quint64(hash), 16);
}
