#pragma once

#include <array>
#include <string_view>

// Whether a request's Authorization header carries the endpoint's bearer token. Only a keyed
// hash of the token is kept, and the hashes are compared in constant time, so neither the
// comparison's time nor the process's memory gives the token away piece by piece.
class BearerCheck {
public:
    explicit BearerCheck(std::string_view token);
    ~BearerCheck();
    BearerCheck(const BearerCheck &) = delete;
    BearerCheck &operator=(const BearerCheck &) = delete;

    // header: the Authorization header's value, null when the request has none.
    bool accepts(const char *header) const;

private:
    static constexpr size_t HashSize = 32;
    std::array<unsigned char, HashSize> hashOf(std::string_view text) const;

    std::array<unsigned char, 32> m_key{};
    std::array<unsigned char, HashSize> m_hash{};
};
