// The asset store's request rule: any URL the web view could ask for.
#include "assets/asset_store.hpp"

#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<unsigned char> compressed(std::string_view text)
{
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
            reinterpret_cast<std::uint8_t const*>(text.data()), &size, out.data()))
        std::abort();
    out.resize(size);
    return out;
}

nimbo::AssetStore const& store()
{
    static std::vector<unsigned char> const index = compressed("<!doctype html><html><body><div id=root></div></body></html>");
    static std::vector<unsigned char> const script = compressed(std::string(5000, 'x'));
    static std::vector<unsigned char> const truncated(script.begin(), script.begin() + script.size() / 2);
    static nimbo::AssetStore const assets({
        { "/index.html", index },
        { "/assets/index-abc.js", script },
        { "/assets/broken.css", truncated },
        { "/locales/fr/translation.json", compressed(R"({"a":"é"})") },
        { "/logo.png", compressed(std::string("\x89PNG\r\n\x1A\n", 8) + "pixels") },
    });
    return assets;
}

}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const url(reinterpret_cast<char const*>(data), size);
    auto const response = store().serve(url);
    // Every request is answered with a status and a type, whatever it asks for.
    if (response.status < 100 || response.status > 599 || response.contentType.empty())
        std::abort();
    // An image request gets an image or nothing: never the page's script or a stand-in document.
    auto const image = store().serve(url, nimbo::Destination::Image);
    bool const isImage = image.status == 200 && image.contentType.starts_with("image/");
    bool const isNothing = image.status == 404 && (!image.body || image.body->empty());
    if (!isImage && !isNothing)
        std::abort();
    store().get(url);
    return 0;
}
