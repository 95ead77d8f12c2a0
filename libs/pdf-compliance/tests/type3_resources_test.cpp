// The resources a Type 3 font's glyph procedures name, against the ones the
// font declares.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_docs.hpp"
#include "located_lines.hpp"
#include "pdf_compliance/check/type3_resources.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa_fixture.hpp"

namespace type3_resources_test {

namespace {

using font_test::FontDoc;
using Lines = std::vector<std::string>;
using pdf_compliance::ComplianceIssue;
using pdf_compliance::PdfALevel;

std::string type3_font(FontDoc& d, std::string_view procedure, std::string_view resources) {
    return d.object(fmt::format(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a {} >> "
        "/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] {} >>",
        d.stream("", procedure), resources));
}

Lines run(FontDoc& d) {
    const auto pdf = d.open();
    if (!pdf) return {"does not open"};
    std::vector<ComplianceIssue> issues;
    pdf_compliance::check::check_type3_charproc_resources(*pdf, issues);
    return pdfa_test::located_lines(issues);
}

const std::string GS0 =
    "Type3 font T1 CharProc a: resource /GS0 used via 'gs' not declared in font /Resources (inherited from page — "
    "§6.2.2 T2)";

TEST(Type3Resources, GlyphProceduresAgainstTheFontsResources) {
    struct Case {
        const char* what;
        const char* procedure;
        const char* resources;
        Lines expected;
    };
    const Case cases[] = {
        {"no /Resources: the first use only", "/GS0 gs /Sh1 sh 0 0 1 1 re f", "", {"6.2.2 | " + GS0 + " | page 1"}},
        {"an XObject name, used as XObject and colour space",
         "/Im1 Do /Im1 cs",
         "/Resources << /XObject << /Im1 << >> >> >>",
         {}},
        {"a name under /Properties only",
         "/P1 gs",
         "/Resources << /Properties << /P1 << >> >> >>",
         {"6.2.2 | Type3 font T1 CharProc a: resource /P1 used via 'gs' not declared in font /Resources (inherited "
          "from "
          "page — §6.2.2 T2) | page 1"}},
        {"a font selection",
         "/F9 12 Tf",
         "/Resources << /Font << /F1 << >> >> >>",
         {"6.2.2 | Type3 font T1 CharProc a: resource /F9 used via 'Tf' not declared in font /Resources (inherited "
          "from "
          "page — §6.2.2 T2) | page 1"}},
        {"a single token", "gs", "", {}},
        {"an operand glued to a delimiter is no name", "[/CS0 cs", "", {}},
    };
    for (const Case& c : cases) {
        FontDoc d;
        d.page("BT /T1 5 Tf (a) Tj ET", "<< /Font << /T1 " + type3_font(d, c.procedure, c.resources) + " >> >>");
        EXPECT_EQ(run(d), c.expected) << c.what;
    }
}

TEST(Type3Resources, EveryPageThatListsTheFontAndNotThroughForms) {
    FontDoc d;
    const std::string font = type3_font(d, "/GS0 gs", "");
    d.pages(3, "BT /T1 5 Tf (a) Tj ET", "<< /Font << /T1 " + font + " >> >>");
    // A font only a form declares is not visited.
    const std::string form = d.form("BT /T2 5 Tf (a) Tj ET", "/Resources << /Font << /T2 " + font + " >> >>");
    d.page("/Fm0 Do", "<< /XObject << /Fm0 " + form + " >> >>");
    EXPECT_EQ(run(d),
              (Lines{"6.2.2 | " + GS0 + " | page 1", "6.2.2 | " + GS0 + " | page 2", "6.2.2 | " + GS0 + " | page 3"}));
}

TEST(Type3Resources, TheRunAsksItFromPart2On) {
    for (const PdfALevel level : {PdfALevel::A1b, PdfALevel::A2b, PdfALevel::A4}) {
        pdfa_test::PdfaFixture f(level);
        const std::string procedure = f.add_stream("", "/GS0 gs 0 0 1 1 re f");
        f.add_font("T1", fmt::format("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                                     "/CharProcs << /a {} >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
                                     "/LastChar 97 /Widths [1] >>",
                                     procedure));
        f.content += "\nBT /T1 5 Tf (a) Tj ET";
        const Lines lines = f.run_lines(level);
        const std::string finding = "6.2.2 " + GS0;
        const bool found = std::find(lines.begin(), lines.end(), finding) != lines.end();
        EXPECT_EQ(found, level != PdfALevel::A1b) << level.name();
    }
}

}  // namespace

}  // namespace type3_resources_test
