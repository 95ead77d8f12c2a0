/*
 * Feeds small hand-written byte arrays to the CFF INDEX and DICT parsers and checks both the
 * values and the failures. The INDEX tests also check where the reader stops, since whatever
 * follows an INDEX is read from there. The DICT tests follow the parser's order of calls:
 * parse_next finds an operator, parse_operands then decodes the operands before it, and only after
 * that are operands, parse_offset or parse_sid consulted.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cff_builder.hpp"
#include "cff_parser/dict.hpp"
#include "cff_parser/index.hpp"

namespace index_dict_test {

namespace {

using namespace cff_parser;
using folivane_font_test::Bytes;

// A zero count ends the INDEX at once, with no offset size or offsets after it, so the 0xAA must
// stay unread.
TEST(CffIndex, CountZeroIsTwoBytesAndHasNoObjects) {
    const Bytes data{0, 0, 0xAA};
    reader::Reader r(data);
    const auto idx = index::parse_index(r);
    ASSERT_TRUE(idx);
    EXPECT_EQ(idx->len(), 0u);
    EXPECT_FALSE(idx->get(0));
    EXPECT_EQ(r.offset(), 2u);
}

// Count 2 and offset size 1 call for three offsets, here 1, 2 and 0. The reader ends at 2 + 1 + 3
// = 6, before the 0xAA.
TEST(CffIndex, LastOffsetZeroGivesEmptyIndexButConsumesTheOffsetArray) {
    const Bytes data{0, 2, 1, 1, 2, 0, 0xAA};
    reader::Reader r(data);
    const auto idx = index::parse_index(r);
    ASSERT_TRUE(idx);
    EXPECT_EQ(idx->len(), 0u);
    EXPECT_EQ(r.offset(), 6u);
}

TEST(CffIndex, ObjectsAndBadOffsets) {
    // Three objects "a", "", "bc"; then an object whose offsets run backwards.
    const Bytes data{0, 3, 1, 1, 2, 2, 4, 'a', 'b', 'c'};
    // Offsets count from 1 and number one more than the objects: 1, 2, 2, 4 give lengths 1, 0 and
    // 2.
    reader::Reader r(data);
    const auto idx = index::parse_index(r);
    ASSERT_TRUE(idx);
    EXPECT_EQ(idx->len(), 3u);
    EXPECT_EQ(idx->get(0)->size(), 1u);
    EXPECT_EQ(idx->get(1)->size(), 0u);
    EXPECT_EQ((*idx->get(2))[1], 'c');
    EXPECT_FALSE(idx->get(3));
    // The largest index matters because adding one to it, to find the end offset, would wrap to 0
    // in 32 bits.
    EXPECT_FALSE(idx->get(UINT32_MAX));

    index::Index backwards = *idx;
    const Bytes offsets{3, 1};
    backwards.offsets = offsets;
    EXPECT_FALSE(backwards.get(0));
    // Offset 0 lies before the first data byte, which has offset 1.
    const Bytes zero{0, 2};
    backwards.offsets = zero;
    EXPECT_FALSE(backwards.get(0));
}

TEST(CffIndex, BadOffsetSizeOrTruncatedDataFails) {
    // In order: offset size 0, offset size 5, two data bytes declared with one present, and one
    // offset where count 2 needs three.
    for (const Bytes& data :
         {Bytes{0, 1, 0, 1, 1}, Bytes{0, 1, 5, 1, 1}, Bytes{0, 1, 1, 1, 3, 'a'}, Bytes{0, 2, 1, 1}}) {
        reader::Reader r(data);
        EXPECT_FALSE(index::parse_index(r));
    }
}

// Offsets 1 and 50 declare 49 data bytes that are not there. The skip still succeeds and leaves
// the reader at 54, beyond the 5-byte input.
TEST(CffIndex, SkipDoesNotCheckTheData) {
    const Bytes data{0, 1, 1, 1, 50};
    reader::Reader r(data);
    EXPECT_TRUE(index::skip_index(r));
    EXPECT_EQ(r.offset(), 5u + 49u);
}

struct RealCase {
    Bytes bytes;
    std::optional<double> value;
};

// After the prefix 30, each nibble is a character: 0-9 digits, a the point, b \"E\", c \"E-\", e
// the minus sign, f the end. So E2 A2 5F reads as -2.25, and 1B 99 9F as 1E999, which overflows to
// infinity.
TEST(CffDict, RealOperands) {
    const RealCase cases[] = {
        {{30, 0xE2, 0xA2, 0x5F}, -2.25},
        {{30, 0x0A, 0x14, 0x05, 0x41, 0xC3, 0xFF}, 0.140541e-3},
        {{30, 0x1B, 0x2F}, 100.0},
        {{30, 0x1F}, 1.0},                 // end nibble in the low half
        {{30, 0xF0}, std::nullopt},        // empty text
        {{30, 0xAF}, std::nullopt},        // a lone point
        {{30, 0x1D, 0xFF}, std::nullopt},  // nibble d is invalid
        {{30, 0x1B, 0xFF}, std::nullopt},  // exponent without digits
        {{30, 0x12}, std::nullopt},        // data ends before the end nibble
        {{30, 0x1B, 0x99, 0x9F}, std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        Bytes data = c.bytes;
        data.push_back(20);
        dict::DictionaryParser p(data);
        const auto op = p.parse_next();
        // A malformed real may already fail here: after 0x12 the appended 20 (0x14) is read as
        // digits 1 and 4, so no operator is left.
        if (!op) {
            EXPECT_FALSE(c.value);
            continue;
        }
        EXPECT_EQ(*op, 20);
        const bool ok = p.parse_operands();
        EXPECT_EQ(ok, c.value.has_value());
        if (ok && c.value) {
            EXPECT_DOUBLE_EQ(p.operands()[0], *c.value);
        }
    }
}

TEST(CffDict, RealTextIsLimitedTo64Characters) {
    Bytes long_real{30};
    for (int i = 0; i < 32; ++i) long_real.push_back(0x11);  // 64 digits
    Bytes ok = long_real;
    ok.push_back(0xFF);
    ok.push_back(20);
    dict::DictionaryParser p(ok);
    ASSERT_TRUE(p.parse_next());
    EXPECT_TRUE(p.parse_operands());

    Bytes too_long = long_real;
    // Digit 1, then the end nibble.
    too_long.push_back(0x1F);  // a 65th character
    too_long.push_back(20);
    dict::DictionaryParser q(too_long);
    ASSERT_TRUE(q.parse_next());
    EXPECT_FALSE(q.parse_operands());

    // "E-" needs two places; with one left the operand fails.
    Bytes no_room{30};
    for (int i = 0; i < 31; ++i) no_room.push_back(0x11);
    no_room.push_back(0x1C);  // 63 characters, then E-
    no_room.push_back(0x1F);
    no_room.push_back(20);
    dict::DictionaryParser s(no_room);
    ASSERT_TRUE(s.parse_next());
    EXPECT_FALSE(s.parse_operands());
}

TEST(CffDict, IntegerFormsAndTheFirst48Operands) {
    // Operands 0, 108, -108, -32768 and -2 in one-, two-, three- and five-byte forms. The escape
    // 12 followed by 7 is reported as 1200 + 7 = 1207.
    Bytes data{139, 247, 0, 251, 0, 28, 0x80, 0x00, 29, 0xFF, 0xFF, 0xFF, 0xFE, 12, 7};
    dict::DictionaryParser p(data);
    ASSERT_EQ(p.parse_next(), std::optional<std::uint16_t>(1207));
    ASSERT_TRUE(p.parse_operands());
    ASSERT_EQ(p.operands().size(), 5u);
    EXPECT_EQ(p.operands()[0], 0);
    EXPECT_EQ(p.operands()[1], 108);
    EXPECT_EQ(p.operands()[2], -108);
    EXPECT_EQ(p.operands()[3], -32768);
    EXPECT_EQ(p.operands()[4], -2);

    Bytes many;
    // Bytes 139 to 188 encode 0 to 49, so a last kept value of 47 shows that the surplus operands
    // at the end are dropped, without an error.
    for (int i = 0; i < 50; ++i) many.push_back(static_cast<std::uint8_t>(139 + (i % 50)));
    many.push_back(15);
    dict::DictionaryParser q(many);
    ASSERT_EQ(q.parse_next(), std::optional<std::uint16_t>(15));
    ASSERT_TRUE(q.parse_operands());
    EXPECT_EQ(q.operands().size(), 48u);
    EXPECT_EQ(q.operands()[47], 47);
    EXPECT_FALSE(q.parse_next());
}

TEST(CffDict, OffsetAndSidConversions) {
    struct Case {
        Bytes operands;
        std::optional<std::uint32_t> offset;
        std::optional<std::uint16_t> sid;
    };
    // Both conversions need exactly one operand. 70000 fits an offset but not a 16-bit SID, 1.9 is
    // cut to 1, and 1E20 is clamped to 2147483647 as an offset but refused as a SID.
    const Case cases[] = {
        {{139}, 0u, 0},
        {folivane_font_test::dict_int(70000), 70000u, std::nullopt},
        {folivane_font_test::dict_int(-5), std::nullopt, std::nullopt},
        {{139, 140}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
        {folivane_font_test::dict_real("1.9"), 1u, 1},
        {folivane_font_test::dict_real("1E20"), 2147483647u, std::nullopt},
    };
    for (const auto& c : cases) {
        Bytes data = c.operands;
        data.push_back(15);
        dict::DictionaryParser p(data);
        ASSERT_TRUE(p.parse_next());
        ASSERT_TRUE(p.parse_operands());
        EXPECT_EQ(p.parse_offset(), c.offset);
        EXPECT_EQ(p.parse_sid(), c.sid);
    }
}

}  // namespace

}  // namespace index_dict_test
