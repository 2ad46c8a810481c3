#pragma once

#include "commands/command.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo {

// Whether the window `windowLabel`, showing a document of `origin`, may call the plugin
// command `command` (the full "plugin:<name>|<command>" name).
using PermissionCheck = std::function<bool(std::string_view windowLabel, std::string_view origin, std::string_view command)>;

// The app's own page. Own commands are accepted only from it: they are in no permission list,
// yet a document from elsewhere must not reach them either.
struct PageIdentity {
    std::string windowLabel;
    std::string origin;
};

// Routes each request from the page to a plugin or to the own-command handler, after checking
// its key and its sender. Configure it (plugins, own-command handler) before the first
// request; from then on it is only read, so requests may be dispatched from any thread.
class Dispatcher {
public:
    Dispatcher(std::string requestKey, PermissionCheck isAllowed, PageIdentity ownPage);

    Dispatcher(Dispatcher const&) = delete;
    Dispatcher& operator=(Dispatcher const&) = delete;

    void addPlugin(Plugin plugin);
    void setOwnCommandHandler(OwnCommandHandler handler);

    // Answers exactly once through `reply`, except a request with a wrong key, which is dropped
    // unanswered. Commands that take time answer later from another thread.
    void dispatch(Request const& request, Reply reply) const;

    // Calls each plugin's exit hook, in registration order.
    void runExitHooks() const;

    // The plugins' scripts for every page document, in registration order.
    std::vector<std::string> documentStartScripts() const;

private:
    void dispatchToPlugin(Request const& request, Reply reply) const;
    void dispatchOwnCommand(Request const& request, Reply reply) const;

    std::string m_requestKey;
    PermissionCheck m_isAllowed;
    PageIdentity m_ownPage;
    std::vector<Plugin> m_plugins;
    OwnCommandHandler m_ownCommands;
};

}
