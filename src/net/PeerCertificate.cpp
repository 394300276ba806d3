/*
 * Turns the stored key hash into text, colon-joined hex or a base64 pin, and compares certificates
 * by every field except seenAt.
 */
#include "net/PeerCertificate.h"

QString PeerCertificate::fingerprintText() const
{
    return QString::fromLatin1(spkiSha256.toHex(':').toUpper());
}

QByteArray PeerCertificate::pinnedKeyOption() const
{
    return "sha256//" + spkiSha256.toBase64();
}

bool PeerCertificate::sameAs(const PeerCertificate &other) const
{
    return subject == other.subject && issuer == other.issuer && notBefore == other.notBefore
           && notAfter == other.notAfter && spkiSha256 == other.spkiSha256;
}
