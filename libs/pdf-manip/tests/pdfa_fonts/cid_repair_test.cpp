#include "pdf_manip/pdfa_fonts/cid_repair.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "fixtures.hpp"
#include "sfnt_tables.hpp"

namespace {
namespace cid_repair_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::ObjectId;
using namespace pdf_manip::pdfa_fonts;
using pdfa_fonts_test::Buf;
using pdfa_fonts_test::doc_with;

std::string text(const Buf& b) { return {b.begin(), b.end()}; }

Buf truetype(std::uint16_t glyphs, std::uint16_t metrics) {
    Buf hhea(36, 0);
    hhea[34] = std::uint8_t(metrics >> 8), hhea[35] = std::uint8_t(metrics);
    return pdfa_fonts_test::sfnt({{"hhea", hhea}, {"maxp", pdfa_fonts_test::maxp(glyphs)}});
}

// A CID-keyed program whose glyphs 1.. have the CIDs given (glyph 0 is CID 0).
Buf cid_keyed(const std::vector<std::uint16_t>& cids) {
    folivane_font_test::CffSpec s;
    s.cid = true;
    s.charstrings.push_back(folivane_font_test::Charstring().n(500).op(14));
    Buf charset{0};
    for (const std::uint16_t cid : cids) {
        s.charstrings.push_back(folivane_font_test::Charstring().n(500).op(14));
        charset.push_back(std::uint8_t(cid >> 8)), charset.push_back(std::uint8_t(cid));
    }
    s.charset = charset;
    s.font_dicts.resize(1);
    const auto n = static_cast<std::uint16_t>(s.charstrings.size());
    s.fd_select = Buf{3, 0, 1, 0, 0, 0, std::uint8_t(n >> 8), std::uint8_t(n)};
    return folivane_font_test::build_cff(s);
}

// CIDFont 3 with descriptor 4 (program 5, an old CIDSet 6 when asked).
Document cid_font(const std::string& subtype, const std::string& name, const std::string& font_extra,
                  const std::string& program_key, const Buf& program, bool old_cidset) {
    return doc_with({
        {3, "<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + name + " /FontDescriptor 4 0 R " + font_extra +
                " >>"},
        {4, "<< /Type /FontDescriptor /" + program_key + " 5 0 R " + (old_cidset ? "/CIDSet 6 0 R" : "") + " >>"},
        {5, "stream:|" + text(program)},
        {6, "stream:|\xFF"},
        {7, "stream:|\x00\x01"},
    });
}

std::optional<std::string> cidset_of(const Document& d) {
    const auto& descriptor = pdfa_fonts_test::dict(d, 4);
    const auto* ref = descriptor.find("CIDSet");
    if (ref == nullptr) return std::nullopt;
    const auto& stream = *d.objects.at(*ref->if_reference()).if_stream();
    return std::string(stream.content.begin(), stream.content.end());
}

TEST(CidSet, Bitstream) {
    EXPECT_EQ(text(cidset_bitstream(0)), std::string(1, '\0'));
    EXPECT_EQ(text(cidset_bitstream(8)), "\xFF");
    EXPECT_EQ(text(cidset_bitstream(13)), "\xFF\xF8");
    EXPECT_EQ(text(cidset_bitstream(10)), "\xFF\xC0");
}

TEST(CidSet, Rules) {
    const Buf ten = truetype(10, 10);
    const struct {
        const char* what;
        Document doc;
        std::optional<std::string> cidset;
        std::uint64_t count;
    } cases[] = {
        {"subset TrueType, no map", cid_font("CIDFontType2", "ABCDEF+F", "", "FontFile2", ten, false), "\xFF\xC0", 1},
        {"subset TrueType, map named",
         cid_font("CIDFontType2", "ABCDEF+F", "/CIDToGIDMap /Identity", "FontFile2", ten, true), "\xFF\xC0", 1},
        {"map is a stream", cid_font("CIDFontType2", "ABCDEF+F", "/CIDToGIDMap 7 0 R", "FontFile2", ten, true),
         std::nullopt, 1},
        {"more metrics than glyphs", cid_font("CIDFontType2", "ABCDEF+F", "", "FontFile2", truetype(10, 12), true),
         std::nullopt, 1},
        {"not a subset, no CIDSet", cid_font("CIDFontType2", "F", "", "FontFile2", ten, false), std::nullopt, 0},
        {"not a subset with a CIDSet: rewritten", cid_font("CIDFontType2", "F", "", "FontFile2", ten, true), "\xFF\xC0",
         1},
        {"CFF not a subset", cid_font("CIDFontType0", "F", "", "FontFile3", cid_keyed({1, 2}), true), std::nullopt, 1},
        {"CFF subset", cid_font("CIDFontType0", "ABCDEF+F", "", "FontFile3", cid_keyed({1, 2, 17}), false),
         std::string("\xE0\x00\x40", 3), 1},
        {"CFF unreadable", cid_font("CIDFontType0", "ABCDEF+F", "", "FontFile3", Buf{1, 2, 3}, true), std::nullopt, 1},
        {"CFF unreadable, no CIDSet", cid_font("CIDFontType0", "ABCDEF+F", "", "FontFile3", Buf{1, 2, 3}, false),
         std::nullopt, 0},
    };
    for (const auto& c : cases) {
        Document d = c.doc;
        EXPECT_EQ(fix_cidset(d), c.count) << c.what;
        EXPECT_EQ(cidset_of(d), c.cidset) << c.what;
    }
}

TEST(CidSet, GlyphsASubsetterEmptiedAreAbsent) {
    auto tt = cid_font("CIDFontType2", "ABCDEF+F", "", "FontFile2", truetype(10, 10), false);
    const EmptiedGlyphs emptied = {{ObjectId{5, 0}, {1, 9}}};
    fix_cidset(tt, &emptied);
    EXPECT_EQ(cidset_of(tt), "\xBF\x80");
    auto cff = cid_font("CIDFontType0", "ABCDEF+F", "", "FontFile3", cid_keyed({1, 2, 17}), false);
    const EmptiedGlyphs emptied_cff = {{ObjectId{5, 0}, {3}}};
    fix_cidset(cff, &emptied_cff);
    EXPECT_EQ(cidset_of(cff), "\xE0");
}

TEST(CidToGidMap, OnlyMissingMapsBecomeIdentity) {
    auto d = doc_with({{3, "<< /Type /Font /Subtype /CIDFontType2 >>"},
                       {4, "<< /Type /Font /Subtype /CIDFontType2 /CIDToGIDMap /Wrong >>"},
                       {5, "<< /Type /Font /Subtype /CIDFontType0 >>"}});
    EXPECT_EQ(fix_missing_cidtogidmap(d), 1U);
    EXPECT_EQ(*pdfa_fonts_test::dict(d, 3).find("CIDToGIDMap")->if_name(), "Identity");
    EXPECT_EQ(*pdfa_fonts_test::dict(d, 4).find("CIDToGIDMap")->if_name(), "Wrong");
    EXPECT_FALSE(pdfa_fonts_test::dict(d, 5).has("CIDToGIDMap"));
}

}  // namespace cid_repair_test
}  // namespace
