#include "folivane_support/text.hpp"

#include <gtest/gtest.h>

namespace text = folivane_support::text;

TEST(Utf8, EncodesEachLengthAtItsBoundaries) {
    struct Case {
        char32_t c;
        std::string_view bytes;
    };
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
        EXPECT_EQ(text::next_utf8(rest), c.c);
        EXPECT_TRUE(rest.empty());
    }
}

TEST(Utf8, RejectsOverlongSurrogatesAndTruncatedForms) {
    for (std::string_view bad :
         {"\xC0\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xF5\x80\x80\x80"}) {
        EXPECT_FALSE(text::is_valid_utf8(bad)) << bad.size();
        // The first character is refused and only its lead byte is taken.
        std::string_view rest = bad;
        EXPECT_EQ(text::next_utf8(rest), std::nullopt) << bad.size();
        EXPECT_EQ(rest.size(), bad.size() - 1);
    }
}

TEST(DebugQuoted, EscapesAsDerivedDebugOutputDoes) {
    EXPECT_EQ(text::debug_quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(text::debug_quoted(std::string_view("\n\r\t\0", 4)), "\"\\n\\r\\t\\0\"");
    EXPECT_EQ(text::debug_quoted("\x1f\x7f"), "\"\\u{1f}\\u{7f}\"");
    EXPECT_EQ(text::debug_quoted("é"), "\"é\"");
}
