/*
 * Rewrites the bytes of shown text strings in place, so that codes a font cannot use are dropped
 * or replaced by a space or a given code. The functions for simple fonts ask two_byte_code_offset
 * whether one-byte codes were stored as pairs with a filler byte, then collapse the pairs or step
 * over the fillers; the two CID functions decode their codes themselves. The public functions'
 * bool result tells whether the string changed. Dropped codes go to the optional RemovedCodes
 * list, each with its offset in the rewritten string, not in the old one.
 */
#include "pdf_manip/pdfa_fonts/shown_strings.hpp"

#include <algorithm>

namespace pdf_manip::pdfa_fonts {

namespace {

// Gives true when no byte lies at or after start, so callers must rule out strings that are too
// short first.
bool all_at(const Bytes& s, std::size_t start, std::uint8_t value) {
    for (std::size_t i = start; i < s.size(); i += 2)
        if (s[i] != value) return false;
    return true;
}

bool is_control(std::uint8_t b) { return b < 32 && b != 9 && b != 10 && b != 13; }

void note(RemovedCodes* removed, std::size_t at, std::uint32_t code, std::uint8_t length) {
    if (removed) removed->push_back({at, code, length});
}

// Every code of a string about to be cleared, all in front of offset 0.
void note_all(RemovedCodes* removed, const Bytes& shown, std::optional<std::size_t> code_offset) {
    if (!removed) return;
    if (code_offset) {
        for (std::size_t i = *code_offset; i < shown.size(); i += 2) note(removed, 0, shown[i], 2);
    } else {
        for (const std::uint8_t b : shown) note(removed, 0, b, 1);
    }
}

}  // namespace

// The result is the position of the real code within each pair: 00 41 00 42 gives 1 and 41 00 42
// 00 gives 0. All fillers must have the same value, so 00 41 FF 42 gives nothing. Leading fillers
// are tested first, so 00 00 gives 1.
std::optional<std::size_t> two_byte_code_offset(const Bytes& shown) {
    if (shown.size() < 2 || shown.size() % 2 != 0) return std::nullopt;
    if (all_at(shown, 0, 0x00) || all_at(shown, 0, 0xFF)) return 1;
    if (all_at(shown, 1, 0x00) || all_at(shown, 1, 0xFF)) return 0;
    return std::nullopt;
}

bool collapse_two_byte_simple_codes(Bytes& shown) {
    const auto offset = two_byte_code_offset(shown);
    if (!offset) return false;
    Bytes codes;
    codes.reserve(shown.size() / 2);
    for (std::size_t i = *offset; i < shown.size(); i += 2) codes.push_back(shown[i]);
    shown = std::move(codes);
    return true;
}

// Collapses only when the font's code range speaks for pairs. With the range 32 to 126, 00 41 00
// 42 becomes 41 42, while 00 41 00 07 stays as it is because 07 is out of range.
bool collapse_with_evidence(Bytes& shown, std::uint32_t first, std::uint32_t last) {
    const auto offset = two_byte_code_offset(shown);
    if (!offset || last >= 128) return false;
    const std::uint8_t filler = shown[1 - *offset];
    // A filler inside the range could itself be a code, so the string may well hold one-byte
    // codes.
    if (filler >= first && filler <= last) return false;
    for (std::size_t i = *offset; i < shown.size(); i += 2)
        if (shown[i] < first || shown[i] > last) return false;
    return collapse_two_byte_simple_codes(shown);
}

// Replaces blank codes by spaces byte for byte, so the length stays the same. Filler bytes are
// stepped over even when their value is in the blank set.
bool fix_simple_text_string(Bytes& shown, const std::set<std::uint8_t>& blank) {
    if (blank.empty()) return false;
    const auto offset = two_byte_code_offset(shown);
    const std::size_t start = offset.value_or(0);
    const std::size_t step = offset ? 2 : 1;
    bool changed = false;
    for (std::size_t i = start; i < shown.size(); i += step) {
        // A code that is already 32 is left out, or the string would be reported as changed
        // without being so.
        if (shown[i] != 32 && blank.contains(shown[i])) {
            shown[i] = 32;
            changed = true;
        }
    }
    return changed;
}

bool fix_simple_text_string_out_of_range(Bytes& shown, std::uint8_t first, std::uint8_t last, bool collapse,
                                         const std::set<std::uint8_t>& keep, RemovedCodes* removed) {
    const auto in_range = [&](std::uint8_t b) { return first <= b && b <= last; };
    bool collapsed = false;
    std::optional<std::size_t> pairs;
    if (collapse) {
        collapsed = collapse_two_byte_simple_codes(shown);
    } else {
        // Pairs are looked for only when they are to be kept; after a collapse the string is read
        // byte by byte.
        pairs = two_byte_code_offset(shown);
    }
    // An empty range leaves no code to draw, so the whole string goes and keep is not consulted.
    if (first > last) {
        if (shown.empty()) return collapsed;
        note_all(removed, shown, pairs);
        shown.clear();
        return true;
    }
    Bytes kept;
    kept.reserve(shown.size());
    bool dropped = false;
    if (pairs) {
        for (std::size_t i = 0; i + 1 < shown.size(); i += 2) {
            const std::uint8_t code = shown[i + *pairs];
            if (in_range(code)) {
                kept.push_back(shown[i]);
                kept.push_back(shown[i + 1]);
            } else {
                // With the range 32 to 126, 00 41 00 07 00 42 becomes 00 41 00 42, and code 7 is
                // noted at offset 2, between the two kept pairs.
                note(removed, kept.size(), code, 2);
                dropped = true;
            }
        }
    } else {
        for (const std::uint8_t b : shown) {
            if (in_range(b) || keep.contains(b)) {
                kept.push_back(b);
            } else {
                note(removed, kept.size(), b, 1);
                dropped = true;
            }
        }
    }
    if (dropped) shown = std::move(kept);
    return collapsed || dropped;
}

bool strip_control_bytes(Bytes& shown, bool collapse, const std::set<std::uint8_t>& drawn) {
    bool collapsed = false;
    std::size_t start = 0;
    std::size_t step = 1;
    if (collapse) {
        collapsed = collapse_two_byte_simple_codes(shown);
    } else if (const auto offset = two_byte_code_offset(shown)) {
        // Without this step over the fillers, each 00 would count as a control byte and become a
        // space.
        start = *offset;
        step = 2;
    }
    bool changed = false;
    for (std::size_t i = start; i < shown.size(); i += step) {
        if (is_control(shown[i]) && !drawn.contains(shown[i])) {
            shown[i] = 32;
            changed = true;
        }
    }
    return collapsed || changed;
}

// Reads big-endian two-byte codes. With replace set the string keeps its length and nothing is
// noted; otherwise codes missing from valid are cut out and noted.
bool fix_cid_text_string(Bytes& shown, const std::set<std::uint16_t>& valid, bool replace, std::uint16_t replacement,
                         RemovedCodes* removed) {
    if (shown.empty()) return false;
    bool odd = false;
    // A lone last byte cannot form a code. It is dropped without a note, and the string counts as
    // changed even if all its codes are valid.
    if (shown.size() % 2 != 0) {
        shown.pop_back();
        odd = true;
    }
    if (shown.size() < 2) return true;
    if (valid.empty()) {
        if (removed)
            for (std::size_t i = 0; i + 1 < shown.size(); i += 2)
                note(removed, 0, static_cast<std::uint32_t>(shown[i] << 8 | shown[i + 1]), 2);
        shown.clear();
        return true;
    }
    Bytes out;
    out.reserve(shown.size());
    bool rewritten = false;
    for (std::size_t i = 0; i + 1 < shown.size(); i += 2) {
        const auto code = static_cast<std::uint16_t>(shown[i] << 8 | shown[i + 1]);
        if (valid.contains(code)) {
            out.push_back(shown[i]);
            out.push_back(shown[i + 1]);
            continue;
        }
        rewritten = true;
        if (replace) {
            out.push_back(static_cast<std::uint8_t>(replacement >> 8));
            out.push_back(static_cast<std::uint8_t>(replacement & 0xFF));
        } else {
            note(removed, out.size(), code, 2);
        }
    }
    if (!rewritten) return odd;
    shown = std::move(out);
    return true;
}

// Splits the string into one-byte codes up to 0x80 and two-byte codes whose bytes are both at
// least 0xA1, maps each to a CID and keeps those in valid_cids.
bool fix_cid_text_string_euc(Bytes& shown, const CmapCidRanges& ranges, const std::set<std::uint16_t>& valid_cids,
                             RemovedCodes* removed) {
    if (shown.empty()) return false;
    const auto cid_of = [&](std::uint16_t code) -> std::optional<std::uint16_t> {
        // The first range that holds the code decides. With low 0xA1A1 and first_cid 100, code
        // 0xA1A3 gives CID 102.
        for (const CmapCidRange& range : ranges) {
            if (range.low <= code && code <= range.high)
                return static_cast<std::uint16_t>(std::min<std::uint32_t>(code - range.low + range.first_cid, 65535));
        }
        return std::nullopt;
    };
    Bytes out;
    out.reserve(shown.size());
    bool changed = false;
    std::size_t i = 0;
    while (i < shown.size()) {
        const std::uint8_t b = shown[i];
        std::uint16_t code = 0;
        std::size_t length = 0;
        if (b <= 0x80) {
            code = b;
            length = 1;
        } else if (b >= 0xA1 && i + 1 < shown.size() && shown[i + 1] >= 0xA1) {
            code = static_cast<std::uint16_t>(b << 8 | shown[i + 1]);
            length = 2;
        } else {
            // Only this byte is dropped, so the next one is tried afresh as the start of a code.
            note(removed, out.size(), b, 1);
            changed = true;
            ++i;
            continue;
        }
        const auto cid = cid_of(code);
        if (cid && valid_cids.contains(*cid)) {
            out.insert(out.end(), shown.begin() + static_cast<std::ptrdiff_t>(i),
                       shown.begin() + static_cast<std::ptrdiff_t>(i + length));
        } else {
            note(removed, out.size(), code, static_cast<std::uint8_t>(length));
            changed = true;
        }
        i += length;
    }
    if (!changed) return false;
    shown = std::move(out);
    return true;
}

}  // namespace pdf_manip::pdfa_fonts
