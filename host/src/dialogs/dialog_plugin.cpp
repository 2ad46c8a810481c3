#include "dialogs/dialog_plugin.hpp"

#include <exception>
#include <utility>

namespace nimbo {

// Decoders for the dialog commands' arguments. They sit in this namespace so that the JSON
// library finds them next to the types; their errors become the argument-error details.

// An unknown kind shows an information box rather than failing the message.
NLOHMANN_JSON_SERIALIZE_ENUM(MessageKind, {
    { MessageKind::Info, "info" },
    { MessageKind::Warning, "warning" },
    { MessageKind::Error, "error" },
})

void from_json(Json const& json, FileFilter& filter)
{
    json.at("name").get_to(filter.name);
    json.at("extensions").get_to(filter.extensions);
}

void from_json(Json const& json, FileDialogOptions& options)
{
    // The same error, and text, that the decoder gives for any other type mismatch.
    if (!json.is_object())
        throw Json::type_error::create(302, "type must be object, but is " + std::string(json.type_name()), &json);
    auto const present = [&json](char const* key) -> Json const* {
        auto const found = json.find(key);
        return found == json.end() || found->is_null() ? nullptr : &*found;
    };
    if (auto const* filters = present("filters"))
        filters->get_to(options.filters);
    if (auto const* title = present("title"))
        options.title = title->get<std::string>();
    if (auto const* defaultPath = present("defaultPath"))
        options.defaultPath = defaultPath->get<std::string>();
    if (auto const* multiple = present("multiple"))
        multiple->get_to(options.multiple);
    if (auto const* directory = present("directory"))
        directory->get_to(options.directory);
}

namespace {

enum class Buttons { OkOnly, OkCancel, YesNo };

// Reads the message box parameters in order; nothing when one of them fails.
std::optional<MessageOptions> readMessageOptions(ArgumentReader& args, Buttons buttons)
{
    MessageOptions options;
    auto message = args.required<std::string>("message");
    auto title = args.optional<std::string>("title");
    auto const kind = args.optional<MessageKind>("kind");
    auto okLabel = args.optional<std::string>("okLabel");
    auto cancelLabel = buttons == Buttons::OkOnly ? std::nullopt : args.optional<std::string>("cancelLabel");
    if (args.failed())
        return std::nullopt;

    options.message = std::move(*message);
    options.title = std::move(title);
    options.kind = kind.value_or(MessageKind::Info);
    options.okLabel = std::move(okLabel);
    options.cancelLabel = std::move(cancelLabel);
    if (buttons == Buttons::YesNo) {
        options.okLabel = options.okLabel.value_or("Yes");
        options.cancelLabel = options.cancelLabel.value_or("No");
    }
    return options;
}

// Shows a dialog on a blocking worker, so that neither the event loop nor an async worker waits
// for the user, and answers with what `show` returns. The job gets its own copy of the reply
// so that this one can still answer if the job cannot be queued.
template<typename Show>
void showOnBlockingWorker(AsyncRuntime& runtime, Reply& reply, Show show)
{
    try {
        runtime.spawnBlocking([jobReply = reply, show = std::move(show)] {
            Answer answer;
            try {
                answer = Answer::success(show());
            } catch (std::exception const& e) {
                answer = Answer::failure(e.what());
            }
            jobReply(std::move(answer));
        });
    } catch (std::exception const& e) {
        reply(Answer::failure(e.what()));
    }
}

CommandHandler messageBox(Dialogs& dialogs, AsyncRuntime& runtime, std::string command, Buttons buttons)
{
    return [&dialogs, &runtime, command = std::move(command), buttons](Request const& request, Reply reply) {
        ArgumentReader args(request, command);
        auto options = readMessageOptions(args, buttons);
        if (!options) {
            reply(Answer::failure(args.error()));
            return;
        }
        showOnBlockingWorker(runtime, reply, [&dialogs, buttons, options = std::move(*options)]() -> Json {
            if (buttons == Buttons::OkOnly) {
                dialogs.message(options);
                return nullptr;
            }
            return dialogs.confirm(options);
        });
    };
}

// Reads the optional `options` object and shows the dialog that `show` opens with it.
template<typename Show>
CommandHandler fileDialog(AsyncRuntime& runtime, std::string command, Show show)
{
    return [&runtime, command = std::move(command), show](Request const& request, Reply reply) {
        ArgumentReader args(request, command);
        auto options = args.optional<FileDialogOptions>("options").value_or(FileDialogOptions {});
        if (args.failed()) {
            reply(Answer::failure(args.error()));
            return;
        }
        showOnBlockingWorker(runtime, reply, [show, options = std::move(options)] { return show(options); });
    };
}

// Runs after the host's invoke script, before the page's own scripts. `invoke` is taken once
// here, so a page that later replaces the global cannot redirect the dialogs. The default
// argument matches the browser's: `alert()` shows an empty box.
constexpr char const* pageScript = R"js((() => {
  const invoke = window.__NIMBO__.invoke;
  window.alert = (message = '') => {
    invoke('plugin:dialog|message', { message: String(message) }).catch(() => {});
  };
  window.confirm = async (message = '') =>
    invoke('plugin:dialog|confirm', { message: String(message) });
})();
)js";

}

Plugin makeDialogPlugin(Dialogs& dialogs, AsyncRuntime& runtime)
{
    Plugin plugin;
    plugin.name = "dialog";
    plugin.commands = {
        { "message", messageBox(dialogs, runtime, "message", Buttons::OkOnly) },
        { "confirm", messageBox(dialogs, runtime, "confirm", Buttons::OkCancel) },
        { "ask", messageBox(dialogs, runtime, "ask", Buttons::YesNo) },
        { "open", fileDialog(runtime, "open", [&dialogs](FileDialogOptions const& options) -> Json {
             auto const paths = dialogs.openFile(options);
             if (!paths || paths->empty())
                 return nullptr;
             return options.multiple ? Json(*paths) : Json(paths->front());
         }) },
        { "save", fileDialog(runtime, "save", [&dialogs](FileDialogOptions const& options) -> Json {
             auto const path = dialogs.saveFile(options);
             return path ? Json(*path) : Json(nullptr);
         }) },
    };
    plugin.documentStartScript = pageScript;
    return plugin;
}

}
