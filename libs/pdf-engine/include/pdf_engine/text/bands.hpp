// Bands of spans that share a baseline, and the column gap of a region.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "pdf_engine/text/layout.hpp"

namespace pdf_engine::text {

// Groups spans into bands (top to bottom, each left to right), splitting a
// span around a glyph drawn into one of its word gaps and merging text drawn
// twice. font_size is the median font size of the page or region.
[[nodiscard]] std::vector<TextBand> group_spans_into_bands_with_stats(std::vector<TextSpan> spans, double font_size);

// The number of bands the grouping makes of these spans (splitting and
// merging inside a band never change it), without copying them.
[[nodiscard]] std::size_t count_bands(std::span<const TextSpan> spans, double font_size);
[[nodiscard]] std::size_t count_bands(std::span<const TextSpan* const> spans, double font_size);

// The smallest gap between spans of a band that counts as a column gap:
// 10 to 40 points, 20 without evidence.
[[nodiscard]] double compute_adaptive_column_gap(std::span<const TextBand> bands);

// Whether the text on the two sides of cut_x lines up band by band: no span
// straddles the cut and no one-sided band is much wider than its side usually
// is. region_left is the smallest x of the region.
[[nodiscard]] bool columns_are_band_aligned(std::span<const TextSpan> spans, double cut_x, double region_left,
                                            double font_size);
// The same, a side's width on a band being its widest stretch of ink
// between inner gutters at least as wide as the one at cut_x: for a side
// that holds columns of its own.
[[nodiscard]] bool columns_are_band_aligned_by_inner_columns(std::span<const TextSpan> spans, double cut_x,
                                                             double region_left, double font_size);

}  // namespace pdf_engine::text
