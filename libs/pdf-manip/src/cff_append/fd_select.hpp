// The FDSelect reader the CID-keyed rewrites share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdf_manip::cff_append::detail {

// One Font DICT index per glyph from an FDSelect of format 0 or 3; none when
// it lies outside the program, its ranges do not cover exactly `glyphs`
// glyphs in order, or its format is another.
std::optional<std::vector<std::uint8_t>> read_fd_select(std::span<const std::uint8_t> program, std::size_t at,
                                                        std::size_t glyphs);

}  // namespace pdf_manip::cff_append::detail
