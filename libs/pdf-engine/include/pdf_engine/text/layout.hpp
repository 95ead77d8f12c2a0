// The value types page segmentation passes around (bands, page statistics,
// ink runs, raw lines) and the few operations that belong to them.
//
// Coordinates are page space in points with y growing upwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pdf_engine/text/span.hpp"

namespace pdf_engine::text {

// A horizontal band of spans that share a baseline.
struct TextBand {
    // Sorted by x once band grouping has finished.
    std::vector<TextSpan> spans;
    // Running mean of the members' baselines.
    double y = 0.0;

    // Largest right edge of the spans; negative infinity without spans.
    [[nodiscard]] double right() const;
    // Midpoints of the gaps of at least min_gap between the spans, left to
    // right; a span hidden under a longer earlier one opens no gap.
    [[nodiscard]] std::vector<double> gap_midpoints(double min_gap) const;
    // The spans sorted into boundaries.size() + 1 cells by their centres,
    // each cell sorted by x; empty cells included.
    [[nodiscard]] std::vector<std::vector<TextSpan>> split_by_boundaries(std::span<const double> boundaries) const;
    // The band as one block, its spans sorted by x.
    [[nodiscard]] TextBlock row_block() const;
};

// Largest right edge over a list of bands (negative infinity for none).
[[nodiscard]] double bands_right(std::span<const TextBand> bands);

// Statistics of the spans of a page or region.
struct PageStats {
    double median_font_size = 12.0;
    double median_char_width = 6.0;
    // Typical distance between neighbouring baselines; 0 with fewer than two.
    double line_pitch = 0.0;

    [[nodiscard]] static PageStats from_spans(std::span<const TextSpan> spans);

    bool operator==(const PageStats&) const = default;
};

// A run of inked text inside one band.
struct InkRun {
    std::string text;
    double left = 0.0;
    double right = 0.0;
    std::size_t ink = 0;
    bool bullet = false;
};

// Runs of a band's spans that stand less than join_gap apart; blank spans and
// dot leaders are left out.
[[nodiscard]] std::vector<InkRun> ink_runs(const TextBand& band, double join_gap);

// The device's tag of a span.
using SpanTag = std::array<std::uint32_t, 2>;

// One line of the raw (unsegmented) block builder.
struct RawLine {
    std::vector<TextSpan> spans;
    SpanTag first_tag{};
    SpanTag last_tag{};
    double x0 = 0.0;
    double x1 = 0.0;
    double y0 = 0.0;
    double y1 = 0.0;
    double font_size = 0.0;
    // 0 right, 1 up, 2 left, 3 down.
    std::uint8_t direction = 0;
};

// Horizontal rules in the frame of a turned page: unchanged upright, mirrored
// through the origin for a half turn, none for a quarter turn either way.
[[nodiscard]] std::vector<HorizontalRule> rules_in_frame(PageTurn turn, std::span<const HorizontalRule> rules);

}  // namespace pdf_engine::text
