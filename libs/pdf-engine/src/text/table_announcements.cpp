/*
 * Tells from the first two words of a text whether it opens like a table or figure caption, as
 * "Table 3:" or "Fig. S2" do. The first must be a known label word in either case, and the second,
 * freed of closing punctuation, must pass as an identifier.
 */
#include "pdf_engine/text/table_announcements.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "folivane_support/text.hpp"
#include "pdf_engine/text/roman_numerals.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::tables {

namespace {

namespace chars = pdf_engine::text::chars;

std::string_view strip_trailing(std::string_view word, std::string_view set) {
    while (!word.empty() && set.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
    return word;
}

}  // namespace

bool identifier_of_a_table(std::string_view word) {
    if (word.empty()) return false;
    // A leading digit is enough, so "3a" and "2.1" pass.
    if (word[0] >= '0' && word[0] <= '9') return true;
    if ((word[0] == 'S' || word[0] == 's') && word.size() > 1 &&
        std::all_of(word.begin() + 1, word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return true;
    if (!std::ranges::all_of(word, [](char c) { return c >= 'A' && c <= 'Z'; })) return false;
    // Roman table numbers stop at L: longer capital words are more often
    // abbreviations than numerals.
    const auto v = lists::roman_value(word);
    // "IV" is 4 and passes, while "LX" is 60 and does not.
    return v && *v >= 1 && *v <= 50;
}

bool announces_a_table(std::string_view text) {
    const std::vector<std::string_view> words = chars::words(text);
    if (words.empty()) return false;
    // Only colons go, so "Fig.:" becomes "Fig." and keeps the full stop the list below knows.
    const std::string_view first = strip_trailing(words[0], ":");
    if (first.empty()) return false;
    const std::string lowered = folivane_support::text::ascii_lower(first);
    if (lowered != "fig" && lowered != "fig." && lowered != "table" && lowered != "figure") return false;
    if (words.size() < 2) return false;
    return identifier_of_a_table(strip_trailing(words[1], ":,."));
}

}  // namespace pdf_engine::tables
