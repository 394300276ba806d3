#pragma once

#include <QByteArray>
#include <QHashFunctions>

// A server as the history knows it, stable across renames and moves in the list: a keyed
// BLAKE2b hash of the file's salt, the panel address and the API key. The key of the hash is
// derived from the user's key file (the one that protects the API keys in Servers.xml), which
// is kept outside the data folder, so a copy of the data folder alone (a backup, a synced
// dotfiles folder) gives nothing to test guessed keys against. Neither the API key nor an
// unkeyed hash of it is ever stored.
struct ServerIdentity {
    QByteArray digest;

    static constexpr int SaltBytes = 32;
    static constexpr int DigestBytes = 32;
    static constexpr int AccountKeyBytes = 32;

    // keyMaterial is the API key as the entry holds it. For a key that could not be unlocked
    // on this account it is the protected text the entry keeps instead: the history then goes
    // on under that text, and a key typed anew later starts a new history (the old one stays
    // until the user deletes it in the History window).
    static ServerIdentity derive(const QByteArray &accountKey, const QByteArray &salt,
                                 const QByteArray &address, const QByteArray &keyMaterial);
    // The identity files of the first layout used: keyed with the file's salt alone. Only
    // needed to find those servers again when such a file is brought up to date.
    static ServerIdentity deriveFirstForm(const QByteArray &salt, const QByteArray &address,
                                          const QByteArray &keyMaterial);
    // What a first-form identity of a server no longer in the list becomes when its file is
    // brought up to date: keyed with the account key too, so the salt alone tells nothing.
    static ServerIdentity sealFirstForm(const QByteArray &accountKey, const ServerIdentity &old);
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
