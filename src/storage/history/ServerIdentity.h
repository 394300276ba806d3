#pragma once

#include <QByteArray>
#include <QHashFunctions>

// A server as the history knows it, stable across renames and moves in the list: a keyed
// BLAKE2b hash of its panel address and API key. The key of the hash is a random salt kept in
// the history file; neither the API key nor an unkeyed hash of it is ever stored.
struct ServerIdentity {
    QByteArray digest;

    static constexpr int SaltBytes = 32;
    static constexpr int DigestBytes = 32;

    // keyMaterial is the API key as the entry holds it. For a key that could not be unlocked
    // on this account it is the protected text the entry keeps instead: the history then goes
    // on under that text, and a key typed anew later starts a new history (the old one stays
    // until the user deletes it in the History window).
    static ServerIdentity derive(const QByteArray &salt, const QByteArray &address,
                                 const QByteArray &keyMaterial);
    static QByteArray newSalt();

    bool isValid() const { return !digest.isEmpty(); }
    friend bool operator==(const ServerIdentity &a, const ServerIdentity &b)
    {
        return a.digest == b.digest;
    }
};

inline size_t qHash(const ServerIdentity &identity, size_t seed = 0)
{
    return qHash(identity.digest, seed);
}
