// The cmap writer, the symbolic cmap repair, the two mapping builders and the
// "symbolic_cmap" and "unicode_cmap" steps, on small programs made here and
// on Liberation Sans with its cmap replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "pdf_manip/pdfa_fonts/truetype_cmaps.hpp"
#include "sfnt_build.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::ObjectId;
using pdfa_fonts_test::doc_with;
namespace sb = sfnt_build;

const std::filesystem::path CMAP_TEST_LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

std::span<const std::uint8_t> sfnt_span(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string head_table() {
    std::string h(54, '\0');
    h[0] = 0, h[1] = 1;  // version 1.0
    h[12] = char(0x5F), h[13] = char(0x0F), h[14] = char(0x3C), h[15] = char(0xF5);
    h[18] = char(0x08), h[19] = 0;  // unitsPerEm 2048
    return h;
}

// head, a cmap of the given records and an odd-length table after it.
std::string program_with_cmap(const std::string& cmap) {
    return sb::sfnt({{"cmap", cmap}, {"head", head_table()}, {"name", "abcde"}});
}

std::vector<std::tuple<unsigned, unsigned, unsigned>> records_of(const Bytes& program) {
    const std::string p = text_of(program);
    std::vector<std::tuple<unsigned, unsigned, unsigned>> out;
    const auto cmap = pdf_font::sfnt::find_table(sfnt_span(p), "cmap");
    if (!cmap) return out;
    const std::string c(cmap->begin(), cmap->end());
    for (unsigned i = 0; i < sb::get16(c, 2); ++i)
        out.emplace_back(sb::get16(c, 4 + 8 * i), sb::get16(c, 6 + 8 * i), sb::get32(c, 8 + 8 * i));
    return out;
}

TEST(PdfaTrueTypeCmaps, ChecksumPadsTheLastWord) {
    EXPECT_EQ(tt_checksum(sfnt_span("")), 0u);
    EXPECT_EQ(tt_checksum(sfnt_span(std::string("\x00\x00\x00\x01\x00\x00\x00\x02", 8))), 3u);
    EXPECT_EQ(tt_checksum(sfnt_span(std::string("\x01", 1))), 0x01000000u);
    EXPECT_EQ(tt_checksum(sfnt_span(std::string("\xFF\xFF\xFF\xFF\x00\x00\x00\x02", 8))), 1u);  // modulo 2^32
}

TEST(PdfaTrueTypeCmaps, WriterBuildsSegmentsAndChecksums) {
    const std::string program = program_with_cmap(sb::cmap({{1, 0, 0}}, {sb::format0({{65, 3}})}));
    const std::vector<CodeGlyph> pairs = {{0x41, 5}, {0x42, 6}, {0x43, 7}, {0x45, 9}};
    const auto out = tt_add_windows_cmap_subtable(sfnt_span(program), pairs, 1, false);
    ASSERT_TRUE(out);
    const std::string p = text_of(*out);
    // The new record comes last and its subtable after the copied ones.
    const auto records = records_of(*out);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(std::get<0>(records[1]), 3u);
    EXPECT_EQ(std::get<1>(records[1]), 1u);
    const auto cmap = pdf_font::sfnt::find_table(sfnt_span(p), "cmap");
    ASSERT_TRUE(cmap);
    const std::string c(cmap->begin(), cmap->end());
    const std::size_t s = std::get<2>(records[1]);
    EXPECT_EQ(sb::get16(c, s), 4u);
    EXPECT_EQ(sb::get16(c, s + 2), 40u);  // length
    EXPECT_EQ(sb::get16(c, s + 6), 6u);   // segCountX2
    EXPECT_EQ(sb::get16(c, s + 8), 4u);   // searchRange
    EXPECT_EQ(sb::get16(c, s + 10), 1u);  // entrySelector
    EXPECT_EQ(sb::get16(c, s + 12), 2u);  // rangeShift
    EXPECT_EQ(sb::get16(c, s + 14), 0x43u);
    EXPECT_EQ(sb::get16(c, s + 16), 0x45u);
    EXPECT_EQ(sb::get16(c, s + 18), 0xFFFFu);
    EXPECT_EQ(sb::get16(c, s + 22), 0x41u);    // startCode[0]
    EXPECT_EQ(sb::get16(c, s + 28), 0xFFC4u);  // idDelta[0], -60
    EXPECT_EQ(sb::get16(c, s + 30), 0xFFC4u);
    EXPECT_EQ(sb::get16(c, s + 32), 1u);  // the closing segment's
    EXPECT_EQ(tt_read_windows_cmap(*out, 1), (std::vector<CodeGlyph>{{0x41, 5}, {0x42, 6}, {0x43, 7}, {0x45, 9}}));
    EXPECT_EQ(tt_read_mac_cmap(*out), (std::vector<MacCodeGlyph>{{65, 3}}));

    // Directory: searchRange 16*2, entrySelector 1, rangeShift 16 for 3 tables;
    // each record's checksum is its table's; the font sums to B1B0AFBA.
    EXPECT_EQ(sb::get16(p, 6), 32u);
    EXPECT_EQ(sb::get16(p, 8), 1u);
    EXPECT_EQ(sb::get16(p, 10), 16u);
    for (const auto& r : pdf_font::sfnt::table_records(sfnt_span(p))) {
        EXPECT_EQ(r.offset % 4, 0u);
        std::string table = p.substr(r.offset, r.length);
        if (r.tag == 0x68656164) table.replace(8, 4, std::string(4, '\0'));
        EXPECT_EQ(tt_checksum(sfnt_span(table)), [&] {
            for (std::size_t i = 0; i < 3; ++i)
                if (sb::get32(p, 12 + 16 * i) == r.tag) return sb::get32(p, 16 + 16 * i);
            return 0u;
        }());
    }
    EXPECT_EQ(p.size() % 4, 1u);  // nothing after the last (odd) table
    EXPECT_EQ(tt_checksum(sfnt_span(p)), 0xB1B0AFBAu);
}

TEST(PdfaTrueTypeCmaps, WriterKeepsTheFirstPairOfACode) {
    const std::string program = program_with_cmap(sb::cmap({{1, 0, 0}}, {sb::format0({{65, 3}})}));
    const std::vector<CodeGlyph> pairs = {{0x41, 5}, {0x41, 9}};
    const auto out = tt_add_windows_cmap_subtable(sfnt_span(program), pairs, 1, false);
    ASSERT_TRUE(out);
    EXPECT_EQ(tt_read_windows_cmap(*out, 1), (std::vector<CodeGlyph>{{0x41, 5}}));
}

TEST(PdfaTrueTypeCmaps, WriterRecordSurvival) {
    const std::string uni = sb::format4({{0x41, 1}}), mac = sb::format0({{0x41, 2}}), sym = sb::format4({{0xF041, 3}});
    const std::string program = program_with_cmap(sb::cmap({{0, 3, 0}, {1, 0, 1}, {3, 0, 2}}, {uni, mac, sym}));
    const std::vector<CodeGlyph> pairs = {{0x42, 7}};
    using R = std::vector<std::pair<unsigned, unsigned>>;
    auto platforms = [](const Bytes& b) {
        R out;
        for (const auto& [p, e, o] : records_of(b)) out.emplace_back(p, e);
        return out;
    };
    const auto dropped = tt_add_windows_cmap_subtable(sfnt_span(program), pairs, 1, true);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(platforms(*dropped), (R{{0, 3}, {1, 0}, {3, 1}}));
    EXPECT_TRUE(tt_read_symbol_cmap(*dropped).empty());
    EXPECT_EQ(text_of(*dropped).find(sym), std::string::npos);
    const auto kept = tt_add_windows_cmap_subtable(sfnt_span(program), pairs, 1, false);
    ASSERT_TRUE(kept);
    EXPECT_EQ(platforms(*kept), (R{{0, 3}, {1, 0}, {3, 0}, {3, 1}}));
    EXPECT_EQ(tt_read_symbol_cmap(*kept), (std::vector<CodeGlyph>{{0xF041, 3}}));

    // Only (3,0) itself goes: (3,256) has a low byte of 0 and stays.
    const std::string odd = program_with_cmap(sb::cmap({{3, 256, 0}, {3, 0, 1}}, {uni, sym}));
    const auto odd_out = tt_add_windows_cmap_subtable(sfnt_span(odd), pairs, 1, true);
    ASSERT_TRUE(odd_out);
    EXPECT_EQ(platforms(*odd_out), (R{{3, 256}, {3, 1}}));

    // A kept record sharing the dropped (3,0) record's subtable gets its bytes.
    const std::string shared = program_with_cmap(sb::cmap({{0, 3, 0}, {3, 0, 0}}, {sym}));
    const auto shared_out = tt_add_windows_cmap_subtable(sfnt_span(shared), pairs, 1, true);
    ASSERT_TRUE(shared_out);
    const auto records = records_of(*shared_out);
    ASSERT_EQ(platforms(*shared_out), (R{{0, 3}, {3, 1}}));
    const auto cmap = pdf_font::sfnt::find_table(*shared_out, "cmap");
    const std::string c(cmap->begin(), cmap->end());
    EXPECT_EQ(c.substr(std::get<2>(records[0]), sym.size()), sym);
}

TEST(PdfaTrueTypeCmaps, WriterRefusesWhatItCannotRebuild) {
    const std::string cmap = sb::cmap({{1, 0, 0}}, {sb::format0({{65, 3}})});
    const std::vector<CodeGlyph> pairs = {{0x41, 5}};
    std::string head_past_end = program_with_cmap(cmap);
    head_past_end.replace(12 + 16 + 8, 4, std::string("\x00\x10\x00\x00", 4));
    EXPECT_FALSE(tt_add_windows_cmap_subtable(sfnt_span(head_past_end), pairs, 1, false));
    EXPECT_FALSE(tt_add_windows_cmap_subtable(sfnt_span(sb::sfnt({{"head", head_table()}})), pairs, 1, false));
    EXPECT_FALSE(tt_add_windows_cmap_subtable(sfnt_span(std::string("\0\1\0\0", 4)), pairs, 1, false));
    EXPECT_FALSE(tt_add_windows_cmap_subtable(sfnt_span(program_with_cmap(cmap)), {}, 1, false));
    std::string bad_record = cmap;
    bad_record.replace(8, 4, std::string("\x00\x00\x10\x00", 4));  // subtable offset outside the cmap
    EXPECT_FALSE(tt_add_windows_cmap_subtable(sfnt_span(program_with_cmap(bad_record)), pairs, 1, false));
    // More segments than a format 4 length holds.
    std::vector<CodeGlyph> many;
    for (unsigned c = 0; c < 20000; c += 2) many.emplace_back(std::uint16_t(c), std::uint16_t(1));
    EXPECT_FALSE(tt_add_windows_cmap_subtable(sfnt_span(program_with_cmap(cmap)), many, 1, false));
}

TEST(PdfaTrueTypeCmaps, SymbolicRepairOfLengthsAndEncodings) {
    struct Case {
        const char* what;
        std::string cmap;
        std::optional<unsigned> length_after;  // first subtable's length; none: program unchanged
        std::size_t records_after;
    };
    const std::string f4 = sb::format4({{0xF041, 3}});
    auto with_length = [&](unsigned length) {
        std::string s = f4;
        s[2] = char(length >> 8), s[3] = char(length & 0xFF);
        return s;
    };
    const std::vector<Case> cases = {
        {"length past the end", sb::cmap({{3, 0, 0}}, {with_length(unsigned(f4.size()) + 100)}), unsigned(f4.size()),
         1},
        {"length 0 stays", sb::cmap({{3, 0, 0}}, {with_length(0)}), std::nullopt, 1},
        {"sound length", sb::cmap({{3, 0, 0}}, {f4}), std::nullopt, 1},
        {"(0,3) and (3,1): (3,1) alone", sb::cmap({{0, 3, 0}, {3, 1, 0}}, {sb::format4({{0x41, 3}})}),
         unsigned(sb::format4({{0x41, 3}}).size()), 1},
        {"(3,0) and (1,0): unchanged", sb::cmap({{3, 0, 0}, {1, 0, 1}}, {f4, sb::format0({{65, 3}})}), std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string program = sb::sfnt({{"head", head_table()}, {"cmap", c.cmap}});
        const auto out = repair_symbolic_cmap_bytes(sfnt_span(program));
        if (!c.length_after) {
            EXPECT_FALSE(out);
            continue;
        }
        ASSERT_TRUE(out);
        const auto records = records_of(*out);
        ASSERT_EQ(records.size(), c.records_after);
        const auto cmap = pdf_font::sfnt::find_table(sfnt_span(program), "cmap");
        const std::size_t cmap_at = cmap->data() - sfnt_span(program).data();
        EXPECT_EQ(sb::get16(text_of(*out), cmap_at + std::get<2>(records[0]) + 2), *c.length_after);
    }
    // Only (3,1) remains, moved into the first slot.
    const std::string two = sb::sfnt({{"cmap", sb::cmap({{0, 3, 0}, {3, 1, 0}}, {sb::format4({{0x41, 3}})})}});
    const auto out = repair_symbolic_cmap_bytes(sfnt_span(two));
    ASSERT_TRUE(out);
    EXPECT_EQ(std::get<0>(records_of(*out)[0]), 3u);
    EXPECT_EQ(std::get<1>(records_of(*out)[0]), 1u);
    // Fewer than 16 bytes left after the subtable's start: no length repair.
    std::string tiny = sb::format0({{65, 3}}).substr(0, 12);
    tiny[2] = 1, tiny[3] = 6;
    EXPECT_FALSE(repair_symbolic_cmap_bytes(sfnt_span(sb::sfnt({{"cmap", sb::cmap({{3, 0, 0}}, {tiny})}}))));
}

TEST(PdfaTrueTypeCmaps, UnicodeMappingsFromTheEncoding) {
    const std::map<std::string, std::uint16_t, std::less<>> names = {{"A", 3}, {"uni00AD", 5}, {"hyphen", 8}, {"B", 4}};
    // Soft hyphen also claims the hyphen-minus.
    EXPECT_EQ(tt_build_unicode_mappings_from_pdf_encoding("", {{173, "uni00AD"}}, 173, 173, {}, names),
              (std::vector<CodeGlyph>{{0x2D, 5}, {0xAD, 5}}));
    // ... unless code 45 gave it another glyph first.
    EXPECT_EQ(tt_build_unicode_mappings_from_pdf_encoding("WinAnsiEncoding", {{173, "uni00AD"}}, 45, 173, {}, names),
              (std::vector<CodeGlyph>{{0x2D, 8}, {0x41, 3}, {0x42, 4}, {0xAD, 5}}));
    // Two codes of one character: the lower code's glyph.
    EXPECT_EQ(tt_build_unicode_mappings_from_pdf_encoding("", {{65, "A"}, {66, "A"}}, 0, 255, {}, names),
              (std::vector<CodeGlyph>{{0x41, 3}}));
    // .notdef and unknown names skip their codes; without a base encoding
    // codes outside the Differences are skipped.
    EXPECT_EQ(tt_build_unicode_mappings_from_pdf_encoding("", {{65, ".notdef"}, {66, "g77"}}, 0, 255, {}, names),
              (std::vector<CodeGlyph>{}));
    // A name the program lacks falls back to the existing pair of the code.
    const std::vector<CodeGlyph> existing = {{67, 12}, {66, 0}};
    EXPECT_EQ(tt_build_unicode_mappings_from_pdf_encoding("WinAnsiEncoding", {}, 66, 67, existing, names),
              (std::vector<CodeGlyph>{{0x42, 4}, {0x43, 12}}));
    // A base-encoding character the name table lacks takes the program's
    // uniXXXX glyph: the soft hyphen of WinAnsiEncoding.
    const std::map<std::string, std::uint16_t, std::less<>> with_uni = {{"uni00AD", 5}};
    EXPECT_EQ(tt_build_unicode_mappings_from_pdf_encoding("WinAnsiEncoding", {}, 173, 173, {}, with_uni),
              (std::vector<CodeGlyph>{{0x2D, 5}, {0xAD, 5}}));
    // An empty name map leaves only the existing pairs; first > last gives nothing.
    EXPECT_EQ(tt_build_unicode_mappings_from_pdf_encoding("", {{67, "C"}}, 0, 255, existing, {}),
              (std::vector<CodeGlyph>{{0x43, 12}}));
    EXPECT_TRUE(tt_build_unicode_mappings_from_pdf_encoding("WinAnsiEncoding", {}, 9, 8, existing, names).empty());
}

// Characters the name table leaves unnamed are found under the glyph list's
// other names; with one name they fell to the Macintosh pairs (≤ for U+00B2).
TEST(PdfaTrueTypeCmaps, UnicodeMappingsUnderEveryNameOfTheCharacter) {
    const std::map<std::string, std::uint16_t, std::less<>> names = {
        {"twosuperior", 116}, {"threesuperior", 117}, {"onesuperior", 123}, {"sfthyphen", 111}, {"Lslash", 259}};
    EXPECT_EQ(tt_build_unicode_mappings_from_pdf_encoding("WinAnsiEncoding", {}, 173, 185, {}, names),
              (std::vector<CodeGlyph>{{0x2D, 111}, {0xAD, 111}, {0xB2, 116}, {0xB3, 117}, {0xB9, 123}}));
    // StandardEncoding's 232 is Lslash.
    EXPECT_EQ(tt_build_unicode_mappings_from_pdf_encoding("StandardEncoding", {}, 232, 232, {}, names),
              (std::vector<CodeGlyph>{{0x141, 259}}));
}

// Where the program's own Unicode subtable gives the character a glyph, that
// glyph wins over the names: LiberationSerif holds "uni00AD" on two glyphs,
// and a name map that kept the other one does not decide.
TEST(PdfaTrueTypeCmaps, UnicodeMappingsTakeTheProgramsCmapBeforeNames) {
    const std::filesystem::path serif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
    if (!std::filesystem::exists(serif)) GTEST_SKIP() << "Liberation Serif is not installed";
    const std::string program = folivane_test::read_file(serif);
    const auto face = open_program_face(sfnt_span(program));
    ASSERT_TRUE(face);
    const auto names = face_glyph_name_map(*face);
    // The first of the two glyphs, the one the face's cmap maps.
    ASSERT_TRUE(names.contains("uni00AD"));
    EXPECT_EQ(names.at("uni00AD"), 111);
    auto other = names;
    other["uni00AD"] = 2578;
    other["twosuperior"] = 2126;
    EXPECT_EQ(tt_build_unicode_mappings_from_pdf_encoding("WinAnsiEncoding", {}, 173, 178, {}, other, &*face),
              (std::vector<CodeGlyph>{{0x2D, 111},
                                      {0xAD, 111},
                                      {0xAE, names.at("registered")},
                                      {0xAF, names.at("macron")},
                                      {0xB0, names.at("degree")},
                                      {0xB1, names.at("plusminus")},
                                      {0xB2, 116}}));
    // A Differences name's character too.
    EXPECT_EQ(tt_build_unicode_mappings_from_pdf_encoding("", {{200, "uni00AD"}}, 200, 200, {}, other, &*face),
              (std::vector<CodeGlyph>{{0x2D, 111}, {0xAD, 111}}));
}

class LiberationCmaps : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(CMAP_TEST_LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
        liberation = folivane_test::read_file(CMAP_TEST_LIBERATION);
        const auto face = open_program_face(sfnt_span(liberation));
        ASSERT_TRUE(face);
        for (char32_t c = 0x20; c < 0x7F; ++c) glyph[c] = lookup_unicode_cmap_31(*face, c);
    }
    std::string with_cmap(const std::string& cmap) const { return sb::with_tables(liberation, {{"cmap", cmap}}); }
    std::string liberation;
    std::map<char32_t, std::uint16_t> glyph;
};

TEST_F(LiberationCmaps, SymbolMappingsFromMacOrFace) {
    // A (1,0) subtable: its pairs moved into the symbol area, in order.
    const auto mac = with_cmap(sb::cmap({{1, 0, 0}}, {sb::format0({{65, 3}, {66, 4}})}));
    EXPECT_EQ(tt_build_symbol_cmap_mappings(sfnt_span(mac)), (std::vector<CodeGlyph>{{0xF041, 3}, {0xF042, 4}}));
    // Only (3,1): 'A' reaches its glyph (which has outlines) as U+F041;
    // the space glyph has no outline and gives no pair.
    const auto uni = with_cmap(sb::cmap({{3, 1, 0}}, {sb::format4({{0x41, glyph['A']}, {0x20, glyph[' ']}})}));
    EXPECT_EQ(tt_build_symbol_cmap_mappings(sfnt_span(uni)), (std::vector<CodeGlyph>{{0xF041, glyph['A']}}));
}

TEST_F(LiberationCmaps, SymbolicCmapStep) {
    const std::string mac_only = with_cmap(sb::cmap({{1, 0, 0}}, {sb::format0({{65, glyph['A']}})}));
    const std::string has_symbol = with_cmap(sb::cmap({{3, 0, 0}}, {sb::format4({{0xF041, glyph['A']}})}));
    auto document = [](const std::string& program, const std::string& font) {
        return doc_with({{3, "<< /Type /Font /Subtype /TrueType " + font + " /FontDescriptor 4 0 R >>"},
                         {4, "<< /Type /FontDescriptor /Flags 4 /FontFile2 5 0 R >>"},
                         {5, "stream:/Length1 " + std::to_string(program.size()) + " /Foo 1|" + program}});
    };
    {
        auto doc = document(mac_only, "/BaseFont /Wingdings");
        EXPECT_EQ(fix_existing_symbolic_truetype_cmaps(doc), 1u);
        const auto& stream = **doc.get_object({5, 0}).value()->as_stream();
        EXPECT_EQ(tt_read_symbol_cmap(stream.content), (std::vector<CodeGlyph>{{0xF041, glyph['A']}}));
        EXPECT_FALSE(stream.dict.has("Foo"));  // a fresh dictionary
        EXPECT_EQ(*stream.dict.find("Length1")->as_i64(), std::int64_t(stream.content.size()));
        EXPECT_TRUE(open_program_face(stream.content));
        EXPECT_EQ(tt_checksum(stream.content), 0xB1B0AFBAu);
    }
    {
        // For PDF/A-1 a single (1,0) encoding is what the cmap must hold.
        auto doc = document(mac_only, "/BaseFont /Wingdings");
        EXPECT_EQ(fix_existing_symbolic_truetype_cmaps(doc, true), 0u);
        EXPECT_EQ(text_of(doc.get_object({5, 0}).value()->as_stream().value()->content), mac_only);
        // Two encodings without (3,0): one is kept, and none is added to it.
        const std::string two = with_cmap(
            sb::cmap({{0, 3, 0}, {1, 0, 1}}, {sb::format4({{0x41, glyph['A']}}), sb::format0({{65, glyph['A']}})}));
        auto doc2 = document(two, "/BaseFont /Wingdings");
        EXPECT_EQ(fix_existing_symbolic_truetype_cmaps(doc2, true), 0u);
        const auto& repaired = doc2.get_object({5, 0}).value()->as_stream().value()->content;
        EXPECT_TRUE(tt_read_symbol_cmap(repaired).empty());
        EXPECT_EQ(tt_read_mac_cmap(repaired).size(), 1u);
        EXPECT_TRUE(doc2.get_object({5, 0}).value()->as_stream().value()->dict.has("Foo"));  // repaired in place
        // (3,0) beside (1,0): only (3,0) stays listed, as PDF/A-1 wants one
        // encoding; at PDF/A-2 both stay.
        const std::string both = with_cmap(
            sb::cmap({{1, 0, 0}, {3, 0, 1}}, {sb::format0({{65, glyph['A']}}), sb::format4({{0xF041, glyph['A']}})}));
        auto doc3 = document(both, "/BaseFont /Wingdings");
        fix_existing_symbolic_truetype_cmaps(doc3, true);
        const auto& one = doc3.get_object({5, 0}).value()->as_stream().value()->content;
        ASSERT_EQ(records_of(one).size(), 1u);
        EXPECT_EQ(tt_read_symbol_cmap(one), (std::vector<CodeGlyph>{{0xF041, glyph['A']}}));
        EXPECT_TRUE(open_program_face(one));
        auto doc4 = document(both, "/BaseFont /Wingdings");
        EXPECT_EQ(fix_existing_symbolic_truetype_cmaps(doc4, false), 0u);
        EXPECT_EQ(text_of(doc4.get_object({5, 0}).value()->as_stream().value()->content), both);
    }
    {
        auto doc = document(has_symbol, "/BaseFont /Wingdings");
        EXPECT_EQ(fix_existing_symbolic_truetype_cmaps(doc), 0u);
        EXPECT_EQ(text_of(doc.get_object({5, 0}).value()->as_stream().value()->content), has_symbol);
    }
    {
        // Not symbolic by flags or name: passed over.
        auto doc = doc_with({{3, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor 4 0 R >>"},
                             {4, "<< /Type /FontDescriptor /Flags 32 /FontFile2 5 0 R >>"},
                             {5, "stream:|" + mac_only}});
        EXPECT_EQ(fix_existing_symbolic_truetype_cmaps(doc), 0u);
    }
}

TEST_F(LiberationCmaps, UnicodeCmapStepFromMacAndSymbolSubtables) {
    auto run = [](const std::string& program) {
        auto doc = doc_with({{3,
                              "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor 4 0 R "
                              "/Encoding /WinAnsiEncoding >>"},
                             {4, "<< /Type /FontDescriptor /Flags 32 /FontFile2 5 0 R >>"},
                             {5, "stream:|" + program}});
        const auto changed = fix_truetype_unicode_cmap(doc);
        return std::pair{changed, doc.get_object({5, 0}).value()->as_stream().value()->content};
    };
    // 0x8E is é in Mac OS Roman and comes before code 0xE9 taken as itself.
    const auto [n1, mac] = run(with_cmap(sb::cmap({{1, 0, 0}}, {sb::format0({{0x8E, 10}, {0xE9, 20}})})));
    EXPECT_EQ(n1, 1u);
    EXPECT_EQ(tt_read_windows_cmap(mac, 1), (std::vector<CodeGlyph>{{0xC8, 20}, {0xE9, 10}}));
    EXPECT_TRUE(open_program_face(mac));
    // A genuine Mac OS Roman subtable: 0xA5 is the bullet and 0xB4 the yen
    // sign, so U+00A5 is the yen glyph, not the bullet's code taken as
    // itself; 0xD7 (lozenge) still lends its glyph to U+00D7, which no
    // Mac OS Roman code has.
    const auto [n4, roman] = run(with_cmap(sb::cmap({{1, 0, 0}}, {sb::format0({{0xA5, 10}, {0xB4, 20}, {0xD7, 30}})})));
    EXPECT_EQ(n4, 1u);
    EXPECT_EQ(tt_read_windows_cmap(roman, 1),
              (std::vector<CodeGlyph>{{0xA5, 20}, {0xB4, 20}, {0xD7, 30}, {0x2022, 10}, {0x25CA, 30}}));
    // Of a (3,0) subtable only the symbol area counts.
    const auto [n2, sym] = run(with_cmap(sb::cmap({{3, 0, 0}}, {sb::format4({{0x20, 7}, {0xF020, 3}})})));
    EXPECT_EQ(n2, 1u);
    EXPECT_EQ(tt_read_windows_cmap(sym, 1), (std::vector<CodeGlyph>{{0x20, 3}}));
    EXPECT_FALSE(tt_read_symbol_cmap(sym).empty());  // not a misflagged text font: (3,0) kept
    // A program with (3,1) already is left alone.
    const auto [n3, same] = run(liberation);
    EXPECT_EQ(n3, 0u);
    EXPECT_EQ(text_of(same), liberation);
}

// A symbolic font and a misflagged text font over one program with a (3,0)
// subtable alone: the text font's new program drops (3,0), so it goes into a
// stream of its own and the symbolic font keeps its subtable.
TEST_F(LiberationCmaps, SharedProgramIsCopiedWhenFontsDisagree) {
    std::map<unsigned, unsigned> symbol_area;
    for (char32_t c = 0x21; c < 0x7F; ++c) symbol_area[0xF000 + c] = glyph[c];
    const std::string program = with_cmap(sb::cmap({{3, 0, 0}}, {sb::format4(symbol_area)}));
    for (const bool shared_descriptor : {false, true}) {
        SCOPED_TRACE(shared_descriptor ? "one descriptor" : "two descriptors");
        const std::string text_descriptor = shared_descriptor ? "4 0 R" : "6 0 R";
        auto doc = doc_with({{3, "<< /Type /Font /Subtype /TrueType /BaseFont /SymbolicOne /FontDescriptor 4 0 R >>"},
                             {4, "<< /Type /FontDescriptor /Flags 4 /FontFile2 5 0 R >>"},
                             {5, "stream:|" + program},
                             {6, "<< /Type /FontDescriptor /Flags 4 /FontFile2 5 0 R >>"},
                             {7,
                              "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /Encoding "
                              "/WinAnsiEncoding /FontDescriptor " +
                                  text_descriptor + " >>"}});
        ASSERT_TRUE(truetype_is_misflagged_text_font(doc, pdfa_fonts_test::dict(doc, 7)));
        EXPECT_EQ(fix_truetype_unicode_cmap(doc), 1u);
        // The symbolic font's program is the old one.
        const auto& symbolic_descriptor = pdfa_fonts_test::dict(doc, 4);
        EXPECT_EQ(*symbolic_descriptor.find("FontFile2")->as_reference(), (ObjectId{5, 0}));
        EXPECT_EQ(text_of(doc.get_object({5, 0}).value()->as_stream().value()->content), program);
        // The text font's descriptor (a copy when it was shared) names the new one.
        const ObjectId descriptor = *pdfa_fonts_test::dict(doc, 7).find("FontDescriptor")->as_reference();
        EXPECT_NE(descriptor, (ObjectId{4, 0}));
        const ObjectId fresh = *(**doc.get_dictionary(descriptor)).find("FontFile2")->as_reference();
        EXPECT_NE(fresh, (ObjectId{5, 0}));
        const Bytes& rewritten = doc.get_object(fresh).value()->as_stream().value()->content;
        EXPECT_TRUE(tt_read_symbol_cmap(rewritten).empty());
        const auto unicode = tt_read_windows_cmap(rewritten, 1);
        EXPECT_NE(std::find(unicode.begin(), unicode.end(), CodeGlyph{0x41, glyph['A']}), unicode.end());
        EXPECT_EQ(*(**doc.get_dictionary(descriptor)).find("Flags")->as_i64(), 4);
    }
    // When both fonts want the same program, it is rewritten where it is.
    auto doc = doc_with({{3,
                          "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /Encoding /WinAnsiEncoding "
                          "/FontDescriptor 4 0 R >>"},
                         {4, "<< /Type /FontDescriptor /Flags 4 /FontFile2 5 0 R >>"},
                         {5, "stream:|" + program},
                         {7,
                          "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /Encoding /WinAnsiEncoding "
                          "/FontDescriptor 4 0 R >>"}});
    const auto before = doc.objects.size();
    EXPECT_EQ(fix_truetype_unicode_cmap(doc), 1u);
    EXPECT_EQ(doc.objects.size(), before);
    EXPECT_FALSE(tt_read_windows_cmap(doc.get_object({5, 0}).value()->as_stream().value()->content, 1).empty());
}

// A non-symbolic font's Differences folded into its program's (3,1)
// subtable, so that the bare base encoding reaches the same glyphs.
TEST_F(LiberationCmaps, DifferencesFoldIntoTheUnicodeSubtable) {
    const auto face = open_program_face(sfnt_span(liberation));
    ASSERT_TRUE(face);
    const std::uint16_t quoteright = lookup_unicode_cmap_31(*face, 0x2019);
    const std::uint16_t bullet = lookup_unicode_cmap_31(*face, 0x2022);
    ASSERT_NE(quoteright, 0);
    ASSERT_NE(bullet, 0);
    using Map = std::map<std::uint32_t, std::string>;
    struct Case {
        const char* what;
        std::string base;
        Map differences;
        std::set<std::uint32_t> codes;
        bool possible, rewritten;
        std::vector<std::pair<char32_t, std::uint16_t>> expect;  // (3,1) entries after; 0 for none
    };
    const Case cases[] = {
        {"a shown code moves its character",
         "WinAnsiEncoding",
         {{39, "quoteright"}},
         {39, 65},
         true,
         true,
         {{0x27, quoteright}, {0x41, glyph['A']}, {0x2019, quoteright}}},
        {"nothing shown: nothing to keep", "WinAnsiEncoding", {{39, "quoteright"}}, {}, true, false, {}},
        {"a name the base gives the code already", "WinAnsiEncoding", {{39, "quotesingle"}}, {39}, true, false, {}},
        {"an unassigned code drew a glyph", "WinAnsiEncoding", {{129, "A"}}, {129}, false, false, {}},
        {"an unassigned code drew nothing", "WinAnsiEncoding", {{129, ".notdef"}}, {129}, true, false, {}},
        // 0xA0 reads as U+00A0 and, by its name "space", as U+0020.
        {"two codes on one character", "WinAnsiEncoding", {{160, "A"}}, {32, 160}, false, false, {}},
        {"the no-break space alone",
         "WinAnsiEncoding",
         {{160, "A"}},
         {160},
         true,
         true,
         {{0x20, glyph['A']}, {0xA0, glyph['A']}}},
        {"a name the program lacks: the code draws nothing",
         "WinAnsiEncoding",
         {{65, "nosuchglyph"}},
         {65, 66},
         true,
         true,
         {{0x41, 0}, {0x42, glyph['B']}}},
        {"Mac OS Roman: 0xA5 is the bullet",
         "MacRomanEncoding",
         {{0xA5, "B"}, {0xA6, "bullet"}},
         {0xA5, 0xA6},
         true,
         true,
         {{0x2022, glyph['B']}, {0xB6, bullet}}},
        {"another base", "StandardEncoding", {{39, "quoteright"}}, {39}, false, false, {}},
        {"no Differences: whatever the cmaps", "MacRomanEncoding", {}, {39, 0xA5}, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fold = tt_fold_differences_into_unicode_cmap(sfnt_span(liberation), c.base, c.differences, c.codes);
        EXPECT_EQ(fold.possible, c.possible);
        EXPECT_EQ(fold.program.has_value(), c.rewritten);
        if (!fold.program) continue;
        // One Unicode subtable is left, so no reader picks an old one.
        unsigned unicode_records = 0;
        for (const auto& [platform, encoding, offset] : records_of(*fold.program))
            if (platform == 0 || (platform == 3 && encoding != 0)) ++unicode_records;
        EXPECT_EQ(unicode_records, 1u);
        const auto after = open_program_face(*fold.program);
        ASSERT_TRUE(after);
        for (const auto& [ch, g] : c.expect)
            EXPECT_EQ(lookup_unicode_cmap_31(*after, ch), g) << std::hex << std::uint32_t(ch);
        // Characters no shown code reads through keep their glyphs.
        EXPECT_EQ(lookup_unicode_cmap_31(*after, 0x7A), glyph['z']);
    }
}

TEST_F(LiberationCmaps, DifferencesFoldStep) {
    // Two fonts share the program; only the one with Differences changes it,
    // so it gets a copy. The symbolic one and the one on another base stay.
    auto doc = pdfa_fonts_test::doc_with_pages(
        {10}, {{3,
                "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor 4 0 R /Encoding "
                "<< /BaseEncoding /WinAnsiEncoding /Differences [39 /quoteright] >> >>"},
               {4, "<< /Type /FontDescriptor /Flags 32 /FontFile2 5 0 R >>"},
               {5, "stream:|" + liberation},
               {6,
                "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor 4 0 R /Encoding "
                "/WinAnsiEncoding >>"},
               {7,
                "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor 8 0 R /Encoding "
                "<< /BaseEncoding /WinAnsiEncoding /Differences [39 /quoteright] >> >>"},
               {8, "<< /Type /FontDescriptor /Flags 4 /FontFile2 5 0 R >>"},
               {9, "stream:|BT /F1 12 Tf (It's) Tj /F2 12 Tf (It's) Tj /F3 12 Tf (It's) Tj ET"},
               {10,
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R /Resources << /Font << /F1 3 "
                "0 R /F2 6 0 R /F3 7 0 R >> >> >>"}});
    EXPECT_EQ(fold_truetype_differences_into_cmap(doc), 1u);
    const auto& font = pdfa_fonts_test::dict(doc, 3);
    EXPECT_EQ(*font.find("Encoding")->as_name(), "WinAnsiEncoding");
    const ObjectId descriptor = *font.find("FontDescriptor")->as_reference();
    EXPECT_NE(descriptor, (ObjectId{4, 0}));
    const ObjectId program = *(**doc.get_dictionary(descriptor)).find("FontFile2")->as_reference();
    const auto folded = open_program_face(doc.get_object(program).value()->as_stream().value()->content);
    ASSERT_TRUE(folded);
    EXPECT_EQ(lookup_unicode_cmap_31(*folded, 0x27), lookup_unicode_cmap_31(*folded, 0x2019));
    EXPECT_EQ(text_of(doc.get_object({5, 0}).value()->as_stream().value()->content), liberation);
    EXPECT_TRUE(pdfa_fonts_test::dict(doc, 7).find("Encoding")->is_dict());
}

// A program whose (3,1) subtable has the hyphen and the space but not the
// soft hyphen nor the no-break space: the unicode_cmap step gives WinAnsi's
// 0xAD and 0xA0 the glyphs their names draw, so that the
// validators, which read the codes as U+00AD and U+00A0, find them.
TEST_F(LiberationCmaps, CodesReadByNumberGetTheGlyphsOfTheirNames) {
    const auto face = open_program_face(sfnt_span(liberation));
    ASSERT_TRUE(face);
    const std::uint16_t soft = lookup_unicode_cmap_31(*face, 0xAD);
    ASSERT_NE(soft, 0);
    const std::string plain = with_cmap(
        sb::cmap({{3, 1, 0}}, {sb::format4({{0x20, glyph[' ']}, {0x2D, glyph['-']}, {0x41, glyph['A']}, {0xAD, 0}})}));
    const std::string with_soft = with_cmap(sb::cmap(
        {{3, 1, 0}}, {sb::format4({{0x20, glyph[' ']}, {0x2D, glyph['-']}, {0x41, glyph['A']}, {0xAD, soft}})}));
    using Map = std::map<std::uint32_t, std::string>;
    struct Case {
        const char* what;
        const std::string* program;
        std::string base;
        Map differences;
        std::uint32_t first, last;
        bool rewritten;
        std::vector<std::pair<char32_t, std::uint16_t>> expect;  // (3,1) entries after; 0 for none
    };
    const Case cases[] = {
        {"WinAnsi 0xAD and 0xA0",
         &plain,
         "WinAnsiEncoding",
         {},
         32,
         255,
         true,
         {{0xAD, glyph['-']}, {0xA0, glyph[' ']}, {0x2D, glyph['-']}, {0x41, glyph['A']}}},
        {"only the codes in range", &plain, "WinAnsiEncoding", {}, 32, 172, true, {{0xAD, 0}, {0xA0, glyph[' ']}}},
        {"a code Differences name keeps its reading",
         &plain,
         "WinAnsiEncoding",
         {{173, "A"}, {160, "A"}},
         32,
         255,
         false,
         {}},
        {"the soft hyphen's own glyph stays", &with_soft, "WinAnsiEncoding", {}, 173, 173, false, {}},
        {"another base", &plain, "StandardEncoding", {}, 0, 255, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto filled = tt_fill_code_readings(sfnt_span(*c.program), c.base, c.differences, c.first, c.last);
        EXPECT_EQ(filled.has_value(), c.rewritten);
        if (!filled) continue;
        const auto after = open_program_face(*filled);
        ASSERT_TRUE(after);
        for (const auto& [ch, g] : c.expect)
            EXPECT_EQ(lookup_unicode_cmap_31(*after, ch), g) << std::hex << std::uint32_t(ch);
    }
    // Through the step, for a font on a bare WinAnsiEncoding and one with none.
    for (const std::string encoding : {"/Encoding /WinAnsiEncoding", ""}) {
        SCOPED_TRACE(encoding);
        auto doc = doc_with({{3,
                              "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 32 "
                              "/LastChar 255 /FontDescriptor 4 0 R " +
                                  encoding + " >>"},
                             {4, "<< /Type /FontDescriptor /Flags 32 /FontFile2 5 0 R >>"},
                             {5, "stream:|" + plain}});
        EXPECT_EQ(fix_truetype_unicode_cmap(doc), 1u);
        const auto after = open_program_face(doc.get_object({5, 0}).value()->as_stream().value()->content);
        ASSERT_TRUE(after);
        EXPECT_EQ(lookup_unicode_cmap_31(*after, 0xAD), glyph['-']);
    }
}

}  // namespace
