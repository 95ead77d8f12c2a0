/*
 * Parses a Type 1 font program far enough to learn each glyph's advance width, then compares those
 * widths with the ones a PDF font declares in /Widths. t1_read_program splits the program into
 * clear text and private part, decrypts the latter, collects the subroutines and reads each
 * charstring up to its width operator. The result, a T1Parsed, holds the scale, the built-in
 * encoding, the widths and the names of composite glyphs. check_type1_simple_widths turns each
 * character code into a glyph name and looks that name up there. Subroutines must be read before
 * the charstrings, because a glyph may set its width inside one.
 */
#include "pdf_compliance/check/type1_widths.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "folivane_support/num.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/encoding_tables.hpp"
#include "pdf_compliance/check/font_walker.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_font/font/type1.hpp"

namespace pdf_compliance::check {

namespace {

using Bytes = std::span<const std::uint8_t>;
using pdf_syntax::object::Dict;

// Views the bytes as characters without copying, so the result lives only as long as the bytes do.
std::string_view t1_text(Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// The white space of the charstring dictionaries (no vertical tab).
bool t1_space(std::uint8_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
// The white space that words of the clear text are split at.
bool word_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Returns hay.size() rather than npos when the needle is absent, so callers test against the size
// and can also use the result directly as the end of a range.
std::size_t t1_find(Bytes hay, std::string_view needle, std::size_t from = 0) {
    const auto pos = t1_text(hay).find(needle, from);
    return pos == std::string_view::npos ? hay.size() : pos;
}

// The words are views into `text`, which must outlive them. Runs of white space never produce an
// empty word.
std::vector<std::string_view> t1_words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && word_space(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !word_space(text[i])) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

std::string_view t1_trim(std::string_view s) {
    while (!s.empty() && word_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && word_space(s.back())) s.remove_suffix(1);
    return s;
}

// An unsigned decimal number with an optional "+", as a whole word.
template <class T>
std::optional<T> read_unsigned(std::string_view word) {
    // std::from_chars takes no plus sign, so one is dropped here. The digit test that follows then
    // refuses a second sign as well as an empty word.
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    if (word.empty() || word.front() < '0' || word.front() > '9') return std::nullopt;
    T value{};
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // Both overflow and leftover characters refuse the word: for an 8-bit T, "255" is read while
    // "256" and "25x" give none.
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

std::optional<double> read_double(std::string_view word) {
    // The plus is dropped only when no other sign follows it, so "+0.5" is read as 0.5 while "+-1"
    // keeps its plus and is refused by from_chars.
    if (word.size() > 1 && word.front() == '+' && word[1] != '-' && word[1] != '+') word.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

// `clear` and `private_part` are views, normally into the caller's program bytes, which must
// therefore outlive this struct. When `private_part` views `joined`, moving the struct keeps the
// view valid since the vector's storage moves along, but a copy would still point into the
// original.
struct Parts {
    Bytes clear;
    Bytes private_part;
    // The joined data of several binary segments, when private_part is that.
    std::vector<std::uint8_t> joined;
};

Bytes skip_eexec_space(Bytes rest) {
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == '\t' || rest[i] == '\n' || rest[i] == '\r' || rest[i] == ' ')) ++i;
    return rest.subspan(i);
}

// The clear text and private part of a program; none to stop the check.
std::optional<Parts> split_program(Bytes p) {
    // Two layouts are told apart by the first byte: 0x80 marks a program in PFB segments, anything
    // else is plain data divided at the word eexec. An empty program is turned away first because
    // that byte has to exist.
    const std::size_t n = p.size();
    if (n == 0) return std::nullopt;
    if (p[0] != 0x80) {
        if (n < 5) return std::nullopt;
        const std::size_t at = t1_find(p, "eexec");
        if (at == n) return std::nullopt;
        // White space after eexec belongs to neither part. Left in, it would be decrypted as
        // cipher bytes and upset everything after it, as each byte's key depends on the bytes
        // before.
        const Bytes rest = skip_eexec_space(p.subspan(at + 5));
        if (rest.empty()) return std::nullopt;
        return Parts{p.first(at), rest, {}};
    }
    // Segment lengths are unsigned 32-bit and every sum is made in 64 bits,
    // so a crafted length can neither wrap around nor read past the end.
    std::uint64_t off = 0;
    while (off < n && p[off] == 0x80) {
        // A segment header takes 6 bytes: the 0x80 marker, the type and a four-byte length, lowest
        // byte first. The length bytes 00 02 00 00 mean 512.
        if (n - off < 6) break;
        const std::uint8_t type = p[off + 1];
        const std::uint64_t len = std::uint64_t{p[off + 2]} | (std::uint64_t{p[off + 3]} << 8) |
                                  (std::uint64_t{p[off + 4]} << 16) | (std::uint64_t{p[off + 5]} << 24);
        if (type == 1) {
            const std::uint64_t next = off + 6 + len;
            // A text segment is stepped over only when another whole header fits behind it.
            // Otherwise the walk ends and the search for eexec below takes over.
            if (next + 6 > n) break;
            off = next;
        } else if (type == 2) {
            // A program that opens with its binary segment has no clear text,
            // and one whose binary segment runs past the end is cut: neither
            // is read.
            if (off == 0 || off + 6 + len > n) return std::nullopt;
            // The clear text starts after the first header and stops at the header of the binary
            // segment, whose data begins 6 bytes further on.
            Parts parts{p.subspan(6, off - 6), p.subspan(off + 6, len), {}};
            // PFB writers split a long private part over consecutive binary
            // segments (t1binary at 64 KB): the private part is all of them.
            std::uint64_t next = off + 6 + len;
            while (n - next >= 6 && p[next] == 0x80 && p[next + 1] == 2) {
                const std::uint64_t more = std::uint64_t{p[next + 2]} | (std::uint64_t{p[next + 3]} << 8) |
                                           (std::uint64_t{p[next + 4]} << 16) | (std::uint64_t{p[next + 5]} << 24);
                // `next` never passes `n`, and the loop condition left at least 6 bytes, so this
                // subtraction cannot wrap. A continuation segment that runs past the end refuses
                // the whole program.
                if (more > n - next - 6) return std::nullopt;
                // The first segment is copied only once a second one turns up, so the usual single
                // binary segment stays a plain view of the input.
                if (parts.joined.empty()) parts.joined.assign(parts.private_part.begin(), parts.private_part.end());
                parts.joined.insert(parts.joined.end(), p.begin() + static_cast<std::ptrdiff_t>(next + 6),
                                    p.begin() + static_cast<std::ptrdiff_t>(next + 6 + more));
                next += 6 + more;
            }
            // Set after the last insert, since growing the vector could move its storage and leave
            // an earlier view dangling.
            if (!parts.joined.empty()) parts.private_part = parts.joined;
            return parts;
        } else {
            break;
        }
    }
    // Reached when the segment walk met no binary segment. The search starts behind the first
    // 6-byte header, and 11 bytes are the least that hold that header and the five letters of
    // eexec.
    if (n < 11) return std::nullopt;
    const std::size_t at = t1_find(p, "eexec", 6);
    if (at == n) return std::nullopt;
    return Parts{p.subspan(6, at - 6), skip_eexec_space(p.subspan(at + 5)), {}};
}

// Gives the factor from glyph units to text space, taken from the first number in the matrix:
// "[0.001 0 0 0.001 0 0]" gives 0.001. Words that are not numbers are passed over. A missing
// matrix, missing brackets or clear text that is not valid UTF-8 give the usual 0.001.
double font_matrix_scale(std::string_view clear) {
    constexpr double fallback = 0.001;
    if (!folivane_support::text::is_valid_utf8(clear)) return fallback;
    const auto key = clear.find("/FontMatrix");
    if (key == std::string_view::npos) return fallback;
    const auto open = clear.find('[', key);
    if (open == std::string_view::npos) return fallback;
    const auto close = clear.find(']', open + 1);
    if (close == std::string_view::npos) return fallback;
    for (const auto word : t1_words(clear.substr(open + 1, close - open - 1)))
        if (const auto v = read_double(word)) return *v;
    return fallback;
}

// lenIV is the number of leading bytes to drop from each decrypted charstring. The clear text is
// asked first. A missing or unreadable value there leads on to the private part, and none at all
// leaves the default to the caller.
std::optional<std::uint32_t> len_iv(std::string_view clear, Bytes plain) {
    if (folivane_support::text::is_valid_utf8(clear)) {
        if (const auto at = clear.find("/lenIV"); at != std::string_view::npos) {
            const auto w = t1_words(clear.substr(at + 6));
            if (!w.empty())
                if (const auto v = read_unsigned<std::uint32_t>(w.front())) return v;
        }
    }
    // Only what precedes /CharStrings is searched, so encrypted glyph data cannot supply a chance
    // match. Without that key the limit is the full size and the whole private part is searched.
    const std::size_t limit = t1_find(plain, "/CharStrings");
    const std::size_t at = t1_text(plain.first(limit)).find("/lenIV");
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t i = at + 6;
    while (i < plain.size() && t1_space(plain[i])) ++i;
    const std::size_t start = i;
    while (i < plain.size() && !t1_space(plain[i]) && plain[i] != '/') ++i;
    const std::string_view word = t1_text(plain.subspan(start, i - start));
    if (!folivane_support::text::is_valid_utf8(word)) return std::nullopt;
    return read_unsigned<std::uint32_t>(word);
}

// Reads "<digits> <space>* (RD|-|) [space|tab]" at `i`, after white space;
// the length and the data start, or none with `i` where the reading stopped.
struct Entry {
    // The length as written in the program, not yet compared with the bytes present. A caller must
    // do that before passing the entry to decrypt_entry.
    std::uint64_t length;
    // At most the size of the buffer that was read, so subtracting it from that size cannot wrap.
    std::size_t data;
};
// `i` moves even when the reading fails, and callers resume from it. For "45 RD " followed by
// data, the length is 45 and the data starts right after the one blank.
std::optional<Entry> read_entry_head(Bytes p, std::size_t& i) {
    while (i < p.size() && t1_space(p[i])) ++i;
    const std::size_t digits = i;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9') ++i;
    const auto length = read_unsigned<std::uint64_t>(t1_text(p.subspan(digits, i - digits)));
    if (!length) return std::nullopt;
    while (i < p.size() && t1_space(p[i])) ++i;
    if (p.size() - i < 2) return std::nullopt;
    const std::string_view op = t1_text(p.subspan(i, 2));
    if (op != "RD" && op != "-|") return std::nullopt;
    std::size_t data = i + 2;
    // Just one separator is skipped: the next byte is already cipher data and may happen to have
    // the value of a blank.
    if (data < p.size() && (p[data] == ' ' || p[data] == '\t')) ++data;
    return Entry{*length, data};
}

// The plaintext of n bytes at `data` (key 4330, lenIV bytes dropped); the
// caller has checked that they exist.
std::vector<std::uint8_t> decrypt_entry(Bytes p, const Entry& e, std::uint32_t lenIV) {
    auto plain = pdf_font::font::type1::decrypt_charstring(p.subspan(e.data, e.length), lenIV, true);
    // A failed decryption becomes an empty charstring. read_charstring finds no width operator in
    // an empty glyph and reports it Unreadable.
    return plain ? std::move(*plain) : std::vector<std::uint8_t>{};
}

// Whether a subroutine calls seac: read operator by operator, so that the
// second byte of a number (247 12 is 376) followed by hlineto (6) is not
// taken for the escape 12 6; a byte search flagged ordinary subroutines of
// TeX's Latin Modern subsets and left their glyphs out as composites.
bool holds_seac(std::span<const std::uint8_t> plain) {
    // The steps follow the charstring number encoding: 32 to 246 is a one-byte number, 247 to 254
    // starts a two-byte one, and 255 is followed by four more bytes. A number cut short moves `i`
    // past the end, which just ends the loop.
    std::size_t i = 0;
    while (i < plain.size()) {
        const std::uint8_t v = plain[i];
        if (v == 12) {
            if (i + 1 < plain.size() && plain[i + 1] == 6) return true;
            i += 2;
        } else if (v >= 32 && v <= 246) {
            i += 1;
        } else if (v >= 247 && v <= 254) {
            i += 2;
        } else if (v == 255) {
            i += 5;
        } else {
            i += 1;
        }
    }
    return false;
}

// Fills `subrs` with the decrypted subroutines and returns the sorted indices of those that
// contain seac themselves. Calls from one subroutine to another are not followed here.
std::vector<std::uint32_t> flagged_subrs(Bytes p, std::uint32_t lenIV,
                                         std::map<std::uint32_t, std::vector<std::uint8_t>>& subrs) {
    std::vector<std::uint32_t> flagged;
    const std::size_t at = t1_find(p, "/Subrs");
    if (at == p.size() || p.size() - (at + 6) < 3) return flagged;
    std::size_t i = at + 6;
    while (p.size() - i > 2) {
        const std::size_t dup = t1_find(p, "dup", i);
        if (dup == p.size()) break;
        // The position passes this "dup" before anything else is tried, so each `continue` below
        // still moves forward and the loop ends.
        i = dup + 3;
        while (i < p.size() && t1_space(p[i])) ++i;
        const std::size_t digits = i;
        while (i < p.size() && p[i] >= '0' && p[i] <= '9') ++i;
        const auto index = read_unsigned<std::uint32_t>(t1_text(p.subspan(digits, i - digits)));
        if (!index) continue;
        const auto entry = read_entry_head(p, i);
        if (!entry) continue;
        // The length is compared with what is left, never added to the start.
        if (entry->data > p.size() || entry->length > p.size() - entry->data) break;
        // An entry no longer than lenIV has no code left after the dropped bytes. It stays out of
        // `subrs`, and a glyph that calls it before its width is then Unreadable.
        if (entry->length > lenIV) {
            auto plain = decrypt_entry(p, *entry, lenIV);
            if (holds_seac(plain)) flagged.push_back(*index);
            subrs.insert_or_assign(*index, std::move(plain));
        }
        // Jumps over the encrypted bytes, in which the letters "dup" could occur by chance.
        i = entry->data + entry->length;
    }
    // read_charstring looks indices up with a binary search, which needs them in order. An index
    // listed twice does no harm to it.
    std::sort(flagged.begin(), flagged.end());
    return flagged;
}

// A Type 1 charstring number at `i` (v is p[i]); none when cut short.
std::optional<std::int32_t> charstring_number(std::span<const std::uint8_t> s, std::size_t& i) {
    // The caller must have seen that `i` is in range and that the byte is 32 or more, as lower
    // values are operators. When the number is cut short `i` stays where it was.
    const std::uint8_t v = s[i];
    if (v >= 32 && v <= 246) {
        ++i;
        // One byte covers -107 to 107, with 139 standing for 0.
        return v - 139;
    }
    if (v >= 247 && v <= 254) {
        if (s.size() - i < 2) return std::nullopt;
        const std::int32_t w = s[i + 1];
        i += 2;
        // The second byte extends the range to 1131 on either side: 248 136 gives 256 + 136 + 108
        // = 500, and 251 12 gives -12 - 108 = -120.
        return v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108;
    }
    if (s.size() - i < 5) return std::nullopt;
    // The four bytes are put together highest first in an unsigned value, then taken as two's
    // complement: FF FF FF FE is -2.
    const std::uint32_t u = (std::uint32_t{s[i + 1]} << 24) | (std::uint32_t{s[i + 2]} << 16) |
                            (std::uint32_t{s[i + 3]} << 8) | std::uint32_t{s[i + 4]};
    i += 5;
    return static_cast<std::int32_t>(u);
}

// How far a glyph can be used: its width is known, it is built from other glyphs through seac, or
// no width could be read. read_charstrings records the first two and leaves the third out of its
// results.
enum class Glyph { Width, Composite, Unreadable };

// The width of a decrypted charstring, and whether it is a composite.
// The decrypted Subrs entries by index (those longer than lenIV).
using Subrs = std::map<std::uint32_t, std::vector<std::uint8_t>>;

// Subroutine calls followed before the width operator, at most this deep,
// and the operators read inside them per glyph: a width subroutine is a few
// bytes, and a long one called by every glyph must not make the reading
// quadratic in the program.
constexpr std::size_t MAX_WIDTH_CALLS = 10;
constexpr std::size_t MAX_SUBROUTINE_STEPS = 1024;

// Works in two passes. The first runs the few operators that may come before the width and follows
// subroutine calls. The second scans the rest of the glyph's own code for seac. `width` may
// already be set when the answer is Composite, so callers should use it only for Width.
Glyph read_charstring(std::span<const std::uint8_t> s, const std::vector<std::uint32_t>& flagged, const Subrs& subrs,
                      std::int32_t& width) {
    std::int32_t stack[8];
    std::size_t depth = 0;
    // Converted fonts (Minion among them) put hsbw in a subroutine that every
    // glyph calls first: the width is read through such calls.
    struct Frame {
        std::span<const std::uint8_t> code;
        std::size_t pos;
    };
    Frame frames[MAX_WIDTH_CALLS];
    std::size_t calls = 0;
    std::span<const std::uint8_t> cur = s;
    std::size_t i = 0;
    bool found = false;
    std::size_t steps = 0;
    while (!found) {
        // The count runs over all the subroutines of one glyph and is not reset on return, so many
        // short calls use up the same allowance as one long one.
        if (calls > 0 && ++steps > MAX_SUBROUTINE_STEPS) return Glyph::Unreadable;
        // Running off the end of a subroutine acts like a return to its caller. Running off the
        // end of the glyph itself means no width was found.
        if (i >= cur.size()) {
            if (calls == 0) break;
            cur = frames[calls - 1].code;
            i = frames[--calls].pos;
            continue;
        }
        // Checked before each operator, so a push always finds a free slot in the eight-element
        // stack. A glyph with eight operands pending is given up, even if its width operator comes
        // next.
        if (depth > 7) return Glyph::Unreadable;
        const std::uint8_t v = cur[i];
        if (v >= 32) {
            const auto n = charstring_number(cur, i);
            if (!n) return Glyph::Unreadable;
            stack[depth++] = *n;
        } else if (v == 13) {
            if (depth < 2) return Glyph::Unreadable;
            // hsbw takes the side bearing and then the width, counted from the bottom of the
            // stack. The bytes 139, 248 136, 13 read as "0 500 hsbw" and give 500.
            width = stack[1];
            ++i;
            found = true;
        } else if (v == 12 && i + 1 < cur.size() && cur[i + 1] == 7) {
            if (depth < 3) return Glyph::Unreadable;
            // sbw takes two side bearing coordinates and then two for the width. Only the
            // horizontal width, the third operand, is wanted, so three operands are enough here.
            width = stack[2];
            i += 2;
            found = true;
        } else if (v == 12 && i + 1 < cur.size() && cur[i + 1] == 12) {
            // This is div, used for widths that are not written as plain integers. The result is
            // cut toward zero, so 1001 divided by 2 leaves 500. With fewer than two operands the
            // operator is skipped.
            if (depth >= 2) {
                const std::int32_t b = stack[depth - 1], a = stack[depth - 2];
                // a / b traps for the smallest int divided by -1: both that and
                // a zero divisor leave the dividend.
                stack[depth - 2] = (b == 0 || (b == -1 && a == std::numeric_limits<std::int32_t>::min())) ? a : a / b;
                --depth;
            }
            i += 2;
        } else if (v == 10 && depth >= 1 && calls < MAX_WIDTH_CALLS && stack[depth - 1] >= 0) {
            // The subroutine number is taken off the stack while the operands below it stay, so a
            // glyph can push its side bearing and width and let the subroutine run hsbw. A call
            // nested too deep, or one with a negative or missing number, ends in the last branch
            // instead.
            const auto callee = subrs.find(static_cast<std::uint32_t>(stack[depth - 1]));
            if (callee == subrs.end()) return Glyph::Unreadable;
            --depth;
            frames[calls++] = {cur, i + 1};
            cur = callee->second;
            i = 0;
        } else if (v == 11 && calls > 0) {
            cur = frames[calls - 1].code;
            i = frames[--calls].pos;
        } else {
            // Hints, path operators and the like cannot come before the width, so meeting one
            // means this glyph cannot be read.
            return Glyph::Unreadable;
        }
    }
    // The composite screen reads on in the glyph's own charstring, after the
    // call that gave the width when a subroutine did.
    if (found && calls > 0) i = frames[0].pos;
    if (!found) return Glyph::Unreadable;
    // The composite screen over the rest: only the top of the stack matters.
    bool has_top = false;
    // The operand last pushed, valid while `has_top` is set. Each operator clears that flag, so
    // only a subroutine number written directly before the call is looked up.
    std::int32_t top = 0;
    while (i < s.size()) {
        const std::uint8_t v = s[i];
        if (v >= 32) {
            const auto n = charstring_number(s, i);
            // A number cut short ends the composite screen but keeps the width already found.
            if (!n) break;
            top = *n;
            has_top = true;
        } else if (v == 12) {
            if (i + 1 >= s.size()) break;
            if (s[i + 1] == 6) return Glyph::Composite;
            has_top = false;
            i += 2;
        } else {
            if (v == 10 && has_top && top >= 0 &&
                std::binary_search(flagged.begin(), flagged.end(), static_cast<std::uint32_t>(top)))
                return Glyph::Composite;
            has_top = false;
            ++i;
        }
    }
    return Glyph::Width;
}

// Walks the /CharStrings dictionary from slash to slash and adds its findings to `out`. Where an
// entry runs past the data the walk ends, and glyphs read before that point are kept.
void read_charstrings(Bytes p, std::uint32_t lenIV, const std::vector<std::uint32_t>& flagged,
                      const std::map<std::uint32_t, std::vector<std::uint8_t>>& subrs, T1Parsed& out) {
    if (p.size() < 12) return;
    const std::size_t first = t1_find(p, "/CharStrings");
    if (first == p.size()) return;
    // The first slash met is that of /CharStrings itself. In "/CharStrings 229 dict dup begin" the
    // number reads as a length, but "di" is no RD operator, so it is passed over like any
    // malformed entry.
    std::size_t search = first;
    while (true) {
        const std::size_t slash = t1_find(p, "/", search);
        if (slash == p.size()) return;
        // Looks back at most 20 bytes and never into an entry already consumed, so encrypted bytes
        // cannot be mistaken for the word "end". An "end" in that gap means the dictionary has
        // closed and the next name belongs to something else.
        const std::size_t back = std::max(search, slash >= 20 ? slash - 20 : std::size_t{0});
        if (t1_text(p.subspan(back, slash - back)).find("end") != std::string_view::npos &&
            !t1_text(p.subspan(slash)).starts_with("/CharStrings"))
            return;
        if (slash + 1 >= p.size()) return;
        std::size_t name_end = slash + 1;
        while (name_end < p.size() && !t1_space(p[name_end])) ++name_end;
        const std::string_view name = t1_text(p.subspan(slash + 1, name_end - slash - 1));
        if (name.empty() || !folivane_support::text::is_valid_utf8(name)) {
            search = name_end + 1;
            continue;
        }
        std::size_t i = name_end;
        const auto entry = read_entry_head(p, i);
        if (!entry) {
            // Resumes where the reading stopped, but at least one byte beyond the name, so the
            // walk always advances.
            search = std::max(name_end + 1, i);
            continue;
        }
        if (entry->data > p.size() || entry->length > p.size() - entry->data) return;
        // The next search starts behind the glyph's data, where a cipher byte could equal a slash.
        search = entry->data + entry->length;
        if (entry->length <= lenIV) continue;
        const auto plain = decrypt_entry(p, *entry, lenIV);
        std::int32_t width = 0;
        switch (read_charstring(plain, flagged, subrs, width)) {
            case Glyph::Width:
                // When a name occurs twice the later width replaces the earlier one.
                out.glyph_widths.insert_or_assign(std::string(name), width);
                break;
            case Glyph::Composite:
                out.composites.emplace_back(name);
                break;
            case Glyph::Unreadable:
                break;
        }
    }
}

// `has_encoding` tells a font without /Encoding from one whose dictionary merely names no base.
// `name` is empty in both cases, yet codes are resolved differently.
struct EncodingView {
    std::optional<std::string> name;
    std::map<std::uint8_t, std::string> differences;
    bool has_encoding = false;
};

EncodingView encoding_view(const Dict& font) {
    using pdf_syntax::object::Array;
    using pdf_syntax::object::Name;
    EncodingView view;
    const auto dict = lookup_retry<Dict>(font, "Encoding");
    const auto plain_name = font.get<Name>("Encoding");
    if (dict) {
        if (const auto base = dict->get<Name>("BaseEncoding")) view.name = std::string(base->view());
    }
    if (!view.name && plain_name) view.name = std::string(plain_name->view());
    view.has_encoding = plain_name.has_value() || dict.has_value();
    if (!dict) return view;
    if (const auto differences = dict->get<Array>("Differences")) view.differences = t1_read_differences(*differences);
    return view;
}

std::int32_t expected_width(std::int32_t w, double scale) {
    const double v = std::round(static_cast<double>(w) * scale * 1000.0);
    return folivane_support::num::saturating_cast<std::int32_t>(v);
}

// Taken in 64 bits so that the difference of two extreme 32-bit widths cannot overflow.
std::int64_t width_distance(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

// A number sets the current code and each name after it takes the next one: [39 /quotesingle 96
// /grave /a] names the codes 39, 96 and 97. Objects of other kinds are ignored.
std::map<std::uint8_t, std::string> t1_read_differences(const pdf_syntax::object::Array& differences) {
    std::map<std::uint8_t, std::string> out;
    std::uint8_t code = 0;
    auto it = differences.flex_iter();
    while (const auto item = it.next<pdf_syntax::object::Object>()) {
        if (const auto* n = item->as_number()) {
            // Only the low byte counts, so 256 starts again at code 0.
            code = static_cast<std::uint8_t>(n->as_i64() & 0xFF);
        } else if (const auto* glyph = item->as_name()) {
            // A name that is not valid UTF-8 is not stored but still uses up its code, which keeps
            // the names after it in place.
            if (folivane_support::text::is_valid_utf8(glyph->view())) out[code] = std::string(glyph->view());
            // The code stops at 255 instead of wrapping to 0, so surplus names land on 255 and do
            // not overwrite the start of the table.
            if (code < 255) ++code;
        }
    }
    return out;
}

// Reads the encoding one line at a time: "dup 65 /A put" maps 65 to "A", and a later line for the
// same code wins. Codes above 255 and /.notdef entries are left out, so such codes look unlisted
// to the callers.
std::map<std::uint8_t, std::string> t1_parse_encoding(std::string_view text) {
    std::map<std::uint8_t, std::string> out;
    if (!folivane_support::text::is_valid_utf8(text)) return out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // trim drops the carriage return of a CRLF line with the rest.
        line = t1_trim(line);
        if (!line.starts_with("dup ") || !line.ends_with(" put")) continue;
        const auto w = t1_words(line);
        if (w.size() < 4 || w[0] != "dup" || w[3] != "put") continue;
        const auto code = read_unsigned<std::uint8_t>(w[1]);
        if (!code || !w[2].starts_with('/') || w[2] == "/.notdef") continue;
        out.insert_or_assign(*code, std::string(w[2].substr(1)));
    }
    return out;
}

std::vector<std::uint8_t> t1_eexec_decrypt(std::span<const std::uint8_t> private_part) {
    // White space between the digits of the hexadecimal form.
    const auto space = [](std::uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '\f'; };
    const auto hex = [](std::uint8_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); };
    // The form is judged from at most the first 32 bytes: if all are hexadecimal digits or white
    // space, the part is taken as hexadecimal. An empty part passes this test too and yields an
    // empty cipher.
    const std::size_t probe = std::min<std::size_t>(32, private_part.size());
    const bool hexadecimal =
        std::all_of(private_part.begin(), private_part.begin() + static_cast<std::ptrdiff_t>(probe),
                    [&](std::uint8_t c) { return hex(c) || space(c); });
    if (!hexadecimal) return pdf_font::font::type1::decrypt_eexec(private_part);
    // The digits up to the first byte that is neither a digit nor white
    // space (the zeros and cleartomark of the trailer after them count as
    // nothing the private part holds).
    std::vector<std::uint8_t> cipher;
    // Holds the first digit of a pair, or -1 when none is waiting. The digits 4 and F make the
    // byte 79, and a single digit left at the end is dropped.
    int high = -1;
    for (const std::uint8_t c : private_part) {
        if (space(c)) continue;
        if (!hex(c)) break;
        const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            cipher.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return pdf_font::font::type1::decrypt_eexec(cipher);
}

// Gives none only when the program cannot be split. A program whose private part holds no readable
// glyph still gives a result, with no widths in it.
std::optional<T1Parsed> t1_read_program(std::span<const std::uint8_t> program) {
    const auto parts = split_program(program);
    if (!parts) return std::nullopt;
    T1Parsed out;
    const std::string_view clear = t1_text(parts->clear);
    out.scale = font_matrix_scale(clear);
    out.builtin_encoding = t1_parse_encoding(clear);
    const std::vector<std::uint8_t> plain = t1_eexec_decrypt(parts->private_part);
    const Bytes p(plain);
    // 4 is the Type 1 default when the program states no lenIV.
    const std::uint32_t lenIV = len_iv(clear, p).value_or(4);
    const std::size_t charstrings = t1_find(p, "/CharStrings");
    // An encoding can also stand in the private part, and only the text before the glyph data is
    // searched for it. Fewer than 12 bytes cannot hold the key "/CharStrings", and without the key
    // the whole part is read. Entries found here override those of the clear text.
    const std::size_t before = p.size() < 12 ? p.size() : charstrings;
    for (auto& [code, name] : t1_parse_encoding(t1_text(p.first(before))))
        out.builtin_encoding.insert_or_assign(code, std::move(name));
    std::map<std::uint32_t, std::vector<std::uint8_t>> subrs;
    // Has to come before read_charstrings, which needs both the decrypted subroutines and the
    // sorted list of those with seac.
    const auto flagged = flagged_subrs(p, lenIV, subrs);
    read_charstrings(p, lenIV, flagged, subrs, out);
    return out;
}

// Parses the program and passes the result on. A program that cannot be split adds no issue. A
// caller that checks one program several times can parse once and use the other overload.
void check_type1_simple_widths(std::span<const std::uint8_t> program, const Dict& font, std::string_view resource_name,
                               std::int32_t first_char, std::int32_t last_char, std::span<const std::int32_t> widths,
                               std::optional<std::int32_t> missing_width, std::uint32_t page_position,
                               std::vector<ComplianceIssue>& issues) {
    const auto parsed = t1_read_program(program);
    if (!parsed) return;
    check_type1_simple_widths(*parsed, font, resource_name, first_char, last_char, widths, missing_width, page_position,
                              issues);
}

// Reports at most one issue per call, since the first mismatch returns. `shown`, when given,
// limits the check to the codes set in it; when null, the whole range from first_char to last_char
// is compared.
void check_type1_simple_widths(const T1Parsed& program, const Dict& font, std::string_view resource_name,
                               std::int32_t first_char, std::int32_t last_char, std::span<const std::int32_t> widths,
                               std::optional<std::int32_t> missing_width, std::uint32_t page_position,
                               std::vector<ComplianceIssue>& issues, const std::bitset<256>* shown) {
    const T1Parsed* parsed = &program;
    const EncodingView view = encoding_view(font);
    // The unsigned comparison also turns away a negative first_char with a last_char of 0 or more.
    if (static_cast<std::uint32_t>(last_char) < static_cast<std::uint32_t>(first_char)) return;
    const std::int64_t count = std::int64_t{last_char} - first_char + 1;
    // Too short a /Widths array ends the check here, which keeps every index in the loop within
    // `widths`.
    if (static_cast<std::int64_t>(widths.size()) < count) return;
    const auto notdef = parsed->glyph_widths.find(".notdef");
    const std::string location = fmt::format("page {}", std::uint64_t{page_position} + 1);
    const bool winansi = view.name == "WinAnsiEncoding";
    for (std::int64_t c = first_char; c <= last_char; ++c) {
        const std::int64_t index = c - first_char;
        const std::int32_t w = widths[static_cast<std::size_t>(index)];
        // Simple fonts have one-byte codes, so only the low byte picks the glyph: 321 is looked up
        // as 65. The width index still uses the full value.
        const auto b = static_cast<std::uint8_t>(c & 0xFF);
        if (shown && !shown->test(b)) continue;
        std::string name;
        const auto standard_fallback = [&]() -> bool {
            // StandardEncoding stands in only when the font names it or names no encoding at all.
            // Under another base an unlisted code stays unnamed and is not judged.
            if (view.name && *view.name != "StandardEncoding") return false;
            const auto n = t1_standard_encoding_name(b);
            if (!n) return false;
            name = *n;
            return true;
        };
        // A /Differences entry goes before any table. Example: with WinAnsiEncoding and a
        // difference that puts /Euro at 65, code 65 is compared with the width of Euro, not A.
        if (const auto d = view.differences.find(b); d != view.differences.end()) {
            if (d->second.empty()) continue;
            name = d->second;
        } else if (const auto wn = winansi ? t1_winansi_glyph_name(b) : std::nullopt) {
            name = *wn;
        } else if (view.has_encoding) {
            // A code that WinAnsiEncoding leaves unnamed is skipped rather than looked up in the
            // program's own encoding.
            if (winansi) continue;
            if (const auto e = parsed->builtin_encoding.find(b); e != parsed->builtin_encoding.end()) {
                if (e->second.empty()) continue;
                name = e->second;
            } else if (!standard_fallback()) {
                continue;
            }
        } else if (const auto e = parsed->builtin_encoding.find(b); e != parsed->builtin_encoding.end()) {
            // Without /Encoding the program's own encoding applies: for the
            // symbol and TeX fonts it is not StandardEncoding.
            if (e->second.empty()) continue;
            name = e->second;
        } else if (!standard_fallback()) {
            continue;
        }
        if (name == ".notdef") continue;
        if (const auto g = parsed->glyph_widths.find(name); g != parsed->glyph_widths.end()) {
            // A 0 is judged where the codes shown are known, as Preflight
            // judges it (a soft hyphen declared 0 over the hyphen's glyph).
            if (w == 0 && !shown) continue;
            const std::int32_t expected = expected_width(g->second, parsed->scale);
            // A difference of 1 is allowed for rounding: for an expected 500 a declared 501 passes
            // and 502 is reported.
            if (width_distance(expected, w) > 1) {
                error_at(issues, "6.3.5-fw",
                         fmt::format("Font {} code {} ({}): Type1 charstring width {} != PDF /Widths[{}] {}",
                                     resource_name, c, name, expected, index, w),
                         location);
                return;
            }
        } else if (notdef != parsed->glyph_widths.end()) {
            const std::int32_t expected = expected_width(notdef->second, parsed->scale);
            if (width_distance(expected, w) > 1) {
                error_at(issues, "6.3.5-fw",
                         fmt::format("Font {} code {} ({}): glyph absent from font program, .notdef width {} != PDF "
                                     "/Widths[{}] {}",
                                     resource_name, c, name, expected, index, w),
                         location);
                return;
            }
        } else {
            // Reached when the program has neither the glyph nor a readable .notdef, so the
            // descriptor's MissingWidth is the only value left to compare with. Without it, or
            // with a declared width of 0, there is nothing to judge.
            if (w == 0 || !missing_width) continue;
            if (width_distance(*missing_width, w) > 1) {
                error_at(issues, "6.3.5-fw",
                         fmt::format("Font {} code {} ({}): glyph absent from font program, MissingWidth {} != PDF "
                                     "/Widths[{}] {}",
                                     resource_name, c, name, *missing_width, index, w),
                         location);
                return;
            }
        }
    }
}

}  // namespace pdf_compliance::check
