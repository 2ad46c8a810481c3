#include "commands/command_message.hpp"

#include <charconv>
#include <utility>

namespace nimbo {

namespace {

constexpr std::string_view replacementEscape = "\\ufffd";

// The code unit of a "\uXXXX" escape starting at `at`, if there is one.
std::optional<unsigned> escapedUnit(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    unsigned unit = 0;
    auto const* first = text.data() + at + 2;
    auto const [end, error] = std::from_chars(first, first + 4, unit, 16);
    if (error != std::errc {} || end != first + 4)
        return std::nullopt;
    return unit;
}

// JSON may escape a lone surrogate, which no UTF-8 text can hold, so the parser refuses the
// whole message. Only escapes are rewritten; raw text is UTF-8 already.
std::string replaceLoneSurrogates(std::string_view json)
{
    std::string out;
    out.reserve(json.size());
    std::size_t i = 0;
    while (i < json.size()) {
        if (json[i] != '\\') {
            out += json[i++];
            continue;
        }
        auto const unit = escapedUnit(json, i);
        if (!unit) {
            // Any other escape is two characters; copying both keeps "\\u" from reading as one.
            out.append(json.substr(i, 2));
            i += 2;
            continue;
        }
        bool const high = *unit >= 0xD800 && *unit <= 0xDBFF;
        bool const low = *unit >= 0xDC00 && *unit <= 0xDFFF;
        if (high) {
            auto const next = escapedUnit(json, i + 6);
            if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
                out.append(json.substr(i, 12));
                i += 12;
                continue;
            }
        }
        out.append(high || low ? replacementEscape : json.substr(i, 6));
        i += 6;
    }
    return out;
}

// Parses without ever holding more than `maxArgumentDepth` levels of the arguments: deeper
// containers are skipped as they are read, and the argument member that held one is noted.
struct DepthLimit {
    std::string topKey;
    std::string argsMember;
    std::optional<std::string> tooDeep;

    bool operator()(int depth, Json::parse_event_t event, Json& parsed)
    {
        if (event == Json::parse_event_t::key) {
            if (depth == 1)
                topKey = parsed.get<std::string>();
            else if (depth == 2 && topKey == "args")
                argsMember = parsed.get<std::string>();
            return true;
        }
        bool const opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        // Depth counts the containers around the one opening: the message is 0, its arguments 1.
        if (opens && static_cast<std::size_t>(depth) > maxArgumentDepth) {
            if (!tooDeep)
                tooDeep = depth >= 2 && topKey == "args" ? argsMember : "";
            return false;
        }
        return true;
    }
};

std::string commandPart(std::string const& name)
{
    auto const bar = name.find('|');
    return name.starts_with("plugin:") && bar != std::string::npos ? name.substr(bar + 1) : name;
}

std::string tooDeepText(std::string const& name, std::string const& member)
{
    return "invalid args" + (member.empty() ? "" : " `" + member + "`") + " for command `" + commandPart(name) + "`: nested deeper than "
        + std::to_string(maxArgumentDepth) + " levels";
}

}

std::optional<Request> readCommandMessage(std::string_view json)
{
    DepthLimit limit;
    Json message = Json::parse(replaceLoneSurrogates(json), std::ref(limit), false);
    if (!message.is_object())
        return std::nullopt;
    auto const key = message.find("key");
    if (key == message.end() || !key->is_string())
        return std::nullopt;

    Request request;
    request.key = key->get<std::string>();
    auto const name = message.find("name");
    if (name == message.end() || !name->is_string()) {
        request.invalid = "invalid command message: `name` must be a text";
        return request;
    }
    request.name = name->get<std::string>();
    auto const bytes = message.find("bytes");
    if (bytes != message.end() && !bytes->is_boolean()) {
        request.invalid = "invalid command message: `bytes` must be true or false";
        return request;
    }
    request.bytesPayload = bytes != message.end() && bytes->get<bool>();
    if (auto const reported = message.find("tooDeep"); reported != message.end() && reported->is_string())
        limit.tooDeep = reported->get<std::string>();
    if (limit.tooDeep) {
        request.invalid = tooDeepText(request.name, *limit.tooDeep);
        return request;
    }
    if (auto args = message.find("args"); args != message.end())
        request.args = std::move(*args);
    return request;
}

std::string answerJson(Answer const& answer)
{
    try {
        // Written around the value rather than through a wrapping object, which would copy it.
        return std::string(answer.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)")
            + answer.value.dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
    } catch (std::exception const&) {
        // Only running out of memory gets here; the page still gets its one answer.
        return R"({"ok":false,"value":"the answer could not be written"})";
    }
}

}
