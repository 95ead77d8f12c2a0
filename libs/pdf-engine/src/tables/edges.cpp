/*
 * Takes text that is not tabular off table runs: captions, notes, page titles, lone rows and
 * columns of running prose become paragraphs around the cells that remain. peel_table_edges drives
 * the work. It cuts the block list into runs of cells, finds out whether a run continues across a
 * page break, and sends it through caption_row_or_single_row, regrid_one_column,
 * split_prose_column and peel_run, then through the cell_merge steps. Taking a caption away
 * renumbers the rows that later stages read, so the order of these calls matters.
 */
#include "pdf_engine/tables/edges.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "pdf_engine/learned/cell_merge.hpp"
#include "pdf_engine/tables/regrid.hpp"
#include "tables/cell_access.hpp"

namespace pdf_engine::blocks {

namespace chars = text::chars;

namespace {

// Inside the anonymous namespace so that argument-dependent lookup of these
// names on a Block, from any other file, does not find them.
using table_cells::cell_of;
using table_cells::is_filled;
using table_cells::span_of;
using table_cells::trimmed;

// Works one code point at a time, so letters outside ASCII are lowered too. The result may differ
// from the input in byte length, so an offset found in one must not be used in the other.
std::string lowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto d = chars::decode_at(text, i);
        chars::append(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(d.c))));
        i += d.len;
    }
    return out;
}

bool starts_lowercase(std::string_view t) { return !t.empty() && chars::is_lowercase(chars::decode_at(t, 0).c); }

// Counts code points, not bytes, so an accented letter counts once.
std::size_t letters_in(std::string_view word) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < word.size();) {
        const auto d = chars::decode_at(word, i);
        if (chars::is_alphabetic(d.c)) ++n;
        i += d.len;
    }
    return n;
}

// With a minimum of 3, figures, signs and short units do not count as words, which is how the
// prose tests below tell sentences from data.
std::size_t words_with_letters(const std::vector<std::string_view>& words, std::size_t at_least) {
    return static_cast<std::size_t>(
        std::count_if(words.begin(), words.end(), [&](std::string_view w) { return letters_in(w) >= at_least; }));
}

// Row decides before column: (2, 0) comes after (1, 5). The comparison is strict, so a repeated
// position does not count as after and ends a run in peel_table_edges.
bool is_position_after(const TableCell& prev, const TableCell& next) {
    return std::pair{next.row, next.col} > std::pair{prev.row, prev.col};
}

// The non-empty blocks joined, left to right, into one paragraph.
std::optional<Block> join_row(std::vector<Block> parts) {
    std::vector<Block> kept;
    for (auto& b : parts)
        if (is_filled(b)) kept.push_back(std::move(b));
    // A row with nothing but empty cells gives no paragraph at all, not an empty one.
    if (kept.empty()) return std::nullopt;
    // Blocks that are not cells go ahead of the cells, and the stable sort keeps their order among
    // themselves. This makes the comparison a valid ordering even when the two kinds are mixed.
    std::stable_sort(kept.begin(), kept.end(), [](const Block& a, const Block& b) {
        const auto* ca = cell_of(a);
        const auto* cb = cell_of(b);
        if (!ca || !cb) return !ca && cb;
        return ca->col < cb->col;
    });
    // The leftmost block becomes the paragraph and keeps its own remaining fields; the others add
    // their text, box and spans to it. Spans are appended in the same order as the text.
    Block base = std::move(kept.front());
    base.text = std::string(trimmed(base.text));
    table_cells::to_paragraph(base);
    for (std::size_t k = 1; k < kept.size(); ++k) {
        base.text.push_back(' ');
        base.text.append(trimmed(kept[k].text));
        table_cells::union_into(base.bbox, kept[k].bbox);
        base.spans.insert(base.spans.end(), std::make_move_iterator(kept[k].spans.begin()),
                          std::make_move_iterator(kept[k].spans.end()));
    }
    return base;
}

bool has_dot_leaders(const std::vector<Block>& cells) {
    return std::any_of(cells.begin(), cells.end(), [](const Block& b) {
        // Joining the words without their spaces lets spaced leaders match too: "Intro . . . . 5"
        // packs to "Intro....5". Three dots, as in an ellipsis, are not enough.
        std::string packed;
        for (const auto w : chars::words(b.text)) packed.append(w);
        return packed.find("....") != std::string::npos;
    });
}

}  // namespace

// Accepts "Table" or "Tab." followed by a number in digits, a short Roman numeral, or "S" with
// digits, in any letter case. The word alone is not enough: "Table" and "Table of contents" both
// give false.
bool is_numbered_caption(std::string_view text) {
    std::string_view t = text;
    while (!t.empty()) {
        const auto d = chars::decode_at(t, 0);
        if (d.c != U'*' && d.c != U'\u2020') break;
        t.remove_prefix(d.len);
    }
    // Drops a footnote letter set directly before the word: "aTable 3" is read as "Table 3". The
    // capital T is required, so this has to run before the text is lowered.
    if (t.size() >= 2 && t[0] >= 'a' && t[0] <= 'z' && t[1] == 'T') t.remove_prefix(1);
    const std::string lower = lowercase(t);
    std::string_view rest = lower;
    if (rest.starts_with("table"))
        rest.remove_prefix(5);
    else if (rest.starts_with("tab."))
        rest.remove_prefix(4);
    else
        return false;
    rest = chars::trim_start(rest);
    if (rest.empty()) return false;
    // Text after the digits is not looked at, so "Table 2. Results" and "Table 2a" both pass.
    if (rest[0] >= '0' && rest[0] <= '9') return true;
    std::size_t len = 0;
    while (len < rest.size()) {
        const auto d = chars::decode_at(rest, len);
        if (!chars::is_alphanumeric(d.c)) break;
        len += d.len;
    }
    const std::string_view word = rest.substr(0, len);
    // The run above stops at the first sign that is neither letter nor digit: "Table IV. Doses"
    // leaves "iv", which passes. An empty run fails here and in the test below.
    if (len >= 1 && len <= 5 && word.find_first_not_of("ivxlc") == std::string_view::npos) return true;
    // Supplementary numbering: "Table S2" leaves "s2" and passes, while a lone "s" is too short.
    return len >= 2 && word[0] == 's' && word.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

// Judges the one filled cell of an edge row, by tests that run from strict to loose. At the bottom
// of a table, plain prose is enough; at the top it is not, since a long sentence there may be a
// heading that belongs to the table.
bool reads_as_caption_or_note(std::string_view t, bool at_bottom) {
    const bool numbered = is_numbered_caption(t);
    const auto words = chars::words(t);
    const std::size_t k = words.size();
    // Seven words, five of them with three or more letters, and a sentence's end or a continued
    // line's lowercase start. The result counts only at the bottom edge.
    const bool prose = k >= 7 && words_with_letters(words, 3) >= 5 && (t.ends_with('.') || starts_lowercase(t));
    // Up to three words could be an ordinary label, so just a numbered caption passes. Past this
    // line the text has at least four words, which is what allows decode_at(t, 0) and words[1]
    // below.
    if (k <= 3) return numbered;
    const std::string lower = lowercase(t);
    for (const std::string_view opener : {"note", "abbreviation", "source", "data are", "values are"})
        if (lower.starts_with(opener)) return true;
    // A short heading with an explanation after it: "Key: mean of three runs" has one word of
    // letters before the colon and four words after. "Group 1: ..." fails this test because of the
    // digit.
    if (const auto colon = t.find(':'); colon != std::string_view::npos) {
        const auto before = t.substr(0, colon);
        const auto after = t.substr(colon + 1);
        const auto head_words = chars::words(before).size();
        bool letters_only = true;
        for (std::size_t i = 0; i < before.size() && letters_only;) {
            const auto d = chars::decode_at(before, i);
            letters_only = chars::is_alphabetic(d.c) || chars::is_whitespace(d.c);
            i += d.len;
        }
        if (head_words >= 1 && head_words <= 3 && letters_only && chars::words(after).size() >= 3) return true;
    }
    const auto first = chars::decode_at(t, 0);
    switch (first.c) {
        case U'#':
        case U'*':
        case U'\u2020':
        case U'\u2021':
        case U'\u00A7':
        case U'\u00B6':
            return true;
        default:
            break;
    }
    // A footnote letter standing apart, as in "a Mean of three runs": the second word has four
    // letters, so it passes. "n = 24 patients" does not, because "=" has no letters. The first
    // character is ASCII here, so byte 1 starts the next one.
    if (first.c >= U'a' && first.c <= U'z' && t.size() > 1 && chars::is_whitespace(chars::decode_at(t, 1).c))
        return letters_in(words[1]) >= 3 || numbered;
    return numbered || (at_bottom && prose);
}

// Returns the paragraph to set above the table, if there is one, and removes its cells from
// `cells`. On nullopt from the later tests the cells are left as they were.
std::optional<Block> caption_row_or_single_row(std::vector<Block>& cells, bool continues) {
    std::set<std::uint16_t> rows;
    for (const auto& b : cells)
        if (const auto* c = cell_of(b)) rows.insert(c->row);
    if (rows.empty()) return std::nullopt;
    const std::uint16_t first_row = *rows.begin();
    // A lone row is turned into text unless something speaks for a table: dot leaders, as in a
    // contents list, or a matching table on a neighbouring page.
    if (!has_dot_leaders(cells) && !continues && rows.size() == 1) {
        auto head = join_row(std::move(cells));
        cells.clear();
        return head;
    }
    // Indices of the filled cells in the first row, which the sort below puts in column order so
    // that top.front() is the leftmost.
    std::vector<std::size_t> top;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto* c = cell_of(cells[i]);
        if (c && c->row == first_row && is_filled(cells[i])) top.push_back(i);
    }
    std::stable_sort(top.begin(), top.end(),
                     [&](std::size_t a, std::size_t b) { return cell_of(cells[a])->col < cell_of(cells[b])->col; });
    // A caption that is the row's one filled cell is not handled here; peel_run deals with that
    // case after the regrid.
    if (top.size() < 2 || !is_numbered_caption(trimmed(cells[top.front()].text))) return std::nullopt;
    // A caption cut up by the column borders goes on in lowercase: "Table 2. Mean" | "values by
    // site" is taken whole. In "Table 2" | "Age" | "Sex" the others are headers, so just the first
    // cell goes.
    const bool wrapped = std::all_of(top.begin() + 1, top.end(),
                                     [&](std::size_t i) { return starts_lowercase(trimmed(cells[i].text)); });
    if (!wrapped) top.resize(1);
    std::set<std::pair<std::uint16_t, std::uint16_t>> taken;
    for (std::size_t i : top) taken.insert({first_row, cell_of(cells[i])->col});
    std::vector<Block> caption;
    std::vector<Block> rest;
    for (auto& b : cells) {
        const auto* c = cell_of(b);
        if (c && taken.contains({c->row, c->col}))
            caption.push_back(std::move(b));
        else
            rest.push_back(std::move(b));
    }
    cells = std::move(rest);
    // Empty cells count as well: if one stays in the first row, the row still exists and the
    // numbers must not move.
    const bool row_left = std::any_of(cells.begin(), cells.end(), [&](const Block& b) {
        const auto* c = cell_of(b);
        return c && c->row == first_row;
    });
    // Closes the gap left by the caption row: with first_row 0, row 1 becomes row 0. The sum is
    // done in signed 64 bits so that the cast to an unsigned type never sees a negative value.
    if (!row_left)
        for (auto& b : cells)
            if (auto* c = cell_of(b))
                c->row = static_cast<std::uint16_t>(std::max<std::int64_t>(0, std::int64_t{c->row} - first_row - 1));
    return join_row(std::move(caption));
}

// Measures the last column first and moves blocks only once every test has passed, so an early
// return leaves `grid` untouched. The returned blocks are the prose taken out from beside a table
// that stays.
std::vector<Block> split_prose_column(std::vector<Block>& grid) {
    std::optional<std::uint16_t> last, first;
    for (const auto& b : grid) {
        if (const auto* c = cell_of(b)) {
            last = last ? std::max(*last, c->col) : c->col;
            first = first ? std::min(*first, c->col) : c->col;
        }
    }
    // `first` and `last` are set together, so the one test covers both. With a single column there
    // is nothing to separate.
    if (!last || *last == *first) return {};
    // Rows that hold a filled cell outside the last column.
    std::set<std::uint16_t> rows_with_other;
    std::size_t n = 0, long_texts = 0;
    for (const auto& b : grid) {
        const auto* c = cell_of(b);
        if (!c || !is_filled(b)) continue;
        if (c->col != *last) {
            rows_with_other.insert(c->row);
            continue;
        }
        ++n;
        const auto t = trimmed(b.text);
        const auto words = chars::words(t);
        if (chars::count(t) >= 30 && words_with_letters(words, 3) >= 5) ++long_texts;
    }
    // Too few filled cells to judge by shares.
    if (n < 6) return {};
    std::size_t running = 0;
    for (const auto& b : grid) {
        const auto* c = cell_of(b);
        if (!c || c->col != *last || !is_filled(b)) continue;
        const auto t = trimmed(b.text);
        // A line that starts in lowercase or breaks at a hyphen is a piece of a longer sentence.
        // It counts when its row also has another filled cell, that is, when the row pairs a
        // fragment with unrelated content.
        if ((starts_lowercase(t) || t.ends_with('-')) && rows_with_other.contains(c->row)) ++running;
    }
    const double nn = static_cast<double>(n);
    // Both shares are needed: with 10 filled cells, at least 7 long texts and at least 4 running
    // lines. Long cells that are each complete fail the second test and stay in the table.
    if (!(static_cast<double>(long_texts) >= 0.7 * nn && static_cast<double>(running) >= 0.4 * nn)) return {};
    // A text column beside a narrow table leaves it. When the cells that
    // would stay hold a single column of short labels, there is no table
    // beside the text: the two columns pair each label with its description
    // (an argument or term list), and taking them apart would leave the
    // labels run together in one paragraph above descriptions that no longer
    // name them. A single column of running text (two columns of prose read
    // as a table) still goes.
    std::set<std::uint16_t> cols;
    std::size_t labels = 0, long_labels = 0;
    for (const auto& b : grid) {
        const auto* c = cell_of(b);
        if (!c || c->col == *last) continue;
        cols.insert(c->col);
        if (!is_filled(b)) continue;
        ++labels;
        const auto t = trimmed(b.text);
        if (chars::count(t) >= 30 && words_with_letters(chars::words(t), 3) >= 5) ++long_labels;
    }
    // Fewer than 30 percent long labels keeps the pair together: 2 of 10 gives 20 < 30 and stays,
    // 3 of 10 gives 30 < 30 and goes on to be split.
    if (cols.size() < 2 && labels > 0 && 10 * long_labels < 3 * labels) return {};
    std::vector<Block> column, staying;
    for (auto& b : grid) {
        const auto* c = cell_of(b);
        (c && c->col == *last ? column : staying).push_back(std::move(b));
    }
    auto prose = join_as_paragraphs(std::move(column));
    // With one column left over, no table remains: both columns go back through `grid`, left one
    // first, and the empty return value does not mean that nothing changed. The caller checks for
    // this by looking for cells in `grid`.
    if (cols.size() < 2) {
        grid = join_as_paragraphs(std::move(staying));
        grid.insert(grid.end(), std::make_move_iterator(prose.begin()), std::make_move_iterator(prose.end()));
        return {};
    }
    grid = std::move(staying);
    return prose;
}

namespace {

constexpr double OUTSIDE_SLACK = 2.0;  // points

// A title set over a table that opens its page (a sheet's name printed as
// its page head): the only filled cell of the top row, across two columns
// or reaching out of the table, and further from the row below than
// 1.5 times the white between the table's other rows.
bool title_over_table(const std::vector<Block>& grid, std::size_t cell, std::uint16_t top_row) {
    // The index must name a cell block, as those from candidate in peel_run do; the pointer is
    // used without a check.
    const auto* c = cell_of(grid[cell]);
    // Across columns, or reaching out of the extent of the table's other
    // rows.
    double left = std::numeric_limits<double>::infinity();
    // If no other row has a filled cell, the infinities make `outside` true, and the row count
    // below then rejects the table.
    double right = -left;
    for (const auto& b : grid) {
        const auto* d = cell_of(b);
        if (!d || d->row == top_row || !is_filled(b)) continue;
        left = std::min(left, b.bbox[0]);
        right = std::max(right, b.bbox[2]);
    }
    const bool outside = grid[cell].bbox[0] < left - OUTSIDE_SLACK || grid[cell].bbox[2] > right + OUTSIDE_SLACK;
    if (span_of(c->col_span) < 2 && !outside) return false;
    std::map<std::uint16_t, std::pair<double, double>> rows;  // row -> (top, bottom) of its filled cells
    for (const auto& b : grid) {
        const auto* d = cell_of(b);
        if (!d || !is_filled(b) || span_of(d->row_span) != 1 || std::isnan(b.bbox[1]) || std::isnan(b.bbox[3]))
            continue;
        // Page coordinates grow upwards here: index 3 is the top and index 1 the bottom, so a
        // row's extent takes the greatest top and the smallest bottom.
        auto [it, fresh] = rows.try_emplace(d->row, b.bbox[3], b.bbox[1]);
        if (!fresh) it->second = {std::max(it->second.first, b.bbox[3]), std::min(it->second.second, b.bbox[1])};
    }
    // Four rows leave at least two gaps below the title to compare with. The second test fails
    // when the title itself was passed over, for a row span or a NaN edge.
    if (rows.size() < 4 || rows.begin()->first != top_row) return false;
    std::vector<double> gaps;
    // Starts at the second row, so the gap under the title does not affect the usual spacing it is
    // measured against.
    for (auto it = std::next(rows.begin()); std::next(it) != rows.end(); ++it)
        gaps.push_back(it->second.second - std::next(it)->second.first);
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
    // The middle gap, raised to zero when rows overlap. Gaps of 4, 5 and 6 give 5, so the white
    // below the title must exceed 7.5.
    const double usual = std::max(gaps[gaps.size() / 2], 0.0);
    const double below = rows.begin()->second.second - std::next(rows.begin())->second.first;
    return below > 1.5 * usual && below > 0.0;
}

}  // namespace

// Turns a caption, note or title in the first or last row into a paragraph in place; the block
// stays in `grid`. Tables under three rows or two columns are left alone, since little would
// remain after peeling.
void peel_run(std::vector<Block>& grid, bool opens_page) {
    std::optional<std::uint16_t> min_row, max_row;
    std::uint32_t width = 0;
    for (const auto& b : grid) {
        if (const auto* c = cell_of(b)) {
            min_row = min_row ? std::min(*min_row, c->row) : c->row;
            max_row = max_row ? std::max(*max_row, c->row) : c->row;
            width = std::max(width, std::uint32_t{c->col} + span_of(c->col_span));
        }
    }
    if (!min_row || *max_row - *min_row < 2 || width < 2) return;
    // The one filled cell of a row, when it has exactly one.
    auto candidate = [&](std::uint16_t r) -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        for (std::size_t i = 0; i < grid.size(); ++i) {
            const auto* c = cell_of(grid[i]);
            if (!c || c->row != r || !is_filled(grid[i])) continue;
            if (found) return std::nullopt;
            found = i;
        }
        return found;
    };
    // Both edges are judged before either is changed, because to_paragraph takes away the cell
    // data that the tests read.
    const auto top = candidate(*min_row);
    const auto bottom = candidate(*max_row);
    const bool peel_top = top && (reads_as_caption_or_note(trimmed(grid[*top].text), false) ||
                                  (opens_page && title_over_table(grid, *top, *min_row)));
    const bool peel_bottom = bottom && reads_as_caption_or_note(trimmed(grid[*bottom].text), true);
    if (peel_top) table_cells::to_paragraph(grid[*top]);
    if (peel_bottom) table_cells::to_paragraph(grid[*bottom]);
    // The peeled title is no longer a cell, so the loop passes over it. An empty cell still in the
    // top row would come out at -1 and is held at 0.
    if (peel_top)
        for (auto& b : grid)
            if (auto* c = cell_of(b))
                c->row = static_cast<std::uint16_t>(std::max<std::int64_t>(0, std::int64_t{c->row} - *min_row - 1));
}

// Replaces `blocks` with a rebuilt list. Earlier tables are looked up in `out`, in their finished
// state, and later ones in `in`, where they are still untouched.
void peel_table_edges(std::vector<Block>& blocks) {
    namespace cm = learned::cell_merge;
    std::vector<Block> in = std::move(blocks);
    std::vector<Block> out;
    out.reserve(in.size());
    bool changed = false;
    std::size_t i = 0;
    while (i < in.size()) {
        if (!cell_of(in[i])) {
            out.push_back(std::move(in[i++]));
            continue;
        }
        const std::size_t start = i;
        const std::size_t page = in[start].page;
        // A run goes on while cells stay on one page and their positions advance. A step back, say
        // from (5, 2) to (0, 0), starts the next table even with nothing between them.
        std::size_t end = start + 1;
        while (end < in.size() && cell_of(in[end]) && in[end].page == page &&
               is_position_after(*cell_of(in[end - 1]), *cell_of(in[end])))
            ++end;
        // A view into `in`, to be used before the cells are moved out further down.
        const std::span<const Block> table(in.data() + start, end - start);

        // Whether the table continues one of the previous page or on the next.
        bool opens_page = true;
        for (std::size_t j = out.size(); j > 0 && out[j - 1].page == page; --j)
            opens_page = opens_page && is_page_furniture(out[j - 1].kind);
        bool closes_page = true;
        for (std::size_t j = end; j < in.size() && in[j].page == page; ++j)
            closes_page = closes_page && is_page_furniture(in[j].kind);
        bool continues = false;
        std::size_t k = out.size();
        while (k > 0 && is_page_furniture(out[k - 1].kind)) --k;
        // Looks past page furniture to the last real block. It must be a cell on the page directly
        // before; its whole run of cells is then compared by columns.
        if (k > 0 && cell_of(out[k - 1]) && out[k - 1].page + 1 == page) {
            std::size_t from = k - 1;
            while (from > 0 && cell_of(out[from - 1]) && out[from - 1].page == out[k - 1].page) --from;
            continues = opens_page && same_columns(std::span<const Block>(out).subspan(from, k - from), table);
        }
        std::size_t m = end;
        while (m < in.size() && is_page_furniture(in[m].kind)) ++m;
        if (closes_page && m < in.size() && cell_of(in[m]) && in[m].page == page + 1) {
            std::size_t stop = m;
            while (stop < in.size() && cell_of(in[stop]) && in[stop].page == in[m].page) ++stop;
            // A copy, because the regrid consumes its input and these blocks must still be in `in`
            // when their own turn comes. The next table has not been regridded yet, so it is
            // brought to that state for the comparison.
            std::vector<Block> next(in.begin() + static_cast<std::ptrdiff_t>(m),
                                    in.begin() + static_cast<std::ptrdiff_t>(stop));
            continues = continues || same_columns(table, regrid_one_column(std::move(next)).grid);
        }

        std::vector<Block> cells(std::make_move_iterator(in.begin() + static_cast<std::ptrdiff_t>(start)),
                                 std::make_move_iterator(in.begin() + static_cast<std::ptrdiff_t>(end)));
        // Taken before the stages below add, join or drop blocks, to compare with the number
        // written out.
        const std::size_t run_length = cells.size();
        auto head = caption_row_or_single_row(cells, continues);
        auto [before, grid, after] = regrid_one_column(std::move(cells));
        auto prose = split_prose_column(grid);
        const bool grid_has_cell = std::any_of(grid.begin(), grid.end(), [](const Block& b) { return cell_of(b); });
        const bool local_change = head || !before.empty() || !after.empty() || !prose.empty() || !grid_has_cell;
        peel_run(grid, opens_page);
        cm::split_stacked_rows(grid, true);
        cm::join_rows_that_run_on(grid, true);
        cm::span_section_rows(grid);
        cm::in_row_major_order(grid);

        const std::size_t before_out = out.size();
        // Reading order of the parts: caption, text before the grid, the grid, the prose column,
        // text after it.
        if (head) out.push_back(std::move(*head));
        for (auto* part : {&before, &grid, &prose, &after})
            out.insert(out.end(), std::make_move_iterator(part->begin()), std::make_move_iterator(part->end()));
        changed = changed || local_change || out.size() - before_out != run_length;
        i = end;
    }
    blocks = std::move(out);
    // If no table changed in these ways, the blocks keep the reading indices they came with.
    if (changed)
        for (std::size_t j = 0; j < blocks.size(); ++j) blocks[j].reading_index = j;
}

}  // namespace pdf_engine::blocks
