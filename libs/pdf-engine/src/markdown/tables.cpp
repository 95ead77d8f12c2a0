// The table writer of the Markdown output: a run of cell blocks (a table
// continued over pages included) rebuilt into one grid, a currency-sign
// column folded into its figures, the header rows decided from what the rows
// hold, and the grid written as a pipe or an HTML table.
#include <algorithm>
#include <map>

#include "pdf_engine/markdown.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::markdown {

namespace chars = pdf_engine::text::chars;
using pdf_engine::blocks::TableCell;

namespace {

bool is_dash(char32_t c) { return c == U'-' || c == U'\u2013' || c == U'\u2014'; }

// The whole text has to be one sign: "$" counts, "$5" and "US$" do not.
bool is_currency_symbol_text(std::string_view t) { return t == "$" || t == "\u00A3" || t == "\u00A5" || t == "\u20AC"; }

// Step 1: the cells of the run in one grid; a part continued on another page
// goes below the rows so far, its repeated header row left out.
std::vector<OwnedCell> gather(std::span<const Block> run) {
    std::vector<OwnedCell> cells;
    // Views into the texts of the run's blocks, valid as long as the run is.
    std::vector<std::string_view> header_texts;
    const Block* first_cell = nullptr;
    for (const auto& b : run) {
        if (std::holds_alternative<TableCell>(b.kind)) {
            first_cell = &b;
            break;
        }
    }
    if (!first_cell) return cells;
    // When the first cell is not in row 0 the header texts stay empty, and then no row of a later
    // part is taken for a repeated header.
    if (std::get<TableCell>(first_cell->kind).row == 0) {
        for (const auto& b : run) {
            const auto* c = std::get_if<TableCell>(&b.kind);
            if (!c) continue;
            if (c->row != 0) break;
            header_texts.push_back(chars::trim(b.text));
        }
    }

    // The texts of the first part's further rows, for a header of two or
    // more rows repeated on the next page.
    constexpr std::size_t MAX_HEADER_ROWS = 4;
    // Collects the texts of one row on one page, reading on from a given index. It stops at the
    // first cell of another page or of a later row, so it counts on the cells of a page coming in
    // row order. A row without cells gives an empty list.
    const auto row_texts = [&](std::size_t from, std::size_t page, std::size_t row) {
        std::vector<std::string_view> texts;
        for (std::size_t k = from; k < run.size(); ++k) {
            const auto* d = std::get_if<TableCell>(&run[k].kind);
            if (!d) continue;
            if (run[k].page != page || d->row > row) break;
            if (d->row == row) texts.push_back(chars::trim(run[k].text));
        }
        return texts;
    };
    const std::size_t first_index = static_cast<std::size_t>(first_cell - run.data());

    // Added to each cell's own row number; it stays 0 for the first part and is set anew at each
    // continuation.
    std::size_t offset = 0;
    // The rows of a repeated header left out, on their page.
    bool skipping = false;
    // The rows left out are skip_row up to but not including skip_end, and only on skip_page.
    std::size_t skip_page = 0, skip_row = 0, skip_end = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        const Block& b = run[i];
        const auto* c = std::get_if<TableCell>(&b.kind);
        if (!c) continue;
        // True only where the page changes: the block right before, of whatever kind, must lie on
        // another page. Further cells of the same part follow a block of their own page and keep
        // the offset already set.
        const bool continuation = &b != first_cell && i > 0 && b.continues_previous && b.page != run[i - 1].page;
        if (continuation) {
            skipping = false;
            if (cells.empty()) {
                offset = 0;
            } else {
                // The first free row below everything gathered so far, row spans counted in.
                std::size_t total = 0;
                for (const auto& o : cells) total = std::max(total, o.row + o.row_span);
                const std::size_t r = c->row;
                std::vector<std::string_view> texts;
                for (std::size_t k = i; k < run.size(); ++k) {
                    const auto* d = std::get_if<TableCell>(&run[k].kind);
                    if (!d) continue;
                    if (run[k].page != b.page || d->row != c->row) break;
                    texts.push_back(chars::trim(run[k].text));
                }
                // The header counts as repeated only if the number, order and trimmed texts of its
                // cells are all the same.
                if (!header_texts.empty() && texts == header_texts) {
                    // The rows after it that repeat the first part's next
                    // rows belong to the header too, while they read as
                    // header rows: two texts or more, words or years and no
                    // other figures (a data row may well repeat).
                    std::size_t end = r + 1;
                    // Starts at 1 because the row just compared is the first header row, so at
                    // most three more are added to it.
                    for (std::size_t k = 1; k < MAX_HEADER_ROWS; ++k) {
                        const auto again = row_texts(i, b.page, r + k);
                        const auto before = row_texts(first_index, first_cell->page, k);
                        std::size_t filled = 0;
                        bool heading = true;
                        for (const std::string_view t : again) {
                            if (t.empty()) continue;
                            ++filled;
                            heading = heading && (is_year_cell(t) || !is_figure(t));
                        }
                        // The first row that fails ends the header. A repeated "2023 | 2022" is
                        // taken in, while "Total | 5" stays as data because 5 is a figure and no
                        // year.
                        if (filled < 2 || !heading || again != before) break;
                        end = r + k + 1;
                    }
                    skipping = true;
                    skip_page = b.page;
                    skip_row = r;
                    skip_end = end;
                    // With 10 rows so far and header rows 0 and 1 left out, end is 2 and offset 8,
                    // so row 2 of this page lands on row 10. The test keeps the unsigned
                    // subtraction from wrapping around.
                    offset = total > end ? total - end : 0;
                } else {
                    // Nothing is left out here, so the part's first row itself lands on the first
                    // free row; a part numbered further down already keeps its own row numbers.
                    offset = total > r ? total - r : 0;
                }
            }
        }
        if (skipping && skip_page == b.page && skip_row <= c->row && c->row < skip_end) continue;
        // Spans of 0 are raised to 1. The row and column counts then take in every cell, and the
        // column loop of the HTML writer, which steps by col_span, is sure to move on.
        cells.push_back(OwnedCell{std::string(chars::trim(b.text)), c->row + offset, c->col,
                                  std::max<std::size_t>(c->row_span, 1), std::max<std::size_t>(c->col_span, 1),
                                  c->header});
    }
    return cells;
}

std::size_t column_count(const std::vector<OwnedCell>& cells) {
    // One past the rightmost column that a cell reaches, spans included, and 0 without cells. It
    // has to be asked again after a fold, which takes a column away.
    std::size_t n = 0;
    for (const auto& c : cells) n = std::max(n, c.col + c.col_span);
    return n;
}

std::size_t row_count(const std::vector<OwnedCell>& cells) {
    std::size_t n = 0;
    for (const auto& c : cells) n = std::max(n, c.row + c.row_span);
    return n;
}

// Step 2: a column holding only currency signs joins the figures on its
// right, until no such column is left.
void fold_currency_columns(std::vector<OwnedCell>& cells) {
    // Each fold shifts the columns to its right, so the search starts over with a new column
    // count. It comes to an end because every fold makes the grid one column narrower.
    for (bool changed = true; changed;) {
        changed = false;
        const std::size_t ncols = column_count(cells);
        // The last column is not tried, as it has no neighbour to join.
        for (std::size_t c = 0; c + 1 < ncols; ++c) {
            bool ok = true;
            bool any_symbol = false;
            for (const auto& cell : cells) {
                if (cell.col_span >= 2) {
                    // A wide cell that touches column c or c + 1 must cover both, or the fold
                    // would cut through it. With c = 1, a cell over columns 0 to 2 is fine, but
                    // one over columns 0 and 1 or over 2 and 3 rules the column out.
                    const bool meets = cell.col <= c + 1 && cell.col + cell.col_span > c;
                    const bool covers = cell.col <= c && cell.col + cell.col_span >= c + 2;
                    if (meets && !covers) ok = false;
                }
                // Looks at the one-column cells of column c: empty ones are let through, any text
                // other than a sign rules the column out.
                if (cell.col == c && cell.col + cell.col_span < c + 2) {
                    if (cell.text.empty()) continue;
                    if (!is_currency_symbol_text(cell.text))
                        ok = false;
                    else
                        any_symbol = true;
                }
                if (!ok) break;
            }
            // A column of empty cells alone is not folded; at least one sign is needed.
            if (!ok || !any_symbol) continue;

            // New cells are kept aside because adding to the vector inside this loop could move
            // its storage and leave the loop's iterators dangling.
            std::vector<OwnedCell> added;
            for (const auto& cell : cells) {
                if (cell.col != c || cell.col + cell.col_span >= c + 2 || cell.text.empty()) continue;
                // The neighbour must start in the same row and in column c + 1; a cell that only
                // reaches into this row from above is not found.
                auto right = std::find_if(cells.begin(), cells.end(),
                                          [&](const OwnedCell& o) { return o.row == cell.row && o.col == c + 1; });
                if (right != cells.end()) {
                    const std::string_view rt = chars::trim(right->text);
                    // "$" and "1,200" become "$ 1,200"; an empty neighbour takes the sign alone,
                    // without a trailing space.
                    right->text = rt.empty() ? cell.text : cell.text + " " + std::string(rt);
                } else {
                    added.push_back(OwnedCell{cell.text, cell.row, c + 1, 1, 1, cell.header});
                }
            }
            // Symbols without a right neighbour become cells of their own,
            // added after the existing ones in the order found.
            for (auto& a : added) cells.push_back(std::move(a));
            // Drops the folded column, its empty cells included. A wide cell starting there stays
            // and is narrowed below.
            std::erase_if(cells, [&](const OwnedCell& o) { return o.col == c && o.col_span < 2; });
            // Closes the gap. With c = 1, a cell over columns 0 to 2 now spans two columns, one at
            // column 2 moves to column 1, and one at column 0 stays put.
            for (auto& o : cells) {
                if (o.col_span >= 2 && o.col <= c && o.col + o.col_span >= c + 2)
                    --o.col_span;
                else if (o.col > c)
                    --o.col;
            }
            changed = true;
            break;
        }
    }
}

// Step 3: the number of header rows, from what the leading rows hold.
std::size_t header_rows(std::vector<OwnedCell>& cells) {
    std::size_t max_row = 0;
    for (const auto& c : cells) max_row = std::max(max_row, c.row);
    const std::size_t R = cells.empty() ? 0 : max_row + 1;
    std::map<std::size_t, std::vector<const OwnedCell*>> rows;
    // These pointers go into the cells vector, so nothing may be added to it or removed from it
    // while they are in use.
    for (const auto& c : cells) rows[c.row].push_back(&c);

    // R stands for "no data row found yet"; the first row that reads as data sets the header count
    // to its own index.
    std::size_t h = R;
    for (std::size_t r = 0; r < R; ++r) {
        const auto it = rows.find(r);
        // Stands in for a row in which no cell starts; such a row is passed over further down.
        static const std::vector<const OwnedCell*> none;
        const auto& row = it == rows.end() ? none : it->second;
        std::size_t years = 0;
        bool all_years = true;
        std::size_t years_out = 0;
        bool all_years_out = true;
        for (const auto* c : row) {
            if (c->text.empty()) continue;
            const bool y = is_year_cell(c->text);
            if (y)
                ++years;
            else
                all_years = false;
            // Years are counted a second time without column 0, so that a row label does not hide
            // a row of years: "Year ended | 2023 | 2022" still has two years and nothing else
            // outside the first column.
            if (c->col != 0) {
                if (y)
                    ++years_out;
                else
                    all_years_out = false;
            }
        }
        // A row of years belongs to the header. It has to be passed over before the figures are
        // counted, because a year is a figure too and "2023 | 2022" would otherwise end the
        // header.
        if ((all_years && years >= 2) || (all_years_out && years_out >= 2)) continue;
        // n counts the filled cells, F the figures among them, and G the figures that are not
        // years.
        std::size_t n = 0, F = 0, G = 0;
        for (const auto* c : row) {
            if (c->text.empty()) continue;
            ++n;
            const bool figure = is_figure(c->text) || is_stacked_figure_cell(c->text);
            if (figure) {
                ++F;
                if (!is_year_cell(c->text)) ++G;
            }
        }
        if (n == 0) continue;
        // Data starts where at least half of the filled cells are figures, or where some but not
        // all are figures other than years. "Revenue | North | South | 120" has only one figure in
        // four but meets the second test; "Item | 2023 | Note" meets neither and the header goes
        // on.
        if (2 * F >= n || (G > 0 && G < n)) {
            h = r;
            break;
        }
    }
    // A table of a single row has no header.
    if (R == 1) h = 0;
    // No row reads as data, as in a table of words only: the first row alone is the header,
    // provided it holds any text.
    if (h == R && R != 0) {
        const bool text_in_first =
            std::any_of(cells.begin(), cells.end(), [](const OwnedCell& c) { return c.row == 0 && !c.text.empty(); });
        h = text_in_first ? 1 : 0;
    }
    // Five or more leading rows without data are not taken for a header, and none is counted.
    if (h >= 5) h = 0;
    const bool any_row_span =
        std::any_of(cells.begin(), cells.end(), [](const OwnedCell& c) { return c.row_span >= 2; });
    // A cell must not reach from the header into the body. With h = 1, a cell in row 0 spanning
    // three rows crosses the border, and the count falls back to 0.
    if (any_row_span && std::any_of(cells.begin(), cells.end(),
                                    [&](const OwnedCell& c) { return c.row < h && c.row + c.row_span > h; }))
        h = 0;
    // The flag is only ever set here. A cell that came in marked as header keeps its mark even
    // when h is 0, and the HTML writer goes by that mark.
    for (auto& c : cells)
        if (c.row < h) c.header = true;
    return h;
}

bool simple_grid(const std::vector<OwnedCell>& cells, std::size_t nrows, std::size_t ncols) {
    // nrows must come from row_count on the same cells, since each cell's row is used as an index
    // here.
    std::vector<std::vector<std::size_t>> cols(nrows);
    for (const auto& c : cells) {
        if (c.row_span != 1 || c.col_span != 1) return false;
        cols[c.row].push_back(c.col);
    }
    // Each row must hold every column from 0 to ncols - 1 exactly once. After sorting, a gap or a
    // doubled column shows as a value that differs from its index.
    for (auto& row : cols) {
        if (row.size() != ncols) return false;
        std::sort(row.begin(), row.end());
        for (std::size_t k = 0; k < ncols; ++k)
            if (row[k] != k) return false;
    }
    return true;
}

// The first cell starting at each grid position.
std::map<std::pair<std::size_t, std::size_t>, const OwnedCell*> first_at(const std::vector<OwnedCell>& cells) {
    std::map<std::pair<std::size_t, std::size_t>, const OwnedCell*> at;
    // emplace leaves an existing entry alone, so a later cell at the same position is not written.
    // The pointers hold only while the vector is unchanged.
    for (const auto& c : cells) at.emplace(std::pair{c.row, c.col}, &c);
    return at;
}

std::string pipe_table(const std::vector<OwnedCell>& cells, std::size_t nrows, std::size_t ncols) {
    // Spans are not looked at here: with the pipe style forced, a wide cell's text stands at its
    // first position and the other positions stay blank.
    const auto at = first_at(cells);
    std::string out;
    for (std::size_t r = 0; r < nrows; ++r) {
        out += '|';
        for (std::size_t c = 0; c < ncols; ++c) {
            out += ' ';
            if (const auto it = at.find({r, c}); it != at.end()) {
                const std::string text = escape_raw_html(cell_text(it->second->text, ncols));
                for (char ch : text) {
                    // A line break would end the table row and a bare bar would start a new cell.
                    if (ch == '\n' || ch == '\r')
                        out += ' ';
                    else if (ch == '|')
                        out += "\\|";
                    else
                        out += ch;
                }
            }
            out += " |";
        }
        out += '\n';
        // The pipe syntax wants its delimiter line right below the first row, so that row becomes
        // the heading whatever the header count says.
        if (r == 0) {
            out += '|';
            for (std::size_t c = 0; c < ncols; ++c) out += " --- |";
            out += '\n';
        }
    }
    return out;
}

void append_html_text(std::string& out, std::string_view text) {
    // Quotes can stay as they are, because this text is written between tags and not into an
    // attribute.
    for (char ch : text) {
        if (ch == '&')
            out += "&amp;";
        else if (ch == '<')
            out += "&lt;";
        else if (ch == '>')
            out += "&gt;";
        else
            out += ch;
    }
}

std::string html_table(const std::vector<OwnedCell>& cells, std::size_t nrows, std::size_t ncols) {
    const auto at = first_at(cells);
    // One entry for each grid position, row after row; it marks the positions taken by cells
    // already written, so that later rows skip what a row span reaches down to.
    std::vector<bool> covered(nrows * ncols, false);
    std::string out = "<table>\n";
    for (std::size_t r = 0; r < nrows; ++r) {
        out += "<tr>";
        for (std::size_t c = 0; c < ncols;) {
            if (covered[r * ncols + c]) {
                ++c;
                continue;
            }
            const auto it = at.find({r, c});
            // A position that no cell starts at or covers gets an empty cell; without it the cells
            // after it would slide to the left.
            if (it == at.end()) {
                out += "<td></td>";
                ++c;
                continue;
            }
            const OwnedCell& cell = *it->second;
            // The marked area is cut off at the edge of the grid, so the index into covered stays
            // in range.
            const std::size_t r_end = std::min(r + cell.row_span, nrows);
            const std::size_t c_end = std::min(c + cell.col_span, ncols);
            for (std::size_t rr = r; rr < r_end; ++rr)
                for (std::size_t cc = c; cc < c_end; ++cc) covered[rr * ncols + cc] = true;
            const char* tag = cell.header ? "th" : "td";
            out += '<';
            out += tag;
            if (cell.col_span >= 2) out += " colspan=\"" + std::to_string(cell.col_span) + "\"";
            if (cell.row_span >= 2) out += " rowspan=\"" + std::to_string(cell.row_span) + "\"";
            out += '>';
            append_html_text(out, cell_text(cell.text, ncols));
            out += "</";
            out += tag;
            out += '>';
            c += cell.col_span;
        }
        out += "</tr>\n";
    }
    out += "</table>";
    return out;
}

}  // namespace

std::string table(std::span<const Block> run, TableStyle style) {
    auto cells = gather(run);
    if (cells.empty()) return {};
    // The order matters: the fold changes texts, columns and spans, which the header count, the
    // grid size and the choice of writer all build on.
    fold_currency_columns(cells);
    const std::size_t h = header_rows(cells);
    const std::size_t nrows = row_count(cells);
    const std::size_t ncols = column_count(cells);
    if (cells.empty() || nrows == 0 || ncols == 0) return {};
    // A pipe table has one heading row and no spans, so Auto takes it only for exactly one header
    // row over a full grid without spans; everything else goes to HTML.
    const bool pipe =
        style == TableStyle::Pipe || (style == TableStyle::Auto && h == 1 && simple_grid(cells, nrows, ncols));
    return pipe ? pipe_table(cells, nrows, ncols) : html_table(cells, nrows, ncols);
}

std::string cell_text(std::string_view text, std::size_t ncols) {
    // With one or two columns the text is kept as it is, dot leaders and spacing included; the
    // clean-up below is for wider tables.
    if (ncols <= 2) return std::string(text);
    std::string no_leaders;
    no_leaders.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '.') {
            no_leaders += text[i++];
            continue;
        }
        // A run of stops, single white-space characters allowed between them.
        std::size_t stops = 1;
        std::size_t end = i + 1;
        for (;;) {
            if (end < text.size() && text[end] == '.') {
                ++stops;
                ++end;
                continue;
            }
            if (end < text.size()) {
                const auto d = chars::decode_at(text, end);
                // A white-space character counts only when a stop follows it directly, so ". . .
                // ." is one run of four stops, while two spaces end the run.
                if (chars::is_whitespace(d.c) && end + d.len < text.size() && text[end + d.len] == '.') {
                    ++stops;
                    end += d.len + 1;
                    continue;
                }
            }
            break;
        }
        // Four stops or more are a leader and give way to a space, which keeps the words around
        // them apart: "Rent....5" becomes "Rent 5". Three or fewer are written back unchanged, so
        // "etc..." survives.
        if (stops >= 4)
            no_leaders += ' ';
        else
            no_leaders.append(text.substr(i, end - i));
        i = end;
    }
    std::string out;
    // Joining the words with single spaces removes the gaps that leaders leave and any line breaks
    // in the cell.
    for (auto word : chars::words(no_leaders)) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

// Accepts 1900 to 2099, alone or with a footnote mark: "2023", "2023*" and "2023 (1)" pass, "1899"
// and "2023 (restated)" do not.
bool is_year_cell(std::string_view text) {
    std::string_view t = chars::trim(text);
    if (t.empty()) return false;
    // Only one star is taken off, so "2023**" is no year cell.
    if (t.back() == '*') {
        t.remove_suffix(1);
        t = chars::trim_end(t);
        if (t.empty()) return false;
    }
    const auto is_year = [](std::string_view y) {
        return y.size() == 4 && (y.starts_with("19") || y.starts_with("20")) && y[2] >= '0' && y[2] <= '9' &&
               y[3] >= '0' && y[3] <= '9';
    };
    const auto paren = t.find('(');
    if (paren == std::string_view::npos) return is_year(t);
    if (!is_year(chars::trim_end(t.substr(0, paren)))) return false;
    const std::string_view note = chars::trim(t.substr(paren));
    // The size test keeps a lone "(" from serving as both parentheses; "2023 ()" gets past this
    // line but fails below on its empty inside.
    if (note.size() < 2 || note.front() != '(' || note.back() != ')') return false;
    const std::string_view inner = chars::trim(note.substr(1, note.size() - 2));
    return !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char b) { return b >= '0' && b <= '9'; });
}

// A year is a figure here as well, so callers that must tell the two apart also ask is_year_cell.
// The text has to be one number: "(12.5%)" passes, "12-15" and "120 95" fail.
bool is_figure(std::string_view text) {
    std::string_view t = chars::trim(text);
    if (t.empty()) return false;
    const auto lower = [](char b) { return static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b); };
    std::string folded(t.size(), ' ');
    std::transform(t.begin(), t.end(), folded.begin(), lower);
    if (folded == "na" || folded == "n/a") return true;
    bool all_dashes = true;
    for (std::size_t i = 0; i < t.size() && all_dashes;) {
        const auto d = chars::decode_at(t, i);
        all_dashes = is_dash(d.c);
        i += d.len;
    }
    // This must come before the peeling below, which takes dashes for leading signs and would
    // leave nothing of a dash-only cell.
    if (all_dashes) return true;
    // Set aside leading signs, currency and an opening parenthesis, and
    // trailing percent, footnote stars and a closing parenthesis.
    while (!t.empty()) {
        const auto d = chars::decode_at(t, 0);
        if (!(chars::is_whitespace(d.c) || d.c == U'$' || d.c == U'\u20AC' || d.c == U'\u00A3' || d.c == U'(' ||
              d.c == U'+' || is_dash(d.c)))
            break;
        t.remove_prefix(d.len);
    }
    while (!t.empty()) {
        const auto last = chars::last_of(t);
        if (!(chars::is_whitespace(last.c) || last.c == U'%' || last.c == U'*' || last.c == U')')) break;
        t = t.substr(0, last.pos);
    }
    if (t.empty()) return false;
    if (std::none_of(t.begin(), t.end(), [](char b) { return b >= '0' && b <= '9'; })) return false;
    return std::all_of(t.begin(), t.end(), [](char b) { return (b >= '0' && b <= '9') || b == ',' || b == '.'; });
}

// Takes a cell with several figures in it, which is_figure turns down for the space between them.
// Each word must be a figure, or currency signs with or without dashes after them, and at least
// one must count as a value: "$ 120 $ 95" passes, "$ $" does not.
bool is_stacked_figure_cell(std::string_view text) {
    const auto tokens = chars::words(text);
    if (tokens.empty()) return false;
    const auto is_symbol = [](char32_t c) {
        return c == U'$' || c == U'\u00A2' || c == U'\u00A3' || c == U'\u00A5' || c == U'\u20AC' || c == U'\u20B9';
    };
    bool counted = false;
    for (const auto token : tokens) {
        if (is_figure(token)) {
            counted = true;
            continue;
        }
        std::size_t i = 0;
        std::size_t symbols = 0;
        while (i < token.size()) {
            const auto d = chars::decode_at(token, i);
            if (!is_symbol(d.c)) break;
            ++symbols;
            i += d.len;
        }
        // A word that is neither a figure nor starts with a currency sign makes the whole cell
        // text.
        if (symbols == 0) return false;
        std::size_t dashes = 0;
        while (i < token.size()) {
            const auto d = chars::decode_at(token, i);
            if (!is_dash(d.c)) break;
            ++dashes;
            i += d.len;
        }
        if (i != token.size()) return false;
        // A sign followed by dashes, such as "$-", stands for a value, but a sign alone does not.
        if (dashes > 0) counted = true;
    }
    return counted;
}

}  // namespace pdf_engine::markdown
