#include "text/char_props.hpp"

#include <unicode/uchar.h>

#include <cstdint>
#include <cstring>

#include "folivane_support/text.hpp"

namespace pdf_engine::text::chars {

// Functions marked hot run for every glyph or operator shown: the linker puts
// them side by side, so the path stays in the instruction cache.
[[gnu::hot]] Decoded decode_at(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) return {b0, 1};
    std::size_t len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return {0xFFFD, 1};
    }
    if (pos + len > text.size()) return {0xFFFD, 1};
    for (std::size_t i = 1; i < len; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, 1};
    return {c, len};
}

std::vector<char32_t> decode(std::string_view text) {
    // Sized up front: every character takes at least one byte, and the
    // ASCII bytes (most of any text) are stored without a call.
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out.push_back(b);
            ++pos;
            continue;
        }
        const Decoded d = decode_at(text, pos);
        out.push_back(d.c);
        pos += d.len;
    }
    return out;
}

std::size_t count(std::string_view text) {
    // Eight ASCII bytes are eight characters: they are counted a word at a
    // time from an ASCII byte on (a word that starts with any other byte is
    // never all ASCII), anything else is decoded.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    const auto continues = [&](std::size_t i) { return i < size && (p[i] & 0xC0) == 0x80; };
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < size;) {
        const unsigned char b0 = p[pos];
        if (b0 < 0x80) {
            if (pos + 8 <= size) {
                std::uint64_t w;
                std::memcpy(&w, p + pos, 8);
                if ((w & 0x8080808080808080ULL) == 0) {
                    n += 8;
                    pos += 8;
                    continue;
                }
            }
            ++pos;
        } else if (b0 >= 0xE1 && b0 <= 0xEF && b0 != 0xED && continues(pos + 1) && continues(pos + 2)) {
            // Three bytes with these leads are neither overlong (E0) nor
            // surrogates (ED), so they need no decoding: CJK text is made of
            // them, and so is a page whose glyphs all read as U+FFFD.
            pos += 3;
        } else if (b0 >= 0xC2 && b0 <= 0xDF && continues(pos + 1)) {
            // Two bytes from C2 on are never overlong.
            pos += 2;
        } else {
            pos += decode_at(text, pos).len;
        }
        ++n;
    }
    return n;
}

[[gnu::hot]] Last last_of(std::string_view text) {
    // Step back over continuation bytes (at most three) and check that the
    // character found really ends at the end of the text.
    std::size_t start = text.size() - 1;
    for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++k) --start;
    const Decoded d = decode_at(text, start);
    if (start + d.len == text.size()) return {d.c, start};
    return {0xFFFD, text.size() - 1};
}

void append(std::string& out, char32_t c) { folivane_support::text::append_utf8(out, c); }

std::string encode(const std::vector<char32_t>& cs) {
    std::string out;
    out.reserve(cs.size());
    for (char32_t c : cs) append(out, c);
    return out;
}

bool is_whitespace(char32_t c) {
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}
[[gnu::hot]] bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return u_isUAlphabetic(static_cast<UChar32>(c));
}
bool is_uppercase(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return u_isUUppercase(static_cast<UChar32>(c));
}
bool is_lowercase(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    return u_isULowercase(static_cast<UChar32>(c));
}
bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    const auto t = u_charType(static_cast<UChar32>(c));
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}
bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

namespace {

// An ASCII byte that is no white space: a character of its own, which
// neither trim steps over.
bool ascii_ink(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x80 && b != 0x20 && !(b >= 0x09 && b <= 0x0D);
}

}  // namespace

std::string_view trim_start(std::string_view text) {
    // Most texts start with an ASCII letter: nothing to trim, nothing to decode.
    if (!text.empty() && ascii_ink(text.front())) return text;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded d = decode_at(text, pos);
        if (!is_whitespace(d.c)) break;
        pos += d.len;
    }
    return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
    // An ASCII byte is never part of another character, so a last one that
    // is ink ends the text trimmed.
    if (!text.empty() && ascii_ink(text.back())) return text;
    while (!text.empty()) {
        const Last l = last_of(text);
        if (!is_whitespace(l.c)) break;
        text = text.substr(0, l.pos);
    }
    return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (pos < text.size()) {
        const Decoded d = decode_at(text, pos);
        if (is_whitespace(d.c)) {
            if (in_word) out.push_back(text.substr(word_start, pos - word_start));
            in_word = false;
        } else if (!in_word) {
            in_word = true;
            word_start = pos;
        }
        pos += d.len;
    }
    if (in_word) out.push_back(text.substr(word_start));
    return out;
}

}  // namespace pdf_engine::text::chars
