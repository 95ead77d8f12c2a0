/*
 * Joins spans of turned text that continue each other along one baseline into single spans. Turned
 * spans are grouped into baselines by direction, offset and style, sorted along them, and cut into
 * pieces at wide gaps or intervening text. Only pieces marked by their gaps or starting height are
 * merged. All stages refer to spans by index, so the input vector must stay intact until the final
 * loop moves its elements out. Other spans pass through unchanged and in their input order.
 */
#include "pdf_engine/text/rotated_runs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "text/total_order.hpp"

namespace pdf_engine::text {
namespace {

constexpr double SMALLEST_NORMAL = std::numeric_limits<double>::min();

// Position along direction d and signed distance across it. For d = (0, 1), along is y and offset
// is -x, so spans stacked up the page share an offset.
double along(const TextSpan& s, Vec2 d) { return s.x * d[0] + s.y * d[1]; }
double offset(const TextSpan& s, Vec2 d) { return s.y * d[0] - s.x * d[1]; }
// A height of 40 allows 12 units across the baseline; small text still gets 5.
double tolerance(const TextSpan& s) { return std::fmax(0.3 * s.height, 5.0); }
// Keeps the size used in gap limits above zero, even for a zero or NaN font size.
double size_floor(const TextSpan& s) { return std::fmax(s.font_size, SMALLEST_NORMAL); }

// Takes the later of two ends: start plus width, or the last character box's corner projected on d
// plus its x extent. With d = (0, 1), y 100 and width 30 the first is 130; a last box of {50, 126,
// 56, 136} gives 132, which wins.
double end_of(const TextSpan& s, Vec2 d) {
    const double by_width = along(s, d) + s.width;
    if (s.char_bounds.empty()) return by_width;
    const Box& b = s.char_bounds.back();
    return std::fmax(by_width, (b[2] - b[0]) + (b[0] * d[0] + b[1] * d[1]));
}

// Font size is not compared, so spans of different sizes can share a baseline.
bool same_style(const TextSpan& a, const TextSpan& b) {
    return a.font_name == b.font_name && a.is_bold == b.is_bold && a.is_italic == b.is_italic && a.color == b.color;
}

// Direction and offset are those of the span that opened the baseline and do not move as members
// join, so tolerances cannot add up to a drift. Members start in input order and are later sorted
// by position.
struct Baseline {
    std::vector<std::size_t> members;
    Vec2 direction;
    double offset;
};

struct Piece {
    std::size_t baseline;
    std::vector<std::size_t> members;  // sorted by position along the baseline
};

// Expects a non-empty run of indexes ordered along the baseline, since text and per-character
// lists are joined in that order. The source spans are only read.
TextSpan merge_run(const std::vector<TextSpan>& spans, const std::vector<std::size_t>& run) {
    const TextSpan& first = spans[run.front()];
    TextSpan merged = first;  // style, transform, metrics and device bytes of the first member
    std::vector<TextSpan> copies;
    copies.reserve(run.size());
    for (std::size_t k : run) copies.push_back(spans[k]);
    merged.text = TextBlock::visual_text_with(copies, false);

    double x = std::numeric_limits<double>::infinity();
    double y = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    double height = 0.0;
    double font_size = 0.0;
    bool estimated = false;
    bool keep = false;
    bool any_advance = false;
    bool any_outline = false;
    // The copy of the first span already holds its own entries, which the loop below appends
    // again; without clearing they would appear twice.
    merged.char_bounds.clear();
    merged.ink_bounds.clear();
    merged.advances.clear();
    merged.bounds_sources.clear();
    for (std::size_t k : run) {
        const TextSpan& s = spans[k];
        x = std::fmin(x, s.x);
        y = std::fmin(y, s.y);
        right = std::fmax(right, s.x + s.width);
        height = std::fmax(height, s.height);
        font_size = std::fmax(font_size, s.font_size);
        // One estimated width is enough to make the merged width an estimate.
        estimated = estimated || s.width_source == WidthSource::Estimate;
        keep = keep || s.ocr_layer;
        for (BoundsSource b : s.bounds_sources) {
            any_advance = any_advance || b == BoundsSource::Advance;
            any_outline = any_outline || b == BoundsSource::Outline;
        }
        merged.char_bounds.insert(merged.char_bounds.end(), s.char_bounds.begin(), s.char_bounds.end());
        merged.ink_bounds.insert(merged.ink_bounds.end(), s.ink_bounds.begin(), s.ink_bounds.end());
        merged.advances.insert(merged.advances.end(), s.advances.begin(), s.advances.end());
        merged.bounds_sources.insert(merged.bounds_sources.end(), s.bounds_sources.begin(), s.bounds_sources.end());
    }
    merged.x = x;
    merged.y = y;
    merged.width = std::fmax(right - x, 0.0);
    merged.height = height;
    merged.font_size = font_size;
    merged.width_source = estimated ? WidthSource::Estimate : WidthSource::Metric;
    merged.ocr_layer = keep;
    // A single Advance entry outranks any number of Outline entries; Unmeasured remains when the
    // members list neither.
    merged.bounds_source = any_advance   ? BoundsSource::Advance
                           : any_outline ? BoundsSource::Outline
                                         : BoundsSource::Unmeasured;
    // Describes what follows the run, so it comes from the last member, not the first.
    merged.style_break_after = spans[run.back()].style_break_after;
    return merged;
}

}  // namespace

// Returns the input unchanged when no span is turned or no piece is marked. A merged span takes
// the place of its member with the lowest input index.
std::vector<TextSpan> merge_rotated_runs(std::vector<TextSpan> spans) {
    const std::size_t n = spans.size();
    std::vector<Vec2> dirs(n);
    std::vector<bool> turned(n);
    bool any_turned = false;
    for (std::size_t i = 0; i < n; ++i) {
        dirs[i] = baseline_direction(spans[i]);
        turned[i] = is_turned_direction(dirs[i]);
        any_turned = any_turned || turned[i];
    }
    if (!any_turned) return spans;

    // Baselines: turned spans of one style on one line.
    std::vector<Baseline> baselines;
    // Stays empty for spans that are not turned.
    std::vector<std::optional<std::size_t>> baseline_of(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!turned[i]) continue;
        const double o = offset(spans[i], dirs[i]);
        const double tol = tolerance(spans[i]);
        std::size_t b = 0;
        // The first matching baseline wins, so the result depends on input order. If none matches,
        // b equals the size and becomes the index of the one opened below, which gets its first
        // member at once; members.front() is therefore valid for later spans.
        for (; b < baselines.size(); ++b) {
            const Baseline& B = baselines[b];
            if (within_angle(B.direction, dirs[i], SAME_DIRECTION) && std::abs(B.offset - o) <= tol &&
                same_style(spans[B.members.front()], spans[i]))
                break;
        }
        if (b == baselines.size()) baselines.push_back({{}, dirs[i], o});
        baselines[b].members.push_back(i);
        baseline_of[i] = b;
    }

    // Pieces: a baseline breaks where the gap is wider than two font sizes
    // or another turned span stands in it.
    std::vector<Piece> pieces;
    for (std::size_t b = 0; b < baselines.size(); ++b) {
        Baseline& B = baselines[b];
        const Vec2 d = B.direction;
        // Spans at equal positions keep their input order, and NaN positions go last so that the
        // sort has a consistent order.
        std::stable_sort(B.members.begin(), B.members.end(), [&](std::size_t p, std::size_t q) {
            return less_nan_last(along(spans[p], d), along(spans[q], d));
        });
        // Looks for a turned span of another baseline, such as one in a different style, that runs
        // the same way, starts strictly inside the gap and lies close enough across it.
        const auto intruder = [&](double from, double to) {
            for (std::size_t j = 0; j < n; ++j) {
                if (!turned[j] || baseline_of[j] == b) continue;
                if (!within_angle(d, dirs[j], SAME_DIRECTION)) continue;
                const double a = along(spans[j], d);
                if (a > from && a < to && std::abs(offset(spans[j], d) - B.offset) <= tolerance(spans[j])) return true;
            }
            return false;
        };
        pieces.push_back({b, {B.members.front()}});
        for (std::size_t k = 1; k < B.members.size(); ++k) {
            const TextSpan& p = spans[B.members[k - 1]];
            const TextSpan& q = spans[B.members[k]];
            const double end_p = end_of(p, d);
            const double start_q = along(q, d);
            bool split = false;
            // Touching or overlapping neighbours stay together. NaN positions enter this branch
            // but do not split either, as the comparisons that follow are false for them.
            if (!(start_q <= end_p)) {
                const double gap = start_q - end_p;
                // At size 10 a gap of 21 always splits, while one of 15 splits only if an intruder
                // stands in it.
                split = gap > 2.0 * size_floor(p) || intruder(end_p, start_q);
            }
            if (split) pieces.push_back({b, {}});
            pieces.back().members.push_back(B.members[k]);
        }
    }

    // Needs k of at least 1; the result is negative when the two members overlap.
    const auto gap_between = [&](const Piece& piece, std::size_t k) {
        const Vec2 d = baselines[piece.baseline].direction;
        return along(spans[piece.members[k]], d) - end_of(spans[piece.members[k - 1]], d);
    };

    // Seats and marks: a piece is worth merging when it holds a gap of one
    // to two font sizes, or when it begins at the height of an earlier piece
    // (lines of one rotated table heading).
    struct Seat {
        double start_y;
        double size;
    };
    std::vector<Seat> seats;
    for (const Piece& piece : pieces) {
        double size = 0.0;
        for (std::size_t k : piece.members) size = std::fmax(size, spans[k].font_size);
        // Takes the y of the first member along the baseline and the largest font size in the
        // piece.
        seats.push_back({spans[piece.members.front()].y, size});
    }
    std::vector<bool> marked(pieces.size(), false);
    bool any_marked = false;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        for (std::size_t k = 1; k < pieces[p].members.size() && !marked[p]; ++k) {
            const double floor = size_floor(spans[pieces[p].members[k - 1]]);
            const double gap = gap_between(pieces[p], k);
            // At size 10 a gap of 15 or 20 marks the piece, one of 8 does not, so pieces with only
            // narrow gaps need the height test below.
            marked[p] = floor < gap && gap <= 2.0 * floor;
        }
        // Compares with earlier pieces only, so the first of several at one height is not marked
        // by this test. With size 10, starts at y 200 and 204 differ by 4, within the limit of 5,
        // and mark the later piece.
        for (std::size_t e = 0; e < p && !marked[p]; ++e)
            marked[p] = std::abs(seats[p].start_y - seats[e].start_y) <= 0.5 * std::fmax(seats[p].size, seats[e].size);
        any_marked = any_marked || marked[p];
    }
    if (!any_marked) return spans;

    // Runs and merging.
    std::vector<std::optional<TextSpan>> replacement(n);
    std::vector<bool> dropped(n, false);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        if (!marked[p]) continue;
        const Piece& piece = pieces[p];
        std::vector<std::vector<std::size_t>> runs{{piece.members.front()}};
        for (std::size_t k = 1; k < piece.members.size(); ++k) {
            if (gap_between(piece, k) > 2.0 * size_floor(spans[piece.members[k - 1]])) runs.emplace_back();
            runs.back().push_back(piece.members[k]);
        }
        for (const auto& run : runs) {
            // A lone span has nothing to join and keeps its original data.
            if (run.size() < 2) continue;
            // Members are in baseline order, not input order: for a run of 7, 3, 5 the merged span
            // goes to slot 3, and 5 and 7 are dropped.
            const std::size_t lowest = *std::min_element(run.begin(), run.end());
            replacement[lowest] = merge_run(spans, run);
            for (std::size_t k : run)
                if (k != lowest) dropped[k] = true;
        }
    }

    std::vector<TextSpan> out;
    out.reserve(n);
    // Spans can be moved from here on because every merge has already copied what it needs.
    for (std::size_t i = 0; i < n; ++i) {
        if (dropped[i]) continue;
        out.push_back(replacement[i] ? std::move(*replacement[i]) : std::move(spans[i]));
    }
    return out;
}

}  // namespace pdf_engine::text
