// Globals decoded once and shared by several images give every image the
// page it gets with the globals decoded along with it, and fail (for want of
// memory) exactly where that decode fails; globals that are not plain
// dictionaries and tables, or whose numbers interleave with the image's, are
// not shared.
#include <gtest/gtest.h>

#include "encoder/halftone_encoder.hpp"
#include "encoder/symbol_encoder.hpp"
#include "helpers.hpp"

namespace shared_globals_test {

namespace {

using namespace jbig2_test;
using folivane_jbig2::Image;
using folivane_jbig2::SharedGlobals;

Pixels mark(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    Pixels p(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            if (x == 0 || y + 1 == h || (x * 7 + y * 3 + seed) % 5 == 0) p.set(x, y, 1);
    return p;
}

struct Book {
    std::string name;
    std::vector<std::uint8_t> globals;
    std::vector<std::vector<std::uint8_t>> pages;
};

constexpr std::uint32_t W = 120, H = 60;

// Two pages of text over one dictionary in the globals (segment 1, after a
// code table when `huffman`); the pages number their segments from 2.
Book text_book(bool huffman) {
    std::vector<Pixels> symbols;
    for (std::uint32_t i = 0; i < 9; ++i) symbols.push_back(mark(3 + i % 5, 4 + i % 3, i));
    DictionaryOptions d;
    d.huffman = huffman;
    const CodeTable dh{false, 3, 3, 1, 40, {{2, 3}, {1, 4}, {3, 4}}, 4, 4, 0};
    if (huffman) d.dh = 3, d.custom = {dh};
    const EncodedDictionary dict = encode_dictionary(symbols, d);
    std::vector<Pixels> exported;
    for (auto k : dict.exported) exported.push_back(symbols[k]);
    Book b;
    b.name = huffman ? "Huffman dictionary with a code table" : "arithmetic dictionary";
    std::vector<SegmentOut> globals;
    if (huffman) globals.push_back({0, 53, {}, 0, false, dh.segment_data()});
    globals.push_back(
        {1, 0, huffman ? std::vector<std::uint32_t>{0} : std::vector<std::uint32_t>{}, 0, false, dict.data});
    b.globals = write_segments(globals);
    TextOptions t;
    t.huffman = huffman;
    for (std::uint32_t page = 0; page < 2; ++page) {
        std::vector<Instance> instances;
        for (std::uint32_t k = 0; k < 12; ++k)
            instances.push_back({(k + page * 4) % 9,
                                 static_cast<std::int32_t>(4 + 9 * k),
                                 static_cast<std::int32_t>(5 + 20 * page + k % 3),
                                 {},
                                 0,
                                 0});
        b.pages.push_back(
            write_segments({{2, 48, {}, 1, false, page_information(W, H, 0)},
                            {3, 6, {1}, 1, false, text_region_data(W, H, 0, 0, 0, exported, instances, t)}}));
    }
    return b;
}

// A halftone page over a pattern dictionary in the globals.
Book halftone_book() {
    const auto patterns = dither_patterns(4, 4, 17);
    HalftoneOptions o;
    o.rx = 256 * 4;
    o.grid_width = W / 4;
    o.grid_height = H / 4;
    std::vector<std::uint32_t> values;
    for (std::uint32_t i = 0; i < o.grid_width * o.grid_height; ++i) values.push_back((i * 5) % 17);
    Book b;
    b.name = "pattern dictionary";
    b.globals = write_segments({{0, 16, {}, 0, false, pattern_dictionary_data(patterns, false, 0)}});
    b.pages.push_back(
        write_segments({{1, 48, {}, 1, false, page_information(W, H, 0)},
                        {2, 22, {0}, 1, false, halftone_region_data(W, H, 0, 0, 0, values, patterns, o)}}));
    return b;
}

// Whether the page decodes within `budget` with its globals decoded along
// with it (the reference), or with globals decoded for it alone.
bool merged_fits(const Book& b, std::size_t page, std::uint64_t budget) {
    auto image = Image::new_embedded(b.pages[page], std::span<const std::uint8_t>(b.globals));
    return image && image->decode_page(budget).has_value();
}

bool shared_fits(const Book& b, std::size_t page, std::uint64_t budget) {
    auto image = Image::new_embedded(b.pages[page], std::nullopt);
    if (!image) return false;
    auto globals = SharedGlobals::decode(b.globals, image->room_for_globals(budget));
    return globals && image->decode_page(budget, *globals).has_value();
}

TEST(Jbig2SharedGlobals, SamePagesAndSameBudgetOutcomes) {
    for (const Book& b : {text_book(false), text_book(true), halftone_book()}) {
        SCOPED_TRACE(b.name);
        const SharedGlobals::Layout layout = SharedGlobals::layout(b.globals);
        EXPECT_TRUE(layout.shareable);
        ASSERT_TRUE(layout.last_segment_number.has_value());
        auto globals = SharedGlobals::decode(b.globals, folivane_jbig2::DEFAULT_BUDGET);
        ASSERT_TRUE(globals.has_value());
        for (std::size_t page = 0; page < b.pages.size(); ++page) {
            auto merged = Image::new_embedded(b.pages[page], std::span<const std::uint8_t>(b.globals));
            auto alone = Image::new_embedded(b.pages[page], std::nullopt);
            ASSERT_TRUE(merged && alone);
            EXPECT_TRUE(alone->follows(layout.last_segment_number));
            auto want = merged->decode_page();
            auto got = alone->decode_page(folivane_jbig2::DEFAULT_BUDGET, *globals);
            ASSERT_TRUE(want && got);
            EXPECT_TRUE(from_page(*want) == from_page(*got)) << "page " << page;
            // Without its globals the page does not come out the same.
            auto bare = alone->decode_page();
            EXPECT_FALSE(bare && from_page(*bare) == from_page(*want));

            // The smallest budget the reference decode fits in; around it,
            // and far below, the shared decode fits exactly when it does,
            // both with globals decoded for that budget and with the ones
            // decoded once at the largest.
            std::uint64_t lo = 0, hi = folivane_jbig2::DEFAULT_BUDGET;
            while (lo + 1 < hi) {
                const std::uint64_t mid = lo + (hi - lo) / 2;
                (merged_fits(b, page, mid) ? hi : lo) = mid;
            }
            for (std::uint64_t budget : {hi / 4, hi - 64, hi - 1, hi, hi + 1, hi + 4096}) {
                SCOPED_TRACE(budget);
                const bool fits = merged_fits(b, page, budget);
                EXPECT_EQ(fits, budget >= hi);
                EXPECT_EQ(shared_fits(b, page, budget), fits);
                EXPECT_EQ(alone->decode_page(budget, *globals).has_value(), fits);
            }
        }
    }
}

TEST(Jbig2SharedGlobals, GlobalsThatAreNotShared) {
    const Book b = text_book(false);
    // A region or a page information among the globals: each image decodes
    // them with its own segments.
    auto with = [&](SegmentOut extra) {
        std::vector<std::uint8_t> g = b.globals;
        const auto more = write_segments({extra});
        g.insert(g.end(), more.begin(), more.end());
        return g;
    };
    EXPECT_FALSE(SharedGlobals::layout(with({7, 48, {}, 0, false, page_information(W, H, 0)})).shareable);
    auto generic = region_info(8, 8, 0, 0, 0);
    generic.push_back(1);  // MMR, nothing coded
    EXPECT_FALSE(SharedGlobals::layout(with({7, 38, {}, 0, false, generic})).shareable);
    // Unreadable globals are not shared either (every image fails alike).
    std::vector<std::uint8_t> cut(b.globals.begin(), b.globals.begin() + 5);
    EXPECT_FALSE(SharedGlobals::layout(cut).shareable);
    // Empty globals are, and have no segment number.
    const auto empty = SharedGlobals::layout({});
    EXPECT_TRUE(empty.shareable);
    EXPECT_FALSE(empty.last_segment_number.has_value());

    // A page whose numbers start at or below the globals' last: its
    // segments interleave with theirs, and the shared decode refuses it
    // rather than draw it in another order.
    const auto page = write_segments({{1, 48, {}, 1, false, page_information(W, H, 0)}});
    auto image = Image::new_embedded(page, std::nullopt);
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->follows(SharedGlobals::layout(b.globals).last_segment_number));
    auto globals = SharedGlobals::decode(b.globals, folivane_jbig2::DEFAULT_BUDGET);
    ASSERT_TRUE(globals);
    EXPECT_FALSE(image->decode_page(folivane_jbig2::DEFAULT_BUDGET, *globals).has_value());
}

}  // namespace

}  // namespace shared_globals_test
