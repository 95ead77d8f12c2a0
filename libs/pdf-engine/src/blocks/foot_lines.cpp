// Which proposed list markers the paragraph builder believes: a marker
// counts when it lines up with other markers of its column stack and they
// count up as one list. Numbers among the small lines at the foot of the page
// (footnotes) are left alone.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "blocks/span_measures.hpp"
#include "pdf_engine/blocks/builder_state.hpp"
#include "pdf_engine/blocks/line_predicates.hpp"
#include "pdf_engine/blocks/lists.hpp"
#include "text/char_props.hpp"
#include "text/total_order.hpp"

namespace pdf_engine::blocks {

namespace {

namespace chars = pdf_engine::text::chars;

using detail::INF;

// Kind numbers of the list-marker variants: below 5 numbering, 5 and above
// bullets.
constexpr std::size_t ROMAN_KIND = 2;
constexpr std::size_t SECTION_KIND = 3;
constexpr std::size_t SECTION_SIGN_KIND = 4;
constexpr std::size_t FIRST_BULLET_KIND = 5;

// The kind is the variant's index, so the constants above depend on the order of its alternatives
// and must change with it.
std::size_t kind_of(const lists::Marker& m) { return m.kind.index(); }
bool numbering(const lists::Marker& m) { return kind_of(m) < FIRST_BULLET_KIND; }

// Callers pass lines that came through `candidate_lines`, which drops lines without a marker.
const lists::Marker& candidate_marker(const LineMetrics& m) {
    if (!m.marker_class) broken_invariant("a candidate carries its marker");
    return *m.marker_class;
}

// Stops counting at `enough`, so a result equal to it means "at least that many".
std::size_t alphabetic_chars(std::string_view text, std::size_t enough) {
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < text.size() && n < enough) {
        const auto d = chars::decode_at(text, pos);
        if (chars::is_alphabetic(d.c)) ++n;
        pos += d.len;
    }
    return n;
}

bool has_alphanumeric(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto d = chars::decode_at(text, pos);
        if (chars::is_alphanumeric(d.c)) return true;
        pos += d.len;
    }
    return false;
}

std::size_t inked_chars(std::string_view text) {
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto d = chars::decode_at(text, pos);
        if (!chars::is_whitespace(d.c)) ++n;
        pos += d.len;
    }
    return n;
}

// The small lines below the page's body text: footnotes and the like. A
// bold or large short line (a "Notes" heading) there starts the foot; lines
// at or below such a heading are no foot lines.
std::vector<bool> foot_lines(const std::vector<LineMetrics>& m) {
    std::vector<bool> in_foot(m.size(), false);
    double low = INF;
    double high = -INF;
    for (const LineMetrics& l : m) {
        low = std::fmin(low, l.bottom);
        high = std::fmax(high, l.top);
    }
    // The body size is taken from lines in the upper 60 percent of the inked height, which keeps a
    // long foot from setting it. With edges at 50 and 750 the threshold is 330.
    const double threshold = low + (high - low) * 0.4;
    std::vector<double> sizes;
    for (const LineMetrics& l : m) {
        if (!(l.bottom >= threshold) || !(l.size > 0.0)) continue;
        // Each size is entered once per inked character, so the median follows the amount of text
        // and not the number of lines. 60 characters at size 10 and 20 at size 14 give index 40 of
        // 80, which is 10. A blank line still counts once.
        sizes.insert(sizes.end(), std::max<std::size_t>(inked_chars(l.text), 1), l.size);
    }
    if (sizes.empty()) return in_foot;
    std::sort(sizes.begin(), sizes.end());
    const double body_size = sizes[sizes.size() / 2];
    if (!(body_size > 0.0)) return in_foot;

    // The lowest bottom among lines of about body size with at least 20 letters. Short lines such
    // as page numbers do not pull it down.
    double body_bottom = INF;
    for (const LineMetrics& l : m)
        if (l.size >= 0.9 * body_size && alphabetic_chars(l.text, 20) >= 20)
            body_bottom = std::fmin(body_bottom, l.bottom);

    std::vector<double> heading_bottoms;
    for (const LineMetrics& l : m) {
        // A line with a marker is no heading here, so a bold numbered line does not end the foot.
        if (alphabetic_chars(l.text, 20) < 20 && l.top <= body_bottom && !l.marker_class &&
            (l.bold || l.size > 1.1 * body_size) && has_alphanumeric(l.text))
            heading_bottoms.push_back(l.bottom);
    }
    for (std::size_t i = 0; i < m.size(); ++i) {
        const LineMetrics& l = m[i];
        // With a body size of 10, a foot line is smaller than 9 and its top is no higher than the
        // bottom of the body text.
        if (!(l.size < 0.9 * body_size) || !(l.top <= body_bottom)) continue;
        // Without headings the test holds for an empty list, and size and position alone decide.
        in_foot[i] =
            std::all_of(heading_bottoms.begin(), heading_bottoms.end(), [&](double bottom) { return l.top > bottom; });
    }
    return in_foot;
}

// A confirmed marker line. The ordinal stays empty for section markers, section signs and bullets.
struct Confirmed {
    std::size_t line = 0;
    std::optional<std::uint32_t> ordinal;
};

// Judges the markers of one column stack: candidates are filtered, grouped by left edge, cut into
// runs that count up, and given levels. The whole range must lie within the metrics.
class Stack {
public:
    Stack(const BuilderState& st, LineRange range, const std::vector<bool>& in_foot)
        : m_(st.metrics), range_(range), in_foot_(in_foot) {
        const auto lines = std::span(m_).subspan(range.first, range.end - range.first);
        const ColumnBody body = column_body(lines);
        bold_ = body.bold;
        size_ = body.size;
        left_ = INF;
        right_ = -INF;
        for (const LineMetrics& l : lines) {
            left_ = std::fmin(left_, l.left);
            right_ = std::fmax(right_, l.right);
        }
    }

    // The confirmed lines of the stack with their ordinals and levels.
    std::vector<std::pair<Confirmed, std::uint8_t>> confirm() const {
        const std::vector<std::size_t> candidates = candidate_lines();
        // A lone marker has nothing to line up with or count on from, so it is not believed.
        if (candidates.size() < 2) return {};
        std::vector<Confirmed> confirmed;
        for (std::vector<std::size_t>& cluster : clusters(candidates)) {
            // Clustering left the lines ordered by their left edge; counting up needs them back in
            // line order.
            std::sort(cluster.begin(), cluster.end());
            runs_of(cluster, confirmed);
        }
        return with_levels(confirmed);
    }

private:
    std::vector<std::size_t> candidate_lines() const {
        std::vector<std::size_t> out;
        for (std::size_t i = range_.first; i < range_.end; ++i) {
            const LineMetrics& l = m_[i];
            if (!l.marker_class) continue;
            const bool numbered = numbering(*l.marker_class);
            // Bullets in the foot stay candidates; numbers there do not.
            if (numbered && in_foot_[i]) continue;
            if (l.tabular) {
                // A tabular line opens an item only when its one wide gap is
                // the gap between marker and text.
                if (l.gaps.size() != 1 || !l.body_x ||
                    !(std::abs(l.gaps.front().right - *l.body_x) <= 0.35 * std::fmax(l.size, 1.0)))
                    continue;
            }
            // Larger type than the column's body speaks for a heading: with a body size of 10, a
            // marker line may be up to size 11. Zero and NaN sizes fail as well.
            if (!(l.size > 0.0) || !(l.size <= 1.1 * size_)) continue;
            // A numbered line must match the weight of the column's body, so a bold number in a
            // regular column is dropped. Bullets may differ.
            if (numbered && l.bold != bold_) continue;
            out.push_back(i);
        }
        return out;
    }

    // Candidates sorted by start and grouped at common left edges.
    std::vector<std::vector<std::size_t>> clusters(std::vector<std::size_t> candidates) const {
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&](std::size_t a, std::size_t b) { return text::less_nan_last(m_[a].start, m_[b].start); });
        std::vector<std::vector<std::size_t>> out;
        for (const std::size_t c : candidates) {
            // The distance is taken from the cluster's first member, so a cluster cannot drift to
            // the right. At size 10, starts 72, 75 and 77 give {72, 75} and {77}, since 77 is 5
            // away from 72.
            if (!out.empty() && m_[c].start - m_[out.back().front()].start <= 0.35 * std::fmax(m_[c].size, 1.0))
                out.back().push_back(c);
            else
                out.push_back({c});
        }
        return out;
    }

    // A numbered heading (a short line followed by unnumbered text) looks
    // like a list marker but is none.
    bool heading_like(std::size_t i) const {
        const LineMetrics& l = m_[i];
        const lists::Marker& marker = candidate_marker(l);
        const bool last = i + 1 == range_.end;
        // A line counts as long when its right edge reaches 60 percent of the stack's width.
        const bool long_line = l.right - left_ >= 0.6 * (right_ - left_);
        const auto run_on_rule = [&] {
            // A text that runs on is no heading. Otherwise the last line of the stack, or one
            // followed by a line without a marker, is taken for one.
            if (runs_on(l.text)) return false;
            if (last) return true;
            return !m_[i + 1].marker_class.has_value();
        };
        // Section numbers are judged more strictly: even a long line can be a heading, unless it
        // wrapped into the next one. The `!last` test also guards the reads of line i + 1.
        if (kind_of(marker) == SECTION_KIND && !last && !l.ends_sentence()) {
            if (long_line && wrapped_before(l, m_[i + 1], right_)) return false;
            return run_on_rule();
        }
        // Bullets are never headings, nor are long numbered lines that reach this point.
        if (!numbering(marker) || long_line) return false;
        return run_on_rule();
    }

    // Walks a cluster in line order and grows a run as long as its markers count up. Each run is
    // confirmed or dropped as a whole when it closes.
    void runs_of(const std::vector<std::size_t>& cluster, std::vector<Confirmed>& confirmed) const {
        std::vector<std::size_t> run;
        std::vector<lists::Marker> markers;
        const auto close = [&] {
            // One member that does not look like a heading is enough to confirm the others; a run
            // made up of headings is dropped.
            if (run.size() >= 2 &&
                std::any_of(run.begin(), run.end(), [&](std::size_t l) { return !heading_like(l); })) {
                // One roman marker makes the whole run be valued as roman, so all its ordinals
                // come from the same reading.
                const bool roman = std::any_of(markers.begin(), markers.end(),
                                               [](const lists::Marker& mk) { return kind_of(mk) == ROMAN_KIND; });
                for (std::size_t k = 0; k < run.size(); ++k) {
                    std::optional<std::uint32_t> ordinal;
                    if (kind_of(markers[k]) <= ROMAN_KIND) ordinal = markers[k].value(roman);
                    confirmed.push_back({run[k], ordinal});
                }
            }
            run.clear();
            markers.clear();
        };
        for (const std::size_t l : cluster) {
            const lists::Marker& marker = candidate_marker(m_[l]);
            // Skipped before the run is touched, so a section heading between two items neither
            // joins nor breaks their run.
            if (kind_of(marker) == SECTION_KIND && heading_like(l)) continue;
            if (!run.empty()) {
                // The marker is added on trial, because the test looks at the whole sequence. It
                // comes off again so that `close` sees markers and lines of equal number.
                markers.push_back(marker);
                const bool continues = lists::is_a_run(markers);
                markers.pop_back();
                if (!continues) close();
            }
            run.push_back(l);
            markers.push_back(marker);
        }
        close();
    }

    // Nesting levels from the distinct left edges of the confirmed markers.
    std::vector<std::pair<Confirmed, std::uint8_t>> with_levels(const std::vector<Confirmed>& confirmed) const {
        std::vector<double> starts;
        for (const Confirmed& c : confirmed) starts.push_back(m_[c.line].start);
        std::stable_sort(starts.begin(), starts.end(), text::less_nan_last);
        std::vector<double> stops;
        for (const double s : starts) {
            // Edges closer than 0.35 of the body size share a stop. At size 10, starts 72, 73 and
            // 90 give the stops 72 and 90, so the first two get level 0 and the third level 1.
            if (stops.empty() || s > stops.back() + 0.35 * std::fmax(size_, 1.0)) stops.push_back(s);
        }
        std::vector<std::pair<Confirmed, std::uint8_t>> out;
        for (const Confirmed& c : confirmed) {
            std::size_t level = 0;
            if (stops.size() >= 2) {
                const double s = m_[c.line].start;
                double best = INF;
                for (std::size_t k = 0; k < stops.size(); ++k) {
                    const double d = std::abs(stops[k] - s);
                    if (d < best) {
                        best = d;
                        level = k;
                    }
                }
            }
            // Levels end at 4: a marker at the sixth stop, index 5, gets 4 too.
            out.emplace_back(c, static_cast<std::uint8_t>(std::min<std::size_t>(level, 4)));
        }
        return out;
    }

    // Held by reference, as is `in_foot_`, so a stack must not outlive the state and the foot
    // flags it was built from.
    const std::vector<LineMetrics>& m_;
    LineRange range_;
    const std::vector<bool>& in_foot_;
    bool bold_ = false;
    double size_ = 0.0;
    double left_ = 0.0;
    double right_ = 0.0;
};

}  // namespace

// Writes the verdicts back into the line metrics, where `assemble_paragraph` later reads marker
// length, level and value. The foot is worked out once from all lines, because it depends on the
// page's body text and not on one stack.
void confirm_column_items(BuilderState& st) {
    const std::vector<bool> in_foot = foot_lines(st.metrics);
    for (const LineRange& stack : column_stacks(st.metrics, st.ranges)) {
        if (stack.first >= stack.end || stack.end > st.metrics.size()) continue;
        // `confirm` returns its results by value, so a stack's decisions are complete before the
        // first line is changed here.
        for (const auto& [c, level] : Stack(st, stack, in_foot).confirm()) {
            LineMetrics& l = st.metrics[c.line];
            const lists::Marker& marker = candidate_marker(l);
            if (l.body_x) {
                l.marker_kind = MarkerKind::KnownBody;
                l.item_body_left = *l.body_x;
            } else {
                l.marker_kind = MarkerKind::UnknownBody;
            }
            l.marker_value = c.ordinal;
            const std::size_t kind = kind_of(marker);
            // Section numbers and section signs are part of the text, and a length of 0 keeps them
            // from being stripped from the block.
            l.marker_len = kind == SECTION_KIND || kind == SECTION_SIGN_KIND ? 0 : l.prefix_len;
            l.level = level;
        }
    }
}

}  // namespace pdf_engine::blocks
