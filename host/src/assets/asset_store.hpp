#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nimbo {

// One file of the page, Brotli-compressed at build time. Both views point at storage that must
// outlive the store: the static arrays of the generated source in the program.
struct AssetEntry {
    std::string_view key;
    std::span<unsigned char const> compressed;
};

struct AssetResponse {
    int status;
    std::string contentType;
    std::vector<unsigned char> body;
};

// The page's files, keyed by their path under the page build ("/assets/index-abc.js").
// Read-only after construction, so any thread may serve from it at the same time.
class AssetStore {
public:
    explicit AssetStore(std::vector<AssetEntry> const& entries);

    // The decompressed file, or nothing when the key is absent or its bytes do not decompress.
    std::optional<std::vector<unsigned char>> get(std::string_view key) const;

    // Answers one request of the web view. `url` is a full URL ("nimbo://localhost/settings?x")
    // or only its path. Unknown paths get the entry document, so client-side routes load the page.
    AssetResponse serve(std::string_view url) const;

private:
    std::unordered_map<std::string_view, std::span<unsigned char const>> m_entries;
};

}
