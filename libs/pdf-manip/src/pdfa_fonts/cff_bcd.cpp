// The "cff_invalid_bcd" step. Two packed-decimal reals some producers write
// into CFF DICTs are invalid (an exponent without a mantissa, a real without
// digits) and make strict CFF readers refuse the whole program. Only the
// bytes before the CharStrings are patched: the same bytes inside a glyph's
// charstring are outline operators and operands.
#include <algorithm>
#include <vector>

#include "pdf_manip/pdfa_fonts/program_repairs.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fonts {

using folivane_objkit::object::Stream;

// Finds where the CharStrings start by stepping over the header and Name INDEX, then reading the
// Top DICT data for operator 17. A broken structure or a missing operator gives nullopt; an
// operator without a usable operand gives the program size. In both cases fix_cff_invalid_bcd ends
// up scanning the whole program.
std::optional<std::size_t> cff_charstrings_offset(std::span<const std::uint8_t> p) {
    const std::size_t size = p.size();
    if (size <= 3) return std::nullopt;
    auto u16 = [&](std::size_t at) -> std::optional<std::uint32_t> {
        if (at + 2 > size) return std::nullopt;
        return (std::uint32_t{p[at]} << 8) | p[at + 1];
    };
    auto offset_at = [&](std::size_t at, unsigned width) -> std::optional<std::uint64_t> {
        if (at + width > size) return std::nullopt;
        std::uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) v = (v << 8) | p[at + i];
        return v;
    };

    const std::size_t h = p[2];
    const auto names = u16(h);
    if (!names) return std::nullopt;
    std::uint64_t top = 0;
    // An empty INDEX is just its two-byte count, with no offset size or offset array after it.
    if (*names == 0) {
        top = h + 2;
    } else {
        if (h + 2 >= size) return std::nullopt;
        const unsigned width = p[h + 2];
        if (width < 1 || width > 4) return std::nullopt;
        // An INDEX with n entries stores n + 1 offsets, counted from 1 at the byte before the
        // data, so the last one marks the end. With h = 4, one name and width 1, the array ends at
        // 9; a last offset of 7 puts the Top DICT INDEX at 9 + 6 = 15.
        const std::uint64_t array_end = h + 3 + std::uint64_t{*names + 1} * width;
        if (array_end > size) return std::nullopt;
        const auto last = offset_at(h + 3 + std::size_t{*names} * width, width);
        if (!last || *last == 0) return std::nullopt;
        top = array_end + (*last - 1);
    }
    if (top > size) return std::nullopt;

    const auto count = u16(top);
    if (!count || *count == 0 || top + 2 >= size) return std::nullopt;
    const unsigned width = p[top + 2];
    if (width < 1 || width > 4) return std::nullopt;
    const std::uint64_t data = top + 3 + std::uint64_t{*count + 1} * width;
    if (data > size) return std::nullopt;
    // The dereference relies on the check above: the whole offset array lies within the program.
    // An unusable first offset is replaced by 1, the start of the data.
    std::uint64_t first = *offset_at(top + 3, width);
    if (first == 0 || data + first - 1 > size) first = 1;
    const auto last = offset_at(top + 3 + std::size_t{*count} * width, width);
    if (!last || *last == 0) return std::nullopt;
    const std::uint64_t begin = data + first - 1, end = data + *last - 1;
    // A last offset before the first (or on it) leaves no DICT to read; the
    // caller then scans the whole program.
    if (end > size || end <= begin) return std::nullopt;

    std::int64_t value = 0;
    // Tells whether the latest token was an operand of zero or more. Operators and reals clear it,
    // so a stale value is not taken as the offset.
    bool non_negative = false;
    for (std::size_t i = begin; i < end;) {
        const std::uint8_t b = p[i];
        if (b == 28) {
            if (i + 3 > end) break;
            value = static_cast<std::int16_t>((p[i + 1] << 8) | p[i + 2]);
            non_negative = value >= 0;
            i += 3;
        } else if (b == 29) {
            if (i + 5 > end) break;
            value = static_cast<std::int32_t>((std::uint32_t{p[i + 1]} << 24) | (std::uint32_t{p[i + 2]} << 16) |
                                              (std::uint32_t{p[i + 3]} << 8) | p[i + 4]);
            non_negative = value >= 0;
            i += 5;
        } else if (b == 30) {
            ++i;
            while (i < end) {
                // A real has no length field; it ends at the first 0xF nibble, in either half of a
                // byte.
                const std::uint8_t nibbles = p[i++];
                if ((nibbles >> 4) == 0xF || (nibbles & 0xF) == 0xF) break;
            }
            non_negative = false;
        } else if (b >= 32 && b <= 246) {
            // One-byte integers: 139 is 0 and 246 is 107.
            value = b - 139;
            non_negative = b >= 139;
            ++i;
        } else if (b >= 247 && b <= 250) {
            if (i + 2 > end) break;
            // Two-byte positives continue from there: 247, 0 gives 108 and 250, 255 gives 1131.
            value = (b - 247) * 256 + p[i + 1] + 108;
            non_negative = true;
            i += 2;
        } else if (b >= 251 && b <= 254) {
            // These are always negative, so the value is skipped without decoding.
            non_negative = false;
            i += 2;
        } else if (b == 12) {
            // Both bytes of an escaped operator are skipped, so that 12 17 is not mistaken for
            // operator 17.
            non_negative = false;
            i += 2;
        } else if (b == 17) {
            // An offset beyond the program is clamped to its size.
            return non_negative ? std::min<std::size_t>(static_cast<std::size_t>(value), size) : size;
        } else {
            non_negative = false;
            ++i;
        }
    }
    return std::nullopt;
}

namespace {

constexpr std::uint8_t BAD_EXPONENT[8] = {0x1E, 0xC0, 0x00, 0x48, 0x82, 0x81, 0x25, 0xFF};
// 4.8828125E-4, the value the producers meant.
constexpr std::uint8_t GOOD_EXPONENT[8] = {0x1E, 0x4A, 0x88, 0x28, 0x12, 0x5B, 0xE4, 0xFF};

}  // namespace

// Returns the number of streams changed, not the number of patches.
std::uint64_t fix_cff_invalid_bcd(Document& document) {
    std::vector<ObjectId> selected;
    for (const auto& [id, object] : std::as_const(document.objects))
        if (const Stream* stream = object.if_stream()) {
            const auto subtype = get_name(stream->dict, "Subtype");
            if (subtype == "Type1C" || subtype == "CIDFontType0C") selected.push_back(id);
        }

    std::uint64_t count = 0;
    for (const ObjectId id : selected) {
        Stream& stream = *document.objects.find(id)->second.if_stream();
        auto plain = stream.get_plain_content();
        Bytes program = plain ? std::move(*plain) : stream.content;
        if (program.empty() || program[0] != 1) continue;
        const std::size_t limit = cff_charstrings_offset(program).value_or(program.size());
        bool changed = false;
        // A match must end at or before the limit. The replacement has the same length, so the
        // offsets stored in the program stay valid.
        for (std::size_t i = 0; i + 8 <= limit && i + 8 <= program.size();) {
            if (std::equal(BAD_EXPONENT, BAD_EXPONENT + 8, program.begin() + i)) {
                std::copy(GOOD_EXPONENT, GOOD_EXPONENT + 8, program.begin() + i);
                changed = true;
                i += 8;
            } else {
                ++i;
            }
        }
        for (std::size_t i = 0; i + 2 <= limit && i + 2 <= program.size();) {
            if (program[i] == 0x1E && program[i + 1] == 0xFF) {
                // 0x0F holds the digit 0 and the end nibble, turning the empty real into 0 without
                // moving any bytes.
                program[i + 1] = 0x0F;
                changed = true;
                i += 2;
            } else {
                ++i;
            }
        }
        // Untouched programs are not written back, so their streams keep their existing content.
        if (!changed) continue;
        stream.set_plain_content(std::move(program));
        ++count;
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fonts
