// The CFF subsetter: unkept charstrings are overwritten in place by fillers
// of their own lengths, so nothing else in the program moves. The saving
// comes when the stream is compressed again; the safety from reading both
// programs back and comparing every kept glyph's outline and width, since a
// kept glyph may draw through another (seac accents) that was blanked.
#include <bit>
#include <cstring>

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

Bytes filler_charstring(std::size_t length) {
    // 139 is the number 0, 22 hmoveto, 12 18 drop, 14 endchar.
    Bytes out;
    out.reserve(length);
    if (length == 1) return {14};
    if (length == 2) return {139, 14};
    std::size_t pairs = (length - 1) / 2;
    if ((length - 1) % 2 != 0) {
        out.insert(out.end(), {139, 12, 18});
        pairs = (length - 4) / 2;
    }
    for (std::size_t i = 0; i < pairs; ++i) out.insert(out.end(), {139, 22});
    out.push_back(14);
    return out;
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
                                                         const std::vector<bool>& kept) {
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

    Bytes out(program.begin(), program.end());
    const std::size_t count = charstrings->items.size();
    if (count == 0) return "no unused outline payload";
    const std::size_t off_size = program[position + 2];
    const std::size_t data_base = position + 2 + (count + 1) * off_size;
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
        const Bytes filler = retain_charstrings_detail::filler_charstring(length);
        std::memcpy(out.data() + start, filler.data(), length);
        blanked = true;
    }
    if (!blanked) return "no unused outline payload";

    const auto before = cff_parser::cff::Table::parse(program);
    const auto after = cff_parser::cff::Table::parse(out);
    if (!before || !after) return "unparseable CFF";
    for (std::size_t g = 0; g < kept.size() && g < count; ++g) {
        if (kept[g] && !retain_same_glyph(*before, *after, static_cast<std::uint16_t>(g))) {
            return "CFF outline equivalence not established";
        }
    }
    if (!retain_same_glyph(*before, *after, 0)) return "CFF outline equivalence not established";
    return out;
}

}  // namespace pdf_manip::cff_append
