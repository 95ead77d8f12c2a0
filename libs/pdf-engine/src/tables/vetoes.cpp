/*
 * Judges whether a candidate table is really something else: a list, a bent line of text or the
 * scattered labels of a figure. The functions work on cells that refer to spans by line and span
 * index, and leave their inputs unchanged. figure_fragment_veto joins three signs of a figure:
 * sparse short cells near a caption, repeated "continu" labels in the first row, and such a label
 * in the rows just outside the table. a_list_set_as_a_table counts list markers and uses index_tab
 * to tell a list from an index; it also prints a line while the table trace is on.
 */
#include "pdf_engine/tables/vetoes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "folivane_support/num.hpp"
#include "folivane_support/text.hpp"
#include "pdf_engine/blocks/lists.hpp"
#include "pdf_engine/tables/trace.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::tables {

namespace chars = pdf_engine::text::chars;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The word without leading and trailing characters that are neither letters
// nor digits.
std::string_view trim_to_alphanumeric(std::string_view word) {
    while (!word.empty()) {
        const chars::Decoded d = chars::decode_at(word, 0);
        if (chars::is_alphanumeric(d.c)) break;
        word.remove_prefix(d.len);
    }
    while (!word.empty()) {
        const chars::Last l = chars::last_of(word);
        if (chars::is_alphanumeric(l.c)) break;
        word = word.substr(0, l.pos);
    }
    return word;
}

// Counts decoded characters, not bytes, so an accented letter counts once.
std::size_t count_if_chars(std::string_view text, bool (*pred)(char32_t)) {
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const chars::Decoded d = chars::decode_at(text, pos);
        if (pred(d.c)) ++n;
        pos += d.len;
    }
    return n;
}

// Number of rows the cells reach: the greatest row + 1, 0 without cells.
// Counted wide so that a cell in the last representable row still counts.
std::size_t row_count(std::span<const Cell> cells) {
    std::size_t rows = 0;
    for (const Cell& c : cells) rows = std::max(rows, static_cast<std::size_t>(c.row) + 1);
    return rows;
}

// The cells are short labels: the median number of letters and digits per
// cell is below 4 (for an even count, the two middle values sum below 7).
bool cells_are_short(const Table& table, Lines lines) {
    // Without this return an empty table would take the even branch below and index before the
    // start of counts.
    if (table.cells.empty()) return false;
    std::vector<std::size_t> counts;
    counts.reserve(table.cells.size());
    for (const Cell& c : table.cells)
        counts.push_back(count_if_chars(cell_text(lines, c.spans), chars::is_alphanumeric));
    std::sort(counts.begin(), counts.end());
    const std::size_t n = counts.size();
    if (n % 2 == 1) return counts[n / 2] < 4;
    return counts[n / 2 - 1] + counts[n / 2] < 7;
}

// The texts of all spans of lines [start, end), untrimmed, joined with one
// space; lines outside the list give nothing.
std::string raw_span_text(Lines lines, std::size_t start, std::size_t end) {
    std::string out;
    bool first = true;
    for (std::size_t i = start; i < end && i < lines.size(); ++i) {
        if (lines[i] == nullptr) continue;
        for (const text::TextSpan& s : lines[i]->spans) {
            // Blank spans still add a separator; opens_with_continued skips leading white space,
            // so this does not hide a label.
            if (!first) out += ' ';
            first = false;
            out += s.text;
        }
    }
    return out;
}

// The text opens with "continu" once leading spaces, hyphens and em dashes
// are skipped ("— continued", "Continued from above").
bool opens_with_continued(std::string_view text) {
    while (!text.empty()) {
        if (text.starts_with("\u2014")) {
            // The em dash is three bytes long in UTF-8.
            text.remove_prefix(3);
            continue;
        }
        const chars::Decoded d = chars::decode_at(text, 0);
        if (d.c != '-' && !chars::is_whitespace(d.c)) break;
        text.remove_prefix(d.len);
    }
    // A text shorter than seven bytes is compared whole and cannot match.
    return folivane_support::text::ascii_lower(text.substr(0, std::min<std::size_t>(text.size(), 7))) == "continu";
}

// Counts matches that do not overlap. The needle must not be empty, or the search would stop
// advancing.
std::size_t count_occurrences(std::string_view hay, std::string_view needle) {
    std::size_t n = 0;
    for (std::size_t pos = hay.find(needle); pos != std::string_view::npos; pos = hay.find(needle, pos + needle.size()))
        ++n;
    return n;
}

}  // namespace

bool announces_another_table(Lines lines, std::size_t start, std::size_t end) {
    return announces_a_table(row_text(lines, start, end));
}

// Prose means at least 8 words, of which at least 80 percent have two or more letters. Of 8 words
// 7 must qualify (70 >= 64, while 6 give only 60); of 10 words, 8.
bool prose(Lines lines, std::size_t start, std::size_t end) {
    const std::string text = row_text(lines, start, end);
    const std::vector<std::string_view> words = chars::words(text);
    std::size_t wordy = 0;
    for (std::string_view w : words)
        if (count_if_chars(w, chars::is_alphabetic) >= 2) ++wordy;
    return words.size() >= 8 && 10 * wordy >= 8 * words.size();
}

// The word may stand anywhere in the text, but something with a letter or digit must follow it:
// "see Fig. 3" matches, a closing "(figure)" does not. Whole words are compared, so "figures" does
// not match either.
bool is_figure_caption(std::string_view text) {
    if (folivane_support::text::ascii_lower(text).find("chemical formula") != std::string::npos) return true;
    const std::vector<std::string_view> words = chars::words(text);
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string w = folivane_support::text::ascii_lower(trim_to_alphanumeric(words[i]));
        if (w != "figure" && w != "fig") continue;
        if (!trim_to_alphanumeric(words[i + 1]).empty()) return true;
    }
    return false;
}

// Measures the gap between the two columns in units of the left cell's largest font size and
// returns the upper median over the rows. A left text ending at 60, a right text starting at 90
// and a size of 12 give 2.5. Overlapping texts give a negative value, and 0 is returned when no
// row can be measured.
double index_tab(std::span<const Cell> cells, Lines lines, std::uint16_t c0, std::uint16_t c1) {
    // Per row, the first cell of each of the two columns.
    std::map<std::uint16_t, std::pair<const Cell*, const Cell*>> by_row;
    for (const Cell& c : cells) {
        if (c.col != c0 && c.col != c1) continue;
        auto& [left, right] = by_row[c.row];
        if (c.col == c0 && left == nullptr) left = &c;
        if (c.col == c1 && right == nullptr) right = &c;
    }
    const auto spans_of = [&](const Cell& c, auto&& visit) {
        for (const auto& [li, si] : c.spans) {
            if (li >= lines.size() || lines[li] == nullptr || si >= lines[li]->spans.size()) continue;
            const text::TextSpan& s = lines[li]->spans[si];
            // Blank spans are left out, since they would shift the edges and falsify the gap.
            if (chars::trim(s.text).empty()) continue;
            visit(s);
        }
    };

    std::vector<double> tabs;
    for (const auto& [row, pair] : by_row) {
        const auto [left, right] = pair;
        if (left == nullptr || right == nullptr) continue;
        double right_edge = -kInf;
        double size = 0.0;
        spans_of(*left, [&](const text::TextSpan& s) {
            right_edge = std::max(right_edge, span_right(s));
            size = std::max(size, s.font_size);
        });
        double left_edge = kInf;
        spans_of(*right, [&](const text::TextSpan& s) { left_edge = std::min(left_edge, s.x); });
        // A cell without visible text leaves its edge infinite, and the row is dropped.
        if (std::isfinite(right_edge) && std::isfinite(left_edge) && size > 0.0)
            tabs.push_back((left_edge - right_edge) / size);
    }
    if (tabs.empty()) return 0.0;
    std::sort(tabs.begin(), tabs.end());
    return tabs[tabs.size() / 2];
}

// True when one of exactly two filled columns holds mostly bare list markers and the other holds
// running text. The cheap tests on markers come first, then the tab width, then the text of the
// second column.
bool a_list_set_as_a_table(std::span<const Cell> cells, Lines lines) {
    std::vector<std::string> texts;
    texts.reserve(cells.size());
    std::vector<std::uint16_t> cols;
    for (const Cell& c : cells) {
        texts.push_back(cell_text(lines, c.spans));
        // Columns that hold no text are not counted, so an empty third column does not prevent a
        // match.
        if (!texts.back().empty()) cols.push_back(c.col);
    }
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    if (cols.size() != 2) return false;
    const std::uint16_t c0 = cols[0];
    const std::uint16_t c1 = cols[1];

    const std::size_t rows = row_count(cells);
    std::size_t markers = 0;
    std::size_t outlines = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].col != c0 || texts[i].empty()) continue;
        // A cell that is nothing but a marker: the marker must reach the end
        // of the cell's text, so probe it with a stand-in item text.
        const std::string probe = texts[i] + " X";
        const auto m = lists::marker_at(probe);
        // A body that starts before the end of the cell's own text means that the cell holds more
        // than its marker.
        if (!m || m->body < texts[i].size()) continue;
        ++markers;
        if (std::holds_alternative<lists::Section>(m->kind)) ++outlines;
    }
    if (rows < 2 || markers < 2) return false;
    // At least 60 percent of the rows need a marker: of 10 rows, 6 are enough and 5 are not. rows
    // runs to the greatest row index, so rows without cells weigh against the list.
    if (0.6 * static_cast<double>(rows) > static_cast<double>(markers)) return false;

    const double tab = index_tab(cells, lines, c0, c1);
    if (pdf_engine::table_trace::enabled()) {
        const std::string line =
            fmt::format("LISTVETO rows={} markers={} outlines={} tab_em={:.2f}\n", rows, markers, outlines, tab);
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
    // Section numbers with a wide tab before their text: an index table.
    if (outlines * 2 > markers && tab >= 2.5) return false;

    std::size_t count = 0;
    std::size_t total_chars = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].col != c1 || texts[i].empty()) continue;
        const std::string& t = texts[i];
        const bool numeric = std::ranges::all_of(t, [](char c) {
            return (c >= '0' && c <= '9') || std::string_view(" .,%$()-").find(c) != std::string_view::npos;
        });
        // A single cell made up of digits and number punctuation is enough to reject the list
        // reading.
        if (numeric) return false;
        ++count;
        total_chars += chars::count(t);
    }
    if (count == 0) return false;
    // The second column must average 12 characters or more per filled cell; lengths of 10 and 14
    // just reach it.
    return static_cast<double>(total_chars) / static_cast<double>(count) >= 12.0;
}

bool a_bent_line_in_a_cell(std::span<const Cell> cells, Lines lines) {
    // The widest turn between two glyphs of one bend that still reads as one
    // curved line, as the text grouping chains them.
    constexpr double BEND_COS = 0.5;
    // Holds one representative for each distinct text direction in the cell. Directions within
    // SAME_DIRECTION of one already held add nothing, so a straight cell ends with one entry and
    // gives no pair to compare.
    std::vector<pdf_engine::text::Vec2> ways;
    for (const Cell& c : cells) {
        ways.clear();
        for (const auto& [line, span] : c.spans) {
            if (line >= lines.size() || lines[line] == nullptr || span >= lines[line]->spans.size()) continue;
            const pdf_engine::text::Vec2 d = pdf_engine::text::baseline_direction(lines[line]->spans[span]);
            if (std::none_of(ways.begin(), ways.end(), [&](const pdf_engine::text::Vec2& w) {
                    return pdf_engine::text::within_angle(w, d, pdf_engine::text::SAME_DIRECTION);
                }))
                ways.push_back(d);
        }
        // For unit vectors the dot product is the cosine of the turn, so 0.5 allows up to 60
        // degrees. Directions 30 degrees apart count as a bend; at 90 degrees, as with a rotated
        // label beside level text, they do not.
        for (std::size_t i = 0; i < ways.size(); ++i)
            for (std::size_t j = i + 1; j < ways.size(); ++j)
                if (ways[i][0] * ways[j][0] + ways[i][1] * ways[j][1] >= BEND_COS) return true;
    }
    return false;
}

// True for a table with more than a third of its slots empty, short cells and a figure caption
// that overlaps it sideways within 12 times its largest row size. The counting tests run first, so
// the lines are searched for captions only when those pass.
bool fragmentary_cells(const Table& table, Lines lines, std::span<const Row> rows) {
    if (table.cells.empty() || table.end_row <= table.first_row) return false;
    const std::size_t table_rows = table.end_row - table.first_row;
    std::size_t columns = 0;
    std::size_t covered = 0;
    for (const Cell& c : table.cells) {
        columns = std::max(columns, static_cast<std::size_t>(c.col) + c.col_span);
        covered += static_cast<std::size_t>(std::max<std::uint16_t>(c.row_span, 1)) * c.col_span;
    }
    if (columns == 0) return false;
    const auto slots = folivane_support::num::checked_mul(columns, table_rows);
    // Ends the function when the product overflowed, and also keeps the unsigned subtraction below
    // from wrapping when overlapping cells cover more than there is.
    if (!slots || covered >= *slots) return false;
    const auto holes = folivane_support::num::checked_mul<std::size_t>(3, *slots - covered);
    // Of 12 slots, 5 holes go on (15 > 12) and 4 do not (12 > 12 fails).
    if (!holes || *holes <= *slots) return false;
    // The check of end_row against rows protects the indexing in the loop below.
    if (!cells_are_short(table, lines) || table.end_row > rows.size()) return false;

    double left = kInf;
    double right = -kInf;
    double bottom = kInf;
    double top = -kInf;
    double size = -kInf;
    for (std::size_t r = table.first_row; r < table.end_row; ++r) {
        const Row& row = rows[r];
        left = std::min(left, row.x0);
        right = std::max(right, row.x1);
        bottom = std::min({bottom, row.top, row.bottom});
        top = std::max({top, row.top, row.bottom});
        size = std::max(size, row.size);
    }
    // The comparisons are negated so that a NaN extent is rejected too, instead of slipping
    // through.
    if (!std::isfinite(left) || !(right > left) || !(top >= bottom) || lines.empty()) return false;
    const double reach = 12.0 * size;

    for (const text::TextBlock* line : lines) {
        if (line == nullptr || line->spans.empty() || !is_figure_caption(line->text())) continue;
        double x0 = kInf;
        double x1 = -kInf;
        double y0 = kInf;
        double y1 = -kInf;
        for (const text::TextSpan& s : line->spans) {
            x0 = std::min(x0, s.x);
            x1 = std::max(x1, span_right(s));
            y0 = std::min(y0, s.y);
            y1 = std::max(y1, s.y + s.height);
        }
        // Skips captions without a usable box and those that do not overlap the table sideways;
        // touching edges are not an overlap.
        if (!std::isfinite(x0) || !(x1 > x0) || !(y1 >= y0) || !(x0 < right) || !(x1 > left)) continue;
        double distance = 0.0;
        if (bottom > y1) {
            distance = bottom - y1;
        } else if (y0 > top) {
            distance = y0 - top;
        }
        if (distance <= reach) return true;
    }
    return false;
}

// Looks for a "continu" label in up to two rows directly above and below the table, not inside it.
// No caption and no holes are required, just short cells.
bool continued_panel_fragments(const Table& table, Lines lines, std::span<const Row> rows) {
    if (!cells_are_short(table, lines)) return false;
    const auto opens_continued = [&](std::size_t r) {
        return opens_with_continued(raw_span_text(lines, rows[r].start, rows[r].end));
    };
    const std::size_t above = table.first_row >= 2 ? table.first_row - 2 : 0;
    for (std::size_t r = above; r < table.first_row && r < rows.size(); ++r)
        if (opens_continued(r)) return true;
    // Saturates instead of adding, so an end_row near the top of the range does not wrap round to
    // a small number.
    const std::size_t below_end = table.end_row > SIZE_MAX - 2 ? SIZE_MAX : table.end_row + 2;
    for (std::size_t r = table.end_row; r < below_end && r < rows.size(); ++r)
        if (opens_continued(r)) return true;
    return false;
}

bool figure_fragment_veto(const Table& table, Lines lines, std::span<const Row> rows) {
    if (fragmentary_cells(table, lines, rows)) return true;

    // Panel labels such as "(continued)" in the first row: the candidate is
    // the headings of a figure's panels, not a table.
    std::size_t continued = 0;
    bool outside_first_row = false;
    for (const Cell& c : table.cells) {
        // Counts hits, not cells: one cell reading "(continued) (continued)" is enough to reach
        // two.
        const std::size_t n =
            count_occurrences(folivane_support::text::ascii_lower(cell_text(lines, c.spans)), "continu");
        if (n == 0) continue;
        // One label below the first row cancels this test as a whole, whatever was counted before.
        // The check of the neighbouring rows at the end still runs.
        if (c.row != 0) {
            outside_first_row = true;
            break;
        }
        continued += n;
    }
    if (!outside_first_row && continued >= 2) return true;

    return continued_panel_fragments(table, lines, rows);
}

}  // namespace pdf_engine::tables
