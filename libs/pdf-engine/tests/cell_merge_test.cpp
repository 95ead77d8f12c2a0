// The table-cell repairs and the text predicates behind them.
#include "pdf_engine/learned/cell_merge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pdf_engine/markdown.hpp"

namespace cell_merge_test {

namespace {

namespace cm = pdf_engine::learned::cell_merge;
using pdf_engine::blocks::Block;
using pdf_engine::blocks::Paragraph;
using pdf_engine::blocks::TableCell;
using pdf_engine::text::TextSpan;

// ---------------------------------------------------------------- predicates

struct TextCase {
    // Lets one table of cases drive several predicates, each row naming the function it calls.
    bool (*predicate)(std::string_view);
    const char* name;
    std::string text;
    bool expected;
};

// The predicates differ in how much they accept. A plain number takes a sign, one point and a
// complete exponent, but no comma or percent sign; an amount also takes currency signs and commas
// between digits. In a range the hyphen of a sign or an exponent is not the separator, so "1e-5-2"
// splits into 1e-5 and 2, while "1-2-3" has one separator too many.
TEST(CellMergePredicates, FigureAndAmountTokens) {
    // A figure line is looser than a plain number: "1.2.3" and "--5" pass as lines though they
    // fail as numbers. It is stricter elsewhere: "1e5" needs parentheses around it, and "(5)"
    // fails, as a single digit in parentheses is not a figure token.
    const TextCase cases[] = {
        {cm::is_plain_number_core, "plain", "+.5", true},
        {cm::is_plain_number_core, "plain", "5.", true},
        {cm::is_plain_number_core, "plain", "1E-3", true},
        {cm::is_plain_number_core, "plain", "\u22121.5", true},
        {cm::is_plain_number_core, "plain", ".", false},
        {cm::is_plain_number_core, "plain", "1.2.3", false},
        {cm::is_plain_number_core, "plain", "--5", false},
        {cm::is_plain_number_core, "plain", "1e", false},
        {cm::is_plain_number_core, "plain", "1e+", false},
        {cm::is_plain_number_core, "plain", "e5", false},
        {cm::is_plain_number_core, "plain", "1,000", false},
        {cm::is_plain_number_core, "plain", "12%", false},
        {cm::is_plain_number_core, "plain", "\u00A012\u3000", true},
        {cm::is_plain_number_core, "plain", "1\t2", false},
        {cm::is_single_paren_amount, "amount", "1,234.50", true},
        {cm::is_single_paren_amount, "amount", "$1,234", true},
        {cm::is_single_paren_amount, "amount", "1,234%", true},
        {cm::is_single_paren_amount, "amount", "\u20AC 5", true},
        {cm::is_single_paren_amount, "amount", "1,2,3", true},
        {cm::is_single_paren_amount, "amount", "1,.5", true},
        {cm::is_single_paren_amount, "amount", ",123", false},
        {cm::is_single_paren_amount, "amount", "1,,234", false},
        {cm::is_single_paren_amount, "amount", "1, 234", false},
        {cm::is_range_part, "range part", "$1,000", true},
        {cm::is_range_part, "range part", "5 6", false},
        {cm::is_paren_range, "range", "-1-2", true},
        {cm::is_paren_range, "range", "1e-5-2", true},
        {cm::is_paren_range, "range", "10%-20%", true},
        {cm::is_paren_range, "range", "-5 \u2013 -3", true},
        {cm::is_paren_range, "range", "1--2", false},
        {cm::is_paren_range, "range", "1-2-3", false},
        {cm::is_paren_range, "range", "1\u22122", false},
        {cm::is_paren_range, "range", "1\u20132\u20133", false},
        {cm::is_paren_pair, "pair", "$1.5, $2.5", true},
        {cm::is_paren_pair, "pair", "1.5%, 2.5%", true},
        {cm::is_paren_pair, "pair", "1,2,3", false},
        {cm::is_paren_pair, "pair", "1 2, 3", false},
        {cm::is_paren_inner_figure, "inner", "12", true},
        {cm::is_paren_inner_figure, "inner", "1.2, 3.4", true},
        {cm::is_paren_inner_figure, "inner", "5", false},
        {cm::is_parenthesised_figure_token, "token", "(0.12)", true},
        {cm::is_parenthesised_figure_token, "token", "(5)", false},
        {cm::is_parenthesised_figure_token, "token", "((1))", false},
        {cm::is_complete_figure_line, "line", "(1,234)", true},
        {cm::is_complete_figure_line, "line", "1.2.3", true},
        {cm::is_complete_figure_line, "line", "--5", true},
        {cm::is_complete_figure_line, "line", "$ 1,234", true},
        {cm::is_complete_figure_line, "line", "12 %", true},
        {cm::is_complete_figure_line, "line", "5.0 (0.12)", true},
        {cm::is_complete_figure_line, "line", "\u2014", true},
        {cm::is_complete_figure_line, "line", "$", true},
        {cm::is_complete_figure_line, "line", "1,234,", false},
        {cm::is_complete_figure_line, "line", "Total 5", false},
        {cm::is_complete_figure_line, "line", "1e5", false},
        {cm::is_complete_figure_line, "line", "(1e5)", true},
        {cm::is_complete_figure_line, "line", "+", false},
        {cm::is_complete_figure_line, "line", "(5)", false},
        {cm::is_complete_figure_line, "line", "(1) (2)", false},
        // The full White_Space set trims and splits words; a tab splits a
        // figure line into two figure words.
        {cm::is_complete_figure_line, "line", "1\t2", true},
        {cm::is_complete_figure_line, "line", "\u00A01.5\u00A0(0.2)\u3000", true},
        {cm::is_complete_figure_line, "line", "\u3000", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.predicate(c.text), c.expected) << c.name << " of \"" << c.text << "\"";
}

TEST(CellMergePredicates, SpreadTokens) {
    // The same token can go either way depending on the figure above it: "(12)" is a spread under
    // "345" but not under "$5". Here "(5)" passes under "5", although
    // is_parenthesised_figure_token refuses it by itself.
    struct Case {
        std::string token, above;
        bool expected;
    } cases[] = {
        {"(0.12)", "1.23", true},    {"(12)", "345", true},          {"(123)", "345", false},
        {"(123.4)", "1,234", false}, {"(12)", "$5", false},          {"(1,234)", "5", false},
        {"(1.2, 3.4)", "5", true},   {"(1.2\u20133.4)", "$5", true}, {"(5)", "5", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cm::is_spread_token(c.token, c.above), c.expected) << c.token << " under " << c.above;
}

TEST(CellMergePredicates, LowerSpreadFlags) {
    using Flags = std::optional<std::vector<bool>>;
    // No value means the lower line offers no parenthesised figure or the upper line is blank.
    // Otherwise there is one flag per lower word, so three figures above two spreads still give
    // two flags, and "(0.1) 7" gives true and false. A false flag therefore differs from no value:
    // "(56)" under "1,234" was looked at and refused.
    struct Case {
        std::string upper, lower;
        Flags expected;
    } cases[] = {
        {"1.23", "(0.45)", std::vector<bool>{true}},
        {"Revenue", "(0.45)", std::vector<bool>{true}},
        {"1,234", "(56)", std::vector<bool>{false}},
        {"1.2", "(123)", std::vector<bool>{false}},
        {"1.23 4.56", "(0.1) (0.2)", std::vector<bool>{true, true}},
        {"1.23 4.56", "(0.1) 7", std::vector<bool>{true, false}},
        {"1.23 4.56 7.8", "(0.1) (0.2)", std::vector<bool>{true, true}},
        {"1.23", "n/a", std::nullopt},
        {"Revenue", "1.2", std::nullopt},
        {"\u3000", "(0.45)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cm::lower_spread_flags(c.upper, c.lower), c.expected) << c.upper << " / " << c.lower;
}

TEST(CellMergePredicates, StatisticsStacks) {
    using Stacks = std::vector<std::vector<std::string>>;
    EXPECT_TRUE(cm::is_statistics_stack(Stacks{{"1.23", "(0.45)"}}));
    EXPECT_TRUE(cm::is_statistics_stack(Stacks{{"1.23", "(0.45)"}, {"2.5", "(0.3)"}}));
    // One column that is not a statistic over its spread spoils the whole row: "(56)" under
    // "1,234" is refused, so the good first column does not help.
    EXPECT_FALSE(cm::is_statistics_stack(Stacks{{"1.23", "(0.45)"}, {"1,234", "(56)"}}));
    EXPECT_FALSE(cm::is_statistics_stack(Stacks{{"1.23", "4.56"}}));
    EXPECT_FALSE(cm::is_statistics_stack(Stacks{{"1.23"}}));
    // Stricter than lower_spread_flags, which gives a true flag for this same pair: here the upper
    // line has to be a figure as well.
    EXPECT_FALSE(cm::is_statistics_stack(Stacks{{"Revenue", "(0.45)"}}));
    EXPECT_FALSE(cm::is_statistics_stack(Stacks{}));
}

TEST(CellMergePredicates, Labels) {
    // A label starts with a capital, a dash, one character in parentheses, or one digit and a
    // point. That is why "1.5" passes while "12. x" and "(12) x" do not. A stub is such a label of
    // one word followed by at least four unbroken full stops; spaced dots and ellipsis characters
    // do not count, and a no-break space parts two words.
    const TextCase cases[] = {
        {cm::starts_labelled, "labelled", "Total", true},
        {cm::starts_labelled, "labelled", "  Total", true},
        {cm::starts_labelled, "labelled", "\u00C9tat", true},
        {cm::starts_labelled, "labelled", "total", false},
        {cm::starts_labelled, "labelled", "\u00E9t\u00E9", false},
        {cm::starts_labelled, "labelled", "- item", true},
        {cm::starts_labelled, "labelled", "(a) x", true},
        {cm::starts_labelled, "labelled", "(1) x", true},
        {cm::starts_labelled, "labelled", "(12) x", false},
        {cm::starts_labelled, "labelled", "(", false},
        {cm::starts_labelled, "labelled", "[a]", false},
        {cm::starts_labelled, "labelled", "1. x", true},
        {cm::starts_labelled, "labelled", "1.5", true},
        {cm::starts_labelled, "labelled", "12. x", false},
        {cm::starts_labelled, "labelled", "1", false},
        {cm::starts_labelled, "labelled", "\u00A0\u3000Total", true},
        {cm::is_single_label_stub, "stub", "Revenue....", true},
        {cm::is_single_label_stub, "stub", "Revenue ....", true},
        {cm::is_single_label_stub, "stub", "Revenue ........ ", true},
        {cm::is_single_label_stub, "stub", "(a) ....", true},
        {cm::is_single_label_stub, "stub", "1. ....", true},
        {cm::is_single_label_stub, "stub", "Revenue ...", false},
        {cm::is_single_label_stub, "stub", "Net revenue ....", false},
        {cm::is_single_label_stub, "stub", "revenue ....", false},
        {cm::is_single_label_stub, "stub", "Revenue . . . .", false},
        {cm::is_single_label_stub, "stub", "Revenue\u2026\u2026", false},
        {cm::is_single_label_stub, "stub", "....", false},
        {cm::is_single_label_stub, "stub", "Net\u00A0revenue ....", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.predicate(c.text), c.expected) << c.name << " of \"" << c.text << "\"";
}

TEST(CellMergePredicates, RunsOn) {
    // Either side can ask for the join: the upper text by ending in a comma, an ampersand or a
    // lowercase linking word ("with", but not "With"), the lower one by starting with a small
    // letter or with punctuation. The guard matters for figures, since the minus of "-3.2" would
    // otherwise pass as such punctuation.
    struct Case {
        std::string upper, lower;
        bool guard, expected;
    } cases[] = {
        {"Net income attributable", "to shareholders", false, true},
        {"Cash and", "Equivalents", false, true},
        {"Cost with", "Sales", false, true},
        {"Cost With", "Sales", false, false},
        {"Gains OR", "Losses", false, false},
        {"Cash,", "Equivalents", false, true},
        {"A &", "B", false, true},
        {"Cash;", "Equivalents", false, false},
        {"Cash", "; other", false, true},
        {"Cash", "(net)", false, true},
        {"Cash", "Equivalents", false, false},
        {"1,234", "5,678", true, false},
        {"Total", "", false, false},
        {"12.5", "-3.2", true, false},
        {"12.5", "-3.2", false, true},
        {"Cash and\u00A0", "\u3000Equivalents", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cm::runs_on(c.upper, c.lower, c.guard), c.expected) << c.upper << " / " << c.lower << " " << c.guard;
}

TEST(CellMergePredicates, MarkdownFigures) {
    // This test is separate from is_complete_figure_line and differs from it: a lone "$" is
    // refused here and accepted there. Dashes and "N/A" count as figures, and a trailing asterisk
    // is ignored.
    struct Case {
        std::string text;
        bool expected;
    } cases[] = {
        {"(1,234)", true}, {"$5", true},           {"12%", true},          {"-", true},      {"N/A", true},
        {"na", true},      {"\u2013\u2014", true}, {"$", false},           {"1.2e3", false}, {"x1.2", false},
        {"", false},       {"(", false},           {"\u00A0-5.0 *", true},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf_engine::markdown::is_figure(c.text), c.expected) << c.text;
}

// ---------------------------------------------------------------- repairs

TextSpan span(const std::string& text, double x, double y, double height = 10) {
    TextSpan s;
    s.text = text;
    s.x = x;
    s.y = y;
    s.height = height;
    s.font_size = height;
    // size() counts bytes, so the width is 5 per character for ASCII text, which is what the tests
    // below pass in.
    s.width = 5.0 * static_cast<double>(text.size());
    return s;
}

// A cell at (row, col) whose box is given; its spans (if any) carry its text.
Block cell(std::uint16_t row, std::uint16_t col, const std::string& text, pdf_engine::text::Box box,
           std::vector<TextSpan> spans = {}, std::uint16_t row_span = 1, std::uint16_t col_span = 1) {
    Block b;
    b.kind = TableCell{false, row, col, row_span, col_span};
    // The text is stored apart from the spans, so a cell given no spans still has its words but
    // offers nothing to passes that look at span positions.
    b.text = text;
    b.bbox = box;
    b.spans = std::move(spans);
    return b;
}

// A one-line cell at the top of a 14-point row pitch.
Block line_cell(std::uint16_t row, std::uint16_t col, const std::string& text, double top = -1) {
    // A negative top means "use the row's place": row 1 gets 700 - 14 = 686. A top of 0 is taken
    // as given.
    const double y1 = top >= 0 ? top : 700.0 - 14.0 * row;
    // Columns start 150 apart and boxes are 100 wide, so column 0 ends at 150 and column 1 starts
    // at 200.
    const double x0 = 50.0 + 150.0 * col;
    std::vector<TextSpan> spans;
    // An empty cell has a box but no spans; it still holds its place in the grid, which the
    // joining passes need to see.
    if (!text.empty()) spans.push_back(span(text, x0, y1 - 10));
    // The box is 12 high in a pitch of 14, leaving 2 points between rows. The baseline lies 10
    // below the top.
    return cell(row, col, text, {x0, y1 - 12, x0 + 100, y1}, std::move(spans));
}

// The block must hold a table cell, or std::get throws. The reference points into the block, so it
// is good for as long as the block stays where it is.
const TableCell& at(const Block& b) { return std::get<TableCell>(b.kind); }

// (row, col, text) of every cell, in list order.
std::vector<std::tuple<int, int, std::string>> grid(const std::vector<Block>& blocks) {
    // Blocks of other kinds are passed over, so positions here equal positions in the block list
    // only when the list holds nothing but cells.
    std::vector<std::tuple<int, int, std::string>> out;
    for (const auto& b : blocks)
        if (const auto* c = std::get_if<TableCell>(&b.kind)) out.emplace_back(c->row, c->col, b.text);
    return out;
}
using Grid = std::vector<std::tuple<int, int, std::string>>;

TEST(CellMergeRunOn, LowercaseContinuationJoinsAndLaterRowsMoveUp) {
    // "expenses" starts with a small letter and the cell beside it is empty, so row 1 folds into
    // row 0. "Net" must then be renumbered from row 2 to row 1, or the table would keep a hole.
    std::vector<Block> t = {line_cell(0, 0, "Total operating"),
                            line_cell(0, 1, "1,234"),
                            line_cell(1, 0, "expenses"),
                            line_cell(1, 1, ""),
                            line_cell(2, 0, "Net"),
                            line_cell(2, 1, "5")};
    cm::join_rows_that_run_on(t, true);
    EXPECT_EQ(grid(t), (Grid{{0, 0, "Total operating expenses"}, {0, 1, "1,234"}, {1, 0, "Net"}, {1, 1, "5"}}));
    // The folded cell's span moves along with its text, so the spans still cover every word of the
    // joined cell.
    ASSERT_EQ(t[0].spans.size(), 2u);
    EXPECT_DOUBLE_EQ(t[0].bbox[1], 700.0 - 14.0 - 12.0);  // the box grew down over the folded cell
}

TEST(CellMergeRunOn, HyphenatedWordJoinsWithoutASpace) {
    std::vector<Block> t = {line_cell(0, 0, "inter-"), line_cell(0, 1, "1"), line_cell(1, 0, "national"),
                            line_cell(1, 1, "")};
    cm::join_rows_that_run_on(t, true);
    // The hyphen itself stays: this pass leaves out the space but does not decide whether the
    // hyphen belongs to the word.
    EXPECT_EQ(grid(t), (Grid{{0, 0, "inter-national"}, {0, 1, "1"}}));
}

TEST(CellMergeRunOn, FigureGuardKeepsANegativeFigureApart) {
    // The pass edits its list in place, so each run needs a fresh table.
    auto table = [] {
        return std::vector<Block>{line_cell(0, 0, "Growth"), line_cell(0, 1, "12.5"), line_cell(1, 0, ""),
                                  line_cell(1, 1, "-3.2")};
    };
    auto guarded = table();
    cm::join_rows_that_run_on(guarded, true);
    EXPECT_EQ(grid(guarded).size(), 4u);
    auto unguarded = table();
    cm::join_rows_that_run_on(unguarded, false);
    // Without the guard the minus sign reads as punctuation that continues the cell above, and two
    // separate figures end up in one cell.
    EXPECT_EQ(grid(unguarded), (Grid{{0, 0, "Growth"}, {0, 1, "12.5 -3.2"}}));
}

TEST(CellMergeRunOn, ParenthesisedSpreadJoinsUnderTheGuard) {
    // Both cells hold figures, yet they join under the guard because "(0.08)" is a spread of the
    // 0.52 above it. Compare "-3.2" under "12.5", which the guard keeps apart.
    std::vector<Block> t = {line_cell(0, 0, "Beta"), line_cell(0, 1, "0.52"), line_cell(1, 0, ""),
                            line_cell(1, 1, "(0.08)")};
    cm::join_rows_that_run_on(t, true);
    EXPECT_EQ(grid(t), (Grid{{0, 0, "Beta"}, {0, 1, "0.52 (0.08)"}}));
}

TEST(CellMergeRunOn, LexicalPassRefusals) {
    // A lower row filled in every column; a lower cell under two different
    // upper cells; a cell spanning two rows next to the pair.
    std::vector<Block> full = {line_cell(0, 0, "Cash"), line_cell(0, 1, "1"), line_cell(1, 0, "and more"),
                               line_cell(1, 1, "2")};
    cm::join_rows_that_run_on(full, true);
    // "and more" would run on by its small letter, but the 2 beside it leaves no empty cell in the
    // lower row, so it counts as a row of its own.
    EXPECT_EQ(grid(full).size(), 4u);

    std::vector<Block> straddling = {line_cell(0, 0, "Cash"), line_cell(0, 1, "of"), line_cell(1, 0, "")};
    straddling.push_back(cell(1, 0, "continued", {50, 670, 300, 686}, {}, 1, 2));
    // Takes out the empty cell at (1, 0), whose place the two-column cell already covers; row 1 is
    // then that one cell, lying under both "Cash" and "of".
    straddling.erase(straddling.begin() + 2);
    cm::join_rows_that_run_on(straddling, true);
    EXPECT_EQ(grid(straddling).size(), 3u);

    // "Side" covers rows 0 and 1. Folding row 1 away would change what it spans, so the pair stays
    // although "equivalents" starts with a small letter.
    std::vector<Block> spanned = {cell(0, 0, "Side", {0, 660, 40, 700}, {}, 2), line_cell(0, 1, "Cash"),
                                  line_cell(1, 1, "equivalents")};
    cm::join_rows_that_run_on(spanned, true);
    EXPECT_EQ(grid(spanned).size(), 3u);

    // With one row or none there is no pair to compare, and the list must come back as it was.
    std::vector<Block> single = {line_cell(0, 0, "only")};
    cm::join_rows_that_run_on(single, true);
    EXPECT_EQ(grid(single).size(), 1u);
    std::vector<Block> none;
    cm::join_rows_that_run_on(none, true);
    EXPECT_TRUE(none.empty());
}

// Rows 14 points apart (top to top), each 12 high; row 2's top lies `gap`
// below row 1's bottom. Row 2 continues row 1's label in its second column.
std::vector<Block> wrapped_table(double gap) {
    std::vector<Block> t;
    for (std::uint16_t r = 0; r < 2; ++r) {
        t.push_back(line_cell(r, 0, r == 0 ? "Label" : "Interest"));
        t.push_back(line_cell(r, 1, "Paid"));
        t.push_back(line_cell(r, 2, std::to_string(r + 10)));
    }
    // Row 1 has its top at 686 and its bottom at 674, so a gap of 14 puts row 2's top at 660 and a
    // gap of 15 at 659.
    const double top = 700.0 - 14.0 - 12.0 - gap;
    t.push_back(line_cell(2, 0, "", top));
    // The capital keeps the wording rule out of it: "Paid" and "Quarterly" do not run on as text,
    // so only the distance between the rows can join them.
    t.push_back(line_cell(2, 1, "Quarterly", top));
    t.push_back(line_cell(2, 2, "", top));
    // Rows below at the pitch of 12, so that the median pitch stays 12.
    for (std::uint16_t r = 3; r < 7; ++r) {
        // With a gap of 14 these tops are 648, 636, 624 and 612. The steps of the whole table are
        // then 14, 26 and four times 12, and the median is 12.
        const double rtop = top - 12.0 * (r - 2);
        t.push_back(line_cell(r, 0, "Row", rtop));
        t.push_back(line_cell(r, 1, "Paid", rtop));
        t.push_back(line_cell(r, 2, "1", rtop));
    }
    return t;
}

TEST(CellMergeRunOn, WrappedRowJoinsWithinOnePointTwoPitches) {
    EXPECT_EQ(cm::median_line_pitch(wrapped_table(14)), std::optional<double>(12.0));
    auto near = wrapped_table(14);
    cm::join_rows_that_run_on(near, true);
    // The limit is 1.2 × 12 = 14.4, so a gap of 14 joins and 15 does not. Index 4 is row 1, column
    // 1, at three cells a row; the join takes the count from 21 to 18.
    EXPECT_EQ(std::get<2>(grid(near)[4]), "Paid Quarterly");
    EXPECT_EQ(grid(near).size(), 18u);
    auto far = wrapped_table(15);
    cm::join_rows_that_run_on(far, true);
    EXPECT_EQ(grid(far).size(), 21u);
}

TEST(CellMergeRunOn, NoPitchWithoutTwoDistinctTops) {
    // Both tops are forced to 700, so there is no step to take a median of, and the answer is no
    // value rather than 0.
    std::vector<Block> t = {line_cell(0, 0, "a", 700), line_cell(1, 0, "b", 700)};
    EXPECT_EQ(cm::median_line_pitch(t), std::nullopt);
}

// A two-line cell at row 1: one span per line, 12 points apart.
Block two_line_cell(std::uint16_t row, std::uint16_t col, const std::string& top_line, const std::string& bottom_line) {
    const double x0 = 50.0 + 150.0 * col;
    // The box and the baselines do not depend on the row number, so cells made for the same row
    // line up with each other whatever that number is.
    return cell(row, col, top_line + " " + bottom_line, {x0, 660, x0 + 100, 686},
                {span(top_line, x0, 674), span(bottom_line, x0, 662)});
}

TEST(CellMergeStacked, TwoLineRowSplitsAndASpanningCellGrows) {
    // Both cells of row 1 have two lines at the same heights, so the row splits in two and
    // "Profit" moves from row 2 to row 3.
    std::vector<Block> t = {line_cell(0, 0, "Item"),
                            line_cell(0, 1, "2023"),
                            cell(0, 2, "Notes", {350, 600, 450, 700}, {}, 3),
                            two_line_cell(1, 0, "Revenue", "Cost of sales"),
                            two_line_cell(1, 1, "1,200", "800"),
                            line_cell(2, 0, "Profit"),
                            line_cell(2, 1, "400")};
    cm::split_stacked_rows(t, true);
    EXPECT_EQ(grid(t), (Grid{{0, 0, "Item"},
                             {0, 1, "2023"},
                             {0, 2, "Notes"},
                             {1, 0, "Revenue"},
                             {1, 1, "1,200"},
                             {2, 0, "Cost of sales"},
                             {2, 1, "800"},
                             {3, 0, "Profit"},
                             {3, 1, "400"}}));
    // "Notes" covered rows 0 to 2. The split adds a row inside that stretch, so it must grow by
    // one to reach "Profit" as before.
    EXPECT_EQ(at(t[2]).row_span, 4);
    EXPECT_DOUBLE_EQ(t[5].bbox[1], 662.0);
    // The lower half's box is rebuilt from its own span: baseline 662 plus height 10. It starts at
    // the baseline itself, unlike the size rule of recompute_bbox, which reaches below it.
    EXPECT_DOUBLE_EQ(t[5].bbox[3], 672.0);
    ASSERT_EQ(t[5].spans.size(), 1u);
}

TEST(CellMergeStacked, RowsLeftWhole) {
    // One cell with two lines beside a one-line cell; a lower line that
    // starts in lower case; a single multi-line cell.
    std::vector<Block> uneven = {two_line_cell(1, 0, "Revenue", "Cost"), line_cell(1, 1, "5")};
    cm::split_stacked_rows(uneven, true);
    EXPECT_EQ(grid(uneven).size(), 2u);
    // The second column alone would split, but "from sales" continues "Revenue", so a split would
    // cut one label into two rows.
    std::vector<Block> runs = {two_line_cell(1, 0, "Revenue", "from sales"), two_line_cell(1, 1, "1", "2")};
    cm::split_stacked_rows(runs, false);
    EXPECT_EQ(grid(runs).size(), 2u);
    // With no second cell to confirm the two lines, they may be one wrapped text, so the row stays
    // whole.
    std::vector<Block> lone = {two_line_cell(1, 0, "Revenue", "Cost")};
    cm::split_stacked_rows(lone, true);
    EXPECT_EQ(grid(lone).size(), 1u);
}

TEST(CellMergeStacked, SplitNearTheLastRowNumberIsSkipped) {
    // Splitting row 65,534 would push the row below past 65,535.
    std::vector<Block> t = {two_line_cell(65534, 0, "Revenue", "Cost"), two_line_cell(65534, 1, "1", "2"),
                            line_cell(65535, 0, "Profit")};
    // Row numbers are 16 bits wide, so 65,535 + 1 would wrap to 0. Comparing the whole grid
    // catches a changed number as well as a changed count.
    const auto before = grid(t);
    cm::split_stacked_rows(t, true);
    EXPECT_EQ(grid(t), before);
    // Nor may the last row split: its second line would need row 65,536.
    std::vector<Block> last = {two_line_cell(65535, 0, "Revenue", "Cost"), two_line_cell(65535, 1, "1", "2")};
    cm::split_stacked_rows(last, true);
    EXPECT_EQ(grid(last).size(), 2u);
}

TEST(CellMergeSections, TwoLineLabelJoinsAndSpansTheWidth) {
    std::vector<Block> t;
    for (std::uint16_t c = 0; c < 5; ++c) t.push_back(line_cell(0, c, c == 0 ? "Item" : "Y" + std::to_string(c)));
    // Labels wider than column 0, reaching into column 1's space.
    auto label = [](std::uint16_t row, const std::string& text) {
        auto b = line_cell(row, 0, text);
        // The usual right edge of column 0 is 150. At 260 the label passes column 1's start at
        // 200, which marks it as text running across the table.
        b.bbox[2] = 260;
        return b;
    };
    t.push_back(label(1, "Revenue from"));
    // The cells beside the label are present but empty. They have to go when the label takes over
    // the full width, or they would lie under it.
    for (std::uint16_t c = 1; c < 5; ++c) t.push_back(line_cell(1, c, ""));
    t.push_back(label(2, "continuing operations"));
    for (std::uint16_t c = 1; c < 5; ++c) t.push_back(line_cell(2, c, ""));
    for (std::uint16_t c = 0; c < 5; ++c) t.push_back(line_cell(3, c, c == 0 ? "Sales" : std::to_string(c)));
    cm::span_section_rows(t);
    const auto g = grid(t);
    // Five header cells, one joined label and five cells of the "Sales" row; the eight empty ones
    // are gone.
    ASSERT_EQ(g.size(), 11u);
    EXPECT_EQ(g[5], std::make_tuple(1, 0, std::string("Revenue from continuing operations")));
    EXPECT_EQ(at(t[5]).col_span, 5);
    // Two label rows became one, so "Sales" moves up from row 3 to row 2.
    EXPECT_EQ(std::get<0>(g[6]), 2);
}

TEST(CellMergeSections, SectionRowTests) {
    auto table = [](const std::string& label, double right) {
        std::vector<Block> t;
        for (std::uint16_t r = 0; r < 4; ++r) {
            for (std::uint16_t c = 0; c < 3; ++c) {
                // Row 2 gets its label and no other cells, not even empty ones, so the label is
                // the seventh cell in the list, at index 6.
                if (r == 2 && c > 0) continue;
                t.push_back(line_cell(r, c, r == 2 ? label : "v" + std::to_string(r) + std::to_string(c)));
            }
        }
        t[6].bbox[2] = right;
        return t;
    };
    // The label has to reach past column 1's start at 200: 210 does, while exactly 200 does not.
    EXPECT_TRUE(cm::is_section_row(table("Europe", 210), 2));
    EXPECT_FALSE(cm::is_section_row(table("Europe", 200), 2));  // ends at the column-1 edge
    EXPECT_FALSE(cm::is_section_row(table("Europe: 12", 210), 2));
    // A colon that ends the label is fine; in "Europe: 12" a value follows it, so the row carries
    // data and is refused.
    EXPECT_TRUE(cm::is_section_row(table("Europe:", 210), 2));
    EXPECT_FALSE(cm::is_section_row(table("a = b", 210), 2));
    // Row 0 has all three cells filled, so it is no section row, whatever the label in row 2 looks
    // like.
    EXPECT_FALSE(cm::is_section_row(table("Europe", 210), 0));
    EXPECT_FALSE(cm::is_section_row({}, 2));
}

TEST(CellMergeOrder, RowMajorOrderKeepsOtherBlocksInPlace) {
    Block paragraph;
    paragraph.kind = Paragraph{};
    paragraph.text = "paragraph";
    Block caption;
    caption.kind = pdf_engine::blocks::Caption{};
    caption.text = "caption";
    std::vector<Block> t = {paragraph, line_cell(1, 0, "c"), line_cell(0, 1, "b"), caption, line_cell(0, 0, "a")};
    // Only the places held by cells are refilled: slots 1, 2 and 4 receive a, b and c in order,
    // while the paragraph at 0 and the caption at 3 do not move.
    cm::in_row_major_order(t);
    std::vector<std::string> texts;
    for (const auto& b : t) texts.push_back(b.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"paragraph", "a", "b", "caption", "c"}));
}

TEST(CellMergeOrder, DropEmptyColumns) {
    std::vector<cm::IndexedCell> items;
    for (std::uint16_t r = 0; r < 2; ++r)
        for (std::uint16_t c = 0; c < 4; ++c)
            if (!(r == 1 && c > 0)) items.push_back({line_cell(r, c, c == 2 ? "" : "x"), {r, c}});
    // The wide cell covers columns 1 to 3 in row 1, so it lies across the blank column 2 without
    // giving it any text of its own.
    items.push_back({cell(1, 1, "wide", {0, 0, 1, 1}, {}, 1, 3), {1, 1}});
    cm::drop_empty_columns(items);
    std::vector<std::tuple<int, int, int>> cols;
    for (const auto& item : items) cols.emplace_back(at(item.block).col, at(item.block).col_span, item.indices[1]);
    // Column 2 goes: the old column 3 becomes 2 and the wide cell shrinks from 3 columns to 2. The
    // third number is the index the item came with, which stays 3 for the moved cell so that its
    // origin can still be found.
    EXPECT_EQ(cols, (std::vector<std::tuple<int, int, int>>{{0, 1, 0}, {1, 1, 1}, {2, 1, 3}, {0, 1, 0}, {1, 2, 1}}));

    // A blank column that is one of only two is kept, so the table does not shrink to a single
    // column.
    std::vector<cm::IndexedCell> one_column = {{line_cell(0, 0, "x"), {0, 0}}, {line_cell(0, 1, ""), {0, 1}}};
    cm::drop_empty_columns(one_column);
    EXPECT_EQ(one_column.size(), 2u);
}

TEST(CellMergeOrder, StackedFigureRowsFuse) {
    auto table = [](const std::string& a, const std::string& b) {
        return std::vector<Block>{line_cell(0, 0, "Basic ....."), line_cell(0, 1, a), line_cell(1, 0, "Diluted ....."),
                                  line_cell(1, 1, b)};
    };
    auto fused = table("1.25", "1.20");
    cm::join_stacked_figure_rows(fused);
    // Each label is one word with its dot leader and each row holds one figure, so the two rows
    // fuse column by column, keeping labels and figures in the same order.
    EXPECT_EQ(grid(fused), (Grid{{0, 0, "Basic ..... Diluted ....."}, {0, 1, "1.25 1.20"}}));
    auto stats = table("1.25", "(0.20)");
    cm::join_stacked_figure_rows(stats);
    // "(0.20)" under "1.25" reads as a statistic over its spread, so these rows are left apart and
    // all four cells remain.
    EXPECT_EQ(grid(stats).size(), 4u);
}

}  // namespace

}  // namespace cell_merge_test
