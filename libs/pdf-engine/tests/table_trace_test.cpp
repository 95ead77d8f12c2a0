/*
 * Checks the measurements, verdicts and trace lines that explain why a table candidate was kept or
 * dropped. Cell views are built first, features and verdicts are computed from them, and
 * `table_line` prints both as one line of text. The later tests run the table finder and the final
 * pass over finished blocks, capturing stderr to read the trace. Tracing depends on an environment
 * variable and, for the finder, on the global `TRACE_PAGE`, so tests that set either must put it
 * back. Throughout, an unknown value is an empty optional, printed as "-", and is distinct from a
 * measured zero.
 */
#include "pdf_engine/tables/trace.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "table_fixtures.hpp"

namespace table_trace_test {

namespace {

using folivane_test::tables::Group;
using pdf_engine::table_trace::CellView;
using pdf_engine::table_trace::PageEvidence;
using pdf_engine::text::Box;
using pdf_engine::text::Ruling;
using pdf_engine::text::TextSpan;

// The empty span list means such a view has no fonts and no character counts; only the text, grid
// position and box matter to the tests that use it.
CellView view(std::string text, std::uint16_t row, std::uint16_t col, Box bbox = {0, 0, 10, 10}) {
    return CellView::of(std::move(text), row, col, 1, 1, bbox, {});
}

// Sets or clears FOLIVANE_TABLE_TRACE for one scope.
class TraceVariable {
public:
    // The old value is copied before the change, because the pointer from getenv may no longer be
    // valid after setenv or unsetenv. A null `value` removes the variable, while "" sets it to an
    // empty string.
    explicit TraceVariable(const char* value) {
        if (const char* old = std::getenv("FOLIVANE_TABLE_TRACE")) old_ = old;
        if (value) {
            setenv("FOLIVANE_TABLE_TRACE", value, 1);
        } else {
            unsetenv("FOLIVANE_TABLE_TRACE");
        }
    }
    // Restores the outer state, including the case where the variable was not set at all. Scopes
    // can therefore be nested, as the last test does.
    ~TraceVariable() {
        if (old_) {
            setenv("FOLIVANE_TABLE_TRACE", old_->c_str(), 1);
        } else {
            unsetenv("FOLIVANE_TABLE_TRACE");
        }
    }
    // A copy would restore the variable a second time, possibly after another scope had changed
    // it.
    TraceVariable(const TraceVariable&) = delete;
    TraceVariable& operator=(const TraceVariable&) = delete;

private:
    // Empty when the variable was unset before. An empty string is a different state, since
    // tracing is on for a variable set to "".
    std::optional<std::string> old_;
};

TEST(TableCellView, NumericTexts) {
    struct Case {
        const char* text;
        bool numeric;
    };
    // A sign may follow the currency mark but not precede it, so "$-5" passes and "-$5" fails.
    // Spaces and apostrophes may group digits, but a second decimal point rules the text out, and
    // a mark without digits is no number. One literal is split in two because a hex escape would
    // otherwise take in the zeros after it.
    const Case cases[] = {
        {"$ 1,234.50", true},
        {"12 %", true},
        {"-3", true},
        {"$-5", true},
        {"1'000", true},
        {"1 000", true},
        {"\xE2\x82\xAC 12,50", true},
        {"+5%", true},
        {"-0.5 %", true},
        {"1\xC2\xA0"
         "000",
         true},
        {"(12)", false},
        {"-$5", false},
        {"1.2.3", false},
        {"\xE2\x80\x94", false},
        {"n/a", false},
        {"1.234.567", false},
        {"12a", false},
        {"%", false},
        {"", false},
        {"$", false},
    };
    for (const Case& c : cases) EXPECT_EQ(view(c.text, 0, 0).numeric, c.numeric) << c.text;
}

TEST(TableCellView, CountsAndWords) {
    // The run "cdef" has four letters and makes a long word. In "abc d1ef" the digit breaks the
    // second word, so the longest run is three and falls short.
    EXPECT_TRUE(view("ab cdef", 0, 0).long_word);
    EXPECT_FALSE(view("abc d1ef", 0, 0).long_word);
    // The two-byte letter counts once, so the total is three: "a", "1" and that letter. Counting
    // bytes would give four.
    EXPECT_EQ(view("a1 \xC3\xA9-", 0, 0).alnum(), 3u);
    for (const char* t : {"Continued", "(CONTINUES)", "continuation"}) EXPECT_EQ(view(t, 0, 0).continu(), 1u) << t;
    // Occurrences of the stem are counted, not words, and the loop above shows that case and
    // surrounding brackets do not matter.
    EXPECT_EQ(view("continucontinu", 0, 0).continu(), 2u);

    TextSpan a;
    a.text = "ab\xC3\xA9";
    a.font_name = "Helvetica";
    TextSpan b;
    b.text = "cd";
    b.render_mode = 3;
    TextSpan c;
    c.text = "e";
    c.width_source = pdf_engine::text::WidthSource::Estimate;
    // One span has a font name, one has render mode 3 and one has an estimated width. The last two
    // both count as OCR text, each for its own reason.
    const TextSpan* spans[] = {&a, &b, &c};
    const CellView v = CellView::of("x", 0, 0, 1, 1, {}, spans);
    // Counts come from the spans and not from the view's text "x": 3 + 2 + 1 characters, of which
    // 2 + 1 are OCR. The font list keeps one entry per span, empty where no name is known.
    EXPECT_EQ(v.chars, 6u);
    EXPECT_EQ(v.ocr_chars, 3u);
    EXPECT_EQ(v.fonts, (std::vector<std::optional<std::string>>{"Helvetica", std::nullopt, std::nullopt}));
}

TEST(TableFeatures, RulesAroundTheTable) {
    const Box bbox{100, 100, 200, 200};
    const std::vector<CellView> cells = {view("1", 0, 0, {100, 100, 150, 200}), view("2", 0, 1, {150, 100, 200, 200})};
    struct Case {
        const char* name;
        std::vector<Ruling> rulings;
        std::size_t h;
        std::size_t v;
    };
    // The box is matched with a tolerance of 0.5, so a rule at 99.5 still belongs to the edge at
    // 100 and one at 99.4 does not. The same limit drops the vertical at 201. Along its own
    // direction a rule must truly overlap: one ending at x = 100 only touches.
    const std::vector<Case> cases = {
        {"0.5 below counts", {{100, 99.5, 200, 99.5}}, 1, 0},
        {"0.6 below does not", {{100, 99.4, 200, 99.4}}, 0, 0},
        {"touching end does not overlap", {{50, 150, 100, 150}}, 0, 0},
        {"reversed ends", {{190, 150, 120, 150}}, 1, 0},
        {"vertical", {{150, 90, 150, 210}, {201, 90, 201, 210}}, 0, 1},
        {"thick box is neither", {{100, 100, 200, 102}}, 0, 0},
    };
    for (const Case& c : cases) {
        const auto f = pdf_engine::table_trace::table_features(cells, {}, 1, 2, bbox, 1, std::nullopt,
                                                               PageEvidence{c.rulings, {}}, std::nullopt);
        EXPECT_EQ(f.rules_h, c.h) << c.name;
        EXPECT_EQ(f.rules_v, c.v) << c.name;
        // Page evidence was given and its graphics list is empty, so the count is a known zero
        // rather than unknown.
        EXPECT_EQ(f.drawing_ops, 0u) << c.name;
    }
    // Without page evidence the last argument, 7, supplies the horizontal count, while the other
    // drawing values stay unknown. A `forced` of 255 means that no forced verdict applies, and a
    // single row sets the strip flag.
    const auto none = pdf_engine::table_trace::table_features(cells, {}, 1, 2, bbox, 1, 3, std::nullopt, 7);
    EXPECT_EQ(none.rules_h, 7u);
    EXPECT_EQ(none.rules_v, std::nullopt);
    EXPECT_EQ(none.ruled_frac, std::nullopt);
    EXPECT_EQ(none.drawing_ops, std::nullopt);
    EXPECT_EQ(none.page_tables, 3u);
    EXPECT_EQ(none.forced, 255);
    EXPECT_EQ(none.cand_single_strip, 1);
}

TEST(TableFeatures, RuledCellsGraphicsAndText) {
    // Two cells side by side; rules box the left one on all four sides.
    const std::vector<CellView> cells = {view("12", 0, 0, {100, 100, 150, 120}),
                                         view("Label", 1, 0, {100, 80, 160, 100})};
    const Box bbox{100, 80, 160, 120};
    // Each rule lies 0.5 outside the cell in row 0, which spans y 100 to 120. The rule at 99.5
    // also runs along the top of the cell in row 1, but that cell has nothing on its other sides,
    // so one cell of two is ruled.
    const std::vector<Ruling> boxed = {
        {100, 120.5, 150, 120.5}, {100, 99.5, 150, 99.5}, {99.5, 100, 99.5, 120}, {150.5, 100, 150.5, 120}};
    const std::vector<Box> graphics = {{0, 0, 110, 90}, {150, 110, 300, 300}, {160, 0, 300, 300}, {120, 90, 130, 95}};
    const auto f = pdf_engine::table_trace::table_features(cells, {}, 2, 1, bbox, 4, std::nullopt,
                                                           PageEvidence{boxed, graphics}, std::nullopt);
    EXPECT_EQ(f.ruled_frac, 0.5);
    EXPECT_EQ(f.drawing_ops, 3u);  // the third only touches the table's right edge
    // Three boxes overlapping the table are enough to set the dense flag; the settling test below
    // shows that two are not.
    EXPECT_EQ(f.cand_drawing_dense, 1);
    // "12" is the numeric cell and "Label" the one with a long word, so each fraction is one half.
    EXPECT_DOUBLE_EQ(f.num_frac, 0.5);
    EXPECT_DOUBLE_EQ(f.word_frac, 0.5);
    EXPECT_EQ(f.fonts, 0u);
    EXPECT_EQ(f.forced, 2);
    // Left edges 100 and 100: aligned.
    EXPECT_DOUBLE_EQ(f.cols_aligned, 1.0);
    // Horizontal rules only: no cell is ruled.
    const std::vector<Ruling> flat = {boxed[0], boxed[1]};
    const auto g = pdf_engine::table_trace::table_features(cells, {}, 2, 1, bbox, 1, std::nullopt,
                                                           PageEvidence{flat, {}}, std::nullopt);
    // The fraction is a real 0.0 here, since rulings were supplied. An unknown value would keep a
    // table that a low one lets go.
    EXPECT_EQ(g.ruled_frac, 0.0);

    // The first entry is empty and the second holds the judgement, so the features must look past
    // missing entries. Compare `forced`: 2 above, where nothing was learned, and 0 here.
    const std::vector<std::optional<pdf_engine::table_trace::LearnedTable>> learned = {
        std::nullopt, pdf_engine::table_trace::LearnedTable{0.3, 0}};
    const auto h = pdf_engine::table_trace::table_features(cells, learned, 2, 1, bbox, 4, std::nullopt,
                                                           PageEvidence{{}, {}}, std::nullopt);
    EXPECT_EQ(h.judge_p, 0.3);
    EXPECT_EQ(h.forced, 0);
    EXPECT_EQ(h.cand_forced_lowjudge, 1);
    EXPECT_EQ(h.cand_forced_noruling, 1);
}

TEST(TableFeatures, ColumnAlignment) {
    // Right-aligned numbers share their right edge only.
    const std::vector<CellView> right = {view("1", 0, 0, {100, 0, 120, 10}), view("1000", 1, 0, {90, 0, 121, 10}),
                                         view("x", 0, 1, {200, 0, 210, 10}), view("y", 1, 1, {230, 0, 260, 10})};
    // Column 0 has left edges 100 and 90 but right edges 120 and 121, close enough to count as
    // aligned. Column 1 differs by 30 on the left and 50 on the right, so 1 of 2 columns is
    // aligned, and one half does not raise the unaligned flag.
    const auto f = pdf_engine::table_trace::table_features(right, {}, 2, 2, {90, 0, 260, 10}, 1, std::nullopt,
                                                           std::nullopt, std::nullopt);
    EXPECT_DOUBLE_EQ(f.cols_aligned, 0.5);
    EXPECT_EQ(f.cand_unaligned_cols, 0);
}

TEST(TableTraceVerdicts, FigureRegionAndDemote) {
    using pdf_engine::table_trace::CaptionMarker;
    namespace tt = pdf_engine::table_trace;
    const Box bbox{100, 100, 300, 200};
    // A 2 × 3 grid of two-letter labels with holes (3 of 6 slots covered).
    const std::vector<CellView> sparse = {view("ab", 0, 0), view("cd", 0, 2), view("ef", 1, 1)};
    const std::vector<CaptionMarker> near = {{"Figure 2: Plot", {120, 80, 280, 90}}};  // 10 below, em 1
    const std::vector<CaptionMarker> far = {{"Figure 2: Plot", {120, 70, 280, 87}}};   // 13 below
    const std::vector<CaptionMarker> aside = {{"Figure 2: Plot", {400, 80, 500, 90}}};
    const std::vector<CellView> dense = {view("ab", 0, 0), view("cd", 0, 1), view("ef", 1, 0), view("gh", 1, 1)};
    const std::vector<CellView> wordy = {view("alpha", 0, 0), view("bravo", 0, 2), view("gamma", 1, 1)};
    const std::vector<CellView> continued = {view("(continued)", 0, 0), view("(continued)", 0, 2), view("ef", 1, 1),
                                             view("gh", 2, 0), view("ij", 2, 2)};

    // An empty result means that the veto fired; a string names the first condition that failed.
    // Each grid here has the near caption, so the reason must come from the cells.
    EXPECT_EQ(tt::fig_verdict(dense, 2, bbox, near, 1.0, false), "dense");
    EXPECT_EQ(tt::fig_verdict({}, 2, bbox, near, 1.0, false), "no_cells");
    EXPECT_EQ(tt::fig_verdict(wordy, 2, bbox, near, 1.0, false), "median>3");
    EXPECT_EQ(tt::fig_verdict(sparse, 2, bbox, near, 1.0, false), std::nullopt);
    // The limit is 12 em below the table's bottom at 100. The near caption's top at 90 is 10 away,
    // the far one's at 87 is 13 away.
    EXPECT_EQ(tt::fig_verdict(sparse, 2, bbox, far, 1.0, false), "no_caption_within_12em");
    // This caption is at the right height but starts at x = 400, past the table's right edge at
    // 300.
    EXPECT_EQ(tt::fig_verdict(sparse, 2, bbox, aside, 1.0, false), "not_sideways");
    EXPECT_EQ(tt::fig_verdict(sparse, 2, bbox, {}, 1.0, false), "no_caption_marker");
    // The last argument stands in for a caption: the same call with false just above reports that
    // none was found.
    EXPECT_EQ(tt::fig_verdict(sparse, 2, bbox, {}, 1.0, true), std::nullopt);
    // Two continued labels in row 0 fire the veto even without a caption.
    EXPECT_EQ(tt::fig_verdict(continued, 3, bbox, {}, 1.0, false), std::nullopt);

    const std::vector<CellView> split = {view("continued", 0, 0), view("x", 1, 1), view("continued", 3, 0)};
    const auto facts = tt::cell_facts(split);
    // The label appears in rows 0 and 3, once in each. A repeat further down does not satisfy the
    // rule that wants the labels in row 0.
    EXPECT_EQ(tt::region_verdict(split, facts, bbox, {}, 1.0), "continu_not_in_row0");
    const auto sparse_facts = tt::cell_facts(sparse);
    EXPECT_TRUE(sparse_facts.sparse);
    EXPECT_TRUE(sparse_facts.short_cells);
    EXPECT_EQ(tt::region_verdict(sparse, sparse_facts, bbox, near, 1.0), std::nullopt);
    // The grid is full, so demotion stops at sparseness although the caption is near enough.
    EXPECT_EQ(tt::demote_verdict(dense, tt::cell_facts(dense), bbox, near, 1.0), "not_sparse");
    EXPECT_EQ(tt::region_verdict(wordy, tt::cell_facts(wordy), bbox, near, 1.0), "median>3");
}

TEST(TableTraceLine, EveryPieceInOrder) {
    pdf_engine::table_trace::TableStats s;
    // The values are picked to show rounding: -1.26 prints as -1.3 and 9.96 as 10.0. Coordinates
    // get one decimal and fractions two, so 1/6 prints as 0.17.
    s.caption_marker = std::array{-1.26, -10.0, 9.96};
    s.rows = 3;
    s.cols = 2;
    s.cells = 5;
    s.bbox = {10, 20.26, 110.04, 80};
    s.median_alnum = 4;
    s.max_alpha_run = 7;
    s.empty_frac = 1.0 / 6.0;
    s.continu_row0 = 1;
    s.continu_rows = 1;
    pdf_engine::table_trace::TableFeatures f;
    f.rules_h = 2;
    f.ocr_text = 0.0;
    f.fonts = 2;
    f.num_frac = 0.4;
    f.word_frac = 0.6;
    f.cols_aligned = 1.0;
    f.cand_drawing_dense = 0;
    f.forced = 255;
    // Compares the whole line, so a change in the order, spacing or name of a field fails here. A
    // reason string prints as "no:" plus the reason, an empty verdict as "fired", and a `forced`
    // of 255 as "-".
    EXPECT_EQ(pdf_engine::table_trace::table_line(7, s, 1, "median>3", std::nullopt, "not_sparse", f),
              "TABLE page=7 bbox=[10.0 20.3 110.0 80.0] rows=3 cols=2 cells=5 origin=find median_alnum=4"
              " max_alpha_run=7 empty_frac=0.17 continu_row0=1 continu_rows=1 caption_marker=-1.3,-10.0,10.0"
              " fig_veto=no:median>3 region_veto=fired demote=no:not_sparse judge_p=- forced=- rules_h=2 rules_v=-"
              " ruled_frac=- ocr_text=0.00 fonts=2 num_frac=0.40 word_frac=0.60 cols_aligned=1.00 page_tables=-"
              " drawing_ops=- cand_forced_noruling=0 cand_forced_lowjudge=0 cand_ocr_drawings=0"
              " cand_unaligned_cols=0 cand_drawing_dense=0 cand_single_strip=0 cand_wordless=0 cand_ocr_only=0"
              " rule_a=kept:no-trigger");
    struct Case {
        std::uint8_t dense;
        std::optional<double> ruled;
        const char* rule_a;
    };
    // With the dense flag set, the ruled share decides: below 0.6 the table is withdrawn, at
    // exactly 0.6 it is kept. An unknown share also keeps it, as missing evidence must not cost a
    // table.
    const Case cases[] = {{1, std::nullopt, " rule_a=kept:ruled-unknown"},
                          {1, 0.59, " rule_a=withdrawn"},
                          {1, 0.6, " rule_a=kept:ruled"}};
    for (const Case& c : cases) {
        f.cand_drawing_dense = c.dense;
        f.ruled_frac = c.ruled;
        // Checking the end of the line also pins this piece as the last one.
        EXPECT_TRUE(pdf_engine::table_trace::table_line(0, s, 4, "x", "x", "x", f).ends_with(c.rule_a)) << c.rule_a;
    }
    f.forced = 1;
    EXPECT_NE(pdf_engine::table_trace::table_line(0, s, 4, "x", "x", "x", f).find(" forced=judged-not-one-table "),
              std::string::npos);
    s.caption_marker.reset();
    // An origin code without a name of its own falls back to "other" instead of failing.
    EXPECT_NE(pdf_engine::table_trace::table_line(0, s, 9, "x", "x", "x", f).find(" origin=other "), std::string::npos);
}

// Labels scattered over a chart with a figure caption just below: a
// sparse grid of two-letter cells that the figure veto drops.
Group chart() {
    // Rows sit 20 apart. The first five hold 9 cells over the columns at 100, 200 and 300, so 6 of
    // 15 slots are empty. The caption starts 10 units below the last of them, within 12 times the
    // type size.
    Group g;
    g.row({{100, "ab"}, {200, "cd"}});
    g.row({{200, "ef"}, {300, "gh"}});
    g.row({{100, "ij"}});
    g.row({{100, "kl"}, {300, "mn"}});
    g.row({{100, "op"}, {200, "qr"}});
    g.row({{100, "Figure 3: Sales by region"}});
    return g;
}

TEST(TableTraceCandidate, DroppedFigureFragmentIsTraced) {
    const Group g = chart();
    struct Case {
        const char* variable;
        std::optional<std::size_t> page;
        std::size_t lines;
    };
    // Both switches are needed: the variable must be set, even if empty, and a page must be given.
    // Page 0 is a valid page, which a test for a nonzero number would miss.
    const Case cases[] = {{"", 3, 1}, {"1", 0, 1}, {nullptr, 3, 0}, {"", std::nullopt, 0}};
    for (const Case& c : cases) {
        TraceVariable var(c.variable);
        pdf_engine::table_trace::TRACE_PAGE = c.page;
        testing::internal::CaptureStderr();
        const auto tables = pdf_engine::tables::find(g.lines(), g.rows(), {});
        const std::string err = testing::internal::GetCapturedStderr();
        // The page is a global, so it is reset before any expectation runs; left set, it would
        // carry over into the next case or test.
        pdf_engine::table_trace::TRACE_PAGE.reset();
        // Holds in all four cases, so tracing does not affect what the finder returns.
        EXPECT_TRUE(tables.empty());
        std::size_t n = 0;
        for (std::size_t at = err.find("TABLE "); at != std::string::npos; at = err.find("TABLE ", at + 1)) ++n;
        EXPECT_EQ(n, c.lines) << (c.variable ? c.variable : "unset");
        // Must come before the page is read below, because one of the silent cases has no page to
        // dereference.
        if (n == 0) continue;
        const std::string head = "TABLE page=" + std::to_string(*c.page) + " ";
        EXPECT_TRUE(err.starts_with(head)) << err;
        // The finder knows only its own horizontal rules, here none, so `rules_h` is a measured 0
        // while the values that need page evidence print "-".
        for (const char* piece :
             {" rows=5 cols=3 cells=9 origin=find ", " fig_veto=fired ", " rules_h=0 ", " rules_v=- ", " ruled_frac=- ",
              " page_tables=- ", " drawing_ops=- ", " caption_marker=", " rule_a=kept:no-trigger\n"}) {
            EXPECT_NE(err.find(piece), std::string::npos) << piece << "\n" << err;
        }
    }
}

TEST(TableTraceCandidate, FindWholeTracesItsOwnDropThenFallsBack) {
    const Group g = chart();
    TraceVariable var("");
    pdf_engine::table_trace::TRACE_PAGE = 0;
    testing::internal::CaptureStderr();
    const auto tables = pdf_engine::tables::find_whole(g.lines(), g.rows(), {});
    const std::string err = testing::internal::GetCapturedStderr();
    pdf_engine::table_trace::TRACE_PAGE.reset();
    EXPECT_TRUE(tables.empty());
    const auto whole = err.find("origin=find_whole ");
    // The trailing space matters: without it the search would also match "find_whole" and the
    // order check would compare a position with itself.
    const auto plain = err.find("origin=find ");
    ASSERT_NE(whole, std::string::npos) << err;
    ASSERT_NE(plain, std::string::npos) << err;
    // The drop by `find_whole` is traced first, then the plain finder runs on the same rows and
    // drops the figure again, so one call leaves two lines.
    EXPECT_LT(whole, plain);
}

// One row of five cells 40 wide on page `page`, after a paragraph.
std::vector<pdf_engine::blocks::Block> strip(std::size_t page) {
    // Block 0 is an ordinary paragraph, so the cells have indexes 1 to 5. The tests below rely on
    // this when they loop from 1 or take a subspan.
    std::vector<pdf_engine::blocks::Block> blocks(1);
    blocks[0].text = "Sales rose sharply.";
    blocks[0].page = page;
    for (std::uint16_t k = 0; k < 5; ++k) {
        pdf_engine::blocks::Block b;
        b.kind = pdf_engine::blocks::TableCell{false, 0, k, 1, 1};
        b.text = std::to_string(10 * k);
        b.page = page;
        // The cells join without gaps and span x 100 to 300, which makes the share of the width
        // under a rule easy to set.
        b.bbox = {100.0 + 40 * k, 100, 140.0 + 40 * k, 120};
        b.table_origin = 1;
        b.table_measures = pdf_engine::blocks::TableMeasures{0, 1, 0, 1, 5};
        // Only the first cell carries the flag, which gives the withdrawal test a true value to
        // see cleared.
        b.continues_previous = k == 0;
        blocks.push_back(std::move(b));
    }
    return blocks;
}

TEST(TableSettleFinals, TablesOverDenseDrawingsWithdrawn) {
    const std::vector<Box> chart = {{90, 90, 150, 130}, {150, 90, 250, 130}, {250, 90, 310, 130}};
    struct Case {
        const char* name;
        std::size_t page;
        double top_rule_end;  // the rule over the cells ends here: 220 closes three cells in, 180 two
        std::vector<Box> graphics;
        bool withdrawn;
    };
    // The cells end at 140, 180, 220 and so on, so a rule to 220 covers 3 of 5 cells and one to
    // 180 covers 2 of 5. The first share meets the 0.6 limit and stays. The last case asks for
    // page 2 from lists that hold pages 0 and 1, so its rulings are unknown and the table is kept.
    const std::vector<Case> cases = {
        {"60 % ruled stays", 1, 220, chart, false},
        {"40 % ruled goes", 1, 180, chart, true},
        {"two graphics boxes never", 1, 180, {chart[0], chart[1]}, false},
        {"page beyond the rulings list", 2, 180, chart, false},
    };
    for (const Case& c : cases) {
        auto blocks = strip(c.page);
        // `settle_finals` edits the blocks in place, so the comparison needs a copy taken
        // beforehand.
        const auto before = blocks;
        // Indexed by page, with page 0 empty. The verticals stand only at 100 and 300, so an inner
        // cell counts as ruled without a vertical on its own edges.
        const std::vector<std::vector<Ruling>> rulings = {
            {}, {{100, 120, c.top_rule_end, 120}, {100, 100, 300, 100}, {100, 100, 100, 120}, {300, 100, 300, 120}}};
        const std::vector<std::vector<Box>> graphics = {{}, c.graphics};
        const auto out = pdf_engine::table_trace::settle_finals(blocks, rulings, graphics);
        ASSERT_EQ(blocks.size(), before.size()) << c.name;
        if (!c.withdrawn) {
            EXPECT_TRUE(out.empty()) << c.name;
            for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].kind, before[i].kind) << c.name;
            continue;
        }
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].page, c.page);
        ASSERT_EQ(out[0].cells.size(), 5u);
        // The fifth cell starts at 100 + 4 * 40 = 260. The boxes are returned because the blocks
        // no longer say that they were cells.
        EXPECT_EQ(out[0].cells[4], (Box{260, 100, 300, 120}));
        // A withdrawn cell becomes a paragraph in its old place: text and box survive, and the
        // table fields are cleared so that no later step takes it for part of a table.
        for (std::size_t i = 1; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].kind, pdf_engine::blocks::BlockKind{pdf_engine::blocks::Paragraph{}});
            EXPECT_EQ(blocks[i].text, before[i].text);
            EXPECT_EQ(blocks[i].bbox, before[i].bbox);
            EXPECT_FALSE(blocks[i].continues_previous);
            EXPECT_EQ(blocks[i].table_origin, 0);
            EXPECT_FALSE(blocks[i].table_measures);
        }
    }
}

TEST(TableSettleFinals, TracesEveryFinalTable) {
    auto blocks = strip(0);
    // One page with no rules, which differs from no entry for the page: page 0 gets zeros, page 5
    // gets "-".
    const std::vector<std::vector<Ruling>> rulings = {{}};
    const std::vector<Box> chart = {{90, 90, 150, 130}, {150, 90, 250, 130}, {250, 90, 310, 130}};
    const std::vector<std::vector<Box>> graphics = {chart};
    TraceVariable var("");
    testing::internal::CaptureStderr();
    (void)pdf_engine::table_trace::settle_finals(blocks, rulings, graphics);
    // The same drawings cannot trigger anything here, since page 5 is past the end of the graphics
    // list too.
    auto no_rulings = strip(5);
    (void)pdf_engine::table_trace::settle_finals(no_rulings, rulings, graphics);
    const std::string err = testing::internal::GetCapturedStderr();
    const auto second = err.find("TABLE page=5 ");
    ASSERT_TRUE(err.starts_with("TABLE page=0 bbox=[100.0 100.0 300.0 120.0] rows=1 cols=5 cells=5 origin=find "))
        << err;
    ASSERT_NE(second, std::string::npos) << err;
    // Each table's pieces are looked up in its own part of the output, as a value from the other
    // line would otherwise satisfy the check.
    const std::string first = err.substr(0, second);
    const std::string last = err.substr(second);
    for (const char* piece : {" rules_h=0 ", " rules_v=0 ", " ruled_frac=0.00 ", " page_tables=1 ", " drawing_ops=3 ",
                              " cand_drawing_dense=1 ", " rule_a=withdrawn\n"})
        EXPECT_NE(first.find(piece), std::string::npos) << piece << "\n" << first;
    for (const char* piece :
         {" rules_h=- ", " rules_v=- ", " ruled_frac=- ", " drawing_ops=- ", " rule_a=kept:no-trigger\n"})
        EXPECT_NE(last.find(piece), std::string::npos) << piece << "\n" << last;
}

TEST(TableTraceRun, DemotedRunCountsItselfAmongThePageTables) {
    auto blocks = strip(2);
    // A second table on the page and a caption 10 below the strip.
    auto more = strip(2);
    // The paragraph is skipped, so the two strips lie back to back in the list and must still be
    // counted as two tables.
    blocks.insert(blocks.end(), more.begin() + 1, more.end());
    pdf_engine::blocks::Block caption;
    caption.text = "Figure 1: Quarterly sales";
    caption.page = 2;
    // The caption's top at 90 is 10 below the strip's bottom at 100, which gives the -10.0 in the
    // expected marker.
    caption.bbox = {100, 80, 300, 90};
    blocks.push_back(caption);
    TraceVariable var("yes");
    testing::internal::CaptureStderr();
    // The subspan holds the five cells of the first strip, while the full list is passed along to
    // find the caption and count the page's tables. `TRACE_PAGE` is not set, as the page comes in
    // as an argument.
    pdf_engine::table_trace::emit_run(2, std::span(blocks).subspan(1, 5), blocks, std::nullopt);
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* piece : {"TABLE page=2 ", " page_tables=2 ", " rules_h=- ", " ruled_frac=- ", " drawing_ops=- ",
                              " caption_marker=0.0,-10.0,20.0 "})
        EXPECT_NE(err.find(piece), std::string::npos) << piece << "\n" << err;
    {
        // Hides the outer "yes" for this scope only; the same call must then write nothing at all.
        TraceVariable off(nullptr);
        testing::internal::CaptureStderr();
        pdf_engine::table_trace::emit_run(2, std::span(blocks).subspan(1, 5), blocks, std::nullopt);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

}  // namespace

}  // namespace table_trace_test
