// Writing derived files (extracted pages, split parts, images) so that a
// reader never sees half a file: the bytes go to a temporary file beside the
// target, are flushed to disk and then renamed over it.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/error.hpp"

namespace pdf_manip::output_file {

// A failure is an Os error: the platform's number, shown as its text with the
// number, "No such file or directory (os error 2)".
std::expected<void, ManipError> write_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A full rewrite of the document, written the same way; a failure is a Write
// error, shown as the writer's own text.
std::expected<void, ManipError> save_document(folivane_objkit::document::Document& document,
                                              const std::filesystem::path& path);

// Files saved into one folder, many at a time (the parts of a split): each
// is flushed before its rename, and the folder once at the end (`finish`)
// rather than after each file, a wait of about a millisecond per file.
class FolderSaves {
public:
    explicit FolderSaves(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::expected<void, ManipError> save(folivane_objkit::document::Document& document,
                                         const std::filesystem::path& path);
    // Makes the renames of the files saved so far durable; nothing to do
    // when none was saved. A failure is a Write error.
    std::expected<void, ManipError> finish();

private:
    std::filesystem::path folder_;
    bool pending_ = false;
};

// Creates the folder with its missing parents when the path does not exist;
// an existing path is used as it is. A failure is an Os error.
std::expected<void, ManipError> ensure_folder(const std::filesystem::path& folder);

// Whether two paths name the same file (both existing and the same inode, or
// the same absolute, normalised text).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace pdf_manip::output_file
