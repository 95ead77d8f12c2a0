// The segmentation's internal shortcuts give what the plain forms give:
// the short-list sort, the character counts with their ASCII fast paths, the
// NaN-losing min and max, and the band test on bands grouped beforehand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "../src/text/band_refs.hpp"
#include "../src/text/char_props.hpp"
#include "../src/text/layout_chars.hpp"
#include "layout_fixtures.hpp"
#include "pdf_engine/text/bands.hpp"

namespace segment_internals_test {

namespace {

using namespace pdf_engine::text;
using layout_fixtures::span;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(SortStable, OrdersLikeStdStableSort) {
    struct Item {
        double key;
        int tag;
    };
    const auto less = [](const Item& a, const Item& b) { return layout_detail::less_nan_last(a.key, b.key); };
    // Short lists go through insertion sort, longer ones through the library:
    // lengths on both sides of the switch, with ties, NaN and sorted input.
    std::vector<std::vector<double>> cases = {
        {},
        {1.0},
        {2.0, 1.0},
        {NaN, 1.0, NaN, 0.0, 1.0},
        {3.0, 3.0, 1.0, 3.0, 2.0, 1.0, NaN, 2.0},
        {1.0, 2.0, 3.0, 4.0, 5.0},
        {0.0, -0.0, 0.0, -0.0},
    };
    for (const std::size_t n : {24u, 25u, 60u}) {
        std::vector<double> keys;
        for (std::size_t i = 0; i < n; ++i) keys.push_back(i % 7 == 3 ? NaN : static_cast<double>((i * 5) % 4));
        cases.push_back(keys);
        std::vector<double> sorted(n);
        for (std::size_t i = 0; i < n; ++i) sorted[i] = static_cast<double>(i / 3);
        cases.push_back(sorted);
    }
    for (const auto& keys : cases) {
        std::vector<Item> items;
        for (std::size_t i = 0; i < keys.size(); ++i) items.push_back({keys[i], static_cast<int>(i)});
        auto expected = items;
        std::stable_sort(expected.begin(), expected.end(), less);
        layout_detail::sort_stable(items.begin(), items.end(), less);
        ASSERT_EQ(items.size(), expected.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i].tag, expected[i].tag) << "length " << keys.size();
    }
}

TEST(CharCounts, FastPathsMatchDecodingOneByOne) {
    const std::vector<std::string> texts = {
        "",
        "plain",
        "exactly8",
        "a text of well over eight bytes",
        "caf\xC3\xA9 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9 and more ASCII after it",
        "\xE2\x80\xA2 bullet",
        "bad \xFF byte and a cut \xE2\x80",
        "\xC3(",
        // Three-byte characters (CJK) and the leads that still need decoding:
        // overlong E0, surrogate ED, overlong C0, a cut sequence at the end.
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xEF\xBC\x8C",
        "\xE0\x80\x80 \xE0\xA0\x80 \xED\xA0\x80 \xED\x9F\xBF \xC0\xAF \xC1\xBF",
        "\xE6\x97(\xE6\x97",
        "\xDF\xBF\xC2\x80\xC2",
        "12345678\xF0\x9F\x98\x80"
        "12345678",
    };
    for (const auto& t : texts) {
        std::vector<char32_t> one_by_one;
        for (std::size_t pos = 0; pos < t.size();) {
            const auto d = chars::decode_at(t, pos);
            one_by_one.push_back(d.c);
            pos += d.len;
        }
        EXPECT_EQ(chars::decode(t), one_by_one) << t;
        EXPECT_EQ(chars::count(t), one_by_one.size()) << t;
        EXPECT_EQ(layout_detail::chars_of(t), std::u32string(one_by_one.begin(), one_by_one.end())) << t;
        const auto decoded = layout_detail::decode(t);
        ASSERT_EQ(decoded.size(), one_by_one.size()) << t;
        for (std::size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i].c, one_by_one[i]) << t;
        std::size_t letters = 0;
        for (const char32_t c : one_by_one) letters += chars::is_alphabetic(c) ? 1 : 0;
        EXPECT_EQ(layout_detail::letters(t), letters) << t;
        bool ascii = true;
        for (const char c : t) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        EXPECT_EQ(layout_detail::ascii_only(t), ascii) << t;
    }
}

TEST(NanLosingMinMax, OneNanTestGivesTheThreeCaseAnswer) {
    // The plain forms: a NaN operand loses, otherwise the first operand is
    // kept unless the second is strictly beyond it (so -0 against +0 keeps
    // the first).
    const auto plain_max = [](double a, double b) {
        if (std::isnan(a)) return b;
        if (std::isnan(b)) return a;
        return a < b ? b : a;
    };
    const auto plain_min = [](double a, double b) {
        if (std::isnan(a)) return b;
        if (std::isnan(b)) return a;
        return b < a ? b : a;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> values = {NaN, -inf, -2.5, -0.0, 0.0, 1.0, 1.0, 3.0, inf};
    const auto same = [](double x, double y) {
        return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    };
    for (const double a : values)
        for (const double b : values) {
            EXPECT_TRUE(same(layout_detail::fmax2(a, b), plain_max(a, b))) << a << " " << b;
            EXPECT_TRUE(same(layout_detail::fmin2(a, b), plain_min(a, b))) << a << " " << b;
        }
}

TEST(WithinAngle, SameDirectionShortcutAgreesWithTheAngle) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Vec2> directions = {
        {1.0, 0.0},
        {0.0, 1.0},
        {-1.0, 0.0},
        {0.6, -0.8},
        {0.0, 0.0},
        {-0.0, 0.0},
        {1e-200, 1e-200},
        {1e200, 1e200},
        {inf, 0.0},
        {NaN, 0.0},
        {0.70710678118654757, 0.70710678118654746},
    };
    for (const auto& r : directions) {
        for (const auto& v : directions) {
            for (const double tolerance : {SAME_DIRECTION, 0.0, -0.1, NaN}) {
                EXPECT_EQ(within_angle(r, v, tolerance), std::abs(angle_between(r, v)) <= tolerance)
                    << r[0] << "," << r[1] << " vs " << v[0] << "," << v[1] << " tolerance " << tolerance;
            }
        }
    }
}

TEST(BandAlignment, BandsGroupedBeforehandGiveTheSameAnswer) {
    struct Case {
        std::vector<TextSpan> spans;
        double cut;
    };
    std::vector<Case> cases;
    {
        // Two aligned columns.
        Case c;
        for (int i = 0; i < 6; ++i) {
            const double y = 700.0 - 12.0 * i;
            c.spans.push_back(span("left column text", 50, y));
            c.spans.push_back(span("right column text", 300, y));
        }
        c.cut = 250;
        cases.push_back(c);
    }
    {
        // A one-sided line much wider than its side usually is.
        Case c = cases[0];
        c.spans.push_back(span("a wide line on the left side only, wider than the rest", 50, 600));
        cases.push_back(c);
    }
    {
        // A span across the cut.
        Case c = cases[0];
        c.spans.push_back(span("straddles", 240, 590));
        cases.push_back(c);
    }
    {
        // Labels at the left edge and text drawn twice.
        Case c;
        for (int i = 0; i < 5; ++i) {
            const double y = 700.0 - 14.0 * i;
            c.spans.push_back(span("(1" + std::to_string(i) + ") label", 50, y));
            c.spans.push_back(span("words on the right", 300, y));
            c.spans.push_back(span("words on the right", 300.2, y));
        }
        c.cut = 200;
        cases.push_back(c);
    }
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        std::vector<const TextSpan*> refs;
        for (const auto& s : c.spans) refs.push_back(&s);
        const auto grouped = group_span_refs_into_bands(refs, 10.0);
        for (const double cut : {c.cut, 120.0, 400.0}) {
            EXPECT_EQ(columns_are_band_aligned(refs, grouped, cut, 50.0, 10.0),
                      columns_are_band_aligned(refs, cut, 50.0, 10.0))
                << "case " << k << " cut " << cut;
        }
    }
}

TEST(RegionBands, SharedBandsAreTheBandsOfAFreshGrouping) {
    // Two lines, a third line 7 points under the second (one band at a
    // tolerance of 9 points, two at 5), text drawn twice (merged into a
    // span of the grouping's own) and a narrow glyph standing in a word gap
    // (split around it).
    std::vector<TextSpan> spans;
    spans.push_back(span("first line of words", 50, 700));
    spans.push_back(span("second line", 50, 680));
    spans.push_back(span("second line", 50.2, 680));
    spans.push_back(span("lower line", 200, 673));
    spans.push_back(span("split me here", 300, 700));
    spans.push_back(span("x", 321, 700, 10.0, 4.0));

    const auto same = [](const std::vector<TextBand>& a, const std::vector<TextBand>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].y != b[i].y || a[i].spans.size() != b[i].spans.size()) return false;
            for (std::size_t k = 0; k < a[i].spans.size(); ++k) {
                const TextSpan& p = a[i].spans[k];
                const TextSpan& q = b[i].spans[k];
                if (p.text != q.text || p.x != q.x || p.y != q.y || p.width != q.width ||
                    p.char_bounds != q.char_bounds)
                    return false;
            }
        }
        return true;
    };
    std::vector<TextSpan> work = spans;
    RegionBands region(work);
    const auto at_10 = region.at(10.0);
    // The doubled text and the split word live in the grouping's store.
    EXPECT_GE(at_10->made.size(), 3u);
    // 16 points give the same tolerance as 10 (the 5-point floor): the bands
    // are not grouped again.
    EXPECT_EQ(region.at(16.0), at_10);
    for (const double size : {10.0, 16.0, 30.0}) {
        std::vector<TextSpan> copy = spans;
        RegionBands fresh(copy);
        const auto grouped = fresh.at(size);
        const auto fresh_bands = take_bands(*grouped, copy);
        EXPECT_TRUE(same(fresh_bands, group_spans_into_bands_with_stats(spans, size))) << "size " << size;
    }
    // A larger tolerance groups afresh and joins the lower line.
    const auto at_30 = region.at(30.0);
    EXPECT_NE(at_30, at_10);
    EXPECT_EQ(at_30->bands.size() + 1, at_10->bands.size());
    // The column gap is measured once and is that of the bands.
    EXPECT_EQ(column_gap_of(*at_30), compute_adaptive_column_gap(at_30->bands));
}

TEST(RegionBands, BandsOfPiecesAreThoseOfGroupingEachPiece) {
    struct Case {
        const char* what;
        std::vector<TextSpan> spans;
        std::vector<double> lines;
        double size;
        bool taken;
    };
    // Two paragraphs, each with text drawn twice (merged into a span of the
    // grouping's own) and a narrow glyph in a word gap (split around it).
    std::vector<TextSpan> paragraphs;
    for (const double top : {700.0, 600.0}) {
        paragraphs.push_back(span("first line of words", 50, top));
        paragraphs.push_back(span("split me here", 300, top));
        paragraphs.push_back(span("x", 321, top, 10.0, 4.0));
        paragraphs.push_back(span("second line", 50, top - 12));
        paragraphs.push_back(span("second line", 50.2, top - 12));
        paragraphs.push_back(span("third line", 50, top - 24));
    }
    // Spans out of baseline order, one without a baseline.
    std::vector<TextSpan> unordered = {span("low", 50, 500), span("high", 50, 700), span("mid", 300, 600),
                                       span("nowhere", 50, std::numeric_limits<double>::quiet_NaN()),
                                       span("high right", 300, 700)};
    // A line between baselines 3 points apart, which one band holds.
    std::vector<TextSpan> close = {span("upper", 50, 700), span("upper too", 50, 660), span("lower", 300, 657),
                                   span("lowest", 50, 600)};
    const std::vector<Case> cases = {
        {"paragraphs", paragraphs, {640.0}, 10.0, true},
        {"paragraphs, three pieces", paragraphs, {682.0, 640.0}, 10.0, true},
        {"out of order, no baseline", unordered, {650.0}, 10.0, true},
        {"a band parted", close, {658.5}, 10.0, false},
        {"a band parted at a larger tolerance", paragraphs, {690.0}, 50.0, false},
        {"the band whole at a larger tolerance", close, {630.0}, 30.0, true},
    };
    // The piece's own spans by address; the spans the groupings made, each
    // in its own store, by value.
    const auto same = [](const BandRefs& a, const BandRefs& b, const std::vector<TextSpan>& piece) {
        const auto own = [&](const TextSpan* s) { return s >= piece.data() && s < piece.data() + piece.size(); };
        if (a.bands.size() != b.bands.size()) return false;
        for (std::size_t i = 0; i < a.bands.size(); ++i) {
            const auto& p = a.bands[i];
            const auto& q = b.bands[i];
            if (!(p.y == q.y || (std::isnan(p.y) && std::isnan(q.y))) || p.spans.size() != q.spans.size()) return false;
            for (std::size_t k = 0; k < p.spans.size(); ++k) {
                const TextSpan* u = p.spans.ptrs()[k];
                const TextSpan* v = q.spans.ptrs()[k];
                if (own(u) || own(v)) {
                    if (u != v) return false;
                } else if (u->text != v->text || u->x != v->x || u->y != v->y || u->width != v->width ||
                           u->char_bounds != v->char_bounds) {
                    return false;
                }
            }
        }
        return true;
    };
    for (const auto& c : cases) {
        std::vector<TextSpan> region_spans = c.spans;
        RegionBands region(region_spans);
        const auto grouped = region.at(c.size);
        // The orders the pieces take from the region's, as the cut across
        // keeps them.
        keep_orders_for_pieces(*grouped);
        std::vector<std::size_t> piece_of(region_spans.size());
        std::vector<std::vector<TextSpan>> pieces(c.lines.size() + 1);
        for (std::size_t i = 0; i < region_spans.size(); ++i) {
            std::size_t p = 0;
            while (p < c.lines.size() && !(region_spans[i].y > c.lines[p])) ++p;
            piece_of[i] = p;
            pieces[p].push_back(region_spans[i]);
        }
        const std::vector<std::span<TextSpan>> parts(pieces.begin(), pieces.end());
        const auto taken = bands_of_pieces(grouped, region_spans.data(), piece_of, c.lines, parts);
        ASSERT_EQ(taken.has_value(), c.taken) << c.what;
        if (!taken) continue;
        ASSERT_EQ(taken->size(), pieces.size()) << c.what;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            std::vector<const TextSpan*> refs;
            for (const auto& s : pieces[p]) refs.push_back(&s);
            const auto fresh = group_span_refs_into_bands(refs, c.size);
            EXPECT_TRUE(same(*(*taken)[p], fresh, pieces[p])) << c.what << " piece " << p;
            EXPECT_EQ(spans_by_x(*(*taken)[p]), spans_by_x(fresh)) << c.what << " piece " << p;
            EXPECT_EQ(column_gap_of(*(*taken)[p]), compute_adaptive_column_gap(fresh.bands))
                << c.what << " piece " << p;
            // The piece's spans are held where the piece keeps them.
            for (const auto& band : (*taken)[p]->bands)
                for (const TextSpan* s : band.spans.ptrs())
                    EXPECT_TRUE((s >= pieces[p].data() && s < pieces[p].data() + pieces[p].size()) ||
                                std::any_of(grouped->made.begin(), grouped->made.end(),
                                            [&](const TextSpan& m) { return &m == s; }))
                        << c.what;
        }
    }
}

}  // namespace

}  // namespace segment_internals_test
