/*
 * Writes bytes and documents to disk, creates folders and tells whether two paths name the same
 * file. For several documents in one folder, FolderSaves notes each successful save and syncs the
 * folder once in `finish`, which therefore has to follow the last save. Failures come back as
 * ManipError values.
 */
#include "pdf_manip/output_file.hpp"

#include "folivane_support/replace_file.hpp"

namespace pdf_manip::output_file {

namespace fs = std::filesystem;

std::expected<void, ManipError> write_atomic(const fs::path& path, std::span<const std::uint8_t> bytes) {
    // Writing through a link keeps the link and changes the file it names.
    fs::path target = path;
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::weakly_canonical(target, ec);
        // If the link cannot be resolved, the path is used as given.
        if (!ec) target = resolved;
    }
    auto replaced = folivane_support::files::replace_file(target, bytes, {.durable = true, .keep_mode = true});
    if (!replaced) return std::unexpected(error::Os{replaced.error()});
    return {};
}

std::expected<void, ManipError> save_document(folivane_objkit::document::Document& document, const fs::path& path) {
    // The object model's own save already writes through a flushed
    // temporary file and a rename.
    auto r = document.save(path);
    if (!r) return std::unexpected(error::Write{std::move(r.error())});
    return {};
}

std::expected<void, ManipError> FolderSaves::save(folivane_objkit::document::Document& document, const fs::path& path) {
    // A save that failed renamed nothing: its target is untouched.
    auto r = document.save(path, false);
    if (!r) return std::unexpected(error::Write{std::move(r.error())});
    pending_ = true;
    return {};
}

std::expected<void, ManipError> FolderSaves::finish() {
    // Without a successful save since the last call there is nothing to sync.
    if (!pending_) return {};
    pending_ = false;
    auto r = folivane_objkit::document::sync_folder(folder_);
    if (!r) return std::unexpected(error::Write{std::move(r.error())});
    return {};
}

std::expected<void, ManipError> ensure_folder(const fs::path& folder) {
    std::error_code ec;
    (void)fs::status(folder, ec);
    if (!ec && fs::exists(folder, ec)) return {};
    // Creates missing parent folders too.
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(error::Os{ec.value()});
    return {};
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // When both exist the file system decides, so two hard links to one file count as the same.
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        const bool eq = fs::equivalent(a, b, ec);
        if (!ec) return eq;
    }
    // Otherwise the paths are compared as text, made absolute and with links resolved in the part
    // that exists. Thus "x/../a.pdf" matches "a.pdf" even when neither is there.
    const fs::path na = fs::weakly_canonical(fs::absolute(a, ec), ec).lexically_normal();
    const fs::path nb = fs::weakly_canonical(fs::absolute(b, ec), ec).lexically_normal();
    return na == nb;
}

}  // namespace pdf_manip::output_file
