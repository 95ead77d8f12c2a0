// The glyphs each kind of font keeps of its program.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "../pdfa_fonts/fixtures.hpp"
#include "../pdfa_fonts/table_face.hpp"
#include "cff_parser/cff.hpp"
#include "pdf_manip/pdfa_subset.hpp"

namespace subset_kept_glyphs_test {

using namespace pdf_manip::pdfa_subset;
using pdfa_fonts_test::doc_with;
using pdfa_fonts_test::TableFace;

// Turns the flag per glyph into a rising list of glyph ids that a test can compare at once. A
// reason in place of a set is recorded as a failure with its text; the test goes on, with an empty
// list.
std::vector<unsigned> glyphs_of(const KeptOrReason& r) {
    if (const auto* reason = std::get_if<std::string_view>(&r)) {
        ADD_FAILURE() << *reason;
        return {};
    }
    std::vector<unsigned> out;
    const auto& set = std::get<KeptGlyphs>(r).glyphs;
    for (unsigned g = 0; g < set.size(); ++g) {
        if (set[g]) out.push_back(g);
    }
    return out;
}

// The counterpart for refusals: a kept set gives the marker "<kept>", so one string comparison
// covers both outcomes.
std::string reason_of(const KeptOrReason& r) {
    const auto* reason = std::get_if<std::string_view>(&r);
    return reason ? std::string(*reason) : "<kept>";
}

// Records the bytes of one shown string. The length comes from the std::string, so codes with zero
// bytes survive, provided the caller built the string with an explicit length.
TextCodes shown(const std::string& s) {
    TextCodes codes;
    codes.insert(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    return codes;
}

// A program with one user, the font at object 3. Tests that need another font write the same list
// in place with that font's number.
const std::vector<ProgramUser> font3 = {{{3, 0}, {4, 0}}};

TEST(PdfaSubsetKeptGlyphs, SymbolicTrueTypeFindsTheF000Glyph) {
    const auto d = doc_with({{3, "<< /Type /Font /Subtype /TrueType >>"}});
    const TextCodes codes = shown("A");
    const KeptContext on{d, &codes, nullptr, true};
    TableFace face;
    face.add_cmap(3, 0, {{0xF041, 36}});
    // The shown code is 0x41, which the (3, 0) table holds at 0xF000 + 0x41 = 0xF041, so glyph 36
    // is kept. Glyph 0 is in the result although no code asked for it.
    EXPECT_EQ(glyphs_of(truetype_kept_glyphs(on, face, 100, font3)), (std::vector<unsigned>{0, 36}));
    // Without any cmap the code is taken as the glyph id.
    EXPECT_EQ(glyphs_of(truetype_kept_glyphs(on, TableFace{}, 100, font3)), (std::vector<unsigned>{0, 65}));
}

TEST(PdfaSubsetKeptGlyphs, SimpleTrueTypeEncodingsAndUsage) {
    const auto d = doc_with({{3, "<< /Subtype /TrueType /Encoding /MacExpertEncoding >>"},
                             {5, "<< /Subtype /TrueType /Encoding << /Differences [66 /beta] >> >>"}});
    const TextCodes codes = shown("B");
    const KeptContext on{d, &codes, nullptr, true};
    const KeptContext off{d, &codes, nullptr, false};
    TableFace face;
    // Each route gets a glyph id of its own, so the result shows which routes were followed: 7 for
    // the character B, 9 for U+03B2 (the Greek beta) and 20 for the name in the post table.
    face.add_cmap(3, 1, {{'B', 7}, {'C', 8}, {0x03B2, 9}});
    face.post = {{"beta", 20}};
    // An encoding that cannot be read refuses the program as a whole; no partial set is returned.
    EXPECT_EQ(reason_of(truetype_kept_glyphs(on, face, 100, font3)), "unsupported simple encoding");
    const std::vector<ProgramUser> font5 = {{{5, 0}, {6, 0}}};
    // The code's own character (B), the Differences name's post glyph and
    // its character's glyph.
    EXPECT_EQ(glyphs_of(truetype_kept_glyphs(on, face, 100, font5)), (std::vector<unsigned>{0, 7, 9, 20}));
    // With the usage off every code counts: C's glyph and the codes that
    // reach none (taken as glyph ids) join.
    const auto all = glyphs_of(truetype_kept_glyphs(off, face, 100, font5));
    EXPECT_TRUE(std::ranges::find(all, 8u) != all.end());
    // Code 99 has no entry in the cmap and stands for itself as glyph 99, the last id below the
    // count of 100.
    EXPECT_TRUE(std::ranges::find(all, 99u) != all.end());
}

TEST(PdfaSubsetKeptGlyphs, GlyphsBeyondTheCountAreDroppedAndCounted) {
    const auto d = doc_with({{3, "<< /Subtype /TrueType >>"}});
    const TextCodes codes = shown("AB");
    const KeptContext on{d, &codes, nullptr, true};
    TableFace face;
    face.add_cmap(3, 1, {{'A', 5}, {'B', 500}});
    // The count is 10, so ids run from 0 to 9: A's glyph 5 stays and B's glyph 500 is left out. A
    // cmap entry pointing outside the program is therefore no refusal, only a number in the
    // report.
    const auto kept = truetype_kept_glyphs(on, face, 10, font3);
    EXPECT_EQ(glyphs_of(kept), (std::vector<unsigned>{0, 5}));
    EXPECT_EQ(std::get<KeptGlyphs>(kept).dropped, 1u);
}

TEST(PdfaSubsetKeptGlyphs, CidFontType2ThroughItsMap) {
    // A 10-byte map: CID 3 at bytes 6 and 7 (glyph 0x0102 = 258), CID 9 past
    // its end (glyph 0).
    const std::string map("\x00\x00\x00\x00\x00\x00\x01\x02\x00\x00", 10);
    // The map holds two bytes for each CID, high byte first, so CID n sits at offset 2n. It was
    // built with its length because the zero bytes would otherwise end the string at once.
    const auto d = doc_with({{3, "<< /Subtype /CIDFontType2 /CIDToGIDMap 5 0 R >>"},
                             {5, "stream:|" + map},
                             {6, "<< /Subtype /CIDFontType2 /CIDToGIDMap /Custom >>"}});
    TextCodes codes = shown(std::string("\x00\x03", 2));
    // The second code goes in as a string of its own, again with an explicit length since its
    // first byte is zero.
    codes.insert(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("\x00\x09"), 2));
    std::map<ObjectId, CompositeReach> reaches;
    // Under an Identity reach the two-byte code is the CID itself, so 0x0003 is CID 3.
    reaches.emplace(ObjectId{3, 0}, CompositeReach{CompositeReach::Identity{}});
    reaches.emplace(ObjectId{6, 0}, CompositeReach{CompositeReach::Identity{}});
    const KeptContext on{d, &codes, &reaches, true};
    TableFace face;
    // The face has no cmap at all, so glyph 258 can only have come from the map. CID 9 would need
    // bytes 18 and 19 of a 10-byte map and falls to glyph 0, which is in the set already.
    EXPECT_EQ(glyphs_of(truetype_kept_glyphs(on, face, 300, font3)), (std::vector<unsigned>{0, 258}));
    EXPECT_EQ(reason_of(truetype_kept_glyphs(on, face, 300, {{{{6, 0}, {4, 0}}}})), "unsupported CIDToGIDMap");
    // A form font under an Identity parent, and a font without a reach.
    const KeptContext off{d, nullptr, &reaches, false};
    // With the usage off there is no list of shown codes, and an Identity parent could reach any
    // CID, so no glyph can be named as unused and the answer is a reason.
    EXPECT_EQ(reason_of(truetype_kept_glyphs(off, face, 300, font3)),
              "an Identity parent reaches every CID of a form font");
    const KeptContext none{d, &codes, nullptr, true};
    // The codes are known here, but without a reach nothing tells which CIDs they stand for.
    EXPECT_EQ(reason_of(truetype_kept_glyphs(none, face, 300, font3)), "CID usage unresolved");
    // Object 40 is not in the document, and that is reported before the lack of a reach.
    EXPECT_EQ(reason_of(truetype_kept_glyphs(none, face, 300, {{{{40, 0}, {4, 0}}}})), "missing font dictionary");
}

folivane_objkit::object::Bytes name_keyed_cff() {
    folivane_font_test::CffSpec s;
    s.strings = {"A.alt", "madeup"};
    // .notdef, A (SID 34), A.alt (SID 391), B (SID 35)
    for (int g = 0; g < 4; ++g) s.charstrings.push_back(folivane_font_test::Charstring().op(14));
    // Charset format 0: after the format byte comes a two-byte SID for each glyph from glyph 1 on,
    // .notdef being implied. 0x0187 is 391, the first number after the 391 standard strings, and
    // so the first entry of the strings above.
    s.charset = std::vector<std::uint8_t>{0, 0, 34, 0x01, 0x87, 0, 35};
    return folivane_font_test::build_cff(s);
}

TEST(PdfaSubsetKeptGlyphs, SimpleCffByCodeAndName) {
    const auto d = doc_with({{3, "<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>"},
                             {5, "<< /Subtype /Type1 /Encoding << /Differences [128 /notaglyphname] >> >>"},
                             {6, "<< /Subtype /Type1 /Encoding << /Differences [128 /.notdef] >> >>"},
                             {7, "<< /Subtype /Type1 /Encoding /MacExpertEncoding >>"}});
    const auto program_bytes = name_keyed_cff();
    const auto program = cff_parser::cff::Table::parse(program_bytes);
    ASSERT_TRUE(program);
    TextCodes codes = shown("A");
    // Code 0x80 is 128, the code that the /Differences arrays of fonts 5 and 6 rename. Under
    // WinAnsiEncoding it is the Euro sign, for which this program has no glyph, and that alone
    // does not refuse the program.
    codes.insert(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("\x80"), 1));
    const KeptContext on{d, &codes, nullptr, true};
    // A by its name's character; A.alt has none and stays out.
    EXPECT_EQ(glyphs_of(cff_kept_glyphs(on, *program, font3)), (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(reason_of(cff_kept_glyphs(on, *program, {{{{5, 0}, {4, 0}}}})), "unresolved CFF glyph name");
    // Unlike a made-up name, /.notdef at the same code is accepted, since it asks for no glyph
    // beyond glyph 0.
    EXPECT_EQ(reason_of(cff_kept_glyphs(on, *program, {{{{6, 0}, {4, 0}}}})), "<kept>");
    EXPECT_EQ(reason_of(cff_kept_glyphs(on, *program, {{{{7, 0}, {4, 0}}}})), "unsupported simple CFF encoding");
    EXPECT_EQ(reason_of(cff_kept_glyphs(on, *program, {{{{40, 0}, {4, 0}}}})), "missing font");
}

// WinAnsiEncoding's 0xAD is named "hyphen", which readers draw, while its
// character U+00AD finds uni00AD: both are kept, or the shown hyphens of
// "co-op" became blanks in the subset. A /Differences name replaces the
// base's; a TrueType program keeps the glyph of the name's character.
TEST(PdfaSubsetKeptGlyphs, CodesKeepTheGlyphTheirBaseNameGives) {
    folivane_font_test::CffSpec s;
    s.strings = {"uni00AD"};
    // .notdef, hyphen (SID 14), uni00AD (SID 391)
    for (int g = 0; g < 3; ++g) s.charstrings.push_back(folivane_font_test::Charstring().op(14));
    // SID 14 makes hyphen glyph 1, and 0x0187 (391) makes uni00AD glyph 2.
    s.charset = std::vector<std::uint8_t>{0, 0, 14, 0x01, 0x87};
    const auto program_bytes = folivane_font_test::build_cff(s);
    const auto program = cff_parser::cff::Table::parse(program_bytes);
    ASSERT_TRUE(program);
    const auto d = doc_with({{3, "<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>"},
                             {5,
                              "<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [173 "
                              "/uni00AD] >> >>"},
                             {6, "<< /Subtype /TrueType /Encoding /WinAnsiEncoding >>"}});
    const TextCodes codes = shown("\xAD");
    const KeptContext on{d, &codes, nullptr, true};
    EXPECT_EQ(glyphs_of(cff_kept_glyphs(on, *program, font3)), (std::vector<unsigned>{0, 1, 2}));
    // /Differences renames code 173, which is 0xAD, so the base name hyphen no longer counts and
    // glyph 1 drops out.
    EXPECT_EQ(glyphs_of(cff_kept_glyphs(on, *program, {{{{5, 0}, {4, 0}}}})), (std::vector<unsigned>{0, 2}));
    TableFace face;
    // The name hyphen leads to U+002D and glyph 16, the code's own character to U+00AD and glyph
    // 17; both must be in the result.
    face.add_cmap(3, 1, {{0x2D, 16}, {0xAD, 17}});
    EXPECT_EQ(glyphs_of(truetype_kept_glyphs(on, face, 100, {{{{6, 0}, {4, 0}}}})), (std::vector<unsigned>{0, 16, 17}));
}

TEST(PdfaSubsetKeptGlyphs, CidKeyedCffByCharsetCid) {
    folivane_font_test::CffSpec s;
    s.cid = true;
    for (int g = 0; g < 6; ++g) s.charstrings.push_back(folivane_font_test::Charstring().op(14));
    // Glyphs 1 to 5 are CIDs 1 to 4 and 1200.
    s.charset = std::vector<std::uint8_t>{0, 0, 1, 0, 2, 0, 3, 0, 4, 0x04, 0xB0};
    s.font_dicts.push_back({});
    // A format byte 0 and then one zero for each of the six glyphs: all of them use the single
    // font dictionary.
    s.fd_select = {0, 0, 0, 0, 0, 0, 0};
    const auto bytes = folivane_font_test::build_cff(s);
    const auto program = cff_parser::cff::Table::parse(bytes);
    ASSERT_TRUE(program);
    // This has to hold for the rest to mean anything, as a name-keyed program would read the same
    // charset numbers as string ids.
    ASSERT_TRUE(program->is_cid());
    const auto d = doc_with({{3, "<< /Subtype /CIDFontType0 >>"}});
    const TextCodes codes = shown(std::string("\x04\xB0", 2));
    std::map<ObjectId, CompositeReach> reaches;
    reaches.emplace(ObjectId{3, 0}, CompositeReach{CompositeReach::Identity{}});
    const KeptContext on{d, &codes, &reaches, true};
    // The code 0x04B0 is CID 1200, and the charset gives that CID to glyph 5. Taken as a glyph id,
    // 1200 would lie far beyond the six glyphs, so the result shows that the charset was used.
    EXPECT_EQ(glyphs_of(cff_kept_glyphs(on, *program, font3)), (std::vector<unsigned>{0, 5}));
}

}  // namespace subset_kept_glyphs_test
