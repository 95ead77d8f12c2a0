// Private-use characters shown at level A, with and without replacement
// text: tagged fixtures whose font maps code 05 to a private-use value.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "located_lines.hpp"
#include "pdf_compliance/check/tounicode.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa_fixture.hpp"

namespace tounicode_pua_test {

namespace {

using Lines = std::vector<std::string>;
using pdf_compliance::ComplianceIssue;
using pdf_compliance::PdfALevel;
using pdfa_test::PdfaFixture;

// `destination` is put in as written, angle brackets included. Code 06 maps to the ordinary letter
// b, so a test can show a code of the same font that must not be reported.
std::string map_of(std::string_view destination) {
    return fmt::format(
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Test-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n2 beginbfchar\n<05> {}\n<06> <0062>\nendbfchar\n"
        "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n",
        destination);
}

// A tagged fixture at `level` whose font F1 maps 05 to `destination` and
// whose page shows `content`; the structure element of MCID 0 has
// `element_extra` (an /ActualText, say).
PdfaFixture tagged(PdfALevel level, std::string_view destination, std::string content,
                   std::string_view element_extra = "") {
    PdfaFixture f(level);
    const std::string map = f.add_stream("", map_of(destination));
    f.add_font("F1", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode " +
                         map + " >>");
    // /K 0 ties the element to marked content with /MCID 0, so text gets the element's /ActualText
    // just when the content opens a sequence with that number.
    const std::string element = f.add_object(fmt::format("<< /Type /StructElem /S /P /K 0 {} >>", element_extra));
    f.catalog.set("StructTreeRoot", f.add_object("<< /Type /StructTreeRoot /K [" + element + "] >>"));
    f.catalog.set("MarkInfo", "<< /Marked true >>");
    // The line break keeps the first token from running into the end of the fixture's own content.
    f.content += "\n" + content;
    return f;
}

Lines pua_lines(const PdfaFixture& f) {
    const auto pdf = f.open();
    if (!pdf) return {"does not open"};
    std::vector<ComplianceIssue> issues;
    // Just this one check runs, so findings of other rules about the fixture cannot show up in
    // these lines.
    pdf_compliance::check::check_tounicode_pua_actualtext(*pdf, issues);
    return pdfa_test::located_lines(issues);
}

const std::string E40F = "6.2.11.7.3 | Font F1 shows Private Use Area character U+E40F without /ActualText | page 1";

TEST(ToUnicodePua, ShownCodesAgainstReplacementText) {
    struct Case {
        const char* what;
        const char* destination;
        const char* content;
        const char* element_extra;
        Lines expected;
    };
    // Replacement text counts while its sequence is open: the nested /Artifact still lies inside
    // the /Span, but in the second row EMC closes the span before the text. The pair <DB80DC08>
    // decodes as 0x10000 + (0x380 << 10) + 0x008 = 0xF0008, a private-use value; <D835DC00> gives
    // 0x1D400, which is not one.
    const Case cases[] = {
        {"inside a span with /ActualText",
         "<E40F>",
         "/Span <</ActualText <FEFF0061>>> BDC BT /F1 5 Tf <05> Tj ET EMC",
         "",
         {}},
        {"outside it", "<E40F>", "/Span <</ActualText <FEFF0061>>> BDC EMC BT /F1 5 Tf <05> Tj ET", "", {E40F}},
        {"in a sequence without replacement text",
         "<E40F>",
         "/P <</MCID 0>> BDC BT /F1 5 Tf (\\005) Tj ET EMC",
         "",
         {E40F}},
        {"in a sequence whose structure element has /ActualText",
         "<E40F>",
         "/P <</MCID 0>> BDC BT /F1 5 Tf [(\\005)] TJ ET EMC",
         "/ActualText <FEFF0061>",
         {}},
        {"nested inside a scope with replacement text",
         "<E40F>",
         "/Span <</ActualText (a)>> BDC /Artifact BMC BT /F1 5 Tf <05> Tj ET EMC EMC",
         "",
         {}},
        {"invisible text is judged too", "<E40F>", "BT 3 Tr /F1 5 Tf <05> Tj ET", "", {E40F}},
        {"a mapped code that is never shown", "<E40F>", "BT /F1 5 Tf <06> Tj ET", "", {}},
        {"a plane 15 character as a surrogate pair",
         "<DB80DC08>",
         "BT /F1 5 Tf <05> Tj ET",
         "",
         {"6.2.11.7.3 | Font F1 shows Private Use Area character U+F0008 without /ActualText | page 1"}},
        {"a character of plane 1", "<D835DC00>", "BT /F1 5 Tf <05> Tj ET", "", {}},
        {"once per font and page", "<E40F>", "BT /F1 5 Tf <05> Tj <0505> Tj ET", "", {E40F}},
    };
    for (const Case& c : cases) {
        const PdfaFixture f = tagged(PdfALevel::A2a, c.destination, c.content, c.element_extra);
        EXPECT_EQ(pua_lines(f), c.expected) << c.what;
    }
}

TEST(ToUnicodePua, PropertiesResourceWithActualText) {
    PdfaFixture f = tagged(PdfALevel::A2a, "<E40F>", "/Span /MC0 BDC BT /F1 5 Tf <05> Tj ET EMC");
    // /MC0 is looked up in the page's /Properties. The font must be named again in this value, or
    // the content's /F1 Tf would find no font and the empty result would prove nothing.
    f.page.set("Resources",
               "<< /Font << /F1 " + *f.fonts.find("F1") + " >> /Properties << /MC0 << /ActualText <FEFF0061> >> >> >>");
    EXPECT_EQ(pua_lines(f), Lines{});
}

TEST(ToUnicodePua, OnlyLevelsTwoAAndThreeAJudgeIt) {
    for (const PdfALevel level : PdfALevel::all()) {
        const PdfaFixture f = tagged(level, "<E40F>", "BT /F1 5 Tf <05> Tj ET");
        Lines found;
        for (const std::string& line : f.run_lines(level)) {
            // A whole run reports other rules too, so the lines are filtered. The second word
            // catches a private-use finding worded otherwise at a level that should have none.
            if (line.find("Private Use Area") != std::string::npos || line.find("PUA") != std::string::npos)
                found.push_back(line);
        }
        const bool judged = level == PdfALevel::A2a || level == PdfALevel::A3a;
        EXPECT_EQ(found, judged
                             ? Lines{"6.2.11.7.3 Font F1 shows Private Use Area character U+E40F without /ActualText"}
                             : Lines{})
            << level.name();
    }
}

// The lone surrogate is the value rule's, whatever is shown.
TEST(ToUnicodePua, LoneSurrogateIsTheValueRules) {
    // D835 is a high surrogate with no low one after it, hence no private-use character, yet the
    // value rule must still catch it. Running both checks on one document shows that exactly one
    // of them reports.
    const PdfaFixture f = tagged(PdfALevel::A2a, "<D835>", "BT /F1 5 Tf <05> Tj ET");
    EXPECT_EQ(pua_lines(f), Lines{});
    const auto pdf = f.open();
    ASSERT_TRUE(pdf);
    std::vector<ComplianceIssue> issues;
    pdf_compliance::check::check_tounicode_values(*pdf, PdfALevel::A2a, issues);
    // This has to be an ASSERT, since reading issues[0] of an empty list would be undefined
    // behaviour.
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message, "Font F1 ToUnicode CMap contains surrogate U+D835");
}

}  // namespace

}  // namespace tounicode_pua_test
