#include "config/instance_id.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

namespace nimbo {

std::string instanceId(std::string_view identifier, std::filesystem::path const& configDir)
{
    // The same folder named another way ("a/./b/", a relative path) is the same instance.
    std::error_code error;
    auto folder = std::filesystem::weakly_canonical(std::filesystem::absolute(configDir, error), error).lexically_normal().string();
    while (folder.size() > 1 && folder.ends_with('/'))
        folder.pop_back();

    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int digestSize = 0;
    EVP_Digest(folder.data(), folder.size(), digest.data(), &digestSize, EVP_sha256(), nullptr);

    // An element of an application id may not start with a digit.
    std::string id(identifier);
    id += ".i";
    for (std::size_t i = 0; i < 8; ++i) {
        std::array<char, 3> hex {};
        std::snprintf(hex.data(), hex.size(), "%02x", digest[i]);
        id += hex.data();
    }
    return id;
}

}
