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
#include <utility>
#include <vector>

namespace folivane_support::bidi {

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

// The logical order of a visual text together with where it came from: for
// each byte of `text`, the bytes [first, second) of the visual text's
// character it was written from, so that what is found in reading order can
// be pointed at where the page holds it. None as logical_order gives none.
struct ReorderedText {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> source;
};
[[nodiscard]] std::optional<ReorderedText> logical_order_with_sources(std::string_view visual);

// The text in visual order, as a page records right-to-left text (an Arabic
// word's letters from left to right), for text typed in reading order: the
// reordering that brings visual text into reading order brings reading order
// into visual order too. Searches of a page's glyphs look for this form as
// well as the typed one. None when it is the text itself (no right-to-left
// letter, no Arabic number, or a reordering that changes nothing).
[[nodiscard]] std::optional<std::string> visual_order(std::string_view logical);

// The mirror partner of a bracket-like character, if it has one.
[[nodiscard]] std::optional<char32_t> mirror_of(char32_t c);

}  // namespace folivane_support::bidi
