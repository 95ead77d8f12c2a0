// Annotation colour arrays against the output intent's component count,
// and PDF/A-1's rule that they need an RGB intent.
#include "pdf_compliance/check/annotation_colours.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "pdfa_fixture.hpp"

namespace annotation_colours_test {

namespace {

using pdfa_test::PdfaFixture;
using L = pdf_compliance::PdfALevel;
using Findings = std::vector<std::string>;

// Runs the colour rule alone and returns message and location. Clause and severity are the same
// for every finding, so they are checked here and left out of the expected text. A mismatch fails
// the test but does not stop the loop.
Findings findings(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part) {
    std::vector<pdf_compliance::ComplianceIssue> issues;
    pdf_compliance::check::check_annotation_color_arrays(pdf, part, issues);
    Findings out;
    for (const auto& issue : issues) {
        EXPECT_EQ(issue.rule, "6.5.3");
        EXPECT_EQ(issue.severity, pdf_compliance::Severity::Error);
        out.push_back(issue.message + " @ " + issue.location.value_or("-"));
    }
    return out;
}

// The null argument makes Little CMS use its default D50 white point.
std::string lab_profile() { return PdfaFixture::saved_profile(cmsCreateLab4Profile(nullptr)); }

// Rgb stands for the fixture as it is built, and None for a catalog without /OutputIntents. Lab is
// an intent that exists but gives no usable component count.
enum class Intent { Rgb, Cmyk, Gray, Lab, None };

void set_intent(PdfaFixture& f, Intent intent) {
    switch (intent) {
        case Intent::Rgb:
            break;
        case Intent::Cmyk:
            // Bytes 16 to 19 of an ICC header name the colour space. Only this signature changes,
            // and the replacement must be four characters long so that the data after it keeps its
            // offsets. The /N entry is set to match.
            f.profile.replace(16, 4, "CMYK");
            f.profile_dict.set("N", "4");
            break;
        case Intent::Gray:
            f.profile.replace(16, 4, "GRAY");
            f.profile_dict.set("N", "1");
            break;
        case Intent::Lab:
            // /N is left untouched here, yet the expected message speaks of 0 components where the
            // plain fixture gives 3. The count therefore does not rest on /N alone.
            f.profile = lab_profile();
            break;
        case Intent::None:
            // Without an intent the messages say "none components", unlike the 0 of the Lab
            // profile.
            f.catalog.erase("OutputIntents");
            break;
    }
}

TEST(AnnotationColours, ArraysAgainstTheIntent) {
    struct Case {
        std::string_view annotation;
        Intent intent;
        L level;
        Findings found;
    };
    // In part 2 an array's length is compared with the intent: [1 0 0] under CMYK is 3 against 4
    // and is reported, while [0 0 0 1] is 4 against 4 and passes. One-component arrays pass under
    // RGB, CMYK and gray, and empty ones even without an intent. /C and /IC are judged separately,
    // /C first. An annotation without /Subtype is called unknown.
    const Case cases[] = {
        {"/Subtype /Square /C [1 0 0]", Intent::Rgb, L::A2b, {}},
        {"/Subtype /Square /C [1 0 0]",
         Intent::Cmyk,
         L::A2b,
         {"Square annotation /C has 3-component color array incompatible with OutputIntent (4 components) @ page 1"}},
        {"/Subtype /Square /IC [0.5]", Intent::Rgb, L::A2b, {}},
        {"/Subtype /Square /IC [0.5]", Intent::Cmyk, L::A2b, {}},
        {"/Subtype /Square /IC [0.5]", Intent::Gray, L::A2b, {}},
        {"/Subtype /Square /C [0 0 1]",
         Intent::None,
         L::A2b,
         {"Square annotation /C has 3-component color array incompatible with OutputIntent (none components) @ page "
          "1"}},
        {"/Subtype /Square /C [0 0 1]",
         Intent::Lab,
         L::A2b,
         {"Square annotation /C has 3-component color array incompatible with OutputIntent (0 components) @ page 1"}},
        {"/Subtype /Square /C []", Intent::None, L::A2b, {}},
        {"/Subtype /Square /C []", Intent::Rgb, L::A2b, {}},
        {"/C [0 0 0 1]",
         Intent::Rgb,
         L::A2b,
         {"unknown annotation /C has 4-component color array incompatible with OutputIntent (3 components) @ page 1"}},
        {"/Subtype /Square /C [1 0 0] /IC [1 0 0]",
         Intent::Gray,
         L::A2b,
         {"Square annotation /C has 3-component color array incompatible with OutputIntent (1 components) @ page 1",
          "Square annotation /IC has 3-component color array incompatible with OutputIntent (1 components) @ page "
          "1"}},
        {"/Subtype /Square /C [0 0 0 1]",
         Intent::Rgb,
         L::A1b,
         {"Square annotation /C has 4-component color array incompatible with OutputIntent (3 components) @ page 1"}},
        // PDF/A-1 takes the arrays under an RGB intent only.
        {"/Subtype /Square /C [1 0 0]", Intent::Rgb, L::A1b, {}},
        {"/Subtype /Square /C [1 0 0]",
         Intent::Cmyk,
         L::A1b,
         {"Annotation Square /C colour array requires an RGB OutputIntent in PDF/A-1 @ page 1"}},
        {"/Subtype /Square /IC [0.5]",
         Intent::None,
         L::A1b,
         {"Annotation Square /IC colour array requires an RGB OutputIntent in PDF/A-1 @ page 1"}},
        {"/Subtype /Square /C []", Intent::Cmyk, L::A1b, {}},
        {"/Subtype /Square /C [0 0 0 1]", Intent::Cmyk, L::A2b, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {}", c.annotation, c.level.name()));
        PdfaFixture f(c.level);
        // The intent has to be set before open(), since the document is made from the fixture's
        // state at that time.
        set_intent(f, c.intent);
        f.add_annotation(fmt::format("<< /Type /Annot /Rect [0 0 10 10] /F 4 {} >>", c.annotation));
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        EXPECT_EQ(findings(*pdf, c.level.part()), c.found);
    }
}

// Built without the fixture, so the catalog has no output intent and a three-component array is
// reported as soon as it is examined.
TEST(AnnotationColours, PagesAndAnnotationLists) {
    using folivane_test::PdfBuilder;
    PdfBuilder b;
    // The number of the page tree is reserved first because each page names it as /Parent, while
    // its /Kids can be written only once the pages exist.
    const auto pages = b.reserve();
    const auto plain = [&] {
        return b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] >>", PdfBuilder::ref(pages)));
    };
    // Two pages without /Annots come first, so the expected "page 3" shows that pages with nothing
    // to examine are still counted.
    const auto p1 = plain();
    const auto p2 = plain();
    const auto a = b.add("<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /C [1 0 0] >>");
    // A number in place of an annotation dictionary, put between two annotations that would each
    // be reported if they were reached.
    const auto number = b.add("5");
    const auto c = b.add("<< /Type /Annot /Subtype /Circle /Rect [0 0 1 1] /C [1 0 0] >>");
    const auto p3 =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] /Annots [{} {} {}] >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(a), PdfBuilder::ref(number), PdfBuilder::ref(c)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{} {} {}] /Count 3 >>", PdfBuilder::ref(p1), PdfBuilder::ref(p2),
                             PdfBuilder::ref(p3)));
    const auto catalog = b.add(fmt::format("<< /Type /Catalog /Pages {} >>", PdfBuilder::ref(pages)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    const auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(b.build()));
    ASSERT_TRUE(pdf);
    // The list ends at the number: the Circle is never examined.
    EXPECT_EQ(findings(*pdf, 2),
              Findings{"Square annotation /C has 3-component color array incompatible with OutputIntent (none "
                       "components) @ page 3"});
}

}  // namespace

}  // namespace annotation_colours_test
