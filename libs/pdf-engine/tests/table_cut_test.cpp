// The table-aware cut: regions kept whole, placed among the other groups,
// leader dots folded into their labels.
#include "pdf_engine/text/table_cut.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout_fixtures.hpp"
#include "pdf_engine/text/vertical_cut.hpp"
#include "pdf_engine/text/xy_cut.hpp"

namespace table_cut_test {

namespace {

using namespace pdf_engine::text;
using layout_fixtures::span;

// Hand-built pages go through the table-aware cut, and the tests check the ordered groups that
// come back: which are tables, where they stand among the text, and which spans each row holds. In
// a table group each block is one row. Helpers lay out spans by coordinates, with y falling as one
// reads down the page, and the expected widths, box counts and positions follow from those
// coordinates. The order in which spans are pushed matters too, since some tests reach back into
// the input by index. Tests share only constants and these helpers, so each can run alone.
constexpr double PITCH = 15.0;

PageStats stats_of(const std::vector<TextSpan>& spans) { return PageStats::from_spans(spans); }

// The statistics come from the very spans being cut, so changing a fixture's spacing or sizes also
// changes the measures the cut works with. Leader glyph joining is off unless a test asks for it.
std::vector<BlockGroup> cut(const std::vector<TextSpan>& spans, bool join_leader_glyphs = false) {
    return xy_cut_round_tables(spans, stats_of(spans), {}, true, join_leader_glyphs);
}

// Each span's text is closed with a bar and blocks are not told apart, so a row reads as
// "Item0|42|17|". A search for "|3|" therefore finds a span that is exactly "3" and follows
// another, not a 3 inside a longer text.
std::string group_text(const BlockGroup& g) {
    std::string out;
    for (const auto& b : g.blocks)
        for (const auto& s : b.spans) out += s.text + "|";
    return out;
}

// Appends rows downwards from top, one PITCH apart: top 500 with three rows gives y 500, 485 and
// 470. The three cells of a row share one y and stand at x 50, 150 and 250, which makes the
// columns line up.
void table_rows(std::vector<TextSpan>& spans, double top, int rows) {
    for (int r = 0; r < rows; ++r) {
        const double y = top - PITCH * r;
        spans.push_back(span("Item" + std::to_string(r), 50, y));
        spans.push_back(span("42", 150, y));
        spans.push_back(span("17", 250, y));
    }
}

// The first three lines are 14 apart and the fourth stands 172 below them, so the page has a clear
// break but nothing that lines up as a table. The table-aware cut must then give the same division
// as the recursive cut called directly.
TEST(TableCut, WithoutRegionsTheGroupsAreThoseOfTheRecursiveCut) {
    std::vector<TextSpan> spans = {
        span("A paragraph of ordinary prose runs along this line", 50, 700),
        span("and continues on the next line of the same page", 50, 686),
        span("until a third line brings it to a close here", 50, 672),
        span("A second paragraph stands well below the first one", 50, 500),
    };
    const auto groups = cut(spans);
    const auto plain = xy_cut_recursive(spans, 0, stats_of(spans), {});
    // The sizes are asserted, not just expected, because the loops below index plain by the
    // positions in groups. Groups, blocks and spans are compared by count; the texts are not.
    ASSERT_EQ(groups.size(), plain.size());
    for (std::size_t k = 0; k < groups.size(); ++k) {
        EXPECT_FALSE(groups[k].is_table);
        ASSERT_EQ(groups[k].blocks.size(), plain[k].size());
        for (std::size_t b = 0; b < plain[k].size(); ++b)
            EXPECT_EQ(groups[k].blocks[b].spans.size(), plain[k][b].spans.size());
    }
}

TEST(TableCut, RegionGroupIsPlacedWhereItStands) {
    struct Case {
        const char* name;
        bool text_below;
    };
    // The table's rows lie at 500, 485 and 470, under a heading at 600. The closing line at 300 is
    // added only in the first case, so the table must come out between two texts once and at the
    // very end once.
    for (const Case c : {Case{"between two paragraphs", true}, Case{"below all text", false}}) {
        std::vector<TextSpan> spans = {span("A heading line above the table stands here", 50, 600)};
        table_rows(spans, 500, 3);
        if (c.text_below) spans.push_back(span("A closing line below the table stands here", 50, 300));
        const auto groups = cut(spans);
        std::vector<std::string> texts;
        std::size_t tables = 0;
        std::size_t table_at = 0;
        for (std::size_t k = 0; k < groups.size(); ++k) {
            texts.push_back(group_text(groups[k]));
            if (groups[k].is_table) {
                ++tables;
                table_at = k;
            }
        }
        // table_at keeps the index of the last table seen and stays 0 when there is none, so it
        // means something only once exactly one table is certain.
        ASSERT_EQ(tables, 1u) << c.name;
        EXPECT_EQ(groups[table_at].blocks.size(), 3u) << c.name;
        EXPECT_NE(texts[table_at].find("Item0|42|17|"), std::string::npos) << c.name;
        // Searching backwards from position 0 can match only at the start of the string, so a
        // result of 0 means that the first group opens with the heading.
        EXPECT_EQ(texts.front().rfind("A heading", 0), 0u) << c.name;
        if (c.text_below) {
            EXPECT_EQ(texts.back().rfind("A closing", 0), 0u) << c.name;
            EXPECT_LT(table_at, groups.size() - 1) << c.name;
        } else {
            EXPECT_EQ(table_at, groups.size() - 1) << c.name;
        }
    }
}

// Contents rows: title, dots, page number.
std::vector<TextSpan> contents(double dots_x) {
    // A negative dots_x starts the dots at each title's right edge; any other value puts them at
    // that x in every row. Spans go in as title, dots, number, row after row, so index 1 is the
    // first row's dots, which later tests rely on. The rows stand at y 600, 585, 570 and 555 with
    // page numbers 3 to 6.
    std::vector<TextSpan> spans;
    const char* titles[] = {"Introduction", "Background", "Methods", "Results"};
    for (int r = 0; r < 4; ++r) {
        const double y = 600 - PITCH * r;
        TextSpan title = span(titles[r], 50, y);
        const double x = dots_x < 0 ? title.x + title.width : dots_x;
        spans.push_back(std::move(title));
        spans.push_back(span("........", x, y));
        spans.push_back(span(std::to_string(3 + r), 250, y));
    }
    return spans;
}

TEST(TableCut, LeaderDotsFoldIntoTheirTitles) {
    // Dots that start at the title's end join it directly and widen it.
    {
        // "Introduction" starts at 50 and is 60 wide, so its dots start at 110, with no gap
        // between the two.
        const auto groups = cut(contents(-1));
        ASSERT_EQ(groups.size(), 1u);
        ASSERT_TRUE(groups[0].is_table);
        ASSERT_EQ(groups[0].blocks.size(), 4u);
        const auto& first = groups[0].blocks[0].spans;
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0].text, "Introduction........");
        EXPECT_DOUBLE_EQ(first[0].width, 100);  // 60 of title, 40 of dots
        // Twelve letters and eight dots give twenty boxes. With touching dots the boxes are merged
        // even though glyph joining is off here.
        EXPECT_EQ(first[0].char_bounds.size(), 20u);
        EXPECT_EQ(first[1].text, "3");
    }
    // Dots standing apart join after a space; the width stays.
    for (const bool glyphs : {false, true}) {
        // With the title ending at 110 and the dots starting at 140, a gap of 30 remains. The text
        // is joined the same way for both flag values; only the place where the dots' boxes are
        // kept differs.
        const auto groups = cut(contents(140), glyphs);
        ASSERT_EQ(groups.size(), 1u);
        const auto& first = groups[0].blocks[0].spans;
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0].text, "Introduction ........");
        EXPECT_DOUBLE_EQ(first[0].width, 60);
        EXPECT_EQ(first[0].char_bounds.size(), glyphs ? 20u : 12u);
        // The layout reads the title's boxes alone; every glyph's box is
        // kept apart for the learned page words, the dots' after the
        // title's, as the joined span holds them.
        if (glyphs) {
            // The title's own list already holds all twenty boxes in this mode, so no second list
            // is filled.
            EXPECT_TRUE(first[0].leader_part_bounds.empty());
        } else {
            ASSERT_EQ(first[0].leader_part_bounds.size(), 20u);
            EXPECT_EQ(std::vector<Box>(first[0].leader_part_bounds.begin(), first[0].leader_part_bounds.begin() + 12),
                      first[0].char_bounds);
            // Index 12 is the first box after the twelve title letters, so it must be the first
            // dot, at x 140.
            EXPECT_DOUBLE_EQ(first[0].leader_part_bounds[12][0], 140);
        }
    }
}

TEST(TableCut, FoldedLeadersKeepOneBoxPerKeptCharacter) {
    // Dots drawn with spaces around them: the spaces are trimmed from the
    // text, and their boxes must go with them.
    for (const bool touching : {true, false}) {
        auto spans = contents(touching ? -1 : 140);
        for (auto& s : spans) {
            if (s.text != "........") continue;
            // The padded span starts where the bare dots did, so its first visible dot lies two
            // characters further right. In the touching case no space is inserted all the same:
            // the expected text follows where the span starts, not where its first dot is drawn.
            s = span("  ........  ", s.x, s.y);
        }
        const auto groups = cut(spans, true);
        ASSERT_EQ(groups.size(), 1u);
        const auto& first = groups[0].blocks[0].spans[0];
        ASSERT_EQ(first.text, touching ? "Introduction........" : "Introduction ........");
        // Twelve title letters and eight dots; the inserted space has no box.
        EXPECT_EQ(first.char_bounds.size(), 20u) << touching;
        // The first dot's box follows the title's last letter.
        EXPECT_DOUBLE_EQ(first.char_bounds[12][0], spans[1].char_bounds[2][0]) << touching;
    }
}

TEST(TableCut, LeaderOpeningABandAndBlankSpansStayAlone) {
    auto spans = contents(-1);
    // A fifth row that opens with its dots, and a blank span after a title.
    spans.push_back(span("........", 10, 540));
    // The fifth row is at 540, one PITCH below the row at 555, so it belongs to the same table.
    // Its dots at x 10 stand left of "Index" at 60 and have no title before them to join.
    spans.push_back(span("Index", 60, 540));
    spans.push_back(span("9", 250, 540));
    // Only the text is replaced; the span keeps its place right at the title's end. What keeps it
    // apart is therefore that it is blank, not where it stands.
    spans[0 + 1].text = "   ";
    const auto groups = cut(spans);
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].blocks.size(), 5u);
    EXPECT_EQ(groups[0].blocks[0].spans[1].text, "   ");
    EXPECT_EQ(groups[0].blocks[4].spans[0].text, "........");
}

}  // namespace

namespace {

const char* const LEFT[] = {"The left column opens the story here", "and its second line carries it further",
                            "while the third line keeps it running", "until the fourth line closes it off"};
const char* const RIGHT[] = {"The right column continues the story", "with a second line of its own text",
                             "and a third line that reads on and on", "before its fourth line turns the page"};

// Two columns of prose with a gutter from 250 to 300, and below them `rows`
// rows of `left` cells at x 50 and `right` cells at x 300.
std::vector<TextSpan> columns_over(const std::vector<std::pair<std::string, std::string>>& rows) {
    // The four prose lines of each column stand at y 700 down to 664, and the rows start at 640,
    // so the white above them is 24 where lines are 12 apart. A row with an empty second string
    // gets a left cell only.
    std::vector<TextSpan> spans;
    for (int i = 0; i < 4; ++i) {
        spans.push_back(span(LEFT[i], 50, 700 - 12.0 * i, 10, 195));
        spans.push_back(span(RIGHT[i], 300, 700 - 12.0 * i, 10, 195));
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double y = 640 - 12.0 * static_cast<double>(r);
        spans.push_back(span(rows[r].first, 50, y));
        if (!rows[r].second.empty()) spans.push_back(span(rows[r].second, 300, y));
    }
    return spans;
}

// The titles stand in the left column and the page numbers at x 300, where the right column
// begins. A cut down the gutter would part each title from its number, so the rows must hold the
// page together against it.
TEST(TableCut, ContentsAcrossTheGutterRefusesTheVerticalCut) {
    const auto spans = columns_over({{"Introduction ............................", "3"},
                                     {"Background ..............................", "5"},
                                     {"Methods .................................", "8"},
                                     {"Results .................................", "13"}});
    const auto stats = PageStats::from_spans(spans);
    // The refusal is worth testing only if the gutter does tempt the column split. Without an
    // offered cut the checks below could pass for another reason, so the test is skipped instead.
    if (!try_vertical_cut(spans, {}, stats.median_font_size))
        GTEST_SKIP() << "the column split does not offer a cut on this page";
    const auto groups = xy_cut_round_tables(spans, stats, {}, true, false);
    std::size_t tables = 0;
    for (const auto& g : groups) {
        if (!g.is_table) continue;
        ++tables;
        ASSERT_EQ(g.blocks.size(), 4u);
        // The first row is wrapped in a group of its own so that group_text can print it. Title
        // and number must both be found in that one row, which fails if the gutter had divided
        // them.
        const std::string row = group_text({{g.blocks[0]}, true});
        EXPECT_NE(row.find("Introduction"), std::string::npos) << row;
        EXPECT_NE(row.find("|3|"), std::string::npos) << row;
    }
    // The checks in the loop say nothing when no group is a table, so the count is what catches a
    // missing or divided one.
    EXPECT_EQ(tables, 1u);
}

// A page whose two-column section stands over a section set in the first
// column only, with a table in it: the gutter runs on down the page beside
// the lower section, so the vertical cut took the whole page and the lower
// section, table and all, was read before the upper section's second
// column. The recursive cut reads the upper section first, across the gap
// over the lower section's heading.
TEST(TableCut, ColumnSectionOverAOneColumnSectionWithATable) {
    struct Line {
        const char* text;
        double x, y, size, width;
    };
    // The lines are listed in the order they should be read: heading, left column, right column,
    // then the lower section. The expected result is taken from this order, so entries must not be
    // sorted by position. The upper section ends at y 536.8 and the lower heading stands at 503.7,
    // while the right column has nothing beside the lower section.
    const Line lines[] = {
        {"3", 56.8, 764.0, 14.0, 7.8},
        {"Again High new Going", 67.9, 764.0, 14.0, 149.2},
        {"Each going off said group into case have went off", 56.8, 745.5, 10.5, 231.8},
        {"model after high. How like life out very want off", 56.8, 733.4, 10.5, 231.8},
        {"between know. Ever go does thing well good", 56.8, 721.3, 10.5, 232.2},
        {"most many so light. Area city much place per", 56.8, 709.2, 10.5, 232.1},
        {"went best thing might what the he one many john.", 56.8, 697.1, 10.5, 231.8},
        {"Ever men general later man are become now just", 56.8, 685.0, 10.5, 231.8},
        {"again per public but.", 56.8, 672.9, 10.5, 94.5},
        {"Like measure turned or left two better same to", 56.8, 653.7, 10.5, 231.9},
        {"thought public. Because house others better two", 56.8, 641.6, 10.5, 231.9},
        {"have such never least once. Hand several himself", 56.8, 629.5, 10.5, 232.1},
        {"value what to from behind go program again and", 56.8, 617.4, 10.5, 232.0},
        {"or left can possible.", 56.8, 605.3, 10.5, 90.3},
        {"Great began told say have national own young", 61.6, 575.7, 10.5, 219.3},
        {"certain down those right. Figure around days", 61.6, 563.6, 10.5, 210.5},
        {"form this kind. Rather interest another some", 61.6, 551.5, 10.5, 207.0},
        {"they where make. Their set per sense", 61.6, 539.4, 10.5, 178.2},
        {"something there away this around asked from", 311.0, 740.8, 10.5, 215.2},
        {"well their as there can. One four going any first", 311.0, 728.7, 10.5, 219.8},
        {"got enough more before would.", 311.0, 716.6, 10.5, 145.3},
        {"Can such some me up are did among upon since", 306.3, 694.1, 10.5, 232.1},
        {"number its become thus we still. Some our give", 306.3, 682.0, 10.5, 232.1},
        {"man like several side interest said among was", 306.3, 669.9, 10.5, 232.2},
        {"could going school be possible. They seemed", 306.3, 657.8, 10.5, 232.2},
        {"thing problem come should something did both", 306.3, 645.7, 10.5, 232.1},
        {"another were an room because night when.", 306.3, 633.6, 10.5, 232.0},
        {"However mind certain asked put has during other", 306.3, 621.5, 10.5, 232.0},
        {"form being as second next. Sense man face", 306.3, 609.4, 10.5, 231.9},
        {"years present say nothing said of just would", 306.3, 597.3, 10.5, 232.1},
        {"figure going. All upon each of once into our room", 306.3, 585.2, 10.5, 231.9},
        {"against city. Business made like used state head", 306.3, 573.1, 10.5, 232.0},
        {"nothing. Just saw now about may side why power", 306.3, 561.0, 10.5, 231.9},
        {"upon any have thus that become. No all without", 306.3, 548.9, 10.5, 232.1},
        {"take after the room along per took.", 306.3, 536.8, 10.5, 160.4},
        {"While Didn Every her all", 56.8, 503.7, 14.0, 159.3},
        {"Back all several an many once room looked at", 56.8, 485.2, 10.5, 232.1},
        {"being members upon school. President family", 56.8, 473.1, 10.5, 232.2},
        {"looked both then back should might national into", 56.8, 461.0, 10.5, 232.1},
        {"left home next himself and. Method given put little", 56.8, 448.9, 10.5, 231.8},
        {"said their. Us get during measure its though men", 56.8, 436.8, 10.5, 232.0},
        {"two national asked. Time men my may room have", 56.8, 424.7, 10.5, 232.1},
        {"take john.", 56.8, 412.6, 10.5, 45.5},
        {"Them", 81.6, 390.7, 10.5, 28.0},
        {"John First", 147.7, 390.7, 10.5, 50.7},
        {"If This Also", 222.4, 390.7, 10.5, 56.2},
        {"Than", 160.5, 378.6, 10.5, 25.1},
        {"Need", 59.1, 361.5, 10.5, 25.0},
        {"93,209", 177.4, 361.5, 10.5, 32.1},
        {"89.4", 266.6, 361.5, 10.5, 20.4},
        {"System Group", 59.1, 344.4, 10.5, 69.9},
        {"Here", 136.5, 344.4, 10.5, 22.7},
        {"91.8", 266.6, 344.4, 10.5, 20.4},
        {"all", 59.1, 332.3, 10.5, 10.8},
        {"Later", 59.1, 315.2, 10.5, 23.9},
        {"97,453", 177.4, 315.2, 10.5, 32.1},
        {"89.7", 266.6, 315.2, 10.5, 20.4},
        {"Each is at", 59.1, 298.1, 10.5, 46.1},
        {"Many", 136.5, 298.1, 10.5, 25.6},
        {"Table 1: Give Sense Although Three Course", 56.8, 278.5, 9.5, 185.5},
        {"Head your much early think children sense days", 56.8, 258.2, 10.5, 232.0},
        {"last little early development model second. Best", 56.8, 246.1, 10.5, 232.0},
        {"something almost set want out think within. Would", 56.8, 234.0, 10.5, 232.2},
        {"many my war later another then last like men fact", 56.8, 221.9, 10.5, 232.0},
        {"hand began great.", 56.8, 209.8, 10.5, 85.1},
        {"Go face where best get between system must not", 56.8, 190.6, 10.5, 231.8},
        {"done. War several years only that away however.", 56.8, 178.5, 10.5, 231.9},
        {"Four behind came my light certain as behind", 56.8, 166.4, 10.5, 232.0},
        {"under certain something year certain last room.", 56.8, 154.3, 10.5, 232.1},
        {"Open out much or seemed without church country", 56.8, 142.2, 10.5, 232.1},
        {"important then done want rather just time", 56.8, 130.1, 10.5, 232.0},
        {"become.", 56.8, 118.0, 10.5, 40.2},
    };
    std::vector<TextSpan> spans;
    for (const auto& l : lines) spans.push_back(span(l.text, l.x, l.y, l.size, l.width));
    const auto groups = cut(spans);
    std::vector<std::string> read;
    std::size_t tables = 0;
    std::size_t table_at = 0;
    // The start value lies past every valid index, so if the line above the table is never found,
    // the order check against table_at fails.
    std::size_t before_table = groups.size();
    std::size_t after_table = groups.size();
    for (std::size_t k = 0; k < groups.size(); ++k) {
        for (const auto& b : groups[k].blocks) {
            for (const auto& s : b.spans) {
                if (s.text == "take john.") before_table = k;
                if (s.text.starts_with("Table 1:")) after_table = k;
                // Table text is kept out of the reading list because its rows are checked apart. A
                // caption or paragraph swallowed by the table would thus be missing from the list
                // and fail the last comparison.
                if (!groups[k].is_table) read.push_back(s.text);
            }
        }
        if (groups[k].is_table) {
            ++tables;
            table_at = k;
            EXPECT_NE(group_text(groups[k]).find("|93,209|"), std::string::npos) << group_text(groups[k]);
        }
    }
    ASSERT_EQ(tables, 1u);
    EXPECT_LT(before_table, table_at);
    EXPECT_LT(table_at, after_table);
    // Every line outside the table's rows, in the page's reading order.
    std::vector<std::string> expected;
    // The table's rows run from y 390.7 down to 298.1, and the two bounds lie just outside them.
    // "take john." at 412.6 and the caption at 278.5 stay in the list, while "Them" at 390.7 and
    // "Many" at 298.1 drop out.
    for (const auto& l : lines)
        if (l.y > 391.0 || l.y < 298.0) expected.emplace_back(l.text);
    // Comparing whole lists checks order as well as content: the lower section read before the
    // upper right column, a lost line or a repeated one all make them differ.
    EXPECT_EQ(read, expected);
}
}  // namespace

}  // namespace table_cut_test
