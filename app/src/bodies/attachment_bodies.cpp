/*
 * Moves attachments between the open document and files the user picks in a dialog. Saving
 * extracts the bytes first, asks for a path, checks it and writes the file atomically. Adding asks
 * for a path, reads the file under a size limit, embeds it through a document edit and answers
 * with the refreshed list. Both handlers begin with start() and return as soon as a step has
 * failed and the call has been rejected.
 */
#include "folivane_lib/bodies/attachment_bodies.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/bodies/common.hpp"
#include "folivane_lib/dialog_path.hpp"
#include "folivane_lib/open_document_pages.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::bodies {

namespace {

constexpr std::string_view ATTACHMENT_MEDIA_TYPE = "application/octet-stream";

// ENOENT, for example, becomes "No such file or directory (os error 2)" on Linux.
std::string os_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

// The whole file, refused above the limit before a byte is read; a file that
// grows meanwhile is cut off at the limit and refused as well.
std::expected<std::vector<std::uint8_t>, std::string> read_attachment_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected("Failed to read selected attachment: " + os_text(errno));
    // Every failure after the open goes through here so the descriptor is closed. The message is
    // already built when the close runs, so its errno is still that of the failed call.
    auto fail = [fd](std::string text) {
        ::close(fd);
        return std::unexpected(std::move(text));
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail("Failed to read selected attachment: " + os_text(errno));
    // Opening a directory read-only succeeds on Linux, so it is turned away here with the error a
    // read would give, before its st_size is used.
    if (S_ISDIR(st.st_mode)) return fail("Failed to read selected attachment: " + os_text(EISDIR));
    const auto too_large = [](std::uint64_t size) {
        return fmt::format("Failed to read selected attachment: the file is {} bytes; the limit is {}", size,
                           MAX_ATTACHMENT_READ_BYTES);
    };
    if (static_cast<std::uint64_t>(st.st_size) > MAX_ATTACHMENT_READ_BYTES) {
        return fail(too_large(static_cast<std::uint64_t>(st.st_size)));
    }
    std::vector<std::uint8_t> bytes;
    // The size only sets the initial capacity. The loop reads until end of file, so a file that
    // reports 0 bytes but has content is still read.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("Failed to read selected attachment: " + os_text(errno));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        // Checked after each chunk, so the vector passes the limit by at most 65,536 bytes. The
        // size in this message is what was read so far, which may be less than the whole file.
        if (bytes.size() > MAX_ATTACHMENT_READ_BYTES) return fail(too_large(bytes.size()));
    }
    ::close(fd);
    return bytes;
}

}  // namespace

void save_attachment_dialog(Call& call) {
    auto begun = start(call);
    if (!begun) return;
    AppState* state = begun->state;
    const std::string name = std::move(begun->args.get<std::string>("name"));
    // Checked before the name is looked up in the document or proposed to the user as a file name.
    if (auto ok = security::ensure_safe_attachment_name(name); !ok) return call.reject(ok.error());
    AppHandle* app = call.app();
    if (!app) return call.reject("the application handle is not available for command `save_attachment_dialog`");
    if (!app->has_file_dialogs()) return call.reject(std::string(FILE_DIALOGS_UNAVAILABLE));
    // Extracted before the dialog opens: a failed extraction is reported without asking for a
    // path, and the dialog does not run inside the document callback.
    auto bytes =
        state->with_document([&](const OpenDocument& doc) { return pdf_session::extract_attachment(doc, name); });
    if (!bytes) return call.reject(bytes.error());

    auto chosen = app->save_file_dialog({{}, name});
    // A dialog that gives no path is answered with null, not as an error.
    if (!chosen) return call.resolve_json("null");
    auto text = dialog_path_to_string(dialog_result_of(*chosen));
    if (!text) return call.reject(text.error());
    auto path = security::validate_dialog_output_path(*text, security::ATTACHMENT_SAVE_EXTENSIONS);
    if (!path) return call.reject(path.error());
    // An attachment saved over the open document's own file would replace
    // it unseen, and the document's next save would write it back.
    auto own = is_open_document_file(*state, *path);
    // An error from the check itself also stops the save; it is not taken to mean that the file is
    // a different one.
    if (!own) return call.reject(own.error());
    if (*own) {
        return call.reject(
            "Failed to write attachment: the output is the open document's own file; choose another name for the "
            "attachment");
    }
    // Replaced atomically: a failed or interrupted write leaves the file the
    // user chose to replace as it was.
    if (auto written = atomic_file::replace(std::filesystem::path(*path), *bytes); !written) {
        return call.reject("Failed to write attachment: " + written.error().message);
    }
    // Answers with the validated path, which is the one written to, not the raw dialog text.
    answer_json(call, Json(*path));
}

void add_attachment_dialog(Call& call) {
    auto begun = start(call);
    if (!begun) return;
    AppState* state = begun->state;
    AppHandle* app = call.app();
    if (!app) return call.reject("the application handle is not available for command `add_attachment_dialog`");
    if (!app->has_file_dialogs()) return call.reject(std::string(FILE_DIALOGS_UNAVAILABLE));
    auto chosen = app->open_file_dialog({});
    if (!chosen) return call.resolve_json("null");
    // A plain path is taken as the bytes it is (a name that is not UTF-8 is
    // refused below); a file URL is decoded by the shared conversion.
    const DialogResult result = dialog_result_of(*chosen);
    std::expected<std::string, std::string> path =
        std::get_if<DialogPath>(&result) ? std::expected<std::string, std::string>(std::get<DialogPath>(result).path)
                                         : dialog_path_to_string(result);
    if (!path) return call.reject("Invalid attachment path: " + dialog_path_failure_reason(path.error()));
    const std::filesystem::path fs_path(*path);
    const std::string name = fs_path.filename().string();
    // A path ending in a slash gives an empty name, and "/a/.." gives "..". The lossy conversion
    // changes a name that is not valid UTF-8, so any difference refuses it.
    if (name.empty() || name == "." || name == ".." || security::lossy_utf8(name) != name) {
        return call.reject("Attachment path has no valid file name");
    }
    if (auto ok = security::ensure_safe_attachment_name(name); !ok) return call.reject(ok.error());
    // Read before the edit begins, so a file that is missing or too large never starts one.
    auto bytes = read_attachment_file(*path);
    if (!bytes) return call.reject(bytes.error());
    auto added = state->with_document_edit("add-attachment", [&](OpenDocument& doc) {
        return pdf_session::add_attachment(doc, name, *bytes, ATTACHMENT_MEDIA_TYPE);
    });
    if (!added) return call.reject(added.error());
    // Listed in a separate access after the edit has returned, so the answer covers all
    // attachments, including the new one.
    auto list = state->with_document([](const OpenDocument& doc) -> std::expected<std::string, std::string> {
        return pdf_session::to_json(pdf_session::list_attachments(doc)).dump();
    });
    call.answer(std::move(list));
}

void register_attachment_bodies(commands::Dispatcher& dispatcher) {
    dispatcher.register_handler("save_attachment_dialog", save_attachment_dialog);
    dispatcher.register_handler("add_attachment_dialog", add_attachment_dialog);
}

}  // namespace folivane_lib::bodies
