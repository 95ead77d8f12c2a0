// The resources a Type 3 font's glyph procedures name, against the ones the
// font declares.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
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

// Adds the glyph procedure as a stream of its own, then the font that points to it, and returns
// what d.object gives back, which callers paste into a /Font dictionary as the font's reference.
// The only glyph, a, has code 97, so the text (a) Tj on a page draws it. The resources argument
// goes in unchanged before the closing brackets: it must be a whole /Resources entry, or empty for
// a font that has none.
std::string type3_font(FontDoc& d, std::string_view procedure, std::string_view resources) {
    return d.object(fmt::format(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a {} >> "
        "/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] {} >>",
        d.stream("", procedure), resources));
}

// Runs this one check and nothing else, so no other rule can add lines to a case. A document that
// does not open gives a line that no case expects; without it, the cases that expect no findings
// would pass on a broken document.
Lines run(FontDoc& d) {
    const auto pdf = d.open();
    if (!pdf) return {"does not open"};
    std::vector<ComplianceIssue> issues;
    pdf_compliance::check::check_type3_charproc_resources(*pdf, issues);
    return pdfa_test::located_lines(issues);
}

// The bare message, without clause or place. The cases of the first two tests put "6.2.2 | "
// before it and a place after it, while the last test joins it to the clause with a space, as its
// lines are laid out differently.
const std::string GS0 =
    "Type3 font T1 CharProc a: resource /GS0 used via 'gs' not declared in font /Resources (inherited from page — "
    "§6.2.2 T2)";
// Begins with its own separator, so it is appended directly to a message.
const std::string AT_GLYPH = " | page 1 Type3Font T1 CharProc a";

// Each case draws glyph a of a font named T1 and varies only the glyph procedure and the font's
// /Resources entry.
TEST(Type3Resources, GlyphProceduresAgainstTheFontsResources) {
    struct Case {
        const char* what;
        const char* procedure;
        const char* resources;
        Lines expected;
    };
    // The cases fix how a name is looked up. /Im1 stands under /XObject only, yet its use by cs is
    // accepted too, so the category need not fit the operator; /Properties is the exception, as
    // /P1 there does not satisfy gs. In the first case both /GS0 and /Sh1 are undeclared and only
    // /GS0 is reported. In the last one #30 is the hexadecimal code of the character 0, so /GS#30
    // is the declared /GS0.
    const Case cases[] = {
        {"no /Resources: the first use only", "/GS0 gs /Sh1 sh 0 0 1 1 re f", "", {"6.2.2 | " + GS0 + AT_GLYPH}},
        {"an XObject name, used as XObject and colour space",
         "/Im1 Do /Im1 cs",
         "/Resources << /XObject << /Im1 << >> >> >>",
         {}},
        {"a name under /Properties only",
         "/P1 gs",
         "/Resources << /Properties << /P1 << >> >> >>",
         {"6.2.2 | Type3 font T1 CharProc a: resource /P1 used via 'gs' not declared in font /Resources (inherited "
          "from "
          "page — §6.2.2 T2)" +
          AT_GLYPH}},
        {"a font selection",
         "/F9 12 Tf",
         "/Resources << /Font << /F1 << >> >> >>",
         {"6.2.2 | Type3 font T1 CharProc a: resource /F9 used via 'Tf' not declared in font /Resources (inherited "
          "from "
          "page — §6.2.2 T2)" +
          AT_GLYPH}},
        {"a single token", "gs", "", {}},
        // Tokens as the content lexer reads them: a name in a string or in
        // inline image data names nothing, and a name is the key it stands
        // for.
        {"names inside a string and inline image data", "( /GS0 gs ) Tj BI /W 1 /H 1 ID /GS0 gs EI", "", {}},
        {"a name written with an escape", "/GS#30 gs", "/Resources << /ExtGState << /GS0 << >> >> >>", {}},
    };
    for (const Case& c : cases) {
        FontDoc d;
        // The page has to select T1 with Tf, since a font that is only listed gives no findings.
        // The font object carries no name of its own, so the T1 in the expected messages comes
        // from this dictionary key.
        d.page("BT /T1 5 Tf (a) Tj ET", "<< /Font << /T1 " + type3_font(d, c.procedure, c.resources) + " >> >>");
        EXPECT_EQ(run(d), c.expected) << c.what;
    }
}

// The font's glyph procedures draw wherever a content stream of the page
// selects it: they are checked once per page, where they stand.
TEST(Type3Resources, EveryStreamThatSelectsTheFontOncePerPage) {
    // Builds the expected line for the one fault that all cases of this test share; only the place
    // differs.
    const auto at = [](std::string_view where) { return "6.2.2 | " + GS0 + " | " + std::string(where); };
    struct Case {
        const char* what;
        // Receives a font that is already in the document and must add the page or pages that lead
        // to it.
        std::function<void(FontDoc&, const std::string&)> build;
        Lines expected;
    };
    const Case cases[] = {
        {"three pages that share it",
         [](FontDoc& d, const std::string& font) {
             // One font object serves all three pages, and each page gets its own line: the "once"
             // of this rule counts per page, not per document.
             d.pages(3, "BT /T1 5 Tf (a) Tj ET", "<< /Font << /T1 " + font + " >> >>");
         },
         {at("page 1 Type3Font T1 CharProc a"), at("page 2 Type3Font T1 CharProc a"),
          at("page 3 Type3Font T1 CharProc a")}},
        {"selected in a form",
         [](FontDoc& d, const std::string& font) {
             // T1 is named in the form's resources only, so the check has to follow /Fm0 Do to
             // reach it. The expected place still names the page and not the form.
             const std::string form = d.form("BT /T1 5 Tf (a) Tj ET", "/Resources << /Font << /T1 " + font + " >> >>");
             d.page("/Fm0 Do", "<< /XObject << /Fm0 " + form + " >> >>");
         },
         {at("page 1 Type3Font T1 CharProc a")}},
        {"selected in a tiling pattern cell",
         [](FontDoc& d, const std::string& font) {
             // As with the form, T1 is known only to the cell's own /Resources.
             const std::string cell = d.stream(
                 "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << /Font << "
                 "/T1 " +
                     font + " >> >>",
                 "BT /T1 5 Tf (a) Tj ET");
             // The pattern is set with scn and then painted with f; the page content itself never
             // names T1.
             d.page("/Pattern cs /P0 scn 0 0 1 1 re f", "<< /Pattern << /P0 " + cell + " >> >>");
         },
         {at("page 1 Type3Font T1 CharProc a")}},
        {"selected in an annotation's appearance",
         [](FontDoc& d, const std::string& font) {
             // The page content is empty here, so the appearance stream is the only way to the
             // font. Unlike a form or a pattern cell, an annotation does show up in the expected
             // place, as "annotation 1 AP/N".
             const std::string ap = d.form("BT /T1 5 Tf (a) Tj ET", "/Resources << /Font << /T1 " + font + " >> >>");
             d.page("", "<< >>",
                    "/Annots [<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N " + ap + " >> >>]");
         },
         {at("page 1 annotation 1 AP/N Type3Font T1 CharProc a")}},
        {"selected by another Type 3 font's glyph procedure",
         [](FontDoc& d, const std::string& font) {
             // The outer font declares the /T1 that its procedure selects, so it earns no finding
             // of its own. The fault lies one level deeper, in the procedure of T1, and the
             // expected place names T1 directly under the page without the outer font.
             const std::string outer = d.object(
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /b " +
                 d.stream("", "BT /T1 5 Tf (a) Tj ET") +
                 " >> /Encoding << /Differences [98 /b] >> /FirstChar 98 /LastChar 98 /Widths [1] /Resources << /Font "
                 "<< /T1 " +
                 font + " >> >> >>");
             d.page("BT /T2 5 Tf (b) Tj ET", "<< /Font << /T2 " + outer + " >> >>");
         },
         {at("page 1 Type3Font T1 CharProc a")}},
        {"selected under two names on one page",
         [](FontDoc& d, const std::string& font) {
             // Both names lead to the same font object, so its procedure is reported once. The
             // line carries T1, which comes first in the content as well as in the dictionary.
             d.page("BT /T1 5 Tf (a) Tj /T9 5 Tf (a) Tj ET", "<< /Font << /T1 " + font + " /T9 " + font + " >> >>");
         },
         {at("page 1 Type3Font T1 CharProc a")}},
        // What no content selects draws nothing.
        {"listed but never selected",
         [](FontDoc& d, const std::string& font) { d.page("0 0 1 1 re f", "<< /Font << /T1 " + font + " >> >>"); },
         {}},
    };
    for (const Case& c : cases) {
        FontDoc d;
        // The procedure uses /GS0 and the font has no /Resources, so each build that makes a
        // stream select the font must produce the finding.
        c.build(d, type3_font(d, "/GS0 gs", ""));
        EXPECT_EQ(run(d), c.expected) << c.what;
    }
}

// The tests above call the check directly; this one goes through the fixture's whole run and shows
// at which levels that run includes the check.
TEST(Type3Resources, TheRunAsksItFromPart2On) {
    for (const PdfALevel level : {PdfALevel::A1b, PdfALevel::A2b, PdfALevel::A4}) {
        pdfa_test::PdfaFixture f(level);
        const std::string procedure = f.add_stream("", "/GS0 gs 0 0 1 1 re f");
        f.add_font("T1", fmt::format("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                                     "/CharProcs << /a {} >> /Encoding << /Differences [97 /a] >> /FirstChar 97 "
                                     "/LastChar 97 /Widths [1] >>",
                                     procedure));
        // Appended, so that the fixture's own content stays in place; the line break keeps its
        // last token apart from BT.
        f.content += "\nBT /T1 5 Tf (a) Tj ET";
        const Lines lines = f.run_lines(level);
        const std::string finding = "6.2.2 " + GS0;
        // The run covers other rules as well, so the test looks for this one line instead of
        // comparing the whole list.
        const bool found = std::find(lines.begin(), lines.end(), finding) != lines.end();
        // Compares two truth values, so it fails in both directions: when the finding is missing
        // at A2b or A4, and when it turns up at A1b.
        EXPECT_EQ(found, level != PdfALevel::A1b) << level.name();
    }
}

}  // namespace

}  // namespace type3_resources_test
