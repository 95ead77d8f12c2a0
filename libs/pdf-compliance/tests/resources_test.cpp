// Resources content relies on: inherited from the page tree or from the
// drawing page, forbidden keys and the /BBox of form XObjects, PostScript
// XObjects, and names that content draws or selects without a resource.
#include "pdf_compliance/check/resources.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "located_lines.hpp"
#include "page_tree_doc.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa_fixture.hpp"

namespace resources_test {

namespace {

using pdfa_test::PdfaFixture;
using pdfa_test::TreePage;
using L = pdf_compliance::PdfALevel;
using Findings = std::vector<std::string>;
namespace c = pdf_compliance::check;

// Every rule of this file, as the run orders them, at `part`.
Findings all_rules(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part) {
    std::vector<pdf_compliance::ComplianceIssue> issues;
    // The expected lists follow this order of calls: for one form, the finding about its resources
    // dictionary comes before those about single names, and a PostScript XObject comes last.
    // Moving a call would break cases that expect findings from several rules.
    c::check_form_xobjects(pdf, issues);
    c::check_form_xobject_geometry(pdf, issues);
    c::check_explicit_resources(pdf, issues);
    c::check_resource_names_exist(pdf, issues);
    // The part goes to this rule alone; the others take the document and give the same tags
    // whatever the part.
    c::check_postscript_xobjects(pdf, part, issues);
    return pdfa_test::located_lines(issues);
}

// It includes a /BBox so that the geometry rule stays quiet. Cases about a missing or odd /BBox
// write their dictionary by hand.
const std::string FORM_DICT = "/Type /XObject /Subtype /Form /BBox [0 0 10 10]";

// Adds a form XObject and returns text that can stand as a value in another dictionary. Pass a
// whole /Resources entry in extra, or an empty string for a form without one; many cases turn on
// that difference.
std::string form(PdfaFixture& f, const std::string& extra, const std::string& content) {
    return f.add_stream(FORM_DICT + " " + extra, content);
}

// `form` as Fm0 of the page's resources, which the page draws.
void draw_form(PdfaFixture& f, std::string form) {
    f.xobjects.set("Fm0", std::move(form));
    // The content is replaced, not extended, so Fm0 is the one thing the page draws.
    f.content = "/Fm0 Do";
}

// Each case edits a fresh fixture, runs all five rules and compares the complete list. An empty
// list therefore says that none of the five objects, not just the rule the case is named after.
TEST(Resources, FormsAndNamesOfThePage) {
    // Expected when a form has a /Resources entry but uses a name it lacks. A form with no
    // /Resources at all gets the other message, "has no explicit Resources dictionary".
    const std::string would_be_inherited =
        "6.2.2 | Form XObject Fm0 references resource names not in its own Resources dictionary (would be "
        "inherited) | page 1 form Fm0";
    struct Case {
        std::string_view name;
        std::function<void(PdfaFixture&)> edit;
        Findings found;
    };
    // The explicit-resources rule and the name rule can both object to one stream. A form without
    // /Resources that runs "/Im0 Do" gives two lines, because the page lacks Im0 as well. With F1
    // in the page's fonts, the same kind of form gives one line, since the name is found through
    // the page. The name rule speaks about Do and Tf and reports each use, so three Do of Im1 give
    // three lines.
    const Case cases[] = {
        {"the fixture", [](PdfaFixture&) {}, {}},
        {"/OPI and /Ref",
         [](PdfaFixture& f) { f.xobjects.set("Fm0", form(f, "/Resources << >> /OPI << >> /Ref << >>", "")); },
         {"6.2.9-form-opi | Form XObject Fm0 contains forbidden /OPI key | page 1",
          "6.2.9-form-ref | Form XObject Fm0 is a reference XObject (contains /Ref) | page 1"}},
        {"/PS and /Subtype2 /PS",
         [](PdfaFixture& f) { f.xobjects.set("Fm0", form(f, "/Resources << >> /PS 5 /Subtype2 /PS", "")); },
         {"6.2.9-form-ps | Form XObject Fm0 contains forbidden /PS key | page 1",
          "6.2.9-form-ps | Form XObject Fm0 has Subtype2=PS | page 1"}},
        {"no /BBox",
         [](PdfaFixture& f) {
             // Written without FORM_DICT, which would bring in a /BBox.
             f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /Resources << >>", ""));
         },
         {"6.2.9-form-bbox | Form XObject Fm0 missing required /BBox | page 1"}},
        {"a /BBox that is a dictionary",
         [](PdfaFixture& f) {
             // A value of the wrong type counts as missing, with the same message as no entry.
             f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox << >> /Resources << >>", ""));
         },
         {"6.2.9-form-bbox | Form XObject Fm0 missing required /BBox | page 1"}},
        {"a /BBox array of any length",
         [](PdfaFixture& f) {
             // An array is enough here: one element passes, as the number of entries is not
             // judged.
             f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox [1] /Resources << >>", ""));
         },
         {}},
        {"a PostScript XObject",
         [](PdfaFixture& f) { f.xobjects.set("PS0", f.add_stream("/Type /XObject /Subtype /PS", "0 0 moveto")); },
         {"6.2.9.3 | PostScript XObject PS0 is not allowed in PDF/A | page 1"}},
        {"a form without /Resources that draws",
         [](PdfaFixture& f) { draw_form(f, form(f, "", "/Im0 Do")); },
         {"6.2.2 | Form XObject Fm0 references resources but has no explicit Resources dictionary | page 1 form Fm0",
          "6.2.2 | /Im0 referenced by Do but not in Resources/XObject | page 1 form Fm0"}},
        // A font selection names its font before its size: the form shows
        // text in the page's font, which it does not hold itself.
        {"a form without /Resources whose font comes before its size",
         [](PdfaFixture& f) {
             f.add_font("F1", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
             draw_form(f, form(f, "", "BT /F1 12 Tf (a) Tj ET"));
         },
         {"6.2.2 | Form XObject Fm0 references resources but has no explicit Resources dictionary | page 1 form Fm0"}},
        {"a form whose /Resources lacks GS1",
         [&](PdfaFixture& f) {
             // Im0 is in the form's own resources, so GS1 is the one name that fails. The message
             // names the form and not the missing name, and the name rule adds nothing for a
             // graphics state.
             draw_form(f, form(f,
                               "/Resources << /XObject << /Im0 " +
                                   f.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                                "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                                "\x80") +
                                   " >> >>",
                               "/Im0 Do /GS1 gs"));
         },
         {would_be_inherited}},
        // Colour space families are no resources, with or without /Resources.
        {"a form without /Resources choosing colour space families",
         [](PdfaFixture& f) { draw_form(f, form(f, "", "/DeviceRGB cs /DeviceCMYK CS /Pattern cs")); },
         {}},
        {"a form without /Resources choosing a named colour space",
         [](PdfaFixture& f) { draw_form(f, form(f, "", "/DeviceGray CS /CS0 cs")); },
         {"6.2.2 | Form XObject Fm0 references resources but has no explicit Resources dictionary | page 1 form Fm0"}},
        {"a form's /Resources without the families it chooses",
         [](PdfaFixture& f) { draw_form(f, form(f, "/Resources << >>", "/DeviceGray cs /Pattern CS")); },
         {}},
        {"a family's name is still a resource for another operator",
         [](PdfaFixture& f) { draw_form(f, form(f, "/Resources << >>", "/Pattern cs /DeviceRGB gs")); },
         {would_be_inherited}},
        {"scn and BDC names are not tested",
         [](PdfaFixture& f) { draw_form(f, form(f, "/Resources << >>", "/P0 scn /MC0 BDC EMC")); },
         {}},
        {"a /Resources that is an integer",
         [&](PdfaFixture& f) { draw_form(f, form(f, "/Resources 5", "/Im0 Do")); },
         {would_be_inherited, "6.2.2 | /Im0 referenced by Do but not in Resources/XObject | page 1 form Fm0"}},
        {"a form's names written with escapes",
         [](PdfaFixture& f) {
             // In a PDF name, #31 is the hexadecimal escape of the character 1, so /GS#31 in the
             // content and /GS1 in the resources are the same name.
             draw_form(f, form(f, "/Resources << /ExtGState << /GS1 << /Type /ExtGState >> >> >>", "/GS#31 gs"));
         },
         {}},
        {"Do and Tf without their resources, three times",
         [](PdfaFixture& f) { f.content = "/Im1 Do BT /F1 12 Tf ET /Im1 Do /Im1 Do"; },
         {"6.2.2 | /Im1 referenced by Do but not in Resources/XObject | page 1",
          "6.2.2 | Font /F1 referenced by Tf but not in Resources/Font | page 1",
          "6.2.2 | /Im1 referenced by Do but not in Resources/XObject | page 1",
          "6.2.2 | /Im1 referenced by Do but not in Resources/XObject | page 1"}},
        {"/F#31 in content is the font F1",
         [](PdfaFixture& f) {
             f.add_font("F1", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
             f.content = "BT /F#31 12 Tf ET";
         },
         {}},
        {"a font key written /F#31 and /F1 in content",
         [](PdfaFixture& f) {
             // The reverse of the case before: here the resource key has the escape and the
             // content the plain name. Both sides must be decoded before they are compared.
             f.fonts.set("F#31", f.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
             f.content = "BT /F1 12 Tf ET";
         },
         {}},
        {"a key that is not UTF-8",
         [](PdfaFixture& f) {
             // Names compare as bytes, whether or not they are valid text. The raw byte E9 in the
             // content matches the key written with #E9, so the first Tf is fine. The second names
             // E8, which no key has, and the message shows the unprintable name as a question
             // mark.
             f.fonts.set("F#E9", f.add_object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
             f.content = "BT /F\xE9 12 Tf ET /F#E8 12 Tf";
         },
         {"6.2.2 | Font /? referenced by Tf but not in Resources/Font | page 1"}},
        {"glued operators and first tokens are not examined",
         [](PdfaFixture& f) { f.content = "Do /Im1Do BT /F1 12Tf ET"; },
         {}},
        {"inside inline image data and strings",
         [](PdfaFixture& f) { f.content = "BI /W 1 /H 1 ID /Im1 Do EI (/Im2 Do) Tj /Im3 Do"; },
         {"6.2.2 | /Im3 referenced by Do but not in Resources/XObject | page 1"}},
        // An appearance's names are those of its own resources, in each
        // appearance and state.
        {"names an appearance's resources lack",
         [](PdfaFixture& f) {
             // F1 is a font of the page on purpose: the normal appearance has an empty /Resources
             // of its own, so the page's font must not satisfy its Tf.
             f.add_font("F1", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
             const std::string normal = form(f, "/Resources << >>", "BT /F1 9 Tf (a) Tj ET");
             // Takes the page's F1 entry over into the appearance's own resources, so add_font has
             // to run first. With the font in place, Im0 is the one name missing from this state.
             const std::string on = form(f, "/Resources << /Font << /F1 " + *f.fonts.find("F1") + " >> >>",
                                         "BT /F1 9 Tf (a) Tj ET /Im0 Do");
             f.add_annotation(
                 "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 10 10] /F 4 /AS /On /AP "
                 "<< /N " +
                 normal + " /D << /On " + on + " >> >> >>");
         },
         {"6.2.2 | Annotation appearance stream references resource names not in its own Resources dictionary "
          "(would be inherited) | page 1 annotation 1 AP/D state On",
          "6.2.2 | Font /F1 referenced by Tf but not in Resources/Font | page 1 annotation 1 AP/N",
          "6.2.2 | /Im0 referenced by Do but not in Resources/XObject | page 1 annotation 1 AP/D state On"}},
        // Every stream the page shows, through its own resources or its
        // caller's: a form a form draws, an appearance without resources,
        // a tiling pattern cell and a Type 3 glyph procedure.
        {"names a nested form or an appearance without resources lacks",
         [](PdfaFixture& f) {
             // The inner form has a /Resources without F2. A font missing from an existing
             // /Resources is reported by the name rule alone, so one line is expected, placed at
             // Fm1, the form whose content holds the Tf, and not at Fm0, which draws it.
             const std::string inner = form(f, "/Resources << >>", "BT /F2 9 Tf (a) Tj ET");
             f.xobjects.set("Fm0", form(f, "/Resources << /XObject << /Fm1 " + inner + " >> >>", "/Fm1 Do"));
             f.content = "/Fm0 Do";
             // This appearance has no /Resources, so both rules report it: one for the absent
             // dictionary, the other because the page has no F3 to fall back on.
             f.add_annotation("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N " +
                              form(f, "", "BT /F3 9 Tf (a) Tj ET") + " >> >>");
         },
         {"6.2.2 | Annotation appearance stream references resources but has no explicit Resources dictionary | "
          "page 1 annotation 1 AP/N",
          "6.2.2 | Font /F2 referenced by Tf but not in Resources/Font | page 1 form Fm1",
          "6.2.2 | Font /F3 referenced by Tf but not in Resources/Font | page 1 annotation 1 AP/N"}},
        {"names a pattern cell or a glyph procedure lacks",
         [](PdfaFixture& f) {
             // The cell has a /Resources that lacks Im5, which gives a line from each of the two
             // rules, both placed at the pattern.
             const std::string cell = f.add_stream(
                 "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources << >>",
                 "/Im5 Do");
             // A glyph procedure starts with d0 or d1, so the drawing under test comes after "0 0
             // d0". The Type 3 font below has no /Resources; Im6 is reported by the name rule
             // alone.
             const std::string glyph = f.add_stream("", "0 0 d0 /Im6 Do");
             const std::string type3 = f.add_object(
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a " +
                 glyph + " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] >>");
             f.page.set("Resources", "<< /Pattern << /P0 " + cell + " >> /Font << /T3 " + type3 + " >> >>");
             // Cell and procedure count because the page uses them: cs and scn select the pattern,
             // "re f" paints with it, and the string (a) is code 97, which /Differences maps to
             // the glyph a.
             f.content = "/Pattern cs /P0 scn 0 0 1 1 re f BT /T3 1 Tf (a) Tj ET";
         },
         {"6.2.2 | Tiling pattern P0 references resource names not in its own Resources dictionary (would be "
          "inherited) | page 1 pattern P0",
          "6.2.2 | /Im5 referenced by Do but not in Resources/XObject | page 1 pattern P0",
          "6.2.2 | /Im6 referenced by Do but not in Resources/XObject | page 1 Type3Font T3 CharProc a"}},
    };
    // The loop variable is k because c is the alias of the namespace with the checks.
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name));
        PdfaFixture f(L::A2b);
        k.edit(f);
        const auto pdf = f.open();
        // The document is dereferenced next, so a failed open ends the whole test here and the
        // cases after it do not run.
        ASSERT_TRUE(pdf);
        EXPECT_EQ(all_rules(*pdf, 2), k.found);
    }
}

// Every content stream the page shows reads its resources from a dictionary
// of its own: a form a form draws, a form an appearance draws, each
// appearance state and a tiling pattern cell, once per page, where the
// stream stands. A Type 3 glyph procedure is the Type 3 rule's.
TEST(Resources, ExplicitResourcesOfEveryContentStream) {
    // Runs one rule instead of the five, so a name that exists nowhere adds no second line from
    // the name rule and each list shows the explicit-resources findings alone.
    const auto explicit_only = [](const pdf_syntax::pdf::Pdf& pdf) {
        std::vector<pdf_compliance::ComplianceIssue> issues;
        c::check_explicit_resources(pdf, issues);
        return pdfa_test::located_lines(issues);
    };
    // One graphics state name and a path operator. GS0 is defined in none of the cases, and what
    // varies is which stream runs this content and whether that stream has a /Resources.
    const std::string gs = "/GS0 gs 0 0 m";
    struct Case {
        std::string_view name;
        std::function<void(PdfaFixture&)> edit;
        Findings found;
    };
    const Case cases[] = {
        {"a form a form draws",
         [&](PdfaFixture& f) {
             // The outer form is complete, with Fm1 in its own resources, so the finding must come
             // from the walk going into the inner form.
             const std::string inner = form(f, "", gs);
             draw_form(f, form(f, "/Resources << /XObject << /Fm1 " + inner + " >> >>", "/Fm1 Do"));
         },
         {"6.2.2 | Form XObject Fm1 references resources but has no explicit Resources dictionary | page 1 form Fm1"}},
        {"a form a form draws, whose resources lack a name",
         [&](PdfaFixture& f) {
             // The same nesting with an empty /Resources on the inner form. The entry exists, so
             // the message changes from the absent dictionary to the names it lacks.
             const std::string inner = form(f, "/Resources << >>", gs);
             draw_form(f, form(f, "/Resources << /XObject << /Fm1 " + inner + " >> >>", "/Fm1 Do"));
         },
         {"6.2.2 | Form XObject Fm1 references resource names not in its own Resources dictionary (would be "
          "inherited) | page 1 form Fm1"}},
        {"a form an appearance draws",
         [&](PdfaFixture& f) {
             // The location is a path that grows with the nesting: page, annotation, appearance,
             // then the form the appearance draws.
             const std::string inner = form(f, "", gs);
             const std::string ap = form(f, "/Resources << /XObject << /Fm0 " + inner + " >> >>", "/Fm0 Do");
             f.add_annotation("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N " + ap + " >> >>");
         },
         {"6.2.2 | Form XObject Fm0 references resources but has no explicit Resources dictionary | page 1 "
          "annotation 1 AP/N form Fm0"}},
        {"an appearance state without resources",
         [&](PdfaFixture& f) {
             // /AS selects On, yet the expected finding is for Off, so the state on display does
             // not limit what is examined. On uses no name and stays quiet.
             f.add_annotation(
                 "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 10 10] /F 4 /AS /On /AP << /N << /On " +
                 form(f, "/Resources << >>", "0 0 m") + " /Off " + form(f, "", gs) + " >> >> >>");
         },
         {"6.2.2 | Annotation appearance stream references resources but has no explicit Resources dictionary | "
          "page 1 annotation 1 AP/N state Off"}},
        {"an appearance without resources that selects the page's font",
         [&](PdfaFixture& f) {
             // The page does hold F1, which shows that a name the page could supply does not
             // excuse an appearance without its own dictionary.
             f.add_font("F1", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
             f.add_annotation("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N " +
                              form(f, "", "BT /F1 9 Tf (a) Tj ET") + " >> >>");
         },
         {"6.2.2 | Annotation appearance stream references resources but has no explicit Resources dictionary | "
          "page 1 annotation 1 AP/N"}},
        {"a size before the font selects none",
         [&](PdfaFixture& f) { draw_form(f, form(f, "", "BT 12 /F1 Tf ET")); },
         {}},
        {"a tiling pattern cell without resources",
         [&](PdfaFixture& f) {
             // The cell leaves out /Resources, in contrast to the pattern of the test above, which
             // has an empty one and gets the other message.
             const std::string cell =
                 f.add_stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1", gs);
             f.page.set("Resources", "<< /Pattern << /P0 " + cell + " >> >>");
             // Selecting the pattern and filling a rectangle makes the cell part of what the page
             // draws. A form that sits in the resources without being drawn gives no finding in
             // the last case.
             f.content = "/Pattern cs /P0 scn 0 0 1 1 re f";
         },
         {"6.2.2 | Tiling pattern P0 references resources but has no explicit Resources dictionary | page 1 "
          "pattern P0"}},
        {"a glyph procedure drawing through the page",
         [&](PdfaFixture& f) {
             // The procedure names GS0, and neither it nor its font has a /Resources. In a form
             // this content would be reported; here the expected list is empty.
             const std::string glyph = f.add_stream("", "0 0 d0 " + gs);
             f.fonts.set("T3", f.add_object("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 "
                                            "0 0] /CharProcs << /a " +
                                            glyph +
                                            " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                                            "/Widths [1] >>"));
             f.content = "BT /T3 1 Tf (a) Tj ET";
         },
         {}},
        // What no content draws is no part of the page.
        {"a form no content draws", [&](PdfaFixture& f) { f.xobjects.set("Fm0", form(f, "", gs)); }, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name));
        PdfaFixture f(L::A2b);
        k.edit(f);
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        EXPECT_EQ(explicit_only(*pdf), k.found);
    }
}

TEST(Resources, InheritedResourcesAndParts) {
    // The message for a page whose content relies on resources of its parent node. It names the
    // page's content stream, not a single resource.
    const std::string used =
        "6.2.2 | Content stream uses resources not defined in an explicitly associated Resources dictionary | page 1";
    // These three texts become the first objects of the document, in the order given to tree_doc,
    // so 1 0 R is the font, 2 0 R the form and 3 0 R the PostScript XObject. Changing that order
    // means changing the references in the cases.
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // It breaks two form rules at once, having /OPI and no /BBox, so a form rule that looked at
    // inherited resources would show up in the last case.
    const std::string opi_form = "<< /Type /XObject /Subtype /Form /OPI << >> /Length 0 >>\nstream\n\nendstream";
    const std::string ps = "<< /Type /XObject /Subtype /PS /Length 0 >>\nstream\n\nendstream";
    struct Case {
        std::string_view name;
        // These entries go on the parent node of the page tree, where a page inherits them; the
        // entries of the page itself are the first member of TreePage, its content the second.
        std::string pages_entries;
        TreePage page;
        Findings found;
    };
    // Inheritance alone is no finding. The first case is reported, the same tree with a page that
    // has no content is not, and neither is a parent that offers just /Properties and an empty
    // /Font.
    const Case cases[] = {
        {"fonts in the parent", "/Resources << /Font << /F1 1 0 R >> >>", {"", "BT /F1 12 Tf (a) Tj ET"}, {used}},
        {"the same page without content", "/Resources << /Font << /F1 1 0 R >> >>", {"", std::nullopt}, {}},
        {"only /Properties in the parent",
         "/Resources << /Properties << /P0 << >> >> /Font << >> >>",
         {"", "0 0 m"},
         {}},
        {"/Resources null on the page", "/Resources << /Font << /F1 1 0 R >> >>", {"/Resources null", "0 0 m"}, {}},
        // Inherited: the form rules look at the page's own resources only,
        // the PostScript and name rules at the effective ones.
        {"an inherited form without /BBox, with /OPI, a PostScript XObject and a missing name",
         "/Resources << /XObject << /Fm0 2 0 R /PS0 3 0 R >> >>",
         {"", "/Fm0 Do /Im9 Do"},
         {used, "6.2.2 | /Im9 referenced by Do but not in Resources/XObject | page 1",
          "6.2.9.3 | PostScript XObject PS0 is not allowed in PDF/A | page 1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name));
        const auto pdf = pdfa_test::tree_doc({font, opi_form, ps}, k.pages_entries, {k.page});
        ASSERT_TRUE(pdf);
        EXPECT_EQ(all_rules(*pdf, 2), k.found);
    }
    // The PostScript clause per part; a form named on two pages is reported
    // for each.
    const auto two = pdfa_test::tree_doc({font, opi_form, ps}, "",
                                         {TreePage{"/Resources << /XObject << /Fm0 2 0 R /PS0 3 0 R >> >>", ""},
                                          TreePage{"/Resources << /XObject << /Fm0 2 0 R >> >>", ""}});
    ASSERT_TRUE(two);
    for (const auto& [part, tag] : std::vector<std::pair<std::uint8_t, std::string>>{{1, "6.2.7"}, {4, "6.2.9"}}) {
        std::vector<pdf_compliance::ComplianceIssue> issues;
        // This rule is not told the part, so its tags are equal in both rounds. Fm0 is one object
        // listed on two pages and gives a line for each page.
        c::check_form_xobjects(*two, issues);
        c::check_postscript_xobjects(*two, part, issues);
        EXPECT_EQ(pdfa_test::located_lines(issues),
                  (Findings{"6.2.9-form-opi | Form XObject Fm0 contains forbidden /OPI key | page 1",
                            "6.2.9-form-opi | Form XObject Fm0 contains forbidden /OPI key | page 2",
                            tag + " | PostScript XObject PS0 is not allowed in PDF/A | page 1"}));
    }
}

// The finding of text shown while no font is selected.
std::string no_font_found(std::string_view count_first, std::string_view where = "page 1") {
    // The caller supplies the number of text operators and the first of them, as in "2 text
    // operators, the first Tj". All uncovered text of one stream goes into a single finding, so a
    // wrong count fails a case just as a missing finding does.
    return fmt::format(
        "6.3.4 | Text shown with no font selected ({}): no Tf before it, or a Tf naming a font "
        "not in Resources/Font | {}",
        count_first, where);
}

// Declared outside the tests because three of them build such tables and hand them to the same
// loop.
struct NoFontCase {
    std::string_view name;
    std::function<void(PdfaFixture&)> edit;
    Findings found;
};

// Each case's findings of the walk at `part` on a fixture of `level`.
void expect_no_font_walk(std::span<const NoFontCase> cases, L level, std::uint8_t part) {
    for (const NoFontCase& k : cases) {
        SCOPED_TRACE(std::string(k.name));
        // Level and part are separate arguments and nothing here ties them together; callers pass
        // A1b with 1 and A2b with 2.
        PdfaFixture f(level);
        k.edit(f);
        const auto pdf = f.open();
        // In a helper, a failed assertion returns from the helper and not from the test, so the
        // caller goes on with what follows the call.
        ASSERT_TRUE(pdf);
        std::vector<pdf_compliance::ComplianceIssue> issues;
        c::check_text_without_font(*pdf, issues, nullptr, part);
        EXPECT_EQ(pdfa_test::located_lines(issues), k.found);
    }
}

// A Type 3 font of one glyph, code 97, drawn by `glyph`.
std::string type3(PdfaFixture& f, const std::string& glyph, const std::string& resources) {
    // The glyph text becomes the stream of glyph a, and /Differences maps code 97 to it, so a page
    // showing (a) in this font runs the procedure. The resources argument is a whole entry; an
    // empty string leaves the font without /Resources.
    const std::string procedure = f.add_stream("", glyph);
    return f.add_object(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a " +
        procedure +
        " >> /Encoding << /Type /Encoding /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1000] " +
        resources + " >>");
}

// PDF/A-1: text shown while no font is selected, in page content and the
// forms it draws.
TEST(Resources, TextShownWithoutAFontAtPartOne) {
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    using Case = NoFontCase;
    // At part 1 a Tf that names a missing font leaves no font selected, so the text after it
    // counts. All four showing operators are included: after "/F9 12 Tf" the content uses Tj, TJ,
    // the apostrophe and the quotation mark, which gives 4. A Tf that is followed by no text gives
    // nothing.
    const Case cases[] = {
        {"the fixture", [](PdfaFixture&) {}, {}},
        {"no Tf before the text",
         [](PdfaFixture& f) { f.content = "BT (a) Tj ET"; },
         {no_font_found("1 text operators, the first Tj")}},
        {"a Tf naming a font the resources lack",
         [](PdfaFixture& f) { f.content = "BT /F9 12 Tf (a) Tj [(b) 3 (c)] TJ (d) ' 1 2 (e) \" ET"; },
         {no_font_found("4 text operators, the first Tj")}},
        {"a font entry that refers to a missing object",
         [](PdfaFixture& f) {
             // Neither entry leads to a font: F2 refers to an object that does not exist, and F3
             // is an integer. The two texts stand under different Tf operators and still add up to
             // one finding with the count 2.
             f.fonts.set("F2", "999 0 R");
             f.fonts.set("F3", "5");
             f.content = "BT /F2 16 Tf (a) Tj /F3 16 Tf (b) Tj ET";
         },
         {no_font_found("2 text operators, the first Tj")}},
        {"a Tf without a name operand",
         [](PdfaFixture& f) { f.content = "BT 12 12 Tf [(a)] TJ ET"; },
         {no_font_found("1 text operators, the first TJ")}},
        {"a Tf naming a missing font, with nothing shown", [](PdfaFixture& f) { f.content = "BT /F9 12 Tf ET"; }, {}},
        {"a font selected, then a missing one, then the font again",
         [&](PdfaFixture& f) {
             f.add_font("F1", helvetica);
             // The selection is judged when text is shown, not at the Tf. F9 is missing, but F1 is
             // selected again, written with an escape, before (b) is drawn, so there is nothing to
             // report.
             f.content = "BT /F1 12 Tf (a) Tj /F9 12 Tf /F#31 12 Tf (b) Tj ET";
         },
         {}},
        {"Q gives back the selection of its q",
         [&](PdfaFixture& f) {
             f.add_font("F1", helvetica);
             // The first Q returns to the state before q, with no font, so (b) counts. F1 is then
             // selected outside the second q, the missing F9 inside it, and Q brings F1 back, so
             // (c) does not count. That leaves 1.
             f.content = "q BT /F1 12 Tf (a) Tj ET Q BT (b) Tj ET BT /F1 9 Tf q /F9 9 Tf Q (c) Tj ET";
         },
         {no_font_found("1 text operators, the first Tj")}},
        {"strings and inline image data are no operators",
         [](PdfaFixture& f) { f.content = "BT (Tj) pop ET BI /W 1 /H 1 ID Tj EI"; },
         {}},
        {"a form drawn where a font is selected",
         [&](PdfaFixture& f) {
             f.add_font("F1", helvetica);
             f.xobjects.set("Fm0", form(f, "/Resources << >>", "BT (a) Tj ET"));
             // A form starts with the graphics state of its caller, and the font is part of that
             // state. Its text is covered although its own resources are empty, because it has no
             // Tf to look up.
             f.content = "BT /F1 12 Tf ET /Fm0 Do";
         },
         {}},
        {"a form drawn before any Tf",
         [&](PdfaFixture& f) {
             f.add_font("F1", helvetica);
             f.xobjects.set("Fm0", form(f, "/Resources << >>", "BT (a) Tj ET"));
             // The form is drawn twice, first with no font and then with F1. One uncovered drawing
             // is enough for a finding, and the later one neither removes it nor adds to the
             // count.
             f.content = "/Fm0 Do BT /F1 12 Tf ET /Fm0 Do";
         },
         {no_font_found("1 text operators, the first Tj", "page 1 form Fm0")}},
        {"a form's own resources lack the page's font",
         [&](PdfaFixture& f) {
             f.add_font("F1", helvetica);
             f.xobjects.set("Fm0", form(f, "/Resources << >>", "BT /F1 12 Tf (a) Tj ET"));
             // Fm1 has the same content as Fm0 but no /Resources, so its Tf is looked up in the
             // page's fonts and finds F1. Fm0 has an empty dictionary, which ends the lookup
             // there, and is the one reported.
             f.xobjects.set("Fm1", form(f, "", "BT /F1 12 Tf (a) Tj ET"));
             f.content = "/Fm0 Do /Fm1 Do";
         },
         {no_font_found("1 text operators, the first Tj", "page 1 form Fm0")}},
        {"a Type 3 glyph procedure naming a font its resources lack",
         [&](PdfaFixture& f) {
             // The procedure begins with the Type 3 font selected. Its Tf then names a font that
             // its resources lack, and from there on its text counts as shown without one.
             f.fonts.set("T3", type3(f, "1000 0 d0 BT /F9 9 Tf (x) Tj ET", "/Resources << >>"));
             f.content = "BT /T3 12 Tf (a) Tj ET";
         },
         {no_font_found("1 text operators, the first Tj", "page 1 Type3Font T3 CharProc a")}},
        {"a form that draws itself",
         [&](PdfaFixture& f) {
             // The form draws itself before it shows text. The walk has to end in spite of that,
             // and the text is counted once, not once per level of nesting.
             f.xobjects.set("Fm0", form(f, "", "/Fm0 Do (a) Tj"));
             f.content = "/Fm0 Do";
         },
         {no_font_found("1 text operators, the first Tj", "page 1 form Fm0")}},
    };
    expect_no_font_walk(cases, L::A1b, 1);
    // In a whole run: part 1 has this finding; parts 2 to 4 name the
    // missing font through the resource-name rule instead.
    PdfaFixture f(L::A1b);
    // One document is validated at both levels, so the difference between the two expected lines
    // comes from the level alone.
    f.content = "BT /F2 16 Tf (a) Tj ET";
    const auto pdf = f.open();
    ASSERT_TRUE(pdf);
    for (const auto& [level, line] : std::vector<std::pair<L, std::string>>{
             {L::A1b,
              "6.3.4 Text shown with no font selected (1 text operators, the first Tj): no Tf before it, or a "
              "Tf naming a font not in Resources/Font"},
             {L::A2b, "6.2.2 Font /F2 referenced by Tf but not in Resources/Font"}}) {
        SCOPED_TRACE(std::string(level.name()));
        const auto report = pdf_compliance::pdfa::validate(*pdf, level);
        Findings lines;
        for (const auto& issue : report.issues) {
            // Keeps the two clauses being compared. Any other finding of the run is left out, as
            // the fixture was built for one of the two levels and is checked at both.
            if (issue.rule == "6.3.4" || issue.rule == "6.2.2") lines.push_back(issue.rule + " " + issue.message);
        }
        // Comparing the filtered list as a whole also shows that the two rules do not both report
        // the missing font at the same level.
        EXPECT_EQ(lines, Findings{line});
        EXPECT_FALSE(report.compliant);
    }
}

// Parts 2 to 4: text shown before any Tf names a font is drawn in a font
// the file does not embed, under each part's embedding clause; a Tf naming
// a font the resources lack is the resource-name rule's alone.
TEST(Resources, TextShownBeforeAnyTfFromPartTwo) {
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    using Case = NoFontCase;
    // Compare the third case with part 1: a Tf naming the missing F9 gives no line here. A Tf
    // without a name operand names no font, so the text after it still counts.
    const Case cases[] = {
        {"no Tf before the text",
         [](PdfaFixture& f) { f.content = "BT (a) Tj (b) ' ET"; },
         {no_font_found("2 text operators, the first Tj")}},
        {"a Tf without a name operand",
         [](PdfaFixture& f) { f.content = "BT 12 12 Tf [(a)] TJ ET"; },
         {no_font_found("1 text operators, the first TJ")}},
        {"a Tf naming a font the resources lack", [](PdfaFixture& f) { f.content = "BT /F9 12 Tf (a) Tj ET"; }, {}},
        {"text before the Tf, then a font",
         [&](PdfaFixture& f) {
             f.add_font("F1", helvetica);
             // Text shown before the Tf is not covered by a font selected later: (a) counts and
             // (b) does not, which gives 1.
             f.content = "BT (a) Tj /F1 12 Tf (b) Tj ET";
         },
         {no_font_found("1 text operators, the first Tj")}},
        {"a form drawn before any Tf",
         [&](PdfaFixture& f) {
             f.add_font("F1", helvetica);
             f.xobjects.set("Fm0", form(f, "/Resources << >>", "BT (a) Tj ET"));
             f.content = "/Fm0 Do BT /F1 12 Tf ET";
         },
         {no_font_found("1 text operators, the first Tj", "page 1 form Fm0")}},
    };
    expect_no_font_walk(cases, L::A2b, 2);
    // The walk above tags its finding 6.3.4 at part 2 as well; in a whole run the finding stands
    // under the clause of the level, 6.2.11.4.1 for parts 2 and 3 and 6.2.10.4.1 for part 4.
    for (const auto& [level, clause] : std::vector<std::pair<L, std::string>>{
             {L::A2b, "6.2.11.4.1"}, {L::A3u, "6.2.11.4.1"}, {L::A4, "6.2.10.4.1"}}) {
        SCOPED_TRACE(std::string(level.name()));
        PdfaFixture f(level);
        // Td also takes two numbers but moves the text position and selects no font.
        f.content = "BT 10 10 Td (a) Tj ET";
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        const auto report = pdf_compliance::pdfa::validate(*pdf, level);
        Findings lines;
        // Nothing is filtered here. The run must give this one finding and no other, so the
        // fixture has to meet every other rule at each of the three levels.
        for (const auto& issue : report.issues) lines.push_back(issue.rule + " " + issue.message);
        EXPECT_EQ(lines,
                  Findings{clause + " Text shown with no font selected (1 text operators, the first Tj): no Tf before "
                                    "it, or a Tf naming a font not in Resources/Font"});
        EXPECT_FALSE(report.compliant);
    }
}

// Text before any Tf is read in every content stream the page draws, not
// its content alone: appearances and tiling patterns start with no font, a
// Type 3 glyph procedure with its font; each reads through its drawer's
// resources when it has none.
TEST(Resources, TextShownBeforeAnyTfInEveryContentStream) {
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    // The annotation has a /DA that names F1. That string does not select a font for the
    // appearance stream, as the first case shows: its text is reported although /DA is there.
    const auto note = [](PdfaFixture& f, const std::string& appearance) {
        f.add_annotation("<< /Type /Annot /Subtype /FreeText /Rect [0 0 10 10] /F 4 /DA (/F1 9 Tf) /AP << /N " +
                         appearance + " >> >>");
    };
    using Case = NoFontCase;
    const Case cases[] = {
        {"an appearance showing text before any Tf",
         [&](PdfaFixture& f) {
             f.add_font("F1", helvetica);
             // The page selects F1 and shows text in it, which must not carry over into the
             // appearance. In this an appearance differs from a form drawn with Do.
             f.content = "BT /F1 12 Tf (a) Tj ET";
             note(f, form(f, "/Resources << >>", "BT (a) Tj ET"));
         },
         {no_font_found("1 text operators, the first Tj", "page 1 annotation 1 AP/N")}},
        {"an appearance without resources selects the page's font",
         [&](PdfaFixture& f) {
             f.add_font("F1", helvetica);
             // An empty extra means no /Resources, so the Tf of the appearance is looked up in the
             // page's fonts and finds F1.
             note(f, form(f, "", "BT /F1 9 Tf (a) Tj ET"));
         },
         {}},
        {"every appearance state, and the form one draws",
         [&](PdfaFixture& f) {
             f.add_font("F1", helvetica);
             f.content = "BT /F1 12 Tf ET";
             // This form shows text with no Tf anywhere on its way: the appearance that draws it
             // selects none, and the font selected in the page content does not reach it.
             const std::string drawn = form(f, "", "BT (b) Tj ET");
             // The state On shows no text itself, so it has no finding of its own; the form it
             // draws has one, placed at "page 1 form Fm0". Off is reported although /AS selects
             // On.
             const std::string on = form(f, "/Resources << /XObject << /Fm0 " + drawn + " >> >>", "/Fm0 Do");
             const std::string off = form(f, "/Resources << >>", "BT (c) Tj ET");
             f.add_annotation(
                 "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 10 10] /F 4 /AS /On /AP << /N << /On " +
                 on + " /Off " + off + " >> >> >>");
         },
         {no_font_found("1 text operators, the first Tj", "page 1 annotation 1 AP/N state Off"),
          no_font_found("1 text operators, the first Tj", "page 1 form Fm0")}},
        {"a Type 3 glyph procedure showing text before its Tf, in the Type 3 font",
         [&](PdfaFixture& f) {
             f.add_font("F1", helvetica);
             // The procedure has no Tf and its resources hold no font, yet nothing is expected,
             // because it starts with the Type 3 font that the page selected to show the glyph.
             f.fonts.set("T3", type3(f, "1000 0 d0 BT (x) Tj ET", "/Resources << >>"));
             f.content = "BT /T3 12 Tf (a) Tj ET";
         },
         {}},
        {"a Type 3 glyph procedure selecting a font of the page",
         [&](PdfaFixture& f) {
             f.add_font("F1", helvetica);
             // Without a /Resources on the font, the procedure's Tf is looked up in the page's
             // resources, where F1 is found.
             f.fonts.set("T3", type3(f, "1000 0 d0 BT /F1 9 Tf (x) Tj ET", ""));
             f.content = "BT /T3 12 Tf (a) Tj ET";
         },
         {}},
        {"a tiling pattern showing text before any Tf",
         [&](PdfaFixture& f) {
             f.add_font("F1", helvetica);
             const std::string pattern = f.add_stream(
                 "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                 "/Resources << >>",
                 "BT (p) Tj ET");
             // The page's /Resources is given as one entry that must hold the pattern beside the
             // fonts, so the fonts are written into it from f.fonts; the content below selects F1
             // from there.
             f.page.set("Resources", "<< /Font " + f.fonts.dict() + " /Pattern << /P0 " + pattern + " >> >>");
             // F1 is selected when the rectangle is filled, but the cell starts without a font, so
             // its text is reported.
             f.content = "BT /F1 12 Tf ET /Pattern cs /P0 scn 0 0 10 10 re f";
         },
         {no_font_found("1 text operators, the first Tj", "page 1 pattern P0")}},
    };
    // Both parts expect the same lists because no case here has a Tf that names a missing font,
    // which is the input the parts treat differently. A case with such a Tf needs a table for one
    // part.
    expect_no_font_walk(cases, L::A1b, 1);
    expect_no_font_walk(cases, L::A2b, 2);
}

// The form's /BBox finding stands under the form XObject clause of each
// part once the run renumbers it.
TEST(Resources, BBoxClausePerPart) {
    for (const auto& [level, clause] : std::vector<std::pair<L, std::string>>{
             {L::A1b, "6.2.5"}, {L::A2b, "6.2.9.1"}, {L::A3b, "6.2.9.1"}, {L::A4, "6.2.8.1"}}) {
        SCOPED_TRACE(std::string(level.name()));
        PdfaFixture f(level);
        // Built without FORM_DICT so that /BBox is missing. The empty /Resources keeps the
        // explicit-resources rule out of the result.
        f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /Resources << >>", ""));
        // Appended to the fixture's content, unlike in draw_form, so the page keeps what it draws
        // and gains the form.
        f.content += "/Fm0 Do\n";
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        const auto report = pdf_compliance::pdfa::validate(*pdf, level);
        Findings found;
        // All issues of the run are collected, so the missing /BBox must be the one finding at
        // each level. The rule itself tags it 6.2.9-form-bbox, and the clause expected here takes
        // the place of that tag.
        for (const auto& issue : report.issues) found.push_back(issue.rule + " " + issue.message);
        EXPECT_EQ(found, Findings{clause + " Form XObject Fm0 missing required /BBox"});
    }
}

}  // namespace

}  // namespace resources_test
