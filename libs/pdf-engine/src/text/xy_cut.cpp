#include "pdf_engine/text/xy_cut.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>
#include <utility>

#include "band_refs.hpp"
#include "layout_chars.hpp"
#include "pdf_engine/text/band_blocks.hpp"
#include "pdf_engine/text/bands.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

namespace {

// Cuts are tried at depths 0 to MAX_XY_CUT_DEPTH only.
constexpr std::size_t MAX_XY_CUT_DEPTH = 11;

struct XyInterval {
    double start;
    double end;
};

// Rounds to one decimal, halves away from zero.
double round1(double v) { return std::round(v * 10.0) / 10.0; }

// A span's baseline and left end.
struct Keyed {
    double y;
    double x;
};

// The most frequent spacing between left-aligned neighbouring lines; 0
// unless it occurs at least twice. `order` holds the region's spans by
// baseline, top down: a line is a run of baselines within a tolerance of
// its first, and its left end the smallest x, so how equal baselines are
// ordered among themselves does not matter.
double leading_of_a_region(std::span<const Keyed> order, double m) {
    struct Line {
        double y;
        double left;
    };
    std::vector<Line> lines;
    // A line per baseline at most: the list grows without moving.
    lines.reserve(order.size());
    const double tol = fmax2(0.3 * m, 5.0);
    for (const auto& s : order) {
        if (lines.empty() || std::abs(lines.back().y - s.y) > tol)
            lines.push_back({s.y, s.x});
        else
            lines.back().left = fmin2(lines.back().left, s.x);
    }
    // A line's neighbour is the next line of its own column: lines that
    // start far off to the side (ten type sizes or more: a line of the next
    // column, set on its own baselines) are passed over, so that columns
    // whose lines do not share baselines still show their spacing.
    std::vector<double> spacings;
    spacings.reserve(lines.size());
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::size_t above = i - 1;
        while (above > 0 && !(std::abs(lines[above].left - lines[i].left) < 10.0 * m)) --above;
        if (!(std::abs(lines[above].left - lines[i].left) <= 0.5 * m)) continue;
        const double d = std::abs(lines[above].y - lines[i].y);
        if (0.8 * m <= d && d <= 3.0 * m) spacings.push_back(round1(d));
    }
    if (spacings.empty()) return 0.0;
    std::sort(spacings.begin(), spacings.end());
    double best = 0.0;
    std::size_t best_count = 0;
    for (std::size_t i = 0; i < spacings.size();) {
        std::size_t j = i;
        while (j < spacings.size() && spacings[j] == spacings[i]) ++j;
        if (j - i > best_count) {
            best_count = j - i;
            best = spacings[i];
        }
        i = j;
    }
    return best_count >= 2 ? best : 0.0;
}

// Whether the bands nearest the cut line, two above and two below, share
// their column gaps: then the cut would run through a table.
// `tops` holds each band's highest baseline, worked out once for the
// region's candidate cuts. The bands' column gap (column_gap_of) is worked
// out the first time a cut gets as far as the bands' gaps, from the gaps
// of the grouping they were taken from where they were, and kept with the
// bands.
bool the_cut_is_inside_a_grid(const BandRefs& grouped, std::span<const double> tops, double cut_line,
                              double chosen_gap) {
    const std::span<const BandRef> bands = grouped.bands;
    // The nearest two on each side, the lowest tops above the line and the
    // highest on or below it (NaN last), the earlier band first of equal
    // tops: the first two of each side sorted stably, picked in one pass.
    std::size_t above[2] = {0, 0};
    std::size_t below[2] = {0, 0};
    std::size_t above_count = 0;
    std::size_t below_count = 0;
    const auto keep = [](std::size_t(&best)[2], std::size_t& count, std::size_t i, auto nearer) {
        if (count == 0 || nearer(i, best[0])) {
            best[1] = best[0];
            best[0] = i;
        } else if (count == 1 || nearer(i, best[1])) {
            best[1] = i;
        }
        ++count;
    };
    for (std::size_t i = 0; i < tops.size(); ++i) {
        if (tops[i] > cut_line)
            keep(above, above_count, i, [&](std::size_t a, std::size_t b) { return less_nan_last(tops[a], tops[b]); });
        else
            keep(below, below_count, i,
                 [&](std::size_t a, std::size_t b) { return greater_nan_last(tops[a], tops[b]); });
    }
    if (above_count < 2 || below_count < 2) return false;
    const std::pair<double, const BandRef*> near[4] = {{tops[above[0]], &bands[above[0]]},
                                                       {tops[above[1]], &bands[above[1]]},
                                                       {tops[below[0]], &bands[below[0]]},
                                                       {tops[below[1]], &bands[below[1]]}};
    double smallest = std::numeric_limits<double>::infinity();
    bool any = false;
    for (std::size_t i = 0; i + 1 < 4; ++i) {
        const double d = std::abs(near[i].first - near[i + 1].first);
        if (d == 0.0 || std::isnan(d)) continue;
        any = true;
        smallest = fmin2(smallest, d);
    }
    if (!any) return false;
    if (chosen_gap > 5.0 * smallest) return false;
    const double column_gap = column_gap_of(grouped);
    std::vector<double> mids[4];
    std::size_t reference = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        mids[i] = band_gap_midpoints(*near[i].second, column_gap);
        if (mids[i].size() >= mids[reference].size()) reference = i;
    }
    if (mids[reference].size() < 2) return false;
    const double tolerance = fmin2(60.0, fmax2(12.0, 1.5 * column_gap));
    std::size_t bare = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (mids[i].empty()) {
            if (++bare >= 2) return false;
            continue;
        }
        for (const double m : mids[i]) {
            const bool matched = std::any_of(mids[reference].begin(), mids[reference].end(),
                                             [&](double r) { return std::abs(r - m) <= tolerance; });
            if (!matched) return false;
        }
    }
    return true;
}

// Whether the order in which the page draws the region's text runs a
// column on across a section line at `line`: the page draws a column's
// lines above the line, then the lines under them below it, and only then
// goes on above the line with the column beside it. Word processors and
// typesetters draw a column section column by column, so the line would
// break that column off its section (its last lines read after the column
// beside it). Drawn in any other order (a running head or a page number
// first or last, text drawn row by row across the page, a figure's labels
// at the end), or where the columns are no running text (a reference
// card's or a table's), the drawing says nothing and the line stands.
bool the_drawing_runs_across(std::span<const TextSpan> spans, double line, double m) {
    const double tol = fmax2(0.3 * m, 1.0);
    struct Run {
        bool below;
        double left = INF;
        double right = -INF;
        double top = -INF;
        double bottom = INF;
        // The left and right ends of the run's lowest rows, the ones next
        // to the line: where the column the run ends in stands.
        double foot_left = INF;
        double foot_right = -INF;
        std::size_t first;
        std::size_t last;
    };
    std::vector<const TextSpan*> inked;
    inked.reserve(spans.size());
    for (const auto& s : spans)
        if (std::isfinite(s.y) && std::isfinite(s.x) && has_ink(s.text)) inked.push_back(&s);
    std::vector<Run> runs;
    for (std::size_t i = 0; i < inked.size(); ++i) {
        const TextSpan& s = *inked[i];
        const bool below = !(s.y > line);
        if (runs.empty() || runs.back().below != below) {
            if (runs.size() >= 8) return false;
            runs.push_back({below, INF, -INF, -INF, INF, INF, -INF, i, i});
        }
        Run& r = runs.back();
        const double right = fmax2(measured_right(s), s.x);
        r.left = fmin2(r.left, s.x);
        r.right = fmax2(r.right, right);
        r.top = fmax2(r.top, s.y);
        r.bottom = fmin2(r.bottom, s.y);
        r.last = i;
    }
    if (runs.size() < 3) return false;
    for (auto& r : runs)
        for (std::size_t i = r.first; i <= r.last; ++i) {
            const TextSpan& s = *inked[i];
            if (s.y - r.bottom > 2.0 * tol + m) continue;
            r.foot_left = fmin2(r.foot_left, s.x);
            r.foot_right = fmax2(r.foot_right, fmax2(measured_right(s), s.x));
        }
    // Rows of running text: twelve letters a row or more (a figure's labels
    // are not), no gap inside most of them wider than two type sizes (a
    // table's or a reference card's columns within one side are no running
    // text, and their drawing order is the table's, not the page's).
    const auto runs_on = [&](const Run& r, bool foot_only) {
        std::vector<const TextSpan*> own(inked.begin() + static_cast<std::ptrdiff_t>(r.first),
                                         inked.begin() + static_cast<std::ptrdiff_t>(r.last) + 1);
        if (foot_only) std::erase_if(own, [&](const TextSpan* s) { return s->y - r.bottom > 2.0 * tol + m; });
        sort_stable(own.begin(), own.end(), [](const TextSpan* a, const TextSpan* b) {
            if (a->y != b->y) return a->y > b->y;
            return a->x < b->x;
        });
        std::size_t rows = 0;
        std::size_t gapped = 0;
        std::size_t letters = 0;
        for (const TextSpan* s : own) letters += layout_detail::letters(s->text);
        for (std::size_t i = 0; i < own.size();) {
            std::size_t j = i + 1;
            while (j < own.size() && own[i]->y - own[j]->y <= tol) ++j;
            std::vector<std::pair<double, double>> ink;
            for (std::size_t k = i; k < j; ++k) ink.emplace_back(own[k]->x, fmax2(measured_right(*own[k]), own[k]->x));
            std::sort(ink.begin(), ink.end());
            double reach = -INF;
            bool gap = false;
            for (const auto& [x0, x1] : ink) {
                if (reach > -INF && x0 - reach > 2.0 * m) gap = true;
                reach = fmax2(reach, x1);
            }
            ++rows;
            gapped += gap;
            i = j;
        }
        return rows > 0 && 2 * gapped <= rows && letters >= 12 * rows;
    };
    for (std::size_t i = 0; i + 2 < runs.size(); ++i) {
        const Run& a = runs[i];
        const Run& b = runs[i + 1];
        const Run& c = runs[i + 2];
        if (a.below || !b.below || c.below) continue;
        // b goes on in the column a ends in, and c stands beside that
        // column, to its right, level with a.
        const bool same_column = b.left < a.foot_right && a.foot_left < b.right;
        const bool beside = c.left >= fmax2(a.foot_right, b.right) - tol && c.top > a.bottom;
        // The column's foot next to the line is running text; or the column
        // ends in a table (its last rows gapped) with one line of running
        // text under it, its caption, while the column as a whole runs on.
        const bool a_runs_on = runs_on(a, true) || (b.top - b.bottom <= tol && runs_on(a, false) && runs_on(b, false));
        if (same_column && beside && a_runs_on && runs_on(c, false)) return true;
    }
    return false;
}

// Where a horizontal cut runs, found without copying the spans: the
// recursion moves its own spans into the pieces afterwards.
struct HorizontalCutLine {
    double gap;
    double line;
    // The region's baselines as the search sorted them (`Keyed`, top down,
    // ties left to right): the pieces' orders are its parts above and below
    // the line.
    std::vector<Keyed> order = {};
};

std::vector<double> section_boundaries(std::span<const TextSpan> spans, double m, double* top_gutter = nullptr);

// The gaps as wide as a gutter between the ink of a row's spans, which
// are sorted in place.
std::vector<XyInterval> gutters_of_row(std::vector<XyInterval>& ink, double m) {
    std::vector<XyInterval> gaps;
    std::sort(ink.begin(), ink.end(), [](const XyInterval& a, const XyInterval& b) { return a.start < b.start; });
    const double minimum = fmax2(10.0, 0.8 * m);
    double reach = -INF;
    for (const auto& i : ink) {
        if (reach > -INF && i.start - reach >= minimum) gaps.push_back({reach, i.start});
        reach = fmax2(reach, i.end);
    }
    return gaps;
}

bool inked_row_span(const TextSpan& s) { return std::isfinite(s.y) && has_ink(s.text); }

XyInterval row_ink_of(const TextSpan& s) { return {s.x, fmax2(measured_right(s), s.x)}; }

// The gaps as wide as a gutter in the row next to a line, above or below
// it (baselines within 0.3 of the size of the nearest one).
std::vector<XyInterval> gutters_beside(std::span<const TextSpan> spans, double line, bool above, double m) {
    double row = above ? INF : -INF;
    for (const auto& s : spans) {
        if (!inked_row_span(s)) continue;
        if (above && s.y > line) row = fmin2(row, s.y);
        if (!above && s.y < line) row = fmax2(row, s.y);
    }
    if (!std::isfinite(row)) return {};
    std::vector<XyInterval> ink;
    for (const auto& s : spans)
        if (inked_row_span(s) && std::abs(s.y - row) <= 0.3 * m) ink.push_back(row_ink_of(s));
    return gutters_of_row(ink, m);
}

// gutters_beside above and below the line, both rows found in one look at
// the spans and their ink gathered in another.
std::pair<std::vector<XyInterval>, std::vector<XyInterval>> gutters_above_and_below(std::span<const TextSpan> spans,
                                                                                    double line, double m) {
    double up = INF;
    double down = -INF;
    for (const auto& s : spans) {
        if (!inked_row_span(s)) continue;
        if (s.y > line) up = fmin2(up, s.y);
        if (s.y < line) down = fmax2(down, s.y);
    }
    const bool has_up = std::isfinite(up);
    const bool has_down = std::isfinite(down);
    std::vector<XyInterval> ink_up;
    std::vector<XyInterval> ink_down;
    if (has_up || has_down)
        for (const auto& s : spans) {
            if (!inked_row_span(s)) continue;
            if (has_up && std::abs(s.y - up) <= 0.3 * m) ink_up.push_back(row_ink_of(s));
            if (has_down && std::abs(s.y - down) <= 0.3 * m) ink_down.push_back(row_ink_of(s));
        }
    return {has_up ? gutters_of_row(ink_up, m) : std::vector<XyInterval>{},
            has_down ? gutters_of_row(ink_down, m) : std::vector<XyInterval>{}};
}

// Whether a gap of `a` and one of `b` overlap: one gutter running on.
bool a_shared_gap(const std::vector<XyInterval>& a, const std::vector<XyInterval>& b) {
    return std::any_of(a.begin(), a.end(), [&](const XyInterval& x) {
        return std::any_of(b.begin(), b.end(), [&](const XyInterval& y) { return x.start < y.end && y.start < x.end; });
    });
}

// A piece's baselines from the region's sorted ones, cut at a line: the
// piece's own sort gives the same keys, as the keys are all it holds and
// the baselines above the line come first (NaN ones last, below it).
std::vector<Keyed> order_of_piece(std::span<const Keyed> order, double line, bool upper) {
    const auto below = std::find_if(order.begin(), order.end(), [&](const Keyed& k) { return !(k.y > line); });
    return upper ? std::vector<Keyed>(order.begin(), below) : std::vector<Keyed>(below, order.end());
}

// `sorted`, when not empty, holds the region's baselines sorted already
// (order_of_piece of the region it was cut from).
std::optional<HorizontalCutLine> find_horizontal_cut(std::span<const TextSpan> spans, const PageStats& stats,
                                                     RegionBands* region = nullptr, std::vector<Keyed> sorted = {}) {
    if (spans.size() < 2) return std::nullopt;
    const double m = stats.median_font_size;
    // Baselines top down (ties left to right), sorted on copies of the keys
    // so the sort reads no span.
    std::vector<Keyed> order = std::move(sorted);
    if (order.size() != spans.size()) {
        order.resize(spans.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = {spans[i].y, spans[i].x};
        sort_stable(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) {
            if (greater_nan_last(a.y, b.y)) return true;
            if (greater_nan_last(b.y, a.y)) return false;
            return less_nan_last(a.x, b.x);
        });
    }
    const double base = stats.line_pitch > 0.0 ? stats.line_pitch : m;
    const double floor_gap = 1.8 * base;

    // Every gap wide enough to cut, top to bottom. The region's leading
    // only ever raises the minimum above the floor, and most regions hold
    // no gap that wide: the gaps are gathered against the floor first, and
    // the leading is measured only for a region that has one.
    struct Candidate {
        double gap;
        double line;
    };
    std::vector<Candidate> candidates;
    double q = order[0].y;
    const double tol = 0.3 * m;
    for (std::size_t k = 1; k < order.size(); ++k) {
        const double y = order[k].y;
        if (std::abs(q - y) <= tol) {
            q = fmin2(q, y);
            continue;
        }
        const double gap = q - y;
        if (gap >= floor_gap) candidates.push_back({gap, (q + y) / 2.0});
        q = y;
    }
    if (candidates.empty()) return std::nullopt;
    if (const double leading = leading_of_a_region(order, m); leading > 0.0) {
        const double minimum_gap = fmax2(floor_gap, 1.05 * leading);
        std::erase_if(candidates, [&](const Candidate& c) { return !(c.gap >= minimum_gap); });
        if (candidates.empty()) return std::nullopt;
    }

    // The widest gap is cut, the upper one of equal gaps. A gap that runs
    // through a table grid is not a cut; the next widest is tried then, so
    // that a table below two columns of text does not keep the page from
    // being cut above it (the region would otherwise be read band by band,
    // the lines of both columns side by side).
    sort_stable(candidates.begin(), candidates.end(),
                [](const Candidate& a, const Candidate& b) { return greater_nan_last(a.gap, b.gap); });
    // The statistics do not depend on the order, and the band grouping sorts
    // the same way, so the spans go in as they are.
    // Of the region's statistics only the median font size is needed
    // (PageStats::from_spans would count every span's characters as well),
    // and of it only the band tolerance it gives. Where every span's size
    // gives the same one (most text lies under the tolerance's floor), so
    // does the median, which is one of them: the first size stands for it.
    double region_font_size = spans[0].font_size;
    const double tolerance = band_tolerance(region_font_size);
    // Neighbouring spans mostly share their size, and a size equal to the
    // one checked last gives its tolerance.
    bool one_tolerance = true;
    double checked = region_font_size;
    for (const auto& s : spans) {
        if (s.font_size == checked) continue;
        if (band_tolerance(s.font_size) != tolerance) {
            one_tolerance = false;
            break;
        }
        checked = s.font_size;
    }
    if (!one_tolerance) {
        std::vector<double> sizes(spans.size());
        for (std::size_t i = 0; i < spans.size(); ++i) sizes[i] = spans[i].font_size;
        // Only the middle one is read: a partial sort places it as a whole one would.
        std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end(),
                         LessNanLast{});
        region_font_size = sizes[sizes.size() / 2];
    }
    RegionBands own(spans);
    const auto grouped = (region ? region : &own)->at(region_font_size);
    std::vector<double> tops;
    const auto cuts = [&](const Candidate& c) {
        if (tops.empty()) {
            tops.reserve(grouped->bands.size());
            for (const auto& b : grouped->bands) tops.push_back(highest_baseline(b));
        }
        return !the_cut_is_inside_a_grid(*grouped, tops, c.line, c.gap);
    };
    auto chosen = std::find_if(candidates.begin(), candidates.end(), cuts);
    if (chosen == candidates.end()) return std::nullopt;
    // Of equal gaps, a section line goes first. Inside a column section the
    // columns may end a paragraph at one height, a gap as wide as the one
    // under the section, above a full-width paragraph; cut at the upper one,
    // the section would be read in halves, each across its columns.
    const auto equal = [&](const Candidate& c) { return std::abs(c.gap - chosen->gap) <= 0.1; };
    // Cheap first: a gutter runs on across the line chosen, and across the
    // line of another of the gaps it stops (a full-width row under it).
    const auto a_section_may_end = [&]() {
        const auto around = gutters_above_and_below(spans, chosen->line, m);
        const auto& up = around.first;
        if (!a_shared_gap(up, around.second)) return false;
        return std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
            return &c != &*chosen && equal(c) && a_shared_gap(up, gutters_beside(spans, c.line, true, m)) &&
                   !a_shared_gap(up, gutters_beside(spans, c.line, false, m));
        });
    };
    if (std::count_if(candidates.begin(), candidates.end(), equal) > 1 && a_section_may_end()) {
        auto lines = section_boundaries(spans, m);
        std::erase_if(lines, [&](double line) { return the_drawing_runs_across(spans, line, m); });
        const auto a_section_line = [&](const Candidate& c) {
            return std::any_of(lines.begin(), lines.end(), [&](double l) { return std::abs(l - c.line) <= 0.1 * m; });
        };
        if (!a_section_line(*chosen)) {
            const auto section = std::find_if(candidates.begin(), candidates.end(), [&](const Candidate& c) {
                return equal(c) && a_section_line(c) && cuts(c);
            });
            if (section != candidates.end()) chosen = section;
        }
    }
    const double cut_line = chosen->line;
    // The baselines above the line lead the sorted ones (NaN ones come
    // last, below it): how many spans stand above is where they end.
    const auto upper = static_cast<std::size_t>(
        std::partition_point(order.begin(), order.end(), [&](const Keyed& k) { return k.y > cut_line; }) -
        order.begin());
    if (upper == 0 || upper == spans.size()) return std::nullopt;
    return HorizontalCutLine{chosen->gap, cut_line, std::move(order)};
}

// The spans above the line, then those on or below it (NaN included),
// each in their given order.
std::vector<std::vector<TextSpan>> pieces_for_line(std::span<const TextSpan> spans, double line) {
    std::vector<std::vector<TextSpan>> pieces(2);
    std::size_t upper = 0;
    for (const auto& s : spans)
        if (s.y > line) ++upper;
    pieces[0].reserve(upper);
    pieces[1].reserve(spans.size() - upper);
    return pieces;
}

std::vector<std::vector<TextSpan>> split_at_line(std::span<const TextSpan> spans, double line) {
    auto pieces = pieces_for_line(spans, line);
    for (const auto& s : spans) pieces[s.y > line ? 0 : 1].push_back(s);
    return pieces;
}

// For lines running top down, the piece each span falls in: the first
// whose lower line it stands above (NaN baselines go to the last piece).
std::vector<std::size_t> piece_indices(std::span<const TextSpan> spans, std::span<const double> lines) {
    std::vector<std::size_t> piece_of(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        std::size_t p = 0;
        while (p < lines.size() && !(spans[i].y > lines[p])) ++p;
        piece_of[i] = p;
    }
    return piece_of;
}

// The region's spans put in place in the pieces `piece_of` names (`count`
// of them), each piece's spans in their given order, and the pieces as
// parts of the region. Only the spans between the first and the last one
// out of place are moved: a region the page draws top down is parted
// across without a span being moved, where moving them into pieces of
// their own would move every span of the page once per cut.
std::vector<std::span<TextSpan>> part_in_place(std::span<TextSpan> spans, std::span<const std::size_t> piece_of,
                                               std::size_t count) {
    std::vector<std::size_t> next(count, 0);
    for (const std::size_t p : piece_of) ++next[p];
    std::vector<std::span<TextSpan>> pieces(count);
    std::size_t start = 0;
    for (std::size_t p = 0; p < count; ++p) {
        pieces[p] = spans.subspan(start, next[p]);
        next[p] = start;
        start += pieces[p].size();
    }
    std::size_t lo = spans.size();
    std::size_t hi = 0;
    for (std::size_t i = 0; i < spans.size(); ++i)
        if (next[piece_of[i]]++ != i) {
            lo = std::min(lo, i);
            hi = i + 1;
        }
    if (lo < hi) {
        // The spans from lo to hi land between lo and hi, piece by piece.
        std::vector<TextSpan> moved;
        moved.reserve(hi - lo);
        for (std::size_t p = 0; p < count; ++p)
            for (std::size_t i = lo; i < hi; ++i)
                if (piece_of[i] == p) moved.push_back(std::move(spans[i]));
        for (std::size_t k = 0; k < moved.size(); ++k) spans[lo + k] = std::move(moved[k]);
    }
    return pieces;
}

// The spans moved into the pieces between lines running top down; empty
// pieces are dropped.
std::vector<std::vector<TextSpan>> split_at_lines(std::span<TextSpan> spans, std::span<const double> lines) {
    const std::vector<std::size_t> piece_of = piece_indices(spans, lines);
    std::vector<std::size_t> counts(lines.size() + 1, 0);
    for (const std::size_t p : piece_of) ++counts[p];
    std::vector<std::vector<TextSpan>> pieces(lines.size() + 1);
    for (std::size_t p = 0; p < pieces.size(); ++p) pieces[p].reserve(counts[p]);
    for (std::size_t i = 0; i < spans.size(); ++i) pieces[piece_of[i]].push_back(std::move(spans[i]));
    std::erase_if(pieces, [](const auto& p) { return p.empty(); });
    return pieces;
}

// The pieces of a vertical cut as spans: a span of the region goes into its
// last piece by move, into any earlier one by copy; the other spans are
// copied.
std::vector<std::vector<TextSpan>> take_pieces(CutRefs&& cut, std::span<TextSpan> spans) {
    const TextSpan* const first = spans.data();
    const TextSpan* const last = first + spans.size();
    std::vector<std::uint32_t> uses(spans.size(), 0);
    for (const auto& list : cut.pieces)
        for (const TextSpan* p : list)
            if (p >= first && p < last) ++uses[static_cast<std::size_t>(p - first)];
    std::vector<std::vector<TextSpan>> pieces;
    pieces.reserve(cut.pieces.size());
    for (const auto& list : cut.pieces) {
        std::vector<TextSpan> piece;
        piece.reserve(list.size());
        for (const TextSpan* p : list) {
            if (p >= first && p < last && --uses[static_cast<std::size_t>(p - first)] == 0)
                piece.push_back(std::move(spans[static_cast<std::size_t>(p - first)]));
            else
                piece.push_back(*p);
        }
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Lines where the column structure of a region changes: a full-width
// heading over a section set in three columns, that section over one in
// two. Word processors balance the columns of such sections, so the
// sections stand no further apart than paragraphs do and no horizontal gap
// is wide enough to cut; no vertical gutter runs through the whole region
// either, and without a cut the region would be read row by row, the lines
// of neighbouring columns interleaved. A line is a section boundary when a
// gutter that the rows on one side of it share (a hole in the union of
// their ink, up to four rows deep) is crossed by the ink of
// the row on the other side. Rows are baselines within 0.3 of the median
// size, as the horizontal cut groups them.
//
// `top_gutter`, when given, is set to the middle of the gutter of a section
// of two rows at the region's top whose second column holds one line only
// (below), too few lines for the vertical cut to part them; NaN otherwise.
std::vector<double> section_boundaries(std::span<const TextSpan> spans, double m, double* top_gutter) {
    std::vector<double> lines;
    if (top_gutter != nullptr) *top_gutter = NAN;
    if (spans.size() < 4 || !(m > 0.0)) return lines;
    struct Row {
        double top;
        double bottom;
        // The row's spans' intervals, in the order the spans come, and its
        // gaps: parts of the region's lists below.
        std::span<const XyInterval> ink = {};
        std::span<const XyInterval> gaps = {};
        // The type size most of the row's characters are set in (a large
        // operator of a formula does not make its row a heading's).
        double size = 0.0;
        // Every span of the row italic.
        bool italic = true;
        // Where the row's spans start in the region's lists of them.
        std::size_t first = 0;
        // The row's ink closed over its gaps narrower than `minimum`, left
        // to right: what the row adds to the ink of a window of rows.
        std::span<const XyInterval> stretches = {};
    };
    std::vector<const TextSpan*> order;
    order.reserve(spans.size());
    for (const auto& s : spans)
        if (std::isfinite(s.y) && std::isfinite(s.x) && has_ink(s.text)) order.push_back(&s);
    sort_stable(order.begin(), order.end(), [](const TextSpan* a, const TextSpan* b) { return a->y > b->y; });
    // Every row's intervals, spans, gaps and stretches, one list each for
    // the region, a row's a run of it: rows cost no lists of their own.
    std::vector<XyInterval> row_ink;
    std::vector<const TextSpan*> row_spans;
    row_ink.reserve(order.size());
    row_spans.reserve(order.size());
    std::vector<Row> rows;
    // A row per span at most; a page seldom holds more than a hundred.
    rows.reserve(std::min<std::size_t>(order.size(), 128));
    const double tol = 0.3 * m;
    // The type sizes of the row being read, with their characters.
    std::vector<std::pair<double, std::size_t>> sizes;
    const auto close_row = [&]() {
        std::size_t most = 0;
        for (const auto& [size, n] : sizes)
            if (n > most) {
                most = n;
                rows.back().size = size;
            }
        sizes.clear();
    };
    for (const TextSpan* s : order) {
        const double right = measured_right(*s);
        if (!std::isfinite(right)) continue;
        if (rows.empty() || std::abs(rows.back().top - s->y) > tol) {
            if (!rows.empty()) close_row();
            rows.push_back({s->y, s->y});
            rows.back().first = row_ink.size();
        }
        rows.back().bottom = fmin2(rows.back().bottom, s->y);
        rows.back().italic = rows.back().italic && s->is_italic;
        const std::size_t n = s->text.size();
        const auto at =
            std::find_if(sizes.begin(), sizes.end(), [&](const auto& e) { return e.first == s->font_size; });
        if (at == sizes.end())
            sizes.emplace_back(s->font_size, n);
        else
            at->second += n;
        row_ink.push_back({s->x, fmax2(right, s->x)});
        row_spans.push_back(s);
    }
    if (!rows.empty()) close_row();
    if (rows.size() < 3) return lines;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::size_t to = r + 1 < rows.size() ? rows[r + 1].first : row_ink.size();
        rows[r].ink = std::span<const XyInterval>(row_ink).subspan(rows[r].first, to - rows[r].first);
    }
    const double minimum = fmax2(10.0, 0.8 * m);

    // Gaps at least `minimum` wide between the ink of the given intervals,
    // which are sorted in place, added to `holes`: the callers fill
    // `scratch`, one buffer for every row and window of rows.
    std::vector<XyInterval> scratch;
    const auto gaps_into = [&](std::vector<XyInterval>& ink, std::vector<XyInterval>& holes) {
        std::sort(ink.begin(), ink.end(), [](const XyInterval& a, const XyInterval& b) { return a.start < b.start; });
        double reach = -INF;
        for (const auto& i : ink) {
            if (reach > -INF && i.start - reach >= minimum) holes.push_back({reach, i.start});
            reach = fmax2(reach, i.end);
        }
    };
    std::vector<XyInterval> row_gaps;
    std::vector<XyInterval> row_stretches;
    std::vector<std::size_t> gaps_from(rows.size() + 1, 0);
    std::vector<std::size_t> stretches_from(rows.size() + 1, 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        gaps_from[r] = row_gaps.size();
        stretches_from[r] = row_stretches.size();
        scratch.assign(rows[r].ink.begin(), rows[r].ink.end());
        gaps_into(scratch, row_gaps);
        // scratch is sorted now. A hole of a window is a gap in every row
        // of it, so one at least `minimum` wide never falls in a row's
        // narrower gap: the window's holes are those of its rows'
        // stretches, which are few, where its spans are many.
        double reach = -INF;
        for (const auto& i : scratch) {
            if (row_stretches.size() == stretches_from[r] || i.start - reach >= minimum)
                row_stretches.push_back({i.start, i.end});
            reach = fmax2(reach, i.end);
            row_stretches.back().end = reach;
        }
    }
    gaps_from[rows.size()] = row_gaps.size();
    stretches_from[rows.size()] = row_stretches.size();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        rows[r].gaps = std::span<const XyInterval>(row_gaps).subspan(gaps_from[r], gaps_from[r + 1] - gaps_from[r]);
        rows[r].stretches = std::span<const XyInterval>(row_stretches)
                                .subspan(stretches_from[r], stretches_from[r + 1] - stretches_from[r]);
    }
    // Every rule below needs a row with a gutter's gap of its own or a hole
    // in the ink of a window of rows (eight at most): both are a stretch
    // that starts `minimum` or more right of where another ends, rows no
    // more than seven apart. Most regions (a paragraph, a list) have none,
    // and are settled here without a window being looked at.
    if (row_stretches.size() == rows.size()) {
        bool apart = false;
        for (std::size_t a = 0; a < rows.size() && !apart; ++a)
            for (std::size_t b = a + 1; b < rows.size() && b <= a + 7; ++b) {
                const XyInterval& x = rows[a].stretches.front();
                const XyInterval& y = rows[b].stretches.front();
                if (y.start - x.end >= minimum || x.start - y.end >= minimum) {
                    apart = true;
                    break;
                }
            }
        if (!apart) return lines;
    }
    // The letters of each span of a row, counted the first time a rule
    // asks (most regions hold no section boundary, and no rule asks).
    constexpr std::size_t UNCOUNTED = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> row_letters(row_spans.size(), UNCOUNTED);
    const auto letters_of = [&](const Row& row, std::size_t i) {
        std::size_t& n = row_letters[row.first + i];
        if (n == UNCOUNTED) n = letters(row_spans[row.first + i]->text);
        return n;
    };
    // Holes in the union of the ink of rows [from, to) with ink of at least
    // two of those rows on either side: a column, not a stray short line,
    // on both sides of the gutter. Rows of neighbouring columns need not
    // share baselines, so the two sides may be held by different rows.
    const auto holes_in_window = [&](std::size_t from, std::size_t to) {
        scratch.clear();
        for (std::size_t r = from; r < to; ++r)
            scratch.insert(scratch.end(), rows[r].stretches.begin(), rows[r].stretches.end());
        std::vector<XyInterval> holes;
        gaps_into(scratch, holes);
        std::erase_if(holes, [&](const XyInterval& h) {
            std::size_t left = 0;
            std::size_t right = 0;
            // Of the rows with ink on both sides, whether each row's own
            // gap over the hole starts where the hole starts, and whether
            // each ends where it ends.
            bool starts = true;
            bool ends = true;
            // Whether each of those rows has at least two more gaps as
            // wide as that one: a line drawn word by word.
            bool spaced = true;
            for (std::size_t r = from; r < to; ++r) {
                const auto& row = rows[r].ink;
                left += std::any_of(row.begin(), row.end(), [&](const XyInterval& i) { return i.end <= h.start; });
                right += std::any_of(row.begin(), row.end(), [&](const XyInterval& i) { return i.start >= h.end; });
                for (const auto& g : rows[r].gaps)
                    if (g.start <= h.start && h.end <= g.end) {
                        starts = starts && h.start - g.start <= 0.5;
                        ends = ends && g.end - h.end <= 0.5;
                        const double w = g.end - g.start;
                        const auto alike = std::count_if(
                            rows[r].gaps.begin(), rows[r].gaps.end(),
                            [&](const XyInterval& o) { return std::abs((o.end - o.start) - w) <= 0.2 * w; });
                        spaced = spaced && alike >= 3;
                    }
            }
            // A narrow gutter has one straight edge, the column's aligned
            // side, in every row that spans it. Word spaces of justified
            // lines drawn word by word that happen to overlap from one line
            // to the next leave a hole just as wide as such a gutter, but
            // its edges are the ends of different words in each line.
            const bool river = !(starts || ends) && spaced && h.end - h.start < 1.5 * minimum;
            return left < 2 || right < 2 || river;
        });
        return holes;
    };
    // A window of four rows is looked at from the line above it and again
    // from the line below it, one of eight likewise: each is worked out
    // once, by its first row.
    std::vector<std::optional<std::vector<XyInterval>>> windows_of_four(rows.size());
    std::vector<std::optional<std::vector<XyInterval>>> windows_of_eight(rows.size());
    const auto holes_of = [&](std::size_t from, std::size_t to) {
        auto* known = to - from == 4 ? &windows_of_four[from] : to - from == 8 ? &windows_of_eight[from] : nullptr;
        if (known == nullptr) return holes_in_window(from, to);
        if (!*known) *known = holes_in_window(from, to);
        return **known;
    };
    // Ink that bridges a hole from one side to the other, or stands in it
    // over its middle (a page number centred in the gutter). Ink that
    // reaches in from one side only does not count: a short last line of a
    // column widens the hole beside it, and the full lines of that column
    // reach into it without crossing it.
    const auto crosses = [&](const Row& row, const std::vector<XyInterval>& holes) {
        return std::any_of(holes.begin(), holes.end(), [&](const XyInterval& h) {
            const double centre = (h.start + h.end) / 2.0;
            return std::any_of(row.ink.begin(), row.ink.end(), [&](const XyInterval& i) {
                if (!(i.start <= centre && centre <= i.end)) return false;
                return (i.start <= h.start && h.end <= i.end) || (i.start > h.start && i.end < h.end);
            });
        });
    };
    // Of rows [from, to), how many hold running text (more than 20 letters)
    // left of the hole and how many right of it: a column of prose, not a
    // term list or a table beside its descriptions.
    const auto running_rows = [&](const XyInterval& h, std::size_t from, std::size_t to) {
        std::pair<std::size_t, std::size_t> sides{0, 0};
        for (std::size_t r = from; r < to; ++r) {
            std::size_t l = 0;
            std::size_t rr = 0;
            for (std::size_t i = 0; i < rows[r].ink.size(); ++i) {
                if (rows[r].ink[i].end <= h.start) l += letters_of(rows[r], i);
                if (rows[r].ink[i].start >= h.end) rr += letters_of(rows[r], i);
            }
            sides.first += l > 20;
            sides.second += rr > 20;
        }
        return sides;
    };
    // The first row of the section that the rows above k belong to.
    std::size_t section_top = 0;
    for (std::size_t k = 1; k < rows.size(); ++k) {
        // Between rows k - 1 (above) and k (below).
        bool boundary = false;
        if (k >= 2) {
            const std::size_t from = k - std::min<std::size_t>(k, 4);
            auto holes = holes_of(from, k);
            // A gutter found only by reaching back past the last boundary
            // is the section before's: the rows of the new section since
            // that boundary, running text on both sides of it in every
            // row, are columns of their own that need not cover it (a
            // column that opens with a paragraph's short last line, or
            // whose next line stands lower than its neighbours'), and a
            // line of theirs that crosses it is no new section.
            if (from < section_top && k >= section_top + 2)
                std::erase_if(holes, [&](const XyInterval& h) {
                    const auto [left, right] = running_rows(h, section_top, k);
                    return left == k - section_top && right == k - section_top;
                });
            boundary = crosses(rows[k], holes);
        }
        // Under columns of unequal length the shorter one has fewer than
        // two of the last four rows: the gutter is looked for up to eight
        // rows up, where both sides hold running text (more than 20
        // letters in two rows at least: no term list or table beside its
        // descriptions), and the lines below must cross it for two rows (a
        // full-width paragraph, not a stray line; lines without a gap of
        // their own, which is checked first as it costs nothing).
        if (!boundary && k >= 5 && k + 1 < rows.size() && rows[k].gaps.empty() && rows[k + 1].gaps.empty()) {
            const std::size_t from = k - std::min<std::size_t>(k, 8);
            auto deeper = holes_of(from, k);
            std::erase_if(deeper, [&](const XyInterval& h) {
                const auto [left, right] = running_rows(h, from, k);
                return left < 2 || right < 2;
            });
            boundary = crosses(rows[k], deeper) && crosses(rows[k + 1], deeper);
        }
        if (!boundary && rows.size() - k >= 2) {
            // Sections open with the first lines of all their columns side
            // by side, so the row below a boundary holds the gutters itself;
            // a lone last line of a column above the boundary does not, and
            // would otherwise be cut off its column.
            auto holes = holes_of(k, std::min(rows.size(), k + 4));
            std::erase_if(holes, [&](const XyInterval& h) {
                return std::none_of(rows[k].gaps.begin(), rows[k].gaps.end(),
                                    [&](const XyInterval& g) { return g.start <= h.start && h.end <= g.end; });
            });
            // A heading in larger type than the section's first row may end
            // just short of the second column; it reaches out of the first
            // column over the gutter's middle, where no line of that column
            // goes. Only over columns of running text (more than 20 letters
            // in two of the four rows on each side): a table's column of
            // commands or terms under a heading leaves such a hole too.
            const auto reaches_over = [&](const Row& row) {
                return std::any_of(holes.begin(), holes.end(), [&](const XyInterval& h) {
                    const double centre = (h.start + h.end) / 2.0;
                    if (!std::any_of(row.ink.begin(), row.ink.end(),
                                     [&](const XyInterval& i) { return i.start <= h.start && i.end >= centre; }))
                        return false;
                    const auto [left, right] = running_rows(h, k, std::min(rows.size(), k + 4));
                    return left >= 2 && right >= 2;
                });
            };
            boundary =
                crosses(rows[k - 1], holes) || (rows[k - 1].size > 1.1 * rows[k].size && reaches_over(rows[k - 1]));
            // A full-width paragraph over the section whose short last line
            // stands on one side of the gutter: the two lines above it cross
            // the gutter (or one does, under a heading in larger type), it
            // starts where the line above starts, the paragraph's lines are
            // of the section's body size, a paragraph gap (a quarter type
            // size more than the paragraph's own step) parts it from the
            // section, and the section's columns hold running text on both
            // sides (more than 20 letters, a narrow column's line, in three
            // of its first four rows on each side). An argument list, an
            // option list or commented code under a paragraph has no such
            // text on its left.
            if (!boundary && k >= 3 && rows.size() - k >= 3) {
                const Row& last = rows[k - 1];
                const Row& above = rows[k - 2];
                const auto left_of = [](const Row& r) {
                    double x = INF;
                    for (const auto& i : r.ink) x = fmin2(x, i.start);
                    return x;
                };
                const auto body = [&](const Row& r) { return std::abs(r.size - rows[k].size) <= 0.1 * rows[k].size; };
                const double step = above.bottom - last.top;
                const bool paragraph_end = body(last) && body(above) &&
                                           std::abs(left_of(last) - left_of(above)) <= 0.5 * m &&
                                           last.bottom - rows[k].top >= step + 0.25 * m;
                if (paragraph_end) {
                    // The first four lines on each side: where the columns
                    // stand on baselines of their own, their rows
                    // interleave, and four rows hold only two lines of each.
                    const auto running = [&](const XyInterval& h) {
                        std::size_t seen[2] = {0, 0};
                        std::size_t run[2] = {0, 0};
                        for (std::size_t r = k; r < rows.size() && r < k + 8 && (seen[0] < 4 || seen[1] < 4); ++r) {
                            std::size_t letters[2] = {0, 0};
                            bool any[2] = {false, false};
                            for (std::size_t i = 0; i < rows[r].ink.size(); ++i) {
                                const std::size_t side = rows[r].ink[i].end <= h.start   ? 0
                                                         : rows[r].ink[i].start >= h.end ? 1
                                                                                         : 2;
                                if (side == 2) continue;
                                any[side] = true;
                                letters[side] += letters_of(rows[r], i);
                            }
                            for (std::size_t side = 0; side < 2; ++side)
                                if (any[side] && seen[side] < 4) {
                                    ++seen[side];
                                    run[side] += letters[side] > 20;
                                }
                        }
                        // A section at a page's foot may be two lines deep:
                        // each of them running text on the side it ends.
                        const auto enough = [&](std::size_t side) {
                            return run[side] >= 3 || (seen[side] == 2 && run[side] == 2);
                        };
                        return enough(0) && enough(1);
                    };
                    std::vector<XyInterval> prose = holes;
                    std::erase_if(prose, [&](const XyInterval& h) { return !running(h); });
                    const Row& top = rows[k - 3];
                    boundary = !prose.empty() && crosses(above, prose) &&
                               ((body(top) && crosses(top, prose)) || top.size > 1.1 * rows[k].size);
                }
            }
            // A full-width paragraph over a section whose last column holds
            // one line only, the end of the section's text carried over:
            // row k is the first column's top line and that line, beside
            // it across a gutter that runs down the first column for seven
            // rows more (no ink right of it there), each of them running
            // text (more than 20 letters), and two of the three rows above
            // cross the gutter in the section's type size.
            if (!boundary && k >= 2 && rows.size() - k >= 8 && rows[k].ink.size() >= 2) {
                const Row& first = rows[k];
                double line_x = -INF;
                std::size_t at = 0;
                for (std::size_t i = 0; i < first.ink.size(); ++i)
                    if (first.ink[i].start > line_x) {
                        line_x = first.ink[i].start;
                        at = i;
                    }
                double reach = -INF;
                std::size_t left_letters = 0;
                for (std::size_t i = 0; i < first.ink.size(); ++i)
                    if (i != at) {
                        reach = fmax2(reach, first.ink[i].end);
                        left_letters += letters_of(first, i);
                    }
                bool column = letters_of(first, at) > 20 && left_letters > 20;
                for (std::size_t r = k + 1; column && r < k + 8; ++r) {
                    std::size_t n = 0;
                    for (std::size_t i = 0; i < rows[r].ink.size(); ++i) {
                        reach = fmax2(reach, rows[r].ink[i].end);
                        n += letters_of(rows[r], i);
                    }
                    column = n > 20;
                }
                const XyInterval gutter{reach, line_x};
                const auto over = [&](const Row& r) {
                    return std::abs(r.size - first.size) <= 0.1 * first.size &&
                           std::any_of(r.ink.begin(), r.ink.end(), [&](const XyInterval& i) {
                               return i.start <= gutter.start && gutter.end <= i.end;
                           });
                };
                // The paragraph's own last line may be short.
                const std::size_t crossing = (k >= 3 && over(rows[k - 3])) + over(rows[k - 2]) + over(rows[k - 1]);
                const bool body = std::abs(rows[k - 1].size - first.size) <= 0.1 * first.size;
                boundary = column && line_x - reach >= minimum && body && crossing >= 2;
            }
            // A heading over the section whose last line is short enough to
            // stand on one side of the gutter: a line in larger type than the
            // section's first row, which is of the region's body size, under
            // lines of its own size that cross the gutter (up to three lines
            // up). The rows of a formula (its indices and limits in smaller
            // type, a large operator) are no heading over a section.
            // A subtitle may stand between the heading and the section: one
            // line in italic or in smaller type than the section's first
            // row, directly under the heading's last line.
            const auto same_size = [](double a, double b) { return std::abs(a - b) <= 0.1 * fmax2(a, b); };
            std::size_t last = k - 1;
            if (k >= 3 && (rows[k - 1].italic || rows[k - 1].size < 0.95 * rows[k].size) &&
                !(rows[k - 1].size > 1.1 * rows[k].size) && rows[k - 2].size > 1.1 * rows[k].size)
                last = k - 2;
            for (std::size_t j = last; !boundary && same_size(rows[k].size, m) && j >= 1 && last - j <= 2; --j) {
                if (!(rows[j].size > 1.1 * rows[k].size) || !same_size(rows[j - 1].size, rows[j].size)) break;
                boundary = crosses(rows[j - 1], holes);
            }
        }
        // A heading over a section whose second column opens lower, under
        // a figure at its top (a picture is no text, so the rows under the
        // heading hold the first column only and none of them has the
        // gutter): the gutter is looked for down to eight rows under the
        // heading, with running text (more than 20 letters) in two of those
        // rows on each side, and the heading's last line, in larger type
        // than the section's body, crosses it. The union of those rows' ink
        // leaves no hole under a full-width paragraph.
        if (!boundary && rows.size() - k >= 8 && rows[k].gaps.empty() && rows[k - 1].size > 1.1 * rows[k].size &&
            std::abs(rows[k].size - m) <= 0.1 * fmax2(rows[k].size, m)) {
            auto deeper = holes_of(k, k + 8);
            std::erase_if(deeper, [&](const XyInterval& h) {
                const auto [left, right] = running_rows(h, k, k + 8);
                return left < 2 || right < 2;
            });
            boundary = crosses(rows[k - 1], deeper);
        }
        // The end of a two-column section carried over from the page
        // before, at the region's top: three lines balanced two and one,
        // the second column's line beside the first column's top line.
        // Its one line gives the gutter no second row of ink, so the rules
        // above never see it. Both of the first column's lines and the
        // second column's line are running text (more than 20 letters),
        // the lower first-column line, wholly in the first column, runs on
        // to near the column's edge
        // (its paragraph goes on in the second column), the second
        // column's line is no wider than the first column nor reaches past
        // the paragraph under the section, the second column as wide as the
        // first up to that paragraph's edge, which starts where the first
        // column starts, crosses the gutter in two rows, is of the same
        // type size, and stands a paragraph gap (a quarter type size more
        // than the columns' own step) below.
        if (!boundary && k == 2 && lines.empty() && rows.size() >= 4 && rows[0].gaps.size() == 1 &&
            rows[1].gaps.empty()) {
            const XyInterval g = rows[0].gaps.front();
            const auto same_size = [&](const Row& r) { return std::abs(r.size - rows[0].size) <= 0.1 * rows[0].size; };
            const auto side_of = [&](const Row& r, bool left) {
                std::size_t n = 0;
                double lo = INF;
                double hi = -INF;
                for (std::size_t i = 0; i < r.ink.size(); ++i)
                    if (left ? r.ink[i].end <= g.start + 0.5 : r.ink[i].start >= g.end - 0.5) {
                        n += letters_of(r, i);
                        lo = fmin2(lo, r.ink[i].start);
                        hi = fmax2(hi, r.ink[i].end);
                    }
                return std::tuple{n, lo, hi};
            };
            const auto [top_left, top_x, top_reach] = side_of(rows[0], true);
            const auto [top_right, right_x, right_reach] = side_of(rows[0], false);
            const auto [low_left, low_x, low_reach] = side_of(rows[1], true);
            // The lower line stands in the first column only.
            const bool one_sided = std::all_of(rows[1].ink.begin(), rows[1].ink.end(),
                                               [&](const XyInterval& i) { return i.end <= g.start + 0.5; });
            double below_x = INF;
            double below_reach = -INF;
            for (const auto& i : rows[2].ink) {
                below_x = fmin2(below_x, i.start);
                below_reach = fmax2(below_reach, i.end);
            }
            const double width = top_reach - top_x;
            const double step = rows[0].bottom - rows[1].top;
            const std::vector<XyInterval> gutter{g};
            const bool shape = one_sided && top_left > 20 && top_right > 20 && low_left > 20 &&
                               std::abs(low_x - top_x) <= 0.5 * m && std::abs(below_x - top_x) <= 0.5 * m &&
                               low_reach - low_x >= 0.8 * width && right_reach - right_x <= 1.05 * width &&
                               right_reach <= below_reach + 0.5 * m &&
                               std::abs((below_reach - right_x) - width) <= 0.05 * width;
            if (shape && same_size(rows[1]) && same_size(rows[2]) && same_size(rows[3]) &&
                rows[1].bottom - rows[2].top >= step + 0.25 * m && crosses(rows[2], gutter) &&
                crosses(rows[3], gutter)) {
                boundary = true;
                if (top_gutter != nullptr) *top_gutter = (g.start + g.end) / 2.0;
            }
        }
        if (boundary) {
            lines.push_back((rows[k - 1].bottom + rows[k].top) / 2.0);
            section_top = k;
        }
    }
    return lines;
}

// How many rows (baselines within 0.3 of the median size) the spans make.
std::size_t rows_of(const std::vector<const TextSpan*>& spans, double m) {
    std::vector<double> ys;
    ys.reserve(spans.size());
    for (const auto* s : spans)
        if (std::isfinite(s->y)) ys.push_back(s->y);
    std::sort(ys.begin(), ys.end(), std::greater<>());
    std::size_t rows = 0;
    double top = INF;
    for (const double y : ys) {
        if (rows == 0 || std::abs(top - y) > 0.3 * m) {
            ++rows;
            top = y;
        }
    }
    return rows;
}

// Whether each of two rows holds a line of words on each side of `cut_x`:
// more than 20 letters, four in five of its characters.
bool two_rows_run_on(std::span<const TextSpan> spans, double cut_x, double m) {
    std::vector<const TextSpan*> order;
    for (const auto& s : spans)
        if (std::isfinite(s.y) && std::isfinite(s.x)) order.push_back(&s);
    sort_stable(order.begin(), order.end(), [](const TextSpan* a, const TextSpan* b) { return a->y > b->y; });
    std::size_t rows = 0;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && order[i]->y - order[j]->y <= 0.3 * m) ++j;
        std::size_t sides[2] = {0, 0};
        std::size_t inked[2] = {0, 0};
        double reach[2] = {-INF, -INF};
        for (std::size_t k = i; k < j; ++k) {
            const TextSpan& s = *order[k];
            const double right = fmax2(measured_right(s), s.x);
            const std::size_t side = s.x + (right - s.x) / 2.0 < cut_x ? 0 : 1;
            // Words set apart by more than two type sizes are a figure's
            // labels or a table's cells, not a line of text.
            if (reach[side] > -INF && s.x - reach[side] > 2.0 * m) return false;
            reach[side] = fmax2(reach[side], right);
            sides[side] += letters(s.text);
            for (const auto& ch : decode(s.text))
                if (ch.c != U' ') ++inked[side];
        }
        // Words, not code or entries with their numbers: four in five
        // characters letters.
        for (std::size_t side = 0; side < 2; ++side)
            if (sides[side] <= 20 || 5 * sides[side] < 4 * inked[side]) return false;
        ++rows;
        i = j;
    }
    return rows == 2;
}

// The region cut at every section boundary, when at least one of the
// sections then splits into columns and runs three rows deep at least;
// none otherwise, so that regions the vertical cut has nothing to say
// about (forms, tables, a term beside its two-line description) stay whole.
std::optional<std::vector<std::vector<TextSpan>>> split_into_sections(std::span<TextSpan> spans,
                                                                      std::span<const HorizontalRule> rules, double m) {
    double top_gutter = NAN;
    auto lines = section_boundaries(spans, m, &top_gutter);
    const double top_line = lines.empty() ? NAN : lines.front();
    std::erase_if(lines, [&](double line) { return the_drawing_runs_across(spans, line, m); });
    if (lines.empty()) return std::nullopt;
    // The carried-over section at the top is too short for the vertical
    // cut: its columns are parted at the gutter the boundary was found by.
    if (std::isfinite(top_gutter) && lines.front() == top_line) {
        auto pieces = split_at_lines(spans, lines);
        std::vector<TextSpan> right;
        std::erase_if(pieces.front(), [&](const TextSpan& s) {
            if (!(s.x + s.width / 2.0 >= top_gutter)) return false;
            right.push_back(s);
            return true;
        });
        pieces.insert(pieces.begin() + 1, std::move(right));
        return pieces;
    }
    const std::vector<std::size_t> piece_of = piece_indices(spans, lines);
    std::vector<std::vector<const TextSpan*>> refs(lines.size() + 1);
    for (std::size_t i = 0; i < spans.size(); ++i) refs[piece_of[i]].push_back(&spans[i]);
    bool any_columns = false;
    std::size_t filled = 0;
    for (const auto& r : refs) {
        if (r.empty()) continue;
        ++filled;
        if (any_columns || r.size() < 4) continue;
        const std::size_t deep = rows_of(r, m);
        if (deep < 2) continue;
        // A piece whose spans stand together in the region's list (a page
        // drawn top down) is looked at where they are; only one whose
        // spans lie apart is copied into a list of its own.
        std::vector<TextSpan> copied;
        std::span<const TextSpan> piece;
        if (static_cast<std::size_t>(r.back() - r.front()) + 1 == r.size()) {
            piece = std::span<const TextSpan>(r.front(), r.size());
        } else {
            copied.reserve(r.size());
            for (const auto* s : r) copied.push_back(*s);
            piece = copied;
        }
        const auto v = find_vertical_cut(piece, rules, m);
        // A section two rows deep (the last rows of a page over its
        // footnotes) where both rows are lines of words in both columns:
        // a table's, an index's, a listing's or a figure's two rows are not.
        any_columns = v.has_value() && (deep >= 3 || two_rows_run_on(piece, v->cut_x, m));
    }
    if (!any_columns || filled < 2) return std::nullopt;
    return split_at_lines(spans, lines);
}

// Lines between two sections set in the same columns. A word processor
// balances the columns of each section, so where one section ends and the
// next begins in the same columns the gutters run on unbroken and the
// vertical cut takes the whole region, reading each column through both
// sections. What gives the boundary away is the balance: the first lines
// of the next section stand side by side on one baseline, every column
// breaks above them, and a column right of the first breaks by half a
// line more than the first does (it was left shorter when the section
// above was balanced). A heading-like line (bold, or not of the body size)
// is no such first line, and a break of more than six lines is a hole
// for a figure, not a balance.
std::vector<double> balanced_section_lines(std::span<const TextSpan> spans, double m) {
    std::vector<double> out;
    if (spans.size() < 8 || !(m > 0.0)) return out;
    std::vector<const TextSpan*> order;
    for (const auto& s : spans)
        if (std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(measured_right(s)) && has_ink(s.text))
            order.push_back(&s);
    if (order.size() < 8) return out;
    sort_stable(order.begin(), order.end(), [](const TextSpan* a, const TextSpan* b) { return a->y > b->y; });
    const double tol = 0.3 * m;
    // Columns: the holes in the union of the region's ink, a lone short
    // line at the top or the bottom left out (a running head or a page
    // number the vertical cut set aside in the same way).
    const auto extent = [](auto first, auto last) {
        XyInterval e{INF, -INF};
        for (auto it = first; it != last; ++it) {
            e.start = fmin2(e.start, (*it)->x);
            e.end = fmax2(e.end, fmax2(measured_right(**it), (*it)->x));
        }
        return e;
    };
    const XyInterval whole = extent(order.begin(), order.end());
    auto from = order.begin();
    auto to = order.end();
    const auto top_end = std::find_if(from, to, [&](const TextSpan* s) { return order.front()->y - s->y > tol; });
    if (const XyInterval e = extent(from, top_end); e.end - e.start <= 0.5 * (whole.end - whole.start)) from = top_end;
    const auto bottom_start = std::find_if(order.rbegin(), order.rend(), [&](const TextSpan* s) {
                                  return s->y - order.back()->y > tol;
                              }).base();
    if (const XyInterval e = extent(bottom_start, order.end());
        bottom_start > from && e.end - e.start <= 0.5 * (whole.end - whole.start))
        to = bottom_start;
    std::vector<XyInterval> ink;
    for (auto it = from; it != to; ++it) ink.push_back({(*it)->x, fmax2(measured_right(**it), (*it)->x)});
    std::sort(ink.begin(), ink.end(), [](const XyInterval& a, const XyInterval& b) { return a.start < b.start; });
    const double minimum = fmax2(10.0, 0.8 * m);
    std::vector<double> cuts;
    double reach = -INF;
    for (const auto& i : ink) {
        if (reach > -INF && i.start - reach >= minimum) cuts.push_back((reach + i.start) / 2.0);
        reach = fmax2(reach, i.end);
    }
    if (cuts.empty()) return out;
    struct Line {
        double baseline;
        double size;
        bool bold;
        // The right end of the line, its rightmost span and its letters.
        double right;
        const TextSpan* last;
        std::size_t letters;
    };
    std::vector<std::vector<Line>> columns(cuts.size() + 1);
    for (auto it = from; it != to; ++it) {
        const TextSpan* s = *it;
        const double right = fmax2(measured_right(*s), s->x);
        const double centre = (s->x + right) / 2.0;
        const auto c = static_cast<std::size_t>(std::upper_bound(cuts.begin(), cuts.end(), centre) - cuts.begin());
        auto& lines = columns[c];
        const std::size_t letters = layout_detail::letters(s->text);
        // A raised mark in small type (a footnote reference) belongs to
        // the line it is set on; on a baseline of its own it would break
        // that line off the one above.
        if (letters == 0 && s->font_size < 0.8 * m) continue;
        if (lines.empty() || lines.back().baseline - s->y > tol)
            lines.push_back({s->y, s->font_size, s->is_bold, right, s, letters});
        else {
            lines.back().letters += letters;
            lines.back().size = fmax2(lines.back().size, s->font_size);
            lines.back().bold = lines.back().bold && s->is_bold;
            if (right > lines.back().right) {
                lines.back().right = right;
                lines.back().last = s;
            }
        }
    }
    std::vector<double> steps;
    for (const auto& lines : columns) {
        if (lines.size() < 4) return out;
        for (std::size_t k = 1; k < lines.size(); ++k) {
            const double d = lines[k - 1].baseline - lines[k].baseline;
            if (d > 0.0 && d < 4.0 * m) steps.push_back(d);
        }
    }
    if (steps.empty()) return out;
    std::sort(steps.begin(), steps.end());
    const double pitch = steps[steps.size() / 2];
    const auto body_line = [&](const Line& l) { return !l.bold && std::abs(l.size - m) <= 0.1 * m; };
    const auto& first = columns.front();
    double first_right = -INF;
    for (const auto& l : first) first_right = fmax2(first_right, l.right);
    double first_left = INF;
    for (auto it = from; it != to; ++it) first_left = fmin2(first_left, (*it)->x);
    // A line of running text (more than 20 letters: no table cell) that
    // reaches well into the column's right part (ragged lines stop short
    // of its edge, a paragraph's short last line stops far before it) and
    // ends without a stop leaves its paragraph open: over a break where
    // every column breaks at one height, the paragraph goes on at the top
    // of the next column, so the columns above the break are a section of
    // their own (left level with its neighbours by the balance). A
    // paragraph ends above a break inside one section.
    const auto open = [&](const Line& l) {
        if (!body_line(l) || !(l.right - first_left >= 0.6 * (first_right - first_left)) || l.letters <= 20)
            return false;
        const auto chars = decode(l.last->text);
        for (auto it = chars.rbegin(); it != chars.rend(); ++it) {
            if (is_white_space(it->c)) continue;
            return !(it->c == '.' || it->c == '!' || it->c == '?' || it->c == ':' || it->c == ';');
        }
        return false;
    };
    for (std::size_t i = 3; i + 1 < first.size(); ++i) {
        const double b = first[i].baseline;
        if (!body_line(first[i])) continue;
        // A heading line of the first column over the level line opens the
        // next section there: the break is measured from the body line
        // above it, and the section line runs between the two.
        const bool heading = i >= 4 && !body_line(first[i - 1]) && body_line(first[i - 2]);
        const Line& above = first[heading ? i - 2 : i - 1];
        const double first_break = above.baseline - b;
        const double line = heading ? (above.baseline + first[i - 1].baseline) / 2.0 : b + 0.5 * first_break;
        if (!(first_break >= 1.2 * pitch)) continue;
        bool holds = true;
        bool shorter = false;
        // Every column breaks over the level line, and the first by half a
        // line more than all the others: the columns above ended at
        // different heights (the first shorter), and the next section
        // opens under the lowest of them. Inside one section columns that
        // break at one height were level above it as well (every
        // paragraph gap the same), so their breaks are equal.
        const auto running = [](const Line& l) { return l.letters > 20; };
        bool first_longest = !heading && body_line(above) && running(above) && running(first[i]);
        bool less = false;
        for (std::size_t c = 1; c < columns.size() && holds; ++c) {
            const auto& lines = columns[c];
            const auto at = std::find_if(lines.begin(), lines.end(),
                                         [&](const Line& l) { return std::abs(l.baseline - b) <= tol; });
            if (at == lines.end() || at - lines.begin() < 3 || at + 1 == lines.end() || !body_line(*at)) {
                holds = false;
                break;
            }
            const double brk = (at - 1)->baseline - at->baseline;
            if (!(brk <= 6.0 * pitch)) holds = false;
            if (brk >= first_break + 0.5 * pitch) shorter = true;
            if (!(brk >= 1.2 * pitch) || !(brk <= first_break - 0.5 * pitch) || !body_line(*(at - 1)) || !running(*at))
                first_longest = false;
            if (!(brk >= first_break)) less = true;
        }
        if (less && !first_longest) holds = false;
        if (holds && (shorter || first_longest || open(above))) out.push_back(line);
    }
    return out;
}

// Whether the horizontal gap at `line` is a paragraph gap in one column
// standing beside a figure's hole in the other: under a picture in one
// column the rows hold the other column only, and its next paragraph gap
// is then a gap across the whole region, wider than the gutter. Cut there,
// the figure's caption and the text under it were read inside the other
// column. The gap on one side of the gutter is three times the other's at
// least and five type sizes deep (no paragraph gap is), and on both sides
// two of the three rows next to the line above it and two of the three
// below are running text (more than 20 letters): a table's column of terms
// or commands beside their descriptions has the same holes.
bool a_figure_hole_beside(std::span<const TextSpan> spans, double cut_x, double line, double m) {
    // Per side, above (0) and below (1) the line: the rows' baselines and
    // letters, nearest to the line first.
    std::vector<std::pair<double, std::size_t>> rows[2][2];
    const double tol = fmax2(0.3 * m, 1.0);
    for (const auto& s : spans) {
        if (!std::isfinite(s.y) || !std::isfinite(s.x) || !has_ink(s.text)) continue;
        const double right = fmax2(measured_right(s), s.x);
        if (s.x < cut_x && right > cut_x) continue;
        const std::size_t side = s.x + (right - s.x) / 2.0 < cut_x ? 0 : 1;
        auto& list = rows[side][s.y > line ? 0 : 1];
        const auto row = std::find_if(list.begin(), list.end(), [&](const std::pair<double, std::size_t>& r) {
            return std::abs(r.first - s.y) <= tol;
        });
        if (row == list.end())
            list.emplace_back(s.y, letters(s.text));
        else
            row->second += letters(s.text);
    }
    double gap[2] = {0.0, 0.0};
    for (std::size_t side = 0; side < 2; ++side) {
        for (std::size_t part = 0; part < 2; ++part) {
            auto& list = rows[side][part];
            if (list.empty()) return false;
            sort_stable(list.begin(), list.end(), [&](const auto& a, const auto& b) {
                return std::abs(a.first - line) < std::abs(b.first - line);
            });
            std::size_t running = 0;
            for (std::size_t i = 0; i < list.size() && i < 3; ++i) running += list[i].second > 20;
            if (running < 2) return false;
        }
        gap[side] = rows[side][0].front().first - rows[side][1].front().first;
    }
    const double narrow = fmin2(gap[0], gap[1]);
    const double wide = fmax2(gap[0], gap[1]);
    return narrow > 0.0 && wide >= 3.0 * narrow && wide >= 5.0 * m;
}

// Whether a horizontal cut would break a column off its page: running
// text stands on both sides of the gutter on one side of the cut line, and
// on one side of the gutter only on the other (a column that runs on past
// a paragraph gap of its own, beside the figure or the blank foot of its
// neighbour). The gap a horizontal cut weighs is then a paragraph's, not a
// section's, and the columns are read whole. Where the next section opens
// under a heading with columns of its own, both sides run on under the
// line and the horizontal cut stands.
bool a_column_runs_past(std::span<const TextSpan> spans, double cut_x, double line, double m) {
    struct Row {
        double y;
        std::size_t letters[2][2];
        // Per side: every span in larger type than the body, or bold.
        bool heading[2];
        bool any[2];
    };
    std::vector<const TextSpan*> order;
    order.reserve(spans.size());
    for (const auto& s : spans)
        if (std::isfinite(s.y) && std::isfinite(s.x)) order.push_back(&s);
    sort_stable(order.begin(), order.end(), [](const TextSpan* a, const TextSpan* b) { return a->y > b->y; });
    const double tol = fmax2(0.3 * m, 1.0);
    std::vector<Row> rows;
    for (const auto* s : order) {
        if (rows.empty() || std::abs(rows.back().y - s->y) > tol)
            rows.push_back({s->y, {{0, 0}, {0, 0}}, {true, true}, {false, false}});
        const std::size_t letters = layout_detail::letters(s->text);
        const double right = fmax2(measured_right(*s), s->x);
        const std::size_t below = s->y > line ? 0 : 1;
        const std::size_t side = s->x + (right - s->x) / 2.0 < cut_x ? 0 : 1;
        rows.back().letters[below][side] += letters;
        if (has_ink(s->text)) {
            rows.back().any[side] = true;
            rows.back().heading[side] = rows.back().heading[side] && (s->is_bold || s->font_size > 1.1 * m);
        }
    }
    // Lines of running text per quadrant: more than 30 letters on one side.
    std::size_t running[2][2] = {{0, 0}, {0, 0}};
    for (const auto& r : rows)
        for (std::size_t b = 0; b < 2; ++b)
            for (std::size_t side = 0; side < 2; ++side)
                if (r.letters[b][side] > 30) ++running[b][side];
    const auto both = [&](std::size_t b) { return running[b][0] >= 2 && running[b][1] >= 2; };
    const auto one = [&](std::size_t b) { return (running[b][0] >= 1) != (running[b][1] >= 1); };
    std::size_t part = 0;
    if (both(0) && one(1))
        part = 1;
    else if (both(1) && one(0))
        part = 0;
    else
        return false;
    // The side that runs on must go on as it was: a heading next to the cut
    // on that side opens a section of its own, read after both columns.
    const std::size_t side = running[part][0] >= 1 ? 0 : 1;
    const auto near = [&](const Row& r) { return (r.y > line ? 0u : 1u) == part && r.any[side]; };
    if (part == 1) {
        const auto it = std::find_if(rows.begin(), rows.end(), near);
        if (it != rows.end() && it->heading[side]) return false;
    } else {
        const auto it = std::find_if(rows.rbegin(), rows.rend(), near);
        if (it != rows.rend() && it->heading[side]) return false;
    }
    return true;
}

// Whether a horizontal cut at `line` would break off a paragraph in both
// columns: on each side of the gutter the last line above it is running
// text (more than 20 letters) that reaches well into the column's right
// part and ends without a stop, and a line of the same type size goes on
// under it. Double-spaced columns two lines deep have a line step wider
// than the gutter and no paragraph gap of their own; a section ends a
// paragraph in one column at least.
bool both_paragraphs_run_on_across(std::span<const TextSpan> spans, double cut_x, double line, double m) {
    const double tol = fmax2(0.3 * m, 1.0);
    for (std::size_t side = 0; side < 2; ++side) {
        const auto on_side = [&](const TextSpan& s) {
            const double right = fmax2(measured_right(s), s.x);
            return std::isfinite(s.y) && has_ink(s.text) && ((s.x + (right - s.x) / 2.0 < cut_x) == (side == 0));
        };
        double left = INF, right = -INF, above = -INF, below = -INF;
        for (const auto& s : spans) {
            if (!on_side(s)) continue;
            left = fmin2(left, s.x);
            right = fmax2(right, fmax2(measured_right(s), s.x));
            if (s.y > line) above = std::isfinite(above) ? fmin2(above, s.y) : s.y;
            if (s.y < line) below = fmax2(below, s.y);
        }
        if (!std::isfinite(above) || !std::isfinite(below) || !(left < right)) return false;
        // The two lines next to the cut, left to right.
        std::vector<const TextSpan*> last, next;
        for (const auto& s : spans) {
            if (!on_side(s)) continue;
            if (std::abs(s.y - above) <= tol) last.push_back(&s);
            if (std::abs(s.y - below) <= tol) next.push_back(&s);
        }
        const auto by_x = [](const TextSpan* a, const TextSpan* b) { return a->x < b->x; };
        sort_stable(last.begin(), last.end(), by_x);
        std::size_t letters = 0;
        double end = -INF;
        char32_t final_char = U' ';
        for (const auto* s : last) {
            for (const auto& ch : decode(s->text)) {
                if (is_alphabetic(ch.c)) ++letters;
                if (ch.c != U' ') final_char = ch.c;
            }
            end = fmax2(end, fmax2(measured_right(*s), s->x));
        }
        if (letters <= 20 || end < left + 0.8 * (right - left)) return false;
        if (final_char == U'.' || final_char == U'!' || final_char == U'?' || final_char == U':') return false;
        std::size_t next_letters = 0;
        double next_end = -INF;
        for (const auto* s : next) {
            if (s->is_bold || std::abs(s->font_size - last.front()->font_size) > 0.1 * m) return false;
            next_letters += layout_detail::letters(s->text);
            next_end = fmax2(next_end, fmax2(measured_right(*s), s->x));
        }
        // A justified line of a narrow column may hold few letters, but
        // it runs to the column's edge as the line above does.
        const bool next_runs_on = next_letters > 20 || (next_letters >= 15 && next_end >= left + 0.8 * (right - left));
        if (!next_runs_on) return false;
    }
    return true;
}

// What the order in which the page draws its text says about a region that
// has a vertical gutter at `cut_x`. Where the geometry is ambiguous (both
// columns end a paragraph at one height; two sections balanced in the same
// columns), word processors and typesetters draw a page in its reading order:
// a column section column by column, one section after the other. `Columns`:
// the spans left of the gutter are drawn first, all of them, then those right
// of it, so the region is one section read column by column. `Sections`:
// the drawing goes left, right, left, right..., and lines part those runs
// into stacked pieces, each one run or a left run then a right run, at least
// one of them a column section three rows deep on both sides: the lines are
// section boundaries. Anything else (text drawn row by row across the
// gutter, a side drawn in pieces) says nothing.
struct DrawnOrder {
    enum class Kind { Nothing, Columns, Sections } kind = Kind::Nothing;
    std::vector<double> lines;
};

DrawnOrder drawing_order(std::span<const TextSpan> spans, double cut_x, double m) {
    struct Run {
        bool right;
        double top;
        double bottom;
        std::vector<double> baselines;
        std::size_t letters = 0;
    };
    std::vector<Run> runs;
    for (const auto& s : spans) {
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || !has_ink(s.text)) continue;
        const double right = fmax2(measured_right(s), s.x);
        if (!std::isfinite(right)) continue;
        const bool side = !((s.x + right) / 2.0 < cut_x);
        if (runs.empty() || runs.back().right != side) runs.push_back({side, s.y, s.y, {}, 0});
        Run& r = runs.back();
        r.top = fmax2(r.top, s.y);
        r.bottom = fmin2(r.bottom, s.y);
        r.baselines.push_back(s.y);
        r.letters += layout_detail::letters(s.text);
    }
    DrawnOrder out;
    if (runs.size() < 2) return out;
    const double tol = fmax2(0.3 * m, 1.0);
    const auto rows = [&](const Run& r) {
        std::vector<double> ys = r.baselines;
        std::sort(ys.begin(), ys.end(), std::greater<>());
        std::size_t n = 0;
        double top = INF;
        for (const double y : ys)
            if (n == 0 || top - y > tol) {
                ++n;
                top = y;
            }
        return n;
    };
    // Running text on a side: more letters than a label or a figure's
    // numbers hold, line by line.
    const auto prose = [&](const Run& r, std::size_t n) { return n >= 3 && r.letters > 12 * n; };
    if (runs.size() == 2) {
        const Run& l = runs[0];
        const Run& r = runs[1];
        if (l.right || !r.right) return out;
        // Side by side, not one under the other.
        if (!(l.bottom < r.top && r.bottom < l.top)) return out;
        if (!prose(l, rows(l)) || !prose(r, rows(r))) return out;
        out.kind = DrawnOrder::Kind::Columns;
        return out;
    }
    // Boundaries: everything drawn before stands above everything drawn after.
    std::vector<double> bottom_before(runs.size());
    std::vector<double> top_after(runs.size() + 1, -INF);
    double b = INF;
    for (std::size_t i = 0; i < runs.size(); ++i) bottom_before[i] = b = fmin2(b, runs[i].bottom);
    for (std::size_t i = runs.size(); i-- > 0;) top_after[i] = fmax2(top_after[i + 1], runs[i].top);
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i + 1 < runs.size(); ++i)
        if (bottom_before[i] - top_after[i + 1] > tol) cuts.push_back(i + 1);
    if (cuts.empty()) return out;
    bool deep = false;
    std::size_t from = 0;
    cuts.push_back(runs.size());
    for (const std::size_t to : cuts) {
        const std::size_t n = to - from;
        if (n == 2) {
            const Run& l = runs[from];
            const Run& r = runs[from + 1];
            if (l.right || !r.right) return out;
            // A section stacked on others may be two rows deep (the page's
            // last rows over its footnotes), where both sides are lines of
            // running text, longer than a label's or a table cell's.
            const auto two_deep = [&](const Run& run) {
                const std::size_t n = rows(run);
                return n == 2 && run.letters > 30 * n;
            };
            const auto deep_enough = [&](const Run& run) { return prose(run, rows(run)) || two_deep(run); };
            if (deep_enough(l) && deep_enough(r)) deep = true;
        } else if (n != 1) {
            return out;
        }
        from = to;
    }
    if (!deep) return out;
    cuts.pop_back();
    for (const std::size_t c : cuts) out.lines.push_back((bottom_before[c - 1] + top_after[c]) / 2.0);
    out.kind = DrawnOrder::Kind::Sections;
    return out;
}

// Whether the region should be read by its sections rather than cut at
// the horizontal gap at `line`: a heading or a paragraph over a column
// section, set closer to it than the section's line step, keeps the
// vertical cut from being found, and the widest horizontal gap is then a
// paragraph gap inside one column, below the end of the column beside it.
// Cut there, that column's last paragraph is read after the column beside
// it. Only where the page draws that column on past the line before the
// column beside it, a section line stands over the gap, and under that
// line the gutter is found, and the section is drawn column by column or
// the column runs past the gap.
bool a_section_line_keeps_a_column_whole(std::span<const TextSpan> spans, std::span<const HorizontalRule> rules,
                                         double line, double m) {
    // Cheap first: the drawing goes above the line, below it and above
    // again (most regions are drawn top down, crossing the line once).
    std::size_t turns = 0;
    for (std::size_t i = 1; i < spans.size() && turns < 2; ++i) turns += (spans[i].y > line) != (spans[i - 1].y > line);
    if (turns < 2 || !the_drawing_runs_across(spans, line, m)) return false;
    auto lines = section_boundaries(spans, m);
    std::erase_if(lines, [&](double l) { return the_drawing_runs_across(spans, l, m); });
    // The section the gap falls in: between the nearest section lines
    // above and below it.
    double top = INF;
    double bottom = -INF;
    for (const double l : lines) {
        if (l > line) top = fmin2(top, l);
        if (l < line) bottom = fmax2(bottom, l);
    }
    if (top == INF) return false;
    std::vector<TextSpan> section;
    for (const auto& s : spans)
        if (s.y < top && s.y > bottom) section.push_back(s);
    const auto v = find_vertical_cut(section, rules, m);
    if (!v) return false;
    return v->last_column_of_one_line || drawing_order(section, v->cut_x, m).kind == DrawnOrder::Kind::Columns ||
           a_column_runs_past(section, v->cut_x, line, m) || a_figure_hole_beside(section, v->cut_x, line, m);
}

}  // namespace

std::optional<Cut> try_horizontal_cut(std::span<const TextSpan> spans, const PageStats& stats) {
    const auto found = find_horizontal_cut(spans, stats);
    if (!found) return std::nullopt;
    Cut cut;
    cut.gap = found->gap;
    cut.pieces = split_at_line(spans, found->line);
    return cut;
}

namespace {

// The end of a two-column section carried over from the page before,
// alone in its region: three lines balanced two and one, the second
// column's line beside the first column's top line, parted from what
// stands under them (a heading over the next section) by a wider gap.
// Too few lines for the vertical cut, and nothing under them to give their
// shape away as the section lines do: the lines themselves must. All
// three are running text (more than 20 letters) in one type size, one
// line step apart; the top row holds one gap as wide as a gutter; the
// lower line starts where the top one does, stands in the first column
// and runs on to near its edge (its paragraph goes on in the second
// column); the second column's line is no wider than the first column.
// The pieces are the first column's lines and the second's.
std::optional<std::vector<std::vector<TextSpan>>> columns_of_three_carried_over_lines(std::span<TextSpan> spans,
                                                                                      double m) {
    if (!(m > 0.0) || spans.size() < 3) return std::nullopt;
    std::vector<std::size_t> inked;
    for (std::size_t i = 0; i < spans.size() && inked.size() <= 3; ++i)
        if (has_ink(spans[i].text)) {
            if (!std::isfinite(spans[i].x) || !std::isfinite(spans[i].y) || !std::isfinite(measured_right(spans[i])))
                return std::nullopt;
            inked.push_back(i);
        }
    if (inked.size() != 3) return std::nullopt;
    std::sort(inked.begin(), inked.end(), [&](std::size_t a, std::size_t b) {
        return spans[a].y > spans[b].y || (spans[a].y == spans[b].y && spans[a].x < spans[b].x);
    });
    const TextSpan& a = spans[inked[0]];
    const TextSpan& b = spans[inked[1]];
    const TextSpan& c = spans[inked[2]];
    const double tol = 0.3 * m;
    if (std::abs(a.y - b.y) > tol || !(b.y - c.y > tol)) return std::nullopt;
    const double step = b.y - c.y;
    const double minimum = fmax2(10.0, 0.8 * m);
    const double width_a = measured_right(a) - a.x;
    const double width_c = measured_right(c) - c.x;
    const double size = a.font_size;
    const auto same_size = [&](const TextSpan& s) { return std::abs(s.font_size - size) <= 0.1 * size; };
    const bool shape = b.x - measured_right(a) >= minimum && measured_right(c) < b.x - 0.5 * minimum &&
                       std::abs(c.x - a.x) <= 0.5 * m && width_c >= 0.8 * width_a &&
                       measured_right(b) - b.x <= 1.05 * fmax2(width_a, width_c) && step >= 0.8 * m && step <= 2.0 * m;
    if (!shape || !same_size(b) || !same_size(c) || letters(a.text) <= 20 || letters(b.text) <= 20 ||
        letters(c.text) <= 20)
        return std::nullopt;
    const double gutter = (measured_right(a) + b.x) / 2.0;
    std::vector<std::vector<TextSpan>> pieces(2);
    for (auto& s : spans) pieces[(s.x + measured_right(s)) / 2.0 < gutter ? 0 : 1].push_back(std::move(s));
    return pieces;
}

// The first cut of a region, as the XY cut makes it: its pieces in reading
// order, and whether it runs across the region (a horizontal gap, section
// lines) rather than down a gutter. The pieces are parts of the region's
// spans, reordered in place, or spans of their own (`owned`) where a cut
// copies some spans into more than one piece or splits them; none leaves
// the region's spans as they were.
struct FirstCut {
    std::vector<std::span<TextSpan>> pieces;
    bool across = false;
    // Each piece's bands at the page's median font size, where they could
    // be taken from the region's (bands_of_pieces); empty otherwise.
    std::vector<std::shared_ptr<const BandRefs>> bands = {};
    std::vector<std::vector<TextSpan>> owned = {};
    // Each piece's baselines sorted (order_of_piece), where the cut across
    // was found by a search that sorted the region's; empty otherwise.
    std::vector<std::vector<Keyed>> orders = {};

    // A cut whose pieces hold spans of their own (a vector's moves keep
    // its elements where they are, so the parts stay valid).
    static FirstCut of_owned(std::vector<std::vector<TextSpan>>&& owned, bool across) {
        FirstCut cut;
        cut.owned = std::move(owned);
        cut.pieces.reserve(cut.owned.size());
        for (auto& o : cut.owned) cut.pieces.emplace_back(o);
        cut.across = across;
        return cut;
    }
};

// The region parted at a horizontal line in place, the pieces' bands taken
// from the region's where it has them at the page's median font size
// already.
FirstCut cut_across_at(std::span<TextSpan> spans, double line, std::span<const Keyed> order, const PageStats& stats,
                       RegionBands& region) {
    const auto grouped = region.grouped_at(stats.median_font_size);
    if (grouped) keep_orders_for_pieces(*grouped);
    const double lines[1] = {line};
    const std::vector<std::size_t> piece_of = piece_indices(spans, lines);
    const TextSpan* const first = spans.data();
    FirstCut cut{part_in_place(spans, piece_of, 2), true, {}};
    if (order.size() == spans.size())
        cut.orders = {order_of_piece(order, line, true), order_of_piece(order, line, false)};
    if (!grouped) return cut;
    if (auto bands = bands_of_pieces(grouped, first, piece_of, lines, cut.pieces)) cut.bands = std::move(*bands);
    return cut;
}

std::optional<FirstCut> first_cut(std::span<TextSpan> spans, const PageStats& stats,
                                  std::span<const HorizontalRule> rules, RegionBands& region,
                                  std::vector<Keyed> sorted = {}) {
    auto v = find_vertical_cut(spans, rules, stats.median_font_size, &region);
    const auto h = find_horizontal_cut(spans, stats, &region, std::move(sorted));
    // The vertical cut is weighed against the horizontal one by their gaps,
    // a gutter's width against the distance of two baselines; where a
    // paragraph gap falls at one height in both columns it outweighs the
    // gutter, and the region would be read in halves across the columns.
    // The order the page draws its text settles it where it is plain.
    const DrawnOrder drawn = v ? drawing_order(spans, v->cut_x, stats.median_font_size) : DrawnOrder{};
    if (drawn.kind == DrawnOrder::Kind::Sections) return FirstCut::of_owned(split_at_lines(spans, drawn.lines), true);
    if (v && (drawn.kind == DrawnOrder::Kind::Columns || v->last_column_of_one_line || !h || v->gap >= h->gap ||
              a_column_runs_past(spans, v->cut_x, h->line, stats.median_font_size) ||
              a_figure_hole_beside(spans, v->cut_x, h->line, stats.median_font_size) ||
              both_paragraphs_run_on_across(spans, v->cut_x, h->line, stats.median_font_size))) {
        if (const auto lines = balanced_section_lines(spans, stats.median_font_size); !lines.empty())
            return FirstCut::of_owned(split_at_lines(spans, lines), true);
        return FirstCut::of_owned(take_pieces(std::move(*v), spans), false);
    }
    // The lines' own gap may be wide enough for a horizontal cut, which
    // would read the second column's line within the first's.
    if (!v) {
        if (auto columns = columns_of_three_carried_over_lines(spans, stats.median_font_size))
            return FirstCut::of_owned(std::move(*columns), false);
    }
    if (h) {
        if (!v && a_section_line_keeps_a_column_whole(spans, rules, h->line, stats.median_font_size)) {
            if (auto sections = split_into_sections(spans, rules, stats.median_font_size))
                return FirstCut::of_owned(std::move(*sections), true);
        }
        return cut_across_at(spans, h->line, h->order, stats, region);
    }
    if (auto sections = split_into_sections(spans, rules, stats.median_font_size))
        return FirstCut::of_owned(std::move(*sections), true);
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::vector<TextSpan>>> first_cut_across(std::span<const TextSpan> spans,
                                                                   const PageStats& stats,
                                                                   std::span<const HorizontalRule> rules) {
    std::vector<TextSpan> own(spans.begin(), spans.end());
    RegionBands region(own);
    auto cut = first_cut(own, stats, rules, region);
    if (!cut || !cut->across) return std::nullopt;
    std::vector<std::vector<TextSpan>> pieces;
    pieces.reserve(cut->pieces.size());
    for (const auto piece : cut->pieces)
        pieces.emplace_back(std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
    return pieces;
}

namespace {

// xy_cut_recursive with the region's bands at the page's median font size
// when they are known already (`bands`, or null) and its baselines sorted
// when the cut across that made it had them (`sorted`, or empty). The
// region's spans are the caller's, parted in place and moved out into the
// blocks.
std::vector<std::vector<TextBlock>> xy_cut_region(std::span<TextSpan> spans, std::size_t depth, const PageStats& stats,
                                                  std::span<const HorizontalRule> rules,
                                                  std::shared_ptr<const BandRefs> bands, std::vector<Keyed> sorted) {
    std::vector<std::vector<TextBlock>> groups;
    if (spans.empty()) return groups;
    if (depth > MAX_XY_CUT_DEPTH) {
        groups.push_back(band_based_blocks(
            std::vector<TextSpan>(std::make_move_iterator(spans.begin()), std::make_move_iterator(spans.end())), rules,
            stats.median_font_size));
        return groups;
    }
    // Both cuts and the block builder look at the region's bands, grouped
    // once where their font sizes allow.
    RegionBands region = bands ? RegionBands(spans, std::move(bands), stats.median_font_size) : RegionBands(spans);
    auto chosen = first_cut(spans, stats, rules, region, std::move(sorted));
    if (!chosen) {
        const auto grouped = region.at(stats.median_font_size);
        groups.push_back(band_based_blocks(spans, *grouped, rules));
        return groups;
    }
    for (std::size_t p = 0; p < chosen->pieces.size(); ++p) {
        auto sub = xy_cut_region(chosen->pieces[p], depth + 1, stats, rules,
                                 p < chosen->bands.size() ? std::move(chosen->bands[p]) : nullptr,
                                 p < chosen->orders.size() ? std::move(chosen->orders[p]) : std::vector<Keyed>{});
        for (auto& g : sub) groups.push_back(std::move(g));
    }
    return groups;
}

}  // namespace

std::vector<std::vector<TextBlock>> xy_cut_recursive(std::vector<TextSpan> spans, std::size_t depth,
                                                     const PageStats& stats, std::span<const HorizontalRule> rules) {
    return xy_cut_region(spans, depth, stats, rules, nullptr, {});
}

}  // namespace pdf_engine::text
