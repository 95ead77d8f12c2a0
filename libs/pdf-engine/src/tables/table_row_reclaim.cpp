/*
 * Takes paragraphs that stand directly before or after a run of table cells and turns them into
 * rows of that table. A paragraph must lie close to the table, overlap it in width and begin each
 * of its lines with a short label under the first column; drawn rulings must then confirm it as
 * form-like content. Testing and planning leave the block list alone, and only an accepted plan
 * rewrites it. Since the table has then grown, the scan goes back to look at its new neighbours.
 */
#include "pdf_engine/tables/table_row_reclaim.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "tables/cell_access.hpp"

namespace pdf_engine::table_row_reclaim {

using blocks::Block;
using table_cells::cell_of;
using text::Ruling;
using text::TextSpan;
namespace chars = text::chars;

namespace {

// The largest white allowed between the paragraph and the table edge facing it.
constexpr double MAX_GAP = 12.0;
// How far a span's centre may lie outside a column's edges, on either side, and still count as in
// that column.
constexpr double COLUMN_SLACK = 4.0;
constexpr double MARK_WIDTH = 40.0;
constexpr double BOX_GROWTH = 3.0;
constexpr double INF = std::numeric_limits<double>::infinity();

double centre_x(const TextSpan& s) { return s.x + s.width * 0.5; }
double centre_y(const TextSpan& s) { return s.y + s.height * 0.5; }

struct Extent {
    double x0, y0, x1, y1;
};
// A ruling's ends may come in either order, so they are sorted before any overlap test.
Extent extent_of(const Ruling& r) {
    return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}
double larger_side(const Extent& e) { return std::max(e.x1 - e.x0, e.y1 - e.y0); }
// Ranges that merely touch count as overlapping: 0 to 5 and 5 to 9 do.
bool overlaps(double a0, double a1, double b0, double b1) { return std::min(a1, b1) - std::max(a0, b0) >= 0.0; }

// Without spans the result is an inside-out infinite box, so callers pass at least one span.
text::Box box_of(std::span<const TextSpan> spans) {
    text::Box b{INF, INF, -INF, -INF};
    for (const auto& s : spans) {
        b[0] = std::min(b[0], s.x);
        b[1] = std::min(b[1], s.y);
        b[2] = std::max(b[2], s.x + s.width);
        b[3] = std::max(b[3], s.y + s.height);
    }
    return b;
}

// A mark is a narrow span whose centre falls in the table's last column; whether a box is drawn
// around it is tested apart.
bool is_mark(const TextSpan& s, const RunFacts& run) {
    const double cx = centre_x(s);
    return cx >= run.last_x0 - COLUMN_SLACK && cx <= run.last_x1 + COLUMN_SLACK && s.width <= MARK_WIDTH;
}

// At least two short rulings have to touch the mark's box, grown by BOX_GROWTH on each side. The
// limit on the larger side keeps long table rules from counting as parts of a box.
bool is_boxed(const TextSpan& mark, std::span<const Ruling> rulings) {
    const double x0 = mark.x - BOX_GROWTH, x1 = mark.x + mark.width + BOX_GROWTH;
    const double y0 = mark.y - BOX_GROWTH, y1 = mark.y + mark.height + BOX_GROWTH;
    std::size_t touching = 0;
    for (const auto& r : rulings) {
        const auto e = extent_of(r);
        if (larger_side(e) <= 44.0 && overlaps(e.x0, e.x1, x0, x1) && overlaps(e.y0, e.y1, y0, y1)) ++touching;
    }
    return touching >= 2;
}

// `from`, `to` and `skip` are positions in the line, not span indices. An empty `skip` is unequal
// to every position, so nothing is left out then.
std::vector<TextSpan> spans_at(std::span<const TextSpan> spans, const VisualLine& line, std::size_t from,
                               std::size_t to, std::optional<std::size_t> skip = std::nullopt) {
    std::vector<TextSpan> out;
    for (std::size_t k = from; k < to; ++k)
        if (k != skip) out.push_back(spans[line[k]]);
    return out;
}

// The plan for the paragraph at `i`, with the run it joins, when it passes
// every test.
struct Accepted {
    RowPlan plan;
    RunFacts run;
};

std::optional<Accepted> try_paragraph(std::span<const Block> blocks, std::size_t i,
                                      std::span<const std::vector<Ruling>> rulings) {
    const Block& p = blocks[i];
    if (!std::holds_alternative<blocks::Paragraph>(p.kind) || p.spans.empty()) return std::nullopt;
    std::size_t anchor = 0;
    if (i + 1 < blocks.size() && cell_of(blocks[i + 1]))
        anchor = i + 1;
    else if (i > 0 && cell_of(blocks[i - 1]))
        anchor = i - 1;
    else
        return std::nullopt;
    const auto run = table_run(blocks, anchor);
    // A run of fewer than three cells is too small to join, and a paragraph joins only a table on
    // its own page.
    if (run.end - run.first < 3 || p.page != blocks[run.first].page) return std::nullopt;
    // y grows upward, so a paragraph before the run is measured from its bottom to the run's top,
    // and one after it from its top to the run's bottom. The negated tests here and below also
    // turn away NaN boxes.
    const double gap = i + 1 == run.first ? p.bbox[1] - run.top : run.bottom - p.bbox[3];
    if (!(gap >= 0.0 && gap <= MAX_GAP)) return std::nullopt;
    // At least 40% of the paragraph's width must lie over the table. A paragraph from 100 to 300
    // needs 80: a table from 240 to 500 shares only 60 with it and is refused.
    const double overlap = std::min(p.bbox[2], run.box[2]) - std::max(p.bbox[0], run.box[0]);
    if (!(overlap >= 0.4 * (p.bbox[2] - p.bbox[0]))) return std::nullopt;
    const auto lines = visual_lines(p.spans);
    for (const auto& line : lines)
        if (!label_span_of(p.spans, line, run.first_x0, run.first_x1)) return std::nullopt;
    // Stands in for a page that has no entry in `rulings`. Either way of planning rows needs at
    // least one ruling, so such a paragraph stays a paragraph.
    static const std::vector<Ruling> none;
    const auto& page_rulings = p.page < rulings.size() ? rulings[p.page] : none;
    auto plan = plan_rows(p.spans, lines, run, page_rulings);
    if (!plan) return std::nullopt;
    return Accepted{std::move(*plan), run};
}

// Replaces the paragraph at `i` by the plan's cells; returns the index of
// the table run's first block afterwards, or none when the rows would not
// fit in 16 bits (nothing changed then).
std::optional<std::size_t> apply(std::vector<Block>& blocks, std::size_t i, Accepted accepted) {
    const auto& run = accepted.run;
    const std::uint32_t n = static_cast<std::uint32_t>(accepted.plan.size());
    // The paragraph is directly next to the run, so if it is not just before the first cell it is
    // just after the last.
    const bool before = i + 1 == run.first;
    std::uint32_t shift = 0;
    std::uint32_t first_row = 0;
    if (before) {
        // The existing rows move down only as far as the new ones need. Two new rows before a
        // table starting at row 0 shift it by 2 and take rows 0 and 1; before a table starting at
        // row 3 nothing shifts and they take rows 1 and 2.
        if (n > run.min_row) shift = n - run.min_row;
        // The limit is checked before the first change, which is what lets a refusal leave the
        // blocks as they were.
        if (std::uint32_t{run.max_row} + shift > table_cells::MAX_ROW) return std::nullopt;
        first_row = run.min_row + shift - n;
    } else {
        if (std::uint32_t{run.max_row} + n > table_cells::MAX_ROW) return std::nullopt;
        first_row = std::uint32_t{run.max_row} + 1;
    }
    if (shift > 0)
        for (std::size_t k = run.first; k < run.end; ++k) {
            auto* c = cell_of(blocks[k]);
            c->row = static_cast<std::uint16_t>(c->row + shift);
        }
    // Read now, because the erase below removes the paragraph that holds it.
    const std::size_t page = blocks[i].page;
    std::vector<Block> cells;
    for (std::size_t r = 0; r < accepted.plan.size(); ++r) {
        for (auto& planned : accepted.plan[r]) {
            Block b;
            b.kind =
                blocks::TableCell{false, static_cast<std::uint16_t>(first_row + r), planned.col, 1, planned.col_span};
            b.text = joined_text(planned.spans);
            b.bbox = box_of(planned.spans);
            b.spans = std::move(planned.spans);
            b.page = page;
            cells.push_back(std::move(b));
        }
    }
    blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
    // The run moved up by one when the paragraph stood before it.
    const std::size_t at = before ? run.first - 1 : run.end;
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(cells.begin()),
                  std::make_move_iterator(cells.end()));
    // Erasing and inserting moved the blocks after the paragraph, so positions are numbered anew.
    for (std::size_t k = 0; k < blocks.size(); ++k) blocks[k].reading_index = k;
    return before ? at : run.first;
}

// The loop ends because each accepted paragraph is replaced by cells and no paragraph is ever
// added, while each refusal moves on by one block. Going back lets a stack of paragraphs join one
// after another, as each new row becomes the table edge for the next.
void reclaim(std::vector<Block>& blocks, std::span<const std::vector<Ruling>> rulings, bool restart) {
    std::size_t i = 0;
    while (i < blocks.size()) {
        auto accepted = try_paragraph(blocks, i, rulings);
        if (!accepted) {
            ++i;
            continue;
        }
        const auto run_first = apply(blocks, i, std::move(*accepted));
        if (!run_first) {
            ++i;
            continue;
        }
        // Only the paragraphs next to the grown table can have changed:
        // the one just above its first block and the one after its last.
        i = restart ? 0 : (*run_first > 0 ? *run_first - 1 : 0);
    }
}

}  // namespace

// `anchor` must be a table cell, as its row and column seed the ranges. The run reaches both ways
// over neighbouring cells of the same page, so two tables with no other block between them count
// as one.
RunFacts table_run(std::span<const Block> blocks, std::size_t anchor) {
    const std::size_t page = blocks[anchor].page;
    RunFacts f;
    f.first = anchor;
    while (f.first > 0 && cell_of(blocks[f.first - 1]) && blocks[f.first - 1].page == page) --f.first;
    f.end = anchor + 1;
    while (f.end < blocks.size() && cell_of(blocks[f.end]) && blocks[f.end].page == page) ++f.end;
    const auto* a = cell_of(blocks[anchor]);
    f.min_row = f.max_row = a->row;
    f.min_col = f.max_col = a->col;
    for (std::size_t k = f.first; k < f.end; ++k) {
        const auto* c = cell_of(blocks[k]);
        f.min_row = std::min(f.min_row, c->row);
        f.max_row = std::max(f.max_row, c->row);
        f.min_col = std::min(f.min_col, c->col);
        f.max_col = std::max(f.max_col, c->col);
    }
    // `top` and `bottom` come from the cells of the first and last row only, while `box` covers
    // the whole run.
    f.top = -INF;
    f.bottom = INF;
    f.box = {INF, INF, -INF, -INF};
    f.first_x0 = f.last_x0 = INF;
    f.first_x1 = f.last_x1 = -INF;
    for (std::size_t k = f.first; k < f.end; ++k) {
        const auto* c = cell_of(blocks[k]);
        const auto& b = blocks[k].bbox;
        if (c->row == f.min_row) f.top = std::max(f.top, b[3]);
        if (c->row == f.max_row) f.bottom = std::min(f.bottom, b[1]);
        table_cells::union_into(f.box, b);
        // The extent of the first and of the last column is taken from the cells that start in it.
        // plan_rows and label_span_of compare span centres with these edges.
        if (c->col == f.min_col) f.first_x0 = std::min(f.first_x0, b[0]), f.first_x1 = std::max(f.first_x1, b[2]);
        if (c->col == f.max_col) f.last_x0 = std::min(f.last_x0, b[0]), f.last_x1 = std::max(f.last_x1, b[2]);
    }
    return f;
}

// Lines run from the top of the page down and their spans from left to right, so the front of a
// line is its leftmost span.
std::vector<VisualLine> visual_lines(std::span<const TextSpan> spans) {
    std::vector<std::size_t> order(spans.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return centre_y(spans[a]) > centre_y(spans[b]); });
    std::vector<double> heights;
    for (const auto& s : spans) heights.push_back(s.height);
    // A total order: a NaN height must not break the sort.
    std::sort(heights.begin(), heights.end(),
              [](double a, double b) { return std::strong_order(a, b) == std::strong_ordering::less; });
    // Three quarters of the median height, the upper one for an even count: heights 8, 10 and 10
    // give 7.5. It is compared with the line's first span, so spans cannot chain into one ever
    // taller line.
    const double tolerance = heights.empty() ? 0.0 : 0.75 * heights[heights.size() / 2];
    std::vector<VisualLine> lines;
    for (std::size_t k : order) {
        if (!lines.empty() && std::fabs(centre_y(spans[k]) - centre_y(spans[lines.back().front()])) <= tolerance)
            lines.back().push_back(k);
        else
            lines.push_back({k});
    }
    for (auto& line : lines)
        std::stable_sort(line.begin(), line.end(),
                         [&](std::size_t a, std::size_t b) { return spans[a].x < spans[b].x; });
    return lines;
}

// The label is looked for only in the leftmost span, so the position returned is always 0. The
// text must be one to three bytes, all alphanumeric: "a" and "12" pass, "1." and "1234" do not.
std::optional<std::size_t> label_span_of(std::span<const TextSpan> spans, const VisualLine& line, double first_x0,
                                         double first_x1) {
    if (line.empty()) return std::nullopt;
    const auto& s = spans[line.front()];
    const auto t = chars::trim(s.text);
    if (t.empty() || t.size() > 3) return std::nullopt;
    for (std::size_t k = 0; k < t.size();) {
        const auto d = chars::decode_at(t, k);
        if (!chars::is_alphanumeric(d.c)) return std::nullopt;
        k += d.len;
    }
    const double cx = centre_x(s);
    if (!(cx >= first_x0 - COLUMN_SLACK && cx <= first_x1 + COLUMN_SLACK)) return std::nullopt;
    return 0;
}

// Gives one table row per visual line, or nothing as soon as one line fails, so a paragraph is
// never taken in part.
std::optional<RowPlan> plan_rows(std::span<const TextSpan> spans, const std::vector<VisualLine>& lines,
                                 const RunFacts& run, std::span<const Ruling> rulings) {
    // The distance between first and last column, one less than the number of columns.
    const std::uint32_t d = std::uint32_t{run.max_col} - run.min_col;
    std::vector<std::optional<std::size_t>> marks;
    bool any_mark = false;
    for (const auto& line : lines) {
        std::optional<std::size_t> mark;
        // Starts at 1 because position 0 holds the label, which in a narrow table could otherwise
        // pass as the mark.
        for (std::size_t k = 1; k < line.size() && !mark; ++k)
            if (is_mark(spans[line[k]], run)) mark = k;
        marks.push_back(mark);
        any_mark = any_mark || mark.has_value();
    }
    RowPlan plan;
    // A single line without a mark needs other evidence: a small drawn shape, 3 to 16 on its
    // larger side, level with the line and within the table's width. It then becomes one cell
    // across all columns.
    if (lines.size() == 1 && !marks.front()) {
        double y0 = INF, y1 = -INF;
        for (std::size_t k : lines.front()) {
            y0 = std::min(y0, spans[k].y);
            y1 = std::max(y1, spans[k].y + spans[k].height);
        }
        const bool drawn = std::any_of(rulings.begin(), rulings.end(), [&](const Ruling& r) {
            const auto e = extent_of(r);
            const double side = larger_side(e);
            return side >= 3.0 && side <= 16.0 && overlaps(e.y0, e.y1, y0, y1) &&
                   overlaps(e.x0, e.x1, run.box[0], run.box[2]);
        });
        if (!drawn) return std::nullopt;
        plan.push_back({ReclaimedCell{spans_at(spans, lines.front(), 0, lines.front().size()), run.min_col,
                                      static_cast<std::uint16_t>(d + 1)}});
    } else {
        // Lines without a mark are accepted only in company of a marked one.
        if (!any_mark) return std::nullopt;
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const auto& line = lines[l];
            std::vector<ReclaimedCell> row;
            if (const auto mark = marks[l]) {
                if (!is_boxed(spans[line[*mark]], rulings)) return std::nullopt;
                // A one-column table has no separate column for the mark.
                if (d == 0) return std::nullopt;
                // With columns 0 to 3, d is 3: the label goes to column 0, the words to columns 1
                // and 2, the mark to column 3. With two columns there is no room between, so label
                // and words share column 0.
                auto label_and_words = spans_at(spans, line, d >= 2 ? 1 : 0, line.size(), *mark);
                if (d >= 2) {
                    row.push_back({spans_at(spans, line, 0, 1), run.min_col, 1});
                    row.push_back({std::move(label_and_words), static_cast<std::uint16_t>(run.min_col + 1),
                                   static_cast<std::uint16_t>(d - 1)});
                } else {
                    row.push_back({std::move(label_and_words), run.min_col, 1});
                }
                row.push_back({{spans[line[*mark]]}, run.max_col, 1});
            } else if (d == 0) {
                row.push_back({spans_at(spans, line, 0, line.size()), run.min_col, 1});
            } else {
                // Without a mark the words take all columns after the label: for columns 0 to 3
                // they start at 1 and span 3.
                row.push_back({spans_at(spans, line, 0, 1), run.min_col, 1});
                row.push_back({spans_at(spans, line, 1, line.size()), static_cast<std::uint16_t>(run.min_col + 1),
                               static_cast<std::uint16_t>(d)});
            }
            plan.push_back(std::move(row));
        }
    }
    // A cell without text refuses the whole plan, for instance when a line in a table of three or
    // more columns has a label and a mark but no words between.
    for (const auto& row : plan)
        for (const auto& cell : row)
            if (joined_text(cell.spans).empty()) return std::nullopt;
    return plan;
}

// Words are joined by single spaces whatever white space the spans held, and blank spans add
// nothing.
std::string joined_text(std::span<const TextSpan> spans) {
    std::string out;
    for (const auto& s : spans)
        for (const auto word : chars::words(s.text)) {
            if (!out.empty()) out.push_back(' ');
            out.append(word);
        }
    return out;
}

// After each accepted paragraph the scan resumes at the block just before the grown table.
void reclaim_table_edge_rows(std::vector<Block>& blocks, std::span<const std::vector<Ruling>> rulings) {
    reclaim(blocks, rulings, false);
}

// Does the same but scans again from the first block after each accepted paragraph, which costs
// more passes over the list.
void reclaim_table_edge_rows_restarting(std::vector<Block>& blocks, std::span<const std::vector<Ruling>> rulings) {
    reclaim(blocks, rulings, true);
}

}  // namespace pdf_engine::table_row_reclaim
