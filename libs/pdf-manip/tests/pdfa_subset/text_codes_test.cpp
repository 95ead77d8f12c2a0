// The document text codes and composite reaches the subsetter decides by.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../pdfa_fonts/fixtures.hpp"
#include "pdf_manip/pdfa_subset.hpp"

namespace subset_text_codes_test {

using namespace pdf_manip::pdfa_subset;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;
using pdfa_fonts_test::doc_with_pages;

// The span borrows from s. With a literal argument the temporary string lives until the end of the
// full expression, so `codes.insert(bytes("ABC"))` is fine, but a span stored for later would
// dangle.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Codes come out in ascending order, because the scan runs by index. Expected lists must therefore
// be written sorted.
std::vector<unsigned> two_byte_codes(const TextCodes& codes) {
    std::vector<unsigned> out;
    for (unsigned c = 0; c < codes.two_byte.size(); ++c) {
        if (codes.two_byte[c]) out.push_back(c);
    }
    return out;
}

// The pairs overlap: "ABC" gives 0x4142 from its first byte and 0x4243 from its second, as if a
// code could start at either. The empty string leaves no trace, not even in `strings`.
TEST(PdfaSubsetTextCodes, InsertCountsEveryAdjacentPair) {
    TextCodes codes;
    codes.insert(bytes("ABC"));
    codes.insert(bytes(""));
    EXPECT_TRUE(codes.one_byte.test('A') && codes.one_byte.test('B') && codes.one_byte.test('C'));
    EXPECT_EQ(codes.one_byte.count(), 3u);
    EXPECT_EQ(two_byte_codes(codes), (std::vector<unsigned>{0x4142, 0x4243}));
    EXPECT_EQ(codes.strings, (std::set<std::string>{"ABC"}));
}

TEST(PdfaSubsetTextCodes, PageFormAppearanceAndGlyphProcedureText) {
    // In a fixture, the text between "stream:" and the bar holds the dictionary entries and the
    // text after it holds the data. Each source shows its own letters, so a failure names the
    // route that was missed: AB the page, x the form, y and z the normal appearance, w the
    // appearance state /On, v the Type 3 glyph procedure.
    const auto d = doc_with_pages({3}, {{3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
                                        {4, "stream:|BT /F1 1 Tf <4142> Tj ET"},
                                        // A form no page draws still counts.
                                        {5, "stream:/Subtype /Form|BT (x) Tj ET"},
                                        {6, "<< /Type /Annot /AP << /N 7 0 R /R 7 0 R /D << /On 8 0 R >> >> >>"},
                                        {7, "stream:|BT [(y) -20 (z)] TJ ET"},
                                        {8, "stream:|BT 1 2 (w) \" ET"},
                                        {9, "<< /Type /Font /Subtype /Type3 /CharProcs << /a 10 0 R >> >>"},
                                        {10, "stream:|0 0 d0 BT (v) ' ET"}});
    const auto codes = document_text_codes(d);
    ASSERT_TRUE(codes);
    for (char c : std::string("ABxyzwv")) EXPECT_TRUE(codes->one_byte.test(std::uint8_t(c))) << c;
    // Only the page string has two bytes. The y and z of one TJ array stay separate strings, so
    // 0x797A must not appear.
    EXPECT_EQ(two_byte_codes(*codes), std::vector<unsigned>{0x4142});
    EXPECT_EQ(codes->strings, (std::set<std::string>{"AB", "x", "y", "z", "w", "v"}));
}

// One bad object empties the whole result instead of leaving a partial set. In `[(a) /N] TJ` the
// string is readable, yet no codes are returned, since a partial set would make used glyphs look
// unused.
TEST(PdfaSubsetTextCodes, MalformedOperatorsOrValuesMakeUsageUnknown) {
    struct Case {
        const char* what;
        std::map<std::uint32_t, std::string> objects;
    };
    // The first four rows break an operator or the content syntax in a form; the last two break
    // the appearance dictionary, with a number where a stream belongs and with a reference to an
    // object the row does not define.
    const std::vector<Case> cases = {
        {"TJ with a name", {{5, "stream:/Subtype /Form|BT [(a) /N] TJ ET"}}},
        {"Tj without operand", {{5, "stream:/Subtype /Form|BT Tj ET"}}},
        {"double quote with two operands", {{5, "stream:/Subtype /Form|BT 1 (a) \" ET"}}},
        {"unparsable content", {{5, "stream:/Subtype /Form|BT (a) Tj ET ) ]"}}},
        {"integer under AP", {{6, "<< /AP << /N 5 >> >>"}}},
        {"dangling reference", {{6, "<< /AP << /N 40 0 R >> >>"}}},
    };
    for (const auto& c : cases) {
        const auto d = doc_with(c.objects);
        EXPECT_FALSE(document_text_codes(d)) << c.what;
    }
}

TEST(PdfaSubsetTextCodes, WalkFollowsCyclesOnceAndStopsBelowDepth64) {
    // Both sets are shared by all the walks below. That does not couple the checks, because the
    // later values hold no references.
    std::set<ObjectId> followed, streams;
    // Objects 5 and 6 refer to each other, so the walk must end on meeting 5 again and still
    // report success.
    const auto cyclic = doc_with({{5, "<< /N 6 0 R >>"}, {6, "<< /Back 5 0 R >>"}});
    EXPECT_TRUE(document_text_codes_detail::walk(cyclic, Object(ObjectId{5, 0}), followed, streams, 0));

    // nested(0) is an empty array and each turn wraps it once more, so nested(64) has its
    // innermost array at depth 64.
    const auto nested = [](int levels) {
        Object value = Object(folivane_objkit::object::Array{});
        for (int i = 0; i < levels; ++i) value = Object(folivane_objkit::object::Array{value});
        return value;
    };
    const auto empty = doc_with({});
    // The value itself is at depth 0; an empty array 64 levels down passes.
    EXPECT_TRUE(document_text_codes_detail::walk(empty, nested(64), followed, streams, 0));
    // One more wrapper puts the innermost array at depth 65, and the walk gives up instead of
    // returning what it has found so far.
    EXPECT_FALSE(document_text_codes_detail::walk(empty, nested(65), followed, streams, 0));
    // A stream written in place is not content the walk can name.
    const Object direct(folivane_objkit::object::Stream(folivane_objkit::object::Dictionary{}, {}));
    EXPECT_FALSE(document_text_codes_detail::walk(empty, direct, followed, streams, 0));
}

TEST(PdfaSubsetTextCodes, CompositeReachKinds) {
    // 10: Identity-H parent; 11: embedded CMap parent; both over CIDFont 20.
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <00> <FF> "
        "endcodespacerange 1 begincidrange <20> <7E> 1 endcidrange endcmap end end";
    // Each descendant is a case of its own: 20 has two usable parents, 31 shares its parent with a
    // second descendant, and 41 and 43 sit under the same named CMap with different glyph maps.
    // The length 10 for object 44 counts the eight characters of "stream:|" and two data bytes;
    // without it the string would end at the first zero byte.
    const auto d =
        doc_with({{10, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [20 0 R] >>"},
                  {11, "<< /Type /Font /Subtype /Type0 /Encoding 12 0 R /DescendantFonts [20 0 R] >>"},
                  {12, "stream:/Type /CMap|" + cmap},
                  {20, "<< /Type /Font /Subtype /CIDFontType2 >>"},
                  {30, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [31 0 R 32 0 R] >>"},
                  {31, "<< /Subtype /CIDFontType2 >>"},
                  {40, "<< /Subtype /Type0 /Encoding /KSC-EUC-H /DescendantFonts [41 0 R] >>"},
                  {41, "<< /Subtype /CIDFontType2 /CIDToGIDMap /Identity >>"},
                  {42, "<< /Subtype /Type0 /Encoding /KSC-EUC-H /DescendantFonts [43 0 R] >>"},
                  {43, "<< /Subtype /CIDFontType2 /CIDToGIDMap 44 0 R >>"},
                  {44, std::string("stream:|\x00\x01", 10)}});
    // One cache serves every lookup in this test, so the last check can see what the failed ones
    // left in it.
    CMapCache cache;
    const auto reach = composite_reach(d, {20, 0}, cache);
    ASSERT_TRUE(reach);
    const auto* maps = std::get_if<CompositeReach::Maps>(&reach->kind);
    ASSERT_NE(maps, nullptr);
    // Two parents reach font 20 but only one map is listed: Identity-H is recorded by the
    // `identity` flag instead.
    EXPECT_EQ(maps->maps.size(), 1u);
    EXPECT_TRUE(maps->identity);

    TextCodes codes;
    // This adds the pair 0x0102 and the single bytes 0x01 and 0x02. Those bytes lie below the
    // CMap's range, which starts at 0x20, so CID 2 can come only from "!".
    codes.insert(bytes("\x01\x02"));
    codes.insert(bytes("!"));
    const auto cids = std::get<pdf_manip::cmap_codes::CidSet>(composite_cids(*reach, codes));
    // Every two-byte code (Identity parent) and the CIDs of the map's codes.
    EXPECT_TRUE(cids.contains(0x0102));
    EXPECT_TRUE(cids.contains(2));  // "!" is 0x21, CID 2
    // std::get throws if the call returned a set, so this also checks that no set is offered when
    // the reach has no useful bound.
    EXPECT_EQ(std::get<std::string_view>(form_repertoire_cids(*reach)),
              "an Identity parent reaches every CID of a form font");

    EXPECT_FALSE(composite_reach(d, {31, 0}, cache)) << "two descendants";
    // Fonts 41 and 43 use the same CMap name. Over /Identity the reach is refused outright, while
    // over a map stream it is returned as Unresolved and the refusal comes later, from
    // composite_cids.
    EXPECT_FALSE(composite_reach(d, {41, 0}, cache)) << "unknown CMap over an Identity map";
    const auto unresolved = composite_reach(d, {43, 0}, cache);
    ASSERT_TRUE(unresolved);
    EXPECT_TRUE(std::holds_alternative<CompositeReach::Unresolved>(unresolved->kind));
    EXPECT_EQ(std::get<std::string_view>(composite_cids(*unresolved, codes)), "CID usage unresolved");
    // A CMap that could not be found keeps an entry with an empty value, which tells "looked up
    // and failed" from "not looked up".
    EXPECT_TRUE(cache.contains("KSC-EUC-H") && !cache.at("KSC-EUC-H"));
}

TEST(PdfaSubsetTextCodes, FormRepertoireOfOneRange) {
    const std::string cmap =
        "begincmap 1 begincodespacerange <00> <FF> endcodespacerange 1 begincidrange <20> <7E> 1 endcidrange endcmap";
    // The CMap stream has no /Type and the fonts carry only /Subtype, so the reach must not depend
    // on /Type entries.
    const auto d = doc_with({{11, "<< /Subtype /Type0 /Encoding 12 0 R /DescendantFonts [20 0 R] >>"},
                             {12, "stream:|" + cmap},
                             {20, "<< /Subtype /CIDFontType0 >>"}});
    CMapCache cache;
    const auto reach = composite_reach(d, {20, 0}, cache);
    ASSERT_TRUE(reach);
    const auto cids = std::get<pdf_manip::cmap_codes::CidSet>(form_repertoire_cids(*reach));
    // Codes 0x20 to 0x7E are 95 codes mapped to CIDs 1 to 95; CID 0 is in the set too, which makes
    // 96.
    EXPECT_EQ(cids.size(), 96u);
    EXPECT_EQ(*cids.begin(), 0u);
    EXPECT_EQ(*cids.rbegin(), 95u);
}

TEST(PdfaSubsetTextCodes, CidToGidMapReadings) {
    // Objects 4 and 12 are bad streams: seven bytes cannot be split into two-byte entries, and the
    // other names a filter that does not exist. Object 9 needs its explicit length of 12, eight
    // characters of prefix and four of data, because the data starts with a zero byte.
    const auto d = doc_with({{3, "<< /CIDToGIDMap 4 0 R >>"},
                             {4, "stream:|1234567"},
                             {5, "<< /CIDToGIDMap /Custom >>"},
                             {6, "<< /CIDToGIDMap /Identity >>"},
                             {7, "<< >>"},
                             {8, "<< /CIDToGIDMap 9 0 R >>"},
                             {9, std::string("stream:|\x00\x05\x00\x06", 12)},
                             {10, "<< /CIDToGIDMap 3 >>"},
                             {11, "<< /CIDToGIDMap 12 0 R >>"},
                             {12, "stream:/Filter /NoSuchFilter|1234"}});
    // An accepted map gives an empty string, which matches none of the expected texts. The text is
    // copied into a string before m goes out of scope.
    const auto reason = [&](std::uint32_t n) {
        const auto m = cid_to_gid_map(d, dict(d, n));
        const auto* invalid = std::get_if<CidToGidInvalid>(&m);
        return invalid ? std::string(invalid->reason) : std::string();
    };
    EXPECT_EQ(reason(3), "odd CIDToGIDMap");
    EXPECT_EQ(reason(5), "unsupported CIDToGIDMap");
    EXPECT_EQ(reason(10), "unsupported CIDToGIDMap");
    EXPECT_EQ(reason(11), "undecodable CIDToGIDMap");
    EXPECT_TRUE(std::holds_alternative<CidToGidIdentity>(cid_to_gid_map(d, dict(d, 6))));
    // A font without the entry reads the same as one that says /Identity.
    EXPECT_TRUE(std::holds_alternative<CidToGidIdentity>(cid_to_gid_map(d, dict(d, 7))));
    // Four bytes are two big-endian entries: CID 0 to glyph 5 and CID 1 to glyph 6.
    EXPECT_EQ(std::get<folivane_objkit::object::Bytes>(cid_to_gid_map(d, dict(d, 8))).size(), 4u);
}

}  // namespace subset_text_codes_test
