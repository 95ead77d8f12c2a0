// Character helpers shared by the page segmentation files: UTF-8 decoding,
// the Unicode White_Space set, trimming and a few properties.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_engine/text/span.hpp"
#include "text/total_order.hpp"

namespace pdf_engine::text::layout_detail {

inline constexpr double INF = std::numeric_limits<double>::infinity();
// Keeps a divisor or a limit above zero.
inline constexpr double TINY = std::numeric_limits<double>::min();

// One decoded character and the byte offset where it starts.
struct Char {
    char32_t c;
    std::size_t at;
};

// Decodes UTF-8; a malformed byte reads as U+FFFD and takes one byte.
std::vector<Char> decode(std::string_view s);
std::u32string chars_of(std::string_view s);
// The characters of s, as char_count does it, however long s is.
std::size_t char_count_of_any(std::string_view s);
// The segmentation counts the characters of every span of a region again
// and again, most of them short ASCII words: those are their bytes, counted
// here without a call.
// Whether a text is ASCII is read from two overlapping loads of its first
// and last bytes (eight or four of each) instead of byte by byte.
inline std::size_t char_count(std::string_view s) {
    const std::size_t n = s.size();
    if (n <= 16) {
        const char* p = s.data();
        std::uint64_t bits = 0;
        if (n >= 8) {
            std::uint64_t a;
            std::uint64_t b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + n - 8, 8);
            bits = a | b;
        } else if (n >= 4) {
            std::uint32_t a;
            std::uint32_t b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            bits = a | b;
        } else {
            for (std::size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
        }
        if ((bits & 0x8080808080808080ULL) == 0) return n;
    }
    return char_count_of_any(s);
}

bool is_white_space_beyond_ascii(char32_t c);
inline bool is_white_space(char32_t c) {
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return is_white_space_beyond_ascii(c);
}
bool is_alphabetic(char32_t c);
// The alphabetic characters of s, decoded as decode() does, without
// building the list of characters.
std::size_t letters(std::string_view s);
bool is_alphanumeric(char32_t c);
bool is_lowercase(char32_t c);
bool is_uppercase(char32_t c);

std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Whether trim(s) holds at most `limit` characters. The margin column
// search asks it of nearly every span: a text of at most `limit` bytes holds
// no more characters, and one that starts and ends in ASCII ink (most
// words) is its own trim.
inline bool trimmed_chars_at_most(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return true;
    const auto first = static_cast<unsigned char>(s.front());
    const auto last = static_cast<unsigned char>(s.back());
    if (first < 0x80 && !is_white_space(first) && last < 0x80 && !is_white_space(last)) return char_count(s) <= limit;
    return char_count(trim(s)) <= limit;
}
// Characters that are not White_Space.
std::size_t inked(std::string_view s);
// inked_up_to and has_ink over the whole of s, whatever its bytes.
std::size_t inked_up_to_of_any(std::string_view s, std::size_t limit);
bool has_ink_of_any(std::string_view s);
// inked(s), counted no further than `limit`: min(inked(s), limit). Asked
// of nearly every span by the segmentation: the ASCII bytes before the
// limit is reached are read here, anything else by the full count.
inline std::size_t inked_up_to(std::string_view s, std::size_t limit) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size() && n < limit; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x80) return inked_up_to_of_any(s, limit);
        if (!is_white_space(b)) ++n;
    }
    return n;
}
// A first byte that is ASCII ink (most spans) answers at once.
inline bool has_ink(std::string_view s) {
    if (!s.empty()) {
        const auto b = static_cast<unsigned char>(s.front());
        if (b < 0x80 && !is_white_space(b)) return true;
    }
    return has_ink_of_any(s);
}

// Rust's f64::max / f64::min: a NaN operand loses. The segmentation asks
// them of every span many times over, so they test for NaN once: with `a` a
// number, a NaN `b` fails the comparison and `a` is kept, as it should be,
// and the comparison is the one a single maxsd or minsd makes.
inline double fmax2(double a, double b) {
    if (std::isnan(a)) return b;
    return b > a ? b : a;
}
inline double fmin2(double a, double b) {
    if (std::isnan(a)) return b;
    return b < a ? b : a;
}

// The highest and lowest baseline of a band's spans (any band form whose
// spans have a `y`); NaN baselines never win, an empty band gives -inf / +inf.
template <class Band>
double highest_baseline(const Band& band) {
    double y = -INFINITY;
    for (const auto& s : band.spans) y = fmax2(y, s.y);
    return y;
}
template <class Band>
double lowest_baseline(const Band& band) {
    double y = INFINITY;
    for (const auto& s : band.spans) y = fmin2(y, s.y);
    return y;
}

// Strict orders for sorting numbers that may be NaN (NaN sorts last), so
// the sort stays well defined.
using pdf_engine::text::less_nan_last;
inline bool greater_nan_last(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a > b;
}

inline bool x_less(const TextSpan& a, const TextSpan& b) { return less_nan_last(a.x, b.x); }

// std::stable_sort's order without its temporary buffer for the short lists
// the segmentation sorts most (a band, a line's spans): a stable sort's
// result is fixed by the order alone, so insertion sort gives the same.
// Input that is already in order is left as it is.
template <class It, class Less>
void sort_stable(It first, It last, Less less) {
    const auto n = std::distance(first, last);
    if (n < 2) return;
    if (n > 24) {
        if (!std::is_sorted(first, last, less)) std::stable_sort(first, last, less);
        return;
    }
    for (It i = std::next(first); i != last; ++i) {
        if (!less(*i, *std::prev(i))) continue;
        auto value = std::move(*i);
        It j = i;
        do {
            *j = std::move(*std::prev(j));
            --j;
        } while (j != first && less(value, *std::prev(j)));
        *j = std::move(value);
    }
}

// Whether every byte is ASCII; eight bytes are tested at a time.
inline bool ascii_only(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ULL) return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

// TextSpan::right with a shortcut for the common case: upright text whose
// width already covers the per-character estimate (the byte count bounds the
// character count from above) ends at x + width without measuring angles or
// counting characters. Trailing spaces count for nothing, as there.
inline double right_of(const TextSpan& s) {
    const bool upright = !s.transform || ((*s.transform)[1] == 0.0 && (*s.transform)[0] > 0.0);
    if (upright && s.font_size >= 0.0) {
        std::size_t nbytes = s.text.size();
        while (nbytes > 1 && s.text[nbytes - 1] == ' ') --nbytes;
        const double bytes = static_cast<double>(nbytes == 0 ? 1 : nbytes);
        if (s.width >= 0.5 * s.font_size * bytes) return s.x + s.width;
        // ASCII text: the byte count is the character count.
        if (ascii_only(s.text)) {
            const double estimate = 0.5 * s.font_size * bytes;
            return std::isnan(s.width) ? s.x + estimate : s.x + (s.width < estimate ? estimate : s.width);
        }
    }
    return s.right();
}

// x + width when width > 0, else TextSpan::right.
inline double measured_right(const TextSpan& s) { return s.width > 0.0 ? s.x + s.width : right_of(s); }

// Baseline direction of a span: (a, b) of its transform normalised, (1, 0)
// without one or for a degenerate one.
struct Dir {
    double x;
    double y;
};
Dir direction_of(const TextSpan& s);

// Copies the per-character lists of a span that run parallel to its
// character boxes: each list whose length equals `count` is cut to [from, to),
// any other is emptied.
void cut_parallel_lists(const TextSpan& src, TextSpan& dst, std::size_t count, std::size_t from, std::size_t to);

}  // namespace pdf_engine::text::layout_detail
