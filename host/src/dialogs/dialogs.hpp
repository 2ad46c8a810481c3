#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nimbo {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileDialogOptions {
    std::vector<FileFilter> filters;
    std::optional<std::string> title;
    std::optional<std::string> defaultPath;
    // The file name a save dialog starts with.
    std::optional<std::string> fileName;
    bool multiple = false;
    bool directory = false;
};

enum class MessageKind { Info, Warning, Error };

struct MessageOptions {
    std::string message;
    std::optional<std::string> title;
    MessageKind kind = MessageKind::Info;
    std::optional<std::string> okLabel;
    std::optional<std::string> cancelLabel;
};

// Native dialogs. Every call blocks its caller until the user answers, so callers run on a
// blocking worker, never on the thread that runs the window's event loop.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<std::string> saveFile(FileDialogOptions const&) = 0;
    // The chosen paths (one unless `multiple`), or nothing when the user cancelled.
    virtual std::optional<std::vector<std::string>> openFile(FileDialogOptions const&) = 0;
    virtual void message(MessageOptions const&) = 0;
    // True when the user accepted.
    virtual bool confirm(MessageOptions const&) = 0;
};

}
