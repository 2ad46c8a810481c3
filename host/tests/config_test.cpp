/*
 * Checks the host's built-in settings: which commands the page may call, how versions parse, what
 * the window, plugins and page location are set to, and how an instance id follows from a
 * configuration folder. The plain tests call pageAcl, SemVer::parse and instanceId directly, the
 * first two with tables of cases. The fixture builds an AppContext for each of its tests from a
 * Brotli-compressed entry page and a patterned icon, and the tests read that context without
 * changing it. Many expected values are literals, so an intended change of configuration has to be
 * made here as well.
 */
#include "config/acl.hpp"
#include "config/app_context.hpp"
#include "config/instance_id.hpp"
#include "config/page_origin.hpp"
#include "config/semver.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace nimbo {
namespace {

// The views borrow their text, so each row must be built from strings that outlive the table, as
// literals do.
struct AclCase {
    std::string_view windowLabel;
    std::string_view origin;
    std::string_view command;
    bool allowed;
};

// The exact count catches an added grant that no row of the table mentions; the rows then check
// how a request is matched.
TEST(AclTest, GrantsNinetyFiveDistinctCommandsToMainOnThePageOriginOnly)
{
    auto const acl = pageAcl();
    // Granted names are kept in a set, so a name listed twice would show as a smaller count.
    EXPECT_EQ(acl.grantedCount(), 95u);

    AclCase const cases[] = {
        {"main", pageOrigin, "plugin:sql|load", true},
        {"main", pageOrigin, "plugin:sql|select", true},
        {"main", pageOrigin, "plugin:sql|close", true},
        {"main", pageOrigin, "plugin:sql|execute", true},
        {"main", pageOrigin, "plugin:dialog|message", true},
        {"main", pageOrigin, "plugin:dialog|confirm", true},
        {"main", pageOrigin, "plugin:dialog|save", true},
        {"main", pageOrigin, "plugin:window|title", true},
        // The host's own command is not a plugin command and has no grant.
        {"main", pageOrigin, "export_note", false},
        {"main", pageOrigin, "plugin:sql|drop", false},
        {"main", pageOrigin, "plugin:fs|read_file", false},
        {"main", pageOrigin, "", false},
        {"other", pageOrigin, "plugin:sql|execute", false},
        {"Main", pageOrigin, "plugin:sql|select", false},
        {"", pageOrigin, "plugin:sql|select", false},
        {"main", "http://localhost:1420", "plugin:sql|execute", false},
        {"main", "https://example.com", "plugin:sql|select", false},
        {"main", "nimbo://localhost/", "plugin:sql|select", false},
        {"main", "nimbo://localhost.example.com", "plugin:sql|select", false},
        {"main", "", "plugin:sql|select", false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(acl.allows(c.windowLabel, c.origin, c.command), c.allowed)
            << "label \"" << c.windowLabel << "\", origin \"" << c.origin << "\", command \"" << c.command << '"';
    }
}

TEST(SemVerTest, ParsesWellFormedVersions)
{
    struct Case {
        std::string_view text;
        SemVer expected;
    };
    // A hyphen starts the pre-release only before any plus: "2.0.0-rc.1+build.5-x" splits into
    // "rc.1" and "build.5-x". Build metadata may have leading zeros, as in "001". The last row is
    // 2^64 - 1, the largest number that fits a 64-bit unsigned field.
    Case const cases[] = {
        {"1.3.0", {1, 3, 0, "", ""}},
        {"0.0.0", {0, 0, 0, "", ""}},
        {"10.20.30", {10, 20, 30, "", ""}},
        {"1.0.0-alpha-1", {1, 0, 0, "alpha-1", ""}},
        {"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
        {"1.0.0+001", {1, 0, 0, "", "001"}},
        {"2.0.0-rc.1+build.5-x", {2, 0, 0, "rc.1", "build.5-x"}},
        {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, "", ""}},
    };
    for (auto const& c : cases) {
        // An empty optional equals no SemVer, so a failed parse fails its row without being
        // dereferenced.
        EXPECT_EQ(SemVer::parse(c.text), c.expected) << c.text;
    }
}

TEST(SemVerTest, RejectsMalformedVersions)
{
    // Covers missing, extra and empty parts, stray spaces, leading zeros in numbers and in a
    // numeric pre-release ("-01"), a second plus and non-ASCII bytes. The last entry is 2^64,
    // which must be refused and not wrap round to 0.
    std::string_view const malformed[] = {
        "", "1", "1.3", "1.3.0.4", "1..0", "1.3.", ".1.3", "v1.3.0", " 1.3.0", "1.3.0 ", "01.3.0", "1.03.0",
        "1.3.00", "1.3.-1", "1.3.x", "1.3.0-", "1.3.0+", "1.3.0-rc..1", "1.3.0-rc.", "1.3.0-01", "1.3.0+b..1",
        "1.3.0-r\xC3\xA9", "1.3.0+build+2", "18446744073709551616.0.0",
    };
    for (auto const text : malformed) {
        EXPECT_EQ(SemVer::parse(text), std::nullopt) << '"' << text << '"';
    }
}

// Members are initialised in declaration order, so the compressed page and the icon must stay
// above the context, whose initialiser reads them.
class ConfigTest : public testing::Test {
protected:
    static std::array<unsigned char, windowIconBytes> patternedIcon()
    {
        std::array<unsigned char, windowIconBytes> icon;
        // The cast keeps the value modulo 256, so i = 37 gives 259 - 256 = 3. As 7 is odd, 256
        // neighbouring bytes are all different, and a shifted or partly copied icon would not
        // compare equal.
        for (std::size_t i = 0; i < icon.size(); ++i)
            icon[i] = static_cast<unsigned char>(i * 7);
        return icon;
    }

    static std::vector<unsigned char> compress(std::string_view text)
    {
        // Brotli's bound for this input length, so that one call can hold the whole result.
        std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()));
        // Goes in as the room available and comes back as the number of bytes written.
        std::size_t size = out.size();
        // An ASSERT macro would not compile here, because it returns void from a function that
        // returns a vector.
        EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
            reinterpret_cast<std::uint8_t const*>(text.data()), &size, out.data()));
        // Drops the unused tail, which would otherwise follow the compressed stream as stray
        // bytes.
        out.resize(size);
        return out;
    }

    static constexpr std::string_view entryDocument = "<!doctype html><title>Nimbo</title>";
    std::vector<unsigned char> const compressedEntry = compress(entryDocument);
    std::array<unsigned char, windowIconBytes> const icon = patternedIcon();
    AppContext const context = buildAppContext({{"/index.html", compressedEntry}}, icon);
};

TEST_F(ConfigTest, PackageInformationCarriesTheParsedVersion)
{
    EXPECT_EQ(context.package.name, "Nimbo");
    // The outer parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ(context.package.version, (SemVer {1, 3, 0, "", ""}));
    EXPECT_EQ(context.package.description, "A code note-taking app.");
    EXPECT_EQ(context.package.authors, std::vector<std::string> {"Nimbo developers"});
    EXPECT_EQ(context.config.identifier, "com.app.nimbo");
}

TEST_F(ConfigTest, OpensExactlyOneMainWindow)
{
    // Stops the test here if the list is empty, since front() on an empty vector is undefined.
    ASSERT_EQ(context.config.windows.size(), 1u);
    auto const& window = context.config.windows.front();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.title, "Nimbo");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.width, 1200);
    EXPECT_EQ(window.height, 700);

    // The name is carried along to be printed, as all rows share one EXPECT line.
    struct Flag {
        char const* name;
        bool actual;
        bool expected;
    };
    Flag const flags[] = {
        {"resizable", window.resizable, true},
        {"maximizable", window.maximizable, true},
        {"minimizable", window.minimizable, true},
        {"closable", window.closable, true},
        {"decorations", window.decorations, true},
        {"fullscreen", window.fullscreen, false},
        {"maximized", window.maximized, false},
        {"visible", window.visible, true},
        {"focused", window.focused, true},
        {"transparent", window.transparent, false},
        {"shadow", window.shadow, true},
        {"alwaysOnTop", window.alwaysOnTop, false},
        {"fileDropEnabled", window.fileDropEnabled, true},
        {"zoomHotkeysEnabled", window.zoomHotkeysEnabled, false},
        {"incognito", window.incognito, false},
    };
    for (auto const& flag : flags)
        EXPECT_EQ(flag.actual, flag.expected) << flag.name;
    EXPECT_EQ(window.theme, std::nullopt);
}

TEST_F(ConfigTest, HandsThePreloadListToTheSqlBridgeOnly)
{
    // Comparing parsed values makes spacing and key order irrelevant.
    EXPECT_EQ(context.config.pluginSettings("sql"), nlohmann::json::parse(R"({"preload": ["sqlite:folders_nimbo.db"]})"));
    // A plugin without settings gets null and no exception; the empty name is treated the same
    // way.
    EXPECT_TRUE(context.config.pluginSettings("dialog").is_null());
    EXPECT_TRUE(context.config.pluginSettings("").is_null());
}

TEST_F(ConfigTest, PageLocationAndBundleData)
{
    EXPECT_EQ(pageOrigin, "nimbo://localhost");
    EXPECT_EQ(pageStartUrl, "nimbo://localhost/");
    EXPECT_EQ(context.config.frontendDist, "../dist");
    // A development build points at the dev server; every other build at the store.
    auto const location = context.config.pageLocation();
    EXPECT_EQ(location.url, location.source == PageSource::AssetStore ? pageStartUrl : "http://localhost:1420");
    EXPECT_EQ(context.config.bundleIcons,
        (std::vector<std::string> {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"}));
}

TEST_F(ConfigTest, OwnsTheIconAndServesTheGivenAssets)
{
    EXPECT_EQ(context.windowIcon, icon);
    EXPECT_EQ(context.acl.grantedCount(), 95u);

    // Only "/index.html" was given to the context, so this path is unknown and is answered with
    // the entry page and status 200. The body equals the uncompressed text, which shows that the
    // asset was decompressed on the way.
    auto const response = context.assets.serve("nimbo://localhost/settings");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(std::string(response.body->begin(), response.body->end()), entryDocument);
}


TEST(InstanceId, OneValidApplicationIdPerConfigurationFolder)
{
    auto const root = std::filesystem::temp_directory_path() / "nimbo-instance-id";
    // Clears what an interrupted run may have left; an old "link" would make creating the symbolic
    // link below throw.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "a");
    auto const id = instanceId("com.app.nimbo", root / "a");

    // GApplication's rules: dot-separated elements of [A-Za-z0-9_-], none starting with a
    // digit, at least two, at most 255 characters in all.
    EXPECT_TRUE(std::regex_match(id, std::regex(R"(com\.app\.nimbo\.[A-Za-z_-][A-Za-z0-9_-]*)"))) << id;
    EXPECT_LE(id.size(), 255u);

    // Different spellings of one folder: a trailing separator, a "." step and a detour through
    // "..". The folder "b" is never created, so the last spelling must resolve without it.
    for (auto const& sameFolder : { root / "a" / "", root / "." / "a", root / "b" / ".." / "a" })
        EXPECT_EQ(instanceId("com.app.nimbo", sameFolder), id) << sameFolder;
    // The id has to follow the folder a link leads to, not the text of the path.
    std::filesystem::create_directory_symlink(root / "a", root / "link");
    EXPECT_EQ(instanceId("com.app.nimbo", root / "link"), id);
    // An id must also come out for a folder that does not exist, "b", and for the filesystem root.
    for (auto const& otherFolder : { root / "b", root, std::filesystem::path("/") })
        EXPECT_NE(instanceId("com.app.nimbo", otherFolder), id) << otherFolder;
    // Removes the link itself without following it.
    std::filesystem::remove_all(root);
}

}
}
