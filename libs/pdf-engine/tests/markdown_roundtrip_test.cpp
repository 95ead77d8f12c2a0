// Our Markdown read back by independent parsers: cmark (CommonMark) for the
// block structure and emphasis, cmark-gfm for pipe tables and lxml for HTML
// tables. Each reading is summarised by a small Python script as one line
// per node, compared with what the blocks meant.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/markdown.hpp"

namespace markdown_roundtrip_test {

namespace {

namespace fs = std::filesystem;
using namespace pdf_engine::blocks;
namespace md = pdf_engine::markdown;

// Python program that takes a mode and a file path. The cmark and gfm modes walk the parser's XML
// tree and print one line per node, indented two spaces per depth. The remaining mode prints one
// line per table row, with /c and /r for column and row spans. Raw inline HTML is wrapped in a raw
// tag, so text that was wrongly read as markup shows up in the comparison. Code and HTML blocks go
// through repr, which keeps their newlines on one line as backslash-n.
constexpr const char* SUMMARY = R"PY(
import subprocess, sys
import xml.etree.ElementTree as ET
mode, path = sys.argv[1], sys.argv[2]
NS = '{http://commonmark.org/xml/1.0}'
out = []
def inline(node):
    tag = node.tag.replace(NS, '')
    inner = (node.text or '') if tag in ('text', 'code', 'html_inline') else ''.join(inline(k) for k in node)
    return {'emph': '<em>%s</em>', 'strong': '<strong>%s</strong>', 'code': '<code>%s</code>',
            'html_inline': '<raw>%s</raw>', 'softbreak': ' ', 'linebreak': ' '}.get(tag, '%s') % inner \
        if tag != 'softbreak' else ' '
def block(node, depth):
    tag = node.tag.replace(NS, '')
    keys = [k for k in ('level', 'type', 'start') if k in node.attrib]
    head = '  ' * depth + tag + ''.join(' %s=%s' % (k, node.attrib[k]) for k in keys)
    if tag in ('paragraph', 'heading', 'table_cell'):
        out.append(head + ': ' + ''.join(inline(k) for k in node))
    elif tag in ('code_block', 'html_block'):
        out.append(head + ': ' + repr(node.text or ''))
    else:
        out.append(head)
        for k in node:
            block(k, depth + 1)
if mode in ('cmark', 'gfm'):
    cmd = ['cmark', '-t', 'xml', path] if mode == 'cmark' else ['cmark-gfm', '-e', 'table', '-t', 'xml', path]
    root = ET.fromstring(subprocess.run(cmd, capture_output=True, check=True).stdout)
    for k in root:
        block(k, 0)
else:
    import lxml.html
    table = lxml.html.fragment_fromstring(open(path, encoding='utf-8').read())
    for tr in table.findall('tr'):
        out.append(' '.join('%s%s%s[%s]' % (c.tag, '/c%s' % c.get('colspan') if c.get('colspan') else '',
                                              '/r%s' % c.get('rowspan') if c.get('rowspan') else '',
                                              c.text_content()) for c in tr))
print('\n'.join(out))
)PY";

// Looks in /usr/bin and nowhere else, so a program installed in another directory counts as absent
// and its test is skipped.
bool have(const char* program) {
    const std::string path = std::string("/usr/bin/") + program;
    return ::access(path.c_str(), X_OK) == 0;
}

// The summary of `text` as the parser of `mode` reads it.
std::string read_back(const std::string& mode, const std::string& text) {
    // The process id keeps test processes that run at the same time out of each other's files.
    // Calls within one process share the name, so they must follow one another.
    const fs::path dir = fs::temp_directory_path() / ("md-roundtrip-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path input = dir / "in.md";
    const fs::path script = dir / "summary.py";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the script opens it. Binary mode hands the parser the writer's bytes unchanged.
    std::ofstream(input, std::ios::binary) << text;
    std::ofstream(script) << SUMMARY;
    const std::string cmd = "/usr/bin/python3 " + script.string() + " " + mode + " " + input.string();
    std::string out;
    // If the pipe can't be opened the result stays empty, and the caller's comparison with the
    // expected summary fails.
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        // The script runs the parser with check=True, so a parser that exits with an error raises
        // in Python and reaches this check as a non-zero status. pclose also waits for the script
        // to finish, which must happen before its directory is removed.
        EXPECT_EQ(::pclose(p), 0) << cmd;
    }
    fs::remove_all(dir);
    return out;
}

// Spans default to the baseline y = 700, so spans that differ only in x lie on one line; a test
// passes another y to start a new line.
TextSpan text_span(std::string text, double x, bool bold = false, bool italic = false, bool mono = false,
                   double y = 700) {
    TextSpan s;
    s.text = std::move(text);
    s.x = x;
    s.y = y;
    s.font_size = 10;
    s.height = 10;
    // Five units per byte, half the font size of 10, so "Total" is 25 wide. The length comes from
    // s.text because the parameter has already been moved from.
    s.width = 5.0 * static_cast<double>(s.text.size());
    s.is_bold = bold;
    s.is_italic = italic;
    s.is_monospace = mono;
    return s;
}

// Gives a block one plain span that holds its whole text, so text and spans agree. The text is
// copied into the block first and moved into the span last.
Block of(BlockKind kind, std::string text) {
    Block b;
    b.kind = kind;
    b.text = text;
    b.spans.push_back(text_span(std::move(text), 72));
    return b;
}

// The row span comes before the column span: cell("Group", 0, 0, 1, 2) is one row high and two
// columns wide.
Block cell(std::string text, std::uint16_t row, std::uint16_t col, std::uint16_t row_span = 1,
           std::uint16_t col_span = 1) {
    return of(TableCell{false, row, col, row_span, col_span}, std::move(text));
}

// Code detection is switched on because the expected reading holds both a code block and inline
// code.
md::MarkdownOptions options() {
    md::MarkdownOptions o;
    o.detect_code = true;
    return o;
}

// Use it directly in a test body: GTEST_SKIP returns from the function it stands in, so inside a
// helper the test would carry on. The argument must be a string literal, since it is pasted
// together with the message.
#define REQUIRE(program) \
    if (!have(program)) GTEST_SKIP() << program " is not installed (scripts/setup installs it)"

TEST(MarkdownRoundTrip, CommonMarkReadsTheIntendedBlocks) {
    REQUIRE("cmark");
    REQUIRE("python3");
    // The text is what gets written and the spans say how its words are set. "very" and
    // "important" are two italic spans in a row and must come back as one emphasis, not two.
    Block styled;
    styled.kind = Paragraph{};
    styled.text = "Total 12 and very important words";
    styled.spans = {text_span("Total", 72, true),
                    text_span("12", 110),
                    text_span("and", 130),
                    text_span("very", 160, false, true),
                    text_span("important", 190, false, true),
                    text_span("words", 260)};
    // Three monospaced baselines, 12 apart, should give a fenced block with its line breaks and
    // the four-space indent taken from the spans. The last line is itself three backticks, so a
    // fence of three would close too early.
    Block code;
    code.kind = Paragraph{};
    code.text = "int main() { return 0; } ```";
    code.spans = {text_span("int main() {", 72, false, false, true, 700),
                  text_span("    return 0; }", 72, false, false, true, 688),
                  text_span("```", 72, false, false, true, 676)};
    // One monospaced span between ordinary words on the same line becomes inline code rather than
    // a fence.
    Block inline_code;
    inline_code.kind = Paragraph{};
    inline_code.text = "call run() now";
    inline_code.spans = {text_span("call", 72), text_span("run()", 100, false, false, true), text_span("now", 140)};
    // The order matters: items 3, 4 and 5 must stay one list although a nested bullet and a deeper
    // number stand between 4 and 5. A list item without a number is a bullet. The plain paragraphs
    // hold text that would turn into lists, headings, rules, quotes or tags if written unescaped.
    const std::vector<Block> blocks = {
        of(Heading{1}, "Report"),
        of(Heading{3}, "Details"),
        of(ListItem{0, 3}, "third"),
        of(ListItem{0, 4}, "fourth"),
        of(ListItem{1, {}}, "nested bullet"),
        of(ListItem{2, 1}, "deeper number"),
        of(ListItem{0, 5}, "fifth"),
        of(Paragraph{}, "1. Not a list"),
        of(Paragraph{}, "# x"),
        of(Paragraph{}, "#hashtag"),
        of(Paragraph{}, "+"),
        of(Paragraph{}, "---"),
        of(Paragraph{}, "2019."),
        of(Paragraph{}, "####### x"),
        of(Paragraph{}, "> not a quote"),
        of(Paragraph{}, "<div>tag as text</div>"),
        of(Paragraph{}, "x <img src=x onerror=alert(1)> y"),
        of(Paragraph{}, "<script>alert(1)</script>"),
        of(Paragraph{}, "x < y and <5"),
        of(Heading{2}, "Using <b> tags"),
        styled,
        code,
        inline_code,
        of(ListItem{0, {}}, "a bullet"),
        of(ListItem{0, {}}, "<!-- not a comment -->"),
    };
    const std::string markdown = md::render_markdown(blocks, options());
    // Escapes must vanish on reading: the paragraph "# x" comes back without its backslash and
    // without becoming a heading. The doubled backslashes in the code block line match the output
    // of repr.
    EXPECT_EQ(read_back("cmark", markdown),
              "heading level=1: Report\n"
              "heading level=3: Details\n"
              "list type=ordered start=3\n"
              "  item\n"
              "    paragraph: third\n"
              "  item\n"
              "    paragraph: fourth\n"
              "    list type=bullet\n"
              "      item\n"
              "        paragraph: nested bullet\n"
              "        list type=ordered start=1\n"
              "          item\n"
              "            paragraph: deeper number\n"
              "  item\n"
              "    paragraph: fifth\n"
              "paragraph: 1. Not a list\n"
              "paragraph: # x\n"
              "paragraph: #hashtag\n"
              "paragraph: +\n"
              "paragraph: ---\n"
              "paragraph: 2019.\n"
              "paragraph: ####### x\n"
              "paragraph: > not a quote\n"
              "paragraph: <div>tag as text</div>\n"
              "paragraph: x <img src=x onerror=alert(1)> y\n"
              "paragraph: <script>alert(1)</script>\n"
              "paragraph: x < y and <5\n"
              "heading level=2: Using <b> tags\n"
              "paragraph: <strong>Total</strong> 12 and <em>very important</em> words\n"
              "code_block: 'int main() {\\n    return 0; }\\n```\\n'\n"
              "paragraph: call <code>run()</code> now\n"
              "list type=bullet\n"
              "  item\n"
              "    paragraph: a bullet\n"
              "  item\n"
              "    paragraph: <!-- not a comment -->\n")
        << markdown;
}

TEST(MarkdownRoundTrip, TablesReadBackAsTheirGrids) {
    REQUIRE("cmark-gfm");
    REQUIRE("python3");
    // The first row becomes the header. The bar in "a|b" must not split its cell, and the tag-like
    // cell must come back without the raw wrapper.
    const std::vector<Block> pipe = {cell("Name", 0, 0), cell("Value", 0, 1), cell("a|b", 1, 0),
                                     cell("1", 1, 1),    cell("<b>", 2, 0),   cell("x < y", 2, 1)};
    const std::string pipe_md = md::table(pipe, md::TableStyle::Auto);
    EXPECT_EQ(read_back("gfm", pipe_md),
              "table\n"
              "  table_header\n"
              "    table_cell: Name\n"
              "    table_cell: Value\n"
              "  table_row\n"
              "    table_cell: a|b\n"
              "    table_cell: 1\n"
              "  table_row\n"
              "    table_cell: <b>\n"
              "    table_cell: x < y\n")
        << pipe_md;

    // "Group" covers columns 0 and 1 of row 0, and "Note" covers rows 0 and 1 of column 2, so row
    // 1 lists just two cells. Pipe tables have no spans, hence Auto is expected to give HTML here.
    const std::vector<Block> spans = {
        cell("Group", 0, 0, 1, 2), cell("Note", 0, 2, 2, 1), cell("a & b", 1, 0), cell("<i>", 1, 1),
        cell("7", 2, 0),           cell("8", 2, 1),          cell("9", 2, 2)};
    const std::string html = md::table(spans, md::TableStyle::Auto);
    // Both rows that "Note" reaches are header rows. The entities are decoded by the parser, so
    // the ampersand and the tag-like text compare as plain characters.
    EXPECT_EQ(read_back("html", html),
              "th/c2[Group] th/r2[Note]\n"
              "th[a & b] th[<i>]\n"
              "td[7] td[8] td[9]\n")
        << html;
    // Inside a document, CommonMark keeps the table as one HTML block.
    EXPECT_EQ(
        read_back("cmark", "Before\n\n" + html + "\n\nAfter\n"), "paragraph: Before\nhtml_block: '" + [&] {
            // Mirrors what repr does to the newlines. The double quotes of the span attributes
            // need no escape, since repr puts single quotes around text that has none of its own.
            // A blank line inside the table would end the HTML block early and break this match.
            std::string escaped;
            for (char c : html) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
            return escaped;
        }() + "\\n'\nparagraph: After\n");
}

}  // namespace

}  // namespace markdown_roundtrip_test
