#include "pdf_engine/text/bands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "band_refs.hpp"
#include "folivane_support/drawn_twice.hpp"
#include "layout_chars.hpp"
#include "pdf_engine/text/raised_marks.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

namespace {

// Past this many spans a band is not split any further.
constexpr std::size_t MAX_BAND_SPANS = 4096;
// Passes over a band that made a split are repeated at most this often: a
// split rarely opens another, and crafted bands must not loop for long.
constexpr std::size_t MAX_SPLIT_PASSES = 64;

// A footnote mark or an exponent (raised_marks.hpp): bands of this many
// spans at most are looked at for marks.
constexpr std::size_t MAX_MARK_SPANS = 4;

bool raised_mark_on(const TextSpan& mark, const TextSpan& host) {
    const double size = host.font_size;
    if (!(size > 0.0) || !(mark.font_size > 0.0) || !(mark.font_size <= raised_marks::SIZE * size)) return false;
    const double rise = mark.y - host.y;
    if (!(rise > 0.0 && rise <= raised_marks::RISE * size)) return false;
    const double reach = raised_marks::REACH * size;
    const double after = mark.x - measured_right(host);
    const double before = host.x - measured_right(mark);
    return (after >= -reach && after <= reach) || (before >= -reach && before <= reach);
}

bool over_letters(const TextSpan& mark, const TextSpan& host) {
    return raised_marks::over_letters(mark.x, measured_right(mark), host.x, measured_right(host));
}

bool mark_text(const TextSpan& s) {
    return has_ink(s.text) && trimmed_chars_at_most(s.text, raised_marks::MAX_CHARACTERS);
}

bool x_then_y_down(const TextSpan& a, const TextSpan& b) {
    if (less_nan_last(a.x, b.x)) return true;
    if (less_nan_last(b.x, a.x)) return false;
    return greater_nan_last(a.y, b.y);
}

// The split position of W around the narrow span N, if N stands over one of
// W's word gaps.
std::optional<std::size_t> split_position(const TextSpan& w, const std::vector<Char>& chars, const TextSpan& n) {
    const double n_left = n.x;
    const double n_right = n.x + n.width;
    const double n_centre = n.x + n.width / 2.0;
    std::optional<std::size_t> best;
    double best_dist = 0.0;
    for (std::size_t k = 1; k < chars.size(); ++k) {
        if (!is_white_space(chars[k - 1].c) && !is_white_space(chars[k].c)) continue;
        const double mid = (w.char_bounds[k - 1][2] + w.char_bounds[k][0]) / 2.0;
        if (!(n_left <= mid && mid <= n_right)) continue;
        const double dist = std::abs(mid - n_centre);
        if (!best || dist < best_dist) {
            best = k;
            best_dist = dist;
        }
    }
    return best;
}

// Cuts W at character k into a left and a right part.
std::pair<TextSpan, TextSpan> split_at(const TextSpan& w, const std::vector<Char>& chars, std::size_t k) {
    const std::size_t count = chars.size();
    const std::size_t byte = chars[k].at;
    TextSpan left = w;
    TextSpan right = w;
    left.text = w.text.substr(0, byte);
    right.text = w.text.substr(byte);
    cut_parallel_lists(w, left, count, 0, k);
    cut_parallel_lists(w, right, count, k, count);
    left.width = fmax2(w.char_bounds[k - 1][2] - w.x, 0.0);
    right.x = w.char_bounds[k][0];
    right.width = fmax2(w.x + w.width - w.char_bounds[k][0], 0.0);
    return {std::move(left), std::move(right)};
}

bool interposes(const TextSpan& w, const TextSpan& n) {
    if (!(n.width <= 0.6 * fmax2(n.font_size, 1.0))) return false;
    const double size = fmax2(fmax2(w.font_size, n.font_size), 1.0);
    if (!(std::abs(n.y - w.y) <= 0.35 * size)) return false;
    return n.x > w.x + 1.0 && n.x + n.width < w.x + w.width - 1.0;
}

// The first test of interposes, which looks at the narrow span alone.
bool is_narrow(const TextSpan& n) { return n.width <= 0.6 * fmax2(n.font_size, 1.0); }

// The positions of the narrow spans of a band, in order.
void narrow_positions(const std::vector<const TextSpan*>& spans, std::vector<std::size_t>& out) {
    out.clear();
    for (std::size_t j = 0; j < spans.size(); ++j)
        if (is_narrow(*spans[j])) out.push_back(j);
}

// Whether any span was split. `narrow` is scratch space the caller keeps
// from band to band.
bool split_interposed(std::vector<const TextSpan*>& spans, SpanStore& made, std::vector<std::size_t>& narrow) {
    if (spans.size() < 2) return false;
    // Only a narrow span can stand in a word gap: the wide spans are tried
    // against those alone, and a band without one has nothing to split.
    narrow_positions(spans, narrow);
    if (narrow.empty()) return false;
    bool split_any = false;
    // Until a span is split the band is in x order (NaN last), and so are
    // its narrow spans: only those that start right of W's start and
    // before its end can stand inside it, and their positions in the list
    // are found by bisection instead of testing every narrow span against
    // every span of the band. The narrowest width (a width may be negative)
    // bounds how far right a narrow span that ends inside W may start.
    std::size_t ordered = 0;
    double least_width = INF;
    for (const std::size_t j : narrow) {
        if (std::isnan(spans[j]->x)) break;
        ++ordered;
        least_width = fmin2(least_width, spans[j]->width);
    }
    const auto narrow_x = [&](std::size_t q) { return spans[narrow[q]]->x; };
    for (std::size_t pass = 0; pass < MAX_SPLIT_PASSES; ++pass) {
        bool split_this_pass = false;
        std::size_t i = 0;
        while (i < spans.size()) {
            if (spans.size() > MAX_BAND_SPANS) return split_any;
            const TextSpan& w = *spans[i];
            std::optional<std::size_t> at;
            std::vector<Char> chars;
            // The wide span's characters are decoded only once a narrow span
            // stands inside it.
            if (w.width > 0.0 && w.char_bounds.size() >= 3) {
                bool decoded = false;
                bool candidate = false;
                std::size_t from = 0;
                std::size_t to = narrow.size();
                if (!split_any) {
                    // interposes needs n.x > w.x + 1 and n.x + n.width < w.x + w.width - 1;
                    // a point of slack at the end keeps rounding from leaving
                    // out a span the exact test would take.
                    const double after = w.x + 1.0;
                    const double before = (w.x + w.width - 1.0) - least_width + 1.0;
                    std::size_t lo = 0;
                    std::size_t hi = ordered;
                    while (lo < hi) {
                        const std::size_t mid = lo + (hi - lo) / 2;
                        if (narrow_x(mid) > after)
                            hi = mid;
                        else
                            lo = mid + 1;
                    }
                    from = lo;
                    hi = ordered;
                    while (lo < hi) {
                        const std::size_t mid = lo + (hi - lo) / 2;
                        if (narrow_x(mid) < before)
                            lo = mid + 1;
                        else
                            hi = mid;
                    }
                    to = std::isnan(after) || std::isnan(before) ? from : lo;
                }
                for (std::size_t q = from; q < to && !at; ++q) {
                    const std::size_t j = narrow[q];
                    if (j == i || !interposes(w, *spans[j])) continue;
                    if (!decoded) {
                        decoded = true;
                        chars = decode(w.text);
                        candidate = chars.size() >= 3 && w.char_bounds.size() == chars.size();
                    }
                    if (!candidate) break;
                    at = split_position(w, chars, *spans[j]);
                }
            }
            if (!at) {
                ++i;
                continue;
            }
            auto [left, right] = split_at(w, chars, *at);
            spans[i] = &made.emplace_back(std::move(left));
            spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i) + 1, &made.emplace_back(std::move(right)));
            narrow_positions(spans, narrow);
            split_this_pass = true;
            split_any = true;
            i += 2;
        }
        if (!split_this_pass) return split_any;
    }
    return split_any;
}

// Where a span was drawn, for the test of text drawn twice it shares with
// the office exports' blocks.
folivane_support::text::DrawnText drawn(const TextSpan& s) { return {s.x, s.y, s.width, s.font_size}; }

bool may_double(const TextSpan& p, const TextSpan& c) {
    return folivane_support::text::may_draw_twice(drawn(p), drawn(c));
}

// Whether C repeats P (text drawn twice to fake bold or a shadow).
bool doubles(const TextSpan& p, const TextSpan& c, std::string_view tp, std::string_view tc) {
    return folivane_support::text::draws_twice(drawn(p), drawn(c), chars_of(tp), chars_of(tc));
}

void merge_doubled(std::vector<const TextSpan*>& spans, SpanStore& made) {
    // Compacts in place: `kept` spans form the cleaned list. A merged span
    // is a new one in the store; the caller's spans are never edited.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const TextSpan& c = *spans[i];
        if (kept > 0) {
            const TextSpan& p = *spans[kept - 1];
            const auto tp = may_double(p, c) ? trim(p.text) : std::string_view();
            const auto tc = tp.empty() ? std::string_view() : trim(c.text);
            if (!tp.empty() && !tc.empty() && doubles(p, c, tp, tc)) {
                TextSpan& merged = made.emplace_back(p);
                const double rp = right_of(p);
                const double rc = right_of(c);
                const auto np = char_count(p.text);
                const auto nc = char_count(c.text);
                if (nc > np || (nc == np && p.width < c.width)) merged.text = c.text;
                const double old_width = p.width;
                merged.x = fmin2(p.x, c.x);
                merged.y = (p.y + c.y) / 2.0;
                merged.width = fmax2(fmax2(fmax2(rp, rc) - merged.x, old_width), c.width);
                merged.height = fmax2(p.height, c.height);
                merged.font_size = fmax2(p.font_size, c.font_size);
                spans[kept - 1] = &merged;
                continue;
            }
        }
        spans[kept] = spans[i];
        ++kept;
    }
    spans.resize(kept);
}

// Sorts the spans of a band by x, ties by y downwards.
void sort_band(std::vector<const TextSpan*>& spans) {
    const auto order = [](const TextSpan* a, const TextSpan* b) { return x_then_y_down(*a, *b); };
    sort_stable(spans.begin(), spans.end(), order);
}

// The caller's spans by address, indexed like a span of spans.
struct PtrView {
    std::span<const TextSpan* const> p;
    const TextSpan& operator[](std::size_t i) const { return *p[i]; }
    [[nodiscard]] std::size_t size() const { return p.size(); }
};

template <class Spans>
std::vector<std::size_t> band_order(const Spans& spans) {
    // The sort keys sit beside the positions, so the sort reads no span.
    struct Keyed {
        double y;
        double x;
        std::size_t at;
    };
    std::vector<Keyed> keyed(spans.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) keyed[i] = {spans[i].y, spans[i].x, i};
    sort_stable(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (greater_nan_last(a.y, b.y)) return true;
        if (greater_nan_last(b.y, a.y)) return false;
        return less_nan_last(a.x, b.x);
    });
    std::vector<std::size_t> order(keyed.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = keyed[i].at;
    return order;
}

// A footnote mark raised by more than a band's tolerance (half an em over a
// 12-point line, as word processors set it) opened a band of its own over
// its line, and was read as a line before it: "word" / "1" / "next" came
// out as "1" above "word next". A band of such marks alone, each touching a
// span of one band under it, joins that band; the band's baseline stays its
// own.
template <class Spans>
void join_raised_marks(const Spans& spans, std::span<const std::size_t> order, std::vector<std::size_t>& home,
                       std::vector<double>& band_y, std::vector<std::size_t>& band_size) {
    const std::size_t count = band_y.size();
    if (count < 2) return;
    // The spans of each band, by their place in `order`, for the bands
    // small enough to be marks and those they may stand on.
    std::vector<std::size_t> first(count + 1, 0);
    for (const std::size_t b : home) ++first[b + 1];
    for (std::size_t b = 0; b < count; ++b) first[b + 1] += first[b];
    std::vector<std::size_t> members(home.size());
    {
        std::vector<std::size_t> fill(first.begin(), first.end() - 1);
        for (std::size_t k = 0; k < home.size(); ++k) members[fill[home[k]]++] = k;
    }
    const auto span_of = [&](std::size_t k) -> const TextSpan& { return spans[order[k]]; };
    // The bands by baseline, top first: a mark's host lies within the
    // largest rise below it.
    std::vector<std::size_t> by_y;
    by_y.reserve(count);
    double largest = 0.0;
    for (std::size_t b = 0; b < count; ++b)
        if (!std::isnan(band_y[b])) by_y.push_back(b);
    for (const std::size_t k : members) largest = fmax2(largest, raised_marks::RISE * span_of(k).font_size);
    sort_stable(by_y.begin(), by_y.end(), [&](std::size_t a, std::size_t b) { return band_y[a] > band_y[b]; });
    std::vector<std::size_t> target(count);
    for (std::size_t b = 0; b < count; ++b) target[b] = b;
    bool joined = false;
    for (std::size_t at = 0; at < by_y.size(); ++at) {
        const std::size_t b = by_y[at];
        const std::size_t n = first[b + 1] - first[b];
        if (n == 0 || n > MAX_MARK_SPANS) continue;
        const auto marks = std::span(members).subspan(first[b], n);
        if (!std::all_of(marks.begin(), marks.end(), [&](std::size_t k) { return mark_text(span_of(k)); })) continue;
        for (std::size_t below = at + 1; below < by_y.size() && band_y[b] - band_y[by_y[below]] <= largest; ++below) {
            const std::size_t h = by_y[below];
            const auto hosts = std::span(members).subspan(first[h], first[h + 1] - first[h]);
            // Beside the words, not over one of their letters (an accent
            // or a letter set over another is no mark of the line).
            const bool on = std::all_of(marks.begin(), marks.end(), [&](std::size_t m) {
                return std::any_of(hosts.begin(), hosts.end(),
                                   [&](std::size_t k) { return raised_mark_on(span_of(m), span_of(k)); }) &&
                       std::none_of(hosts.begin(), hosts.end(),
                                    [&](std::size_t k) { return over_letters(span_of(m), span_of(k)); });
            });
            if (!on) continue;
            target[b] = h;
            joined = true;
            break;
        }
    }
    if (!joined) return;
    // A host may itself be a mark joined to a band further down.
    const auto root = [&](std::size_t b) {
        for (std::size_t steps = 0; target[b] != b && steps < count; ++steps) b = target[b];
        return b;
    };
    std::vector<std::size_t> renumbered(count, 0);
    std::vector<double> kept_y;
    std::vector<std::size_t> kept_size;
    for (std::size_t b = 0; b < count; ++b) {
        if (root(b) != b) continue;
        renumbered[b] = kept_y.size();
        kept_y.push_back(band_y[b]);
        kept_size.push_back(0);
    }
    for (std::size_t& b : home) {
        b = renumbered[root(b)];
        ++kept_size[b];
    }
    band_y = std::move(kept_y);
    band_size = std::move(kept_size);
}

// The band of each span in band order (the order of band_order), before the
// bands are sorted; `band_y` receives the bands' running baselines.
template <class Spans>
std::vector<std::size_t> assign_bands(const Spans& spans, std::span<const std::size_t> order, double font_size,
                                      std::vector<double>& band_y, std::vector<std::size_t>& band_size) {
    const double page_tolerance = band_tolerance(font_size);
    auto tolerance_of = [&](const TextSpan& s) { return fmax2(fmax2(0.3 * s.height, page_tolerance), 5.0); };
    // Spans come top down and a band's baseline is the mean of spans above
    // the current one, so a band further above than the largest tolerance of
    // the page can never take a span again: it leaves the live list. The
    // scan stays in creation order, so the first band within reach wins as
    // before, but a page of many lines no longer scans every earlier line.
    double widest = 5.0;
    for (const auto i : order) widest = fmax2(widest, tolerance_of(spans[i]));
    std::vector<std::size_t> live;
    std::vector<std::size_t> home(order.size());
    // A band per span at most: the lists grow without moving.
    live.reserve(order.size());
    band_y.reserve(order.size());
    band_size.reserve(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto& s = spans[order[k]];
        const double tolerance = tolerance_of(s);
        std::optional<std::size_t> found;
        std::size_t kept = 0;
        for (std::size_t q = 0; q < live.size(); ++q) {
            const std::size_t b = live[q];
            if (!found && std::abs(band_y[b] - s.y) <= tolerance) found = b;
            // NaN baselines never match and are dropped as well.
            if (found == b || band_y[b] - s.y <= widest) live[kept++] = b;
        }
        live.resize(kept);
        if (!found) {
            band_y.push_back(s.y);
            band_size.push_back(1);
            home[k] = band_y.size() - 1;
            if (!std::isnan(s.y)) live.push_back(band_y.size() - 1);
            continue;
        }
        const std::size_t b = *found;
        const auto n = static_cast<double>(band_size[b]);
        band_y[b] = (band_y[b] * n + s.y) / (n + 1.0);
        ++band_size[b];
        home[k] = b;
    }
    join_raised_marks(spans, order, home, band_y, band_size);
    return home;
}

template <class Spans>
std::size_t count_bands_of(const Spans& spans, double font_size) {
    const auto order = band_order(spans);
    std::vector<double> band_y;
    std::vector<std::size_t> band_size;
    assign_bands(spans, order, font_size, band_y, band_size);
    return band_y.size();
}

}  // namespace

std::size_t count_bands(std::span<const TextSpan> spans, double font_size) { return count_bands_of(spans, font_size); }

std::size_t count_bands(std::span<const TextSpan* const> spans, double font_size) {
    return count_bands_of(PtrView{spans}, font_size);
}

BandRefs group_span_refs_into_bands(std::span<const TextSpan* const> spans, double font_size) {
    const PtrView view{spans};
    const auto order = band_order(view);
    std::vector<double> band_y;
    std::vector<std::size_t> band_size;
    const auto home = assign_bands(view, order, font_size, band_y, band_size);
    BandRefs out;
    auto& bands = out.bands;
    bands.resize(band_y.size());
    // The spans band by band, each band's in the order they come: `start`
    // is where each band's run begins in `placed`, and `fill` where its
    // next span goes.
    std::vector<std::size_t> start(bands.size() + 1, 0);
    for (std::size_t b = 0; b < bands.size(); ++b) {
        bands[b].y = band_y[b];
        start[b + 1] = start[b] + band_size[b];
    }
    std::vector<std::size_t> fill(start.begin(), start.end() - 1);
    std::vector<const TextSpan*> placed(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t b = home[k];
        auto& band = bands[b];
        const TextSpan* s = spans[order[k]];
        if (fill[b] == start[b]) {
            band.top = s->y;
            band.bottom = s->y;
        } else {
            // A band of more than one span has none without a baseline.
            band.top = std::max(band.top, s->y);
            band.bottom = std::min(band.bottom, s->y);
        }
        placed[fill[b]++] = s;
    }
    // Each band sorted, split and merged in a list of its own, kept from
    // band to band, and added to the grouping's list; the bands' parts of
    // that list are set once it holds them all (it may grow as it fills).
    out.refs.reserve(order.size());
    std::vector<std::size_t> offset(bands.size() + 1, 0);
    std::vector<const TextSpan*> band_spans;
    std::vector<std::size_t> narrow;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        band_spans.assign(placed.begin() + static_cast<std::ptrdiff_t>(start[b]),
                          placed.begin() + static_cast<std::ptrdiff_t>(start[b + 1]));
        sort_band(band_spans);
        // A band nothing was split in is sorted already (the sort is stable).
        if (split_interposed(band_spans, out.made, narrow)) sort_band(band_spans);
        merge_doubled(band_spans, out.made);
        offset[b] = out.refs.size();
        out.refs.insert(out.refs.end(), band_spans.begin(), band_spans.end());
    }
    offset[bands.size()] = out.refs.size();
    for (std::size_t b = 0; b < bands.size(); ++b)
        bands[b].spans =
            SpanRefs(std::span<const TextSpan* const>(out.refs).subspan(offset[b], offset[b + 1] - offset[b]));
    sort_stable(bands.begin(), bands.end(),
                [](const BandRef& a, const BandRef& b) { return greater_nan_last(a.y, b.y); });
    return out;
}

double band_tolerance(double font_size) { return fmax2(0.3 * font_size, 5.0); }

std::shared_ptr<const BandRefs> RegionBands::at(double font_size) {
    const double tolerance = band_tolerance(font_size);
    if (bands_ && tolerance == tolerance_) return bands_;
    std::vector<const TextSpan*> refs(spans_.size());
    for (std::size_t i = 0; i < spans_.size(); ++i) refs[i] = &spans_[i];
    bands_ = std::make_shared<const BandRefs>(group_span_refs_into_bands(refs, font_size));
    tolerance_ = tolerance;
    return bands_;
}

const std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans_by_x(const BandRefs& grouped) {
    if (grouped.by_x) return *grouped.by_x;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
    const BandRefs* from = grouped.taken_from.get();
    // The grouping taken from has it where it was cut across (its spans
    // are gone by now, so it is never worked out there).
    const auto& bands = grouped.bands;
    std::size_t count = 0;
    for (const auto& band : bands) count += band.spans.size();
    order.reserve(count);
    if (from && from->by_x && grouped.band_here.size() == from->bands.size()) {
        for (const auto& [b, i] : *from->by_x)
            if (const std::uint32_t here = grouped.band_here[b]; here != BandRefs::NOT_HERE)
                order.emplace_back(here, i);
    } else {
        // The sort keys sit beside the places, so the sort reads no span.
        struct Keyed {
            double x;
            std::uint32_t band;
            std::uint32_t index;
        };
        const auto by_x = [](const Keyed& a, const Keyed& b) { return less_nan_last(a.x, b.x); };
        std::vector<Keyed> keyed;
        keyed.reserve(count);
        // Each band's spans are in x order already (the grouping sorts
        // them): the list is a run per band, and the stable sort of it is
        // the runs merged, the earlier run first of equal keys, pair by
        // pair, in fewer passes than a sort makes. Where a band is out of
        // order after all the list is sorted as a whole.
        std::vector<std::size_t> runs;
        runs.reserve(bands.size() + 1);
        bool in_runs = true;
        for (std::size_t b = 0; b < bands.size(); ++b) {
            if (bands[b].spans.empty()) continue;
            runs.push_back(keyed.size());
            for (std::size_t i = 0; i < bands[b].spans.size(); ++i) {
                keyed.push_back({bands[b].spans[i].x, static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(i)});
                if (i > 0 && by_x(keyed.back(), keyed[keyed.size() - 2])) in_runs = false;
            }
        }
        runs.push_back(keyed.size());
        if (!in_runs) {
            sort_stable(keyed.begin(), keyed.end(), by_x);
        } else if (runs.size() > 2) {
            std::vector<Keyed> merged(keyed.size());
            std::vector<std::size_t> next_runs;
            next_runs.reserve(runs.size());
            while (runs.size() > 2) {
                next_runs.clear();
                std::size_t r = 0;
                for (; r + 2 < runs.size(); r += 2) {
                    std::merge(keyed.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                               keyed.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                               keyed.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                               keyed.begin() + static_cast<std::ptrdiff_t>(runs[r + 2]),
                               merged.begin() + static_cast<std::ptrdiff_t>(runs[r]), by_x);
                    next_runs.push_back(runs[r]);
                }
                // An odd run out is carried over as it is.
                if (r + 1 < runs.size()) {
                    std::copy(keyed.begin() + static_cast<std::ptrdiff_t>(runs[r]),
                              keyed.begin() + static_cast<std::ptrdiff_t>(runs[r + 1]),
                              merged.begin() + static_cast<std::ptrdiff_t>(runs[r]));
                    next_runs.push_back(runs[r]);
                }
                next_runs.push_back(keyed.size());
                keyed.swap(merged);
                runs.swap(next_runs);
            }
        }
        for (const auto& k : keyed) order.emplace_back(k.band, k.index);
    }
    grouped.by_x = std::move(order);
    return *grouped.by_x;
}

std::optional<std::vector<std::shared_ptr<const BandRefs>>> bands_of_pieces(
    const std::shared_ptr<const BandRefs>& grouped, const TextSpan* first, std::span<const std::size_t> piece_of,
    std::span<const double> lines, std::span<const std::span<TextSpan>> pieces) {
    if (!grouped) return std::nullopt;
    // The piece a baseline falls in, as piece_indices finds it.
    const auto piece_at = [&](double y) {
        std::size_t p = 0;
        while (p < lines.size() && !(y > lines[p])) ++p;
        return p;
    };
    const std::size_t count = piece_of.size();
    // Per piece: how many of its spans are placed, and how many bands,
    // spans and gaps of the region's it takes (one list for all four).
    struct PieceCounts {
        std::size_t filled = 0;
        std::size_t bands = 0;
        std::size_t spans = 0;
        std::size_t gaps = 0;
    };
    std::vector<PieceCounts> counts(pieces.size());
    // Where each region span was moved to.
    std::vector<const TextSpan*> moved_to(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = piece_of[i];
        if (p >= pieces.size() || counts[p].filled >= pieces[p].size()) return std::nullopt;
        moved_to[i] = &pieces[p][counts[p].filled++];
    }
    for (std::size_t p = 0; p < pieces.size(); ++p)
        if (counts[p].filled != pieces[p].size()) return std::nullopt;
    // The piece of each band.
    std::vector<std::uint32_t> band_piece(grouped->bands.size());
    for (std::size_t b = 0; b < band_piece.size(); ++b) {
        const auto& band = grouped->bands[b];
        const std::size_t p = piece_at(band.top);
        if (p >= pieces.size() || piece_at(band.bottom) != p) return std::nullopt;
        band_piece[b] = static_cast<std::uint32_t>(p);
        ++counts[p].bands;
        counts[p].spans += band.spans.size();
    }
    std::vector<std::shared_ptr<BandRefs>> out(pieces.size());
    for (std::size_t p = 0; p < out.size(); ++p) {
        auto& o = out[p];
        o = std::make_shared<BandRefs>();
        o->taken_from = grouped;
        o->bands.reserve(counts[p].bands);
        o->refs.reserve(counts[p].spans);
        o->band_here.assign(grouped->bands.size(), BandRefs::NOT_HERE);
    }
    const TextSpan* const last = first + count;
    for (std::size_t b = 0; b < band_piece.size(); ++b) {
        const auto& band = grouped->bands[b];
        const std::size_t p = band_piece[b];
        BandRefs& piece = *out[p];
        piece.band_here[b] = static_cast<std::uint32_t>(piece.bands.size());
        BandRef& to = piece.bands.emplace_back();
        to.y = band.y;
        to.top = band.top;
        to.bottom = band.bottom;
        // The piece's list was sized for all its bands' spans: it does not
        // move as it fills, and the band's part of it is set at once.
        const std::size_t from = piece.refs.size();
        for (const TextSpan* s : band.spans.ptrs()) {
            if (s >= first && s < last) {
                const auto i = static_cast<std::size_t>(s - first);
                if (piece_of[i] != p) return std::nullopt;
                piece.refs.push_back(moved_to[i]);
            } else {
                // A span the grouping made stays in the region's store.
                piece.refs.push_back(s);
            }
        }
        to.spans = SpanRefs(std::span<const TextSpan* const>(piece.refs).subspan(from, band.spans.size()));
    }
    // The orders the region has (keep_orders_for_pieces) are dealt out to
    // the pieces in one pass over them: each piece's are the region's in its
    // own bands, as spans_by_x and the gaps by size would take them from the
    // region piece by piece, each reading all of the region's.
    if (grouped->by_x) {
        for (std::size_t p = 0; p < out.size(); ++p) out[p]->by_x.emplace().reserve(counts[p].spans);
        for (const auto& [b, i] : *grouped->by_x) {
            BandRefs& piece = *out[band_piece[b]];
            piece.by_x->emplace_back(piece.band_here[b], i);
        }
    }
    if (grouped->gaps) {
        for (const auto& g : *grouped->gaps) ++counts[band_piece[g.second]].gaps;
        for (std::size_t p = 0; p < out.size(); ++p) out[p]->gaps.emplace().reserve(counts[p].gaps);
        for (const auto& [gap, b] : *grouped->gaps) {
            BandRefs& piece = *out[band_piece[b]];
            piece.gaps->emplace_back(gap, piece.band_here[b]);
        }
    }
    return std::vector<std::shared_ptr<const BandRefs>>(out.begin(), out.end());
}

namespace {

// The bands as owned spans: every span sits in at most one band, so each is
// moved out once from the caller's list; the made ones are moved too when
// the grouping is the caller's own, copied when it is shared.
template <class Made>
std::vector<TextBand> owned_bands(const BandRefs& grouped, std::span<TextSpan> spans, Made&& made) {
    const TextSpan* const first = spans.data();
    const TextSpan* const last = first + spans.size();
    std::vector<TextBand> bands(grouped.bands.size());
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const auto& from = grouped.bands[b];
        bands[b].y = from.y;
        bands[b].spans.reserve(from.spans.size());
        for (const TextSpan* p : from.spans.ptrs()) {
            if (p >= first && p < last)
                bands[b].spans.push_back(std::move(spans[static_cast<std::size_t>(p - first)]));
            else
                bands[b].spans.push_back(made(p));
        }
    }
    return bands;
}

}  // namespace

std::vector<TextBand> take_bands(const BandRefs& grouped, std::span<TextSpan> spans) {
    return owned_bands(grouped, spans, [](const TextSpan* p) { return *p; });
}

std::vector<TextBand> group_spans_into_bands_with_stats(std::vector<TextSpan> spans, double font_size) {
    std::vector<const TextSpan*> refs(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) refs[i] = &spans[i];
    auto grouped = group_span_refs_into_bands(refs, font_size);
    return owned_bands(grouped, spans, [](const TextSpan* p) { return std::move(*const_cast<TextSpan*>(p)); });
}

namespace {

// The gaps wider than nothing between the spans of each band of two or
// more, left to right, each given to `push` with its band.
template <class Band, class Push>
void gaps_of_bands(std::span<const Band> bands, Push push) {
    std::vector<SpanExtent> sorted;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        for_each_band_gap(bands[b], sorted, [&](double running, double x) {
            const double gap = x - running;
            if (gap > 0.0) push(gap, b);
        });
    }
}

// The column gap of `n` gaps in ascending order, the i-th read as at(i).
template <class At>
double column_gap_of_sorted(std::size_t n, At at) {
    if (n == 0) return 20.0;
    double result = 0.0;
    if (at(0) > 10.0) {
        result = 0.75 * at(0);
    } else if (n == 1) {
        result = 3.0 * at(0);
    } else {
        double best_ratio = 1.5;
        std::optional<double> threshold;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (!(at(i) > 0.5)) continue;
            const double ratio = at(i + 1) / at(i);
            if (ratio > best_ratio) {
                best_ratio = ratio;
                threshold = (at(i) + at(i + 1)) / 2.0;
            }
        }
        if (threshold) {
            result = *threshold;
        } else {
            const double median = n % 2 == 1 ? at(n / 2) : (at(n / 2 - 1) + at(n / 2)) / 2.0;
            result = 3.0 * median;
        }
    }
    return std::clamp(result, 10.0, 40.0);
}

template <class Band>
double column_gap_of(std::span<const Band> bands) {
    std::vector<double> gaps;
    gaps_of_bands(bands, [&](double gap, std::size_t) { gaps.push_back(gap); });
    std::sort(gaps.begin(), gaps.end());
    return column_gap_of_sorted(gaps.size(), [&](std::size_t i) { return gaps[i]; });
}

}  // namespace

double compute_adaptive_column_gap(std::span<const TextBand> bands) { return column_gap_of(bands); }
double compute_adaptive_column_gap(std::span<const BandRef> bands) { return column_gap_of(bands); }

namespace {

// The gaps column_gap_of measures, smallest first, each with its band;
// worked out once, and for bands taken from another grouping from that
// grouping's (only the sizes of the gaps count, not the order of equal
// ones).
const std::vector<std::pair<double, std::uint32_t>>& gaps_by_size(const BandRefs& grouped) {
    if (grouped.gaps) return *grouped.gaps;
    std::vector<std::pair<double, std::uint32_t>> gaps;
    const BandRefs* from = grouped.taken_from.get();
    if (from && from->gaps && grouped.band_here.size() == from->bands.size()) {
        std::size_t count = 0;
        for (const auto& g : *from->gaps) count += grouped.band_here[g.second] != BandRefs::NOT_HERE;
        gaps.reserve(count);
        for (const auto& [gap, b] : *from->gaps)
            if (const std::uint32_t here = grouped.band_here[b]; here != BandRefs::NOT_HERE)
                gaps.emplace_back(gap, here);
    } else {
        // A band of n spans has n - 1 gaps at most.
        std::size_t count = 0;
        for (const auto& band : grouped.bands) count += band.spans.empty() ? 0 : band.spans.size() - 1;
        gaps.reserve(count);
        gaps_of_bands(std::span<const BandRef>(grouped.bands),
                      [&](double gap, std::size_t b) { gaps.emplace_back(gap, static_cast<std::uint32_t>(b)); });
        std::sort(gaps.begin(), gaps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    grouped.gaps = std::move(gaps);
    return *grouped.gaps;
}

}  // namespace

void keep_orders_for_pieces(const BandRefs& grouped) {
    (void)spans_by_x(grouped);
    (void)gaps_by_size(grouped);
}

double column_gap_of(const BandRefs& grouped) {
    if (!grouped.column_gap) {
        const auto& gaps = gaps_by_size(grouped);
        grouped.column_gap = column_gap_of_sorted(gaps.size(), [&](std::size_t i) { return gaps[i].first; });
    }
    return *grouped.column_gap;
}

namespace {

const TextSpan& deref(const TextSpan& s) { return s; }
const TextSpan& deref(const TextSpan* s) { return *s; }

// A stretch of ink on one side of a band.
struct InkStretch {
    double start;
    double end;
};

// The widest run of the stretches in which no gap reaches `gap`; 0 for
// none. Stretches without a position are left out, as the extent of a
// side leaves them out.
double widest_stretch(std::vector<InkStretch>& ink, double gap) {
    std::erase_if(ink, [](const InkStretch& i) { return std::isnan(i.start) || std::isnan(i.end); });
    std::sort(ink.begin(), ink.end(), [](const InkStretch& a, const InkStretch& b) { return a.start < b.start; });
    double widest = 0.0;
    double start = 0.0;
    double reach = -std::numeric_limits<double>::infinity();
    for (const InkStretch& i : ink) {
        if (!(i.start - reach < gap)) start = i.start;
        reach = fmax2(reach, i.end);
        widest = fmax2(widest, reach - start);
    }
    return widest;
}

template <class Item>
bool band_aligned(std::span<const Item> spans, double cut_x, double region_left, double font_size,
                  const BandRefs* already_grouped, bool by_inner_columns) {
    for (const auto& item : spans) {
        const TextSpan& s = deref(item);
        if (s.x < cut_x && cut_x < s.x + s.width) return false;
    }
    BandRefs grouped;
    if (!already_grouped) {
        std::vector<const TextSpan*> refs;
        refs.reserve(spans.size());
        for (const auto& item : spans) refs.push_back(&deref(item));
        grouped = group_span_refs_into_bands(refs, font_size);
    }
    const auto& bands = already_grouped ? already_grouped->bands : grouped.bands;
    struct OneSided {
        bool left;
        double width;
    };
    std::vector<double> left_widths;
    std::vector<double> right_widths;
    std::vector<OneSided> one_sided;
    // A side's width on a band is its extent, or, by inner columns, its
    // widest stretch of ink: a side that holds two columns of its own (three
    // columns cut at the first gutter) has bands where both of its columns
    // share a baseline and bands where only one has a line, and the two
    // would otherwise differ by a column. An inner gutter is as wide as the
    // one cut at least (the white strip between the two sides); narrower
    // white inside a side (the columns of a list of numbers) does not part it.
    double stretch_gap = std::numeric_limits<double>::infinity();
    if (by_inner_columns) {
        double left_end = -std::numeric_limits<double>::infinity();
        double right_start = std::numeric_limits<double>::infinity();
        for (const auto& band : bands) {
            for (const auto& s : band.spans) {
                if (s.x + s.width / 2.0 < cut_x)
                    left_end = fmax2(left_end, s.x + s.width);
                else
                    right_start = fmin2(right_start, s.x);
            }
        }
        const double gutter = std::isfinite(left_end) && std::isfinite(right_start) ? right_start - left_end : 0.0;
        stretch_gap = fmax2(fmax2(10.0, 1.2 * font_size), 0.8 * gutter);
    }
    std::vector<InkStretch> left_ink;
    std::vector<InkStretch> right_ink;
    for (const auto& band : bands) {
        left_ink.clear();
        right_ink.clear();
        for (const auto& s : band.spans)
            (s.x + s.width / 2.0 < cut_x ? left_ink : right_ink).push_back({s.x, s.x + s.width});
        const bool has_left = !left_ink.empty();
        const bool has_right = !right_ink.empty();
        const double lw = widest_stretch(left_ink, stretch_gap);
        const double rw = widest_stretch(right_ink, stretch_gap);
        if (has_left) left_widths.push_back(lw);
        if (has_right) right_widths.push_back(rw);
        if (has_left != has_right) one_sided.push_back({has_left, has_left ? lw : rw});
    }
    std::size_t labels = 0;
    const double label_zone = region_left + 2.0 * fmax2(font_size, 1.0);
    for (const auto& item : spans) {
        const TextSpan& s = deref(item);
        if (!(s.x <= label_zone)) continue;
        const auto t = trim_start(s.text);
        if (t.size() >= 4 && t[0] == '(' && t[1] >= '0' && t[1] <= '9' && t[2] >= '0' && t[2] <= '9' && t[3] == ')')
            ++labels;
    }
    auto reference = [&](std::vector<double>& list) {
        std::sort(list.begin(), list.end(), LessNanLast{});
        if (list.empty()) return 0.0;
        const auto n = list.size();
        return labels < 3 ? list[n / 2] : list[std::min(n - 1, 9 * n / 10)];
    };
    const double left_ref = reference(left_widths);
    const double right_ref = reference(right_widths);
    for (const auto& b : one_sided) {
        const auto& list = b.left ? left_widths : right_widths;
        if (list.empty()) continue;
        const double ref = b.left ? left_ref : right_ref;
        if (ref > 0.0 && b.width > 1.3 * ref) return false;
    }
    return true;
}

}  // namespace

bool columns_are_band_aligned(std::span<const TextSpan> spans, double cut_x, double region_left, double font_size) {
    return band_aligned(spans, cut_x, region_left, font_size, nullptr, false);
}

bool columns_are_band_aligned(std::span<const TextSpan* const> spans, const BandRefs& grouped, double cut_x,
                              double region_left, double font_size) {
    return band_aligned(spans, cut_x, region_left, font_size, &grouped, false);
}

bool columns_are_band_aligned(std::span<const TextSpan* const> spans, double cut_x, double region_left,
                              double font_size) {
    return band_aligned(spans, cut_x, region_left, font_size, nullptr, false);
}

bool columns_are_band_aligned_by_inner_columns(std::span<const TextSpan> spans, double cut_x, double region_left,
                                               double font_size) {
    return band_aligned(spans, cut_x, region_left, font_size, nullptr, true);
}

bool columns_are_band_aligned_by_inner_columns(std::span<const TextSpan* const> spans, double cut_x, double region_left,
                                               double font_size) {
    return band_aligned(spans, cut_x, region_left, font_size, nullptr, true);
}

}  // namespace pdf_engine::text
