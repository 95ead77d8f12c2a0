// The small, pure questions the paragraph builder asks of measured lines:
// leading, column bodies and stacks, tabular lines, wrapping, sentence ends,
// lone list glyphs and the narrow-column join. Sizes scale every threshold;
// y grows upwards, so a lower line has a smaller baseline.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/blocks/line_metrics.hpp"
#include "pdf_engine/text/span.hpp"

namespace pdf_engine::blocks {

// Half-open interval [first, end) of line indices.
struct LineRange {
    std::size_t first = 0;
    std::size_t end = 0;
    bool operator==(const LineRange&) const = default;
};

// Upper median of the baseline steps between consecutive lines of the
// paragraph (line indices into metrics, in order); the default for fewer than
// two lines.
[[nodiscard]] double leading_of(std::span<const LineMetrics> metrics, std::span<const std::size_t> paragraph,
                                double default_leading);

// Upper median of the plausible baseline steps of one column run (0 < step <
// 4 × the largest size); without any, the default when positive, else
// 1.16 × the largest size.
[[nodiscard]] double run_leading(std::span<const LineMetrics> run, double default_leading);

struct ColumnBody {
    bool bold = false;
    double size = 0.0;
    bool operator==(const ColumnBody&) const = default;
};
// The body weight and type size of a column stack, weighted by visible
// characters.
[[nodiscard]] ColumnBody column_body(std::span<const LineMetrics> stack);

// Consecutive ranges that stand one under the other in one column (close
// below, overlapping by half the narrower width) joined into stacks.
[[nodiscard]] std::vector<LineRange> column_stacks(std::span<const LineMetrics> metrics,
                                                   std::span<const LineRange> ranges);

// A line is tabular when one of its wide gaps overlaps a wide gap of the line
// before or after it. Overwrites every line's `tabular`.
void mark_tabular(std::span<LineMetrics> metrics);

// Whether the previous line ended only because the current line's first word
// (and a space) did not fit before the measure.
[[nodiscard]] bool wrapped_before(const LineMetrics& previous, const LineMetrics& current, double measure_right);

// Ends, closing quotes and brackets aside, in . ! or ?.
[[nodiscard]] bool ends_terminally(std::string_view text);
// The first letter is lowercase.
[[nodiscard]] bool opens_lowercase(std::string_view text);
// Ends in , - : ; – — or in one of the words and, the, or, of, to.
[[nodiscard]] bool runs_on(std::string_view text);

// The one list glyph (bullet, dash, check mark, ...) the spans hold between
// them, white space aside; none when they hold anything else or more.
[[nodiscard]] std::optional<char32_t> lone_marker_glyph(std::span<const pdf_engine::text::TextSpan> spans);

// Whether a single line under a single line of a narrow column continues it.
[[nodiscard]] bool narrow_column_pair_joins(const JoinLine& previous, bool first_is_item, const JoinLine& current,
                                            std::span<const pdf_engine::text::HorizontalRule> rules, double pitch,
                                            double measure_right);

// The folds the walk uses to judge continuation: the smallest `start` of the
// given lines (positive infinity for none) ...
[[nodiscard]] double continues_start(std::span<const LineMetrics> metrics, std::span<const std::size_t> lines);
// ... and the largest `right` of the given lines and the current line's
// right edge.
[[nodiscard]] double continues_right(std::span<const LineMetrics> metrics, std::span<const std::size_t> lines,
                                     double current_right);

// The line's left edge followed by the right end of each wide gap.
[[nodiscard]] std::vector<double> cell_starts(const LineMetrics& line);

}  // namespace pdf_engine::blocks
