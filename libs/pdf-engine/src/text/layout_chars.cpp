/*
 * Reads UTF-8 text character by character for the layout code. The scanning loops settle bytes
 * below 0x80 on the spot and pass the rest to chars::decode_at, stepping on by the length it
 * reports. The trim functions return views into the caller's text, which must outlive them.
 * cut_parallel_lists does the matching job for the per-character lists of a span.
 */
#include "layout_chars.hpp"

#include <limits>

#include "text/char_props.hpp"

namespace pdf_engine::text::layout_detail {

// Pairs each character with the byte offset where it starts, so a caller can cut the original text
// there: "aéb" gives offsets 0, 1 and 3.
std::vector<Char> decode(std::string_view s) {
    std::vector<Char> out;
    // The byte count is an upper bound on the characters, so the list never has to grow.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back({b, i});
            ++i;
            continue;
        }
        const auto d = chars::decode_at(s, i);
        out.push_back({d.c, i});
        i += d.len;
    }
    return out;
}

std::size_t letters(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            // The ASCII letters, as is_alphabetic reads them, without a call.
            if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) ++n;
            ++i;
            continue;
        }
        const auto d = chars::decode_at(s, i);
        if (is_alphabetic(d.c)) ++n;
        i += d.len;
    }
    return n;
}

std::u32string chars_of(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        const auto d = chars::decode_at(s, i);
        out.push_back(d.c);
        i += d.len;
    }
    return out;
}

std::size_t char_count_of_any(std::string_view s) { return chars::count(s); }

bool is_white_space_beyond_ascii(char32_t c) { return chars::is_whitespace(c); }
bool is_alphabetic(char32_t c) { return chars::is_alphabetic(c); }
bool is_alphanumeric(char32_t c) { return chars::is_alphanumeric(c); }
bool is_lowercase(char32_t c) { return chars::is_lowercase(c); }
bool is_uppercase(char32_t c) { return chars::is_uppercase(c); }

std::string_view trim_start(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (!is_white_space(b)) return s.substr(i);
            ++i;
            continue;
        }
        const auto d = chars::decode_at(s, i);
        if (!is_white_space(d.c)) return s.substr(i);
        i += d.len;
    }
    // Text that is all white space gives an empty view at the end of s, still pointing into the
    // same text.
    return s.substr(s.size());
}

std::string_view trim_end(std::string_view s) {
    // Fast path: an ASCII last byte decides at once.
    while (!s.empty()) {
        const auto b = static_cast<unsigned char>(s.back());
        // A byte from 0x80 up may be the tail of a longer character and can't be judged alone, so
        // the rest goes to the full trim. White space already cut here stays cut.
        if (b >= 0x80) return chars::trim_end(s);
        if (!is_white_space(b)) return s;
        s.remove_suffix(1);
    }
    return s;
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

// Counts characters that aren't white space and stops once limit is reached, so the result is the
// smaller of the two: "a b c" with a limit of 2 returns 2 without reading the c. A limit of 0
// returns 0.
std::size_t inked_up_to_of_any(std::string_view s, std::size_t limit) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size() && n < limit;) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (!is_white_space(b)) ++n;
            ++i;
            continue;
        }
        const auto d = chars::decode_at(s, i);
        if (!is_white_space(d.c)) ++n;
        i += d.len;
    }
    return n;
}

// No text can reach this limit, so the count runs to the end.
std::size_t inked(std::string_view s) { return inked_up_to_of_any(s, std::numeric_limits<std::size_t>::max()); }

// Gives the same answer as inked(s) > 0, but leaves at the first visible character.
bool has_ink_of_any(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (!is_white_space(b)) return true;
            ++i;
            continue;
        }
        const auto d = chars::decode_at(s, i);
        if (!is_white_space(d.c)) return true;
        i += d.len;
    }
    return false;
}

Dir direction_of(const TextSpan& s) {
    const auto d = baseline_direction(s);
    return {d[0], d[1]};
}

// Copies entries from up to, but not including, to: with count 5, from 1 and to 3, entries 1 and
// 2. A list whose length isn't count can't be matched to the characters, so its copy is left empty
// while the others are still cut. The text, position and width of dst are left to the caller.
void cut_parallel_lists(const TextSpan& src, TextSpan& dst, std::size_t count, std::size_t from, std::size_t to) {
    auto cut = [&](const auto& list, auto& out) {
        // Clearing first drops what dst held before, even when nothing is copied. It also means
        // src and dst must be different spans, or the source would be emptied before it is read.
        out.clear();
        if (list.size() == count && from <= to && to <= list.size())
            out.assign(list.begin() + static_cast<std::ptrdiff_t>(from),
                       list.begin() + static_cast<std::ptrdiff_t>(to));
    };
    cut(src.char_bounds, dst.char_bounds);
    cut(src.ink_bounds, dst.ink_bounds);
    cut(src.advances, dst.advances);
    cut(src.bounds_sources, dst.bounds_sources);
}

}  // namespace pdf_engine::text::layout_detail
