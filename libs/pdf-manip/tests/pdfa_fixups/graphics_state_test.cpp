// The graphics-state and output-intent colour steps of the fix-up pass:
// overprint mode, soft masks, blend modes, the forbidden graphics-state,
// image and form entries, DeviceCMYK resources, shared intent profiles and
// annotation colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../helpers.hpp"
#include "pdf_interpret/color/icc.hpp"
#include "pdf_manip/pdfa.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fixups/graphics_state.hpp"
#include "step_run.hpp"

namespace fixups_graphics_state_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using folivane_test::PdfBuilder;
using namespace pdf_manip::pdfa_fixups;
using pdf_manip::pdfa::PdfATarget;

using fixups_test::run_step;
using fixups_test::StepRun;

// A document of the given objects (numbered from 1, streams written as
// "dict|data"), object 1 the catalog's pages when `pages` names kids.
Document objects(const std::vector<std::string>& bodies, const std::string& catalog_extra = "") {
    PdfBuilder b;
    for (const std::string& body : bodies) {
        const auto bar = body.find('|');
        if (bar == std::string::npos) {
            b.add(body);
        } else {
            b.add_stream(body.substr(0, bar), body.substr(bar + 1));
        }
    }
    const auto catalog = b.add("<< /Type /Catalog " + catalog_extra + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return manip_test::load(b.build());
}

TEST(GraphicsStateValues, OverprintSoftMasksAndBlendModes) {
    struct Case {
        const char* object;
        std::uint64_t (*step)(FixupContext&);
        PdfATarget level;
        const char* after;
        std::uint64_t count;
    };
    using L = PdfATarget;
    const Case cases[] = {
        {"<< /Type /Template /Resources << /ExtGState << /G0 << /OPM 1 >> >> >> >>", fix_opm_in_dict_recursive,
         L::Pdfa2b, "<</Type /Template/Resources <</ExtGState <</G0 <</OPM 0>>>>>>>>", 1},
        {"<< /OPM 1.0 /A << /OPM 2 >> >>", fix_opm_in_dict_recursive, L::Pdfa2b, "<</OPM 1/A <</OPM 2>>>>", 0},
        // Arrays inside arrays are not entered.
        {"<< /K [[<< /OPM 1 >>]] /L [<< /OPM 1 >>] >>", fix_opm_in_dict_recursive, L::Pdfa2b,
         "<</K [[<</OPM 1>>]]/L [<</OPM 0>>]>>", 1},
        {"<< /SMask << /Type /Mask /G 5 0 R >> >>", fix_bad_smask_recursive, L::Pdfa2b,
         "<</SMask <</Type /Mask/G 5 0 R/S /Alpha>>>>", 1},
        {"<< /SMask << /Type /Mask /G 5 0 R >> >>", fix_bad_smask_recursive, L::Pdfa1b,
         "<</SMask <</Type /Mask/G 5 0 R>>>>", 0},
        {"<< /SMask << /S /Luminosity /G 5 0 R >> /X << /SMask /None >> >>", fix_bad_smask_recursive, L::Pdfa2b,
         "<</SMask <</S /Luminosity/G 5 0 R>>/X <</SMask /None>>>>", 0},
        {"<< /SMask << /S /Shape >> >>", fix_bad_smask_recursive, L::Pdfa3b, "<</SMask <</S /Alpha>>>>", 1},
        {"<< /BM /screen /A << /BM /Unknown >> /B << /BM [/Multiply] >> /C << /BM /Compatible >> >>",
         fix_blend_recursive, L::Pdfa2b,
         "<</BM /Screen/A <</BM /Normal>>/B <</BM [/Multiply]>>/C <</BM /Compatible>>>>", 2},
        // PDF/A-1 allows Normal and Compatible only: a misspelt one is mended,
        // any other mode is left for the transparency step to name.
        {"<< /BM /screen /A << /BM /NORMAL >> /B << /BM /Unknown >> /C << /BM /compatible >> >>", fix_blend_recursive,
         L::Pdfa1b, "<</BM /screen/A <</BM /Normal>>/B <</BM /Normal>>/C <</BM /Compatible>>>>", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        auto doc = objects({c.object});
        const StepRun run = run_step(doc, c.step, c.level);
        EXPECT_EQ(run.count, c.count);
        // Converted colours are reals, the K of 0 included.
        if (c.count > 0)
            for (const std::string_view key : {"C", "IC"})
                if (const Object* colour = doc.objects.at(ObjectId{2, 0}).if_dict()->find(key)) {
                    for (const Object& v : *colour->if_array()) EXPECT_TRUE(v.is_real()) << key;
                }
        EXPECT_EQ(doc.objects.at(ObjectId{1, 0}).debug(), c.after);
    }
    EXPECT_EQ(find_canonical_blend_mode("cOlOrDoDgE"), "ColorDodge");
    EXPECT_EQ(find_canonical_blend_mode("Colour"), std::nullopt);
    EXPECT_EQ(find_canonical_blend_mode(""), std::nullopt);
}

// Object 1: a graphics state with every entry the restrictions remove;
// 2: a second one with a type 6 halftone (3); 4: a type 5 halftone whose
// Cyan and spot entries carry transfer functions, held by 5; 6: an image
// with interpolation and alternates; 7: a PostScript form; 8: a dictionary
// whose direct resources hold a direct state with /TR.
std::vector<std::string> restricted_objects() {
    return {
        "<< /Type /ExtGState /TR /Identity /TR2 /Identity /HTP [0 0] /HT /MyScreen /HTO [1 1] /LW 1 >>",
        "<< /HT 3 0 R >>",
        "/HalftoneType 6 /Width 1 /Height 1|x",
        "<< /HalftoneType 5 /Cyan << /HalftoneType 1 /Frequency 60 /Angle 15 /SpotFunction /Round /TransferFunction "
        "/Identity >> /Spot << /HalftoneType 1 /Frequency 60 /Angle 15 /SpotFunction /Round /TransferFunction "
        "/Identity >> /Default << /HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction /Round >> >>",
        "<< /Type /ExtGState /HT 4 0 R /TR2 /Default >>",
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Interpolate "
        "true /Alternates [<< /Image 6 0 R >>]|x",
        "/Type /XObject /Subtype /Form /Subtype2 /PS /PS 3 0 R /BBox [0 0 1 1]|",
        "<< /Type /Template /Resources << /ExtGState << /A 2 0 R /D << /TR /Identity >> >> >> >>",
    };
}

TEST(GraphicsStateRestrictions, ForbiddenEntriesGoWithCountedWarnings) {
    auto doc = objects(restricted_objects());
    const StepRun run = run_step(doc, fix_graphics_state_restrictions, PdfATarget::Pdfa1b);
    // States 1, 2 and the direct one in 8, halftone 4, image 6, form 7.
    EXPECT_EQ(run.count, 6u);
    EXPECT_EQ(doc.objects.at(ObjectId{1, 0}).debug(), "<</Type /ExtGState/LW 1/TR2 /Default>>");
    EXPECT_EQ(doc.objects.at(ObjectId{2, 0}).debug(), "<<>>");
    const std::string halftone = doc.objects.at(ObjectId{4, 0}).debug();
    EXPECT_EQ(halftone.find("/Cyan <</HalftoneType 1/Frequency 60/Angle 15/SpotFunction /Round>>") != std::string::npos,
              true)
        << halftone;
    EXPECT_NE(halftone.find("/Spot <</HalftoneType 1/Frequency 60/Angle 15/SpotFunction /Round/TransferFunction"),
              std::string::npos)
        << halftone;
    EXPECT_EQ(doc.objects.at(ObjectId{5, 0}).debug(), "<</Type /ExtGState/HT 4 0 R/TR2 /Default>>");
    const Dictionary& image = doc.objects.at(ObjectId{6, 0}).if_stream()->dict;
    EXPECT_EQ(image.find("Interpolate")->debug(), "false");
    EXPECT_FALSE(image.has("Alternates"));
    const Dictionary& form = doc.objects.at(ObjectId{7, 0}).if_stream()->dict;
    EXPECT_FALSE(form.has("Subtype2"));
    EXPECT_FALSE(form.has("PS"));
    EXPECT_EQ(doc.objects.at(ObjectId{8, 0}).debug(),
              "<</Type /Template/Resources <</ExtGState <</A 2 0 R/D <<>>>>>>>>");
    // TR, TR2, HTP, HT, HTO of 1; HT of 2; Cyan's transfer; TR of the direct.
    const std::vector<std::string> want = {"8 transfer functions and halftones removed from graphics states",
                                           "1 image interpolations switched off"};
    EXPECT_EQ(run.warnings, want);

    // /HTP, the older name of /HTO, goes at PDF/A-2 too; a second run finds
    // nothing.
    auto two = objects(restricted_objects());
    EXPECT_EQ(run_step(two, fix_graphics_state_restrictions).count, 6u);
    EXPECT_EQ(two.objects.at(ObjectId{1, 0}).debug(), "<</Type /ExtGState/LW 1/TR2 /Default>>");
    const StepRun again = run_step(two, fix_graphics_state_restrictions);
    EXPECT_EQ(again.count, 0u);
    EXPECT_TRUE(again.warnings.empty());
}

// A type 5 halftone's colorants other than the four process ones need a
// transfer function: the identity is given where none is, and a reference
// to nothing counts as none. A colorant's object shared with a process
// colorant (Red and Cyan on one screen) or lacking a transfer function
// becomes the colorant's own copy.
TEST(GraphicsStateRestrictions, NonProcessColorantsGetTheIdentityTransfer) {
    const std::string screen = "/HalftoneType 1 /Frequency 60 /Angle 45 /SpotFunction /Round";
    auto doc = objects({
        "<< /Type /ExtGState /HT << /HalftoneType 5 /Red << " + screen + " >> /Gray << " + screen +
            " /TransferFunction 99 0 R >> /Black 2 0 R /Spot1 3 0 R /Blue << " + screen +
            " /TransferFunction /Identity >> /Default << " + screen + " >> >> >>",
        "<< " + screen + " /TransferFunction /Identity >>",
        "<< " + screen + " >>",
        "<< /Type /ExtGState /HT 5 0 R >>",
        "<< /HalftoneType 5 /Green 6 0 R /Cyan 6 0 R /Spot2 7 0 R /Default << " + screen + " >> >>",
        "<< " + screen + " /TransferFunction /Identity >>",
        "<< " + screen + " /TransferFunction /Identity >>",
    });
    const StepRun run = run_step(doc, fix_graphics_state_restrictions);
    const std::string with = "<</HalftoneType 1/Frequency 60/Angle 45/SpotFunction /Round/TransferFunction /Identity>>";
    const std::string without = "<</HalftoneType 1/Frequency 60/Angle 45/SpotFunction /Round>>";
    EXPECT_EQ(doc.objects.at(ObjectId{1, 0}).debug(), "<</Type /ExtGState/HT <</HalftoneType 5/Red " + with + "/Gray " +
                                                          with + "/Black 2 0 R/Spot1 " + with + "/Blue " + with +
                                                          "/Default " + without + ">>>>");
    EXPECT_EQ(doc.objects.at(ObjectId{2, 0}).debug(), without);
    EXPECT_EQ(doc.objects.at(ObjectId{3, 0}).debug(), without);
    EXPECT_EQ(doc.objects.at(ObjectId{5, 0}).debug(),
              "<</HalftoneType 5/Green " + with + "/Cyan 6 0 R/Spot2 7 0 R/Default " + without + ">>");
    EXPECT_EQ(doc.objects.at(ObjectId{6, 0}).debug(), without);
    EXPECT_EQ(doc.objects.at(ObjectId{7, 0}).debug(), with);
    // States 1, halftone 5, colorants 2 and 6; the removed ones are Black's
    // and Cyan's, counted.
    EXPECT_EQ(run.count, 4u);
    EXPECT_EQ(run.warnings,
              std::vector<std::string>{"2 transfer functions and halftones removed from graphics states"});
    EXPECT_EQ(run_step(doc, fix_graphics_state_restrictions).count, 0u);
}

// 03-invalid's /GS1 and /GS2 name objects that are not there: each becomes an
// empty state, which sets nothing, as the missing one did.
TEST(GraphicsStateRestrictions, DanglingStatesBecomeEmptyOnes) {
    auto doc = objects({
        "<< /Type /Template /Resources << /ExtGState << /GS1 99 0 R /GS2 null /GS3 4 0 R /GS4 5 0 R >> >> >>",
        "<< /ExtGState 3 0 R >>",
        "<< /G 98 0 R /H 4 0 R >>",
        "<< /Type /ExtGState /LW 2 >>",
        "[1 2]",
    });
    const StepRun run = run_step(doc, fix_graphics_state_restrictions);
    EXPECT_EQ(doc.objects.at(ObjectId{1, 0}).debug(),
              "<</Type /Template/Resources <</ExtGState <</GS1 <</Type /ExtGState>>/GS2 <</Type /ExtGState>>/GS3 4 0 R"
              "/GS4 <</Type /ExtGState>>>>>>>>");
    EXPECT_EQ(doc.objects.at(ObjectId{3, 0}).debug(), "<</G <</Type /ExtGState>>/H 4 0 R>>");
    EXPECT_EQ(run.count, 4u);
    EXPECT_EQ(run_step(doc, fix_graphics_state_restrictions).count, 0u);
}

// 03-invalid's page also names three shadings, a marked-content property
// list and fonts that are not in the file: each such entry is the same as
// none (Preflight stopped at the shadings with "element is null"), and goes,
// unless content names it (metafun-s sets text in such a font: without the
// entry the font would not be defined at all). Entries that name objects,
// and a graphics state, stay as before.
TEST(GraphicsStateRestrictions, ResourcesNamingNoObjectGo) {
    auto doc = objects({
        "<< /Type /Template /Resources << /Shading << /Sh1 97 0 R /Sh2 5 0 R /Sh3 null /Sh4 4 0 R >> /Font << /F1 96 0 "
        "R /F2 6 0 R "
        ">> /Properties << /MC1 95 0 R >> /XObject 3 0 R /ExtGState << /GS1 94 0 R >> >> >>",
        "<< /Pattern << /P0 93 0 R >> /ColorSpace << /CS0 [/ICCBased 92 0 R] >> >>",
        "<< /Im0 91 0 R /Im1 7 0 R >>",
        "null",
        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function 8 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F3 90 0 R /F4 89 0 R >> >>|"
        "BT /F3 9 Tf (a) Tj ET /Sh#33 sh",
        "<< /FunctionType 2 /Domain [0 1] /N 1 >>",
    });
    const StepRun run = run_step(doc, fix_graphics_state_restrictions);
    EXPECT_EQ(doc.objects.at(ObjectId{1, 0}).debug(),
              "<</Type /Template/Resources <</Shading <</Sh3 Null/Sh2 5 0 R>>/Font <</F2 6 0 R>>/Properties "
              "<<>>/XObject 3 0 R"
              "/ExtGState <</GS1 <</Type /ExtGState>>>>>>>>");
    // A colour space array that names a missing profile is not an entry
    // that names nothing: the colour steps judge it.
    EXPECT_EQ(doc.objects.at(ObjectId{2, 0}).debug(), "<</Pattern <<>>/ColorSpace <</CS0 [/ICCBased 92 0 R]>>>>");
    EXPECT_EQ(doc.objects.at(ObjectId{3, 0}).debug(), "<</Im1 7 0 R>>");
    const auto* form = doc.objects.at(ObjectId{7, 0}).if_stream();
    ASSERT_NE(form, nullptr);
    // The form's text font stays; the font it never names goes.
    const auto* fonts = form->dict.find("Resources")->if_dict()->find("Font")->if_dict();
    EXPECT_TRUE(fonts->has("F3"));
    EXPECT_FALSE(fonts->has("F4"));
    EXPECT_EQ(run.count, 8u);
    EXPECT_EQ(run_step(doc, fix_graphics_state_restrictions).count, 0u);
}

TEST(IntentColour, DeviceCmykBecomesIccBasedWithoutACmykIntent) {
    const std::string intent_n3 = "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 1 0 R >>]";
    const std::string intent_n4 = "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 2 0 R >>]";
    const std::vector<std::string> bodies = {
        "/N 3|rgb",
        "/N 4|cmyk",  // /N 4 but no /Type /ICCBased: not taken as the profile
        "<< /ColorSpace << /CS0 /DeviceCMYK /CS1 /DeviceRGB /CS2 [/Indexed /DeviceCMYK 0 <00000000>] >> >>",
        "<< /Type /Template /Resources << /ColorSpace << /C /DeviceCMYK >> >> >>",
        "<< /Type /Template /Resources << /ColorSpace 6 0 R >> >>",
        "<< /K /DeviceCMYK >>",
    };
    {
        auto doc = objects(bodies, intent_n4);
        EXPECT_EQ(run_step(doc, fix_device_cmyk_colorspaces).count, 0u);
        EXPECT_EQ(doc.objects.at(ObjectId{3, 0}).debug().find("ICCBased"), std::string::npos);
    }
    auto doc = objects(bodies, intent_n3);
    const std::uint32_t top = doc.objects.rbegin()->first.number;
    EXPECT_EQ(run_step(doc, fix_device_cmyk_colorspaces).count, 3u);
    const ObjectId profile{top + 1, 0};
    const Object& made = doc.objects.at(profile);
    ASSERT_TRUE(made.if_stream());
    EXPECT_EQ(Object(made.if_stream()->dict).debug(), "<</Type /ICCBased/N 4/Length 0>>");
    EXPECT_TRUE(made.if_stream()->content.empty());
    const std::string space = fmt::format("[/ICCBased {} 0 R]", profile.number);
    EXPECT_EQ(doc.objects.at(ObjectId{3, 0}).debug(),
              "<</ColorSpace <</CS0 " + space + "/CS1 /DeviceRGB/CS2 [/Indexed /DeviceCMYK 0 <00000000>]>>>>");
    EXPECT_EQ(doc.objects.at(ObjectId{4, 0}).debug(),
              "<</Type /Template/Resources <</ColorSpace <</C " + space + ">>>>>>");
    EXPECT_EQ(doc.objects.at(ObjectId{6, 0}).debug(), "<</K " + space + ">>");
}

TEST(IntentColour, TheIntentsProfileIsNotShared) {
    const std::string intent =
        "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 /DestOutputProfile 1 0 R >> << /S /GTS_PDFA1 "
        "/DestOutputProfile 3 0 R >>]";
    auto doc = objects({"/N 3|profile", "[/ICCBased 1 0 R]", "/N 3|other", "[/ICCBased 1 0 R /Extra]",
                        "<< /ColorSpace << /A [/ICCBased 1 0 R] >> >>", "[/ICCBased 3 0 R]"},
                       intent);
    const std::uint32_t top = doc.objects.rbegin()->first.number;
    EXPECT_EQ(run_step(doc, fix_shared_output_intent_profile).count, 1u);
    const ObjectId copy{top + 1, 0};
    EXPECT_EQ(doc.objects.at(ObjectId{2, 0}).debug(), fmt::format("[/ICCBased {} 0 R]", copy.number));
    EXPECT_EQ(doc.objects.at(copy).if_stream()->content, doc.objects.at(ObjectId{1, 0}).if_stream()->content);
    EXPECT_EQ(doc.objects.at(ObjectId{4, 0}).debug(), "[/ICCBased 1 0 R /Extra]");
    EXPECT_EQ(doc.objects.at(ObjectId{5, 0}).debug(), "<</ColorSpace <</A [/ICCBased 1 0 R]>>>>");
    // Only the first intent with a profile is looked at.
    EXPECT_EQ(doc.objects.at(ObjectId{6, 0}).debug(), "[/ICCBased 3 0 R]");
    const auto catalog = doc.catalog();
    ASSERT_TRUE(catalog.has_value());
    EXPECT_NE((*catalog)->find("OutputIntents")->debug().find("/DestOutputProfile 1 0 R"), std::string::npos);
}

TEST(IntentColour, AnnotationColoursFollowTheIntent) {
    struct Case {
        int n;
        const char* annotation;
        const char* after;  // "" when unchanged
        std::uint64_t count = 0;
    };
    const Case cases[] = {
        {4, "<< /Rect [0 0 1 1] /C [1 0 0] >>", "<</Rect [0 0 1 1]/C [0 1 1 0]>>", 1},
        {4, "<< /Rect [0 0 1 1] /C [2 0 0] >>", "<</Rect [0 0 1 1]/C [0 1 1 0]>>", 1},
        {4, "<< /Rect [0 0 1 1] /C [-1 0.5 0] >>", "<</Rect [0 0 1 1]/C [1 0.5 1 0]>>", 1},
        {3, "<< /Rect [0 0 1 1] /IC [0 0 0 1] >>", "<</Rect [0 0 1 1]/IC [0 0 0]>>", 1},
        {3, "<< /Rect [0 0 1 1] /IC [0 0 0 0] /C [0.5 0 0 0] >>", "<</Rect [0 0 1 1]/IC [1 1 1]/C [0.5 1 1]>>", 2},
        {3, "<< /Rect [0 0 1 1] /C [0.5] >>", ""},
        {4, "<< /Rect [0 0 1 1] /C [0.5] >>", ""},
        {1, "<< /Rect [0 0 1 1] /C [1 0 0] >>", ""},
        {4, "<< /Rect [0 0 1 1] /C [0 1] >>", ""},
        {4, "<< /Rect [0 0 1 1] /C [0 1 0 0 1] >>", ""},
        {4, "<< /Rect [0 0 1 1] /C [1 0 0 0] >>", ""},
        {4, "<< /Rect [0 0 1 1] /C [1 /Red 0] >>", ""},
        {4, "<< /Rect [0 0 1 1] /C [] >>", ""},
        {4, "<< /C [1 0 0] >>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.annotation);
        const std::string intent = "/OutputIntents [<< /S /GTS_PDFA1 /DestOutputProfile 1 0 R >>]";
        auto doc = objects({fmt::format("/N {}|p", c.n), c.annotation}, intent);
        const std::string before = doc.objects.at(ObjectId{2, 0}).debug();
        const StepRun run = run_step(doc, fix_annotation_colors);
        const std::string after = doc.objects.at(ObjectId{2, 0}).debug();
        EXPECT_EQ(after, *c.after ? c.after : before);
        EXPECT_EQ(run.count, c.count);
        // Converted colours are reals, the K of 0 included.
        if (c.count > 0)
            for (const std::string_view key : {"C", "IC"})
                if (const Object* colour = doc.objects.at(ObjectId{2, 0}).if_dict()->find(key)) {
                    for (const Object& v : *colour->if_array()) EXPECT_TRUE(v.is_real()) << key;
                }
    }
    // An intent that is not PDF/A's gives no colour model.
    auto doc = objects({"/N 4|p", "<< /Rect [0 0 1 1] /C [1 0 0] >>"},
                       "/OutputIntents [<< /S /GTS_PDFX /DestOutputProfile 1 0 R >>]");
    EXPECT_EQ(run_step(doc, fix_annotation_colors).count, 0u);
}

// Through the whole conversion: the empty CMYK profile the pass adds is
// filled by the colour run after it with the renderer's own CMYK profile.
TEST(IntentColour, TheEmptyCmykProfileIsFilledAfterThePass) {
    PdfBuilder b;
    b.reserve();
    b.add("<< /Type /Catalog /Pages 1 0 R >>");
    const auto content = b.add_stream("", "/CS0 cs 0 1 1 0 sc 0 0 50 50 re f");
    const auto page = b.add("<< /Type /Page /Parent 1 0 R /MediaBox [0 0 50 50] /Contents " + PdfBuilder::ref(content) +
                            " /Resources << /ColorSpace << /CS0 /DeviceCMYK >> >> >>");
    b.set(1, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    b.trailer("/Root 2 0 R");
    auto doc = manip_test::load(b.build());
    pdf_manip::pdfa::PdfAConvertOptions options;
    options.level = PdfATarget::Pdfa2b;
    auto report = pdf_manip::pdfa::convert_document(doc, options);
    ASSERT_TRUE(report.has_value()) << report.error().to_string();
    const auto pages = doc.get_pages();
    ASSERT_EQ(pages.size(), 1u);
    const auto page_dict = doc.get_dictionary(pages.begin()->second);
    ASSERT_TRUE(page_dict.has_value());
    const auto resources = doc.get_dict_in_dict(**page_dict, "Resources");
    ASSERT_TRUE(resources.has_value());
    const auto spaces = doc.get_dict_in_dict(**resources, "ColorSpace");
    ASSERT_TRUE(spaces.has_value());
    const Object* cs0 = (*spaces)->find("CS0");
    ASSERT_TRUE(cs0);
    const auto space = doc.dereference(*cs0);
    ASSERT_TRUE(space.has_value() && space->second && space->second->if_array()) << cs0->debug();
    const Array& array = *space->second->if_array();
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[0].debug(), "/ICCBased");
    const Object* profile = doc.get_object(*array[1].if_reference()).value_or(nullptr);
    ASSERT_TRUE(profile && profile->if_stream());
    const auto plain = profile->if_stream()->get_plain_content();
    ASSERT_TRUE(plain.has_value());
    const auto builtin = pdf_interpret::color::builtin_cmyk_profile();
    EXPECT_TRUE(std::equal(plain->begin(), plain->end(), builtin.begin(), builtin.end()));
}

}  // namespace fixups_graphics_state_test
