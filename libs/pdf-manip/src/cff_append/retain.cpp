// The CFF subsetter: unkept charstrings are overwritten in place by fillers
// of their own lengths, so nothing else in the program moves. The saving
// comes when the stream is compressed again; the safety from reading both
// programs back and comparing every kept glyph's outline and width, since a
// kept glyph may draw through another (seac accents) that was blanked.
//
// A filler keeps the advance width of the glyph it replaces. The font
// dictionary's /Widths still gives every code its old width, and a reader
// or validator that compares the program's widths with it for every code
// (not only the codes the file shows) must find them equal; a filler at
// the default width made a code never shown look inconsistent.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "cff_parser/cff.hpp"
#include "pdf_manip/cff_append.hpp"

namespace pdf_manip::cff_append {

namespace retain_charstrings_detail {

namespace {
std::uint32_t retain_bits(float v) { return std::bit_cast<std::uint32_t>(v); }
}  // namespace

void Outline::move_to(float x, float y) { words.insert(words.end(), {0, retain_bits(x), retain_bits(y)}); }
void Outline::line_to(float x, float y) { words.insert(words.end(), {1, retain_bits(x), retain_bits(y)}); }
void Outline::quad_to(float x1, float y1, float x, float y) {
    words.insert(words.end(), {2, retain_bits(x1), retain_bits(y1), retain_bits(x), retain_bits(y)});
}
void Outline::curve_to(float x1, float y1, float x2, float y2, float x, float y) {
    words.insert(words.end(), {3, retain_bits(x1), retain_bits(y1), retain_bits(x2), retain_bits(y2), retain_bits(x),
                               retain_bits(y)});
}
void Outline::close() { words.push_back(4); }

namespace {

// The Type 2 encodings of a number, shortest first: the one-, two- and
// three-byte integer forms where the value is an integer in their range,
// then the 16.16 fixed form where it is exact in that. Several lengths let
// a filler reach its length with the width it must keep.
std::vector<Bytes> number_encodings(double value) {
    std::vector<Bytes> out;
    if (!std::isfinite(value)) return out;
    if (value == std::trunc(value) && value >= -32768 && value <= 32767) {
        const auto v = static_cast<std::int32_t>(value);
        if (v >= -107 && v <= 107) out.push_back({static_cast<std::uint8_t>(v + 139)});
        if (v >= 108 && v <= 1131)
            out.push_back(
                {static_cast<std::uint8_t>(247 + (v - 108) / 256), static_cast<std::uint8_t>((v - 108) % 256)});
        if (v >= -1131 && v <= -108)
            out.push_back(
                {static_cast<std::uint8_t>(251 + (-v - 108) / 256), static_cast<std::uint8_t>((-v - 108) % 256)});
        const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
        out.push_back({28, static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
    }
    const double fixed = value * 65536.0;
    if (fixed == std::trunc(fixed) && fixed >= std::numeric_limits<std::int32_t>::min() &&
        fixed <= std::numeric_limits<std::int32_t>::max()) {
        const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(fixed));
        out.push_back({255, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                       static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
    }
    return out;
}

}  // namespace

std::optional<Bytes> filler_charstring(std::size_t length, std::optional<double> width) {
    // 139 is the number 0, 22 hmoveto, 21 rmoveto, 14 endchar. Movetos draw
    // nothing; the first takes the width operand before its own, as the
    // first stack-clearing operator does, and "0 0 rmoveto" (three bytes)
    // next to "0 hmoveto" (two) reaches any length of padding from two on.
    std::vector<Bytes> widths;
    if (width) {
        widths = number_encodings(*width);
    } else {
        widths.emplace_back();
    }
    for (const Bytes& operand : widths) {
        if (length < operand.size() + 1) continue;
        const std::size_t padding = length - operand.size() - 1;
        if (padding == 1) continue;
        Bytes out = operand;
        out.reserve(length);
        std::size_t pairs = padding / 2;
        if (padding % 2 != 0) {
            out.insert(out.end(), {139, 139, 21});
            pairs = (padding - 3) / 2;
        }
        for (std::size_t i = 0; i < pairs; ++i) out.insert(out.end(), {139, 22});
        out.push_back(14);
        return out;
    }
    return std::nullopt;
}

}  // namespace retain_charstrings_detail

namespace {

struct RetainRead {
    std::optional<std::vector<std::uint32_t>> words;  // none when the read failed
    bool empty_glyph = false;                         // the failure was an empty outline
    bool recorded = false;                            // segments were recorded before a failure
    std::optional<std::uint16_t> width;
};

RetainRead retain_read(const cff_parser::cff::Table& table, std::uint16_t glyph) {
    retain_charstrings_detail::Outline outline;
    RetainRead read;
    const auto r = table.outline(cff_parser::GlyphId{glyph}, outline);
    if (r) {
        read.words = std::move(outline.words);
    } else {
        read.empty_glyph = r.error() == cff_parser::cff::CharstringError::EmptyOutline;
        read.recorded = !outline.words.empty();
    }
    read.width = table.glyph_width(cff_parser::GlyphId{glyph});
    return read;
}

bool retain_same_glyph(const cff_parser::cff::Table& before, const cff_parser::cff::Table& after, std::uint16_t glyph) {
    const RetainRead a = retain_read(before, glyph);
    const RetainRead b = retain_read(after, glyph);
    if (a.words.has_value() != b.words.has_value()) return false;
    if (a.words && *a.words != *b.words) return false;
    if (a.width != b.width) return false;
    if (!a.words && (!a.empty_glyph || a.recorded)) return false;
    return true;
}

}  // namespace

std::variant<Bytes, std::string_view> retain_charstrings(std::span<const std::uint8_t> program,
                                                         const std::vector<bool>& kept, UnfittedWidth unfitted) {
    if (program.size() < 3) return "unparseable CFF";
    const auto names = parse_index(program, program[2]);
    if (!names) return "unparseable CFF";
    const auto tops = parse_index(program, names->end);
    if (!tops) return "unparseable CFF";
    if (tops->items.size() != 1) return "more than one CFF top dictionary";
    const auto top = parse_dict(tops->items[0]);
    if (!top) return "unparseable CFF";
    const DictEntry* charstrings_entry = nullptr;
    for (const DictEntry& entry : *top) {
        if (entry.op.size() == 1 && entry.op[0] == 17) {
            charstrings_entry = &entry;
            break;
        }
    }
    if (charstrings_entry == nullptr) return "CFF without a CharStrings offset";
    const auto operands = decode_operands(charstrings_entry->operands);
    if (operands.empty()) return "CFF without a CharStrings offset";
    if (operands[0] < 0) return "unparseable CFF";
    const std::size_t position = static_cast<std::size_t>(operands[0]);
    const auto charstrings = parse_index(program, position);
    if (!charstrings) return "unparseable CFF";
    if (position + 2 >= program.size()) return "unparseable CFF";

    const auto before = cff_parser::cff::Table::parse(program);
    if (!before) return "unparseable CFF";
    const cff_parser::type2::Font font = before->charstring_font();
    Bytes out(program.begin(), program.end());
    const std::size_t count = charstrings->items.size();
    if (count == 0) return "no unused outline payload";
    const std::size_t off_size = program[position + 2];
    const std::size_t data_base = position + 2 + (count + 1) * off_size;
    // The glyphs blanked with their own width (checked below), and whether
    // any was blanked at all.
    std::vector<std::uint16_t> width_kept;
    bool blanked = false;
    for (std::size_t g = 1; g < count; ++g) {
        if (g < kept.size() && kept[g]) continue;
        const std::size_t length = charstrings->items[g].size();
        if (length == 0) continue;
        const std::size_t at = position + 3 + g * off_size;
        if (at + off_size > program.size()) return "unparseable CFF";
        std::uint64_t offset = 0;
        for (std::size_t i = 0; i < off_size; ++i) offset = (offset << 8) | program[at + i];
        const std::uint64_t start = data_base + offset;
        if (start < data_base || start + length > program.size()) return "CFF charstring offset outside the program";
        const auto width = cff_parser::type2::Interpreter<double, cff_parser::type2::Strictness::Strict>::width_operand(
            font, static_cast<std::uint16_t>(g));
        std::optional<Bytes> filler;
        if (width) filler = retain_charstrings_detail::filler_charstring(length, *width);
        if (filler) {
            width_kept.push_back(static_cast<std::uint16_t>(g));
        } else if (unfitted == UnfittedWidth::Keep) {
            // The glyph stays as it is: readers keep the width they saw.
            continue;
        } else {
            // At the default width where that fits; two bytes hold only
            // "0 endchar", at nominalWidthX.
            filler = retain_charstrings_detail::filler_charstring(length, std::nullopt);
            if (!filler) filler = retain_charstrings_detail::filler_charstring(length, 0.0);
            if (!filler) return "CFF outline equivalence not established";
        }
        std::memcpy(out.data() + start, filler->data(), length);
        blanked = true;
    }
    if (!blanked) return "no unused outline payload";

    const auto after = cff_parser::cff::Table::parse(out);
    if (!after) return "unparseable CFF";
    for (std::size_t g = 0; g < kept.size() && g < count; ++g) {
        if (kept[g] && !retain_same_glyph(*before, *after, static_cast<std::uint16_t>(g))) {
            return "CFF outline equivalence not established";
        }
    }
    if (!retain_same_glyph(*before, *after, 0)) return "CFF outline equivalence not established";
    for (const std::uint16_t g : width_kept) {
        const cff_parser::GlyphId glyph{g};
        if (before->glyph_width_f64(glyph) != after->glyph_width_f64(glyph))
            return "CFF outline equivalence not established";
    }
    return out;
}

}  // namespace pdf_manip::cff_append
