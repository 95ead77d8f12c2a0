#include "pdf_engine/blocks/paragraphs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "layout_fixtures.hpp"

namespace paragraphs_test {

namespace {

using layout_fixtures::span;
using pdf_engine::blocks::Block;
using pdf_engine::blocks::ListItem;
using pdf_engine::blocks::TableCell;
using pdf_engine::text::HorizontalRule;
using pdf_engine::text::TextBlock;
using pdf_engine::text::TextSpan;

// One span of a line: its x, its text and its style.
struct Piece {
    double x = 72.0;
    std::string text;
    double size = 10.0;
    bool bold = false;
    std::string font = {};
    bool fixed_pitch = false;
};

// A page built line by line from spans; type size 10 and 5 units per
// character unless said otherwise.
class Page {
public:
    Page() { groups_.emplace_back(); }

    Page& line(double y, std::vector<Piece> pieces) {
        TextBlock block;
        for (const Piece& p : pieces) {
            TextSpan s = span(p.text, p.x, y, p.size);
            s.is_bold = p.bold;
            if (!p.font.empty()) s.font_name = p.font;
            if (p.fixed_pitch) s.is_monospace = true;
            block.spans.push_back(std::move(s));
        }
        groups_.back().push_back(std::move(block));
        return *this;
    }
    Page& text(double y, std::string text, double x = 72.0, double size = 10.0, bool bold = false) {
        return line(y, {{x, std::move(text), size, bold}});
    }
    // The next lines form a region of their own.
    Page& region(bool table = false) {
        if (!groups_.back().empty()) groups_.emplace_back();
        flags_.resize(groups_.size() - 1, false);
        flags_.push_back(table);
        return *this;
    }
    Page& rule(double x0, double x1, double y) {
        rules_.push_back({x0, x1, y});
        return *this;
    }

    [[nodiscard]] std::vector<Block> build(std::uint8_t strategy = 2, std::size_t first_index = 0,
                                           double leading = 0.0) const {
        return pdf_engine::blocks::paragraphs_with_cell_path_words(3, first_index, groups_, flags_, leading, rules_,
                                                                   strategy, false);
    }

private:
    std::vector<std::vector<TextBlock>> groups_;
    std::vector<bool> flags_;
    std::vector<HorizontalRule> rules_;
};

std::vector<std::string> texts(const std::vector<Block>& blocks) {
    std::vector<std::string> out;
    for (const Block& b : blocks) out.push_back(b.text);
    return out;
}

// A full line of the column at x 72: 60 characters, right edge 372.
const std::string FULL = "the quick brown fox jumps over the lazy dog and runs further";
const std::string FULL2 = "another line of plain running text that fills the width too";

TEST(ParagraphBuilder, PagesWithoutInkedLinesGiveNoBlocks) {
    Page empty;
    EXPECT_TRUE(empty.build().empty());
    // Lines without spans, and a line of spaces only.
    Page blank;
    blank.line(700, {}).region().line(680, {}).text(660, "   ");
    EXPECT_TRUE(blank.build().empty());
}

// Each case is a column of lines; the expected blocks are their texts.
struct WalkCase {
    const char* name;
    Page page;
    std::vector<std::string> expected;
};

TEST(ParagraphBuilder, BreakOrJoinBetweenConsecutiveLines) {
    std::vector<WalkCase> cases;
    cases.push_back(
        {"close lines of one style join", Page().text(700, FULL).text(688, "ends here."), {FULL + " ends here."}});
    cases.push_back({"a line of white", Page().text(700, FULL).text(670, FULL2), {FULL, FULL2}});
    // Double spacing: a pitch of 23 on type of 10 is a line of white each
    // time; the run keeps that pitch, and its paragraphs stand further apart.
    cases.push_back({"double-spaced lines of one paragraph",
                     Page().text(700, FULL).text(677, FULL2).text(654, FULL).text(631, "ends here."),
                     {FULL + " " + FULL2 + " " + FULL + " ends here."}});
    cases.push_back({"double-spaced paragraphs apart by more than the pitch",
                     Page().text(700, FULL).text(677, FULL2).text(654, "ends here.").text(624, FULL).text(601, FULL2),
                     {FULL + " " + FULL2 + " ends here.", FULL + " " + FULL2}});
    cases.push_back({"two lines a line of white apart, a blank line as far below",
                     Page().text(700, FULL).text(677, FULL2).text(654, " "),
                     {FULL, FULL2}});
    // Lines of the same width: the sentence ends where the measure does.
    const std::string ENDS = FULL2.substr(0, FULL2.size() - 1) + ".";
    const std::string NUMBERED = "2.13 " + FULL2.substr(5);
    cases.push_back({"double-spaced: a numbered line after a finished sentence",
                     Page().text(700, FULL).text(677, ENDS).text(654, NUMBERED).text(631, FULL),
                     {FULL + " " + ENDS, NUMBERED + " " + FULL}});
    // Ragged right: a line ending 35 short of the edge (within a fifth of
    // the measure) though the next word would have fitted after it.
    const std::string RAGGED = "a ragged line of the same paragraph ending well short";
    cases.push_back({"double-spaced: a ragged line inside its paragraph",
                     Page().text(700, FULL).text(676, RAGGED).text(652, FULL).text(628, "ends here."),
                     {FULL + " " + RAGGED + " " + FULL + " ends here."}});
    // One-line paragraphs set apart by a gap that repeats: a ragged line that
    // ends its sentence ends its paragraph, though the line under it is no
    // longer (the paragraph's own measure sees nothing short).
    const std::string SENTENCE = RAGGED + ".";
    const std::string SHORTER = "a second one that ends its sentence.";
    cases.push_back({"double-spaced: one-line paragraphs that end a sentence",
                     Page().text(700, SENTENCE).text(676, SHORTER).text(652, FULL),
                     {SENTENCE, SHORTER, FULL}});
    // A caption a size smaller over double-spaced text, ending as short as
    // a ragged line may: no line of the paragraph under it.
    const std::string CAPTION = "Figure 2: the caption of the figure set in a smaller size";
    cases.push_back({"double-spaced: a caption in a smaller size over the text",
                     Page().text(700, CAPTION, 72, 9).text(677, FULL).text(654, FULL2).text(631, "ends here."),
                     {CAPTION, FULL + " " + FULL2 + " ends here."}});
    const std::string ENTRY1 = "1 " + FULL.substr(2);
    const std::string ENTRY2 = "2 " + FULL2.substr(2);
    const std::string ENTRY3 = "3 " + FULL.substr(2);
    cases.push_back({"double-spaced: numbered entries under a numbered line",
                     Page().text(700, ENTRY1).text(677, ENTRY2).text(654, ENTRY3),
                     {ENTRY1, ENTRY2, ENTRY3}});
    const auto in = [](const std::string& font, const std::string& text) {
        return std::vector<Piece>{{72.0, text, 10.0, false, font}};
    };
    cases.push_back({"double-spaced: a line of code between lines of prose",
                     Page()
                         .line(700, in("Pagella-Regular", FULL))
                         .line(677, in("Pagella-Italic", FULL2))
                         .line(654, in("LMMono10-Regular", FULL))
                         .line(631, in("Pagella-Regular", FULL2)),
                     {FULL + " " + FULL2, FULL, FULL2}});
    const auto code = [](const std::string& text) { return std::vector<Piece>{{72.0, text, 10.0, false, {}, true}}; };
    cases.push_back({"double-spaced lines of fixed-pitch type",
                     Page().line(700, code(FULL)).line(677, code(FULL2)).line(654, code(FULL)),
                     {FULL, FULL2, FULL}});
    // An embedded Courier without the font's fixed-pitch flag.
    cases.push_back({"double-spaced lines of a face named fixed-pitch",
                     Page()
                         .line(700, in("Courier10PitchBT-Roman", FULL))
                         .line(677, in("Courier10PitchBT-Roman", FULL2))
                         .line(654, in("Courier10PitchBT-Roman", FULL)),
                     {FULL, FULL2, FULL}});
    // A run of entries of their own beside wider text: one entry reaches
    // the run's right edge and the others stop short wherever they end, so
    // the run has no edge of its own and the page's measure holds.
    cases.push_back({"double-spaced: entries with no common right edge",
                     Page()
                         .text(700, "See also")
                         .text(677, FULL)
                         .text(654, "Syntax of it.")
                         .text(631, "More of it.")
                         .region()
                         .text(580, FULL + " " + FULL2),
                     {"See also", FULL, "Syntax of it.", "More of it.", FULL + " " + FULL2}});
    cases.push_back(
        {"a column of numbers at a wide pitch", Page().text(700, "1").text(677, "2").text(654, "3"), {"1", "2", "3"}});
    cases.push_back({"one-line paragraphs at a repeated gap wider than double spacing",
                     Page().text(700, FULL).text(669, FULL2).text(638, FULL),
                     {FULL, FULL2, FULL}});
    // Single-spaced lines above set the run's pitch to 12; the paragraph
    // below them goes on at 23 line after line, which is its own pitch,
    // so its first line, a full one ending a sentence, is no paragraph.
    const std::string NEXT = "Then " + FULL2.substr(5);
    cases.push_back({"double-spaced after single-spaced lines: the first line at the text's own pitch",
                     Page()
                         .text(700, FULL)
                         .text(688, FULL2)
                         .text(676, FULL)
                         .text(664, FULL2)
                         .text(652, "ends here.")
                         .text(622, ENDS)
                         .text(599, NEXT)
                         .text(576, FULL)
                         .text(553, FULL2),
                     {FULL + " " + FULL2 + " " + FULL + " " + FULL2 + " ends here.",
                      ENDS + " " + NEXT + " " + FULL + " " + FULL2}});
    // One-line paragraphs set apart by a paragraph skip of 1.9 type sizes,
    // and double-spaced lines whose pitch ends in a list item.
    cases.push_back(
        {"one-line paragraphs after single-spaced lines, set apart by a skip",
         Page()
             .text(700, FULL)
             .text(688, FULL2)
             .text(676, FULL)
             .text(664, FULL2)
             .text(652, FULL)
             .text(640, FULL2)
             .text(628, FULL)
             .text(616, "ends here.")
             .text(586, ENDS)
             .text(567, ENDS)
             .text(548, ENDS)
             .text(529, ENDS),
         {FULL + " " + FULL2 + " " + FULL + " " + FULL2 + " " + FULL + " " + FULL2 + " " + FULL + " ends here.", ENDS,
          ENDS, ENDS, ENDS}});
    // A sentence ends 40 units short of the measure: the next line's first
    // word would not have fitted there, so the line wrapped; a short word
    // would have, so the line ended its paragraph.
    const std::string SHORT_END = FULL2.substr(0, 51) + ".";
    for (const auto& [next, one] : {std::pair{"Extraordinarily " + FULL.substr(16), true},
                                    std::pair{"So a short word " + FULL.substr(16), false}}) {
        cases.push_back({one ? "double-spaced: a sentence ends short, the next word would not fit"
                             : "double-spaced: a sentence ends short, the next word would fit",
                         Page().text(700, FULL).text(677, SHORT_END).text(654, next).text(631, FULL2),
                         one ? std::vector<std::string>{FULL + " " + SHORT_END + " " + next + " " + FULL2}
                             : std::vector<std::string>{FULL + " " + SHORT_END, next + " " + FULL2}});
    }
    cases.push_back({"double-spaced: a line that stopped short of the measure",
                     Page().text(700, FULL).text(677, "short line").text(654, FULL2),
                     {FULL + " short line", FULL2}});
    // A full-width line below the column section widens the page's measure
    // over the column; the column's lines still reach their own.
    cases.push_back({"double-spaced column above a full-width line",
                     Page()
                         .text(700, FULL)
                         .text(677, FULL2)
                         .text(654, FULL)
                         .text(631, "ends here.")
                         .region()
                         .text(580, FULL + " " + FULL2),
                     {FULL + " " + FULL2 + " " + FULL + " ends here.", FULL + " " + FULL2}});
    // The run's pitch is 12; 17 is more than 1.35 times that.
    cases.push_back({"leading over the run's pitch",
                     Page().text(700, FULL).text(688, FULL2).text(676, FULL).text(659, FULL2),
                     {FULL + " " + FULL2 + " " + FULL, FULL2}});
    cases.push_back({"type size", Page().text(700, FULL).text(688, FULL2, 72, 12), {FULL, FULL2}});
    cases.push_back({"weight", Page().text(700, FULL).text(688, FULL2, 72, 10, true), {FULL, FULL2}});
    cases.push_back(
        {"a rule between the lines", Page().text(700, FULL).text(688, FULL2).rule(72, 372, 697), {FULL, FULL2}});
    cases.push_back(
        {"a rule beside the lines", Page().text(700, FULL).text(688, FULL2).rule(400, 500, 697), {FULL + " " + FULL2}});
    // A short line that ends a sentence closes its paragraph; the two lines
    // after it stay one paragraph.
    cases.push_back({"short line ending a sentence",
                     Page().text(700, FULL).text(688, "That is all.").text(676, FULL2).text(664, FULL),
                     {FULL + " That is all.", FULL2 + " " + FULL}});
    cases.push_back(
        {"outdent", Page().text(700, FULL).text(688, FULL2).text(676, FULL, 50), {FULL + " " + FULL2, FULL}});
    // Two lines on one baseline, or side by side in two columns, never meet
    // in the walk.
    cases.push_back({"one baseline",
                     Page().line(700, {{72, "left side words"}, {300, "right side words"}}),
                     {"left side words right side words"}});
    cases.push_back({"two columns",
                     Page()
                         .text(700, "left column words here")
                         .text(700, "right column words", 300)
                         .text(688, "more left words")
                         .text(688, "more right words", 300),
                     {"left column words here", "right column words", "more left words", "more right words"}});
    for (const WalkCase& c : cases) EXPECT_EQ(texts(c.page.build()), c.expected) << c.name;
}

TEST(ParagraphBuilder, FirstLineIndentsOpenParagraphsWhereThePageUsesThem) {
    // Indented lines follow short lines twice and a full line once, so the
    // page marks paragraphs by indents: the indent after the full line breaks
    // too, and no outdent test applies.
    Page page;
    page.text(700, FULL, 90).text(688, FULL2).text(676, "short end.");
    page.text(664, FULL, 90).text(652, "it stops.");
    page.text(640, FULL, 90).text(628, FULL2);
    page.text(616, FULL, 90).text(604, FULL2);
    EXPECT_EQ(texts(page.build()), (std::vector<std::string>{FULL + " " + FULL2 + " short end.", FULL + " it stops.",
                                                             FULL + " " + FULL2, FULL + " " + FULL2}));
}

TEST(ParagraphBuilder, ALineLeftOfAFullIndentedFirstLineContinuesIt) {
    // A note whose first line is set in under its mark and reaches the
    // measure, its second line back at the edge: one paragraph on a page
    // that marks paragraphs by indents and on one that does not.
    // Type of 8: 4 units a character, so the note's first line reaches 378.
    const std::string NOTE = "a note set in under its mark that runs on to the right edge of the column";
    const std::string REST = "and it ends on this second line of the note, short of it.";
    Page plain;
    plain.text(700, FULL).text(688, FULL2).text(676, FULL).text(640, NOTE, 90, 8).text(631, REST, 72, 8);
    EXPECT_EQ(texts(plain.build()), (std::vector<std::string>{FULL + " " + FULL2 + " " + FULL, NOTE + " " + REST}));
    // Indents after short lines: the page uses them, and the note, set in
    // from the body, keeps its second line too.
    Page indented;
    indented.text(700, FULL, 90).text(688, "short end.").text(676, FULL, 90).text(664, "it stops.");
    indented.text(640, NOTE, 100, 8).text(631, REST, 86, 8);
    EXPECT_EQ(texts(indented.build()),
              (std::vector<std::string>{FULL + " short end.", FULL + " it stops.", NOTE + " " + REST}));
    // The same two lines in fixed-pitch type: a listing's lines, each its own.
    const auto code = [](double x, const std::string& text) {
        return std::vector<Piece>{{x, text, 8.0, false, {}, true}};
    };
    Page listing;
    listing.text(700, FULL).text(688, FULL2).text(676, FULL).line(640, code(90, NOTE)).line(631, code(72, REST));
    EXPECT_EQ(texts(listing.build()), (std::vector<std::string>{FULL + " " + FULL2 + " " + FULL, NOTE, REST}));
}

TEST(ParagraphBuilder, OneLineMoreInTheDeepestStepOfAColumnChangesNoEntry) {
    // Entries in three steps: a name, a sample set in under it, its sources
    // further in. The steps hold nearly as many lines each; one more source
    // line must not make the deepest step the body and change how every
    // entry above it is read.
    const auto entries = [](Page& page, int count) {
        double y = 700;
        for (int k = 0; k < count; ++k) {
            page.text(y, "Name of the entry number " + std::to_string(k) + " Usage: a use");
            page.text(y - 12, "x Input: \\entry", 100);
            page.text(y - 24, "Sources: a book", 130);
            y -= 40;
        }
        return y;
    };
    Page four;
    entries(four, 4);
    Page more;
    const double y = entries(more, 4);
    more.text(y + 4, "Sources: one more book", 130);
    const auto a = texts(four.build());
    const auto b = texts(more.build());
    ASSERT_GE(b.size(), a.size());
    EXPECT_EQ(std::vector<std::string>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(a.size()) - 1),
              std::vector<std::string>(a.begin(), a.end() - 1));
}

TEST(ParagraphBuilder, ConfirmedMarkersOpenListItems) {
    // Markers as spans of their own: the item's text edge is known, so a
    // wrapped line at that edge joins and one back at the marker's edge
    // breaks.
    Page page;
    page.line(700, {{72, "1."}, {90, "First item text that wraps onto"}});
    page.text(688, "the next line of the item", 90);
    page.line(676, {{72, "2."}, {90, "Second item"}});
    page.text(664, "back at the edge of the marker");
    const auto blocks = page.build();
    ASSERT_EQ(texts(blocks), (std::vector<std::string>{"First item text that wraps onto the next line of the item",
                                                       "Second item", "back at the edge of the marker"}));
    EXPECT_EQ(blocks[0].kind, (pdf_engine::blocks::BlockKind{ListItem{0, 1}}));
    EXPECT_EQ(blocks[1].kind, (pdf_engine::blocks::BlockKind{ListItem{0, 2}}));
    EXPECT_EQ(blocks[2].kind, (pdf_engine::blocks::BlockKind{pdf_engine::blocks::Paragraph{}}));
}

TEST(ParagraphBuilder, WrappedItemLinesMaySitAsFarApartAsTheItems) {
    // The page's pitch is 12, but the items are set 40 apart with their
    // wrapped lines 20 below: a gap that breaks prose stays inside an item.
    // (The items' first lines run to the measure, so they read as items, not
    // as numbered headings.)
    Page page;
    double y = 760;
    for (int i = 0; i < 10; ++i, y -= 12) page.text(y, i % 2 ? FULL2 : FULL);
    y -= 8;
    for (int item = 1; item <= 3; ++item, y -= 40) {
        page.line(y,
                  {{72, std::to_string(item) + "."}, {90, "An item whose text runs on over the whole of the column"}});
        page.text(y - 20, "and wraps under its own text", 90);
    }
    const auto blocks = page.build();
    ASSERT_EQ(blocks.size(), 4u) << testing::PrintToString(texts(blocks));
    for (std::uint32_t item = 1; item <= 3; ++item) {
        EXPECT_EQ(blocks[item].text,
                  "An item whose text runs on over the whole of the column and wraps under its own text");
        EXPECT_EQ(blocks[item].kind, (pdf_engine::blocks::BlockKind{ListItem{0, item}}));
    }
}

TEST(ParagraphBuilder, MarkersNeedARunOfThemInTheirColumn) {
    struct Case {
        const char* name;
        Page page;
        std::vector<pdf_engine::blocks::BlockKind> kinds;
    };
    using pdf_engine::blocks::Paragraph;
    std::vector<Case> cases;
    cases.push_back({"one numbered line stays prose",
                     Page().text(700, "1. The only numbered line in this column").text(680, FULL),
                     {Paragraph{}, Paragraph{}}});
    cases.push_back(
        {"numbers that do not count up",
         Page().text(700, "3. A numbered line in this column here").text(688, "1. Another numbered line of text here"),
         {Paragraph{}}});
    // Bold numbers in a regular column are no candidates.
    cases.push_back({"bold numbered lines in a regular column",
                     Page()
                         .text(700, "1. A bold numbered line", 72, 10, true)
                         .text(688, "2. Another bold numbered line", 72, 10, true)
                         .text(670, FULL)
                         .text(658, FULL2)
                         .text(646, FULL)
                         .text(634, FULL2),
                     {Paragraph{}, Paragraph{}}});
    // Markers at two left edges nest.
    cases.push_back({"two levels",
                     Page()
                         .text(700, "1. First outer item of the list")
                         .text(688, "a) Inner item one", 90)
                         .text(676, "b) Inner item two", 90)
                         .text(664, "2. Second outer item of the list"),
                     {ListItem{0, 1}, ListItem{1, 1}, ListItem{1, 2}, ListItem{0, 2}}});
    for (const Case& c : cases) {
        const auto blocks = c.page.build();
        std::vector<pdf_engine::blocks::BlockKind> kinds;
        for (const Block& b : blocks) kinds.push_back(b.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
    }
}

TEST(ParagraphBuilder, NumbersAtTheFootOfThePageAreNoListItems) {
    // Body text in size 10, then small numbered notes below it: footnotes,
    // not a list. Bullets there are still list items.
    const auto page_with_notes = [](const std::string& m1, const std::string& m2) {
        Page page;
        for (int i = 0; i < 6; ++i) page.text(700 - 12 * i, i % 2 ? FULL2 : FULL);
        page.text(100, m1 + " First note under the body", 72, 7).text(91, m2 + " Second note under the body", 72, 7);
        return page.build();
    };
    const auto numbered = page_with_notes("1.", "2.");
    ASSERT_FALSE(numbered.empty());
    for (const Block& b : numbered) EXPECT_EQ(b.kind.index(), 0u) << b.text;

    const auto bulleted = page_with_notes("\u2022", "\u2022");
    ASSERT_EQ(bulleted.size(), 3u);
    EXPECT_EQ(bulleted[1].kind, (pdf_engine::blocks::BlockKind{ListItem{0, std::nullopt}}));
    EXPECT_EQ(bulleted[1].text, "First note under the body");
    EXPECT_EQ(bulleted[2].text, "Second note under the body");
}

// Rows of three cells at x 100, 200 and 300, baselines 20 apart from 600.
Page& table_rows(Page& page, int rows) {
    for (int r = 0; r < rows; ++r) {
        const double y = 600 - 20 * r;
        page.line(y, {{100, "Alpha" + std::to_string(r)},
                      {200, "Beta" + std::to_string(r)},
                      {300, "Gamma" + std::to_string(r)}});
    }
    return page;
}

std::size_t cell_count(const std::vector<Block>& blocks) {
    std::size_t n = 0;
    for (const Block& b : blocks) n += std::holds_alternative<TableCell>(b.kind);
    return n;
}

TEST(ParagraphBuilder, TablesFromTheFinderBecomeCells) {
    Page page;
    page.text(700, "A paragraph above the table with enough words", 100);
    page.region();
    table_rows(page, 3);
    const auto blocks = page.build(2, 10);
    ASSERT_EQ(blocks.size(), 10u);
    EXPECT_EQ(blocks[0].text, "A paragraph above the table with enough words");
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].reading_index, 10 + i);
        EXPECT_EQ(blocks[i].page, 3u);
    }
    const auto* cell = std::get_if<TableCell>(&blocks[5].kind);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->row, 1);
    EXPECT_EQ(cell->col, 1);
    EXPECT_EQ(blocks[5].text, "Beta1");
    EXPECT_EQ(blocks[5].table_origin, 1);
    EXPECT_TRUE(blocks[5].table_measures.has_value());
    EXPECT_GT(blocks[5].bbox[2], blocks[5].bbox[0]);
    // No line of the table shows up in a paragraph.
    for (const Block& b : blocks)
        if (!std::holds_alternative<TableCell>(b.kind)) {
            EXPECT_EQ(b.text.find("Alpha"), std::string::npos);
        }
}

TEST(ParagraphBuilder, TableRowsGatherLinesOfOneRow) {
    // Each row is drawn as two lines on one baseline, and the middle cell
    // wraps onto a line of its own below it: every row still becomes one row
    // of the table, and the wrapped cell one cell with both lines.
    Page page;
    for (int r = 0; r < 3; ++r) {
        const double y = 600 - 40 * r;
        const std::string n = std::to_string(r);
        page.line(y, {{100, "Alpha" + n}, {200, "Beta" + n}});
        page.line(y, {{300, "Gamma" + n}});
        page.text(y - 11, "wrapped" + n, 200);
    }
    const auto blocks = page.build();
    ASSERT_EQ(blocks.size(), 9u) << testing::PrintToString(texts(blocks));
    EXPECT_EQ(texts(blocks)[1], "Beta0 wrapped0");
    EXPECT_EQ(texts(blocks)[8], "Gamma2");
    const auto* last = std::get_if<TableCell>(&blocks[8].kind);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->row, 2);
    EXPECT_EQ(last->col, 2);
}

TEST(ParagraphBuilder, TableStrategyAndTableRegions) {
    struct Case {
        const char* name;
        bool region_is_table;
        std::uint8_t strategy;
        std::vector<HorizontalRule> rules;
        std::size_t cells;
        std::uint8_t origin;
    };
    // The rows span x 100 to 330 and y 594 to 608.
    const std::vector<Case> cases = {
        {"any table kept", false, 2, {}, 9, 1},
        {"a table region goes to the whole-region finder", true, 2, {}, 9, 2},
        {"strategy 0 drops a table without a rule", false, 0, {}, 0, 0},
        {"strategy 0 keeps a table with a rule along it", false, 0, {{99.5, 331, 609}}, 9, 1},
        {"a rule short of the left edge by more than one unit", false, 0, {{101.5, 331, 609}}, 0, 0},
        {"a rule above the table", false, 0, {{99.5, 331, 612}}, 0, 0},
    };
    for (const Case& c : cases) {
        Page page;
        page.region(c.region_is_table);
        table_rows(page, 3);
        for (const auto& r : c.rules) page.rule(r.x0, r.x1, r.y);
        const auto blocks = page.build(c.strategy);
        EXPECT_EQ(cell_count(blocks), c.cells) << c.name;
        if (c.cells > 0) {
            EXPECT_EQ(blocks.front().table_origin, c.origin) << c.name;
        } else {
            // The rows stay lines of text, never joined to one another.
            EXPECT_EQ(blocks.size(), 3u) << c.name;
        }
    }
}

TEST(ParagraphBuilder, HangingIndentRunsBecomeListItems) {
    // Entries: an unindented first line, its continuation indented.
    const auto entries = [](int count, bool neutral_inside) {
        Page page;
        double y = 700;
        for (int i = 0; i < count; ++i) {
            page.text(y, FULL);
            page.text(y - 12, "continued under the entry", 90);
            y -= 24;
            if (neutral_inside && i == 0) {
                page.text(y, "A lone line.");
                y -= 12;
            }
        }
        return page.build();
    };
    const auto three = entries(3, false);
    ASSERT_EQ(three.size(), 3u);
    for (const Block& b : three) EXPECT_EQ(b.kind, (pdf_engine::blocks::BlockKind{ListItem{0, std::nullopt}}));

    const auto two = entries(2, false);
    ASSERT_EQ(two.size(), 2u);
    for (const Block& b : two) EXPECT_EQ(b.kind.index(), 0u);

    // A neutral one-liner inside the run goes with it.
    const auto with_neutral = entries(3, true);
    ASSERT_EQ(with_neutral.size(), 4u);
    EXPECT_EQ(with_neutral[1].text, "A lone line.");
    for (const Block& b : with_neutral) EXPECT_EQ(b.kind, (pdf_engine::blocks::BlockKind{ListItem{0, std::nullopt}}));
}

TEST(ParagraphBuilder, SingleLinesOfANarrowColumnJoinInAChain) {
    // Each line ends a sentence and the next reaches further right, so the
    // walk breaks after every one; the narrow-column join puts them back.
    Page chain;
    chain.text(700, "Short.").text(688, "Longer line.").text(676, "Much longer line here.");
    EXPECT_EQ(texts(chain.build()), (std::vector<std::string>{"Short. Longer line. Much longer line here."}));

    // A two-line paragraph the walk made never takes a following line.
    Page two;
    two.text(700, FULL).text(688, "Short.").text(676, "Much longer line here.");
    EXPECT_EQ(texts(two.build()), (std::vector<std::string>{FULL + " Short.", "Much longer line here."}));

    // An item line never takes the line under it this way.
    Page item;
    item.text(700, "1. An item line.").text(688, "2. Another item line.").text(676, "Much longer line follows it.");
    EXPECT_EQ(item.build().size(), 3u);
}

TEST(ParagraphBuilder, DropInitialOpensItsParagraph) {
    // A large T beside three lines, set on the third line's baseline.
    Page page;
    page.text(700, "he quick brown fox", 90).text(688, "jumps over the dog", 90);
    page.line(676, {{72, "T", 30}, {90, "and runs away now"}});
    const auto blocks = page.build();
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_FALSE(blocks[0].spans.empty());
    EXPECT_EQ(blocks[0].spans.front().text, "T");
    EXPECT_EQ(blocks[0].spans.size(), 4u);
    // The initial is the first letter of the first word, not a word of its own.
    EXPECT_EQ(blocks[0].text, "The quick brown fox jumps over the dog and runs away now");
    EXPECT_DOUBLE_EQ(blocks[0].bbox[0], 72.0);
}

TEST(ParagraphBuilder, NonFiniteGeometryNeitherCrashesNorLosesText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Page page;
    page.text(nan, "a line without a baseline");
    page.text(700, "a line far right", inf);
    page.text(690, "a line without a size", 72, nan);
    page.text(680, "1. a marker at nowhere", nan);
    page.text(-inf, "2. and another", 72, 0.0);
    page.region(true);
    page.text(nan, "x").text(nan, "y");
    const auto blocks = page.build(0);
    std::string all;
    for (const Block& b : blocks) all += b.text + "|";
    for (const char* word : {"baseline", "far right", "size", "nowhere", "another", "x", "y"})
        EXPECT_NE(all.find(word), std::string::npos) << word << " in " << all;
}

// The block trace is read once per process, so it is checked in a child
// process of its own started with the variable set.
TEST(ParagraphBuilderTrace, BreaksAndJoinsAreTracedWithBothLines) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        setenv("FOLIVANE_BLOCK_TRACE", "", 1);
        (void)Page().text(700, "regular line").text(688, "bold line", 72, 10, true).build();
        (void)Page().text(700, FULL).text(670, "after \"white\"").build();
        (void)Page().text(700, FULL).text(688, "larger", 72, 12).build();
        (void)Page().text(700, "Short.").text(688, "Longer line.").build();
        std::fflush(stderr);
        std::exit(0);
    };
    using testing::HasSubstr;
    EXPECT_EXIT(run(), testing::ExitedWithCode(0),
                testing::AllOf(HasSubstr("BREAK weight regular vs bold | \"regular line\" -> \"bold line\"\n"),
                               HasSubstr("BREAK a line of white: 30.00 on 10.00 of type | \"" + FULL +
                                         "\" -> \"after \\\"white\\\"\"\n"),
                               HasSubstr("BREAK type size 10.000 vs 12.000 | "),
                               HasSubstr("BREAK short line | \"Short.\" -> \"Longer line.\"\n"),
                               HasSubstr("JOIN narrow-column | \"Short.\" -> \"Longer line.\"\n")));
}

}  // namespace

}  // namespace paragraphs_test
