#include "assets/asset_store.hpp"

#include "assets/content_type.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <utility>

namespace nimbo {
namespace {

constexpr std::size_t chunkSize = 4096;

std::optional<std::vector<unsigned char>> decompress(std::span<unsigned char const> compressed)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> const decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder)
        return std::nullopt;

    std::vector<unsigned char> result;
    std::array<std::uint8_t, chunkSize> output;
    std::size_t consumed = 0;
    for (;;) {
        // Feed at most one chunk of input per call; whatever the decoder leaves is offered again.
        std::size_t const chunk = std::min(chunkSize, compressed.size() - consumed);
        std::size_t availableIn = chunk;
        std::uint8_t const* nextIn = compressed.data() + consumed;
        std::size_t availableOut = output.size();
        std::uint8_t* nextOut = output.data();
        auto const status = BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
        consumed += chunk - availableIn;
        result.insert(result.end(), output.data(), nextOut);

        switch (status) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes after the end of the stream mean the entry is not what the build wrote.
            if (consumed != compressed.size())
                return std::nullopt;
            return result;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            if (consumed == compressed.size())
                return std::nullopt; // Truncated.
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            break;
        case BROTLI_DECODER_RESULT_ERROR:
            return std::nullopt;
        }
    }
}

// The path of a full URL ("scheme://authority/path"), or the text itself when it is only a path.
std::string_view urlPath(std::string_view url)
{
    auto const separator = url.find("://");
    if (separator == std::string_view::npos || url.find_first_of("/?#") < separator)
        return url;
    auto const authority = url.substr(separator + 3);
    auto const pathStart = authority.find_first_of("/?#");
    return pathStart == std::string_view::npos ? std::string_view() : authority.substr(pathStart);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%" with two hex digits becomes that byte; any other "%" stays as it is.
std::string percentDecode(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// Replaces every ill-formed UTF-8 sequence with U+FFFD, one per maximal ill-formed subpart.
std::string toValidUtf8(std::string_view bytes)
{
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto const lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text += bytes[i++];
            continue;
        }
        // Continuation bytes needed, and the allowed range of the first one, which excludes
        // overlong forms, surrogates and code points above U+10FFFF.
        int needed = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            needed = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            needed = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        std::size_t end = i + 1;
        int found = 0;
        while (found < needed && end < bytes.size()) {
            auto const next = static_cast<unsigned char>(bytes[end]);
            if (next < low || next > high)
                break;
            ++end;
            ++found;
            low = 0x80;
            high = 0xBF;
        }
        if (needed > 0 && found == needed)
            text.append(bytes.substr(i, end - i));
        else
            text += replacement;
        i = end;
    }
    return text;
}

}

std::string requestedPath(std::string_view url)
{
    auto path = urlPath(url);
    path = path.substr(0, path.find_first_of("?#"));
    if (path.ends_with('/'))
        path.remove_suffix(1);
    auto decoded = toValidUtf8(percentDecode(path));
    if (decoded.empty())
        return "index.html";
    if (decoded.starts_with('/'))
        decoded.erase(0, 1);
    return decoded;
}

namespace {

// The store key for a path. ".." segments are kept, so they can never climb out of the store:
// no key contains one, and such a request falls back to the entry document.
std::string normalisedKey(std::string_view path)
{
    std::string key;
    while (!path.empty()) {
        auto const end = path.find_first_of("/\\");
        auto const segment = path.substr(0, end);
        path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
        if (segment.empty() || segment == ".")
            continue;
        key += '/';
        key += segment;
    }
    return key.empty() ? "/" : key;
}

AssetBytes textBody(std::string_view text)
{
    return std::make_shared<std::vector<unsigned char> const>(text.begin(), text.end());
}

}

// Decompressed entries by key, the least recently used dropped first once the bytes held pass
// the budget. Two threads missing the same key at once both decompress it; that costs time
// only, and is rarer than a lock held across a decompression would be slow.
class AssetStore::Cache {
public:
    explicit Cache(std::size_t budget)
        : m_budget(budget)
    {
    }

    AssetBytes find(std::string_view key)
    {
        std::lock_guard const lock(m_mutex);
        auto const found = std::ranges::find(m_entries, key, &Entry::first);
        if (found == m_entries.end())
            return nullptr;
        m_entries.splice(m_entries.begin(), m_entries, found);
        return found->second;
    }

    void keep(std::string_view key, AssetBytes const& bytes)
    {
        if (m_budget == 0 || bytes->size() > m_budget)
            return;
        std::lock_guard const lock(m_mutex);
        if (std::ranges::find(m_entries, key, &Entry::first) != m_entries.end())
            return;
        m_entries.emplace_front(key, bytes);
        m_held += bytes->size();
        while (m_held > m_budget) {
            m_held -= m_entries.back().second->size();
            m_entries.pop_back();
        }
    }

private:
    // The page has a few dozen files, so a list searched in order is as quick as a map here.
    using Entry = std::pair<std::string_view, AssetBytes>;

    std::size_t const m_budget;
    std::mutex m_mutex;
    std::list<Entry> m_entries;
    std::size_t m_held = 0;
};

AssetStore::AssetStore(std::vector<AssetEntry> const& entries, std::size_t cacheBytes)
    : m_cache(std::make_unique<Cache>(cacheBytes))
{
    for (auto const& entry : entries)
        m_entries.emplace(entry.key, entry.compressed);
}

AssetStore::AssetStore(AssetStore&&) noexcept = default;
AssetStore& AssetStore::operator=(AssetStore&&) noexcept = default;
AssetStore::~AssetStore() = default;

AssetBytes AssetStore::get(std::string_view key) const
{
    auto const found = m_entries.find(key);
    if (found == m_entries.end())
        return nullptr;
    // The cache's keys point at the entry's own key, which outlives it.
    std::string_view const storedKey = found->first;
    if (auto cached = m_cache->find(storedKey))
        return cached;
    auto bytes = decompress(found->second);
    if (!bytes)
        return nullptr;
    auto shared = std::make_shared<std::vector<unsigned char> const>(std::move(*bytes));
    m_cache->keep(storedKey, shared);
    return shared;
}

AssetResponse AssetStore::serve(std::string_view url, Destination destination) const
{
    auto const path = requestedPath(url);
    auto const key = normalisedKey(path);
    if (destination == Destination::Image) {
        // No stand-in document either: an image is the file itself or nothing.
        auto body = get(key);
        std::string contentType(body ? contentTypeFor(path, *body) : "");
        if (!contentType.starts_with("image/"))
            return { 404, "text/plain", textBody("") };
        return { 200, std::move(contentType), std::move(body) };
    }
    for (auto const& candidate : { key, key + ".html", key + "/index.html", std::string("/index.html") }) {
        if (auto body = get(candidate))
            return { 200, std::string(contentTypeFor(path, *body)), std::move(body) };
    }
    return { 500, "text/plain", textBody("asset not found: /index.html") };
}

}
