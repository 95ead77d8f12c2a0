// Pattern dictionaries: GRAYMAX + 1 equal patterns coded side by side as
// one collective bitmap, cut apart, and for small patterns every row kept
// pre-shifted for each bit position, so halftone regions can draw them
// with whole-word operations.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "folivane_jbig2/bitmap.hpp"
#include "folivane_jbig2/budget.hpp"
#include "folivane_jbig2/reader.hpp"
#include "folivane_jbig2/region.hpp"

namespace folivane_jbig2::decode::pattern {

struct PatternDictionaryHeader {
    std::span<const std::uint8_t> data;  // the collective bitmap's coded bytes
    std::uint32_t gray_max = 0;          // GRAYMAX
    std::uint8_t pattern_width = 0;      // HDPW
    std::uint8_t pattern_height = 0;     // HDPH
    std::uint8_t template_ = 0;          // HDTEMPLATE
    bool mmr = false;                    // HDMMR
};

struct PatternDictionary {
    std::vector<bitmap::Bitmap> patterns;  // by gray value
    // Only for patterns of at most 32 x 32: for pattern p, shift s and row
    // r, the words w >> s and w << (32 - s) (0 for s 0) of its row word w,
    // at ((p * 32 + s) * pattern_height + r) * 2.
    std::vector<std::uint32_t> shifted_rows;
    std::uint32_t pattern_width = 0;
    std::uint32_t pattern_height = 0;
    Charge charge;  // the pattern list and the shifted rows

    bool has_shifted_rows() const { return !shifted_rows.empty(); }
    const std::uint32_t* shifted(std::uint32_t pattern, unsigned shift) const {
        return shifted_rows.data() + (std::size_t{pattern} * 32 + shift) * pattern_height * 2;
    }
};

// The 7-byte header of a pattern dictionary segment; short data or a zero
// pattern size give UnexpectedEof.
std::expected<PatternDictionaryHeader, DecodeError> parse(Reader& reader);

// Decodes the collective bitmap and cuts it into the patterns; everything
// is charged to `budget` before it is allocated.
std::expected<PatternDictionary, DecodeError> decode(const PatternDictionaryHeader& header, ContextBuffer& buffer,
                                                     Budget* budget);

}  // namespace folivane_jbig2::decode::pattern
