/*
 * Tests code-block decoding by comparing the fast route with the generic passes, and by checking
 * known results for bypass segments, preparation limits and the reconstruction of values. The
 * helper decode runs prepare, decode_inner and store_coefficients on one context in that order,
 * and returns both the coefficient words and the floats. The other tests call those steps directly
 * and look into the context's coefficients and states between them.
 */
#include <gtest/gtest.h>

#include <random>

#include "folivane_jpeg2000/j2c/bitplane.hpp"

namespace bitplane_test {

namespace {

namespace j2k = folivane_jpeg2000;
using namespace j2k::j2c;
using bitplane::BitPlaneContext;
using bitplane::CodeBlockStyle;
using bitplane::PassRoute;
using bitplane::SegmentBuffers;
using build::SubBandType;

// The block starts at the origin, so x1 and y1 are its width and height, and it belongs to a
// single layer.
build::CodeBlock block(std::uint32_t w, std::uint32_t h, std::uint8_t passes, std::uint8_t missing = 0) {
    build::CodeBlock cb;
    cb.x1 = w;
    cb.y1 = h;
    cb.layers_start = 0;
    cb.layers_end = 1;
    cb.number_of_coding_passes = passes;
    cb.missing_bit_planes = missing;
    return cb;
}

struct Decoded {
    std::vector<std::uint32_t> coefficients;
    // The reconstructed values with a step of 1 and the half-step rounding,
    // which shows the bit-plane of every sample's last decision.
    std::vector<float> values;
};

// All the data forms one piece in segment 0 that carries every coding pass, which is what the
// single-segment route needs. Strict mode is off, so surplus passes would not be refused.
Decoded decode(const build::CodeBlock& cb, SubBandType type, std::uint8_t mb, const CodeBlockStyle& style,
               std::span<const std::uint8_t> data, PassRoute route) {
    BitPlaneContext ctx;
    SegmentBuffers buffers;
    EXPECT_TRUE(ctx.prepare(cb, type, mb, style, false));
    const build::Layer layer{0, 1};
    const segment::Piece piece{data, static_cast<std::uint32_t>(data.size()), 0, cb.number_of_coding_passes};
    bitplane::decode_inner(cb, std::span(&layer, 1), std::span(&piece, 1), ctx, buffers, route);
    Decoded out{ctx.coefficients, {}};
    build::SubBand band;
    band.x1 = cb.x1;
    band.y1 = cb.y1;
    out.values.assign(std::size_t{cb.x1} * cb.y1, 99.0f);
    bitplane::store_coefficients(ctx, cb, band, out.values, 1.0f, false);
    return out;
}

// The single-segment fast path equals the generic passes on random data for
// every sub-band type, every stopping pass and the styles it serves.
TEST(CodeBlockDecoding, FastPathEqualsGenericPasses) {
    std::mt19937 rng(1234);
    std::vector<std::uint8_t> data(600);
    // The default style, the second flag alone, the fifth alone, and both together.
    const CodeBlockStyle styles[] = {
        {}, {false, true, false, false, false}, {false, false, false, false, true}, {false, true, false, false, true}};
    // Heights that are not a multiple of 4 end in a partial stripe.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{16, 16}, {7, 8},  {1, 4}, {33, 12}, {64, 4}, {5, 1},
                                                             {9, 2},   {16, 3}, {7, 5}, {13, 7},  {20, 10}};
    int compared = 0;
    // Passes go from 1 to 10 one by one, then 14, 18 and 22, the last being the limit of 3 * 8 - 2
    // for 8 bit-planes. That makes 11 sizes * 4 types * 4 styles * 13 pass counts = 2288
    // comparisons.
    for (auto [w, h] : sizes)
        for (unsigned type = 0; type < 4; ++type)
            for (const auto& style : styles)
                for (std::uint8_t passes = 1; passes <= 22; passes += (passes < 10 ? 1 : 4)) {
                    // New data for each combination. Both routes must read the same bytes, so it
                    // is drawn before either runs.
                    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
                    const auto cb = block(w, h, passes);
                    const auto t = static_cast<SubBandType>(type);
                    const auto fast = decode(cb, t, 8, style, data, PassRoute::Auto);
                    const auto generic = decode(cb, t, 8, style, data, PassRoute::Generic);
                    ASSERT_EQ(fast.coefficients, generic.coefficients)
                        << w << "x" << h << " type " << type << " passes " << int(passes);
                    ASSERT_EQ(fast.values, generic.values)
                        << w << "x" << h << " type " << type << " passes " << int(passes);
                    ++compared;
                }
    // Fails if a change to the loops above quietly leaves most combinations out.
    EXPECT_GT(compared, 500);
}

// Random data decodes to something: a guard against the comparison above
// passing on all-zero blocks.
TEST(CodeBlockDecoding, RandomDataMakesSamplesSignificant) {
    std::vector<std::uint8_t> data(200, 0x5A);
    const auto out = decode(block(16, 16, 10), SubBandType::LowLow, 8, {}, data, PassRoute::Auto);
    int nonzero = 0;
    for (auto c : out.coefficients) nonzero += c != 0;
    EXPECT_GT(nonzero, 16);
}

TEST(CodeBlockDecoding, RawSegmentOfNoBytesDecodesOnes) {
    // Bypass: passes 10 and 11 form a raw segment; with no bytes every read
    // is a 1, so every sample it codes becomes significant and negative.
    CodeBlockStyle style;
    style.selective_arithmetic_coding_bypass = true;
    std::vector<std::uint8_t> first(60);
    std::mt19937 rng(7);
    // Bytes of at most 0x7F hold no 0xFF, so the first segment has neither a marker nor a stuffed
    // bit.
    for (auto& b : first) b = static_cast<std::uint8_t>(rng() & 0x7F);
    // With 10 passes the layer covers only the first piece, and the second, of 0 passes, lies
    // outside its range. With 12 the second piece carries the remaining 2. The assertion in here
    // leaves only the lambda, not the test.
    auto run = [&](std::uint8_t passes, BitPlaneContext& ctx) {
        const build::CodeBlock cb = block(8, 8, passes);
        SegmentBuffers buffers;
        ASSERT_TRUE(ctx.prepare(cb, SubBandType::LowLow, 8, style, false));
        const build::Layer layer{0, passes > 10 ? 2u : 1u};
        const segment::Piece pieces[] = {{first, 60, 0, 10}, {{}, 0, 1, static_cast<std::uint8_t>(passes - 10)}};
        bitplane::decode_inner(cb, std::span(&layer, 1), pieces, ctx, buffers);
        // One entry more than there are segments: 2 for one, 3 for two.
        EXPECT_EQ(buffers.starts.size(), passes > 10 ? 3u : 2u);
    };
    // Both runs share the first ten passes, so any difference between them is the work of the raw
    // segment.
    BitPlaneContext before, after;
    run(10, before);
    run(12, after);
    int fresh = 0;
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            const auto i = before.index(x, y);
            if ((after.states[i] & bitplane::SIGNIFICANT) && !(before.states[i] & bitplane::SIGNIFICANT)) {
                ++fresh;
                // The first pass codes plane 7 and each further plane takes three, so passes 8 to
                // 10 finish plane 4 and the raw ones work on plane 3. A sample new in them has
                // just that bit and the sign.
                EXPECT_EQ(after.coefficients[i], 0x80000000u | (1u << 3)) << x << "," << y;
            }
        }
    EXPECT_GT(fresh, 0);
}

TEST(CodeBlockDecoding, PreparationLimits) {
    BitPlaneContext ctx;
    using folivane_jpeg2000::error::DecodingError;
    // More missing bit-planes than the band has: strict refuses, lenient decodes nothing.
    EXPECT_EQ(ctx.prepare(block(4, 4, 1, 9), SubBandType::LowLow, 8, {}, true).error(),
              DecodingError::InvalidBitPlaneCount);
    // 8 planes less 9 missing stops at 0 and does not wrap round.
    ASSERT_TRUE(ctx.prepare(block(4, 4, 1, 9), SubBandType::LowLow, 8, {}, false));
    EXPECT_EQ(ctx.nbp, 0);
    EXPECT_EQ(ctx.max_passes, 0);
    // More passes than 3 * nbp - 2.
    EXPECT_EQ(ctx.prepare(block(4, 4, 5, 7), SubBandType::LowLow, 8, {}, true).error(),
              DecodingError::TooManyCodingPasses);
    // 8 planes less 7 missing leave 1, which allows 3 * 1 - 2 = 1 pass; lenient mode cuts the 5
    // asked for down to that.
    ASSERT_TRUE(ctx.prepare(block(4, 4, 5, 7), SubBandType::LowLow, 8, {}, false));
    EXPECT_EQ(ctx.max_passes, 1);
    // 32 coded bit-planes would put a magnitude bit on the sign bit.
    EXPECT_EQ(ctx.prepare(block(4, 4, 1, 0), SubBandType::LowLow, 32, {}, false).error(),
              DecodingError::TooManyBitPlanes);
    // One missing plane brings 32 down to 31, which passes even in strict mode, while 32 is
    // refused in lenient mode as well.
    EXPECT_TRUE(ctx.prepare(block(4, 4, 1, 1), SubBandType::LowLow, 32, {}, true));
}

// Words are sign and magnitude, and k is the bit-plane of the last decision. Half of that plane's
// step is added to a magnitude that is not zero: 4 with k 2 becomes 4 + 2 = 6. At k 0 only the
// irreversible path adds its 0.5, as a reversible value is then exact.
TEST(CodeBlockDecoding, StoreCoefficientsReconstruction) {
    struct Case {
        std::uint32_t word;
        std::uint8_t k;
        bool reversible;
        std::uint8_t roi;
        float expected;
    };
    const Case cases[] = {
        {5, 0, false, 0, 5.5f},
        {5, 0, true, 0, 5.0f},
        {4, 2, true, 0, 6.0f},
        {0x80000004u, 2, true, 0, -6.0f},
        {0, 3, false, 0, 0.0f},
        {0x80000000u, 0, false, 0, 0.0f},
        // Max-shift 4: 5 << 4 is the region's 5; 7 is background and kept.
        {5u << 4, 0, true, 4, 5.0f},
        {7, 0, true, 4, 7.0f},
        {(5u << 4) | 0x80000000u, 4, false, 4, -5.5f},
    };
    for (const auto& c : cases) {
        BitPlaneContext ctx;
        // No passes: prepare only sizes the context, and the test then puts in the word and the
        // state itself.
        ASSERT_TRUE(ctx.prepare(block(1, 1, 0), SubBandType::LowLow, 8, {}, false));
        ctx.coefficients[ctx.index(0, 0)] = c.word;
        ctx.states[ctx.index(0, 0)] = c.k;
        build::SubBand band;
        band.x1 = band.y1 = 1;
        // No case expects 99, so an output left unwritten fails.
        float out = 99.0f;
        bitplane::store_coefficients(ctx, block(1, 1, 0), band, std::span(&out, 1), 1.0f, c.reversible, c.roi);
        EXPECT_EQ(out, c.expected) << std::hex << c.word << " k " << int(c.k);
    }
}

}  // namespace

}  // namespace bitplane_test
