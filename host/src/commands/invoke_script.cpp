#include "commands/invoke_script.hpp"

#include "commands/command_message.hpp"

namespace nimbo {

std::string invokeScript(std::string const& key)
{
    return R"JS((() => {
  const handler = window.webkit.messageHandlers.)JS" + std::string(messageHandlerName) + R"JS(;
  const post = handler.postMessage.bind(handler);
  const key = ")JS" + key + R"JS(";
  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  // WebKit drops a message nested some 40,000 levels deep without a word, so the page would
  // wait forever. The argument nested past the host's limit is named instead of sent, and the
  // host answers with its argument error. A cycle counts as too deep.
  const maxDepth = )JS" + std::to_string(maxArgumentDepth) + R"JS(;
  function tooDeep(args) {
    for (const [member, value] of Object.entries(args ?? {})) {
      const stack = [[value, 2]];
      while (stack.length) {
        const [next, depth] = stack.pop();
        if (typeof next !== 'object' || next === null) continue;
        if (depth > maxDepth) return member;
        for (const child of Object.values(next)) stack.push([child, depth + 1]);
      }
    }
    return undefined;
  }
  function invoke(name, args = {}, options) {
    const bytes = isBytes(args);
    const deep = bytes || typeof args !== 'object' ? undefined : tooDeep(args);
    const message = deep === undefined ? { key, name: String(name), bytes, args: bytes ? {} : args } : { key, name: String(name), bytes, args: {}, tooDeep: deep };
    return post(message).then((raw) => {
      const answer = JSON.parse(raw);
      if (answer.ok) return answer.value;
      throw answer.value;
    });
  }
  Object.defineProperty(window, '__NIMBO__', { value: Object.freeze({ invoke }) });
})();
)JS";
}

}
