// The PDF/A reader's charstring queries: the shared Type 2 interpreter in its
// strict reading, with operands and the pen in 64-bit floats.

#include <cmath>

#include "cff_parser/cff.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"

namespace cff_parser::cff {

namespace num = folivane_support::num;
namespace log = folivane_support::log;

namespace {

constexpr std::string_view TARGET = "cff_parser::cff";

using Interpreter = type2::Interpreter<double, type2::Strictness::Strict>;

}  // namespace

// Collects what the interpreter needs to run a charstring. For CID fonts the result holds a raw
// pointer to this table and must not be used after the table is gone.
type2::Font Table::charstring_font() const {
    type2::Font font{.charset = charset, .charstrings = charstrings, .global_subroutines = global_subroutines};
    if (const auto* sid = sid_metadata(); sid && !sid->local_subroutines.empty()) {
        font.local_subroutines = sid->local_subroutines;
    }
    if (is_cid()) {
        font.table = this;
        // Local subroutines differ by Font DICT in a CID font, so they are looked up per glyph
        // when asked for. The lambda captures nothing and receives the table as an untyped pointer
        // instead.
        font.cid_local_subroutines = [](const void* t, std::uint16_t glyph) {
            return static_cast<const Table*>(t)->cid_local_subroutines(GlyphId{glyph});
        };
    }
    return font;
}

std::expected<Rect, CharstringError> Table::outline(GlyphId glyph, OutlineBuilder& builder) const {
    OutlineNotes notes;
    auto result = outline(glyph, builder, notes);
    // The note is checked even if the outline failed, so the warning can accompany an error
    // result. Callers that want to handle notes themselves use the other overload.
    if (notes.data_after_endchar) {
        log::warn(TARGET, "glyph {}: bytes after endchar ignored", glyph.value);
    }
    return result;
}

std::expected<Rect, CharstringError> Table::outline(GlyphId glyph, OutlineBuilder& builder, OutlineNotes& notes) const {
    return Interpreter::outline(charstring_font(), glyph.value, builder, notes);
}

// Shared by the public width queries. None means that the width could not be determined, which is
// different from a glyph that relies on the default width.
std::optional<double> Table::width_impl(GlyphId glyph, bool truncate_private) const {
    const auto operand = Interpreter::width_operand(charstring_font(), glyph.value);
    if (!operand) return std::nullopt;

    double default_width = 0;
    double nominal_width = 0;
    if (const auto* sid = sid_metadata()) {
        default_width = sid->default_width;
        nominal_width = sid->nominal_width;
    } else {
        const auto fd = font_dict(glyph);
        // A CID glyph whose Font DICT or Private DICT cannot be reached has no width, whereas a
        // Private DICT that merely lacks the entries counts them as 0.
        if (!fd) return std::nullopt;
        const auto priv = font_dict_private(*fd);
        if (!priv) return std::nullopt;
        const PrivateDict dict = parse_private_dict(*priv);
        default_width = dict.default_width.value_or(0);
        nominal_width = dict.nominal_width.value_or(0);
    }
    if (truncate_private) {
        // Only the two DICT values lose their fraction, towards zero; the charstring's operand
        // keeps its own.
        default_width = std::trunc(default_width);
        nominal_width = std::trunc(nominal_width);
    }
    // The inner optional is empty when the charstring states no width. With nominal 500 and
    // default 600, an operand of -20 gives 480 and no operand gives 600.
    return *operand ? **operand + nominal_width : default_width;
}

std::optional<double> Table::glyph_width_f64(GlyphId glyph) const { return width_impl(glyph, false); }

std::optional<double> Table::glyph_width_f64_truncated_defaults(GlyphId glyph) const { return width_impl(glyph, true); }

std::optional<std::uint16_t> Table::glyph_width(GlyphId glyph) const {
    const auto w = width_impl(glyph, false);
    if (!w) return std::nullopt;
    // Saturating first keeps huge values defined in the conversion, and the range test then turns
    // them into none instead of a wrapped width.
    const auto v = num::saturating_cast<std::int32_t>(*w);
    if (v < 0 || v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

}  // namespace cff_parser::cff
