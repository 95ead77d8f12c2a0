/*
 * Compiles a search query into one RE2 pattern and returns the places where it matches as
 * half-open byte ranges of the searched text. A matcher is built first, and its errors surface
 * there. Searching then runs in layers: a plain scan, an optional second scan over a reading-order
 * copy with hits mapped back, and last the whole-word filter. Right-to-left literal queries are
 * handled in the pattern, by an alternation of both orders.
 */
#include "pdf_redact/search_redact.hpp"

#include <re2/re2.h>

#include <algorithm>

#include <unicode/uchar.h>

#include <optional>

#include "folivane_support/bidi.hpp"
#include "folivane_support/text.hpp"

namespace pdf_redact::search_redact {

namespace {

// The code point of the UTF-8 character that ends at `end`, or starts at
// `start`; none at the text's ends.
std::optional<char32_t> char_before(std::string_view text, std::size_t end) {
    if (end == 0 || end > text.size()) return std::nullopt;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte: with "é" as C3 A9 and
    // end 2, start goes from 1 to 0.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::string_view rest = text.substr(start, end - start);
    return folivane_support::text::next_utf8(rest);
}

std::optional<char32_t> char_at(std::string_view text, std::size_t start) {
    if (start >= text.size()) return std::nullopt;
    std::size_t end = start + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    std::string_view rest = text.substr(start, end - start);
    return folivane_support::text::next_utf8(rest);
}

// A missing neighbour counts as a non-word character, so the text's ends are word boundaries.
bool word_char(std::optional<char32_t> c) { return c && (*c == U'_' || u_isalnum(static_cast<UChar32>(*c))); }

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The literal query's pattern, without the case flag.
std::string literal_pattern(std::string_view query) {
    // Runs of white space become one \s* and the rest is quoted: "a.b  c" gives a\.b\s*c, which
    // also finds "a.bc". An empty query gives an empty pattern, which matches at every position.
    std::string pattern;
    std::size_t i = 0;
    while (i < query.size()) {
        if (is_white_space(query[i])) {
            while (i < query.size() && is_white_space(query[i])) ++i;
            pattern += "\\s*";
            continue;
        }
        std::size_t j = i;
        while (j < query.size() && !is_white_space(query[j])) ++j;
        pattern += RE2::QuoteMeta(re2::StringPiece(query.data() + i, j - i));
        i = j;
    }
    return pattern;
}

}  // namespace

std::string matcher_pattern(std::string_view query, bool case_sensitive, bool regular_expression) {
    std::string pattern = case_sensitive ? "" : "(?i)";
    if (regular_expression) return pattern + std::string(query);
    // A page holds right-to-left text in visual order (an Arabic word's
    // letters from left to right) and a query is typed in reading order:
    // the text is looked for in both orders, the typed one first.
    if (const auto visual = folivane_support::bidi::visual_order(query))
        return pattern + "(?:" + literal_pattern(query) + ")|(?:" + literal_pattern(*visual) + ")";
    return pattern + literal_pattern(query);
}

std::expected<TextMatcher, RedactError> build_matcher(std::string_view query, bool case_sensitive,
                                                      bool regular_expression) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_log_errors(false);
    options.set_max_mem(MATCHER_MEMORY);
    auto pattern = std::make_shared<const RE2>(matcher_pattern(query, case_sensitive, regular_expression), options);
    // RE2 reports a failed compile only through ok(), both for bad syntax and for a pattern that
    // exceeds the memory budget.
    if (!pattern->ok()) return std::unexpected(RedactError::other("invalid pattern: " + pattern->error()));
    return TextMatcher(std::move(pattern), regular_expression);
}

const std::string& TextMatcher::pattern() const { return pattern_->pattern(); }

// Looks only at the characters just outside the match: "cat" passes in "cat-1" but not in "cat_1".
bool is_whole_word(std::string_view text, const MatchRange& match) {
    return !word_char(char_before(text, match.start)) && !word_char(char_at(text, match.end));
}

std::vector<MatchRange> TextMatcher::find_all(std::string_view text) const {
    std::vector<MatchRange> matches = find_all_in_either_order(text);
    // Empty matches skip the word test and are kept.
    if (whole_words_)
        std::erase_if(matches, [&](const MatchRange& m) { return m.start < m.end && !is_whole_word(text, m); });
    return matches;
}

std::vector<MatchRange> TextMatcher::find_all_in_either_order(std::string_view text) const {
    std::vector<MatchRange> matches = find_all_as_is(text);
    if (!reading_order_too_) return matches;
    const auto reading = folivane_support::bidi::logical_order_with_sources(text);
    if (!reading) return matches;
    for (const MatchRange& m : find_all_as_is(reading->text)) {
        // An empty range has no source bytes, and would leave the inverted start value below
        // unchanged.
        if (m.start >= m.end) continue;
        // Starts inverted so that the first source range sets both ends. Letters from bytes 2-4
        // and 0-2 give 0-4, one span covering everything between them.
        MatchRange at{text.size(), 0};
        for (std::size_t b = m.start; b < m.end; ++b) {
            at.start = std::min(at.start, reading->source[b].first);
            at.end = std::max(at.end, reading->source[b].second);
        }
        const auto overlaps = [&](const MatchRange& other) { return at.start < other.end && other.start < at.end; };
        // Drops a hit that overlaps one already held, so text found in both orders is reported
        // once. Ranges that merely touch, such as 2-4 and 4-6, both stay.
        if (std::none_of(matches.begin(), matches.end(), overlaps)) matches.push_back(at);
    }
    // Mapped hits were appended last and may lie anywhere, so order by start is restored here.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const MatchRange& a, const MatchRange& b) { return a.start < b.start; });
    return matches;
}

std::vector<MatchRange> TextMatcher::find_all_as_is(std::string_view text) const {
    std::vector<MatchRange> matches;
    const re2::StringPiece input(text.data(), text.size());
    std::size_t pos = 0;
    std::optional<std::size_t> last_end;
    // The bound includes text.size(), so an empty match at the very end is still found. For a* on
    // "baaac" the result is 0-0, 1-4 and 5-5; the empty match at 4 is skipped because 1-4 ended
    // there.
    while (pos <= text.size()) {
        re2::StringPiece found;
        // The whole text is passed with an offset, not a cut-off tail, so \b and ^ still see what
        // precedes pos.
        if (!pattern_->Match(input, pos, text.size(), RE2::UNANCHORED, &found, 1)) break;
        const auto start = static_cast<std::size_t>(found.data() - text.data());
        const std::size_t end = start + found.size();
        if (start == end && last_end && *last_end == start) {
            // An empty match where the previous one ended: try one
            // character further (whole UTF-8 characters).
            std::size_t next = start + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
            if (start >= text.size()) break;
            pos = next;
            continue;
        }
        matches.push_back({start, end});
        last_end = end;
        if (end > start) {
            pos = end;
        } else {
            // Without this step past one character an empty match would be found at the same place
            // again.
            std::size_t next = end + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
            if (end >= text.size()) break;
            pos = next;
        }
    }
    return matches;
}

}  // namespace pdf_redact::search_redact
