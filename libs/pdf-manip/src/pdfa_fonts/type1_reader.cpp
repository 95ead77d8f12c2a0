// The Type 1 reader of the font steps. It searches the program's text for
// keywords instead of running PostScript, so damaged or unusual programs
// still give what can be found; every read is bounded by the bytes given.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_support/num.hpp"
#include "folivane_support/text.hpp"
#include "pdf_compliance/check/font_embedding.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace pdf_manip::pdfa_fonts {

namespace {
namespace type1_reader_impl {

using ByteSpan = std::span<const std::uint8_t>;

// Starting keys of the Type 1 cipher: the first opens the private part, the second each single
// charstring or subroutine inside it.
constexpr std::uint16_t EEXEC_KEY = 55665;
constexpr std::uint16_t CHARSTRING_KEY = 4330;
// The number of lead bytes in front of each charstring when the font declares no /lenIV.
constexpr std::uint32_t DEFAULT_LEN_IV = 4;

// Shares the bytes without copying, so the text is valid only while they are.
std::string_view view(ByteSpan bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

std::size_t find(ByteSpan bytes, std::string_view needle, std::size_t from = 0) {
    if (from > bytes.size()) return std::string_view::npos;
    return view(bytes).find(needle, from);
}

bool is_hex_digit(std::uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F'); }

// Meant for bytes that passed is_hex_digit; any other byte falls into the last case and gives a
// meaningless value.
std::uint8_t hex_value(std::uint8_t b) {
    if (b >= '0' && b <= '9') return static_cast<std::uint8_t>(b - '0');
    if (b >= 'a' && b <= 'f') return static_cast<std::uint8_t>(b - 'a' + 10);
    return static_cast<std::uint8_t>(b - 'A' + 10);
}

// Tab, line feed, carriage return and space: what follows "eexec".
bool is_eexec_gap(std::uint8_t b) { return b == '\t' || b == '\n' || b == '\r' || b == ' '; }
// The same with form feed: the white space of the private part.
bool is_space(std::uint8_t b) { return is_eexec_gap(b) || b == '\f'; }
bool is_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

// The result never passes the end when at did not, so callers can subtract it from the size or cut
// a subspan there.
std::size_t skip_space(ByteSpan bytes, std::size_t at) {
    while (at < bytes.size() && is_space(bytes[at])) ++at;
    return at;
}

// The run of digits at `at`: its end, and its value when it fits.
struct Digits {
    // Equal to the starting offset when there was no digit. A number too large for 64 bits still
    // moves it past the digits while leaving value empty.
    std::size_t end = 0;
    std::optional<std::uint64_t> value;
};
Digits read_digits(ByteSpan bytes, std::size_t at) {
    std::size_t end = at;
    while (end < bytes.size() && is_digit(bytes[end])) ++end;
    Digits out{end, std::nullopt};
    if (end == at) return out;
    out.value = folivane_support::num::parse_plus_decimal<std::uint64_t>(view(bytes.subspan(at, end - at)));
    return out;
}

// Lead bytes stay in the result, and callers drop them. The key must advance with the cipher byte,
// not the plain one, or every byte after the first comes out wrong.
std::vector<std::uint8_t> decrypt(ByteSpan cipher, std::uint16_t key) {
    std::vector<std::uint8_t> plain(cipher.size());
    std::uint32_t r = key;
    for (std::size_t i = 0; i < cipher.size(); ++i) {
        const std::uint8_t c = cipher[i];
        plain[i] = static_cast<std::uint8_t>(c ^ (r >> 8));
        // The largest value before the mask is (255 + 65535) * 52845 + 22719 = 3476695269, which
        // still fits 32 bits.
        r = ((c + r) * 52845u + 22719u) & 0xFFFFu;
    }
    return plain;
}

// The bytes a section of hexadecimal text spells; an odd last digit is
// dropped or kept as a byte of its own value, as each reader wants.
std::vector<std::uint8_t> from_hex(ByteSpan text, bool keep_odd_digit) {
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    // The first digit of a pair, while one waits for its second.
    bool pending = false;
    std::uint8_t high = 0;
    for (const std::uint8_t b : text) {
        // Anything that is not a digit is skipped, even between the two digits of a pair: "4",
        // line feed, "1" still gives 0x41.
        if (!is_hex_digit(b)) continue;
        if (pending) {
            out.push_back(static_cast<std::uint8_t>(high << 4 | hex_value(b)));
        } else {
            high = hex_value(b);
        }
        pending = !pending;
    }
    // From "ABC" the first byte is 0xAB, and the C left over becomes 0x0C when it is kept.
    if (pending && keep_odd_digit) out.push_back(high);
    return out;
}

// The caller must have made sure that four bytes exist at the offset; nothing is tested here.
std::uint32_t le32(ByteSpan bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// Both parts point into the program and are valid only as long as its bytes.
struct Split {
    ByteSpan clear;
    ByteSpan section;
};

// Plain form starting at `start`: the clear text up to the first "eexec",
// the section after the white space that follows it.
std::optional<Split> split_plain(ByteSpan program, std::size_t start, bool empty_section_ok) {
    const std::size_t keyword = find(program, "eexec", start);
    if (keyword == std::string_view::npos) return std::nullopt;
    // Five is the length of "eexec".
    std::size_t at = keyword + 5;
    while (at < program.size() && is_eexec_gap(program[at])) ++at;
    // Nothing after the keyword counts as a failure for a bare program, whereas the PFB path
    // accepts an empty section.
    if (at == program.size() && !empty_section_ok) return std::nullopt;
    return Split{program.subspan(start, keyword - start), program.subspan(at)};
}

std::optional<Split> split_program(ByteSpan program) {
    // A PFB starts with 0x80, and each of its segments has a header of six bytes: the marker, a
    // type (1 text, 2 binary, 3 end) and a little-endian length. Anything else is treated as a
    // bare program.
    if (program.empty() || program[0] != 0x80) {
        if (program.size() < 5) return std::nullopt;
        return split_plain(program, 0, false);
    }
    // A PFB shorter than one header, one that starts with its binary
    // segment (no clear text in front) and a binary segment longer than what
    // remains have nothing sound to read: no result rather than a read past
    // the bytes.
    if (program.size() < 6) return std::nullopt;
    std::size_t pos = 0;
    while (true) {
        if (program.size() - pos < 6 || program[pos] != 0x80) break;
        const std::uint8_t type = program[pos + 1];
        const std::uint64_t length = le32(program, pos + 2);
        if (type == 2) {
            if (pos == 0) return std::nullopt;
            if (length > program.size() - pos - 6) return std::nullopt;
            // With a text segment of 100 bytes the binary header stands at 106: the clear part is
            // bytes 6 to 105 and the section begins at 112. With several text segments, the
            // headers between them stay in the clear part.
            return Split{program.subspan(6, pos - 6), program.subspan(pos + 6, static_cast<std::size_t>(length))};
        }
        // An end segment or unknown type stops the walk. The program is then searched for the
        // keyword instead, which covers a PFB whose private part is written in a text segment.
        if (type != 1) break;
        // The next header must fit after this segment's data.
        if (length > program.size() - pos - 6 || program.size() - pos - 6 - length < 6) break;
        pos += 6 + static_cast<std::size_t>(length);
    }
    // Six bytes of header and the five of "eexec" are the least that the search can work with.
    if (program.size() < 11) return std::nullopt;
    return split_plain(program, 6, true);
}

// Returns the first number inside the brackets, the horizontal scale: "[0.00048828125 0 0
// 0.00048828125 0 0]" gives 1/2048. The usual 0.001 stands in when the matrix is absent, unclosed
// or without a number.
double font_matrix_scale(std::string_view clear) {
    const std::size_t key = clear.find("/FontMatrix");
    if (key == std::string_view::npos) return 0.001;
    const std::size_t open = clear.find('[', key);
    if (open == std::string_view::npos) return 0.001;
    const std::size_t close = clear.find(']', open);
    if (close == std::string_view::npos) return 0.001;
    std::string_view inner = clear.substr(open + 1, close - open - 1);
    const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!inner.empty()) {
        std::size_t i = 0;
        while (i < inner.size() && ws(inner[i])) ++i;
        std::size_t j = i;
        while (j < inner.size() && !ws(inner[j])) ++j;
        if (j > i) {
            if (auto value = pdfa_rules::parse_f64(inner.substr(i, j - i))) return *value;
        }
        // Drops the word just tried together with the space before it; at least one byte goes each
        // time, so the loop ends.
        inner.remove_prefix(j);
    }
    return 0.001;
}

// Only a name directly behind /Encoding counts. A font that spells out its encoding as an array,
// "/Encoding 256 array", gives an empty name.
std::string encoding_name(std::string_view clear) {
    const std::size_t key = clear.find("/Encoding");
    if (key == std::string_view::npos) return {};
    std::string_view rest = clear.substr(key + 9);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n' ||
                             rest.front() == '\r' || rest.front() == '\f' || rest.front() == '\v'))
        rest.remove_prefix(1);
    for (const std::string_view name : {"StandardEncoding", "ISOLatin1Encoding", "ExpertEncoding"})
        if (rest.starts_with(name)) return std::string(name);
    return {};
}

// The private part `parse_type1_program` reads: a section whose first 20
// bytes look hexadecimal is read as hexadecimal text, odd digit dropped.
std::vector<std::uint8_t> eexec_decrypt(ByteSpan section) {
    const std::size_t probe = std::min<std::size_t>(20, section.size());
    const bool hex = std::all_of(section.begin(), section.begin() + static_cast<std::ptrdiff_t>(probe),
                                 [](std::uint8_t b) { return is_hex_digit(b) || b == '\n' || b == '\r' || b == ' '; });
    std::vector<std::uint8_t> plain = hex ? decrypt(from_hex(section, false), EEXEC_KEY) : decrypt(section, EEXEC_KEY);
    // The first four bytes are random filler of the cipher. A result of four bytes or fewer is
    // returned as it is.
    if (plain.size() > 4) plain.erase(plain.begin(), plain.begin() + 4);
    return plain;
}

std::optional<std::uint32_t> read_len_iv(std::string_view piece) { return pdfa_rules::parse_u32_dec(piece); }

// The clear text is asked first, then the private part, and 4 is the fallback. A value that does
// not parse in the clear text also leads on to the private part.
std::uint32_t len_iv_of(ByteSpan clear, bool clear_is_utf8, ByteSpan priv) {
    if (clear_is_utf8) {
        const std::string_view text = view(clear);
        if (const std::size_t key = text.find("/lenIV"); key != std::string_view::npos) {
            std::size_t i = key + 6;
            const auto ws = [](char c) {
                return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
            };
            while (i < text.size() && ws(text[i])) ++i;
            std::size_t j = i;
            while (j < text.size() && !ws(text[j])) ++j;
            if (auto value = read_len_iv(text.substr(i, j - i))) return *value;
        }
    }
    // The search ends at /CharStrings, so that bytes of glyph data which happen to spell the key
    // are not taken for it.
    std::size_t limit = find(priv, "/CharStrings");
    if (limit == std::string_view::npos) limit = priv.size();
    const std::size_t key = view(priv.first(limit)).find("/lenIV");
    if (key == std::string_view::npos) return DEFAULT_LEN_IV;
    const std::size_t i = skip_space(priv, key + 6);
    std::size_t j = i;
    while (j < priv.size() && !is_space(priv[j]) && priv[j] != '/') ++j;
    return read_len_iv(view(priv.subspan(i, j - i))).value_or(DEFAULT_LEN_IV);
}

// A number of a Type 1 charstring at `at`: its value and the offset after
// it; none when its bytes run past the end or `at` holds an operator.
struct Number {
    std::int32_t value = 0;
    std::size_t next = 0;
};
enum class NumberRead { Number, Operator, Cut };
// The offset must lie inside the data. Cut means that the bytes of a number run past the end, so
// nothing after this point can be read.
NumberRead read_number(ByteSpan cs, std::size_t at, Number& out) {
    const std::uint8_t v = cs[at];
    if (v < 32) return NumberRead::Operator;
    if (v <= 246) {
        // One byte covers -107 to 107: 32 gives -107, 139 gives 0 and 246 gives 107.
        out = {static_cast<std::int32_t>(v) - 139, at + 1};
    } else if (v <= 254) {
        if (at + 1 >= cs.size()) return NumberRead::Cut;
        const std::int32_t w = cs[at + 1];
        // Two bytes cover 108 to 1131 and the same range below zero: 248 10 gives 256 + 10 + 108 =
        // 374, and 252 10 gives -374.
        out = {v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108, at + 2};
    } else {
        if (cs.size() - at < 5) return NumberRead::Cut;
        // The byte 255 introduces a signed 32-bit number, high byte first; FF FF FF FF after it is
        // -1.
        const std::uint32_t u = std::uint32_t{cs[at + 1]} << 24 | std::uint32_t{cs[at + 2]} << 16 |
                                std::uint32_t{cs[at + 3]} << 8 | std::uint32_t{cs[at + 4]};
        out = {static_cast<std::int32_t>(u), at + 5};
    }
    return NumberRead::Number;
}

// The advance a decrypted charstring (lead bytes dropped) declares; none
// for a composite (seac directly or through a subroutine that holds it).
std::optional<std::int32_t> charstring_width(ByteSpan cs, const std::set<std::uint32_t>& seac_subrs) {
    std::vector<std::int32_t> stack;
    std::optional<std::int32_t> width;
    std::size_t at = 0;
    while (!width) {
        // The width stands at the start of a charstring, so data that ends or piles up eight
        // numbers before declaring one gives no width.
        if (at >= cs.size() || stack.size() >= 8) return std::nullopt;
        Number number;
        switch (read_number(cs, at, number)) {
            case NumberRead::Cut:
                return std::nullopt;
            case NumberRead::Number:
                stack.push_back(number.value);
                at = number.next;
                continue;
            case NumberRead::Operator:
                break;
        }
        const std::uint8_t op = cs[at];
        if (op == 12) {
            if (at + 1 >= cs.size()) return std::nullopt;
            const std::uint8_t sub = cs[at + 1];
            at += 2;
            if (sub == 12) {
                // A division that lacks an operand or has a zero divisor is passed over; for zero,
                // the dividend stays on the stack. Otherwise 1200 2 leaves 600, with any fraction
                // cut off.
                if (stack.size() < 2) continue;
                const std::int32_t b = stack.back();
                stack.pop_back();
                if (b == 0) continue;
                std::int32_t& a = stack.back();
                // INT_MIN / -1 does not fit: it saturates instead of trapping.
                a = (a == std::numeric_limits<std::int32_t>::min() && b == -1)
                        ? std::numeric_limits<std::int32_t>::max()
                        : a / b;
                continue;
            }
            // This operator takes both coordinates of the side bearing before the width, so the
            // width is the third number.
            if (sub == 7 && stack.size() >= 3) {
                width = stack[2];
                continue;
            }
            return std::nullopt;
        }
        // The usual form, side bearing and then width: "50 600" before operator 13 gives 600. Any
        // other operator met before a width ends the reading without one.
        if (op == 13 && stack.size() >= 2) {
            width = stack[1];
            ++at;
            continue;
        }
        return std::nullopt;
    }
    // The rest is screened for composites only.
    bool has_top = false;
    // Holds a number only while it directly precedes the current operator, where the index of a
    // subroutine call stands; has_top is cleared after each operator.
    std::int32_t top = 0;
    while (at < cs.size()) {
        Number number;
        const NumberRead kind = read_number(cs, at, number);
        // Truncated data no longer matters for the width, which is already known and is still
        // returned.
        if (kind == NumberRead::Cut) break;
        if (kind == NumberRead::Number) {
            top = number.value;
            has_top = true;
            at = number.next;
            continue;
        }
        const std::uint8_t op = cs[at];
        if (op == 12) {
            if (at + 1 >= cs.size()) break;
            // Operator 12 6 is seac, which builds a glyph out of two others.
            if (cs[at + 1] == 6) return std::nullopt;
            at += 2;
        } else {
            // Operator 10 calls a subroutine. The test for a negative index comes before the cast,
            // which would turn it into a large number.
            if (op == 10 && has_top && top >= 0 && seac_subrs.contains(static_cast<std::uint32_t>(top)))
                return std::nullopt;
            ++at;
        }
        has_top = false;
    }
    return width;
}

// Searches for the byte pair without parsing the numbers around it, and starts behind the lead
// bytes, which hold no code.
bool has_seac_pair(ByteSpan plain, std::uint32_t len_iv) {
    for (std::size_t i = len_iv; i + 1 < plain.size(); ++i)
        if (plain[i] == 12 && plain[i + 1] == 6) return true;
    return false;
}

// "RD" or "-|" at `at`, then one optional space or tab: where the data begins.
std::optional<std::size_t> data_start(ByteSpan bytes, std::size_t at) {
    // Expects an offset no larger than the size, since the subtraction would otherwise wrap; the
    // results of skip_space meet this.
    if (bytes.size() - at < 2) return std::nullopt;
    const std::string_view token = view(bytes.subspan(at, 2));
    if (token != "RD" && token != "-|") return std::nullopt;
    at += 2;
    // Only one separator is taken, because the binary data may itself begin with a byte that looks
    // like a space.
    if (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t')) ++at;
    return at;
}

// Walks the entries of the form "dup index length RD data" and returns the indexes of those that
// hold seac, so charstring_width can recognise composites made through a call.
std::set<std::uint32_t> seac_subroutines(ByteSpan priv, std::uint32_t len_iv) {
    std::set<std::uint32_t> found;
    const std::size_t subrs = find(priv, "/Subrs");
    if (subrs == std::string_view::npos) return found;
    std::size_t pos = subrs + 6;
    // An entry without seac sends the walk back to just after its length, so
    // "dup" texts inside its data are tried too. Sound programs hold few of
    // them; a hostile one packed with overlapping long entries would make
    // the walk quadratic, so the bytes decrypted are bounded by a multiple
    // of the private part and the walk ends there.
    std::size_t budget = 8 * priv.size() + (std::size_t{1} << 20);
    while (true) {
        const std::size_t dup = find(priv, "dup", pos);
        if (dup == std::string_view::npos) break;
        const Digits index = read_digits(priv, skip_space(priv, dup + 3));
        // An index above 32 bits is treated like a missing one: the walk goes on behind this
        // "dup".
        if (!index.value || *index.value > std::numeric_limits<std::uint32_t>::max()) {
            pos = std::max(index.end, dup + 3);
            continue;
        }
        const Digits length = read_digits(priv, skip_space(priv, index.end));
        if (!length.value) {
            pos = std::max(length.end, dup + 3);
            continue;
        }
        const std::size_t token = skip_space(priv, length.end);
        if (priv.size() - token < 2) break;
        const auto data = data_start(priv, token);
        if (!data) {
            // Resumes at the unknown word, not after it, so that a "dup" standing right there is
            // still found.
            pos = token;
            continue;
        }
        // A length beyond the remaining bytes ends the walk; the indexes found up to then are
        // kept.
        if (*length.value > priv.size() - *data) break;
        const auto n = static_cast<std::size_t>(*length.value);
        if (n > len_iv) {
            // For a private part of 50000 bytes the budget starts at 400000 + 1048576 bytes.
            // Entries no longer than their lead bytes are not decrypted and cost nothing.
            if (n > budget) break;
            budget -= n;
        }
        if (n > len_iv && has_seac_pair(decrypt(priv.subspan(*data, n), CHARSTRING_KEY), len_iv)) {
            found.insert(static_cast<std::uint32_t>(*index.value));
            // The entry is settled, so its data is stepped over as a whole.
            pos = *data + n;
            continue;
        }
        pos = length.end;
    }
    return found;
}

// Walks the entries of the form "/name length RD data". Widths are stored in charstring units,
// without the font matrix applied, and a name that occurs twice keeps its last width.
void read_widths(ByteSpan priv, std::uint32_t len_iv, const std::set<std::uint32_t>& seac_subrs,
                 std::map<std::string, double, std::less<>>& widths) {
    const std::size_t start = find(priv, "/CharStrings");
    if (start == std::string_view::npos) return;
    std::size_t pos = start;
    while (true) {
        const std::size_t slash = find(priv, "/", pos);
        if (slash == std::string_view::npos) return;
        // An "end" within the 20 bytes before a name marks the end of the glyph list. The window
        // never reaches back before pos, since the binary data of the previous glyph could spell
        // the same letters.
        const std::size_t window = std::max(pos, slash >= 20 ? slash - 20 : 0);
        if (view(priv.subspan(window, slash - window)).find("end") != std::string_view::npos &&
            !view(priv.subspan(slash)).starts_with("/CharStrings"))
            return;
        std::size_t name_end = slash + 1;
        while (name_end < priv.size() && !is_space(priv[name_end])) ++name_end;
        std::string_view name = view(priv.subspan(slash + 1, name_end - slash - 1));
        // The entry is still read under an empty name, so that its data is stepped over properly.
        if (!folivane_support::text::is_valid_utf8(name)) name = {};
        const Digits length = read_digits(priv, skip_space(priv, name_end));
        if (!length.value) {
            pos = std::max(length.end, slash + 1);
            continue;
        }
        const std::size_t token = skip_space(priv, length.end);
        const auto data = data_start(priv, token);
        // Also the way past the dictionary's own header: in "/CharStrings 120 dict" the number is
        // followed by "dict", so the search for the next slash resumes there.
        if (!data) {
            pos = token;
            continue;
        }
        if (*length.value > priv.size() - *data) return;
        const auto n = static_cast<std::size_t>(*length.value);
        // Set before the tests below, so that even a skipped entry is passed as a whole and a
        // slash byte in its data is not read as a name.
        pos = *data + n;
        // Without this test the subspan behind the lead bytes would start past the end of the
        // data.
        if (n <= len_iv) continue;
        const std::vector<std::uint8_t> plain = decrypt(priv.subspan(*data, n), CHARSTRING_KEY);
        // A composite or a charstring without a readable width gets no entry.
        if (auto width = charstring_width(std::span(plain).subspan(len_iv), seac_subrs))
            widths.insert_or_assign(std::string(name), *width);
    }
}

// The private part `extract_type1_glyph_names_to_charset` reads: 32 bytes
// probed, form feed and tab count as hexadecimal text, an odd digit kept.
std::vector<std::uint8_t> decrypt_eexec(ByteSpan section) {
    const std::size_t probe = std::min<std::size_t>(32, section.size());
    const bool hex = std::all_of(section.begin(), section.begin() + static_cast<std::ptrdiff_t>(probe),
                                 [](std::uint8_t b) { return is_hex_digit(b) || is_space(b); });
    std::vector<std::uint8_t> cipher = hex ? from_hex(section, true) : std::vector(section.begin(), section.end());
    // The four lead bytes must exist before they can be erased; a shorter section gives an empty
    // result.
    if (cipher.size() < 4) return {};
    std::vector<std::uint8_t> plain = decrypt(cipher, EEXEC_KEY);
    plain.erase(plain.begin(), plain.begin() + 4);
    return plain;
}

// The data of PFB segments joined, from offset 0 until a header that is not
// one or the end segment.
std::vector<std::uint8_t> join_pfb(ByteSpan program) {
    std::vector<std::uint8_t> out;
    std::size_t pos = 0;
    while (program.size() - pos >= 6 && program[pos] == 0x80 && program[pos + 1] != 3) {
        const std::size_t available = program.size() - pos - 6;
        // A length beyond the end is cut to what is there, so a truncated program still yields the
        // names it holds; split_program refuses a binary segment like that.
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(le32(program, pos + 2), available));
        out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(pos + 6),
                   program.begin() + static_cast<std::ptrdiff_t>(pos + 6 + n));
        pos += 6 + n;
    }
    return out;
}

}  // namespace type1_reader_impl
}  // namespace

// The four lead bytes remain at the front of the result, and the caller has to drop them.
std::vector<std::uint8_t> type1_binary_eexec_decrypt(std::span<const std::uint8_t> cipher) {
    return type1_reader_impl::decrypt(cipher, type1_reader_impl::EEXEC_KEY);
}

// The result is four bytes longer than the input, and decrypting it gives AA 00 00 00 followed by
// the input.
std::vector<std::uint8_t> type1_binary_eexec_encrypt(std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> out(plain.size() + 4);
    std::uint32_t r = type1_reader_impl::EEXEC_KEY;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The first cipher byte is 0xAA ^ 0xD9 = 0x73, the letter s. As that is no hexadecimal
        // digit, the probes in this reader take the section as binary.
        const std::uint8_t p = i == 0 ? 0xAA : i < 4 ? 0x00 : plain[i - 4];
        const auto c = static_cast<std::uint8_t>(p ^ (r >> 8));
        out[i] = c;
        // Must stay the same step as in decrypt, fed with the cipher byte.
        r = ((c + r) * 52845u + 22719u) & 0xFFFFu;
    }
    return out;
}

// No result means only that the program could not be split; keys that are missing inside it leave
// their defaults or empty maps.
std::optional<Type1Parsed> parse_type1_program(std::span<const std::uint8_t> program) {
    using namespace type1_reader_impl;
    const auto split = split_program(program);
    if (!split) return std::nullopt;
    Type1Parsed parsed;
    const std::string_view clear = view(split->clear);
    // The matrix and the encoding name are looked up only in valid UTF-8, while the encoding
    // entries are read from the raw bytes in either case.
    const bool clear_is_utf8 = folivane_support::text::is_valid_utf8(clear);
    if (clear_is_utf8) parsed.font_matrix_scale = font_matrix_scale(clear);
    parsed.encoding = parse_type1_encoding(split->clear);
    if (clear_is_utf8) parsed.encoding_name = encoding_name(clear);

    const std::vector<std::uint8_t> priv_bytes = eexec_decrypt(split->section);
    const ByteSpan priv(priv_bytes);
    // Needed before any charstring is read, since it says how many decrypted bytes to drop from
    // each.
    const std::uint32_t len_iv = len_iv_of(split->clear, clear_is_utf8, priv);
    std::size_t charstrings = find(priv, "/CharStrings");
    if (charstrings == std::string_view::npos) charstrings = priv.size();
    // Only the part before the glyph data is searched. Entries found here replace those of the
    // clear text for the same code.
    for (auto& [code, name] : parse_type1_encoding(priv.first(charstrings)))
        parsed.encoding.insert_or_assign(code, name);
    // The subroutines are screened first, because reading a width needs to know which calls lead
    // to a composite.
    read_widths(priv, len_iv, seac_subroutines(priv, len_iv), parsed.widths);
    return parsed;
}

// Expects decrypted bytes and joins the names as in "/A/B/space". No result stands for either no
// /CharStrings or no usable name, which lets the caller go on and try the encrypted part.
std::optional<std::string> extract_glyph_names_from_charstrings(std::span<const std::uint8_t> priv) {
    using namespace type1_reader_impl;
    const std::size_t start = find(priv, "/CharStrings");
    if (start == std::string_view::npos) return std::nullopt;
    std::string text;
    std::size_t pos = start;
    // Keeps a longer word that merely begins with "end" from closing the list.
    const auto ends_word = [&](std::size_t at) { return at >= priv.size() || priv[at] == 0 || is_space(priv[at]); };
    while (pos < priv.size()) {
        if (priv[pos] == '/') {
            std::size_t end = pos + 1;
            while (end < priv.size() && !is_space(priv[end]) && priv[end] != '/') ++end;
            const std::string_view name = view(priv.subspan(pos + 1, end - pos - 1));
            if (name == "end") break;
            // These are keys and not glyphs. The first name met is /CharStrings itself, whose
            // entry count must not be taken for a data length.
            if (name == "FontName" || name == "Encoding" || name == "CharStrings" ||
                !folivane_support::text::is_valid_utf8(name)) {
                pos = end;
                continue;
            }
            const bool printable = std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
            // A name left out here, .notdef included, still has its length read below, so its data
            // is stepped over.
            if (name != ".notdef" && !name.empty() && printable) {
                text += '/';
                text += name;
            }
            const Digits length = read_digits(priv, skip_space(priv, end));
            // A name without a length stays in the list, and the walk goes on from where the
            // digits should have been.
            if (!length.value) {
                pos = length.end;
                continue;
            }
            std::size_t at = skip_space(priv, length.end);
            if (priv.size() - at >= 2) {
                const std::string_view token = view(priv.subspan(at, 2));
                if (token == "RD" || token == "-|") at += 2;
            }
            // One separator byte stands between the token and the data; skipping more could eat
            // into the data.
            if (at < priv.size()) ++at;
            // A length that runs past the end moves to the end and finishes the loop, keeping the
            // names found so far.
            pos = *length.value > priv.size() - at ? priv.size() : at + static_cast<std::size_t>(*length.value);
            continue;
        }
        const std::string_view rest = view(priv.subspan(pos));
        // Tested only between entries, because the data of an entry is jumped over and cannot end
        // the list by chance.
        if ((rest.starts_with("end") && ends_word(pos + 3)) || rest.starts_with("readonly")) break;
        ++pos;
    }
    if (text.empty()) return std::nullopt;
    return text;
}

// Hands the program to the compliance check, so both sides reach the same verdict.
bool type1_charstrings_read_through(std::span<const std::uint8_t> program) {
    return pdf_compliance::check::type1_charstrings_read_through(program);
}

// Tries three forms in turn: PFB segments are joined first, then the bytes are searched as plain
// text, and only when that gives no names is the part after "eexec" decrypted. An empty text means
// that nothing was found.
std::string extract_type1_glyph_names_to_charset(std::span<const std::uint8_t> program) {
    using namespace type1_reader_impl;
    std::vector<std::uint8_t> joined;
    ByteSpan bytes = program;
    if (!program.empty() && program[0] == 0x80) {
        if (program.size() < 6) return {};
        // Joining removes the segment headers, so the encrypted data directly follows the clear
        // text. The vector has to live as long as bytes, which points into it.
        joined = join_pfb(program);
        bytes = joined;
    }
    if (auto names = extract_glyph_names_from_charstrings(bytes)) return std::move(*names);
    const std::size_t keyword = find(bytes, "eexec");
    if (keyword == std::string_view::npos) return {};
    const std::size_t at = skip_space(bytes, keyword + 5);
    // Nothing but white space after the keyword leaves no section to decrypt.
    if (at >= bytes.size()) return {};
    const std::vector<std::uint8_t> priv = decrypt_eexec(bytes.subspan(at));
    if (priv.empty()) return {};
    return extract_glyph_names_from_charstrings(priv).value_or(std::string{});
}

}  // namespace pdf_manip::pdfa_fonts
