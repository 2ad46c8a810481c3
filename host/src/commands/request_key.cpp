/*
 * Draws 32 random bytes from OpenSSL and spells them as 64 hex digits.
 */
#include "commands/request_key.hpp"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace nimbo {

std::string generateRequestKey()
{
    std::array<unsigned char, 32> bytes {};
    // RAND_bytes reports success only as 1; any other result leaves no usable key.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("unable to generate the command request key");

    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    key.reserve(bytes.size() * 2);
    for (unsigned char const byte : bytes) {
        // High nibble first: byte 0x3f appends '3', then 'f'.
        key += digits[byte >> 4];
        key += digits[byte & 0xf];
    }
    return key;
}

}
