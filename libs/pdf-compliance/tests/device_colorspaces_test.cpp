// Device colour on pages against Default colour spaces and the output
// intent: the coverage rule (6.2.4.3) and the fit rule (6.2.3.3) on one
// page at a time, what is drawn against what is only listed, and the run's
// cache of decoded forms.
#include "pdf_compliance/check/device_colorspaces.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "pdf_compliance/check/iccbased.hpp"
#include "pdfa_fixture.hpp"

namespace device_colorspaces_test {

namespace {

using pdfa_test::PdfaFixture;
using L = pdf_compliance::PdfALevel;
using Findings = std::vector<std::string>;

Findings both_rules(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part = 2) {
    std::vector<pdf_compliance::ComplianceIssue> issues;
    // One cache serves both checks, so a form that the first has decoded is at hand for the
    // second.
    pdf_compliance::check::DecodedStreamCache streams;
    pdf_compliance::check::check_device_colorspaces(pdf, part, issues, streams);
    pdf_compliance::check::check_device_color_vs_output_intent(pdf, part, issues, streams);
    Findings out;
    for (const auto& issue : issues) {
        // EXPECT and not ASSERT: ASSERT returns without a value, which does not compile in a
        // function that returns a list.
        EXPECT_EQ(issue.severity, pdf_compliance::Severity::Error);
        // An issue without a location shows "-", which keeps it apart from one with an empty
        // location.
        out.push_back(fmt::format("{} | {} | {}", issue.rule, issue.message, issue.location.value_or("-")));
    }
    return out;
}

// Turns the fixture's RGB output intent into a CMYK one. Bytes 16 to 19 of an ICC header hold the
// colour space signature, so the replacement must be four characters long or the rest of the
// profile moves. N has to agree with it: four components for CMYK.
void cmyk_intent(PdfaFixture& f) {
    f.profile.replace(16, 4, "CMYK");
    f.profile_dict.set("N", "4");
}

// Takes the entry out of the catalog, so neither rule has a document-wide profile to compare with.
void no_intent(PdfaFixture& f) { f.catalog.erase("OutputIntents"); }

// A row starts from the A2b fixture, whose page sets RGB under an RGB intent and gives no finding,
// and changes what its name says. The list in found is exact and ordered, so an empty one demands
// silence from both rules.
TEST(DeviceColorspaces, PagesAgainstDefaultsAndTheIntent) {
    struct Case {
        std::string_view name;
        std::function<void(PdfaFixture&)> edit;
        Findings found;
    };
    // A CMYK fill colour and a rectangle painted with it. Some rows capture the string by
    // reference, which holds because they run in the loop at the end of this same test.
    const std::string cmyk_fill = "1 0 0 0 k 0 0 10 10 re f";
    const Case cases[] = {
        {"rgb content under the rgb intent", [](PdfaFixture&) {}, {}},
        {"cmyk content under the rgb intent",
         [&](PdfaFixture& f) { f.content = cmyk_fill; },
         {"6.2.4.3 | DeviceCMYK used without DefaultCMYK or matching OutputIntent | page 1",
          "6.2.3.3 | DeviceCMYK used but OutputIntent profile is not CMYK | page 1"}},
        {"the same with DefaultCMYK",
         [&](PdfaFixture& f) {
             // DefaultCMYK in the page's colour spaces silences the fit rule as well as the
             // coverage rule, although the intent stays RGB.
             f.content = cmyk_fill;
             f.color_spaces.set("DefaultCMYK", "/DeviceCMYK");
         },
         {}},
        {"a CMYK image drawn beside DefaultCMYK",
         [&](PdfaFixture& f) {
             f.content = cmyk_fill + " /Im0 Do";
             f.color_spaces.set("DefaultCMYK", "/DeviceCMYK");
             // One pixel of four 8-bit components takes 4 bytes, hence the length of the sample
             // string.
             f.xobjects.set("Im0", f.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                                "/BitsPerComponent 8 /ColorSpace /DeviceCMYK",
                                                std::string(4, '\0')));
         },
         {}},
        {"the CMYK image without DefaultCMYK",
         [](PdfaFixture& f) {
             // The content sets no colour, so the finding comes from the image's own /ColorSpace.
             // Here the fit rule reports it and the coverage rule does not, and the location names
             // the image.
             f.content = "/Im0 Do";
             f.xobjects.set("Im0", f.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                                "/BitsPerComponent 8 /ColorSpace /DeviceCMYK",
                                                std::string(4, '\0')));
         },
         {"6.2.3.3 | DeviceCMYK used but OutputIntent profile is not CMYK | page 1 Image Im0"}},
        {"rgb fill without an intent",
         [](PdfaFixture& f) {
             // With no profile to match, a single rg is reported by both rules, at the page
             // itself.
             no_intent(f);
             f.content = "0 0 1 rg 0 0 10 10 re f";
         },
         {"6.2.4.3 | DeviceRGB used without DefaultRGB or matching OutputIntent | page 1",
          "6.2.3.3 | DeviceRGB used but OutputIntent profile is not RGB | page 1"}},
        {"painting without colour and without an intent",
         [](PdfaFixture& f) {
             // A page starts in DeviceGray black, so a fill without a colour operator paints
             // device gray. The fit rule has a separate message for this, and the coverage rule
             // stays silent in this row.
             no_intent(f);
             f.content = "0 0 10 10 re f";
         },
         {"6.2.3.3 | Implicit DeviceGray used without OutputIntent (painting without explicit color) | page 1"}},
        {"the same with a g",
         [](PdfaFixture& f) {
             // An explicit g replaces the implicit finding with the two that name DeviceGray as
             // used.
             no_intent(f);
             f.content = "0.5 g 0 0 10 10 re f";
         },
         {"6.2.4.3 | DeviceGray used without DefaultGray or OutputIntent | page 1",
          "6.2.3.3 | DeviceGray used but OutputIntent profile is incompatible | page 1"}},
        // A page that paints nothing paints no device colour.
        {"no content and no intent",
         [](PdfaFixture& f) {
             // A null value counts as a missing entry, so this page has no content stream at all,
             // while the next row has one with nothing in it.
             no_intent(f);
             f.page.set("Contents", "null");
         },
         {}},
        {"empty content and no intent",
         [](PdfaFixture& f) {
             no_intent(f);
             f.content = "";
         },
         {}},
        {"words in strings",
         [](PdfaFixture& f) { f.content = "BT /F1 12 Tf (Vitamin K) Tj (5 g of sugar) Tj ET"; },
         {}},
        {"gray under a CMYK intent",
         [](PdfaFixture& f) {
             // DeviceGray goes with a CMYK profile as well, so neither rule reports the g.
             cmyk_intent(f);
             f.content = "0.5 g 0 0 10 10 re f";
         },
         {}},
        {"a CMYK form listed but never drawn",
         [](PdfaFixture& f) {
             // Fm0 stands in the page's resources but no Do names it, so the k inside it counts
             // for nothing.
             f.xobjects.set("Fm0",
                            f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 0 1 k 0 0 5 5 re f"));
         },
         {}},
        {"the form drawn",
         [](PdfaFixture& f) {
             // Appending keeps the fixture's RGB content, which fits the RGB intent, so both
             // findings come from the form.
             f.content += " /Fm0 Do";
             f.xobjects.set("Fm0",
                            f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 0 1 k 0 0 5 5 re f"));
         },
         {"6.2.4.3 | DeviceCMYK used without DefaultCMYK or matching OutputIntent | page 1 XObject Fm0",
          "6.2.3.3 | DeviceCMYK used but OutputIntent profile is not CMYK | page 1 XObject Fm0"}},
        {"a form drawn only by a drawn form",
         [](PdfaFixture& f) {
             // The inner form is added first because its reference is written into the resources
             // of the outer one. The checks reach it by following the Do of Fm0 into Fm0's own
             // resources; the location then names Fm1 and leaves out the way there.
             const std::string inner =
                 f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 0 1 k 0 0 5 5 re f");
             f.content += " /Fm0 Do";
             f.xobjects.set("Fm0", f.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                                            "/Resources << /XObject << /Fm1 {} >> >>",
                                                            inner),
                                                "/Fm1 Do"));
         },
         {"6.2.4.3 | DeviceCMYK used without DefaultCMYK or matching OutputIntent | page 1 XObject Fm1",
          "6.2.3.3 | DeviceCMYK used but OutputIntent profile is not CMYK | page 1 XObject Fm1"}},
        // A form's own DefaultRGB covers its content for the coverage rule;
        // the fit rule counts with the page's resources only.
        {"a form with its own DefaultRGB under a CMYK intent",
         [](PdfaFixture& f) {
             cmyk_intent(f);
             f.content = "/Fm0 Do";
             // The highest index 0 gives CS0 a single palette entry, the three bytes 000000. The
             // coverage rule accepts the rg but still reports the DeviceRGB base of CS0, in a
             // message that mentions no default.
             f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << "
                                                "/ColorSpace << /DefaultRGB /DeviceRGB /CS0 [/Indexed /DeviceRGB 0 "
                                                "<000000>] >> >>",
                                                "1 0 0 rg 0 0 5 5 re f"));
         },
         {"6.2.4.3 | ColorSpace CS0 has DeviceRGB alternate/base | page 1 XObject Fm0",
          "6.2.3.3 | DeviceRGB used but OutputIntent profile is not RGB | page 1 XObject Fm0"}},
        {"appearance states",
         [](PdfaFixture& f) {
             cmyk_intent(f);
             // CMYK black fits the intent set above, so the page's own content adds no finding to
             // those of the annotation.
             f.content = "0 0 0 1 k";
             const std::string off = f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "1 0 0 rg");
             const std::string on = f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 rg");
             // N is a dictionary of states and D a single stream, the same one as Off. The fit
             // rule reports both states, Off before Yes although Yes is written first, and then D.
             // In this row the coverage rule reports D alone, which makes four findings.
             f.add_annotation(
                 fmt::format("<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /F 4 /AP << /N << "
                             "/Yes {} /Off {} >> /D {} >> >>",
                             on, off, off));
         },
         {"6.2.4.3 | DeviceRGB used without DefaultRGB or matching OutputIntent | page 1 AP/D",
          "6.2.3.3 | DeviceRGB used but OutputIntent profile is not RGB | page 1 AP/N/Off",
          "6.2.3.3 | DeviceRGB used but OutputIntent profile is not RGB | page 1 AP/N/Yes",
          "6.2.3.3 | DeviceRGB used but OutputIntent profile is not RGB | page 1 AP/D"}},
        {"a form an appearance draws",
         [](PdfaFixture& f) {
             const std::string form =
                 f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 0 1 k 0 0 1 1 re f");
             // Its content equals that of the form above, so a check that walked the resources
             // instead of the Do operators would report Fm1 too.
             const std::string unused =
                 f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 0 1 k 0 0 1 1 re f");
             // The appearance sets no colour itself. The findings belong to the form it draws, and
             // their location keeps the appearance in front: AP/N, then XObject Fm0.
             const std::string ap = f.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 1 1] "
                                                             "/Resources << /XObject << /Fm0 {} /Fm1 {} >> >>",
                                                             form, unused),
                                                 "/Fm0 Do");
             f.add_annotation(
                 fmt::format("<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /F 4 /AP << /N {} >> >>", ap));
         },
         {"6.2.4.3 | DeviceCMYK used without DefaultCMYK or matching OutputIntent | page 1 AP/N XObject Fm0",
          "6.2.3.3 | DeviceCMYK used but OutputIntent profile is not CMYK | page 1 AP/N XObject Fm0"}},
        {"a CMYK shading and colour spaces in the resources",
         [](PdfaFixture& f) {
             // This replaces the page's whole resource dictionary. The coverage rule reports the
             // shading, then the plain name CS1 without naming the resource, then the array CS2 by
             // its alternate space. The fit rule reports the shading alone.
             f.page.set("Resources",
                        "<< /Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceCMYK /Coords [0 0 1 1] "
                        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >> >> >> "
                        "/ColorSpace << /CS1 /DeviceCMYK /CS2 [/DeviceN [/A] /DeviceCMYK 4 0 R] >> >>");
         },
         {"6.2.4.3 | DeviceCMYK without DefaultCMYK or matching OutputIntent | page 1 Shading Sh0",
          "6.2.4.3 | DeviceCMYK in ColorSpace resources without DefaultCMYK or matching OutputIntent | page 1",
          "6.2.4.3 | ColorSpace CS2 has DeviceCMYK alternate/base without DefaultCMYK or matching OutputIntent | "
          "page 1",
          "6.2.3.3 | DeviceCMYK used but OutputIntent profile is not CMYK | page 1 Shading Sh0"}},
        {"a Type 3 glyph painting without colour, no intent",
         [](PdfaFixture& f) {
             no_intent(f);
             // With empty content no text shows the glyph, so the finding comes from the fonts
             // listed in the resources.
             f.content = "";
             // d0 gives the glyph's width and leaves the colour open, so the fill after it paints
             // in implicit gray. The coverage rule reports that under the font and glyph names,
             // and the fit rule adds nothing.
             f.fonts.set("T1",
                         "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                         "/CharProcs << /a " +
                             f.add_stream("", "0 0 d0 0 0 1 1 re f") +
                             " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                             "/Widths [1] >>");
         },
         {"6.2.4.3 | Implicit DeviceGray (painting without setting color) in Type3 CharProc | page 1 Type3Font T1 "
          "CharProc a"}},
        {"an invalid device class silences the fit rule",
         [](PdfaFixture& f) {
             // Bytes 12 to 15 of an ICC header hold the device class, again four characters. With
             // this class the fit rule says nothing about the k, while the coverage rule still
             // reports it.
             f.profile.replace(12, 4, "scnr");
             f.content = "0 0 0 1 k";
         },
         {"6.2.4.3 | DeviceCMYK used without DefaultCMYK or matching OutputIntent | page 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // A new fixture for each row keeps one row's edit out of the next. The edit has to come
        // before open, which yields the file that the rules read.
        PdfaFixture f(L::A2b);
        c.edit(f);
        const auto pdf = f.open();
        // ASSERT ends the whole test, since pdf is dereferenced below; the rows after a file that
        // fails to open do not run.
        ASSERT_TRUE(pdf);
        // Compares number and order as well as text, so a finding reported twice fails the row.
        EXPECT_EQ(both_rules(*pdf), c.found);
    }
}

// At part 4 a page's own output intent covers the page; parts 1 to 3 read
// the catalog's only.
TEST(DeviceColorspaces, PageIntentsAtPartFour) {
    // The edits are the same at both levels, so the different outcome comes from the level and the
    // part passed with it.
    for (const L level : {L::A4, L::A2b}) {
        SCOPED_TRACE(level.name());
        PdfaFixture f(level);
        f.catalog.erase("OutputIntents");
        // Object 6 is the fixture's output intent. The number is written out here, so it has to
        // follow if the fixture numbers its objects differently.
        f.page.set("OutputIntents", "[6 0 R]");
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        const Findings uncovered{"6.2.4.3 | DeviceRGB used without DefaultRGB or matching OutputIntent | page 1",
                                 "6.2.3.3 | DeviceRGB used but OutputIntent profile is not RGB | page 1"};
        EXPECT_EQ(both_rules(*pdf, level.part()), level.part() == 4 ? Findings{} : uncovered);
    }
}

// Calls the fit helpers directly, without a file. The list of issues grows through the whole test,
// so the two calls that must stay silent come first.
TEST(DeviceColorspaces, FitHelpers) {
    using pdf_compliance::check::report_color_vs_profile_eff;
    using pdf_compliance::check::report_cs_name_vs_profile;
    std::vector<pdf_compliance::ComplianceIssue> issues;
    report_cs_name_vs_profile("DeviceGray", 3, "x", issues);
    report_cs_name_vs_profile("DeviceGray", 4, "x", issues);
    EXPECT_TRUE(issues.empty());
    // Gray passes with 3 and with 4 but not with 0, and RGB does not pass with 0 either: one
    // finding from each call.
    report_cs_name_vs_profile("DeviceGray", 0, "x", issues);
    report_cs_name_vs_profile("DeviceRGB", 0, "x", issues);
    // With the three flags set, this one call adds three findings in the order RGB, CMYK, gray,
    // which makes five in the list.
    report_color_vs_profile_eff({true, true, true}, 0, 0, 0, "y", issues);
    std::vector<std::string> messages;
    for (const auto& i : issues) messages.push_back(i.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"DeviceGray used but OutputIntent profile is incompatible",
                                                  "DeviceRGB used but OutputIntent profile is not RGB",
                                                  "DeviceRGB used but OutputIntent profile is not RGB",
                                                  "DeviceCMYK used but OutputIntent profile is not CMYK",
                                                  "DeviceGray used but OutputIntent profile is incompatible"}));
}

// One form drawn by 1,000 pages: decoded once for both rules, reported on
// every page.
TEST(DeviceColorspaces, SharedFormDecodedOncePerRun) {
    using folivane_test::PdfBuilder;
    PdfBuilder b;
    // The number is reserved first because each page names the page tree as its /Parent, while
    // /Kids can be written only when the pages exist.
    const auto pages = b.reserve();
    const auto form = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 0 1 k 0 0 5 5 re f");
    const auto resources = b.add(fmt::format("<< /XObject << /Fm0 {} >> >>", PdfBuilder::ref(form)));
    // The pages share this stream and the resource dictionary, so they all draw the same form
    // object.
    const auto content = b.add_stream("", "/Fm0 Do");
    std::string kids;
    constexpr int PAGES = 1000;
    for (int i = 0; i < PAGES; ++i) {
        kids += PdfBuilder::ref(
                    b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 10 10] /Resources {} "
                                      "/Contents {} >>",
                                      PdfBuilder::ref(pages), PdfBuilder::ref(resources), PdfBuilder::ref(content)))) +
                " ";
    }
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, PAGES));
    const auto catalog = b.add(fmt::format("<< /Type /Catalog /Pages {} >>", PdfBuilder::ref(pages)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    const auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(b.build()));
    ASSERT_TRUE(pdf);
    std::vector<pdf_compliance::ComplianceIssue> issues;
    pdf_compliance::check::DecodedStreamCache streams;
    pdf_compliance::check::check_device_colorspaces(*pdf, 2, issues, streams);
    pdf_compliance::check::check_device_color_vs_output_intent(*pdf, 2, issues, streams);
    // One decoding for the form, across 1,000 pages and both checks. The shared page content is a
    // second stream and does not show in this count.
    EXPECT_EQ(streams.decodings(), 1u);
    int at_form = 0;
    // Each page yields a coverage and a fit finding for the form: 2 * 1000 = 2000. The arrow
    // relies on every issue having a location.
    for (const auto& issue : issues) at_form += issue.location->ends_with(" XObject Fm0") ? 1 : 0;
    EXPECT_EQ(at_form, 2 * PAGES);
    // The fit check runs last and reports the pages in order, so the last issue belongs to page
    // 1000.
    EXPECT_EQ(issues.back().location, fmt::format("page {} XObject Fm0", PAGES));
}

}  // namespace

}  // namespace device_colorspaces_test
