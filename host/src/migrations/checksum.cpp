/*
 * Hashes the SQL bytes with OpenSSL in one call, throwing unless exactly 48 bytes, the size of
 * `Checksum`, were written.
 */
#include "migrations/checksum.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace nimbo {

Checksum migrationChecksum(std::string_view sql)
{
    Checksum digest {};
    unsigned int length = 0;
    if (!EVP_Digest(sql.data(), sql.size(), digest.data(), &length, EVP_sha384(), nullptr) || length != digest.size())
        throw std::runtime_error("while executing migrations: SHA-384 digest failed");
    return digest;
}

}
