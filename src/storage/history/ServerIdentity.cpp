/*
 * Derives server identities as keyed BLAKE2b hashes through libsodium. Each public derivation
 * checks the length of its key and salt, then hands its parts to keyedHash, which feeds them in
 * one by one. The order of the parts and the choice of key belong to the identity: changing either
 * gives every server a new one, and stored history no longer matches.
 */
#include "storage/history/ServerIdentity.h"

#include <sodium.h>

#include <initializer_list>
#include <stdexcept>

namespace {

void ensureSodium()
{
    // sodium_init returns 1 when the library is already set up, so repeated calls are fine and
    // only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

void feed(crypto_generichash_state &state, const QByteArray &part)
{
    // Each part is preceded by its length, so no choice of address and key can run together
    // into the same input as another.
    const quint64 length = quint64(part.size());
    unsigned char prefix[8];
    // Shifts write the lowest byte first on every machine, so the digest does not depend on its
    // byte order.
    for (int i = 0; i < 8; ++i)
        prefix[i] = static_cast<unsigned char>(length >> (8 * i));
    crypto_generichash_update(&state, prefix, sizeof prefix);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(part.constData()),
                              size_t(part.size()));
}

ServerIdentity keyedHash(const QByteArray &key, std::initializer_list<const QByteArray *> parts)
{
    ensureSodium();
    crypto_generichash_state state;
    crypto_generichash_init(&state, reinterpret_cast<const unsigned char *>(key.constData()),
                            size_t(key.size()), ServerIdentity::DigestBytes);
    for (const QByteArray *part : parts)
        feed(state, *part);
    QByteArray digest(ServerIdentity::DigestBytes, '\0');
    crypto_generichash_final(&state, reinterpret_cast<unsigned char *>(digest.data()),
                             size_t(digest.size()));
    // The state was set up from the key, so it is wiped before the stack is reused.
    sodium_memzero(&state, sizeof state);
    return ServerIdentity{digest};
}

}  // namespace

// Both the salt and the account key serve as hash keys, the salt in deriveFirstForm, so both
// lengths must lie in the range libsodium accepts.
static_assert(ServerIdentity::SaltBytes >= crypto_generichash_KEYBYTES_MIN
              && ServerIdentity::SaltBytes <= crypto_generichash_KEYBYTES_MAX);
static_assert(ServerIdentity::AccountKeyBytes >= crypto_generichash_KEYBYTES_MIN
              && ServerIdentity::AccountKeyBytes <= crypto_generichash_KEYBYTES_MAX);

ServerIdentity ServerIdentity::derive(const QByteArray &accountKey, const QByteArray &salt,
                                      const QByteArray &address, const QByteArray &keyMaterial)
{
    if (accountKey.size() != AccountKeyBytes)
        throw std::invalid_argument("the history's identity key has the wrong length");
    if (salt.size() != SaltBytes)
        throw std::invalid_argument("the history's salt has the wrong length");
    return keyedHash(accountKey, {&salt, &address, &keyMaterial});
}

ServerIdentity ServerIdentity::deriveFirstForm(const QByteArray &salt, const QByteArray &address,
                                               const QByteArray &keyMaterial)
{
    if (salt.size() != SaltBytes)
        throw std::invalid_argument("the history's salt has the wrong length");
    return keyedHash(salt, {&address, &keyMaterial});
}

ServerIdentity ServerIdentity::sealFirstForm(const QByteArray &accountKey,
                                             const ServerIdentity &old)
{
    if (accountKey.size() != AccountKeyBytes)
        throw std::invalid_argument("the history's identity key has the wrong length");
    // The tag keeps sealed identities apart from those of derive under the same key: its length
    // prefix says 17, where derive starts with a salt of 32 bytes.
    static const QByteArray Tag = QByteArrayLiteral("sealed first form");
    return keyedHash(accountKey, {&Tag, &old.digest});
}

QByteArray ServerIdentity::newSalt()
{
    ensureSodium();
    QByteArray salt(SaltBytes, '\0');
    randombytes_buf(salt.data(), size_t(salt.size()));
    return salt;
}
