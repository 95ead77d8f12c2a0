#include "pdf_engine/text/cut_guards.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numeric>
#include <string_view>

#include "band_refs.hpp"
#include "layout_chars.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

namespace {

bool in_set(const MarginSets& sets, std::size_t band, std::size_t span) {
    return band < sets.size() && sets[band].contains(span);
}

// Side of a span against a cut: its centre left of the cut is left; a NaN
// centre counts as right.
bool on_left(const TextSpan& s, double cut) {
    const double centre = s.x + ((s.x + s.width) - s.x) / 2.0;
    return cut > centre;
}

// Letters a piece of a row must hold to be a line of running text.
constexpr std::size_t PROSE_PIECE_LETTERS = 15;

std::size_t letters_of(std::string_view text) {
    std::size_t n = letters(text);
    return n;
}

double upper_median(std::vector<double>& values) {
    std::sort(values.begin(), values.end(), LessNanLast{});
    return values[values.size() / 2];
}

struct Neighbours {
    std::optional<double> left_edge;
    std::optional<double> right_edge;
};

// The span ends and starts of one band, sorted, for neighbour look-ups in
// logarithmic time (a band may hold thousands of spans). One is refilled
// band after band, so that its lists are allocated once per region.
struct BandEdges {
    std::vector<double> ends;
    std::vector<double> starts;

    // Where the last look-up found its span's x among the ends and among
    // the starts, and that x: a band's spans are looked up left to right.
    std::size_t end_at = 0;
    std::size_t start_at = 0;
    double last_x = -std::numeric_limits<double>::infinity();

    template <class Band>
    void fill(const Band& band) {
        end_at = 0;
        start_at = 0;
        last_x = -std::numeric_limits<double>::infinity();
        ends.clear();
        starts.clear();
        ends.reserve(band.spans.size());
        starts.reserve(band.spans.size());
        for (const auto& o : band.spans) {
            const double end = o.x + o.width;
            if (!std::isnan(end)) ends.push_back(end);
            if (!std::isnan(o.x)) starts.push_back(o.x);
        }
        // A band's spans are mostly in order of x already.
        if (!std::is_sorted(ends.begin(), ends.end())) std::sort(ends.begin(), ends.end());
        if (!std::is_sorted(starts.begin(), starts.end())) std::sort(starts.begin(), starts.end());
    }

    // The largest end at or left of the span's x and the smallest start at
    // or right of its right edge.
    //
    // The spans of a band come in order of x, so each look-up starts where
    // the one before found its x (every end up to there is at most that x,
    // every start before it below it) and gallops on: a band of words
    // finds its neighbours a step or two on instead of by a search of the
    // whole band. A span left of the last one looked up (which the order
    // does not give) is searched from the band's start.
    Neighbours of(const TextSpan& s, double right) {
        Neighbours n;
        if (std::isnan(s.x) || std::isnan(right)) return n;
        if (s.x < last_x) {
            end_at = 0;
            start_at = 0;
        }
        last_x = s.x;
        end_at = gallop(ends, end_at, [&](double v) { return v <= s.x; });
        if (end_at != 0) n.left_edge = ends[end_at - 1];
        start_at = gallop(starts, start_at, [&](double v) { return v < s.x; });
        // right >= x: the first start at or right of it lies at or after
        // the first start at or right of x.
        const std::size_t b = gallop(starts, start_at, [&](double v) { return v < right; });
        if (b != starts.size()) n.right_edge = starts[b];
        return n;
    }

    // The first index at or after `from` of the sorted `v` whose value
    // fails `before` (which holds for a prefix of v, all of v up to `from`
    // included): doubling steps, then a search of the last step.
    template <class Before>
    static std::size_t gallop(const std::vector<double>& v, std::size_t from, Before before) {
        std::size_t lo = from;
        std::size_t step = 1;
        std::size_t hi = from;
        while (hi < v.size() && before(v[hi])) {
            lo = hi + 1;
            hi += step;
            step *= 2;
        }
        if (hi > v.size()) hi = v.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (before(v[mid]))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
};

// A stable sort of a list made of a few ascending runs: the candidates come
// band after band, each band's left to right, so the runs are the bands and
// merging them pairwise costs far less than sorting the whole list anew.
template <class T, class Less>
void merge_runs_stably(std::vector<T>& v, Less less) {
    std::vector<std::size_t> bounds{0};
    for (std::size_t k = 1; k < v.size(); ++k)
        if (less(v[k], v[k - 1])) bounds.push_back(k);
    bounds.push_back(v.size());
    if (bounds.size() <= 2) return;
    std::vector<T> into(v.size());
    std::vector<std::size_t> next;
    while (bounds.size() > 2) {
        const std::size_t runs = bounds.size() - 1;
        next.assign(1, 0);
        std::size_t r = 0;
        // The earlier run goes first into the merge: equal keys keep their
        // order.
        for (; r + 2 <= runs; r += 2) {
            std::merge(v.begin() + static_cast<std::ptrdiff_t>(bounds[r]),
                       v.begin() + static_cast<std::ptrdiff_t>(bounds[r + 1]),
                       v.begin() + static_cast<std::ptrdiff_t>(bounds[r + 1]),
                       v.begin() + static_cast<std::ptrdiff_t>(bounds[r + 2]),
                       into.begin() + static_cast<std::ptrdiff_t>(bounds[r]), less);
            next.push_back(bounds[r + 2]);
        }
        if (r < runs) {
            std::copy(v.begin() + static_cast<std::ptrdiff_t>(bounds[r]),
                      v.begin() + static_cast<std::ptrdiff_t>(bounds[r + 1]),
                      into.begin() + static_cast<std::ptrdiff_t>(bounds[r]));
            next.push_back(bounds[r + 1]);
        }
        v.swap(into);
        bounds.swap(next);
    }
}

template <class Band>
std::size_t band_chars(const Band& band) {
    std::size_t c = 0;
    for (const auto& s : band.spans) c += char_count(s.text);
    return c;
}

std::optional<std::uint32_t> parse_count(std::string_view t) {
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

}  // namespace

// The band's MarginSpans, left to right in the band's order. `counts`
// and `edges` are scratch lists, allocated once for a region's bands.
template <class Band>
void margin_spans_of(const Band& band, std::vector<std::size_t>& counts, BandEdges& edges, MarginSpans& out) {
    out.clear();
    // Each span's characters, counted once for the band's total and for the
    // span's own test.
    counts.clear();
    counts.reserve(band.spans.size());
    std::size_t total = 0;
    for (const auto& s : band.spans) total += counts.emplace_back(char_count(s.text));
    if (total == 0) return;
    const double limit = 0.15 * static_cast<double>(total);
    // The band's edges are sorted only once a span of it is short enough to
    // be looked at.
    bool filled = false;
    for (std::size_t i = 0; i < band.spans.size(); ++i) {
        if (static_cast<double>(counts[i]) > limit) continue;
        const auto& s = band.spans[i];
        const double extent = fmax2(s.x + s.width, s.x) - s.x;
        const double right = s.x + extent;
        if (!filled) {
            edges.fill(band);
            filled = true;
        }
        // Each look-up is exact whichever spans were looked up before it.
        const auto n = edges.of(s, right);
        if (!n.left_edge || !n.right_edge) continue;
        out.push_back({i, extent, s.x + extent / 2.0, s.font_size, s.x - *n.left_edge, *n.right_edge - right});
    }
}

// `spans_of(b)` gives band b's MarginSpans; it is asked only of bands that
// hold a span no wider than a tenth of the region.
// `sorted(narrow, tolerance, candidates)` fills in the candidates sorted
// already where it knows them (and says so), `keep(narrow, tolerance,
// candidates)` is given them once sorted.
template <class Band, class SpansOf, class Sorted, class Keep>
MarginColumn a_margin_column_of(std::span<const Band> bands, double content_width, double adaptive_gap,
                                double minimum_gutter_width, SpansOf spans_of, Sorted sorted, Keep keep) {
    MarginColumn out;
    out.sets.resize(bands.size());
    const double tolerance = fmin2(fmax2(adaptive_gap / 3.0, 0.5), 1.0);
    const double narrow = 0.1 * content_width;
    std::vector<MarginCandidate> candidates;
    BandEdges edges;
    const bool known = sorted(narrow, tolerance, candidates);
    if (!known) {
        // A candidate per span at most: the list grows without moving.
        std::size_t spans = 0;
        for (const auto& band : bands) spans += band.spans.size();
        candidates.reserve(spans);
    }
    for (std::size_t b = 0; b < bands.size() && !known; ++b) {
        const auto& band = bands[b];
        // Only a span no wider than a tenth of the region is looked at: a
        // band of none (most lines set as one span) needs no characters
        // counted.
        if (std::none_of(band.spans.begin(), band.spans.end(),
                         [&](const TextSpan& s) { return !(fmax2(s.x + s.width, s.x) - s.x > narrow); }))
            continue;
        for (const MarginSpan& m : spans_of(b)) {
            if (m.extent > narrow) continue;
            const double need = fmax2(0.2 * m.font_size, tolerance);
            if (m.left_gap > need && m.right_gap > need) candidates.push_back({b, m.span, m.centre});
        }
    }
    if (!known && candidates.size() >= 3)
        merge_runs_stably(candidates, [](const MarginCandidate& a, const MarginCandidate& b) {
            return less_nan_last(a.centre, b.centre);
        });
    if (!known) keep(narrow, tolerance, candidates);
    if (candidates.size() < 3) return out;
    // A cluster is a run of the sorted candidates: kept as its place in
    // that list, not copied out.
    using Cluster = std::span<const MarginCandidate>;
    std::vector<Cluster> clusters;
    for (std::size_t k = 0, first = 0; k < candidates.size(); ++k) {
        const bool joins = k > first && candidates[k].centre - candidates[k - 1].centre <= minimum_gutter_width;
        if (k > first && !joins) {
            clusters.emplace_back(candidates.data() + first, k - first);
            first = k;
        }
        if (k + 1 == candidates.size()) clusters.emplace_back(candidates.data() + first, k + 1 - first);
    }
    // Three bands are enough to know: the list searched stays short, and
    // one list serves every cluster (a page set word by word makes
    // thousands of them).
    std::vector<std::size_t> seen;
    std::erase_if(clusters, [&seen](const Cluster& cl) {
        seen.clear();
        for (const auto& m : cl) {
            if (std::find(seen.begin(), seen.end(), m.band) == seen.end()) seen.push_back(m.band);
            if (seen.size() >= 3) break;
        }
        return seen.size() < 3;
    });
    if (clusters.size() >= 2)
        std::erase_if(clusters, [&](const Cluster& cl) { return !counts_the_lines_of(cl, bands); });
    if (clusters.size() != 1) return out;
    const auto& members = clusters.front();
    for (const auto& m : members) out.sets[m.band].insert(m.span);
    bool numbers = true;
    for (const auto& m : members) {
        const auto t = trim(bands[m.band].spans[m.span].text);
        if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            numbers = false;
            break;
        }
    }
    out.line_numbers = numbers;
    if (!numbers) return out;
    double mean = 0.0;
    for (const auto& m : members) mean += m.centre;
    mean /= static_cast<double>(members.size());
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const auto& band = bands[b];
        const double limit = 0.15 * static_cast<double>(band_chars(band));
        edges.fill(band);
        for (std::size_t i = 0; i < band.spans.size(); ++i) {
            if (out.sets[b].contains(i)) continue;
            const auto& s = band.spans[i];
            if (!trimmed_chars_at_most(s.text, 3)) continue;
            const double extent = fmax2(s.x + s.width, s.x) - s.x;
            if (extent > narrow) continue;
            if (!(std::abs(s.x + extent / 2.0 - mean) <= minimum_gutter_width)) continue;
            if (static_cast<double>(char_count(s.text)) > limit) continue;
            const double right = s.x + extent;
            const auto n = edges.of(s, right);
            const double need = fmax2(0.2 * s.font_size, tolerance);
            if (n.right_edge) {
                if (!(*n.right_edge - right > need)) continue;
            } else if (n.left_edge) {
                if (!(s.x - *n.left_edge > need)) continue;
            }
            out.sets[b].insert(i);
        }
    }
    return out;
}

template <class Band>
bool counts_the_lines_of(std::span<const MarginCandidate> cluster, std::span<const Band> bands) {
    std::vector<std::pair<std::size_t, std::uint32_t>> pairs;
    for (const auto& m : cluster) {
        if (m.band >= bands.size() || m.span >= bands[m.band].spans.size()) return false;
        const auto t = trim(bands[m.band].spans[m.span].text);
        if (char_count(t) > 3) return false;
        const auto v = parse_count(t);
        if (!v) return false;
        pairs.emplace_back(m.band, *v);
    }
    if (pairs.size() < 3) return false;
    std::sort(pairs.begin(), pairs.end());
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        if (!(pairs[i].first > pairs[i - 1].first && pairs[i].second > pairs[i - 1].second)) return false;
    }
    std::uint32_t g = 0;
    for (const auto& p : pairs) g = std::gcd(g, p.second);
    return g >= 2;
}

template <class Band>
bool region_is_ruled_of(std::span<const Band> bands, std::span<const std::size_t> indices,
                        std::span<const HorizontalRule> rules) {
    if (rules.empty() || indices.size() < 3) return false;
    // Only a rule between the region's highest and lowest band can lie
    // between two of its bands: the rest of the page's are passed over by
    // two comparisons, and a region with none between its bands (most, on
    // a page of drawings too) is not ruled, without a look at its spans.
    double lowest = INF;
    double highest = -INF;
    for (const auto i : indices) {
        if (i >= bands.size()) continue;
        lowest = fmin2(lowest, bands[i].y);
        highest = fmax2(highest, bands[i].y);
    }
    const auto inside = [&](const HorizontalRule& r) { return r.y > lowest && r.y < highest; };
    if (std::none_of(rules.begin(), rules.end(), inside)) return false;
    double left = INF;
    double right = -INF;
    for (const auto i : indices) {
        if (i >= bands.size()) continue;
        for (const auto& s : bands[i].spans) {
            left = fmin2(left, s.x);
            right = fmax2(right, s.x + s.width);
        }
    }
    const double width = right - left;
    if (!(width > 0.0)) return false;
    // The heights of the rules that run across nine tenths of the region,
    // sorted: a gap between two bands is ruled when one lies inside it,
    // found by one search instead of a look at every rule (a page of
    // drawings holds many).
    std::vector<double> across;
    for (const auto& r : rules)
        if (inside(r) && fmin2(r.x1, right) - fmax2(r.x0, left) >= 0.9 * width) across.push_back(r.y);
    std::sort(across.begin(), across.end());
    std::size_t counted = 0;
    std::size_t ruled = 0;
    for (std::size_t k = 1; k < indices.size(); ++k) {
        if (indices[k - 1] >= bands.size() || indices[k] >= bands.size()) continue;
        const double ya = bands[indices[k - 1]].y;
        const double yb = bands[indices[k]].y;
        if (!(yb < ya)) continue;
        ++counted;
        const auto above = std::upper_bound(across.begin(), across.end(), yb);
        if (above != across.end() && *above < ya) ++ruled;
    }
    return counted >= 1 && ruled >= 2 && static_cast<double>(ruled) / static_cast<double>(counted) >= 0.5;
}

template <class Band>
bool both_sides_run_on_of(std::span<const Band> bands, double cut) {
    std::vector<double> left_list;
    std::vector<double> right_list;
    for (const auto& band : bands) {
        bool left_ink = false, right_ink = false;
        double left_letters = 0.0, right_letters = 0.0;
        for (const auto& s : band.spans) {
            const std::size_t letters = layout_detail::letters(s.text);
            if (on_left(s, cut)) {
                left_ink = left_ink || has_ink(s.text);
                left_letters += static_cast<double>(letters);
            } else {
                right_ink = right_ink || has_ink(s.text);
                right_letters += static_cast<double>(letters);
            }
        }
        if (left_ink) left_list.push_back(left_letters);
        if (right_ink) right_list.push_back(right_letters);
    }
    if (left_list.empty()) return false;
    if (!(upper_median(left_list) > 30.0)) return false;
    if (right_list.empty()) return false;
    return upper_median(right_list) > 30.0;
}

namespace {

template <class Band>
std::vector<const TextSpan*> on(const Band& band, double cut, bool left) {
    std::vector<const TextSpan*> out;
    for (const auto& s : band.spans)
        if (on_left(s, cut) == left) out.push_back(&s);
    return out;
}

}  // namespace

template <class Band>
bool a_column_of_labels_of(std::span<const Band> bands, double cut, double content_left, double content_right,
                           double minimum_gutter_width) {
    std::vector<std::size_t> l_bands;
    std::vector<std::size_t> r_bands;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        if (!on(bands[b], cut, true).empty()) l_bands.push_back(b);
        if (!on(bands[b], cut, false).empty()) r_bands.push_back(b);
    }
    const bool label_left = l_bands.size() <= r_bands.size();
    const auto& labels = label_left ? l_bands : r_bands;
    const auto& others = label_left ? r_bands : l_bands;
    const double side_width = label_left ? cut - content_left : content_right - cut;
    if (!(labels.size() >= 3 && 4 * labels.size() <= 3 * others.size() && side_width > 0.0)) return false;
    std::vector<double> fills;
    for (const auto b : labels) {
        const auto spans = on(bands[b], cut, label_left);
        for (std::size_t k = 1; k < spans.size(); ++k) {
            if (spans[k]->x - (spans[k - 1]->x + spans[k - 1]->width) >= minimum_gutter_width) return false;
        }
        if (spans.empty()) continue;
        double lo = INF, hi = -INF;
        for (const auto* s : spans) {
            lo = fmin2(lo, s->x);
            hi = fmax2(hi, s->x + s->width);
        }
        if (lo < hi) fills.push_back(fmin2((hi - lo) / side_width, 1.0));
    }
    if (fills.empty()) return false;
    if (upper_median(fills) > 0.6) return false;
    std::vector<double> pitches;
    for (std::size_t k = 1; k < others.size(); ++k) {
        const double d = bands[others[k - 1]].y - bands[others[k]].y;
        if (d > 0.0) pitches.push_back(d);
    }
    if (pitches.size() < 2) return false;
    const double pitch = upper_median(pitches);
    if (!(pitch > 0.0)) return false;
    std::vector<bool> is_label(bands.size(), false);
    for (const auto b : labels) is_label[b] = true;
    for (const auto b : labels) {
        if (b == 0) continue;
        // Band indices are ascending in both lists.
        const auto it = std::lower_bound(others.begin(), others.end(), b);
        if (it == others.begin()) continue;
        if (it != others.end() && *it == b) {
            const auto o = *std::prev(it);
            if (bands[o].y - bands[b].y > 1.4 * pitch) continue;
        }
        if (is_label[b - 1] && bands[b - 1].y - bands[b].y <= pitch) continue;
        return false;
    }
    return true;
}

template <class Band>
std::optional<SideProfile> one_side_of_a_cut_of(std::span<const Band> bands, bool left, const MarginSets& margin_sets,
                                                double cut, double side_width, double gutter_width) {
    if (!(side_width > 0.0)) return std::nullopt;
    SideProfile p;
    std::vector<double> fills;
    std::vector<std::pair<double, double>> iv;
    std::vector<std::pair<double, std::size_t>> letters_at;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        iv.clear();
        letters_at.clear();
        for (std::size_t i = 0; i < bands[b].spans.size(); ++i) {
            const auto& s = bands[b].spans[i];
            if (on_left(s, cut) != left || in_set(margin_sets, b, i)) continue;
            iv.emplace_back(s.x, s.x + s.width);
            letters_at.emplace_back(s.x, letters_of(s.text));
        }
        if (iv.empty()) continue;
        ++p.spanned;
        bool gapped = false;
        if (iv.size() == 1) {
            gapped = !(gutter_width > 0.0);
        } else {
            sort_stable(iv.begin(), iv.end(),
                        [](const auto& a, const auto& b) { return less_nan_last(a.first, b.first); });
            sort_stable(letters_at.begin(), letters_at.end(),
                        [](const auto& a, const auto& b) { return less_nan_last(a.first, b.first); });
            double widest = 0.0;
            double end = iv[0].second;
            // Letters of each piece between gaps as wide as the gutter; the
            // fewest of any piece.
            std::size_t piece = letters_at[0].second;
            std::size_t fewest = std::numeric_limits<std::size_t>::max();
            for (std::size_t k = 1; k < iv.size(); ++k) {
                const double gap = iv[k].first - end;
                widest = fmax2(widest, gap);
                if (gap >= gutter_width) {
                    fewest = std::min(fewest, piece);
                    piece = 0;
                }
                piece += letters_at[k].second;
                end = fmax2(end, iv[k].second);
            }
            gapped = widest >= gutter_width;
            if (gapped && std::min(fewest, piece) >= PROSE_PIECE_LETTERS) ++p.gapped_prose;
        }
        double lo = INF, hi = -INF;
        for (const auto& [a, z] : iv) {
            lo = fmin2(lo, a);
            hi = fmax2(hi, z);
        }
        if (lo < hi) fills.push_back(fmin2((hi - lo) / side_width, 1.0));
        if (gapped) ++p.gapped;
    }
    if (p.spanned < 3 || fills.empty()) return std::nullopt;
    p.fill = upper_median(fills);
    return p;
}

template <class Band>
bool the_cut_is_a_column_of_a_table_of(std::span<const Band> bands, const MarginSets& margin_sets, double cut,
                                       double gutter_width) {
    if (!(gutter_width > 0.0)) return false;
    double left = INF, right = -INF;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        for (std::size_t i = 0; i < bands[b].spans.size(); ++i) {
            if (in_set(margin_sets, b, i)) continue;
            const auto& s = bands[b].spans[i];
            left = fmin2(left, s.x);
            right = fmax2(right, s.x + s.width);
        }
    }
    if (!(std::isfinite(left) && left < right)) {
        left = 0.0;
        right = 0.0;
    }
    const double lw = fmax2(cut - left, 0.0);
    const double rw = fmax2(right - cut, 0.0);
    const auto lp = one_side_of_a_cut_of(bands, true, margin_sets, cut, lw, gutter_width);
    const auto rp = one_side_of_a_cut_of(bands, false, margin_sets, cut, rw, gutter_width);
    if (!lp || !rp) return false;
    const bool a = static_cast<double>(lp->gapped) > static_cast<double>(lp->spanned) / 2.0;
    const bool b = static_cast<double>(rp->gapped) > static_cast<double>(rp->spanned) / 2.0;
    // Both sides split again where the rows of a table run on across the
    // cut; four columns of running text split the same way (a newsletter's
    // page), but there every piece of nearly every gapped row is a line of
    // prose, which a table's cells, figures and labels are not.
    const auto prose = [](const SideProfile& side) { return 4 * side.gapped_prose >= 3 * side.gapped; };
    if (a && b) return !(prose(*lp) && prose(*rp));
    if (a) return rp->fill <= 0.6;
    if (b) return lp->fill <= 0.6;
    return false;
}

// The public forms on bands of spans and the internal ones on bands by
// address share one body each.

MarginColumn a_margin_column(std::span<const TextBand> bands, double content_width, double adaptive_gap,
                             double minimum_gutter_width) {
    std::vector<std::size_t> counts;
    BandEdges edges;
    MarginSpans spans;
    return a_margin_column_of(
        bands, content_width, adaptive_gap, minimum_gutter_width,
        [&](std::size_t b) -> const MarginSpans& {
            margin_spans_of(bands[b], counts, edges, spans);
            return spans;
        },
        [](double, double, std::vector<MarginCandidate>&) { return false; },
        [](double, double, const std::vector<MarginCandidate>&) {});
}

namespace {

// The grouping's table of margin spans, those of the bands taken from
// another grouping filled in from that one's table (and so on up). Nothing
// is worked out here: the spans of a grouping cut across may have been
// moved since, and only the bands at hand are measured.
std::vector<std::shared_ptr<const MarginSpans>>& margin_table(const BandRefs& grouped) {
    if (grouped.margin_spans) return *grouped.margin_spans;
    std::vector<std::shared_ptr<const MarginSpans>> table(grouped.bands.size());
    const BandRefs* from = grouped.taken_from.get();
    if (from && grouped.band_here.size() == from->bands.size()) {
        const auto& up = margin_table(*from);
        for (std::size_t b = 0; b < up.size(); ++b)
            if (const std::uint32_t here = grouped.band_here[b]; here != BandRefs::NOT_HERE) table[here] = up[b];
    }
    grouped.margin_spans = std::move(table);
    return *grouped.margin_spans;
}

}  // namespace

MarginColumn a_margin_column(const BandRefs& grouped, double content_width, double adaptive_gap,
                             double minimum_gutter_width) {
    auto& table = margin_table(grouped);
    std::vector<std::size_t> counts;
    BandEdges edges;
    // A region cut across from a larger one, no wider than it, has as
    // candidates those of the larger one in its own bands and narrow
    // enough, in the same order: each band's spans, and so their margin
    // spans, are the same and in the same order, the bands keep their
    // order, and a stable sort of part of a list orders it as the sort of
    // the whole does.
    const auto sorted = [&](double narrow, double tolerance, std::vector<MarginCandidate>& out) {
        const BandRefs* from = grouped.taken_from.get();
        if (!from || !from->margin_order || grouped.band_here.size() != from->bands.size()) return false;
        const auto& up = *from->margin_order;
        if (up.tolerance != tolerance || !(narrow <= up.narrow)) return false;
        for (std::size_t k = 0; k < up.candidates.size(); ++k) {
            const MarginCandidate& c = up.candidates[k];
            const std::uint32_t here = grouped.band_here[c.band];
            if (here == BandRefs::NOT_HERE || up.extents[k] > narrow) continue;
            out.push_back({here, c.span, c.centre});
        }
        return true;
    };
    const auto keep = [&](double narrow, double tolerance, const std::vector<MarginCandidate>& candidates) {
        BandRefs::MarginOrder order{narrow, tolerance, candidates, {}};
        order.extents.reserve(candidates.size());
        for (const auto& c : candidates) {
            const TextSpan& s = grouped.bands[c.band].spans[c.span];
            order.extents.push_back(fmax2(s.x + s.width, s.x) - s.x);
        }
        grouped.margin_order = std::move(order);
    };
    return a_margin_column_of(
        std::span<const BandRef>(grouped.bands), content_width, adaptive_gap, minimum_gutter_width,
        [&](std::size_t b) -> const MarginSpans& {
            if (!table[b]) {
                // Most bands hold no margin span: they share one empty list.
                static const std::shared_ptr<const MarginSpans> none = std::make_shared<const MarginSpans>();
                MarginSpans spans;
                margin_spans_of(grouped.bands[b], counts, edges, spans);
                table[b] = spans.empty() ? none : std::make_shared<const MarginSpans>(std::move(spans));
            }
            return *table[b];
        },
        sorted, keep);
}

bool counts_the_lines(std::span<const MarginCandidate> cluster, std::span<const TextBand> bands) {
    return counts_the_lines_of(cluster, bands);
}

bool region_is_ruled(std::span<const TextBand> bands, std::span<const std::size_t> indices,
                     std::span<const HorizontalRule> rules) {
    return region_is_ruled_of(bands, indices, rules);
}
bool region_is_ruled(std::span<const BandRef> bands, std::span<const std::size_t> indices,
                     std::span<const HorizontalRule> rules) {
    return region_is_ruled_of(bands, indices, rules);
}

bool both_sides_run_on(std::span<const TextBand> bands, double cut) { return both_sides_run_on_of(bands, cut); }
bool both_sides_run_on(std::span<const BandRef> bands, double cut) { return both_sides_run_on_of(bands, cut); }

bool a_column_of_labels(std::span<const TextBand> bands, double cut, double content_left, double content_right,
                        double minimum_gutter_width) {
    return a_column_of_labels_of(bands, cut, content_left, content_right, minimum_gutter_width);
}
bool a_column_of_labels(std::span<const BandRef> bands, double cut, double content_left, double content_right,
                        double minimum_gutter_width) {
    return a_column_of_labels_of(bands, cut, content_left, content_right, minimum_gutter_width);
}

std::optional<SideProfile> one_side_of_a_cut(std::span<const TextBand> bands, bool left, const MarginSets& margin_sets,
                                             double cut, double side_width, double gutter_width) {
    return one_side_of_a_cut_of(bands, left, margin_sets, cut, side_width, gutter_width);
}

bool the_cut_is_a_column_of_a_table(std::span<const TextBand> bands, const MarginSets& margin_sets, double cut,
                                    double gutter_width) {
    return the_cut_is_a_column_of_a_table_of(bands, margin_sets, cut, gutter_width);
}
bool the_cut_is_a_column_of_a_table(std::span<const BandRef> bands, const MarginSets& margin_sets, double cut,
                                    double gutter_width) {
    return the_cut_is_a_column_of_a_table_of(bands, margin_sets, cut, gutter_width);
}

}  // namespace pdf_engine::text
