#include "pdf_engine/text/vertical_cut.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <set>

#include "band_refs.hpp"
#include "layout_chars.hpp"
#include "pdf_engine/text/bands.hpp"
#include "pdf_engine/text/cut_guards.hpp"
#include "pdf_engine/text/markers.hpp"
#include "text/char_props.hpp"

namespace pdf_engine::text {

using namespace layout_detail;

namespace {

// Moves the translation of a cut-off piece by the offset of its first box.
void shift_transform(TextSpan& piece, const TextSpan& src, std::size_t k) {
    if (!piece.transform) return;
    (*piece.transform)[4] += src.char_bounds[k][0] - src.char_bounds[0][0];
    (*piece.transform)[5] += src.char_bounds[k][1] - src.char_bounds[0][1];
}

std::size_t aligned_starts(std::span<const TextSpan> spans, std::size_t self, double a, double tol) {
    std::size_t n = 0;
    for (std::size_t j = 0; j < spans.size(); ++j)
        if (j != self && std::abs(spans[j].x - a) <= tol) ++n;
    return n;
}

std::size_t aligned_ends(std::span<const TextSpan> spans, std::size_t self, double r, double tol) {
    std::size_t n = 0;
    for (std::size_t j = 0; j < spans.size(); ++j)
        if (j != self && std::abs(spans[j].x + spans[j].width - r) <= tol) ++n;
    return n;
}

// A number of one to three digits that sticks out of an aligned column of
// text at the start or the end of a span is split off.
// Pieces go to `store` (stable addresses) and every span of the working
// list, split or not, to `out`.
void split_numbers(std::span<const TextSpan> spans, std::size_t index, SpanStore& store,
                   std::vector<const TextSpan*>& out) {
    const TextSpan& s = spans[index];
    const double size = std::isnan(s.font_size) ? 1.0 : fmax2(s.font_size, 1.0);
    const std::string_view text = s.text;
    const auto& boxes = s.char_bounds;
    const std::size_t box_count = boxes.size();
    // Digits and the space are ASCII, and a malformed byte decodes as one
    // character, so both ends are read byte by byte: character and byte
    // positions agree up to the first byte beyond ASCII.
    const auto digit_byte = [](char c) { return c >= '0' && c <= '9'; };

    // Leading number.
    std::size_t g = 0;
    while (g < text.size() && digit_byte(text[g])) ++g;
    if (g >= 1 && g <= 3 && g < text.size() && text[g] == ' ' && box_count > g) {
        const double d = boxes[g - 1][2];
        std::optional<std::size_t> k;
        for (std::size_t i = g; i < box_count; ++i) {
            if (boxes[i][0] >= d + 0.2 * size) {
                k = i;
                break;
            }
        }
        if (k) {
            const double a = boxes[*k][0];
            const auto rest = trim_start(text.substr(g));
            if (s.x < a - 0.5 * size && aligned_starts(spans, index, a, 0.5 * size) >= 3 && !rest.empty()) {
                TextSpan number = s;
                number.text = s.text.substr(0, g);
                number.width = d - s.x;
                cut_parallel_lists(s, number, box_count, 0, g);
                TextSpan text_part = s;
                text_part.text = std::string(rest);
                text_part.x = a;
                text_part.width = fmax2(0.0, s.x + s.width - a);
                cut_parallel_lists(s, text_part, box_count, *k, box_count);
                shift_transform(text_part, s, *k);
                out.push_back(&store.emplace_back(std::move(number)));
                out.push_back(&store.emplace_back(std::move(text_part)));
                return;
            }
        }
    }

    // Trailing number.
    const auto t = trim_end(text);
    std::size_t n = 0;
    while (n < t.size() && digit_byte(t[t.size() - 1 - n])) ++n;
    if (n >= 1 && n <= 3 && t.size() > n && t[t.size() - 1 - n] == ' ') {
        // Characters of trailing white space after the digits.
        const std::size_t w = char_count(text.substr(t.size()));
        const auto digits_at = t.size() - n;
        const auto label = trim_end(t.substr(0, digits_at));
        if (!label.empty() && box_count > n + w) {
            const std::size_t k = box_count - w - n;
            const double a = boxes[k][0];
            std::optional<std::size_t> j;
            for (std::size_t i = k; i-- > 0;) {
                if (boxes[i][2] <= a - 0.2 * size) {
                    j = i;
                    break;
                }
            }
            if (j) {
                const double r = boxes[*j][2];
                const double e = boxes[box_count - w - 1][2];
                if (e > r + 0.5 * size && aligned_ends(spans, index, r, 0.5 * size) >= 3) {
                    TextSpan lab = s;
                    lab.text = std::string(label);
                    lab.width = fmax2(0.0, r - s.x);
                    cut_parallel_lists(s, lab, box_count, 0, *j + 1);
                    TextSpan num = s;
                    num.text = std::string(t.substr(digits_at));
                    num.x = a;
                    num.width = fmax2(0.0, e - a);
                    cut_parallel_lists(s, num, box_count, k, k + n);
                    shift_transform(num, s, k);
                    out.push_back(&store.emplace_back(std::move(lab)));
                    out.push_back(&store.emplace_back(std::move(num)));
                    return;
                }
            }
        }
    }
    out.push_back(&s);
}

struct Interval {
    double start;
    double end;
};

struct Gutter {
    double width;
    double centre;
};

Interval interval_of(const TextSpan& s) {
    const double right = s.width > 0.0 ? s.x + s.width : right_of(s);
    return {s.x, fmax2(right, s.x + 0.001)};
}

// Which bands a gutter search looks at: all but `skip` bands at the top and
// `tail` bands at the bottom.
struct Leave {
    std::size_t skip = 0;
    std::size_t tail = 0;
};

// Whether split_numbers may split a number off the text: one starts with
// a digit or ends in one. A last byte that is ASCII ink and no digit ends
// the text trimmed too, so such a text that starts with no digit keeps its
// span whole (most words), without a look at its boxes.
bool may_end_in_a_number(std::string_view text) {
    if (text.empty()) return false;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (digit(text.front())) return true;
    const auto last = static_cast<unsigned char>(text.back());
    return last >= 0x80 || is_white_space(last) || digit(text.back());
}

// Whether the text, trimmed, is digits only. A first byte that is ASCII
// ink and no digit starts the text trimmed too (most words), and settles it.
bool digits_only(std::string_view text) {
    if (!text.empty()) {
        const auto first = static_cast<unsigned char>(text.front());
        if (first < 0x80 && !is_white_space(first) && !(first >= '0' && first <= '9')) return false;
    }
    const auto t = trim(text);
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// How many of a span's first two characters are ink (0, 1 or 2), for the
// region's spans: the pre-check, the marker search and the relaxed search
// each ask it of every span, the last once per search. Counted the first
// time it is asked; a piece split off a span at a number, which lies
// outside the region's list, is counted each time.
class InkedCounts {
public:
    explicit InkedCounts(std::span<const TextSpan> spans) : spans_(spans), counts_(spans.size(), UNCOUNTED) {}

    std::size_t of(const TextSpan* s) {
        // Whether s lies in the region's list, by one unsigned comparison of
        // addresses (one below the list's start wraps round past its end).
        const std::uintptr_t offset =
            reinterpret_cast<std::uintptr_t>(s) - reinterpret_cast<std::uintptr_t>(spans_.data());
        if (offset < spans_.size() * sizeof(TextSpan)) {
            auto& c = counts_[offset / sizeof(TextSpan)];
            if (c == UNCOUNTED) c = static_cast<std::uint8_t>(inked_up_to(s->text, 2));
            return c;
        }
        return inked_up_to(s->text, 2);
    }

private:
    static constexpr std::uint8_t UNCOUNTED = 0xFF;
    std::span<const TextSpan> spans_;
    std::vector<std::uint8_t> counts_;
};

// Lone glyphs with white on both sides in their band (list markers, bullets
// drawn apart): the relaxed search may look through them.
SpanIndexSet markers_of_band(const SpanRefs& band, InkedCounts& inked) {
    SpanIndexSet markers;
    for (std::size_t i = 0; i < band.size(); ++i) {
        const auto& s = band[i];
        if (inked.of(band.ptrs()[i]) != 1) continue;
        const double need = 0.6 * fmax2(s.font_size, 1.0);
        bool ok = true;
        for (std::size_t j = i; j-- > 0;) {
            if (inked.of(band.ptrs()[j]) == 0) continue;
            ok = s.x - (band[j].x + band[j].width) >= need;
            break;
        }
        if (!ok) continue;
        bool after = false;
        for (std::size_t j = i + 1; j < band.size(); ++j) {
            if (inked.of(band.ptrs()[j]) == 0) continue;
            after = band[j].x - (s.x + s.width) >= need;
            break;
        }
        if (after) markers.insert(i);
    }
    return markers;
}

// Each band's lone marker glyphs by position. A listing set word by word
// has one on nearly every line (an operator between spaces), and a hash
// node per member costs more than the searches that ask: a bitmap, as the
// margin column's sets are. A band's are found the first time a search
// asks about one of its spans: the sweeps ask only about the spans that
// reach past what the spans before them cover.
class MarkerSets {
public:
    MarkerSets(std::span<const BandRef> bands, InkedCounts& inked)
        : bands_(bands), inked_(&inked), sets_(bands.size()), known_(bands.size(), 0) {}

    const SpanIndexSet& of(std::size_t b) {
        if (!known_[b]) {
            sets_[b] = markers_of_band(bands_[b].spans, *inked_);
            known_[b] = 1;
        }
        return sets_[b];
    }

private:
    std::span<const BandRef> bands_;
    InkedCounts* inked_;
    std::vector<SpanIndexSet> sets_;
    std::vector<std::uint8_t> known_;
};

struct Search {
    std::span<const BandRef> bands;
    const MarginSets* margin;
    MarkerSets* markers;
    InkedCounts* inked;
    double minimum;

    // Every span's interval, stably sorted by start once: a search leaves
    // some spans out, and leaving them out of the sorted list gives the
    // order a stable sort of the rest would.
    struct Entry {
        Interval iv;
        // A band and a place in it, as spans_by_x holds them: the sweeps
        // read the list once per search, and smaller entries cost less.
        std::uint32_t band;
        std::uint32_t index;
    };
    std::vector<Entry> sorted;
    bool ready = false;
    // The bands' grouping: an interval starts at its span's x, so the order
    // is the grouping's spans by x, which a region cut from a larger one
    // takes from that one's.
    const BandRefs* grouped = nullptr;

    // The widest gap each search found, whatever its width, by the bands it
    // left out and whether it was relaxed: the gutter searches try some of
    // them twice (the narrow search, with a lower minimum, after the
    // ordinary ones), and the widest gap at least `minimum` wide is the
    // widest gap when that is as wide, none otherwise. Kept while the
    // margin sets stay as they are (forget() when they change).
    struct Done {
        Leave leave;
        bool relaxed;
        std::optional<Gutter> widest;
    };
    std::vector<Done> done;
    // The furthest left end and the furthest right start of the sorted
    // intervals, once a_hole_may_open has looked.
    std::optional<Interval> ends = {};

    void forget() { done.clear(); }

    std::optional<Gutter> run(Leave leave, bool relaxed) {
        for (const auto& d : done)
            if (d.leave.skip == leave.skip && d.leave.tail == leave.tail && d.relaxed == relaxed)
                return d.widest && d.widest->width >= minimum ? d.widest : std::nullopt;
        const auto widest = widest_gap(leave, relaxed);
        done.push_back({leave, relaxed, widest});
        return widest && widest->width >= minimum ? widest : std::nullopt;
    }

    // Whether a span is one the relaxed search looks through: a lone marker
    // glyph or a blank span no wider than its type size (is_marker_or_space,
    // with the span's ink counted once).
    bool looked_through(std::size_t b, std::size_t i) {
        const auto& marked = markers->of(b);
        if (!marked.empty() && marked.contains(i)) return true;
        const TextSpan* span = bands[b].spans.ptrs()[i];
        return inked->of(span) == 0 && span->width <= fmax2(span->font_size, 1.0);
    }

    void sort_once() {
        if (ready) return;
        if (grouped) {
            const auto& order = spans_by_x(*grouped);
            sorted.reserve(order.size());
            for (const auto& [b, i] : order) sorted.push_back({interval_of(bands[b].spans[i]), b, i});
        } else {
            for (std::size_t b = 0; b < bands.size(); ++b)
                for (std::size_t i = 0; i < bands[b].spans.size(); ++i)
                    sorted.push_back(
                        {interval_of(bands[b].spans[i]), static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(i)});
            sort_stable(sorted.begin(), sorted.end(),
                        [](const Entry& a, const Entry& b) { return less_nan_last(a.iv.start, b.iv.start); });
        }
        ready = true;
    }

    // Whether any search of find_gutter may find a gutter `floor` wide: the
    // spans that every one of them looks at leave a hole that wide across
    // the region. Each search looks at more spans than these, and a gap
    // between its spans is free of these too, so where they leave no hole no
    // search finds one; most regions have no columns, and are settled by
    // one sweep instead of by every search in turn. `header_rows` is how
    // many bands a search may leave out at the top, `footer_rows` at the
    // bottom; `left_out(band, index)` says of the others which spans some
    // search may leave out.
    template <class LeftOut>
    bool a_hole_may_open(double floor, std::size_t header_rows, std::size_t footer_rows, LeftOut left_out) {
        sort_once();
        // A search's gap opens right of the end of its first interval and
        // closes at the start of one of its intervals: no further left than
        // the end that lies furthest left, no further right than the start
        // that lies furthest right. Both looks share these ends.
        if (!ends) {
            double lo = INF;
            double hi = -INF;
            for (const auto& e : sorted) {
                if (std::isnan(e.iv.start)) continue;
                lo = fmin2(lo, e.iv.end);
                hi = fmax2(hi, e.iv.start);
            }
            ends = Interval{lo, hi};
        }
        const double lo = ends->start;
        const double hi = ends->end;
        if (!std::isfinite(lo) || !std::isfinite(hi)) return true;
        const std::size_t end_band = bands.size() - std::min(footer_rows, bands.size());
        double covered = lo;
        for (const auto& e : sorted) {
            if (std::isnan(e.iv.start) || e.band < header_rows || e.band >= end_band) continue;
            // A span inside the stretch covered so far opens no hole and
            // covers no more, whether it is left out or not: the question
            // (a look at its text) is asked only of the others, where in a
            // column of text the first full line covers the rest.
            if (!(e.iv.start - covered >= floor) && !(e.iv.end > covered)) continue;
            if (left_out(e.band, e.index)) continue;
            if (e.iv.start - covered >= floor) return true;
            covered = fmax2(covered, e.iv.end);
        }
        return hi - covered >= floor;
    }

    // The spans a search may leave out, the margin column's and the markers'
    // known: those of the margin column, lone marker glyphs and blank spans.
    bool left_out_by_a_search(std::size_t b, std::size_t i) {
        if (b < margin->size() && !(*margin)[b].empty() && (*margin)[b].contains(i)) return true;
        return looked_through(b, i);
    }

    // The widest gap between the ink of the intervals a search looks at
    // (the first of equal widths, left to right); none under two intervals.
    std::optional<Gutter> widest_gap(Leave leave, bool relaxed) {
        sort_once();
        const std::size_t end_band = bands.size() - std::min(leave.tail, bands.size());
        // Each interval let through is swept as it comes: the first two
        // open the reach, every later one may open a gap beyond it.
        std::size_t taken = 0;
        Interval first{};
        double m = 0.0;
        std::optional<Gutter> best;
        // Most bands hold no margin span: their sets are empty and need no
        // lookup (a hash and a division per span and search otherwise).
        for (const auto& e : sorted) {
            const std::size_t b = e.band;
            const std::size_t i = e.index;
            if (b < leave.skip || b >= end_band) continue;
            // Past the first two, a span inside the reach opens no gap and
            // reaches no further, whether it is left out or not.
            if (taken >= 2 && e.iv.start <= m && e.iv.end <= m) continue;
            if (b < margin->size() && !(*margin)[b].empty() && (*margin)[b].contains(i)) continue;
            if (relaxed && looked_through(b, i)) continue;
            if (taken >= 2) {
                if (m < e.iv.start) {
                    const double gap = e.iv.start - m;
                    if (!best || gap > best->width) best = Gutter{gap, (m + e.iv.start) / 2.0};
                }
                m = fmax2(m, e.iv.end);
            } else if (taken == 1) {
                if (first.end < e.iv.start) best = Gutter{e.iv.start - first.end, (first.end + e.iv.start) / 2.0};
                m = fmax2(first.end, e.iv.end);
            } else {
                first = e.iv;
            }
            ++taken;
        }
        if (taken < 2) return std::nullopt;
        return best;
    }
};

using Key = std::pair<std::uint64_t, std::uint64_t>;

Key key_of(const TextSpan& s) { return {std::bit_cast<std::uint64_t>(s.x), std::bit_cast<std::uint64_t>(s.y)}; }

bool side_holds_text(std::span<const TextSpan* const> side, double font_size) {
    std::size_t chars = 0;
    for (const auto* s : side) chars += char_count(s->text);
    const auto bands = count_bands(side, font_size);
    if (bands == 0) return false;
    return static_cast<double>(chars) / static_cast<double>(bands) >= 8.0;
}

// A span that no search leaves out for what it is (it may still be left out
// for where it stands): its interval and its baseline.
struct Closing {
    Interval iv;
    double y;
};

// Whether the spans `keep` lets through of `closing` (sorted by start) leave
// a hole of `floor` points (the narrowest gutter there is) across the region,
// from `lo` to `hi`; spans that a search may leave out (blank spans, lone
// marker glyphs, narrow margin-column spans) are not in `closing` and never
// close one. Equal starts may come in any order: the answer is the same.
template <class Keep>
bool a_hole_across(std::span<const Closing> closing, double lo, double hi, double floor, Keep keep) {
    double covered = lo;
    for (const auto& c : closing) {
        if (!keep(c)) continue;
        if (c.iv.start - covered >= floor) return true;
        covered = fmax2(covered, c.iv.end);
    }
    return hi - covered >= floor;
}

// A quick refusal before the bands are built: when even the spans that no
// search leaves out cover the whole width of the region, no search can find
// a gutter. Header bands are left out only beside a column of at least three
// numbers; a lone line at the top or the bottom may be left out, so the
// spans near the highest and the lowest baseline are looked through too
// (with room to spare: a band may reach further than one line).
bool a_gutter_may_exist(const std::vector<const TextSpan*>& work, double content_width, double floor,
                        InkedCounts& inked) {
    std::size_t digit_spans = 0;
    double top = -INF;
    double bottom = INF;
    double size = 1.0;
    // Both looks share the region's ends and the spans that close holes,
    // worked out in the one pass over the spans and sorted once.
    const double narrow = 0.1 * content_width;
    double lo = INF;
    double hi = -INF;
    std::vector<Closing> closing;
    closing.reserve(work.size());
    for (const auto* s : work) {
        // The third number settles it: the rest of the look is not needed.
        if (digits_only(s->text) && ++digit_spans >= 3) return true;
        top = fmax2(top, s->y);
        bottom = fmin2(bottom, s->y);
        size = fmax2(size, s->font_size);
        const auto span_iv = interval_of(*s);
        lo = fmin2(lo, span_iv.start);
        hi = fmax2(hi, span_iv.end);
        // The width first: it needs no look at the text.
        if (fmax2(s->x + s->width, s->x) - s->x <= narrow) continue;
        if (std::isnan(span_iv.start)) continue;
        if (inked.of(s) <= 1) continue;
        closing.push_back({span_iv, s->y});
    }
    if (!std::isfinite(lo) || !std::isfinite(hi)) return true;
    std::sort(closing.begin(), closing.end(),
              [](const Closing& a, const Closing& b) { return a.iv.start < b.iv.start; });
    if (a_hole_across(closing, lo, hi, floor, [](const Closing&) { return true; })) return true;
    if (work.size() < 4 || !std::isfinite(top) || !std::isfinite(bottom)) return false;
    const double reach = 2.0 * size;
    return a_hole_across(closing, lo, hi, floor,
                         [&](const Closing& c) { return c.y < top - reach && c.y > bottom + reach; });
}

// The working list: pointers at the input spans and at the pieces of the
// spans split off at a number; nothing is copied.
std::vector<const TextSpan*> working_list(std::span<const TextSpan> spans, SpanStore& pieces) {
    std::vector<const TextSpan*> work;
    work.reserve(spans.size() + 8);
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (!may_end_in_a_number(spans[i].text))
            work.push_back(&spans[i]);
        else
            split_numbers(spans, i, pieces, work);
    }
    return work;
}

struct Extent {
    double left = INF;
    double right = -INF;
    [[nodiscard]] double width() const { return right - left; }
};

Extent extent_of(std::span<const TextSpan* const> work) {
    Extent e;
    for (const auto* s : work) {
        e.left = fmin2(e.left, s->x);
        e.right = fmax2(e.right, right_of(*s));
    }
    return e;
}

// The gutter found, where the cut goes, and which bands the search left out.
struct Found {
    Gutter gutter;
    double cut = 0.0;
    Leave leave;
    bool relaxed = false;
};

Found strict_result(const Gutter& g, Leave leave) { return {g, g.centre, leave, false}; }

// Over a column of line numbers, the first bands (a heading over the
// numbered text) may run across the gutter; up to two of them, each of at
// most three spans, are tried without.
std::optional<Found> search_below_header_bands(Search& search, const MarginColumn& margin) {
    const auto bands = search.bands;
    if (!margin.line_numbers || bands.size() < 3 ||
        std::none_of(margin.sets.begin(), margin.sets.end(), [](const auto& s) { return !s.empty(); }))
        return std::nullopt;
    const std::size_t tries = std::min<std::size_t>(bands.size() - 2, 2);
    for (std::size_t p = 0; p < tries; ++p) {
        if (bands[p].spans.size() > 3) break;
        const Leave leave{p + 1, 0};
        if (const auto g = search.run(leave, false)) return strict_result(*g, leave);
    }
    return std::nullopt;
}

Interval extent_of_band(const BandRef& band) {
    Interval e{INF, -INF};
    for (const auto& s : band.spans) {
        const auto iv = interval_of(s);
        e.start = fmin2(e.start, iv.start);
        e.end = fmax2(e.end, iv.end);
    }
    return e;
}

// Whether a band is one short line: what a running head or a page number
// set close to the columns looks like.
bool a_lone_short_line(const BandRef& band, const Extent& content) {
    if (band.spans.empty()) return false;
    const Interval e = extent_of_band(band);
    return e.end - e.start <= 0.5 * content.width();
}

// Whether a line left out stands centred over the gutter found without it,
// as running heads and page numbers do; a heading set flush with the left
// column over a table or a list of its own is not one.
bool centred_over(const BandRef& band, const Gutter& g) {
    const Interval e = extent_of_band(band);
    return std::abs((e.start + e.end) / 2.0 - g.centre) <= g.width;
}

// A running head or foot set a little closer to the body than the gap a
// horizontal cut needs stays in the region of the columns, and when it is
// centred it covers the gutter. The search is tried without the top line,
// without the bottom line and without both, when each is one short line
// and at least three bands are left, and kept when each line left out is
// centred over the gutter found; those lines go whole above or below the
// columns.
std::optional<Found> search_without_lone_lines(Search& search, const Extent& content) {
    const auto bands = search.bands;
    if (bands.size() < 4) return std::nullopt;
    const bool top = a_lone_short_line(bands.front(), content);
    const bool bottom = a_lone_short_line(bands.back(), content);
    std::vector<Leave> tries;
    if (top) tries.push_back({1, 0});
    if (bottom) tries.push_back({0, 1});
    if (top && bottom && bands.size() >= 5) tries.push_back({1, 1});
    for (const Leave leave : tries) {
        const auto g = search.run(leave, false);
        if (!g) continue;
        if (leave.skip == 1 && !centred_over(bands.front(), *g)) continue;
        if (leave.tail == 1 && !centred_over(bands.back(), *g)) continue;
        return strict_result(*g, leave);
    }
    return std::nullopt;
}

// Looking through lone marker glyphs and blank spans; the cut then moves
// left of the markers standing in the gutter so that they go with the text
// they mark, on the right.
std::optional<Found> search_relaxed(Search& search) {
    const auto found = search.run({}, true);
    if (!found) return std::nullopt;
    const auto bands = search.bands;
    double smallest = INF;
    for (std::size_t b = 0; b < bands.size(); ++b) {
        for (std::size_t i = 0; i < bands[b].spans.size(); ++i) {
            if (!search.looked_through(b, i)) continue;
            const auto& s = bands[b].spans[i];
            if (std::abs(s.x - found->centre) < found->width / 2.0) smallest = fmin2(smallest, s.x);
        }
    }
    return Found{*found, fmin2(found->centre, smallest) - 0.01, {}, true};
}

// The narrowest gutter that columns of running text may leave: half a type
// size. Justified columns set close together (a gutter a little under one
// em, as page-layout programs set by default) fall below the ten points that
// part any other gutter from a wide word space.
double narrow_gutter_floor(double median_font_size) { return fmax2(0.5 * median_font_size, 4.0); }

// Whether the region's last rows, three at least, are lines of two
// justified columns beside a narrow gutter, each line one span of running
// text (more than 20 letters) flush with the others of its column at both
// edges, the left ones ending at the gutter and the right ones starting at
// it, with no more than one line above them and that one left of the
// gutter (a heading): a section whose last rows stand at a page's foot,
// too few for the four lines a side the narrow gutter asks for otherwise.
bool justified_rows_beside_a_narrow_gutter(std::span<const BandRef> bands, double left_edge, double right_edge) {
    std::size_t rows = 0;
    std::size_t above = 0;
    Interval first[2] = {{0.0, 0.0}, {0.0, 0.0}};
    for (const auto& band : bands) {
        const TextSpan* side[2] = {nullptr, nullptr};
        std::size_t pieces[2] = {0, 0};
        for (const auto& s : band.spans) {
            if (!has_ink(s.text)) continue;
            const auto iv = interval_of(s);
            if (iv.end <= left_edge + 0.01) {
                side[0] = &s;
                ++pieces[0];
            } else if (iv.start >= right_edge - 0.01) {
                side[1] = &s;
                ++pieces[1];
            } else {
                return false;
            }
        }
        if (pieces[0] + pieces[1] == 0) continue;
        if (pieces[0] != 1 || pieces[1] != 1) {
            // Only a line left of the gutter, over the rows.
            if (rows > 0 || above > 0 || pieces[1] > 0) return false;
            ++above;
            continue;
        }
        for (std::size_t k = 0; k < 2; ++k) {
            const auto iv = interval_of(*side[k]);
            if (letters(side[k]->text) <= 20) return false;
            if (rows == 0) {
                first[k] = iv;
            } else if (std::abs(iv.start - first[k].start) > 0.5 || std::abs(iv.end - first[k].end) > 1.0) {
                return false;
            }
        }
        ++rows;
    }
    return rows >= 3 && first[0].end >= left_edge - 1.0 && first[1].start <= right_edge + 1.0;
}

// Whether a gutter narrower than the ordinary minimum still parts two
// columns of running text: lines come up to it from both sides in most of
// the bands, at least four on each side, both sides run on, and, where
// lines are drawn in pieces, it is wider than the gaps inside them. An
// alley that opens by chance between words of one column, a table's narrow
// cells or a timetable's columns of figures pass none of these together.
bool a_narrow_gutter_between_prose(std::span<const BandRef> bands, const Gutter& g, double size) {
    const double left_edge = g.centre - g.width / 2.0;
    const double right_edge = g.centre + g.width / 2.0;
    if (justified_rows_beside_a_narrow_gutter(bands, left_edge, right_edge)) return true;
    const double font = fmax2(size, 1.0);
    // Per side: the bands whose spans on it hold a line of running text
    // (more than 30 letters), and how many of them come up to the gutter.
    std::size_t lines[2] = {0, 0};
    std::size_t reach[2] = {0, 0};
    std::vector<double> inner_gaps;
    std::vector<Interval> side[2];
    for (const auto& band : bands) {
        std::size_t letters[2] = {0, 0};
        side[0].clear();
        side[1].clear();
        for (const auto& s : band.spans) {
            if (!has_ink(s.text)) continue;
            const auto iv = interval_of(s);
            std::size_t k = 0;
            if (iv.end <= left_edge + 0.01)
                k = 0;
            else if (iv.start >= right_edge - 0.01)
                k = 1;
            else
                continue;
            side[k].push_back(iv);
            letters[k] += layout_detail::letters(s.text);
        }
        for (std::size_t k = 0; k < 2; ++k) {
            if (letters[k] <= 30) continue;
            auto& ivs = side[k];
            std::sort(ivs.begin(), ivs.end(), [](const Interval& a, const Interval& b) { return a.start < b.start; });
            ++lines[k];
            double end = -INF;
            for (const auto& iv : ivs) end = fmax2(end, iv.end);
            if (k == 0 ? end >= left_edge - 3.0 * font : ivs.front().start <= right_edge + font) ++reach[k];
            double covered = ivs.front().end;
            for (std::size_t i = 1; i < ivs.size(); ++i) {
                const double gap = ivs[i].start - covered;
                if (gap > 0.5) inner_gaps.push_back(gap);
                covered = fmax2(covered, ivs[i].end);
            }
        }
    }
    for (std::size_t k = 0; k < 2; ++k)
        if (reach[k] < 4 || 2 * reach[k] < lines[k]) return false;
    // Where the lines are drawn word by word the gutter must stand out from
    // the word spaces: wider than nine in ten of them, and a quarter wider
    // than the middle one. A river of word spaces that happen to line up is
    // as narrow as the narrowest of them; a few gaps between the labels of a
    // figure say nothing.
    if (inner_gaps.size() >= lines[0] + lines[1]) {
        std::sort(inner_gaps.begin(), inner_gaps.end());
        const double median = inner_gaps[inner_gaps.size() / 2];
        const double high = inner_gaps[(inner_gaps.size() - 1) * 9 / 10];
        if (g.width < 1.25 * median || !(g.width > high)) return false;
    }
    return both_sides_run_on(bands, g.centre);
}

// Whether a line is an entry of a table of contents or an index: text, a
// dot leader (four dots or more, with nothing but spaces between them),
// then a page number. A leader cut in two, its first part after the text
// or its second before the number, is no entry. The line is read a piece
// at a time (a leader may be drawn dot by dot, a span each), each piece
// followed by a space, as if the pieces were joined so: a space is never
// part of another character's bytes, so each piece decodes on its own as it
// would inside the joined line.
class EntryWithALeader {
public:
    void read(std::string_view piece) {
        for (std::size_t i = 0; i < piece.size() && !found_;) {
            const auto b = static_cast<unsigned char>(piece[i]);
            if (b < 0x80) {
                take(b);
                ++i;
                continue;
            }
            const auto d = chars::decode_at(piece, i);
            take(d.c);
            i += d.len;
        }
        if (!found_) take(U' ');
    }
    [[nodiscard]] bool found() const { return found_; }

private:
    void take(char32_t c) {
        if (c == U'.' || c == U'\u00B7' || c == U'\u2026') {
            dots_ += c == U'\u2026' ? 3 : 1;
            if (dots_ >= 4 && text_before_) leader_ = true;
            return;
        }
        if (c == U' ') return;
        if (leader_ && c >= U'0' && c <= U'9') {
            found_ = true;
            return;
        }
        leader_ = false;
        dots_ = 0;
        text_before_ = true;
    }

    bool text_before_ = false;
    std::size_t dots_ = 0;
    bool leader_ = false;
    bool found_ = false;
};

// Whether a gutter parts two columns of a table of contents or an index:
// entries with leaders on both sides, in a third of the lines of each and
// four at least.
// Each entry's leader runs up to its page number at the column's edge and
// the next column's entries start flush on the other side, so the gutter
// is no wider than the space the typesetter leaves between the columns, and
// the entries' numbers and leaders leave gaps in each side as a table's
// cells do. A table's label cells with leaders stand on one side of its
// figures only.
bool leader_columns_on_both_sides(std::span<const BandRef> bands, const Gutter& g) {
    std::size_t lines[2] = {0, 0};
    std::size_t leaders[2] = {0, 0};
    for (const auto& band : bands) {
        bool ink[2] = {false, false};
        // The side's spans are read as one line.
        EntryWithALeader entry[2];
        for (const auto& s : band.spans) {
            if (!has_ink(s.text)) continue;
            const auto iv = interval_of(s);
            const std::size_t k = (iv.start + iv.end) / 2.0 < g.centre ? 0 : 1;
            ink[k] = true;
            if (!entry[k].found()) entry[k].read(s.text);
        }
        for (std::size_t k = 0; k < 2; ++k) {
            lines[k] += ink[k] ? 1 : 0;
            leaders[k] += ink[k] && entry[k].found() ? 1 : 0;
        }
    }
    for (std::size_t k = 0; k < 2; ++k)
        if (leaders[k] < 4 || 3 * leaders[k] < lines[k]) return false;
    return true;
}

// The ordinary searches found nothing: a narrow gutter between two columns
// of running text, over every band of the region, or without a lone short
// line at the top or the bottom that stands centred over it (a page number
// set in the gutter), as the ordinary search allows.
std::optional<Found> search_narrow(Search& search, double median_font_size, const Extent& content) {
    const double floor = narrow_gutter_floor(median_font_size);
    if (!(floor < search.minimum)) return std::nullopt;
    const double ordinary = search.minimum;
    search.minimum = floor;
    std::optional<Found> found;
    const auto between_columns = [&](std::span<const BandRef> bands, const Gutter& g) {
        return a_narrow_gutter_between_prose(bands, g, median_font_size) || leader_columns_on_both_sides(bands, g);
    };
    if (const auto g = search.run({}, false)) found = strict_result(*g, {});
    if (!found || !between_columns(search.bands, found->gutter)) found = search_without_lone_lines(search, content);
    search.minimum = ordinary;
    if (!found) return std::nullopt;
    const std::size_t end = search.bands.size() - found->leave.tail;
    const auto searched = search.bands.subspan(found->leave.skip, end - found->leave.skip);
    if (!between_columns(searched, found->gutter)) return std::nullopt;
    return found;
}

std::optional<Found> find_gutter(Search& search, const MarginColumn& margin, const Extent& content,
                                 double median_font_size) {
    if (const auto g = search.run({}, false)) return strict_result(*g, {});
    if (auto f = search_below_header_bands(search, margin)) return f;
    if (auto f = search_without_lone_lines(search, content)) return f;
    if (auto f = search_relaxed(search)) return f;
    return search_narrow(search, median_font_size, content);
}

// A margin column of line numbers goes with neither side when it stands in
// the gutter.
// When it does not, it is dropped and the gutter looked for again without
// it; false when none is found then.
bool settle_margin_column(Found& found, Search& search, MarginColumn& margin,
                          std::vector<const TextSpan*>& margin_group) {
    const auto bands = search.bands;
    for (std::size_t b = 0; b < bands.size(); ++b)
        for (std::size_t i = 0; i < bands[b].spans.size(); ++i)
            if (margin.sets[b].contains(i)) margin_group.push_back(bands[b].spans.ptrs()[i]);
    if (margin_group.empty()) return true;
    const double cut = found.cut;
    const double gutter = found.gutter.width;
    const bool inside = std::all_of(margin_group.begin(), margin_group.end(), [&](const TextSpan* s) {
        return cut - gutter <= s->x && s->x + s->width <= cut + gutter;
    });
    if (inside && margin.line_numbers) return true;
    if (inside) {
        // A column of lone glyphs that are not line numbers (the bullets of
        // a list set just left of its text) goes with the text it marks, on
        // the right, as the markers of the relaxed search do; read last as
        // a margin group, the list would lose its bullets.
        double smallest = INF;
        for (const auto* s : margin_group) smallest = fmin2(smallest, s->x);
        margin_group.clear();
        found.cut = fmin2(found.cut, smallest) - 0.01;
        return true;
    }
    margin_group.clear();
    for (auto& set : margin.sets) set.clear();
    search.forget();
    const auto again = search.run(found.leave, found.relaxed);
    if (!again) return false;
    found.gutter = *again;
    found.cut = again->centre;
    return true;
}

// The spans of the bands the search left out at the top or at the bottom.
std::vector<const TextSpan*> spans_of_bands(std::span<const BandRef> bands, std::size_t from, std::size_t to) {
    std::vector<const TextSpan*> out;
    for (std::size_t b = from; b < to; ++b)
        out.insert(out.end(), bands[b].spans.ptrs().begin(), bands[b].spans.ptrs().end());
    return out;
}

struct Sides {
    std::vector<const TextSpan*> left;
    std::vector<const TextSpan*> right;
    // The spans the guards look at: every span put on a side.
    std::vector<const TextSpan*> check;
};

// Every span not already set aside goes to the side its centre stands on.
Sides split_sides(std::span<const TextSpan* const> work, const std::set<Key>& taken, double cut) {
    Sides sides;
    sides.check.reserve(work.size());
    sides.left.reserve(work.size());
    sides.right.reserve(work.size());
    // The keys set aside, in the set's order, searched as one list: a look
    // into a list costs less than the walk down the set's tree.
    const std::vector<Key> keys(taken.begin(), taken.end());
    for (const auto* s : work) {
        if (!keys.empty() && std::binary_search(keys.begin(), keys.end(), key_of(*s))) continue;
        sides.check.push_back(s);
        if (s->x + (right_of(*s) - s->x) / 2.0 < cut)
            sides.left.push_back(s);
        else
            sides.right.push_back(s);
    }
    return sides;
}

std::optional<CutRefs> find_vertical_cut_nested(std::span<const TextSpan> spans, std::span<const HorizontalRule> rules,
                                                double median_font_size, std::size_t depth,
                                                RegionBands* region = nullptr);

// How deep the column cut looks into a side for columns of its own.
constexpr std::size_t MAX_INNER_DEPTH = 2;

// Whether a side is itself cut into columns.
bool a_side_holds_columns(const Sides& sides, std::span<const HorizontalRule> rules, double median_font_size,
                          std::size_t depth) {
    if (depth >= MAX_INNER_DEPTH) return false;
    for (const auto* side : {&sides.left, &sides.right}) {
        if (side->size() < 4) continue;
        std::vector<TextSpan> copy;
        copy.reserve(side->size());
        for (const auto* s : *side) copy.push_back(*s);
        if (find_vertical_cut_nested(copy, rules, median_font_size, depth + 1)) return true;
    }
    return false;
}

// Whether `left` is one column of running text, eight rows deep at least,
// three in four of them holding 15 letters or more and none parted by a
// gap wider than two type sizes (a table's cells are), and `line`, set in
// its type level with its top line, fits that column's width: the second of two columns into which
// the word processor carried only the last line of the section's text.
bool a_column_of_running_text_beside(std::span<const TextSpan* const> left, const TextSpan& line, double m) {
    std::vector<const TextSpan*> order(left.begin(), left.end());
    std::erase_if(order, [](const TextSpan* s) { return !std::isfinite(s->y) || !has_ink(s->text); });
    sort_stable(order.begin(), order.end(), [](const TextSpan* a, const TextSpan* b) {
        if (a->y != b->y) return a->y > b->y;
        return a->x < b->x;
    });
    const double tol = 0.3 * m;
    std::size_t rows = 0;
    std::size_t running = 0;
    double widest = 0.0;
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        while (j < order.size() && order[i]->y - order[j]->y <= tol) ++j;
        std::size_t row_letters = 0;
        double reach = -INF;
        double start = INF;
        for (std::size_t k = i; k < j; ++k) {
            const TextSpan& s = *order[k];
            if (reach > -INF && s.x - reach > 2.0 * m) return false;
            start = fmin2(start, s.x);
            reach = fmax2(reach, fmax2(measured_right(s), s.x));
            row_letters += layout_detail::letters(s.text);
        }
        widest = fmax2(widest, reach - start);
        ++rows;
        running += row_letters >= 15;
        i = j;
    }
    if (rows < 8 || 4 * running < 3 * rows) return false;
    // Level with the column's top line, not above it as a running head
    // set flush right over the column is.
    double top = -INF;
    for (const auto* s : order)
        if (!(s->font_size < 0.8 * m)) top = fmax2(top, s->y);
    if (!(line.y <= top + tol)) return false;
    const double width = fmax2(measured_right(line), line.x) - line.x;
    return width <= 1.1 * widest && std::abs(line.font_size - m) <= 0.15 * m;
}

// The last of three columns of unequal length, which the word processor
// filled with one line only: a single span of running text (ten type sizes
// wide at least, twenty letters or more), or the short last line of a
// paragraph carried over from the page before (eight letters or more and a
// stop), on the top row of the region, right of a side that is itself cut
// into columns. The one-line side would be refused as a stray span, and the
// whole section read row by row across both gutters. (A side of two columns
// only, a label or a table cell beside its lines, is no such section.)
bool a_last_column_of_one_line(const Sides& sides, std::span<const HorizontalRule> rules, double median_font_size,
                               std::size_t depth) {
    if (sides.right.size() != 1 || sides.left.size() < 4) return false;
    const TextSpan& line = *sides.right.front();
    std::size_t letters = 0;
    char32_t last = U' ';
    for (const auto& ch : decode(line.text)) {
        if (is_alphabetic(ch.c)) ++letters;
        if (ch.c != U' ') last = ch.c;
    }
    const bool running = fmax2(measured_right(line), line.x) - line.x >= 10.0 * median_font_size && letters >= 20;
    const bool paragraph_end = letters >= 8 && (last == U'.' || last == U'!' || last == U'?');
    if (!running && !paragraph_end) return false;
    // The top row's baseline: a footnote mark stands above it.
    double top = -INF;
    for (const auto* s : sides.left)
        if (!(s->font_size < 0.8 * median_font_size)) top = fmax2(top, s->y);
    if (!(line.y >= top - 0.3 * median_font_size)) return false;
    return a_side_holds_columns(sides, rules, median_font_size, depth) ||
           a_column_of_running_text_beside(sides.left, line, median_font_size);
}

// The guards that may still refuse a gutter once the sides are known.
bool the_guards_allow(Sides& sides, const Found& found, const CutRefs& result, const MarginSets& margin_sets,
                      bool all_checked, const Extent& content, double minimum, double median_font_size,
                      std::span<const HorizontalRule> rules, std::size_t depth, bool& one_line_column) {
    const std::span<const BandRef> bands = result.grouped->bands;
    const std::size_t end_band = bands.size() - found.leave.tail;
    const auto searched = bands.subspan(found.leave.skip, end_band - found.leave.skip);
    const double cut = found.cut;
    // A one-line last column passes the tests of the column shapes by its
    // own test; those of labels and tables still apply.
    one_line_column = a_last_column_of_one_line(sides, rules, median_font_size, depth);
    if (!one_line_column) {
        auto& check = sides.check;
        if (sides.left.size() < 2 || sides.right.size() < 2) return false;
        if (!side_holds_text(sides.left, median_font_size) || !side_holds_text(sides.right, median_font_size))
            return false;
        if (found.relaxed) {
            std::erase_if(check, [](const TextSpan* s) { return inked_up_to(s->text, 2) <= 1; });
            if (!both_sides_run_on(searched, cut)) return false;
        }
        // Without a span left out, the spans checked are the working list, whose
        // bands are at hand.
        // Three columns whose lines do not share baselines are cut at their
        // first gutter with two columns on one side; that side is measured by
        // its own columns when it is itself cut into them.
        if (all_checked ? !columns_are_band_aligned(check, *result.grouped, cut, content.left, median_font_size)
                        : !columns_are_band_aligned(check, cut, content.left, median_font_size)) {
            if (!columns_are_band_aligned_by_inner_columns(check, cut, content.left, median_font_size) ||
                !a_side_holds_columns(sides, rules, median_font_size, depth))
                return false;
        }
    }
    if (a_column_of_labels(searched, cut, content.left, content.right, minimum)) return false;
    const MarginSets searched_sets(margin_sets.begin() + static_cast<std::ptrdiff_t>(found.leave.skip),
                                   margin_sets.begin() + static_cast<std::ptrdiff_t>(end_band));
    return !the_cut_is_a_column_of_a_table(searched, searched_sets, cut, found.gutter.width) ||
           leader_columns_on_both_sides(searched, found.gutter);
}

// Whether three in four of the lines on each side of `cut` hold 15 letters
// or more, `lone` left out: columns of running text, where a table's cells
// hold a figure or a short label.
bool lines_of_running_text_on_both_sides(std::span<const BandRef> bands, double cut, const TextSpan& lone) {
    std::size_t lines[2] = {0, 0};
    std::size_t long_lines[2] = {0, 0};
    for (const auto& band : bands) {
        std::size_t letters[2] = {0, 0};
        bool ink[2] = {false, false};
        for (const auto& s : band.spans) {
            if (key_of(s) == key_of(lone) || !has_ink(s.text)) continue;
            const std::size_t side = s.x + s.width / 2.0 < cut ? 0 : 1;
            ink[side] = true;
            letters[side] += layout_detail::letters(s.text);
        }
        for (std::size_t side = 0; side < 2; ++side)
            if (ink[side]) {
                ++lines[side];
                long_lines[side] += letters[side] >= 15;
            }
    }
    return lines[0] >= 3 && lines[1] >= 3 && 4 * long_lines[0] >= 3 * lines[0] && 4 * long_lines[1] >= 3 * lines[1];
}

std::optional<CutRefs> find_vertical_cut_nested(std::span<const TextSpan> spans, std::span<const HorizontalRule> rules,
                                                double median_font_size, std::size_t depth, RegionBands* region) {
    if (spans.size() < 4) return std::nullopt;

    CutRefs result;
    const std::vector<const TextSpan*> work = working_list(spans, result.split);
    const Extent content = extent_of(work);
    if (!(content.width() > 0.0)) return std::nullopt;
    InkedCounts inked(spans);
    // With no number split off the working list is the region's spans in
    // their order, and its bands are the region's.
    const bool region_bands = region && result.split.empty() && region->spans().data() == spans.data() &&
                              region->spans().size() == spans.size();
    // The quick refusal saves a grouping of the working list of its own.
    // The region's bands are grouped anyway (the block builder of a region
    // left whole reads them, the pieces of a cut across take theirs from
    // them), and the first look for a hole over them, which refuses
    // whatever the quick one does, costs less than the quick one then.
    if (!region_bands &&
        !a_gutter_may_exist(work, content.width(), fmin2(10.0, narrow_gutter_floor(median_font_size)), inked))
        return std::nullopt;

    if (region_bands)
        result.grouped = region->at(median_font_size);
    else
        result.grouped = std::make_shared<const BandRefs>(group_span_refs_into_bands(work, median_font_size));
    const std::span<const BandRef> bands = result.grouped->bands;
    if (!rules.empty()) {
        // Without rules no region is ruled: the list of every band is not made.
        std::vector<std::size_t> all(bands.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        if (region_is_ruled(bands, all, rules)) return std::nullopt;
    }
    const double adaptive_gap = column_gap_of(*result.grouped);
    const double minimum = fmax2(10.0, fmin2(adaptive_gap, fmax2(median_font_size, 10.0)));

    MarginColumn margin;
    MarkerSets markers(bands, inked);
    Search search{bands, &margin.sets, &markers, &inked, minimum, {}, false, result.grouped.get(), {}};
    // The bands the searches of find_gutter may leave out: the first line
    // (one short line, or a heading over a column of line numbers), the
    // second (a heading's second line over line numbers) and the last (one
    // short line); a search narrower than the ordinary one looks for a
    // gutter as narrow as the floor.
    const std::size_t footer_rows = bands.size() >= 4 ? 1 : 0;
    const double narrowest = fmin2(narrow_gutter_floor(median_font_size), minimum);
    {
        // Before the margin column is looked for, every span it might take
        // is left out: one no wider than a tenth of the region that holds
        // at most three characters or at most 15 % of its band's; and every
        // span of fewer than two inked characters, which holds the markers
        // and the blank spans.
        const std::size_t header_rows = bands.size() >= 4 ? 2 : bands.size() >= 3 ? 1 : 0;
        const double narrow = 0.1 * content.width();
        constexpr std::size_t UNCOUNTED = std::numeric_limits<std::size_t>::max();
        std::vector<std::size_t> band_chars(bands.size(), UNCOUNTED);
        const auto may_be_left_out = [&](std::size_t b, std::size_t i) {
            const TextSpan* s = bands[b].spans.ptrs()[i];
            if (inked.of(s) <= 1) return true;
            const double extent = fmax2(s->x + s->width, s->x) - s->x;
            if (extent > narrow) return false;
            if (trimmed_chars_at_most(s->text, 3)) return true;
            if (band_chars[b] == UNCOUNTED) {
                band_chars[b] = 0;
                for (const auto& o : bands[b].spans) band_chars[b] += char_count(o.text);
            }
            return !(static_cast<double>(char_count(s->text)) > 0.15 * static_cast<double>(band_chars[b]));
        };
        if (!search.a_hole_may_open(narrowest, header_rows, footer_rows, may_be_left_out)) return std::nullopt;
    }
    if (bands.size() >= 3) {
        margin = a_margin_column(*result.grouped, content.width(), adaptive_gap, minimum);
    } else {
        margin.sets.resize(bands.size());
    }
    {
        const std::size_t header_rows = bands.size() >= 4 && margin.line_numbers ? 2 : bands.size() >= 3 ? 1 : 0;
        if (!search.a_hole_may_open(narrowest, header_rows, footer_rows,
                                    [&](std::size_t b, std::size_t i) { return search.left_out_by_a_search(b, i); }))
            return std::nullopt;
    }
    auto found = find_gutter(search, margin, content, median_font_size);
    if (!found) return std::nullopt;

    std::vector<const TextSpan*> margin_group;
    if (!settle_margin_column(*found, search, margin, margin_group)) return std::nullopt;

    const std::size_t end_band = bands.size() - found->leave.tail;
    std::vector<const TextSpan*> header = spans_of_bands(bands, 0, found->leave.skip);
    std::vector<const TextSpan*> footer = spans_of_bands(bands, end_band, bands.size());
    std::set<Key> taken;
    for (const auto* s : margin_group) taken.insert(key_of(*s));
    for (const auto* s : header) taken.insert(key_of(*s));
    for (const auto* s : footer) taken.insert(key_of(*s));

    Sides sides = split_sides(work, taken, found->cut);
    const bool all_checked = taken.empty() && !found->relaxed;
    const TextSpan* lone = nullptr;
    bool lone_first = false;
    bool one_line_column = false;
    if (!the_guards_allow(sides, *found, result, margin.sets, all_checked, content, minimum, median_font_size, rules,
                          depth, one_line_column)) {
        // A lone span standing off beside the region's first or last line
        // (a photo's caption under the picture, beside a column's foot)
        // makes the widest gutter, which the guards refuse for its side of
        // one span; the columns' own gutter is then never looked for. It is
        // looked for without that span, which is read on its own: before
        // the columns when it stands beside their first line (a page
        // number beside a running head) or left of them, after them
        // otherwise.
        if (!taken.empty() || found->relaxed || bands.size() < 4) return std::nullopt;
        const bool on_left = sides.left.size() == 1 && sides.right.size() >= 4;
        if (!on_left && !(sides.right.size() == 1 && sides.left.size() >= 4)) return std::nullopt;
        lone = on_left ? sides.left.front() : sides.right.front();
        bool at_an_end = false;
        for (const std::size_t b : {std::size_t{0}, bands.size() - 1})
            for (std::size_t i = 0; i < bands[b].spans.size(); ++i)
                if (key_of(bands[b].spans[i]) == key_of(*lone)) {
                    margin.sets[b].insert(i);
                    at_an_end = true;
                    lone_first = lone_first || b == 0 || on_left;
                }
        if (!at_an_end) return std::nullopt;
        search.forget();
        const auto again = search.run({}, false);
        if (!again) return std::nullopt;
        found = strict_result(*again, {});
        // Columns of running text on both sides, not a table's columns of
        // figures and labels beside a lone cell.
        if (!lines_of_running_text_on_both_sides(bands, found->cut, *lone)) return std::nullopt;
        taken.insert(key_of(*lone));
        sides = split_sides(work, taken, found->cut);
        if (!the_guards_allow(sides, *found, result, margin.sets, false, content, minimum, median_font_size, rules,
                              depth, one_line_column))
            return std::nullopt;
    }

    result.gap = found->gutter.width;
    result.cut_x = found->cut;
    result.last_column_of_one_line = one_line_column;
    if (!header.empty()) result.pieces.push_back(std::move(header));
    if (lone && lone_first) result.pieces.push_back({lone});
    result.pieces.push_back(std::move(sides.left));
    result.pieces.push_back(std::move(sides.right));
    if (lone && !lone_first) result.pieces.push_back({lone});
    if (!footer.empty()) result.pieces.push_back(std::move(footer));
    if (!margin_group.empty()) result.pieces.push_back(std::move(margin_group));
    return result;
}

}  // namespace

std::optional<CutRefs> find_vertical_cut(std::span<const TextSpan> spans, std::span<const HorizontalRule> rules,
                                         double median_font_size, RegionBands* region) {
    return find_vertical_cut_nested(spans, rules, median_font_size, 0, region);
}

std::optional<Cut> try_vertical_cut(std::span<const TextSpan> spans, std::span<const HorizontalRule> rules,
                                    double median_font_size) {
    const auto found = find_vertical_cut(spans, rules, median_font_size);
    if (!found) return std::nullopt;
    Cut cut;
    cut.gap = found->gap;
    cut.pieces.reserve(found->pieces.size());
    for (const auto& list : found->pieces) {
        std::vector<TextSpan> piece;
        piece.reserve(list.size());
        for (const auto* s : list) piece.push_back(*s);
        cut.pieces.push_back(std::move(piece));
    }
    return cut;
}

}  // namespace pdf_engine::text
