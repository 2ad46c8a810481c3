#pragma once

#include "commands/command.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nimbo {

// Arguments nested deeper than this are refused: copying or writing a value recurses once per
// level, and a page could otherwise exhaust the host's stack.
inline constexpr std::size_t maxArgumentDepth = 1000;

// Reads one message posted by the page, {key, name, bytes, args}, as JSON text. Never throws.
// Nothing comes back when the text is not an object with a text `key`: such a message cannot be
// answered. A message with a key but a malformed rest comes back with `invalid` set, as does
// one whose `tooDeep` names an argument the page found nested too deeply to send (the web
// engine drops such a message unanswered). A lone UTF-16 surrogate in a text becomes U+FFFD,
// as the web platform's own encoders write it.
std::optional<Request> readCommandMessage(std::string_view json);

// The answer as the JSON text the page decodes, {ok, value}. Never throws: bytes that are not
// UTF-8 become U+FFFD.
std::string answerJson(Answer const& answer);

}
