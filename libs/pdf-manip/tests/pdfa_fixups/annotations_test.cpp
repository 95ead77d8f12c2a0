// The annotation steps of the fix-up pass: forbidden kinds, widget
// appearances, opacity by level, flags, rollover looks, page boxes and
// empty appearances.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "../pdfa_fonts/sfnt_build.hpp"
#include "cff_parser/cff.hpp"
#include "objects_fixture.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/tounicode_maps.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"
#include "step_run.hpp"

namespace fixups_annotations_test {

using fixups_objects::expect_objects;
using fixups_objects::Numbered;
using fixups_objects::object_at;
using fixups_objects::one_page;
using fixups_objects::parse;
using fixups_objects::run_step;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using pdf_manip::pdfa::PdfATarget;
using namespace pdf_manip::pdfa_fixups;

using Step = std::uint64_t (*)(FixupContext&);

struct Case {
    const char* what;
    Step step;
    PdfATarget level;
    std::string page;
    std::vector<Numbered> objects;
    std::uint64_t count;
    std::vector<Numbered> expected;
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page(c.page, c.objects);
        EXPECT_EQ(run_step(doc, c.step, c.level), c.count);
        expect_objects(doc, c.expected);
    }
}

// Step 4 as the pass runs it: the kinds of the level, found through the
// page's list whether the annotation has /Type or not.
std::uint64_t forbidden_annotations_step(FixupContext& context) {
    for (const FixupStep& step : fixup_steps())
        if (step.name == "remove_forbidden_annotations") return step.run(context);
    return 0;
}

TEST(AnnotationFixups, ForbiddenKindsByLevel) {
    const std::string annots = "/Annots [5 0 R 6 0 R]";
    const std::vector<Case> cases = {
        {"Movie unlinked",
         forbidden_annotations_step,
         PdfATarget::Pdfa2b,
         annots,
         {{5, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"}, {6, "<< /Type /Annot /Subtype /Movie >>"}},
         1,
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>"},
          {6, "<< /Type /Annot /Subtype /Movie >>"}}},
        {"no subtype",
         forbidden_annotations_step,
         PdfATarget::Pdfa2b,
         annots,
         {{5, "<< /Type /Annot /Subtype /Link >>"}, {6, "<< /Type /Annot >>"}},
         1,
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>"}}},
        {"Screen without /Type",
         forbidden_annotations_step,
         PdfATarget::Pdfa2b,
         annots,
         {{5, "<< /Subtype /Link >>"}, {6, "<< /Subtype /Screen >>"}},
         1,
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>"}}},
        {"/Annots by reference",
         forbidden_annotations_step,
         PdfATarget::Pdfa2b,
         "/Annots 7 0 R",
         {{5, "<< /Type /Annot /Subtype /Link >>"}, {6, "<< /Type /Annot /Subtype /3D >>"}, {7, "[5 0 R 6 0 R]"}},
         1,
         {{7, "[5 0 R]"}}},
        {"FileAttachment kept at 2b",
         forbidden_annotations_step,
         PdfATarget::Pdfa2b,
         annots,
         {{5, "<< /Type /Annot /Subtype /Link >>"}, {6, "<< /Type /Annot /Subtype /FileAttachment >>"}},
         0,
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + annots + " >>"}}},
        {"FileAttachment unlinked at 1b",
         forbidden_annotations_step,
         PdfATarget::Pdfa1b,
         annots,
         {{5, "<< /Type /Annot /Subtype /Link >>"}, {6, "<< /Type /Annot /Subtype /FileAttachment >>"}},
         1,
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>"}}},
        {"Polygon and a written-in Caret unlinked at 1b",
         forbidden_annotations_step,
         PdfATarget::Pdfa1b,
         "/Annots [5 0 R 6 0 R << /Subtype /Caret >>]",
         {{5, "<< /Type /Annot /Subtype /Link >>"}, {6, "<< /Type /Annot /Subtype /Polygon >>"}},
         2,
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>"}}},
        {"Polygon kept, RichMedia unlinked at 3b",
         forbidden_annotations_step,
         PdfATarget::Pdfa3b,
         annots,
         {{5, "<< /Type /Annot /Subtype /Polygon >>"}, {6, "<< /Type /Annot /Subtype /RichMedia >>"}},
         1,
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R] >>"}}},
    };
    run_cases(cases);
}

TEST(AnnotationFixups, WidgetAppearances) {
    const std::string page = "/Annots [5 0 R]";
    const std::string stream = "<< /Length 0 >>\nstream\n\nendstream";
    const std::vector<Case> cases = {
        {"text field: the first state stream",
         fix_widget_normal_appearance,
         PdfATarget::Pdfa2b,
         page,
         {{5, "<< /Type /Annot /Subtype /Widget /FT /Tx /AP 8 0 R >>"},
          {8, "<< /N 9 0 R >>"},
          {9, "<< /On 10 0 R /Off 11 0 R >>"},
          {10, stream},
          {11, stream}},
         1,
         {{8, "<< /N 10 0 R >>"}}},
        {"text field whose state dictionary holds no stream",
         fix_widget_normal_appearance,
         PdfATarget::Pdfa2b,
         page,
         {{5, "<< /Subtype /Widget /FT /Tx /AP 8 0 R >>"}, {8, "<< /N 9 0 R >>"}, {9, "<< /On 1 >>"}},
         0,
         {{8, "<< /N 9 0 R >>"}}},
        {"text field with its appearance written in place",
         fix_widget_normal_appearance,
         PdfATarget::Pdfa2b,
         page,
         {{5, "<< /Subtype /Widget /FT /Tx /AP << /N << /On 10 0 R >> >> >>"}, {10, stream}},
         1,
         {{5, "<< /Subtype /Widget /FT /Tx /AP << /N 10 0 R >> >>"}}},
        {"a check box is left to the button step",
         fix_widget_normal_appearance,
         PdfATarget::Pdfa2b,
         page,
         {{5, "<< /Subtype /Widget /Parent 6 0 R /AP 8 0 R >>"},
          {6, "<< /Parent 7 0 R >>"},
          {7, "<< /FT /Btn >>"},
          {8, "<< /N 9 0 R >>"},
          {9, "<< /On 10 0 R /Off 11 0 R >>"}},
         0,
         {{8, "<< /N 9 0 R >>"}}},
        {"check box two levels down, /AS /On",
         fix_button_appearance_states,
         PdfATarget::Pdfa2b,
         page,
         {{5, "<< /Subtype /Widget /Parent 6 0 R /AS /On /AP 8 0 R >>"},
          {6, "<< /Parent 7 0 R >>"},
          {7, "<< /FT /Btn >>"},
          {8, "<< /N 9 0 R >>"},
          {9, stream}},
         1,
         {{8, "<< /N << /On 9 0 R >> >>"}}},
        // The stream is what the box shows now: keyed under any other
        // state, the unchecked box would draw nothing.
        {"check box /AS /Off keeps its look",
         fix_button_appearance_states,
         PdfATarget::Pdfa2b,
         page,
         {{5, "<< /Subtype /Widget /FT /Btn /AS /Off /AP 8 0 R >>"}, {8, "<< /N 9 0 R >>"}, {9, stream}},
         1,
         {{8, "<< /N << /Off 9 0 R >> >>"}, {5, "<< /Subtype /Widget /FT /Btn /AS /Off /AP 8 0 R >>"}}},
        {"button without a state is put in Yes",
         fix_button_appearance_states,
         PdfATarget::Pdfa2b,
         page,
         {{5, "<< /Subtype /Widget /FT /Btn /AP 8 0 R >>"}, {8, "<< /N 9 0 R >>"}, {9, stream}},
         1,
         {{8, "<< /N << /Yes 9 0 R >> >>"}, {5, "<< /Subtype /Widget /FT /Btn /AS /Yes /AP 8 0 R >>"}}},
        {"button with its appearance written in place",
         fix_button_appearance_states,
         PdfATarget::Pdfa2b,
         page,
         {{5, "<< /Subtype /Widget /FT /Btn /AS /Off /AP << /N 9 0 R >> >>"}, {9, stream}},
         1,
         {{5, "<< /Subtype /Widget /FT /Btn /AS /Off /AP << /N << /Off 9 0 R >> >> >>"}}},
        // LibreOffice's checked box: state /Yes, appearance /yes.
        {"a state spelled otherwise than its appearance",
         fix_button_appearance_states,
         PdfATarget::Pdfa2b,
         page,
         {{5, "<< /Subtype /Widget /FT /Btn /AS /Yes /V /Yes /AP 8 0 R >>"},
          {8, "<< /N 9 0 R >>"},
          {9, "<< /yes 10 0 R /Off 11 0 R >>"},
          {10, stream},
          {11, stream}},
         1,
         {{8, "<< /N << /Yes 10 0 R /Off 11 0 R >> >>"},
          {9, "<< /yes 10 0 R /Off 11 0 R >>"},
          {5, "<< /Subtype /Widget /FT /Btn /AS /Yes /V /Yes /AP 8 0 R >>"}}},
        {"two spellings of the state are left",
         fix_button_appearance_states,
         PdfATarget::Pdfa2b,
         page,
         {{5, "<< /Subtype /Widget /FT /Btn /AS /Yes /AP << /N << /yes 10 0 R /YES 11 0 R >> >> >>"},
          {10, stream},
          {11, stream}},
         0,
         {{5, "<< /Subtype /Widget /FT /Btn /AS /Yes /AP << /N << /yes 10 0 R /YES 11 0 R >> >> >>"}}},
        {"a radio button in another button's state is left",
         fix_button_appearance_states,
         PdfATarget::Pdfa2b,
         page,
         {{5, "<< /Subtype /Widget /FT /Btn /AS /M /AP << /N << /L 10 0 R /Off 11 0 R >> >> >>"},
          {10, stream},
          {11, stream}},
         0,
         {{5, "<< /Subtype /Widget /FT /Btn /AS /M /AP << /N << /L 10 0 R /Off 11 0 R >> >> >>"}}},
        // PDF/A asks a state dictionary for a state: the field's value,
        // else the one state, else Off.
        {"a push button's one state becomes its state",
         fix_button_appearance_states,
         PdfATarget::Pdfa1b,
         page,
         {{5, "<< /Subtype /Widget /FT /Btn /Ff 65536 /AP << /N << /Standard 10 0 R >> >> >>"}, {10, stream}},
         1,
         {{5, "<< /Subtype /Widget /FT /Btn /Ff 65536 /AP << /N << /Standard 10 0 R >> >> /AS /Standard >>"}}},
        {"the field's value names the state",
         fix_button_appearance_states,
         PdfATarget::Pdfa1b,
         page,
         {{5, "<< /Subtype /Widget /Parent 6 0 R /AP << /N << /Off 10 0 R /On 11 0 R >> >> >>"},
          {6, "<< /FT /Btn /V /On >>"},
          {10, stream},
          {11, stream}},
         1,
         {{5, "<< /Subtype /Widget /Parent 6 0 R /AP << /N << /Off 10 0 R /On 11 0 R >> >> /AS /On >>"}}},
        {"without a value: Off",
         fix_button_appearance_states,
         PdfATarget::Pdfa1b,
         page,
         {{5, "<< /Subtype /Widget /FT /Btn /AP << /N << /On 11 0 R /Off 10 0 R >> >> >>"}, {10, stream}, {11, stream}},
         1,
         {{5, "<< /Subtype /Widget /FT /Btn /AP << /N << /On 11 0 R /Off 10 0 R >> >> /AS /Off >>"}}},
        {"widget without a field type is no button",
         fix_button_appearance_states,
         PdfATarget::Pdfa2b,
         page,
         {{5, "<< /Subtype /Widget /AP 8 0 R >>"}, {8, "<< /N 9 0 R >>"}, {9, stream}},
         0,
         {{8, "<< /N 9 0 R >>"}}},
        {"a parent cycle ends the walk",
         fix_button_appearance_states,
         PdfATarget::Pdfa2b,
         page,
         {{5, "<< /Subtype /Widget /Parent 6 0 R /AP 8 0 R >>"},
          {6, "<< /Parent 6 0 R >>"},
          {8, "<< /N 9 0 R >>"},
          {9, stream}},
         0,
         {{8, "<< /N 9 0 R >>"}}},
    };
    run_cases(cases);
}

TEST(AnnotationFixups, OpacityAtPartOneOnly) {
    struct Opacity {
        const char* ca;
        PdfATarget level;
        bool removed;
    };
    const Opacity cases[] = {
        {"0.5", PdfATarget::Pdfa1b, true},    {"0.5", PdfATarget::Pdfa2b, false},
        {"0.5", PdfATarget::Pdfa3b, false},   {"1.0", PdfATarget::Pdfa1b, false},
        {"1", PdfATarget::Pdfa1b, false},     {"1.0000001", PdfATarget::Pdfa1b, false},
        {"0.9999", PdfATarget::Pdfa1b, true}, {"0", PdfATarget::Pdfa1b, true},
        {"(0.5)", PdfATarget::Pdfa1b, false},
    };
    for (const Opacity& c : cases) {
        SCOPED_TRACE(std::string(c.ca) + " at " + std::string(pdf_manip::pdfa::target_name(c.level)));
        // One annotation with /Type, one without it, one written in the list.
        auto doc = one_page("/Annots [5 0 R 6 0 R << /Subtype /Square /CA " + std::string(c.ca) + " >>]",
                            {{5, "<< /Type /Annot /Subtype /Square /CA " + std::string(c.ca) + " >>"},
                             {6, "<< /Subtype /Square /CA " + std::string(c.ca) + " >>"}});
        EXPECT_EQ(run_step(doc, remove_annotation_opacity, c.level), c.removed ? 3u : 0u);
        EXPECT_EQ(object_at(doc, 5).if_dict()->has("CA"), !c.removed);
        EXPECT_EQ(object_at(doc, 6).if_dict()->has("CA"), !c.removed);
        const auto& inline_annot = (*object_at(doc, 3).if_dict()->find("Annots")->if_array())[2];
        EXPECT_EQ(inline_annot.if_dict()->has("CA"), !c.removed);
    }
}

TEST(AnnotationFixups, FlagsShowWhatIsLeft) {
    struct Flags {
        const char* annotation;
        const char* want;  // the /F afterwards, "none", or "unlinked"
        std::uint64_t count;
    };
    const Flags cases[] = {
        {"<< /Subtype /Link >>", "4", 1},
        {"<< /Subtype /Link /F 0 >>", "4", 1},
        {"<< /Subtype /Link /F 4 >>", "4", 0},
        {"<< /Subtype /Square /F 261 >>", "4", 1},    // Invisible and ToggleNoView cleared
        {"<< /Subtype /Square /F 12.0 >>", "12", 1},  // a real read as its integer
        {"<< /Subtype /Text /F 4 >>", "28", 1},       // NoZoom and NoRotate, as notes are shown
        {"<< /Subtype /Popup >>", "none", 0},
        {"<< /Subtype /Popup /F 1 >>", "0", 1},
        {"<< /Subtype /Link /F 6 >>", "unlinked", 1},     // Hidden
        {"<< /Subtype /Widget /F 36 >>", "unlinked", 1},  // NoView
    };
    for (const Flags& c : cases) {
        SCOPED_TRACE(c.annotation);
        auto doc = one_page("/Annots [5 0 R]", {{5, c.annotation}});
        std::vector<std::string> warnings;
        EXPECT_EQ(run_step(doc, fix_annotation_flags, PdfATarget::Pdfa1b, &warnings), c.count);
        const std::string want = c.want;
        const auto& annots = *object_at(doc, 3).if_dict()->find("Annots")->if_array();
        if (want == "unlinked") {
            EXPECT_TRUE(annots.empty());
            EXPECT_EQ(warnings, std::vector<std::string>{"1 hidden annotations removed from page 1"});
            continue;
        }
        ASSERT_EQ(annots.size(), 1u);
        EXPECT_TRUE(warnings.empty());
        const Object* flags = object_at(doc, 5).if_dict()->find("F");
        if (want == "none") {
            EXPECT_EQ(flags, nullptr);
        } else {
            ASSERT_NE(flags, nullptr);
            EXPECT_EQ(*flags, parse(want));
        }
    }
}

// Hidden widgets leave their page but stay in the form, where validators
// still judge them: their flags are made valid there, which shows nothing,
// since no page lists them.
TEST(AnnotationFixups, HiddenWidgetsLeaveThePageAndPassInTheForm) {
    auto doc = fixups_objects::pages_with({"/Annots [5 0 R 6 0 R]", "/Annots [7 0 R]"},
                                          {{5, "<< /Type /Annot /Subtype /Widget /FT /Tx /F 2 /T (a) >>"},
                                           {6, "<< /Type /Annot /Subtype /Link /F 4 >>"},
                                           {7, "<< /Type /Annot /Subtype /Widget /FT /Tx /F 34 /T (b) >>"},
                                           {8, "<< /Fields [5 0 R 7 0 R] >>"}},
                                          "/AcroForm 8 0 R");
    std::vector<std::string> warnings;
    EXPECT_EQ(run_step(doc, fix_annotation_flags, PdfATarget::Pdfa2b, &warnings), 4u);
    EXPECT_EQ(warnings, (std::vector<std::string>{"1 hidden annotations removed from page 1",
                                                  "1 hidden annotations removed from page 2"}));
    expect_objects(doc, {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [6 0 R] >>"},
                         {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [] >>"},
                         {5, "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /T (a) >>"},
                         {7, "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /T (b) >>"}});
}

TEST(AnnotationFixups, OnlyTheNormalAppearanceStays) {
    auto doc = one_page("/Annots [5 0 R 6 0 R << /Subtype /Square /AP << /N 9 0 R /R 9 0 R >> >>]",
                        {{5, "<< /Subtype /Widget /FT /Btn /AP 8 0 R >>"},
                         {6, "<< /Subtype /Widget /FT /Btn /AP 8 0 R >>"},
                         {8, "<< /N << /Off 9 0 R >> /D << /Off 9 0 R >> >>"},
                         {9, "<< /Length 0 >>"}});
    EXPECT_EQ(run_step(doc, remove_rollover_appearances), 2u);
    expect_objects(doc, {{8, "<< /N << /Off 9 0 R >> >>"},
                         {3,
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [5 0 R 6 0 R << /Subtype "
                          "/Square /AP << /N 9 0 R >> >>] >>"}});
}

TEST(AnnotationFixups, PageBoxSizes) {
    struct Box {
        const char* page;
        std::uint64_t count;
        const char* want;
    };
    const std::string start = "<< /Type /Page /Parent 2 0 R ";
    const Box cases[] = {
        {"/MediaBox [0 0 612 792]", 0, "/MediaBox [0 0 612 792]"},
        {"/MediaBox [0 0 20000 792]", 1, "/MediaBox [0.0 0.0 14400.0 792.0]"},
        {"/MediaBox [0 0 1 1]", 1, "/MediaBox [0.0 0.0 3.0 3.0]"},
        {"/MediaBox [612 792 0 0]", 0, "/MediaBox [612 792 0 0]"},
        {"/MediaBox [0 0 612 792] /CropBox [10 10 11 500]", 1,
         "/MediaBox [0 0 612 792] /CropBox [10.0 10.0 13.0 500.0]"},
        {"/MediaBox [0 0 1 1] /ArtBox [0 0 20000.5 1]", 1, "/MediaBox [0.0 0.0 3.0 3.0] /ArtBox [0.0 0.0 14400.0 3.0]"},
        {"/MediaBox [0 0 1 1 5]", 0, "/MediaBox [0 0 1 1 5]"},
        {"/MediaBox [0 0 (1) 1]", 0, "/MediaBox [0 0 (1) 1]"},
        {"/MediaBox 9 0 R", 0, "/MediaBox 9 0 R"},
    };
    for (const Box& c : cases) {
        SCOPED_TRACE(c.page);
        folivane_test::PdfBuilder b;
        b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
        b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.set(3, start + c.page + " >>");
        b.set(9, "[0 0 1 1]");
        b.trailer("/Root 1 0 R");
        auto doc = manip_test::load(b.build());
        EXPECT_EQ(run_step(doc, fix_page_box_sizes), c.count);
        expect_objects(doc, {{3, start + c.want + " >>"}, {9, "[0 0 1 1]"}});
    }
    // A box the page inherits is repaired on the page-tree node, not copied
    // to the page.
    folivane_test::PdfBuilder b;
    b.set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.set(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 20000 792] >>");
    b.set(3, "<< /Type /Page /Parent 2 0 R >>");
    b.trailer("/Root 1 0 R");
    auto doc = manip_test::load(b.build());
    EXPECT_EQ(run_step(doc, fix_page_box_sizes), 1u);
    expect_objects(doc, {{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0.0 0.0 14400.0 792.0] >>"},
                         {3, "<< /Type /Page /Parent 2 0 R >>"}});
}

TEST(AnnotationFixups, EmptyAppearancesWhereNoneIs) {
    // Listed on two pages, given one appearance.
    auto doc = fixups_objects::pages_with(
        {"/Annots [5 0 R 6 0 R 7 0 R 8 0 R << /Subtype /Square /Rect [0 0 10 20] >>]", "/Annots [5 0 R]"},
        {{5, "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [100 100 200 150] >>"},
         {6, "<< /Subtype /Circle /Rect [10 10 5 5] >>"},  // no /Type, corners swapped
         {7, "<< /Type /Annot /Subtype /Link /Rect [0 0 1 1] >>"},
         {8, "<< /Type /Annot /Subtype /Square /AP << /N 10 0 R >> >>"},
         {10, "<< /Length 0 >>"},
         {11, "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [0 0 5 5] >>"},
         {12, "<< /Fields [11 0 R] >>"}},
        "/AcroForm 12 0 R");
    const std::uint32_t first_new = doc.objects.rbegin()->first.number + 1;
    EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 4u);
    const auto normal_of = [&](const Object& annotation) -> const Object& {
        return *annotation.if_dict()->find("AP")->if_dict()->find("N");
    };
    const auto bbox_of = [&](const Object& reference) {
        return fixups_objects::object_at(doc, reference.if_reference()->number).if_stream()->dict.find("BBox");
    };
    const Object& widget_normal = normal_of(object_at(doc, 5));
    ASSERT_TRUE(widget_normal.is_reference());
    EXPECT_EQ(widget_normal.if_reference()->number, first_new);
    EXPECT_EQ(*bbox_of(widget_normal), parse("[0 0 100.0 50.0]"));
    const Stream& form = *object_at(doc, first_new).if_stream();
    EXPECT_EQ(
        form.dict,
        *parse("<< /Type /XObject /Subtype /Form /BBox [0 0 100.0 50.0] /Resources << >> /Length 0 >>").if_dict());
    EXPECT_TRUE(form.content.empty());
    EXPECT_EQ(*bbox_of(normal_of(object_at(doc, 6))), parse("[0 0 -5.0 -5.0]"));
    const auto& annots = *object_at(doc, 3).if_dict()->find("Annots")->if_array();
    EXPECT_EQ(*bbox_of(normal_of(annots[4])), parse("[0 0 10.0 20.0]"));
    EXPECT_FALSE(object_at(doc, 7).if_dict()->has("AP"));
    EXPECT_EQ(*object_at(doc, 8).if_dict()->find("AP"), parse("<< /N 10 0 R >>"));
    // Nothing is drawn for a plain field or a square; a note keeps an icon.
    EXPECT_TRUE(form.content.empty());
    EXPECT_TRUE(object_at(doc, normal_of(object_at(doc, 6)).if_reference()->number).if_stream()->content.empty());
    // The form's button, on no page, is keyed by its state.
    const Object& button = object_at(doc, 11);
    EXPECT_TRUE(button.if_dict()->find("AP")->if_dict()->find("N")->if_dict()->has("Off"));
    EXPECT_EQ(*button.if_dict()->find("AS"), parse("/Off"));
}

}  // namespace fixups_annotations_test

namespace fixups_annotations_test {

// What viewers draw for an annotation without appearance, where no font is
// needed, is drawn into the new one: a widget's background and border, a
// note's icon of the size viewers give it.
TEST(AnnotationFixups, NewAppearancesDrawWhatViewersDrew) {
    auto doc =
        one_page("/Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R]",
                 {{5,
                   "<< /Subtype /Widget /FT /Tx /Rect [0 0 100 20] /MK << /BC [1 0 0] /BG [0.75] >> /BS << "
                   "/W 2 >> >>"},
                  {6, "<< /Subtype /Text /Rect [0 0 100 100] /C [0 0 1] >>"},
                  {7, "<< /Subtype /Widget /FT /Tx /Rect [0 0 100 20] /MK << /BC [] >> >>"},
                  {8, "<< /Subtype /Square /Rect [10 10 110 60] /C [0 0 1] /IC [1 1 0] /BS << /W 2 >> >>"},
                  {9, "<< /Subtype /Line /Rect [10 10 110 20] /L [10 15 110 15] /C [1 0 0] >>"},
                  {10, "<< /Subtype /Highlight /Rect [0 0 10 10] /C [1 1 0] /QuadPoints [0 10 10 10 0 0 10 0] >>"}});
    EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 6u);
    const auto content = [&](std::uint32_t number) {
        const Object& n = *object_at(doc, number).if_dict()->find("AP")->if_dict()->find("N");
        const auto& bytes = object_at(doc, n.if_reference()->number).if_stream()->content;
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(content(5), "q\n0.75 g\n0 0 100 20 re f\n1 0 0 RG\n2 w\n1 1 98 18 re S\nQ\n");
    // A note without /Name shows the Note icon, 20 units square at the
    // top left.
    EXPECT_TRUE(content(6).starts_with("q\n1 0 0 1 0 80 cm\n0 0 1 rg\n0.25 G\n0.5 w\n0.5 3 m\n")) << content(6);
    EXPECT_NE(content(6).find("12 17 m\n12 14 l\n15 14 l\nS\n"), std::string::npos) << content(6);
    EXPECT_EQ(content(7), "");
    EXPECT_EQ(content(8), "q\n1 1 0 rg\n0 0 1 RG\n2 w\n1 1 98 48 re\nB\nQ\n");
    EXPECT_EQ(content(9), "q\n1 0 0 RG\n1 w\n0 5 m\n100 5 l\nS\nQ\n");
    // A highlight multiplies its colour with the text it marks.
    EXPECT_EQ(content(10), "q\n/GSHighlight gs\n1 1 0 rg\n0 10 m\n10 10 l\n10 0 l\n0 0 l\nh\nf\nQ\n");
    const Object& highlight = *object_at(doc, 10).if_dict()->find("AP")->if_dict()->find("N");
    EXPECT_EQ(*object_at(doc, highlight.if_reference()->number).if_stream()->dict.find("Resources"),
              parse("<< /ExtGState << /GSHighlight << /Type /ExtGState /BM /Multiply >> >> >>"));
}

// PDF/A-1 has no blend modes: there a drawn highlight would hide what it
// marks, and it stays empty; a highlight without a colour has nothing to
// draw at any level.
TEST(AnnotationFixups, HighlightsAreDrawnWhereTheLevelBlends) {
    const std::string highlight =
        "<< /Subtype /Highlight /Rect [10 10 60 30] /C [1 1 0] /QuadPoints [10 30 60 30 10 10 60 10] >>";
    const struct {
        const char* what;
        PdfATarget level;
        std::string annotation;
        bool drawn;
    } cases[] = {
        {"2b", PdfATarget::Pdfa2b, highlight, true},
        {"3b", PdfATarget::Pdfa3b, highlight, true},
        {"1b", PdfATarget::Pdfa1b, highlight, false},
        {"no colour", PdfATarget::Pdfa2b,
         "<< /Subtype /Highlight /Rect [10 10 60 30] /QuadPoints [10 30 60 30 10 10 60 10] >>", false},
        // A producer's point for /Rect: the marks are drawn from the
        // quadrilaterals, so the rectangle grows to hold them.
        {"a point for a rectangle", PdfATarget::Pdfa2b,
         "<< /Subtype /Highlight /Rect [10 10 10 10] /C [1 1 0] /QuadPoints [10 30 60 30 10 10 60 10] >>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page("/Annots [5 0 R]", {{5, c.annotation}});
        EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances, c.level), 1u);
        const Object& n = *object_at(doc, 5).if_dict()->find("AP")->if_dict()->find("N");
        const Stream& form = *object_at(doc, n.if_reference()->number).if_stream();
        const std::string content(form.content.begin(), form.content.end());
        EXPECT_EQ(*object_at(doc, 5).if_dict()->find("Rect"), std::string(c.what) == "a point for a rectangle"
                                                                  ? parse("[10.0 10.0 60.0 30.0]")
                                                                  : parse("[10 10 60 30]"));
        if (c.drawn) {
            // In the appearance's own space, its origin at the rectangle's corner.
            EXPECT_EQ(content, "q\n/GSHighlight gs\n1 1 0 rg\n0 20 m\n50 20 l\n50 0 l\n0 0 l\nh\nf\nQ\n");
        } else {
            EXPECT_EQ(content, "");
            EXPECT_EQ(*form.dict.find("Resources"), parse("<< >>"));
        }
    }
}

}  // namespace fixups_annotations_test

namespace fixups_annotations_test {

// A free text without appearance is drawn in an embedded Helvetica: its box
// filled with /C and framed in the text's colour, the text in the default
// appearance's size and colour, broken between words where a line would
// pass the box, the codes shown mapped to their characters.
TEST(AnnotationFixups, FreeTextIsWrittenInAnEmbeddedFont) {
    auto doc = one_page(
        "/Annots [5 0 R 6 0 R 7 0 R]",
        {{5,
          "<< /Subtype /FreeText /Rect [0 0 100 40] /Contents (Hello \\(world\\)) /DA (/Helv 10 Tf 0 0 1 "
          "rg) /C [1 1 0] /BS << /W 1 >> >>"},
         {6,
          "<< /Subtype /FreeText /Rect [0 0 60 100] /Contents <FEFF0041002000E90020006C006F006E0067006500720020"
          "0077006F00720064> /DA (/Any 0 Tf) /BS << /W 0 >> >>"},
         {7, "<< /Subtype /FreeText /Rect [0 0 60 100] /Contents ( ) >>"}});
    std::vector<std::string> warnings;
    EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances, PdfATarget::Pdfa2b, &warnings), 3u);
    EXPECT_TRUE(warnings.empty());
    const auto form_of = [&](std::uint32_t number) -> const Stream& {
        const Object& n = *object_at(doc, number).if_dict()->find("AP")->if_dict()->find("N");
        return *object_at(doc, n.if_reference()->number).if_stream();
    };
    const auto content = [&](std::uint32_t number) {
        const auto& bytes = form_of(number).content;
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(content(5),
              "q\n1 1 0 rg\n0 0 100 40 re f\nQ\nq\n0 0 1 RG\n1 w\n0.5 0.5 99 39 re S\nQ\nq\nBT\n/FHelv 10 Tf\n0 0 1 "
              "rg\n1 0 0 1 2 28 Tm\n(Hello \\(world\\)) Tj\nET\nQ\n");
    // 60 units of room at size 12 (no border, so no margin, as viewers
    // draw it): "A \xe9 longer" is 54.7 wide and fits, " word" does not; the
    // e acute is code 233.
    EXPECT_EQ(content(6),
              "q\nBT\n/FHelv 12 Tf\n0 g\n1 0 0 1 0 88 Tm\n(A \xe9 longer) Tj\n1 0 0 1 0 73.6 Tm\n(word) Tj\nET\nQ\n");
    EXPECT_EQ(content(7), "");
    const Object& font = *form_of(5).dict.find("Resources")->if_dict()->find("Font")->if_dict()->find("FHelv");
    EXPECT_EQ(font, *form_of(6).dict.find("Resources")->if_dict()->find("Font")->if_dict()->find("FHelv"));
    const auto& dict = *object_at(doc, font.if_reference()->number).if_dict();
    EXPECT_EQ(*dict.find("Encoding"), parse("/WinAnsiEncoding"));
    const auto& descriptor = *object_at(doc, dict.find("FontDescriptor")->if_reference()->number).if_dict();
    EXPECT_TRUE(descriptor.has("FontFile3") || descriptor.has("FontFile") || descriptor.has("FontFile2"));
    const Object* map = dict.find("ToUnicode");
    ASSERT_TRUE(map != nullptr && map->is_reference());
    Stream unicode = *object_at(doc, map->if_reference()->number).if_stream();
    ASSERT_TRUE(unicode.decompress());
    const std::string cmap(unicode.content.begin(), unicode.content.end());
    EXPECT_NE(cmap.find("<E9> <00E9>"), std::string::npos) << cmap;
    EXPECT_NE(cmap.find("<28> <0028>"), std::string::npos) << cmap;
}

// A push button shows its caption, centred in its default appearance's
// size and colour; a check box's /MK /CA is its check mark's character,
// which needs a symbol font, and is not drawn as text.
TEST(AnnotationFixups, PushButtonsShowTheirCaption) {
    auto doc =
        one_page("/Annots [5 0 R 6 0 R]",
                 {{5,
                   "<< /Subtype /Widget /Parent 7 0 R /Rect [0 0 40 20] /MK << /CA (Reset) /BG [0.75] >> /DA (/Helv 10 "
                   "Tf 1 0 0 rg) >>"},
                  {6, "<< /Subtype /Widget /FT /Btn /Rect [0 0 20 20] /MK << /CA (4) >> /DA (/ZaDb 0 Tf 0 g) >>"},
                  {7, "<< /FT /Btn /Ff 65536 /T (reset) >>"}});
    EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 2u);
    const auto form_of = [&](std::uint32_t number) -> const Stream& {
        const Object& n = *object_at(doc, number).if_dict()->find("AP")->if_dict()->find("N")->if_dict()->find("Off");
        return *object_at(doc, n.if_reference()->number).if_stream();
    };
    const Stream& button = form_of(5);
    // "Reset" is 26.12 wide at size 10: it starts at 6.94 and sits on 6.5.
    EXPECT_EQ(std::string(button.content.begin(), button.content.end()),
              "q\n0.75 g\n0 0 40 20 re f\nQ\nq\nBT\n/FHelv 10 Tf\n1 0 0 rg\n1 0 0 1 6.94 6.5 Tm\n(Reset) Tj\nET\nQ\n");
    EXPECT_TRUE(button.dict.find("Resources")->if_dict()->find("Font")->if_dict()->has("FHelv"));
    EXPECT_TRUE(form_of(6).content.empty());
}

// Check boxes and radio buttons without an appearance get an on and an off
// state: the off state what viewers draw around the mark, the on state that
// and the /MK /CA character in ZapfDingbats ("4", a check mark, for a check
// box; "l", a dot, for a radio button). The on state is named by /AS, else
// by a check box's value, else "Yes"; /AS follows the field's value.
TEST(AnnotationFixups, CheckBoxesAndRadioButtonsGetBothStates) {
    const struct {
        const char* what;
        std::string widget;
        std::string field;  // object 7, the widget's parent when it names one
        std::string on;
        std::string state;
        std::string on_content;
        std::string off_content;
    } cases[] = {
        {"checked by its value", "/FT /Btn /V /Yes /DA (/ZaDb 0 Tf 0 g)", "<< >>", "Yes", "Yes",
         "q\nBT\n/FZapfDingbats 16 Tf\n0 g\n1 0 0 1 3.232 4.4 Tm\n(4) Tj\nET\nQ\n", ""},
        {"its own on name", "/FT /Btn /V /Ja /DA (/ZaDb 0 Tf 0 g)", "<< >>", "Ja", "Ja",
         "q\nBT\n/FZapfDingbats 16 Tf\n0 g\n1 0 0 1 3.232 4.4 Tm\n(4) Tj\nET\nQ\n", ""},
        {"a state the value contradicts", "/FT /Btn /V /Off /AS /Yes /DA (/ZaDb 0 Tf 0 g)", "<< >>", "Yes", "Off",
         "q\nBT\n/FZapfDingbats 16 Tf\n0 g\n1 0 0 1 3.232 4.4 Tm\n(4) Tj\nET\nQ\n", ""},
        {"no value, no state", "/FT /Btn", "<< >>", "Yes", "Off",
         "q\nBT\n/FZapfDingbats 16 Tf\n0 g\n1 0 0 1 3.232 4.4 Tm\n(4) Tj\nET\nQ\n", ""},
        // A cross (ZapfDingbats "8", 677 wide) at the size and colour /DA gives,
        // on the background /MK asks for, which the off state shows too.
        {"its caption, size, colour and background",
         "/FT /Btn /V /Yes /AS /Yes /DA (/ZaDb 10 Tf 1 0 0 rg) /MK << /CA (8) /BG [1 1 0] >>", "<< >>", "Yes", "Yes",
         "q\n1 1 0 rg\n0 0 20 20 re f\nQ\nq\nBT\n/FZapfDingbats 10 Tf\n1 0 0 rg\n1 0 0 1 6.615 6.5 Tm\n(8) "
         "Tj\nET\nQ\n",
         "q\n1 1 0 rg\n0 0 20 20 re f\nQ\n"},
        // A dot ("l", 791 wide) for the chosen button of a radio group.
        {"the chosen radio button", "/Parent 7 0 R /AS /Two", "<< /FT /Btn /Ff 49152 /V /Two /DA (/ZaDb 0 Tf 0 g) >>",
         "Two", "Two", "q\nBT\n/FZapfDingbats 16 Tf\n0 g\n1 0 0 1 3.672 4.4 Tm\n(l) Tj\nET\nQ\n", ""},
        {"a radio button not chosen", "/Parent 7 0 R /AS /Off", "<< /FT /Btn /Ff 49152 /V /Two /DA (/ZaDb 0 Tf 0 g) >>",
         "Yes", "Off", "q\nBT\n/FZapfDingbats 16 Tf\n0 g\n1 0 0 1 3.672 4.4 Tm\n(l) Tj\nET\nQ\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page("/Annots [5 0 R]",
                            {{5, "<< /Subtype /Widget /Rect [0 0 20 20] " + c.widget + " >>"},
                             {7, c.field},
                             {10, "<< /Fields [5 0 R] >>"}},
                            "/AcroForm 10 0 R");
        EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 1u);
        const auto& widget = *object_at(doc, 5).if_dict();
        const auto& normal = *widget.find("AP")->if_dict()->find("N")->if_dict();
        ASSERT_EQ(normal.size(), 2u);
        ASSERT_TRUE(normal.has(c.on));
        ASSERT_TRUE(normal.has("Off"));
        EXPECT_EQ(*widget.find("AS"), Object::name(c.state));
        const auto content_of = [&](std::string_view state) {
            const Stream& form = *object_at(doc, normal.find(state)->if_reference()->number).if_stream();
            return std::string(form.content.begin(), form.content.end());
        };
        EXPECT_EQ(content_of(c.on), c.on_content);
        EXPECT_EQ(content_of("Off"), c.off_content);
    }
    // A push button keeps its one state.
    auto doc = one_page("/Annots [5 0 R]", {{5, "<< /Subtype /Widget /FT /Btn /Ff 65536 /Rect [0 0 20 20] >>"}});
    EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 1u);
    EXPECT_EQ(object_at(doc, 5).if_dict()->find("AP")->if_dict()->find("N")->if_dict()->size(), 1u);
}

// A radio button is drawn round, as viewers draw it: its background the
// circle inscribed in its box, its border that circle less half the
// border's width (dashed, or with a bevelled ring inside), the dot centred
// in it; a check box keeps its square frame.
TEST(AnnotationFixups, RadioButtonsAreRound) {
    // A circle of radius r about (10, 10) starts at (10 + r, 10) and is
    // drawn in four quarter turns.
    const auto circle = [](const std::string& path) { return path + "h\n"; };
    const std::string r10 =
        "20 10 m\n20 15.523 15.523 20 10 20 c\n4.477 20 0 15.523 0 10 c\n0 4.477 4.477 0 10 0 c\n15.523 0 20 "
        "4.477 20 10 c\n";
    const std::string r9_5 =
        "19.5 10 m\n19.5 15.247 15.247 19.5 10 19.5 c\n4.753 19.5 0.5 15.247 0.5 10 c\n0.5 4.753 4.753 0.5 10 0.5 "
        "c\n15.247 0.5 19.5 4.753 19.5 10 c\n";
    const std::string r9 =
        "19 10 m\n19 14.971 14.971 19 10 19 c\n5.029 19 1 14.971 1 10 c\n1 5.029 5.029 1 10 1 c\n14.971 1 19 "
        "5.029 19 10 c\n";
    const std::string dot = "q\nBT\n/FZapfDingbats 16 Tf\n0 g\n1 0 0 1 3.672 4.4 Tm\n(l) Tj\nET\nQ\n";
    const struct {
        const char* what;
        std::string mk_bs;
        std::string flags;
        std::string off_content;
    } cases[] = {
        {"background and border", "/MK << /BG [1 1 0] /BC [0 0 1] >>", "49152",
         "q\n1 1 0 rg\n" + circle(r10) + "f\n0 0 1 RG\n1 w\n" + circle(r9_5) + "S\nQ\n"},
        {"a dashed border of width 2", "/MK << /BC [0] >> /BS << /W 2 /S /D >>", "49152",
         "q\n0 G\n2 w\n[3] 0 d\n" + circle(r9) + "S\nQ\n"},
        // The ring inside a bevelled border of width 1: white at the top
        // left, half the background at the bottom right.
        {"a bevelled border", "/MK << /BG [1] /BC [0] >> /BS << /S /B >>", "49152",
         "q\n1 g\n" + circle(r10) + "f\n0 G\n1 w\n" + circle(r9_5) +
             "S\n1 G\n16.01 16.01 m\n12.691 19.33 7.309 19.33 3.99 16.01 c\n0.67 12.691 0.67 7.309 3.99 3.99 "
             "c\nS\n0.5 G\n3.99 3.99 m\n7.309 0.67 12.691 0.67 16.01 3.99 c\n19.33 7.309 19.33 12.691 16.01 16.01 "
             "c\nS\nQ\n"},
        {"no border colour, no background", "", "49152", ""},
        {"a check box", "/MK << /BG [1 1 0] >>", "0", "q\n1 1 0 rg\n0 0 20 20 re f\nQ\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page("/Annots [5 0 R]",
                            {{5, "<< /Subtype /Widget /Parent 7 0 R /AS /One /Rect [0 0 20 20] " + c.mk_bs + " >>"},
                             {7, "<< /FT /Btn /Ff " + c.flags + " /V /One /DA (/ZaDb 0 Tf 0 g) >>"},
                             {10, "<< /Fields [7 0 R] >>"}},
                            "/AcroForm 10 0 R");
        EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 1u);
        const auto& normal = *object_at(doc, 5).if_dict()->find("AP")->if_dict()->find("N")->if_dict();
        const auto content_of = [&](std::string_view state) {
            const Stream& form = *object_at(doc, normal.find(state)->if_reference()->number).if_stream();
            return std::string(form.content.begin(), form.content.end());
        };
        const std::string off = content_of("Off");
        EXPECT_EQ(off, c.off_content);
        // The on state is the off state with the mark, centred.
        const std::string mark = c.flags == "0" ? "(4) Tj" : "(l) Tj";
        EXPECT_EQ(content_of("One").substr(0, off.size()), off);
        EXPECT_NE(content_of("One").find(mark), std::string::npos);
        if (c.flags != "0") {
            EXPECT_EQ(content_of("One").substr(off.size()), dot);
        }
    }
}

// A line with /Cap true shows its /Contents along the line: above it with
// /CP /Top (the rectangle grown to hold the text), in it otherwise, the
// line then leaving a gap; a vertical line's caption runs down the line.
TEST(AnnotationFixups, LineCaptionsAreWritten) {
    auto doc = one_page(
        "/Annots [5 0 R 6 0 R 7 0 R]",
        {{5, "<< /Subtype /Line /Rect [0 0 100 2] /L [0 1 100 1] /C [1 0 0] /Cap true /CP /Top /Contents (Hi) >>"},
         {6, "<< /Subtype /Line /Rect [0 0 2 100] /L [1 100 1 0] /C [1 0 0] /Cap true /Contents (Hi) >>"},
         {7, "<< /Subtype /Line /Rect [0 0 100 2] /L [0 1 100 1] /C [1 0 0] /Contents (Hi) >>"}});
    EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 3u);
    const auto content = [&](std::uint32_t number) {
        const Object& n = *object_at(doc, number).if_dict()->find("AP")->if_dict()->find("N");
        const auto& bytes = object_at(doc, n.if_reference()->number).if_stream()->content;
        return std::string(bytes.begin(), bytes.end());
    };
    // "Hi" at size 9 is 9 wide (H 722, i 222): centred on x 50, 3.25 above
    // the line's middle.
    EXPECT_EQ(
        content(5),
        "q\n1 0 0 RG\n1 w\n0 1 m\n100 1 l\nS\nQ\nq\nBT\n/FHelv 9 Tf\n0 g\n1 0 0 1 45.752 4.25 Tm\n(Hi) Tj\nET\nQ\n");
    EXPECT_EQ(*object_at(doc, 5).if_dict()->find("Rect"), parse("[0.0 0.0 100.0 13.25]"));
    // Down the line from y 100 to 0, the text in a gap of its width and 4;
    // the rectangle grew 4.4 to the left to hold the text beside the line.
    const std::string down = content(6);
    EXPECT_NE(down.find("5.4 100 m\n5.4 56.248 l\n5.4 43.752 m\n5.4 0 l\nS\n"), std::string::npos) << down;
    EXPECT_NE(down.find("0 -1 1 0 "), std::string::npos) << down;
    EXPECT_NE(down.find("(Hi) Tj"), std::string::npos) << down;
    // Without /Cap the contents are no caption.
    EXPECT_EQ(content(7).find("Tj"), std::string::npos);
}

// Line endings (/LE) are drawn at both ends of a line, 3 times the width
// plus 4 long; a dashed border (/BS /S /D) keeps its dashes.
TEST(AnnotationFixups, LineEndingsAndDashes) {
    auto doc =
        one_page("/Annots [5 0 R 6 0 R]",
                 {{5, "<< /Subtype /Line /Rect [0 -10 100 10] /L [0 0 100 0] /C [0 1 0] /LE [/Butt /OpenArrow] >>"},
                  {6, "<< /Subtype /Square /Rect [0 0 20 20] /C [0 0 1] /BS << /S /D /D [2 1] >> >>"}});
    EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 2u);
    const auto content = [&](std::uint32_t number) {
        const Object& n = *object_at(doc, number).if_dict()->find("AP")->if_dict()->find("N");
        const auto& bytes = object_at(doc, n.if_reference()->number).if_stream()->content;
        return std::string(bytes.begin(), bytes.end());
    };
    EXPECT_EQ(content(5),
              "q\n0 1 0 RG\n1 w\n0 10 m\n100 10 l\nS\n0 6.5 m\n0 13.5 l\nS\n93 13.5 m\n100 10 l\n93 6.5 l\nS\nQ\n");
    EXPECT_EQ(content(6), "q\n0 0 1 RG\n1 w\n[2 1] 0 d\n0.5 0.5 19 19 re\nS\nQ\n");
}

// A box taller than any number of lines and narrower than any word: one
// line per word, laid out in time.
TEST(AnnotationFixups, FreeTextInAnEndlessNarrowBox) {
    std::string words;
    for (int i = 0; i < 3000; ++i) words += "ab ";
    auto doc = one_page("/Annots [5 0 R]",
                        {{5, "<< /Subtype /FreeText /Rect [0 0 5 100000000000000000000000000000.0] /Contents (" +
                                 words + ") /DA (/Helv 10 Tf) >>"}});
    EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 1u);
    const Object& n = *object_at(doc, 5).if_dict()->find("AP")->if_dict()->find("N");
    const auto& bytes = object_at(doc, n.if_reference()->number).if_stream()->content;
    const std::string content(bytes.begin(), bytes.end());
    std::size_t lines = 0;
    for (std::size_t at = content.find(" Tm\n"); at != std::string::npos; at = content.find(" Tm\n", at + 1)) ++lines;
    EXPECT_EQ(lines, 3001u);  // the last, empty word after the final space included
}

// Lines, polylines and text marks drawn from points outside their /Rect
// (a producer's point) get a /Rect that holds them, strokes' half width
// included, so that the appearance shows what viewers drew.
TEST(AnnotationFixups, RectanglesGrowToWhatIsDrawn) {
    const struct {
        const char* what;
        std::string annotation;
        std::string rect;
    } cases[] = {
        // A rectangle of no size marks no place: the points alone count.
        {"line", "<< /Subtype /Line /Rect [5 5 5 5] /L [10 20 110 20] /C [0 1 0] /BS << /W 2 >> >>",
         "[9.0 19.0 111.0 21.0]"},
        {"polyline", "<< /Subtype /PolyLine /Rect [0 0 1 1] /Vertices [10 10 50 60] /C [0 1 0] >>",
         "[0.0 0.0 50.5 60.5]"},
        // Held by the rectangle, though a stroke's half width is not: left.
        {"a line on its rectangle's edge", "<< /Subtype /Line /Rect [10 10 110 20] /L [10 15 110 15] /C [1 0 0] >>",
         "[10 10 110 20]"},
        {"underline", "<< /Subtype /Underline /Rect [0 0 1 1] /QuadPoints [0 20 30 20 0 10 30 10] /C [0 0 1] >>",
         "[0.0 0.0 30.0 20.0]"},
        {"a line inside its rectangle", "<< /Subtype /Line /Rect [0 0 120 40] /L [10 20 110 20] /C [0 1 0] >>",
         "[0 0 120 40]"},
        {"a square is drawn from its rectangle", "<< /Subtype /Square /Rect [0 0 1 1] /C [0 1 0] >>", "[0 0 1 1]"},
    };
    // A squiggle runs along the bottom of its quadrilateral, up and down
    // by 2 every 4 units, its last point at the end.
    auto doc =
        one_page("/Annots [5 0 R]",
                 {{5, "<< /Subtype /Squiggly /Rect [0 0 10 20] /QuadPoints [0 20 10 20 0 0 10 0] /C [0 0 1] >>"}});
    EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 1u);
    const Object& n = *object_at(doc, 5).if_dict()->find("AP")->if_dict()->find("N");
    const auto& bytes = object_at(doc, n.if_reference()->number).if_stream()->content;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "q\n0 0 1 RG\n1 w\n0 4 m\n4 2 l\n8 4 l\n10 2 l\nS\nQ\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page("/Annots [5 0 R]", {{5, c.annotation}});
        EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 1u);
        EXPECT_EQ(*object_at(doc, 5).if_dict()->find("Rect"), parse(c.rect));
    }
}

}  // namespace fixups_annotations_test

namespace fixups_annotations_test {

// A line written with a rectangle of no size (as pdfcomment writes them)
// gets the rectangle of its points alone and is drawn; a free text is
// drawn too; what is still not drawn (an image stamp without its image),
// shown, is announced; a hidden one is not.
TEST(AnnotationFixups, EmptyRectanglesTakeTheirPoints) {
    auto doc = one_page("/Annots [5 0 R 6 0 R 7 0 R 8 0 R]",
                        {{5, "<< /Subtype /Line /Rect [50 50 50 50] /L [10 15 110 15] /C [1 0 0] /BS << /W 2 >> >>"},
                         {6, "<< /Subtype /FreeText /Rect [0 0 100 20] /DA (/Helv 12 Tf 0 g) /Contents (A note) >>"},
                         {7, "<< /Subtype /Stamp /Rect [0 0 100 20] /F 2 /Name /Image >>"},
                         {8, "<< /Subtype /Stamp /Rect [0 0 100 20] /Name /Image >>"}});
    const auto run = fixups_test::run_step(doc, fix_missing_annotation_appearances);
    EXPECT_EQ(run.count, 4u);
    EXPECT_EQ(*object_at(doc, 5).if_dict()->find("Rect"), parse("[9.0 14.0 111.0 16.0]"));
    const Object& n = *object_at(doc, 5).if_dict()->find("AP")->if_dict()->find("N");
    const auto& bytes = object_at(doc, n.if_reference()->number).if_stream()->content;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "q\n1 0 0 RG\n2 w\n1 1 m\n101 1 l\nS\nQ\n");
    const Object& text = *object_at(doc, 6).if_dict()->find("AP")->if_dict()->find("N");
    EXPECT_FALSE(object_at(doc, text.if_reference()->number).if_stream()->content.empty());
    EXPECT_EQ(run.warnings, std::vector<std::string>{"1 annotation without an appearance was given an empty one: "
                                                     "what viewers drew for it from its entries was removed"});
}

}  // namespace fixups_annotations_test

namespace fixups_annotations_test {

struct Drawn {
    std::string content;
    Object resources;
};

// The normal appearance the step gave an annotation: its content and
// resources (a button's under its state).
// A fixture the step could not give an appearance to fails the case
// instead of ending the test program.
Drawn drawn_for(const folivane_objkit::document::Document& doc, const Object& annotation) {
    const auto* dict = annotation.if_dict();
    const Object* ap = dict ? dict->find("AP") : nullptr;
    const Object* n = ap && ap->if_dict() ? ap->if_dict()->find("N") : nullptr;
    if (n != nullptr && n->if_dict() != nullptr && !n->if_dict()->empty()) n = &n->if_dict()->begin()->value;
    const auto* ref = n ? n->if_reference() : nullptr;
    const Stream* form = ref ? object_at(doc, ref->number).if_stream() : nullptr;
    if (form == nullptr) {
        ADD_FAILURE() << "the annotation has no normal appearance stream";
        return {};
    }
    const Object* resources = form->dict.find("Resources");
    return {std::string(form->content.begin(), form->content.end()), resources ? *resources : Object{}};
}

// A text field without appearance shows its value as viewers drew it: on
// one line centred in the height and aligned by /Q, on lines from the top
// (multiline), a character a cell between the cells' lines (comb), as
// asterisks (password); a combo box its choice the same way; /V, /DA and
// /Ff taken from the field above or the form where the widget has none;
// an empty value draws nothing.
TEST(AnnotationFixups, TextFieldsShowTheirValue) {
    const struct {
        const char* what;
        std::string widget;
        std::string content;
    } cases[] = {
        {"one line", "/FT /Tx /V (Hi) /DA (/Helv 10 Tf 0 0 1 rg)",
         "/Tx BMC\nq\n0 0 100 20 re W n\nBT\n/FHelv 10 Tf\n0 0 1 rg\n1 0 0 1 2 6.5 Tm\n(Hi) Tj\nET\nQ\nEMC\n"},
        // "Hi" is 9.45 wide at size 10 (H 722, i 222).
        {"right aligned", "/FT /Tx /V (Hi) /Q 2 /DA (/Helv 10 Tf 0 g)",
         "/Tx BMC\nq\n0 0 100 20 re W n\nBT\n/FHelv 10 Tf\n0 g\n1 0 0 1 88.56 6.5 Tm\n(Hi) Tj\nET\nQ\nEMC\n"},
        {"inherited from the field and the form", "/Parent 9 0 R",
         "/Tx BMC\nq\n0 0 100 20 re W n\nBT\n/FHelv 19 Tf\n0 g\n1 0 0 1 2 3.35 Tm\n(Hi) Tj\nET\nQ\nEMC\n"},
        // Size 0 fits both lines in the 14 between the margins of 3.
        {"multiline", "/FT /Tx /Ff 4096 /V (One\\rTwo) /DA (/Helv 0 Tf 0 g)",
         "/Tx BMC\nq\n0 0 100 20 re W n\nBT\n/FHelv 7 Tf\n0 g\n1 0 0 1 2 10 Tm\n(One) Tj\n1 0 0 1 2 3 Tm\n(Two) "
         "Tj\nET\nQ\nEMC\n"},
        {"password", "/FT /Tx /Ff 8192 /V (abc) /DA (/Helv 10 Tf 0 g)",
         "/Tx BMC\nq\n0 0 100 20 re W n\nBT\n/FHelv 10 Tf\n0 g\n1 0 0 1 2 6.5 Tm\n(***) Tj\nET\nQ\nEMC\n"},
        // Four cells of 25 with their lines in the border's colour; the
        // value's space for the border kept, 1 wide.
        {"comb", "/FT /Tx /Ff 16777216 /MaxLen 4 /V (AB) /DA (/Helv 10 Tf 0 g) /MK << /BC [1 0 0] >>",
         "q\n1 0 0 RG\n1 w\n0.5 0.5 99 19 re S\nQ\nq\n1 0 0 RG\n1 w\n25 0 m 25 20 l S\n50 0 m 50 20 l S\n75 0 m 75 "
         "20 l S\nQ\n/Tx BMC\nq\n1 1 98 18 re W n\nBT\n/FHelv 10 Tf\n0 g\n1 0 0 1 9.165 6.5 Tm\n(A) Tj\n1 0 0 1 "
         "34.165 6.5 Tm\n(B) Tj\nET\nQ\nEMC\n"},
        // A letter with a combining mark is the letter WinAnsi has for
        // them (é, 556 wide), in a comb field one cell.
        {"a letter and its mark composed", "/FT /Tx /V <FEFF0043006100660065 0301> /DA (/Helv 10 Tf 0 g)",
         "/Tx BMC\nq\n0 0 100 20 re W n\nBT\n/FHelv 10 Tf\n0 g\n1 0 0 1 2 6.5 Tm\n(Caf\xE9) Tj\nET\nQ\nEMC\n"},
        {"a letter and its mark in one comb cell",
         "/FT /Tx /Ff 16777216 /MaxLen 4 /V <FEFF006503010041> /DA (/Helv 10 Tf 0 g)",
         "/Tx BMC\nq\n0 0 100 20 re W n\nBT\n/FHelv 10 Tf\n0 g\n1 0 0 1 9.72 6.5 Tm\n(\xE9) Tj\n1 0 0 1 34.165 6.5 "
         "Tm\n(A) Tj\nET\nQ\nEMC\n"},
        {"combo box", "/FT /Ch /Ff 131072 /Opt [(Hi) (Ho)] /V (Hi) /DA (/Helv 10 Tf 0 0 1 rg)",
         "/Tx BMC\nq\n0 0 100 20 re W n\nBT\n/FHelv 10 Tf\n0 0 1 rg\n1 0 0 1 2 6.5 Tm\n(Hi) Tj\nET\nQ\nEMC\n"},
        {"list box", "/FT /Ch /Opt [(Hi) (Ho)] /V (Hi) /DA (/Helv 10 Tf 0 g)",
         "/Tx BMC\nq\n0 0 100 20 re W n\n0.6 0.757 0.855 rg\n0 7 100 11 re f\nBT\n/FHelv 10 Tf\n0 g\n1 0 0 1 2 9 "
         "Tm\n(Hi) Tj\n1 0 0 1 2 -2 Tm\n(Ho) Tj\nET\nQ\nEMC\n"},
        {"empty value", "/FT /Tx /V () /DA (/Helv 10 Tf 0 g)", ""},
        // A tab shows nothing and has no glyph in WinAnsi: it is left out.
        {"a control character", "/FT /Tx /V (H\ti) /DA (/Helv 10 Tf 0 0 1 rg)",
         "/Tx BMC\nq\n0 0 100 20 re W n\nBT\n/FHelv 10 Tf\n0 0 1 rg\n1 0 0 1 2 6.5 Tm\n(Hi) Tj\nET\nQ\nEMC\n"},
        // A check box's value is no text: its on state shows the check mark
        // (ZapfDingbats "4", 846 wide, fitted to the 16 within the margins).
        {"a check box's value is no text", "/FT /Btn /V /Yes /AS /Yes",
         "q\nBT\n/FZapfDingbats 16 Tf\n0 g\n1 0 0 1 43.232 4.4 Tm\n(4) Tj\nET\nQ\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page("/Annots [5 0 R]",
                            {{5, "<< /Subtype /Widget /Rect [0 0 100 20] " + c.widget + " >>"},
                             {9, "<< /FT /Tx /T (f) /V (Hi) >>"},
                             {10, "<< /Fields [9 0 R] /DA (/Helv 0 Tf 0 g) >>"}},
                            "/AcroForm 10 0 R");
        EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 1u);
        const Drawn drawn = drawn_for(doc, object_at(doc, 5));
        EXPECT_EQ(drawn.content, c.content);
        EXPECT_EQ(drawn.resources.if_dict()->has("Font"), !c.content.empty());
    }
}

// A list box shows its options from the top index down, 1.1 times the
// size apart from a fifth of the size below the top, with the chosen ones
// (by /I, else by /V against the export values) on a highlight band; the
// text of a pair is its second element. Without options nothing is drawn.
TEST(AnnotationFixups, ListBoxesShowTheirOptions) {
    const std::string head = "/Tx BMC\nq\n0 0 100 40 re W n\n";
    const std::string font = "BT\n/FHelv 10 Tf\n0 g\n";
    const std::string tail = "ET\nQ\nEMC\n";
    const auto at = [](const char* y, const char* text) {
        return std::string("1 0 0 1 2 ") + y + " Tm\n(" + text + ") Tj\n";
    };
    const struct {
        const char* what;
        std::string widget;
        std::string content;
    } cases[] = {
        {"chosen by its export value", "/Opt [[(a) (Apple)] [(b) (Banana)] (Cherry)] /V (b)",
         head + "0.6 0.757 0.855 rg\n0 16 100 11 re f\n" + font + at("29", "Apple") + at("18", "Banana") +
             at("7", "Cherry") + tail},
        // The last line shows its top inside the box.
        {"chosen by index from the top index", "/Opt [(A) (B) (C) (D) (E)] /TI 1 /I [2 4 9 -1] /V (B)",
         head + "0.6 0.757 0.855 rg\n0 16 100 11 re f\n0 -6 100 11 re f\n" + font + at("29", "B") + at("18", "C") +
             at("7", "D") + at("-4", "E") + tail},
        {"several values", "/Ff 2097152 /Opt [(A) (B) (C)] /V [(A) (C)]",
         head + "0.6 0.757 0.855 rg\n0 27 100 11 re f\n0 5 100 11 re f\n" + font + at("29", "A") + at("18", "B") +
             at("7", "C") + tail},
        {"nothing chosen", "/Opt [(A)] /V (Z)", head + font + at("29", "A") + tail},
        // "Hi" is 11.328 wide at 12.
        {"size 0 is 12, centred", "/Opt [(Hi)] /Q 1 /DA (/Helv 0 Tf 0 0 1 rg)",
         head + "BT\n/FHelv 12 Tf\n0 0 1 rg\n1 0 0 1 44.336 26.8 Tm\n(Hi) Tj\n" + tail},
        {"no options", "/Opt [] /V (A)", ""},
        {"options that are no array", "/Opt (A) /V (A)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc =
            one_page("/Annots [5 0 R]",
                     {{5, "<< /Subtype /Widget /FT /Ch /Rect [0 0 100 40] /DA (/Helv 10 Tf 0 g) " + c.widget + " >>"}});
        EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 1u);
        EXPECT_EQ(drawn_for(doc, object_at(doc, 5)).content, c.content);
    }
}

// A multiline field of size 0 takes the largest whole size from 20 down
// whose lines fit between the margins (1 and the border's width at the
// sides, 2 and its width at the top), a size apart; a word wider than the
// field is broken between its characters.
TEST(AnnotationFixups, MultilineFieldsFitTheirBox) {
    const auto content = [](const char* size, const std::string& lines) {
        return std::string("/Tx BMC\nq\n0 0 60 60 re W n\nBT\n/FHelv ") + size + " Tf\n0 g\n" + lines + "ET\nQ\nEMC\n";
    };
    const struct {
        const char* what;
        std::string value;
        std::string content;
    } cases[] = {
        {"a short value takes 20", "Hi", content("20", "1 0 0 1 2 37 Tm\n(Hi) Tj\n")},
        // W is 18.88 wide at 20: two fit in the 56 between the margins.
        {"a wide word is broken", "WWWW", content("20", "1 0 0 1 2 37 Tm\n(WW) Tj\n1 0 0 1 2 17 Tm\n(WW) Tj\n")},
        // Two "Hi" a line down to 18, where three lines stack in the 54.
        {"a long value shrinks", "Hi Hi Hi Hi Hi Hi",
         content("18", "1 0 0 1 2 39 Tm\n(Hi Hi) Tj\n1 0 0 1 2 21 Tm\n(Hi Hi) Tj\n1 0 0 1 2 3 Tm\n(Hi Hi) Tj\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page("/Annots [5 0 R]", {{5,
                                                 "<< /Subtype /Widget /FT /Tx /Ff 4096 /Rect [0 0 60 60] /DA "
                                                 "(/Helv 0 Tf 0 g) /V (" +
                                                     c.value + ") >>"}});
        EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 1u);
        EXPECT_EQ(drawn_for(doc, object_at(doc, 5)).content, c.content);
    }
}

// Bevelled and inset borders show their inner edge inside the frame:
// white and the background halved, or two greys.
TEST(AnnotationFixups, BevelledAndInsetBorders) {
    auto doc =
        one_page("/Annots [5 0 R 6 0 R]",
                 {{5,
                   "<< /Subtype /Widget /FT /Tx /Rect [0 0 40 20] /MK << /BC [0] /BG [1 1 0] >> /BS << /S /B "
                   "/W 1 >> >>"},
                  {6, "<< /Subtype /Widget /FT /Tx /Rect [0 0 40 20] /MK << /BC [0] >> /BS << /S /I /W 1 >> >>"}});
    EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 2u);
    EXPECT_EQ(drawn_for(doc, object_at(doc, 5)).content,
              "q\n1 1 0 rg\n0 0 40 20 re f\n0 G\n1 w\n0.5 0.5 39 19 re S\n1 g\n1 1 m\n1 19 l\n39 19 l\n38 18 l\n2 18 "
              "l\n2 2 l\nh\nf\n0.5 0.5 0 rg\n39 19 m\n39 1 l\n1 1 l\n2 2 l\n38 2 l\n38 18 l\nh\nf\nQ\n");
    const std::string inset = drawn_for(doc, object_at(doc, 6)).content;
    EXPECT_NE(inset.find("0.5 g\n1 1 m\n"), std::string::npos) << inset;
    EXPECT_NE(inset.find("0.75 g\n39 19 m\n"), std::string::npos) << inset;
}

// Stamps show their label in bold in a frame, in /C or the stamp's own
// colour; an unknown name is written as it is; an image stamp has nothing
// to show.
TEST(AnnotationFixups, StampsShowTheirLabel) {
    auto doc = one_page("/Annots [5 0 R 6 0 R 7 0 R 8 0 R]",
                        {{5, "<< /Subtype /Stamp /Rect [0 0 100 40] /Name /Approved >>"},
                         {6, "<< /Subtype /Stamp /Rect [0 0 100 40] /Name /NotApproved /C [0 0 1] >>"},
                         {7, "<< /Subtype /Stamp /Rect [0 0 100 40] /Name /OurOwn >>"},
                         {8, "<< /Subtype /Stamp /Rect [0 0 100 40] /Name /Image >>"}});
    const auto run = fixups_test::run_step(doc, fix_missing_annotation_appearances);
    EXPECT_EQ(run.count, 4u);
    const Drawn approved = drawn_for(doc, object_at(doc, 5));
    EXPECT_TRUE(approved.content.starts_with("q\n0 0.5 0 RG\n0 0.5 0 rg\n2.4 w\n1.2 1.2 97.6 37.6 re S\nBT\n/FHelvB "))
        << approved.content;
    EXPECT_NE(approved.content.find("(Approved) Tj"), std::string::npos);
    const Object& font = *approved.resources.if_dict()->find("Font")->if_dict()->find("FHelvB");
    EXPECT_EQ(*object_at(doc, font.if_reference()->number).if_dict()->find("BaseFont"), parse("/Helvetica-Bold"));
    const Drawn not_approved = drawn_for(doc, object_at(doc, 6));
    EXPECT_TRUE(not_approved.content.starts_with("q\n0 0 1 RG\n0 0 1 rg\n")) << not_approved.content;
    EXPECT_NE(not_approved.content.find("(Not approved) Tj"), std::string::npos);
    EXPECT_NE(drawn_for(doc, object_at(doc, 7)).content.find("(OurOwn) Tj"), std::string::npos);
    EXPECT_EQ(drawn_for(doc, object_at(doc, 8)).content, "");
    EXPECT_EQ(run.warnings.size(), 1u);
}

// A callout's box is the inner rectangle /RD gives; its line runs from the
// point shown, with its ending there; a rectangle that does not hold the
// line grows, and /RD keeps the box where it was; a free text that is no
// callout draws no line, whatever /CL it has. Rich text without
// /Contents is written without its markup, in the size and colour of its
// default style where no default appearance is, its bold span in bold.
TEST(AnnotationFixups, CalloutsAndRichText) {
    auto doc = one_page(
        "/Annots [5 0 R 6 0 R 7 0 R 8 0 R]",
        {{5,
          "<< /Subtype /FreeText /IT /FreeTextCallout /Rect [0 0 100 50] /RD [40 0 0 20] /CL [5 5 20 20 40 20] "
          "/LE /OpenArrow /DA (/Helv 10 Tf 0 0 1 rg) /Contents (Note) >>"},
         {6,
          "<< /Subtype /FreeText /IT /FreeTextCallout /Rect [50 50 100 100] /CL [10 10 50 60] /DA (/Helv 10 Tf 0 g) "
          "/Contents (Far) >>"},
         {8,
          "<< /Subtype /FreeText /IT /FreeTextTypewriter /Rect [50 50 100 100] /CL [10 10 50 60] /DA (/Helv 10 Tf 0 g) "
          "/Contents (No callout) >>"},
         {7,
          "<< /Subtype /FreeText /Rect [0 0 100 50] /DS (font: Helvetica 9pt; color:#FF0000) /RC (<?xml "
          "version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\"><p>A &amp; <b>B</b></p><p>&#x43;</p></body>) "
          ">>"}});
    EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 4u);
    EXPECT_EQ(drawn_for(doc, object_at(doc, 5)).content,
              "q\n0 0 1 RG\n1 w\n40.5 0.5 59 29 re S\nQ\nq\n0 0 1 RG\n1 w\n5 5 m\n20 20 l\n40 20 l\nS\n12.425 7.475 "
              "m\n5 5 l\n7.475 12.425 l\nS\nQ\nq\nBT\n/FHelv 10 Tf\n0 0 1 rg\n1 0 0 1 42 18 Tm\n(Note) Tj\nET\nQ\n");
    EXPECT_EQ(*object_at(doc, 6).if_dict()->find("Rect"), parse("[9.5 9.5 100.0 100.0]"));
    EXPECT_EQ(*object_at(doc, 6).if_dict()->find("RD"), parse("[40.5 40.5 0.0 0.0]"));
    // A free text of another intent draws no line from its /CL.
    EXPECT_EQ(*object_at(doc, 8).if_dict()->find("Rect"), parse("[50 50 100 100]"));
    EXPECT_FALSE(object_at(doc, 8).if_dict()->has("RD"));
    EXPECT_EQ(drawn_for(doc, object_at(doc, 8)).content.find(" l\n"), std::string::npos);
    // Its bold span is bold.
    EXPECT_EQ(drawn_for(doc, object_at(doc, 7)).content,
              "q\n1 0 0 RG\n1 w\n0.5 0.5 99 49 re S\nQ\nq\nBT\n1 0 0 1 2 39 Tm\n/FHelv 9 Tf\n1 0 0 rg\n(A & ) "
              "Tj\n/FHelvB 9 Tf\n(B) Tj\n1 0 0 1 2 28.2 Tm\n/FHelv 9 Tf\n(C) Tj\nET\nQ\n");
}

// Cloudy borders (/BE /S /C) are drawn as bumps along the outline, inside
// the rectangle where /RD leaves no room; intensity 0 is a plain border.
TEST(AnnotationFixups, CloudyBorders) {
    auto doc = one_page("/Annots [5 0 R 6 0 R 7 0 R 8 0 R]",
                        {{5, "<< /Subtype /Square /Rect [0 0 100 50] /C [1 0 0] /BE << /S /C /I 1 >> >>"},
                         {8,
                          "<< /Subtype /FreeText /Rect [0 0 100 50] /C [1 1 0] /BE << /S /C /I 1 >> /DA (/Helv 10 Tf 0 "
                          "g) /Contents (In a cloud) >>"},
                         {6, "<< /Subtype /Square /Rect [0 0 100 50] /C [1 0 0] /BE << /S /C /I 0 >> >>"},
                         {7,
                          "<< /Subtype /Polygon /Rect [0 0 100 100] /C [0 0 1] /Vertices [20 20 80 20 50 80] /BE << /S "
                          "/C /I 2 >> >>"}});
    EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 4u);
    const std::string cloud = drawn_for(doc, object_at(doc, 5)).content;
    // Bumps 10 across (8 for the intensity, 2 for the border), starting
    // at the corner moved in by half of that and half the border; each
    // bump two quarter arcs.
    EXPECT_TRUE(cloud.starts_with("q\n1 0 0 RG\n1 w\n5.5 5.5 m\n")) << cloud;
    EXPECT_TRUE(cloud.ends_with("h\nS\nQ\n")) << cloud;
    // An 89 long side holds 9 bumps, a 39 long one 4: 26 bumps.
    EXPECT_EQ(std::count(cloud.begin(), cloud.end(), 'c'), 52);
    EXPECT_EQ(drawn_for(doc, object_at(doc, 6)).content, "q\n1 0 0 RG\n1 w\n0.5 0.5 99 49 re\nS\nQ\n");
    const std::string polygon = drawn_for(doc, object_at(doc, 7)).content;
    EXPECT_TRUE(polygon.starts_with("q\n0 0 1 RG\n1 w\n20 20 m\n")) << polygon;
    EXPECT_NE(polygon.find(" c\n"), std::string::npos);
    // A free text's cloud is filled with /C; its text stays where it is
    // without the cloud.
    const std::string text = drawn_for(doc, object_at(doc, 8)).content;
    EXPECT_TRUE(text.starts_with("q\n1 1 0 rg\n0 G\n1 w\n5.5 5.5 m\n")) << text;
    EXPECT_NE(text.find("h\nB\nQ\n"), std::string::npos) << text;
    EXPECT_NE(text.find("1 0 0 1 2 38 Tm\n(In a cloud) Tj\n"), std::string::npos) << text;
}

// A free text's lines start twice the border's width in from its box, where
// pdftoppm and mutool draw them for an annotation without appearance; a
// margin of the width and 2 broke example.pdf's "annotation overlays the"
// (133.9 wide in Helvetica at 12.95, in a box 136.06 wide without border)
// one word early.
TEST(AnnotationFixups, FreeTextLinesStartTwiceTheBorderIn) {
    const struct {
        const char* width;
        const char* first_line_at;  // the first line's Tm, up to its height
        std::vector<std::string> lines;
    } cases[] = {
        {"0", "1 0 0 1 0 ", {"(This typewriter) Tj", "(annotation overlays the) Tj", "(square!) Tj"}},
        {"1", "1 0 0 1 2 ", {"(This typewriter) Tj", "(annotation overlays) Tj", "(the square!) Tj"}},
        {"3", "1 0 0 1 6 ", {"(This typewriter) Tj", "(annotation overlays) Tj", "(the square!) Tj"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto doc = one_page("/Annots [5 0 R]", {{5, std::string("<< /Subtype /FreeText /Rect [0 0 136.063 62.362] "
                                                                "/DA (/Helv 12.9514 Tf 0 g) /BS << /W ") +
                                                        c.width +
                                                        " >> /Contents (This typewriter annotation overlays the "
                                                        "square!) >>"}});
        EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 1u);
        const std::string content = drawn_for(doc, object_at(doc, 5)).content;
        const std::size_t text = content.find("BT\n");
        ASSERT_NE(text, std::string::npos) << content;
        // The first Tm after BT.
        const std::size_t tm = content.find(" Tm\n", text);
        ASSERT_NE(tm, std::string::npos) << content;
        const std::size_t line_start = content.rfind('\n', tm) + 1;
        EXPECT_TRUE(content.substr(line_start).starts_with(c.first_line_at)) << content;
        std::size_t at = text;
        for (const std::string& line : c.lines) {
            at = content.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << content;
        }
        std::size_t shown = 0;
        for (std::size_t j = content.find(" Tj\n"); j != std::string::npos; j = content.find(" Tj\n", j + 1)) ++shown;
        EXPECT_EQ(shown, c.lines.size()) << content;
    }
}

// A constant opacity is painted with at parts 2 and 3, as viewers paint
// the appearances they draw; PDF/A-1 has none.
TEST(AnnotationFixups, DrawnAppearancesKeepTheirOpacity) {
    for (const PdfATarget level : {PdfATarget::Pdfa2b, PdfATarget::Pdfa1b}) {
        auto doc =
            one_page("/Annots [5 0 R]",
                     {{5, "<< /Subtype /Square /Rect [0 0 10 10] /C [1 0 0] /IC [1 0 0] /CA 0.5 /BS << /W 0 >> >>"}});
        EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances, level), 1u);
        const Drawn drawn = drawn_for(doc, object_at(doc, 5));
        if (level == PdfATarget::Pdfa2b) {
            EXPECT_EQ(drawn.content, "q\n/GSOpacity gs\nq\n1 0 0 rg\n1 0 0 RG\n0 w\n0 0 10 10 re\nf\nQ\nQ\n");
            EXPECT_EQ(drawn.resources,
                      parse("<< /ExtGState << /GSOpacity << /Type /ExtGState /CA 0.5 /ca 0.5 >> >> >>"));
        } else {
            EXPECT_EQ(drawn.content, "q\n1 0 0 rg\n1 0 0 RG\n0 w\n0 0 10 10 re\nf\nQ\n");
        }
    }
}

}  // namespace fixups_annotations_test

namespace fixups_annotations_test {

// Text is written in the standard font the default appearance names: by
// the form's resources' /BaseFont, else by the form producers' short
// name; a font that is neither standard nor in the form's resources gives
// Helvetica.
TEST(AnnotationFixups, TextIsWrittenInTheNamedStandardFont) {
    const struct {
        const char* what;
        std::string annotation;
        const char* resource;
        const char* base_font;
    } cases[] = {
        {"short name", "/Subtype /FreeText /DA (/TiRo 10 Tf 0 g) /Contents (x)", "FTimesRoman", "/Times-Roman"},
        {"through /DR", "/Subtype /Widget /FT /Tx /V (x) /DA (/F1 10 Tf 0 g)", "FCourierBold", "/Courier-Bold"},
        {"the form's /DA", "/Subtype /Widget /FT /Tx /V (x)", "FCourier", "/Courier"},
        {"a font of no standard", "/Subtype /FreeText /DA (/Georgia 10 Tf 0 g) /Contents (x)", "FHelv", "/Helvetica"},
        {"a symbol font", "/Subtype /FreeText /DA (/ZaDb 10 Tf 0 g) /Contents (x)", "FZapfDingbats", "/ZapfDingbats"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page("/Annots [5 0 R]",
                            {{5, "<< /Rect [0 0 100 20] " + c.annotation + " >>"},
                             {9, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Courier-Bold >>"},
                             {10, "<< /Fields [5 0 R] /DA (/Cour 0 Tf 0 g) /DR << /Font << /F1 9 0 R >> >> >>"}},
                            "/AcroForm 10 0 R");
        EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 1u);
        const Drawn drawn = drawn_for(doc, object_at(doc, 5));
        EXPECT_NE(drawn.content.find(std::string("/") + c.resource + " "), std::string::npos) << drawn.content;
        const Object* font = drawn.resources.if_dict()->find("Font")->if_dict()->find(c.resource);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(*object_at(doc, font->if_reference()->number).if_dict()->find("BaseFont"), parse(c.base_font));
    }
}

}  // namespace fixups_annotations_test

namespace fixups_annotations_test {

// Entries no producer writes on purpose: each annotation still gets an
// appearance, of a bounded size, and nothing else of it is lost.
TEST(AnnotationFixups, HostileEntriesStayBounded) {
    const char* cases[] = {
        "/Subtype /FreeText /Rect [0 0 100 50] /RC (<body><p>open tag <b never closed)",
        "/Subtype /FreeText /Rect [0 0 100 50] /RC (<body>&#xFFFFFFFFFFFF; &#; &bogus; &#55296;</body>)",
        "/Subtype /FreeText /Rect [0 0 100 50] /RC (<body>x</body>) /DS (font-size: 99999999999999999999pt; "
        "color:#GGGGGG)",
        "/Subtype /FreeText /IT /FreeTextCallout /Rect [0 0 100 50] /CL [1 2 3 4 5] /Contents (x)",
        "/Subtype /FreeText /IT /FreeTextCallout /Rect [0 0 100 50] /RD [-5 200 0 0] /Contents (x)",
        "/Subtype /Square /Rect [0 0 1000000000000000000000000000000.0 1000000000000000000000000000000.0] /C [1 0 0] "
        "/BE << /S /C /I 1000000000000000000000000000000.0 >>",
        "/Subtype /Square /Rect [0 0 100000 100000] /C [1 0 0] /BE << /S /C /I 2 >> /BS << /W 0.0001 >>",
        "/Subtype /Polygon /Rect [0 0 10 10] /C [1 0 0] /Vertices [0 0 10 0 5] /BE << /S /C /I 1 >>",
        "/Subtype /Circle /Rect [0 0 0.001 0.001] /C [1 0 0] /BE << /S /C /I 2 >>",
        "/Subtype /Widget /FT /Tx /Rect [0 0 100 20] /Ff 16777216 /MaxLen -4 /V (abc)",
        "/Subtype /Widget /FT /Tx /Rect [0 0 100 20] /Ff 16777216 /MaxLen 99999999 /V (abc) /MK << /BC [0] >>",
        "/Subtype /Widget /FT /Tx /Rect [0 0 100 20] /Ff 4096 /V 12 /DA (/Helv 0.00001 Tf)",
        "/Subtype /Widget /FT /Tx /Rect [0 0 100 1000000000000000000000000000000.0] /Ff 4096 /V (a b c d e f g h) /DA "
        "(/Helv 1 Tf)",
        "/Subtype /Widget /FT /Tx /Rect [0 0 3 3] /V (too small) /MK << /BC [0] >> /BS << /W 5 /S /B >>",
        "/Subtype /Widget /FT /Ch /Rect [0 0 100 100000000000] /Opt [(a) (b) (c)] /TI 99999999999 /I [0 1 2 3]",
        "/Subtype /Widget /FT /Ch /Rect [0 0 100 100] /Opt [[(a)] [1 2] 7 0 R] /V [[(a)]] /DA (/Helv 1e-9 Tf)",
        "/Subtype /Stamp /Rect [0 0 0.5 0.5] /Name /Approved",
        "/Subtype /FreeText /Rect [0 0 100 50] /RC (<body><span style='font-size:0pt;color:rgb\\(1e999,-5\\)'>a</span>"
        "<span style='font:;font-family:'><b><i></i></b>b</p></p></p></body>)",
        "/Subtype /Stamp /Rect [0 0 100 50] /Name 7",
    };
    for (const char* annotation : cases) {
        SCOPED_TRACE(annotation);
        auto doc = one_page("/Annots [5 0 R]", {{5, std::string("<< ") + annotation + " >>"}});
        EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 1u);
        EXPECT_LT(drawn_for(doc, object_at(doc, 5)).content.size(), std::size_t{8} << 20);
    }
    // Rich text nested far deeper than any producer writes, in spans of
    // growing size: bounded, and every span's text still drawn.
    {
        std::string rich = "<body>";
        for (int i = 0; i < 5000; ++i) rich += "<span style='font-size:" + std::to_string(i % 50 + 1) + "pt'>w ";
        rich += "</body>";
        auto deep =
            one_page("/Annots [5 0 R]", {{5, "<< /Subtype /FreeText /Rect [0 0 100 100000] /RC (" + rich + ") >>"}});
        EXPECT_EQ(run_step(deep, fix_missing_annotation_appearances), 1u);
        const std::string content = drawn_for(deep, object_at(deep, 5)).content;
        EXPECT_LT(content.size(), std::size_t{8} << 20);
        // The frame's line width is the one "w" more.
        EXPECT_EQ(std::count(content.begin(), content.end(), 'w'), 5001);
    }
    // One endless word in a sliver of a multiline field: a character a
    // line, and no more lines than any box holds.
    auto doc = one_page("/Annots [5 0 R]", {{5,
                                             "<< /Subtype /Widget /FT /Tx /Ff 4096 /Rect [0 0 5 100000000000] /DA "
                                             "(/Helv 0 Tf) /V (" +
                                                 std::string(200000, 'W') + ") >>"}});
    EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 1u);
    const std::string content = drawn_for(doc, object_at(doc, 5)).content;
    EXPECT_LT(content.size(), std::size_t{8} << 20);
    EXPECT_NE(content.find("(W) Tj"), std::string::npos);
}

}  // namespace fixups_annotations_test

namespace fixups_annotations_test {

// A note shows the icon its /Name names, on a sheet of /C 20 units square
// at the top left (smaller in a smaller rectangle); names of no icon show
// the Note icon; on a dark sheet the glyph is light. A caret is a filled cusp in /C on the rectangle inside
// /RD, with a paragraph mark beside it for /Sy /P. Neither is reported as
// losing what viewers drew.
TEST(AnnotationFixups, NotesShowTheirIconAndCaretsTheirMark) {
    const struct {
        const char* what;
        std::string annotation;
        std::string start;
        std::string glyph;
    } cases[] = {
        {"Comment", "/Name /Comment /C [1 1 0]", "q\n1 0 0 1 0 20 cm\n1 1 0 rg\n", "9.5 7 l\n5 3.5 l\n6 7 l\n"},
        {"Key", "/Name /Key", "q\n1 0 0 1 0 20 cm\n1 0.95 0.5 rg\n", "S\n9.5 10.5 m\n16.5 3.5 l\nS\n"},
        {"Note", "/Name /Note", "q\n1 0 0 1 0 20 cm\n", "12 17 m\n12 14 l\n15 14 l\nS\n"},
        {"Help", "/Name /Help", "q\n1 0 0 1 0 20 cm\n", "13.5 11 10 11 10 8 c\n10 7.5 l\nS\n"},
        {"Paragraph", "/Name /Paragraph", "q\n1 0 0 1 0 20 cm\n", "10 17 m\n10 3 l\nS\n13.5 17 m\n13.5 3 l\nS\n"},
        {"NewParagraph", "/Name /NewParagraph", "q\n1 0 0 1 0 20 cm\n", "q\n0.7 0 0 0.7 0 0 cm\n10 17.5 m\n"},
        {"Insert", "/Name /Insert", "q\n1 0 0 1 0 20 cm\n", "3.5 4 m\n10 15.5 l\n16.5 4 l\n"},
        {"Cross", "/Name /Cross", "q\n1 0 0 1 0 20 cm\n", "2.5 w\n5 5 m\n15 15 l\n5 15 m\n15 5 l\nS\n"},
        {"Circle", "/Name /Circle", "q\n1 0 0 1 0 20 cm\n", "2 w\n16 10 m\n"},
        {"a name of no icon", "/Name /Star", "q\n1 0 0 1 0 20 cm\n", "12 17 m\n12 14 l\n15 14 l\nS\n"},
        {"a small rectangle", "/Name /Key /Rect [0 0 10 12]", "q\n0.5 0 0 0.5 0 2 cm\n", "9.5 10.5 m\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string rect = c.annotation.find("/Rect") == std::string::npos ? " /Rect [0 0 30 40]" : "";
        auto doc = one_page("/Annots [5 0 R]", {{5, "<< /Subtype /Text" + rect + " " + c.annotation + " >>"}});
        const auto run = fixups_test::run_step(doc, fix_missing_annotation_appearances);
        EXPECT_EQ(run.count, 1u);
        EXPECT_TRUE(run.warnings.empty());
        const std::string content = drawn_for(doc, object_at(doc, 5)).content;
        EXPECT_TRUE(content.starts_with(c.start)) << content;
        EXPECT_NE(content.find("0.25 G\n0.25 g\n1.6 w\n1 J\n1 j\n"), std::string::npos) << content;
        EXPECT_NE(content.find(c.glyph), std::string::npos) << content;
        EXPECT_TRUE(content.ends_with("Q\n")) << content;
    }
    // On a dark sheet the glyph is light.
    auto dark = one_page("/Annots [5 0 R]", {{5, "<< /Subtype /Text /Rect [0 0 20 20] /C [0 0 0.5] >>"}});
    EXPECT_EQ(run_step(dark, fix_missing_annotation_appearances), 1u);
    EXPECT_NE(drawn_for(dark, object_at(dark, 5)).content.find("B\n0.9 G\n0.9 g\n1.6 w\n"), std::string::npos);
    auto doc =
        one_page("/Annots [5 0 R 6 0 R 7 0 R]", {{5, "<< /Subtype /Caret /Rect [0 0 20 20] /C [0 0 1] >>"},
                                                 {6, "<< /Subtype /Caret /Rect [10 10 40 30] /RD [5 0 5 0] /Sy /P >>"},
                                                 {7, "<< /Subtype /Caret /Rect [0 0 20 20] /RD [10 0 10 0] >>"}});
    const auto run = fixups_test::run_step(doc, fix_missing_annotation_appearances);
    EXPECT_EQ(run.count, 3u);
    EXPECT_EQ(drawn_for(doc, object_at(doc, 5)).content,
              "q\n0 0 1 rg\n0 0 m\n10 0 10 7 10 20 c\n10 7 10 0 20 0 c\nh\nf\nQ\n");
    // Inside /RD (x from 5 to 25), the caret on the left 12 units, the
    // paragraph mark 8 units square at the top right.
    EXPECT_EQ(drawn_for(doc, object_at(doc, 6)).content,
              "q\n0 g\n5 0 m\n11 0 11 7 11 20 c\n11 7 11 0 17 0 c\nh\nf\nQ\nq\n0.4 0 0 0.4 17 12 cm\n0.25 G\n0.25 "
              "g\n1.6 w\n1 J\n1 j\n10 17.5 m\n8.5 17.5 l\n6 17.5 5 15.75 5 14 c\n5 12.25 6 10.5 8.5 10.5 c\n10 10.5 "
              "l\nh\nf\n8.5 17 m\n15 17 l\nS\n10 17 m\n10 3 l\nS\n13.5 17 m\n13.5 3 l\nS\nQ\n");
    // An /RD that leaves no room: the whole rectangle.
    EXPECT_EQ(drawn_for(doc, object_at(doc, 7)).content,
              "q\n0 g\n0 0 m\n10 0 10 7 10 20 c\n10 7 10 0 20 0 c\nh\nf\nQ\n");
    EXPECT_TRUE(run.warnings.empty());
}

// Text goes in the form's own font when /DA names one of /DR that is no
// standard font and whose program is embedded whole: in its encoding
// (/Differences included), measured by its widths, under its own object;
// a character it cannot show is left out. A subset, a font without its
// program and a standard font give the standard font as before. The
// symbol fonts keep their built-in encoding: ZapfDingbats' "4" is its
// check mark, Symbol's alpha its code 0x61.
TEST(AnnotationFixups, TextIsWrittenInTheFormsOwnFontAndSymbolFonts) {
    const std::string stream = "<< /Length 0 >>\nstream\n\nendstream";
    const struct {
        const char* what;
        std::string annotation;
        std::string font;
        const char* resource;
        std::string shown;
    } cases[] = {
        {"embedded, right aligned by its widths", "/Subtype /Widget /FT /Tx /V (AB) /Q 2 /DA (/Geo 10 Tf 0 g)",
         "/Encoding /WinAnsiEncoding", "DGeo", "1 0 0 1 88 6.5 Tm\n(AB) Tj\n"},
        {"its /Differences", "/Subtype /Widget /FT /Tx /V (\\351B) /DA (/Geo 10 Tf 0 g)",
         "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /eacute] >>", "DGeo", "(AB) Tj\n"},
        {"a character it lacks", "/Subtype /FreeText /Contents (<\\(A\\)>) /DA (/Geo 10 Tf 0 g)",
         "/Encoding /WinAnsiEncoding", "DGeo", "(A) Tj\n"},
        {"a subset", "/Subtype /Widget /FT /Tx /V (AB) /DA (/Geo 10 Tf 0 g)",
         "/BaseFont /ABCDEF+Georgia /Encoding /WinAnsiEncoding", "FHelv", "(AB) Tj\n"},
        {"no program", "/Subtype /Widget /FT /Tx /V (AB) /DA (/Geo 10 Tf 0 g)", "/FontDescriptor 13 0 R", "FHelv",
         "(AB) Tj\n"},
        {"a standard font embedded", "/Subtype /Widget /FT /Tx /V (AB) /DA (/Geo 10 Tf 0 g)",
         "/BaseFont /Courier /Encoding /WinAnsiEncoding", "FCourier", "(AB) Tj\n"},
        {"ZapfDingbats", "/Subtype /Widget /FT /Tx /V (4) /DA (/ZaDb 10 Tf 0 g)", "", "FZapfDingbats", "(4) Tj\n"},
        {"Symbol", "/Subtype /FreeText /Contents <FEFF03B10020> /DA (/Sy 10 Tf 0 g)", "", "FSymbol", "(a ) Tj\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page("/Annots [5 0 R]",
                            {{5, "<< /Rect [0 0 100 20] " + c.annotation + " >>"},
                             {9,
                              "<< /Type /Font /Subtype /TrueType /BaseFont /Georgia /FirstChar 65 /Widths [600 400] "
                              "/FontDescriptor 10 0 R " +
                                  c.font + " >>"},
                             {10, "<< /Type /FontDescriptor /FontName /Georgia /Flags 32 /FontFile2 11 0 R >>"},
                             {11, stream},
                             {12, "<< /Fields [5 0 R] /DR << /Font << /Geo 9 0 R /Sy 14 0 R >> >> >>"},
                             {13, "<< /Type /FontDescriptor /FontName /Georgia /Flags 32 >>"},
                             {14, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"}},
                            "/AcroForm 12 0 R");
        const auto run = fixups_test::run_step(doc, fix_missing_annotation_appearances);
        EXPECT_EQ(run.count, 1u);
        const Drawn drawn = drawn_for(doc, object_at(doc, 5));
        EXPECT_NE(drawn.content.find(std::string("/") + c.resource + " 10 Tf"), std::string::npos) << drawn.content;
        EXPECT_NE(drawn.content.find(c.shown), std::string::npos) << drawn.content;
        const Object* font = drawn.resources.if_dict()->find("Font")->if_dict()->find(c.resource);
        ASSERT_NE(font, nullptr);
        if (c.resource == std::string("DGeo")) {
            // The form's own font, left as it is.
            EXPECT_EQ(font->if_reference()->number, 9u);
            EXPECT_FALSE(object_at(doc, 9).if_dict()->has("ToUnicode"));
        } else if (c.resource == std::string("FZapfDingbats") || c.resource == std::string("FSymbol")) {
            // The code drawn selects the glyph the built-in encoding gives
            // it, whatever encoding the embedded font spells out.
            const auto* dict = object_at(doc, font->if_reference()->number).if_dict();
            EXPECT_TRUE(dict->has("ToUnicode"));
            const bool dingbats = c.resource == std::string("FZapfDingbats");
            std::string glyph;
            if (const Object* encoding = dict->find("Encoding")) {
                const Object* differences = encoding->if_dict() ? encoding->if_dict()->find("Differences") : nullptr;
                ASSERT_NE(differences, nullptr);
                std::int64_t code = 0;
                for (const Object& entry : *differences->if_array()) {
                    if (const auto* n = entry.if_integer()) {
                        code = *n;
                        continue;
                    }
                    if (code == (dingbats ? 0x34 : 0x61)) glyph = *entry.if_name();
                    ++code;
                }
                EXPECT_EQ(glyph, dingbats ? "a20" : "alpha");
            }
        }
    }
}

// A symbol font's value with characters the font lacks draws them in
// Helvetica, as runs beside the symbol font, rather than leaving them out;
// a space goes with the run before it (the first after it at the start).
// ZapfDingbats' check mark (its "4") is 846 wide, Helvetica's euro 556,
// so "4€" is 14.02 wide at size 10. A value all in the symbol font is
// drawn as before, without Helvetica.
TEST(AnnotationFixups, SymbolFontValuesDrawWhatTheFontLacksInHelvetica) {
    const std::string head = "/Tx BMC\nq\n0 0 100 20 re W n\nBT\n";
    const std::string dingbats = "/FZapfDingbats 10 Tf\n0 g\n";
    const std::string tail = "ET\nQ\nEMC\n";
    const std::string euro = "/FHelv 10 Tf\n(\x80) Tj\n/FZapfDingbats 10 Tf\n";
    const struct {
        const char* what;
        std::string widget;
        std::string content;
        bool helvetica;
        bool lost;
    } cases[] = {
        {"4 and the euro", "/FT /Tx /V <FEFF003420AC> /DA (/ZaDb 10 Tf 0 g)",
         head + dingbats + "1 0 0 1 2 6.5 Tm\n(4) Tj\n" + euro + tail, true, false},
        {"the check mark typed", "/FT /Tx /V <FEFF271420AC> /DA (/ZaDb 10 Tf 0 g)",
         head + dingbats + "1 0 0 1 2 6.5 Tm\n(4) Tj\n" + euro + tail, true, false},
        {"Symbol lacks the dagger", "/FT /Tx /V <FEFF03B103B22020> /DA (/Symbol 10 Tf 0 g)",
         head + "/FSymbol 10 Tf\n0 g\n1 0 0 1 2 6.5 Tm\n(ab) Tj\n/FHelv 10 Tf\n(\x86) Tj\n/FSymbol 10 Tf\n" + tail,
         true, false},
        {"centred by both fonts' widths", "/FT /Tx /Q 1 /V <FEFF003420AC> /DA (/ZaDb 10 Tf 0 g)",
         head + dingbats + "1 0 0 1 42.99 6.5 Tm\n(4) Tj\n" + euro + tail, true, false},
        {"a space after the euro", "/FT /Tx /V <FEFF20AC00200034> /DA (/ZaDb 10 Tf 0 g)",
         head + dingbats + "1 0 0 1 2 6.5 Tm\n/FHelv 10 Tf\n(\x80 ) Tj\n/FZapfDingbats 10 Tf\n(4) Tj\n" + tail, true,
         false},
        {"a space at the start", "/FT /Tx /V <FEFF002020AC0034> /DA (/ZaDb 10 Tf 0 g)",
         head + dingbats + "1 0 0 1 2 6.5 Tm\n/FHelv 10 Tf\n( \x80) Tj\n/FZapfDingbats 10 Tf\n(4) Tj\n" + tail, true,
         false},
        {"a combo box", "/FT /Ch /Ff 131072 /Opt [<FEFF003420AC>] /V <FEFF003420AC> /DA (/ZaDb 10 Tf 0 g)",
         head + dingbats + "1 0 0 1 2 6.5 Tm\n(4) Tj\n" + euro + tail, true, false},
        {"a list box", "/FT /Ch /Opt [<FEFF003420AC> (n)] /V (z) /DA (/ZaDb 10 Tf 0 g)",
         head + dingbats + "1 0 0 1 2 9 Tm\n(4) Tj\n" + euro + "1 0 0 1 2 -2 Tm\n(n) Tj\n" + tail, true, false},
        // Cells of 25: each character centred by its own font's width.
        {"a comb field", "/FT /Tx /Ff 16777216 /MaxLen 4 /V <FEFF003420AC> /DA (/ZaDb 10 Tf 0 g)",
         head + dingbats + "1 0 0 1 8.27 6.5 Tm\n(4) Tj\n1 0 0 1 34.72 6.5 Tm\n" + euro + tail, true, false},
        {"several lines", "/FT /Tx /Ff 4096 /V <FEFF003420AC0020003420AC> /DA (/ZaDb 10 Tf 0 g)",
         head + dingbats + "1 0 0 1 2 7 Tm\n(4) Tj\n" + euro + "( 4) Tj\n" + euro + tail, true, false},
        // Beyond WinAnsi Helvetica has no glyph either.
        {"lacked by both", "/FT /Tx /V <FEFF0034D83DDE00> /DA (/ZaDb 10 Tf 0 g)",
         head + dingbats + "1 0 0 1 2 6.5 Tm\n(4) Tj\n/FHelv 10 Tf\n(?) Tj\n/FZapfDingbats 10 Tf\n" + tail, true, true},
        {"all in the symbol font", "/FT /Tx /V <FEFF00342714006E> /DA (/ZaDb 10 Tf 0 g)",
         head + dingbats + "1 0 0 1 2 6.5 Tm\n(44n) Tj\n" + tail, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page("/Annots [5 0 R]", {{5, "<< /Subtype /Widget /Rect [0 0 100 20] " + c.widget + " >>"}});
        const auto run = fixups_test::run_step(doc, fix_missing_annotation_appearances);
        EXPECT_EQ(run.count, 1u);
        const Drawn drawn = drawn_for(doc, object_at(doc, 5));
        EXPECT_EQ(drawn.content, c.content);
        const Dictionary& fonts = *drawn.resources.if_dict()->find("Font")->if_dict();
        EXPECT_TRUE(fonts.has("FZapfDingbats") || fonts.has("FSymbol"));
        EXPECT_EQ(fonts.has("FHelv"), c.helvetica);
        if (c.helvetica) {
            // Embedded, with the euro in its ToUnicode map.
            const Dictionary& helvetica = *object_at(doc, fonts.find("FHelv")->if_reference()->number).if_dict();
            EXPECT_TRUE(helvetica.has("ToUnicode"));
            const Dictionary* descriptor =
                object_at(doc, helvetica.find("FontDescriptor")->if_reference()->number).if_dict();
            EXPECT_TRUE(descriptor->has("FontFile") || descriptor->has("FontFile3"));
        }
        const bool warned = std::ranges::any_of(run.warnings, [](const std::string& w) {
            return w.find("show as \"?\" or are left out") != std::string::npos;
        });
        EXPECT_EQ(warned, c.lost);
    }
}

// What a symbol font lacks beyond WinAnsi goes in the font the form's own
// default appearance names, where that is a font of the form's that has
// it (a field without a /DA of its own is written in it): each such
// character, with the spaces that go with it, in that font's codes, the
// WinAnsi ones in Helvetica as before, and those neither has as "?" in
// Helvetica, reported.
TEST(AnnotationFixups, SymbolFontValuesDrawCharactersBeyondWinAnsiInTheFormsFont) {
    constexpr const char* liberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    std::ifstream in(liberation, std::ios::binary);
    if (!in) GTEST_SKIP() << "Liberation Sans is not installed";
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto stream = [](const std::string& data) {
        return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    // The glyphs of the space, M, i and r (Cyrillic) in Liberation Sans, as CIDs.
    const std::string to_unicode =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
        "endcodespacerange 4 beginbfchar <0003> <0020> <03CD> <041C> <03E9> <0438> <03F1> <0440> endbfchar "
        "endcmap CMapName currentdict /CMap defineresource pop end end";
    const std::string head = "/Tx BMC\nq\n0 0 100 20 re W n\nBT\n/FZapfDingbats 10 Tf\n0 g\n";
    const std::string tail = "ET\nQ\nEMC\n";
    const std::string mir = "/DGeo 10 Tf\n(\x03\xCD\x03\xE9\x03\xF1) Tj\n/FZapfDingbats 10 Tf\n";
    const struct {
        const char* what;
        const char* form_da;
        std::string widget;
        std::string content;
        bool helvetica;
        bool form_font;
        bool lost;
    } cases[] = {
        {"beyond WinAnsi", "/Geo 0 Tf 0 g", "/FT /Tx /V <FEFF0034041C04380440>",
         head + "1 0 0 1 2 6.5 Tm\n(4) Tj\n" + mir + tail, false, true, false},
        {"a space with its word, the euro in Helvetica", "/Geo 0 Tf 0 g", "/FT /Tx /V <FEFF041C043804400020003420AC>",
         head + "1 0 0 1 2 6.5 Tm\n/DGeo 10 Tf\n(\x03\xCD\x03\xE9\x03\xF1" + std::string("\0\x03", 2) +
             ") Tj\n/FZapfDingbats 10 Tf\n(4) Tj\n/FHelv 10 Tf\n(\x80) Tj\n/FZapfDingbats 10 Tf\n" + tail,
         true, true, false},
        {"centred by each font's widths", "/Geo 0 Tf 0 g", "/FT /Tx /Q 1 /V <FEFF0034041C04380440>",
         head + "1 0 0 1 36.03 6.5 Tm\n(4) Tj\n" + mir + tail, false, true, false},
        {"in comb cells", "/Geo 0 Tf 0 g", "/FT /Tx /Ff 16777216 /MaxLen 4 /V <FEFF0034041C0438>",
         head +
             "1 0 0 1 8.27 6.5 Tm\n(4) Tj\n1 0 0 1 33.335 6.5 Tm\n/DGeo 10 Tf\n(\x03\xCD) Tj\n/FZapfDingbats 10 Tf\n"
             "1 0 0 1 59.705 6.5 Tm\n/DGeo 10 Tf\n(\x03\xE9) Tj\n/FZapfDingbats 10 Tf\n" +
             tail,
         false, true, false},
        {"a list box", "/Geo 0 Tf 0 g", "/FT /Ch /Opt [<FEFF0034041C04380440> (n)] /V (z)",
         head + "1 0 0 1 2 9 Tm\n(4) Tj\n" + mir + "1 0 0 1 2 -2 Tm\n(n) Tj\n" + tail, false, true, false},
        {"a character neither has", "/Geo 0 Tf 0 g", "/FT /Tx /V <FEFF00340416>",
         head + "1 0 0 1 2 6.5 Tm\n(4) Tj\n/FHelv 10 Tf\n(?) Tj\n/FZapfDingbats 10 Tf\n" + tail, true, false, true},
        {"a form that writes in Helvetica", "/Helv 0 Tf 0 g", "/FT /Tx /V <FEFF0034041C04380440>",
         head + "1 0 0 1 2 6.5 Tm\n(4) Tj\n/FHelv 10 Tf\n(??\?) Tj\n/FZapfDingbats 10 Tf\n" + tail, true, false, true},
        {"WinAnsi alone stays in Helvetica", "/Geo 0 Tf 0 g", "/FT /Tx /V <FEFF003420AC>",
         head + "1 0 0 1 2 6.5 Tm\n(4) Tj\n/FHelv 10 Tf\n(\x80) Tj\n/FZapfDingbats 10 Tf\n" + tail, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page(
            "/Annots [5 0 R]",
            {{5, "<< /Subtype /Widget /Rect [0 0 100 20] " + c.widget + " /DA (/ZaDb 10 Tf 0 g) >>"},
             {9,
              "<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-H "
              "/DescendantFonts [15 0 R] /ToUnicode 16 0 R >>"},
             {10, "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontFile2 11 0 R >>"},
             {11, stream(program)},
             {12, std::string("<< /Fields [5 0 R] /DA (") + c.form_da + ") /DR << /Font << /Geo 9 0 R >> >> >>"},
             {15,
              "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans "
              "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
              "/FontDescriptor 10 0 R /DW 1000 /CIDToGIDMap /Identity /W [3 [278] 973 [833] 1001 [559] 1009 "
              "[556]] >>"},
             {16, stream(to_unicode)}},
            "/AcroForm 12 0 R");
        const auto run = fixups_test::run_step(doc, fix_missing_annotation_appearances);
        EXPECT_EQ(run.count, 1u);
        const Drawn drawn = drawn_for(doc, object_at(doc, 5));
        EXPECT_EQ(drawn.content, c.content);
        const Dictionary& fonts = *drawn.resources.if_dict()->find("Font")->if_dict();
        EXPECT_TRUE(fonts.has("FZapfDingbats"));
        EXPECT_EQ(fonts.has("FHelv"), c.helvetica);
        EXPECT_EQ(fonts.has("DGeo"), c.form_font);
        // The form's font is used as it is.
        if (c.form_font) {
            EXPECT_EQ(fonts.find("DGeo")->if_reference()->number, 9u);
        }
        const bool warned = std::ranges::any_of(run.warnings, [](const std::string& w) {
            return w.find("show as \"?\" or are left out") != std::string::npos;
        });
        EXPECT_EQ(warned, c.lost);
    }
}

// Rich text that says what /Contents says is written span by span: each
// in the standard font of its family, weight and slant (the default
// appearance's font where it names none), in its size and colour, the line
// as tall as its largest span. Rich text that says something else gives
// way to /Contents, which viewers show.
TEST(AnnotationFixups, RichTextKeepsTheStyleOfItsSpans) {
    const struct {
        const char* what;
        std::string annotation;
        std::string content;
    } cases[] = {
        {"a serif span, bold, blue and larger",
         "/DA (/Helv 10 Tf 0 g) /Contents (One two) /RC (<body><p>One <span style=\"font-family:Times New "
         "Roman;font-weight:bold;color:rgb\\(0,0,255\\);font-size:14pt\">two</span></p></body>)",
         "q\nBT\n1 0 0 1 2 34 Tm\n/FHelv 10 Tf\n0 g\n(One ) Tj\n/FTimesBold 14 Tf\n0 0 1 rg\n(two) Tj\nET\nQ\n"},
        {"a no-break space where /Contents has a space",
         "/DA (/Helv 10 Tf 0 g) /Contents (One two) /RC (<body><p>One&#160;<b>two</b></p></body>)",
         "q\nBT\n1 0 0 1 2 38 Tm\n/FHelv 10 Tf\n0 g\n(One\xA0) Tj\n/FHelvB 10 Tf\n(two) Tj\nET\nQ\n"},
        {"italic and the shorthand",
         "/DA (/Helv 10 Tf 0 g) /RC (<body><p><i>Slanted</i><br/><span style='font: bold 9pt Courier; "
         "color:#0F0'>fixed</span></p></body>)",
         "q\nBT\n1 0 0 1 2 38 Tm\n/FHelveticaOblique 10 Tf\n0 g\n(Slanted) Tj\n1 0 0 1 2 27.2 Tm\n/FCourierBold 9 "
         "Tf\n0 1 0 rg\n(fixed) Tj\nET\nQ\n"},
        {"the default style's family, without a default appearance",
         "/DS (font: 11pt Courier; color:#0000FF) /RC (<body><p>Typed</p></body>)",
         "q\nBT\n1 0 0 1 2 37 Tm\n/FCourier 11 Tf\n0 0 1 rg\n(Typed) Tj\nET\nQ\n"},
        {"other words than /Contents",
         "/DA (/Helv 10 Tf 0 g) /Contents (Other words) /RC (<body><p><b>Bold</b></p></body>)",
         "q\nBT\n/FHelv 10 Tf\n0 g\n1 0 0 1 2 38 Tm\n(Other words) Tj\nET\nQ\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc =
            one_page("/Annots [5 0 R]", {{5, "<< /Subtype /FreeText /Rect [0 0 200 50] " + c.annotation + " >>"}});
        EXPECT_EQ(run_step(doc, fix_missing_annotation_appearances), 1u);
        const Drawn drawn = drawn_for(doc, object_at(doc, 5));
        EXPECT_TRUE(drawn.content.ends_with(c.content)) << drawn.content;
        // Every font the text uses is in the resources.
        for (std::size_t at = drawn.content.find("/F"); at != std::string::npos;
             at = drawn.content.find("/F", at + 1)) {
            const std::string name = drawn.content.substr(at + 1, drawn.content.find(' ', at) - at - 1);
            EXPECT_TRUE(drawn.resources.if_dict()->find("Font")->if_dict()->has(name)) << name;
        }
    }
}

// A form font that is composite (Identity-H over a TrueType program) or a
// subset draws a value only when it reaches every character of it, in its
// two-byte or one-byte codes and at its own widths; a value with a
// character it lacks goes whole into the standard font, as before, and
// what that font cannot draw either is reported.
TEST(AnnotationFixups, ValuesAreWrittenInTheFormsCompositeAndSubsetFonts) {
    constexpr const char* liberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    std::ifstream in(liberation, std::ios::binary);
    if (!in) GTEST_SKIP() << "Liberation Sans is not installed";
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto stream = [](const std::string& data) {
        return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    // The glyphs of M, i and r (Cyrillic) in Liberation Sans, as CIDs.
    const std::string to_unicode =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
        "endcodespacerange 3 beginbfchar <03CD> <041C> <03E9> <0438> <03F1> <0440> endbfchar endcmap "
        "CMapName currentdict /CMap defineresource pop end end";
    // CIDs 1, 2 and 3 to the same glyphs; CID 4 to glyph 0.
    const std::string gid_map{'\0', '\0', '\x03', '\xCD', '\x03', '\xE9', '\x03', '\xF1', '\0', '\0'};
    const std::string mir = "/V <FEFF041C04380440>";
    const std::string type0 =
        "<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-H "
        "/DescendantFonts [15 0 R] ";
    const std::string cid_font =
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
        "/FontDescriptor 10 0 R /DW 1000 ";
    const std::string simple =
        "<< /Type /Font /Subtype /TrueType /FirstChar 65 /Widths [667 667] "
        "/Encoding /WinAnsiEncoding /FontDescriptor 10 0 R /BaseFont ";
    const struct {
        const char* what;
        int q;
        std::string value;
        std::string font;
        std::string cid_font;
        const char* resource;
        std::string shown;
    } cases[] = {
        {"composite, by its ToUnicode, right aligned by /W", 2, mir, type0 + "/ToUnicode 16 0 R >>",
         cid_font + "/CIDToGIDMap /Identity /W [973 [833] 1001 [559] 1009 [556]] >>", "DGeo",
         "1 0 0 1 78.52 6.5 Tm\n(\x03\xCD\x03\xE9\x03\xF1) Tj\n"},
        {"composite, by its program's cmap", 0, mir, type0 + ">>", cid_font + "/CIDToGIDMap /Identity >>", "DGeo",
         "1 0 0 1 2 6.5 Tm\n(\x03\xCD\x03\xE9\x03\xF1) Tj\n"},
        {"composite, through a CIDToGIDMap stream", 0, mir, type0 + ">>", cid_font + "/CIDToGIDMap 17 0 R >>", "DGeo",
         std::string("(\0\x01\0\x02\0\x03) Tj\n", 12)},
        {"composite, a character it lacks", 0, "/V <FEFF041C6F22>", type0 + "/ToUnicode 16 0 R >>",
         cid_font + "/CIDToGIDMap /Identity >>", "FHelv", "(?\?) Tj\n"},
        {"composite, a glyph its program lacks", 0, "/V <FEFF0041>", type0 + "/ToUnicode 18 0 R >>",
         cid_font + "/CIDToGIDMap 17 0 R >>", "FHelv", "(A) Tj\n"},
        {"composite in another encoding", 0, mir,
         "<< /Type /Font /Subtype /Type0 /Encoding /UniGB-UCS2-H "
         "/BaseFont /LiberationSans /DescendantFonts [15 0 R] >>",
         cid_font + ">>", "FHelv", "(??\?) Tj\n"},
        {"a subset that has the characters", 0, "/V (AB)", simple + "/ABCDEF+LiberationSans >>", cid_font + ">>",
         "DGeo", "1 0 0 1 2 6.5 Tm\n(AB) Tj\n"},
        {"a subset without a character", 0, "/V (ABC)", simple + "/ABCDEF+LiberationSans >>", cid_font + ">>", "FHelv",
         "(ABC) Tj\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page("/Annots [5 0 R]",
                            {{5, "<< /Subtype /Widget /FT /Tx /Rect [0 0 100 20] /Q " + std::to_string(c.q) + " " +
                                     c.value + " /DA (/Geo 10 Tf 0 g) >>"},
                             {9, c.font},
                             {10, "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontFile2 11 0 R >>"},
                             {11, stream(program)},
                             {12, "<< /Fields [5 0 R] /DR << /Font << /Geo 9 0 R >> >> >>"},
                             {15, c.cid_font},
                             {16, stream(to_unicode)},
                             {17, stream(gid_map)},
                             {18, stream("1 beginbfchar <0004> <0041> endbfchar")}},
                            "/AcroForm 12 0 R");
        const auto run = fixups_test::run_step(doc, fix_missing_annotation_appearances);
        EXPECT_EQ(run.count, 1u);
        const Drawn drawn = drawn_for(doc, object_at(doc, 5));
        EXPECT_NE(drawn.content.find(std::string("/") + c.resource + " 10 Tf"), std::string::npos) << drawn.content;
        EXPECT_NE(drawn.content.find(c.shown), std::string::npos) << drawn.content;
        const Object* font = drawn.resources.if_dict()->find("Font")->if_dict()->find(c.resource);
        ASSERT_NE(font, nullptr);
        // The form's own font is left as it is.
        if (c.resource == std::string("DGeo")) {
            EXPECT_EQ(font->if_reference()->number, 9u);
        }
        // Characters shown as "?" are reported.
        const std::vector<std::string> lost{
            "1 annotation has characters in its text that no font at hand for its appearance draws: they "
            "show as \"?\" or are left out"};
        EXPECT_EQ(run.warnings, c.shown.find('?') != std::string::npos ? lost : std::vector<std::string>{});
    }
    // Hostile widths, maps and descendants: bounded, and drawn in the font
    // or in Helvetica.
    const std::string hostile[] = {
        cid_font + "/W [0 4000000000 500 -5 [1] 70000 [2] 1 2] /DW /Wide >>",
        cid_font + "/W [973 [1e300 -1e300]] >>",
        cid_font + "/CIDToGIDMap 19 0 R >>",
        cid_font + "/CIDToGIDMap 7 >>",
        "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 20 0 R >>",
    };
    for (const std::string& descendant : hostile) {
        SCOPED_TRACE(descendant);
        auto doc = one_page("/Annots [5 0 R]",
                            {{5, "<< /Subtype /Widget /FT /Tx /Rect [0 0 100 20] " + mir + " /DA (/Geo 10 Tf 0 g) >>"},
                             {9, type0 + "/ToUnicode 16 0 R >>"},
                             {10, "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontFile2 11 0 R >>"},
                             {11, stream(program)},
                             {12, "<< /Fields [5 0 R] /DR << /Font << /Geo 9 0 R >> >> >>"},
                             {15, descendant},
                             {16, stream(to_unicode)},
                             {19, stream("\x03")},
                             {20, "<< /Type /FontDescriptor /FontFile2 21 0 R >>"},
                             {21, stream("not a font")}},
                            "/AcroForm 12 0 R");
        EXPECT_EQ(fixups_test::run_step(doc, fix_missing_annotation_appearances).count, 1u);
        const Drawn drawn = drawn_for(doc, object_at(doc, 5));
        EXPECT_LT(drawn.content.size(), std::size_t{4096});
        EXPECT_TRUE(drawn.content.find("/DGeo 10 Tf") != std::string::npos ||
                    drawn.content.find("/FHelv 10 Tf") != std::string::npos)
            << drawn.content;
    }
}

// A right-to-left value is drawn in the order it is shown: Hebrew
// reversed (a combining mark before its base), a bracket mirrored, a
// left-to-right word kept in place, a
// multiline field broken in reading order and each line reversed (a word
// too long for a line split from its first character). In a
// composite TrueType font whose codes reach every glyph (Identity-H, an
// identity CIDToGIDMap) Arabic letters are joined: the CIDs of their
// joined forms and of the lam-alef ligature, added to the font's ToUnicode
// map as the letters they show (the ligature as its one character) and
// to /W by the program's advances. Where the codes reach only each
// letter's own glyph the letters stand apart, right to left, and the
// report says so; a character the program lacks gives Helvetica.
TEST(AnnotationFixups, RightToLeftValuesAreShownInOrderAndJoined) {
    constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(dejavu, std::ios::binary);
    if (!in) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto face = pdf_manip::pdfa_fonts::open_program_face(
        std::span(reinterpret_cast<const std::uint8_t*>(program.data()), program.size()));
    ASSERT_TRUE(face);
    const auto gid = [&](char32_t c) { return pdf_manip::pdfa_fonts::lookup_unicode_cmap_31(*face, c); };
    // Codes in the identity font: each character's glyph id, two bytes,
    // as a string operand writes them.
    const auto codes = [&](std::u32string_view shown) {
        std::string out;
        for (const char32_t c : shown) {
            const std::uint16_t g = gid(c);
            EXPECT_NE(g, 0) << static_cast<std::uint32_t>(c);
            for (const char byte : {static_cast<char>(g >> 8), static_cast<char>(g & 0xFF)}) {
                if (byte == '(' || byte == ')' || byte == '\\') out += '\\';
                out += byte;
            }
        }
        return out;
    };
    const std::u32string letters = U"abc ()שלוםעבר\u05B8بحرلاx\u0302";
    const auto hex = [](std::uint32_t v) { return fmt::format("{:04X}", v); };
    std::string entries;
    for (const char32_t c : letters) entries += "<" + hex(gid(c)) + "> <" + hex(c) + "> ";
    const std::string to_unicode = fmt::format(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
        "endcodespacerange {} beginbfchar {}endbfchar endcmap CMapName currentdict /CMap defineresource pop end end",
        letters.size(), entries);
    // The nominal map: CID i + 1 is the glyph of the i-th letter.
    std::string nominal_map(2, '\0');
    std::string nominal_entries;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        nominal_map += static_cast<char>(gid(letters[i]) >> 8), nominal_map += static_cast<char>(gid(letters[i]));
        nominal_entries += "<" + hex(static_cast<std::uint32_t>(i + 1)) + "> <" + hex(letters[i]) + "> ";
    }
    const auto nominal = [&](std::u32string_view shown) {
        std::string out;
        for (const char32_t c : shown) out += '\0', out += static_cast<char>(letters.find(c) + 1);
        return out;
    };
    const std::string nominal_unicode = fmt::format(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
        "endcodespacerange {} beginbfchar {}endbfchar endcmap CMapName currentdict /CMap defineresource pop end end",
        letters.size(), nominal_entries);
    const auto stream = [](const std::string& data) {
        return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    const auto utf16 = [](std::u32string_view text) {
        std::string out = "<FEFF";
        for (const char32_t c : text) out += fmt::format("{:04X}", static_cast<std::uint32_t>(c));
        return out + ">";
    };
    const std::string apart =
        "1 annotation has right-to-left text whose letters the font of its appearance cannot join: it is "
        "drawn right to left, each letter apart";
    const std::string lost =
        "1 annotation has characters in its text that no font at hand for its appearance draws: they show "
        "as \"?\" or are left out";
    const struct {
        const char* what;
        std::u32string value;
        std::string gid_map;
        std::string field;
        const char* resource;
        std::vector<std::string> shown;
        // The text the font's map gives each joined form (character, then
        // the form the program maps to the same glyph).
        std::vector<std::pair<char32_t, std::u32string>> joined;
        std::string warning;
        // With no joined forms, how many CIDs /W gains.
        std::size_t measured = 0;
    } cases[] = {
        {"Hebrew, reversed", U"שלום", "/Identity", "", "DGeo", {codes(U"םולש")}, {}, ""},
        {"a bracket mirrored", U"(שלום)", "/Identity", "", "DGeo", {codes(U"(םולש)")}, {}, ""},
        // Marks where the program's positioning puts them (DejaVu Sans'
        // anchors): the moves in thousandths of the size, the rise in
        // points at size 10; each shaped run read through its text, in
        // the order its glyphs are drawn.
        {"a mark before its base, placed over it",
         U"ש\u05B8ל",
         "/Identity",
         "",
         "DGeo",
         {"/Span << /ActualText <FEFF05DC05B805E9> >> BDC\n[(" + codes(U"ל") + ") -62 (" + codes(U"\u05B8") + ") 62 (" +
          codes(U"ש") + ")] TJ\nEMC\n"},
         {{U'ל', U"ל"}, {U'\u05B8', U"\u05B8"}, {U'ש', U"ש"}},
         ""},
        {"a mark placed through a CID-to-glyph map",
         U"ש\u05B8ל",
         "17 0 R",
         "",
         "DGeo",
         {"/Span << /ActualText <FEFF05DC05B805E9> >> BDC\n[(" + nominal(U"ל") + ") -62 (" + nominal(U"\u05B8") +
          ") 62 (" + nominal(U"ש") + ")] TJ\nEMC\n"},
         {},
         "",
         3},
        {"a combining accent over its letter, left to right",
         U"x\u0302a",
         "/Identity",
         "",
         "DGeo",
         {"/Span << /ActualText <FEFF00780302> >> BDC\n[(" + codes(U"x") + ") 44 (" + codes(U"\u0302") +
          ")] TJ\nEMC\n[-44 (" + codes(U"a") + ")] TJ\n"},
         {{U'x', U"x"}, {U'\u0302', U"\u0302"}},
         ""},
        {"Arabic marks raised and lowered, each over its letter",
         U"بِسْمِ",
         "/Identity",
         "",
         "DGeo",
         {"/Span << /ActualText <FEFF065006450652063306500628> >> BDC\n-2.93 Ts\n[133 (" + codes(U"\u0650") +
          ")] TJ\n0 Ts\n[-133 (" + codes(U"\uFEE2") + ")] TJ\n-1.46 Ts\n[-67 (" + codes(U"\u0652") +
          ")] TJ\n0 Ts\n[67 (" + codes(U"\uFEB4") + ")] TJ\n-1.71 Ts\n[104 (" + codes(U"\u0650") +
          ")] TJ\n0 Ts\n[-104 (" + codes(U"\uFE91") + ")] TJ\nEMC\n"},
         {{U'\uFEE2', U"م"}, {U'\uFEB4', U"س"}, {U'\uFE91', U"ب"}, {U'\u0650', U"\u0650"}, {U'\u0652', U"\u0652"}},
         ""},
        {"a left-to-right word in place", U"abc שלום", "/Identity", "", "DGeo", {codes(U"abc םולש")}, {}, ""},
        {"a multiline field, broken in reading order",
         U"שלום עבר",
         "/Identity",
         "/Ff 4096",
         "DGeo",
         {"1 0 0 1 2 67 Tm\n(" + codes(U"םולש") + ") Tj\n", "1 0 0 1 2 55 Tm\n(" + codes(U"רבע") + ") Tj\n"},
         {},
         ""},
        {"a word too long for the line, split in reading order",
         U"שלוםעבר",
         "/Identity",
         "/Ff 4096",
         "DGeo",
         {"1 0 0 1 2 67 Tm\n(" + codes(U"םולש") + ") Tj\n", "1 0 0 1 2 55 Tm\n(" + codes(U"רבע") + ") Tj\n"},
         {},
         ""},
        // A right-to-left value fills a comb field's cells from the right,
        // its first character in the last cell; past /MaxLen its last
        // characters are left out (each code 10 wide).
        {"a comb field filled from the right",
         U"שלום",
         "/Identity",
         "/Ff 16777216 /MaxLen 6",
         "DGeo",
         {"1 0 0 1 15.833 36.5 Tm\n(" + codes(U"ם") + ") Tj\n", "1 0 0 1 40.833 36.5 Tm\n(" + codes(U"ש") + ") Tj\n"},
         {},
         ""},
        {"a comb field keeps the first characters",
         U"שלום",
         "/Identity",
         "/Ff 16777216 /MaxLen 3",
         "DGeo",
         {"1 0 0 1 3.333 36.5 Tm\n(" + codes(U"ו") + ") Tj\n", "1 0 0 1 36.667 36.5 Tm\n(" + codes(U"ש") + ") Tj\n"},
         {},
         ""},
        // In a comb field a letter and its marks take one cell, the marks
        // where the program puts them over it, and the value's text goes
        // with its cells in the order drawn; /MaxLen counts the value's
        // characters, marks among them.
        {"a comb cell holds a letter with its accent",
         U"x\u0302a",
         "/Identity",
         "/Ff 16777216 /MaxLen 4",
         "DGeo",
         {"/Span << /ActualText <FEFF007803020061> >> BDC\n1 0 0 1 3.29 36.5 Tm\n(" + codes(U"x") +
          ") Tj\n1 0 0 1 8.77 36.5 Tm\n(" + codes(U"\u0302") + ") Tj\n1 0 0 1 13.75 36.5 Tm\n(" + codes(U"a") +
          ") Tj\nEMC\n"},
         {{U'x', U"x"}, {U'\u0302', U"\u0302"}},
         ""},
        {"a comb cell holds a Hebrew letter with its point",
         U"ש\u05B8ל",
         "/Identity",
         "/Ff 16777216 /MaxLen 4",
         "DGeo",
         {"/Span << /ActualText <FEFF05DC05B805E9> >> BDC\n1 0 0 1 28.41 36.5 Tm\n(" + codes(U"ל") +
          ") Tj\n1 0 0 1 40.83 36.5 Tm\n(" + codes(U"\u05B8") + ") Tj\n1 0 0 1 40.21 36.5 Tm\n(" + codes(U"ש") +
          ") Tj\nEMC\n"},
         {{U'ל', U"ל"}, {U'\u05B8', U"\u05B8"}, {U'ש', U"ש"}},
         ""},
        {"comb cells hold Arabic letters with their harakat, each raised or lowered",
         U"بِسْمِ",
         "/Identity",
         "/Ff 16777216 /MaxLen 6",
         "DGeo",
         {"/Span << /ActualText <FEFF065006450652063306500628> >> BDC\n1 0 0 1 24.507 33.57 Tm\n(" + codes(U"\u0650") +
          ") Tj\n1 0 0 1 25.837 36.5 Tm\n(" + codes(U"\uFEE2") + ") Tj\n1 0 0 1 33.71 35.04 Tm\n(" + codes(U"\u0652") +
          ") Tj\n1 0 0 1 33.04 36.5 Tm\n(" + codes(U"\uFEB4") + ") Tj\n1 0 0 1 43.403 34.79 Tm\n(" + codes(U"\u0650") +
          ") Tj\n1 0 0 1 44.443 36.5 Tm\n(" + codes(U"\uFE91") + ") Tj\nEMC\n"},
         {{U'\uFEE2', U"م"}, {U'\uFEB4', U"س"}, {U'\uFE91', U"ب"}, {U'\u0650', U"\u0650"}, {U'\u0652', U"\u0652"}},
         ""},
        {"a comb field counts marks against /MaxLen",
         U"x\u0302a",
         "/Identity",
         "/Ff 16777216 /MaxLen 2",
         "DGeo",
         {"/Span << /ActualText <FEFF00780302> >> BDC\n1 0 0 1 9.54 36.5 Tm\n(" + codes(U"x") +
          ") Tj\n1 0 0 1 15.02 36.5 Tm\n(" + codes(U"\u0302") + ") Tj\nEMC\nET\n"},
         {{U'x', U"x"}, {U'\u0302', U"\u0302"}},
         ""},
        {"Arabic joined",
         U"بحر",
         "/Identity",
         "",
         "DGeo",
         {codes(U"\uFEAE\uFEA4\uFE91")},
         {{U'\uFEAE', U"ر"}, {U'\uFEA4', U"ح"}, {U'\uFE91', U"ب"}},
         ""},
        {"a zero-width non-joiner keeps the letters apart and shows nothing",
         U"\u0628\u200C\u062D",
         "/Identity",
         "",
         "DGeo",
         {codes(U"\u062D\u0628")},
         {{U'\u062D', U"\u062D"}, {U'\u0628', U"\u0628"}},
         ""},
        {"a mark before its letter, read as itself and measured as the program's",
         U"\u0628\u064E",
         "/Identity",
         "",
         "DGeo",
         {"/Span << /ActualText <FEFF064E0628> >> BDC\n-0.98 Ts\n[-189 (" + codes(U"\u064E") + ")] TJ\n0 Ts\n[189 (" +
          codes(U"\u0628") + ")] TJ\nEMC\n"},
         {{U'\u064E', U"\u064E"}, {U'\u0628', U"\u0628"}},
         ""},
        {"lam and alef as their ligature",
         U"لا",
         "/Identity",
         "",
         "DGeo",
         {codes(U"\uFEFB")},
         {{U'\uFEFB', U"\uFEFB"}},
         ""},
        {"Arabic apart where the codes reach no joined form",
         U"بحر",
         "17 0 R",
         "",
         "DGeo",
         {nominal(U"رحب")},
         {},
         apart},
        {"Arabic with a character the program lacks", U"بحر漢", "/Identity", "", "FHelv", {"(???\?) Tj\n"}, {}, lost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool by_nominal = c.gid_map != "/Identity";
        auto doc = one_page(
            "/Annots [5 0 R]",
            {{5, "<< /Subtype /Widget /FT /Tx /Rect [0 0 50 80] " + c.field + " /V " + utf16(c.value) +
                     " /DA (/Geo 10 Tf 0 g) >>"},
             {9, std::string("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
                             "/DescendantFonts [15 0 R] /ToUnicode ") +
                     (by_nominal ? "18 0 R" : "16 0 R") + " >>"},
             {10, "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontFile2 11 0 R >>"},
             {11, stream(program)},
             {12, "<< /Fields [5 0 R] /DR << /Font << /Geo 9 0 R >> >> >>"},
             {15,
              "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 10 0 R /DW 1000 /W [] /CIDToGIDMap " +
                  c.gid_map + " >>"},
             {16, stream(to_unicode)},
             {17, stream(nominal_map)},
             {18, stream(nominal_unicode)}},
            "/AcroForm 12 0 R");
        const auto run = fixups_test::run_step(doc, fix_missing_annotation_appearances);
        EXPECT_EQ(run.count, 1u);
        const Drawn drawn = drawn_for(doc, object_at(doc, 5));
        EXPECT_NE(drawn.content.find(std::string("/") + c.resource + " 10 Tf"), std::string::npos) << drawn.content;
        for (const std::string& shown : c.shown) {
            const std::string operand = shown.ends_with("Tj\n") || shown.ends_with("TJ\n") ||
                                                shown.ends_with("EMC\n") || shown.ends_with("ET\n")
                                            ? shown
                                            : "(" + shown + ") Tj\n";
            EXPECT_NE(drawn.content.find(operand), std::string::npos) << drawn.content;
        }
        EXPECT_EQ(run.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        const auto* font = object_at(doc, 9).if_dict();
        const auto map = pdf_manip::pdfa_fonts::tounicode_cid_characters(doc, *font);
        const auto* cid_font = object_at(doc, 15).if_dict();
        const auto* widths = cid_font->find("W")->if_array();
        if (c.joined.empty()) {
            // The font is left as it was.
            EXPECT_EQ(font->find("ToUnicode")->if_reference()->number, by_nominal ? 18u : 16u);
            EXPECT_EQ(widths->size(), 2 * c.measured);
            continue;
        }
        // The joined forms are read as their letters and measured by the
        // program; the letters keep their entries.
        for (const auto& [form, text] : c.joined) {
            const auto found = map.find(gid(form));
            ASSERT_NE(found, map.end()) << static_cast<std::uint32_t>(form);
            EXPECT_EQ(found->second, text);
        }
        EXPECT_EQ(map.at(gid(U'ש')), U"ש");
        EXPECT_EQ(widths->size(), 2 * c.joined.size());
        for (std::size_t i = 0; i + 1 < widths->size(); i += 2) {
            const auto g = static_cast<std::uint16_t>(*(*widths)[i].if_integer());
            const double width = static_cast<double>(*(*widths)[i + 1].if_array()->at(0).if_integer());
            EXPECT_NEAR(width, face->face.advance(g), 0.5) << g;
        }
    }
}

// A form font in Identity-V writes downwards: a text field's value is one
// column down the middle from the top, by /Q from the middle or the bottom,
// measured by the vertical advances of /W2 (else /DW2's, else -1000);
// captions and options, which run across, are drawn in Helvetica.
TEST(AnnotationFixups, ValuesInVerticalFontsGoDownwards) {
    constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(dejavu, std::ios::binary);
    if (!in) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto face = pdf_manip::pdfa_fonts::open_program_face(
        std::span(reinterpret_cast<const std::uint8_t*>(program.data()), program.size()));
    ASSERT_TRUE(face);
    const auto gid = [&](char32_t c) { return pdf_manip::pdfa_fonts::lookup_unicode_cmap_31(*face, c); };
    const std::string ab = {static_cast<char>(gid(U'a') >> 8), static_cast<char>(gid(U'a') & 0xFF),
                            static_cast<char>(gid(U'b') >> 8), static_cast<char>(gid(U'b') & 0xFF)};
    const std::string to_unicode = fmt::format(
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange <0000> <FFFF> "
        "endcodespacerange 2 beginbfchar <{:04X}> <0061> <{:04X}> <0062> endbfchar endcmap CMapName currentdict "
        "/CMap defineresource pop end end",
        gid(U'a'), gid(U'b'));
    const auto stream = [](const std::string& data) {
        return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    const struct {
        const char* what;
        std::string field;
        std::string metrics;
        std::string shown;
        const char* resource;
    } cases[] = {
        {"from the top, by the default advance", "/FT /Tx /V (ab)", "", "1 0 0 1 25 78 Tm\n(" + ab + ") Tj\n", "DGeo"},
        {"from the bottom, by /W2's advances", "/FT /Tx /Q 2 /V (ab)",
         fmt::format("/W2 [{} [-500 250 880] {} {} -700 250 880]", gid(U'a'), gid(U'b'), gid(U'b')),
         "1 0 0 1 25 14 Tm\n(" + ab + ") Tj\n", "DGeo"},
        {"from the middle, by /DW2's advance", "/FT /Tx /Q 1 /V (ab)", "/DW2 [880 -2000]",
         "1 0 0 1 25 60 Tm\n(" + ab + ") Tj\n", "DGeo"},
        {"a list box's options across, in Helvetica", "/FT /Ch /Opt [(ab)]", "", "(ab) Tj\n", "FHelv"},
        // Several lines are columns from the right, a leading (12) apart,
        // a line longer than the height (76) broken between characters.
        {"several lines as columns from the right", "/FT /Tx /Ff 4096 /V (ab\rba)", "",
         "1 0 0 1 42 78 Tm\n(" + ab + ") Tj\n1 0 0 1 30 78 Tm\n(" + ab.substr(2) + ab.substr(0, 2) + ") Tj\n", "DGeo"},
        {"a long line broken into columns", "/FT /Tx /Ff 4096 /V (abababaab)", "",
         "1 0 0 1 42 78 Tm\n(" + ab + ab + ab + ab.substr(0, 2) + ") Tj\n1 0 0 1 30 78 Tm\n(" + ab + ") Tj\n", "DGeo"},
        {"columns from the middle by /Q 1, by /DW2's advance", "/FT /Tx /Ff 4096 /Q 1 /V (ab\ra)", "/DW2 [880 -2000]",
         "1 0 0 1 42 60 Tm\n(" + ab + ") Tj\n1 0 0 1 30 50 Tm\n(" + ab.substr(0, 2) + ") Tj\n", "DGeo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page(
            "/Annots [5 0 R]",
            {{5, "<< /Subtype /Widget /Rect [0 0 50 80] " + c.field + " /DA (/Geo 10 Tf 0 g) >>"},
             {9,
              "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-V "
              "/DescendantFonts [15 0 R] /ToUnicode 16 0 R >>"},
             {10, "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontFile2 11 0 R >>"},
             {11, stream(program)},
             {12, "<< /Fields [5 0 R] /DR << /Font << /Geo 9 0 R >> >> >>"},
             {15,
              "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) "
              "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 10 0 R /DW 1000 " +
                  c.metrics + " /CIDToGIDMap /Identity >>"},
             {16, stream(to_unicode)}},
            "/AcroForm 12 0 R");
        const auto run = fixups_test::run_step(doc, fix_missing_annotation_appearances);
        EXPECT_EQ(run.count, 1u);
        EXPECT_TRUE(run.warnings.empty());
        const Drawn drawn = drawn_for(doc, object_at(doc, 5));
        EXPECT_NE(drawn.content.find(std::string("/") + c.resource + " 10 Tf"), std::string::npos) << drawn.content;
        EXPECT_NE(drawn.content.find(c.shown), std::string::npos) << drawn.content;
    }
}

// A Japanese form's font: a Type0 font in UniJIS-UCS2-H over an embedded
// CID-keyed CFF program (CIDFontType0) draws a value it has every glyph
// of in its own codes, the characters' UTF-16 units, measured by the /W of
// the CIDs the CMap gives them; a value with a character its program
// lacks gives Helvetica; at PDF/A-1, whose validators ask for every CMap
// but Identity embedded, the CMap's installed file is embedded (without
// one, Helvetica). Under Identity-H the CFF
// program's CIDs are the codes, through ToUnicode; an OpenType program
// under a UCS-2 CMap (a substitute numbering its glyphs otherwise) is not
// used.
TEST(AnnotationFixups, ValuesAreWrittenInTheFormsUcs2CompositeFonts) {
    // The Adobe-Japan1 CIDs UniJIS-UCS2-H gives 日 and 本.
    const auto program = [](const std::vector<std::uint16_t>& cids) {
        folivane_font_test::CffSpec spec;
        spec.cid = true;
        spec.charstrings.push_back(folivane_font_test::Charstring().n(500).op(14));
        std::vector<std::uint8_t> charset{0};
        for (const std::uint16_t cid : cids) {
            spec.charstrings.push_back(folivane_font_test::Charstring().n(1000).op(14));
            charset.push_back(std::uint8_t(cid >> 8)), charset.push_back(std::uint8_t(cid));
        }
        spec.charset = charset;
        spec.font_dicts.resize(1);
        const auto n = static_cast<std::uint16_t>(spec.charstrings.size());
        spec.fd_select = {3, 0, 1, 0, 0, 0, std::uint8_t(n >> 8), std::uint8_t(n)};
        const auto bytes = folivane_font_test::build_cff(spec);
        return std::string(bytes.begin(), bytes.end());
    };
    const auto file = [](const std::string& subtype, const std::string& data) {
        return "<< /Subtype /" + subtype + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    };
    // And the CID UniJIS-UTF16-H gives U+20BB7, beyond the Basic Multilingual Plane.
    const std::string japan1 = program({3284, 3722, 13706});
    const std::string identity = program({1, 2});
    const std::string to_unicode =
        "<< >>\nstream\n/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
        "<0000> <FFFF> endcodespacerange 2 beginbfchar <0001> <65E5> <0002> <672C> endbfchar endcmap end end\n"
        "endstream";
    const std::string nihon = "/V <FEFF65E5672C>";
    pdf_manip::pdfa_fonts::CMapFiles files;
    const auto* installed_file = files.find("UniJIS-UCS2-H");
    const bool installed = installed_file != nullptr;
    // The installed file, as the CMap step embeds it at PDF/A-1.
    const std::string cmap_file = installed ? std::string(installed_file->begin(), installed_file->end()) : "";
    const struct {
        const char* what;
        PdfATarget level;
        std::string value;
        std::string encoding;
        std::string program;
        const char* resource;
        std::string shown;
    } cases[] = {
        {"UCS-2, right aligned by the CIDs' widths", PdfATarget::Pdfa2b, nihon, "/UniJIS-UCS2-H",
         file("CIDFontType0C", japan1), "DKoz", "1 0 0 1 87 6.5 Tm\n(e\xE5g,) Tj\n"},
        {"UCS-2, a character its program lacks", PdfATarget::Pdfa2b, "/V <FEFF65E58A9E>", "/UniJIS-UCS2-H",
         file("CIDFontType0C", japan1), "FHelv", "(?\?) Tj\n"},
        {"UCS-2 at PDF/A-1, its CMap embedded when installed", PdfATarget::Pdfa1b, nihon, "/UniJIS-UCS2-H",
         file("CIDFontType0C", japan1), installed ? "DKoz" : "FHelv", installed ? "(e\xE5g,) Tj\n" : "(?\?) Tj\n"},
        {"UCS-2 over an OpenType program", PdfATarget::Pdfa2b, nihon, "/UniJIS-UCS2-H", file("OpenType", japan1),
         "FHelv", "(?\?) Tj\n"},
        {"UTF-16, a character beyond the BMP as its surrogate pair", PdfATarget::Pdfa2b, "/V <FEFF65E5D842DFB7>",
         "/UniJIS-UTF16-H", file("CIDFontType0C", japan1), "DKoz", "1 0 0 1 82 6.5 Tm\n(e\xE5\xD8\x42\xDF\xB7) Tj\n"},
        {"UTF-16, a pair whose glyph its program lacks", PdfATarget::Pdfa2b, "/V <FEFF65E5D840DC0B>", "/UniJIS-UTF16-H",
         file("CIDFontType0C", japan1), "FHelv", "(?\?) Tj\n"},
        {"UTF-16 at PDF/A-1, no four-byte codes", PdfATarget::Pdfa1b, "/V <FEFF65E5D842DFB7>", "/UniJIS-UTF16-H",
         file("CIDFontType0C", japan1), "FHelv", "(?\?) Tj\n"},
        {"UCS-2 embedded by the CMap step, read as embedded", PdfATarget::Pdfa1b, nihon, "20 0 R",
         file("CIDFontType0C", japan1), installed ? "DKoz" : "FHelv", installed ? "(e\xE5g,) Tj\n" : "(?\?) Tj\n"},
        // A vertical CMap writes downwards: the value down the middle, from
        // the bottom by /Q 2 (日 500 down by the /W2 of its CID, 本 the
        // default 1000, at size 10 in a height of 16).
        {"UCS-2 written downwards", PdfATarget::Pdfa2b, nihon, "/UniJIS-UCS2-V", file("CIDFontType0C", japan1), "DKoz",
         "1 0 0 1 50 17 Tm\n(e\xE5g,) Tj\n"},
        {"UCS-2 written downwards at PDF/A-1", PdfATarget::Pdfa1b, nihon, "/UniJIS-UCS2-V",
         file("CIDFontType0C", japan1), installed ? "DKoz" : "FHelv",
         installed ? "1 0 0 1 50 17 Tm\n(e\xE5g,) Tj\n" : "(?\?) Tj\n"},
        {"Identity-V over a CFF program, downwards", PdfATarget::Pdfa2b, nihon, "/Identity-V /ToUnicode 16 0 R",
         file("CIDFontType0C", identity), "DKoz", std::string("1 0 0 1 50 22 Tm\n(\0\x01\0\x02) Tj\n", 27)},
        {"Identity-H, by its ToUnicode", PdfATarget::Pdfa1b, nihon, "/Identity-H /ToUnicode 16 0 R",
         file("CIDFontType0C", identity), "DKoz", std::string("1 0 0 1 89 6.5 Tm\n(\0\x01\0\x02) Tj\n", 28)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page(
            "/Annots [5 0 R]",
            {{5, "<< /Subtype /Widget /FT /Tx /Rect [0 0 100 20] /Q 2 " + c.value + " /DA (/Koz 10 Tf 0 g) >>"},
             {9, "<< /Type /Font /Subtype /Type0 /BaseFont /KozMinPr6N-Regular /DescendantFonts [15 0 R] /Encoding " +
                     c.encoding + " >>"},
             {10, "<< /Type /FontDescriptor /FontName /KozMinPr6N-Regular /Flags 6 /FontFile3 11 0 R >>"},
             {11, c.program},
             {12, "<< /Fields [5 0 R] /DR << /Font << /Koz 9 0 R >> >> >>"},
             {15,
              "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /KozMinPr6N-Regular /CIDSystemInfo << /Registry "
              "(Adobe) /Ordering (Japan1) /Supplement 6 >> /FontDescriptor 10 0 R /DW 1000 /W [1 [400 500] "
              "3284 [600] 3722 [500]] /W2 [3284 [-500 300 880]] >>"},
             {16, to_unicode},
             {20, "<< /Type /CMap /CMapName /UniJIS-UCS2-H /Length " + std::to_string(cmap_file.size()) +
                      " >>\nstream\n" + cmap_file + "\nendstream"}},
            "/AcroForm 12 0 R");
        const auto run = fixups_test::run_step(doc, fix_missing_annotation_appearances, c.level);
        EXPECT_EQ(run.count, 1u);
        const Drawn drawn = drawn_for(doc, object_at(doc, 5));
        EXPECT_NE(drawn.content.find(std::string("/") + c.resource + " 10 Tf"), std::string::npos) << drawn.content;
        EXPECT_NE(drawn.content.find(c.shown), std::string::npos) << drawn.content;
        const Object* font = drawn.resources.if_dict()->find("Font")->if_dict()->find(c.resource);
        ASSERT_NE(font, nullptr);
        if (c.resource == std::string("DKoz")) {
            EXPECT_EQ(font->if_reference()->number, 9u);
        }
        EXPECT_EQ(run.warnings.empty(), c.shown.find('?') == std::string::npos);
        const Object* encoding = object_at(doc, 9).if_dict()->find("Encoding");
        // PDF/A-1 names no CMap but Identity: the one drawn in, or tried,
        // is embedded (when installed).
        const bool given = c.encoding == "20 0 R";
        const bool embedded =
            given || (c.level == PdfATarget::Pdfa1b && installed && c.encoding.starts_with("/UniJIS"));
        EXPECT_EQ(encoding->is_reference(), embedded);
        if (embedded) {
            const auto* stream = object_at(doc, encoding->if_reference()->number).if_stream();
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(*stream->dict.find("CMapName"), Object::name(given ? "UniJIS-UCS2-H" : c.encoding.substr(1)));
        }
    }
}

// A simple TrueType font of the form's whose encoding reaches a combining
// mark (/Differences naming its glyph) places it over its letter as the
// program's positioning puts it, as a composite font does (DejaVu Sans:
// the circumflex 44 thousandths back); a letter and a mark the encoding
// has composed (é in WinAnsi) is drawn composed; a mark the encoding does
// not reach is left out, as such a font leaves out what it lacks.
TEST(AnnotationFixups, MarksInTheFormsSimpleTrueTypeFonts) {
    constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(dejavu, std::ios::binary);
    if (!in) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto face = pdf_manip::pdfa_fonts::open_program_face(
        std::span(reinterpret_cast<const std::uint8_t*>(program.data()), program.size()));
    ASSERT_TRUE(face);
    // The widths of codes 32 to 255 by WinAnsi, code 128 the combining circumflex.
    std::string widths;
    for (unsigned code = 32; code < 256; ++code) {
        char32_t c = code == 128 ? U'\u0302' : static_cast<char32_t>(code);
        if (code >= 128 && code < 160 && code != 128) c = U'?';
        const std::uint16_t g = pdf_manip::pdfa_fonts::lookup_unicode_cmap_31(*face, c);
        widths += std::to_string(static_cast<int>(std::lround(face->face.advance(g)))) + " ";
    }
    const auto stream = [](const std::string& data) {
        return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    const struct {
        const char* what;
        const char* value;
        const char* resource;
        std::string shown;
    } cases[] = {
        {"a circumflex placed over x", "<FEFF007803020061>", "DDeja",
         "/Span << /ActualText <FEFF00780302> >> BDC\n[(x) 44 (\x80)] TJ\nEMC\n[-44 (a)] TJ\n"},
        {"e and an acute as WinAnsi's e acute", "<FEFF00650301>", "DDeja", "(\xE9) Tj\n"},
        {"a mark the encoding does not reach, left out", "<FEFF00780303>", "DDeja", "(x) Tj\n"},
        {"no marks", "(xa)", "DDeja", "(xa) Tj\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = one_page(
            "/Annots [5 0 R]",
            {{5, std::string("<< /Subtype /Widget /FT /Tx /Rect [0 0 100 20] /V ") + c.value +
                     " /DA (/Deja 10 Tf 0 g) >>"},
             {9, "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 255 /Widths [" +
                     widths +
                     "] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [128 /uni0302] >> "
                     "/FontDescriptor 10 0 R >>"},
             {10, "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontFile2 11 0 R >>"},
             {11, stream(program)},
             {12, "<< /Fields [5 0 R] /DR << /Font << /Deja 9 0 R >> >> >>"}},
            "/AcroForm 12 0 R");
        const auto run = fixups_test::run_step(doc, fix_missing_annotation_appearances);
        EXPECT_EQ(run.count, 1u);
        const Drawn drawn = drawn_for(doc, object_at(doc, 5));
        EXPECT_NE(drawn.content.find(std::string("/") + c.resource + " 10 Tf"), std::string::npos) << drawn.content;
        EXPECT_NE(drawn.content.find(c.shown), std::string::npos) << drawn.content;
    }
}

// A form font embedded whole that lacks the composed letter (DejaVu Sans
// whose cmap reaches only space, a, e, x and the combining circumflex):
// e and an acute are not drawn as WinAnsi's e acute, whose glyph it lacks
// (nothing would show), but as the e, the acute left out as a mark the
// encoding does not reach; a composed letter it has stays composed; an é
// written as one is left out as a character it lacks.
TEST(AnnotationFixups, MarksAreNotComposedToGlyphsTheFormsFontLacks) {
    constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(dejavu, std::ios::binary);
    if (!in) GTEST_SKIP() << "DejaVu Sans is not installed";
    const std::string installed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto face = pdf_manip::pdfa_fonts::open_program_face(
        std::span(reinterpret_cast<const std::uint8_t*>(installed.data()), installed.size()));
    ASSERT_TRUE(face);
    const auto glyph = [&](char32_t c) { return pdf_manip::pdfa_fonts::lookup_unicode_cmap_31(*face, c); };
    const struct {
        const char* what;
        const char* value;
        std::vector<char32_t> reached;
        std::string shown;
    } cases[] = {
        {"lacks e acute: the e alone", "<FEFF00650301>", {U' ', U'a', U'e', U'x', U'\u0302'}, "(e) Tj\n"},
        {"has e acute: composed", "<FEFF00650301>", {U' ', U'a', U'e', U'x', U'\u00E9', U'\u0302'}, "(\xE9) Tj\n"},
        {"lacks e acute: a written one left out", "<FEFF007800E9>", {U' ', U'a', U'e', U'x', U'\u0302'}, "(x) Tj\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<unsigned, unsigned> pairs;
        for (const char32_t ch : c.reached) pairs.emplace(unsigned(ch), glyph(ch));
        const std::string program =
            sfnt_build::with_tables(installed, {{"cmap", sfnt_build::cmap({{3, 1, 0}}, {sfnt_build::format4(pairs)})}});
        std::string widths;
        for (unsigned code = 32; code < 256; ++code) widths += "600 ";
        auto doc = one_page(
            "/Annots [5 0 R]",
            {{5, std::string("<< /Subtype /Widget /FT /Tx /Rect [0 0 100 20] /V ") + c.value +
                     " /DA (/Deja 10 Tf 0 g) >>"},
             {9, "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 255 /Widths [" +
                     widths +
                     "] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [128 /uni0302] >> "
                     "/FontDescriptor 10 0 R >>"},
             {10, "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontFile2 11 0 R >>"},
             {11, "<< /Length " + std::to_string(program.size()) + " >>\nstream\n" + program + "\nendstream"},
             {12, "<< /Fields [5 0 R] /DR << /Font << /Deja 9 0 R >> >> >>"}},
            "/AcroForm 12 0 R");
        const auto run = fixups_test::run_step(doc, fix_missing_annotation_appearances);
        EXPECT_EQ(run.count, 1u);
        const Drawn drawn = drawn_for(doc, object_at(doc, 5));
        EXPECT_NE(drawn.content.find("/DDeja 10 Tf"), std::string::npos) << drawn.content;
        EXPECT_NE(drawn.content.find(c.shown), std::string::npos) << drawn.content;
    }
}

// The first font of a TrueType or OpenType collection as a font file of
// its own: its tables copied after a directory of their new places.
std::string first_font_of_collection(const std::string& ttc) {
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(ttc[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(ttc[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(ttc[at + 2])) << 8 |
               static_cast<std::uint8_t>(ttc[at + 3]);
    };
    const auto put32 = [](std::string& out, std::uint32_t v) {
        for (int k = 3; k >= 0; --k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    const std::size_t font = u32(12);
    const std::size_t tables = static_cast<std::uint8_t>(ttc[font + 4]) << 8 | static_cast<std::uint8_t>(ttc[font + 5]);
    std::string head = ttc.substr(font, 12);
    std::string body;
    std::size_t at = 12 + 16 * tables;
    for (std::size_t i = 0; i < tables; ++i) {
        const std::size_t record = font + 12 + 16 * i;
        const std::uint32_t offset = u32(record + 8), length = u32(record + 12);
        head += ttc.substr(record, 8);
        put32(head, static_cast<std::uint32_t>(at + body.size()));
        put32(head, length);
        body += ttc.substr(offset, length);
        body.resize((body.size() + 3) / 4 * 4, '\0');
    }
    return head + body;
}

// A composite font over an OpenType (CFF) program places combining marks
// as one over a TrueType program does, its CIDs reaching the glyphs
// through the CFF charset: a mark the form's ToUnicode map does not name
// drawn after its letter, its CID then read as the mark; a letter and a
// mark the program has one glyph for drawn as that glyph, read as the
// two. A value without marks is drawn as before. At PDF/A-1, where the
// font steps left the program's bare CFF table, the marks are placed
// alike through the OpenType program it came from; one whose glyphs are
// not the bare program's is not used.
TEST(AnnotationFixups, MarksInTheFormsOpenTypeFonts) {
    constexpr const char* noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    std::ifstream in(noto, std::ios::binary);
    if (!in) GTEST_SKIP() << "Noto Sans CJK is not installed";
    const std::string otf =
        first_font_of_collection(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(otf.data()), otf.size());
    const auto face = pdf_manip::pdfa_fonts::open_program_face(bytes);
    ASSERT_TRUE(face);
    const auto cff = pdf_manip::pdfa_fonts::extract_cff_bytes_from_otf(bytes);
    ASSERT_TRUE(cff);
    const auto table = cff_parser::cff::Table::parse(*cff);
    ASSERT_TRUE(table);
    const auto cid = [&](char32_t c) -> std::uint16_t {
        const auto sid = table->charset.gid_to_sid(pdf_manip::pdfa_fonts::lookup_unicode_cmap_31(*face, c));
        EXPECT_TRUE(sid && *sid != 0) << static_cast<std::uint32_t>(c);
        return sid.value_or(0);
    };
    const auto codes = [&](std::u32string_view text) {
        std::string out;
        for (const char32_t c : text)
            for (const char byte : {static_cast<char>(cid(c) >> 8), static_cast<char>(cid(c) & 0xFF)}) {
                if (byte == '(' || byte == ')' || byte == '\\') out += '\\';
                out += byte;
            }
        return out;
    };
    const std::string to_unicode = fmt::format(
        "1 begincodespacerange <0000> <FFFF> endcodespacerange 3 beginbfchar <{:04X}> <0078> <{:04X}> <006D> "
        "<{:04X}> <0061> endbfchar",
        cid(U'x'), cid(U'm'), cid(U'a'));
    const auto stream = [](const std::string& dict, const std::string& data) {
        return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    const struct {
        const char* what;
        const char* value;
        std::string shown;
        // The text the font's map then reads a CID as.
        std::vector<std::pair<std::uint16_t, std::u32string>> read;
    } cases[] = {
        {"a mark after its letter",
         "<FEFF007803010061>",
         "(" + codes(U"x\u0301a") + ") Tj\n",
         {{cid(U'\u0301'), U"\u0301"}, {cid(U'x'), U"x"}}},
        {"a letter and a mark as one glyph",
         "<FEFF006D0301>",
         "(" + codes(U"\u1E3F") + ") Tj\n",
         {{cid(U'\u1E3F'), U"m\u0301"}}},
        {"no marks", "(xam)", "(" + codes(U"xam") + ") Tj\n", {}},
    };
    const std::string bare(reinterpret_cast<const char*>(cff->data()), cff->size());
    using Held = std::map<folivane_objkit::object::ObjectId, pdf_manip::pdfa_fonts::UnwrappedOpenType>;
    const auto held = [](const std::string& program) {
        Held out;
        if (auto kept = pdf_manip::pdfa_fonts::hold_unwrapped(
                std::span(reinterpret_cast<const std::uint8_t*>(program.data()), program.size())))
            out.emplace(folivane_objkit::object::ObjectId{11, 0}, std::move(*kept));
        return out;
    };
    const auto held_otf = held(otf);
    ASSERT_FALSE(held_otf.empty());
    // A name-keyed OpenType program: other glyphs than the bare one's.
    std::ifstream other_in("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", std::ios::binary);
    const auto held_other =
        held(std::string((std::istreambuf_iterator<char>(other_in)), std::istreambuf_iterator<char>()));
    // The appearance of a value (its content stream), the font's map
    // after it and the warnings.
    const auto drawn_as = [&](const char* value, const std::string& program, PdfATarget level, const Held* unwrapped,
                              std::map<std::uint16_t, std::u32string>* map = nullptr, bool* own_map = nullptr) {
        auto doc =
            one_page("/Annots [5 0 R]",
                     {{5, std::string("<< /Subtype /Widget /FT /Tx /Rect [0 0 100 20] /V ") + value +
                              " /DA (/Noto 10 Tf 0 g) >>"},
                      {9,
                       "<< /Type /Font /Subtype /Type0 /BaseFont /NotoSansCJKjp-Regular /Encoding /Identity-H "
                       "/DescendantFonts [15 0 R] /ToUnicode 16 0 R >>"},
                      {10, "<< /Type /FontDescriptor /FontName /NotoSansCJKjp-Regular /Flags 4 /FontFile3 11 0 R >>"},
                      {11, program},
                      {12, "<< /Fields [5 0 R] /DR << /Font << /Noto 9 0 R >> >> >>"},
                      {15,
                       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /NotoSansCJKjp-Regular /CIDSystemInfo << "
                       "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 10 0 R /DW 1000 >>"},
                      {16, stream("", to_unicode)}},
                     "/AcroForm 12 0 R");
        const auto run = fixups_test::run_step(doc, fix_missing_annotation_appearances, level, unwrapped);
        EXPECT_EQ(run.count, 1u);
        const auto* font = object_at(doc, 9).if_dict();
        if (map != nullptr) *map = pdf_manip::pdfa_fonts::tounicode_cid_characters(doc, *font);
        if (own_map != nullptr) *own_map = font->find("ToUnicode")->if_reference()->number == 16u;
        return std::pair(drawn_for(doc, object_at(doc, 5)).content, run.warnings);
    };
    const struct {
        const char* what;
        std::string program;
        PdfATarget level;
        const Held* unwrapped;
    } programs[] = {
        {"OpenType", stream("/Subtype /OpenType", otf), PdfATarget::Pdfa2b, nullptr},
        {"bare CFF unwrapped from it", stream("/Subtype /CIDFontType0C", bare), PdfATarget::Pdfa1b, &held_otf},
    };
    for (const auto& p : programs)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.what) + ": " + c.what);
            std::map<std::uint16_t, std::u32string> map;
            bool own_map = false;
            const auto [content, warnings] = drawn_as(c.value, p.program, p.level, p.unwrapped, &map, &own_map);
            EXPECT_TRUE(warnings.empty());
            EXPECT_NE(content.find("/DNoto 10 Tf"), std::string::npos) << content;
            EXPECT_NE(content.find(c.shown), std::string::npos) << content;
            if (c.read.empty()) {
                EXPECT_TRUE(own_map);
            }
            for (const auto& [code, text] : c.read) {
                const auto found = map.find(code);
                ASSERT_NE(found, map.end()) << code;
                EXPECT_EQ(found->second, text);
            }
        }
    // A held program of other glyphs: drawn as with none held, not shaped.
    if (!held_other.empty()) {
        const std::string program = stream("/Subtype /CIDFontType0C", bare);
        for (const char* value : {"<FEFF007803010061>", "<FEFF006D0301>"}) {
            SCOPED_TRACE(value);
            const auto alone = drawn_as(value, program, PdfATarget::Pdfa1b, nullptr);
            EXPECT_EQ(drawn_as(value, program, PdfATarget::Pdfa1b, &held_other), alone);
            EXPECT_NE(drawn_as(value, program, PdfATarget::Pdfa1b, &held_otf), alone);
        }
    }
}

}  // namespace fixups_annotations_test
