// FDSelect of CID-keyed CFF fonts: which Font DICT serves a glyph.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "cff_parser/reader.hpp"

namespace cff_parser::fd_select {

struct FDSelect {
    enum class Kind : std::uint8_t { Format0, Format3 };

    Kind kind = Kind::Format0;
    // Format0: one Font DICT index per glyph. Format3: the bytes from the
    // nRanges field to the end of the font data (its length is checked per lookup).
    std::span<const std::uint8_t> data{};

    std::optional<std::uint8_t> font_dict_index(std::uint16_t gid) const;
};

// Reads an FDSelect at the reader's offset for a font of `glyph_count` glyphs.
std::optional<FDSelect> parse_fd_select(std::uint16_t glyph_count, reader::Reader& r);

}  // namespace cff_parser::fd_select
