// The source codes of ToUnicode CMaps and the composite fonts' shown codes
// against them (PDF/A-4).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_docs.hpp"
#include "located_lines.hpp"
#include "pdf_compliance/check/tounicode_coverage.hpp"

namespace tounicode_coverage_test {

namespace {

using font_test::FontDoc;
using Lines = std::vector<std::string>;
using pdf_compliance::ComplianceIssue;
namespace check = pdf_compliance::check;
using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST(ToUnicodeCoverage, SourceCodes) {
    struct Case {
        const char* what;
        const char* text;
        Ranges ranges;
    };
    // The ranges come back sorted, merged and inclusive at both ends. In the row with blanks, <00
    // 41> and <+41> both read as 0x41 and <000000042> as 0x42, which join into {0x41, 0x42};
    // cmap_line_values, by contrast, takes a token with a blank for no number. In the 32-bit row,
    // looking for a neighbour by adding one to the end 0xFFFFFFFF would wrap to 0.
    const Case cases[] = {
        {"three lines", "1 beginbfchar\n<01> <0041>\nendbfchar\n", {{1, 1}}},
        {"the same on one line", "1 beginbfchar <01> <0041> endbfchar\n", {}},
        {"carriage returns alone", "1 beginbfchar\r<01> <0041>\rendbfchar\r", {}},
        {"a range", "1 beginbfrange\n<20> <7E> <0020>\nendbfrange", {{0x20, 0x7E}}},
        {"low above high", "1 beginbfrange\n<7E> <20> <0020>\nendbfrange", {}},
        {"blanks inside a group, a sign, leading zeros",
         "3 beginbfchar\n<00 41> <0041>\n<+41> <0041>\n<000000042> <0042>\nendbfchar",
         {{0x41, 0x42}}},
        {"every 32-bit code, merged with the rest",
         "1 beginbfrange\n<00000000> <FFFFFFFF> <0000>\n<10> <20> <0041>\nendbfrange",
         {{0, 0xFFFFFFFF}}},
        {"either end keyword ends either block", "1 beginbfchar\n<01> <41>\nendbfrange\n<02> <42>\n", {{1, 1}}},
        {"adjacent ranges merge", "2 beginbfrange\n<30> <3F> <30>\n<20> <2F> <20>\nendbfrange", {{0x20, 0x3F}}},
    };
    for (const Case& c : cases) EXPECT_EQ(check::parse_tounicode_source_codes(c.text).ranges(), c.ranges) << c.what;
    // A one-code range is listed after a wide one. 0x100 and 0x1FF test both inclusive ends, 4 and
    // 0x200 the codes just outside.
    const auto all =
        check::parse_tounicode_source_codes("1 beginbfrange\n<0100> <01FF> <0000>\n<05> <05> <41>\nendbfrange");
    EXPECT_TRUE(all.contains(0x100));
    EXPECT_TRUE(all.contains(0x1FF));
    EXPECT_TRUE(all.contains(5));
    EXPECT_FALSE(all.contains(4));
    EXPECT_FALSE(all.contains(0x200));
}

TEST(ToUnicodeCoverage, FirstUncoveredCodeOfAToken) {
    const auto covered = check::parse_tounicode_source_codes("1 beginbfchar\n<0041> <0041>\nendbfchar");
    // A default CoveredCodes holds no code, so with it the first code of a token is reported, and
    // the expected value shows how the token was split.
    const check::CoveredCodes none;
    struct Case {
        const char* token;
        const check::CoveredCodes& covered;
        std::optional<std::uint32_t> code;
    };
    // Four hex digits or two literal bytes make one code, high byte first: (AB) gives 0x4142. A
    // single literal byte is a code of its own, 0x41, but the three digits of <004> yield none:
    // neither 0x0004 nor 0x0040 is in the map, so either reading would have been reported. A token
    // that is no string, such as /F1, has no code even against the empty set.
    const Case cases[] = {
        {"<00410042>", covered, 0x42},
        {"<0041>", covered, std::nullopt},
        {"<004>", covered, std::nullopt},
        {"<0041 0042>", covered, 0x42},
        {"(AB)", none, 0x4142},
        {"(A)", none, 0x41},
        // Escapes are decoded before the bytes are paired.
        {"(\\000A)", none, 0x0041},
        {"(\\000A)", covered, std::nullopt},
        {"/F1", none, std::nullopt},
        {"<0042>", none, 0x42},
    };
    for (const Case& c : cases) EXPECT_EQ(check::first_cid_not_in_tounicode(c.token, c.covered), c.code) << c.token;
}

std::string type0(FontDoc& d, std::string_view tounicode) {
    const std::string cidfont = d.object("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /T >>");
    // An empty argument leaves the /ToUnicode entry out, while text such as "nothing" still makes
    // a stream, so a map without codes can be told from no map at all.
    const std::string map = tounicode.empty() ? "" : " /ToUnicode " + d.stream("", tounicode);
    return d.object(fmt::format(
        "<< /Type /Font /Subtype /Type0 /BaseFont /T /Encoding /Identity-H /DescendantFonts [{}]{} >>", cidfont, map));
}

Lines run(FontDoc& d) {
    const auto pdf = d.open();
    // The returned line matches no expectation, so an unreadable document fails the test instead
    // of passing as one without findings.
    if (!pdf) return {"does not open"};
    std::vector<ComplianceIssue> issues;
    check::check_type0_cid_tounicode_coverage(*pdf, issues);
    return pdfa_test::located_lines(issues);
}

TEST(ToUnicodeCoverage, Type0CodesShownOnAPage) {
    // The cases hold pointers from c_str(), so this string must live as long as the table.
    const std::string only_41 = "1 beginbfchar\n<0041> <0041>\nendbfchar\n";
    struct Case {
        const char* what;
        const char* content;
        const char* map;
        Lines expected;
    };
    // The strings of a TJ array are looked at from the last to the first: <0042> is reported
    // though <0043> precedes it. After a finding the page is done, so the later Tj with <0043>
    // adds none. F2 is a simple font, hence its code 0042 does not count.
    const Case cases[] = {
        {"covered", "BT /F1 5 Tf <0041> Tj ET", only_41.c_str(), {}},
        {"the second code of a string",
         "BT /F1 5 Tf <00410042> Tj ET",
         only_41.c_str(),
         {"6.2.10.9 | Type0 font CID 0x0042 not covered by ToUnicode | page 1"}},
        {"a map with no codes",
         "BT /F1 5 Tf <0041> Tj ET",
         "nothing",
         {"6.2.10.9 | Type0 font CID 0x0041 not covered by ToUnicode | page 1"}},
        {"TJ strings, the later one first",
         "BT /F1 5 Tf [<0043> -120 <0042>] TJ ET",
         only_41.c_str(),
         {"6.2.10.9 | Type0 font CID 0x0042 not covered by ToUnicode | page 1"}},
        {"one finding per page",
         "BT /F1 5 Tf <0042> Tj <0043> Tj ET",
         only_41.c_str(),
         {"6.2.10.9 | Type0 font CID 0x0042 not covered by ToUnicode | page 1"}},
        {"a simple font selected", "BT /F2 5 Tf <0042> Tj ET", only_41.c_str(), {}},
        {"an escaped literal", "BT /F1 5 Tf (\\000A) Tj ET", only_41.c_str(), {}},
    };
    for (const Case& c : cases) {
        FontDoc d;
        d.page(c.content, "<< /Font << /F1 " + type0(d, c.map) + " /F2 " + d.font() + " >> >>");
        EXPECT_EQ(run(d), c.expected) << c.what;
    }
    // The next page is examined afresh; content beyond 1,000,000 bytes is
    // not.
    FontDoc d;
    const std::string font = type0(d, only_41);
    d.page("BT /F1 5 Tf <0042> Tj ET", "<< /Font << /F1 " + font + " >> >>");
    // The uncovered <0044> stands at the very start, before the padding, and is still not
    // reported: a stream over the limit is passed over whole, not cut at the limit. Page 3 shows
    // that the check goes on afterwards.
    d.page("BT /F1 5 Tf <0044> Tj ET" + std::string(1'000'001, ' '), "<< /Font << /F1 " + font + " >> >>");
    d.page("BT /F1 5 Tf <0045> Tj ET", "<< /Font << /F1 " + font + " >> >>");
    EXPECT_EQ(run(d), (Lines{"6.2.10.9 | Type0 font CID 0x0042 not covered by ToUnicode | page 1",
                             "6.2.10.9 | Type0 font CID 0x0045 not covered by ToUnicode | page 3"}));
}

// Codes shown in the forms and appearances a page shows are judged there,
// through those streams' own fonts: the first code of each stream, at the
// stream.
TEST(ToUnicodeCoverage, Type0CodesInEveryContentStream) {
    FontDoc d;
    const std::string font = type0(d, "1 beginbfchar\n<0041> <0041>\nendbfchar\n");
    const std::string fonts = "/Resources << /Font << /C0 " + font + " >> >>";
    const std::string inner = d.form("BT /C0 5 Tf <0046> Tj ET", fonts);
    // The outer form shows no text itself; it just draws the inner one, so a finding there proves
    // that forms are followed to the second level. The location then names the inner form, In,
    // without the Fm0 that leads to it.
    const std::string outer =
        d.form("/In Do", "/Resources << /XObject << /In " + inner + " >> /Font << /C0 " + font + " >> >>");
    // The appearance stands under /D with no normal one beside it, so a check that looked at /N
    // alone would miss it. Its first code 0041 is covered, and the second, 0047, is the one
    // reported.
    const std::string annot = d.object("<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /AP << /D " +
                                       d.form("BT /C0 5 Tf <0041 0047> Tj ET", fonts) + " >> >>");
    d.page("BT /C0 5 Tf <0041> Tj ET /Fm0 Do", "<< /XObject << /Fm0 " + outer + " >> /Font << /C0 " + font + " >> >>",
           "/Annots [" + annot + "]");
    EXPECT_EQ(run(d), (Lines{"6.2.10.9 | Type0 font CID 0x0046 not covered by ToUnicode | page 1 form In",
                             "6.2.10.9 | Type0 font CID 0x0047 not covered by ToUnicode | page 1 annotation 1 AP/D"}));
}

// A TrueType font whose map covers code 65 only: code 66 has a glyph, and
// is judged once content shows it (visibly).
TEST(ToUnicodeCoverage, TrueTypeCodesShownWithAGlyph) {
    // The rule asks whether a code has a glyph, so the test needs a real font program. It comes
    // from an installed font and is empty when that font is missing.
    const std::string& program = font_test::liberation_sans_program();
    if (program.empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    const Lines b66 = {"6.2.10.7 | Font F1 code 66 (U+0042) has valid glyph but no ToUnicode CMap mapping | page 1",
                       "6.2.10.9 | Font F1 code 66 (U+0042) not covered by ToUnicode CMap | page 1"};
    struct Case {
        const char* content;
        const char* encoding;
        Lines expected;
    };
    // Text render mode 3 draws nothing, so its codes are left out here, unlike in the rule for
    // private-use characters. The last two rows keep the same text and map as the second and
    // differ by encoding alone, and there the rule reports nothing.
    const Case cases[] = {
        {"BT /F1 5 Tf (A) Tj ET", "/WinAnsiEncoding", {}},
        {"BT /F1 5 Tf (AB) Tj ET", "/WinAnsiEncoding", b66},
        {"BT /F1 5 Tf (AB) Tj ET", "/MacRomanEncoding", b66},
        {"BT 3 Tr /F1 5 Tf (AB) Tj ET", "/WinAnsiEncoding", {}},
        {"BT /F1 5 Tf (AB) Tj ET", "/StandardEncoding", {}},
        {"BT /F1 5 Tf (AB) Tj ET", "<< /Differences [66 /B] >>", {}},
    };
    for (const Case& c : cases) {
        FontDoc d;
        const std::string descriptor = d.object(font_test::liberation_descriptor(d.stream("", program)));
        const std::string map = d.stream("", "1 beginbfchar\n<41> <0041>\nendbfchar\n");
        const std::string font = d.object(fmt::format(
            "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 65 /LastChar 66 /Widths [667 667] "
            "/Encoding {} /FontDescriptor {} /ToUnicode {} >>",
            c.encoding, descriptor, map));
        d.page(c.content, "<< /Font << /F1 " + font + " >> >>");
        const auto pdf = d.open();
        ASSERT_TRUE(pdf);
        std::vector<ComplianceIssue> issues;
        // Both calls fill the same list, so the expected lines hold for parts 4 and 2 together,
        // and an empty list means that neither call reported anything.
        check::check_tounicode_glyph_coverage(*pdf, 4, issues);
        check::check_tounicode_glyph_coverage(*pdf, 2, issues);
        EXPECT_EQ(pdfa_test::located_lines(issues), c.expected) << c.content << " " << c.encoding;
    }
}

}  // namespace

}  // namespace tounicode_coverage_test
