/*
 * Checks an asset store that holds files as Brotli streams under path keys: how a request finds
 * its file, what answers when none matches, which content type is declared, which streams are
 * refused and what the cache keeps. The store's cases compress short texts into a `Fixture` and
 * build stores over its entries, so the fixture has to outlive each store made from it. Expected
 * bodies are compared byte for byte with the text that went in. The last case needs no store and
 * gives the content type function a path and bytes directly.
 */
#include "assets/asset_store.hpp"
#include "assets/content_type.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace nimbo {
namespace {

using namespace std::literals;

std::vector<unsigned char> bytes(std::string_view text)
{
    // The iterators do not convert to `unsigned char`, so the braces pick the range constructor
    // and copy each byte, instead of making a vector of two elements.
    return { text.begin(), text.end() };
}

std::vector<unsigned char> brotli(std::string_view text, int quality = BROTLI_MAX_QUALITY)
{
    // The buffer starts at the library's upper bound for this input length, so a one-shot
    // compression has room to finish.
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    // `size` goes in as the buffer's capacity and comes back as the number of bytes written. The
    // check is an EXPECT because gtest's ASSERT macros return without a value, which a function
    // returning a vector cannot do.
    EXPECT_TRUE(BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<std::uint8_t const*>(text.data()), &size, out.data()));
    // Cuts off the unused tail. Left in place, it would follow the finished stream as trailing
    // bytes, and the store refuses an entry that has those.
    out.resize(size);
    return out;
}

// Owns the keys and compressed bytes that the store's entries point at.
class Fixture {
public:
    explicit Fixture(std::vector<std::pair<std::string, std::vector<unsigned char>>> files)
        : m_files(std::move(files))
    {
        // Goes over the member and not the parameter, which has been moved from by now. Binding by
        // reference matters too: entries made from a copy of the pair would point at storage gone
        // after each round.
        for (auto const& [key, compressed] : m_files)
            m_entries.push_back({ key, compressed });
    }

    // The entries point into this object's own storage.
    Fixture(Fixture const&) = delete;
    Fixture& operator=(Fixture const&) = delete;

    // Each call builds another store with the default cache budget. A test that wants its own
    // budget passes `entries()` to the constructor itself.
    AssetStore store() const { return AssetStore(m_entries); }
    std::vector<AssetEntry> const& entries() const { return m_entries; }

private:
    // Must not change once the constructor has run: growing it or editing a string or vector could
    // move the storage that `m_entries` points at.
    std::vector<std::pair<std::string, std::vector<unsigned char>>> m_files;
    std::vector<AssetEntry> m_entries;
};

constexpr std::string_view indexHtml = "<!doctype html>\n<html lang=\"en\"><head><script type=\"module\" "
                                       "src=\"/assets/index-abc.js\"></script></head><body><div id=\"root\"></div></body></html>\n";
constexpr std::string_view script = "import{a as b}from\"./x.js\";console.log(b);\n";
constexpr std::string_view styleSheet = "body{margin:0}\n";
constexpr std::string_view catalogue = "{\"panel\":{\"addFolder\":\"Add Folder\"}}";
// Starts like an HTML comment, so only the ".svg" rule keeps it an image.
constexpr std::string_view logo = "<!-- logo -->\n<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>\n";
constexpr std::string_view aboutPage = "<!DOCTYPE html><title>About</title>\n";
constexpr std::string_view guidePage = "<html><body>Guide</body></html>\n";

// A valid stream short of its last byte, so the decoder reaches the end of the input before the
// end of the stream. Even an empty text compresses to at least one byte, so there is always one to
// remove.
std::vector<unsigned char> truncated(std::string_view text)
{
    auto compressed = brotli(text);
    compressed.pop_back();
    return compressed;
}

Fixture pageBuild()
{
    // Returned as a temporary, which is constructed directly in the caller's variable; `Fixture`
    // can be neither copied nor moved, so returning a named local would not compile.
    return Fixture({
        { "/index.html", brotli(indexHtml) },
        { "/assets/index-abc.js", brotli(script) },
        { "/assets/index-abc.css", brotli(styleSheet) },
        { "/locales/en/translation.json", brotli(catalogue) },
        { "/logo.svg", brotli(logo) },
        { "/about.html", brotli(aboutPage) },
        { "/guide/index.html", brotli(guidePage) },
        { "/\xF0\x9F\x98\x80.txt", brotli("emoji") },
        { "/100%.txt", brotli("percent") },
        { "/\xEF\xBF\xBD.txt", brotli("one replacement") },
        { "/\xEF\xBF\xBD\xEF\xBF\xBD.txt", brotli("two replacements") },
        { "/assets/broken.js", truncated(script) },
    });
}

struct ServeCase {
    std::string_view request;
    std::string_view contentType;
    std::string_view body;
};

// Every case expects 200, because a request that matches no file is answered with the entry
// document. The body and type columns therefore tell a hit from a miss. In the ill-formed cases,
// E0 cannot be followed by 80, so "%E0%80" is two subparts and finds the key with two U+FFFD,
// while F0 9F 98 is a proper start of a four-byte sequence and becomes a single one.
TEST(AssetStore, ServesEachRequestByTheLookupRule)
{
    auto const build = pageBuild();
    auto const store = build.store();
    ServeCase const cases[] = {
        { "/", "text/html", indexHtml },
        { "", "text/html", indexHtml },
        { "nimbo://localhost/", "text/html", indexHtml },
        { "nimbo://localhost", "text/html", indexHtml },
        { "/settings", "text/html", indexHtml },
        { "nimbo://localhost/settings?x#y", "text/html", indexHtml },
        { "/index.html?x#y", "text/html", indexHtml },
        { "/index.html#y?x", "text/html", indexHtml },
        { "/assets/index-abc.js", "text/javascript", script },
        { "nimbo://localhost/assets/index-abc.js?v=1", "text/javascript", script },
        { "/locales/en/translation.json", "application/json", catalogue },
        { "/logo%2Esvg", "image/svg+xml", logo },
        // A regional catalogue is not in the store; the entry document answers, typed by its markup.
        { "/locales/fr-FR/translation.json", "text/html", indexHtml },
        { "/assets/index-abc.css/", "text/css", styleSheet },
        { "\\assets\\index-abc.css", "text/css", styleSheet },
        { "/./assets//index-abc.css", "text/css", styleSheet },
        { "/about", "text/html", aboutPage },
        { "/guide/", "text/html", guidePage },
        // ".." is kept as a segment, so it never reaches a file outside its folder.
        { "/assets/../index.html", "text/html", indexHtml },
        // An ".svg" request is typed by its path, even when the entry document answers it.
        { "/assets/../logo.svg", "image/svg+xml", indexHtml },
        { "/%F0%9F%98%80.txt", "text/plain", "emoji" },
        // A "%" without two hex digits is kept as it is.
        { "/100%.txt", "text/plain", "percent" },
        // Ill-formed UTF-8 becomes U+FFFD, one per maximal ill-formed subpart.
        { "/%FF%FE", "text/html", indexHtml },
        { "/%FF%FE.txt", "text/plain", "two replacements" },
        { "/%E0%80.txt", "text/plain", "two replacements" },
        { "/%F0%9F%98.txt", "text/plain", "one replacement" },
        // A corrupt entry is a miss: the entry document answers, sniffed as HTML despite ".js".
        { "/assets/broken.js", "text/html", indexHtml },
    };
    for (auto const& [request, contentType, body] : cases) {
        SCOPED_TRACE(std::string(request));
        auto const response = store.serve(request);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.contentType, contentType);
        // Stops the test before a null body is dereferenced below.
        ASSERT_TRUE(response.body);
        EXPECT_EQ(*response.body, bytes(body));
    }
}

// The script and the entry document are both stored here, so their 404s come from the type found
// not being an image, and not from a missing file.
TEST(AssetStore, AnImageRequestGetsOnlyImages)
{
    Fixture const fixture({ { "/index.html", brotli(indexHtml) }, { "/assets/index-abc.js", brotli(script) }, { "/logo.svg", brotli(logo) } });
    struct Case {
        char const* request;
        int status;
        std::string_view body;
    };
    Case const cases[] = {
        { "/logo.svg", 200, logo },
        { "/assets/index-abc.js?1", 404, "" },
        // Elsewhere an unknown path gets the entry document, typed by the path.
        { "/missing.png", 404, "" },
        { "/", 404, "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.request);
        auto const response = fixture.store().serve(c.request, Destination::Image);
        EXPECT_EQ(response.status, c.status);
        // A refusal still carries a body, which is empty and not null.
        ASSERT_TRUE(response.body);
        EXPECT_EQ(*response.body, bytes(c.body));
    }
    // The same request without an image destination succeeds, which shows that the destination
    // alone caused the 404 above.
    EXPECT_EQ(fixture.store().serve("/assets/index-abc.js?1").status, 200);
}

TEST(AssetStore, AnswersFiveHundredOnlyWhenTheEntryDocumentIsUnusable)
{
    Fixture const withoutIndex({ { "/logo.svg", brotli(logo) } });
    Fixture const corruptIndex({ { "/index.html", truncated(indexHtml) } });
    // Goes through pointers because a braced list of fixtures would have to copy them.
    for (auto const* fixture : { &withoutIndex, &corruptIndex }) {
        // The store is a temporary that is gone after this statement, so the response has to keep
        // its body alive by itself.
        auto const response = fixture->store().serve("/settings");
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.contentType, "text/plain");
        EXPECT_NE(std::string(response.body->begin(), response.body->end()).find("/index.html"), std::string::npos);
    }
    // A file that is present is served even when there is no entry document to fall back on.
    EXPECT_EQ(withoutIndex.store().serve("/logo.svg").status, 200);
}

TEST(AssetStore, GetDecompressesWholeEntriesAndRefusesDamagedOnes)
{
    // Varied enough to take many 4,096-byte rounds of input, and many more of output.
    std::minstd_rand random(42);
    std::string large;
    while (large.size() < 200'000)
        large += "let v" + std::to_string(random()) + " = " + std::to_string(random() % 1000) + ";\n";
    // Quality 5 takes far less work than the default maximum on 200,000 bytes, and the output need
    // not be the smallest.
    auto const largeCompressed = brotli(large, 5);
    // Guards the test's own premise: more than 16,384 compressed bytes means at least five rounds
    // of 4,096.
    ASSERT_GT(largeCompressed.size(), 4 * 4096u);
    auto withTrailingBytes = brotli(script);
    withTrailingBytes.push_back(0);

    // "/empty.txt" and "/nothing.js" differ: the first is a valid stream that decodes to no bytes,
    // the second has no stream at all and is refused.
    Fixture const fixture({
        { "/large.js", largeCompressed },
        { "/empty.txt", brotli("") },
        { "/truncated.js", truncated(script) },
        { "/trailing.js", withTrailingBytes },
        { "/garbage.js", bytes("this is not a Brotli stream at all") },
        { "/nothing.js", {} },
    });
    auto const store = fixture.store();

    ASSERT_TRUE(store.get("/large.js"));
    EXPECT_EQ(*store.get("/large.js"), bytes(large));
    ASSERT_TRUE(store.get("/empty.txt"));
    EXPECT_EQ(*store.get("/empty.txt"), std::vector<unsigned char>());
    // The last key lacks its leading slash: `get` takes exact keys and does none of the tidying
    // that `serve` does for requests.
    for (auto const* key : { "/truncated.js", "/trailing.js", "/garbage.js", "/nothing.js", "/absent.js", "large.js" })
        EXPECT_EQ(store.get(key), nullptr) << key;
}

// A cached file comes back as the very same bytes, without decompressing it again.
TEST(AssetStore, KeepsRecentlyServedFilesWithinItsByteBudget)
{
    std::string const hundred(100, 'a');
    Fixture const fixture({
        { "/a.js", brotli(hundred) },
        { "/b.js", brotli(hundred) },
        { "/c.js", brotli(std::string(50, 'c')) },
        { "/d.js", brotli(hundred) },
        { "/huge.js", brotli(std::string(1000, 'h')) },
    });
    // The budget counts decompressed bytes: a, b and c take 100 + 100 + 50 = 250 and just fit.
    // Adding d would make 350, so a goes and the total is 250 again.
    AssetStore const store(fixture.entries(), 250);

    // These pointers are held to the end of the test. While `a` is alive, a newly decompressed
    // copy cannot land at the same address, so the comparison with `aAgain` is reliable.
    auto const a = store.get("/a.js");
    auto const b = store.get("/b.js");
    auto const c = store.get("/c.js");
    // Compares pointers, not contents: equality means the cached object itself came back.
    EXPECT_EQ(store.get("/b.js"), b);
    EXPECT_EQ(store.get("/c.js"), c);
    // Larger than the whole budget: served, but kept at nobody's expense.
    ASSERT_TRUE(store.get("/huge.js"));
    // 100 more bytes push out the least recently used file, a.
    auto const d = store.get("/d.js");
    EXPECT_EQ(store.get("/b.js"), b);
    EXPECT_EQ(store.get("/c.js"), c);
    EXPECT_EQ(store.get("/d.js"), d);
    auto const aAgain = store.get("/a.js");
    EXPECT_NE(aAgain, a);
    EXPECT_EQ(*aAgain, *a);

    AssetStore const uncached(fixture.entries(), 0);
    // With a budget of 0 nothing is kept, so two calls give two objects. Both live until the
    // comparison is done, so their addresses must differ.
    EXPECT_NE(uncached.get("/a.js"), uncached.get("/a.js"));
}

struct ContentTypeCase {
    std::string_view path;
    std::string_view body;
    std::string_view expected;
};

TEST(ContentType, SniffsKnownFormatsThenFallsBackToTheExtension)
{
    // Bodies with NUL bytes carry the `sv` suffix, since a view made from a plain literal would
    // end at the first NUL and leave "RIFF" and one more byte of the WebP header. Near the end, a
    // path without an extension gives "application/octet-stream", and the dot in "folder.d/README"
    // does not count as one, while an unknown extension such as ".xyz" gives "text/html".
    ContentTypeCase const cases[] = {
        // ".svg" is never sniffed.
        { "logo.svg", "<!DOCTYPE html><svg/>", "image/svg+xml" },
        // HTML is recognised by its first tag, whatever the path says.
        { "assets/index-abc.js", "<!doctype html>\n<html>", "text/html" },
        { "app.js", "\xEF\xBB\xBF \t\r\n<HtMl lang=en>", "text/html" },
        { "app.js", "<!-- note -->", "text/html" },
        { "app.js", "<p>", "text/html" },
        { "settings", "<body>", "text/html" },
        // A tag name must end where the known one ends.
        { "app.js", "<abbr>", "text/javascript" },
        { "app.js", "<html", "text/javascript" },
        { "app.js", "x = '<html>'", "text/javascript" },
        // Binary formats by their signatures.
        { "image.txt", "\x89PNG\r\n\x1A\n....", "image/png" },
        { "image.txt", "\xFF\xD8\xFF\xE0", "image/jpeg" },
        { "image.txt", "GIF89a", "image/gif" },
        { "image.txt", "RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp" },
        { "image.txt", "RIFF\x10\0\0\0WAVEfmt "sv, "text/plain" },
        { "image.txt", "\0\0\1\0\1\0"sv, "image/vnd.microsoft.icon" },
        { "doc.txt", "%PDF-1.7", "application/pdf" },
        { "font.txt", "wOFF\0\1"sv, "font/woff" },
        { "font.txt", "wOF2\0\1"sv, "font/woff2" },
        // Plain text is no verdict: the extension decides.
        { "a.css", "body{}", "text/css" },
        { "a.less", "", "text/css" },
        { "a.sass", "", "text/css" },
        { "a.styl", "", "text/css" },
        { "a.csv", "a,b", "text/csv" },
        { "a.html", "just text", "text/html" },
        { "a.ico", "not an icon", "image/vnd.microsoft.icon" },
        { "a.js", "let a", "text/javascript" },
        { "a.mjs", "let a", "text/javascript" },
        { "a.json", "{}", "application/json" },
        { "a.jsonld", "{}", "application/ld+json" },
        { "a.mp4", "", "video/mp4" },
        { "a.rtf", "{\\rtf1}", "application/rtf" },
        { "a.txt", "text", "text/plain" },
        { "a.bin", "", "application/octet-stream" },
        { "LICENSE", "MIT", "application/octet-stream" },
        { "settings", "{}", "application/octet-stream" },
        { "folder.d/README", "", "application/octet-stream" },
        { "a.xyz", "", "text/html" },
    };
    for (auto const& [path, body, expected] : cases) {
        SCOPED_TRACE(std::string(path) + " / " + std::string(body));
        auto const content = bytes(body);
        EXPECT_EQ(contentTypeFor(path, content), expected);
    }
}

}
}
