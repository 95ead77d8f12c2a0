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

constexpr double PITCH = 15.0;

PageStats stats_of(const std::vector<TextSpan>& spans) { return PageStats::from_spans(spans); }

std::vector<BlockGroup> cut(const std::vector<TextSpan>& spans, bool join_leader_glyphs = false) {
    return xy_cut_round_tables(spans, stats_of(spans), {}, true, join_leader_glyphs);
}

std::string group_text(const BlockGroup& g) {
    std::string out;
    for (const auto& b : g.blocks)
        for (const auto& s : b.spans) out += s.text + "|";
    return out;
}

void table_rows(std::vector<TextSpan>& spans, double top, int rows) {
    for (int r = 0; r < rows; ++r) {
        const double y = top - PITCH * r;
        spans.push_back(span("Item" + std::to_string(r), 50, y));
        spans.push_back(span("42", 150, y));
        spans.push_back(span("17", 250, y));
    }
}

TEST(TableCut, WithoutRegionsTheGroupsAreThoseOfTheRecursiveCut) {
    std::vector<TextSpan> spans = {
        span("A paragraph of ordinary prose runs along this line", 50, 700),
        span("and continues on the next line of the same page", 50, 686),
        span("until a third line brings it to a close here", 50, 672),
        span("A second paragraph stands well below the first one", 50, 500),
    };
    const auto groups = cut(spans);
    const auto plain = xy_cut_recursive(spans, 0, stats_of(spans), {});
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
        ASSERT_EQ(tables, 1u) << c.name;
        EXPECT_EQ(groups[table_at].blocks.size(), 3u) << c.name;
        EXPECT_NE(texts[table_at].find("Item0|42|17|"), std::string::npos) << c.name;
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
        const auto groups = cut(contents(-1));
        ASSERT_EQ(groups.size(), 1u);
        ASSERT_TRUE(groups[0].is_table);
        ASSERT_EQ(groups[0].blocks.size(), 4u);
        const auto& first = groups[0].blocks[0].spans;
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0].text, "Introduction........");
        EXPECT_DOUBLE_EQ(first[0].width, 100);  // 60 of title, 40 of dots
        EXPECT_EQ(first[0].char_bounds.size(), 20u);
        EXPECT_EQ(first[1].text, "3");
    }
    // Dots standing apart join after a space; the width stays.
    for (const bool glyphs : {false, true}) {
        const auto groups = cut(contents(140), glyphs);
        ASSERT_EQ(groups.size(), 1u);
        const auto& first = groups[0].blocks[0].spans;
        ASSERT_EQ(first.size(), 2u);
        EXPECT_EQ(first[0].text, "Introduction ........");
        EXPECT_DOUBLE_EQ(first[0].width, 60);
        EXPECT_EQ(first[0].char_bounds.size(), glyphs ? 20u : 12u);
    }
}

TEST(TableCut, FoldedLeadersKeepOneBoxPerKeptCharacter) {
    // Dots drawn with spaces around them: the spaces are trimmed from the
    // text, and their boxes must go with them.
    for (const bool touching : {true, false}) {
        auto spans = contents(touching ? -1 : 140);
        for (auto& s : spans) {
            if (s.text != "........") continue;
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
    spans.push_back(span("Index", 60, 540));
    spans.push_back(span("9", 250, 540));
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

TEST(TableCut, ContentsAcrossTheGutterRefusesTheVerticalCut) {
    const auto spans = columns_over({{"Introduction ............................", "3"},
                                     {"Background ..............................", "5"},
                                     {"Methods .................................", "8"},
                                     {"Results .................................", "13"}});
    const auto stats = PageStats::from_spans(spans);
    if (!try_vertical_cut(spans, {}, stats.median_font_size))
        GTEST_SKIP() << "the column split does not offer a cut on this page";
    const auto groups = xy_cut_round_tables(spans, stats, {}, true, false);
    std::size_t tables = 0;
    for (const auto& g : groups) {
        if (!g.is_table) continue;
        ++tables;
        ASSERT_EQ(g.blocks.size(), 4u);
        const std::string row = group_text({{g.blocks[0]}, true});
        EXPECT_NE(row.find("Introduction"), std::string::npos) << row;
        EXPECT_NE(row.find("|3|"), std::string::npos) << row;
    }
    EXPECT_EQ(tables, 1u);
}

}  // namespace

}  // namespace table_cut_test
