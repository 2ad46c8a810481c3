#pragma once

#include <cstddef>
#include <memory>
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

// Decompressed bytes, shared by the cache and every response that carries them.
using AssetBytes = std::shared_ptr<std::vector<unsigned char> const>;

struct AssetResponse {
    int status;
    std::string contentType;
    AssetBytes body;
};

// The path a request names: without query, fragment, one trailing "/" and one leading "/",
// percent-decoded into valid UTF-8. An empty path names the entry document ("index.html").
std::string requestedPath(std::string_view url);

// What a request will use the answer for, as far as the store cares.
enum class Destination {
    Any,
    // An <img> or a CSS image: only an image file is worth sending.
    Image,
};

// The page's files, keyed by their path under the page build ("/assets/index-abc.js").
// The entries are read-only and the cache has its own lock, so any thread may serve at the
// same time.
class AssetStore {
public:
    // The page script alone decompresses to about 1.4 MB; this holds the whole page.
    static constexpr std::size_t defaultCacheBytes = 8 * 1024 * 1024;

    // Keeps recently served files decompressed, up to `cacheBytes` in all; 0 caches nothing.
    explicit AssetStore(std::vector<AssetEntry> const& entries, std::size_t cacheBytes = defaultCacheBytes);
    AssetStore(AssetStore&&) noexcept;
    AssetStore& operator=(AssetStore&&) noexcept;
    ~AssetStore();

    // The decompressed file, or null when the key is absent or its bytes do not decompress.
    AssetBytes get(std::string_view key) const;

    // Answers one request of the web view. `url` is a full URL ("nimbo://localhost/settings?x")
    // or only its path. Unknown paths get the entry document, so client-side routes load the page.
    // An image request for anything but an image gets 404 and no bytes: a note pointing
    // thousands of images at the page script would otherwise have 1.4 MB sent for each.
    AssetResponse serve(std::string_view url, Destination destination = Destination::Any) const;

private:
    class Cache;

    std::unordered_map<std::string_view, std::span<unsigned char const>> m_entries;
    std::unique_ptr<Cache> m_cache;
};

}
