// Blend modes and soft-mask dictionaries of the page's own graphics states,
// and the /SMask key of XObjects, with each part's transparency clause.
#include "pdf_compliance/check/blend_soft_mask.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pdfa_fixture.hpp"

namespace blend_soft_mask_test {

namespace {

using pdfa_test::PdfaFixture;
using L = pdf_compliance::PdfALevel;
using Findings = std::vector<std::string>;

// Both checks fill one list, blend modes first, and each finding becomes "clause | message" so
// that a case can state the two in one string. The location is checked here for every finding
// because the strings leave it out; EXPECT is used so that the list is still returned and compared
// after a wrong location.
Findings findings(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part) {
    std::vector<pdf_compliance::ComplianceIssue> issues;
    pdf_compliance::check::check_blending_modes(pdf, part, issues);
    pdf_compliance::check::check_soft_mask_structure(pdf, part, issues);
    Findings out;
    for (const auto& issue : issues) {
        EXPECT_EQ(issue.location, "page 1");
        out.push_back(issue.rule + " | " + issue.message);
    }
    return out;
}

TEST(BlendSoftMask, GraphicsStatesAndXObjects) {
    struct Case {
        std::string_view gs;
        L level;
        Findings found;
    };
    // The clause follows the part: 6.4 at part 1, 6.2.10 at parts 2 and 3, 6.2.9 at part 4. Names
    // compare by case, so multiply and alpha are not the standard Multiply and Alpha. A /G that
    // refers to an object the document lacks counts as missing, and one dictionary can give two
    // findings, /S before /G. The name /None in place of a dictionary needs neither key.
    const Case cases[] = {
        {"/BM /Multiply", L::A1b, {"6.4 | ExtGState GS0 BM=Multiply (only Normal/Compatible in PDF/A-1)"}},
        {"/BM /Compatible", L::A1b, {}},
        {"/BM /Normal", L::A1b, {}},
        {"/BM [/Multiply]", L::A1b, {}},
        {"/BM /Multiply", L::A2b, {}},
        {"/BM /Add", L::A2b, {"6.2.10 | ExtGState GS0 uses non-standard blend mode 'Add'"}},
        {"/BM /Add", L::A3b, {"6.2.10 | ExtGState GS0 uses non-standard blend mode 'Add'"}},
        {"/BM /Add", L::A4, {"6.2.9 | ExtGState GS0 uses non-standard blend mode 'Add'"}},
        {"/BM /multiply", L::A2b, {"6.2.10 | ExtGState GS0 uses non-standard blend mode 'multiply'"}},
        {"/SMask /None", L::A2b, {}},
        {"/SMask << /S /Alpha >>", L::A2b, {"6.2.10 | ExtGState GS0 SMask missing required /G (group XObject)"}},
        {"/SMask << /G 99 0 R >>",
         L::A2b,
         {"6.2.10 | ExtGState GS0 SMask missing required /S key",
          "6.2.10 | ExtGState GS0 SMask missing required /G (group XObject)"}},
        {"/SMask << /S /alpha >>",
         L::A2b,
         {"6.2.10 | ExtGState GS0 SMask /S=alpha (must be Alpha or Luminosity)",
          "6.2.10 | ExtGState GS0 SMask missing required /G (group XObject)"}},
        {"/SMask << /S /alpha >>",
         L::A1b,
         {"6.4 | ExtGState GS0 SMask /S=alpha (must be Alpha or Luminosity)",
          "6.4 | ExtGState GS0 SMask missing required /G (group XObject)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {}", c.gs, c.level.name()));
        PdfaFixture f(c.level);
        // GS0 is the resource name that the messages quote. The test adds no gs operator to the
        // content; the state is entered in the page's resources alone.
        f.ext_g_states.set("GS0", fmt::format("<< /Type /ExtGState {} >>", c.gs));
        const auto pdf = f.open();
        // Must stop the test on failure, since the next line dereferences the document.
        ASSERT_TRUE(pdf);
        EXPECT_EQ(findings(*pdf, c.level.part()), c.found);
    }
}

// An image's soft mask is transparency, which only PDF/A-1 forbids.
TEST(BlendSoftMask, ImageSoftMaskOnlyAtPartOne) {
    for (const L level : {L::A1b, L::A2b, L::A4}) {
        SCOPED_TRACE(level.name());
        PdfaFixture f(level);
        // One pixel of one 8-bit gray component is a single byte of data, so the stream's length
        // fits its dictionary.
        const std::string mask = f.add_stream(
            "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "\x80");
        // One RGB pixel at 8 bits is three bytes, hence "abc". The name Im0 set here is the one
        // the finding quotes.
        f.xobjects.set("Im0", f.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                           "/ColorSpace /DeviceRGB /SMask " +
                                               mask,
                                           "abc"));
        // Appends to the fixture's content, so the leading space keeps q apart from whatever
        // operator came before. The cm scales the unit square of the image to 10 by 10, and q and
        // Q confine that change.
        f.content += " q 10 0 0 10 0 0 cm /Im0 Do Q";
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        EXPECT_EQ(findings(*pdf, level.part()),
                  level.part() == 1 ? Findings{"6.4 | XObject 'Im0' contains forbidden /SMask key"} : Findings{});
    }
}

// A figure's images are drawn by the form that includes it: their soft masks
// are found there too, each form once however many pages draw it.
TEST(BlendSoftMask, ImageSoftMaskInsideForms) {
    // The two levels use the same document, which shows that the part alone decides whether the
    // nested image is reported.
    for (const L level : {L::A1b, L::A2b}) {
        SCOPED_TRACE(level.name());
        PdfaFixture f(level);
        const std::string mask = f.add_stream(
            "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", "\x80");
        const std::string image = f.add_stream(
            "/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask " +
                mask,
            "abc");
        // The image is listed in this form's resources and not in the page's, so it can be found
        // just by descending page, outer form, inner form.
        const std::string inner = f.add_stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im1 " + image + " >> >>",
            "/Im1 Do");
        const std::string outer = f.add_stream(
            "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm1 " + inner + " >> >>",
            "/Fm1 Do");
        // The same form object under two names, both drawn, gives two routes to Im1: through Fm0
        // and through Fm2. One finding is expected, so a form already visited is not entered
        // again. A walk that kept track by resource name would report the image twice.
        f.xobjects.set("Fm0", outer);
        f.xobjects.set("Fm2", outer);
        f.content += " /Fm0 Do /Fm2 Do";
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        // The message names the form that directly holds the image, Fm1, and not the Fm0 or Fm2
        // the page draws.
        EXPECT_EQ(findings(*pdf, level.part()),
                  level.part() == 1 ? Findings{"6.4 | XObject 'Im1' inside form 'Fm1' contains forbidden /SMask key"}
                                    : Findings{});
    }
}

}  // namespace

}  // namespace blend_soft_mask_test
