// Markdown output of structured extraction: the writer that turns the
// finished block list into one Markdown document, the table writer it calls
// for every run of table cells, and the inline styles it marks inside a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::markdown {

using pdf_engine::blocks::Block;

enum class TableStyle : std::uint8_t {
    Auto,  // a pipe table for a plain grid with one header row, else HTML
    Pipe,
    Html,
};

struct MarkdownOptions {
    // Write page-header and page-footer blocks.
    bool include_headers = false;
    bool include_footers = false;
    // No "<!-- page N -->" notes between pages.
    bool no_page_notes = false;
    // Fence monospaced paragraphs and mark monospaced runs as inline code.
    bool detect_code = false;
    // Write figure blocks as image links.
    bool images = false;
    TableStyle table_style = TableStyle::Auto;
    bool operator==(const MarkdownOptions&) const = default;
};

// The writer's settings as the extraction options give them.
[[nodiscard]] MarkdownOptions options_from(const pdf_engine::blocks::ExtractOptions& options);

// The whole document: empty when nothing was written, else ending in exactly
// one line feed.
[[nodiscard]] std::string render_markdown(std::span<const Block> blocks, const MarkdownOptions& options);

// One list level the writer has open: its indent and marker width, in
// characters.
struct ListLevel {
    std::size_t indent = 0;
    std::size_t marker_width = 0;
};

// The page-note step before a block of `page` is written.
void note_page(std::string& out, std::vector<ListLevel>& list_stack, std::optional<std::size_t>& last_page,
               std::size_t page, bool no_page_notes);

// The lines of a fenced paragraph: each line's text without trailing white
// space, empty lines dropped.
[[nodiscard]] std::vector<std::string> fenced_lines(const Block& block);

// The body of an ordinary block with trimmed text `t`: inline styles, a
// leading Markdown marker escaped, and tags of the text kept as text.
[[nodiscard]] std::string body_of(const Block& block, std::string_view t, bool detect_code);

// `text` with a leading Markdown marker (heading, list, quote, fence, …)
// escaped by a backslash.
[[nodiscard]] std::string escape_leading_marker(std::string_view text);
// Whether `text`, which starts with `c`, opens a Markdown marker.
[[nodiscard]] bool opens_a_marker(std::string_view text, char c);

// At least one non-white-space character, and more than half of them ASCII
// digits or ASCII punctuation.
[[nodiscard]] bool mostly_digits(std::string_view text);

// Text taken from the document that would read as an HTML tag, comment or
// declaration ("<" followed by an ASCII letter, "/", "!" or "?") gets the
// "<" escaped, so the reader sees the text instead of markup; "x < y" and
// "<5" stay as they are.
[[nodiscard]] std::string escape_raw_html(std::string_view text);
void append_escaped_raw_html(std::string& out, std::string_view text);

// ---- inline styles ----

enum class Style : std::uint8_t { Bold, Italic, BoldItalic, Superscript, Subscript };

// A byte range [start, end) of a block's trimmed text.
struct CodeRange {
    std::size_t start = 0;
    std::size_t end = 0;
    bool operator==(const CodeRange&) const = default;
};
struct Mark {
    std::size_t start = 0;
    std::size_t end = 0;
    Style style = Style::Bold;
    bool operator==(const Mark&) const = default;
};
struct RichMarks {
    std::vector<CodeRange> code;
    std::vector<Mark> marks;
};

// Where the block's spans put inline code and styles in its trimmed text
// `t`; both lists sorted and without overlaps.
[[nodiscard]] RichMarks rich_marks(const Block& block, std::string_view t, bool detect_code);
// `t` with the marks and code ranges written as Markdown and HTML markers.
[[nodiscard]] std::string emit_rich(std::string_view t, std::span<const Mark> marks, std::span<const CodeRange> code);

// Whether a text holds Hebrew or Arabic script.
[[nodiscard]] bool has_rtl_script(std::string_view text);
// The longest run of backticks in a text (a code fence must be longer).
[[nodiscard]] std::size_t longest_backtick_run(std::string_view t);

// ---- tables ----

// One cell of a rebuilt table grid.
struct OwnedCell {
    std::string text;  // trimmed
    std::size_t row = 0;
    std::size_t col = 0;
    std::size_t row_span = 1;
    std::size_t col_span = 1;
    bool header = false;
    bool operator==(const OwnedCell&) const = default;
};

// One table from its run of cell blocks (a table continued over pages
// included): a pipe table ending in a line feed, an HTML table ending in
// "</table>", or the empty string when there is nothing to write.
[[nodiscard]] std::string table(std::span<const Block> run, TableStyle style);

// The cell's text as written: with more than two columns, dot leaders become
// one space and white space runs collapse.
[[nodiscard]] std::string cell_text(std::string_view text, std::size_t ncols);

// A year ("19xx" or "20xx"), possibly with a trailing "*" or a footnote
// number in parentheses.
[[nodiscard]] bool is_year_cell(std::string_view text);

// A table cell that reads as a figure: a number with separators, optional
// currency, sign, parentheses and percent affixes, a dash placeholder, or
// "n/a" in any case.
[[nodiscard]] bool is_figure(std::string_view text);

// Several figures stacked in one cell, each possibly with its currency sign.
[[nodiscard]] bool is_stacked_figure_cell(std::string_view text);

}  // namespace pdf_engine::markdown
