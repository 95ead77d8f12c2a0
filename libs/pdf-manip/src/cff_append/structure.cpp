// The CFF structures the byte-level rewrites stand on. Positions are byte
// offsets from the program's first byte; every sum of a position and a size
// is checked, so a hostile offset is refused instead of wrapping around.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "folivane_support/num.hpp"
#include "pdf_manip/cff_append.hpp"

namespace pdf_manip::cff_append {

namespace {
namespace cff_structure_impl {

using folivane_support::num::checked_add;
using folivane_support::num::checked_mul;
using ByteSpan = std::span<const std::uint8_t>;

// [pos, pos + len) inside a buffer of `size` bytes.
bool fits(std::size_t size, std::size_t pos, std::size_t len) { return pos <= size && len <= size - pos; }

// Reads a big-endian unsigned number, so the bytes 01 2C give 1 << 8 | 44 = 300. There is no
// bounds check in here: callers first prove with fits that at + width lies inside the buffer.
// Widths in this code stay between 1 and 4.
std::size_t be(ByteSpan bytes, std::size_t at, std::size_t width) {
    std::size_t v = 0;
    for (std::size_t k = 0; k < width; ++k) v = v << 8 | bytes[at + k];
    return v;
}

// The length in bytes of the number starting with `b0` (1 for operators and
// reserved bytes); reals are measured apart.
std::size_t number_length(std::uint8_t b0) {
    if (b0 == 28) return 3;
    if (b0 == 29) return 5;
    if (b0 >= 32 && b0 <= 246) return 1;
    if (b0 >= 247 && b0 <= 254) return 2;
    return 1;
}

// The position just past a real starting at `at` (the byte 30); none when
// no nibble ends it.
std::optional<std::size_t> real_end(ByteSpan bytes, std::size_t at) {
    // The two nibbles of a byte are tested together because the end mark F may sit in either half.
    // A real still occupies whole bytes, so the result is the byte after the one holding the mark.
    for (std::size_t i = at + 1; i < bytes.size(); ++i)
        if ((bytes[i] >> 4) == 0xF || (bytes[i] & 0xF) == 0xF) return i + 1;
    return std::nullopt;
}

// Pairs an entry with the place its operands came from. The entry holds copies of the bytes, which
// is enough for reading values; top_dict_spans also needs the position, so that an operand can be
// overwritten later inside the program.
struct Located {
    DictEntry entry;
    std::size_t operands_start = 0;  // in the DICT
};

// Walks the DICT once. Numbers are skipped by length until an operator closes the group, and the
// bytes from start up to that operator become its operands. For 8B 8C 12 the operator 18 is found
// at i = 2 and gets the two operand bytes before it. Operand bytes after the last operator yield
// no entry, and an empty DICT yields an empty list.
std::optional<std::vector<Located>> parse_dict_located(ByteSpan dict) {
    std::vector<Located> out;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < dict.size()) {
        const std::uint8_t b = dict[i];
        // Only a byte at the start of a token reaches this test. In 1C 00 0F the 0F belongs to the
        // number begun by 28 and is jumped over, so it is not mistaken for operator 15.
        if (b < 22) {
            std::size_t op_len = 1;
            // Byte 12 is an escape: the operator is this byte plus the next one, and both are kept
            // in op. An escape as the last byte has no second half, so the DICT is refused.
            if (b == 12) {
                if (i + 1 >= dict.size()) return std::nullopt;
                op_len = 2;
            }
            Located located;
            located.entry.operands.assign(dict.begin() + static_cast<std::ptrdiff_t>(start),
                                          dict.begin() + static_cast<std::ptrdiff_t>(i));
            located.entry.op.assign(dict.begin() + static_cast<std::ptrdiff_t>(i),
                                    dict.begin() + static_cast<std::ptrdiff_t>(i + op_len));
            located.operands_start = start;
            out.push_back(std::move(located));
            i += op_len;
            start = i;
            continue;
        }
        // Reals have no length that follows from their first byte, so they must be handled before
        // number_length, which would report 1 for byte 30 and leave the packed digits to be read
        // as tokens.
        if (b == 30) {
            const auto end = real_end(dict, i);
            if (!end) return std::nullopt;
            i = *end;
            continue;
        }
        // These byte values start neither an operator nor a number, so the walk could not know
        // where the next token begins.
        if ((b >= 22 && b <= 27) || b == 31 || b == 255) return std::nullopt;
        const std::size_t n = number_length(b);
        if (!fits(dict.size(), i, n)) return std::nullopt;
        i += n;
    }
    return out;
}

bool is_op(const DictEntry& entry, std::uint8_t op) { return entry.op.size() == 1 && entry.op[0] == op; }
bool is_op2(const DictEntry& entry, std::uint8_t op) {
    return entry.op.size() == 2 && entry.op[0] == 12 && entry.op[1] == op;
}

// An operand used as an offset or a size: a negative one is no position.
std::optional<std::size_t> as_size(std::int32_t value) {
    if (value < 0) return std::nullopt;
    return static_cast<std::size_t>(value);
}

// The position of the Top DICT INDEX (after the Name INDEX at hdrSize).
std::optional<std::size_t> top_index_position(ByteSpan program) {
    if (program.size() < 3) return std::nullopt;
    // The third header byte gives the header size, which is where the Name INDEX starts. The names
    // are not used; parsing them is the way to learn where the next INDEX begins.
    const auto names = parse_index(program, program[2]);
    if (!names) return std::nullopt;
    return names->end;
}

}  // namespace cff_structure_impl
}  // namespace

std::optional<std::vector<DictEntry>> parse_dict(std::span<const std::uint8_t> dict) {
    auto located = cff_structure_impl::parse_dict_located(dict);
    if (!located) return std::nullopt;
    std::vector<DictEntry> out;
    out.reserve(located->size());
    // The entries are moved out of the local list, and operands_start is dropped because callers
    // of this function only need operators and operands.
    for (auto& l : *located) out.push_back(std::move(l.entry));
    return out;
}

std::optional<Index> parse_index(std::span<const std::uint8_t> program, std::size_t pos) {
    using namespace cff_structure_impl;
    if (!fits(program.size(), pos, 2)) return std::nullopt;
    const std::size_t count = be(program, pos, 2);
    // An empty INDEX is just its two count bytes, with no offset size and no offset array, so end
    // is pos + 2. write_index produces the same short form.
    if (count == 0) return Index{{}, pos + 2};
    if (!fits(program.size(), pos + 2, 1)) return std::nullopt;
    const std::size_t size = program[pos + 2];
    if (size < 1 || size > 4) return std::nullopt;
    // An INDEX of count items stores count + 1 offsets, the last one marking the end of the data.
    const auto offsets_len = checked_mul<std::size_t>(count + 1, size);
    if (!offsets_len || !fits(program.size(), pos + 3, *offsets_len)) return std::nullopt;
    // With pos = 0, one item and one-byte offsets 1 and 4, offsets_len is 2 and base is 4. The
    // item then runs from 5 up to 8, and end is 8.
    const std::size_t base = pos + 2 + *offsets_len;  // offset 1 is the byte after the array
    Index index;
    index.items.reserve(count);
    std::size_t previous = be(program, pos + 3, size);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t next = be(program, pos + 3 + (i + 1) * size, size);
        // Offsets may repeat, which gives an empty item, but may not go down, since an item's
        // length is the difference between two neighbours.
        if (next < previous) return std::nullopt;
        const auto from = checked_add(base, previous);
        const auto to = checked_add(base, next);
        if (!from || !to || *to > program.size()) return std::nullopt;
        index.items.emplace_back(program.begin() + static_cast<std::ptrdiff_t>(*from),
                                 program.begin() + static_cast<std::ptrdiff_t>(*to));
        previous = next;
    }
    // After the loop previous holds the last offset, already checked against the program size, so
    // end is the position just past the INDEX data.
    index.end = base + previous;
    return index;
}

std::optional<std::vector<std::uint16_t>> parse_charset(std::span<const std::uint8_t> program, std::size_t pos,
                                                        std::size_t glyphs) {
    using namespace cff_structure_impl;
    // Charset values 0 to 2 name predefined charsets instead of positions, so there is nothing to
    // read at them.
    if (pos < 3 || pos >= program.size()) return std::nullopt;
    // Glyph 0 is .notdef and has no entry in a charset. The result is therefore shifted by one:
    // out[0] belongs to glyph 1. Zero glyphs must be handled apart, or the subtraction would wrap
    // around.
    const std::size_t wanted = glyphs == 0 ? 0 : glyphs - 1;
    std::vector<std::uint16_t> out;
    // The glyph count comes from the caller, so the reservation is capped; the vector still grows
    // if more entries are really present.
    out.reserve(std::min<std::size_t>(wanted, 65536));
    const std::uint8_t format = program[pos];
    std::size_t at = pos + 1;
    if (format == 0) {
        for (std::size_t i = 0; i < wanted; ++i, at += 2) {
            if (!fits(program.size(), at, 2)) return std::nullopt;
            out.push_back(static_cast<std::uint16_t>(be(program, at, 2)));
        }
        return out;
    }
    if (format != 1 && format != 2) return std::nullopt;
    const std::size_t left_width = format == 1 ? 1 : 2;
    // Formats 1 and 2 store ranges as a first value and the number of values that follow it. First
    // 10 with left 3 adds 10, 11, 12 and 13. The formats differ only in the width of left.
    while (out.size() < wanted) {
        if (!fits(program.size(), at, 2 + left_width)) return std::nullopt;
        const std::size_t first = be(program, at, 2);
        const std::size_t left = be(program, at + 2, left_width);
        at += 2 + left_width;
        // Checked before the values are narrowed to 16 bits, where a range running past 65535
        // would silently restart at 0.
        if (first + left > 65535) return std::nullopt;
        // The last range may cover more glyphs than the font has; the extra values are ignored.
        for (std::size_t k = 0; k <= left && out.size() < wanted; ++k)
            out.push_back(static_cast<std::uint16_t>(first + k));
    }
    return out;
}

Bytes write_charset(std::span<const std::uint16_t> glyphs) {
    // The leading 0 selects format 0, a plain list of two-byte values. Glyph 0 has no place in it,
    // so n values read back through parse_charset with glyphs = n + 1.
    Bytes out{0};
    out.reserve(1 + 2 * glyphs.size());
    for (const std::uint16_t v : glyphs) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// Follows the chain from header to Name INDEX to Top DICT to Private DICT, and returns the nominal
// width first and the default width second. A broken link gives none, while a missing operator
// gives 0.
std::optional<std::pair<std::int32_t, std::int32_t>> private_widths(std::span<const std::uint8_t> program) {
    using namespace cff_structure_impl;
    const auto top_at = top_index_position(program);
    if (!top_at) return std::nullopt;
    const auto top = parse_index(program, *top_at);
    if (!top || top->items.empty()) return std::nullopt;
    const auto entries = parse_dict(top->items.front());
    if (!entries) return std::nullopt;
    const DictEntry* private_entry = nullptr;
    // Without a break, a repeated operator 18 resolves to its last occurrence. The pointer refers
    // into entries, which must stay alive and unchanged while it is used.
    for (const DictEntry& e : *entries)
        if (is_op(e, 18)) private_entry = &e;
    if (private_entry == nullptr) return std::pair{0, 0};
    const auto operands = decode_operands(private_entry->operands);
    if (operands.size() < 2) return std::nullopt;
    // The Private operands come as size first, then offset, the offset being counted from the
    // start of the program.
    const auto size = as_size(operands[0]);
    const auto offset = as_size(operands[1]);
    if (!size || !offset || !fits(program.size(), *offset, *size)) return std::nullopt;
    const auto private_dict = parse_dict(program.subspan(*offset, *size));
    if (!private_dict) return std::nullopt;
    std::int32_t nominal = 0, fallback = 0;
    for (const DictEntry& e : *private_dict) {
        // Operator 20 carries the default width and 21 the nominal one. Either may be absent, and
        // then its 0 stays.
        if (!is_op(e, 20) && !is_op(e, 21)) continue;
        const auto values = decode_operands(e.operands);
        (is_op(e, 20) ? fallback : nominal) = values.empty() ? 0 : values.front();
    }
    return std::pair{nominal, fallback};
}

// Finds where the charset and CharStrings operands lie in the program, along with their present
// values. The INDEX is read by hand instead of through parse_index because that returns copies of
// the items, and the copies have lost their positions.
std::optional<TopDictSpans> top_dict_spans(std::span<const std::uint8_t> program) {
    using namespace cff_structure_impl;
    const auto top_at = top_index_position(program);
    if (!top_at) return std::nullopt;
    const std::size_t p = *top_at;
    // The count bytes must be exactly 00 01, so a program with several fonts, or with none, is
    // refused.
    if (!fits(program.size(), p, 3) || program[p] != 0 || program[p + 1] != 1) return std::nullopt;
    const std::size_t size = program[p + 2];
    if (size < 1 || size > 4 || !fits(program.size(), p + 3, 2 * size)) return std::nullopt;
    const std::size_t first = be(program, p + 3, size);
    const std::size_t second = be(program, p + 3 + size, size);
    // For two offsets this is the same base that parse_index computes, since offsets_len is 2 *
    // size.
    const std::size_t base = p + 2 + 2 * size;
    const auto from = checked_add(base, first);
    const auto to = checked_add(base, second);
    if (second < first || !from || !to || *to > program.size()) return std::nullopt;
    const auto located = parse_dict_located(program.subspan(*from, *to - *from));
    if (!located || located->empty()) return std::nullopt;
    std::optional<std::pair<OperandSpan, std::int32_t>> charset, charstrings;
    for (const Located& l : *located) {
        if (is_op2(l.entry, 30)) return std::nullopt;  // ROS: CID-keyed
        if (!is_op(l.entry, 15) && !is_op(l.entry, 17)) continue;
        const auto values = decode_operands(l.entry.operands);
        if (values.empty()) return std::nullopt;
        // operands_start counts from the start of the DICT, so adding from turns it into a
        // position in the program. With from = 40 and operands_start = 6, the span starts at 46.
        const std::pair span{OperandSpan{*from + l.operands_start, l.entry.operands.size()}, values.front()};
        (is_op(l.entry, 15) ? charset : charstrings) = span;
    }
    if (!charset || !charstrings) return std::nullopt;
    // Offsets are positions: a negative one is refused here rather than
    // widened into a huge size for later checks to catch.
    const auto charset_offset = as_size(charset->second);
    const auto charstrings_offset = as_size(charstrings->second);
    // Charset values below 3 are predefined charsets without data in the program, so they are
    // refused here just as parse_charset refuses them.
    if (!charset_offset || !charstrings_offset || *charset_offset < 3 || *charstrings_offset == 0) return std::nullopt;
    return TopDictSpans{charset->first, charstrings->first, *charset_offset, *charstrings_offset};
}

// Turns operand bytes into integers, in order. A number cut off by the end of the span adds no
// value: the index jumps past n and the loop ends.
std::vector<std::int32_t> decode_operands(std::span<const std::uint8_t> operands) {
    std::vector<std::int32_t> out;
    std::size_t i = 0;
    const std::size_t n = operands.size();
    while (i < n) {
        const std::uint8_t b = operands[i];
        if (b == 28) {
            // The cast to a signed 16-bit type restores the sign, so FF FE becomes -2 and not
            // 65534.
            if (n - i >= 3) out.push_back(static_cast<std::int16_t>(operands[i + 1] << 8 | operands[i + 2]));
            i += 3;
        } else if (b == 29) {
            if (n - i >= 5)
                out.push_back(static_cast<std::int32_t>(
                    std::uint32_t{operands[i + 1]} << 24 | std::uint32_t{operands[i + 2]} << 16 |
                    std::uint32_t{operands[i + 3]} << 8 | std::uint32_t{operands[i + 4]}));
            i += 5;
        } else if (b >= 32 && b <= 246) {
            out.push_back(static_cast<std::int32_t>(b) - 139);
            ++i;
        } else if (b >= 247 && b <= 254) {
            if (n - i >= 2) {
                const std::int32_t w = operands[i + 1];
                // The two-byte forms continue where the one-byte form ends at 107. 247 with 0
                // gives 108 and 250 with 255 gives 1131; 251 with 0 gives -108 and 254 with 255
                // gives -1131.
                out.push_back(b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108);
            }
            i += 2;
        } else if (b == 30) {
            // A real is spelled out as text and then converted. 1E 3A 7F holds the nibbles 3, A, 7
            // and F, giving "3.7", which ends up as 3.
            std::string text;
            bool ended = false;
            ++i;
            while (i < n && !ended) {
                for (const int nibble : {operands[i] >> 4, operands[i] & 0xF}) {
                    // When the high nibble is the end mark, the low one is padding and must not be
                    // added to the text.
                    if (ended) break;
                    if (nibble <= 9)
                        text += static_cast<char>('0' + nibble);
                    else if (nibble == 0xA)
                        text += '.';
                    else if (nibble == 0xB)
                        text += 'E';
                    else if (nibble == 0xC)
                        text += "E-";
                    else if (nibble == 0xE)
                        text += '-';
                    else if (nibble == 0xF)
                        ended = true;
                }
                ++i;
            }
            char* end = nullptr;
            const double value = text.empty() ? 0 : std::strtod(text.c_str(), &end);
            // The conversion has to use up the whole text; something like "1.2.3" stops early and
            // adds no value. The index is already past the real, so the loop goes on with the next
            // operand.
            if (text.empty() || end != text.c_str() + text.size()) continue;
            if (std::isnan(value)) {
                out.push_back(0);
            } else {
                // The fraction is cut towards zero, then the value is clamped, because casting a
                // double outside the int32 range is undefined. An overflowing exponent makes
                // strtod return infinity, which lands on the limit too.
                const double t = std::trunc(value);
                out.push_back(t >= 2147483647.0    ? std::numeric_limits<std::int32_t>::max()
                              : t <= -2147483648.0 ? std::numeric_limits<std::int32_t>::min()
                                                   : static_cast<std::int32_t>(t));
            }
        } else {
            ++i;
        }
    }
    return out;
}

// Rewrites an operand without changing its length, so nothing behind it moves and the offsets
// stored elsewhere stay valid. The width therefore selects the encoding, and a value this encoding
// cannot hold returns false before a byte is written.
bool patch_operand_in_place(std::span<std::uint8_t> program, std::size_t start, std::size_t width, std::int32_t value) {
    using namespace cff_structure_impl;
    if (!fits(program.size(), start, width)) return false;
    std::uint8_t* at = program.data() + start;
    switch (width) {
        case 1:
            if (value < -107 || value > 107) return false;
            at[0] = static_cast<std::uint8_t>(value + 139);
            return true;
        case 2:
            if (value < 108 || value > 1131) return false;
            // For 1000 the remainder is 892, or 3 * 256 + 124, so the bytes are 250 and 124.
            // decode_operands turns them back into 3 * 256 + 124 + 108.
            at[0] = static_cast<std::uint8_t>(247 + ((value - 108) >> 8));
            at[1] = static_cast<std::uint8_t>((value - 108) & 255);
            return true;
        case 3:
            if (value < -32768 || value > 32767) return false;
            at[0] = 28;
            at[1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8);
            at[2] = static_cast<std::uint8_t>(value);
            return true;
        // The five-byte form holds the full int32 range, so it needs no range check.
        case 5: {
            const auto u = static_cast<std::uint32_t>(value);
            at[0] = 29;
            for (int k = 0; k < 4; ++k) at[1 + k] = static_cast<std::uint8_t>(u >> (24 - 8 * k));
            return true;
        }
        default:
            return false;
    }
}

// Picks the shortest form that holds the value. -500 leaves 392, or 256 + 136, and becomes 252 and
// 136. Beyond 16 bits there is no result, because in a Type 2 charstring byte 29 is an operator
// and not the start of a five-byte integer as in a DICT.
std::optional<Bytes> t2_int(std::int32_t value) {
    if (value >= -107 && value <= 107) return Bytes{static_cast<std::uint8_t>(value + 139)};
    if (value >= 108 && value <= 1131)
        return Bytes{static_cast<std::uint8_t>(247 + ((value - 108) >> 8)),
                     static_cast<std::uint8_t>((value - 108) & 255)};
    if (value >= -1131 && value <= -108)
        return Bytes{static_cast<std::uint8_t>(251 + ((-value - 108) >> 8)),
                     static_cast<std::uint8_t>((-value - 108) & 255)};
    if (value < -32768 || value > 32767) return std::nullopt;
    const auto u = static_cast<std::uint16_t>(value);
    return Bytes{28, static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}

Bytes write_index(std::span<const Bytes> items) {
    const std::size_t count = items.size();
    Bytes out{static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
    if (count == 0) return out;
    // Offsets are always written four bytes wide, so the size of the array depends on the item
    // count alone and not on how much data follows.
    out.push_back(4);
    // Offsets count from the byte before the data, so the first is 1. Items of 3 and 2 bytes give
    // 1, 4 and 6, and the last one marks the end of the data.
    std::uint32_t offset = 1;
    const auto put = [&](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * k)));
    };
    put(offset);
    for (const Bytes& item : items) {
        offset += static_cast<std::uint32_t>(item.size());
        put(offset);
    }
    for (const Bytes& item : items) out.insert(out.end(), item.begin(), item.end());
    return out;
}

}  // namespace pdf_manip::cff_append
