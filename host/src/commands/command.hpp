#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace nimbo {

// Ordered, so that a row keeps its columns in result order.
using Json = nlohmann::ordered_json;

// What the page sent: a command name, its arguments, and who sent it.
struct Request {
    std::string name;
    // The argument object. Ignored when `bytesPayload` is set.
    Json args = Json::object();
    // The body arrived as raw bytes rather than a JSON object.
    bool bytesPayload = false;
    // Why the message cannot run although it carries a key (a name that is not a text, arguments
    // nested too deeply). Answered as the failure once the key has been checked.
    std::optional<std::string> invalid;
    std::string windowLabel;
    // Origin of the calling document, e.g. "nimbo://localhost".
    std::string origin;
    std::string key;
};

// One answer per request: a success value, or a failure value (always a text here).
struct Answer {
    bool ok = true;
    Json value;

    static Answer success(Json v = nullptr) { return {true, std::move(v)}; }
    static Answer failure(std::string message) { return {false, Json(std::move(message))}; }
};

// Sends the answer back to the page. Safe to call from any thread, exactly once.
using Reply = std::function<void(Answer)>;

// Reads a command's parameters by member name, producing the exact argument-error texts.
// The first failing parameter wins; later reads return nothing once one has failed.
class ArgumentReader {
public:
    ArgumentReader(Request const& request, std::string command);

    template<typename T>
    std::optional<T> required(std::string const& key);

    // An absent or null member reads as an empty optional without failing.
    template<typename T>
    std::optional<T> optional(std::string const& key);

    bool failed() const { return m_error.has_value(); }
    std::string const& error() const { return *m_error; }

private:
    Json const* member(std::string const& key);
    void fail(std::string const& key, std::string const& detail);

    Request const& m_request;
    std::string m_command;
    std::optional<std::string> m_error;
};

// A plugin answers "plugin:<name>|<command>" requests. Commands receive the request and a reply.
using CommandHandler = std::function<void(Request const&, Reply)>;

struct Plugin {
    std::string name;
    std::map<std::string, CommandHandler> commands;
    // Run in every page document at start, after `invoke` exists. Empty for none.
    std::string documentStartScript;
    // Called once when the application exits, before the process ends.
    std::function<void()> onExit;
};

// The host's own commands. Returns false when it declines the name; if it takes the request
// it must answer it through the reply.
using OwnCommandHandler = std::function<bool(Request const&, Reply&)>;

template<typename T>
std::optional<T> ArgumentReader::required(std::string const& key)
{
    if (failed())
        return std::nullopt;
    if (m_request.bytesPayload) {
        fail(key, "command " + m_command + " expected a value for key " + key + " but the IPC call used a bytes payload");
        return std::nullopt;
    }
    Json const* value = member(key);
    if (!value) {
        fail(key, "command " + m_command + " missing required key " + key);
        return std::nullopt;
    }
    try {
        return value->get<T>();
    } catch (Json::exception const& e) {
        fail(key, e.what());
        return std::nullopt;
    }
}

template<typename T>
std::optional<T> ArgumentReader::optional(std::string const& key)
{
    if (failed())
        return std::nullopt;
    if (m_request.bytesPayload) {
        fail(key, "command " + m_command + " expected a value for key " + key + " but the IPC call used a bytes payload");
        return std::nullopt;
    }
    // Arguments that are not an object cannot say "absent": refusing them keeps a malformed
    // request from reading as the default (for close, every database).
    if (!m_request.args.is_object()) {
        fail(key, "command " + m_command + " expected an object of arguments, but they are " + m_request.args.type_name());
        return std::nullopt;
    }
    Json const* value = member(key);
    if (!value || value->is_null())
        return std::nullopt;
    try {
        return value->get<T>();
    } catch (Json::exception const& e) {
        fail(key, e.what());
        return std::nullopt;
    }
}

}
