// The operator loop: path construction and painting, clips, q/Q pairing, the
// nesting limit and the operator budgets.
#include <gtest/gtest.h>

#include "folivane_support/log.hpp"
#include "test_util.hpp"

namespace interpret_test {

namespace {

using namespace interp_test;
using folivane_support::log::ScopedCapture;

const std::string IDENTITY = "ctm=[1 0 0 1 0 0]";
const std::string BLACK = "paint=DeviceGray(0) a=1";

TEST(OperatorLoop, PathConstructionAndPainting) {
    struct Case {
        const char* content;
        std::vector<std::string> lines;
    } cases[] = {
        {"10 20 m 30 40 l S",
         {"draw_path [M 10 20 L 30 40] " + IDENTITY + " " + BLACK +
          " stroke(w=1 ml=10 off=0 cap=butt join=miter dash=[])"}},
        // A zero-length segment is nudged so that it keeps its caps.
        {"0 0 m 0 0 l S",
         {"draw_path [M 0 0 L 0.0001 0] " + IDENTITY + " " + BLACK +
          " stroke(w=1 ml=10 off=0 cap=butt join=miter dash=[])"}},
        // A line without a current point adds nothing; neither does h after it.
        {"10 10 l h 5 5 m 6 5 l 6 6 l f",
         {"draw_path [M 5 5 L 6 5 L 6 6] " + IDENTITY + " " + BLACK + " fill=nonzero"}},
        {"0 0 m h 1 0 l 1 1 l h h f*", {"draw_path [M 0 0 L 1 0 L 1 1 Z] " + IDENTITY + " " + BLACK + " fill=evenodd"}},
        // Rectangles reach the device as rectangles, however they were drawn.
        {"1 2 3 4 re f", {"draw_rect [1 2 4 6] " + IDENTITY + " " + BLACK + " fill=nonzero"}},
        {"0 0 m 5 0 l 5 5 l 0 5 l h f", {"draw_rect [0 0 5 5] " + IDENTITY + " " + BLACK + " fill=nonzero"}},
        {"0 0 m 5 0 l 5 5 l 0 5 l 0 2 0 1 0 0 c f",
         {"draw_path [M 0 0 L 5 0 L 5 5 L 0 5 C 0 2 0 1 0 0] " + IDENTITY + " " + BLACK + " fill=nonzero"}},
        {"0 0 m 1 2 3 4 v 5 6 7 8 y S",
         {"draw_path [M 0 0 C 0 0 1 2 3 4 C 5 6 7 8 7 8] " + IDENTITY + " " + BLACK +
          " stroke(w=1 ml=10 off=0 cap=butt join=miter dash=[])"}},
        {"1 0 0 RG 0 0 1 rg 0 0 2 2 re B",
         {"draw_rect [0 0 2 2] " + IDENTITY + " paint=DeviceRGB(0 0 1) a=1 fill=nonzero",
          "draw_rect [0 0 2 2] " + IDENTITY +
              " paint=DeviceRGB(1 0 0) a=1 stroke(w=1 ml=10 off=0 cap=butt join=miter dash=[])"}},
        {"0 0 0 1 k 2 0 0 2 10 10 cm 0 0 m 1 0 l 1 1 l b*",
         {"draw_path [M 0 0 L 1 0 L 1 1 Z] ctm=[2 0 0 2 10 10] paint=DeviceCMYK(0 0 0 1) a=1 fill=evenodd",
          "draw_path [M 0 0 L 1 0 L 1 1 Z] ctm=[2 0 0 2 10 10] " + BLACK +
              " stroke(w=1 ml=10 off=0 cap=butt join=miter dash=[])"}},
        // n paints nothing and ends the path.
        {"0 0 5 5 re n f",
         {"draw_path [M 0 0 L 0 0] " + IDENTITY + " " + BLACK +
          " stroke(w=0.001 ml=10 off=0 cap=butt join=bevel dash=[])"}},
        {"3 w 1 J 2 j 4 M [2 1] 0.5 d 0 0 m 1 1 l S",
         {"draw_path [M 0 0 L 1 1] " + IDENTITY + " " + BLACK +
          " stroke(w=3 ml=4 off=0.5 cap=round join=bevel dash=[2 1])"}},
        {"7 J -1 j [0 3] 0 d 0 0 m 1 1 l S",
         {"draw_path [M 0 0 L 1 1] " + IDENTITY + " " + BLACK +
          " stroke(w=1 ml=10 off=0 cap=butt join=miter dash=[0.01 3])"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_content(c.content).lines, c.lines) << c.content;
    }
}

TEST(OperatorLoop, DegenerateFillsAreJudgedInDeviceSpace) {
    const std::string hairline = " stroke(w=0.001 ml=10 off=0 cap=butt join=bevel dash=[])";
    struct Case {
        const char* content;
        std::string line;
    } cases[] = {
        {"0 0 100 0 re f", "draw_path [M 0 0 L 100 0] " + IDENTITY + " " + BLACK + hairline},
        {"f", "draw_path [M 0 0 L 0 0] " + IDENTITY + " " + BLACK + hairline},
        // 0.002 units are two device units under a scale of 1000: a real box
        // (too flat in user space to count as a rectangle, so drawn as a path).
        {"1000 0 0 1000 0 0 cm 0 0 1 0.002 re f",
         "draw_path [M 0 0 L 1 0 L 1 0.002 L 0 0.002 Z] ctm=[1000 0 0 1000 0 0] " + BLACK + " fill=nonzero"},
        // Tiny on the page even though it is a unit box in user space.
        {"0.001 0 0 0.001 0 0 cm 0 0 1 1 re f",
         "draw_path [M 0 0 L 1 1] ctm=[0.001 0 0 0.001 0 0] " + BLACK + hairline},
        // A flat rectangle stays flat when rotated.
        {"0 1 -1 0 0 0 cm 0 0 100 0 re f", "draw_path [M 0 0 L 100 0] ctm=[0 1 -1 0 0 0] " + BLACK + hairline},
    };
    for (const auto& c : cases) {
        const Recorded run = run_content(c.content);
        ASSERT_EQ(run.lines.size(), 1u) << c.content << "\n" << run.log();
        EXPECT_EQ(run.lines[0], c.line) << c.content;
    }
}

TEST(OperatorLoop, ClipsAreSkippedWhenTheyCoverTheClipBox) {
    struct Case {
        const char* content;
        std::size_t pushes;
    } cases[] = {
        {"0 0 612 792 re W n", 0},
        {"-0.003 -0.003 612.006 792.006 re W n", 0},
        {"0.003 0.003 611.994 791.994 re W n", 0},
        {"-10 -10 700 900 re W n", 0},
        {"0.01 0 612 792 re W n", 1},
        {"0 0 611.99 792 re W n", 1},
        {"2 2 5 5 re W n", 1},
        // Not a rectangle: always pushed.
        {"0 0 m 700 0 l 700 900 l h W n", 1},
        // A clip inside a clip is judged against the inner box.
        {"2 2 5 5 re W n 1 1 10 10 re W n", 1},
        {"2 2 5 5 re W n 3 3 2 2 re W n", 2},
    };
    for (const auto& c : cases) {
        const Recorded run = run_content(c.content);
        EXPECT_EQ(run.count("push_clip_path"), c.pushes) << c.content << "\n" << run.log();
    }
}

TEST(OperatorLoop, PendingClipIsConsumedByThePaintingOperatorThatEndsThePath) {
    struct Case {
        const char* content;
        std::vector<std::string> lines;
    } cases[] = {
        // The fill paints, then the path object's clip applies.
        {"2 2 5 5 re W f 0 0 1 1 re n 0 0 3 3 re f",
         {"draw_rect [2 2 7 7] " + IDENTITY + " " + BLACK + " fill=nonzero",
          "push_clip_path [M 2 2 L 7 2 L 7 7 L 2 7 Z] nonzero",
          "draw_rect [0 0 3 3] " + IDENTITY + " " + BLACK + " fill=nonzero", "pop_clip_path"}},
        {"2 2 5 5 re W* S",
         {"draw_rect [2 2 7 7] " + IDENTITY + " " + BLACK + " stroke(w=1 ml=10 off=0 cap=butt join=miter dash=[])",
          "push_clip_path [M 2 2 L 7 2 L 7 7 L 2 7 Z] evenodd", "pop_clip_path"}},
        // W with an empty path clips nothing, and is forgotten.
        {"W n 2 2 5 5 re n", {}},
        // The clip path goes to the device in device space.
        {"2 0 0 2 10 10 cm 0 0 1 1 re W n",
         {"push_clip_path [M 10 10 L 12 10 L 12 12 L 10 12 Z] nonzero", "pop_clip_path"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_content(c.content).lines, c.lines) << c.content;
    }
}

TEST(OperatorLoop, SaveAndRestorePairClipsWithTheirStates) {
    const Recorded run =
        run_content("q 1 1 5 5 re W n q 2 2 2 2 re W n 0 0 612 792 re W n Q 0 0 1 1 re f Q 0 0 2 2 re f");
    const std::vector<std::string> expected = {
        "push_clip_path [M 1 1 L 6 1 L 6 6 L 1 6 Z] nonzero",
        "push_clip_path [M 2 2 L 4 2 L 4 4 L 2 4 Z] nonzero",
        "pop_clip_path",
        "draw_rect [0 0 1 1] " + IDENTITY + " " + BLACK + " fill=nonzero",
        "pop_clip_path",
        "draw_rect [0 0 2 2] " + IDENTITY + " " + BLACK + " fill=nonzero",
    };
    EXPECT_EQ(run.lines, expected);

    // q/Q restore the state: colour, width and CTM.
    const Recorded colours = run_content("q 1 0 0 rg 5 w 2 0 0 2 0 0 cm Q 0 0 m 1 1 l S 0 0 1 1 re f");
    EXPECT_EQ(colours.lines[0], "draw_path [M 0 0 L 1 1] " + IDENTITY + " " + BLACK +
                                    " stroke(w=1 ml=10 off=0 cap=butt join=miter dash=[])");
    EXPECT_EQ(colours.lines[1], "draw_rect [0 0 1 1] " + IDENTITY + " " + BLACK + " fill=nonzero");
}

TEST(OperatorLoop, RestoreHandsTheRestoredSoftMaskAndUnbalancedStreamsUnwind) {
    // Three q without Q leave nothing behind: the run's exit restores them,
    // each restore handing the soft mask back to the device.
    const Recorded run = run_content("q q 1 1 5 5 re W n q", "", {}, true);
    const std::vector<std::string> expected = {
        "push_clip_path [M 1 1 L 6 1 L 6 6 L 1 6 Z] nonzero",
        "set_soft_mask none",
        "pop_clip_path",
        "set_soft_mask none",
        "set_soft_mask none",
        "set_soft_mask none",
    };
    EXPECT_EQ(run.lines, expected);
}

TEST(OperatorLoop, SurplusQDoesNotReachTheStatesOfTheCaller) {
    ScopedCapture cap;
    PdfBuilder b;
    // The form restores three times more than it saves; the page's clip and
    // colour must survive it, and the form's own clip must end after its content.
    const auto form = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50]", "Q Q Q 0 0 1 1 re f");
    const Recorded run = run_page(finish(b, {"q 1 0 0 rg 10 10 100 100 re W n /F0 Do 0 0 2 2 re f Q 0 0 3 3 re f",
                                             "/XObject << /F0 " + PdfBuilder::ref(form) + " >>", "", ""}));
    const std::vector<std::string> expected = {
        "push_clip_path [M 10 10 L 110 10 L 110 110 L 10 110 Z] nonzero",
        "push_clip_path [M 0 0 L 50 0 L 50 50 L 0 50 Z] nonzero",
        "draw_rect [0 0 1 1] " + IDENTITY + " paint=DeviceRGB(1 0 0) a=1 fill=nonzero",
        "pop_clip_path",
        "draw_rect [0 0 2 2] " + IDENTITY + " paint=DeviceRGB(1 0 0) a=1 fill=nonzero",
        "pop_clip_path",
        "draw_rect [0 0 3 3] " + IDENTITY + " " + BLACK + " fill=nonzero",
    };
    EXPECT_EQ(run.lines, expected);
    EXPECT_EQ(cap->count("ignored a Q without a matching q in the same content stream"), 3u);
}

TEST(OperatorLoop, FormsDrawWithTheirMatrixClipGroupAndResources) {
    PdfBuilder b;
    const auto inner = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f");
    const auto form = b.add_stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 5 5] "
        "/Group << /S /Transparency >> /Resources << /XObject << /In " +
            PdfBuilder::ref(inner) + " >> >>",
        "0 1 0 rg /In Do 1 0 0 1 3 3 cm /In Do");
    const auto gs = b.add("<< /ca 0.5 /BM /Multiply >>");
    const Recorded run = run_page(
        finish(b, {"/G0 gs 0 0 m 1 1 l /F0 Do 0 0 1 1 re f",
                   "/XObject << /F0 " + PdfBuilder::ref(form) + " >> /ExtGState << /G0 " + PdfBuilder::ref(gs) + " >>",
                   "", ""}),
        {}, true);
    const std::vector<std::string> expected = {
        "push_clip_path [M 5 5 L 25 5 L 25 25 L 5 25 Z] nonzero",
        "push_transparency_group 0.5 mask=none Multiply",
        "set_soft_mask none",
        "set_blend_mode Normal",
        // The inner form, drawn twice with its own clip each time; each run
        // ends with the restore of its entry state, each form with its own.
        "push_clip_path [M 5 5 L 7 5 L 7 7 L 5 7 Z] nonzero",
        "set_soft_mask none",
        "set_blend_mode Normal",
        "set_soft_mask none",
        "set_blend_mode Normal",
        "draw_rect [0 0 1 1] ctm=[2 0 0 2 5 5] paint=DeviceRGB(0 1 0) a=1 fill=nonzero",
        "set_soft_mask none",
        "pop_clip_path",
        "set_soft_mask none",
        "push_clip_path [M 11 11 L 13 11 L 13 13 L 11 13 Z] nonzero",
        "set_soft_mask none",
        "set_blend_mode Normal",
        "set_soft_mask none",
        "set_blend_mode Normal",
        "draw_rect [0 0 1 1] ctm=[2 0 0 2 11 11] paint=DeviceRGB(0 1 0) a=1 fill=nonzero",
        "set_soft_mask none",
        "pop_clip_path",
        "set_soft_mask none",
        "set_soft_mask none",
        "pop_transparency_group",
        "pop_clip_path",
        "set_soft_mask none",
        // The path under construction did not leak into the form, nor back;
        // outside the group the page's alpha and blend mode hold again.
        "set_soft_mask none",
        "set_blend_mode Multiply",
        "draw_rect [0 0 1 1] " + IDENTITY + " paint=DeviceGray(0) a=0.5 fill=nonzero",
        "set_soft_mask none",
    };
    EXPECT_EQ(run.lines, expected);
}

TEST(OperatorLoop, FormsWithoutBBoxAreNotDrawn) {
    PdfBuilder b;
    const auto form = b.add_stream("/Type /XObject /Subtype /Form", "0 0 1 1 re f");
    const Recorded run =
        run_page(finish(b, {"/F0 Do /Missing Do", "/XObject << /F0 " + PdfBuilder::ref(form) + " >>", "", ""}));
    EXPECT_TRUE(run.lines.empty()) << run.log();
}

// A form that draws itself: 49 forms run inside the page content, the 50th
// nesting is refused once, and every running stream finishes.
TEST(OperatorLoop, NestingStopsAtFiftyStreams) {
    ScopedCapture cap;
    PdfBuilder b;
    const auto form = b.reserve();
    b.set_stream(form,
                 "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Self " +
                     PdfBuilder::ref(form) + " >> >>",
                 "0 0 1 1 re f /Self Do 0 0 2 2 re f");
    const Recorded run = run_page(finish(b, {"/F0 Do", "/XObject << /F0 " + PdfBuilder::ref(form) + " >>", "", ""}));
    EXPECT_EQ(run.count("draw_rect [0 0 1 1]"), 49u);
    EXPECT_EQ(run.count("draw_rect [0 0 2 2]"), 49u);
    // The refused form still had its bounding-box clip pushed (and popped).
    EXPECT_EQ(run.count("push_clip_path"), 50u);
    ASSERT_EQ(run.warnings.size(), 1u);
    EXPECT_EQ(run.warnings[0], InterpreterWarning::nesting_too_deep(50));
    EXPECT_EQ(cap->count("content stream nesting exceeds 50, stopping interpretation"), 1u);
}

TEST(OperatorLoop, StreamBudgetCountsEveryOperatorAndStillUnwinds) {
    ScopedCapture cap;
    InterpreterSettings settings;
    settings.operator_budget = 3;
    // q, cm and m run; l, S and Q do not; the entry state is restored anyway.
    const Recorded run = run_content("q 1 0 0 1 5 5 cm 0 0 m 10 10 l S Q", "", settings);
    EXPECT_TRUE(run.lines.empty()) << run.log();
    EXPECT_EQ(run.operators, 3u);
    EXPECT_TRUE(cap->contains("content stream operator count exceeds 3, stopping interpretation"));

    // Each stream has a budget of its own: the form runs its three operators.
    PdfBuilder b;
    const auto form = b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 0 1 1 re f 0 0 2 2 re f");
    InterpreterSettings four;
    four.operator_budget = 4;
    const Recorded nested =
        run_page(finish(b, {"/F0 Do 0 0 3 3 re f", "/XObject << /F0 " + PdfBuilder::ref(form) + " >>", "", ""}), four);
    EXPECT_EQ(nested.count("draw_rect"), 3u) << nested.log();

    InterpreterSettings none;
    none.operator_budget = 0;
    EXPECT_TRUE(run_content("0 0 1 1 re f", "", none).lines.empty());
}

// A form that draws itself twice per level would run 2^49 times; the total of
// one page run is bounded as well.
TEST(OperatorLoop, PageBudgetBoundsFormsThatMultiply) {
    ScopedCapture cap;
    PdfBuilder b;
    const auto form = b.reserve();
    b.set_stream(form,
                 "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Self " +
                     PdfBuilder::ref(form) + " >> >>",
                 "0 0 1 1 re f /Self Do /Self Do");
    InterpreterSettings settings;
    settings.page_operator_budget = 10'000;
    const Recorded run =
        run_page(finish(b, {"/F0 Do", "/XObject << /F0 " + PdfBuilder::ref(form) + " >>", "", ""}), settings);
    // Each form run is 2 operators and 2 Do, which weigh 100 each: some 50
    // form runs fit in the budget.
    EXPECT_LE(run.operators, 10'000u);
    EXPECT_GT(run.operators, 10'000u - 100);
    EXPECT_EQ(cap->count("page operator count exceeds 10000, stopping interpretation"), 1u);
    EXPECT_GT(run.count("draw_rect"), 40u);
    EXPECT_LT(run.count("draw_rect"), 100u);
}

TEST(OperatorLoop, OperatorsThatOpenResourcesWeighMoreInThePageBudget) {
    // gs, Do and inline images read dictionaries and decode streams each time
    // they run, found or not; q and Q are plain operators.
    const Recorded run =
        run_content("/G0 gs q Q /Nope Do BI /W 1 /H 1 /CS /G /BPC 8 ID x EI", "/ExtGState << /G0 << /LW 2 >> >>");
    EXPECT_EQ(run.operators, 3 * pdf_interpret::interpret::XOBJECT_OPERATOR_WEIGHT + 2);
    EXPECT_EQ(run.count("draw_image"), 1u);
}

TEST(OperatorLoop, UnknownOperatorsAndMissingResourcesAreSkipped) {
    ScopedCapture cap;
    const Recorded run = run_content("foo 0 0 1 1 re f /Nope gs /Nope Do 9 Tr -1 Tr 0 0 2 2 re f");
    EXPECT_EQ(run.count("draw_rect"), 2u);
    EXPECT_TRUE(cap->contains("failed to read an operator"));
    EXPECT_TRUE(cap->contains("failed to get extgstate Nope"));
    EXPECT_TRUE(cap->contains("unknown text rendering mode 9"));
    EXPECT_TRUE(cap->contains("unknown text rendering mode -1"));
}

TEST(OperatorLoop, ShadingThroughASingularMatrixIsSkipped) {
    ScopedCapture cap;
    const Recorded run = run_content("0 0 0 0 0 0 cm /Sh0 sh");
    EXPECT_TRUE(run.lines.empty());
    EXPECT_TRUE(cap->contains("singular transformation matrix, skipping shading"));
    EXPECT_FALSE(cap->contains("failed to process shading"));

    ScopedCapture missing;
    run_content("/Sh0 sh");
    EXPECT_TRUE(missing->contains("failed to process shading"));

    // Inside hidden optional content nothing is logged either.
    ScopedCapture hidden;
    PdfBuilder b;
    const auto layer = b.add("<< /Type /OCG /Name (L) >>");
    const std::string file = finish(
        b,
        {"/OC /L BDC /Sh0 sh EMC", "/Properties << /L " + PdfBuilder::ref(layer) + " >>", "",
         "/OCProperties << /OCGs [" + PdfBuilder::ref(layer) + "] /D << /OFF [" + PdfBuilder::ref(layer) + "] >> >>"});
    run_page(file);
    EXPECT_FALSE(hidden->contains("failed to process shading"));
}

TEST(OperatorLoop, TjNumbersReachTheDeviceBeforeTheTextMoves) {
    const Recorded run = run_content("BT /F1 10 Tf [(A) -500 (B) 120.5] TJ ET");
    const std::vector<std::string> expected = {"add_tj_adjustment -500", "add_tj_adjustment 120.5"};
    EXPECT_EQ(run.with_prefix("add_tj_adjustment"), expected);
}

}  // namespace

}  // namespace interpret_test
