#include "file_export/export_file.hpp"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace nimbo {

namespace {

constexpr char const* blockingTaskFailed = "Failed to spawn blocking task: ";

// The format only chooses the filter and the extension; the bytes written are the same either way.
FileFilter filterFor(std::string const& format)
{
    if (format == "md")
        return { "Markdown File", { "md" } };
    return { "Text File", { "txt" } };
}

// A name typed without an extension gets the chosen format's, as desktop save dialogs do.
// Asks before that adds up to a file the dialog's own overwrite check never saw.
std::optional<std::string> withExtension(Dialogs& dialogs, std::string const& path, std::string const& extension)
{
    std::filesystem::path const chosen(path);
    std::error_code error;
    // A folder stays as chosen, so that writing to it fails as such.
    if (chosen.has_extension() || std::filesystem::is_directory(chosen, error))
        return path;
    std::filesystem::path extended = chosen;
    extended += "." + extension;
    if (std::filesystem::exists(extended, error)) {
        MessageOptions replace;
        replace.message = "\"" + extended.filename().string() + "\" already exists. Do you want to replace it?";
        replace.kind = MessageKind::Warning;
        if (!dialogs.confirm(replace))
            return std::nullopt;
    }
    return extended.string();
}

std::string errnoText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// Writes exactly the given bytes, replacing whatever the file held. Returns the system's error
// text on failure; a partly written file is left as it is.
std::optional<std::string> writeFile(std::string const& path, std::string const& content)
{
    std::FILE* const file = std::fopen(path.c_str(), "wb");
    if (!file)
        return errnoText(errno);
    bool const wroteAll = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    int const writeError = errno;
    // Closing flushes the buffer, so a full disk may only show here.
    bool const closed = std::fclose(file) == 0;
    int const closeError = errno;
    if (!wroteAll)
        return errnoText(writeError);
    if (!closed)
        return errnoText(closeError);
    return std::nullopt;
}

Answer exportNote(Dialogs& dialogs, FileDialogOptions const& options, std::string const& content)
{
    std::optional<std::string> path;
    try {
        path = dialogs.saveFile(options);
        if (path)
            path = withExtension(dialogs, *path, options.filters.front().extensions.front());
    } catch (std::exception const& e) {
        return Answer::failure(blockingTaskFailed + std::string(e.what()));
    } catch (...) {
        return Answer::failure(blockingTaskFailed + std::string("unknown error"));
    }
    if (!path)
        return Answer::failure("No file selected");
    if (auto const error = writeFile(*path, content))
        return Answer::failure("Failed to write file: " + *error);
    return Answer::success();
}

}

OwnCommandHandler makeOwnCommandHandler(AsyncRuntime& runtime, Dialogs& dialogs)
{
    return [&runtime, &dialogs](Request const& request, Reply& reply) {
        if (request.name != "export_note")
            return false;

        ArgumentReader args(request, "export_note");
        auto content = args.required<std::string>("content");
        auto const format = args.required<std::string>("format");
        auto fileName = args.optional<std::string>("fileName");
        if (args.failed()) {
            reply(Answer::failure(args.error()));
            return true;
        }

        // Exactly one filter and the suggested name: the dialog's own defaults apply to the rest.
        FileDialogOptions options;
        options.filters.push_back(filterFor(*format));
        options.fileName = std::move(fileName);

        // The dialog blocks until the user closes it, so it waits on a blocking worker and the
        // answer comes from there. The job gets its own copy of the reply so that this one is
        // still here to answer if the job cannot be queued.
        try {
            runtime.spawnBlocking([&dialogs, options = std::move(options), content = std::move(*content), jobReply = reply] {
                jobReply(exportNote(dialogs, options, content));
            });
        } catch (std::exception const& e) {
            reply(Answer::failure(blockingTaskFailed + std::string(e.what())));
        }
        return true;
    };
}

}
