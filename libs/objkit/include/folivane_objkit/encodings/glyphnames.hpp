// The glyph-name table of the PDF/A font code: PostScript glyph names to
// 16-bit Unicode values. It is the standard fonts' Adobe Glyph List with a
// short list of exceptions read first: the glyph names of TeX fonts the list
// lacks, and the few list names whose value TeX's fonts use differently.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace folivane_objkit::encodings::glyphnames {

struct Glyph {
    // The value of the name when the whole name, byte for byte and case
    // included, is one of the table's; none for every other name (no suffix
    // is stripped, no "uniXXXX" read). A sequence of the list gives its first
    // code point. Values include private-use codes and, for glyphs that stand
    // for no character, codes in U+D801 to U+D80A, returned as they are.
    // No allocation, any thread; the first call builds the index once.
    static std::optional<std::uint16_t> from_name(std::string_view name) noexcept;
};

// One departure from the glyph list.
struct Exception {
    std::string_view name;
    // What the table gives; none where the name leaves the table.
    std::optional<std::uint16_t> value;
    // What the list gives for the name (its first code point); none where the
    // list lacks the name.
    std::optional<std::uint16_t> list_value;
};

// Every departure, each name once.
std::span<const Exception> exceptions() noexcept;

}  // namespace folivane_objkit::encodings::glyphnames
