/*
 * Measures lines of text and answers yes-or-no questions about them: how far apart their baselines
 * stand, which ranges stack into one column, whether a line wraps, ends a sentence or belongs with
 * the next. The functions share no state, and only mark_tabular writes to its input. Heights grow
 * upward, so lines are expected top to bottom and a normal step, previous baseline minus next, is
 * positive.
 */
#include "pdf_engine/blocks/line_predicates.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "blocks/span_measures.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::blocks {

namespace chars = pdf_engine::text::chars;
using detail::fold_max;
using detail::fold_min;
using detail::INF;
using detail::upper_median;

// The entries of paragraph index into metrics unchecked, so each must be in range. Unlike
// run_leading, this keeps zero and negative steps.
double leading_of(std::span<const LineMetrics> metrics, std::span<const std::size_t> paragraph,
                  double default_leading) {
    if (paragraph.size() < 2) return default_leading;
    std::vector<double> steps;
    steps.reserve(paragraph.size() - 1);
    for (std::size_t k = 0; k + 1 < paragraph.size(); ++k) {
        const double step = metrics[paragraph[k]].baseline - metrics[paragraph[k + 1]].baseline;
        // A NaN has no place in an ordering, so it must not reach the median; if every step is NaN
        // the default is returned.
        if (!std::isnan(step)) steps.push_back(step);
    }
    return steps.empty() ? default_leading : upper_median(std::move(steps));
}

double run_leading(std::span<const LineMetrics> run, double default_leading) {
    // Starting at 1.0 keeps the limit and the fallback below positive, even for an empty run or
    // sizes of zero.
    double m = 1.0;
    for (const LineMetrics& l : run) m = fold_max(m, l.size);
    std::vector<double> steps;
    for (std::size_t k = 0; k + 1 < run.size(); ++k) {
        const double d = run[k].baseline - run[k + 1].baseline;
        // Only plausible steps count. With a largest size of 10, steps of 12 and 13 stay, while 45
        // (a jump over other content) and negative ones drop out. A NaN fails both comparisons.
        if (d > 0.0 && d < 4.0 * m) steps.push_back(d);
    }
    if (!steps.empty()) return upper_median(std::move(steps));
    return default_leading > 0.0 ? default_leading : 1.16 * m;
}

// Sizes are weighted by inked characters: a 40-character line at size 10 outvotes a 5-character
// heading at size 18. A line without ink still casts one vote for its size.
ColumnBody column_body(std::span<const LineMetrics> stack) {
    std::vector<double> sizes;
    std::size_t total = 0, bold = 0;
    for (const LineMetrics& l : stack) {
        const std::size_t c = pdf_engine::text::inked_chars(l.text);
        if (l.size > 0.0) sizes.insert(sizes.end(), std::max<std::size_t>(c, 1), l.size);
        total += c;
        if (l.bold) bold += c;
    }
    // Bold needs a strict majority: 50 bold characters out of 100 give false, 51 give true. With
    // no positive size the body size is 0.
    return {total > 0 && total < 2 * bold, sizes.empty() ? 0.0 : upper_median(std::move(sizes))};
}

// Walks the ranges in order and grows one open stack, which is closed and emitted as soon as a
// range does not extend it. Empty ranges are skipped without closing it.
std::vector<LineRange> column_stacks(std::span<const LineMetrics> metrics, std::span<const LineRange> ranges) {
    struct Stack {
        LineRange range;
        double left, right, bottom;
    };
    std::vector<LineRange> out;
    std::optional<Stack> current;
    for (const LineRange& range : ranges) {
        if (range.end <= range.first) continue;
        double l = INF, r = -INF, t = -INF, b = INF, s = 0.0;
        for (std::size_t i = range.first; i < range.end && i < metrics.size(); ++i) {
            const LineMetrics& m = metrics[i];
            l = fold_min(l, m.left);
            r = fold_max(r, m.right);
            t = fold_max(t, m.top);
            b = fold_min(b, m.bottom);
            s = fold_max(s, m.size);
        }
        bool extends = false;
        // Only ranges whose indices follow on directly may merge, since a stack is itself returned
        // as one unbroken index range.
        if (current && current->range.end == range.first) {
            // A NaN width of the range falls back to the stack's width.
            const double w = std::fmin(r - l, current->right - current->left);
            // The overlap must reach half the narrower width, and the range must lie below the
            // stack with at most three text sizes between. For a stack bottom of 500 and size 10,
            // a top of 480 joins (gap 20), while 465 does not (gap 35).
            extends = w > 0.0 && std::min(current->right, r) - std::max(current->left, l) >= 0.5 * w &&
                      t <= current->bottom + 1.0 && current->bottom - t <= 3.0 * std::max(s, 1.0);
        }
        if (extends) {
            current->range.end = range.end;
            current->bottom = std::min(current->bottom, b);
            current->right = std::max(current->right, r);
            current->left = std::min(current->left, l);
        } else {
            if (current) out.push_back(current->range);
            current = Stack{range, l, r, b};
        }
    }
    if (current) out.push_back(current->range);
    return out;
}

namespace {

// The comparisons are strict, so gaps that merely touch, such as 10 to 20 and 20 to 30, do not
// overlap.
bool gaps_overlap(const std::vector<WideGap>& a, const std::vector<WideGap>& b) {
    for (const WideGap& x : a)
        for (const WideGap& y : b)
            if (x.left < y.right && x.right > y.left) return true;
    return false;
}

}  // namespace

void mark_tabular(std::span<LineMetrics> metrics) {
    // Decided from the gaps alone, so the marks can be written in place.
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        const auto& gaps = metrics[i].gaps;
        // Only the direct neighbours are compared, and the index tests guard the first and last
        // line. Gaps 200 to 230 and 215 to 260 on adjacent lines mark both of them.
        metrics[i].tabular = !gaps.empty() && ((i > 0 && gaps_overlap(gaps, metrics[i - 1].gaps)) ||
                                               (i + 1 < metrics.size() && gaps_overlap(gaps, metrics[i + 1].gaps)));
    }
}

// Asks whether the first word of current would have been too wide for the space left at the end of
// previous, judging by the average character width of previous.
bool wrapped_before(const LineMetrics& previous, const LineMetrics& current, double measure_right) {
    if (pdf_engine::text::inked_chars(previous.text) == 0) return false;
    const double w = previous.right - previous.start;
    if (w <= 0.0) return false;
    const double n = static_cast<double>(std::max<std::size_t>(chars::count(chars::trim(previous.text)), 1));
    // The first word: the first piece between white space.
    const std::string_view rest = chars::trim_start(current.text);
    if (rest.empty()) return false;
    std::size_t k = 0;
    for (std::size_t pos = 0; pos < rest.size();) {
        const auto d = chars::decode_at(rest, pos);
        if (chars::is_whitespace(d.c)) break;
        ++k;
        pos += d.len;
    }
    const double room = measure_right - previous.right;
    // A previous line that already passes the measure gives no evidence of wrapping.
    if (room < 0.0) return false;
    return room < (w / n) * static_cast<double>(k + 1);
}

// Peels closing characters off the end one at a time until another character decides. Blank text,
// or text made up of closers alone, gives false.
bool ends_terminally(std::string_view text) {
    std::string_view t = chars::trim_end(text);
    while (!t.empty()) {
        const auto last = chars::last_of(t);
        if (!chars::is_closer(last.c)) return last.c == U'.' || last.c == U'!' || last.c == U'?';
        t = t.substr(0, last.pos);
    }
    return false;
}

// The first alphabetic character decides, so "(3) apple" is true: the bracket, digit and spaces
// are passed over.
bool opens_lowercase(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const auto d = chars::decode_at(text, pos);
        pos += d.len;
        if (!chars::is_alphabetic(d.c)) continue;
        return d.c < 0x1EC00 && chars::is_lowercase(d.c);
    }
    return false;
}

bool runs_on(std::string_view text) {
    const std::string_view t = chars::trim_end(text);
    if (t.empty()) return false;
    const auto last = chars::last_of(t);
    if (last.c == U',' || last.c == U'-' || last.c == U':' || last.c == U';' || last.c == 0x2013 || last.c == 0x2014)
        return true;
    // The last word: back to the white space before it.
    std::size_t begin = t.size();
    while (begin > 0) {
        const auto prev = chars::last_of(t.substr(0, begin));
        if (chars::is_whitespace(prev.c)) break;
        begin = prev.pos;
    }
    const std::string_view word = t.substr(begin);
    // The match is exact and case-sensitive, so "The" at the end does not count.
    return word == "and" || word == "the" || word == "or" || word == "of" || word == "to";
}

// Succeeds only when all spans together hold exactly one visible character and it is in the table,
// which includes the hyphen and two dashes.
std::optional<char32_t> lone_marker_glyph(std::span<const TextSpan> spans) {
    static constexpr std::array<char32_t, 20> GLYPHS{0x2022, 0x2023, 0x2043, 0x2219, 0x00B7, 0x25AA, 0x25AB,
                                                     0x25A0, 0x25A1, 0x25CB, 0x25CF, 0x25C6, 0x25C7, 0x25E6,
                                                     0x2756, 0x2713, 0x2714, 0x002D, 0x2013, 0x2014};
    std::optional<char32_t> found;
    for (const TextSpan& s : spans) {
        for (std::size_t pos = 0; pos < s.text.size();) {
            const auto d = chars::decode_at(s.text, pos);
            pos += d.len;
            if (chars::is_whitespace(d.c)) continue;
            if (found) return std::nullopt;
            found = d.c;
        }
    }
    if (found && std::find(GLYPHS.begin(), GLYPHS.end(), *found) != GLYPHS.end()) return found;
    return std::nullopt;
}

// Takes p as the upper line and c as the one below it. Each test can only refuse, and the pair
// joins when none does.
bool narrow_column_pair_joins(const JoinLine& p, bool first_is_item, const JoinLine& c,
                              std::span<const pdf_engine::text::HorizontalRule> rules, double pitch,
                              double measure_right) {
    if (first_is_item || c.opens_item || p.tabular || c.tabular) return false;
    for (const auto& rule : rules) {
        // A rule separates the lines when its height lies between them and it crosses their
        // combined width at some point.
        if (c.top <= rule.y && rule.y <= p.bottom && rule.x0 < std::max(p.right, c.right) &&
            rule.x1 > std::min(p.left, c.left))
            return false;
    }
    const double m = std::fmax(p.size, c.size);
    // Two sizes that are not numbers measure nothing either.
    if (!(m > 0.0)) return false;
    const double d = p.baseline - c.baseline;
    // At size 10 and pitch 12 the step must exceed 2.5 and stay within 14.4, the smaller of 18 and
    // 1.2 times the pitch.
    if (d > 1.8 * m || d <= 0.25 * m || d > 1.2 * pitch || std::abs(p.size - c.size) > 0.5 || p.bold != c.bold)
        return false;
    if (p.face != c.face) return false;
    const bool p_short = measure_right - p.right > 2.5 * m;
    // Lines with different starts, as in centred text, join only if both stop well short of the
    // measure and overlap by at least 35% of the narrower width.
    if (std::abs(p.start - c.start) > 0.5 * m) {
        if (!(p_short && measure_right - c.right > 2.5 * m)) return false;
        const double wo = std::min(std::max(p.right - p.left, 0.0), std::max(c.right - c.left, 0.0));
        const double ov = std::min(p.right, c.right) - std::max(p.left, c.left);
        const bool overlaps = wo > 0.0 ? std::max(ov / wo, 0.0) >= 0.35 : ov >= 0.0;
        if (!overlaps) return false;
    }
    if (ends_terminally(p.text) && opens_lowercase(c.text) && measure_right - p.right <= 2.5 * m) return false;
    const std::string_view t = chars::trim_end(p.text);
    return t.empty() || t.back() != ':';
}

// Gives INF when lines is empty, so a caller must allow for that.
double continues_start(std::span<const LineMetrics> metrics, std::span<const std::size_t> lines) {
    double start = INF;
    for (std::size_t i : lines) start = fold_min(start, metrics[i].start);
    return start;
}

double continues_right(std::span<const LineMetrics> metrics, std::span<const std::size_t> lines, double current_right) {
    double right = fold_max(-INF, current_right);
    for (std::size_t i : lines) right = fold_max(right, metrics[i].right);
    return right;
}

// Returns one more entry than there are gaps: a left edge of 50 with gaps 120 to 150 and 220 to
// 240 gives 50, 150 and 240.
std::vector<double> cell_starts(const LineMetrics& line) {
    std::vector<double> starts;
    starts.reserve(line.gaps.size() + 1);
    starts.push_back(line.left);
    for (const WideGap& g : line.gaps) starts.push_back(g.right);
    return starts;
}

}  // namespace pdf_engine::blocks
