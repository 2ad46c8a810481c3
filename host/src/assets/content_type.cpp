/*
 * Picks a content type for a served asset in two stages. The leading bytes are compared with a
 * table of signatures, then with the WebP container tags, then with a set of HTML opening tags,
 * and the first match decides. When nothing matches, the type comes from the extension of the
 * requested path; a path ending in ".svg" goes straight to that second stage. The code works on
 * views of the caller's path and body and answers with views of string literals, so a result stays
 * valid for the life of the program.
 */
#include "assets/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace nimbo {
namespace {

bool startsWith(std::span<unsigned char const> bytes, std::string_view prefix)
{
    // The size test has to come first: this form of std::equal reads prefix.size() bytes without
    // knowing where the body ends.
    return bytes.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), bytes.begin(),
            [](char expected, unsigned char actual) { return static_cast<unsigned char>(expected) == actual; });
}

bool startsWithIgnoringCase(std::span<unsigned char const> bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), bytes.begin(), [](char expected, unsigned char actual) {
               return std::toupper(static_cast<unsigned char>(expected)) == std::toupper(actual);
           });
}

bool isHtmlWhitespace(unsigned char byte)
{
    return byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

// Recognises an HTML document by its first tag, the way browsers sniff: after an optional byte
// order mark and whitespace, one of the usual opening tags followed by a space or ">".
bool looksLikeHtml(std::span<unsigned char const> body)
{
    if (startsWith(body, "\xEF\xBB\xBF"))
        body = body.subspan(3);
    // A body of white space only leaves an empty span here, which matches no opening tag.
    auto const firstMarkup = std::find_if_not(body.begin(), body.end(), isHtmlWhitespace);
    body = body.subspan(static_cast<std::size_t>(firstMarkup - body.begin()));

    static constexpr std::array<std::string_view, 17> openings {
        "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
        "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--",
    };
    return std::any_of(openings.begin(), openings.end(), [&](std::string_view opening) {
        // The strict size comparison makes sure the byte after the tag exists before it is read.
        // That byte keeps short tags from matching longer ones: "<body>" fails at "<B" because "o"
        // follows, then matches "<BODY" because ">" follows.
        return startsWithIgnoringCase(body, opening) && body.size() > opening.size()
            && (body[opening.size()] == ' ' || body[opening.size()] == '>');
    });
}

std::optional<std::string_view> sniffedType(std::span<unsigned char const> body)
{
    struct Signature {
        std::string_view magic;
        std::string_view type;
    };
    // The icon signature contains zero bytes, so its view is given its length of 4. Built from the
    // bare literal it would end at the first zero, be empty, and match every body that reached it.
    static constexpr std::array<Signature, 8> signatures { {
        { "\x89PNG\r\n\x1A\n", "image/png" },
        { "\xFF\xD8\xFF", "image/jpeg" },
        { "GIF87a", "image/gif" },
        { "GIF89a", "image/gif" },
        { std::string_view("\0\0\1\0", 4), "image/vnd.microsoft.icon" },
        { "%PDF-", "application/pdf" },
        { "wOFF", "font/woff" },
        { "wOF2", "font/woff2" },
    } };
    for (auto const& signature : signatures) {
        if (startsWith(body, signature.magic))
            return signature.type;
    }
    // WebP lives in a RIFF container whose size field sits between the two tags.
    if (startsWith(body, "RIFF") && body.size() >= 8 && startsWith(body.subspan(8), "WEBPVP"))
        return "image/webp";
    if (looksLikeHtml(body))
        return "text/html";
    return std::nullopt;
}

std::string_view typeForExtension(std::string_view path)
{
    // Without a separator find_last_of answers npos, and npos + 1 wraps to 0, so the whole path is
    // the file name. Cutting the folders off first keeps the dot in "v1.2/app" from starting an
    // extension.
    auto const fileName = path.substr(path.find_last_of("/\\") + 1);
    auto const dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return "application/octet-stream";
    auto const extension = fileName.substr(dot + 1);

    struct Mapping {
        std::string_view extension;
        std::string_view type;
    };
    static constexpr std::array<Mapping, 16> mappings { {
        { "css", "text/css" },
        { "less", "text/css" },
        { "sass", "text/css" },
        { "styl", "text/css" },
        { "csv", "text/csv" },
        { "html", "text/html" },
        { "ico", "image/vnd.microsoft.icon" },
        { "js", "text/javascript" },
        { "mjs", "text/javascript" },
        { "json", "application/json" },
        { "jsonld", "application/ld+json" },
        { "mp4", "video/mp4" },
        { "rtf", "application/rtf" },
        { "svg", "image/svg+xml" },
        { "txt", "text/plain" },
        { "bin", "application/octet-stream" },
    } };
    auto const found = std::find_if(mappings.begin(), mappings.end(),
        [&](Mapping const& mapping) { return mapping.extension == extension; });
    // An unknown extension is most likely a client-side route that fell back to the entry document.
    return found == mappings.end() ? "text/html" : found->type;
}

}

std::string_view contentTypeFor(std::string_view requestedPath, std::span<unsigned char const> body)
{
    // An SVG that opens with a comment followed by a space would match the "<!--" opening and go
    // out as text/html, so its bytes are not sniffed.
    if (!requestedPath.ends_with(".svg")) {
        if (auto const sniffed = sniffedType(body))
            return *sniffed;
    }
    return typeForExtension(requestedPath);
}

}
