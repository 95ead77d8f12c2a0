/*
 * Groups spans into lines by baseline height and finds their median font size; lines hold indices
 * into the given spans, so line_text needs the block they came from.
 */
#include "pdf_engine/text/block_lines.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <numeric>

#include "layout_chars.hpp"
#include "pdf_engine/blocks/records.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

std::vector<std::vector<std::size_t>> lines_of_spans(std::span<const TextSpan> spans) {
    std::vector<std::size_t> order(spans.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (greater_nan_last(spans[a].y, spans[b].y)) return true;
        if (greater_nan_last(spans[b].y, spans[a].y)) return false;
        return less_nan_last(spans[a].x, spans[b].x);
    });
    std::vector<std::vector<std::size_t>> lines;
    double line_y = 0.0;
    for (const auto i : order) {
        const auto& s = spans[i];
        // At size 12 a span 5 below line_y joins the line and one 6 below starts a new one; a NaN
        // y always starts its own.
        const double tolerance = s.font_size > 0.0 ? 0.5 * s.font_size : 0.000001;
        if (!lines.empty() && std::abs(line_y - s.y) < tolerance) {
            lines.back().push_back(i);
            continue;
        }
        lines.push_back({i});
        // Stays at the line's first span, so many small steps down cannot chain into one line.
        line_y = s.y;
    }
    // Spans joined at slightly different heights are still ordered by y, not x.
    for (auto& line : lines)
        std::stable_sort(line.begin(), line.end(),
                         [&](std::size_t a, std::size_t b) { return less_nan_last(spans[a].x, spans[b].x); });
    return lines;
}

double size_of_spans(std::span<const TextSpan> spans) {
    std::vector<double> sizes;
    for (const auto& s : spans) {
        // Weights each span by its character boxes, or one if it has none.
        const std::size_t n = std::max<std::size_t>(s.char_bounds.size(), 1);
        sizes.insert(sizes.end(), n, s.font_size);
    }
    if (sizes.empty()) return 0.0;
    // A plain < gives no valid sort order once a size is NaN.
    std::sort(sizes.begin(), sizes.end(), [](double a, double b) { return std::strong_order(a, b) < 0; });
    // Upper median: 10, 10, 12, 12 gives 12.
    return sizes[sizes.size() / 2];
}

std::vector<std::vector<std::size_t>> lines_of_block(const blocks::Block& block) { return lines_of_spans(block.spans); }

std::string line_text(const blocks::Block& block, std::span<const std::size_t> line) {
    TextBlock tb;
    tb.spans.reserve(line.size());
    for (const auto i : line)
        if (i < block.spans.size()) tb.spans.push_back(block.spans[i]);
    return tb.text();
}

double block_size(const blocks::Block& block) { return size_of_spans(block.spans); }

}  // namespace pdf_engine::text
