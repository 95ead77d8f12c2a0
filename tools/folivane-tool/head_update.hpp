// Small updates appended to a file without reading it whole: the input is
// mapped (only the pages the update needs are read), copied by the kernel
// into a temporary file beside the output and followed by the update, which
// must read back before the copy replaces the output.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace folivane_tool {

struct HeadUpdate {
    // Reads the input's bytes at an offset from the file itself, not through
    // the mapping: for checks of many scattered bytes, which would otherwise
    // map in most of a large file.
    using BytesAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> into)>;
    // The bytes to append to the input's, or none when the file needs the
    // whole path.
    std::function<std::optional<std::vector<std::uint8_t>>(std::span<const std::uint8_t>, const BytesAt&)> tail;
    // Whether the written file (input and tail) reads back as meant.
    std::function<bool(std::span<const std::uint8_t>)> reads_back;
    // The application's save: a new file is its owner's alone (0600) and is
    // flushed to the disk with its folder before it counts as saved.
    // Otherwise a new file gets the mode the process's umask leaves of 0666.
    bool as_the_application_saves = false;
};

// Appends the update to IN as OUT. None when the update cannot be built from
// the head or does not read back (nothing is left behind): the caller then
// takes the whole path. Else the exit code (0, or a failure to write, which
// is reported) and `appended` holds the tail's size.
std::optional<int> append_from_head(const std::string& in, const std::string& out, const HeadUpdate& update,
                                    std::size_t& appended);

}  // namespace folivane_tool
