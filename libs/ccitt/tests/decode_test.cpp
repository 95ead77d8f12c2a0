// Fax decoding on small hand-coded bit strings: each case names the codes it
// is made of, so a failure points at one rule of the coding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folivane_ccitt/ccitt.hpp"

#include "bits.hpp"

namespace decode_test {

namespace {

using folivane_ccitt::DecodeError;
using folivane_ccitt::DecoderContext;
using folivane_ccitt::EncodingMode;

using ccitt_test::bits;

// Rows as strings of output bits, plus the pixels of an unfinished row.
struct RowSink {
    std::vector<std::string> rows;
    std::string partial;
    std::size_t full_after = SIZE_MAX;
    void push_pixels(bool value, std::uint32_t count) { partial.append(count, value ? '1' : '0'); }
    void next_line() {
        rows.push_back(partial);
        partial.clear();
    }
    bool is_full() const { return rows.size() >= full_after; }
};

DecoderContext context(std::int32_t k, std::uint32_t columns, std::uint32_t rows = 0) {
    DecoderContext c;
    c.k = k;
    c.mode = folivane_ccitt::mode_for(k);
    c.columns = columns;
    c.rows = rows;
    return c;
}

constexpr std::string_view EOL = "000000000001";
constexpr std::string_view EOFB = "000000000001 000000000001";

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(CcittTrees, EveryCodeOfBothTablesIsALeaf) {
    using folivane_ccitt::detail::walk;
    for (const auto& c : folivane_ccitt::detail::WHITE_CODES)
        EXPECT_EQ(walk(folivane_ccitt::WHITE_RUN_TREE, c.bits), 0x8000 | c.run) << c.bits;
    for (const auto& c : folivane_ccitt::detail::BLACK_CODES)
        EXPECT_EQ(walk(folivane_ccitt::BLACK_RUN_TREE, c.bits), 0x8000 | c.run) << c.bits;
    EXPECT_EQ(folivane_ccitt::to_string(DecodeError::LineLengthMismatch), "LineLengthMismatch");
}

struct Case {
    const char* name;
    std::int32_t k;
    std::uint32_t columns;
    std::uint32_t rows;
    std::string data;
    std::vector<std::string> expected_rows;
    std::optional<DecodeError> error;
    bool end_of_block = true;
    bool byte_align = false;
    bool black_is_1 = false;
};

TEST(CcittDecode, CodingRules) {
    const Case cases[] = {
        // white 2, black 3, white 3
        {"one-dimensional row", 0, 8, 1, "0111 10 1000", {"11000111"}, std::nullopt},
        {"black is 1", 0, 8, 1, "0111 10 1000", {"00111000"}, std::nullopt, true, false, true},
        // make-up 64 + terminating 0 of white, then make-up 2560 + 1792 + 0 (4352) of black
        {"make-up sums",
         0,
         4416,
         1,
         "11011 00110101 000000011111 00000001000 0000110111",
         {std::string(64, '1') + std::string(4352, '0')},
         std::nullopt},
        // leading EOLs with fill bits are skipped
        {"leading EOLs", 0, 8, 1, "0000000 000000000001 000000000001 0111 10 1000", {"11000111"}, std::nullopt},
        // 25 zero bits before the one bit are no EOL
        {"25 zeros", 0, 8, 1, "0000000000000000000000000 1 0111 10 1000", {}, DecodeError::InvalidCode},
        // a white make-up code ending the data falls back to the black tree's 11 (run 2)
        {"colour fallback at the end", 0, 2, 1, "11011", {"11"}, std::nullopt},
        // a run reaching past the row is clipped; the row ends at Columns
        {"clipped run", 0, 4, 1, "1110 0000000", {"1111"}, std::nullopt},
        {"empty Group 3 data", 0, 8, 0, "", {}, DecodeError::UnexpectedEof},
        {"data ends in a code", 0, 8, 0, "0111 1", {}, DecodeError::UnexpectedEof},
        {"Columns 0", -1, 0, 0, "1", {}, DecodeError::LineLengthMismatch},
        {"Columns 0 in Group 3", 0, 0, 0, repeat(EOL, 3), {}, DecodeError::LineLengthMismatch},
        // Group 4: V0 against the white reference line spans the row
        {"Group 4 white rows and EOFB", -1, 5, 0, "1 1" + std::string(EOFB), {"11111", "11111"}, std::nullopt},
        // horizontal white 0 black 8, then VL1 with b1 at column 0
        {"vertical left of column 0", -1, 8, 0, "001 00110101 000101 010", {"00000000"}, DecodeError::Overflow},
        // horizontal white 2 black 3, V0 to the end; row 2 repeats row 1 with three V0
        {"vertical copies the reference", -1, 8, 2, "001 0111 10 1   1 1 1", {"11000111", "11000111"}, std::nullopt},
        // pass mode: reference black 2..5; row 2 passes it (white to b2 = 5), then V0 to Columns
        {"pass mode", -1, 8, 2, "001 0111 10 1  0001 1", {"11000111", "11111111"}, std::nullopt},
        {"EOFB is a code only with EndOfBlock",
         -1,
         5,
         0,
         "1" + std::string(EOFB),
         {"11111"},
         DecodeError::InvalidCode,
         false},
        {"empty Group 4 data", -1, 8, 0, "", {}, std::nullopt},
        // Group 4 without a row count goes to the end of the data (fill bits included)
        {"Group 4 without rows", -1, 3, 0, "1 1 1 1 1", {"111", "111", "111", "111", "111"}, std::nullopt},
        // six EOLs end the data even when more follows; five do not
        {"RTC", 0, 2, 0, "0111" + repeat(EOL, 6) + "0111", {"11"}, std::nullopt},
        {"five EOLs", 0, 2, 0, "0111" + repeat(EOL, 5) + "0111" + repeat(EOL, 6), {"11", "11"}, std::nullopt},
        // a row limit of 1 stops after the row despite more data
        {"row limit", 0, 2, 1, "0111" + std::string(EOL) + "0111", {"11"}, std::nullopt},
        // two-dimensional Group 3: EOL + tag 1 + 1-D row, EOL + tag 0 + V0, then RTC with tag bits
        {"mixed rows with RTC",
         1,
         8,
         0,
         std::string(EOL) + "1 0111 10 1000" + std::string(EOL) + "0 1 1 1" + repeat(std::string(EOL) + "1", 6),
         {"11000111", "11000111"},
         std::nullopt},
        // without a row count, fill bits after the last row end the data
        {"mixed rows then fill",
         1,
         8,
         0,
         std::string(EOL) + "1 0111 10 1000" + std::string(EOL),
         {"11000111"},
         std::nullopt},
        {"mixed rows end before a tag bit",
         1,
         8,
         2,
         std::string(EOL) + "1 0111 10 1000" + std::string(EOL),
         {"11000111"},
         DecodeError::UnexpectedEof},
    };
    for (const Case& c : cases) {
        DecoderContext ctx = context(c.k, c.columns, c.rows);
        ctx.end_of_block = c.end_of_block;
        ctx.encoded_byte_align = c.byte_align;
        ctx.black_is_1 = c.black_is_1;
        RowSink sink;
        const auto data = bits(c.data);
        const auto r = folivane_ccitt::decode(data, sink, ctx);
        if (c.error) {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), *c.error) << c.name;
        } else {
            EXPECT_TRUE(r) << c.name << ": " << (r ? "" : folivane_ccitt::to_string(r.error()));
        }
        EXPECT_EQ(sink.rows, c.expected_rows) << c.name;
    }
}

TEST(CcittDecode, BytesConsumedIncludeEofbAndTrailingEols) {
    DecoderContext g4 = context(-1, 5, 1);
    RowSink sink;
    // one row, then EOFB: 25 bits, 4 bytes, consumed although the row limit was reached
    auto r = folivane_ccitt::decode(bits("1" + std::string(EOFB) + "11111111 11111111"), sink, g4);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 4u);
    DecoderContext g3 = context(0, 2, 1);
    RowSink sink3;
    r = folivane_ccitt::decode(bits("0111" + std::string(EOL) + std::string(EOL) + "0111 1111"), sink3, g3);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 4u);  // 4 + 24 bits
}

TEST(CcittDecode, ByteAlignedRows) {
    // A row ending at bit 10 puts the next row at bit 16.
    DecoderContext g4 = context(-1, 8, 2);
    g4.encoded_byte_align = true;
    RowSink sink;
    ASSERT_TRUE(folivane_ccitt::decode(bits("001 0111 10 1 111111 1 1 1"), sink, g4));
    EXPECT_EQ(sink.rows, (std::vector<std::string>{"11000111", "11000111"}));

    // Fill before each EOL so that the EOL ends on a byte boundary: a row
    // ending in the upper half of a byte leaves 7 zeros after rounding up.
    // Row 1 is "0111 10" (6 bits): fill 6 zeros, EOL ends at bit 24.
    for (const std::int32_t k : {0, 1}) {
        DecoderContext g3 = context(k, 3, 0);
        g3.encoded_byte_align = true;
        const std::string tag = k > 0 ? "1" : "";
        // leading EOL ends at bit 16 (4 fill zeros), then rows of white 2 black 1 ("0111 010" = 7 bits)
        std::string data = "0000" + std::string(EOL);
        std::string row = tag + "0111 010";
        for (int i = 0; i < 3; ++i) {
            const std::size_t used = std::count_if(row.begin(), row.end(), [](char c) { return c != ' '; });
            data += row + std::string(16 - used - 12 + 8, '0').substr(0, (8 - (used + 12) % 8) % 8) + std::string(EOL);
        }
        data += repeat(std::string("0000") + std::string(EOL) + tag, 5);
        RowSink s;
        const auto r = folivane_ccitt::decode(bits(data), s, g3);
        EXPECT_TRUE(r) << k << (r ? "" : folivane_ccitt::to_string(r.error()));
        EXPECT_EQ(s.rows, (std::vector<std::string>{"110", "110", "110"})) << k;
    }
}

TEST(CcittDecode, StopsAtTheRowEndOnceTheSinkIsFull) {
    DecoderContext g4 = context(-1, 4, 0);
    RowSink sink;
    sink.full_after = 2;
    const auto r = folivane_ccitt::decode(bits(repeat("1", 100)), sink, g4);
    ASSERT_TRUE(r);
    EXPECT_EQ(sink.rows.size(), 2u);
    EXPECT_EQ(*r, 1u);
}

TEST(CcittDecode, HugeColumnsEndWithBoundedChangeLists) {
    // Columns 2^32 - 1 and 4 MB of horizontal codes (white 1, black 1): each
    // code pair adds two changes to one endless row; the lists stop at their
    // cap instead of growing with the data.
    DecoderContext ctx = context(-1, UINT32_MAX, 0);
    // "001 000111 010" twice is 0x23 0xA2 0x3A
    std::vector<std::uint8_t> data;
    for (int i = 0; i < (4 << 20) / 3; ++i) data.insert(data.end(), {0x23, 0xA2, 0x3A});
    struct Counter {
        std::uint64_t pixels = 0;
        void push_pixels(bool, std::uint32_t n) { pixels += n; }
        void next_line() {}
    } sink;
    const auto r = folivane_ccitt::decode(data, sink, ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), DecodeError::Overflow);
    // the first white pixel records no change; every later pixel one
    EXPECT_EQ(sink.pixels, folivane_ccitt::detail::MAX_CHANGES + 1);
    EXPECT_LE(ctx.current_line.capacity() * sizeof(folivane_ccitt::ColorChange), std::size_t{64} << 20);
}

TEST(CcittDecode, ContextIsReusable) {
    DecoderContext ctx = context(-1, 8, 2);
    for (int i = 0; i < 2; ++i) {
        RowSink sink;
        ASSERT_TRUE(folivane_ccitt::decode(bits("001 0111 10 1 1   1 1 1"), sink, ctx));
        EXPECT_EQ(sink.rows, (std::vector<std::string>{"11000111", "11000111"}));
        EXPECT_EQ(ctx.rows_decoded, 2u);
    }
}

}  // namespace

}  // namespace decode_test
