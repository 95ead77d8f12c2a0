// Heading levels without a model: size bands, the body style, candidates,
// isolated lines, clusters and their levels, and the merge of wrapped
// heading blocks.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "block_fixtures.hpp"
#include "pdf_engine/blocks/headings.hpp"

namespace headings_test {

namespace {

using block_fixtures::block;
using block_fixtures::kinds;
using block_fixtures::LineSpec;
using block_fixtures::texts;
using pdf_engine::blocks::Block;
namespace headings = pdf_engine::headings;
namespace blocks = pdf_engine::blocks;

const std::string PROSE = "Plain body text that runs on across the whole width of the column here.";

// Blocks stacked down a page: each block's top `gap` below the previous
// block's bottom (boxes run from 0.2 size under the last baseline to 0.8 size
// over the first).
class Page {
public:
    explicit Page(std::size_t page = 0) : page_(page) {}

    Page& add(LineSpec l, double gap = 10) {
        l.page = page_;
        l.y = top_ - gap - 0.8 * l.size;
        list_.push_back(block(l));
        top_ = list_.back().bbox[1];
        return *this;
    }
    Page& body(std::size_t lines = 5) { return add({.text = PROSE, .lines = lines}); }
    Page& heading(const std::string& text, double size, bool bold = false, double gap = 10) {
        return add({.text = text, .size = size, .width = 150, .bold = bold}, gap);
    }
    std::vector<Block> take() { return std::move(list_); }
    std::vector<Block>& blocks() { return list_; }

private:
    std::size_t page_;
    double top_ = 780;
    std::vector<Block> list_;
};

TEST(Headings, EndsSentence) {
    const struct {
        const char* text;
        bool ends;
    } cases[] = {
        {"Done.", true},
        {"Really?  ", true},
        {"Stop!", true},
        {"first; ", true},
        {"(as said.)", true},
        {"\"Quoted.\"", true},
        {"He said \u201Cgo.\u201D", true},
        {"[see above.]", true},
        {"Label:", false},
        {"Open", false},
        {"", false},
        {"\")]", false},
        {"Price 12", false},
        {"it\u2019s", false},
    };
    for (const auto& c : cases) EXPECT_EQ(headings::ends_sentence(c.text), c.ends) << c.text;
}

TEST(Headings, SizeBandsChainAndWeighByCharacters) {
    using Pairs = std::vector<std::pair<double, std::size_t>>;
    const struct {
        Pairs sizes;
        std::vector<double> bands;
    } cases[] = {
        // 11.0 is 10 % over 10.0, but each step stays within 5 %.
        {{{10.0, 1}, {10.5, 1}, {11.0, 1}}, {10.5}},
        {{{10.4, 3}, {10.0, 1}}, {(10.4 * 3 + 10.0) / 4}},
        {{{10.0, 10}, {12.0, 2}, {18.0, 1}}, {10.0, 12.0, 18.0}},
        // Sizes of zero fall out; a band without characters takes its upper middle size.
        {{{0.0, 50}, {14.0, 0}, {14.5, 0}}, {14.5}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(headings::size_bands(c.sizes), c.bands);
}

TEST(Headings, LargerAndBoldClustersTakeLevelsInOrder) {
    Page p;
    p.heading("Annual Review", 18).body().heading("Methods and data", 10, true).body();
    p.heading("Outlook", 18).body().heading("Further notes", 10, true).body();
    auto list = p.take();
    headings::classify(list);
    EXPECT_EQ(kinds(list), (std::vector<std::string>{"heading1", "paragraph", "heading2", "paragraph", "heading1",
                                                     "paragraph", "heading2", "paragraph"}));

    // A third and a fourth style rank below them, both at level 3.
    Page q;
    q.heading("Annual Review", 18).body().heading("Part one", 14).body().heading("Methods and data", 10, true).body();
    q.heading("Small print", 12).body();
    auto more = q.take();
    headings::classify(more);
    EXPECT_EQ(kinds(more), (std::vector<std::string>{"heading1", "paragraph", "heading2", "paragraph", "heading3",
                                                     "paragraph", "heading3", "paragraph"}));
}

TEST(Headings, CandidatesStandOutFromTheBody) {
    const struct {
        const char* name;
        LineSpec block;
        bool bold_body;
        bool heading;
    } cases[] = {
        {"three large lines",
         {.text = "A large title", .size = 18, .lines = 3, .leading = 20, .width = 150},
         false,
         true},
        {"four large lines",
         {.text = "A large title", .size = 18, .lines = 4, .leading = 20, .width = 150},
         false,
         false},
        {"digits only", {.text = "2024 - 2025", .size = 18, .width = 150}, false, false},
        {"bold at body size", {.text = "Bold words here", .lines = 2, .width = 150, .bold = true}, false, true},
        {"bold on a bold body", {.text = "Bold words here", .lines = 2, .width = 150, .bold = true}, true, false},
        // 3 % larger shares the body's band: near and of the same weight.
        {"a little larger",
         {.text = "Bold words here", .size = 10.3, .lines = 2, .width = 150, .bold = true},
         true,
         false},
        {"capitals", {.text = "BOLD WORDS HERE", .size = 10.3, .lines = 2, .width = 150, .bold = true}, true, true},
        {"body itself", {.text = "Plain words here", .lines = 2, .width = 150}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.add({.text = PROSE, .lines = 5, .bold = c.bold_body}).add(c.block);
        p.add({.text = PROSE, .lines = 5, .bold = c.bold_body});
        auto list = p.take();
        headings::classify(list);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(std::holds_alternative<blocks::Heading>(list[1].kind), c.heading);
        EXPECT_TRUE(std::holds_alternative<blocks::Paragraph>(list[0].kind));
    }
}

TEST(Headings, IsolatedShortLinesBetweenParagraphs) {
    const auto header = LineSpec{.text = "Running head", .width = 100, .kind = blocks::Header{}};
    const auto open_prose = LineSpec{.text = "Body text that runs on and on", .lines = 5};
    const struct {
        const char* name;
        LineSpec before;
        LineSpec line;
        double next_x;
        bool heading;
    } cases[] = {
        {"between paragraphs", {.text = PROSE, .lines = 5}, {.text = "A short line", .width = 100}, 72, true},
        {"ends with a colon", {.text = PROSE, .lines = 5}, {.text = "A short line:", .width = 100}, 72, false},
        {"ends with a full stop", {.text = PROSE, .lines = 5}, {.text = "A short line.", .width = 100}, 72, false},
        {"after an open paragraph", open_prose, {.text = "A short line", .width = 100}, 72, false},
        {"after a page header", header, {.text = "A short line", .width = 100}, 72, false},
        {"next block indented", {.text = PROSE, .lines = 5}, {.text = "A short line", .width = 100}, 90, false},
        {"as wide as the body", {.text = PROSE, .lines = 5}, {.text = "A short line", .width = 390}, 72, false},
        // A manual's library-loading line over the code of its example,
        // smaller than the body; set bold, a small line still stands out.
        {"in smaller type than the body",
         {.text = PROSE, .lines = 5},
         {.text = "\\usetikzlibrary {decorations.text}", .size = 7, .width = 120},
         72,
         false},
        {"in smaller bold type",
         {.text = PROSE, .lines = 5},
         {.text = "Page Size", .size = 8.6, .width = 60, .bold = true},
         72,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.body().add(c.before).add(c.line).add({.text = PROSE, .x = c.next_x, .lines = 5});
        auto list = p.take();
        headings::classify(list);
        EXPECT_EQ(std::holds_alternative<blocks::Heading>(list[2].kind), c.heading);
    }
}

// In a column under a full-width block every column line is short beside
// the page's widest block; an isolated line must be short beside its
// neighbours as well (double-spaced columns come as one block per line).
TEST(Headings, IsolatedLinesInAColumnAreShortBesideTheirNeighbours) {
    const struct {
        const char* name;
        double width;
        bool heading;
    } cases[] = {{"a line as wide as the column", 150, false}, {"a short line", 100, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.body().add({.text = PROSE, .lines = 3, .width = 150});
        p.add({.text = "A line of the column", .width = c.width});
        p.add({.text = "the next line of the column here", .width = 150});
        p.add({.text = PROSE, .lines = 3, .width = 150});
        auto list = p.take();
        headings::classify(list);
        EXPECT_EQ(std::holds_alternative<blocks::Heading>(list[2].kind), c.heading);
    }
}

// Under a full-width block a column line is short beside its neighbours
// too; where the line under it goes on in a small letter, it is the first
// line of a double-spaced paragraph (one block per line), no heading.
TEST(Headings, IsolatedLineWhoseNextLineGoesOnInASmallLetter) {
    const struct {
        const char* next;
        bool heading;
    } cases[] = {{"the next line goes on with its sentence", false}, {"The next line opens a paragraph", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        Page p;
        p.body().add({.text = PROSE, .lines = 3});
        p.add({.text = "A line of the column", .width = 150});
        p.add({.text = c.next, .width = 150});
        p.add({.text = PROSE, .lines = 3, .width = 150});
        auto list = p.take();
        headings::classify(list);
        EXPECT_EQ(std::holds_alternative<blocks::Heading>(list[2].kind), c.heading);
    }
}

// A run-in heading set at the paragraph indent, in another face of the
// body's family, over a paragraph whose first line is indented: the
// paragraph's left edge is that of its later lines, not the heading's.
TEST(Headings, IsolatedLineOverAnIndentedFirstLine) {
    const struct {
        const char* name;
        const char* face;
        bool monospace;
        double first_x;
        bool heading;
    } cases[] = {
        {"another weight of the body's family", "MinionPro-Medium", false, 86, true},
        {"the body's own face", "MinionPro-Regular", false, 86, false},
        {"fixed-pitch type", "Courier", true, 86, false},
        {"the paragraph's first line not indented", "MinionPro-Medium", false, 72, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.body();
        p.add({.text = "Method of the Study", .x = 86, .width = 90});
        p.add({.text = PROSE, .lines = 5});
        auto list = p.take();
        for (auto& b : list)
            for (auto& s : b.spans) s.font_name = "MinionPro-Regular";
        list[1].spans.front().font_name = c.face;
        list[1].spans.front().is_monospace = c.monospace;
        Block& next = list[2];
        next.spans.front().x = c.first_x;
        next.spans.front().width = 400 - (c.first_x - 72);
        blocks::recompute_bbox(next);
        headings::classify(list);
        EXPECT_EQ(std::holds_alternative<blocks::Heading>(list[1].kind), c.heading);
    }
}

// A caption looks like an isolated heading line (short, no end mark,
// alone between paragraphs) or like a bold one; its label keeps it out.
TEST(Headings, CaptionsAreNoHeadings) {
    const struct {
        const char* text;
        bool heading;
    } cases[] = {
        {"Figure 3: Growth of the Town", false},
        {"Fig. 12. Growth of the Town", false},
        {"Table 2: Costs by Year", false},
        {"TABLE IV. Costs by Year", false},
        {"Table 2.1: Costs by Year", false},
        {"Figure 3 \u2013 Growth of the Town", false},
        {"Figures and Tables", true},
        {"Table Manners in Town", true},
        {"Table 2 Costs by Year", true},
    };
    for (const auto& c : cases) {
        for (const bool bold : {false, true}) {
            SCOPED_TRACE(std::string(c.text) + (bold ? " bold" : ""));
            Page p;
            p.body().body().add({.text = c.text, .width = 150, .bold = bold}).body();
            auto list = p.take();
            headings::classify(list);
            EXPECT_EQ(std::holds_alternative<blocks::Heading>(list[2].kind), c.heading);
        }
    }
}

// A bold line at body size between paragraphs, its pieces at the given x
// (each 40 wide); `apart` sets each piece as a block of its own.
std::vector<Block> page_with_bold_row(std::vector<double> xs, bool apart) {
    Page p;
    p.body().body();
    auto list = p.take();
    const double y = list.back().bbox[1] - 20;
    std::vector<Block> row(apart ? xs.size() : 1);
    for (std::size_t k = 0; k < xs.size(); ++k) {
        Block& b = row[apart ? k : 0];
        b.page = 0;
        b.kind = blocks::Paragraph{};
        b.text += (b.text.empty() ? "" : " ") + std::string("Cell");
        b.spans.push_back(block_fixtures::span_at("Cell", xs[k], y, 10, 40, true));
    }
    for (auto& b : row) {
        blocks::recompute_bbox(b);
        list.push_back(std::move(b));
    }
    Page rest;
    rest.body();
    auto tail = rest.take();
    for (auto& b : tail) {
        b.bbox[1] -= 200;
        b.bbox[3] -= 200;
        for (auto& s : b.spans) s.y -= 200;
        list.push_back(std::move(b));
    }
    return list;
}

TEST(Headings, TableRowsAreNoHeadings) {
    const struct {
        const char* name;
        std::vector<double> xs;
        bool apart;
        bool heading;
    } cases[] = {
        {"words of one line", {72, 115, 158}, false, true},
        {"a number and its title a tab apart", {72, 130, 173}, false, true},
        {"three cells in one block", {72, 200, 330}, false, false},
        {"one bold block alone", {72}, true, true},
        {"two bold blocks side by side", {72, 300}, true, false},
    };
    for (const auto& c : cases) {
        auto list = page_with_bold_row(c.xs, c.apart);
        headings::classify(list);
        std::size_t headings_found = 0;
        for (const auto& b : list) headings_found += std::holds_alternative<blocks::Heading>(b.kind);
        EXPECT_EQ(headings_found > 0, c.heading) << c.name;
    }
}

TEST(Headings, ConsecutiveHeadingsOfOneStyleMerge) {
    const struct {
        const char* name;
        const char* first;
        const char* second;
        double gap;
        std::vector<std::string> texts;
    } cases[] = {
        {"4 apart", "Annual report of the", "society", 4, {"Annual report of the society", PROSE}},
        {"full stop", "Annual report of the.", "society", 4, {"Annual report of the.", "society", PROSE}},
        {"8 apart", "Annual report of the", "society", 8, {"Annual report of the society", PROSE}},
        // A title and the author line under it in the same size.
        {"12 apart", "Annual report", "Jane Doe", 12, {"Annual report", "Jane Doe", PROSE}},
        // The words run on across the break: a title set loosely.
        {"12 apart, ending in the", "Annual report of the", "society", 12, {"Annual report of the society", PROSE}},
        {"22 apart, ending in a comma", "Annual report,", "the society", 22, {"Annual report, the society", PROSE}},
        {"22 apart, to opening", "User's Guide", "to", 22, {"User's Guide to", PROSE}},
        {"31 apart", "Annual report of the", "society", 31, {"Annual report of the", "society", PROSE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page p;
        p.heading(c.first, 18).heading(c.second, 18, false, c.gap).body();
        auto list = p.take();
        const Block first = list[0];
        const Block second = list[1];
        headings::classify(list);
        EXPECT_EQ(texts(list), c.texts);
        if (list.size() == 2) {
            EXPECT_EQ(list[0].kind, blocks::BlockKind(blocks::Heading{1}));
            EXPECT_EQ(list[0].spans.size(), 2u);
            EXPECT_EQ(list[0].bbox[1], second.bbox[1]);
            EXPECT_EQ(list[0].bbox[3], first.bbox[3]);
        }
    }
}

TEST(Headings, AWordInCapitalsGoesOnFromALooseTitleLine) {
    // "User's Guide" / "to" / "PARI / GP": three lines two sizes apart, the
    // last in capitals, are one title.
    Page p;
    p.heading("User's Guide", 18).heading("to", 18, false, 22).heading("PARI / GP", 18, false, 22).body();
    auto list = p.take();
    headings::classify(list);
    EXPECT_EQ(texts(list), (std::vector<std::string>{"User's Guide to PARI / GP", PROSE}));
}

TEST(Headings, UniformTextHasNoHeadingsAndOneBlockIsLeftAlone) {
    Page p;
    p.body().body().body();
    auto list = p.take();
    const auto before = texts(list);
    headings::classify(list);
    EXPECT_EQ(kinds(list), (std::vector<std::string>(3, "paragraph")));

    std::vector<Block> one{block({.text = "Lonely title", .size = 30})};
    headings::classify(one);
    EXPECT_EQ(kinds(one), (std::vector<std::string>{"paragraph"}));
    std::vector<Block> none;
    headings::classify(none);
    EXPECT_TRUE(none.empty());
}

TEST(Headings, OutdentSplitsClustersOfOneStyle) {
    // Bold body-size lines at the column edge and others indented by four
    // body sizes: two clusters, the outdented one ranking first.
    Page p;
    p.body().heading("Flush heading", 10, true).body();
    p.add({.text = "Indented heading", .x = 112, .lines = 1, .width = 150, .bold = true}).body();
    auto list = p.take();
    headings::classify(list);
    EXPECT_EQ(kinds(list), (std::vector<std::string>{"paragraph", "heading1", "paragraph", "heading2", "paragraph"}));
}

TEST(Headings, IndexedColumnEdgeAnswersAsTheDirectScan) {
    // Blocks of three styles over four pages at a handful of left edges and
    // widths, so that every fallback of the column test is met.
    std::mt19937 rng(7);
    std::vector<headings::Metrics> metrics(600);
    const double sizes[] = {10.0, 12.0, 18.0};
    const double lefts[] = {72, 80, 112, 300, 320};
    for (auto& m : metrics) {
        m.size = sizes[rng() % 3];
        m.bold = rng() % 4 == 0;
        m.caps = rng() % 9 == 0;
        m.page = rng() % 4;
        m.left = lefts[rng() % 5] + static_cast<double>(rng() % 3);
        m.right = m.left + static_cast<double>(rng() % 3 == 0 ? 0 : 20 + rng() % 300);
    }
    headings::ColumnIndex index(metrics);
    for (std::size_t i = 0; i < metrics.size(); ++i)
        ASSERT_EQ(index.column_left(i), headings::column_left(metrics, i)) << i;
}

}  // namespace

}  // namespace headings_test
