// The paragraph builder's pipeline: flatten the regions into one line list,
// repair and measure the lines, take out the tables, cut the rest into
// column runs and walk each run deciding break or join between consecutive
// lines. What happens to the paragraphs afterwards is in block_assembly.cpp.
#include "pdf_engine/blocks/paragraphs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <queue>
#include <string>
#include <utility>
#include <variant>

#include "blocks/span_measures.hpp"
#include "folivane_support/text.hpp"
#include "pdf_engine/blocks/builder_rows.hpp"
#include "pdf_engine/blocks/builder_state.hpp"
#include "pdf_engine/blocks/line_predicates.hpp"
#include "pdf_engine/text/markers.hpp"
#include "pdf_engine/text/span.hpp"
#include "pdf_engine/text/style.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::blocks::detail {

// A number with fixed decimals as the trace prints it ("NaN" for NaN);
// formatted only when a trace line is written.
struct Fixed {
    double value;
    int decimals;
};

}  // namespace pdf_engine::blocks::detail

template <>
struct fmt::formatter<pdf_engine::blocks::detail::Fixed> : fmt::formatter<std::string_view> {
    auto format(const pdf_engine::blocks::detail::Fixed& f, fmt::format_context& ctx) const {
        if (std::isnan(f.value)) return fmt::format_to(ctx.out(), "NaN");
        return fmt::format_to(ctx.out(), "{:.{}f}", f.value, f.decimals);
    }
};

namespace pdf_engine::blocks {

namespace {

using detail::INF;

// The upper median of the values that are not NaN; none when none is left.
std::optional<double> upper_median(std::vector<double> values) {
    std::erase_if(values, [](double v) { return std::isnan(v); });
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

detail::Fixed fixed(double value, int decimals) { return {value, decimals}; }

// The walk's verdict on one pair of lines.
struct Decision {
    bool join = false;
    // For a break: the trace label (built only while tracing).
    std::string label;
};

Decision join() { return {true, {}}; }
Decision split(std::string_view label) { return {false, tracing() ? std::string(label) : std::string()}; }
// A break whose label carries numbers: formatted only while tracing.
template <class... Args>
Decision split_with(fmt::format_string<Args...> format, Args&&... args) {
    if (!tracing()) return {false, {}};
    return {false, fmt::format(format, std::forward<Args>(args)...)};
}

// The paragraph the walk is building, with the folds its tests ask for kept
// up to date line by line (the tests run once per line; recomputing them from
// the whole paragraph each time would make long paragraphs quadratic).
class OpenParagraph {
public:
    OpenParagraph(const std::vector<LineMetrics>& m, std::size_t first) : m_(&m) { add(first); }

    void add(std::size_t line) {
        const LineMetrics& l = (*m_)[line];
        if (!lines_.empty()) {
            const double step = (*m_)[lines_.back()].baseline - l.baseline;
            if (!std::isnan(step)) add_step(step);
            start_after_first_ = std::fmin(start_after_first_, l.start);
        }
        right_ = std::fmax(right_, l.right);
        lines_.push_back(line);
    }

    [[nodiscard]] const ParagraphLines& lines() const { return lines_; }
    ParagraphLines take() { return std::move(lines_); }

    // Upper median of the baseline steps; the run's leading for a single
    // line or when no step is a number.
    [[nodiscard]] double leading(double run_leading) const {
        if (lines_.size() < 2 || upper_.empty()) return run_leading;
        return upper_.top();
    }
    // The largest right edge of the paragraph's lines and `current_right`.
    [[nodiscard]] double right_with(double current_right) const { return std::fmax(right_, current_right); }
    // The smallest start of the lines after the first (+inf for none).
    [[nodiscard]] double start_after_first() const { return start_after_first_; }

private:
    // Two heaps: `lower_` holds the smaller half, `upper_` the larger half and
    // one more when the count is odd, so that upper_.top() is the element at
    // index n / 2 of the sorted steps.
    void add_step(double step) {
        if (!upper_.empty() && step < upper_.top())
            lower_.push(step);
        else
            upper_.push(step);
        if (lower_.size() > upper_.size()) {
            upper_.push(lower_.top());
            lower_.pop();
        } else if (upper_.size() > lower_.size() + 1) {
            lower_.push(upper_.top());
            upper_.pop();
        }
    }

    const std::vector<LineMetrics>* m_;
    ParagraphLines lines_;
    std::priority_queue<double> lower_;
    std::priority_queue<double, std::vector<double>, std::greater<>> upper_;
    double right_ = -INF;
    double start_after_first_ = INF;
};

class Walk {
public:
    Walk(const BuilderState& state, const ColumnRun& run, const RunMeasure& measure)
        : state_(state),
          m_(state.metrics),
          run_(run),
          measure_(measure),
          spacing_repeats_(spacing_repeats()),
          own_right_(own_right()) {}

    std::vector<ParagraphLines> paragraphs() {
        std::vector<ParagraphLines> out;
        OpenParagraph current(m_, run_.first_line);
        for (std::size_t c = run_.first_line + 1; c < run_.end_line; ++c) {
            const Decision d = decide(current, c);
            if (d.join) {
                current.add(c);
                continue;
            }
            if (tracing()) trace_decision(d.label, m_[current.lines().back()].text, m_[c].text);
            out.push_back(current.take());
            current = OpenParagraph(m_, c);
        }
        out.push_back(current.take());
        return out;
    }

private:
    // Double-spaced text: every line stands more than a line of white below
    // the one before, so the gap alone says nothing. The gap still continues
    // the paragraph when it is the text's own line spacing (within 0.4 type
    // sizes; paragraphs of such text are set apart by more), no wider than
    // double spacing of a face with a generous line height (2.6 type sizes:
    // one-line paragraphs set apart by spacing repeat their gap too), and
    // the two lines have the shape of a wrapped line of running text: the
    // previous one is a line of text (ten type sizes wide at least, not a
    // number or a label of a column of them) that reaches the measure, or
    // ended only because the next word did not fit, and the current one is
    // not indented beyond it. The measure here is the run's own right edge
    // where it has one: the page's measure reaches across a full-width block
    // above or below a column section, and beside it every line of the
    // column is short.
    //
    // `repeats`: the spacing is one the text keeps; the run's leading when it
    // repeats in the run, or the pitch the lines keep from here on.
    bool within_own_spacing(const LineMetrics& f, std::size_t pi, std::size_t ci, double size, double gap,
                            double leading, bool repeats) const {
        const LineMetrics& p = m_[pi];
        const LineMetrics& c = m_[ci];
        if (!repeats || !(gap <= leading + 0.4 * size) || !(gap <= 2.6 * size)) return false;
        if (!(p.right - p.start >= 10.0 * size)) return false;
        // Lines set in two families (a line of code over a line of prose)
        // are not taken for one paragraph on the spacing alone, nor are
        // lines of fixed-pitch type (code, whose lines end where they end).
        if (family(pi) != family(ci) || fixed_pitch(pi) || fixed_pitch(ci)) return false;
        // A numbered line after a finished sentence opens an entry of its
        // own, and so does one under a numbered line (the entries of a list
        // of contents).
        const auto numbered = [](const LineMetrics& l) {
            const std::string_view t = pdf_engine::text::chars::trim_start(l.text);
            return !t.empty() && t.front() >= '0' && t.front() <= '9';
        };
        if (numbered(c) && (p.ends_sentence() || numbered(f))) return false;
        if (c.start - p.start > 0.8 * size) return false;
        // A line that ends within a fifth of the measure short of the edge
        // is one of the paragraph's lines, as in the DOCX export's loose
        // text: a ragged-right line may end well before the next word
        // would have failed to fit. Not a paragraph's first line that ends a
        // sentence there: one-line paragraphs set apart by a gap that
        // repeats end so, and the short-line test cannot part them (their
        // own measure is their line); further down a paragraph, a sentence
        // may end a ragged line. Nor a line in another size than the line
        // under it (a caption over the text): a paragraph's lines share it.
        const double short_by = own_right_ - p.right;
        const bool ragged = short_by <= 0.2 * (own_right_ - p.start) && !(&p == &f && p.ends_sentence()) &&
                            std::abs(p.size - c.size) <= 0.05 * size;
        return short_by <= 2.5 * size || ragged || wrapped_before(p, c, own_right_);
    }

    // Whether most of a line's characters are set in fixed-pitch type, as
    // the font says or, when it does not, as its name does (an embedded
    // Courier often carries no fixed-pitch flag).
    [[nodiscard]] bool fixed_pitch(std::size_t line) const {
        std::size_t fixed = 0;
        std::size_t all = 0;
        for (const auto& s : state_.lines[line]->spans) {
            const std::size_t n = pdf_engine::text::inked_chars(s.text);
            all += n;
            if (s.is_monospace.value_or(false) ||
                (s.font_name && pdf_engine::text::name_monospace_hint(*s.font_name).value_or(false)))
                fixed += n;
        }
        return 2 * fixed > all;
    }

    // The family of the face most of a line is set in: its name up to the
    // style after a hyphen or a comma ("Pagella" of "TeXGyrePagella-Italic"),
    // in lower case; empty when the line's face has no name.
    [[nodiscard]] std::string family(std::size_t line) const {
        const auto face = dominant_face_of_spans(state_.lines[line]->spans);
        if (!face) return {};
        const std::string_view name = face->substr(0, face->find_first_of("-,"));
        std::string out;
        out.reserve(name.size());
        for (char ch : name) out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
        return out;
    }

    // The run's own right edge when three of its lines at least reach it
    // (within 2.5 type sizes): the measure of a column of running text. A
    // run of short entries has no such edge, and the page's measure holds.
    [[nodiscard]] double own_right() const {
        double right = -INF;
        for (std::size_t k = run_.first_line; k < run_.end_line; ++k) right = std::fmax(right, m_[k].right);
        std::size_t reaching = 0;
        for (std::size_t k = run_.first_line; k < run_.end_line; ++k)
            if (right - m_[k].right <= 2.5 * m_[k].size) ++reaching;
        return reaching >= 3 ? right : measure_.measure_right;
    }

    // Whether the run's leading is a spacing the run keeps: two of its steps
    // between inked lines at least lie within a tenth of it. A single wide
    // step is as likely a line of white between two paragraphs as a spacing
    // (and a blank line below them repeats it without saying more).
    [[nodiscard]] bool spacing_repeats() const {
        const double leading = measure_.leading;
        if (!(leading > 0.0)) return false;
        std::size_t repeats = 0;
        for (std::size_t k = run_.first_line + 1; k < run_.end_line; ++k) {
            if (pdf_engine::text::inked_chars(m_[k - 1].text) == 0 || pdf_engine::text::inked_chars(m_[k].text) == 0)
                continue;
            if (std::abs(m_[k - 1].baseline - m_[k].baseline - leading) <= 0.1 * leading && ++repeats >= 2) return true;
        }
        return false;
    }

    // Whether line ci is followed in the run by two more lines at the same
    // step (within a tenth), all inked and none opening a list item: the
    // lines go on at that pitch. (One-line paragraphs set apart by a
    // spacing repeat their gap too, but they rarely run four deep without
    // a list item or a short line among them, which the walk's other tests
    // then break at.)
    [[nodiscard]] bool pitch_goes_on(std::size_t ci, double step) const {
        if (ci + 2 >= run_.end_line || !(step > 0.0)) return false;
        for (std::size_t k = ci; k < ci + 2; ++k) {
            if (pdf_engine::text::inked_chars(m_[k].text) == 0 || pdf_engine::text::inked_chars(m_[k + 1].text) == 0)
                return false;
            if (has_marker(m_[k + 1]) || !(std::abs(m_[k].baseline - m_[k + 1].baseline - step) <= 0.1 * step))
                return false;
        }
        return true;
    }

    Decision decide(const OpenParagraph& open, std::size_t ci) const {
        const ParagraphLines& para = open.lines();
        if (para.empty()) broken_invariant("a paragraph holds a line");
        const LineMetrics& p = m_[para.back()];
        const LineMetrics& f = m_[para.front()];
        const LineMetrics& c = m_[ci];
        const double size = std::fmax(p.size, c.size);
        const double gap = p.baseline - c.baseline;

        if (p.tabular || c.tabular) return split("BREAK tabular");
        if (has_marker(c)) return split("BREAK list item");
        if (size <= 0.0) return split("BREAK no type size");

        const double leading = open.leading(measure_.leading);
        // Asked at most once and only when the spacing tests need it.
        std::optional<bool> within;
        const auto within_item = [&] {
            if (!within) within = within_item_spacing(para.front(), c, size, gap);
            return *within;
        };
        // A paragraph of one line has no pitch of its own yet and is measured
        // by the run's, which single-spaced lines above (a list, a heading's
        // block) may set; where the text goes on at this gap, line after
        // line, the gap is its own pitch (double-spaced text after a
        // single-spaced list). Double spacing proper only: two type sizes
        // and more (the paragraph skip of single-spaced text can reach 1.9).
        // The spacing tests below still ask for the shape of a wrapped line.
        const bool double_spaced = gap >= 2.0 * size;
        const bool pitch_ahead = para.size() == 1 && double_spaced && pitch_goes_on(ci, gap);
        const double own = pitch_ahead ? gap : leading;
        if (own * 1.35 < gap && !within_item())
            return split_with("BREAK leading {} over {}", fixed(gap, 2), fixed(leading, 2));
        const bool own_spacing =
            gap > 1.8 * size && within_own_spacing(f, para.back(), ci, size, gap, own, spacing_repeats_ || pitch_ahead);
        if (gap > 1.8 * size && !within_item() && !own_spacing)
            return split_with("BREAK a line of white: {} on {} of type", fixed(gap, 2), fixed(size, 2));
        if (std::abs(c.size - p.size) > 0.1 * size)
            return split_with("BREAK type size {} vs {}", fixed(p.size, 3), fixed(c.size, 3));
        if (p.bold != c.bold)
            return split_with("BREAK weight {} vs {}", p.bold ? "bold" : "regular", c.bold ? "bold" : "regular");
        if (rule_between(p, c)) return split("BREAK rule");
        const double measure = open.right_with(c.right);
        // In double-spaced text at the paragraph's own pitch, a line that
        // ends a sentence short of the measure only because the next word
        // did not fit is a wrapped line: the paragraphs of such text are set
        // apart by more than their pitch.
        const bool wrapped_at_own_pitch = own_spacing && double_spaced && para.size() >= 2 &&
                                          std::abs(gap - leading) <= 0.1 * leading && wrapped_before(p, c, measure);
        if (p.ends_sentence() && measure - p.right > 2.5 * size && !wrapped_at_own_pitch)
            return split("BREAK short line");

        if (f.marker_kind == MarkerKind::KnownBody) {
            if (c.start >= f.item_body_left - 0.35 * size) return join();
            if (state_.indent_style && c.start < f.start - 0.8 * size) return indent_or_outdent(open, ci, size);
            return split("BREAK the line is back at the item's marker edge");
        }
        if (f.marker_kind == MarkerKind::UnknownBody) {
            const double wo = f.start;
            if (para.size() >= 2) {
                const LineMetrics& s = m_[para[1]];
                if (s.start - wo > 0.8 * size && std::abs(c.start - s.start) <= 0.35 * size) return join();
            } else {
                const double d = c.start - wo;
                const bool short_of_measure = measure - p.right > 2.5 * size;
                if (d <= 0.8 * size && short_of_measure) return split("BREAK the item ended short of the measure");
                if (d > 0.8 * size &&
                    (!short_of_measure || runs_on(p.text) || wrapped_before(p, c, measure_.measure_right)))
                    return join();
            }
        }
        return indent_or_outdent(open, ci, size);
    }

    // Tests 11 and 12: a first-line indent opens a paragraph on pages that
    // mark paragraphs that way; elsewhere a line that steps left of the
    // paragraph's body does.
    Decision indent_or_outdent(const OpenParagraph& open, std::size_t ci, double size) const {
        const ParagraphLines& para = open.lines();
        const LineMetrics& c = m_[ci];
        // A full line, then one further left: the paragraph's own body under
        // its indented first line (a note under its mark), not a new one. A
        // line ending a sentence, or in a number (the last line of an index
        // entry), may end a paragraph that fills the measure; two lines of
        // fixed-pitch type (a listing's lines, each its own) end where they
        // end.
        const LineMetrics& f = m_[para.front()];
        const bool under_first = para.size() == 1 && c.start < f.start - 0.8 * size &&
                                 std::fmax(open.right_with(c.right), own_right_) - f.right <= 2.5 * size &&
                                 !f.ends_sentence() && !pdf_engine::text::ends_in_digit(f.text) &&
                                 !(fixed_pitch(para.front()) && fixed_pitch(ci));
        if (state_.indent_style) {
            if (c.start - run_.body_left > 0.8 * size && !under_first) return split("BREAK first-line indent");
            return join();
        }
        const double body = para.size() > 1 ? open.start_after_first() : m_[para.back()].start;
        if (c.start - body < -0.8 * size && !under_first) return split("BREAK outdent");
        return join();
    }

    bool rule_between(const LineMetrics& p, const LineMetrics& c) const {
        for (const auto& r : state_.rules) {
            if (c.top <= r.y && r.y <= p.bottom && std::fmax(p.right, c.right) > r.x0 &&
                std::fmin(p.left, c.left) < r.x1)
                return true;
        }
        return false;
    }

    // Whether the gap stays within the spacing of the list item that line f
    // opens: a wrapped item line may sit as far below as the next item does.
    bool within_item_spacing(std::size_t fi, const LineMetrics& c, double size, double gap) const {
        if (gap > 2.2 * size) return false;
        const LineMetrics& f = m_[fi];
        const bool indented_under_item =
            (f.marker_kind == MarkerKind::UnknownBody && c.start - f.start > 0.8 * size) ||
            (f.marker_kind == MarkerKind::KnownBody && f.item_body_left - f.start > 0.8 * size &&
             c.start >= f.item_body_left - 0.35 * size);
        if (!indented_under_item) return false;
        std::optional<double> pitch;
        const std::size_t last = std::min(m_.size(), fi + 7);
        for (std::size_t k = fi + 1; k < last; ++k) {
            if (has_marker(m_[k]) && f.baseline > m_[k].baseline) {
                pitch = f.baseline - m_[k].baseline;
                break;
            }
        }
        if (!pitch) {
            if (fi == 0) return true;
            pitch = m_[fi - 1].baseline - f.baseline;
        }
        return *pitch <= 0.0 || *pitch + 0.1 * size >= gap;
    }

    const BuilderState& state_;
    const std::vector<LineMetrics>& m_;
    const ColumnRun& run_;
    const RunMeasure& measure_;
    const bool spacing_repeats_;
    const double own_right_;
};

// The start value with the most starts within 0.35 × the run's type size at
// or right of it; the smallest on ties. Unless that edge is the deepest of
// a column in three steps: no line starts right of it by an indent, and a
// step left of it gathers nearly as many starts (three quarters at least)
// with half as many again in between (a name, its sample set in under it,
// its sources further in). Then every other line would stand out to the
// left of the body, and one line more in the deepest step would decide it;
// the leftmost such step is the body.
double body_left_of(std::span<const LineMetrics> lines) {
    std::vector<double> sizes;
    std::vector<double> starts;
    for (const LineMetrics& l : lines) {
        sizes.push_back(l.size);
        if (!std::isnan(l.start)) starts.push_back(l.start);
    }
    const double m = upper_median(std::move(sizes)).value_or(0.0);
    if (starts.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(starts.begin(), starts.end());
    const double reach = 0.35 * std::fmax(m, 1.0);
    std::vector<std::size_t> counts(starts.size());
    double best = starts.front();
    std::size_t best_count = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // Sorted: the values in [v, v + reach] run from the first copy of v to
        // the last value not above v + reach.
        const auto lo = std::lower_bound(starts.begin(), starts.end(), starts[i]);
        const auto hi = std::upper_bound(starts.begin(), starts.end(), starts[i] + reach);
        counts[i] = static_cast<std::size_t>(hi - lo);
        if (counts[i] > best_count) {
            best_count = counts[i];
            best = starts[i];
        }
    }
    if (starts.back() - best > 0.8 * m) return best;
    for (std::size_t i = 0; i < starts.size() && starts[i] + reach < best; ++i) {
        if (4 * counts[i] < 3 * best_count) continue;
        const auto between = std::count_if(starts.begin(), starts.end(),
                                           [&](double v) { return v > starts[i] + reach && v < best - reach; });
        if (2 * static_cast<std::size_t>(between) >= best_count) return starts[i];
    }
    return best;
}

// Consecutive lines p, c belong to different column runs when they stand on
// one line or do not share a column.
bool cut_between(const LineMetrics& p, const LineMetrics& c) {
    if (p.baseline - c.baseline <= 0.25 * std::fmax(p.size, c.size)) return true;
    const double w = std::fmin(std::fmax(p.right - p.left, 0.0), std::fmax(c.right - c.left, 0.0));
    const double o = std::fmin(p.right, c.right) - std::fmax(p.left, c.left);
    if (w > 0.0) return std::fmax(0.0, o / w) < 0.35;
    return w <= 0.0 && o < 0.0;
}

void cut_column_runs(BuilderState& st) {
    st.runs.clear();
    for (const LineRange& r : st.ranges) {
        std::size_t i = r.first;
        while (i < r.end) {
            if (st.consumed[i]) {
                ++i;
                continue;
            }
            std::size_t first = i;
            std::size_t j = i + 1;
            for (; j < r.end && !st.consumed[j]; ++j) {
                if (cut_between(st.metrics[j - 1], st.metrics[j])) {
                    st.runs.push_back({first, j, 0.0});
                    first = j;
                }
            }
            st.runs.push_back({first, j, 0.0});
            i = j;
        }
    }
    for (ColumnRun& run : st.runs)
        run.body_left = body_left_of(std::span(st.metrics).subspan(run.first_line, run.end_line - run.first_line));
}

// Whether first-line indents mark new paragraphs on this page: indented
// lines follow short lines at least as often as full ones.
bool find_indent_style(const BuilderState& st) {
    std::size_t after_short = 0;
    std::size_t after_full = 0;
    for (const ColumnRun& run : st.runs) {
        double run_right = -INF;
        for (std::size_t i = run.first_line; i < run.end_line; ++i)
            run_right = std::fmax(run_right, st.metrics[i].right);
        for (std::size_t i = run.first_line + 1; i < run.end_line; ++i) {
            const LineMetrics& c = st.metrics[i];
            const LineMetrics& p = st.metrics[i - 1];
            if (!(c.size > 0.0) || !(c.start - run.body_left > 0.8 * c.size)) continue;
            if (run_right - p.right > 2.5 * std::fmax(c.size, p.size))
                ++after_short;
            else
                ++after_full;
        }
    }
    if (tracing())
        fmt::print(stderr, "INDENT STYLE page {}: {} indented after a short line, {} after a full one\n", st.page,
                   after_short, after_full);
    return after_short + after_full > 0 && after_short >= after_full;
}

void measure_runs(BuilderState& st) {
    st.run_measures.clear();
    for (const ColumnRun& run : st.runs) {
        const auto lines = std::span(st.metrics).subspan(run.first_line, run.end_line - run.first_line);
        RunMeasure rm;
        rm.leading = run_leading(lines, st.default_leading);
        double g = INF;
        double h = -INF;
        for (const LineMetrics& l : lines) {
            g = std::fmin(g, l.start);
            h = std::fmax(h, l.right);
        }
        // The measure reaches as far right as any line of the page that
        // overlaps the run horizontally.
        double measure = h;
        for (const LineMetrics& l : st.metrics)
            if (h > l.start && g < l.right) measure = std::fmax(measure, l.right);
        rm.measure_right = measure;
        st.run_measures.push_back(rm);
    }
}

bool is_blank(std::string_view text) { return pdf_engine::text::chars::trim(text).empty(); }

}  // namespace

void trace_decision(std::string_view label, std::string_view previous, std::string_view current) {
    if (!tracing()) return;
    // One write per line so that lines of concurrent pages do not interleave.
    const std::string line = fmt::format("{} | {} -> {}\n", label, folivane_support::text::debug_quoted(previous),
                                         folivane_support::text::debug_quoted(current));
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void broken_invariant(std::string_view message) {
    const std::string line = fmt::format("internal error in the paragraph builder: {}\n", message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::abort();
}

void rebuild_ranges(BuilderState& st) {
    st.ranges.clear();
    st.range_is_table.clear();
    std::size_t i = 0;
    while (i < st.lines.size()) {
        const std::size_t g = st.line_group[i];
        std::size_t j = i + 1;
        while (j < st.lines.size() && st.line_group[j] == g) ++j;
        st.ranges.push_back({i, j});
        st.range_is_table.push_back(g < st.group_is_table.size() && st.group_is_table[g]);
        i = j;
    }
}

void measure_lines(BuilderState& st) {
    st.metrics.clear();
    st.metrics.reserve(st.lines.size());
    for (const text::TextBlock* line : st.lines)
        st.metrics.push_back(LineMetrics::of_with(*line, true, st.cell_path_words));
    mark_tabular(st.metrics);
    confirm_initials(st.metrics, std::span<const text::TextBlock* const>(st.lines), st.cell_path_words);
}

std::vector<Block> paragraphs_with_cell_path_words(std::size_t page, std::size_t first_index,
                                                   std::span<const std::vector<text::TextBlock>> groups,
                                                   const std::vector<bool>& group_is_table, double default_leading,
                                                   std::span<const text::HorizontalRule> rules,
                                                   std::uint8_t table_strategy, bool cell_path_words,
                                                   std::span<const text::Ruling> rulings) {
    BuilderState st;
    st.page = page;
    st.rules = rules;
    st.rulings = rulings;
    st.default_leading = default_leading;
    st.table_strategy = table_strategy;
    st.cell_path_words = cell_path_words;
    st.group_is_table = group_is_table;

    // Flatten: every line with a span, one range per region that has any.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const text::TextBlock& line : groups[g]) {
            if (line.spans.empty()) continue;
            st.lines.push_back(&line);
            st.line_group.push_back(g);
        }
    }
    if (st.lines.empty()) return {};
    rebuild_ranges(st);

    fuse_lone_markers(st);
    measure_lines(st);
    st.consumed.assign(st.lines.size(), false);
    find_tables(st);
    split_fused_lines(st);
    cut_column_runs(st);
    confirm_column_items(st);
    st.indent_style = find_indent_style(st);
    measure_runs(st);

    for (std::size_t r = 0; r < st.runs.size(); ++r) {
        std::vector<ParagraphLines> paragraphs = Walk(st, st.runs[r], st.run_measures[r]).paragraphs();
        mark_hanging_entries(st, st.runs[r], paragraphs);
        for (ParagraphLines& p : paragraphs) {
            const std::size_t first = p.front();
            st.groups.emplace_back(first, Group(std::in_place_index<0>, std::move(p)));
        }
    }
    std::stable_sort(st.groups.begin(), st.groups.end(),
                     [](const GroupEntry& a, const GroupEntry& b) { return a.first < b.first; });
    std::vector<GroupEntry> groups_out = join_narrow_columns(st, std::move(st.groups));

    std::vector<Block> out;
    for (const GroupEntry& entry : groups_out) {
        if (const auto* lines = std::get_if<0>(&entry.second)) {
            out.push_back(assemble_paragraph(st, *lines));
        } else {
            std::vector<Block> cells =
                table_rows::cell_blocks(std::get<1>(entry.second), st.lines, page, cell_path_words);
            std::move(cells.begin(), cells.end(), std::back_inserter(out));
        }
    }
    std::erase_if(out, [](const Block& b) { return is_blank(b.text); });
    for (std::size_t i = 0; i < out.size(); ++i) out[i].reading_index = first_index + i;
    return out;
}

}  // namespace pdf_engine::blocks
