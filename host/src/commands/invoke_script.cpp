/*
 * Builds the JavaScript that gives the page its `invoke` function, filling in the handler name,
 * the request key and the depth limit from C++. A call first walks its arguments for values that
 * cannot be sent, then posts a message in the form readCommandMessage parses, and finally decodes
 * the text answerJson writes: a success resolves the promise, a failure rejects it with the
 * answer's value.
 */
#include "commands/invoke_script.hpp"

#include "commands/command_message.hpp"

namespace nimbo {

// The key lands between double quotes without escaping, so it must hold no quote, backslash or
// line break; the hex digits of generateRequestKey meet this.
std::string invokeScript(std::string const& key)
{
    // Depth is counted as DepthLimit does: the arguments are 1 and a member's value 2. With a
    // limit of 1000, a member may hold a chain of 999 containers; the 1000th, at depth 1001, makes
    // the call send `tooDeep` with empty `args`. The walk uses its own stack array, so deep input
    // does not use up the script's call stack.
    return R"JS((() => {
  const handler = window.webkit.messageHandlers.)JS" + std::string(messageHandlerName) + R"JS(;
  const post = handler.postMessage.bind(handler);
  const key = ")JS" + key + R"JS(";
  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  // WebKit drops a message nested some 40,000 levels deep without a word, so the page would
  // wait forever. The argument nested past the host's limit is named instead of sent, and the
  // host answers with its argument error. A cycle counts as too deep.
  const maxDepth = )JS" + std::to_string(maxArgumentDepth) + R"JS(;
  // Nor does WebKit ever answer a message holding a function or a Symbol, which it cannot copy.
  // Such a call is refused here at once, worded as the host words its argument errors.
  const unsendable = 'functions and symbols cannot be sent';
  const cannotCopy = (value) => typeof value === 'function' || typeof value === 'symbol';
  // The first argument member that cannot be sent, as {member, reason}; the reason is left out
  // when the host is to name it. A fault of the arguments as a whole has the member ''.
  function fault(args) {
    const roots = typeof args === 'object' && args !== null ? Object.entries(args).map(([member, value]) => [member, value, 2]) : [['', args, 1]];
    // Reversed, so that the members are looked at in order, each through to its end.
    const stack = roots.reverse();
    while (stack.length) {
      const [member, next, depth] = stack.pop();
      if (cannotCopy(next)) return { member, reason: unsendable };
      if (typeof next !== 'object' || next === null) continue;
      if (depth > maxDepth) return { member };
      for (const child of Object.values(next)) stack.push([member, child, depth + 1]);
    }
    return undefined;
  }
  const command = (name) => (name.startsWith('plugin:') && name.includes('|') ? name.slice(name.indexOf('|') + 1) : name);
  const argsError = (name, member, reason) => 'invalid args' + (member ? ' `' + member + '`' : '') + ' for command `' + command(name) + '`: ' + reason;
  function invoke(name, args = {}, options) {
    const bytes = isBytes(args);
    const found = bytes ? undefined : fault(args);
    if (found?.reason) return Promise.reject(argsError(String(name), found.member, found.reason));
    const message = found === undefined ? { key, name: String(name), bytes, args: bytes ? {} : args } : { key, name: String(name), bytes, args: {}, tooDeep: found.member };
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
