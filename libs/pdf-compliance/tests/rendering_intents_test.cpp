// Rendering intents in content, inline images, graphics states and image
// XObjects.
#include "pdf_compliance/check/rendering_intents.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace rendering_intents_test {

namespace {

using pdfa_test::PdfaFixture;
using L = pdf_compliance::PdfALevel;
using Findings = std::vector<std::string>;

// The label L goes in with the content and comes back as the last field of each expected line. The
// rows probe token borders: in "ri(x)" the parenthesis ends the token, so ri is still the
// operator, while "rich", "aBI" and "BID" are other tokens. Names match by case, so /perceptual is
// reported and /Perceptual passes.
TEST(RenderingIntents, ContentScan) {
    struct Case {
        std::string_view content;
        Findings found;
    };
    // Each ri with a bad name gives its own line, so two uses of /Foo give two equal ones. Inline
    // images differ: with /Foo in a first image and /Bar in a second, one line for Foo is
    // expected. An image dictionary that no ID closes gives nothing, and neither does an operator
    // without a name before it, as in "1 ri".
    const Case cases[] = {
        {"/Perceptual ri", {}},
        {"/perceptual ri", {"6.2.6 | Invalid rendering intent 'perceptual' | L"}},
        {"1 ri", {}},
        {"/Foo\nri(x) Tj", {"6.2.6 | Invalid rendering intent 'Foo' | L"}},
        {"/Foo rich", {}},
        {"ri /Foo", {}},
        {"/Foo ri 0 0 m /Foo ri",
         {"6.2.6 | Invalid rendering intent 'Foo' | L", "6.2.6 | Invalid rendering intent 'Foo' | L"}},
        // A string is one token, no operator.
        {"BT ( /Foo ri ) Tj ET", {}},
        {"BI /W 4 /H 4 /Intent /Foo ID abcd EI", {"6.2.6 | Inline image has invalid /Intent /Foo | L"}},
        {"BI /W 4 /H 4 /Intent /Foo ID abcd EI BI /W 4 /Intent /Bar ID abcd EI",
         {"6.2.6 | Inline image has invalid /Intent /Foo | L"}},
        {"BI /W 4 /H 4 /Intent /Saturation ID abcd EI", {}},
        {"aBI /W 4 /Intent /Foo ID abcd EI", {}},
        {"BI /Intent 5 /W 4 ID abcd EI", {"6.2.6 | Inline image has invalid /Intent /W | L"}},
        {"BI /W 4 /Intent /Foo", {}},
        {"BID /Intent /Foo ID", {}},
        {"/Foo ri BI /W 4 /H 4 /Intent /Bar ID abcd EI",
         {"6.2.6 | Invalid rendering intent 'Foo' | L", "6.2.6 | Inline image has invalid /Intent /Bar | L"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        std::vector<pdf_compliance::ComplianceIssue> issues;
        pdf_compliance::check::check_ri_in_content(pdf_syntax::as_bytes(c.content), "L", issues);
        EXPECT_EQ(pdfa_test::located_lines_of(issues), c.found);
    }
}

// Runs both document checks into one list, the image XObjects last. A file that fails to open
// comes back as a finding that no case expects, so the comparison fails with a readable text and
// the empty result is not dereferenced.
Findings walk(const PdfaFixture& f) {
    const auto pdf = f.open();
    if (!pdf) return {"does not open"};
    std::vector<pdf_compliance::ComplianceIssue> issues;
    pdf_compliance::check::DecodedStreamCache streams;
    pdf_compliance::check::check_rendering_intents(*pdf, pdf_compliance::check::read_page_annotations(*pdf), issues,
                                                   streams);
    pdf_compliance::check::check_image_xobject_intent(*pdf, issues);
    return pdfa_test::located_lines_of(issues);
}

TEST(RenderingIntents, PlacesExamined) {
    struct Case {
        std::string_view name;
        std::function<void(PdfaFixture&)> edit;
        Findings found;
    };
    // Returns text that fits into another dictionary, as the /XObject and /AP entries below use
    // it. The resources argument is a whole entry with its key, or empty for a form that has none.
    const auto form = [](PdfaFixture& f, std::string_view content, std::string_view resources = "") {
        return f.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 10 10] {}", resources),
                            std::string(content));
    };
    // The intent goes in verbatim, so a case chooses the object type as well as the value: /Foo is
    // a name, (Foo) a string, and the string gives no finding. The one data byte is the single
    // 8-bit grey sample of a 1 by 1 image.
    const auto image = [](PdfaFixture& f, std::string_view intent) {
        return f.add_stream(fmt::format("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                        "/ColorSpace /DeviceGray /Intent {}",
                                        intent),
                            "\x80");
    };
    const Case cases[] = {
        {"page content",
         [](PdfaFixture& f) { f.content = "/Foo ri " + f.content; },
         {"6.2.6 | Invalid rendering intent 'Foo' | page 1"}},
        {"graphics states",
         [](PdfaFixture& f) {
             // GS0 holds a valid intent and adds no line; the one expected comes from GS1.
             f.ext_g_states.set("GS0", "<< /RI /Saturation >>");
             f.ext_g_states.set("GS1", "<< /RI /Foo >>");
         },
         {"6.2.6 | Invalid rendering intent 'Foo' in ExtGState | page 1"}},
        {"a form's content and graphics states",
         [&](PdfaFixture& f) {
             // The two findings differ in location: the operator stands at page 1/XObject, the
             // graphics state from the form's own resources at page 1.
             f.xobjects.set("Fm0", form(f, "/Bar ri", "/Resources << /ExtGState << /GS0 << /RI /Foo >> >> >>"));
         },
         {"6.2.6 | Invalid rendering intent 'Bar' | page 1/XObject",
          "6.2.6 | Invalid rendering intent 'Foo' in ExtGState | page 1"}},
        {"appearances N, R and D only",
         [&](PdfaFixture& f) {
             // Three forms have a bad intent and one line is expected, for the form directly under
             // /N. The form under /D sits one level deeper, in a dictionary of states, and gives
             // none here.
             f.add_annotation(fmt::format(
                 "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N {} /X {} /D << /On {} >> >> >>",
                 form(f, "/Foo ri"), form(f, "/Bar ri"), form(f, "/Baz ri")));
         },
         {"6.2.6 | Invalid rendering intent 'Foo' | page 1/Annot/AP"}},
        {"images: the first in the document only",
         [&](PdfaFixture& f) {
             f.xobjects.set("Im0", image(f, "/Foo"));
             f.xobjects.set("Im1", image(f, "/Bar"));
         },
         {"6.2.6-img | Image XObject has invalid rendering intent 'Foo' | page 1"}},
        {"an image /Intent string", [&](PdfaFixture& f) { f.xobjects.set("Im0", image(f, "(Foo)")); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfaFixture f(L::A2b);
        c.edit(f);
        EXPECT_EQ(walk(f), c.found);
    }
}

// "ri" in content is 6.2.9 in PDF/A-1 and 6.2.6 in PDF/A-2; images'
// intents are a rule of the later parts only.
TEST(RenderingIntents, ClausesOfTheRun) {
    // Runs the whole validation and keeps the lines with the words "rendering intent". That
    // catches the operator and the image XObject messages but not the inline image one, which says
    // "invalid /Intent". Findings of other rules on the edited fixture do not disturb the
    // comparison.
    const auto intent_lines = [](L level, const std::function<void(PdfaFixture&)>& edit) {
        PdfaFixture f(level);
        edit(f);
        std::vector<std::string> out;
        for (const auto& line : f.run_lines(level)) {
            if (line.find("rendering intent") != std::string::npos) out.push_back(line);
        }
        return out;
    };
    const auto ri = [](PdfaFixture& f) { f.content = "/Foo ri " + f.content; };
    const auto img = [](PdfaFixture& f) {
        f.xobjects.set("Im0", f.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                                           "/ColorSpace /DeviceRGB /Intent /Foo",
                                           "abc"));
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(intent_lines(L::A1b, ri), V{"6.2.9 Invalid rendering intent 'Foo'"});
    EXPECT_EQ(intent_lines(L::A2b, ri), V{"6.2.6 Invalid rendering intent 'Foo'"});
    // A run's lines have the bare clause and no location, so the tag 6.2.6-img of the walk appears
    // here as 6.2.6.
    EXPECT_EQ(intent_lines(L::A2b, img), V{"6.2.6 Image XObject has invalid rendering intent 'Foo'"});
    EXPECT_EQ(intent_lines(L::A1b, img), V{});
}

}  // namespace

}  // namespace rendering_intents_test
