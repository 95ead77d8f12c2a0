/*
 * Splits a table row whose filled cells each hold the same number of text lines into one row per
 * line. A first pass gives each row a split count and turns the counts into a plan of new row
 * numbers. A second pass builds a new block list from that plan, cutting cells by baseline, and
 * then puts each changed table back into row and column order. Both passes group spans with the
 * same baseline function, so counts and pieces agree. Without a split the block list is left
 * untouched.
 */
#include "pdf_engine/tables/split_merged_rows.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <unordered_map>

#include "pdf_engine/tables/header_rows.hpp"
#include "tables/cell_access.hpp"

namespace pdf_engine::split_merged_rows {

using namespace table_cells;
namespace chars = text::chars;

// The groups run from the top of the page down, with y growing upward, and hold indices into
// `spans`. Blank spans belong to no group, so wholly blank input gives an empty result.
std::vector<std::vector<std::size_t>> baselines(std::span<const text::TextSpan> spans) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < spans.size(); ++i)
        if (!trimmed(spans[i].text).empty()) order.push_back(i);
    // The total order gives a NaN y a fixed place, where a plain comparison would break what the
    // sort requires.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::strong_order(spans[a].y, spans[b].y) == std::strong_ordering::greater;
    });
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i : order) {
        const auto& s = spans[i];
        // A NaN height would get through both std::max calls and leave the tolerance at 1.0
        // whatever the font size.
        const double height = std::isnan(s.height) ? s.font_size : s.height;
        const double tolerance = std::max(1.0, 0.5 * std::max(height, s.font_size));
        // The distance is taken to the group's first span, so a line cannot drift downward span by
        // span. With height and font size 10 the tolerance is 5: y 700 and 696 share a line, while
        // 692 starts a new one although it is only 4 below 696.
        if (!groups.empty() && std::fabs(spans[groups.back().front()].y - s.y) <= tolerance)
            groups.back().push_back(i);
        else
            groups.push_back({i});
    }
    // Within a line the spans go back to their input order, which is the order a piece's text is
    // joined in.
    for (auto& g : groups) std::sort(g.begin(), g.end());
    return groups;
}

namespace {

// At least one digit is needed, and beside digits only white space, brackets, dashes, separators,
// percent and currency signs may stand: "(1,234) 5%" passes, "-" and "12 kg" do not.
bool is_numeric_cell(std::string_view text) {
    if (text.empty()) return false;
    bool digit = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto d = chars::decode_at(text, i);
        i += d.len;
        const char32_t c = d.c;
        if (c >= U'0' && c <= U'9') {
            digit = true;
            continue;
        }
        if (chars::is_whitespace(c)) continue;
        switch (c) {
            case U'$':
            case U'%':
            case U'(':
            case U')':
            case U',':
            case U'-':
            case U'.':
            case U'\u00A3':
            case U'\u00A5':
            case U'\u20AC':
            case U'\u2013':
            case U'\u2014':
                continue;
            default:
                return false;
        }
    }
    return digit;
}

// Split count of row r (1 when it is not split).
std::uint32_t split_count(std::span<const Block> blocks, std::size_t first, std::size_t end, std::uint16_t r) {
    bool numeric = false;
    std::vector<std::size_t> counts;
    for (std::size_t i = first; i < end; ++i) {
        const auto* c = cell_of(blocks[i]);
        if (!c || c->row != r) continue;
        // A single spanning or header cell keeps the whole row as it is.
        if (c->row_span > 1 || c->col_span > 1 || c->header) return 1;
        numeric |= is_numeric_cell(blocks[i].text);
        if (is_filled(blocks[i])) counts.push_back(baselines(blocks[i].spans).size());
    }
    // Two filled cells at least must agree on the count, and one cell of the row must be numeric.
    // With a numeric cell present, counts {3, 3} give 3, while {3, 2} or a lone {3} give 1.
    if (!numeric || counts.size() < 2 || counts.front() < 2) return 1;
    if (!std::all_of(counts.begin(), counts.end(), [&](std::size_t n) { return n == counts.front(); })) return 1;
    // The cap keeps the cast, and the caller's sum with the row total, from wrapping.
    return static_cast<std::uint32_t>(std::min<std::size_t>(counts.front(), MAX_ROW + 1));
}

// Copies the cell so that its column and page carry over, then replaces spans, text, box and row
// by those of one baseline group.
Block piece_of(const Block& cell, const std::vector<std::size_t>& group, std::uint16_t row) {
    Block b = cell;
    b.spans.clear();
    std::string joined;
    // The box starts inside out, so the first span sets all four sides.
    text::Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (std::size_t i : group) {
        const auto& s = cell.spans[i];
        b.spans.push_back(s);
        if (!joined.empty()) joined.push_back(' ');
        joined.append(trimmed(s.text));
        box[0] = std::min(box[0], s.x);
        box[1] = std::min(box[1], s.y);
        box[2] = std::max(box[2], s.x + s.width);
        box[3] = std::max(box[3], s.y + s.height);
    }
    b.text.clear();
    for (const auto word : chars::words(joined)) {
        if (!b.text.empty()) b.text.push_back(' ');
        b.text.append(word);
    }
    b.bbox = box;
    cell_of(b)->row = row;
    return b;
}

}  // namespace

void split_merged_rows(std::vector<Block>& blocks) {
    const auto tables = header_rows::tables_in(blocks);
    // Block index -> (first new row of its row, split count of its row).
    std::unordered_map<std::size_t, std::pair<std::uint16_t, std::uint32_t>> plan;
    for (const auto& [first, end] : tables) {
        std::uint32_t rows = 0;
        for (std::size_t i = first; i < end; ++i)
            if (const auto* c = cell_of(blocks[i])) rows = std::max(rows, std::uint32_t{c->row} + 1);
        std::vector<std::uint32_t> counts(rows, 1);
        // Rows once every accepted split is made; a split that would push the
        // last row past 65,535 is left out.
        std::uint32_t total = rows;
        bool any = false;
        for (std::uint32_t r = 0; r < rows; ++r) {
            const auto n = split_count(blocks, first, end, static_cast<std::uint16_t>(r));
            if (n < 2 || total + (n - 1) > MAX_ROW + 1) continue;
            counts[r] = n;
            total += n - 1;
            any = true;
        }
        // A table without an accepted split stays out of the plan, and its blocks later move over
        // with their rows unchanged.
        if (!any) continue;
        std::vector<std::uint32_t> first_new(rows, 0);
        // Running sum of the counts above: counts {1, 3, 1} give first_new {0, 1, 4}, so the row
        // after the split one moves from 2 to 4.
        for (std::uint32_t r = 1; r < rows; ++r) first_new[r] = first_new[r - 1] + counts[r - 1];
        for (std::size_t i = first; i < end; ++i)
            if (const auto* c = cell_of(blocks[i]))
                plan[i] = {static_cast<std::uint16_t>(first_new[c->row]), counts[c->row]};
    }
    if (plan.empty()) return;

    std::vector<Block> out;
    out.reserve(blocks.size());
    // Maps an old block index to its place in `out`. The extra last entry serves a table that ends
    // with the list.
    std::vector<std::size_t> new_start(blocks.size() + 1, 0);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        new_start[i] = out.size();
        const auto it = plan.find(i);
        if (it == plan.end()) {
            out.push_back(std::move(blocks[i]));
            continue;
        }
        const auto [row0, count] = it->second;
        auto groups = count > 1 ? baselines(blocks[i].spans) : std::vector<std::vector<std::size_t>>{};
        // A cell without a second line, such as an empty one in a split row, stays whole and takes
        // the first of the new rows.
        if (groups.size() < 2) {
            cell_of(blocks[i])->row = row0;
            out.push_back(std::move(blocks[i]));
            continue;
        }
        // A cell never holds more pieces than its row was split into.
        for (std::size_t j = 0; j < groups.size(); ++j) {
            const auto row = static_cast<std::uint16_t>(row0 + std::min<std::size_t>(j, count - 1));
            out.push_back(piece_of(blocks[i], groups[j], row));
        }
    }
    new_start[blocks.size()] = out.size();
    for (const auto& [first, end] : tables) {
        if (!plan.contains(first)) continue;
        auto from = out.begin() + static_cast<std::ptrdiff_t>(new_start[first]);
        auto to = out.begin() + static_cast<std::ptrdiff_t>(new_start[end]);
        // The pieces of one cell were written one after another, so a split row reads column by
        // column until this sort restores row by row order.
        std::stable_sort(from, to, [](const Block& a, const Block& b) {
            const auto* ca = cell_of(a);
            const auto* cb = cell_of(b);
            return std::pair{ca->row, ca->col} < std::pair{cb->row, cb->col};
        });
    }
    blocks = std::move(out);
    // The pieces of a split cell would share its reading index; the list
    // grew, so every block takes its position.
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i].reading_index = i;
}

}  // namespace pdf_engine::split_merged_rows
