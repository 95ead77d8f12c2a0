/*
 * Measures the spans of a page and of its bands for layout. PageStats::from_spans reduces a page
 * to a typical font size, character width and line pitch; the TextBand methods cut a band into
 * cells or one row, and ink_runs joins neighbouring spans into runs of visible text.
 * rules_in_frame carries horizontal rules into the frame of a turned page. No state is kept
 * between calls, and the spans passed in are copied, not changed.
 */
#include "pdf_engine/text/layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "band_refs.hpp"
#include "layout_chars.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

double TextBand::right() const { return band_right(*this); }

double bands_right(std::span<const TextBand> bands) {
    // With no bands the result stays minus infinity, so a caller must not take it for a real edge.
    double r = -std::numeric_limits<double>::infinity();
    for (const auto& b : bands) r = fmax2(r, b.right());
    return r;
}

std::vector<double> TextBand::gap_midpoints(double min_gap) const { return band_gap_midpoints(*this, min_gap); }

std::vector<std::vector<TextSpan>> TextBand::split_by_boundaries(std::span<const double> boundaries) const {
    // Two boundaries make three cells. A cell that no span falls in stays in the list, empty, so
    // an index names the same column in whatever band is cut by the same boundaries.
    std::vector<std::vector<TextSpan>> cells(boundaries.size() + 1);
    for (const auto& s : spans) cells[boundary_cell(s, boundaries)].push_back(s);
    for (auto& c : cells) sort_stable(c.begin(), c.end(), x_less);
    return cells;
}

TextBlock TextBand::row_block() const {
    TextBlock block;
    block.spans = spans;
    sort_stable(block.spans.begin(), block.spans.end(), x_less);
    return block;
}

namespace {

// The element at index size / 2 of the values sorted by less_nan_last. Only
// that one is read, so a partial sort places it; a zero or a NaN there is
// settled by the whole sort, because values the order holds equal (0 and
// -0, NaNs of different bits) may come out in another order.
double upper_median_of(std::vector<double>& values) {
    // Four values give index 2, the third smallest, so an even count takes the upper of the two
    // middle ones. The list must not be empty, which from_spans checks before both uses, and it is
    // left reordered.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end(), LessNanLast{});
    if (*middle == 0.0 || std::isnan(*middle)) std::sort(values.begin(), values.end(), LessNanLast{});
    return *middle;
}

}  // namespace

// The median font size has to come first: the width fallback and the line tolerance are both
// worked out from it.
PageStats PageStats::from_spans(std::span<const TextSpan> spans) {
    if (spans.empty()) return PageStats{};
    PageStats st;
    std::vector<double> values;
    values.reserve(spans.size());
    for (const auto& s : spans) values.push_back(s.font_size);
    st.median_font_size = upper_median_of(values);

    values.clear();
    for (const auto& s : spans) {
        const auto n = char_count(s.text);
        // A span 50 wide with 10 characters adds 5. Empty text would divide by zero, and a width
        // that is zero, negative or NaN says nothing about the characters.
        if (n > 0 && s.width > 0.0) values.push_back(s.width / static_cast<double>(n));
    }
    st.median_char_width = values.empty() ? 0.5 * st.median_font_size : upper_median_of(values);

    // A baseline repeated adds nothing to the lines below (it falls within
    // the tolerance of the line its first copy joined), and a line's spans
    // come one after another: each run of one baseline is sorted once.
    values.clear();
    for (const auto& s : spans)
        if (values.empty() || s.y != values.back()) values.push_back(s.y);
    std::sort(values.begin(), values.end(), [](double a, double b) { return greater_nan_last(a, b); });
    // At size 20 the tolerance is 6; at size 10 it would be 3, so the floor of 5 applies.
    const double tolerance = fmax2(0.3 * st.median_font_size, 5.0);
    std::vector<double> baselines;
    for (const double y : values) {
        // The distance is taken from the baseline that opened the line, not from the last one
        // read, so a line can't creep downwards. With a tolerance of 5, 697 joins 700, but 694
        // opens a new line.
        if (baselines.empty() || std::abs(y - baselines.back()) > tolerance) baselines.push_back(y);
    }
    if (baselines.size() >= 2) {
        std::vector<double> diffs;
        diffs.reserve(baselines.size() - 1);
        for (std::size_t i = 1; i < baselines.size(); ++i) diffs.push_back(std::abs(baselines[i - 1] - baselines[i]));
        std::sort(diffs.begin(), diffs.end(), LessNanLast{});
        // The lower quartile keeps wide paragraph gaps from setting the pitch: of 12, 12, 30, 30,
        // 30 it takes index 1, which is 12, where the median would be 30. With fewer than two
        // lines the default pitch stands.
        st.line_pitch = diffs[diffs.size() / 4];
    }
    return st;
}

namespace {

bool is_bullet_glyph(char32_t c) {
    switch (c) {
        case 0x2022:
        case 0x2023:
        case 0x2043:
        case 0x00B7:
        case 0x2219:
        case 0x25A0:
        case 0x25A1:
        case 0x25AA:
        case 0x25AB:
        case 0x25C6:
        case 0x25C7:
        case 0x25CB:
        case 0x25CF:
        case 0x25E6:
        case 0x2713:
        case 0x2714:
        case 0x2756:
            return true;
        default:
            return false;
    }
}

// True for empty text too, but ink_runs has skipped spans without ink before it asks.
bool is_dot_leader(std::string_view trimmed) {
    for (const auto& ch : decode(trimmed)) {
        if (ch.c != U' ' && ch.c != U'.' && ch.c != 0x00B7 && ch.c != 0x2026) return false;
    }
    return true;
}

}  // namespace

// Spans are taken in the order the band holds them and compared with the last run alone, so they
// should come from left to right.
std::vector<InkRun> ink_runs(const TextBand& band, double join_gap) {
    std::vector<InkRun> runs;
    for (const auto& s : band.spans) {
        const auto ink = inked(s.text);
        if (ink == 0) continue;
        const auto t = trim(s.text);
        if (is_dot_leader(t)) continue;
        const double right = s.width > 0.0 ? s.x + s.width : right_of(s);
        // With a join_gap of 5, a run ending at 100 takes in a span starting at 104, while one at
        // 105 starts a new run. Overlapping spans give a negative gap and join as well.
        if (!runs.empty() && s.x - runs.back().right < join_gap) {
            auto& run = runs.back();
            run.right = fmax2(run.right, right);
            run.ink += ink;
            run.text += ' ';
            run.text += t;
            continue;
        }
        InkRun run;
        run.text = std::string(t);
        run.left = s.x;
        run.right = right;
        run.ink = ink;
        const auto first = decode(t);
        // Decided by the first character of the run's first span; spans joined later don't alter
        // it.
        run.bullet = !first.empty() && is_bullet_glyph(first.front().c);
        runs.push_back(std::move(run));
    }
    return runs;
}

std::vector<HorizontalRule> rules_in_frame(PageTurn turn, std::span<const HorizontalRule> rules) {
    switch (turn) {
        case PageTurn::Upright:
            return {rules.begin(), rules.end()};
        case PageTurn::Turned180: {
            std::vector<HorizontalRule> out;
            out.reserve(rules.size());
            const double cos = -1.0;
            const double sin = 0.0;
            for (const auto& r : rules) {
                // A half turn negates both axes: a rule from 100 to 300 at height 50 becomes -300
                // to -100 at -50. The ends swap sides, hence the minimum and maximum below.
                const double a = r.x1 * cos - r.y * sin;
                const double b = r.x0 * cos - r.y * sin;
                out.push_back({fmin2(a, b), fmax2(a, b), r.y * cos + r.x0 * sin});
            }
            return out;
        }
        case PageTurn::Turned90:
        case PageTurn::Turned270:
            // A quarter turn stands a horizontal rule upright, so none is left to report.
            break;
    }
    return {};
}

}  // namespace pdf_engine::text
