#include "temp_dir.hpp"

#include "commands/command.hpp"
#include "commands/command_message.hpp"
#include "commands/invoke_script.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace nimbo {
namespace {

using testing::HasSubstr;

// The sending half of the messages: it must post to the handler the shell listens on, with
// this process's key, and name an argument nested past the depth the reader refuses.
TEST(InvokeScript, CarriesTheKeyTheHandlerAndTheReadersDepthLimit)
{
    auto const script = invokeScript("0a1b");
    EXPECT_THAT(script, HasSubstr("window.webkit.messageHandlers." + std::string(messageHandlerName) + ";"));
    EXPECT_THAT(script, HasSubstr("const key = \"0a1b\";"));
    EXPECT_THAT(script, HasSubstr("const maxDepth = " + std::to_string(maxArgumentDepth) + ";"));
}

// Runs the script in a Node `vm` context under a stand-in for WebKit's message handler, which,
// like WebKit, never answers a message it cannot copy, and answers any other with the message.
// Each expression of the cases file is evaluated there; what its promise did by the next turn
// of the event loop, and how many messages it posted, is printed as JSON.
constexpr char const* harness = R"JS(
const fs = require('node:fs');
const vm = require('node:vm');
const [script, cases, handlerName] = process.argv.slice(2);
let posted = 0;
const handler = {
  postMessage(message) {
    posted += 1;
    try {
      structuredClone(message);
    } catch {
      return new Promise(() => {});
    }
    return Promise.resolve(JSON.stringify({ ok: true, value: message }));
  },
};
const page = { webkit: { messageHandlers: { [handlerName]: handler } } };
page.window = page;
vm.createContext(page);
vm.runInContext(fs.readFileSync(script, 'utf8'), page);
const turn = () => new Promise((resolve) => setImmediate(resolve));
(async () => {
  const results = [];
  for (const expression of JSON.parse(fs.readFileSync(cases, 'utf8'))) {
    posted = 0;
    let outcome = { pending: true };
    vm.runInContext(expression, page).then((value) => { outcome = { value }; }, (error) => { outcome = { error }; });
    await turn();
    results.push({ ...outcome, posted });
  }
  process.stdout.write(JSON.stringify(results));
})();
)JS";

bool nodeIsInstalled()
{
    return std::system("command -v node >/dev/null 2>&1") == 0;
}

std::string output(std::string const& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    for (std::size_t read; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, read);
    pclose(pipe);
    return out;
}

TEST(InvokeScript, RefusesFunctionsAndSymbolsAtOnceAndPostsEverythingElse)
{
    if (!nodeIsInstalled())
        GTEST_SKIP() << "node is not installed";

    std::string const unsendable = "functions and symbols cannot be sent";
    struct Case {
        char const* expression;
        Json outcome;
    };
    std::vector<Case> const cases = {
        { "__NIMBO__.invoke('plugin:sql|execute', { db: 'sqlite:app.db', values: [1, 'two', null] })",
            { { "value", { { "key", "k" }, { "name", "plugin:sql|execute" }, { "bytes", false }, { "args", { { "db", "sqlite:app.db" }, { "values", { 1, "two", nullptr } } } } } },
                { "posted", 1 } } },
        { "__NIMBO__.invoke('x', { f() {} })", { { "error", "invalid args `f` for command `x`: " + unsendable }, { "posted", 0 } } },
        { "__NIMBO__.invoke('x', { a: [Symbol()] })", { { "error", "invalid args `a` for command `x`: " + unsendable }, { "posted", 0 } } },
        { "__NIMBO__.invoke('plugin:sql|select', { db: 'sqlite:app.db', values: [{ deeper: [1, Symbol.iterator] }] })",
            { { "error", "invalid args `values` for command `select`: " + unsendable }, { "posted", 0 } } },
        { "__NIMBO__.invoke('export_note', () => {})", { { "error", "invalid args for command `export_note`: " + unsendable }, { "posted", 0 } } },
        { "__NIMBO__.invoke('export_note', Symbol('s'))", { { "error", "invalid args for command `export_note`: " + unsendable }, { "posted", 0 } } },
        // A Symbol as a key is no value: copying leaves it out, as JSON does.
        { "__NIMBO__.invoke('x', { [Symbol('k')]: 1, a: 2 })",
            { { "value", { { "key", "k" }, { "name", "x" }, { "bytes", false }, { "args", { { "a", 2 } } } } }, { "posted", 1 } } },
        // Too deep still goes to the host, which words that error.
        { "(() => { let v = 1; for (let i = 0; i < 1000; i++) v = [v]; return __NIMBO__.invoke('x', { v }); })()",
            { { "value", { { "key", "k" }, { "name", "x" }, { "bytes", false }, { "args", Json::object() }, { "tooDeep", "v" } } }, { "posted", 1 } } },
    };

    TempDir dir;
    Json expressions = Json::array();
    for (auto const& c : cases)
        expressions.push_back(c.expression);
    std::ofstream(dir.path() / "invoke.js") << invokeScript("k");
    std::ofstream(dir.path() / "harness.js") << harness;
    std::ofstream(dir.path() / "cases.json") << expressions.dump();

    std::string const printed = output("node '" + (dir.path() / "harness.js").string() + "' '" + (dir.path() / "invoke.js").string() + "' '"
        + (dir.path() / "cases.json").string() + "' " + messageHandlerName + " 2>&1");
    Json const outcomes = Json::parse(printed, nullptr, false);
    ASSERT_TRUE(outcomes.is_array() && outcomes.size() == cases.size()) << printed;
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(outcomes[i], cases[i].outcome) << cases[i].expression;
}

}
}
