// CFF rewrites that add a copy of an existing glyph. The new structures are
// appended and the Top DICT is written again in front of them with every
// offset in the five-byte form; positions are checked against the signed
// 32-bit range a DICT operand holds.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cff_parser/cff.hpp"
#include "fd_select.hpp"
#include "pdf_manip/cff_append.hpp"

namespace pdf_manip::cff_append {

namespace {
namespace cff_duplication_impl {

// Name given to the added glyph in duplicate_single_notdef. It is stored as a new string there and
// read back from the finished program as the last test.
constexpr std::string_view GLYPH_ZERO_NAME = "pdfaGlyphZero";

// Writes v in the DICT form of prefix 29 and four big-endian bytes, so 300 becomes 29, 0, 0, 1,
// 44. The length is five bytes for any value, which lets the functions below write a DICT once
// with placeholder positions to learn its size and again with the real ones. The cast to 32 bits
// drops high bits, so a computed position has to pass in_int32 first.
void put_wide(Bytes& out, std::int64_t v) {
    const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    out.insert(out.end(), {29, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                           static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
}

// Takes 64 bits so that a sum such as offset plus shift is formed without overflow before it is
// tested.
bool in_int32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// The first DICT of the Top DICT INDEX at `t` (count 1) with the program
// position of each entry's operands.
struct TopDict {
    std::vector<DictEntry> entries;
    // Runs parallel to entries: element i is the absolute position in the program of the operands
    // of entries[i], ready to be handed to patch_operand_in_place.
    std::vector<std::size_t> operand_starts;
    std::size_t end = 0;  // of the Top DICT INDEX
};
std::optional<TopDict> single_top_dict(std::span<const std::uint8_t> program, std::size_t t) {
    const auto top = parse_index(program, t);
    if (!top || top->items.size() != 1) return std::nullopt;
    // An INDEX starts with a two-byte count, then the width of its offsets, then the offsets
    // themselves.
    const std::size_t size = program[t + 2];
    std::size_t first = 0;
    for (std::size_t k = 0; k < size; ++k) first = first << 8 | program[t + 3 + k];
    // INDEX offsets count from the byte before the data. With one item there are two offsets, so
    // the data starts at t + 3 + 2 * size and the item at that position plus first - 1. For t =
    // 20, size = 1 and first = 1 this gives 25: count at 20 and 21, width at 22, offsets at 23 and
    // 24.
    std::size_t at = t + 2 + 2 * size + first;  // the DICT's first byte
    auto entries = parse_dict(top->items.front());
    if (!entries) return std::nullopt;
    TopDict out{std::move(*entries), {}, top->end};
    for (const DictEntry& e : out.entries) {
        out.operand_starts.push_back(at);
        // In a DICT the operands come before their operator, so the next entry's operands start
        // after both. The sum stays right as long as the entries hold the raw bytes in file order.
        at += e.operands.size() + e.op.size();
    }
    return out;
}

}  // namespace cff_duplication_impl
}  // namespace

namespace detail {

// Expands an FDSelect of format 0 or 3 into one Font DICT index per glyph, so a caller can add a
// glyph by appending one byte. A result has exactly `glyphs` elements; another format, a truncated
// table or ranges that do not cover the glyphs give nullopt.
std::optional<std::vector<std::uint8_t>> read_fd_select(std::span<const std::uint8_t> program, std::size_t at,
                                                        std::size_t glyphs) {
    if (at >= program.size()) return std::nullopt;
    const std::uint8_t format = program[at];
    if (format == 0) {
        if (program.size() - at - 1 < glyphs) return std::nullopt;
        return std::vector<std::uint8_t>(program.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                         program.begin() + static_cast<std::ptrdiff_t>(at + 1 + glyphs));
    }
    if (format != 3 || program.size() - at < 3) return std::nullopt;
    const std::size_t ranges = std::size_t{program[at + 1]} << 8 | program[at + 2];
    // The table needs 3 header bytes, 3 per range and a 2-byte sentinel, so one range takes 8
    // bytes. The order of the tests matters: the division proves that the ranges fit before 3 *
    // ranges is subtracted, which would otherwise wrap around.
    if (ranges == 0 || (program.size() - at - 3) / 3 < ranges || program.size() - at - 3 - 3 * ranges < 2)
        return std::nullopt;
    std::vector<std::uint8_t> fds;
    std::size_t expected = 0;
    for (std::size_t r = 0; r < ranges; ++r) {
        const std::size_t p = at + 3 + 3 * r;
        const std::size_t first = std::size_t{program[p]} << 8 | program[p + 1];
        const std::size_t next = std::size_t{program[p + 3]} << 8 | program[p + 4];  // next range or the sentinel
        // Ranges must start at glyph 0 and follow each other without gaps or going backwards. For
        // 10 glyphs, ranges starting at 0 with index 0 and at 4 with index 1, then sentinel 10,
        // give four 0s and six 1s. A range with next equal to first is accepted and adds nothing.
        if (first != expected || next < first || next > glyphs) return std::nullopt;
        fds.insert(fds.end(), next - first, program[p + 2]);
        expected = next;
    }
    // The last value read as next is the sentinel, which has to equal the glyph count; a smaller
    // one would leave glyphs at the end without a Font DICT.
    if (expected != glyphs) return std::nullopt;
    return fds;
}

}  // namespace detail

// Fallback of duplicate_blank_cid_zero for when operands cannot be patched in place. It writes the
// header and Name INDEX, a wider Top DICT INDEX, the rest of the old program moved by `shift`, and
// then the new charset, CharStrings, FDSelect and FDArray. The replaced tables stay in the moved
// part, but the Top DICT no longer points to them. The caller passes charstrings and fds with one
// element per glyph, and glyphs without glyph 0.
std::optional<Bytes> rebuild_cid_with_blocks(std::span<const std::uint8_t> program,
                                             std::span<const std::uint16_t> glyphs, std::span<const Bytes> charstrings,
                                             std::span<const std::uint8_t> fds, std::uint16_t new_cid) {
    using namespace cff_duplication_impl;
    if (program.size() < 3) return std::nullopt;
    const auto names = parse_index(program, program[2]);
    if (!names) return std::nullopt;
    const std::size_t n = names->end;
    const auto top = parse_index(program, n);
    if (!top || top->items.empty()) return std::nullopt;
    const std::size_t r = top->end;
    const auto entries = parse_dict(top->items.front());
    if (!entries) return std::nullopt;
    std::optional<std::int32_t> fd_array_at;
    for (const DictEntry& e : *entries)
        if (e.op == Bytes{12, 36}) {
            const auto v = decode_operands(e.operands);
            fd_array_at = v.empty() ? std::nullopt : std::optional(v.front());
        }
    // The Font DICTs hold absolute offsets of their Private DICTs, which move with the program, so
    // the FDArray has to be found and written again too.
    if (!fd_array_at || *fd_array_at < 0) return std::nullopt;
    const auto fd_array = parse_index(program, static_cast<std::size_t>(*fd_array_at));
    if (!fd_array) return std::nullopt;
    const Bytes charset_bytes = write_charset(glyphs);
    const Bytes charstrings_bytes = write_index(charstrings);

    // Private has two operands, size and offset, and just the offset moves. The Subrs offset
    // inside a Private DICT counts from that DICT's own start, so it stays right when both move by
    // the same distance.
    const auto rewrite_private = [](const DictEntry& e, std::int64_t shift, Bytes& out) {
        const auto v = decode_operands(e.operands);
        if (v.size() < 2 || !in_int32(std::int64_t{v[1]} + shift)) return false;
        put_wide(out, v[0]);
        put_wide(out, std::int64_t{v[1]} + shift);
        return true;
    };
    struct Positions {
        std::int64_t shift = 0, charset = 0, charstrings = 0, fd_select = 0, fd_array = 0;
    };
    // Runs twice: with zero positions to measure the INDEX, then with the real ones. Each operand
    // that depends on a position uses the five-byte form, so both runs give the same size. Entries
    // keep their order, which leaves ROS where it was.
    const auto write_top = [&](const Positions& at) -> std::optional<Bytes> {
        Bytes dict;
        for (const DictEntry& e : *entries) {
            const auto v = decode_operands(e.operands);
            if (e.op == Bytes{15} || e.op == Bytes{17} || e.op == Bytes{12, 36} || e.op == Bytes{12, 37}) {
                const std::int64_t pos = e.op == Bytes{15}       ? at.charset
                                         : e.op == Bytes{17}     ? at.charstrings
                                         : e.op == Bytes{12, 36} ? at.fd_array
                                                                 : at.fd_select;
                if (!in_int32(pos)) return std::nullopt;
                put_wide(dict, pos);
            } else if (e.op == Bytes{16}) {
                if (v.empty()) return std::nullopt;
                // Encoding values 0 and 1 name predefined encodings and are not offsets, so they
                // must not be moved.
                const std::int64_t value = v.front() < 2 ? v.front() : std::int64_t{v.front()} + at.shift;
                if (!in_int32(value)) return std::nullopt;
                put_wide(dict, value);
            } else if (e.op == Bytes{18}) {
                if (!rewrite_private(e, at.shift, dict)) return std::nullopt;
            } else if (e.op == Bytes{12, 34}) {
                if (v.empty()) return std::nullopt;
                // CIDCount has to be above the highest CID: with a count of 100 and new_cid 100 it
                // becomes 101, while a count of 500 stays.
                put_wide(dict, std::max<std::int64_t>(v.front(), std::int64_t{new_cid} + 1));
            } else {
                dict.insert(dict.end(), e.operands.begin(), e.operands.end());
            }
            dict.insert(dict.end(), e.op.begin(), e.op.end());
        }
        return write_index(std::vector<Bytes>{dict});
    };
    const auto sized = write_top({});
    // The sizes are unsigned, so a new INDEX smaller than the old one would make the subtraction
    // below wrap around.
    if (!sized || sized->size() < r - n) return std::nullopt;
    Positions at;
    // Distance by which the bytes after the Top DICT INDEX move: an old INDEX of 60 bytes and a
    // new one of 84 give 24. The copied program then ends at program.size() + shift, where the
    // first new block starts.
    at.shift = static_cast<std::int64_t>(sized->size() - (r - n));
    at.charset = static_cast<std::int64_t>(program.size()) + at.shift;
    at.charstrings = at.charset + static_cast<std::int64_t>(charset_bytes.size());
    at.fd_select = at.charstrings + static_cast<std::int64_t>(charstrings_bytes.size());
    // The extra 1 is the format byte written in front of the per-glyph FDSelect bytes.
    at.fd_array = at.fd_select + 1 + static_cast<std::int64_t>(fds.size());
    if (!in_int32(at.fd_array)) return std::nullopt;
    std::vector<Bytes> font_dicts;
    // Font DICTs may grow here because their Private operands are widened. No position depends on
    // that growth, since the FDArray is the last block written.
    for (const Bytes& fd : fd_array->items) {
        const auto fd_entries = parse_dict(fd);
        if (!fd_entries) return std::nullopt;
        Bytes out;
        for (const DictEntry& e : *fd_entries) {
            if (e.op == Bytes{18}) {
                if (!rewrite_private(e, at.shift, out)) return std::nullopt;
            } else {
                out.insert(out.end(), e.operands.begin(), e.operands.end());
            }
            out.insert(out.end(), e.op.begin(), e.op.end());
        }
        font_dicts.push_back(std::move(out));
    }
    const auto new_top = write_top(at);
    // The positions were computed from the measured size, so a different size now would make them
    // point to the wrong bytes.
    if (!new_top || new_top->size() != sized->size()) return std::nullopt;
    Bytes out(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(n));
    out.insert(out.end(), new_top->begin(), new_top->end());
    out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(r), program.end());
    out.insert(out.end(), charset_bytes.begin(), charset_bytes.end());
    out.insert(out.end(), charstrings_bytes.begin(), charstrings_bytes.end());
    // FDSelect format 0: this byte, then one Font DICT index per glyph. The order of these blocks
    // must match the order in which Positions was filled.
    out.push_back(0);
    out.insert(out.end(), fds.begin(), fds.end());
    const Bytes fd_array_bytes = write_index(font_dicts);
    out.insert(out.end(), fd_array_bytes.begin(), fd_array_bytes.end());
    return out;
}

// Appends a copy of glyph 0 as the last glyph of a CID-keyed program and returns the new program
// with the CID given to the copy. New tables go to the end and the Top DICT operands are patched
// in place, so nothing else moves; if one patch fails, rebuild_cid_with_blocks does the work from
// the original bytes. The result is parsed again before it is returned.
std::optional<std::pair<Bytes, std::uint16_t>> duplicate_blank_cid_zero(std::span<const std::uint8_t> program,
                                                                        std::uint16_t lowest_cid) {
    using namespace cff_duplication_impl;
    if (program.size() < 3) return std::nullopt;
    const auto names = parse_index(program, program[2]);
    if (!names) return std::nullopt;
    const auto top = single_top_dict(program, names->end);
    if (!top) return std::nullopt;
    struct Operand {
        OperandSpan span;
        std::vector<std::int32_t> values;
    };
    std::map<Bytes, Operand> table;
    for (std::size_t i = 0; i < top->entries.size(); ++i) {
        const DictEntry& e = top->entries[i];
        // If an operator occurs twice, the later entry replaces the earlier one, both for its
        // value and for the place that gets patched.
        table[e.op] = {{top->operand_starts[i], e.operands.size()}, decode_operands(e.operands)};
    }
    if (!table.contains(Bytes{12, 30})) return std::nullopt;  // not CID-keyed
    const auto first_offset = [&](const Bytes& op) -> std::optional<std::size_t> {
        const auto it = table.find(op);
        if (it == table.end() || it->second.values.empty() || it->second.values.front() < 0) return std::nullopt;
        return static_cast<std::size_t>(it->second.values.front());
    };
    const auto charset_at = first_offset(Bytes{15});
    const auto charstrings_at = first_offset(Bytes{17});
    const auto fd_select_at = first_offset(Bytes{12, 37});
    if (!charset_at || !charstrings_at || !fd_select_at) return std::nullopt;
    const auto charstrings = parse_index(program, *charstrings_at);
    // The copy makes the count at most 65535, which still fits the 16-bit count of an INDEX and a
    // 16-bit glyph id.
    if (!charstrings || charstrings->items.empty() || charstrings->items.size() > 65534 ||
        charstrings->items.front().empty())
        return std::nullopt;
    const std::size_t count = charstrings->items.size();
    // A charset leaves out glyph 0, so this list has count - 1 elements and its element i belongs
    // to glyph i + 1.
    auto glyphs = parse_charset(program, *charset_at, count);
    if (!glyphs) return std::nullopt;
    const std::uint16_t highest = glyphs->empty() ? 0 : *std::max_element(glyphs->begin(), glyphs->end());
    if (highest == 65535) return std::nullopt;
    // The CID is above those in use and not below lowest_cid: with 120 as the highest, a
    // lowest_cid of 1 gives 121 and one of 500 gives 500. With no other glyph the start is 1,
    // because CID 0 belongs to glyph 0.
    const auto new_cid =
        static_cast<std::uint16_t>(std::max<std::uint32_t>(lowest_cid, glyphs->empty() ? 1u : highest + 1u));
    auto fds = detail::read_fd_select(program, *fd_select_at, count);
    if (!fds) return std::nullopt;
    // The copy must use glyph 0's Font DICT, since its charstring takes its width defaults and
    // local subroutines from that Font DICT's Private DICT. The FD, charset and charstring lists
    // each grow by one to stay in step.
    fds->push_back(fds->front());
    glyphs->push_back(new_cid);
    std::vector<Bytes> items = charstrings->items;
    items.push_back(items.front());

    const Bytes charset_bytes = write_charset(*glyphs);
    const Bytes charstrings_bytes = write_index(items);
    Bytes out(program.begin(), program.end());
    const std::size_t l1 = out.size();
    out.insert(out.end(), charset_bytes.begin(), charset_bytes.end());
    const std::size_t l2 = out.size();
    out.insert(out.end(), charstrings_bytes.begin(), charstrings_bytes.end());
    const std::size_t l3 = out.size();
    out.push_back(0);
    out.insert(out.end(), fds->begin(), fds->end());
    // l3 is the largest of the three positions, so testing it also covers l1 and l2 before patch
    // casts them to 32 bits.
    bool patched = l3 <= static_cast<std::size_t>(INT32_MAX);
    const auto patch = [&](const Bytes& op, std::int64_t value) {
        const Operand& o = table.at(op);
        return patch_operand_in_place(out, o.span.start, o.span.len, static_cast<std::int32_t>(value));
    };
    patched = patched && patch(Bytes{15}, l1) && patch(Bytes{17}, l2) && patch(Bytes{12, 37}, l3);
    if (patched) {
        if (const auto it = table.find(Bytes{12, 34}); it != table.end()) {
            if (it->second.values.empty())
                patched = false;
            else if (it->second.values.front() <= new_cid)
                patched = patch(Bytes{12, 34}, std::int64_t{new_cid} + 1);
        }
    }
    // A failure may come after some operands were already patched, so out is thrown away and the
    // rebuild starts from the untouched program.
    if (!patched) {
        auto rebuilt = rebuild_cid_with_blocks(program, *glyphs, items, *fds, new_cid);
        if (!rebuilt) return std::nullopt;
        out = std::move(*rebuilt);
    }

    // Tests the result of either path: it has to parse as CID-keyed with one glyph more, and the
    // last glyph has to have the new CID and the width of glyph 0.
    const auto before = cff_parser::cff::Table::parse(program);
    const auto after = cff_parser::cff::Table::parse(out);
    if (!before || !after || !after->is_cid() || after->glyph_count != count + 1) return std::nullopt;
    const auto last = static_cast<std::uint16_t>(count);
    if (after->charset.gid_to_sid(last) != new_cid) return std::nullopt;
    if (after->glyph_width_f64(cff_parser::GlyphId{last}) != before->glyph_width_f64(cff_parser::GlyphId{0}))
        return std::nullopt;
    return std::pair{std::move(out), new_cid};
}

// Gives a name-keyed program that holds a single glyph a second one with the same charstring,
// named GLYPH_ZERO_NAME. The Top DICT and String INDEXes are written again in place of the old
// ones, the bytes after them move by `shift`, and the new charset and CharStrings follow at the
// end. CID-keyed programs and other glyph counts give nullopt.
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
    // The new string's id is 391 plus the number of strings, because ids below 391 are the
    // standard strings. With at most 65144 strings the id is at most 65535 and fits 16 bits.
    if (!strings || strings->items.size() >= 65145) return std::nullopt;

    std::vector<Bytes> new_strings = strings->items;
    new_strings.emplace_back(GLYPH_ZERO_NAME.begin(), GLYPH_ZERO_NAME.end());
    const Bytes strings_bytes = write_index(new_strings);
    // The charset lists just glyph 1, by the id of the appended string: with 3 strings already
    // present, that is 394.
    const std::vector<std::uint16_t> glyphs{static_cast<std::uint16_t>(391 + strings->items.size())};
    const Bytes charset_bytes = write_charset(glyphs);
    const Bytes charstrings_bytes = write_index(std::vector<Bytes>{charstrings->items[0], charstrings->items[0]});

    const auto write_top = [&](std::int64_t shift, std::int64_t charset_pos,
                               std::int64_t charstrings_pos) -> std::optional<Bytes> {
        Bytes dict;
        for (const DictEntry& e : *entries) {
            // The charset and CharStrings entries are written again at the end of the DICT with
            // new positions. Encoding is left out, so the default of a missing entry, Standard
            // Encoding, applies.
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
    // Both rewritten INDEXes lie in front of the moved bytes, so the shift is their joint growth:
    // 50 + 40 new bytes in place of 60 old ones give 30. It can be negative because entries are
    // dropped from the Top DICT, and that case is refused.
    const std::int64_t shift = grown - static_cast<std::int64_t>(strings->end - t);
    if (shift < 0) return std::nullopt;
    const std::int64_t charset_pos = static_cast<std::int64_t>(program.size()) + shift;
    const std::int64_t charstrings_pos = charset_pos + static_cast<std::int64_t>(charset_bytes.size());
    const auto new_top = write_top(shift, charset_pos, charstrings_pos);
    if (!new_top || new_top->size() != sized->size()) return std::nullopt;

    Bytes out(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(t));
    out.insert(out.end(), new_top->begin(), new_top->end());
    out.insert(out.end(), strings_bytes.begin(), strings_bytes.end());
    // Copying resumes after the old String INDEX, not after the Top DICT, since strings_bytes
    // already holds the old strings and the new one.
    out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(strings->end), program.end());
    out.insert(out.end(), charset_bytes.begin(), charset_bytes.end());
    out.insert(out.end(), charstrings_bytes.begin(), charstrings_bytes.end());

    const auto table = cff_parser::cff::Table::parse(out);
    if (!table || table->glyph_count != 2 || table->glyph_name(cff_parser::GlyphId{1}) != GLYPH_ZERO_NAME)
        return std::nullopt;
    return out;
}

}  // namespace pdf_manip::cff_append

namespace pdf_manip::cff_append {

// Writes the Top DICT again with its Encoding entry pointing to `encoding`, which is appended as
// the last block. The charset, CharStrings and Private offsets move with the program; other
// operands are copied byte for byte. An Encoding entry is replaced but not added, so the Top DICT
// must already have one for the new table to be used.
std::optional<Bytes> rebuild_top_dict_with_encoding(std::span<const std::uint8_t> program,
                                                    std::span<const std::uint8_t> encoding) {
    using namespace cff_duplication_impl;
    if (program.size() < 3) return std::nullopt;
    const auto names = parse_index(program, program[2]);
    if (!names) return std::nullopt;
    const std::size_t b = names->end;
    const auto top = parse_index(program, b);
    if (!top || top->items.empty()) return std::nullopt;
    const std::size_t e = top->end;
    const auto entries = parse_dict(top->items.front());
    if (!entries) return std::nullopt;
    const auto write_top = [&](std::int64_t shift, std::int64_t encoding_at) -> std::optional<Bytes> {
        Bytes dict;
        for (const DictEntry& entry : *entries) {
            const auto v = decode_operands(entry.operands);
            if (entry.op == Bytes{15} || entry.op == Bytes{17}) {
                if (v.empty()) return std::nullopt;
                // Charset values 0 to 2 name predefined charsets and stay as they are; from 3 on
                // the value is an offset and moves.
                const bool kept = entry.op == Bytes{15} && v.front() < 3;
                const std::int64_t value = kept ? v.front() : std::int64_t{v.front()} + shift;
                if (!in_int32(value)) return std::nullopt;
                put_wide(dict, value);
            } else if (entry.op == Bytes{16}) {
                if (!in_int32(encoding_at)) return std::nullopt;
                put_wide(dict, encoding_at);
            } else if (entry.op == Bytes{18}) {
                if (v.size() < 2 || !in_int32(std::int64_t{v[1]} + shift)) return std::nullopt;
                put_wide(dict, v[0]);
                put_wide(dict, std::int64_t{v[1]} + shift);
            } else {
                dict.insert(dict.end(), entry.operands.begin(), entry.operands.end());
            }
            dict.insert(dict.end(), entry.op.begin(), entry.op.end());
        }
        return write_index(std::vector<Bytes>{dict});
    };
    const auto sized = write_top(0, 0);
    if (!sized || sized->size() < e - b) return std::nullopt;
    const auto shift = static_cast<std::int64_t>(sized->size() - (e - b));
    // The old program ends at its size plus the shift, which is where the encoding bytes are
    // appended below.
    const auto new_top = write_top(shift, static_cast<std::int64_t>(program.size()) + shift);
    if (!new_top || new_top->size() != sized->size()) return std::nullopt;
    Bytes out(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(b));
    out.insert(out.end(), new_top->begin(), new_top->end());
    out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(e), program.end());
    out.insert(out.end(), encoding.begin(), encoding.end());
    return out;
}

// Moves supplemental codes of a custom Encoding into its main table, for glyphs that have no main
// code or whose main code is not in `codes` while the supplemental one is. The result is written
// as a format 0 table at the end of the program, with the supplements that could not be moved
// behind it. If nothing can be moved the answer is nullopt, not an unchanged copy.
std::optional<Bytes> inline_encoding_supplements(std::span<const std::uint8_t> program,
                                                 const std::set<std::uint8_t>& codes) {
    using namespace cff_duplication_impl;
    if (program.size() < 3) return std::nullopt;
    const auto names = parse_index(program, program[2]);
    if (!names || !(program.size() - names->end >= 3)) return std::nullopt;
    const auto top = single_top_dict(program, names->end);
    if (!top) return std::nullopt;
    std::optional<std::size_t> entry_index;
    for (std::size_t i = 0; i < top->entries.size(); ++i)
        if (top->entries[i].op == Bytes{16}) entry_index = i;
    if (!entry_index) return std::nullopt;
    const auto values = decode_operands(top->entries[*entry_index].operands);
    // Values 0 and 1 are predefined encodings, which have no table in the program to rewrite.
    if (values.empty() || values.front() < 2 || static_cast<std::size_t>(values.front()) >= program.size())
        return std::nullopt;
    const auto at = static_cast<std::size_t>(values.front());
    const std::uint8_t format = program[at];
    // The high bit of the format byte says that supplements follow; the low seven bits are the
    // format itself, so 0x81 is format 1 with supplements.
    if ((format & 0x80) == 0) return std::nullopt;
    std::map<std::uint16_t, std::uint8_t> main;  // glyph id from 1 to its code
    std::size_t p = at + 1;
    if (p >= program.size()) return std::nullopt;
    const std::size_t n = program[p++];
    if ((format & 0x7F) == 0) {
        if (program.size() - p < n) return std::nullopt;
        // Format 0 lists one code per glyph starting at glyph 1, as glyph 0 has no code.
        for (std::size_t i = 0; i < n; ++i) main[static_cast<std::uint16_t>(i + 1)] = program[p + i];
        p += n;
    } else if ((format & 0x7F) == 1) {
        if ((program.size() - p) / 2 < n) return std::nullopt;
        // Format 1 gives ranges of a first code and the number of codes after it, hence the `<=`
        // in the inner loop: the pair 65, 2 gives codes 65, 66 and 67 to three glyphs in a row.
        // The outer loop moves p, so it ends at the supplement count.
        std::uint32_t glyph = 1;
        for (std::size_t r = 0; r < n; ++r, p += 2)
            for (std::uint32_t k = 0; k <= program[p + 1]; ++k, ++glyph) {
                if (glyph > 65535) return std::nullopt;
                main[static_cast<std::uint16_t>(glyph)] = static_cast<std::uint8_t>(program[p] + k);
            }
    } else {
        return std::nullopt;
    }
    if (p >= program.size()) return std::nullopt;
    const std::size_t supplement_count = program[p++];
    if (supplement_count == 0 || (program.size() - p) / 3 < supplement_count) return std::nullopt;
    const auto table = cff_parser::cff::Table::parse(program);
    if (!table) return std::nullopt;
    std::vector<std::pair<std::uint8_t, std::uint16_t>> kept;
    bool taken = false;
    for (std::size_t s = 0; s < supplement_count; ++s, p += 3) {
        const std::uint8_t code = program[p];
        const auto sid = static_cast<std::uint16_t>(program[p + 1] << 8 | program[p + 2]);
        // A supplement names its glyph by string id, so the charset is needed to find the glyph id
        // that main is keyed by. A string id without a glyph ends the whole attempt.
        const auto glyph = table->charset.sid_to_gid(sid);
        if (!glyph) return std::nullopt;
        const auto it = main.find(*glyph);
        if (it == main.end()) {
            main[*glyph] = code;
            taken = true;
        } else if (it->second != code && codes.contains(code) && !codes.contains(it->second)) {
            it->second = code;
            taken = true;
        } else {
            kept.emplace_back(code, sid);
        }
    }
    if (!taken || main.empty()) return std::nullopt;
    const std::uint16_t highest = main.rbegin()->first;
    // Format 0 has a one-byte count and no way to skip a glyph. A gap shows as a map smaller than
    // its highest id: glyphs 1, 2 and 4 give 3 entries against 4.
    if (highest > 255 || main.size() != highest) return std::nullopt;
    Bytes encoding{static_cast<std::uint8_t>(kept.empty() ? 0 : 0x80), static_cast<std::uint8_t>(highest)};
    // The map iterates by rising glyph id, which is the order format 0 needs, as a code's place in
    // the list is what names its glyph.
    for (const auto& [glyph, code] : main) encoding.push_back(code);
    if (!kept.empty()) {
        encoding.push_back(static_cast<std::uint8_t>(kept.size()));
        for (const auto& [code, sid] : kept)
            encoding.insert(encoding.end(),
                            {code, static_cast<std::uint8_t>(sid >> 8), static_cast<std::uint8_t>(sid)});
    }
    Bytes out(program.begin(), program.end());
    out.insert(out.end(), encoding.begin(), encoding.end());
    const std::size_t operand_at = top->operand_starts[*entry_index];
    // The new table starts at the old end of the program, so that size is the offset to store. If
    // it cannot be stored in the existing operand bytes, the Top DICT is written again from the
    // original program.
    if (program.size() > static_cast<std::size_t>(INT32_MAX) ||
        !patch_operand_in_place(out, operand_at, top->entries[*entry_index].operands.size(),
                                static_cast<std::int32_t>(program.size()))) {
        auto rebuilt = rebuild_top_dict_with_encoding(program, encoding);
        if (!rebuilt) return std::nullopt;
        out = std::move(*rebuilt);
    }
    const auto after = cff_parser::cff::Table::parse(out);
    const auto* sid_data = after ? after->sid_metadata() : nullptr;
    if (sid_data == nullptr) return std::nullopt;
    // Reads each code back through the finished program. This also refuses a result in which two
    // glyphs ended up with the same main code, since the code can lead to just one of them.
    for (const auto& [glyph, code] : main)
        if (sid_data->encoding.code_to_gid(after->charset, code) != glyph) return std::nullopt;
    // The remaining supplements have to reach the same glyph as in the original charset.
    for (const auto& [code, sid] : kept)
        if (sid_data->encoding.code_to_gid(after->charset, code) != table->charset.sid_to_gid(sid)) return std::nullopt;
    return out;
}

}  // namespace pdf_manip::cff_append
