#include "pdf_engine/text/block_text.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::text::block_text_test {
namespace {

// A span on baseline 100 whose width is 5 per character (size 10).
TextSpan word(std::string text, double x, double size = 10.0) {
    TextSpan s;
    s.x = x;
    s.y = 100;
    s.font_size = size;
    s.height = size;
    s.width = 5.0 * static_cast<double>(text.size());
    s.text = std::move(text);
    return s;
}

std::string visual(const std::vector<TextSpan>& spans, bool cell = false) {
    return TextBlock::visual_text_with(spans, cell);
}

TEST(VisualText, GapDecidesTheWordSpace) {
    // The word space starts above 0.15 × size (at it for cell-path words):
    // real fonts' spaces reach down to about 0.2 em (Times 0.25, Minion
    // 0.227, tighter in justified lines), so a quarter-em threshold lost
    // word breaks at font switches; kerning stays under 0.1 em.
    // "ab" ends at 10; font size 10.
    EXPECT_EQ(visual({word("ab", 0), word("cd", 11.0)}), "abcd");  // 0.1 × size: kerning
    EXPECT_EQ(visual({word("ab", 0), word("cd", 11.5)}), "abcd");  // exactly 0.15 × size
    EXPECT_EQ(visual({word("ab", 0), word("cd", 11.5)}, true), "ab cd");
    EXPECT_EQ(visual({word("ab", 0), word("cd", 12.0)}), "ab cd");   // 0.2 × size: a tight word space
    EXPECT_EQ(visual({word("ab", 0), word("cd", 12.27)}), "ab cd");  // Minion's space
    EXPECT_EQ(visual({word("ab", 0), word("cd", 12.5)}), "ab cd");   // Times' space
    EXPECT_EQ(visual({word("ab", 0), word("cd", 13.0)}), "ab cd");   // 0.3 × size
    // A font switch inside a word (a bold letter, a superscript) has no gap.
    EXPECT_EQ(visual({word("ab", 0), word("cd", 10.0, 7.0)}), "abcd");
    EXPECT_EQ(visual({}), "");
    EXPECT_EQ(visual({word(" x ", 40)}), " x ");
}

TEST(VisualText, SeamDuplicateIsWrittenOnce) {
    // "Total amount" ends at 60; "amount due" starts 2 before (less than one
    // of its average characters, 5).
    EXPECT_EQ(visual({word("Total amount", 0), word("amount due", 58)}), "Total amount due");
    // A three-letter repeat is not a duplicate.
    EXPECT_EQ(visual({word("see the", 0), word("the end", 33)}), "see thethe end");
    // A repeat inside a longer word is not a duplicate either.
    EXPECT_EQ(visual({word("Total xamount", 0), word("amount due", 63)}), "Total xamountamount due");
}

TEST(VisualText, StrayLeadingSpaceOfAnOverlappingSpanIsDropped) {
    // "informa" ends at 35; " tion" starts 5 before it (more than 0.1 × size).
    EXPECT_EQ(visual({word("informa", 0), word(" tion", 30)}), "information");
    // Not overlapping enough: the space stays as the span's own text.
    EXPECT_EQ(visual({word("informa", 0), word(" tion", 34.5)}), "informa tion");
}

TEST(VisualText, LetterSpacedCapitalsCloseUp) {
    std::vector<TextSpan> spans;
    double x = 0;
    for (const char* t : {"T", "I", "T", "L", "E", " ", "P", "A", "G", "E"}) {
        spans.push_back(word(t, x));
        x += 5 + 3;  // letter gap 3: a word space by the quarter-size rule
    }
    EXPECT_EQ(visual(spans), "TITLE PAGE");
    // Without the blank span the letters stay apart.
    spans.erase(spans.begin() + 5);
    EXPECT_EQ(visual(spans), "T I T L E P A G E");
    // Three single capitals are not enough. The blank span is the one space
    // between C and DE: the joins beside it add none of their own.
    std::vector<TextSpan> three{word("A", 0),  word("B", 8),   word("C", 16),
                                word(" ", 24), word("DE", 32), word("FG", 45)};
    EXPECT_EQ(visual(three), "A B C DE FG");
}

TEST(VisualText, CombiningMarkSpanDoesNotResetTheGap) {
    // "e" ends at 5; the accent is drawn over it as its own span (zero width at
    // 3); "t" follows at 6, 1 after the letter: no space.
    TextSpan accent = word("\xCC\x81", 3);
    accent.width = 0;
    EXPECT_EQ(visual({word("e", 0), accent, word("t", 6)}), "e\xCC\x81t");
}

TEST(VisualText, LineDrawnOverAnotherKeepsItsWordsApart) {
    // Two overlapping boxes of a slide: "And this" (ends at 40) and a line of
    // the other box 2.6 lower whose "minipage" starts inside it, then "is"
    // of the first line inside "minipage".
    const auto lower = [](TextSpan s) {
        s.y -= 2.6;
        return s;
    };
    EXPECT_EQ(visual({word("And this", 0), lower(word("minipage", 34)), word("is", 50)}), "And this minipage is");
    struct Case {
        const char* name;
        TextSpan right;
        const char* text;
    };
    const Case cases[] = {
        // On the same baseline an overlap is kerning or a repositioned glyph.
        {"same baseline", word("minipage", 34), "And thisminipage"},
        // Less than half an em inside the previous span.
        {"short reach", lower(word("minipage", 36)), "And thisminipage"},
        // A single glyph set over the previous one (a logo's letter, a mark).
        {"single glyph", lower(word("x", 34)), "And thisx"},
        // The span brings its own space at the seam.
        {"own space", lower(word(" Minipage", 34)), "And this Minipage"},
        // A mark or an accent at the seam sits on a letter.
        {"combining mark", lower(word("\xCC\x81 Th", 34)), "And this\xCC\x81 Th"},
        {"spacing accent", lower(word("\u00B4ak", 34)), "And this\u00B4ak"},
    };
    for (const Case& c : cases) EXPECT_EQ(visual({word("And this", 0), c.right}), c.text) << c.name;
    // A caron ending the span, then its letter drawn back under it on the
    // span's own baseline while the span's y is that of a raised letter.
    TextSpan raised = word("ATEX by Ol\xCB\x87", 0);
    raised.y += 2.2;
    EXPECT_EQ(visual({raised, word("s\xC2\xB4", 55)}), "ATEX by Ol\xCB\x87s\xC2\xB4");
    // Labels along a slanted axis, each 0.53 em lower and 0.48 em inside the
    // previous one; the raised A of LaTeX (0.21 em up, 0.36 em back) is not
    // a line of its own.
    TextSpan tick = word("0.8", 10.7, 9.0);
    tick.y -= 4.75;
    EXPECT_EQ(visual({word("0.6", 0, 9.0), tick}), "0.6 0.8");
    TextSpan a = word("ATEX", 11.4);
    a.y += 2.1;
    EXPECT_EQ(visual({word("XeL", 0), a}), "XeLATEX");
    // A logo's lowered letter ends the span: "(X E" then ")LATEX" over it.
    EXPECT_EQ(visual({word("(X E", 0), lower(word(")LATEX", 14))}), "(X E)LATEX");
    // A lowered accent on its own before its letter stays glued to the letter.
    TextSpan accent = lower(word("\xC2\xA8", 10));
    EXPECT_EQ(visual({word("S", 5), accent, word("orensson", 10)}), "S\xC2\xA8orensson");
}

TEST(BlockText, RightToLeftComesBackInLogicalOrder) {
    // Hebrew drawn left to right: shalom as visual order (mem sofit first).
    TextBlock block;
    block.spans.push_back(word("\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9", 0));
    EXPECT_EQ(block.text(), "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
    TextBlock latin;
    latin.spans = {word("Hello", 0), word("world", 30)};
    EXPECT_EQ(latin.text(), "Hello world");
    EXPECT_EQ(latin.text_with_cell_path_words(true), "Hello world");
}

TEST(HyphenWrap, Candidates) {
    struct Case {
        const char* left;
        const char* right;
        bool wrap;
    };
    const Case cases[] = {
        {"infor-", "mation", true},
        {"in-", "formation", true},              // two letters starting a word, as search reads them
        {"to-", "date", false},                  // a two-letter word that heads compounds
        {"infor-", "Mation", false},             // capital after the break
        {"infor-", "ma", false},                 // fewer than three letters after
        {"x 12a-", "mation", false},             // a digit among the three
        {"\xC3\xA9t\xC3\xA9-", "abc", true},     // letters beyond ASCII count before the hyphen
        {"infor\xE2\x80\x90", "mation", true},   // U+2010 HYPHEN, as TeX's fonts map theirs
        {"infor\xC2\xAD", "mation", true},       // the soft hyphen
        {"infor\xE2\x80\x93", "mation", false},  // an en dash is no hyphen
        {"", "", false},
        {"infor", "mation", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_hyphen_wrap_candidate(c.left, c.right), c.wrap) << c.left << c.right;
    // The next line read no further than its end: cut from a longer text,
    // "ma" of "mation" read on into "mat", and a line ending a buffer read
    // past it.
    const std::string_view mation = "mation";
    EXPECT_FALSE(is_hyphen_wrap_candidate("infor-", mation.substr(0, 2)));
    const std::vector<char> exact{'m', 'a'};
    EXPECT_FALSE(is_hyphen_wrap_candidate("infor-", std::string_view(exact.data(), exact.size())));
}

TEST(JoinLines, LinesOfABlockJoinIntoItsText) {
    const std::vector<std::string> lines{"  The infor-", "", "mation is  ", "\t", "in- ", "Complete"};
    EXPECT_EQ(blocks::join_lines(lines), "The information is in- Complete");
    EXPECT_EQ(blocks::join_lines(std::vector<std::string>{}), "");
    // A hyphen of more than one byte goes whole.
    EXPECT_EQ(blocks::join_lines(std::vector<std::string>{"au\xE2\x80\x90", "tomatically"}), "automatically");
}

}  // namespace
}  // namespace pdf_engine::text::block_text_test
