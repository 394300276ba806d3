// The decoder of protected key and hash values. Byte 0 chooses the case:
//   0: the rest as UTF-8 text, given as it is and after the protected prefix;
//   1: the rest as a plain value: protecting and unprotecting gives it back;
//   2: the rest after byte 1 as a plain value, protected, then one bit of the sealed box
//      (chosen by byte 1) flipped: the damaged value must be refused.
#include "fuzz/FuzzSupport.h"
#include "storage/settings/KeyProtection.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

const QString Prefix = QStringLiteral("qvm1:");
std::optional<KeyProtection> protection;

void decodeText(const QString &text)
{
    const std::optional<QByteArray> plain = protection->unprotect(text);
    fuzzRequire(!plain || KeyProtection::isProtected(text), "only protected text is decoded");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    enterIsolatedHome();
    protection.emplace(KeyProtection::forWriting());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const char *rest = reinterpret_cast<const char *>(data) + 1;
    const QByteArray bytes(rest, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        const QString text = QString::fromUtf8(bytes);
        decodeText(text);
        decodeText(Prefix + text);
        break;
    }
    case 1: {
        const QString sealed = protection->protect(bytes);
        fuzzRequire(bytes.isEmpty() ? sealed.isEmpty() : KeyProtection::isProtected(sealed),
                    "protected text carries the prefix");
        fuzzRequire(!sealed.contains(u'<') && !sealed.contains(u'>') && !sealed.contains(u'\n')
                        && !sealed.contains(u'\r') && !sealed.contains(u']'),
                    "protected text holds nothing the settings file could trip on");
        if (!bytes.isEmpty())
            fuzzRequire(protection->unprotect(sealed) == bytes, "unprotect gives the value back");
        break;
    }
    default: {
        if (bytes.size() < 2)
            break;
        const QByteArray plain = bytes.mid(1);
        const QString sealed = protection->protect(plain);
        QByteArray box = QByteArray::fromBase64(sealed.mid(Prefix.size()).toLatin1());
        const qsizetype bit = qsizetype(quint8(bytes.at(0))) * 131 % (box.size() * 8);
        box[bit / 8] = char(box.at(bit / 8) ^ (1 << (bit % 8)));
        const QString damaged = Prefix + QString::fromLatin1(box.toBase64());
        fuzzRequire(!protection->unprotect(damaged), "a damaged value is refused");
        break;
    }
    }
    return 0;
}
