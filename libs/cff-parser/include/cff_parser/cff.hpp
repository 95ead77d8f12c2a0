// A parsed bare CFF program with its metric queries and the Type 2 charstring
// interpreter.
//
// The table borrows the font bytes: the caller keeps them alive as long as the
// table. It is immutable after parsing and may be queried from several threads.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "cff_parser/cff_parser.hpp"
#include "cff_parser/charset.hpp"
#include "cff_parser/encoding.hpp"
#include "cff_parser/fd_select.hpp"
#include "cff_parser/index.hpp"
#include "cff_parser/type2.hpp"

namespace cff_parser::cff {

using type2::calc_subroutine_bias;
using type2::CharstringError;
using type2::OutlineNotes;
using type2::Rect;
using type2::to_string;

struct SidMetadata {
    encoding::Encoding encoding;
    index::Index local_subroutines;
    double default_width = 0;
    double nominal_width = 0;
};

struct CidMetadata {
    index::Index font_dicts;
    fd_select::FDSelect fd_select;
};

// The values of a Private DICT this reader uses.
struct PrivateDict {
    std::optional<std::uint32_t> local_subroutines_offset;
    std::optional<double> default_width;
    std::optional<double> nominal_width;
};

// The values of a Top DICT the CFF readers use.
struct TopDict {
    std::optional<std::uint32_t> charset_offset;
    std::optional<std::uint32_t> encoding_offset;
    std::optional<std::uint32_t> charstrings_offset;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> private_range;  // size, offset
    std::optional<std::array<double, 6>> font_matrix;
    bool has_ros = false;
    std::optional<std::uint32_t> fd_array_offset;
    std::optional<std::uint32_t> fd_select_offset;
    std::optional<std::uint16_t> version;
    std::optional<std::uint16_t> notice;
    std::optional<std::uint16_t> full_name;
    std::optional<std::uint16_t> family_name;
};

class Table {
public:
    std::variant<SidMetadata, CidMetadata> kind;
    charset::Charset charset;
    index::Index string_index;
    index::Index global_subroutines;
    index::Index charstrings;
    std::span<const std::uint8_t> data;
    std::array<double, 6> font_matrix{0.001, 0, 0, 0.001, 0, 0};
    std::uint16_t glyph_count = 0;
    // Top DICT string ids.
    std::optional<std::uint16_t> version;
    std::optional<std::uint16_t> notice;
    std::optional<std::uint16_t> full_name;
    std::optional<std::uint16_t> family_name;

    static std::optional<Table> parse(std::span<const std::uint8_t> data);

    bool is_cid() const { return std::holds_alternative<CidMetadata>(kind); }
    const SidMetadata* sid_metadata() const { return std::get_if<SidMetadata>(&kind); }
    const CidMetadata* cid_metadata() const { return std::get_if<CidMetadata>(&kind); }

    // Runs the glyph's charstring into `builder` and gives its bounding box.
    // Bytes after the endchar that ends the glyph are ignored with a warning:
    // see the overload below.
    std::expected<Rect, CharstringError> outline(GlyphId glyph, OutlineBuilder& builder) const;
    // As above, but records what was tolerated in `notes` instead of logging
    // it, so that a caller going through many glyphs can warn once per font.
    std::expected<Rect, CharstringError> outline(GlyphId glyph, OutlineBuilder& builder, OutlineNotes& notes) const;

    // What the Type 2 interpreter reads of this table; it borrows the table.
    cff_parser::type2::Font charstring_font() const;

    std::optional<std::uint16_t> glyph_width(GlyphId glyph) const;
    std::optional<double> glyph_width_f64(GlyphId glyph) const;
    // As glyph_width_f64 with the Private DICT widths truncated toward zero first.
    std::optional<double> glyph_width_f64_truncated_defaults(GlyphId glyph) const;
    // The Font DICT matrix of a CID-keyed glyph when it has one, else the top matrix.
    std::array<double, 6> glyph_fd_matrix(GlyphId glyph) const;
    // The matrix a glyph is drawn with: in a CID-keyed program the Font DICT
    // matrix, when it has one, concatenated with the top matrix (ghostscript
    // writes an identity FontMatrix in each Font DICT under a top 0.001;
    // cairo and Adobe the other way round); else the top matrix.
    std::array<double, 6> glyph_matrix(GlyphId glyph) const;
    std::optional<std::string_view> glyph_name(GlyphId glyph) const;
    std::optional<GlyphId> glyph_index(std::uint8_t code) const;
    std::optional<GlyphId> glyph_index_by_name(std::string_view name) const;

    // The Font DICT bytes of a CID-keyed glyph.
    std::optional<std::span<const std::uint8_t>> font_dict(GlyphId glyph) const;
    // The Private DICT bytes a Font DICT points to.
    std::optional<std::span<const std::uint8_t>> font_dict_private(std::span<const std::uint8_t> font_dict) const;
    // The local subroutines of a CID-keyed glyph, found through its Font DICT.
    std::optional<index::Index> cid_local_subroutines(GlyphId glyph) const;

private:
    std::optional<double> width_impl(GlyphId glyph, bool truncate_private) const;
};

// The glyph of a standard-encoded base or accent code of the endchar accent
// composition.
std::optional<GlyphId> seac_code_to_glyph_id(const charset::Charset& charset, double code);

// Reads a Private DICT's Subrs, defaultWidthX and nominalWidthX.
PrivateDict parse_private_dict(std::span<const std::uint8_t> data);

// Reads a Top DICT. Offsets and string ids whose operands do not decode are
// absent; CharStrings and FontMatrix operands that do not decode fail the
// whole font.
std::optional<TopDict> parse_top_dict(std::span<const std::uint8_t> data);

// The encoding and the Private DICT values of a name-keyed font (standard
// encoding and widths of 0 where the Top DICT names none); none when a part
// it names does not read.
std::optional<SidMetadata> parse_sid_metadata(std::span<const std::uint8_t> data, const TopDict& top);
// The FDArray and FDSelect of a CID-keyed font; none when the Top DICT lacks
// one of them or a custom charset, or when they do not read.
std::optional<CidMetadata> parse_cid_metadata(std::span<const std::uint8_t> data, const TopDict& top,
                                              std::uint16_t glyph_count);

}  // namespace cff_parser::cff
