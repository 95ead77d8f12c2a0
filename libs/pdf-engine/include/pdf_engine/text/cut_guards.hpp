// Detectors the vertical cut consults before it accepts a gutter: margin
// columns of line numbers, ruled regions, running prose, columns of labels
// and columns of a table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "pdf_engine/text/layout.hpp"

namespace pdf_engine::text {

// The indices of a band's spans that belong to a margin column. A page set
// word by word can put most of its spans into one such column, so a set is
// a bitmap over the band's positions: a hash node per member cost more than
// the column search itself.
class SpanIndexSet {
public:
    SpanIndexSet() = default;
    SpanIndexSet(std::initializer_list<std::size_t> indices) {
        for (const std::size_t i : indices) insert(i);
    }

    void insert(std::size_t i) {
        // Members come in any order: the bitmap grows by doubling, a word of
        // 64 spans at a time (a search asks of every span of every band
        // whether it is a member, so the test is one load and a mask).
        const std::size_t word = i / 64;
        if (word >= words_.size()) words_.resize(std::max(word + 1, 2 * words_.size()), 0);
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (!(words_[word] & bit)) {
            words_[word] |= bit;
            ++count_;
        }
    }
    [[nodiscard]] bool contains(std::size_t i) const {
        const std::size_t word = i / 64;
        return word < words_.size() && (words_[word] >> (i % 64) & 1) != 0;
    }
    [[nodiscard]] bool empty() const { return count_ == 0; }
    [[nodiscard]] std::size_t size() const { return count_; }
    void clear() {
        words_.clear();
        count_ = 0;
    }

private:
    std::vector<std::uint64_t> words_;
    std::size_t count_ = 0;
};

// One set of span indices per band.
using MarginSets = std::vector<SpanIndexSet>;

struct MarginCandidate {
    std::size_t band = 0;
    std::size_t span = 0;
    double centre = 0.0;
};

struct MarginColumn {
    MarginSets sets;
    // The margin column consists of numbers only.
    bool line_numbers = false;
};

// A column of small, isolated spans (typically line numbers) standing apart
// from the text; bands need at least 3 entries to be worth asking.
[[nodiscard]] MarginColumn a_margin_column(std::span<const TextBand> bands, double content_width, double adaptive_gap,
                                           double minimum_gutter_width);

// Whether a cluster of margin spans numbers the lines downwards in steps
// that share a divisor of at least 2 (5, 10, 15).
[[nodiscard]] bool counts_the_lines(std::span<const MarginCandidate> cluster, std::span<const TextBand> bands);

// Whether most line gaps of the listed bands carry a drawn rule across the
// region.
[[nodiscard]] bool region_is_ruled(std::span<const TextBand> bands, std::span<const std::size_t> indices,
                                   std::span<const HorizontalRule> rules);

// Whether both sides of the cut hold running prose (a median of more than 30
// letters per line).
[[nodiscard]] bool both_sides_run_on(std::span<const TextBand> bands, double cut);

// Whether the cut would split a column of labels from the blocks they stand
// beside.
[[nodiscard]] bool a_column_of_labels(std::span<const TextBand> bands, double cut, double content_left,
                                      double content_right, double minimum_gutter_width);

struct SideProfile {
    std::size_t spanned = 0;
    std::size_t gapped = 0;
    // Gapped bands whose every piece between the gaps is a line of running
    // text: columns of prose of the side's own, not a table's cells.
    std::size_t gapped_prose = 0;
    double fill = 0.0;
};

// How the bands fill one side of a cut.
[[nodiscard]] std::optional<SideProfile> one_side_of_a_cut(std::span<const TextBand> bands, bool left,
                                                           const MarginSets& margin_sets, double cut, double side_width,
                                                           double gutter_width);

// Whether the cut falls between columns of a table.
[[nodiscard]] bool the_cut_is_a_column_of_a_table(std::span<const TextBand> bands, const MarginSets& margin_sets,
                                                  double cut, double gutter_width);

}  // namespace pdf_engine::text
