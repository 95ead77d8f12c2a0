// Section rows spanning the table, fused figure rows, row-major cell order
// and empty columns.
#include <algorithm>
#include <map>

#include "cell_grid.hpp"

namespace pdf_engine::learned::cell_merge {

using namespace detail;

namespace {

// Lists only rows in which some cell starts; a row merely covered by a span from above is absent.
// The set is sorted, and callers rely on that to walk neighbouring rows.
std::set<std::uint16_t> row_numbers(const std::vector<Block>& blocks) {
    std::set<std::uint16_t> rows;
    for (const auto& b : blocks)
        if (const auto* c = cell_of(b)) rows.insert(c->row);
    return rows;
}

std::set<std::size_t> cells_of_row(const std::vector<Block>& blocks, std::uint16_t row) {
    std::set<std::size_t> out;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (const auto* c = cell_of(blocks[i]); c && c->row == row) out.insert(i);
    return out;
}

// The last cell in list order at (row, col 0).
std::optional<std::size_t> last_label(const std::vector<Block>& blocks, std::uint16_t row) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (const auto* c = cell_of(blocks[i]); c && c->row == row && c->col == 0) found = i;
    return found;
}

// A section label printed on two rows: a run of exactly two section rows
// followed by a row of the table becomes one row.
void join_two_line_labels(std::vector<Block>& blocks) {
    const auto rows = row_numbers(blocks);
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs;
    for (const auto r : rows) {
        // The row after the pair must have a valid 16-bit number, otherwise r + 2 would wrap round
        // to the top of the table.
        if (std::uint32_t{r} + 2 > 0xFFFF) continue;
        const auto next = static_cast<std::uint16_t>(r + 1);
        const auto after = static_cast<std::uint16_t>(r + 2);
        if (!rows.contains(next) || !rows.contains(after)) continue;
        // Together with the test of the row before, this admits runs of exactly two. If rows 4, 5
        // and 6 are all section rows, 4 fails because 6 is one too, and 5 fails because 4 is.
        if (!is_section_row(blocks, r) || !is_section_row(blocks, next) || is_section_row(blocks, after)) continue;
        if (r != 0 && rows.contains(static_cast<std::uint16_t>(r - 1)) &&
            is_section_row(blocks, static_cast<std::uint16_t>(r - 1)))
            continue;
        pairs.emplace_back(r, next);
    }
    // Pairs were found on the untouched table, so they are joined from the bottom up: removing a
    // lower row doesn't change the numbers stored for pairs above it.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        const auto upper = last_label(blocks, it->first);
        const auto lower = last_label(blocks, it->second);
        if (!upper || !lower) continue;
        std::string text(chars::trim_end(blocks[*upper].text));
        text += ' ';
        text += chars::trim(blocks[*lower].text);
        blocks[*upper].text = std::move(text);
        fold_spans_and_box(blocks[*upper], blocks[*lower]);
        // The cells are looked up again here because earlier removals may have changed list
        // positions. The whole lower row goes, including its blank cells.
        remove_row(blocks, cells_of_row(blocks, it->second), it->second);
    }
}

using RowMap = std::map<std::uint16_t, std::size_t>;

// Column to block index over the cells of row `r`; none when one of them
// spans or two start in one column.
std::optional<RowMap> stacked_figure_pair(const std::vector<Block>& blocks, std::uint16_t r) {
    RowMap map;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto* c = cell_of(blocks[i]);
        if (!c || c->row != r) continue;
        if (c->row_span > 1 || c->col_span > 1) return std::nullopt;
        // A second cell starting in the same column would make the pairing ambiguous, so the row
        // is rejected. A row without cells gives an empty map, which fusable turns down by its
        // size.
        if (!map.emplace(c->col, i).second) return std::nullopt;
    }
    return map;
}

void fuse_figure_rows(std::vector<Block>& blocks, std::uint16_t upper, std::uint16_t lower) {
    auto single = [](const blocks::TableCell& c) { return c.row_span <= 1 && c.col_span <= 1; };
    std::set<std::size_t> matched;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto* lc = cell_of(blocks[i]);
        if (!lc || lc->row != lower || !single(*lc)) continue;
        // Each lower cell goes to the first one-column, one-row upper cell in its column. Only
        // lower cells that found a partner are handed over for removal, so none is discarded
        // without its text having been appended.
        for (std::size_t j = 0; j < blocks.size(); ++j) {
            const auto* uc = cell_of(blocks[j]);
            if (!uc || uc->row != upper || !single(*uc) || uc->col != lc->col) continue;
            blocks[j].text = blocks[j].text + " " + blocks[i].text;
            fold_spans_and_box(blocks[j], blocks[i]);
            matched.insert(i);
            break;
        }
    }
    remove_row(blocks, matched, lower);
}

// Whether rows r and r + 1 are two label-and-figure rows to fuse.
bool fusable(const std::vector<Block>& blocks, std::uint16_t r) {
    const auto upper = stacked_figure_pair(blocks, r);
    const auto lower = stacked_figure_pair(blocks, static_cast<std::uint16_t>(r + 1));
    if (!upper || !lower || upper->size() < 2 || upper->size() != lower->size()) return false;
    // Both maps are ordered by column, so walking them in step compares like with like. The equal
    // sizes checked before keep the second iterator in range.
    for (auto u = upper->begin(), l = lower->begin(); u != upper->end(); ++u, ++l)
        if (u->first != l->first) return false;
    if (!upper->contains(0)) return false;
    if (!is_single_label_stub(blocks[upper->at(0)].text) || !is_single_label_stub(blocks[lower->at(0)].text))
        return false;
    std::vector<std::vector<std::string>> stacks;
    for (const auto& [col, index] : *upper) {
        if (col == 0) continue;
        const std::string_view top = chars::trim(blocks[index].text);
        const std::string_view bottom = chars::trim(blocks[lower->at(col)].text);
        if (top.empty() || bottom.empty() || !is_complete_figure_line(top) || !is_complete_figure_line(bottom))
            return false;
        stacks.push_back({std::string(top), std::string(bottom)});
    }
    return !is_statistics_stack(stacks);
}

}  // namespace

// Two-line labels are joined first, so that each becomes a single row before it is widened to the
// full table.
void span_section_rows(std::vector<Block>& blocks) {
    join_two_line_labels(blocks);
    std::uint32_t width = 0;
    for (const auto& b : blocks)
        if (const auto* c = cell_of(b)) width = std::max(width, std::uint32_t{c->col} + span_of(c->col_span));
    if (width == 0) return;
    // All section rows are picked before any cell changes, because is_section_row reads spans and
    // column 1 edges across the whole table and would judge a half-widened table differently.
    std::set<std::uint16_t> sections;
    for (const auto r : row_numbers(blocks))
        if (is_section_row(blocks, r)) sections.insert(r);
    if (sections.empty()) return;
    // The width of a table reaching past the last column number is what a
    // 16-bit span can hold.
    const auto span = static_cast<std::uint16_t>(std::min<std::uint32_t>(width, 0xFFFF));
    std::vector<Block> kept;
    kept.reserve(blocks.size());
    for (auto& b : blocks) {
        auto* c = cell_of(b);
        if (c && sections.contains(c->row)) {
            // Cells to the right of the label would overlap its new span. They are blank, since a
            // section row has its only filled cell in column 0.
            if (c->col != 0) continue;
            c->col_span = span;
        }
        kept.push_back(std::move(b));
    }
    blocks = std::move(kept);
}

void join_stacked_figure_rows(std::vector<Block>& blocks) {
    // Every fusion changes row numbers and list positions, so the scan starts over with a fresh
    // row set. The loop ends because each fusion removes cells. A fused label such as "Cash .....
    // Debt ....." is no longer one word, so a third row isn't drawn into it.
    for (;;) {
        const auto rows = row_numbers(blocks);
        if (rows.size() < 2) return;
        bool fused = false;
        for (auto it = rows.begin(); std::next(it) != rows.end(); ++it) {
            const std::uint16_t r = *it;
            // Only directly consecutive row numbers are paired; a gap in the numbering keeps two
            // rows apart.
            if (std::uint32_t{*std::next(it)} != std::uint32_t{r} + 1) continue;
            if (!fusable(blocks, r)) continue;
            fuse_figure_rows(blocks, r, static_cast<std::uint16_t>(r + 1));
            fused = true;
            break;
        }
        if (!fused) return;
    }
}

// Blocks that aren't table cells keep their places, and the cells are sorted into the places cells
// held before. A list of paragraph, cell (1,0), image, cell (0,0) becomes paragraph, cell (0,0),
// image, cell (1,0). Cells with the same row and column keep their relative order.
void in_row_major_order(std::span<Block> blocks) {
    std::vector<std::size_t> places;
    std::vector<Block> cells;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (!cell_of(blocks[i])) continue;
        places.push_back(i);
        cells.push_back(std::move(blocks[i]));
    }
    std::stable_sort(cells.begin(), cells.end(), [](const Block& a, const Block& b) {
        const auto* ca = cell_of(a);
        const auto* cb = cell_of(b);
        return std::pair(ca->row, ca->col) < std::pair(cb->row, cb->col);
    });
    for (std::size_t k = 0; k < places.size(); ++k) blocks[places[k]] = std::move(cells[k]);
}

void drop_empty_columns(std::vector<IndexedCell>& items) {
    std::uint32_t width = 0;
    for (const auto& item : items)
        if (const auto* c = cell_of(item.block)) width = std::max(width, std::uint32_t{c->col} + span_of(c->col_span));
    if (width < 2) return;
    std::vector<bool> filled(width, false);
    // A filled cell marks only the column it starts in, so a column that is merely covered by a
    // wide cell still counts as empty.
    for (const auto& item : items)
        if (const auto* c = cell_of(item.block); c && is_filled(item.block)) filled[c->col] = true;
    std::vector<std::uint32_t> new_index(width, 0);
    std::uint32_t kept = 0;
    for (std::uint32_t col = 0; col < width; ++col)
        if (filled[col]) new_index[col] = kept++;
    // Nothing changes if no column is empty, or if fewer than two columns would remain.
    if (kept < 2 || kept == width) return;
    std::vector<IndexedCell> out;
    out.reserve(items.size());
    for (auto& item : items) {
        auto* c = cell_of(item.block);
        if (c) {
            // A cell starting in a dropped column has no text, or it would have marked that column
            // as filled.
            if (!filled[c->col]) continue;
            const std::uint32_t end = std::min(width, std::uint32_t{c->col} + span_of(c->col_span));
            // The span shrinks to the number of kept columns it covered. With columns 0, 2 and 3
            // kept out of four, a cell at column 0 spanning two ends up spanning one, and a cell
            // at column 2 moves to column 1. The count needs the old column number, so it must
            // come before the column is rewritten.
            std::uint32_t span = 0;
            for (std::uint32_t col = c->col; col < end; ++col) span += filled[col] ? 1 : 0;
            c->col = static_cast<std::uint16_t>(new_index[c->col]);
            c->col_span = static_cast<std::uint16_t>(std::max<std::uint32_t>(span, 1));
        }
        out.push_back(std::move(item));
    }
    items = std::move(out);
}

}  // namespace pdf_engine::learned::cell_merge
