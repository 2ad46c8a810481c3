// Serving the page script from the asset store (Brotli-decompressed on every request) against a
// plain copy of the same bytes.
//
// nimbo-bench-assets [script.js]
// Without an argument it uses the largest script of the page build when that is at least 1 MiB,
// and otherwise a generated script of the page script's size.

#include "assets/asset_store.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// An even count has no single middle value, so medianMicroseconds takes the one at index 25, the
// upper of the two.
constexpr int runs = 50;
constexpr std::size_t pageScriptBytes = 1'310'289;

// Binary mode keeps the bytes as stored. A file that cannot be opened yields an empty string,
// which main reports as no script to measure.
std::string readFile(fs::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Minified-looking JavaScript: varied names, literals and calls, so that it compresses about as
// well as a real bundle (between three and four times) rather than collapsing into repeats.
std::string generatedScript()
{
    static constexpr std::array<std::string_view, 12> words { "render", "state", "props", "value", "node",
        "index", "children", "options", "theme", "folder", "note", "content" };
    // The seed is fixed so that repeated runs of one build measure the same text.
    std::mt19937 random(1420);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    // A word plus zero to three random letters: with pick(4) at 2, "note" could become "noteqx".
    auto name = [&] {
        std::string text(words[pick(words.size())]);
        for (std::size_t i = pick(4); i > 0; --i)
            text += static_cast<char>('a' + pick(26));
        return text;
    };
    std::string script;
    while (script.size() < pageScriptBytes) {
        switch (pick(5)) {
        case 0:
            script += "function " + name() + "(" + name() + "," + name() + "){return " + name() + "." + name() + "(" + std::to_string(pick(4096)) + ")}";
            break;
        case 1:
            script += "const " + name() + "={" + name() + ":\"" + name() + "-" + std::to_string(pick(100000)) + "\"," + name() + ":" + std::to_string(pick(2)) + "};";
            break;
        case 2:
            script += "if(" + name() + "!==null&&" + name() + ".length>" + std::to_string(pick(64)) + ")" + name() + "=" + name() + ";";
            break;
        case 3:
            script += "export{" + name() + " as " + static_cast<char>('a' + pick(26)) + "};";
            break;
        default:
            script += name() + ".map((" + name() + ")=>" + name() + "(" + name() + "," + std::to_string(pick(1000)) + "));";
            break;
        }
    }
    // The loop stops only after reaching the target, so the last statement may be cut short here.
    // The text is compressed and compared, not executed.
    script.resize(pageScriptBytes);
    return script;
}

std::string benchScript(int argc, char** argv, std::string& source)
{
    if (argc > 1) {
        source = argv[1];
        return readFile(argv[1]);
    }
    fs::path largest;
    std::error_code error;
    // With the error code passed in, a missing folder gives an empty range instead of an
    // exception, and the generated script is used.
    for (auto const& entry : fs::directory_iterator(fs::path(NIMBO_DIST_DIR) / "assets", error)) {
        if (entry.path().extension() == ".js" && (largest.empty() || entry.file_size() > fs::file_size(largest)))
            largest = entry.path();
    }
    if (!largest.empty() && fs::file_size(largest) >= (1u << 20)) {
        source = largest.string();
        return readFile(largest);
    }
    source = "generated";
    return generatedScript();
}

std::vector<unsigned char> compress(std::string const& text)
{
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()));
    // Goes in as the buffer's capacity and comes back as the number of bytes written, to which the
    // buffer is then trimmed.
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<std::uint8_t const*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

template<typename F>
double medianMicroseconds(F&& run)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto const start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    // Only the element at index 25 has to be in its sorted place, so a full sort is not needed.
    // The median keeps a few slow runs from moving the result.
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[runs / 2];
}

}

int main(int argc, char** argv)
{
    std::string source;
    auto const script = benchScript(argc, argv, source);
    if (script.empty()) {
        std::fprintf(stderr, "nimbo-bench-assets: no script to measure\n");
        return 1;
    }
    auto const compressed = compress(script);
    std::string const key = "/assets/index-bench.js";
    nimbo::AssetStore const store({ { key, compressed } }, 0);

    auto const check = store.serve(key);
    // Status and size are tested first, so the body is read only on a 200 and memcmp compares
    // buffers of equal length. Timing a store that returned other bytes would mean nothing.
    if (check.status != 200 || check.body->size() != script.size() || std::memcmp(check.body->data(), script.data(), script.size()) != 0) {
        std::fprintf(stderr, "nimbo-bench-assets: the store did not give the script back\n");
        return 1;
    }

    std::size_t served = 0;
    // The sizes are added up so that each response is used; main's exit code depends on the sum.
    double const serve = medianMicroseconds([&] { served += store.serve(key).body->size(); });
    // Allocated and zeroed before the timing starts, so the copy's figure holds no allocation.
    std::vector<char> copy(script.size());
    double const memcpyTime = medianMicroseconds([&] {
        std::memcpy(copy.data(), script.data(), script.size());
        // Keeps the copy from being optimised away.
        asm volatile("" : : "r"(copy.data()) : "memory");
    });

    // The factor is plain size over stored size: 4.00x means stored in a quarter of the bytes.
    std::printf("script: %s, %zu bytes, stored as %zu bytes (%.2fx)\n", source.c_str(), script.size(), compressed.size(),
        double(script.size()) / double(compressed.size()));
    std::printf("serve (decompress per request): median %.0f us over %d runs\n", serve, runs);
    std::printf("memcpy of the same bytes:       median %.0f us over %d runs\n", memcpyTime, runs);
    std::printf("ratio serve / memcpy: %.1f\n", serve / memcpyTime);
    // True converts to exit code 1, so the program fails if all the runs together served no bytes.
    return served == 0;
}
