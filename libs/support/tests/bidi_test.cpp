#include "folivane_support/bidi.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace folivane_support::bidi::bidi_test {
namespace {

// Hebrew letters as UTF-8.
#define ALEF "\xD7\x90"
#define BET "\xD7\x91"
#define GIMEL "\xD7\x92"
#define DALET "\xD7\x93"
#define HE "\xD7\x94"
#define HOLAM "\xD6\xB9"

TEST(BidiClass, TableOrder) {
    struct Case {
        char32_t c;
        BidiClass cls;
    };
    const Case cases[] = {
        {U'a', BidiClass::L},
        {U'Z', BidiClass::L},
        {U'5', BidiClass::EN},
        {0x06F5, BidiClass::EN},
        {0x0661, BidiClass::AN},
        {0x10D35, BidiClass::AN},
        {0x05D0, BidiClass::R},
        {0x0627, BidiClass::R},
        {0x200F, BidiClass::R},
        {0x1E900, BidiClass::R},
        {0x0301, BidiClass::NSM},
        {0x05B9, BidiClass::NSM},
        {U'(', BidiClass::ON},
        {U' ', BidiClass::ON},
        {0x00A9, BidiClass::ON},
        {0x00E9, BidiClass::L},
        {0x4E2D, BidiClass::L},
        {0x2014, BidiClass::ON},
        {0xFDF2, BidiClass::R},
        {0xFE70, BidiClass::R},
        // Not right-to-left letters although they sit in right-to-left blocks.
        {0xFEFF, BidiClass::ON},
        {0xFDD0, BidiClass::ON},
        {0xFDEF, BidiClass::ON},
        {0xFD3E, BidiClass::ON},
        {0xFD3F, BidiClass::ON},
        {0xFDCF, BidiClass::R},
        {0xFDF0, BidiClass::R},
    };
    for (const Case& c : cases) EXPECT_EQ(class_of(c.c), c.cls) << std::hex << static_cast<std::uint32_t>(c.c);
}

TEST(LogicalOrder, LeftToRightTextIsNotTouched) {
    EXPECT_FALSE(logical_order("Hello, world (1999)"));
    EXPECT_FALSE(logical_order("abc 123"));
    EXPECT_FALSE(logical_order(""));
    // A byte order mark or ornate parentheses do not make a text
    // right-to-left (nothing may move around them).
    EXPECT_FALSE(
        logical_order("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF"
                      "ab"));
    EXPECT_FALSE(
        logical_order("\xEF\xB4\xBE"
                      "ab"
                      "\xEF\xB4\xBF"));
}

TEST(LogicalOrder, RightToLeftCases) {
    struct Case {
        const char* visual;
        const char* logical;
    };
    const Case cases[] = {
        // Four letters drawn left to right come back reversed.
        {"\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
        // Parentheses inside a right-to-left run are mirrored.
        {"(" ALEF BET, BET ALEF ")"},
        {DALET "(" BET ALEF ")", "(" ALEF BET ")" DALET},
        // A Latin word in a right-to-left paragraph keeps its own order.
        {HE DALET GIMEL BET ALEF " abc", "abc " ALEF BET GIMEL DALET HE},
        // Digits after a Hebrew word stay left to right.
        {ALEF BET " 12", "12 " BET ALEF},
        // A combining mark stays after its letter.
        {ALEF HOLAM BET, BET ALEF HOLAM},
        // A leading mark is a neutral unit of its own.
        {HOLAM ALEF BET, BET ALEF HOLAM},
        // Arabic-Indic digits alone trigger the reordering, but nothing moves.
        {"\xD9\xA1\xD9\xA2\xD9\xA3", "\xD9\xA1\xD9\xA2\xD9\xA3"},
    };
    for (const Case& c : cases) {
        const auto out = logical_order(c.visual);
        ASSERT_TRUE(out) << c.visual;
        EXPECT_EQ(*out, c.logical) << c.visual;
    }
}

TEST(LogicalOrder, DigitsAfterLatinInLeftToRightParagraphAreOrdinary) {
    // One Hebrew letter among more Latin ones: a left-to-right paragraph, the
    // Hebrew letter alone reverses (nothing to see) and the digits stay.
    const auto out = logical_order("abc 12 " ALEF);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "abc 12 " ALEF);
}

TEST(VisualOrder, TypedRightToLeftTextAsAPageRecordsIt) {
    // Two Hebrew words typed in reading order: the words and their letters
    // reversed, as the glyphs lie on the page.
    EXPECT_EQ(visual_order(ALEF BET " " GIMEL DALET), std::optional<std::string>(DALET GIMEL " " BET ALEF));
    EXPECT_EQ(logical_order(*visual_order(ALEF BET " " GIMEL DALET)),
              std::optional<std::string>(ALEF BET " " GIMEL DALET));
    // Nothing to look for besides the text itself.
    EXPECT_FALSE(visual_order("invoice"));
    EXPECT_FALSE(visual_order(ALEF));
    EXPECT_FALSE(visual_order("\xD9\xA1\xD9\xA2\xD9\xA3"));
}

TEST(LogicalOrderWithSources, EachByteKnowsTheVisualCharacterItCameFrom) {
    // "ab " then two Hebrew letters as a page holds them (DALET drawn left of
    // GIMEL): in reading order GIMEL comes first, and points back at bytes
    // 5 to 7, where the page holds it.
    const auto out = logical_order_with_sources("ab " DALET GIMEL);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text, "ab " GIMEL DALET);
    using Source = std::pair<std::size_t, std::size_t>;
    const std::vector<Source> expected{{0, 1}, {1, 2}, {2, 3}, {5, 7}, {5, 7}, {3, 5}, {3, 5}};
    EXPECT_EQ(out->source, expected);
    // A bracket mirrored in a right-to-left run still names its own byte;
    // the text is logical_order's.
    for (const std::string_view visual : {")" ALEF BET "(", DALET " 12 " GIMEL, "a\xFF" ALEF}) {
        const auto mapped = logical_order_with_sources(visual);
        ASSERT_TRUE(mapped) << visual;
        EXPECT_EQ(std::optional<std::string>(mapped->text), logical_order(visual));
        ASSERT_EQ(mapped->source.size(), mapped->text.size());
        for (const auto& [first, second] : mapped->source) EXPECT_TRUE(first < second && second <= visual.size());
    }
    EXPECT_FALSE(logical_order_with_sources("invoice"));
}

}  // namespace
}  // namespace folivane_support::bidi::bidi_test
