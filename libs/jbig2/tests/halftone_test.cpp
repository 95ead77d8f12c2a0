// Pattern dictionaries and halftone regions written by the test encoder
// (grey content quantised and drawn with ordered-dither patterns) decode to
// the pages they describe, also read by jbig2dec; the pre-shifted drawing
// equals the general combination; and the edge cases of the grid.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "encoder/halftone_encoder.hpp"
#include "folivane_jbig2/decode/halftone.hpp"
#include "folivane_jbig2/decode/pattern.hpp"
#include "folivane_jbig2/gray_scale.hpp"
#include "helpers.hpp"

namespace halftone_test {

namespace {

using namespace jbig2_test;
using folivane_jbig2::DecodeError;
using folivane_jbig2::OverflowError;
using folivane_jbig2::RegionError;
using folivane_jbig2::SegmentError;
using folivane_jbig2::bitmap::Bitmap;
using folivane_jbig2::bitmap::CombinationOperator;

// A grey picture: smooth shading with some detail, 0 black .. 255 white.
std::vector<std::uint8_t> grey_picture(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> g(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const double v = 128 + 90 * std::sin(x / 11.0) * std::cos(y / 8.0) + 35 * std::sin((x + 2.0 * y) / 5.0);
            g[std::size_t{y} * w + x] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    return g;
}

void compose(Pixels& page, const Pixels& region, std::int64_t rx, std::int64_t ry, unsigned op) {
    for (std::uint32_t j = 0; j < region.height; ++j)
        for (std::uint32_t i = 0; i < region.width; ++i) {
            const std::int64_t x = rx + i, y = ry + j;
            if (x < 0 || y < 0 || x >= page.width || y >= page.height) continue;
            const unsigned s = region.at(i, j), d = page.at(x, y);
            const unsigned v = op == 0 ? (s | d) : op == 1 ? (s & d) : op == 2 ? (s ^ d) : op == 3 ? 1 - (s ^ d) : s;
            page.set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), v);
        }
}

struct Layout {
    std::uint32_t page_w = 150, page_h = 100;
    unsigned page_default = 0;
    std::uint32_t w = 130, h = 88;  // the region
    std::int32_t x = 9, y = 5;
    unsigned op = 0;  // the region's external operator
    bool dictionary_in_globals = false;
};

// A page with one pattern dictionary and one immediate halftone region
// whose gray values come from the grey picture.
void halftone_case(const std::string& name, const std::vector<Pixels>& patterns, bool pattern_mmr, int pattern_template,
                   const HalftoneOptions& o, const Layout& l = {}, bool peer = true) {
    const auto grey = grey_picture(l.w, l.h);
    const auto values =
        quantise(grey, l.w, l.h, o, patterns[0].width, patterns[0].height, static_cast<std::uint32_t>(patterns.size()));
    const SegmentOut dictionary{1, 16, {}, 1, false, pattern_dictionary_data(patterns, pattern_mmr, pattern_template)};
    std::vector<SegmentOut> segments = {{0, 48, {}, 1, false, page_information(l.page_w, l.page_h, l.page_default)}};
    if (!l.dictionary_in_globals) segments.push_back(dictionary);
    segments.push_back({2, 22, {1}, 1, false, halftone_region_data(l.w, l.h, l.x, l.y, l.op, values, patterns, o)});
    segments.push_back({3, 49, {}, 1, false, {}});
    Pixels expected(l.page_w, l.page_h);
    std::fill(expected.p.begin(), expected.p.end(), static_cast<std::uint8_t>(l.page_default));
    compose(expected, render_halftone(l.w, l.h, values, patterns, o), l.x, l.y, l.op);
    expect_round_trip("halftone-" + name, write_segments(segments),
                      l.dictionary_in_globals ? write_segments({dictionary}) : std::vector<std::uint8_t>{}, expected,
                      peer);
}

// Pattern sizes from 1 to 255 on both sides of 32, each dictionary coded
// by MMR and by arithmetic with every template; the grid tiles the region.
TEST(Jbig2Halftone, PatternDictionaries) {
    struct Size {
        std::uint32_t w, h, levels;
    };
    const Size sizes[] = {{1, 1, 2},   {1, 32, 9},  {3, 3, 10}, {4, 4, 17}, {8, 8, 16},  {31, 7, 5},
                          {32, 32, 8}, {33, 33, 7}, {33, 5, 4}, {64, 6, 3}, {200, 3, 2}, {255, 2, 3}};
    int n = 0;
    for (const Size& s : sizes)
        for (bool mmr : {true, false}) {
            const int t = n++ % 4;
            const auto patterns = dither_patterns(s.w, s.h, s.levels);
            HalftoneOptions o;
            o.template_ = t;
            o.mmr = n % 3 == 0;
            Layout l;
            // Axis-parallel with HRY 0: rows advance by HRX too, so the
            // step is the smaller side (up to 12): square patterns tile,
            // others overlap. Enough cells to cover the region.
            const std::uint32_t step = std::min({s.w, s.h, 12u});
            o.grid_width = (l.w + step - 1) / step;
            o.grid_height = (l.h + step - 1) / step;
            o.rx = static_cast<std::uint16_t>(256 * step);
            o.ry = 0;
            o.combop = 4;
            // jbig2dec refuses an adaptive pixel more than 128 columns to
            // the left ("adaptive template pixel is out of field"), which
            // arithmetic-coded dictionaries of wider patterns have.
            const bool peer = mmr || s.w <= 128;
            halftone_case("patterns " + std::to_string(s.w) + "x" + std::to_string(s.h) + (mmr ? " mmr" : " arith T") +
                              (mmr ? "" : std::to_string(t)) + (o.mmr ? " mmr planes" : ""),
                          patterns, mmr, t, o, l, peer);
        }
}

// The region's options one by one and together: both codings of the
// planes with every template, skip on and off, every HCOMBOP, HDEFPIXEL,
// negative and rotated grids, empty grids, region operators and pages of
// default pixel 1, direct drawing into the page and combination.
TEST(Jbig2Halftone, Regions) {
    const auto p8 = dither_patterns(8, 8, 16);
    const auto p4 = dither_patterns(4, 4, 17);
    const auto p6 = dither_patterns(6, 6, 37);  // 6 bitplanes
    struct Row {
        const char* name;
        const std::vector<Pixels>* patterns;
        HalftoneOptions o;
        Layout l;
        bool peer = true;
    };
    std::vector<Row> rows;
    auto grid = [](std::uint32_t cell, std::uint32_t w, std::uint32_t h) {
        HalftoneOptions o;
        o.grid_width = (w + cell - 1) / cell;
        o.grid_height = (h + cell - 1) / cell;
        o.rx = static_cast<std::uint16_t>(256 * cell);
        return o;
    };
    for (bool mmr : {false, true})
        for (int t = 0; t < (mmr ? 1 : 4); ++t)
            for (bool skip : {false, true}) {
                Row r{"plain", &p8, grid(8, 130, 88), {}};
                r.o.mmr = mmr;
                r.o.template_ = t;
                r.o.enable_skip = skip;
                // Part of the grid lies outside the region, so skip has
                // cells to skip.
                r.o.grid_x = -3 * 256 - 77;
                r.o.grid_y = -5 * 256 - 200;
                r.o.grid_width += 2;
                r.o.grid_height += 2;
                rows.push_back(r);
            }
    for (int op = 0; op <= 4; ++op)
        for (bool dp : {false, true}) {
            Row r{"combop", &p4, grid(4, 130, 88), {}};
            r.o.combop = op;
            r.o.default_pixel = dp;
            // Overlapping cells (a step of 3 1/2 pixels for 4-pixel
            // patterns) so the operator matters.
            r.o.rx = 3 * 256 + 128;
            r.o.grid_width += 6;
            r.o.grid_height += 6;
            r.o.template_ = op % 4;
            r.o.mmr = dp && op % 2;
            rows.push_back(r);
        }
    {
        // Rotated: HRX and HRY both non-zero, origin far to the left so the
        // rotated grid covers the region.
        for (bool skip : {false, true}) {
            Row r{"rotated", &p6, {}, {}};
            r.o.rx = 6 * 256 * 9 / 10;
            r.o.ry = 6 * 256 * 4 / 10;
            r.o.grid_width = 32;
            r.o.grid_height = 32;
            r.o.grid_x = -40 * 256;
            r.o.grid_y = 20 * 256;
            r.o.enable_skip = skip;
            r.o.template_ = skip ? 1 : 0;
            rows.push_back(r);
        }
    }
    {
        Row r{"empty grid default 1", &p8, grid(8, 130, 88), {}};
        r.o.grid_width = 0;
        r.o.default_pixel = true;
        rows.push_back(r);
        Row r2{"no rows mmr", &p8, grid(8, 130, 88), {}};
        r2.o.grid_height = 0;
        r2.o.mmr = true;
        rows.push_back(r2);
    }
    // Page default pixel 1 with the region's operators; the whole page
    // (direct drawing when allowed); the dictionary in the globals.
    for (unsigned op = 0; op <= 4; ++op) {
        Row r{"page default 1", &p8, grid(8, 150, 100), {}};
        r.l.page_default = 1;
        r.l.op = op;
        r.o.default_pixel = op % 2;
        r.l.x = r.l.y = 0;
        r.l.w = 150;
        r.l.h = 100;
        r.l.dictionary_in_globals = op == 2;
        rows.push_back(r);
    }
    {
        Row r{"region outside the page", &p8, grid(8, 130, 88), {}};
        r.l.x = 100;
        r.l.y = 60;
        r.l.op = 4;
        rows.push_back(r);
    }
    // jbig2dec leaves HDEFPIXEL out (its regions start white) and fails on
    // an empty grid ("failed to create zero sized image"); poppler's
    // decoder agrees with ours on the former (bench/compare/jbig2.sh).
    for (Row& r : rows)
        if (r.o.default_pixel || r.o.grid_width == 0 || r.o.grid_height == 0) r.peer = false;
    int n = 0;
    for (const Row& r : rows) {
        const std::string name = std::string(r.name) + " " + std::to_string(n++) + (r.o.mmr ? " mmr" : " arith T") +
                                 (r.o.mmr ? "" : std::to_string(r.o.template_)) + (r.o.enable_skip ? " skip" : "") +
                                 " combop " + std::to_string(r.o.combop);
        halftone_case(name, *r.patterns, n % 2, n % 4, r.o, r.l, r.peer);
    }
}

// A pattern dictionary made by the decoder from encoded patterns.
folivane_jbig2::decode::pattern::PatternDictionary dictionary_of(const std::vector<Pixels>& patterns) {
    const auto data = pattern_dictionary_data(patterns, false, 0);
    folivane_jbig2::Reader reader(data);
    auto header = folivane_jbig2::decode::pattern::parse(reader);
    EXPECT_TRUE(header);
    folivane_jbig2::ContextBuffer buffer;
    auto d = folivane_jbig2::decode::pattern::decode(*header, buffer, nullptr);
    EXPECT_TRUE(d);
    return std::move(*d);
}

// The pre-shifted drawing against Bitmap::combine on random targets, for
// every operator, with patterns 32 and 33 pixels wide and high (33 has no
// pre-shifted rows and always combines) and some smaller ones, at random
// places inside, across and outside the target's edges.
TEST(Jbig2Halftone, FastPathEqualsCombine) {
    std::mt19937 rng(99);
    struct Size {
        std::uint32_t w, h;
    };
    for (const Size s :
         {Size{32, 32}, Size{33, 33}, Size{32, 33}, Size{33, 32}, Size{1, 1}, Size{7, 19}, Size{31, 32}}) {
        std::vector<Pixels> patterns;
        for (int g = 0; g < 5; ++g) {
            Pixels p(s.w, s.h);
            for (auto& v : p.p) v = static_cast<std::uint8_t>(rng() % 2);
            patterns.push_back(std::move(p));
        }
        const auto d = dictionary_of(patterns);
        ASSERT_EQ(d.patterns.size(), 5u);
        EXPECT_EQ(d.has_shifted_rows(), s.w <= 32 && s.h <= 32);
        for (int op = 0; op <= 4; ++op) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " op " + std::to_string(op));
            auto a = Bitmap::create(97 + rng() % 70, 60 + rng() % 40, nullptr);
            for (auto& w : a->words()) w = static_cast<std::uint32_t>(rng());
            auto b = Bitmap::create(a->width(), a->height(), nullptr);
            b->words() = a->words();
            for (int k = 0; k < 400; ++k) {
                const auto v = static_cast<std::uint32_t>(rng() % 5);
                const auto x = static_cast<std::int32_t>(rng() % (a->width() + 70)) - 35;
                const auto y = static_cast<std::int32_t>(rng() % (a->height() + 70)) - 35;
                const auto c = static_cast<CombinationOperator>(op);
                folivane_jbig2::decode::halftone::draw_pattern(*a, d, v, x, y, c);
                folivane_jbig2::decode::halftone::draw_pattern(*b, d, v, x, y, c, true);
            }
            ASSERT_TRUE(a->words() == b->words());
        }
    }
}

TEST(Jbig2Halftone, EdgeCases) {
    using folivane_jbig2::decode::halftone::parse;
    // HGW and HGH 65535 pass the header, 65536 fails even for a small
    // region.
    for (std::uint32_t side : {65535u, 65536u})
        for (bool width : {true, false}) {
            auto d = region_info(10, 10, 0, 0, 0);
            d.push_back(0);
            for (auto b : u32(width ? side : 1)) d.push_back(b);
            for (auto b : u32(width ? 1 : side)) d.push_back(b);
            d.insert(d.end(), 12, 0);
            folivane_jbig2::Reader reader(d);
            auto h = parse(reader);
            if (side == 65535) {
                ASSERT_TRUE(h);
                EXPECT_EQ(width ? h->grid_width : h->grid_height, 65535u);
            } else {
                ASSERT_FALSE(h);
                EXPECT_EQ(h.error(), DecodeError(OverflowError::GridTooLarge));
            }
        }
    {  // HCOMBOP 5, and data ending inside the header
        auto d = region_info(10, 10, 0, 0, 0);
        d.push_back(5 << 4);
        d.insert(d.end(), 20, 0);
        folivane_jbig2::Reader reader(d);
        EXPECT_EQ(parse(reader).error(), DecodeError(RegionError::InvalidFlags));
        auto shorter = region_info(10, 10, 0, 0, 0);
        shorter.insert(shorter.end(), 20, 0);
        folivane_jbig2::Reader r2(shorter);
        EXPECT_EQ(parse(r2).error(), DecodeError::unexpected_eof());
    }
    // A one-pattern dictionary: HBPP 1, every value must be 0.
    const auto one = dither_patterns(4, 4, 1);
    const auto d = dictionary_of(one);
    ASSERT_EQ(d.patterns.size(), 1u);
    auto page_with = [&](std::vector<std::uint32_t> values, std::vector<std::uint32_t> referred) {
        HalftoneOptions o;
        o.grid_width = 3;
        o.grid_height = 2;
        o.rx = 4 * 256;
        auto patterns = dither_patterns(4, 4, 2);  // codes values 0 and 1 in one plane
        return write_segments(
            {{0, 48, {}, 1, false, page_information(16, 8, 0)},
             {1, 16, {}, 1, false, pattern_dictionary_data(one, false, 0)},
             {2, 38, {}, 1, false, generic_region_data(Pixels(4, 4), 0, 0, 0, 0, false, nominal_at(0), false)},
             {3, 22, referred, 1, false, halftone_region_data(16, 8, 0, 0, 0, values, patterns, o)},
             {4, 49, {}, 1, false, {}}});
    };
    auto error = [](const std::vector<std::uint8_t>& stream) -> std::optional<DecodeError> {
        auto image = folivane_jbig2::Image::new_embedded(stream, std::nullopt);
        auto page = image->decode_page();
        if (page) return std::nullopt;
        return page.error();
    };
    EXPECT_EQ(error(page_with({0, 0, 0, 0, 0, 0}, {1})), std::nullopt);
    EXPECT_EQ(error(page_with({0, 0, 1, 0, 0, 0}, {1})), DecodeError(RegionError::PatternIndexOutOfRange));
    EXPECT_EQ(error(page_with({0, 0, 0, 0, 0, 0}, {2})), DecodeError(SegmentError::MissingPatternDictionary));
    EXPECT_EQ(error(page_with({0, 0, 0, 0, 0, 0}, {})), DecodeError(SegmentError::MissingPatternDictionary));
    // Pattern dictionary limits: a collective width of 65535 passes,
    // 65536 and GRAYMAX 0xFFFFFFFF fail.
    for (auto [w, graymax, ok] :
         {std::tuple{1u, 65534u, true}, std::tuple{1u, 65535u, false}, std::tuple{255u, 256u, true},
          std::tuple{255u, 257u, false}, std::tuple{1u, 0xFFFFFFFFu, false}}) {
        std::vector<std::uint8_t> data = {1, static_cast<std::uint8_t>(w), 1};
        for (auto b : u32(graymax)) data.push_back(b);
        folivane_jbig2::Reader reader(data);
        auto h = folivane_jbig2::decode::pattern::parse(reader);
        ASSERT_TRUE(h);
        folivane_jbig2::ContextBuffer buffer;
        auto dict = folivane_jbig2::decode::pattern::decode(*h, buffer, nullptr);
        if (ok) {
            // Empty MMR data leaves the collective bitmap white.
            ASSERT_TRUE(dict);
            EXPECT_EQ(dict->patterns.size(), std::uint64_t{graymax} + 1);
            EXPECT_EQ(dict->has_shifted_rows(), w <= 32);
        } else {
            EXPECT_EQ(dict.error(), DecodeError(OverflowError::ImageTooLarge));
        }
    }
    for (std::vector<std::uint8_t> data :
         {std::vector<std::uint8_t>{0, 0, 4, 0, 0, 0, 1}, {0, 4, 0, 0, 0, 0, 1}, {0, 4, 4, 0, 0, 0}}) {
        folivane_jbig2::Reader reader(data);
        EXPECT_EQ(folivane_jbig2::decode::pattern::parse(reader).error(), DecodeError::unexpected_eof());
    }
}

// MMR planes: each starts at the byte after the one holding the previous
// plane's EOFB.
TEST(Jbig2Halftone, MmrPlanesStartAfterThePreviousPlane) {
    const Pixels a = [] {
        Pixels p(23, 5);
        for (std::uint32_t i = 0; i < 23 * 5; i += 3) p.p[i] = 1;
        return p;
    }();
    const Pixels b = [] {
        Pixels p(23, 5);
        for (std::uint32_t i = 0; i < 23 * 5; i += 7) p.p[i] = 1;
        return p;
    }();
    {
        std::vector<std::uint8_t> data = encode_mmr(a, true);
        const auto second = encode_mmr(b, true);
        data.insert(data.end(), second.begin(), second.end());
        folivane_jbig2::gray_scale::GrayScaleParameters p;
        p.bits_per_value = 2;
        p.width = 23;
        p.height = 5;
        p.mmr = true;
        auto image = folivane_jbig2::gray_scale::decode_mmr(data, p, nullptr);
        ASSERT_TRUE(image);
        for (std::uint32_t i = 0; i < 23 * 5; ++i) {
            // Plane 1 is a, plane 0 is b XOR a (Gray code).
            const unsigned hi = a.p[i], lo = b.p[i] ^ hi;
            EXPECT_EQ(image->values[i], hi << 1 | lo) << i;
        }
    }
}

}  // namespace

}  // namespace halftone_test
