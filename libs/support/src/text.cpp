/*
 * Encodes, checks, repairs and trims UTF-8, and offers a few ASCII helpers that ignore the locale.
 * The decoder, the validator and the lossy reader accept the same sequences: overlong forms,
 * surrogates and values above U+10FFFF are refused in each. They differ in what follows an error:
 * one byte skipped, a plain false, or a replacement character. The trimming functions build on the
 * decoder and return views into the caller's bytes.
 */
#include "folivane_support/text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

namespace folivane_support::text {

// Does not check its argument: the caller must keep out surrogates and values above U+10FFFF.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC becomes E2 82 AC: the top four bits, then two groups of six.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The view must not be empty. A failure removes exactly one byte, so a caller's loop still moves
// forward and can pick up the next good character.
std::optional<char32_t> next_utf8(std::string_view& rest) {
    const auto b0 = static_cast<unsigned char>(rest[0]);
    std::size_t len = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        rest.remove_prefix(1);
        return b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        len = 2;
        c = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0Fu;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07u;
    } else {
        rest.remove_prefix(1);
        return std::nullopt;
    }
    if (rest.size() < len) {
        rest.remove_prefix(1);
        return std::nullopt;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(rest[i]);
        if ((b & 0xC0u) != 0x80u) {
            rest.remove_prefix(1);
            return std::nullopt;
        }
        c = (c << 6) | (b & 0x3Fu);
    }
    // Catches what the lead byte lets through: E0 80 80 decodes to 0, which is overlong, and ED A0
    // 80 to the surrogate D800.
    const bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        rest.remove_prefix(1);
        return std::nullopt;
    }
    rest.remove_prefix(len);
    return c;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII, most of an XML packet, eight bytes at a time.
        if (std::uint64_t w = 0; bytes.size() - i >= sizeof w) {
            std::memcpy(&w, bytes.data() + i, sizeof w);
            // A set top bit in any of the eight bytes means non-ASCII; the test does not depend on
            // byte order.
            if ((w & 0x8080808080808080ull) == 0) {
                i += sizeof w;
                continue;
            }
        }
        const auto c = static_cast<std::uint8_t>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        // Limits for the second byte rule out bad values without decoding: after E0 it starts at
        // A0 (no overlong form), after ED it ends at 9F (no surrogate), and F0 and F4 are narrowed
        // likewise.
        std::uint8_t lo = 0x80;
        std::uint8_t hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Since i is below the size, the subtraction cannot wrap, and the reads below stay within
        // the bytes.
        if (bytes.size() - i - 1 < n) return false;
        const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
        if (second < lo || second > hi) return false;
        for (std::size_t k = 2; k <= n; ++k)
            if ((static_cast<std::uint8_t>(bytes[i + k]) & 0xC0) != 0x80) return false;
        i += n + 1;
    }
    return true;
}

// Puts one U+FFFD in place of each broken sequence, not of each byte: E2 82 41 gives one U+FFFD
// and then "A". A sequence cut off by the end of the input also gives one.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < bytes.size()) {
        const unsigned char b = at(i);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        }
        // Starts at 1 so that a byte that cannot lead a sequence is still consumed; otherwise the
        // outer loop would not advance.
        std::size_t k = 1;
        if (len != 0) {
            for (; k < len && i + k < bytes.size(); ++k) {
                const unsigned char c = at(i + k);
                const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
                if (!ok) break;
            }
        }
        if (len != 0 && k == len) {
            out.append(bytes.substr(i, len));
        } else {
            append_utf8(out, 0xFFFD);
        }
        i += k;
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Folds only A to Z; other bytes, including those of non-ASCII letters, must be equal.
bool ascii_eq_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string debug_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out.push_back(ch);
        }
    }
    out.push_back('"');
    return out;
}

std::string_view trim_start_unicode_ws(std::string_view text) {
    while (!text.empty()) {
        std::string_view rest = text;
        const auto c = next_utf8(rest);
        // An undecodable byte ends the trimming and stays in the text.
        if (!c || !is_white_space(*c)) break;
        text = rest;
    }
    return text;
}

std::string_view trim_end_unicode_ws(std::string_view text) {
    while (!text.empty()) {
        // The last character starts at the last byte that is not a continuation byte.
        std::size_t start = text.size() - 1;
        // Goes back three bytes at most, the longest run of continuation bytes in one character;
        // for U+3000, E3 80 80, it stops at E3.
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::string_view last = text.substr(start);
        const auto c = next_utf8(last);
        // The decoded character must reach the end of the text. In 20 80 the space decodes but
        // leaves 80 over; without this test that stray byte would be cut off with it.
        if (!c || !last.empty() || !is_white_space(*c)) break;
        text = text.substr(0, start);
    }
    return text;
}

std::string_view trim_unicode_ws(std::string_view text) { return trim_end_unicode_ws(trim_start_unicode_ws(text)); }

}  // namespace folivane_support::text
