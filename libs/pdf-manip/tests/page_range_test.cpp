/*
 * Runs a table of texts through the page range parser and compares either the parsed range or the
 * exact error message. A case with a range must succeed, and one without must fail with the listed
 * text, so a change of wording fails here as well as a change of grammar.
 */
#include "pdf_manip/page_range.hpp"

#include <gtest/gtest.h>

namespace page_range_test {

namespace {

using pdf_manip::page_range::PageRange;
using pdf_manip::page_range::parse_page_range;

TEST(ParsePageRange, GrammarCases) {
    struct Case {
        std::string text;
        std::optional<PageRange> range;
        std::string error;
    };
    // The text is split at its first hyphen, so "1-2-3" complains about "2-3" and "-5" about an
    // empty first half. A bad half is quoted untrimmed, as in " x", while a bad single number is
    // quoted trimmed. When both halves parse but the range starts at 0 or runs backwards, the
    // whole text is quoted. 4294967295 is the largest 32-bit value, so one more is refused and
    // does not wrap to 0.
    const Case cases[] = {
        {"3", PageRange{3, 3}, ""},
        {" 2 - 5 ", PageRange{2, 5}, ""},
        {"+4", PageRange{4, 4}, ""},
        {"007", PageRange{7, 7}, ""},
        {"4294967295", PageRange{4294967295u, 4294967295u}, ""},
        {"1-4294967295", PageRange{1, 4294967295u}, ""},
        {"\u00A02\u3000", PageRange{2, 2}, ""},  // Unicode white space trims too
        {"0", std::nullopt, "Invalid page number: 0"},
        {"abc", std::nullopt, "Invalid page number: abc"},
        {"", std::nullopt, "Invalid page number: "},
        {"   ", std::nullopt, "Invalid page number: "},
        {"+", std::nullopt, "Invalid page number: +"},
        {"++3", std::nullopt, "Invalid page number: ++3"},
        {"3.0", std::nullopt, "Invalid page number: 3.0"},
        {"\uFF13", std::nullopt, "Invalid page number: \uFF13"},  // a full-width digit is not a digit
        {"4294967296", std::nullopt, "Invalid page number: 4294967296"},
        {"5-2", std::nullopt, "Invalid page range: 5-2"},
        {"0-3", std::nullopt, "Invalid page range: 0-3"},
        {"1-2-3", std::nullopt, "Invalid page number in range: 2-3"},
        {"-5", std::nullopt, "Invalid page number in range: "},
        {"5-", std::nullopt, "Invalid page number in range: "},
        {"3 - x", std::nullopt, "Invalid page number in range:  x"},
        {"x -3", std::nullopt, "Invalid page number in range: x "},
        {"1-4294967296", std::nullopt, "Invalid page number in range: 4294967296"},
        {"2-+3", PageRange{2, 3}, ""},
    };
    for (const Case& c : cases) {
        auto r = parse_page_range(c.text);
        if (c.range) {
            ASSERT_TRUE(r.has_value()) << "'" << c.text << "': " << r.error();
            EXPECT_EQ(*r, *c.range) << c.text;
        } else {
            ASSERT_FALSE(r.has_value()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
        }
    }
}

}  // namespace

}  // namespace page_range_test
