// CFF rewrites that add a copy of an existing glyph. The new structures are
// appended and the Top DICT is written again in front of them with every
// offset in the five-byte form; positions are checked against the signed
// 32-bit range a DICT operand holds.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cff_parser/cff.hpp"
#include "pdf_manip/cff_append.hpp"

namespace pdf_manip::cff_append {

namespace {
namespace cff_duplication_impl {

constexpr std::string_view GLYPH_ZERO_NAME = "pdfaGlyphZero";

void put_wide(Bytes& out, std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    out.insert(out.end(), {29, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                           static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
}

bool in_int32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace cff_duplication_impl
}  // namespace

std::optional<Bytes> duplicate_single_notdef(std::span<const std::uint8_t> program) {
    using namespace cff_duplication_impl;
    if (program.size() < 3) return std::nullopt;
    const auto names = parse_index(program, program[2]);
    if (!names) return std::nullopt;
    const std::size_t t = names->end;
    const auto top = parse_index(program, t);
    if (!top || top->items.size() != 1) return std::nullopt;
    const auto entries = parse_dict(top->items.front());
    if (!entries) return std::nullopt;
    std::optional<std::int32_t> charstrings_at;
    for (const DictEntry& e : *entries) {
        if (e.op == Bytes{12, 30}) return std::nullopt;  // CID-keyed
        if (e.op == Bytes{17}) {
            const auto values = decode_operands(e.operands);
            charstrings_at = values.empty() ? std::nullopt : std::optional(values.front());
        }
    }
    if (!charstrings_at || *charstrings_at < 0) return std::nullopt;
    const auto charstrings = parse_index(program, static_cast<std::size_t>(*charstrings_at));
    if (!charstrings || charstrings->items.size() != 1 || charstrings->items.front().empty()) return std::nullopt;
    const auto strings = parse_index(program, top->end);
    if (!strings || strings->items.size() >= 65145) return std::nullopt;

    std::vector<Bytes> new_strings = strings->items;
    new_strings.emplace_back(GLYPH_ZERO_NAME.begin(), GLYPH_ZERO_NAME.end());
    const Bytes strings_bytes = write_index(new_strings);
    const std::vector<std::uint16_t> glyphs{static_cast<std::uint16_t>(391 + strings->items.size())};
    const Bytes charset_bytes = write_charset(glyphs);
    const Bytes charstrings_bytes = write_index(std::vector<Bytes>{charstrings->items[0], charstrings->items[0]});

    const auto write_top = [&](std::int64_t shift, std::int64_t charset_pos,
                               std::int64_t charstrings_pos) -> std::optional<Bytes> {
        Bytes dict;
        for (const DictEntry& e : *entries) {
            if (e.op == Bytes{15} || e.op == Bytes{16} || e.op == Bytes{17}) continue;
            if (e.op == Bytes{18}) {
                const auto values = decode_operands(e.operands);
                if (values.size() < 2) return std::nullopt;
                const std::int64_t offset = std::int64_t{values[1]} + shift;
                if (!in_int32(offset)) return std::nullopt;
                put_wide(dict, values[0]);
                put_wide(dict, offset);
            } else {
                dict.insert(dict.end(), e.operands.begin(), e.operands.end());
            }
            dict.insert(dict.end(), e.op.begin(), e.op.end());
        }
        if (!in_int32(charset_pos) || !in_int32(charstrings_pos)) return std::nullopt;
        put_wide(dict, charset_pos);
        dict.push_back(15);
        put_wide(dict, charstrings_pos);
        dict.push_back(17);
        return write_index(std::vector<Bytes>{dict});
    };
    const auto sized = write_top(0, 0, 0);
    if (!sized) return std::nullopt;
    const std::int64_t grown = static_cast<std::int64_t>(sized->size() + strings_bytes.size());
    const std::int64_t shift = grown - static_cast<std::int64_t>(strings->end - t);
    if (shift < 0) return std::nullopt;
    const std::int64_t charset_pos = static_cast<std::int64_t>(program.size()) + shift;
    const std::int64_t charstrings_pos = charset_pos + static_cast<std::int64_t>(charset_bytes.size());
    const auto new_top = write_top(shift, charset_pos, charstrings_pos);
    if (!new_top || new_top->size() != sized->size()) return std::nullopt;

    Bytes out(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(t));
    out.insert(out.end(), new_top->begin(), new_top->end());
    out.insert(out.end(), strings_bytes.begin(), strings_bytes.end());
    out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(strings->end), program.end());
    out.insert(out.end(), charset_bytes.begin(), charset_bytes.end());
    out.insert(out.end(), charstrings_bytes.begin(), charstrings_bytes.end());

    const auto table = cff_parser::cff::Table::parse(out);
    if (!table || table->glyph_count != 2 || table->glyph_name(cff_parser::GlyphId{1}) != GLYPH_ZERO_NAME)
        return std::nullopt;
    return out;
}

}  // namespace pdf_manip::cff_append
