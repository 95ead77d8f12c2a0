// Bidirectional order: a compact form of the Unicode bidirectional algorithm
// that brings extracted text (recorded in visual order) into reading order.
//
// One paragraph level, no explicit embeddings, overrides or isolates, at most
// three levels. The character classes come from fixed tables so that the
// result does not change with the Unicode data of the system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pdf_engine::bidi {

enum class BidiClass : std::uint8_t {
    L = 0,    // strong left-to-right
    R = 1,    // strong right-to-left
    EN = 2,   // European digit
    AN = 3,   // Arabic number
    NSM = 4,  // non-spacing mark
    ON = 5,   // other neutral
};

enum class Direction : std::uint8_t { Ltr = 0, Rtl = 1 };

[[nodiscard]] BidiClass class_of(char32_t c);

// The text in logical order. None when the text holds no right-to-left letter
// and no Arabic number: then the visual text already is the logical text and
// nothing is copied.
[[nodiscard]] std::optional<std::string> logical_order(std::string_view visual);

// The mirror partner of a bracket-like character, if it has one.
[[nodiscard]] std::optional<char32_t> mirror_of(char32_t c);

}  // namespace pdf_engine::bidi
