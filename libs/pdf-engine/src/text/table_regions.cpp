/*
 * Finds table regions by looking for gaps between runs of ink that line up from band to band, and
 * merges them with what the ruled, pair and leader detectors find. The spans are grouped into
 * bands and each band is cut into runs once; the detectors share that scan. Order decides
 * conflicts: aligned regions come first, ruled tables replace those they enclose, and pairs and
 * then leaders get only the stretches still free. A caller that passes a list for seen regions
 * also receives the weaker candidates, down to two rows, while the returned regions keep the
 * three-row minimum.
 */
#include "pdf_engine/text/table_regions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "layout_chars.hpp"
#include "pdf_engine/text/bands.hpp"
#include "pdf_engine/text/leader_regions.hpp"
#include "pdf_engine/text/table_announcements.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

namespace {

// Everything the detectors look at, built once per call.
struct Scan {
    std::vector<TextBand> bands;
    // Both run lists are indexed like the bands. The wide one, split at two type sizes, serves the
    // aligned, ruled and leader detectors; the narrow one, split at one, serves the pair detector.
    std::vector<std::vector<InkRun>> wide;
    std::vector<std::vector<InkRun>> narrow;
    double size = 1.0;
    double pitch = 1.2;
    double step_limit = 4.8;
    double gap_tolerance = 1.5;
    std::size_t row_minimum = 3;
};

// Gaps match when they overlap or lie less than the tolerance apart: with a tolerance of 15, 100
// to 120 matches 130 to 150, whose overlap is -10.
bool gaps_match(const RunGap& g, const RunGap& h, double tolerance) {
    return std::min(g.end, h.end) - std::max(g.start, h.start) > -tolerance;
}

// At least three runs, mostly short, none but the label long, and not a
// bulleted list set in columns.
bool is_full_row(const std::vector<InkRun>& runs) {
    if (runs.size() < 3) return false;
    const auto bulleted =
        std::count_if(runs.begin(), runs.end(), [](const InkRun& r) { return r.bullet && r.ink > 1; });
    const auto short_runs = std::count_if(runs.begin(), runs.end(), [](const InkRun& r) { return r.ink < 17; });
    if (bulleted >= 2 || short_runs < 2) return false;
    return std::all_of(runs.begin() + 1, runs.end(), [](const InkRun& r) { return r.ink <= 40; });
}

// Where the value columns begin. The result stays infinite for fewer than two runs, so callers
// pass full rows.
double left_after_first(const std::vector<InkRun>& runs) {
    double left = INF;
    for (std::size_t k = 1; k < runs.size(); ++k) left = fmin2(left, runs[k].left);
    return left;
}

// A header word repeated: a second table with the same head starts here.
bool has_alphabetic(std::string_view text) {
    for (const auto& c : decode(text)) {
        if ((c.c < 0x80 && ((c.c >= 'a' && c.c <= 'z') || (c.c >= 'A' && c.c <= 'Z'))) ||
            (c.c > 0xA9 && is_alphabetic(c.c)))
            return true;
    }
    return false;
}

// The first run is not compared, so a differing label does not hide a repeated head. Every other
// run must hold a letter, which keeps two rows of equal figures from counting as a header.
bool repeats_header(const std::vector<InkRun>& head, const std::vector<InkRun>& row) {
    if (head.size() != row.size()) return false;
    for (std::size_t k = 1; k < row.size(); ++k) {
        if (head[k].text != row[k].text || row[k].text.empty() || !has_alphabetic(row[k].text)) return false;
    }
    return true;
}

std::string joined_runs(const std::vector<InkRun>& runs) {
    std::string text;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (k > 0) text += ' ';
        text += runs[k].text;
    }
    return text;
}

// A first column of justified prose beside a table: the region starts at its
// second column instead.
double prose_stub_edge(const Scan& scan, std::size_t top, std::size_t last, double left) {
    std::vector<const InkRun*> firsts;
    double second_left = INF;
    for (std::size_t b = top; b <= last; ++b) {
        const auto& runs = scan.wide[b];
        if (runs.size() < 2) continue;
        firsts.push_back(&runs[0]);
        second_left = fmin2(second_left, runs[1].left);
    }
    // The edge moves only on evidence from at least three bands of two or more runs: half of their
    // first runs must be long, and two thirds of those must end within half a type size of the
    // median. With six bands, four long and three of them near, 9 >= 8 moves it.
    if (firsts.size() <= 2) return left;
    std::vector<double> rights;
    for (const auto* r : firsts)
        if (r->ink > 40) rights.push_back(r->right);
    if (rights.empty() || 2 * rights.size() < firsts.size()) return left;
    std::sort(rights.begin(), rights.end(), LessNanLast{});
    const double median = rights[rights.size() / 2];
    const auto near =
        std::count_if(rights.begin(), rights.end(), [&](double r) { return std::abs(r - median) <= 0.5 * scan.size; });
    if (3 * static_cast<std::size_t>(near) >= 2 * rights.size()) return second_left - 0.5 * scan.size;
    return left;
}

// Starts at a full row and grows downwards while later bands fit its gaps, then takes header lines
// above. Only full rows count towards the minimum; looser lines may stand between them.
std::vector<TableRegion> aligned_regions(const Scan& scan) {
    const auto& bands = scan.bands;
    const std::size_t n = bands.size();
    std::vector<TableRegion> out;
    std::size_t i = 0;
    while (i < n) {
        if (!is_full_row(scan.wide[i])) {
            ++i;
            continue;
        }
        std::vector<RunGap> gaps = run_gaps(scan.wide[i]);
        double value_left = left_after_first(scan.wide[i]);
        std::size_t rows = 1;
        std::size_t loose = 0;
        std::size_t last = i;
        double previous = bands[i].y;

        for (std::size_t j = i + 1; j < n; ++j) {
            const auto& runs = scan.wide[j];
            if (runs.empty()) continue;
            // The step is measured from the last accepted band, not from the last full row, so
            // loose lines carry the region across a taller cell.
            if (previous - bands[j].y > scan.step_limit) break;
            const std::vector<RunGap> row_gaps = run_gaps(runs);
            std::vector<std::optional<std::size_t>> match(row_gaps.size());
            std::size_t matched = 0;
            for (std::size_t g = 0; g < row_gaps.size(); ++g) {
                for (std::size_t h = 0; h < gaps.size(); ++h) {
                    if (gaps_match(row_gaps[g], gaps[h], scan.gap_tolerance)) {
                        match[g] = h;
                        ++matched;
                        break;
                    }
                }
            }
            if (repeats_header(scan.wide[i], runs)) break;
            if (tables::announces_a_table(joined_runs(runs))) break;
            const bool full = is_full_row(runs);
            if (runs.size() >= 3 && !full) break;
            if (full) {
                // A full row needs two matching gaps and at least half of its own: with six runs,
                // and so five gaps, two matches end the region and three continue it.
                if (matched < std::min<std::size_t>(2, gaps.size()) || 2 * matched < row_gaps.size()) break;
                for (std::size_t g = 0; g < row_gaps.size(); ++g) {
                    if (!match[g]) {
                        gaps.push_back(row_gaps[g]);
                        continue;
                    }
                    RunGap& h = gaps[*match[g]];
                    const RunGap both{std::max(h.start, row_gaps[g].start), std::min(h.end, row_gaps[g].end)};
                    // A matched gap shrinks to the part both rows leave free, so the columns
                    // tighten row by row. 100 to 120 with 110 to 130 becomes 110 to 120; with 119
                    // to 140 only 1 would remain, so the old gap is kept.
                    if (both.end - both.start >= 2.0) h = both;
                }
                value_left = fmin2(value_left, left_after_first(runs));
                ++rows;
                loose = 0;
                last = j;
            } else if (runs.size() == 2) {
                // A row of two runs must part at a known gap. It extends the region's bottom but
                // adds nothing to the row count.
                if (!match[0]) break;
                last = j;
                ++loose;
            } else {
                const InkRun& r = runs[0];
                double first_gap = INF;
                for (const auto& g : gaps) first_gap = fmin2(first_gap, g.start);
                // A lone run is a label or wrapped text if it starts before the first gap and
                // either stops short of the values or is short itself. Any other run that covers a
                // whole gap ends the region.
                const bool acceptable =
                    r.left < first_gap && (r.right < value_left - scan.gap_tolerance || r.ink <= 40);
                const bool covers = std::any_of(gaps.begin(), gaps.end(),
                                                [&](const RunGap& g) { return r.left <= g.start && g.end <= r.right; });
                if (covers && !acceptable) break;
                // The last band is not moved here, so lone lines after the final row stay outside
                // the region and are scanned again.
                ++loose;
            }
            // The count restarts at each full row; the sixth loose line after one ends the region.
            if (loose > 5) break;
            previous = bands[j].y;
        }

        // Header lines above the first full row.
        std::size_t top = i;
        if (i > 0) {
            std::size_t looked = 0;
            // Looks at no more than two bands with ink, nearest first, and stops at the first
            // refusal, so the header stays contiguous.
            for (std::size_t k = i; k-- > 0 && looked < 2;) {
                const auto& runs = scan.wide[k];
                if (runs.empty()) continue;
                ++looked;
                if (bands[k].y - bands[i].y > scan.step_limit) break;
                const double t = value_left - scan.gap_tolerance;
                const bool stub = std::any_of(runs.begin(), runs.end(), [&](const InkRun& r) { return r.left < t; });
                const std::vector<RunGap> row_gaps = run_gaps(runs);
                bool taken = false;
                // A single run is a header only if it does not start in the label column; several
                // runs must all part at known gaps.
                if (row_gaps.empty()) {
                    taken = !stub;
                } else if (!gaps.empty()) {
                    taken = std::all_of(row_gaps.begin(), row_gaps.end(), [&](const RunGap& g) {
                        return std::any_of(gaps.begin(), gaps.end(),
                                           [&](const RunGap& h) { return gaps_match(g, h, scan.gap_tolerance); });
                    });
                }
                if (!taken) break;
                top = k;
            }
        }

        if (rows >= scan.row_minimum) {
            TableRegion r;
            r.left = INF;
            r.right = -INF;
            for (std::size_t b = top; b <= last; ++b) {
                for (const auto& s : bands[b].spans) r.left = fmin2(r.left, s.x);
                r.right = fmax2(r.right, bands[b].right());
            }
            r.left = prose_stub_edge(scan, top, last, r.left);
            r.top = highest_baseline(bands[top]);
            r.bottom = lowest_baseline(bands[last]);
            r.rows = rows;
            r.explicit_cue = false;
            out.push_back(r);
        }
        // Scanning resumes below the last band taken even when the rows were too few, and that
        // band is never above the start, so the loop advances.
        i = last + 1;
    }
    return out;
}

std::vector<ExcludedSpan> excluded_by(const std::vector<TableRegion>& regions) {
    std::vector<ExcludedSpan> out;
    out.reserve(regions.size());
    for (const auto& r : regions) out.push_back({r.bottom, r.top});
    return out;
}

}  // namespace

// Gap k lies between runs k and k + 1, so fewer than two runs give no gaps.
std::vector<RunGap> run_gaps(std::span<const InkRun> runs) {
    std::vector<RunGap> gaps;
    for (std::size_t k = 1; k < runs.size(); ++k) gaps.push_back({runs[k - 1].right, runs[k].left});
    return gaps;
}

std::vector<TableRegion> table_regions_seen(std::span<const TextSpan> spans, std::span<const HorizontalRule> rules,
                                            std::vector<SeenRegion>* seen, double body_size, double line_pitch) {
    // With fewer than six spans the seen list is left untouched too.
    if (spans.size() < 6) return {};
    Scan scan;
    scan.size = fmax2(body_size, 1.0);
    // The pitch is at least 1.2 type sizes: size 10 and pitch 11 give 12, hence a step limit of 48
    // and a gap tolerance of 15.
    scan.pitch = fmax2(line_pitch, 1.2 * scan.size);
    scan.step_limit = 4.0 * scan.pitch;
    scan.gap_tolerance = 1.5 * scan.size;
    scan.row_minimum = seen ? 2 : 3;
    scan.bands = group_spans_into_bands_with_stats(std::vector<TextSpan>(spans.begin(), spans.end()), scan.size);
    scan.wide.reserve(scan.bands.size());
    scan.narrow.reserve(scan.bands.size());
    for (const auto& band : scan.bands) {
        scan.wide.push_back(ink_runs(band, 2.0 * scan.size));
        scan.narrow.push_back(ink_runs(band, scan.size));
    }

    std::vector<TableRegion> regions = aligned_regions(scan);

    if (seen) {
        for (const auto& r : regions) seen->emplace_back(r, "aligned");
        // Two-row regions were wanted only for the seen list; they must go before they can block
        // the detectors below.
        std::erase_if(regions, [](const TableRegion& r) { return r.rows < 3; });
        for (const auto& r : booktabs_regions(scan.bands, scan.wide, rules, scan.pitch, scan.size))
            seen->emplace_back(r, "booktabs");
        // The empty exclusion list lets the same stretch be reported under several kinds.
        for (const auto& r : pair_regions(scan.bands, scan.narrow, {}, scan.pitch, scan.gap_tolerance, 2))
            seen->emplace_back(r, "pair");
        for (const auto& r : leader_regions(scan.bands, scan.wide, {}, scan.pitch, 2)) seen->emplace_back(r, "leader");
    }

    // A ruled table wins over the aligned regions inside it; one that only
    // overlaps a region is dropped.
    for (const auto& b : booktabs_regions(scan.bands, scan.wide, rules, scan.pitch, scan.size)) {
        std::erase_if(regions, [&](const TableRegion& r) {
            // One type size of slack at each end: a ruled table from 700 down to 600 at size 10
            // replaces a region from 708 to 595.
            return b.top + scan.size >= r.top && b.bottom - scan.size <= r.bottom;
        });
        const bool overlaps = std::any_of(regions.begin(), regions.end(),
                                          [&](const TableRegion& r) { return r.bottom <= b.top && b.bottom <= r.top; });
        if (!overlaps) regions.push_back(b);
    }

    // Exclusions are rebuilt before each detector, so pairs avoid the aligned and ruled regions,
    // and leaders avoid the pairs as well.
    auto pairs = pair_regions(scan.bands, scan.narrow, excluded_by(regions), scan.pitch, scan.gap_tolerance, 3);
    regions.insert(regions.end(), pairs.begin(), pairs.end());
    auto leaders = leader_regions(scan.bands, scan.wide, excluded_by(regions), scan.pitch, 3);
    regions.insert(regions.end(), leaders.begin(), leaders.end());
    return regions;
}

}  // namespace pdf_engine::text
