// The text matcher of search redaction: one compiled pattern, literal or
// regular, with or without case, run in time linear in the text (RE2: no
// backtracking, a bounded program).
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_redact/error.hpp"

namespace re2 {
class RE2;
}

namespace pdf_redact::search_redact {

// One match: byte offsets into the UTF-8 text searched, start <= end.
struct MatchRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const MatchRange&, const MatchRange&) = default;
};

// The compiled program may use at most this much memory.
inline constexpr std::int64_t MATCHER_MEMORY = 64 << 20;

class TextMatcher {
public:
    // With `reading_order_too`, right-to-left text is also searched in
    // reading order (see find_all).
    explicit TextMatcher(std::shared_ptr<const re2::RE2> pattern, bool reading_order_too = false)
        : pattern_(std::move(pattern)), reading_order_too_(reading_order_too) {}
    // Every non-overlapping match from left to right, leftmost first; an
    // empty match is reported unless it begins where the previous match ended.
    // A page holds right-to-left text in visual order and a pattern is typed
    // in reading order: with `reading_order_too`, the text's reading order
    // (bidi::logical_order) is searched as well, and each non-empty match
    // there that overlaps none found in the text itself is reported as the
    // bytes of the text its characters lie in (from the first to the last).
    // With whole words set, a non-empty match with a letter, digit or
    // underscore right before or after it in the text is left out.
    std::vector<MatchRange> find_all(std::string_view text) const;
    // Only whole words from now on (see find_all).
    void set_whole_words(bool on) { whole_words_ = on; }
    // The pattern as compiled.
    const std::string& pattern() const;

private:
    std::vector<MatchRange> find_all_in_either_order(std::string_view text) const;
    std::vector<MatchRange> find_all_as_is(std::string_view text) const;

    std::shared_ptr<const re2::RE2> pattern_;
    bool reading_order_too_ = false;
    bool whole_words_ = false;
};

// Whether a match stands as a whole word in the text: no letter, digit or
// underscore right before or after it.
bool is_whole_word(std::string_view text, const MatchRange& match);

// The pattern of a query: a literal query is escaped so that it matches
// itself, except that each run of white space in it matches any run of white
// space in the text, or none (extraction may drop or double the spaces
// between words); "(?i)" in front when case does not matter.
std::string matcher_pattern(std::string_view query, bool case_sensitive, bool regular_expression);
// "invalid pattern: {}" with RE2's error text when it does not compile. A
// regular expression can be turned into no visual form as a literal query is:
// its matcher searches right-to-left text in reading order as well.
std::expected<TextMatcher, RedactError> build_matcher(std::string_view query, bool case_sensitive,
                                                      bool regular_expression);

}  // namespace pdf_redact::search_redact
