#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo {

// The one place that turns a text's attachments into files beside it, for a note's export and
// for anything else that writes notes out as files.
struct AttachmentFile {
    std::string id;
    std::string fileName; // Unique within the folder, safe on any file system.
};

struct TextWithFiles {
    std::string text; // Each reference replaced by "<folder>/<file name>", percent-encoded.
    std::vector<AttachmentFile> files;
};

// `nameOf` answers a stored attachment's name, or nothing when the id is not stored: such a
// reference is left as it is.
TextWithFiles attachmentFiles(std::string_view text, std::string_view folder, std::function<std::optional<std::string>(std::string const& id)> const& nameOf);

// The folder beside `noteFile` ("notes/Plan.md" → "Plan_attachments").
std::string attachmentFolderName(std::string_view noteFileStem);

}
