#include "file_export/export_file.hpp"

#include "attachments/attachment_files.hpp"
#include "attachments/attachments.hpp"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <stdexcept>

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
std::optional<std::string> writeFile(std::string const& path, std::string_view content)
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

// Writes the text's attachments into a folder beside `notePath` and answers the text to write,
// its references made relative. Throws the system's error text.
std::string writeAttachments(Attachments& attachments, std::filesystem::path const& notePath, std::string const& content)
{
    auto const folder = attachmentFolderName(notePath.stem().string());
    auto const planned = attachmentFiles(content, folder, [&](std::string const& id) -> std::optional<std::string> {
        auto const found = attachments.read(id);
        return found ? std::optional(found->info.name) : std::nullopt;
    });
    if (planned.files.empty())
        return content;
    auto const folderPath = notePath.parent_path() / folder;
    std::filesystem::create_directories(folderPath);
    for (auto const& file : planned.files) {
        auto const found = attachments.read(file.id);
        if (!found)
            continue;
        std::string_view const bytes(reinterpret_cast<char const*>(found->bytes.data()), found->bytes.size());
        if (auto const failed = writeFile((folderPath / file.fileName).string(), bytes))
            throw std::runtime_error(*failed);
    }
    return planned.text;
}

Answer exportNote(Dialogs& dialogs, FileDialogOptions const& options, std::string const& content, Attachments* withAttachments)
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
    std::string text = content;
    if (withAttachments) {
        try {
            text = writeAttachments(*withAttachments, *path, content);
        } catch (std::exception const& e) {
            return Answer::failure("Failed to write file: " + std::string(e.what()));
        }
    }
    if (auto const error = writeFile(*path, text))
        return Answer::failure("Failed to write file: " + *error);
    return Answer::success();
}

Answer saveAttachment(Dialogs& dialogs, Attachments& attachments, std::string const& id, std::string const& fileName)
{
    std::optional<Attachment> found;
    std::optional<std::string> path;
    try {
        found = attachments.read(id);
        if (!found)
            return Answer::failure("No such attachment");
        FileDialogOptions options;
        options.fileName = fileName.empty() ? found->info.name : fileName;
        path = dialogs.saveFile(options);
    } catch (std::exception const& e) {
        return Answer::failure(blockingTaskFailed + std::string(e.what()));
    }
    if (!path)
        return Answer::failure("No file selected");
    std::string_view const bytes(reinterpret_cast<char const*>(found->bytes.data()), found->bytes.size());
    if (auto const error = writeFile(*path, bytes))
        return Answer::failure("Failed to write file: " + *error);
    return Answer::success();
}

}

OwnCommandHandler makeOwnCommandHandler(AsyncRuntime& runtime, Dialogs& dialogs, Attachments& attachments)
{
    return [&runtime, &dialogs, &attachments](Request const& request, Reply& reply) {
        if (request.name == "save_attachment") {
            ArgumentReader args(request, "save_attachment");
            auto id = args.required<std::string>("id");
            auto fileName = args.optional<std::string>("fileName");
            if (args.failed()) {
                reply(Answer::failure(args.error()));
                return true;
            }
            try {
                runtime.spawnBlocking([&dialogs, &attachments, id = std::move(*id), fileName = fileName.value_or(""), jobReply = reply] {
                    jobReply(saveAttachment(dialogs, attachments, id, fileName));
                });
            } catch (std::exception const& e) {
                reply(Answer::failure(blockingTaskFailed + std::string(e.what())));
            }
            return true;
        }
        if (request.name == "remove_unused_attachments") {
            try {
                runtime.spawnBlocking([&attachments, jobReply = reply] {
                    try {
                        jobReply(Answer::success(attachments.removeUnused()));
                    } catch (std::exception const& e) {
                        jobReply(Answer::failure(e.what()));
                    }
                });
            } catch (std::exception const& e) {
                reply(Answer::failure(blockingTaskFailed + std::string(e.what())));
            }
            return true;
        }
        if (request.name != "export_note")
            return false;

        ArgumentReader args(request, "export_note");
        auto content = args.required<std::string>("content");
        auto const format = args.required<std::string>("format");
        auto fileName = args.optional<std::string>("fileName");
        // Attachments go beside a Markdown file only; a text file keeps its references.
        bool const withAttachments = args.optional<bool>("attachments").value_or(false) && format == "md";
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
            runtime.spawnBlocking([&dialogs, &attachments, withAttachments, options = std::move(options), content = std::move(*content), jobReply = reply] {
                jobReply(exportNote(dialogs, options, content, withAttachments ? &attachments : nullptr));
            });
        } catch (std::exception const& e) {
            reply(Answer::failure(blockingTaskFailed + std::string(e.what())));
        }
        return true;
    };
}

}
