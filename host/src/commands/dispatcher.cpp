/*
 * Takes each request through the key check, then the message's own validity, then a check of the
 * sender, and only then looks for a handler. Names starting with "plugin:" are put to the
 * permission function and searched for in the registered plugins; other names must come from the
 * app's own page and go to the one own-command handler. Both paths answer through the same guarded
 * reply, so an exception after an answer cannot produce a second one.
 */
#include "commands/dispatcher.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <iostream>

namespace nimbo {

namespace {

constexpr std::string_view pluginPrefix = "plugin:";

// Compares in constant time, so the answer's timing tells nothing about the key.
bool isRequestKey(std::string const& candidate, std::string const& key)
{
    // The sizes must match first, because CRYPTO_memcmp reads key.size() bytes from both buffers.
    return candidate.size() == key.size() && CRYPTO_memcmp(candidate.data(), key.data(), key.size()) == 0;
}

Answer notAllowed(std::string const& name)
{
    return Answer::failure("Command " + name + " not allowed by ACL");
}

Answer notFound(std::string const& name)
{
    return Answer::failure("Command " + name + " not found");
}

}

Dispatcher::Dispatcher(std::string requestKey, PermissionCheck isAllowed, PageIdentity ownPage)
    : m_requestKey(std::move(requestKey))
    , m_isAllowed(std::move(isAllowed))
    , m_ownPage(std::move(ownPage))
{
}

void Dispatcher::addPlugin(Plugin plugin)
{
    m_plugins.push_back(std::move(plugin));
}

void Dispatcher::setOwnCommandHandler(OwnCommandHandler handler)
{
    m_ownCommands = std::move(handler);
}

void Dispatcher::dispatch(Request const& request, Reply reply) const
{
    if (!isRequestKey(request.key, m_requestKey)) {
        // Neither key is written: the expected one is a secret, and the wrong one may be a guess at it.
        std::cerr << "nimbo: refused a command request with a wrong key\n";
        return;
    }
    // Looked at only after the key, so a sender without the key is not told what was wrong with
    // its message.
    if (request.invalid) {
        reply(Answer::failure(*request.invalid));
        return;
    }
    // Whatever a command throws ends as its answer, not the process. A command that answered
    // before throwing is not answered twice.
    auto const answered = std::make_shared<std::atomic<bool>>(false);
    // Copies of this reply share one flag through the shared_ptr, so the rule also holds for a
    // copy kept by another thread. The first call's exchange returns false and forwards the
    // answer; later calls get true and are dropped.
    Reply once = [answered, reply = std::move(reply)](Answer answer) {
        if (!answered->exchange(true))
            reply(std::move(answer));
    };
    try {
        // Both paths receive a copy of `once`, which leaves this one usable in the catch blocks.
        if (request.name.starts_with(pluginPrefix))
            dispatchToPlugin(request, once);
        else
            dispatchOwnCommand(request, once);
    } catch (std::exception const& error) {
        once(Answer::failure("Command " + request.name + " failed: " + error.what()));
    } catch (...) {
        once(Answer::failure("Command " + request.name + " failed"));
    }
}

void Dispatcher::dispatchToPlugin(Request const& request, Reply reply) const
{
    // A name without "|" cannot be in the permission tables, so it is refused here.
    if (!m_isAllowed(request.windowLabel, request.origin, request.name)) {
        reply(notAllowed(request.name));
        return;
    }

    // For "plugin:sql|load" the rest is "sql|load" and the bar sits at 3, giving "sql" and "load".
    // Without a bar, substr(0, npos) takes the whole rest as the plugin name and the command name
    // is empty.
    std::string_view const rest = std::string_view(request.name).substr(pluginPrefix.size());
    auto const bar = rest.find('|');
    std::string_view const pluginName = rest.substr(0, bar);
    std::string const commandName(bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1));

    auto const plugin = std::ranges::find(m_plugins, pluginName, &Plugin::name);
    if (plugin == m_plugins.end()) {
        reply(Answer::failure("plugin " + std::string(pluginName) + " not found"));
        return;
    }
    auto const command = plugin->commands.find(commandName);
    if (command == plugin->commands.end()) {
        reply(notFound(request.name));
        return;
    }
    command->second(request, std::move(reply));
}

void Dispatcher::dispatchOwnCommand(Request const& request, Reply reply) const
{
    if (request.windowLabel != m_ownPage.windowLabel || request.origin != m_ownPage.origin) {
        reply(notAllowed(request.name));
        return;
    }
    // The handler gets the reply by reference, and the reply is used again when the handler
    // returns false, so a declining handler must leave it intact.
    if (!m_ownCommands || !m_ownCommands(request, reply))
        reply(notFound(request.name));
}

void Dispatcher::runExitHooks() const
{
    for (Plugin const& plugin : m_plugins) {
        if (plugin.onExit)
            plugin.onExit();
    }
}

std::vector<std::string> Dispatcher::documentStartScripts() const
{
    std::vector<std::string> scripts;
    for (Plugin const& plugin : m_plugins) {
        if (!plugin.documentStartScript.empty())
            scripts.push_back(plugin.documentStartScript);
    }
    return scripts;
}

}
