#include "pdf_xlsx/table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace xlsx_table_test {

using pdf_xlsx::table::CellValue;
using pdf_xlsx::table::detect_tables;
using pdf_xlsx::table::TextBlock;

TextBlock block(std::string text, double x, double y) {
    TextBlock b;
    b.text = std::move(text);
    b.bbox = {x, y, x + 30.0, y + 10.0};
    return b;
}

// A block from x to right.
TextBlock spanning(std::string text, double x, double right, double y) {
    TextBlock b = block(std::move(text), x, y);
    b.bbox[2] = right;
    return b;
}

CellValue number(double v) { return CellValue::of_number(v); }
CellValue text(std::string t) { return CellValue::of_text(std::move(t)); }

TEST(XlsxCellValue, NumbersAndTexts) {
    struct Case {
        std::string in;
        CellValue out;
    };
    const Case cases[] = {
        {"1,234.56", number(1234.56)},
        {"$1,000", number(1000)},
        {"12 \xE2\x82\xAC", number(12)},
        {"\xC2\xA3"
         "3.50",
         number(3.5)},
        {"\xC2\xA5"
         "1,000,000",
         number(1000000)},
        {"50%", number(0.5)},
        {"50 %", number(0.5)},
        {"(42)", number(-42)},
        {"( 42 )", text("( 42 )")},
        {"($1,250.00)", number(-1250)},
        {"-7", number(-7)},
        {"+7", number(7)},
        {"+-7", text("+-7")},
        {"++7", text("++7")},
        {".5", number(0.5)},
        {"5.", number(5)},
        {"1e3", number(1000)},
        {"0", number(0)},
        {"0.5", number(0.5)},
        {"-0.25", number(-0.25)},
        {"USD 5", text("USD 5")},
        {"$", text("$")},
        {"   ", CellValue::empty()},
        {"", CellValue::empty()},
        {"  12  ", number(12)},
        // A decimal comma stays text: no silent 1.23456.
        {"1.234,56", text("1.234,56")},
        {"12,50", text("12,50")},
        {"1,2345", text("1,2345")},
        {"1,234,567", number(1234567)},
        {"1,23", text("1,23")},
        // Codes with leading zeros stay text.
        {"007", text("007")},
        {"01234", text("01234")},
        {"-007", text("-007")},
        {"0,123", text("0,123")},
        // Past a spreadsheet's 15 significant digits a number stays text, every digit kept.
        {"4111111111111111", text("4111111111111111")},
        {"1234567890123456789", text("1234567890123456789")},
        {"1,234,567,890,123,456", text("1,234,567,890,123,456")},
        {"3.14159265358979323846", text("3.14159265358979323846")},
        {"(1234567890123456)", text("(1234567890123456)")},
        {"123456789012345", number(123456789012345.0)},
        {"-999,999,999,999,999", number(-999999999999999.0)},
        {"1000000000000000000000", number(1e21)},
        {"0.000000000000000001", number(1e-18)},
        {"1.00000000000000000e5", number(1e5)},
        // Nothing non-finite becomes a number.
        {"inf", text("inf")},
        {"-Infinity", text("-Infinity")},
        {"NaN", text("NaN")},
        {"nan%", text("nan%")},
        {"(inf)", text("(inf)")},
        {"1e999", text("1e999")},
        {"1 000", text("1 000")},
        {"0x10", text("0x10")},
        {"Total", text("Total")},
    };
    for (const auto& c : cases) EXPECT_EQ(CellValue::from_text(c.in), c.out) << "\"" << c.in << "\"";
}

struct Expected {
    std::vector<std::vector<CellValue>> rows;
    std::size_t columns;
};

void expect_tables(const std::vector<TextBlock>& blocks, const std::vector<Expected>& want, const char* what) {
    const auto got = detect_tables(blocks, 3);
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].rows, want[i].rows) << what << " table " << i;
        EXPECT_EQ(got[i].column_count, want[i].columns) << what;
        EXPECT_EQ(got[i].page, 3u);
    }
}

TEST(XlsxDetectTables, LinesColumnsAndRuns) {
    const auto e = CellValue::empty();
    expect_tables({block("a", 72, 700), block("1", 300, 700), block("b", 72, 686), block("2", 300, 686),
                   block("c", 72, 672), block("3", 300, 672)},
                  {{{{text("a"), number(1)}, {text("b"), number(2)}, {text("c"), number(3)}}, 2}}, "three lines");
    // Extraction order does not matter: the sort puts the top line first.
    expect_tables({block("b", 72, 686), block("2", 300, 686), block("1", 300, 700), block("a", 72, 700)},
                  {{{{text("a"), number(1)}, {text("b"), number(2)}}, 2}}, "sorted");
    // A line of one block between two runs ends the first.
    expect_tables(
        {block("a", 72, 700), block("1", 300, 700), block("b", 72, 686), block("2", 300, 686), block("Notes", 72, 672),
         block("c", 72, 658), block("3", 300, 658), block("d", 72, 644), block("4", 300, 644)},
        {{{{text("a"), number(1)}, {text("b"), number(2)}}, 2}, {{{text("c"), number(3)}, {text("d"), number(4)}}, 2}},
        "two tables");
    // One tabular line alone is no table.
    expect_tables({block("x", 72, 720), block("a", 72, 700), block("1", 300, 700), block("y", 72, 680)}, {},
                  "single line");
    // 700.0 and 698.1 share a line, 698.0 does not.
    expect_tables({block("a", 72, 700), block("1", 300, 698.1), block("b", 72, 686), block("2", 300, 686)},
                  {{{{text("a"), number(1)}, {text("b"), number(2)}}, 2}}, "698.1");
    expect_tables({block("a", 72, 700), block("1", 300, 698.0), block("b", 72, 686), block("2", 300, 686)}, {},
                  "698.0");
    // 100.0 and 104.9 share a column, 105.0 does not.
    expect_tables({block("a", 100, 700), block("x", 300, 700), block("b", 104.9, 686), block("y", 300, 686)},
                  {{{{text("a"), text("x")}, {text("b"), text("y")}}, 2}}, "104.9");
    expect_tables({block("a", 100, 700), block("x", 300, 700), block("b", 105.0, 686), block("y", 300, 686)},
                  {{{{text("a"), e, text("x")}, {e, text("b"), text("y")}}, 3}}, "105.0");
    // Five positions on the page, the table uses two: five cells a row.
    expect_tables({block("h1", 50, 750), block("h2", 150, 760), block("h3", 250, 770), block("a", 100, 700),
                   block("1", 400, 700), block("b", 100, 686), block("2", 400, 686)},
                  {{{{e, text("a"), e, e, number(1)}, {e, text("b"), e, e, number(2)}}, 5}}, "five positions");
    // Two blocks in one column join as text; a later block replaces a number.
    expect_tables({block("Total", 72, 700), block("Net", 74, 700), block("9", 300, 700), block("12", 72, 686),
                   block("kg", 73, 686), block("5", 300, 686)},
                  {{{{text("Total Net"), number(9)}, {text("kg"), number(5)}}, 2}}, "joins");
    // Empty texts are left out; blank ones count.
    expect_tables({block("", 72, 700), block(" ", 300, 700)}, {}, "one position");
}

// Figures set flush right share their column whatever their widths; words
// keep to their left edges.
TEST(XlsxDetectTables, FiguresAlignedRightShareAColumn) {
    const auto e = CellValue::empty();
    const struct {
        const char* name;
        std::vector<TextBlock> blocks;
        Expected want;
    } cases[] = {
        {"amounts of one to five digits under a heading",
         {spanning("Item", 72, 90, 700), spanning("2012", 182, 202, 700), spanning("Costs", 72, 98, 686),
          spanning("41,102", 178, 201.8, 686), spanning("Tax", 72, 86, 672), spanning("9", 197, 202, 672),
          spanning("Net", 72, 87, 658), spanning("(1,154)", 170, 202.5, 658)},
         {{{text("Item"), number(2012)},
           {text("Costs"), number(41102)},
           {text("Tax"), number(9)},
           {text("Net"), number(-1154)}},
          2}},
        // A producer's space after each cell: the next line's figure lies
        // nearer the space's left edge than its own column's, and stays in
        // its own.
        {"a figure beside the space after another cell",
         {spanning("a", 72, 80, 700), spanning("12,357", 226, 250, 700), spanning(" ", 249.8, 252.3, 700),
          spanning("b", 72, 80, 686), spanning("-144", 236, 250, 686), spanning(" ", 249.8, 252.3, 686)},
         {{{text("a"), number(12357), e}, {text("b"), number(-144), e}}, 3}},
        // "(%)" ends where "Net revenues" ended: a word is no figure, it
        // keeps a column of its own.
        {"a word ending where a label ended",
         {spanning("Net revenues", 80, 125.2, 700), spanning("1", 300, 305, 700), spanning("Tax rate", 80, 110, 686),
          spanning("(%)", 113, 125, 686), spanning("2", 300, 305, 686)},
         {{{text("Net revenues"), e, number(1)}, {text("Tax rate"), text("(%)"), number(2)}}, 3}},
        // A running head alone on its line ends at the margin where the
        // page numbers of a contents page end: they keep their own column.
        {"page numbers at the margin where a running head ends",
         {spanning("Contents iii", 62, 419.3, 720), spanning("1.1 Syntax", 82, 393.9, 700),
          spanning("1", 414.3, 419.3, 700), spanning("1.2 Version", 82, 393.9, 686), spanning("2", 414.3, 419.3, 686)},
         {{{e, text("1.1 Syntax"), number(1)}, {e, text("1.2 Version"), number(2)}}, 3}},
        // A word among amounts set flush right ends where they end.
        {"n.a. among amounts",
         {spanning("Item", 72, 90, 700), spanning("Q1-13", 225.4, 250.1, 700), spanning("Costs", 72, 98, 686),
          spanning("9,753", 230.3, 250, 686), spanning("Tax", 72, 86, 672), spanning("-144", 236, 250, 672),
          spanning("Dividend", 72, 110, 658), spanning("n.a.", 235.6, 250, 658)},
         {{{text("Item"), text("Q1-13")},
           {text("Costs"), number(9753)},
           {text("Tax"), number(-144)},
           {text("Dividend"), text("n.a.")}},
          2}},
        // A subscript just after a letter ends near the letter's right edge
        // but does not lie under it: its own column.
        {"a subscript after a letter",
         {spanning("v", 72, 77, 700), spanning("1", 77.5, 80, 700), spanning("x", 300, 305, 700),
          spanning("w", 72, 78, 686), spanning("y", 300, 305, 686)},
         {{{text("v"), number(1), text("x")}, {text("w"), e, text("y")}}, 3}},
        // Figures flush left still meet by their left edges.
        {"figures set flush left",
         {spanning("a", 72, 80, 700), spanning("1", 300, 305, 700), spanning("b", 72, 80, 686),
          spanning("22,000", 301, 330, 686)},
         {{{text("a"), number(1)}, {text("b"), number(22000)}}, 2}},
    };
    for (const auto& c : cases) expect_tables(c.blocks, {c.want}, c.name);
}

TEST(XlsxDetectTables, NaNCoordinatesStaySafe) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<TextBlock> blocks = {block("a", 72, 700),  block("1", 300, 700), block("b", nan, 686),
                                     block("2", 300, nan), block("c", 72, 672),  block("3", 300, 672)};
    for (int i = 0; i < 20; ++i) blocks.push_back(block("n", nan, nan));
    const auto tables = detect_tables(blocks, 1);
    for (const auto& t : tables)
        for (const auto& row : t.rows) EXPECT_EQ(row.size(), t.column_count);
}

}  // namespace xlsx_table_test
