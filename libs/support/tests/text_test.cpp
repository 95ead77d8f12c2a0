/*
 * Holds the text helpers to exact bytes and strings: UTF-8 encoding, decoding, checking and
 * repair, white space, counted nouns, debug quoting, ASCII case, and messages that carry a code
 * and named values. Many of the tests walk a table of inputs and expected results, so a new case
 * is often one more row. The encoding test sends each character through the encoder, the validity
 * check and the decoder in turn, so the three must agree with each other.
 */
#include "folivane_support/text.hpp"
#include "folivane_support/coded_text.hpp"
#include "folivane_support/counted.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace text_test {

namespace text = folivane_support::text;

TEST(Utf8, EncodesEachLengthAtItsBoundaries) {
    struct Case {
        char32_t c;
        std::string_view bytes;
    };
    // The rows sit where the encoded length changes: 0x7F is the last one-byte character and 0x80
    // the first of two bytes, 0x7FF and 0x800 part two bytes from three, and the four-byte forms
    // run from 0x10000 to 0x10FFFF.
    const Case cases[] = {{0x41, "A"},
                          {0x7F, "\x7F"},
                          {0x80, "\xC2\x80"},
                          {0x7FF, "\xDF\xBF"},
                          {0x800, "\xE0\xA0\x80"},
                          {0xFFFD, "\xEF\xBF\xBD"},
                          {0x10000, "\xF0\x90\x80\x80"},
                          {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (const auto& c : cases) {
        std::string out;
        text::append_utf8(out, c.c);
        EXPECT_EQ(out, c.bytes) << static_cast<std::uint32_t>(c.c);
        EXPECT_TRUE(text::is_valid_utf8(out));
        std::string_view rest = out;
        // next_utf8 takes the character off the front of the view it is given, so an empty rest
        // shows that all its bytes were consumed.
        EXPECT_EQ(text::next_utf8(rest), c.c);
        EXPECT_TRUE(rest.empty());
    }
}

TEST(Utf8, RejectsOverlongSurrogatesAndTruncatedForms) {
    // In order: NUL in two bytes, 0x7FF in three, the surrogate 0xD800, 0x110000 just past the
    // last code point, a three-byte form cut after two, a continuation byte alone, and a lead byte
    // that UTF-8 does not use.
    for (std::string_view bad :
         {"\xC0\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xF5\x80\x80\x80"}) {
        EXPECT_FALSE(text::is_valid_utf8(bad)) << bad.size();
        // The first character is refused and only its lead byte is taken.
        std::string_view rest = bad;
        EXPECT_EQ(text::next_utf8(rest), std::nullopt) << bad.size();
        EXPECT_EQ(rest.size(), bad.size() - 1);
    }
}

TEST(Utf8, LossyFormReplacesEachMaximalIllFormedPieceOnce) {
    struct Case {
        std::string_view in, out;
    };
    // A lead byte keeps the bytes after it in its piece only while they could still begin a valid
    // character. F0 90 80 is such a beginning, so its three bytes give one U+FFFD before the A. F4
    // cannot be followed by 90, so F4 90 80 80 falls into four pieces.
    const Case cases[] = {
        {"plain é", "plain é"},
        {"a\xE2\x82z", "a\uFFFDz"},              // a cut-short sequence is one piece
        {"\xE2\x82", "\uFFFD"},                  // cut short by the end
        {"\xC0\x80", "\uFFFD\uFFFD"},            // C0 starts nothing: each byte alone
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate: A0 cannot follow ED
        {"\xF0\x90\x80"
         "A",
         "\uFFFDA"},
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\x80\xBF", "\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(text::lossy_utf8(c.in), c.out) << text::debug_quoted(c.in);
}

TEST(UnicodeWhiteSpace, TakesTheWhiteSpacePropertyNotJustAscii) {
    for (char32_t c : {0x09, 0x0B, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(text::is_white_space(c)) << static_cast<std::uint32_t>(c);
    // U+200B, U+2060 and U+FEFF show no ink but lack the White_Space property; 0x08 and 0x0E lie
    // just outside the run from 0x09 to 0x0D.
    for (char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x200B, 0x2060, 0xFEFF, 0x41})
        EXPECT_FALSE(text::is_white_space(c)) << static_cast<std::uint32_t>(c);
}

TEST(Counted, TakesTheSingularNounForOneOnly) {
    EXPECT_EQ(text::counted(0, "page", "pages"), "0 pages");
    EXPECT_EQ(text::counted(1, "page", "pages"), "1 page");
    EXPECT_EQ(text::counted(2, "match", "matches"), "2 matches");
    // Only the number 1 itself takes the singular, not a number that ends in 1.
    EXPECT_EQ(text::counted(21, "page", "pages"), "21 pages");
}

TEST(DebugQuoted, EscapesAsDerivedDebugOutputDoes) {
    EXPECT_EQ(text::debug_quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // The explicit length of 4 keeps the NUL in the view; made from the pointer alone, the view
    // would end before it.
    EXPECT_EQ(text::debug_quoted(std::string_view("\n\r\t\0", 4)), "\"\\n\\r\\t\\0\"");
    EXPECT_EQ(text::debug_quoted("\x1f\x7f"), "\"\\u{1f}\\u{7f}\"");
    EXPECT_EQ(text::debug_quoted("é"), "\"é\"");
}

TEST(AsciiCase, FoldsOnlyAToZ) {
    EXPECT_EQ(text::ascii_lower("Identity-H"), "identity-h");
    // Bytes from 0x80 stay as they are: "É" is not "é", whatever the locale.
    EXPECT_EQ(text::ascii_lower("\xC3\x89Z\xFF"), "\xC3\x89z\xFF");
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"Identity-H", "IDENTITY-h", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"É", "é", false},
        {"É", "É", true},
        {"[", "{", false},  // 0x5B and 0x7B differ by 0x20 but are not letters
        {"@", "`", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        // Both orders are tried because the answer must not depend on which side is longer or in
        // upper case.
        EXPECT_EQ(text::ascii_eq_ignore_case(c.a, c.b), c.equal);
        EXPECT_EQ(text::ascii_eq_ignore_case(c.b, c.a), c.equal);
    }
}

// A coded text is the English text its form gives, with each value kept by
// name as text, in order; a form without values has none.
TEST(CodedText, FormatsTheTextAndKeepsTheValuesByName) {
    using folivane_support::text::coded;
    using folivane_support::text::param;
    using Params = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        folivane_support::text::CodedText got;
        std::string_view code;
        std::string_view text;
        Params params;
    };
    // Values become text whatever their type: the int 740 and the std::uint64_t 739 both end up as
    // decimal strings. The angle brackets of <bundled> go through unescaped.
    const Case cases[] = {
        {coded("no-xmp", "No XMP"), "no-xmp", "No XMP", {}},
        {coded("mismatch", "declared {}, actual {}", param("declared", 740), param("actual", std::uint64_t{739})),
         "mismatch", "declared 740, actual 739", Params{{"declared", "740"}, {"actual", "739"}}},
        // One value named twice in the form is one parameter.
        {coded("level", "PDF/A-{0}a; level {0}b", param("part", 2)), "level", "PDF/A-2a; level 2b",
         Params{{"part", "2"}}},
        {coded("font", "font {} from {}", param("font", std::string("F\xc3\xa9")), param("source", "<bundled>")),
         "font", "font F\xc3\xa9 from <bundled>", Params{{"font", "F\xc3\xa9"}, {"source", "<bundled>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.got.code, c.code);
        EXPECT_EQ(c.got.text, c.text);
        EXPECT_EQ(c.got.params, c.params);
    }
}

TEST(CodedText, AValueThatIsACodedTextBringsItsCodeAndValues) {
    using folivane_support::text::add_value_code;
    using folivane_support::text::coded;
    using folivane_support::text::param;
    using Params = std::vector<std::pair<std::string, std::string>>;
    // The text of source first goes in as an ordinary value. add_value_code then appends
    // source_code, the name of that value with _code added, and after it the values source itself
    // carries. The text of the warning stays as it was.
    const auto source = coded("bundled-font", "<bundled {}>", param("name", "Helvetica"));
    auto warning =
        coded("font-embedded-from", "font {} embedded from {}", param("font", "F1"), param("source", source.text));
    add_value_code(warning, "source", source);
    EXPECT_EQ(warning.text, "font F1 embedded from <bundled Helvetica>");
    EXPECT_EQ(warning.params, (Params{{"font", "F1"},
                                      {"source", "<bundled Helvetica>"},
                                      {"source_code", "bundled-font"},
                                      {"name", "Helvetica"}}));
    // A value without a code stays the text alone.
    auto left =
        coded("font-embedding-failed", "font embedding failed for {}: {}", param("font", "F1"), param("reason", "why"));
    add_value_code(left, "reason", folivane_support::text::CodedText{"", "why", {}});
    EXPECT_EQ(left.params, (Params{{"font", "F1"}, {"reason", "why"}}));
}

}  // namespace text_test
