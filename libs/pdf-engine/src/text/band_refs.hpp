// Bands that hold their spans by address: the cut search groups a region
// into bands many times over, and copying every span for each look costs
// more than the look itself. The grouping edits spans (a span split around
// a glyph in one of its word gaps, text drawn twice merged), so the edited
// spans live in a store beside the bands; every other span stays where the
// caller keeps it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "layout_chars.hpp"
#include "pdf_engine/text/cut_guards.hpp"
#include "pdf_engine/text/layout.hpp"

namespace pdf_engine::text {

// The spans of a band by address, read like a const std::vector<TextSpan>:
// a part of one list the grouping keeps for all its bands, as a list per
// band would cost an allocation per band and grouping.
class SpanRefs {
public:
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = TextSpan;
        using difference_type = std::ptrdiff_t;
        using pointer = const TextSpan*;
        using reference = const TextSpan&;

        iterator() = default;
        explicit iterator(const TextSpan* const* at) : at_(at) {}
        reference operator*() const { return **at_; }
        pointer operator->() const { return *at_; }
        reference operator[](difference_type n) const { return *at_[n]; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) { return iterator(at_++); }
        iterator& operator--() {
            --at_;
            return *this;
        }
        iterator operator--(int) { return iterator(at_--); }
        iterator& operator+=(difference_type n) {
            at_ += n;
            return *this;
        }
        iterator& operator-=(difference_type n) {
            at_ -= n;
            return *this;
        }
        friend iterator operator+(iterator i, difference_type n) { return i += n; }
        friend iterator operator+(difference_type n, iterator i) { return i += n; }
        friend iterator operator-(iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(iterator a, iterator b) { return a.at_ - b.at_; }
        friend bool operator==(iterator a, iterator b) { return a.at_ == b.at_; }
        friend auto operator<=>(iterator a, iterator b) { return a.at_ <=> b.at_; }

    private:
        const TextSpan* const* at_ = nullptr;
    };
    using const_iterator = iterator;

    SpanRefs() = default;
    explicit SpanRefs(std::span<const TextSpan* const> ptrs) : ptrs_(ptrs) {}

    // The addresses, held in the list of the grouping (BandRefs::refs).
    [[nodiscard]] std::span<const TextSpan* const> ptrs() const { return ptrs_; }
    [[nodiscard]] std::size_t size() const { return ptrs_.size(); }
    [[nodiscard]] bool empty() const { return ptrs_.empty(); }
    const TextSpan& operator[](std::size_t i) const { return *ptrs_[i]; }
    const TextSpan& front() const { return *ptrs_.front(); }
    const TextSpan& back() const { return *ptrs_.back(); }
    [[nodiscard]] iterator begin() const { return iterator(ptrs_.data()); }
    [[nodiscard]] iterator end() const { return iterator(ptrs_.data() + ptrs_.size()); }

private:
    std::span<const TextSpan* const> ptrs_;
};

// Spans a grouping or a cut made (split or merged ones), at addresses that
// stay put as more are added. Most groupings and cuts make none, and the
// store then holds no memory: a deque allocates as it is constructed, and
// again for the one it is moved from.
class SpanStore {
public:
    TextSpan& emplace_back(TextSpan&& s) { return store().emplace_back(std::move(s)); }
    TextSpan& emplace_back(const TextSpan& s) { return store().emplace_back(s); }
    [[nodiscard]] bool empty() const { return !spans_ || spans_->empty(); }
    [[nodiscard]] std::size_t size() const { return spans_ ? spans_->size() : 0; }
    [[nodiscard]] std::deque<TextSpan>::const_iterator begin() const { return spans().begin(); }
    [[nodiscard]] std::deque<TextSpan>::const_iterator end() const { return spans().end(); }

private:
    std::deque<TextSpan>& store() {
        if (!spans_) spans_.emplace();
        return *spans_;
    }
    [[nodiscard]] const std::deque<TextSpan>& spans() const {
        static const std::deque<TextSpan> none;
        return spans_ ? *spans_ : none;
    }
    std::optional<std::deque<TextSpan>> spans_;
};

// A band of spans by address; reads like TextBand.
struct BandRef {
    SpanRefs spans;
    double y = 0.0;
    // The highest and the lowest baseline of the spans the grouping put in
    // the band, before any was split or merged (NaN for a band of a span
    // without one): whether a line parts the band's spans.
    double top = 0.0;
    double bottom = 0.0;
};

// A span of a band that may stand in a margin column, whatever region the
// band lies in: no more than 15 % of the band's characters, with ink of the
// band on both sides of it. Whether it does depends on the region only
// through how wide it is and how far the ink beside it stands off.
struct MarginSpan {
    std::size_t span = 0;
    double extent = 0.0;
    double centre = 0.0;
    double font_size = 0.0;
    // From the nearest end left of the span to its start, and from its
    // right end to the nearest start right of it.
    double left_gap = 0.0;
    double right_gap = 0.0;
};
using MarginSpans = std::vector<MarginSpan>;

// Bands by address and the spans the grouping made. Not copied: the bands
// hold parts of `refs`, which a move keeps where they are.
struct BandRefs {
    BandRefs() = default;
    BandRefs(BandRefs&&) = default;
    BandRefs& operator=(BandRefs&&) = default;
    BandRefs(const BandRefs&) = delete;
    BandRefs& operator=(const BandRefs&) = delete;

    std::vector<BandRef> bands;
    // Every band's span addresses, band after band.
    std::vector<const TextSpan*> refs;
    // Split and merged spans.
    SpanStore made;
    // compute_adaptive_column_gap of the bands, once a look at them asked
    // for it: the looks that share the bands share it too.
    mutable std::optional<double> column_gap;
    // The grouping these bands were taken from (bands_of_pieces), kept for
    // the spans it made that they hold, and the place here of each of its
    // bands (NOT_HERE for those of other pieces).
    std::shared_ptr<const BandRefs> taken_from;
    std::vector<std::uint32_t> band_here;
    static constexpr std::uint32_t NOT_HERE = UINT32_MAX;
    // spans_by_x of the bands, once asked for.
    mutable std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> by_x;
    // The gaps column_gap_of measured, smallest first, each with its band.
    mutable std::optional<std::vector<std::pair<double, std::uint32_t>>> gaps;
    // Each band's MarginSpans, once a margin column search asked for the
    // band (null before), those of bands taken from another grouping shared
    // with it: the regions cut from a region search their bands again.
    mutable std::optional<std::vector<std::shared_ptr<const MarginSpans>>> margin_spans;
    // The margin column search's candidates here, sorted by centre, each
    // with its span's extent, and the region width's tenth and the
    // tolerance they were taken with, once a search ran: the regions cut
    // across from these bands, no wider, take theirs from these.
    struct MarginOrder {
        double narrow = 0.0;
        double tolerance = 0.0;
        std::vector<MarginCandidate> candidates;
        std::vector<double> extents;
    };
    mutable std::optional<MarginOrder> margin_order;
};

// Every span of the bands as (band, index in the band), stably sorted by x
// (NaN last), worked out once. For bands taken from a grouping that has
// them already, they are that grouping's in its order, less the other
// pieces' bands: a stable sort of part of a list orders it as the sort of
// the whole does.
[[nodiscard]] const std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans_by_x(const BandRefs& grouped);

// Works out spans_by_x and the gaps of column_gap_of while the spans of the
// bands are still where the bands hold them, before the region is cut
// across: the pieces then take theirs from these, and so on down.
void keep_orders_for_pieces(const BandRefs& grouped);

// compute_adaptive_column_gap(grouped.bands), worked out once.
[[nodiscard]] double column_gap_of(const BandRefs& grouped);

// group_spans_into_bands_with_stats over spans the caller keeps: the same
// bands, the same spans in the same order.
[[nodiscard]] BandRefs group_span_refs_into_bands(std::span<const TextSpan* const> spans, double font_size);

// The grouping's page tolerance for a font size: the font size enters the
// grouping through this value alone, so two font sizes with the same
// tolerance group the same spans into the same bands.
[[nodiscard]] double band_tolerance(double font_size);

// One region's spans grouped into bands once for the looks the XY cut takes
// at it: the vertical cut (when it splits no number off), the horizontal
// cut's grid test and the block builder group the same spans, at the page's
// or the region's median font size; where those give the same tolerance the
// bands are the same, and the later looks take those of the first.
class RegionBands {
public:
    explicit RegionBands(std::span<const TextSpan> spans) : spans_(spans) {}
    // With the spans' bands at `font_size` known already (bands_of_pieces).
    RegionBands(std::span<const TextSpan> spans, std::shared_ptr<const BandRefs> bands, double font_size)
        : spans_(spans), tolerance_(band_tolerance(font_size)), bands_(std::move(bands)) {}

    // The region's spans grouped at font_size.
    [[nodiscard]] std::shared_ptr<const BandRefs> at(double font_size);
    [[nodiscard]] std::span<const TextSpan> spans() const { return spans_; }
    // The bands grouped at font_size so far, or null.
    [[nodiscard]] std::shared_ptr<const BandRefs> grouped_at(double font_size) const {
        return bands_ && band_tolerance(font_size) == tolerance_ ? bands_ : nullptr;
    }

private:
    std::span<const TextSpan> spans_;
    double tolerance_ = 0.0;
    std::shared_ptr<const BandRefs> bands_;
};

// The bands of the pieces that lines running top down part a region into,
// taken from the region's bands `grouped` instead of grouping each piece
// anew: `piece_of` is each region span's piece (piece_indices), `first` the
// region's first span, and `pieces` the pieces' spans in the region's
// order (where the region's spans were moved to). A band that no line parts
// holds in its piece's grouping the spans it holds in the region's, and its
// place among the piece's bands is its place among the region's; a line
// that parts a band may change the bands below it, and then nothing is
// returned (the pieces are grouped on their own).
[[nodiscard]] std::optional<std::vector<std::shared_ptr<const BandRefs>>> bands_of_pieces(
    const std::shared_ptr<const BandRefs>& grouped, const TextSpan* first, std::span<const std::size_t> piece_of,
    std::span<const double> lines, std::span<const std::span<TextSpan>> pieces);

// group_spans_into_bands_with_stats(spans, font_size) from the same spans'
// bands grouped at font_size (RegionBands over `spans`): the region's spans
// are moved into the bands, the spans the grouping made copied.
[[nodiscard]] std::vector<TextBand> take_bands(const BandRefs& grouped, std::span<TextSpan> spans);

// band_based_blocks(spans, rules, font_size) with the spans already grouped
// at font_size (RegionBands over `spans`); the spans are moved into the
// blocks.
[[nodiscard]] std::vector<TextBlock> band_based_blocks(std::span<TextSpan> spans, const BandRefs& grouped,
                                                       std::span<const HorizontalRule> rules);

// A block's spans by address, in block order.
using BlockRefs = std::vector<const TextSpan*>;

// push_row with the blocks by address into `bands`: every span of an
// emitted band stands in exactly one block, so the caller may move them out.
std::size_t push_row_refs(std::span<const TextBand> bands, std::size_t index, std::vector<BlockRefs>& out);

// A vertical cut found by try_vertical_cut, its pieces by address: into the
// region's spans, the spans split at a number, and the spans the band
// grouping made. A span may stand in more than one piece (a header band's
// margin-column span).
struct CutRefs {
    std::vector<std::vector<const TextSpan*>> pieces;
    double gap = 0.0;
    // Where the cut runs: spans whose centre lies left of it went left.
    double cut_x = 0.0;
    // The right side is one line on the region's top row, the end of the
    // section's text carried into the last column: the columns beside it
    // run the region's whole height, and no horizontal gap parts them.
    bool last_column_of_one_line = false;
    SpanStore split;
    std::shared_ptr<const BandRefs> grouped;
};

// try_vertical_cut without copying the pieces. With `region` (over the same
// spans) the working list's bands are taken from it and left in it when no
// number is split off.
[[nodiscard]] std::optional<CutRefs> find_vertical_cut(std::span<const TextSpan> spans,
                                                       std::span<const HorizontalRule> rules, double median_font_size,
                                                       RegionBands* region = nullptr);

// The band forms of the region measures, on bands by address.
[[nodiscard]] double compute_adaptive_column_gap(std::span<const BandRef> bands);
[[nodiscard]] bool columns_are_band_aligned(std::span<const TextSpan* const> spans, double cut_x, double region_left,
                                            double font_size);
[[nodiscard]] bool columns_are_band_aligned_by_inner_columns(std::span<const TextSpan* const> spans, double cut_x,
                                                             double region_left, double font_size);
// The same, with the spans already grouped into these bands at font_size
// (group_span_refs_into_bands(spans, font_size)).
[[nodiscard]] bool columns_are_band_aligned(std::span<const TextSpan* const> spans, const BandRefs& grouped,
                                            double cut_x, double region_left, double font_size);
// a_margin_column of the grouping's bands, their margin spans kept with it.
[[nodiscard]] MarginColumn a_margin_column(const BandRefs& grouped, double content_width, double adaptive_gap,
                                           double minimum_gutter_width);
[[nodiscard]] bool region_is_ruled(std::span<const BandRef> bands, std::span<const std::size_t> indices,
                                   std::span<const HorizontalRule> rules);
[[nodiscard]] bool both_sides_run_on(std::span<const BandRef> bands, double cut);
[[nodiscard]] bool a_column_of_labels(std::span<const BandRef> bands, double cut, double content_left,
                                      double content_right, double minimum_gutter_width);
[[nodiscard]] bool the_cut_is_a_column_of_a_table(std::span<const BandRef> bands, const MarginSets& margin_sets,
                                                  double cut, double gutter_width);

// TextBand::right and TextBand::gap_midpoints for either kind of band.
template <class Band>
double band_right(const Band& band) {
    double r = -std::numeric_limits<double>::infinity();
    for (const auto& s : band.spans) r = layout_detail::fmax2(r, layout_detail::right_of(s));
    return r;
}

// The cell of TextBand::split_by_boundaries a span falls in: the first
// boundary right of its centre, or the last cell.
inline std::size_t boundary_cell(const TextSpan& s, std::span<const double> boundaries) {
    const double centre = (s.x + layout_detail::right_of(s)) / 2.0;
    for (std::size_t i = 0; i < boundaries.size(); ++i)
        if (centre < boundaries[i]) return i;
    return boundaries.size();
}

// A span's left end and right_of, the keys of the gap scans.
struct SpanExtent {
    double x;
    double right;
};

// The extents of a band's spans, stably sorted by x (NaN last).
template <class Band>
void extents_by_x(const Band& band, std::vector<SpanExtent>& out) {
    out.clear();
    out.reserve(band.spans.size());
    for (const auto& s : band.spans) out.push_back({s.x, layout_detail::right_of(s)});
    layout_detail::sort_stable(out.begin(), out.end(), [](const SpanExtent& a, const SpanExtent& b) {
        return layout_detail::less_nan_last(a.x, b.x);
    });
}

// Hands `gap(running, x)` each span after the first of a band, left to
// right: its left end and the furthest right end of the spans before it. A
// band in x order already (as the grouping leaves it) is read as it stands;
// another through its extents sorted into `sorted`.
template <class Band, class Gap>
void for_each_band_gap(const Band& band, std::vector<SpanExtent>& sorted, Gap gap) {
    using namespace layout_detail;
    if (band.spans.size() < 2) return;
    bool in_order = true;
    for (std::size_t i = 1; i < band.spans.size() && in_order; ++i)
        in_order = !less_nan_last(band.spans[i].x, band.spans[i - 1].x);
    if (in_order) {
        double running = right_of(band.spans[0]);
        for (std::size_t i = 1; i < band.spans.size(); ++i) {
            const auto& s = band.spans[i];
            gap(running, s.x);
            running = fmax2(running, right_of(s));
        }
        return;
    }
    extents_by_x(band, sorted);
    double running = sorted[0].right;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        gap(running, sorted[i].x);
        running = fmax2(running, sorted[i].right);
    }
}

template <class Band>
std::vector<double> band_gap_midpoints(const Band& band, double min_gap) {
    std::vector<double> out;
    std::vector<SpanExtent> sorted;
    for_each_band_gap(band, sorted, [&](double running, double x) {
        if (x - running >= min_gap) out.push_back((running + x) / 2.0);
    });
    return out;
}

}  // namespace pdf_engine::text
