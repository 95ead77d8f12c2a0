// The glyph-name table of the PDF/A font code: PostScript glyph names to
// 16-bit Unicode values, the Adobe Glyph List with the glyph names of TeX
// fonts added (libs/objkit/gen/glyphnames_changes.txt), compiled into code.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace folivane_objkit::encodings::glyphnames {

struct Glyph {
    // The value of the name when the whole name, byte for byte and case
    // included, is one of the table's; none for every other name (no suffix
    // is stripped, no "uniXXXX" read). A sequence of the list gives its first
    // code point. Values include private-use codes and, for glyphs that stand
    // for no character, codes in U+D801 to U+D80A, returned as they are.
    // No state, no allocation, any thread.
    static std::optional<std::uint16_t> from_name(std::string_view name) noexcept;
};

}  // namespace folivane_objkit::encodings::glyphnames
