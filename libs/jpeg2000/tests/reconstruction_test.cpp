#include <gtest/gtest.h>

#include <cmath>

#include "decoding_fixture.hpp"
#include "folivane_jpeg2000/j2c/idwt.hpp"
#include "folivane_jpeg2000/j2c/mct.hpp"

namespace reconstruction_test {

namespace {

using namespace jpx_fixture;
using j2k::error::DecodingError;
using j2k::error::TileError;
using j2k::error::ValidationError;
using j2k::j2c::build::SubBandType;
using j2k::j2c::codestream::ComponentInfo;
using j2k::j2c::codestream::QuantizationStyle;
using j2k::j2c::codestream::WaveletTransform;
using j2k::j2c::decode::band_quantization;

ComponentInfo info(QuantizationStyle style, unsigned guard, std::vector<std::pair<unsigned, unsigned>> steps,
                   unsigned nl = 5, unsigned precision = 8) {
    ComponentInfo i;
    i.quantization_info.quantization_style = style;
    i.quantization_info.guard_bits = static_cast<std::uint8_t>(guard);
    for (auto [m, e] : steps)
        i.quantization_info.step_sizes.push_back({static_cast<std::uint16_t>(m), static_cast<std::uint16_t>(e)});
    i.coding_style.parameters.num_decomposition_levels = static_cast<std::uint8_t>(nl);
    i.size_info.precision = static_cast<std::uint8_t>(precision);
    return i;
}

TEST(Quantization, BitPlanesAndStepSizes) {
    // Derived: NL = 5 with e0 = 4 is refused; e0 = 8 gives 8 at resolution 1, 4 at resolution 5.
    EXPECT_EQ(band_quantization(info(QuantizationStyle::ScalarDerived, 2, {{0, 4}}), 1, SubBandType::HighHigh).error(),
              ValidationError::InvalidDerivedExponent);
    const auto derived = info(QuantizationStyle::ScalarDerived, 2, {{1024, 8}});
    EXPECT_EQ(band_quantization(derived, 1, SubBandType::HighHigh)->bit_planes, 2 + 8 - 1);
    EXPECT_EQ(band_quantization(derived, 5, SubBandType::HighHigh)->bit_planes, 2 + 4 - 1);
    // (1 + 1024/2048) * 2^(8 + 2 - 4)
    EXPECT_EQ(band_quantization(derived, 5, SubBandType::HighHigh)->step, 1.5f * 64.0f);
    // Guard bits 2 with exponent 31 is Mb = 32; guard bits 3 is one too many; 0 + 0 has no bit-plane.
    EXPECT_EQ(
        band_quantization(info(QuantizationStyle::NoQuantization, 2, {{0, 31}}, 0), 0, SubBandType::LowLow)->bit_planes,
        32);
    EXPECT_EQ(
        band_quantization(info(QuantizationStyle::NoQuantization, 3, {{0, 31}}, 0), 0, SubBandType::LowLow).error(),
        DecodingError::TooManyBitPlanes);
    EXPECT_EQ(
        band_quantization(info(QuantizationStyle::NoQuantization, 0, {{0, 0}}, 0), 0, SubBandType::LowLow).error(),
        DecodingError::InvalidBitPlaneCount);
    // A missing step size.
    EXPECT_EQ(
        band_quantization(info(QuantizationStyle::ScalarExpounded, 2, {{0, 8}}, 1), 1, SubBandType::LowHigh).error(),
        ValidationError::MissingBandStepSize);
    // Exponents far outside -31..31 give zeros or infinities, never undefined behaviour.
    const auto tiny =
        band_quantization(info(QuantizationStyle::ScalarExpounded, 1, {{0, 31}}, 0, 1), 0, SubBandType::LowLow);
    EXPECT_EQ(tiny->step, std::ldexp(1.0f, 1 - 31));
    const auto huge =
        band_quantization(info(QuantizationStyle::ScalarExpounded, 1, {{0, 0}}, 0, 200), 0, SubBandType::LowLow);
    EXPECT_TRUE(std::isinf(huge->step));
}

TEST(Wavelet, RowEdgesAndShortRows) {
    for (auto t : {WaveletTransform::Reversible53, WaveletTransform::Irreversible97}) {
        float one = 6.0f;
        j2k::j2c::idwt::filter_row(std::span(&one, 1), 4, t);
        EXPECT_EQ(one, 6.0f);
        j2k::j2c::idwt::filter_row(std::span(&one, 1), 5, t);
        EXPECT_EQ(one, 3.0f);
    }
    // 5-3 on (L, H) = (10, 4): each sample's two neighbours are the other one.
    float two[] = {10.0f, 4.0f};
    j2k::j2c::idwt::filter_row(two, 0, WaveletTransform::Reversible53);
    EXPECT_EQ(two[0], 10.0f - std::floor((4.0f + 4.0f + 2.0f) / 4.0f));
    EXPECT_EQ(two[1], 4.0f + std::floor((two[0] + two[0]) / 2.0f));
    // An odd start puts the high-pass sample first; floor of negative quarters goes down.
    float odd[] = {-1.0f, 0.0f, 1.0f};
    j2k::j2c::idwt::filter_row(odd, 1, WaveletTransform::Reversible53);
    EXPECT_EQ(odd[1], 0.0f - std::floor((-1.0f + 1.0f + 2.0f) / 4.0f));
    EXPECT_EQ(odd[0], -1.0f + std::floor((odd[1] + odd[1]) / 2.0f));
}

TEST(ComponentTransform, ReversibleAndIrreversibleVectors) {
    std::vector<float> y0 = {10, 5, 0, 0}, y1 = {3, 0, 0, 0}, y2 = {-4, 0, 0, 1};
    j2k::j2c::mct::apply_inner(y0, y1, y2, WaveletTransform::Reversible53);
    EXPECT_EQ((std::vector<float>{y0[0], y1[0], y2[0]}), (std::vector<float>{7, 11, 14}));
    EXPECT_EQ((std::vector<float>{y0[1], y1[1], y2[1]}), (std::vector<float>{5, 5, 5}));
    std::vector<float> a = {100, 0}, b = {0, 0}, c = {0, 1};
    j2k::j2c::mct::apply_inner(a, b, c, WaveletTransform::Irreversible97);
    EXPECT_EQ((std::vector<float>{a[0], b[0], c[0]}), (std::vector<float>{100, 100, 100}));
    EXPECT_FLOAT_EQ(a[1], 1.402f);
    EXPECT_FLOAT_EQ(b[1], -0.71414f);
    EXPECT_FLOAT_EQ(c[1], 0.0f);
}

std::expected<void, j2k::DecodeError> decode(Decodable& d) {
    j2k::j2c::ByteBudget budget(d.image.options.byte_budget);
    return j2k::j2c::decode::decode(d.image.codestream, d.image.header, d.ctx, budget);
}

// Two tiles side by side, only the first has a tile-part (one empty packet):
// nothing decoded anywhere, so every sample is the middle grey.
TEST(TileDecoding, TilesWithoutDataAreMiddleGrey) {
    Geometry g;
    g.xsiz = 32;
    g.xtsiz = 16;
    g.components[0].ssiz = 11;  // 12 bits
    auto d = parse_tiles(main_header(g, 0).append(tile_part(0, {}, {0x00})).append(eoc()));
    ASSERT_TRUE(d);
    ASSERT_TRUE(decode(*d));
    ASSERT_EQ(d->ctx.components.size(), 1u);
    const auto& plane = d->ctx.components[0];
    EXPECT_EQ(plane.pixel_count, 32u * 16u);
    EXPECT_EQ(plane.samples.size(), 8 * (32u * 16u / 8 + 1));
    EXPECT_EQ(plane.bit_depth, 12);
    for (float v : plane.samples) ASSERT_EQ(v, 2048.0f);
}

// What follows the last packet, or a packet cut short, fails strict mode only.
TEST(TileDecoding, StrictAndLenientPacketFailures) {
    struct Case {
        std::vector<std::uint8_t> data;
        bool lenient_ok, strict_ok;
    };
    const Case cases[] = {
        {{0x00}, true, true},         // one empty packet: the tile's only packet
        {{0x00, 0x00}, true, false},  // a byte after the last packet
        {{0xC0}, true, false},        // a packet whose header runs out (zero bit-plane tree)
        {{}, true, true},             // no packet at all
    };
    for (const auto& c : cases)
        for (bool strict : {false, true}) {
            j2k::j2c::DecodeOptions o;
            o.strict = strict;
            auto d = parse_tiles(main_header({}, 0).append(tile_part(0, {}, c.data)).append(eoc()), o);
            ASSERT_TRUE(d);
            auto r = decode(*d);
            EXPECT_EQ(r.has_value(), strict ? c.strict_ok : c.lenient_ok)
                << testing::PrintToString(c.data) << (strict ? " strict" : " lenient");
            if (!r) {
                EXPECT_EQ(r.error(), j2k::DecodeError(TileError::InvalidTilePart));
            }
        }
}

TEST(TileDecoding, PlanesAreChargedToTheBudget) {
    Geometry g;
    g.xsiz = g.ysiz = g.xtsiz = g.ytsiz = 4000;
    j2k::j2c::DecodeOptions o;
    o.byte_budget = 8u << 20;
    auto d = parse_tiles(main_header(g, 0).append(tile_part(0, {}, {0x00})).append(eoc()), o);
    ASSERT_TRUE(d);
    EXPECT_EQ(decode(*d).error(), j2k::DecodeError(ValidationError::ImageTooLarge));
}

}  // namespace

}  // namespace reconstruction_test
