/*
 * Keeps the token only as a hash under a random key drawn for this object, then hashes what a
 * request presents under the same key and compares the two results.
 */
#include "metrics/endpoint/BearerCheck.h"

#include <sodium.h>

#include <strings.h>

namespace {
constexpr std::string_view Scheme = "Bearer";
}

BearerCheck::BearerCheck(std::string_view token)
{
    // The key has to be filled before hashOf runs, because hashOf reads m_key; another order would
    // store a hash no later call could reproduce.
    randombytes_buf(m_key.data(), m_key.size());
    m_hash = hashOf(token);
}

BearerCheck::~BearerCheck()
{
    sodium_memzero(m_key.data(), m_key.size());
    sodium_memzero(m_hash.data(), m_hash.size());
}

std::array<unsigned char, BearerCheck::HashSize> BearerCheck::hashOf(std::string_view text) const
{
    std::array<unsigned char, HashSize> hash{};
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                       m_key.data(), m_key.size());
    return hash;
}

bool BearerCheck::accepts(const char *header) const
{
    if (!header)
        return false;
    std::string_view value(header);
    // The scheme's name is matched in any letter case, as HTTP says; one or more spaces follow.
    if (value.size() <= Scheme.size() || strncasecmp(value.data(), Scheme.data(), Scheme.size())
        || value[Scheme.size()] != ' ')
        return false;
    value.remove_prefix(Scheme.size());
    // For "Bearer  abc" the value is now "  abc", so this gives 2 and "abc" is hashed.
    const size_t credentials = value.find_first_not_of(' ');
    if (credentials == std::string_view::npos)
        return false;
    const auto hash = hashOf(value.substr(credentials));
    return sodium_memcmp(hash.data(), m_hash.data(), hash.size()) == 0;
}
