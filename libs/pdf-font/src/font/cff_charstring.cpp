// The rendering path's charstring queries: the shared Type 2 interpreter in
// its lenient reading, with operands and the pen in 32-bit floats.

#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"
#include "pdf_font/font/cff.hpp"

namespace pdf_font::font::cff {

namespace num = folivane_support::num;
namespace log = folivane_support::log;

namespace {

constexpr std::string_view TARGET = "pdf_font::font::cff";

using Interpreter = cff_parser::type2::Interpreter<float, cff_parser::type2::Strictness::Lenient>;

}  // namespace

cff_parser::type2::Font Table::charstring_font() const {
    // Members outside the SID and CID branches below keep the defaults of the Font type.
    cff_parser::type2::Font font{
        .charset = charset, .charstrings = charstrings, .global_subroutines = global_subroutines};
    if (const auto* sid = sid_keyed(); sid && !sid->local_subroutines.empty()) {
        font.local_subroutines = sid->local_subroutines;
    }
    // Local subroutines of a CID font depend on the glyph, so the interpreter gets a callback
    // instead of one list. The callback captures nothing and finds its table through the stored
    // `this`, which means the returned Font must not outlive this Table.
    if (is_cid()) {
        font.table = this;
        font.cid_local_subroutines = [](const void* t, std::uint16_t gid) {
            return static_cast<const Table*>(t)->cid_local_subroutines(gid);
        };
    }
    return font;
}

std::expected<Rect, CharstringError> Table::outline(std::uint16_t gid, OutlineBuilder& builder) const {
    OutlineNotes notes;
    auto result = outline(gid, builder, notes);
    // Checked before the result is looked at, so the warning also appears when the outline itself
    // failed.
    if (notes.data_after_endchar) log::warn(TARGET, "glyph {}: bytes after endchar ignored", gid);
    return result;
}

std::expected<Rect, CharstringError> Table::outline(std::uint16_t gid, OutlineBuilder& builder,
                                                    OutlineNotes& notes) const {
    return Interpreter::outline(charstring_font(), gid, builder, notes);
}

std::optional<std::uint16_t> Table::glyph_width(std::uint16_t gid) const {
    const auto* sid = sid_keyed();
    if (!sid) return std::nullopt;
    const auto operand = Interpreter::width_operand(charstring_font(), gid);
    if (!operand) return std::nullopt;
    // The outer optional is empty when the charstring could not be read, the inner one when it
    // carries no width. With a nominal width of 500, an operand of -20 gives 480.
    const float w = *operand ? **operand + sid->nominal_width : sid->default_width;
    const auto v = num::saturating_cast<std::int32_t>(w);
    // Tested on the wide integer, because narrowing first would wrap 65536 to 0.
    if (v < 0 || v > 0xFFFF) return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

}  // namespace pdf_font::font::cff
