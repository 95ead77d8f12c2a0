// How high a glyph's own ink reaches: the top of its outline, read from the
// font's program. A font declares one ascent for all its glyphs, and the
// accents over capitals (Å, É) stand above it; a box drawn to the ascent
// leaves them showing.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>

#include "folivane_objkit/document.hpp"

namespace pdf_redact::area_filter {

// The tops of a font's glyphs, each read once. The program is the font's
// embedded one (FontFile, FontFile2 or FontFile3; a composite font's that of
// its descendant) or, for a standard font named without one, the built-in
// program that stands in for it. An embedded simple font's glyph is the one
// the renderer draws for the code (through its encoding's names, else the
// program's own encoding or cmap, as subsets whose glyphs bear no names are
// addressed); where that finds none, and for the built-in programs, it is
// found by the character, through the glyph list's names in a Type 1 or CFF
// program and a Unicode cmap in a TrueType one (by its code in a symbolic
// one's cmap). A composite font's glyph is found by its CID (the code under
// Identity-H, else through the encoding's CMap): through /CIDToGIDMap in a
// TrueType program, the charset in a CID-keyed CFF one.
class GlyphTops {
public:
    GlyphTops(const folivane_objkit::document::Document& document, const folivane_objkit::object::Dictionary& font);
    ~GlyphTops();
    GlyphTops(GlyphTops&&) noexcept;
    GlyphTops& operator=(GlyphTops&&) noexcept;

    // The top of the outline of the glyph the font draws for `c` shown by
    // `code` of `length` bytes (as PositionedChar gives them), in em above
    // the baseline; none for a Type 3 font, a program that cannot be read,
    // a glyph it does not hold or one without ink.
    std::optional<double> top_of(char32_t c, std::optional<std::uint32_t> code, std::size_t length);

private:
    struct Program;
    std::unique_ptr<Program> program_;
    // The character, the code and its length.
    using Key = std::tuple<char32_t, std::optional<std::uint32_t>, std::size_t>;
    absl::flat_hash_map<Key, std::optional<double>> tops_;
};

}  // namespace pdf_redact::area_filter
