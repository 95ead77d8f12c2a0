// CFF charsets: glyph id to string id (or CID in CID-keyed fonts) and back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cff_parser/reader.hpp"

namespace cff_parser::charset {

extern const std::array<std::uint16_t, 166> EXPERT_CHARSET;
extern const std::array<std::uint16_t, 87> EXPERT_SUBSET_CHARSET;

// The highest glyph id (and string id) of the predefined ISOAdobe charset.
inline constexpr std::uint16_t ISO_ADOBE_LAST = 228;

struct Charset {
    enum class Kind : std::uint8_t { IsoAdobe, Expert, ExpertSubset, Format0, Format1, Format2 };

    Kind kind = Kind::IsoAdobe;
    // Format0: the 16-bit SIDs of glyphs 1, 2, ...; Format1 and Format2: the
    // ranges (first SID 16-bit, nLeft 8 or 16-bit).
    std::span<const std::uint8_t> data{};

    std::optional<std::uint16_t> gid_to_sid(std::uint16_t gid) const;
    std::optional<std::uint16_t> sid_to_gid(std::uint16_t sid) const;
    // `sid_to_gid` of every string id at once, for callers that map many:
    // entry s is the glyph of string id s, 0 when it has none (ids past the
    // end have none). Empty for the predefined charsets, whose lookups are
    // cheap already. One pass over the data, however many glyphs it names.
    std::vector<std::uint16_t> sid_to_gid_table() const;
};

// Reads a custom charset at the reader's offset describing glyph_count - 1
// glyphs. With `strict`, a range of format 1 or 2 may not cover more glyphs
// than remain to be described.
std::optional<Charset> parse_charset(std::uint16_t glyph_count, reader::Reader& r, bool strict);

}  // namespace cff_parser::charset
