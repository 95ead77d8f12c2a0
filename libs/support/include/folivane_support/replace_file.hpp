#pragma once
// Replacing a file's contents without ever leaving half a file under its name:
// the bytes go to a fresh temporary file in the same folder, which is then
// renamed over the target. A symbolic link at the target's name is replaced,
// not followed; callers that mean to write through a link resolve it first.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

namespace folivane_support::files {

struct ReplaceOptions {
    // Flush the file before the rename and the folder after it, so the new
    // contents survive a crash (the user's own documents); scratch output
    // that is cheap to write again skips the flushes.
    bool durable = false;
    // Give the new file the permission bits of the regular file it replaces.
    bool keep_mode = false;
};

// The error is the errno of the step that failed; the temporary file is gone
// then and the target untouched.
std::expected<void, int> replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                      ReplaceOptions options = {});

}  // namespace folivane_support::files
