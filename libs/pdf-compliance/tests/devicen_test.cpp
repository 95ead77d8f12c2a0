// ICCBased, DeviceN and Separation colour spaces of the page resources, and
// Separation colorants defined alike across the document.
#include "pdf_compliance/check/devicen.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "pdf_compliance/check/iccbased.hpp"
#include "pdfa_fixture.hpp"

namespace devicen_test {

namespace {

using pdfa_test::PdfaFixture;
using L = pdf_compliance::PdfALevel;
using Findings = std::vector<std::string>;

// Runs the five colour space checks in a fixed order into one list and flattens each issue to
// "rule | message | location", with "-" where an issue has no location. The expected lists of the
// cases are compared element by element, so reordering these calls changes which lists match.
Findings findings(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part) {
    namespace c = pdf_compliance::check;
    std::vector<pdf_compliance::ComplianceIssue> issues;
    c::check_iccbased_alternate(pdf, issues);
    c::check_devicen_separation_alternate(pdf, issues);
    c::check_separation_consistency(pdf, issues);
    c::check_devicen_colorants(pdf, issues);
    // The component limit and the clause it is reported under both hang on the part: 8 under
    // 6.1.12 for part 1, 32 under 6.1.13 for later parts.
    c::check_devicen_components(pdf, part == 1 ? 8 : 32, part == 1 ? "6.1.12" : "6.1.13", issues);
    Findings out;
    for (const auto& issue : issues) {
        // The severity is not part of the flattened text, so it is asserted here. It has to be
        // EXPECT, since ASSERT returns without a value and does not compile in a function
        // returning Findings.
        EXPECT_EQ(issue.severity, pdf_compliance::Severity::Error);
        out.push_back(fmt::format("{} | {} | {}", issue.rule, issue.message, issue.location.value_or("-")));
    }
    return out;
}

// Adds a tint transform with one input and four outputs, to fit DeviceCMYK, and returns the text
// that refers to it for splicing into a colour space array. With /N 1 the result is linear between
// /C0 and /C1: tint 0.5 gives 0 0 0.5 0.
std::string tint(PdfaFixture& f) {
    return f.add_object("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 1 0] /N 1 >>");
}

// Colorant names that are not process colours: names(3) gives "/S0 /S1 /S2 ". The trailing space
// is harmless inside a PDF array.
std::string names(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += fmt::format("/S{} ", i);
    return out;
}

TEST(DeviceN, ColourSpacesOfThePage) {
    struct Case {
        std::string_view name;
        L level;
        // Returns the value for /CS0. It receives the fixture because a case may also have to add
        // objects or change the catalog before the document is opened.
        std::function<std::string(PdfaFixture&)> space;
        Findings found;
    };
    const Case cases[] = {
        {"ICCBased /N 4 over sRGB",
         L::A2b,
         [](PdfaFixture& f) { return "[/ICCBased " + f.add_stream("/N 4", PdfaFixture::srgb_profile(2)) + "]"; },
         {"6.2.4.2 | ICCBased CS 'CS0' has /N 4 but ICC profile color space is 'RGB ' (expects N=3) | page 1"}},
        {"ICCBased without /N",
         L::A2b,
         [](PdfaFixture& f) { return "[/ICCBased " + f.add_stream("", PdfaFixture::srgb_profile(2)) + "]"; },
         {"6.2.4.2 | ICCBased CS 'CS0' missing required /N key | page 1"}},
        {"ICCBased /N 3 with a CMYK alternate",
         L::A2b,
         [](PdfaFixture& f) {
             // The profile and /N agree on 3 components, so the four-component alternate is the
             // single mismatch and gives a single finding.
             return "[/ICCBased " + f.add_stream("/N 3 /Alternate /DeviceCMYK", PdfaFixture::srgb_profile(2)) + "]";
         },
         {"6.2.4.2 | ICCBased CS 'CS0' has N=3 but Alternate=DeviceCMYK expects 4 components | page 1"}},
        {"ICCBased sound",
         L::A2b,
         [](PdfaFixture& f) {
             return "[/ICCBased " + f.add_stream("/N 3 /Alternate /DeviceRGB", PdfaFixture::srgb_profile(2)) + "]";
         },
         {}},
        {"Separation with a device alternate, no intent",
         L::A2b,
         [](PdfaFixture& f) {
             // The fixture's catalog carries output intents unless they are erased; the next case
             // keeps them and the same Separation then passes.
             f.catalog.erase("OutputIntents");
             return "[/Separation /Gold /DeviceCMYK " + tint(f) + "]";
         },
         {"6.2.4.4 | Separation CS 'CS0' uses device-dependent alternate DeviceCMYK without OutputIntent | page 1"}},
        {"the same under the intent",
         L::A2b,
         [](PdfaFixture& f) { return "[/Separation /Gold /DeviceCMYK " + tint(f) + "]"; },
         {}},
        {"an ICCBased alternate",
         L::A2b,
         [](PdfaFixture& f) {
             // The intents are gone here as well, so the empty result comes from the alternate
             // being ICCBased and not from an intent. 7 0 R is a fixed number, which ties this
             // case to the fixture's own object numbering.
             f.catalog.erase("OutputIntents");
             return "[/Separation /Gold [/ICCBased 7 0 R] " + tint(f) + "]";
         },
         {}},
        {"colorant /None",
         L::A2b,
         [](PdfaFixture& f) { return "[/Separation /None /DeviceCMYK " + tint(f) + "]"; },
         {"6.2.4.4 | Separation colorspace uses forbidden colorant name /None | -"}},
        {"DeviceN spot colorant without attributes",
         L::A2b,
         [](PdfaFixture& f) { return "[/DeviceN [/Cyan /Spot1] /DeviceCMYK " + tint(f) + "]"; },
         {"6.2.4.4 | DeviceN CS 'CS0' spot colorant 'Spot1' not defined in Colorants dictionary | page 1"}},
        {"DeviceN spot colorant in /Colorants",
         L::A2b,
         [](PdfaFixture& f) {
             // The tint is made once and its reference used twice, so the DeviceN space and the
             // Separation in /Colorants share one function object.
             const std::string t = tint(f);
             return fmt::format(
                 "[/DeviceN [/Cyan /Spot1] /DeviceCMYK {} << /Colorants << /Spot1 [/Separation /Spot1 "
                 "/DeviceCMYK {}] >> >>]",
                 t, t);
         },
         {}},
        {"9 colorants at 1b",
         L::A1b,
         [](PdfaFixture& f) {
             // Nine names against an empty /Colorants give nine spot findings, S0 to S8, and then
             // the count finding, 9 being over 8. The count comes last because findings() runs the
             // component check last.
             return fmt::format("[/DeviceN [{}] /DeviceCMYK {} << /Colorants << >> >>]", names(9), tint(f));
         },
         {"6.2.4.4 | DeviceN CS 'CS0' spot colorant 'S0' not defined in Colorants dictionary | page 1",
          "6.2.4.4 | DeviceN CS 'CS0' spot colorant 'S1' not defined in Colorants dictionary | page 1",
          "6.2.4.4 | DeviceN CS 'CS0' spot colorant 'S2' not defined in Colorants dictionary | page 1",
          "6.2.4.4 | DeviceN CS 'CS0' spot colorant 'S3' not defined in Colorants dictionary | page 1",
          "6.2.4.4 | DeviceN CS 'CS0' spot colorant 'S4' not defined in Colorants dictionary | page 1",
          "6.2.4.4 | DeviceN CS 'CS0' spot colorant 'S5' not defined in Colorants dictionary | page 1",
          "6.2.4.4 | DeviceN CS 'CS0' spot colorant 'S6' not defined in Colorants dictionary | page 1",
          "6.2.4.4 | DeviceN CS 'CS0' spot colorant 'S7' not defined in Colorants dictionary | page 1",
          "6.2.4.4 | DeviceN CS 'CS0' spot colorant 'S8' not defined in Colorants dictionary | page 1",
          "6.1.12 | DeviceN has 9 components (max 8) | page 1"}},
        {"8 process colorants at 1b",
         L::A1b,
         [](PdfaFixture& f) {
             // Exactly 8 components, the limit for part 1, so the bound is inclusive. The space
             // has no attributes dictionary, yet none of these names is reported as an undefined
             // spot colorant, Red, Green, Blue and White included.
             return "[/DeviceN [/Cyan /Magenta /Yellow /Black /Red /Green /Blue /White] /DeviceCMYK " + tint(f) + "]";
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // A new fixture for each case, since a case may erase catalog entries that the next one
        // relies on.
        PdfaFixture f(c.level);
        // The argument is evaluated before set() runs, and both come before open(), so the edits a
        // case makes to the fixture are in the document that is checked.
        f.color_spaces.set("CS0", c.space(f));
        const auto pdf = f.open();
        // Guards the dereference below. A failure here leaves the whole test, so the remaining
        // cases do not run.
        ASSERT_TRUE(pdf);
        EXPECT_EQ(findings(*pdf, c.level.part()), c.found);
    }
}

// One over the limit of 32: names(33) runs from S0 to S32. The component check is called alone,
// because findings() would add spot colorant findings for a space without attributes.
TEST(DeviceN, ThirtyThreeColorantsAfterPartOne) {
    PdfaFixture f(L::A2b);
    f.color_spaces.set("CS0", fmt::format("[/DeviceN [{}] /DeviceCMYK {}]", names(33), tint(f)));
    const auto pdf = f.open();
    ASSERT_TRUE(pdf);
    std::vector<pdf_compliance::ComplianceIssue> issues;
    pdf_compliance::check::check_devicen_components(*pdf, 32, "6.1.13", issues);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].message, "DeviceN has 33 components (max 32)");
}

// One colorant defined in two places: written alike in another spacing or
// with equal tint transforms in two objects it is consistent; a different
// alternate is not, and the message names the objects.
TEST(DeviceN, SeparationDefinitionsCompareAsValues) {
    // `second` is the definition on the second page; the first page has the same one in each case.
    struct Case {
        std::string_view second;
        bool consistent;
    };
    const Case cases[] = {
        {"[/Separation /Gold /DeviceCMYK 20 0 R]", true}, {"[ /Separation  /Gold\n/DeviceCMYK 20 0 R ]", true},
        {"[/Separation /Gold /DeviceCMYK 21 0 R]", true}, {"[/Separation /Gold /DeviceCMYK 22 0 R]", false},
        {"[/Separation /Gold /DeviceRGB 20 0 R]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.second));
        using folivane_test::PdfBuilder;
        // Built by hand and not with PdfaFixture, because the expected message names objects 10
        // and 11 and their numbers must therefore be fixed.
        PdfBuilder b;
        b.set(20, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.2 1 0] /N 1 >>");
        // The entries of object 20 in another order: equal as a dictionary, different as text and
        // as an object number.
        b.set(21, "<< /N 1 /C1 [0 0.2 1 0] /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] >>");
        // Differs from object 20 in one number, 0.3 for 0.2 in /C1, which is enough to make the
        // definitions inconsistent.
        b.set(22, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.3 1 0] /N 1 >>");
        // The Separation array is written directly in the page, so the object the message names is
        // the page that contains it.
        b.set(10,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /ColorSpace << /CS0 "
              "[/Separation /Gold /DeviceCMYK 20 0 R] >> >> >>");
        b.set(11, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /ColorSpace << /CS0 "
                              "{} >> >> >>",
                              c.second));
        b.set(2, "<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 2 >>");
        b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.trailer("/Root 1 0 R");
        const auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(b.build()));
        ASSERT_TRUE(pdf);
        std::vector<pdf_compliance::ComplianceIssue> issues;
        pdf_compliance::check::check_separation_consistency(*pdf, issues);
        if (c.consistent) {
            // The streamed message is evaluated only when the expectation fails, and then the list
            // has an element; on success issues[0] is not touched.
            EXPECT_TRUE(issues.empty()) << issues[0].message;
        } else {
            ASSERT_EQ(issues.size(), 1u);
            EXPECT_EQ(issues[0].message,
                      "Separation colorant 'Gold' has inconsistent definition (first at obj 10, differs at obj 11)");
        }
    }
}

}  // namespace

}  // namespace devicen_test
