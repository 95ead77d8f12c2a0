// Halftones and transfer functions in the graphics states of pages, their
// forms one level deep and their annotation appearances.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pdf_compliance/check/extgstate.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace halftone_test {

namespace {

using pdfa_test::PdfaFixture;
using L = pdf_compliance::PdfALevel;
using Findings = std::vector<std::string>;

// Calls the check directly instead of running a whole compliance pass, with a fresh stream cache
// for each call. The part is an argument of its own, so a case can ask for part 1 or 4 while the
// document itself stays at 2b.
Findings findings(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part) {
    std::vector<pdf_compliance::ComplianceIssue> issues;
    pdf_compliance::check::DecodedStreamCache streams;
    pdf_compliance::check::check_halftone_and_transfer(pdf, pdf_compliance::check::read_page_annotations(pdf), part,
                                                       issues, streams);
    return pdfa_test::located_lines_of(issues);
}

std::string at_page(std::string_view message) { return fmt::format("6.2.10.5 | ExtGState GS0 {} | page 1", message); }

TEST(Halftone, GraphicsStateKeys) {
    // The text of `gs` is spliced into the dictionary of GS0, and `found` must match in content
    // and in order, since the two vectors are compared whole.
    struct Case {
        std::string_view gs;
        std::uint8_t part;
        Findings found;
    };
    // The Type 5 cases fix how component halftones are judged. A primary such as Cyan or Black
    // must not have /TransferFunction, while Red and Spot1 must have one, so a bare <<
    // /HalftoneType 1 >> under them is a finding. /Default may carry /TransferFunction and
    // /HalftoneName without one. A type written as the real 5.0 counts as 5, a dictionary without
    // /HalftoneType gets no finding about its type, and /TR2 with a reference that leads nowhere
    // counts as absent.
    const Case cases[] = {
        {"/TR /Identity", 2, {at_page("contains forbidden /TR (transfer function)")}},
        {"/TR2 /Default", 1, {}},
        {"/TR2 /Default", 2, {}},
        {"/TR2 /Identity", 1, {at_page("has /TR2 that is not /Default")}},
        {"/TR2 /Identity", 2, {at_page("has /TR2 that is not /Default")}},
        {"/TR2 99 0 R", 2, {}},
        {"/HT /Default", 2, {}},
        {"/HT << /HalftoneType 6 /TransferFunction /Identity >>",
         2,
         {at_page("uses HalftoneType 6 (only 1 and 5 allowed)"), at_page("halftone has forbidden /TransferFunction")}},
        {"/HT << /Frequency 60 /Angle 45 /SpotFunction /Round /TransferFunction /Identity >>",
         2,
         {at_page("halftone has forbidden /TransferFunction")}},
        {"/HT << /HalftoneType 2 >>", 2, {at_page("uses HalftoneType 2 (only 1 and 5 allowed)")}},
        {"/HT << /HalftoneType 5.0 /Default << /HalftoneType 1 /TransferFunction /Identity /HalftoneName (x) >> >>",
         2,
         {}},
        {"/HT << /HalftoneType 5 /Cyan << /HalftoneType 1 /TransferFunction /Identity >> /Red << /HalftoneType 1 >> "
         "/Spot1 << /HalftoneType 1 >> /Default << /HalftoneType 1 /TransferFunction /Identity >> >>",
         2,
         {at_page("Type5/Cyan has forbidden /TransferFunction"),
          at_page("Type5/Red missing required /TransferFunction"),
          at_page("Type5/Spot1 missing required /TransferFunction")}},
        {"/HT << /HalftoneType 5 /HalftoneName (x) /Black << /HalftoneType 1 /HalftoneName (y) >> >>",
         2,
         {at_page("halftone contains forbidden /HalftoneName"),
          at_page("Type5/Black contains forbidden /HalftoneName")}},
        {"/HTO [0 0]", 4, {at_page("contains forbidden /HTO key")}},
        {"/HTO [0 0]", 1, {at_page("contains forbidden /HTO key")}},
        // /HTP, the PDF 1.x name of /HTO: PDF/A-1's graphics-state rule
        // reports it there.
        {"/HTP [0 0]", 2, {at_page("contains forbidden /HTP key")}},
        {"/HTP [0 0]", 3, {at_page("contains forbidden /HTP key")}},
        {"/HTP [0 0]", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at part {}", c.gs, c.part));
        // The fixture level is the same for the whole table, so a difference between two rows with
        // equal `gs` comes from the part passed to the check.
        PdfaFixture f(L::A2b);
        f.ext_g_states.set("GS0", fmt::format("<< /Type /ExtGState {} >>", c.gs));
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        EXPECT_EQ(findings(*pdf, c.part), c.found);
    }
}

TEST(Halftone, PlacesExamined) {
    const std::string tr = "<< /Type /ExtGState /TR /Identity >>";
    const std::string message = "ExtGState GS0 contains forbidden /TR (transfer function)";
    struct Case {
        std::string_view name;
        std::function<void(PdfaFixture&)> edit;
        Findings found;
    };
    // The form's content stream is empty, so its graphics state is listed but not applied. The
    // findings below therefore come from walking the resources, not from interpreting content.
    const auto form = [&](PdfaFixture& f, const std::string& resources) {
        return f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources " + resources, "");
    };
    const Case cases[] = {
        {"a halftone stream",
         [](PdfaFixture& f) {
             // A halftone may be a stream as well as a dictionary. The text add_stream returns
             // stands as the value of /HT, and the type is then read from the stream's dictionary.
             f.ext_g_states.set("GS0", "<< /HT " + f.add_stream("/HalftoneType 6 /Width 1 /Height 1", "x") + " >>");
         },
         {"6.2.10.5 | ExtGState GS0 uses HalftoneType 6 (only 1 and 5 allowed) | page 1"}},
        {"a form of the page",
         [&](PdfaFixture& f) { f.xobjects.set("Fm0", form(f, "<< /ExtGState << /GS0 " + tr + " >> >>")); },
         {"6.2.10.5 | " + message + " | page 1/XObject"}},
        {"one form listed twice",
         [&](PdfaFixture& f) {
             // Both names refer to one object and two equal findings are expected, so this check
             // does not drop repeats by object number. Adding such a filter would break this case.
             const std::string once = form(f, "<< /ExtGState << /GS0 " + tr + " >> >>");
             f.xobjects.set("Fm0", once);
             f.xobjects.set("Fm1", once);
         },
         {"6.2.10.5 | " + message + " | page 1/XObject", "6.2.10.5 | " + message + " | page 1/XObject"}},
        {"a form inside a form",
         [&](PdfaFixture& f) {
             // The forbidden /TR sits in the inner form, reached through the outer form's
             // resources. The walk stops after the page's own forms, so nothing is reported.
             const std::string inner = form(f, "<< /ExtGState << /GS0 " + tr + " >> >>");
             f.xobjects.set("Fm0", form(f, "<< /XObject << /Fm1 " + inner + " >> >>"));
         },
         {}},
        {"an appearance under any /AP key",
         [&](PdfaFixture& f) {
             // /X is not one of the standard appearance keys /N, /R and /D. The finding shows that
             // the entries of /AP are walked without regard to their names.
             f.add_annotation("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /X " +
                              form(f, "<< /ExtGState << /GS0 " + tr + " >> >>") + " >> >>");
         },
         {"6.2.10.5 | " + message + " | page 1/Annot/AP"}},
        {"an /Annots array led by a number",
         [&](PdfaFixture& f) {
             // The appearance holds the same forbidden /TR as the case above, yet the leading
             // number 5 is enough for the array to give no annotations to this check.
             f.page.set("Annots", "[5 << /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N " +
                                      form(f, "<< /ExtGState << /GS0 " + tr + " >> >>") + " >> >>]");
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfaFixture f(L::A2b);
        // The edit has to come before open(), because the document under test is made from what
        // the fixture holds at that moment.
        c.edit(f);
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        EXPECT_EQ(findings(*pdf, 2), c.found);
    }
}

// Halftones stand under the extended-graphics-state clause of each part.
TEST(Halftone, ClausesOfTheRun) {
    // Runs the full set of checks at a level and keeps the lines that name GS0, so findings about
    // other parts of the fixture cannot disturb the comparison. These lines have the form "clause
    // message" and carry no page.
    const auto lines_with = [](L level, std::string_view gs) {
        PdfaFixture f(level);
        f.ext_g_states.set("GS0", fmt::format("<< /Type /ExtGState {} >>", gs));
        std::vector<std::string> out;
        for (const auto& line : f.run_lines(level)) {
            if (line.find("ExtGState GS0") != std::string::npos) out.push_back(line);
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(lines_with(L::A1b, "/HT << /HalftoneType 6 >>"),
              V{"6.2.8 ExtGState GS0 uses HalftoneType 6 (only 1 and 5 allowed)"});
    EXPECT_EQ(lines_with(L::A2b, "/HT << /HalftoneType 6 >>"),
              V{"6.2.5 ExtGState GS0 uses HalftoneType 6 (only 1 and 5 allowed)"});
    EXPECT_EQ(lines_with(L::A2b, "/HTP [0 0]"), V{"6.2.5 ExtGState GS0 contains forbidden /HTP key"});
    EXPECT_EQ(lines_with(L::A4, "/HTO [0 0]"), V{"6.2.5 ExtGState GS0 contains forbidden /HTO key"});
    EXPECT_EQ(lines_with(L::A1b, "/TR2 /Default"), V{});
    EXPECT_EQ(lines_with(L::A2b, "/TR2 /Default"), V{});
    // At part 1 the direct check gives just the "not /Default" line for this state, so the second
    // line comes from another rule of the run. The extra parentheses keep the comma between the
    // two strings from splitting the macro's arguments.
    EXPECT_EQ(lines_with(L::A1b, "/TR2 /Identity"), (V{"6.2.8 ExtGState GS0 has /TR2 that is not /Default",
                                                       "6.2.8 ExtGState GS0 contains forbidden /TR2 key"}));
    EXPECT_EQ(lines_with(L::A2b, "/TR2 /Identity"), V{"6.2.5 ExtGState GS0 has /TR2 that is not /Default"});
}

}  // namespace

}  // namespace halftone_test
