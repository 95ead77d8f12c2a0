// The Type 1 charstring interpreter, with the flex, hint-replacement and
// multiple-master conventions of the OtherSubrs, and the Type 2 forms of the
// line and curve operators.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "pdf_font/font.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_font/font/type1/charstring_parser.hpp"

namespace pdf_font::font::type1::charstring {

// Per-glyph run state.
struct CharStringRun {
    std::optional<float> width{};
    const Parameters& params;
    bool endchar_seen = false;
    bool seac_seen = false;
    // Only the advance width is wanted.
    bool width_mode = false;
    // Operators run so far, across all nesting levels.
    std::uint32_t operators = 0;
};

// Interprets `bytes` at nesting `depth` (0 for the glyph itself).
std::expected<void, CharstringError> _parse_char_string(CharStringRun& run, std::span<const std::uint8_t> bytes,
                                                        std::uint32_t depth,
                                                        charstring_parser::CharStringParser& parser);

}  // namespace pdf_font::font::type1::charstring
