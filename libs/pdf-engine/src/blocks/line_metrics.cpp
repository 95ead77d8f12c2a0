/*
 * Measures text lines for layout work: extents, baseline, glyph size, boldness, wide gaps, list
 * marker and where the text after it starts. Measuring one line can set aside an oversized leading
 * span, a choice that one line alone cannot settle. A second pass over the metrics of neighbouring
 * lines therefore keeps that choice or measures the line again with the span included. That pass
 * pairs metrics and lines by index, so both sequences must be in the same order.
 */
#include "pdf_engine/blocks/line_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>

#include "blocks/span_measures.hpp"
#include "pdf_engine/blocks.hpp"
#include "text/char_props.hpp"
#include "text/total_order.hpp"

namespace pdf_engine::blocks {

namespace chars = pdf_engine::text::chars;
using detail::fold_max;
using detail::fold_min;
using detail::INF;
using detail::right_edge;
using detail::tall_box;
using pdf_engine::text::TextBlock;

namespace {

// The positive glyph heights of one span as dominant_font_size counts them.
void add_size_values(const TextSpan& s, std::vector<double>& out) {
    if (!s.char_bounds.empty()) {
        for (const Box& b : s.char_bounds)
            if (b[3] - b[1] > 0.0) out.push_back(b[3] - b[1]);
    } else if (s.font_size > 0.0) {
        // One entry per counted character weights the later median by text length: five characters
        // at 10 add five 10s. The minimum of one lets a span with no counted characters still
        // supply its font size.
        out.insert(out.end(), std::max<std::size_t>(char_count(s), 1), s.font_size);
    }
}

std::size_t visible_chars(std::string_view text) { return pdf_engine::text::inked_chars(text); }

// The start hints of the list-marker reader, from the line's first span.
lists::MarkerHints marker_hints(const TextBlock& line, const std::string& text, double size, double baseline) {
    lists::MarkerHints hints;
    if (line.spans.size() < 2) return hints;
    const TextSpan& first = line.spans.front();
    const std::size_t vis = char_count(first);
    // The hints are byte offsets into text, so the first span's length is usable only if text
    // literally begins with that span.
    if (vis == 0 || !std::string_view(text).starts_with(first.text)) return hints;
    const std::size_t len = first.text.size();
    if ((vis == 1 || vis == 2) &&
        lists::is_symbol_font(first.font_name ? std::optional<std::string_view>(*first.font_name) : std::nullopt))
        hints.symbol_run_end = len;
    // Larger y is higher on the page. With size 10 and baseline 100, the span needs a font below 9
    // and a y above 101.
    if (size > 0.0 && vis <= 3 && first.font_size < 0.9 * size && first.y > baseline + 0.1 * size)
        hints.raised_number_end = len;
    if (size > 0.0 && vis == 1) {
        // Only the next span that has counted characters decides; with size 10 and a right edge at
        // 20 it must start at 24 or later.
        for (std::size_t i = 1; i < line.spans.size(); ++i) {
            if (char_count(line.spans[i]) == 0) continue;
            if (line.spans[i].x >= right_edge(first) + 0.4 * size) hints.lone_glyph_end = len;
            break;
        }
    }
    return hints;
}

}  // namespace

LineMetrics LineMetrics::of_with(const TextBlock& line, bool displace, bool cell_path_words) {
    const std::vector<TextSpan>& spans = line.spans;
    LineMetrics m;

    std::vector<std::size_t> order(spans.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Indices are sorted rather than spans, so displaced_span remains valid as an index into
    // line.spans. Plain < on a NaN x would break the strict weak ordering that std::stable_sort
    // requires.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return pdf_engine::text::less_nan_last(spans[a].x, spans[b].x);
    });
    const double dominant = dominant_font_size(spans);

    // Requiring two spans keeps order non-empty after the erase below, so the line still has a
    // span to take its baseline from.
    if (displace && spans.size() > 1) {
        const std::size_t f = order.front();
        const std::size_t vis = char_count(spans[f]);
        if ((vis == 1 || vis == 2) && dominant > 0.0 && spans[f].font_size >= 1.8 * dominant) {
            m.displaced = true;
            m.displaced_span = f;
            order.erase(order.begin());
        }
    }

    double left = INF, right = -INF, top = -INF, bottom = INF;
    const TextSpan* main = nullptr;
    std::size_t main_count = 0;
    std::vector<double> sizes;
    std::size_t total = 0, bold = 0;
    for (std::size_t i : order) {
        const TextSpan& s = spans[i];
        left = fold_min(left, s.x);
        right = fold_max(right, right_edge(s));
        const auto tall = tall_box(s);
        top = fold_max(top, tall.top);
        bottom = fold_min(bottom, tall.bottom);
        const std::size_t vis = char_count(s);
        // The span with the most counted characters gives the baseline. On a tie the later one in
        // x order wins.
        if (!main || vis >= main_count) {
            main = &s;
            main_count = vis;
        }
        add_size_values(s, sizes);
        total += vis;
        if (s.is_bold) bold += vis;
    }
    // With no spans the edges keep their infinite starting values. start equals left here and can
    // be moved further left by confirm_initials.
    m.left = m.start = left;
    m.right = right;
    m.top = top;
    m.bottom = bottom;
    m.baseline = main ? main->y : 0.0;
    if (!sizes.empty())
        m.size = detail::upper_median(std::move(sizes));
    else
        m.size = main ? main->font_size : 0.0;
    // Bold needs a strict majority: 6 of 10 characters qualify, 5 of 10 do not.
    m.bold = total > 0 && total < 2 * bold;

    if (m.size > 0.0 && order.size() >= 2) {
        // Each gap runs from one span's right edge to the next span's x; at size 10 it must be at
        // least 30 wide. Overlapping spans give a negative distance and no gap.
        for (std::size_t k = 0; k + 1 < order.size(); ++k) {
            const double a_right = right_edge(spans[order[k]]);
            const double b_x = spans[order[k + 1]].x;
            if (b_x - a_right >= 3.0 * m.size) m.gaps.push_back({a_right, b_x});
        }
    }

    m.text = line.text_with_cell_path_words(cell_path_words);

    const lists::MarkerHints hints = marker_hints(line, m.text, m.size, m.baseline);
    if (auto marker = lists::marker_at(m.text, hints)) {
        // Read body before the marker is moved from on the next line.
        m.prefix_len = marker->body;
        m.marker_class = std::move(*marker);
    }

    if (m.marker_class && m.prefix_len > 0 && m.prefix_len <= m.text.size()) {
        // Finds the span that starts right after the marker by counting characters. For c = 2 and
        // spans of 1, 1 and 5 characters, the third sets body_x. With spans of 1 and 5, the second
        // straddles the end and body_x is left untouched.
        const std::size_t c = visible_chars(std::string_view(m.text).substr(0, m.prefix_len));
        if (c > 0 && !order.empty()) {
            std::size_t s = 0;
            for (std::size_t i : order) {
                const std::size_t vis = char_count(spans[i]);
                if (s < c) {
                    s += vis;
                    continue;
                }
                if (s > c) break;  // a span straddles the marker's end
                if (vis > 0) {
                    m.body_x = spans[i].x;
                    break;
                }
            }
        }
    }
    return m;
}

LineMetrics LineMetrics::of(const TextBlock& line) { return of_with(line, true, false); }

// Peels closing characters off the end one at a time, so a sentence mark followed by closers still
// counts. Text that is empty or holds only closers gives false.
bool LineMetrics::ends_sentence() const {
    std::string_view t = chars::trim_end(text);
    while (!t.empty()) {
        const auto last = chars::last_of(t);
        if (!chars::is_closer(last.c)) {
            return last.c == U'.' || last.c == U'!' || last.c == U'?' || last.c == U':' || last.c == U';';
        }
        t = t.substr(0, last.pos);
    }
    return false;
}

namespace {

// Decides on every displaced span before changing any metrics, so one line's outcome cannot
// influence another's.
template <class LineAt>
void confirm_initials_with(std::vector<LineMetrics>& metrics, std::size_t line_count, LineAt line_at,
                           bool cell_path_words) {
    struct Initial {
        double x0, x1, bottom, top;
    };
    const std::size_t n = std::min(metrics.size(), line_count);
    std::vector<Initial> confirmed;
    std::vector<std::size_t> refused;
    for (std::size_t i = 0; i < n; ++i) {
        if (!metrics[i].displaced) continue;
        const TextBlock& line = line_at(i);
        if (metrics[i].displaced_span >= line.spans.size()) {
            refused.push_back(i);
            continue;
        }
        const TextSpan& s = line.spans[metrics[i].displaced_span];
        const auto tall = tall_box(s);
        const Initial initial{s.x, right_edge(s), tall.bottom, tall.top};
        bool beside = false;
        for (std::size_t k = 0; k < n && !beside; ++k) {
            if (k == i) continue;
            const LineMetrics& other = metrics[k];
            // Another line must have its baseline above this one's, within the initial's height,
            // and start right of it with 1.0 of tolerance. For an initial from 100 to 130 with
            // right edge 40, on a line with baseline 102, a line at baseline 115 and left 39
            // confirms it.
            beside = other.baseline > metrics[i].baseline && initial.bottom < other.baseline &&
                     other.baseline <= initial.top && other.left >= initial.x1 - 1.0;
        }
        if (beside)
            confirmed.push_back(initial);
        else
            refused.push_back(i);
    }
    // This must precede the loop below, because measuring again resets start to left and would
    // discard any shift made there.
    for (std::size_t i : refused) metrics[i] = LineMetrics::of_with(line_at(i), false, cell_path_words);
    for (const Initial& initial : confirmed) {
        // The initial's own line can be shifted too. Only start moves, while left keeps the
        // measured edge; if several initials reach a line, the leftmost wins.
        for (std::size_t j = 0; j < metrics.size(); ++j) {
            LineMetrics& m = metrics[j];
            if (initial.bottom < m.baseline && m.baseline <= initial.top && m.left >= initial.x1 - 1.0)
                m.start = fold_min(m.start, initial.x0);
        }
    }
}

}  // namespace

void confirm_initials(std::vector<LineMetrics>& metrics, std::span<const TextBlock* const> lines,
                      bool cell_path_words) {
    confirm_initials_with(
        metrics, lines.size(), [&](std::size_t i) -> const TextBlock& { return *lines[i]; }, cell_path_words);
}

void confirm_initials(std::vector<LineMetrics>& metrics, std::span<const TextBlock> lines, bool cell_path_words) {
    confirm_initials_with(
        metrics, lines.size(), [&](std::size_t i) -> const TextBlock& { return lines[i]; }, cell_path_words);
}

// Each line with a positive size counts once, however long it is. The result is 0.0 when there is
// none.
double dominant_size(std::span<const LineMetrics> metrics) {
    std::vector<double> sizes;
    for (const LineMetrics& m : metrics)
        if (m.size > 0.0) sizes.push_back(m.size);
    return sizes.empty() ? 0.0 : detail::upper_median(std::move(sizes));
}

}  // namespace pdf_engine::blocks
