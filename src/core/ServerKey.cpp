#include "core/ServerKey.h"

#include "core/QuelvoVM.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

constexpr int RunSecretBytes = 32;

// Made once per run: the texts cannot be compared with those of another run, or turned back
// into a key by trying candidates.
const QByteArray &runSecret()
{
    static const QByteArray secret = [] {
        QByteArray bytes(RunSecretBytes, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                              RunSecretBytes / int(sizeof(quint32)));
        return bytes;
    }();
    return secret;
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
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(runSecret());
    // Lengths first, so that no two different pairs run together into the same bytes.
    hash.addData(QByteArray::number(address.size()) + ':' + address);
    hash.addData(QByteArray::number(keyMaterial.size()) + ':' + keyMaterial);
    return QString::fromLatin1(hash.result().toHex());
}
