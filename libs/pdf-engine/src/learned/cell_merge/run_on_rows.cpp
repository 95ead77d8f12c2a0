// Run-on row joins: a row that only continues the text of the row above
// (a wrapped label, a clause, a spread under a figure) is folded into it.
#include <algorithm>
#include <limits>
#include <map>

#include "cell_grid.hpp"
#include "pdf_engine/markdown.hpp"

namespace pdf_engine::learned::cell_merge {

using namespace detail;

namespace {

using Slots = std::vector<std::optional<std::size_t>>;

// Which block covers each column of row `r`; none when a cell spanning
// several rows touches the row.
std::optional<Slots> row_slots(const std::vector<Block>& blocks, std::uint32_t r, std::uint32_t cols) {
    // A cell touches the row when its span reaches it, not just when it starts there. The sum is
    // done in 32 bits so that a span near the last row number doesn't wrap.
    auto touches = [&](const blocks::TableCell& c) {
        return c.row <= r && r < std::uint32_t{c.row} + span_of(c.row_span);
    };
    bool any = false;
    for (const auto& b : blocks) {
        const auto* c = cell_of(b);
        if (!c || !touches(*c)) continue;
        if (c->row_span > 1) return std::nullopt;
        any = true;
    }
    // A row without cells yields slots that are all empty, which callers must tell apart from the
    // "none" result for a spanned row. Where two cells cover one column, the later one in the list
    // wins; columns past the table width are cut off.
    Slots slots(cols);
    for (std::size_t i = 0; any && i < blocks.size(); ++i) {
        const auto* c = cell_of(blocks[i]);
        if (!c || !touches(*c)) continue;
        const std::uint32_t end = std::min(cols, std::uint32_t{c->col} + span_of(c->col_span));
        for (std::uint32_t col = c->col; col < end; ++col) slots[col] = i;
    }
    return slots;
}

// Whether any cell reaches row `r`.
bool row_has_cells(const std::vector<Block>& blocks, std::uint32_t r) {
    return std::any_of(blocks.begin(), blocks.end(), [&](const Block& b) {
        const auto* c = cell_of(b);
        return c && c->row <= r && r < std::uint32_t{c->row} + span_of(c->row_span);
    });
}

// The one upper cell above all columns of the lower cell, if they agree.
std::optional<std::size_t> cell_above(const Block& lower, const Slots& upper) {
    const auto* c = cell_of(lower);
    const std::uint32_t end =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(upper.size()), std::uint32_t{c->col} + span_of(c->col_span));
    std::optional<std::size_t> above;
    for (std::uint32_t col = c->col; col < end; ++col) {
        // One uncovered column or a change of cell ends the search. A lower cell over columns 1
        // and 2 has a cell above when one upper cell spans both, but none when two separate cells
        // stand there.
        if (!upper[col] || (above && *above != *upper[col])) return std::nullopt;
        above = upper[col];
    }
    return above;
}

// The filled cells of a row's slots, left to right, each once.
std::vector<std::size_t> filled_cells(const std::vector<Block>& blocks, const Slots& slots) {
    std::vector<std::size_t> out;
    for (const auto& slot : slots)
        if (slot && is_filled(blocks[*slot]) && std::find(out.begin(), out.end(), *slot) == out.end())
            out.push_back(*slot);
    return out;
}

// Appends the lower text to the upper block but leaves the lower block in the list, so the caller
// must remove its row afterwards. Both callers pass an upper cell that has text; a blank one would
// end up with a leading space. With join_hyphen off, "inter-" and "national" become "inter-
// national".
void fold(std::vector<Block>& blocks, std::size_t lower, std::size_t upper, bool join_hyphen) {
    const std::string tail(chars::trim(blocks[lower].text));
    std::string head(chars::trim_end(blocks[upper].text));
    // A word broken at a hyphen joins without a space ("inter-" + "national").
    if (!(join_hyphen && !head.empty() && head.back() == '-')) head += ' ';
    head += tail;
    blocks[upper].text = std::move(head);
    fold_spans_and_box(blocks[upper], blocks[lower]);
}

std::set<std::size_t> slot_set(const Slots& slots) {
    std::set<std::size_t> out;
    for (const auto& s : slots)
        if (s) out.insert(*s);
    return out;
}

void join_rows_that_run_on_lexically(std::vector<Block>& blocks, bool figure_guard) {
    const Extent extent = extent_of(blocks);
    if (extent.rows < 2) return;
    // Going from the bottom up lets a chain collapse in one pass: row 3 folds into row 2, and the
    // longer row 2 is then tested against row 1. Removing a row also leaves the numbers of the
    // rows still to be visited as they were.
    for (std::uint32_t lower = extent.rows - 1; lower >= 1; --lower) {
        const std::uint32_t upper = lower - 1;
        // A row without cells has nothing to fold.
        if (!row_has_cells(blocks, lower)) continue;
        const auto lower_slots = row_slots(blocks, lower, extent.cols);
        const auto upper_slots = lower_slots ? row_slots(blocks, upper, extent.cols) : std::nullopt;
        if (!lower_slots || !upper_slots) continue;
        // A spanning header label receives nothing.
        {
            // The first filled cell of the upper row in list order.
            std::optional<std::size_t> first;
            std::size_t count = 0;
            bool header = false;
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                const auto* c = cell_of(blocks[i]);
                if (!c || !(c->row <= upper && upper < std::uint32_t{c->row} + span_of(c->row_span))) continue;
                header = header || c->header;
                if (is_filled(blocks[i])) {
                    if (!first) first = i;
                    ++count;
                }
            }
            // The upper row is passed over when its sole filled cell covers two or more columns
            // and some cell touching the row, filled or not, is marked as header.
            if (first && count == 1 && cell_of(blocks[*first])->col_span >= 2 && header) continue;
        }
        // A row with text in every column counts as a row in its own right, whatever its wording.
        // Only rows with at least one gap can be folded.
        const bool full = std::all_of(lower_slots->begin(), lower_slots->end(),
                                      [&](const auto& s) { return s && is_filled(blocks[*s]); });
        if (full) continue;
        const auto lower_filled = filled_cells(blocks, *lower_slots);
        // True only if at least one figure pair gave flags and every flag collected across the row
        // is set. One unset flag keeps the guard on for the whole row, and without figure_guard
        // the value stays false.
        bool spread_row = false;
        if (figure_guard) {
            std::vector<bool> flags;
            for (const auto i : lower_filled) {
                const auto above = cell_above(blocks[i], *upper_slots);
                if (!above) continue;
                const Block& up = blocks[*above];
                if (is_filled(up) && is_complete_figure_line(up.text) && is_complete_figure_line(blocks[i].text)) {
                    if (auto more = lower_spread_flags(up.text, blocks[i].text))
                        flags.insert(flags.end(), more->begin(), more->end());
                }
            }
            spread_row = !flags.empty() && std::all_of(flags.begin(), flags.end(), [](bool f) { return f; });
        }
        // Joins are collected first and carried out only if every filled lower cell runs on from
        // the cell above it. A single refusal leaves the whole row as it is, so a row is never
        // half folded.
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        bool refused = false;
        for (const auto i : lower_filled) {
            const auto above = cell_above(blocks[i], *upper_slots);
            if (!above) {
                refused = true;
                break;
            }
            // In a spread row the guard is lifted for a figure line under a figure line, and
            // runs_on then judges the text itself. A lower text such as "(0.03)" is accepted for
            // its opening bracket, where the guard would have refused the pair at once.
            bool guard = figure_guard;
            if (spread_row && is_complete_figure_line(blocks[*above].text))
                guard = figure_guard && !is_complete_figure_line(blocks[i].text);
            if (!runs_on(blocks[*above].text, blocks[i].text, guard)) {
                refused = true;
                break;
            }
            pairs.emplace_back(i, *above);
        }
        if (refused || pairs.empty()) continue;
        // Pairs run from left to right, so two lower cells under one wide upper cell are appended
        // in reading order. They hold positions in the list, which is why all folds must finish
        // before the row is removed.
        for (const auto& [lo, up] : pairs) fold(blocks, lo, up, true);
        remove_row(blocks, slot_set(*lower_slots), static_cast<std::uint16_t>(lower));
    }
}

// Compares totals for each bracket kind and ignores their order. "Cost (net of" has one opener and
// no closer, so it is still open; "Cost (net)" is balanced.
bool more_opening(std::string_view text) {
    auto count = [&](char ch) { return std::count(text.begin(), text.end(), ch); };
    return count('(') > count(')') || count('[') > count(']') || count('{') > count('}');
}

void join_wrapped_rows(std::vector<Block>& blocks) {
    // Pitch and threshold are measured once, before this pass changes anything, so earlier folds
    // don't shift the limit for later rows. A pitch of 12 allows a gap of up to 14.4.
    const auto pitch = median_line_pitch(blocks);
    const double threshold = pitch ? 1.2 * *pitch : 0.0;
    const Extent extent = extent_of(blocks);
    std::uint32_t rows = extent.rows;
    const std::uint32_t cols = extent.cols;
    if (rows < 2 || cols == 0) return;
    std::uint32_t lower = 1;
    while (lower < rows) {
        const std::uint32_t upper = lower - 1;
        // Every refusal must go through this step or the loop would test the same row forever. A
        // successful fold doesn't advance: the next row moves up into the number just freed and is
        // tested against the same upper row.
        const auto skip = [&] { ++lower; };
        if (!row_has_cells(blocks, lower)) {
            // Its first column is empty but it has no filled cell to fold.
            skip();
            continue;
        }
        const auto lower_slots = row_slots(blocks, lower, cols);
        const auto upper_slots = lower_slots ? row_slots(blocks, upper, cols) : std::nullopt;
        if (!lower_slots || !upper_slots) {
            skip();
            continue;
        }
        // A continuation row has nothing in its first column while the row above has a label
        // there. Indexing slot 0 relies on the earlier return for a table with no columns. Row 1
        // is never folded into row 0.
        const bool lower_first_empty = !(*lower_slots)[0] || !is_filled(blocks[*(*lower_slots)[0]]);
        const bool upper_first_filled = (*upper_slots)[0] && is_filled(blocks[*(*upper_slots)[0]]);
        if (!lower_first_empty || !upper_first_filled || lower == 1) {
            skip();
            continue;
        }
        bool header = false;
        for (const auto& b : blocks) {
            const auto* c = cell_of(b);
            if (c && c->header && c->row <= upper && upper < std::uint32_t{c->row} + span_of(c->row_span))
                header = true;
        }
        if (header) {
            skip();
            continue;
        }
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        bool refused = false;
        for (const auto i : filled_cells(blocks, *lower_slots)) {
            const std::string& t = blocks[i].text;
            const auto above = cell_above(blocks[i], *upper_slots);
            // One figure among the lower texts refuses the whole row, since figures point to a
            // data row and not to wrapped words. A cell with no single filled cell above it
            // refuses it too.
            if (markdown::is_figure(t) || is_complete_figure_line(t) || !above || !is_filled(blocks[*above])) {
                refused = true;
                break;
            }
            pairs.emplace_back(i, *above);
        }
        if (refused || pairs.empty()) {
            skip();
            continue;
        }
        if (cols != 1) {
            // Counts the filled columns after the first, a spanning cell once for each column it
            // covers. With four columns, two filled ones give 4 > 3 and the row counts as dense;
            // one gives 2 > 3 and it doesn't. A dense row may still fold if each upper text it
            // would join has an unclosed bracket.
            std::uint32_t dense = 0;
            for (std::uint32_t col = 1; col < cols; ++col)
                if ((*lower_slots)[col] && is_filled(blocks[*(*lower_slots)[col]])) ++dense;
            if (2 * dense > cols - 1 && !std::all_of(pairs.begin(), pairs.end(), [&](const auto& p) {
                    return more_opening(blocks[p.second].text);
                })) {
                skip();
                continue;
            }
        }
        // The gap runs from the lowest bottom edge of the upper row to the highest top edge of the
        // lower row, with y growing upwards. An upper bottom at 500 and a lower top at 492 leave
        // 8.
        double bottom = std::numeric_limits<double>::quiet_NaN();
        double top = std::numeric_limits<double>::quiet_NaN();
        for (const auto i : filled_cells(blocks, *upper_slots))
            if (!std::isnan(blocks[i].bbox[1]))
                bottom = std::isnan(bottom) ? blocks[i].bbox[1] : std::min(bottom, blocks[i].bbox[1]);
        for (const auto i : filled_cells(blocks, *lower_slots))
            if (!std::isnan(blocks[i].bbox[3]))
                top = std::isnan(top) ? blocks[i].bbox[3] : std::max(top, blocks[i].bbox[3]);
        const double gap = bottom - top;
        // The comparisons are negated so that a NaN gap, left when a row has no usable box, is
        // refused. Overlapping rows give a negative gap and are refused as well.
        if (!pitch || !(*pitch > 0) || !(gap >= 0) || !(gap <= threshold)) {
            skip();
            continue;
        }
        // A cell without text spans has no bands and is counted as one line. An upper row already
        // holding a cell of three or more lines takes no further row.
        std::size_t most_lines = 0;
        for (const auto i : filled_cells(blocks, *upper_slots))
            most_lines = std::max<std::size_t>(most_lines, std::max<std::size_t>(1, line_bands(blocks[i]).size()));
        if (most_lines >= 3) {
            skip();
            continue;
        }
        for (const auto& [lo, up] : pairs) fold(blocks, lo, up, false);
        remove_row(blocks, slot_set(*lower_slots), static_cast<std::uint16_t>(lower));
        --rows;
    }
}

}  // namespace

// Takes the highest top edge of the filled cells starting in each row, rounds it to a tenth so
// that near-equal tops merge, and returns the median step between neighbours. Tops 700, 688, 676
// and 650 give steps 12, 12 and 26, hence 12. An even number of steps yields the upper of the
// middle two; fewer than two distinct tops yield none.
std::optional<double> median_line_pitch(std::span<const Block> blocks) {
    std::map<std::uint16_t, double> tops;
    for (const auto& b : blocks) {
        const auto* c = cell_of(b);
        if (!c || !is_filled(b) || std::isnan(b.bbox[3])) continue;
        auto [it, fresh] = tops.emplace(c->row, b.bbox[3]);
        if (!fresh) it->second = std::max(it->second, b.bbox[3]);
    }
    std::vector<double> ys;
    for (const auto& [row, top] : tops) ys.push_back(std::round(top * 10.0) / 10.0);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<double> diffs;
    for (std::size_t i = 1; i < ys.size(); ++i)
        if (ys[i] - ys[i - 1] > 0) diffs.push_back(ys[i] - ys[i - 1]);
    if (diffs.empty()) return std::nullopt;
    std::sort(diffs.begin(), diffs.end());
    return diffs[diffs.size() / 2];
}

// The wording pass must run first: the second pass measures its line pitch on the rows that are
// left.
void join_rows_that_run_on(std::vector<Block>& blocks, bool figure_guard) {
    join_rows_that_run_on_lexically(blocks, figure_guard);
    join_wrapped_rows(blocks);
}

}  // namespace pdf_engine::learned::cell_merge
