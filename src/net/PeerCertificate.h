#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

// What the program keeps of the certificate a TLS peer showed: enough to warn before it
// expires and to let the user compare its key with what their host shows. The texts come from
// the peer and are outside input: show them as plain text only.
struct PeerCertificate {
    QString subject;  // distinguished names in RFC 2253 form, control characters escaped
    QString issuer;
    QDateTime notBefore;  // UTC
    QDateTime notAfter;   // UTC
    // SHA-256 of the DER form of the public key (SubjectPublicKeyInfo), 32 raw bytes: what a
    // pin holds, and stays the same when the host renews its certificate with the same key.
    QByteArray spkiSha256;
    QDateTime seenAt;  // UTC, when the connection that showed it was made

    bool isNull() const { return spkiSha256.isEmpty(); }
    // The key's fingerprint as people compare it: upper-case hex pairs joined by colons.
    QString fingerprintText() const;
    // The key in the form curl's pinned-key option takes ("sha256//<base64>").
    QByteArray pinnedKeyOption() const;
    // The same certificate, whenever it was seen.
    bool sameAs(const PeerCertificate &other) const;
};

Q_DECLARE_METATYPE(PeerCertificate)
