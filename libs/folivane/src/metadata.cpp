/*
 * Splits a keyword string into trimmed entries and reads text values from a dictionary of the
 * writable model. Trimming works on UTF-8 code points from both ends, so white space of several
 * bytes goes too. A missing or unreadable value gives an empty optional, not an error.
 */
#include "folivane/metadata.hpp"

#include <cstdint>

#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_support/text.hpp"

namespace folivane::metadata {

namespace {

bool is_unicode_space(char32_t c) { return folivane_support::text::is_white_space(c); }

// The code point starting at `at` and its length; invalid bytes count as one
// byte that is no space.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t at) {
    const auto b0 = static_cast<std::uint8_t>(s[at]);
    // The top bits of the first byte give the length: 0xC2 gives 2 and 0xE3 gives 3. A stray
    // continuation byte gives 0.
    std::size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || at + n > s.size()) return {0xFFFD, 1};
    // The mask keeps the lead byte's payload: for n = 3 it is 0x0F, so E3 80 80 starts as 3 and
    // ends as 0x3000.
    char32_t c = n == 1 ? b0 : b0 & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<std::uint8_t>(s[at + k]);
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
        c = (c << 6) | (b & 0x3F);
    }
    return {c, n};
}

std::string_view trim(std::string_view s) {
    while (!s.empty()) {
        const auto [c, n] = decode_at(s, 0);
        if (!is_unicode_space(c)) break;
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        // Step back to the start of the last code point.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
        const auto [c, n] = decode_at(s, start);
        // Without the length test, a space followed by a stray continuation byte would decode as
        // the space, and the stray byte would be cut instead.
        if (start + n != s.size() || !is_unicode_space(c)) break;
        s.remove_suffix(n);
    }
    return s;
}

}  // namespace

std::vector<std::string> parse_keywords(std::string_view keywords) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = keywords.find(',', start);
        const std::string_view piece =
            trim(keywords.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // Empty pieces are dropped, so "alpha, beta,,  gamma ," gives three entries.
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

namespace read_info_dates {

// Returns the text undecoded as a date: "D:20200101000000Z" stays as it is.
std::optional<std::string> read_string(const folivane_objkit::document::Document& model,
                                       const folivane_objkit::object::Dictionary& dict, std::string_view key) {
    const auto* value = dict.find(key);
    if (!value) return std::nullopt;
    const auto resolved = model.dereference(*value);
    if (!resolved) return std::nullopt;
    auto text = folivane_objkit::common_data_structures::decode_text_string(*resolved->second);
    if (!text) return std::nullopt;
    return std::move(*text);
}

}  // namespace read_info_dates

}  // namespace folivane::metadata
