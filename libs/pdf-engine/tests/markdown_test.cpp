// The Markdown writer, its tables and inline styles, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/markdown.hpp"

namespace markdown_test {

namespace {

using namespace pdf_engine::blocks;
namespace md = pdf_engine::markdown;

// Size, bold and italic are positional here and monospace is set by hand where needed. The width
// is half the font size per byte, so "Total" at size 10 is 25 wide; tests that depend on where a
// span ends set the width themselves.
TextSpan text_span(std::string text, double x = 72, double y = 700, double size = 10, bool bold = false,
                   bool italic = false) {
    TextSpan s;
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.font_size = size;
    s.height = size;
    s.width = 0.5 * size * static_cast<double>(s.text.size());
    s.is_bold = bold;
    s.is_italic = italic;
    s.is_monospace = false;
    return s;
}

// Empty text gives a block without spans, which is how blank table cells are built. The continues
// flag marks a block that carries on from the one before it, as at a page break.
Block of(BlockKind kind, std::string text, std::size_t page = 0, bool continues = false) {
    Block b;
    b.kind = kind;
    b.text = text;
    b.page = page;
    b.continues_previous = continues;
    if (!text.empty()) b.spans.push_back(text_span(std::move(text)));
    return b;
}

Block para(std::string text, std::size_t page = 0, bool continues = false) {
    return of(Paragraph{}, std::move(text), page, continues);
}

// Page and the continues flag come before the spans, so a spanning cell has to spell them out:
// cell("Group", 0, 0, 0, false, 1, 2) is two columns wide.
Block cell(std::string text, std::uint16_t row, std::uint16_t col, std::size_t page = 0, bool continues = false,
           std::uint16_t row_span = 1, std::uint16_t col_span = 1) {
    return of(TableCell{false, row, col, row_span, col_span}, std::move(text), page, continues);
}

// A grid of cells on one page, row by row.
std::vector<Block> grid(const std::vector<std::vector<std::string>>& rows, std::size_t page = 0,
                        bool continues = false) {
    // The continues flag goes to the first cell alone, because out is empty just that once; the
    // table as a whole is then taken as carried on.
    std::vector<Block> out;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            out.push_back(cell(rows[r][c], static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(c), page,
                               continues && out.empty()));
    return out;
}

// Leaves page notes as they are by default, which the "page note" case expects to be written, and
// turns on code detection.
md::MarkdownOptions notes_on() {
    md::MarkdownOptions o;
    o.detect_code = true;
    return o;
}

std::string render(const std::vector<Block>& blocks, md::MarkdownOptions o = notes_on()) {
    return md::render_markdown(blocks, o);
}

// An aggregate filled in by position. The options come last with a default, so a case names them
// only when it needs others.
struct WriterCase {
    const char* name;
    std::vector<Block> blocks;
    std::string expected;
    md::MarkdownOptions options = notes_on();
};

TEST(MarkdownWriter, FormsSeparatorsNotesAndJoins) {
    md::MarkdownOptions no_notes = notes_on();
    no_notes.no_page_notes = true;
    md::MarkdownOptions figures = notes_on();
    figures.images = true;
    // Has no text and no spans. Without the images option it writes nothing, and with it an image
    // link.
    Block figure;
    figure.kind = Other{};
    // Heading levels are held to 1 to 6, so 0 gives one mark and 9 gives six. Nested items are
    // indented by the width of the parent's marker: three columns under "1.", four under "10.",
    // and a jump from level 0 to level 3 still indents one step. A joined paragraph drops the
    // hyphen in "exam-" plus "ple of" but keeps it before "in the", and the page note between the
    // two halves is left out.
    const std::vector<WriterCase> cases = {
        {"nothing", {}, ""},
        {"only skipped", {of(Header{}, "Running head"), para("   "), figure}, ""},
        {"heading level 2", {of(Heading{2}, "Intro")}, "## Intro\n"},
        {"heading level 0", {of(Heading{0}, "Intro")}, "# Intro\n"},
        {"heading level 9", {of(Heading{9}, "Intro")}, "###### Intro\n"},
        {"heading with a footnote mark, faces dropped",
         {[] {
             Block b = of(Heading{2}, "Ulrike Fischer1");
             b.spans = {text_span("Ulrike Fischer", 228, 690, 20, true), text_span("1", 359, 698, 14)};
             // Ends the name at 228 + 130 = 358, just before the mark at 359. The default width
             // would be 140 and run past it. The mark is recognised by its smaller size, 14
             // against 20, and its baseline 8 units higher.
             b.spans[0].width = 130;
             return b;
         }()},
         "## Ulrike Fischer<sup>1</sup>\n"},
        // A sample letter with its raised mark, then text that holds the
        // letter again as a word of its own: the mark stays on the sample.
        {"a letter and its mark before the same letter as a word",
         {[] {
             Block b = of(Paragraph{}, "ph Input: p or h");
             b.spans = {text_span("p", 156, 187, 20), text_span("h", 166, 193, 14),
                        text_span(" Input: p or h", 180, 187, 10)};
             // The letter ends at 156 + 10 = 166, exactly where the mark begins, and the mark ends
             // at 174, before the following text at 180. The mark is 6 units higher and must be
             // tied to this place, not to the "h" at the end of the text.
             b.spans[0].width = 10;
             b.spans[1].width = 8;
             return b;
         }()},
         "p<sup>h</sup> Input: p or h\n"},
        {"two bullets", {of(ListItem{0, {}}, "a"), of(ListItem{0, {}}, "b")}, "- a\n- b\n"},
        {"bullets around a paragraph",
         {of(ListItem{0, {}}, "a"), para("p"), of(ListItem{0, {}}, "b")},
         "- a\n\np\n\n- b\n"},
        {"nesting under 1.", {of(ListItem{0, 1}, "first"), of(ListItem{1, {}}, "second")}, "1. first\n   - second\n"},
        {"nesting under 10.", {of(ListItem{0, 10}, "a"), of(ListItem{1, {}}, "b")}, "10. a\n    - b\n"},
        {"deeper than open levels", {of(ListItem{0, {}}, "a"), of(ListItem{3, 2}, "b")}, "- a\n  2. b\n"},
        {"page note", {para("a", 0), para("b", 1)}, "a\n\n<!-- page 1 -->\n\nb\n"},
        {"no page notes", {para("a", 0), para("b", 1)}, "a\n\nb\n", no_notes},
        {"note ends a list",
         {of(ListItem{0, {}}, "a", 0), of(ListItem{0, {}}, "b", 1)},
         "- a\n\n<!-- page 1 -->\n\n- b\n"},
        {"hyphen join", {para("exam-", 0), para("ple of", 1, true)}, "example of\n"},
        {"join, short word", {para("exam-", 0), para("in the", 1, true)}, "exam- in the\n"},
        {"join keeps no marker escape", {para("see", 0), para("# of items", 1, true)}, "see # of items\n"},
        {"no join after a heading",
         {of(Heading{1}, "H", 0), para("more", 1, true)},
         "# H\n\n<!-- page 1 -->\n\nmore\n"},
        {"caption", {of(Caption{}, "Table 1: Sales")}, "*Table 1: Sales*\n"},
        {"figure", {figure}, "![](figure-0001-01.png)\n", figures},
        {"two figures", {figure, figure}, "![](figure-0001-01.png)\n\n![](figure-0001-02.png)\n", figures},
        {"figure on page 2",
         {para("a"),
          [&] {
              // Page numbers count from 0 in the note but from 1 in the file name, so page 2 gives
              // "page 2" and figure-0003. The last two digits number the figures within the page.
              Block f = figure;
              f.page = 2;
              return f;
          }()},
         "a\n\n<!-- page 2 -->\n\n![](figure-0003-01.png)\n",
         figures},
        {"furniture kept",
         {of(Footer{}, "p. 3")},
         "p. 3\n",
         [] {
             // Headers and footers are dropped unless asked for, as the "only skipped" case shows
             // with a running head.
             auto o = notes_on();
             o.include_footers = true;
             return o;
         }()},
    };
    // EXPECT lets the loop go on after a mismatch, and the name tells which case failed.
    for (const auto& c : cases) EXPECT_EQ(render(c.blocks, c.options), c.expected) << c.name;
}

TEST(MarkdownWriter, LeadingMarkersAreEscaped) {
    // An escape is added where Markdown would see a marker. "#hashtag" and "+1" lack the space
    // that makes one, seven hashes are no heading, and a list number has at most nine digits, so
    // the ten-digit one stays bare. "2019." alone would be an empty list item and is escaped
    // before its dot. One backslash is enough for "* * *", since the rule is broken at its first
    // character.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1. Not a list", "1\\. Not a list"},
        {"2019 results", "2019 results"},
        {"# x", "\\# x"},
        {"#hashtag", "#hashtag"},
        {"+", "\\+"},
        {"+ plus", "\\+ plus"},
        {"+1", "+1"},
        {"---", "\\---"},
        {"* * *", "\\* * *"},
        {"- item", "\\- item"},
        {"-1 degrees", "-1 degrees"},
        {"2019.", "2019\\."},
        {"3) third", "3\\) third"},
        {"1234567890. ten digits", "1234567890. ten digits"},
        {"####### x", "####### x"},
        {"###### x", "\\###### x"},
        {"> quoted", "\\> quoted"},
        {"| a", "\\| a"},
        {"~~~", "\\~~~"},
        {"```", "\\```"},
        {"x < y", "x < y"},
        {"<5 units", "\\<5 units"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(md::escape_leading_marker(text), expected) << text;
        // The same text goes through the whole writer as a paragraph, to show that the escape is
        // applied there once and not doubled.
        EXPECT_EQ(render({para(text)}), expected + "\n") << text;
    }
    // Leading spaces are kept and the backslash goes after them, because Markdown still accepts a
    // marker after up to three spaces.
    EXPECT_EQ(md::escape_leading_marker("  # x"), "  \\# x");
}

// Text of the document that reads as a tag stays text wherever the writer
// puts it; the writer's own markup is untouched.
TEST(MarkdownWriter, TagsOfTheTextStayText) {
    // A less-than sign gets a backslash when a letter, a slash, an exclamation mark or a question
    // mark follows, the ways a tag can begin. Before a space or a digit inside the text it stays
    // as it is. The cases repeat this for headings, list items, captions, joined paragraphs and
    // pipe cells, since each is written in its own form.
    const std::vector<std::pair<std::vector<Block>, std::string>> cases = {
        {{para("<div>hidden</div>")}, "\\<div>hidden\\</div>\n"},
        {{para("a <img src=x onerror=alert(1)> b")}, "a \\<img src=x onerror=alert(1)> b\n"},
        {{para("<script>alert(1)</script>")}, "\\<script>alert(1)\\</script>\n"},
        {{para("x <!-- note --> <?php ?> <!DOCTYPE>")}, "x \\<!-- note --> \\<?php ?> \\<!DOCTYPE>\n"},
        {{para("x < y and a<5")}, "x < y and a<5\n"},
        {{of(Heading{1}, "Using <b> tags")}, "# Using \\<b> tags\n"},
        {{of(ListItem{0, {}}, "the <br> element")}, "- the \\<br> element\n"},
        {{of(Caption{}, "<em>Figure</em>")}, "*\\<em>Figure\\</em>*\n"},
        {{para("keep", 0), para("going <i>on</i>", 1, true)}, "keep going \\<i>on\\</i>\n"},
        {grid({{"Tag", "Use"}, {"<b>", "bold"}}), "| Tag | Use |\n| --- | --- |\n| \\<b> | bold |\n"},
    };
    // The first block's text serves as the label, so a case needs at least one block.
    for (const auto& [blocks, expected] : cases) EXPECT_EQ(render(blocks), expected) << blocks.front().text;
}

TEST(MarkdownWriter, FencedParagraphs) {
    // Each call is one monospaced line; the y value decides which line it belongs to.
    auto mono = [](std::string text, double y) {
        TextSpan s = text_span(std::move(text), 72, y);
        s.is_monospace = true;
        return s;
    };
    Block code = para("let total be sum ```");
    // The block's text has lost the indent and the line break, so the fence must take both from
    // the spans. The second line is three backticks, which calls for a fence of four.
    code.spans = {mono("  let total be sum", 700), mono("```", 688)};
    // A single monospaced line is written as inline code even when it is a paragraph of its own.
    Block one_line = para("print(x)");
    one_line.spans = {mono("print(x)", 700)};
    // The ordinary paragraph before the code matters: it keeps the document from being wholly
    // monospaced.
    EXPECT_EQ(render({para("Text"), code}), "Text\n\n````\n  let total be sum\n```\n````\n");
    EXPECT_EQ(render({para("Text"), one_line}), "Text\n\n`print(x)`\n");
    // A document set wholly in monospaced type has no fences, only inline code.
    EXPECT_EQ(render({code}), "```` let total be sum ``` ````\n");
    // Two monospaced lines that would be fenced by default; with detection off the plain text "a
    // b" is written.
    Block plain = code;
    plain.spans = {mono("a", 700), mono("b", 688)};
    plain.text = "a b";
    md::MarkdownOptions no_code = notes_on();
    no_code.detect_code = false;
    EXPECT_EQ(render({para("Text"), plain}, no_code), "Text\n\na b\n");
}

TEST(MarkdownTables, Rendering) {
    // The other cases leave the table style to the writer; these two force one form, whatever the
    // cells hold.
    md::MarkdownOptions html = notes_on();
    html.table_style = md::TableStyle::Html;
    md::MarkdownOptions pipe = notes_on();
    pipe.table_style = md::TableStyle::Pipe;
    std::vector<Block> words;
    for (std::uint16_t r = 0; r < 6; ++r) {
        words.push_back(cell("word", r, 0));
        words.push_back(cell("text", r, 1));
    }
    // The first figure in the table stands below six rows of words, too many to be taken for a
    // header. The table then has no header at all and comes out as HTML, since a pipe table can't
    // do without a header row.
    words.push_back(cell("a", 6, 0));
    words.push_back(cell("1", 6, 1));
    // One table over two pages: the second part opens with the same header, which must be written
    // once, giving the data rows a and b under it.
    auto continued = grid({{"Name", "Value"}, {"a", "1"}}, 0);
    for (auto& b : grid({{"Name", "Value"}, {"b", "2"}}, 1, true)) continued.push_back(b);
    // The second part opens with the data row "c", which differs from the header and so must not
    // be dropped.
    auto not_repeated = grid({{"Name", "Value"}, {"a", "1"}}, 0);
    for (auto& b : grid({{"c", "3"}, {"b", "2"}}, 1, true)) not_repeated.push_back(b);
    // A header of two rows, both repeated on the next page; a first data
    // row there that only repeats a row of figures is kept.
    auto two_header_rows = grid({{"Name", "Value", "Value"}, {"", "2019", "2020"}, {"a", "1", "2"}}, 0);
    // Two header rows don't fit a pipe table, so HTML is expected here, with both rows as th and
    // neither written again for the second page.
    for (auto& b : grid({{"Name", "Value", "Value"}, {"", "2019", "2020"}, {"b", "3", "4"}}, 1, true))
        two_header_rows.push_back(b);
    // On the second page just the first row repeats the header. The row "a", "1" matches a row
    // already written but is data, so it appears twice.
    auto one_row_again = grid({{"Name", "Value"}, {"a", "1"}}, 0);
    for (auto& b : grid({{"Name", "Value"}, {"a", "1"}}, 1, true)) one_row_again.push_back(b);
    // The same cells as in the continued table apart from the flag, which is false. That alone
    // makes two tables, with a page note between them and the header written twice.
    auto two_tables = grid({{"Name", "Value"}, {"a", "1"}}, 0);
    for (auto& b : grid({{"Name", "Value"}, {"b", "2"}}, 1, false)) two_tables.push_back(b);

    // A row of years counts as a header although it holds digits. A column of currency signs is
    // folded into its right neighbour, "$" and "1,234" giving "$ 1,234"; where the neighbour is
    // missing the sign stands alone in that column. Positions no cell covers are filled with empty
    // cells, as in the rowspan case, where row 1 gets one and row 2 gets one before the "9". A
    // forced pipe table writes a spanned column as an empty cell.
    const std::vector<WriterCase> cases = {
        {"plain grid", grid({{"Name", "Value"}, {"a", "1"}}), "| Name | Value |\n| --- | --- |\n| a | 1 |\n"},
        {"years row", grid({{"Revenue", "2019", "2020"}, {"Sales", "1,234", "5,678"}}),
         "| Revenue | 2019 | 2020 |\n| --- | --- | --- |\n| Sales | 1,234 | 5,678 |\n"},
        {"no figures: one header row", grid({{"a", "b"}, {"c", "d"}}), "| a | b |\n| --- | --- |\n| c | d |\n"},
        {"six rows of words", words,
         "<table>\n" +
             [] {
                 // Builds the six equal rows. They are td from the very first, because this table
                 // has no header.
                 std::string rows;
                 for (int r = 0; r < 6; ++r) rows += "<tr><td>word</td><td>text</td></tr>\n";
                 return rows;
             }() +
             "<tr><td>a</td><td>1</td></tr>\n</table>\n"},
        {"colspan",
         {cell("Group", 0, 0, 0, false, 1, 2), cell("x", 1, 0), cell("1", 1, 1)},
         "<table>\n<tr><th colspan=\"2\">Group</th></tr>\n<tr><td>x</td><td>1</td></tr>\n</table>\n"},
        {"rowspan and a hole",
         {cell("A", 0, 0, 0, false, 2, 1), cell("b", 0, 1), cell("9", 2, 1)},
         "<table>\n<tr><th rowspan=\"2\">A</th><th>b</th></tr>\n<tr><td></td></tr>\n<tr><td></td><td>9</td></tr>\n"
         "</table>\n"},
        {"currency fold", grid({{"Item", "", "Amount"}, {"Tea", "$", "1,234"}, {"Cake", "$", "5"}}),
         "| Item | Amount |\n| --- | --- |\n| Tea | $ 1,234 |\n| Cake | $ 5 |\n"},
        {"currency without neighbour",
         {cell("Item", 0, 0), cell("", 0, 1), cell("Cost", 0, 2), cell("Qty", 0, 3), cell("Tea", 1, 0),
          cell("\xE2\x82\xAC", 1, 1), cell("4", 1, 3), cell("Cake", 2, 0), cell("$", 2, 1), cell("7", 2, 2),
          cell("2", 2, 3)},
         "| Item | Cost | Qty |\n| --- | --- | --- |\n| Tea | \xE2\x82\xAC | 4 |\n| Cake | $ 7 | 2 |\n"},
        {"repeated header across pages", continued, "| Name | Value |\n| --- | --- |\n| a | 1 |\n| b | 2 |\n"},
        {"two header rows repeated across pages", two_header_rows,
         "<table>\n<tr><th>Name</th><th>Value</th><th>Value</th></tr>\n<tr><th></th><th>2019</th><th>2020</th></tr>\n"
         "<tr><td>a</td><td>1</td><td>2</td></tr>\n<tr><td>b</td><td>3</td><td>4</td></tr>\n</table>\n"},
        {"a data row after a repeated header stays", one_row_again,
         "| Name | Value |\n| --- | --- |\n| a | 1 |\n| a | 1 |\n"},
        {"continued, header not repeated", not_repeated,
         "| Name | Value |\n| --- | --- |\n| a | 1 |\n| c | 3 |\n| b | 2 |\n"},
        {"not continued: two tables", two_tables,
         "| Name | Value |\n| --- | --- |\n| a | 1 |\n\n<!-- page 1 -->\n\n| Name | Value |\n| --- | --- |\n| b | 2 "
         "|\n"},
        {"bar in a pipe cell", grid({{"Name", "Value"}, {"a|b", "1"}}),
         "| Name | Value |\n| --- | --- |\n| a\\|b | 1 |\n"},
        {"html escapes", grid({{"Name", "Value"}, {"x < y & z > 2", "1"}}),
         "<table>\n<tr><th>Name</th><th>Value</th></tr>\n<tr><td>x &lt; y &amp; z &gt; 2</td><td>1</td></tr>\n"
         "</table>\n",
         html},
        {"pipe forced on spans",
         {cell("Group", 0, 0, 0, false, 1, 2), cell("x", 1, 0), cell("1", 1, 1)},
         "| Group |  |\n| --- | --- |\n| x | 1 |\n",
         pipe},
        {"dot leaders in three columns", grid({{"Item", "Q1", "Q2"}, {"Total . . . . 12", "a   b", "x...y"}}),
         "| Item | Q1 | Q2 |\n| --- | --- | --- |\n| Total 12 | a b | x...y |\n"},
        {"table after text",
         [] {
             // A blank line must stand on both sides of the table, or the text next to it would
             // run into it when read.
             std::vector<Block> v{para("Before")};
             for (auto& b : grid({{"Name", "Value"}, {"a", "1"}})) v.push_back(b);
             v.push_back(para("After"));
             return v;
         }(),
         "Before\n\n| Name | Value |\n| --- | --- |\n| a | 1 |\n\nAfter\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.blocks, c.options), c.expected) << c.name;
}

TEST(MarkdownTables, CellClassifiers) {
    // The second argument is the number of columns. Dot leaders are removed from a three-column
    // table but kept in a two-column one.
    EXPECT_EQ(md::cell_text("Total . . . . 12", 3), "Total 12");
    EXPECT_EQ(md::cell_text("Total . . . . 12", 2), "Total . . . . 12");
    EXPECT_EQ(md::cell_text("a   b", 3), "a b");
    // Dots set close together after a word are ordinary text, not a leader, and stay even with
    // three columns.
    EXPECT_EQ(md::cell_text("Fig... 3", 3), "Fig... 3");
    // A year may carry an asterisk or a number in brackets as a note mark, with spaces around it.
    // A letter in the brackets, a bracket that was never opened, a fifth digit or the year 1899
    // rules it out.
    for (const char* year : {"2019", "2019*", "2020 (52)", " 1999 * "}) EXPECT_TRUE(md::is_year_cell(year)) << year;
    for (const char* not_year : {"2019 (a)", "1899", "2019)", "", "*", "20190"})
        EXPECT_FALSE(md::is_year_cell(not_year)) << not_year;
    // Signs that stand for a missing value, such as "-" and "N/A", count as figures, as do
    // brackets, a currency sign or a percent sign around a number.
    for (const char* figure : {"(1,234)", "$5", "12%", "-", "N/A", "na", "\xE2\x80\x94", "+3.5"})
        EXPECT_TRUE(md::is_figure(figure)) << figure;
    // A sign or a bracket without a number is no figure, and neither is a number with letters in
    // it.
    for (const char* not_figure : {"$", "1.2e3", "x1.2", "", "(", "-$"})
        EXPECT_FALSE(md::is_figure(not_figure)) << not_figure;
    // Several figures run together in one cell, with or without currency signs. "$ $" fails for
    // want of a figure, "12 apples" and "$x" because of the letters.
    for (const char* stacked : {"12 34", "$ 1,234 $ 5", "$- 3", "\xE2\x82\xB9\xE2\x80\x93"})
        EXPECT_TRUE(md::is_stacked_figure_cell(stacked)) << stacked;
    for (const char* not_stacked : {"$ $", "12 apples", "", "$x"})
        EXPECT_FALSE(md::is_stacked_figure_cell(not_stacked)) << not_stacked;
}

TEST(MarkdownInline, StylesFromSpans) {
    // Text and spans are passed separately, so a case can have spans that don't match the text
    // exactly, such as "Total" and " 12".
    auto block = [](std::string text, std::vector<TextSpan> spans, BlockKind kind = Paragraph{}) {
        Block b;
        b.kind = kind;
        b.text = std::move(text);
        b.spans = std::move(spans);
        return b;
    };
    TextSpan x = text_span("x", 72, 700, 10);
    x.width = 5;
    // "x" ends at 72 + 5 = 77, where both small digits start. A baseline of 703 lies 3 above the
    // line and gives sup; 698 lies 2 below and gives sub.
    TextSpan sup = text_span("2", 77, 703, 7);
    TextSpan sub = text_span("2", 77, 698, 7);
    // A backtick inside the code calls for a delimiter of two.
    TextSpan code_ab = text_span("a`b", 72, 700);
    code_ab.is_monospace = true;
    // Code that begins with a backtick also needs a space after the delimiter, or its own backtick
    // would lengthen it.
    TextSpan code_tick = text_span("`x", 72, 700);
    code_tick.is_monospace = true;
    // Bold and monospaced at once: code wins and no bold marks are written around it.
    TextSpan code_plain = text_span("run()", 100, 700, 10, true);
    code_plain.is_monospace = true;
    TextSpan ing = text_span("ing", 72 + 4 * 5, 700, 10, true);  // right where "load" ends
    TextSpan load = text_span("load", 72, 700);
    load.width = 20;
    // Bold glyphs set one by one along an arc, each turned its own way
    // (from 60 degrees down to 0 over the crest): no two of them are a
    // level pair, yet the text runs on from one to the next.
    std::vector<TextSpan> arc;
    const std::string arc_letters = "Does it";
    for (std::size_t k = 0; k < arc_letters.size(); ++k) {
        // The space gets no span of its own, but k still counts it, so "it" starts at 102, a step
        // of 12 after the "s" at 90 instead of the usual 6.
        if (arc_letters[k] == ' ') continue;
        // The angle falls by 10 degrees per position, from 60 for the first letter (k = 0) to 0
        // for the last (k = 6).
        const double turn = (60.0 - 10.0 * static_cast<double>(k)) * std::numbers::pi / 180.0;
        TextSpan g = text_span(std::string(1, arc_letters[k]), 72 + 6.0 * static_cast<double>(k),
                               700 + 4.0 * static_cast<double>(k), 10, true);
        g.width = 5;
        // A rotation scaled by the font size of 10, with the glyph's own position as its origin.
        // The writer has to read the direction of the text from here, as x and y alone don't show
        // the turn.
        g.transform = pdf_engine::text::Matrix{
            10 * std::cos(turn), 10 * std::sin(turn), -10 * std::sin(turn), 10 * std::cos(turn), g.x, g.y};
        arc.push_back(g);
    }
    // The same pieces level and far apart stay doubtful, as before.
    TextSpan lo = text_span("lo", 72, 700, 10, true);
    // "lo" ends at 82 and this span starts at 300 on the same line, while the text has the two
    // joined as "load". Only the first piece keeps its bold marks.
    TextSpan ad = text_span("ad", 300, 700, 10, true);
    // Style marks are left out where the expected text shows none, as with "2_a" and "exam-".
    // Neighbouring bold spans share one pair of marks across the space between them. In "loading
    // ing" the bold "ing" must land on the separate word, not on the end of "loading".
    const std::vector<std::pair<Block, std::string>> cases = {
        {block("Does it", arc), "**Does it**"},
        {block("load", {lo, ad}), "**lo**ad"},
        {block("Total 12", {text_span("Total", 72, 700, 10, true), text_span(" 12", 100, 700)}), "**Total** 12"},
        {block("very important", {text_span("very", 72, 700, 10, true), text_span("important", 100, 700, 10, true)}),
         "**very important**"},
        {block("a b", {text_span("a", 72, 700, 10, false, true), text_span("b", 90, 700, 10, true, true)}),
         "*a* ***b***"},
        {block("x2", {x, sup}), "x<sup>2</sup>"},
        {block("x2", {x, sub}), "x<sub>2</sub>"},
        {block("2_a b", {text_span("2_a", 72, 700, 10, true), text_span("b", 100, 700)}), "2_a b"},
        {block("an exam-", {text_span("an", 72, 700), text_span("exam-", 90, 700, 10, true)}), "an exam-"},
        {block("loading", {load, ing}), "load**ing**"},
        {block("loading ing", {text_span("loading", 72, 700), text_span("ing", 200, 700, 10, true)}),
         "loading **ing**"},
        {block("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D x",
               {text_span("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D x", 72, 700, 10, true)}),
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D x"},
        {block("see a`b", {text_span("see", 60, 700), code_ab}), "see ``a`b``"},
        {block("see `x", {text_span("see", 60, 700), code_tick}), "see `` `x ``"},
        {block("call run()", {text_span("call", 60, 700), code_plain}), "call `run()`"},
        {block("Total 12", {text_span("Total", 72, 700, 10, true), text_span(" 12", 100, 700)}, Caption{}),
         "**Total** 12"},
    };
    for (const auto& [b, expected] : cases) {
        // The marks are worked out against the text first and then woven into it. This skips the
        // block's own form, so the caption case lacks the outer asterisks that the writer adds.
        const auto rich = md::rich_marks(b, b.text, true);
        EXPECT_EQ(md::emit_rich(b.text, rich.marks, rich.code), expected) << b.text;
    }
    // Captions never get code.
    Block caption = block("call run()", {text_span("call", 60, 700), code_plain}, Caption{});
    // The last argument is true here too, so the empty result comes from the block being a
    // caption.
    EXPECT_TRUE(md::rich_marks(caption, caption.text, true).code.empty());
}

TEST(MarkdownWriter, OptionsFromExtractOptions) {
    // Untouched extract options must leave headers, footers and images out, keep page notes and
    // code detection on, and let the writer choose the table form.
    ExtractOptions defaults;
    const auto m = md::options_from(defaults);
    EXPECT_FALSE(m.include_headers);
    EXPECT_FALSE(m.include_footers);
    EXPECT_FALSE(m.no_page_notes);
    EXPECT_TRUE(m.detect_code);
    EXPECT_FALSE(m.images);
    EXPECT_EQ(m.table_style, md::TableStyle::Auto);
    ExtractOptions all;
    // The markdown_page_notes setting works in reverse of its name: true ends up as no_page_notes.
    // The markdown_tables setting forces pipe tables instead of Auto.
    all.markdown_page_headers = all.markdown_page_footers = all.markdown_page_notes = all.markdown_tables = true;
    // Turning styles off is what switches code detection off in the result.
    all.markdown_styles = false;
    all.images = 1;
    const auto n = md::options_from(all);
    EXPECT_TRUE(n.include_headers && n.include_footers && n.no_page_notes && n.images);
    EXPECT_FALSE(n.detect_code);
    EXPECT_EQ(n.table_style, md::TableStyle::Pipe);
    // The images setting is a number, not a flag: 1 turns on the image links, while 2 leaves them
    // out.
    all.images = 2;
    EXPECT_FALSE(md::options_from(all).images);
}

}  // namespace

}  // namespace markdown_test
