#include <gtest/gtest.h>

#include <random>

#include "folivane_support/log.hpp"
#include "pdf_syntax/filter/lzw_flate.hpp"

namespace predictor_test {

using folivane_support::log::ScopedCapture;
using pdf_syntax::filter::DecodeParms;
using pdf_syntax::filter::lzw_flate::apply_predictor;
using pdf_syntax::filter::lzw_flate::LzwFlateParams;
using Bytes = std::vector<std::uint8_t>;

namespace {

LzwFlateParams params(int predictor, int colors, int bpc, std::size_t columns) {
    LzwFlateParams p;
    p.predictor = static_cast<std::uint8_t>(predictor);
    p.colors = static_cast<std::uint8_t>(colors);
    p.bits_per_component = static_cast<std::uint8_t>(bpc);
    p.columns = columns;
    return p;
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// PNG filtering as an encoder does it, byte by byte over the whole row.
Bytes png_encode(const Bytes& image, std::size_t row_bytes, std::size_t bpp, const std::vector<int>& types) {
    Bytes out;
    const std::size_t rows = image.size() / row_bytes;
    for (std::size_t r = 0; r < rows; ++r) {
        const int type = types[r % types.size()];
        out.push_back(static_cast<std::uint8_t>(type));
        for (std::size_t i = 0; i < row_bytes; ++i) {
            const int x = image[r * row_bytes + i];
            const int a = i >= bpp ? image[r * row_bytes + i - bpp] : 0;
            const int b = r > 0 ? image[(r - 1) * row_bytes + i] : 0;
            const int c = r > 0 && i >= bpp ? image[(r - 1) * row_bytes + i - bpp] : 0;
            int pred = 0;
            if (type == 1) pred = a;
            if (type == 2) pred = b;
            if (type == 3) pred = (a + b) / 2;
            if (type == 4) pred = paeth(a, b, c);
            out.push_back(static_cast<std::uint8_t>(x - pred));
        }
    }
    return out;
}

}  // namespace

TEST(Predictor, ParametersTakeTheirDefaultsWhenMissingOrOutOfRange) {
    DecodeParms d;
    d.predictor = 300;
    d.colors = 300;
    d.bits_per_component = -1;
    d.columns = -5;
    d.early_change = 2;
    const auto p = LzwFlateParams::from(d);
    EXPECT_EQ(p.predictor, 1);
    EXPECT_EQ(p.colors, 1);
    EXPECT_EQ(p.bits_per_component, 8);
    EXPECT_EQ(p.columns, 1u);
    EXPECT_TRUE(p.early_change);
    d.early_change = 0;
    EXPECT_FALSE(LzwFlateParams::from(d).early_change);
    EXPECT_TRUE(LzwFlateParams::from(DecodeParms{}).early_change);
}

TEST(Predictor, OneReturnsTheDataUnchanged) {
    const Bytes data = {9, 8, 7};
    const auto r = apply_predictor(data, params(1, 0, 3, 0));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, data);
}

TEST(Predictor, PngRowsFollowTheirTypeByte) {
    // Up on the first row adds the zero row.
    auto r = apply_predictor({2, 1, 2, 3, 2, 1, 1, 1}, params(12, 1, 8, 3));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Bytes{1, 2, 3, 2, 3, 4}));
    // An unknown type byte copies the row; predictor 10 and 15 behave alike.
    for (int p : {10, 15, 200}) {
        // Rows of type 7 (copied), 1 (Sub) and 3 (Average).
        r = apply_predictor({7, 5, 6, 1, 1, 2, 3, 1, 1}, params(p, 1, 8, 2));
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, (Bytes{5, 6, 1, 3, 1, 3})) << p;
    }
    // One byte short of two rows: the partial row is dropped.
    r = apply_predictor({0, 1, 2, 3, 0, 4, 5}, params(12, 1, 8, 3));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Bytes{1, 2, 3}));
}

TEST(Predictor, PngFiltersRoundTripIncludingPartialPixelsAtTheRowEnd) {
    // Colors 3 x 4 bits: pixels of 1.5 bytes, rows of 5 bytes in groups of 2;
    // the last byte of each row is filtered like every other byte.
    struct Shape {
        int colors, bpc;
        std::size_t columns;
    };
    std::mt19937 rng(3);
    // Wide rows too: the rows are undone in place, each moving over the type
    // bytes before it, so a row that read bytes already overwritten shows.
    for (const Shape s : {Shape{3, 4, 3}, Shape{3, 8, 7}, Shape{1, 1, 13}, Shape{4, 16, 5}, Shape{5, 4, 9},
                          Shape{3, 8, 301}, Shape{1, 8, 1000}}) {
        const std::size_t row_bytes = (std::size_t(s.colors) * s.bpc * s.columns + 7) / 8;
        const std::size_t bpp = (std::size_t(s.colors) * s.bpc + 7) / 8;
        Bytes image(row_bytes * 6);
        for (auto& b : image) b = static_cast<std::uint8_t>(rng());
        const auto encoded = png_encode(image, row_bytes, bpp, {0, 1, 2, 3, 4, 4});
        const auto r = apply_predictor(encoded, params(15, s.colors, s.bpc, s.columns));
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, image) << s.colors << "x" << s.bpc;
    }
}

TEST(Predictor, TiffSumsComponentsWithThePixelToTheLeft) {
    // 8 bits, 3 colours: each component with the same component of the left pixel.
    auto r = apply_predictor({10, 20, 30, 1, 2, 3, 250, 0, 1, 5, 5, 5, 1, 1, 1, 1, 1, 1}, params(2, 3, 8, 3));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Bytes{10, 20, 30, 11, 22, 33, 5, 22, 34, 5, 5, 5, 6, 6, 6, 7, 7, 7}));
    // 16 bits, big-endian samples modulo 65536.
    r = apply_predictor({0xFF, 0xFF, 0x00, 0x02, 0x01, 0x00}, params(2, 1, 16, 3));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Bytes{0xFF, 0xFF, 0x00, 0x01, 0x01, 0x01}));
    // 1 bit, 10 columns: rows of 2 bytes; padding bits take part in the sums.
    r = apply_predictor({0b10000000, 0b00000000}, params(2, 1, 1, 10));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Bytes{0xFF, 0xFF}));
    // 4 bits, 2 colours.
    r = apply_predictor({0x12, 0x11, 0xF1}, params(2, 2, 4, 3));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Bytes{0x12, 0x23, 0x14}));
}

TEST(Predictor, RefusesImpossibleParameters) {
    struct Case {
        LzwFlateParams p;
        Bytes data;
        const char* warning;  // nullptr: none
    };
    const Case cases[] = {
        {params(12, 1, 3, 4), Bytes(20), "invalid bits per component 3"},
        {params(12, 1, 32, 1), Bytes(20), "invalid bits per component 32"},
        {params(3, 1, 8, 4), Bytes(8), "unknown predictor 3"},
        {params(0, 1, 8, 4), Bytes(8), "unknown predictor 0"},
        {params(12, 0, 8, 4), Bytes(8), nullptr},
        {params(2, 1, 8, 0), Bytes(8), nullptr},                        // stride 0
        {params(12, 255, 16, SIZE_MAX / 8), Bytes(8), nullptr},         // row size overflows
        {params(12, 1, 8, std::size_t{300} << 20), Bytes(8), nullptr},  // row over 256 MiB
    };
    for (const auto& c : cases) {
        ScopedCapture cap;
        EXPECT_FALSE(apply_predictor(c.data, c.p)) << (c.warning ? c.warning : "");
        if (c.warning) {
            EXPECT_TRUE(cap->contains(c.warning)) << c.warning;
        }
    }
}

TEST(Predictor, RowsOfNoBytesGiveEmptyOutput) {
    // Columns 0: every PNG row is its type byte alone.
    const auto r = apply_predictor({1, 1, 1}, params(12, 1, 8, 0));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
}

TEST(Predictor, LessThanOneRowGivesEmptyOutputEvenForAnUnknownPredictor) {
    ScopedCapture cap;
    const auto r = apply_predictor({1, 2}, params(5, 1, 8, 4));
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    EXPECT_TRUE(cap->records().empty());
}

}  // namespace predictor_test
