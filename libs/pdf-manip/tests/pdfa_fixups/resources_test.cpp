// The resource repair and the transparency groups of the fix-up pass: what
// a form gets from the page that draws it, what stays missing, and which
// pages and forms get a group blending in which colour space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../helpers.hpp"
#include "folivane_objkit/parser.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fixups/resources.hpp"
#include "step_run.hpp"

namespace fixups_resources_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_test::PdfBuilder;
using namespace pdf_manip::pdfa_fixups;
using pdf_manip::pdfa::PdfATarget;

using fixups_test::run_step;
using fixups_test::StepRun;

const Dictionary& dict_at(const Document& doc, std::uint32_t number) {
    const Object& object = doc.objects.at(ObjectId{number, 0});
    return object.if_stream() ? object.if_stream()->dict : *object.if_dict();
}

std::string entry(const Document& doc, std::uint32_t number, std::string_view key) {
    const Object* value = dict_at(doc, number).find(key);
    return value ? value->debug() : "-";
}

// A page (object 4) whose resources define /F1 and /F2 (objects 5, 6) and
// /GS1 (7), drawing form 8, whose content is the case's and which has no
// resources of its own.
Document page_drawing_form(std::string_view form_content, std::string_view form_entries = "") {
    PdfBuilder b;
    const auto pages = b.reserve();                                   // 1
    const auto catalog = b.add("<< /Type /Catalog /Pages 1 0 R >>");  // 2
    const auto contents = b.add_stream("", "/Fm0 Do");                // 3
    b.add(
        "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 200 200] /Contents 3 0 R /Resources << /Font << /F1 5 0 R /F2 6 "
        "0 R >> /ExtGState << /GS1 7 0 R >> /XObject << /Fm0 8 0 R >> >> >>");                                    // 4
    b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");                                              // 5
    b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");                                                // 6
    b.add("<< /Type /ExtGState /LW 2 >>");                                                                        // 7
    b.add_stream(fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 10 10] {}", form_entries), form_content);  // 8
    b.set(pages, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    (void)contents;
    return manip_test::load(b.build());
}

TEST(ContentStreamResources, NamesTheFormUsesComeFromItsPage) {
    struct Case {
        const char* content;
        const char* entries;
        const char* resources;  // the form's /Resources after the step
        std::uint64_t count;
        std::size_t warnings;
    };
    const Case cases[] = {
        {"BT /F2 12 Tf (a) Tj ET", "", "<</Font <</F2 6 0 R>>>>", 1, 0},
        // Tf is found inside "Tf/GS1"; the token before gs is no name.
        {"/F1 12 Tf/GS1 gs", "", "<</Font <</F1 5 0 R>>>>", 1, 0},
        {"/GS1 gs /F1 1 Tf /F2 1 Tf", "", "<</Font <</F1 5 0 R/F2 6 0 R>>/ExtGState <</GS1 7 0 R>>>>", 1, 0},
        // No white space, or form feeds, separate no operator.
        {"/F1 12Tf", "", "-", 0, 0},
        {"/F1\f12\fTf", "", "-", 0, 0},
        // Defined nowhere: left missing, and said so.
        {"/F9 12 Tf", "", "-", 0, 1},
        // Defined by the form itself through a referenced font dictionary.
        {"/F2 12 Tf", "/Resources << /Font 5 0 R >>", "<</Font 5 0 R>>", 0, 0},
        // A /Resources by reference is shared, and never extended.
        {"/F2 12 Tf", "/Resources 7 0 R", "7 0 R", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        auto doc = page_drawing_form(c.content, c.entries);
        const StepRun run = run_step(doc, fix_content_stream_resources_extra);
        EXPECT_EQ(run.count, c.count);
        EXPECT_EQ(run.warnings.size(), c.warnings);
        const Object* resources = dict_at(doc, 8).find("Resources");
        std::string text = resources ? resources->debug() : "-";
        EXPECT_EQ(text, c.resources);
    }
    auto doc = page_drawing_form("/F9 12 Tf");
    EXPECT_EQ(run_step(doc, fix_content_stream_resources_extra).warnings.at(0),
              "form 8 0 R uses the resource /F9 which no drawer defines; it was left missing");
}

// Two pages, each with its own /F1, draw one form that names /F1 without
// resources: each page keeps drawing it with its own font.
Document two_pages_one_form(bool form_drawn) {
    PdfBuilder b;
    b.reserve();                                                                                         // 1 pages
    b.add("<< /Type /Catalog /Pages 1 0 R >>");                                                          // 2
    b.add_stream("", form_drawn ? "/Fm0 Do" : "");                                                       // 3
    b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");                                     // 4
    b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");                                       // 5
    b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "BT /F1 12 Tf 0 0 Td (x) Tj ET");  // 6
    const std::string xobject = form_drawn ? "/XObject << /Fm0 6 0 R >>" : "";
    b.add("<< /Type /Page /Parent 1 0 R /Contents 3 0 R /Resources << /Font << /F1 4 0 R >> " + xobject + " >> >>");
    b.add("<< /Type /Page /Parent 1 0 R /Contents 3 0 R /Resources << /Font << /F1 5 0 R >> " + xobject + " >> >>");
    b.set(1, "<< /Type /Pages /Kids [7 0 R 8 0 R] /Count 2 /MediaBox [0 0 100 100] >>");
    b.trailer("/Root 2 0 R");
    return manip_test::load(b.build());
}

TEST(ContentStreamResources, EachDrawerKeepsItsOwnDefinition) {
    auto doc = two_pages_one_form(true);
    const StepRun run = run_step(doc, fix_content_stream_resources_extra);
    EXPECT_EQ(run.count, 2u);  // the form and its copy
    EXPECT_TRUE(run.warnings.empty());
    EXPECT_EQ(entry(doc, 6, "Resources"), "<</Font <</F1 4 0 R>>>>");
    const Object& copy = doc.objects.at(ObjectId{9, 0});
    ASSERT_TRUE(copy.if_stream());
    EXPECT_EQ(copy.if_stream()->dict.find("Resources")->debug(), "<</Font <</F1 5 0 R>>>>");
    EXPECT_EQ(copy.if_stream()->content, doc.objects.at(ObjectId{6, 0}).if_stream()->content);
    EXPECT_EQ(entry(doc, 7, "Resources"), "<</Font <</F1 4 0 R>>/XObject <</Fm0 6 0 R>>>>");
    EXPECT_EQ(entry(doc, 8, "Resources"), "<</Font <</F1 5 0 R>>/XObject <</Fm0 9 0 R>>>>");

    // Drawn by no page, the two definitions leave the name undecided.
    auto undrawn = two_pages_one_form(false);
    const StepRun left = run_step(undrawn, fix_content_stream_resources_extra);
    EXPECT_EQ(left.count, 0u);
    EXPECT_EQ(entry(undrawn, 6, "Resources"), "-");
    ASSERT_EQ(left.warnings.size(), 1u);
    EXPECT_EQ(left.warnings[0], "form 6 0 R uses the resource /F1 which no drawer defines; it was left missing");
}

TEST(ContentStreamResources, NestedFormsAndUniqueDefinitions) {
    // The page defines /F1 as 5, form 6 (drawn by the page) as 4; form 7,
    // drawn by form 6, takes the nearer definition. Form 8, drawn by no
    // one, names /Im0, which the document defines once: it gets that.
    PdfBuilder b;
    b.reserve();
    b.add("<< /Type /Catalog /Pages 1 0 R >>");                       // 2
    b.add_stream("", "/A Do");                                        // 3
    b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");  // 4
    b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");    // 5
    b.add_stream("/Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 4 0 R >> /XObject << /B 7 0 R >> >>",
                 "/B Do");                                                                                // 6
    b.add_stream("/Subtype /Form /BBox [0 0 1 1]", "/F1 1 Tf");                                           // 7
    b.add_stream("/Subtype /Form /BBox [0 0 1 1]", "/Im0 Do");                                            // 8
    b.add_stream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "x");  // 9
    b.add(
        "<< /Type /Page /Parent 1 0 R /Contents 3 0 R /Resources << /Font << /F1 5 0 R >> /XObject << /A 6 0 R /Im0 9 "
        "0 "
        "R >> >> >>");  // 10
    b.set(1, "<< /Type /Pages /Kids [10 0 R] /Count 1 /MediaBox [0 0 10 10] >>");
    b.trailer("/Root 2 0 R");
    auto doc = manip_test::load(b.build());
    const StepRun run = run_step(doc, propagate_missing_font_resources);
    EXPECT_EQ(run.count, 2u);
    EXPECT_EQ(entry(doc, 7, "Resources"), "<</Font <</F1 4 0 R>>>>");
    EXPECT_EQ(entry(doc, 8, "Resources"), "<</XObject <</Im0 9 0 R>>>>");
}

TEST(ContentStreamResources, PatternsAndType3Fonts) {
    PdfBuilder b;
    b.reserve();
    b.add("<< /Type /Catalog /Pages 1 0 R >>");  // 2
    b.add_stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1",
                 "0 0 1 1 re f");                                                                               // 3
    b.add_stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1", "");            // 4
    b.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> >>");  // 5
    b.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> >>");  // 6
    b.add("<< /Type /Font /Subtype /Type3 /Resources << >> /CharProcs << >> >>");                               // 7
    // Pages 8 and 9 list font 5; 9 is the higher number and wins.
    b.add("<< /Type /Page /Parent 1 0 R /Resources << /Font << /T 5 0 R >> /ProcSet [/PDF] >> >>");  // 8
    b.add("<< /Type /Page /Parent 1 0 R /Resources 10 0 R >>");                                      // 9
    b.add("<< /Font << /T 5 0 R >> /ProcSet [/PDF /Text] >>");                                       // 10
    b.set(1, "<< /Type /Pages /Kids [8 0 R 9 0 R] /Count 2 /MediaBox [0 0 10 10] >>");
    b.trailer("/Root 2 0 R");
    auto doc = manip_test::load(b.build());
    const StepRun run = run_step(doc, fix_content_stream_resources_extra);
    EXPECT_EQ(run.count, 3u);  // pattern 3, fonts 5 and 6
    EXPECT_EQ(entry(doc, 3, "Resources"), "<<>>");
    EXPECT_EQ(entry(doc, 4, "Resources"), "-");  // no /Type /Pattern
    EXPECT_EQ(entry(doc, 5, "Resources"), "10 0 R");
    EXPECT_EQ(entry(doc, 6, "Resources"), "<</ProcSet [/PDF /ImageB]>>");
    EXPECT_EQ(entry(doc, 7, "Resources"), "<<>>");
}

// ---- transparency groups ----------------------------------------------------

TEST(TransparencyGroups, WhatCountsAsTransparency) {
    struct Case {
        const char* state;
        bool transparent;
    };
    const Case cases[] = {
        {"<< /ca 0.5 >>", true},
        {"<< /ca 1 >>", false},
        {"<< /CA 1.0 >>", false},
        {"<< /CA 0 >>", true},
        {"<< /BM /Multiply >>", true},
        {"<< /BM [/Multiply] >>", false},
        {"<< /BM /Compatible >>", false},
        {"<< /SMask /None >>", false},
        {"<< /SMask << /S /Luminosity /G 9 0 R >> >>", true},
        {"<< /SMask 9 0 R >>", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        const auto parsed = folivane_objkit::parser::direct_object(
            folivane_objkit::parser::as_input(std::string("<< /GS0 ") + c.state + " >>"));
        ASSERT_TRUE(parsed && parsed->if_dict());
        Document doc;
        EXPECT_EQ(extgstate_dict_has_transparency(*parsed->if_dict(), doc), c.transparent);
    }

    const Object target(folivane_objkit::object::Array{Object("ICCBased"), Object(ObjectId{7, 0})});
    struct Group {
        const char* group;
        bool with_target;
        bool needs_fix;
    };
    const Group groups[] = {
        {"<< /S /Transparency /CS [/ICCBased 7 0 R] >>", true, false},
        {"<< /S /Transparency /CS [/ICCBased 8 0 R] >>", true, true},
        {"<< /S /Transparency /CS [/ICCBased 8 0 R] >>", false, false},
        {"<< /S /Transparency /CS /DeviceRGB >>", false, true},
        {"<< /S /Transparency >>", false, true},
        {"<< /CS [/ICCBased 7 0 R] >>", true, true},
    };
    for (const Group& g : groups) {
        SCOPED_TRACE(g.group);
        const auto parsed = folivane_objkit::parser::direct_object(folivane_objkit::parser::as_input(g.group));
        ASSERT_TRUE(parsed && parsed->if_dict());
        EXPECT_EQ(group_dict_needs_fix(*parsed->if_dict(), g.with_target ? &target : nullptr), g.needs_fix);
    }
}

// A page (4) with a 50 % graphics state, a form (5) with one, a page (6)
// whose group already blends in the target, a page (7) whose group names
// DeviceRGB and is isolated, and a soft mask (8) whose group form (9)
// blends in CalRGB, and a form (12) whose group names DeviceCMYK.
// Object 10 is the profile named by `intent` (a stream, or nothing).
Document transparent_pages(const std::string& intent, bool profile, bool not_profile = false) {
    PdfBuilder b;
    b.reserve();                                                                                             // 1
    b.add("<< /Type /Catalog /Pages 1 0 R " + intent + " >>");                                               // 2
    b.add("<< /Type /ExtGState /ca 0.5 >>");                                                                 // 3
    b.add("<< /Type /Page /Parent 1 0 R /Resources << /ExtGState << /G 3 0 R >> >> >>");                     // 4
    b.add_stream("/Subtype /Form /BBox [0 0 1 1] /Resources << /ExtGState << /G 3 0 R >> >>", "/G gs");      // 5
    b.add("<< /Type /Page /Parent 1 0 R /Group << /S /Transparency /CS [/ICCBased 10 0 R] >> >>");           // 6
    b.add("<< /Type /Page /Parent 1 0 R /Group << /S /Transparency /CS /DeviceRGB /I true /K false >> >>");  // 7
    b.add("<< /Type /ExtGState /SMask << /S /Luminosity /G 9 0 R >> >>");                                    // 8
    b.add_stream("/Subtype /Form /BBox [0 0 1 1] /Group 11 0 R", "");                                        // 9
    if (profile) {
        std::string header(128, '\0');
        header.replace(36, 4, "acsp");
        b.add_stream("/N 3", header);  // 10
    } else if (not_profile) {
        b.add_stream("/N 3 /FunctionType 0", "abc");  // 10
    } else {
        b.add("<< /Unrelated true >>");  // 10
    }
    b.add("<< /S /Transparency /CS [/CalRGB << /WhitePoint [0.95 1 1.09] >>] >>");  // 11
    b.add_stream("/Subtype /Form /BBox [0 0 1 1] /Group << /S /Transparency /CS /DeviceCMYK /I true >>",
                 "");  // 12
    b.set(1, "<< /Type /Pages /Kids [4 0 R 6 0 R 7 0 R] /Count 3 /MediaBox [0 0 10 10] >>");
    b.trailer("/Root 2 0 R");
    return manip_test::load(b.build());
}

TEST(TransparencyGroups, GroupsBlendInTheIntentsProfile) {
    const std::string intent =
        "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile 10 "
        "0 R >>]";
    auto doc = transparent_pages(intent, true);
    const StepRun run = run_step(doc, fix_missing_transparency_groups);
    EXPECT_EQ(run.count, 2u);  // page 7, form 12
    const std::string group = "<</S /Transparency/CS [/ICCBased 10 0 R]>>";
    // The output intent gives every page its blending space: a page needs
    // no group, and a form never gets a new one (a group changes how the
    // form composites).
    EXPECT_EQ(entry(doc, 4, "Group"), "-");
    EXPECT_EQ(entry(doc, 5, "Group"), "-");
    EXPECT_EQ(entry(doc, 6, "Group"), group);
    // A group that is replaced keeps how it composites.
    EXPECT_EQ(entry(doc, 7, "Group"), "<</S /Transparency/CS [/ICCBased 10 0 R]/I true/K false>>");
    EXPECT_EQ(entry(doc, 12, "Group"), "<</S /Transparency/CS [/ICCBased 10 0 R]/I true>>");
    // The CalRGB soft-mask group, and its form, stay.
    EXPECT_EQ(entry(doc, 9, "Group"), "11 0 R");
    EXPECT_EQ(dict_at(doc, 11).find("CS")->if_array()->at(0).debug(), "/CalRGB");

    // An intent whose profile is not in the file gives no target and no
    // blending space; without an intent, a stream that a space names as its
    // profile but that has no profile header gives no target either. The
    // transparent page then gets a group, the form still none.
    for (const bool not_profile : {false, true}) {
        auto none = transparent_pages(not_profile ? "" : intent, false, not_profile);
        EXPECT_EQ(run_step(none, fix_missing_transparency_groups).count, 3u);
        EXPECT_EQ(entry(none, 4, "Group"), "<</S /Transparency>>");
        EXPECT_EQ(entry(none, 5, "Group"), "-");
        // Page 6 names object 10 in its /CS: with no target that passes.
        EXPECT_EQ(entry(none, 6, "Group"), "<</S /Transparency/CS [/ICCBased 10 0 R]>>");
        EXPECT_EQ(entry(none, 7, "Group"), "<</S /Transparency/K false/I true>>");
        EXPECT_EQ(entry(none, 12, "Group"), "<</S /Transparency/I true>>");
    }
    // Without an intent, the profile page 6 names is used.
    auto fallback = transparent_pages("", true);
    EXPECT_EQ(run_step(fallback, fix_missing_transparency_groups).count, 3u);
    EXPECT_EQ(entry(fallback, 4, "Group"), group);
    EXPECT_EQ(entry(fallback, 5, "Group"), "-");
}

TEST(TransparencyGroups, PdfA1KeepsAndWarns) {
    auto doc = transparent_pages("", true);
    const StepRun run = run_step(doc, fix_missing_transparency_groups, PdfATarget::Pdfa1b);
    EXPECT_EQ(run.count, 0u);
    EXPECT_EQ(entry(doc, 4, "Group"), "-");
    EXPECT_EQ(entry(doc, 7, "Group"), "<</S /Transparency/CS /DeviceRGB/I true/K false>>");
    const std::vector<std::string> want = {
        "form 5 0 R uses transparency, which PDF/A-1 does not allow; it was kept",
        "form 9 0 R uses transparency, which PDF/A-1 does not allow; it was kept",
        "form 12 0 R uses transparency, which PDF/A-1 does not allow; it was kept",
        "page 1 uses transparency, which PDF/A-1 does not allow; it was kept",
        "page 2 uses transparency, which PDF/A-1 does not allow; it was kept",
        "page 3 uses transparency, which PDF/A-1 does not allow; it was kept",
    };
    EXPECT_EQ(run.warnings, want);
}

// A word processor gives every page a transparency group, over content
// with nothing transparent: at PDF/A-1 such a group alone failed the
// conversion (the validator and PDFBox Preflight both refused the file).
// It goes, said once; a page that paints with transparency keeps what it
// has, and while a form of the document is transparent every group stays.
TEST(TransparencyGroups, PdfA1RemovesPageGroupsWithNothingTransparent) {
    struct Case {
        const char* name;
        const char* second_page;
        bool transparent_form;
        const char* first_group;
        const char* second_group;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"two lone groups",
         "<< /Type /Page /Parent 1 0 R /Group 6 0 R >>",
         false,
         "-",
         "-",
         {"the transparency group of 2 pages was removed: nothing on them is transparent, and PDF/A-1 allows no "
          "group"}},
        {"beside a page with 50 % alpha",
         "<< /Type /Page /Parent 1 0 R /Group << /S /Transparency >> /Resources << /ExtGState << /G << /ca 0.5 >> "
         ">> >> >>",
         false,
         "-",
         "<</S /Transparency>>",
         {"page 2 uses transparency, which PDF/A-1 does not allow; it was kept",
          "the transparency group of 1 page was removed: nothing on it is transparent, and PDF/A-1 allows no group"}},
        {"with a transparent form",
         "<< /Type /Page /Parent 1 0 R /Group 6 0 R >>",
         true,
         "<</S /Transparency/CS /DeviceRGB>>",
         "6 0 R",
         {"form 5 0 R uses transparency, which PDF/A-1 does not allow; it was kept",
          "page 1 uses transparency, which PDF/A-1 does not allow; it was kept",
          "page 2 uses transparency, which PDF/A-1 does not allow; it was kept"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfBuilder b;
        b.reserve();                                 // 1
        b.add("<< /Type /Catalog /Pages 1 0 R >>");  // 2
        b.add(
            "<< /Type /Page /Parent 1 0 R /Group << /S /Transparency /CS /DeviceRGB >> /Resources << /ExtGState << "
            "/G << /CA 1 /ca 1 /BM /Normal >> >> >> >>");  // 3
        b.add(c.second_page);                              // 4
        b.add_stream(c.transparent_form ? "/Subtype /Form /BBox [0 0 1 1] /Resources << /ExtGState << /G << /ca 0.5 "
                                          ">> >> >>"
                                        : "/Subtype /Form /BBox [0 0 1 1]",
                     "");                                // 5, in no page's resources
        b.add("<< /S /Transparency /CS /DeviceRGB >>");  // 6
        b.set(1, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 10 10] >>");
        b.trailer("/Root 2 0 R");
        auto doc = manip_test::load(b.build());
        const StepRun run = run_step(doc, fix_missing_transparency_groups, PdfATarget::Pdfa1b);
        EXPECT_EQ(run.count, 0u);
        EXPECT_EQ(entry(doc, 3, "Group"), c.first_group);
        EXPECT_EQ(entry(doc, 4, "Group"), c.second_group);
        EXPECT_EQ(run.warnings, c.warnings);
    }
    // The later parts allow a group: it stays, and nothing is said.
    PdfBuilder b;
    b.reserve();
    b.add("<< /Type /Catalog /Pages 1 0 R >>");
    b.add("<< /Type /Page /Parent 1 0 R /Group << /S /Transparency /CS /DeviceRGB >> >>");
    b.set(1, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 10 10] >>");
    b.trailer("/Root 2 0 R");
    auto later = manip_test::load(b.build());
    EXPECT_TRUE(run_step(later, fix_missing_transparency_groups, PdfATarget::Pdfa2b).warnings.empty());
    EXPECT_NE(entry(later, 3, "Group"), "-");
}

// Tiling patterns and Type 3 fonts paint with resources of their own: at
// PDF/A-1 their transparency is named too (it was kept unsaid, and the
// output failed validation with nothing in the report).
TEST(TransparencyGroups, PdfA1NamesPatternsAndType3Fonts) {
    PdfBuilder b;
    b.reserve();                                 // 1
    b.add("<< /Type /Catalog /Pages 1 0 R >>");  // 2
    b.add("<< /Type /Page /Parent 1 0 R /Resources << /Pattern << /P 4 0 R /Q 5 0 R >> /Font << /F 6 0 R >> >> >>");
    b.add_stream(
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5 "
        "/Resources << /ExtGState << /G << /ca 0.5 >> >> >>",
        "/G gs 0 0 5 5 re f");  // 4
    b.add_stream(
        "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5 "
        "/Resources << /ExtGState << /G << /ca 1 /BM /Normal >> >> >>",
        "/G gs 0 0 5 5 re f");  // 5
    b.add(
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> "
        "/Resources << /ExtGState << /H << /BM /Multiply >> >> >> >>");  // 6
    b.set(1, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 10 10] >>");
    b.trailer("/Root 2 0 R");
    auto doc = manip_test::load(b.build());
    const StepRun run = run_step(doc, fix_missing_transparency_groups, PdfATarget::Pdfa1b);
    EXPECT_EQ(run.count, 0u);
    const std::vector<std::string> want = {
        "tiling pattern 4 0 R uses transparency, which PDF/A-1 does not allow; it was kept",
        "Type 3 font 6 0 R uses transparency, which PDF/A-1 does not allow; it was kept",
    };
    EXPECT_EQ(run.warnings, want);
    // The later parts allow it: nothing is said.
    auto later = manip_test::load(b.build());
    EXPECT_TRUE(run_step(later, fix_missing_transparency_groups, PdfATarget::Pdfa2b).warnings.empty());
}

}  // namespace fixups_resources_test
