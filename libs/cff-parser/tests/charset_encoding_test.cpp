#include <gtest/gtest.h>

#include "cff_builder.hpp"
#include "cff_parser/charset.hpp"
#include "cff_parser/encoding.hpp"
#include "cff_parser/std_strings.hpp"

namespace charset_encoding_test {

namespace {

using namespace cff_parser;
using charset::Charset;
using encoding::Encoding;
using folivane_font_test::Bytes;

TEST(CffCharset, PredefinedCharsetsMapBothWays) {
    const Charset iso{Charset::Kind::IsoAdobe};
    EXPECT_EQ(iso.gid_to_sid(100), 100);
    EXPECT_EQ(iso.gid_to_sid(229), std::nullopt);
    EXPECT_EQ(iso.sid_to_gid(0), 0);
    EXPECT_EQ(iso.sid_to_gid(100), 100);
    EXPECT_EQ(iso.sid_to_gid(228), 228);
    EXPECT_EQ(iso.sid_to_gid(229), std::nullopt);

    // The expert charsets map back by position in their tables.
    const Charset expert{Charset::Kind::Expert};
    EXPECT_EQ(expert.gid_to_sid(2), 229);  // exclamsmall
    EXPECT_EQ(expert.sid_to_gid(229), 2);
    EXPECT_EQ(expert.sid_to_gid(378), 165);
    EXPECT_EQ(expert.sid_to_gid(34), std::nullopt);  // "A" is not an expert glyph
    EXPECT_EQ(expert.gid_to_sid(166), std::nullopt);
    const Charset subset{Charset::Kind::ExpertSubset};
    EXPECT_EQ(subset.gid_to_sid(86), 346);
    EXPECT_EQ(subset.sid_to_gid(346), 86);
    EXPECT_EQ(subset.sid_to_gid(252), std::nullopt);
}

TEST(CffCharset, CustomFormats) {
    // Five glyphs: .notdef plus four described.
    const Bytes format0{0, 0, 10, 0, 20, 0, 30, 0, 40};
    reader::Reader r0(format0);
    const auto c0 = charset::parse_charset(5, r0, true);
    ASSERT_TRUE(c0);
    EXPECT_EQ(c0->gid_to_sid(0), 0);
    EXPECT_EQ(c0->gid_to_sid(3), 30);
    EXPECT_EQ(c0->gid_to_sid(5), std::nullopt);
    EXPECT_EQ(c0->sid_to_gid(40), 4);
    EXPECT_EQ(c0->sid_to_gid(41), std::nullopt);

    // Format 1: SIDs 100-101, then 200-201.
    const Bytes format1{1, 0, 100, 1, 0, 200, 1};
    reader::Reader r1(format1);
    const auto c1 = charset::parse_charset(5, r1, true);
    ASSERT_TRUE(c1);
    EXPECT_EQ(r1.offset(), format1.size());
    EXPECT_EQ(c1->gid_to_sid(2), 101);
    EXPECT_EQ(c1->gid_to_sid(3), 200);
    EXPECT_EQ(c1->sid_to_gid(201), 4);
    EXPECT_EQ(c1->sid_to_gid(150), std::nullopt);

    // Format 2 with one range of 16-bit nLeft.
    const Bytes format2{2, 0, 50, 0, 3};
    reader::Reader r2(format2);
    const auto c2 = charset::parse_charset(5, r2, true);
    ASSERT_TRUE(c2);
    EXPECT_EQ(c2->gid_to_sid(4), 53);
    EXPECT_EQ(c2->sid_to_gid(52), 3);
}

TEST(CffCharset, RangesCoveringMoreGlyphsThanRemainFailOnlyWhenStrict) {
    const Bytes format1{1, 0, 100, 9};  // ten glyphs for four
    const Bytes format2{2, 0, 100, 0, 9};
    for (const Bytes& data : {format1, format2}) {
        reader::Reader strict(data), lenient(data);
        EXPECT_FALSE(charset::parse_charset(5, strict, true));
        EXPECT_TRUE(charset::parse_charset(5, lenient, false));
    }
    // nLeft of 65535 fails in format 2 either way; so do unknown formats and short data.
    for (const Bytes& data : {Bytes{2, 0, 1, 0xFF, 0xFF}, Bytes{3, 0, 1}, Bytes{0, 0, 1}}) {
        reader::Reader r(data);
        EXPECT_FALSE(charset::parse_charset(5, r, false));
    }
}

// The whole-charset table answers as the one-by-one lookup does for every
// string id: repeated ids (the first glyph wins), overlapping ranges, ranges
// running past 16-bit ids and glyph ids, and leniently read long ranges.
TEST(CffCharset, LookupTableAgreesWithTheLookupForEveryId) {
    struct Case {
        const char* name;
        Bytes data;
        std::uint16_t glyphs;
        bool strict;
    };
    const Case cases[] = {
        {"format 0 with a repeated id and id 0", {0, 0, 10, 0, 20, 0, 10, 0, 0, 0, 7}, 6, true},
        {"format 1 overlapping ranges", {1, 0, 100, 3, 0, 102, 5, 0, 1, 0}, 11, true},
        {"format 1 past the last id", {1, 0xFF, 0xFE, 5}, 7, true},
        {"format 2 read leniently", {2, 0, 5, 0xFF, 0xF0}, 40, false},
        {"format 2 one long range", {2, 0x10, 0, 0x0F, 0xFF}, 4097, true},
        // Ranges as a damaged font may hold them: later ones run past glyph 65535.
        {"format 2 past 16-bit glyphs", {2, 0, 5, 0xFF, 0xF0, 0, 3, 0x7F, 0xFF, 0, 9, 0, 4}, 0, false},
    };
    for (const auto& c : cases) {
        reader::Reader r(c.data);
        const auto charset =
            c.glyphs ? charset::parse_charset(c.glyphs, r, c.strict)
                     : std::optional<Charset>(Charset{Charset::Kind::Format2, std::span(c.data).subspan(1)});
        ASSERT_TRUE(charset) << c.name;
        const auto table = charset->sid_to_gid_table();
        ASSERT_FALSE(table.empty()) << c.name;
        for (std::uint32_t sid = 0; sid <= 0xFFFF; ++sid) {
            const std::uint16_t listed = sid < table.size() ? table[sid] : 0;
            ASSERT_EQ(listed, charset->sid_to_gid(static_cast<std::uint16_t>(sid)).value_or(0))
                << c.name << ", id " << sid;
        }
    }
    EXPECT_TRUE(Charset{Charset::Kind::IsoAdobe}.sid_to_gid_table().empty());
}

TEST(CffEncoding, PredefinedCustomAndSupplements) {
    const Charset iso{Charset::Kind::IsoAdobe};
    const Encoding standard{};
    EXPECT_EQ(standard.code_to_gid(iso, 'A'), 34);
    EXPECT_EQ(standard.code_to_gid(iso, 0), 0);  // no character: SID 0, glyph 0
    EXPECT_EQ(standard.code_to_gid(iso, 128), 0);
    const Encoding expert{Encoding::Kind::Expert};
    const Charset expert_charset{Charset::Kind::Expert};
    EXPECT_EQ(expert.code_to_gid(expert_charset, 33), 2);  // exclamsmall

    // Format 0 with supplements: code 65 is glyph 1, 66 glyph 2, and code 200 names SID 5.
    const Bytes format0{0x80, 2, 65, 66, 1, 200, 0, 5};
    reader::Reader r0(format0);
    const auto e0 = encoding::parse_encoding(r0);
    ASSERT_TRUE(e0);
    EXPECT_EQ(e0->code_to_gid(iso, 66), 2);
    EXPECT_EQ(e0->code_to_gid(iso, 200), 5);
    EXPECT_EQ(e0->code_to_gid(iso, 67), std::nullopt);

    // Format 1: codes 250 to 255 (capped) as glyphs 1 to 6, then code 10 as glyph 11.
    const Bytes format1{1, 2, 250, 9, 10, 0};
    reader::Reader r1(format1);
    const auto e1 = encoding::parse_encoding(r1);
    ASSERT_TRUE(e1);
    EXPECT_EQ(e1->code_to_gid(iso, 255), 6);
    EXPECT_EQ(e1->code_to_gid(iso, 10), 11);

    for (const Bytes& data : {Bytes{2, 0}, Bytes{0, 3, 1}, Bytes{0x81, 1, 1, 0, 2, 1}}) {
        reader::Reader r(data);
        EXPECT_FALSE(encoding::parse_encoding(r));
    }
}

TEST(CffStrings, StandardStringsAndEncodingAgree) {
    EXPECT_EQ(std_strings::STANDARD_STRINGS[0], ".notdef");
    EXPECT_EQ(std_strings::STANDARD_STRINGS[149], "germandbls");
    EXPECT_EQ(std_strings::STANDARD_STRINGS[228], "zcaron");
    EXPECT_EQ(std_strings::STANDARD_STRINGS[390], "Semibold");
    EXPECT_EQ(std_strings::STANDARD_STRINGS[encoding::STANDARD_ENCODING[0xF5]], "dotlessi");
    EXPECT_EQ(std_strings::STANDARD_STRINGS[encoding::EXPERT_ENCODING[0xC0]], "oneeighth");
    EXPECT_EQ(std_strings::standard_sid("Semibold"), 390);
    EXPECT_EQ(std_strings::standard_sid("nosuchname"), std::nullopt);
    int assigned = 0;
    for (auto sid : encoding::STANDARD_ENCODING) assigned += sid != 0;
    EXPECT_EQ(assigned, 149);
}

}  // namespace

}  // namespace charset_encoding_test
