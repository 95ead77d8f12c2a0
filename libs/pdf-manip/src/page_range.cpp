/*
 * Turns text such as "3" or " 2 - 5 " into an inclusive range of page numbers counted from 1. The
 * text is trimmed, split at its first dash, and each side is trimmed and parsed by itself;
 * failures come back as a message quoting the text. The document's page count plays no part here,
 * so a caller has to check the upper end.
 */
#include "pdf_manip/page_range.hpp"

#include <fmt/format.h>
#include "folivane_support/text.hpp"

namespace pdf_manip::page_range {

namespace {

bool is_white_space(char32_t c) { return folivane_support::text::is_white_space(c); }

// The code point that starts at `i` and its length; none for bytes that do
// not start a well-formed sequence (they are never white space).
std::optional<std::pair<char32_t, std::size_t>> decode_at(std::string_view s, std::size_t i) {
    // `i` must lie inside `s`; both loops of the trimming make sure of that.
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return std::pair{char32_t{b}, std::size_t{1}};
    std::size_t len = 0;
    char32_t c = 0;
    if ((b & 0xE0) == 0xC0) {
        len = 2;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        c = b & 0x07;
    } else {
        return std::nullopt;
    }
    if (i + len > s.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
        const auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: E3 80 80 starts as 0x03, becomes 0xC0 and ends as
        // 0x3000, the ideographic space.
        c = (c << 6) | (cb & 0x3F);
    }
    return std::pair{c, len};
}

}  // namespace

// The result is a view into the caller's text, valid only as long as that text is.
std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto cp = decode_at(text, begin);
        if (!cp || !is_white_space(cp->first)) break;
        begin += cp->second;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        auto cp = decode_at(text, start);
        // The code point must end exactly at `end`. In "a", space, 0x80 the step back lands on the
        // space, which ends one byte short, so nothing is trimmed.
        if (!cp || start + cp->second != end || !is_white_space(cp->first)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::uint32_t> parse_page_number(std::string_view text) {
    // One plus sign is accepted, so "+7" gives 7, while "+" alone gives none. Zero passes here and
    // is refused by the range parser.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps the 64-bit value from overflowing, however long the
        // text.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::expected<PageRange, std::string> parse_page_range(std::string_view text) {
    const std::string_view t = trim_unicode_space(text);
    // Only the first dash splits: "1-2-3" leaves "2-3" on the right, which fails as a number.
    const std::size_t dash = t.find('-');
    if (dash == std::string_view::npos) {
        auto n = parse_page_number(t);
        if (!n || *n == 0) return std::unexpected(fmt::format("Invalid page number: {}", t));
        return PageRange{*n, *n};
    }
    const std::string_view left = t.substr(0, dash);
    const std::string_view right = t.substr(dash + 1);
    auto start = parse_page_number(trim_unicode_space(left));
    if (!start) return std::unexpected(fmt::format("Invalid page number in range: {}", left));
    auto end = parse_page_number(trim_unicode_space(right));
    if (!end) return std::unexpected(fmt::format("Invalid page number in range: {}", right));
    // A start of at least 1 that does not exceed the end rules out a zero end too. "5-5" is valid,
    // "5-3" is not.
    if (*start == 0 || *start > *end) return std::unexpected(fmt::format("Invalid page range: {}", t));
    return PageRange{*start, *end};
}

}  // namespace pdf_manip::page_range
