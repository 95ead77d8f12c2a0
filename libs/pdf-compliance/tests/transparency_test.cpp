// Transparency groups, transparency where it is painted and the blending
// space: the page group against the output intent (the page's own intent at
// part 4), the group colour-space warning, PDF/A-1's group finding, and the
// page group's device colour space.
#include "pdf_compliance/check/transparency.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa_fixture.hpp"

namespace transparency_test {

namespace {

using pdfa_test::PdfaFixture;
using L = pdf_compliance::PdfALevel;
using Findings = std::vector<std::string>;

// The transparency rules of the run in its order (47, 62) and the page
// group colour spaces (46).
Findings findings(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part) {
    namespace c = pdf_compliance::check;
    std::vector<pdf_compliance::ComplianceIssue> issues;
    c::DecodedStreamCache streams;
    c::check_page_group_colorspaces(pdf, part, issues);
    c::check_transparency_vs_output_intent(pdf, part, issues, streams);
    c::check_transparency_blending_vs_output_intent(pdf, part, issues);
    c::check_transparency_deep(pdf, part, issues);
    Findings out;
    for (const auto& issue : issues) {
        // Flattens an issue to "rule | message | location". An issue without a location shows "-",
        // and only a warning gets a suffix, so a change of severity to or from warning also fails
        // the comparison.
        out.push_back(fmt::format("{} | {} | {}{}", issue.rule, issue.message, issue.location.value_or("-"),
                                  issue.severity == pdf_compliance::Severity::Warning ? " (warning)" : ""));
    }
    return out;
}

// Must run before the fixture is opened, since it edits the catalog that the file is built from.
void no_intent(PdfaFixture& f) { f.catalog.erase("OutputIntents"); }

// Makes the page paint at half opacity. Both halves matter: the entry defines GS0, and the gs
// operator, put in front of the existing content, sets it before anything is painted. The case
// that lists the state without setting it expects no finding.
std::string translucent(PdfaFixture& f) {
    f.ext_g_states.set("GS0", "<< /Type /ExtGState /ca 0.5 >>");
    f.content = "/GS0 gs " + f.content;
    return f.content;
}

TEST(Transparency, PagesAgainstTheBlendingSpace) {
    // One row of the table: edit changes a fresh fixture before it is opened, and found is the
    // complete expected list, so a missing, extra or reordered finding fails. An empty list means
    // that none of the four checks may report anything.
    struct Case {
        std::string_view name;
        L level;
        std::function<void(PdfaFixture&)> edit;
        Findings found;
    };
    // Rows that leave the output intent alone run against a profile with 3 components. A
    // DeviceCMYK group (4) or a DeviceGray group (1) is therefore inconsistent with it, while the
    // Indexed space over DeviceCMYK gets only the device colour finding. The part selects the
    // clause: the same CMYK mismatch is 6.2.10 at 2b and 6.6.4 at 1b.
    const Case cases[] = {
        {"unchanged", L::A2b, [](PdfaFixture&) {}, {}},
        {"a group without /CS and no intent",
         L::A2b,
         [](PdfaFixture& f) {
             // One defect gives three findings: two errors with different wording under the same
             // rule, and a warning. The warning names the page inside its message and has no
             // location, hence the "-" at its end.
             no_intent(f);
             f.page.set("Group", "<< /S /Transparency >>");
         },
         {"6.2.10-tgroup | Transparency group without /CS and no OutputIntent | page 1",
          "6.2.10-tgroup | Transparency group missing /CS entry and no OutputIntent | page 1",
          "6.4 | Transparency group at page 1 has no color space | - (warning)"}},
        {"a device group colour space and no intent",
         L::A2b,
         [](PdfaFixture& f) {
             // With /CS present the missing colour space findings and the warning go away, but
             // DeviceRGB has neither a default space nor an intent to rest on, so two checks
             // report it.
             no_intent(f);
             f.page.set("Group", "<< /S /Transparency /CS /DeviceRGB >>");
         },
         {"6.2.4.3 | DeviceRGB without DefaultRGB or matching OutputIntent | page 1 Group",
          "6.2.10-tgroup | Transparency group uses device CS DeviceRGB without OutputIntent | page 1"}},
        {"/ColorSpace and a numeric /CS count for the warning only",
         L::A2b,
         [](PdfaFixture& f) {
             // The number 5 is no colour space, so both missing /CS errors remain. The 6.4 warning
             // is absent because for that check the key's presence is enough.
             no_intent(f);
             f.page.set("Group", "<< /S /Transparency /CS 5 >>");
         },
         {"6.2.10-tgroup | Transparency group without /CS and no OutputIntent | page 1",
          "6.2.10-tgroup | Transparency group missing /CS entry and no OutputIntent | page 1"}},
        // With an output intent a page without a group is valid.
        {"constant alpha set under the intent, no group", L::A2b, [](PdfaFixture& f) { translucent(f); }, {}},
        {"constant alpha set, no intent, no group",
         L::A2b,
         [](PdfaFixture& f) {
             // The same alpha passes in the row above, where the intent is kept. It takes the loss
             // of both the intent and the group to get the finding.
             no_intent(f);
             translucent(f);
         },
         {"6.2.10-tgroup | Page uses transparency but has no /Group entry | page 1"}},
        {"a state listed but never set",
         L::A2b,
         [](PdfaFixture& f) {
             // GS0 is defined as in translucent(), but the content never invokes it, so the page
             // does not count as using transparency.
             no_intent(f);
             f.ext_g_states.set("GS0", "<< /Type /ExtGState /ca 0.5 >>");
         },
         {}},
        {"alpha 1 and /SMask /None are opaque",
         L::A2b,
         [](PdfaFixture& f) {
             // The state is really set by gs here, so the empty result comes from its values and
             // not from the state being ignored. Alpha is given once as an integer and once as a
             // real, and both must count as opaque.
             no_intent(f);
             f.ext_g_states.set("GS0", "<< /ca 1 /CA 1.0 /SMask /None /BM /Compatible >>");
             f.content = "/GS0 gs " + f.content;
         },
         {}},
        {"an image with a soft mask, drawn, no intent",
         L::A2b,
         [](PdfaFixture& f) {
             no_intent(f);
             // The /SMask value is a plain number, not a reference to a mask image, and the image
             // is still expected to make the page transparent.
             f.xobjects.set("Im0", f.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                                "/BitsPerComponent 8 /ColorSpace /DeviceRGB /SMask 5",
                                                "abc"));
             // The leading space keeps the name apart from the last token of the existing content.
             // The Do operator is what paints the image.
             f.content += " /Im0 Do";
         },
         {"6.2.10-tgroup | Page uses transparency but has no /Group entry | page 1"}},
        {"transparency inside a drawn form, no intent",
         L::A2b,
         [](PdfaFixture& f) {
             no_intent(f);
             // G0 exists only in the form's own resources and is set only in the form's content,
             // so the check has to follow Do into the form and look the name up there, not in the
             // page's resources.
             f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << "
                                                "/ExtGState << /G0 << /CA 0.25 >> >> >>",
                                                "/G0 gs 0 0 1 1 re S"));
             f.content += " /Fm0 Do";
         },
         {"6.2.10-tgroup | Page uses transparency but has no /Group entry | page 1"}},
        {"a blending appearance, no intent",
         L::A2b,
         [](PdfaFixture& f) {
             no_intent(f);
             // The alpha sits in the annotation dictionary itself. No graphics state is added and
             // the page content stays as it was, so the finding can come only from looking at the
             // annotations.
             f.add_annotation("<< /Type /Annot /Subtype /Square /Rect [0 0 1 1] /F 4 /ca 0.5 >>");
         },
         {"6.2.10-tgroup | Page uses transparency but has no /Group entry | page 1"}},
        {"a CMYK group under the RGB intent",
         L::A2b,
         [](PdfaFixture& f) { f.page.set("Group", "<< /S /Transparency /CS /DeviceCMYK >>"); },
         {"6.2.4.3 | DeviceCMYK without DefaultCMYK or matching OutputIntent | page 1 Group",
          "6.2.10 | Transparency blending CS 'DeviceCMYK' (4 components) is inconsistent with OutputIntent profile (3 "
          "components) | page 1"}},
        {"the same at 1b",
         L::A1b,
         [](PdfaFixture& f) { f.page.set("Group", "<< /S /Transparency /CS /DeviceCMYK >>"); },
         {"6.2.4.3 | DeviceCMYK without DefaultCMYK or matching OutputIntent | page 1 Group",
          "6.6.4 | Transparency blending CS 'DeviceCMYK' (4 components) is inconsistent with OutputIntent profile (3 "
          "components) | page 1"}},
        {"an indexed CMYK group under the RGB intent",
         L::A2b,
         [](PdfaFixture& f) { f.page.set("Group", "<< /S /Transparency /CS [/Indexed /DeviceCMYK 0 <00000000>] >>"); },
         {"6.2.4.3 | DeviceCMYK without DefaultCMYK or matching OutputIntent | page 1 Group"}},
        {"a gray group under any intent",
         L::A2b,
         [](PdfaFixture& f) { f.page.set("Group", "<< /S /Transparency /CS /DeviceGray >>"); },
         {"6.2.10 | Transparency blending CS 'DeviceGray' (1 components) is inconsistent with OutputIntent profile (3 "
          "components) | page 1"}},
        // A page's own output intent gives it a blending space at part 4.
        {"part 4: the page's own intent",
         L::A4,
         [](PdfaFixture& f) {
             f.catalog.erase("OutputIntents");
             // Refers to object 6 of the file the fixture builds, so this row depends on the
             // fixture's object numbering.
             f.page.set("OutputIntents", "[6 0 R]");
             translucent(f);
         },
         {}},
        {"part 4: an empty page array and no catalog intent",
         L::A4,
         [](PdfaFixture& f) {
             no_intent(f);
             // An empty array supplies no intent, so the page is treated as having none. At part 4
             // the finding carries clause 6.2.9 instead of the 6.2.10-tgroup used at part 2.
             f.page.set("OutputIntents", "[]");
             translucent(f);
         },
         {"6.2.9 | Page uses transparency but has no /Group entry | page 1"}},
        {"a form group without a colour space",
         L::A2b,
         [](PdfaFixture& f) {
             // The form is listed in the resources but no Do is added for it, and the warning is
             // still expected. The group check thus goes by what the resources name, unlike the
             // page checks above, which go by what is painted.
             f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Group << /S "
                                                "/Transparency >>",
                                                ""));
         },
         {"6.4 | Transparency group at page 1 XObject Fm0 has no color space | - (warning)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // A new fixture for each row keeps one row's edits out of the next.
        PdfaFixture f(c.level);
        c.edit(f);
        const auto pdf = f.open();
        // Guards the dereference below. A file that does not open ends the whole test, whereas a
        // mismatch in the findings lets the remaining rows run.
        ASSERT_TRUE(pdf);
        EXPECT_EQ(findings(*pdf, c.level.part()), c.found);
    }
}

TEST(Transparency, PartOneGroupsOnceForTheDocument) {
    PdfaFixture f(L::A1b);
    f.page.set("Group", "<< /S /Transparency /CS /DeviceRGB >>");
    const auto pdf = f.open();
    ASSERT_TRUE(pdf);
    // The group's colour space is the device space of the intent, so what counts here is the
    // group's presence, not a colour mismatch.
    EXPECT_TRUE(pdf_compliance::check::has_transparency(*pdf));
    const auto report = pdf_compliance::pdfa::validate(*pdf, L::A1b);
    int found = 0;
    for (const auto& issue : report.issues) {
        // Counts exact matches of the message, so other findings in the report do not disturb the
        // test, but rewording the message makes the count 0.
        found += issue.message == "Document uses transparency; PDF/A-1 forbids transparency groups" ? 1 : 0;
    }
    EXPECT_EQ(found, 1);
    // Constant alpha alone is no group.
    PdfaFixture alpha(L::A1b);
    translucent(alpha);
    EXPECT_FALSE(pdf_compliance::check::has_transparency(*alpha.open()));
}

// What PDF/A-1 forbids below the page's own resources: the check alone,
// then the run, which reports the same at 1b and nothing of it at 2b.
TEST(Transparency, PartOneBelowThePageResources) {
    namespace c = pdf_compliance::check;
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10]";
    // Puts extra into the form's dictionary and returns the reference as text, ready to be spliced
    // into another dictionary. The rows below capture this lambda and the prefix by reference, so
    // both must stay declared ahead of the table and outlive the loop.
    const auto form_with = [&](PdfaFixture& f, std::string extra) {
        return f.add_stream(form + " " + extra, "0 0 10 10 re f");
    };
    struct Case {
        std::string_view name;
        std::function<void(PdfaFixture&)> edit;
        Findings found;
    };
    const Case cases[] = {
        {"a form group",
         [&](PdfaFixture& f) { f.xobjects.set("Fx", form_with(f, "/Group << /S /Transparency >>")); },
         {"6.4 | Form XObject Fx has a transparency group (forbidden in PDF/A-1) | page 1"}},
        {"a group given by reference, in a form inside a form",
         [&](PdfaFixture& f) {
             // Objects are built from the inside out, because each outer dictionary needs the
             // reference text of the inner one. The finding names In, the form that holds the
             // group, and not Fx, which only contains it.
             const std::string group = f.add_object("<< /Type /Group /S /Transparency >>");
             const std::string inner = form_with(f, "/Group " + group);
             f.xobjects.set("Fx", form_with(f, "/Resources << /XObject << /In " + inner + " >> >>"));
         },
         {"6.4 | Form XObject In has a transparency group (forbidden in PDF/A-1) | page 1"}},
        {"a form's graphics states",
         [&](PdfaFixture& f) {
             f.xobjects.set("Fx", form_with(f,
                                            "/Resources << /ExtGState << /A << /ca 0.5 >> /B << /BM /Multiply >> "
                                            "/C << /SMask << /S /Luminosity /G 3 0 R >> >> >> >>"));
         },
         {"6.4 | ExtGState A in form Fx has ca=0.5 (must be 1.0 in PDF/A-1) | page 1",
          "6.2.10.6 | ExtGState B in form Fx has BM=Multiply (only Normal/Compatible allowed in PDF/A-1) | page 1",
          "6.2.10.7 | ExtGState C in form Fx has non-None /SMask (transparency forbidden in PDF/A-1) | page 1"}},
        {"allowed values",
         [&](PdfaFixture& f) {
             // A /Group entry alone is not enough for a finding; its /S has to be /Transparency,
             // and here it is /Knockout.
             f.xobjects.set("Fx", form_with(f,
                                            "/Group << /S /Knockout >> /Resources << /ExtGState << /A << /ca 1 "
                                            "/CA 1.0 /BM /Compatible /SMask /None >> >> >>"));
         },
         {}},
        {"an appearance's group, and an image with a soft mask in a state appearance",
         [&](PdfaFixture& f) {
             const std::string mask = f.add_stream(
                 "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                 "/BitsPerComponent 8",
                 "x");
             const std::string image = f.add_stream(
                 "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                 "/BitsPerComponent 8 /SMask " +
                     mask,
                 "x");
             const std::string normal = form_with(f, "/Group << /S /Transparency >>");
             const std::string on = form_with(f, "/Resources << /XObject << /Im " + image + " >> >>");
             // /N is a form directly, while /D is a dictionary of states with the form under On.
             // Both shapes must be walked, and the location text tells them apart: "appearance /N"
             // against "appearance /D state On".
             f.add_annotation("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N " + normal +
                              " /D << /On " + on + " >> >> >>");
         },
         {"6.4 | Form XObject annotation 1 appearance /N has a transparency group (forbidden in PDF/A-1) | page 1",
          "6.4 | XObject 'Im' in annotation 1 appearance /D state On contains forbidden /SMask key | page 1"}},
        {"a tiling pattern and a Type 3 font",
         [&](PdfaFixture& f) {
             // Nothing is added to the page content to paint with P0 or T3, and the font has no
             // glyph procedures, so both findings come from walking the resource dictionaries.
             f.page.set("Resources",
                        "<< /Pattern << /P0 " +
                            f.add_stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5 "
                                         "/Resources << /ExtGState << /G << /CA 0.25 >> >> >>",
                                         "/G gs 0 0 5 5 re f") +
                            " >> /Font << /T3 " +
                            f.add_object("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                                         "/CharProcs << >> /Encoding << /Differences [] >> /FirstChar 0 /LastChar 0 "
                                         "/Widths [0] /Resources << /ExtGState << /H << /BM /Screen >> >> >> >>") +
                            " >> >>");
         },
         {"6.4 | ExtGState G in pattern P0 has CA=0.25 (must be 1.0 in PDF/A-1) | page 1",
          "6.2.10.6 | ExtGState H in Type 3 font T3 has BM=Screen (only Normal/Compatible allowed in PDF/A-1) | page "
          "1"}},
        {"one form under two names is reported once",
         [&](PdfaFixture& f) {
             // Both names hold the same reference, so the object is visited once and reported
             // under the first name, Fa.
             const std::string shared = form_with(f, "/Group << /S /Transparency >>");
             f.xobjects.set("Fa", shared);
             f.xobjects.set("Fb", shared);
         },
         {"6.4 | Form XObject Fa has a transparency group (forbidden in PDF/A-1) | page 1"}},
        {"two forms sharing one resource dictionary name its states once",
         [&](PdfaFixture& f) {
             // The two forms are separate objects here, so recognising a repeated form is not
             // enough. The shared resource dictionary has to be remembered as well, or state A
             // would be reported again for Fb.
             const std::string shared = f.add_object("<< /ExtGState << /A << /CA 0.5 >> >> >>");
             f.xobjects.set("Fa", form_with(f, "/Resources " + shared));
             f.xobjects.set("Fb", form_with(f, "/Resources " + shared));
         },
         {"6.4 | ExtGState A in form Fa has CA=0.5 (must be 1.0 in PDF/A-1) | page 1"}},
        {"or one graphics-state dictionary",
         [&](PdfaFixture& f) {
             // One level deeper: the forms and their inline resource dictionaries differ, and only
             // the /ExtGState object is shared.
             const std::string shared = f.add_object("<< /A << /BM /Darken >> >>");
             f.xobjects.set("Fa", form_with(f, "/Resources << /ExtGState " + shared + " >>"));
             f.xobjects.set("Fb", form_with(f, "/Resources << /ExtGState " + shared + " >>"));
         },
         {"6.2.10.6 | ExtGState A in form Fa has BM=Darken (only Normal/Compatible allowed in PDF/A-1) | page 1"}},
        {"the page's own states are the graphics-state check's",
         [](PdfaFixture& f) { f.ext_g_states.set("GS0", "<< /ca 0.5 >>"); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfaFixture f(L::A1b);
        c.edit(f);
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        std::vector<pdf_compliance::ComplianceIssue> issues;
        c::check_part_one_nested_transparency(*pdf, issues);
        Findings out;
        for (const auto& issue : issues) {
            // Unlike findings(), this text leaves the severity out, so these rows do not pin it.
            out.push_back(fmt::format("{} | {} | {}", issue.rule, issue.message, issue.location.value_or("-")));
        }
        EXPECT_EQ(out, c.found);
    }
    // The run: a 1b document whose only transparency is a form group is not
    // compliant (it was before), and the later parts allow the group.
    PdfaFixture f(L::A1b);
    f.xobjects.set("Fx", form_with(f, "/Group << /S /Transparency >>"));
    f.content += " /Fx Do";
    const auto pdf = f.open();
    ASSERT_TRUE(pdf);
    const auto report = pdf_compliance::pdfa::validate(*pdf, L::A1b);
    EXPECT_FALSE(report.compliant);
    int found = 0;
    // Matches on the start of the message, since the full report may hold findings of other checks
    // too.
    for (const auto& issue : report.issues) found += issue.message.starts_with("Form XObject Fx") ? 1 : 0;
    EXPECT_EQ(found, 1);
    // The same file, built for 1b, is validated at 2b. Only the absence of the form finding is
    // tested, not compliance, as a file made for one level may have other findings at another.
    for (const auto& issue : pdf_compliance::pdfa::validate(*pdf, L::A2b).issues) {
        EXPECT_FALSE(issue.message.starts_with("Form XObject Fx")) << issue.message;
    }
}

}  // namespace

}  // namespace transparency_test
