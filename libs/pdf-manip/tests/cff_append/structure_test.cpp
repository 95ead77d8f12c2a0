/*
 * Checks the low-level CFF readers and writers on small hand-made byte strings, then on whole
 * programs. The first tests take DICT, INDEX, charset and number encodings one at a time,
 * comparing exact bytes or values and expecting an empty result for malformed input. What the
 * writers produce is mostly fed back through the matching parser, so both sides must agree on the
 * layout. The last test combines the pieces: offsets found in a Top DICT must lead to a
 * CharStrings INDEX and a charset that parse.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "pdf_manip/cff_append.hpp"
#include "pdf_standard_fonts/cff_programs.hpp"

namespace {
namespace cff_structure_test {

using namespace pdf_manip::cff_append;

// Operands stay as raw encoded bytes, so 0x8B 0x8C (the numbers 0 and 1) come back undecoded
// beside operator 15.
TEST(CffAppendStructure, Dicts) {
    const auto one = parse_dict(Bytes{0x8B, 0x8C, 0x0F});
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    EXPECT_EQ((*one)[0].operands, (Bytes{0x8B, 0x8C}));
    EXPECT_EQ((*one)[0].op, (Bytes{0x0F}));
    // Operands with no operator after them are dropped without an error: the result is present but
    // empty, as for an empty DICT.
    EXPECT_TRUE(parse_dict(Bytes{0x8B}).value().empty());
    EXPECT_TRUE(parse_dict(Bytes{}).value().empty());
    const auto two_byte = parse_dict(Bytes{0x8B, 12, 30, 0x1E, 0x1A, 0x5F, 0x0C, 0x07});
    ASSERT_TRUE(two_byte);
    ASSERT_EQ(two_byte->size(), 2u);
    EXPECT_EQ((*two_byte)[1].operands, (Bytes{0x1E, 0x1A, 0x5F}));  // a real kept as written
    // In order: a reserved byte, an escape without its second byte, a 16-bit number one byte
    // short, a real with no end nibble, and two more reserved bytes.
    for (const Bytes& bad :
         {Bytes{0x8B, 0xFF, 0x0F}, Bytes{0x8B, 12}, Bytes{28, 1}, Bytes{30, 0x12, 0x34}, Bytes{22}, Bytes{31}})
        EXPECT_FALSE(parse_dict(bad));
}

TEST(CffAppendStructure, Indexes) {
    // An INDEX with count 0 is the count alone, so it ends after two bytes.
    const auto empty = parse_index(Bytes{0, 0}, 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->items.empty());
    EXPECT_EQ(empty->end, 2u);
    // Count 2, one-byte offsets 1, 3, 4. Offsets count from the byte before the data, here
    // position 5, so the items are bytes 6-7 and 8, and the end is 5 + 4 = 9.
    const Bytes good{0, 2, 1, 1, 3, 4, 'a', 'b', 'c'};
    const auto index = parse_index(good, 0);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->items, (std::vector<Bytes>{{'a', 'b'}, {'c'}}));
    EXPECT_EQ(index->end, 9u);
    // In order: offset size 0, offset size 5, offsets that go backwards, an item past the end of
    // the input, a cut offset array and a cut count.
    for (const Bytes& bad :
         {Bytes{0, 1, 0, 1, 2, 'a'}, Bytes{0, 1, 5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 'a'},
          Bytes{0, 2, 1, 3, 1, 4, 'a', 'b', 'c'}, Bytes{0, 1, 1, 1, 9, 'a'}, Bytes{0, 1, 1, 1}, Bytes{0}})
        EXPECT_FALSE(parse_index(bad, 0));
    // Offsets of 4 bytes near the top of the range do not wrap.
    EXPECT_FALSE(parse_index(Bytes{0, 1, 4, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}, 0));
    // Offsets are written four bytes wide even for tiny data. A single empty item has equal start
    // and end offsets, both 1.
    EXPECT_EQ(write_index(std::vector<Bytes>{{}}), (Bytes{0, 1, 4, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(write_index(std::vector<Bytes>{}), (Bytes{0, 0}));
    const Bytes written = write_index(std::vector<Bytes>{{'x', 'y'}, {}, {'z'}});
    const auto back = parse_index(written, 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->items, (std::vector<Bytes>{{'x', 'y'}, {}, {'z'}}));
    EXPECT_EQ(back->end, written.size());
}

TEST(CffAppendStructure, Charsets) {
    const Bytes program{0, 0, 0, 0, 1, 2, 0, 9};  // format 0 at 3: 0x0102, 0x0009
    EXPECT_EQ(parse_charset(program, 3, 3), (std::vector<std::uint16_t>{0x0102, 9}));
    // The glyph count includes .notdef, which has no entry: four glyphs need three SIDs and only
    // two are stored.
    EXPECT_FALSE(parse_charset(program, 3, 4));
    // 0 to 2 name predefined charsets rather than positions, and 8 is the program's length.
    for (const std::size_t pos : {0u, 1u, 2u, 8u}) EXPECT_FALSE(parse_charset(program, pos, 3));
    // Format 1: first SID 10 with 2 more after it. Format 2, next, has the same ranges with a
    // two-byte count.
    EXPECT_EQ(parse_charset(Bytes{0, 0, 0, 1, 0, 10, 2}, 3, 4), (std::vector<std::uint16_t>{10, 11, 12}));
    EXPECT_EQ(parse_charset(Bytes{0, 0, 0, 2, 0, 10, 0, 1, 0, 20, 0, 0}, 3, 4),
              (std::vector<std::uint16_t>{10, 11, 20}));
    EXPECT_FALSE(parse_charset(Bytes{0, 0, 0, 1, 0xFF, 0xFF, 1}, 3, 3));  // 65535 + 1
    EXPECT_FALSE(parse_charset(Bytes{0, 0, 0, 1, 0, 10, 0}, 3, 3));       // ranges run out
    EXPECT_FALSE(parse_charset(Bytes{0, 0, 0, 3, 0}, 3, 2));
    // With .notdef alone no range is needed, so the data may stop after the format byte.
    EXPECT_TRUE(parse_charset(Bytes{0, 0, 0, 1}, 3, 1).value().empty());
    const std::vector<std::uint16_t> sids{391, 14, 65535};
    const Bytes written = write_charset(sids);
    // Three bytes of padding, because a charset at position 0 would be taken for a predefined one.
    Bytes at3{0, 0, 0};
    at3.insert(at3.end(), written.begin(), written.end());
    EXPECT_EQ(parse_charset(at3, 3, 4), sids);
}

TEST(CffAppendStructure, Operands) {
    struct Case {
        Bytes bytes;
        std::vector<std::int32_t> values;
    };
    // Reals are cut toward zero and clamped to the 32-bit range. A number missing its bytes yields
    // nothing, and so does an operator byte.
    const std::vector<Case> cases = {
        {{0x1E, 0x1A, 0x5F}, {1}},                 // 1.5
        {{0x1E, 0xE2, 0xA7, 0xFF}, {-2}},          // -2.7
        {{0x1E, 0x1B, 0x10, 0xFF}, {2147483647}},  // 1E10
        {{28}, {}},
        {{28, 0x80, 0x00, 29, 0xFF, 0xFF, 0xFF, 0xFE}, {-32768, -2}},
        {{0x8B, 247, 0, 251, 0, 254, 255, 0x0F}, {0, 108, -108, -1131}},
        {{247}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_operands(c.bytes), c.values);

    struct Patch {
        std::size_t width;
        std::int32_t value;
        bool ok;
        Bytes written;
    };
    // The width fixes the encoding, and the value must fit it: one byte holds -107 to 107 (107 +
    // 139 = 246), two bytes hold magnitudes 108 to 1131, three a 16-bit number and five a 32-bit
    // one. No form is four bytes long.
    const std::vector<Patch> patches = {
        {1, 107, true, {246}},
        {1, 150, false, {}},
        {2, 108, true, {247, 0}},
        {2, -200, false, {}},
        {3, -32768, true, {28, 0x80, 0}},
        {3, 40000, false, {}},
        {5, -40000, true, {29, 0xFF, 0xFF, 0x63, 0xC0}},
        {4, 5, false, {}},
    };
    for (const Patch& p : patches) {
        // One guard byte on each side shows a write outside the operand; a refused patch must
        // leave the whole buffer as it was.
        Bytes buffer(1 + p.width + 1, 0xAB);
        const Bytes before = buffer;
        EXPECT_EQ(patch_operand_in_place(buffer, 1, p.width, p.value), p.ok) << p.width << " " << p.value;
        if (!p.ok) {
            EXPECT_EQ(buffer, before);
            continue;
        }
        EXPECT_EQ(Bytes(buffer.begin() + 1, buffer.begin() + 1 + static_cast<std::ptrdiff_t>(p.width)), p.written);
        EXPECT_EQ(buffer.front(), 0xAB);
        EXPECT_EQ(buffer.back(), 0xAB);
    }
    Bytes small(3, 0);
    EXPECT_FALSE(patch_operand_in_place(small, 1, 3, 0));
    // SIZE_MAX + 2 wraps round to 1, so a plain check of position plus width against the size
    // would let this through.
    EXPECT_FALSE(patch_operand_in_place(small, SIZE_MAX, 2, 0));

    // The shortest form is chosen, with the switches at 108 and 1132.
    EXPECT_EQ(t2_int(108), (Bytes{0xF7, 0x00}));
    EXPECT_EQ(t2_int(-1131), (Bytes{0xFE, 0xFF}));
    EXPECT_EQ(t2_int(1132), (Bytes{0x1C, 0x04, 0x6C}));
    EXPECT_EQ(t2_int(0), (Bytes{139}));
    EXPECT_EQ(t2_int(-32768), (Bytes{0x1C, 0x80, 0x00}));
    EXPECT_EQ(t2_int(32767 + 500), std::nullopt);  // never cut to its low 16 bits
    EXPECT_EQ(t2_int(-40000), std::nullopt);
}

TEST(CffAppendStructure, TopDictAndPrivate) {
    const auto helvetica = pdf_standard_fonts::cff_program(pdf_standard_fonts::StandardFont::Helvetica);
    const auto spans = top_dict_spans(helvetica);
    const auto widths = private_widths(helvetica);
    ASSERT_TRUE(widths);
    if (spans) {
        // The operands sit where the spans say: decoding them there gives the
        // offsets, and the charset parses at its offset.
        EXPECT_EQ(decode_operands(helvetica.subspan(spans->charset.start, spans->charset.len)).front(),
                  static_cast<std::int32_t>(spans->charset_offset));
        EXPECT_EQ(decode_operands(helvetica.subspan(spans->charstrings.start, spans->charstrings.len)).front(),
                  static_cast<std::int32_t>(spans->charstrings_offset));
        const auto charstrings = parse_index(helvetica, spans->charstrings_offset);
        ASSERT_TRUE(charstrings);
        EXPECT_TRUE(parse_charset(helvetica, spans->charset_offset, charstrings->items.size()));
    }

    using folivane_font_test::build_cff;
    using folivane_font_test::CffSpec;
    using folivane_font_test::Charstring;
    using folivane_font_test::dict_int;
    using folivane_font_test::dict_op;
    CffSpec spec;
    spec.charstrings = {Charstring().n(0).op(14), Charstring().n(10).op(14)};
    spec.charset = Bytes{0, 0, 34};
    folivane_font_test::append(spec.private_extra, dict_int(600));
    folivane_font_test::append(spec.private_extra, dict_op(20));
    folivane_font_test::append(spec.private_extra, dict_int(-30));
    folivane_font_test::append(spec.private_extra, dict_op(21));
    const Bytes named = build_cff(spec);
    // The pair is nominalWidthX, then defaultWidthX, the reverse of the order in which the DICT
    // above holds them.
    EXPECT_EQ(private_widths(named), (std::pair<std::int32_t, std::int32_t>{-30, 600}));
    ASSERT_TRUE(top_dict_spans(named));
    spec.has_private = false;
    EXPECT_EQ(private_widths(build_cff(spec)), (std::pair<std::int32_t, std::int32_t>{0, 0}));
    // The Private DICT is put back first, so the predefined charset is the only difference from
    // the program accepted above.
    spec.has_private = true;
    spec.charset.reset();
    spec.charset_predefined = 0;
    EXPECT_FALSE(top_dict_spans(build_cff(spec)));
    CffSpec cid;
    cid.cid = true;
    cid.charstrings = {Charstring().n(0).op(14)};
    cid.charset = Bytes{0};
    cid.font_dicts.resize(1);
    cid.fd_select = {0, 0};
    EXPECT_FALSE(top_dict_spans(build_cff(cid)));
    EXPECT_FALSE(top_dict_spans(Bytes{1, 0}));
    EXPECT_FALSE(private_widths(Bytes{1, 0, 4}));
}

}  // namespace cff_structure_test
}  // namespace
