// Heading levels without a model: short paragraphs that stand out from the
// body text (larger, bolder, in capitals, or a short line standing alone
// between paragraphs) become headings, grouped by style and indentation and
// ranked into levels 1 to 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "pdf_engine/blocks.hpp"

namespace pdf_engine::headings {

// The measures of one block the classification works from.
struct Metrics {
    // The previous block lies on the same page and `gap_above` is not negative.
    bool has_gap_above = false;
    // Previous block's y0 minus this block's y1.
    double gap_above = 0.0;
    // Dominant type size, replaced by the value of its size band.
    double size = 0.0;
    // More than half of the characters are in bold spans.
    bool bold = false;
    // No lower-case letter and more than three upper-case letters.
    bool caps = false;
    std::size_t page = 0;
    // Characters that are not white space.
    std::size_t chars = 0;
    // Text lines, at least 1.
    std::size_t lines = 1;
    double left = 0.0;
    double right = 0.0;

    bool operator==(const Metrics&) const = default;
};

// The grouping key of a candidate: its style and how many body sizes it
// starts left of its column's usual left edge (negative: right of it).
struct Cluster {
    double size = 0.0;
    bool bold = false;
    bool caps = false;
    std::int32_t outdent = 0;

    bool operator==(const Cluster&) const = default;
};

// A paragraph ending in ".", "!", "?" or ";", closing quotes and brackets
// skipped. A colon does not end a sentence here.
[[nodiscard]] bool ends_sentence(std::string_view text);

// The band values of a set of (type size, character count) pairs: sizes
// within 5 % of the band's largest so far chain into one band, whose value is
// their mean weighted by characters. Ascending.
[[nodiscard]] std::vector<double> size_bands(std::span<const std::pair<double, std::size_t>> sizes);

// Number of text lines of a span list: distinct baselines more than a quarter
// of the type size apart. 1 without spans.
[[nodiscard]] std::size_t line_count(std::span<const blocks::TextSpan> spans, double dominant_size);

// The measures of every block, in block order.
[[nodiscard]] std::vector<Metrics> metrics_of(const std::vector<blocks::Block>& blocks);

// The usual left edge of the column the block at `i` stands in: the upper
// median left edge of the blocks of its style on its page that overlap it
// horizontally, else of all blocks of its style on its page, else of all
// blocks of its style, else its own. Scans every block: the direct form.
[[nodiscard]] double column_left(std::span<const Metrics> metrics, std::size_t i);

// The same answers as `column_left`, from the blocks grouped once by
// (style, page), so that each question scans only the blocks of its own style
// on its own page. A block is always among the blocks of its own style and
// page, so the answer never comes from other pages.
class ColumnIndex {
public:
    explicit ColumnIndex(std::span<const Metrics> metrics);
    [[nodiscard]] double column_left(std::size_t i);

private:
    using Style = std::tuple<std::int64_t, bool, bool>;
    using PageStyle = std::pair<Style, std::size_t>;
    double median_of(const std::vector<std::size_t>& members) const;

    std::span<const Metrics> metrics_;
    std::map<PageStyle, std::vector<std::size_t>> by_page_;
    std::map<PageStyle, double> page_medians_;
};

// Marks the headings of a block list (changed in place) with levels 1 to 3
// and joins consecutive heading blocks of one style that continue each other.
void classify(std::vector<blocks::Block>& blocks);

}  // namespace pdf_engine::headings
