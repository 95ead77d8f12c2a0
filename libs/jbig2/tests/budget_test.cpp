// Hostile streams: a few bytes that ask for gray-scale images, pattern
// rows, symbols or intermediate regions far beyond the memory budget fail
// with ImageTooLarge, and the budget shows nothing was taken past its limit.
// With JBIG2_BUDGET_DIR set, the full-size streams (for the default budget
// of 1 GiB) are written there for the peak-memory check of
// bench/compare/jbig2.sh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "encoder/halftone_encoder.hpp"
#include "encoder/symbol_encoder.hpp"
#include "folivane_jbig2/decode/halftone.hpp"
#include "helpers.hpp"

namespace budget_test {

namespace {

using namespace jbig2_test;
using folivane_jbig2::DecodeError;
using folivane_jbig2::OverflowError;

struct Outcome {
    std::optional<DecodeError> error;
    std::uint64_t peak = 0;
};

Outcome decode(const std::vector<std::uint8_t>& stream, std::uint64_t budget) {
    auto image = folivane_jbig2::Image::new_embedded(stream, std::nullopt);
    EXPECT_TRUE(image);
    folivane_jbig2::DecoderContext context(budget);
    auto r = folivane_jbig2::decode_segments(image->segments(), image->stripe_height(), context);
    return {r ? std::nullopt : std::optional<DecodeError>(r.error()), context.budget.peak()};
}

template <class Make>
void keep(const char* name, Make make) {
    const char* dir = std::getenv("JBIG2_BUDGET_DIR");
    if (!dir) return;
    const std::vector<std::uint8_t> stream = make();
    std::ofstream(std::string(dir) + "/" + name + ".jb2", std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
}

std::vector<std::uint8_t> page(std::vector<SegmentOut> segments) {
    segments.insert(segments.begin(), {0, 48, {}, 1, false, page_information(64, 64, 0)});
    segments.push_back({static_cast<std::uint32_t>(segments.size() + 100), 49, {}, 1, false, {}});
    return write_segments(segments);
}

// A halftone header asking for a 65535 x 65535 grid (16 GiB of gray
// values, 512 MiB per plane and for the skip bitmap) over a 64 x 64 region.
std::vector<std::uint8_t> huge_grid(bool mmr, bool skip) {
    auto d = region_info(64, 64, 0, 0, 0);
    d.push_back(static_cast<std::uint8_t>((mmr ? 1 : 0) | (skip ? 8 : 0)));
    for (auto v : {65535u, 65535u, 0u, 0u})
        for (auto b : u32(v)) d.push_back(b);
    d.insert(d.end(), {1, 0, 0, 0});  // HRX 256, HRY 0
    return page({{1, 16, {}, 1, false, pattern_dictionary_data(dither_patterns(1, 1, 2), false, 0)},
                 {2, 22, {1}, 1, false, d}});
}

TEST(Jbig2Budget, HalftoneGridBeyondTheBudget) {
    for (bool mmr : {false, true})
        for (bool skip : {false, true}) {
            const auto stream = huge_grid(mmr, skip);
            EXPECT_LT(stream.size(), 200u);
            const Outcome o = decode(stream, folivane_jbig2::DEFAULT_BUDGET);
            EXPECT_EQ(o.error, DecodeError(OverflowError::ImageTooLarge));
            // Nothing of the grid was taken: the page and the dictionary only.
            EXPECT_LT(o.peak, std::uint64_t{1} << 20);
            if (mmr && skip) keep("budget-halftone-grid", [&] { return stream; });
        }
}

// Within the budget the cell count is still bounded: a 32768 x 32768 grid
// of 4-bit values (4 GiB of values within a 64 GiB budget) is refused
// before anything is decoded.
TEST(Jbig2Budget, HalftoneCellsBounded) {
    auto d = region_info(64, 64, 0, 0, 0);
    d.push_back(0);
    for (auto v : {32768u, 32768u, 0u, 0u})
        for (auto b : u32(v)) d.push_back(b);
    d.insert(d.end(), {1, 0, 0, 0});
    const auto stream = page({{1, 16, {}, 1, false, pattern_dictionary_data(dither_patterns(1, 1, 16), false, 0)},
                              {2, 22, {1}, 1, false, d}});
    const Outcome o = decode(stream, std::uint64_t{64} << 30);
    EXPECT_EQ(o.error, DecodeError(OverflowError::GridTooLarge));
    EXPECT_LT(o.peak, std::uint64_t{1} << 20);
}

// Pattern dictionaries of `count` patterns 1 x 32 (8 KiB of pre-shifted
// rows each), MMR-coded as empty data; the second does not fit.
std::vector<std::uint8_t> pattern_rows(std::uint32_t count) {
    std::vector<std::uint8_t> d = {1, 1, 32};
    for (auto b : u32(count - 1)) d.push_back(b);
    return page({{1, 16, {}, 1, false, d}, {2, 16, {}, 1, false, d}});
}

TEST(Jbig2Budget, PreShiftedPatternRows) {
    const std::uint64_t budget = 48 << 20;
    const Outcome o = decode(pattern_rows(4000), budget);  // 31 MiB each
    EXPECT_EQ(o.error, DecodeError(OverflowError::ImageTooLarge));
    EXPECT_LE(o.peak, budget);
    EXPECT_GT(o.peak, std::uint64_t{31} << 20);
    // 65,535 patterns: 512 MiB each, the most a dictionary can hold (its
    // collective bitmap is at most 65535 wide, so they are 1 pixel wide).
    keep("budget-pattern-rows", [] { return pattern_rows(65535); });
}

#ifdef FOLIVANE_HAVE_LIBTIFF
// A Huffman dictionary of `count` symbols of 65535 x 16 (128 KiB each),
// each an MMR-coded white collective bitmap of a few bytes, all exported:
// the new symbols fit, their exported copies do not.
std::vector<std::uint8_t> wide_symbols(std::uint32_t count) {
    const auto white = encode_mmr(Pixels(65535, 16), true);
    std::vector<std::uint8_t> d = {0x00, 0x05};  // SDHUFF, SDHUFFDH B.5 (which codes HCDH 0)
    for (auto b : u32(count)) d.push_back(b);
    for (auto b : u32(count)) d.push_back(b);
    BitWriter w;
    const EncTable dh = EncTable::standard(5), dw = EncTable::standard(2), size = EncTable::standard(1);
    for (std::uint32_t i = 0; i < count; ++i) {
        dh.put(w, i == 0 ? 16 : 0);
        dw.put(w, 65535);
        dw.put(w, std::nullopt);
        size.put(w, static_cast<std::int64_t>(white.size()));
        w.bytes(white);
    }
    size.put(w, 0);  // export runs: none skipped, all exported
    size.put(w, count);
    const auto bits = w.finish();
    d.insert(d.end(), bits.begin(), bits.end());
    return page({{1, 0, {}, 1, false, d}});
}

TEST(Jbig2Budget, SymbolsExportedTwice) {
    const std::uint64_t budget = 64 << 20;
    // 300 symbols: 37.5 MiB decoded, as much again to export.
    const Outcome o = decode(wide_symbols(300), budget);
    EXPECT_EQ(o.error, DecodeError(OverflowError::ImageTooLarge));
    EXPECT_LE(o.peak, budget);
    EXPECT_GT(o.peak, std::uint64_t{300} << 17);
    // The same 100 symbols fit.
    EXPECT_EQ(decode(wide_symbols(100), budget).error, std::nullopt);
    keep("budget-symbols", [] { return wide_symbols(5000); });
}
#endif

// Intermediate regions are kept until the page ends: full-size ones, one
// per segment (halftone regions with an empty grid, so no data is needed),
// run out of budget.
std::vector<std::uint8_t> intermediate_regions(std::uint32_t side, std::uint32_t count) {
    std::vector<SegmentOut> segs = {{1, 16, {}, 1, false, pattern_dictionary_data(dither_patterns(1, 1, 2), false, 0)}};
    for (std::uint32_t i = 0; i < count; ++i) {
        auto d = region_info(side, side, 0, 0, 0);
        d.push_back(0x80);  // HDEFPIXEL 1: the region's words are written
        d.insert(d.end(), 20, 0);
        segs.push_back({2 + i, 20, {1}, 1, false, d});
    }
    return page(segs);
}

TEST(Jbig2Budget, IntermediateRegions) {
    const std::uint64_t budget = 64 << 20;
    const Outcome o = decode(intermediate_regions(4096, 40), budget);  // 2 MiB each
    EXPECT_EQ(o.error, DecodeError(OverflowError::ImageTooLarge));
    EXPECT_LE(o.peak, budget);
    EXPECT_GT(o.peak, budget - (std::uint64_t{2} << 20));
    keep("budget-intermediate", [] { return intermediate_regions(65535, 3); });
}

}  // namespace

}  // namespace budget_test
