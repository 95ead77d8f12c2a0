#include "pdf_engine/tables/stub_wrap.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "pdf_engine/tables/header_rows.hpp"
#include "tables/cell_access.hpp"

namespace pdf_engine::stub_wrap {

using namespace table_cells;
namespace chars = text::chars;

namespace {

bool join_table(std::vector<Block>& blocks, std::size_t first, std::size_t end, std::vector<bool>& remove) {
    std::uint32_t rows = 0;
    for (std::size_t i = first; i < end; ++i) {
        const auto* c = cell_of(blocks[i]);
        rows = std::max(rows, std::uint32_t{c->row} + span_of(c->row_span));
    }
    if (rows < 2) return false;
    std::vector<std::optional<std::size_t>> stub(rows);
    std::vector<bool> spanned(rows, false), body(rows, false), merged(rows, false);
    for (std::size_t i = first; i < end; ++i) {
        const auto* c = cell_of(blocks[i]);
        if (c->row_span > 1 || c->col_span > 1) spanned[c->row] = true;
        if (c->col != 0 && is_filled(blocks[i])) body[c->row] = true;
        if (c->col == 0 && !stub[c->row]) stub[c->row] = i;
    }
    bool any = false;
    for (std::uint32_t r = 1; r < rows; ++r) {
        const std::uint32_t u = r - 1;
        if (spanned[u] || spanned[r] || body[u] || !body[r] || !stub[u] || !stub[r]) continue;
        Block& upper = blocks[*stub[u]];
        Block& lower = blocks[*stub[r]];
        const auto upper_text = trimmed(upper.text);
        const auto lower_text = chars::trim_start(lower.text);
        if (upper_text.empty() || lower_text.empty() || !chars::is_lowercase(chars::decode_at(lower_text, 0).c))
            continue;
        lower.text = std::string(upper_text) + " " + std::string(lower_text);
        union_into(lower.bbox, upper.bbox);
        std::vector<text::TextSpan> spans = upper.spans;
        spans.insert(spans.end(), std::make_move_iterator(lower.spans.begin()),
                     std::make_move_iterator(lower.spans.end()));
        lower.spans = std::move(spans);
        remove[*stub[u]] = true;
        merged[u] = true;
        any = true;
    }
    if (!any) return false;
    std::vector<std::uint16_t> number(rows, 0);
    std::uint32_t next = 0;
    for (std::uint32_t r = 0; r < rows; ++r)
        if (!merged[r]) number[r] = static_cast<std::uint16_t>(next++);
    for (std::size_t i = first; i < end; ++i) {
        auto* c = cell_of(blocks[i]);
        if (merged[c->row])
            remove[i] = true;
        else if (!remove[i])
            c->row = number[c->row];
    }
    return true;
}

// Appends the lower cell's text, box and spans to the upper cell.
void append_cell(Block& upper, const Block& lower) {
    const auto more = trimmed(lower.text);
    if (!more.empty()) {
        if (!trimmed(upper.text).empty()) upper.text = std::string(trimmed(upper.text)) + " ";
        upper.text.append(more);
    }
    union_into(upper.bbox, lower.bbox);
    upper.spans.insert(upper.spans.end(), lower.spans.begin(), lower.spans.end());
}

constexpr double LINE_PITCH_SHARE = 0.95;  // of the usual row-to-row distance
constexpr double NEXT_ROW_SHARE = 0.8;     // of the pitch to the line above
constexpr std::size_t MIN_PITCHES = 3;
constexpr double ALIGN_TOLERANCE = 1.5;  // points

bool join_lines_of_table(std::vector<Block>& blocks, std::size_t first, std::size_t end, std::vector<bool>& remove) {
    std::uint32_t rows = 0;
    for (std::size_t i = first; i < end; ++i) {
        const auto* c = cell_of(blocks[i]);
        rows = std::max(rows, std::uint32_t{c->row} + span_of(c->row_span));
    }
    if (rows < 2) return false;
    // Each row's cells, the rows a cell spans down into, and the top of the
    // row's highest filled cell.
    std::vector<std::vector<std::size_t>> cells(rows);
    std::vector<bool> spanned(rows, false);
    std::vector<double> top(rows, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t i = first; i < end; ++i) {
        const auto* c = cell_of(blocks[i]);
        cells[c->row].push_back(i);
        for (std::uint32_t r = c->row; r < std::uint32_t{c->row} + span_of(c->row_span); ++r)
            if (span_of(c->row_span) > 1) spanned[r] = true;
        if (is_filled(blocks[i]) && span_of(c->row_span) == 1 && !std::isnan(blocks[i].bbox[3]) &&
            !(top[c->row] >= blocks[i].bbox[3]))
            top[c->row] = blocks[i].bbox[3];
    }
    std::vector<double> pitches;
    for (std::uint32_t r = 1; r < rows; ++r) {
        const double d = top[r - 1] - top[r];
        if (std::isfinite(d) && d > 0.0) pitches.push_back(d);
    }
    if (pitches.size() < MIN_PITCHES) return false;
    std::nth_element(pitches.begin(), pitches.begin() + static_cast<std::ptrdiff_t>(pitches.size() / 2), pitches.end());
    const double usual = pitches[pitches.size() / 2];

    // The row each row's text now belongs to.
    std::vector<std::uint32_t> target(rows);
    for (std::uint32_t r = 0; r < rows; ++r) target[r] = r;
    auto above_in = [&](std::uint32_t row, const TableCell& c) -> std::optional<std::size_t> {
        for (std::size_t j : cells[row]) {
            const auto* a = cell_of(blocks[j]);
            if (a->col == c.col && span_of(a->col_span) == span_of(c.col_span)) return j;
        }
        return std::nullopt;
    };
    bool any = false;
    for (std::uint32_t r = 1; r < rows; ++r) {
        const std::uint32_t p = target[r - 1];
        if (spanned[r] || spanned[p] || cells[r].empty()) continue;
        bool fits = true, filled = false;
        std::vector<std::pair<std::size_t, std::size_t>> joins;  // (upper, lower)
        for (std::size_t i : cells[r]) {
            if (!is_filled(blocks[i])) continue;
            filled = true;
            const Block& lower = blocks[i];
            // Figures do not wrap: a row holding one is a row of its own.
            if (!has_letter(lower.text)) {
                fits = false;
                break;
            }
            const auto* c = cell_of(lower);
            const auto a = above_in(p, *c);
            // The header finder may stop at a header cell's first line.
            if (!a || !is_filled(blocks[*a]) || (c->header && !cell_of(blocks[*a])->header)) {
                fits = false;
                break;
            }
            const Block& upper = blocks[*a];
            // The upper cell's last line: its bottom plus one line height.
            const double h = lower.bbox[3] - lower.bbox[1];
            const double pitch = upper.bbox[1] + h - lower.bbox[3];
            // The lines of one cell share its alignment: their left edges, right
            // edges or centres meet.
            const auto meet = [](double a, double b) { return std::fabs(a - b) <= ALIGN_TOLERANCE; };
            const bool aligned = meet(upper.bbox[0], lower.bbox[0]) || meet(upper.bbox[2], lower.bbox[2]) ||
                                 meet(upper.bbox[0] + upper.bbox[2], lower.bbox[0] + lower.bbox[2]);
            // A line of the cell above stands nearer to it than to the row
            // below; a line set between two rows of the table at its own
            // pitch (a margin note beside it) stands nearer the next row.
            const bool nearer_below =
                r + 1 < rows && std::isfinite(top[r + 1]) && lower.bbox[3] - top[r + 1] < NEXT_ROW_SHARE * pitch;
            if (!(h > 0.0) || !(pitch >= 0.5 * h) || !(pitch < LINE_PITCH_SHARE * usual) || !aligned || nearer_below) {
                fits = false;
                break;
            }
            joins.emplace_back(*a, i);
        }
        if (!fits || !filled) continue;
        // Some column of the row above must stop at its first line.
        bool someone_stays = false;
        for (std::size_t j : cells[p]) {
            if (!is_filled(blocks[j])) continue;
            const auto* a = cell_of(blocks[j]);
            bool wrapped = false;
            for (const auto& [u, l] : joins) wrapped = wrapped || u == j;
            someone_stays = someone_stays || (!wrapped && a->col_span <= 1);
        }
        if (!someone_stays) continue;
        for (const auto& [u, l] : joins) append_cell(blocks[u], blocks[l]);
        for (std::size_t i : cells[r]) remove[i] = true;
        target[r] = p;
        any = true;
    }
    if (!any) return false;
    std::vector<std::uint16_t> number(rows, 0);
    std::uint32_t next = 0;
    for (std::uint32_t r = 0; r < rows; ++r)
        if (target[r] == r) number[r] = static_cast<std::uint16_t>(next++);
    for (std::size_t i = first; i < end; ++i)
        if (!remove[i]) cell_of(blocks[i])->row = number[cell_of(blocks[i])->row];
    return true;
}

}  // namespace

void join_wrapped_stubs(std::vector<Block>& blocks) {
    // Lines that sit closer to the row above than rows do belong to it, which
    // settles them before a label with no figures can join the row below.
    join_wrapped_lines(blocks);
    header_rows::edit_tables(blocks, [&](std::size_t first, std::size_t end, std::vector<bool>& remove) {
        return join_table(blocks, first, end, remove);
    });
}

void join_wrapped_lines(std::vector<Block>& blocks) {
    header_rows::edit_tables(blocks, [&](std::size_t first, std::size_t end, std::vector<bool>& remove) {
        return join_lines_of_table(blocks, first, end, remove);
    });
}

}  // namespace pdf_engine::stub_wrap
