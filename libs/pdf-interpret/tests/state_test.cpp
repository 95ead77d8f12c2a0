// The graphics state as ExtGState resources change it, seen through the calls
// a device receives.
#include "pdf_interpret/interpret/state.hpp"

#include <gtest/gtest.h>

#include "folivane_support/log.hpp"
#include "test_util.hpp"

namespace state_test {

namespace {

using namespace interp_test;
using folivane_support::log::ScopedCapture;
using pdf_interpret::interpret::state::convert_blend_mode;
using pdf_interpret::types::BlendMode;

// Runs `content` with the ExtGState /G0 given by its dictionary text.
Recorded with_gs(const std::string& gs, const std::string& content, bool record_state = false) {
    // The dictionary goes in as an object of its own, so the page reaches it by reference. It must
    // be added before finish(), which appends the page objects and builds the file.
    PdfBuilder b;
    const auto id = b.add(gs);
    return run_page(finish(b, {content, "/ExtGState << /G0 " + PdfBuilder::ref(id) + " >>", "", ""}), {}, record_state);
}

// Expected log line for the path that the line-settings test draws: identity transform, default
// black, alpha 1. Only the stroke properties differ between its cases.
std::string stroke_line(const std::string& props) {
    return "draw_path [M 0 0 L 1 1] ctm=[1 0 0 1 0 0] paint=DeviceGray(0) a=1 " + props;
}

// One log capture spans the whole table, so the counts at the end are totals over all the rows.
TEST(ExtGState, LineSettingsAndDash) {
    ScopedCapture cap;
    struct Case {
        const char* gs;
        std::string stroke;
    } cases[] = {
        {"<< /LW 3 /LC 1 /LJ 2 /ML 4 >>", "stroke(w=3 ml=4 off=0 cap=round join=bevel dash=[4])"},
        // A negative width strokes as its absolute value.
        {"<< /LW -2.5 >>", "stroke(w=2.5 ml=10 off=0 cap=butt join=miter dash=[4])"},
        // Reals are truncated; other integers give the defaults.
        {"<< /LC 1.7 /LJ 5 >>", "stroke(w=2 ml=10 off=0 cap=round join=miter dash=[4])"},
        {"<< /LC 2 >>", "stroke(w=2 ml=10 off=0 cap=square join=miter dash=[4])"},
        {"<< /D [[0 3] 1.5] >>", "stroke(w=2 ml=10 off=1.5 cap=butt join=miter dash=[0.01 3])"},
        // Zero-length dashes and gaps only: a solid line.
        {"<< /D [[0 0] 0] >>", "stroke(w=2 ml=10 off=0 cap=butt join=miter dash=[])"},
        {"<< /D [[] 0] >>", "stroke(w=2 ml=10 off=0 cap=butt join=miter dash=[])"},
        // Unusable values leave the state as it was (and log).
        {"<< /D [3 0] /LW /Thick >>", "stroke(w=2 ml=10 off=0 cap=butt join=miter dash=[4])"},
        // Keys without an effect here change nothing.
        {"<< /OP true /SA true /HT /Default /Type /ExtGState >>",
         "stroke(w=2 ml=10 off=0 cap=butt join=miter dash=[4])"},
    };
    for (const auto& c : cases) {
        // Width 2 and dash [4] are set before gs because they differ from the initial width 1 and
        // empty dash. An entry that is ignored therefore shows up as w=2 dash=[4], not as a reset
        // to the defaults: /LW -2.5 gives w=2.5 and still keeps dash=[4].
        const Recorded run = with_gs(c.gs, "2 w [4] 0 d /G0 gs 0 0 m 1 1 l S");
        // The whole log is compared, so an extra device call fails the case too.
        EXPECT_EQ(run.lines, std::vector<std::string>{stroke_line(c.stroke)}) << c.gs;
    }
    // Both messages come from the one row with /D [3 0] and /LW /Thick. There /D starts with a
    // number where the working rows have an array, and each bad key logs once.
    EXPECT_EQ(cap->count("invalid value in graphics state for D"), 1u);
    EXPECT_EQ(cap->count("invalid value in graphics state for LW"), 1u);
}

// /CA applies to strokes and /ca to fills. Out-of-range values reach the device at the nearest
// limit: 1.5 becomes 1 and -0.25 becomes 0.
TEST(ExtGState, AlphaIsStoredAsWrittenAndClampedForTheDevice) {
    const Recorded run = with_gs("<< /CA 1.5 /ca -0.25 >>", "/G0 gs 0 0 1 1 re B");
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0], "draw_rect [0 0 1 1] ctm=[1 0 0 1 0 0] paint=DeviceGray(0) a=0 fill=nonzero");
    EXPECT_EQ(run.lines[1],
              "draw_rect [0 0 1 1] ctm=[1 0 0 1 0 0] paint=DeviceGray(0) a=1 stroke(w=1 ml=10 off=0 cap=butt "
              "join=miter dash=[])");

    // B logs two lines and f a third. The third is drawn after Q, so its alpha of 1 shows that the
    // stack restores what gs changed.
    const Recorded half = with_gs("<< /CA 0.25 /ca 0.5 >>", "q /G0 gs 0 0 1 1 re B Q 0 0 1 1 re f");
    EXPECT_EQ(half.lines[0], "draw_rect [0 0 1 1] ctm=[1 0 0 1 0 0] paint=DeviceGray(0) a=0.5 fill=nonzero");
    EXPECT_NE(half.lines[1].find("a=0.25 stroke"), std::string::npos) << half.lines[1];
    EXPECT_EQ(half.lines[2], "draw_rect [0 0 1 1] ctm=[1 0 0 1 0 0] paint=DeviceGray(0) a=1 fill=nonzero");
}

// In an array the first recognised name wins: [/Foo /Screen /Darken] gives Screen, and /Foo causes
// no warning. A leading number is not skipped that way, so [1 /Multiply] falls back to Normal.
// Names are case-sensitive.
TEST(ExtGState, BlendModes) {
    struct Case {
        const char* bm;
        const char* mode;
        bool warns;
    } cases[] = {
        {"/Multiply", "Multiply", false},  {"/Luminosity", "Luminosity", false},
        {"/Compatible", "Normal", true},   {"[/Foo /Screen /Darken]", "Screen", false},
        {"[1 /Multiply]", "Normal", true}, {"/multiply", "Normal", true},
    };
    for (const auto& c : cases) {
        // A fresh capture per row keeps one row's warning from counting for the next.
        ScopedCapture cap;
        // State recording is on because the blend mode is read from the set_blend_mode lines, not
        // from the draw lines.
        const Recorded run = with_gs(std::string("<< /BM ") + c.bm + " >>", "/G0 gs 0 0 1 1 re f", true);
        EXPECT_EQ(run.with_prefix("set_blend_mode"), std::vector<std::string>{std::string("set_blend_mode ") + c.mode})
            << c.bm;
        EXPECT_EQ(cap->contains("unknown blend mode, defaulting to Normal"), c.warns) << c.bm;
    }
    // The converter itself returns nothing for a name it doesn't know. The fallback to Normal,
    // with its warning, is applied outside it, which is why /Compatible ends as Normal above.
    EXPECT_EQ(convert_blend_mode("ColorDodge"), BlendMode::ColorDodge);
    EXPECT_EQ(convert_blend_mode("Compatible"), std::nullopt);
}

// Unusable masks are treated in two ways: an unknown name (/Other) leaves the current mask in
// place, while a mask dictionary with an unknown /S, or a luminosity mask whose group has no /CS,
// ends with no mask at all.
TEST(ExtGState, SoftMaskReferenceFollowsTheStateStack) {
    PdfBuilder b;
    const auto group = b.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency /CS /DeviceGray >>", "0 g");
    const auto no_cs =
        b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency >>", "");
    const std::string g = PdfBuilder::ref(group);
    const auto lum = b.add("<< /SMask << /Type /Mask /S /Luminosity /G " + g + " /BC [1] >> >>");
    const auto alpha = b.add("<< /SMask << /S /Alpha /G " + g + " >> >>");
    const auto none = b.add("<< /SMask /None >>");
    const auto other = b.add("<< /SMask /Other >>");
    const auto bad_kind = b.add("<< /SMask << /S /Shape /G " + g + " >> >>");
    const auto missing_cs = b.add("<< /SMask << /S /Luminosity /G " + PdfBuilder::ref(no_cs) + " >> >>");
    const std::string resources = "/ExtGState << /Lum " + PdfBuilder::ref(lum) + " /Alpha " + PdfBuilder::ref(alpha) +
                                  " /None " + PdfBuilder::ref(none) + " /Other " + PdfBuilder::ref(other) + " /Bad " +
                                  PdfBuilder::ref(bad_kind) + " /NoCS " + PdfBuilder::ref(missing_cs) + " >>";
    // Each rectangle has its own size, so a fill can be told apart in the log. The /Lum mask is
    // set outside q and is what every Q returns to.
    const std::string file = finish(b, {"/Lum gs 0 0 1 1 re f "
                                        "q /Alpha gs 0 0 2 2 re f /Other gs 0 0 3 3 re f Q "
                                        "0 0 4 4 re f "
                                        "q /None gs 0 0 5 5 re f Q "
                                        "q /Bad gs 0 0 6 6 re f Q "
                                        "q /NoCS gs 0 0 7 7 re f Q",
                                        resources, "", ""});
    const Recorded run = run_page(file, {}, true);
    const std::string lum_mask = "set_soft_mask luminosity(G=" + std::to_string(group) + " 0)";
    const std::string alpha_mask = "set_soft_mask alpha(G=" + std::to_string(group) + " 0)";
    // The mask in force at each fill is the last one announced before it, since a fill whose mask
    // has not changed need not follow a new set_soft_mask line.
    std::vector<std::string> masks_before_fills;
    std::string last_mask;
    for (const auto& line : run.lines) {
        if (line.starts_with("set_soft_mask")) last_mask = line;
        if (line.starts_with("draw_rect")) masks_before_fills.push_back(last_mask);
    }
    // In fill order: /Lum; /Alpha; /Other, which keeps alpha; the 4 by 4 square after Q, back to
    // luminosity; then /None, /Bad and /NoCS, all without a mask.
    const std::vector<std::string> expected = {
        lum_mask, alpha_mask, alpha_mask, lum_mask, "set_soft_mask none", "set_soft_mask none", "set_soft_mask none"};
    EXPECT_EQ(masks_before_fills, expected) << run.log();
    // Each Q hands the restored mask to the device.
    const auto q_pos = std::find(run.lines.begin(), run.lines.end(),
                                 "draw_rect [0 0 3 3] ctm=[1 0 0 1 0 0] paint=DeviceGray(0) a=1 fill=nonzero");
    ASSERT_NE(q_pos, run.lines.end());
    EXPECT_EQ(*(q_pos + 1), lum_mask);
}

// The device log names just the mask's kind and group object, so this test calls handle_gs on a
// context directly and reads the stored record.
TEST(ExtGState, SoftMaskRecordKeepsWhereItWasSet) {
    PdfBuilder b;
    const auto group = b.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency /CS /DeviceRGB >>", "");
    // Three /BC components match the group's DeviceRGB. The values are exact in binary, so they
    // can be compared with == as floats.
    const auto gs = b.add("<< /SMask << /S /Luminosity /G " + PdfBuilder::ref(group) + " /BC [0.5 0.25 1] >> >>");
    auto pdf = pdf_syntax::pdf::Pdf::open(
        pdf_syntax::SharedBytes::copy_of(finish(b, {"", "/ExtGState << /G0 " + PdfBuilder::ref(gs) + " >>", "", ""})));
    ASSERT_TRUE(pdf);
    pdf_interpret::context::Context ctx(pdf_interpret::geometry::Affine::identity(), {0, 0, 612, 792}, pdf->xref(), {});
    // This has to come before handle_gs, because the mask keeps the transform current at the
    // moment it is set.
    ctx.pre_concat_affine({2, 0, 0, 2, 7, 9});
    auto dict = pdf->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(gs), 0});
    ASSERT_TRUE(dict);
    pdf_interpret::interpret::state::handle_gs(*dict, ctx, pdf->pages()[0].resources());
    // Held in a local because the later handle_gs calls replace the mask in the context, and the
    // first record is needed for comparison.
    const auto mask = ctx.get().graphics_state.soft_mask;
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->data().transform, (pdf_interpret::geometry::Affine{2, 0, 0, 2, 7, 9}));
    // The box is the context's clip box, not the form's /BBox of 10 by 10.
    EXPECT_EQ(mask->data().bbox, (pdf_interpret::geometry::Rect{0, 0, 612, 792}));
    EXPECT_EQ(mask->background_color().components, (pdf_interpret::color::Components{0.5f, 0.25f, 1.0f}));
    EXPECT_EQ(mask->background_color().space.num_components(), 3u);

    // The same group under the same transform shares a key; another transform does not.
    pdf_interpret::interpret::state::handle_gs(*dict, ctx, pdf->pages()[0].resources());
    const auto again = ctx.get().graphics_state.soft_mask;
    ASSERT_TRUE(again);
    // Setting the mask twice makes two distinct records, so identity can't stand in for the cache
    // key: same_as is false here although the keys are equal.
    EXPECT_FALSE(again->same_as(*mask));
    EXPECT_EQ(again->cache_key(), mask->cache_key());
    // Shifting by one unit is enough to change the transform, and with it the key, while the group
    // stays the same.
    ctx.pre_concat_affine({1, 0, 0, 1, 1, 0});
    pdf_interpret::interpret::state::handle_gs(*dict, ctx, pdf->pages()[0].resources());
    EXPECT_NE(ctx.get().graphics_state.soft_mask->cache_key(), mask->cache_key());
}

TEST(ExtGState, FontEntrySetsTheSize) {
    PdfBuilder b;
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The entry is an array of a font reference followed by the size.
    const auto gs = b.add("<< /Font [" + PdfBuilder::ref(font) + " 12] >>");
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(finish(b, {})));
    ASSERT_TRUE(pdf);
    pdf_interpret::context::Context ctx(pdf_interpret::geometry::Affine::identity(), {0, 0, 612, 792}, pdf->xref(), {});
    auto dict = pdf->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(gs), 0});
    ASSERT_TRUE(dict);
    // The dictionary is passed in directly, so the page needs no ExtGState resource and is built
    // empty.
    pdf_interpret::interpret::state::handle_gs(*dict, ctx, pdf->pages()[0].resources());
    EXPECT_EQ(ctx.get().text_state.font_size, 12.0f);
}

}  // namespace

}  // namespace state_test
