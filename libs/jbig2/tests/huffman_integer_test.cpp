// Huffman tables (standard trees, decoding at the range edges, code table
// segments) and the arithmetic integer and symbol ID decoders.
#include <gtest/gtest.h>

#include <string>

#include "encoder/symbol_encoder.hpp"
#include "folivane_jbig2/huffman_table.hpp"
#include "folivane_jbig2/integer_decoder.hpp"
#include "folivane_jbig2/symbol_id_decoder.hpp"

namespace huffman_integer_test {

namespace {

using folivane_jbig2::DecodeError;
using folivane_jbig2::HuffmanError;
using folivane_jbig2::Reader;
using folivane_jbig2::arithmetic_decoder::ArithmeticDecoder;
using namespace folivane_jbig2::huffman_table;

// "0101..." to bytes, padded with zero bits.
std::vector<std::uint8_t> bits(const std::string& s) {
    // Rounds up to whole bytes: the seven bits "1111111" become the single byte 0xFE, whose last
    // bit is padding a decoder can still read.
    std::vector<std::uint8_t> out((s.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '1') out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
    return out;
}

TEST(Jbig2Huffman, FixedStandardTreesEqualTheBuiltOnes) {
    // Indices are zero-based, so i = 0 is table B.1.
    for (unsigned i = 0; i < 15; ++i) {
        SCOPED_TRACE("table B." + std::to_string(i + 1));
        auto built = HuffmanTable::build(standard_lines(i));
        ASSERT_TRUE(built);
        const auto& fixed = standard_nodes(i);
        const auto nodes = built->nodes();
        ASSERT_LE(nodes.size(), FIXED_NODES);
        // The fixed arrays all have FIXED_NODES entries, while a built tree may have fewer.
        // Entries past its end must equal a default HuffmanNode, so leftover data in a fixed array
        // fails too.
        for (std::size_t k = 0; k < FIXED_NODES; ++k) {
            const HuffmanNode want = k < nodes.size() ? nodes[k] : HuffmanNode{};
            EXPECT_EQ(fixed[k].kind, want.kind) << k;
            EXPECT_EQ(fixed[k].child[0], want.child[0]) << k;
            EXPECT_EQ(fixed[k].child[1], want.child[1]) << k;
            EXPECT_EQ(fixed[k].range_low, want.range_low) << k;
            EXPECT_EQ(fixed[k].range_length, want.range_length) << k;
            EXPECT_EQ(fixed[k].lower_range, want.lower_range) << k;
            EXPECT_EQ(fixed[k].out_of_band, want.out_of_band) << k;
        }
    }
}

TEST(Jbig2Huffman, StandardTablesAtTheirEdges) {
    StandardHuffmanTables standard;
    struct Row {
        // Zero-based index: 2 means table B.3.
        unsigned table;
        std::string code;
        Value want;
    };
    // Each code is a prefix followed by its offset bits. Ordinary and upper lines add the offset
    // to the start of their range, as in "0" then "1111" giving 0 + 15. Lower lines subtract it:
    // in B.3, offset 0 gives -257 and offset 1 gives -258.
    const Row rows[] = {
        {0, "111" + std::string(32, '1'), Value(65807)},  // 65808 + 2^32 - 1, wrapped
        {0,
         "0"
         "1111",
         Value(15)},
        {0,
         "10"
         "00000000",
         Value(16)},
        {2, "11111111" + std::string(32, '0'), Value(-257)},
        {2, "11111111" + std::string(31, '0') + "1", Value(-258)},
        {2,
         "11111110"
         "00000000",
         Value(-256)},
        {1, "111111", Value()},  // OOB, no offset bits
        {1, "111110" + std::string(32, '0'), Value(75)},
        {7, "01", Value()},  // B.8 OOB
        {13, "0", Value(0)},
        {13, "100", Value(-2)},
        {14, "1111110" + std::string(31, '0') + "1", Value(-26)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("B." + std::to_string(r.table + 1) + " " + r.code);
        const auto data = bits(r.code);
        Reader reader(data);
        auto v = standard.table(r.table).decode(reader);
        ASSERT_TRUE(v);
        // An OOB code of one byte decodes: no offset bits follow it.
        EXPECT_EQ(*v, r.want);
    }
    // The slots are filled on first use only.
    EXPECT_TRUE(standard.is_built(0));
    // No row above uses index 4, so its slot must still be empty.
    EXPECT_FALSE(standard.is_built(4));
}

TEST(Jbig2Huffman, DecodeFailures) {
    StandardHuffmanTables standard;
    // No byte left for a prefix bit; data ending inside the offset bits.
    std::vector<std::uint8_t> none;
    Reader empty(none);
    EXPECT_EQ(standard.table_a().decode(empty).error(), DecodeError::unexpected_eof());
    // Padded, this is one byte. Prefix 111 wants 32 offset bits and only five remain, which is
    // reported as InvalidCode, unlike the end-of-data error for a missing first bit.
    const auto short_offset = bits(
        "111"
        "1111");
    Reader r(short_offset);
    EXPECT_EQ(standard.table_a().decode(r).error(), DecodeError(HuffmanError::InvalidCode));
    // A table whose lines all have prefix length 0 decodes nothing.
    const TableLine silent[] = {{0, 0, 2, false, false}, {4, 0, 0, false, false}};
    // Building succeeds even though no line has a code; the error appears only on decoding.
    auto t = HuffmanTable::build(silent);
    ASSERT_TRUE(t);
    const auto one = bits("0");
    Reader r1(one);
    EXPECT_EQ(t->decode(r1).error(), DecodeError(HuffmanError::InvalidCode));
}

TEST(Jbig2Huffman, BuildFailures) {
    // The first three fields of a line are the low end of its range, its prefix length and its
    // number of offset bits, so this asks for a 33-bit prefix.
    const TableLine too_long[] = {{0, 33, 0, false, false}};
    EXPECT_EQ(HuffmanTable::build(too_long).error(), DecodeError(HuffmanError::CodeTooLong));
    // Lengths 1, 2, 2, 2: the third length-2 line gets code 4, whose low
    // two bits "00" run through the leaf "0".
    const TableLine conflict[] = {
        {0, 1, 0, false, false}, {1, 2, 0, false, false}, {2, 2, 0, false, false}, {3, 2, 0, false, false}};
    EXPECT_EQ(HuffmanTable::build(conflict).error(), DecodeError(HuffmanError::CodeConflict));
    // Three lines of length 1: the third gets code 2, "0" in one bit, and
    // silently replaces the first.
    const TableLine same[] = {{5, 1, 0, false, false}, {6, 1, 0, false, false}, {7, 1, 0, false, false}};
    auto t = HuffmanTable::build(same);
    ASSERT_TRUE(t);
    const auto one = bits("1");
    Reader r(one);
    EXPECT_EQ(*t->decode(r), Value(6));
    const auto zero = bits("0");
    Reader r0(zero);
    EXPECT_EQ(*t->decode(r0), Value(7));
}

// Code table segments: a header, then prefix and range lengths.
TEST(Jbig2Huffman, CodeTableSegments) {
    using jbig2_test::CodeTable;
    struct Row {
        std::string name;
        CodeTable table;
        std::string code;
        Value want;
    };
    // The lower and upper lines both have prefix length 1 and get codes 0 and 1 in that order. The
    // lower range starts at HTLOW - 1 = 9 and counts down, so offset 1 gives 8.
    CodeTable equal{false, 2, 2, 10, 10, {}, 1, 1, 0};             // HTLOW = HTHIGH: no normal lines
    // Prefix lengths 1, 2, 3, 3 give the codes 0, 10, 110 and 111 for the line, lower, upper and
    // OOB. The upper range starts at 8, where the line really ended, and not at HTHIGH.
    CodeTable past{true, 3, 3, 0, 5, {{1, 3}}, 2, 3, 3};           // one line 0..7, past HTHIGH 5
    // The skipped line still covers 0..1, so the second line starts at 2 and takes code 0; offset
    // 1 then gives 3.
    CodeTable zero{false, 3, 3, 0, 4, {{0, 1}, {1, 1}}, 2, 2, 0};  // first line has no code
    const Row rows[] = {
        {"HTLOW = HTHIGH, upper", equal, "1" + std::string(32, '0'), Value(10)},
        {"HTLOW = HTHIGH, lower", equal, "0" + std::string(31, '0') + "1", Value(8)},
        {"line past HTHIGH", past,
         "0"
         "111",
         Value(7)},
        {"upper after the last line", past, "110" + std::string(32, '0'), Value(8)},
        {"OOB", past, "111", Value()},
        {"prefix length 0 skipped", zero,
         "0"
         "1",
         Value(3)},
    };
    // The table goes through its serialized form: the test encoder writes the segment data,
    // read_custom rebuilds the tree from it, and the code is decoded from a separate reader.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto data = r.table.segment_data();
        Reader reader(data);
        auto t = HuffmanTable::read_custom(reader);
        ASSERT_TRUE(t) << int(t.error().detail());
        const auto code = bits(r.code);
        Reader cr(code);
        auto v = t->decode(cr);
        ASSERT_TRUE(v);
        EXPECT_EQ(*v, r.want);
    }
    // Failures: missing bytes, RANGELEN above 63 can't be written with 3
    // bits, so take HTRS 8; a range that leaves 32 bits; HTLOW = INT32_MIN.
    struct Bad {
        std::string name;
        std::vector<std::uint8_t> data;
        DecodeError error;
    };
    // Assembles segment data by hand, so that it can hold values a well-formed table would not:
    // the flags byte, HTLOW and HTHIGH as four bytes each, then the packed prefix and range
    // lengths.
    auto with = [](std::uint8_t flags, std::int32_t low, std::int32_t high, const std::string& rest) {
        std::vector<std::uint8_t> d{flags};
        for (auto b : jbig2_test::u32(static_cast<std::uint32_t>(low))) d.push_back(b);
        for (auto b : jbig2_test::u32(static_cast<std::uint32_t>(high))) d.push_back(b);
        const auto tail = bits(rest);
        d.insert(d.end(), tail.begin(), tail.end());
        return d;
    };
    // Data ending inside the header is an end-of-data error; whatever goes wrong after it is
    // InvalidCode. Flags 0x70 select 1-bit prefix lengths and 8-bit range lengths, so "1"
    // "00000101" is prefix length 1 and range length 5. Starting at 0x7FFFFFF0, those 32 values
    // run past INT32_MAX. With HTLOW = INT32_MIN, the lower range would have to start at HTLOW -
    // 1, which 32 bits cannot hold.
    const Bad bad[] = {
        {"no flags", {}, DecodeError::unexpected_eof()},
        {"short HTHIGH", {0x00, 0, 0, 0, 0, 0, 0}, DecodeError::unexpected_eof()},
        {"bits missing", with(0x00, 0, 4, ""), HuffmanError::InvalidCode},
        {"RANGELEN 64",
         with(0x70, 0, 4,
              "1"
              "01000000"),
         HuffmanError::InvalidCode},
        {"range leaves 32 bits",
         with(0x70, 0x7FFFFFF0, 0x7FFFFFFF,
              "1"
              "00000101"),
         HuffmanError::InvalidCode},
        {"HTLOW smallest", with(0x00, INT32_MIN, INT32_MIN, "11"), HuffmanError::InvalidCode},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        Reader reader(b.data);
        auto t = HuffmanTable::read_custom(reader);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error(), b.error);
    }
}

// Integers written by the test encoder come back; OOB and the range edges.
TEST(Jbig2Integer, RangesAndOob) {
    // Neighbours such as 3 and 4, 19 and 20 or 4435 and 4436 lie on either side of a range
    // boundary. nullopt stands for OOB, and the 7 after it checks that decoding carries on
    // correctly.
    const std::optional<std::int32_t> values[] = {
        0,  1,  3,  4,     19,    20,    83,     84,        339,        340,          4435, 4436,
        -1, -3, -4, -4435, -4436, 65535, -70000, INT32_MAX, -INT32_MAX, std::nullopt, 7,    std::nullopt};
    jbig2_test::MqEncoder enc;
    std::vector<std::uint8_t> cx;
    for (auto v : values) jbig2_test::encode_integer(enc, cx, v);
    const auto data = enc.finish();
    ArithmeticDecoder dec(data);
    // The contexts adapt with each decision, so the decoder starts from zeroed ones, keeps them
    // across all values and reads in the order of writing.
    std::vector<std::uint8_t> dcx(512, 0);
    for (auto v : values) EXPECT_EQ(folivane_jbig2::integer_decoder::decode_integer(dec, dcx.data()), v);
}

// Raw decisions in the integer contexts: the wrapped last range and a
// first-range OOB.
TEST(Jbig2Integer, WrappedLastRange) {
    // Writes one integer decision by decision: sign s, then `ones` one-bits choosing the range,
    // then value in nbits bits. This reaches bit patterns that have no ordinary integer to encode.
    auto raw = [](unsigned s, unsigned ones, std::uint64_t value, unsigned nbits) {
        jbig2_test::MqEncoder enc;
        std::vector<std::uint8_t> cx(512, 0);
        std::uint32_t prev = 1;
        auto put = [&](unsigned bit) {
            enc.encode(cx[prev], bit);
            // prev holds the bits so far behind a leading 1. From 256 on it keeps the last eight
            // bits and sets bit 8 again, so 0x1A5 followed by 1 becomes 0x14B. The index therefore
            // stays below 512, the size of cx.
            prev = prev < 256 ? (prev << 1 | bit) : ((((prev << 1) | bit) & 0xFF) | 0x100);
        };
        put(s);
        for (unsigned i = 0; i < ones; ++i) put(1);
        // Five ones already name the last range, so only shorter runs need a closing zero.
        if (ones < 5) put(0);
        for (unsigned i = nbits; i-- > 0;) put(static_cast<unsigned>((value >> i) & 1));
        const auto data = enc.finish();
        ArithmeticDecoder dec(data);
        std::vector<std::uint8_t> dcx(512, 0);
        return folivane_jbig2::integer_decoder::decode_integer(dec, dcx.data());
    };
    // The last range starts at 4436, and 4436 + 0xFFFFFFFF wraps modulo 2^32 to 4435.
    EXPECT_EQ(raw(0, 5, 0xFFFFFFFF, 32), std::optional<std::int32_t>(4435));
    // Here the sum wraps to exactly 0, and zero with the sign bit set is OOB, just like the plain
    // first-range case below.
    EXPECT_EQ(raw(1, 5, 0x100000000ull - 4436, 32), std::nullopt);
    EXPECT_EQ(raw(1, 0, 0, 2), std::nullopt);
    EXPECT_EQ(raw(0, 0, 0, 2), std::optional<std::int32_t>(0));
    EXPECT_EQ(raw(1, 0, 1, 2), std::optional<std::int32_t>(-1));
}

TEST(Jbig2SymbolId, CodeLengthsAndIds) {
    // The length is the number of bits needed to number n symbols: 4 symbols fit in 2 bits and 5
    // need 3. In the same way 65536 still fits in 16 bits and one more symbol takes 17.
    const std::uint32_t want[] = {0, 0, 1, 2, 2, 3};
    for (std::uint64_t n = 0; n <= 5; ++n)
        EXPECT_EQ(folivane_jbig2::symbol_id_decoder::symbol_code_length(n), want[n]) << n;
    EXPECT_EQ(folivane_jbig2::symbol_id_decoder::symbol_code_length(65536), 16u);
    EXPECT_EQ(folivane_jbig2::symbol_id_decoder::symbol_code_length(65537), 17u);
    jbig2_test::MqEncoder enc;
    std::vector<std::uint8_t> cx;
    const std::uint32_t ids[] = {0, 5, 7, 3, 3, 6};
    for (auto id : ids) jbig2_test::encode_symbol_id(enc, cx, id, 3);
    const auto data = enc.finish();
    ArithmeticDecoder dec(data);
    // Three-bit IDs need 2^3 = 8 contexts. They are shared by all the IDs, which must be read back
    // in the order they were written.
    std::vector<std::uint8_t> dcx(8, 0);
    for (auto id : ids) EXPECT_EQ(folivane_jbig2::symbol_id_decoder::decode_symbol_id(dec, dcx.data(), 3), id);
    // Code length 0: no decision, the decoder untouched.
    ArithmeticDecoder fresh(data);
    // Taken after construction, which already loads data into the registers. Decoding a decision
    // narrows the interval in a, so an unchanged pair shows that none was made.
    const auto c = fresh.c(), a = fresh.a();
    EXPECT_EQ(folivane_jbig2::symbol_id_decoder::decode_symbol_id(fresh, dcx.data(), 0), 0u);
    EXPECT_EQ(fresh.c(), c);
    EXPECT_EQ(fresh.a(), a);
}

}  // namespace

}  // namespace huffman_integer_test
