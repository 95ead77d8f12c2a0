// A parsed bare CFF program (Type1C and CIDFontType0C font files and the
// built-in standard-font programs) with its lookups and the Type 2 charstring
// interpreter.
//
// The table borrows the font bytes: the caller keeps them alive as long as the
// table. It is immutable after parsing, holds no caches and may be queried from
// several threads at once. The INDEX, charset, encoding and FDSelect structures
// are those of the cff_parser library; only the table, its numeric types and
// the interpreter differ.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cff_parser/cff.hpp"
#include "cff_parser/charset.hpp"
#include "cff_parser/encoding.hpp"
#include "cff_parser/fd_select.hpp"
#include "cff_parser/index.hpp"
#include "pdf_font/font.hpp"

namespace pdf_font::font::cff {

namespace index {
using cff_parser::index::Index;
}
namespace charset {
using cff_parser::charset::Charset;
}
namespace encoding {
using cff_parser::encoding::Encoding;
}
using cff_parser::fd_select::FDSelect;
using font::CharstringError;

using cff_parser::type2::Rect;

struct SidKeyed {
    encoding::Encoding encoding;
    // Empty when the Private DICT has none.
    index::Index local_subroutines;
    float default_width = 0;
    float nominal_width = 0;
};

using CidKeyed = cff_parser::cff::CidMetadata;

using Matrix = std::array<float, 6>;

using cff_parser::type2::OutlineNotes;

class Table {
public:
    std::variant<SidKeyed, CidKeyed> kind;
    charset::Charset charset;
    index::Index string_index;
    index::Index global_subroutines;
    index::Index charstrings;
    std::span<const std::uint8_t> data;
    Matrix font_matrix{0.001f, 0, 0, 0.001f, 0, 0};
    std::uint16_t glyph_count = 0;
    // The Top DICT carried a FontMatrix of six operands.
    bool has_font_matrix = false;
    // The readable String INDEX entries in byte order (equal strings in index
    // order) with their SIDs, for glyph_index_by_name: a name is looked up
    // for each code a simple font maps, and the built-in programs carry
    // hundreds of strings.
    std::vector<std::pair<std::string_view, std::uint16_t>> sorted_strings;

    // None when the bytes are not a usable CFF program.
    static std::optional<Table> parse(std::span<const std::uint8_t> data);

    bool is_cid() const { return std::holds_alternative<CidKeyed>(kind); }
    const SidKeyed* sid_keyed() const { return std::get_if<SidKeyed>(&kind); }
    const CidKeyed* cid_keyed() const { return std::get_if<CidKeyed>(&kind); }

    // Advance width of a glyph of a SID-keyed font.
    std::optional<std::uint16_t> glyph_width(std::uint16_t gid) const;
    // The matrix from the glyph's charstring units to text space.
    Matrix glyph_matrix(std::uint16_t gid) const;
    std::optional<std::uint16_t> glyph_index_by_name(std::string_view name) const;
    // The glyph name that the program's own encoding and charset give a code
    // of a SID-keyed font; none for a CID-keyed font, an unmapped code or a
    // name that is not UTF-8.
    std::optional<std::string_view> builtin_glyph_name(std::uint8_t code) const;
    // Runs the glyph's charstring into `builder`. The sink keeps whatever it
    // received before an error. Bytes after the endchar that ends the glyph
    // are ignored with a warning: see the overload below.
    std::expected<Rect, CharstringError> outline(std::uint16_t gid, OutlineBuilder& builder) const;
    // As above, but records what was tolerated in `notes` instead of logging
    // it, so that a caller drawing many glyphs can warn once per font.
    std::expected<Rect, CharstringError> outline(std::uint16_t gid, OutlineBuilder& builder, OutlineNotes& notes) const;

    // What the Type 2 interpreter reads of this table; it borrows the table.
    cff_parser::type2::Font charstring_font() const;

    // The Font DICT bytes of a CID-keyed glyph.
    std::optional<std::span<const std::uint8_t>> font_dict(std::uint16_t gid) const;
    // The local subroutines of a CID-keyed glyph, found through its Font DICT.
    std::optional<index::Index> cid_local_subroutines(std::uint16_t gid) const;
};

// The glyph names that a SID-keyed program's own encoding and charset give
// the codes (none where they give none), read from the Top DICT, the String
// INDEX, the charset and the encoding alone. `Table::parse` refuses a
// program whose charstrings or Private DICT run past its end, as a damaged
// or cut-off stream leaves them; the names that stand before the damage are
// still the font's. None when those tables cannot be read, or for a
// CID-keyed program.
std::optional<std::array<std::optional<std::string>, 256>> builtin_glyph_names(std::span<const std::uint8_t> data);

// The glyph of a standard-encoded base or accent code of the endchar accent
// composition.
std::optional<std::uint16_t> seac_code_to_glyph_id(const charset::Charset& charset, float code);

}  // namespace pdf_font::font::cff
