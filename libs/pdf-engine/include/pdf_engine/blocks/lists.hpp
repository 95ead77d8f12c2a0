// The marker that opens a list item at the start of a line of text: a
// bullet or dash, a number, letter or roman numeral with its punctuation, a
// dotted section number, a paragraph sign with a number, or a leading glyph
// the caller knows to be set apart. Also whether a sequence of markers counts
// up as one list, and the small text tests the reader is built from.
//
// Everything here is a pure function of its arguments. Offsets are byte
// offsets into UTF-8 text on character boundaries; "whitespace" is Unicode
// white space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "pdf_engine/text/roman_numerals.hpp"

namespace pdf_engine::lists {

// A decimal number of 1 to 3 digits.
struct Number {
    std::uint32_t value = 0;
    bool operator==(const Number&) const = default;
};

// One ASCII letter, as written.
struct Letter {
    char32_t letter = 0;
    bool operator==(const Letter&) const = default;
};

// A roman numeral of 2 to 6 letters.
struct Roman {
    std::uint32_t value = 0;
    bool operator==(const Roman&) const = default;
};

// A dotted section number such as 1.2 or IV.2.3.
struct Section {
    // Number of components, 2 or 3.
    std::uint8_t depth = 0;
    // The first component is a roman numeral.
    bool roman = false;
    // The components packed in base 1000, first component highest.
    std::uint32_t value = 0;
    bool operator==(const Section&) const = default;
};

// "§" with a number: number × 27 plus the position of a following
// lower-case letter (a = 1), 0 without one.
struct SectionSign {
    std::uint32_t value = 0;
    bool operator==(const SectionSign&) const = default;
};

// A bullet, dash, quote mark, private-use or symbol-font glyph; no identity.
struct Bullet {
    bool operator==(const Bullet&) const = default;
};

// A single leading character the caller found set apart.
struct Glyph {
    char32_t glyph = 0;
    bool operator==(const Glyph&) const = default;
};

// Number, Letter, Roman, Section and SectionSign are the numbered kinds;
// Bullet and Glyph are unnumbered.
using MarkerKind = std::variant<Number, Letter, Roman, Section, SectionSign, Bullet, Glyph>;

struct Marker {
    MarkerKind kind;
    // Where the item's own text begins, past the marker and the whitespace
    // after it; the text from here on is never empty or all whitespace.
    std::size_t body = 0;

    // The marker's ordinal: Number, Roman, Section and SectionSign give
    // their value; a Letter its place in the alphabet (a = 1), or with
    // `roman` the roman value of the letter alone; Bullet and Glyph none.
    [[nodiscard]] std::optional<std::uint32_t> value(bool roman) const;
    // One of the five numbered kinds.
    [[nodiscard]] bool is_numbered() const;

    bool operator==(const Marker&) const = default;
};

// What the caller knows about how the start of the line was drawn: each an
// optional byte offset into the same text, the end of a leading run of
// characters. Callers without span information leave all three empty.
struct MarkerHints {
    // The leading characters up to here were drawn in a symbol font.
    std::optional<std::size_t> symbol_run_end;
    // The leading characters up to here are a short run set smaller than the
    // line and raised above its baseline.
    std::optional<std::size_t> raised_number_end;
    // The leading characters up to here are one character drawn as a run of
    // its own, apart from the text that follows.
    std::optional<std::size_t> lone_glyph_end;

    bool operator==(const MarkerHints&) const = default;
};

// The marker at the start of the text, if any.
[[nodiscard]] std::optional<Marker> marker_at(std::string_view text, const MarkerHints& hints = {});

// Numbers, letters and roman numerals with their punctuation ("1.", "a)",
// "(iv)", "[b]"), read from byte offset `start` (the first non-whitespace
// character of the text).
[[nodiscard]] std::optional<Marker> ordinal_at(std::string_view text, std::size_t start);

// The last step of every marker found: with `space_needed` the character at
// `end` must be whitespace; the rest of the text from `end` must hold more
// than whitespace; `body` is `end` plus the whitespace after it.
[[nodiscard]] std::optional<Marker> finish(std::string_view text, std::size_t end, MarkerKind kind, bool space_needed);

// The markers form one list: the same bullet (or the same glyph) throughout,
// or compatible numbered markers whose values rise.
[[nodiscard]] bool is_a_run(std::span<const Marker> markers);

// The font name names a symbol or dingbat font; false without a name.
[[nodiscard]] bool is_symbol_font(std::optional<std::string_view> name);

// The text after a quote-mark or private-use marker opens like an item.
[[nodiscard]] bool opens_like_an_item(char32_t marker, std::string_view rest);

// The text opens with whitespace and a person's initial ("␠J. Smith").
[[nodiscard]] bool opens_with_an_initial(std::string_view text);

// The text opens with whitespace and a surname followed by an initial
// ("␠Smith, J.", "␠Smith and J.").
[[nodiscard]] bool opens_with_a_surname_then_an_initial(std::string_view text);

// The text holds a dot leader: four dots (an ellipsis counts three) with
// only whitespace between them.
[[nodiscard]] bool has_dot_leader(std::string_view text);

}  // namespace pdf_engine::lists
