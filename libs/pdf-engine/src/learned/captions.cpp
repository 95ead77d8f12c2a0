/*
 * Builds one fixed-width row per text line by joining the line's existing row with four values on
 * nearby figures. The page function walks blocks and lines in step with their boxes and measures
 * each box against the same figure list.
 */
#include "learned/captions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "learned/support.hpp"

namespace pdf_engine::learned::captions {

std::array<double, 4> figure_proximity(const blocks::Box& l, double s, std::span<const text::Box> figures) {
    // A zero, negative or NaN size falls back to 1, so the distance is then in plain page units.
    const double m = s > 0.0 ? s : 1.0;
    if (figures.empty()) return {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0, 0.0};
    double distance = std::numeric_limits<double>::infinity();
    bool above = false, below = false, touching = false;
    for (const auto& f : figures) {
        // A NaN difference gives the other; a NaN left after both is 0.
        const double gx = nan_max(nan_max(f[0] - l[2], l[0] - f[2]), 0.0);
        const double gy = nan_max(nan_max(f[1] - l[3], l[1] - f[3]), 0.0);
        // A line from y 200 to 210 with size 10, over a figure from y 150 to 180 in the same
        // columns, has gx 0 and gy 20, so the distance is 2. Its down gap of 20 is within 30,
        // which also sets below.
        const double d = std::sqrt(gx * gx + gy * gy) / m;
        if (!std::isnan(d)) distance = std::min(distance, d);
        // Strict, so boxes that merely share a vertical edge do not overlap horizontally, though
        // they can still count as touching.
        if (nan_min(l[2], f[2]) > nan_max(l[0], f[0])) {
            const double up = f[1] - l[3];
            const double down = l[1] - f[3];
            if (up >= 0.0 && up <= 3.0 * m) above = true;
            if (down >= 0.0 && down <= 3.0 * m) below = true;
        }
        if (gx == 0.0 && gy == 0.0) touching = true;
    }
    return {distance, above ? 1.0 : 0.0, below ? 1.0 : 0.0, touching ? 1.0 : 0.0};
}

std::vector<std::vector<CaptionRow>> page_caption_rows_on_rows(
    std::span<const std::vector<heading_lines::LineRow>> rows, std::span<const BlockVectors> vectors,
    std::span<const text::Box> figures) {
    // Blocks or lines without a partner in the other list are dropped.
    const std::size_t blocks = std::min(rows.size(), vectors.size());
    std::vector<std::vector<CaptionRow>> out(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t n = std::min(rows[b].size(), vectors[b].boxes.size());
        out[b].reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            CaptionRow r;
            std::copy(rows[b][k].begin(), rows[b][k].end(), r.begin());
            const auto& [box, size] = vectors[b].boxes[k];
            const auto near = figure_proximity(box, size, figures);
            // The array starts uninitialised: the line's row must fill slots 0 to 104, and these
            // four values fill 105 to 108.
            std::copy(near.begin(), near.end(), r.begin() + 105);
            out[b].push_back(r);
        }
    }
    return out;
}

}  // namespace pdf_engine::learned::captions
