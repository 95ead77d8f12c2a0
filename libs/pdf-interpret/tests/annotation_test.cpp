// The page entry's annotation pass, the choice of the normal appearance and
// the text of form-field widgets.
#include <gtest/gtest.h>

#include "pdf_interpret/interpret.hpp"
#include "pdf_interpret/util.hpp"
#include "test_util.hpp"

namespace annotation_test {

namespace {

using namespace interp_test;
using pdf_interpret::interpret::field_value_text;
using pdf_interpret::interpret::normal_appearance_stream;

// Tail of the paint part of a recorded fill made with the initial graphics state. The appearances
// built here set no colour, so a colour left over from the page content would change this text and
// fail the comparison.
const std::string BLACK = "paint=DeviceGray(0) a=1";

// A page with one annotation per entry of `annots` (dictionary bodies; "{AP}"
// stands for a reference to an appearance with the given BBox and Matrix
// entries that fills its unit square).
struct AnnotPage {
    // Shared with the tests, which add further objects such as optional content groups to it. They
    // must do so before run() finishes the document.
    PdfBuilder b;
    // Text of the Annots array entries in drawing order, joined with spaces and otherwise
    // unchanged, so an entry need not be a reference.
    std::vector<std::string> refs;

    // Returns the object number of the new form. The default content sets no colour and fills a 1
    // by 1 square at the form's origin, so the recorded ctm shows directly where the form was
    // placed.
    std::uint32_t appearance(const std::string& entries, const std::string& content = "0 0 1 1 re f") {
        return b.add_stream("/Type /XObject /Subtype /Form " + entries, content);
    }
    // Stores the body as an object of its own and lists a reference to it, whereas raw() puts its
    // text straight into the array and can therefore hold null, a number or a dangling reference.
    void annot(const std::string& body) { refs.push_back(PdfBuilder::ref(b.add(body))); }
    void raw(const std::string& entry) { refs.push_back(entry); }
    // Builds the one-page document from everything added so far and interprets it. `content` is
    // the page's own content, which comes before the annotations, and `catalog` holds extra
    // catalog entries.
    Recorded run(InterpreterSettings settings = {}, const std::string& content = "", const std::string& catalog = "") {
        std::string list;
        for (const auto& r : refs) list += r + " ";
        return run_page(finish(b, {content, "", "/Annots [" + list + "]", catalog}), std::move(settings));
    }
};

TEST(Annotations, AppearancesArePlacedOnTheirRect) {
    // The box, after Matrix, is scaled and shifted onto Rect. For /BBox [10 10 110 60] on [100 100
    // 300 200] the scale is 200/100 = 2 and 100/50 = 2, and the shift is 100 - 2*10 = 80. With the
    // turning Matrix, (x, y) goes to (-y, x), so the box spans x from -50 to 0 and needs a shift
    // of 50. Its corner (0, 0) then lands on (50, 0), which is why that clip path starts there.
    struct Case {
        const char* form;
        const char* rect;
        // The complete recording in order. An empty list means that not even begin_annotation or a
        // clip is emitted.
        std::vector<std::string> lines;
    } cases[] = {
        {"/BBox [0 0 100 50]",
         "[100 100 200 150]",
         {"begin_annotation [100 100 200 150]", "push_clip_path [M 100 100 L 200 100 L 200 150 L 100 150 Z] nonzero",
          "draw_rect [0 0 1 1] ctm=[1 0 0 1 100 100] " + BLACK + " fill=nonzero", "pop_clip_path", "end_annotation"}},
        // Scaled by two; the region is the Rect itself, not mapped twice.
        {"/BBox [0 0 100 50]",
         "[100 100 300 200]",
         {"begin_annotation [100 100 300 200]", "push_clip_path [M 100 100 L 300 100 L 300 200 L 100 200 Z] nonzero",
          "draw_rect [0 0 1 1] ctm=[2 0 0 2 100 100] " + BLACK + " fill=nonzero", "pop_clip_path", "end_annotation"}},
        // The point (10, 10) of the form lands on (100, 100).
        {"/BBox [10 10 110 60]",
         "[100 100 300 200]",
         {"begin_annotation [100 100 300 200]", "push_clip_path [M 100 100 L 300 100 L 300 200 L 100 200 Z] nonzero",
          "draw_rect [0 0 1 1] ctm=[2 0 0 2 80 80] " + BLACK + " fill=nonzero", "pop_clip_path", "end_annotation"}},
        // The Matrix turns the box; the turned box fills the Rect.
        {"/BBox [0 0 100 50] /Matrix [0 1 -1 0 0 0]",
         "[0 0 50 100]",
         {"begin_annotation [0 0 50 100]", "push_clip_path [M 50 0 L 50 100 L 0 100 L 0 0 Z] nonzero",
          "draw_rect [0 0 1 1] ctm=[0 1 -1 0 50 0] " + BLACK + " fill=nonzero", "pop_clip_path", "end_annotation"}},
        // A box without width, and a Rect that is missing: not drawn.
        {"/BBox [0 0 0 10]", "[0 0 10 10]", {}},
        {"/BBox [0 0 10 10]", "", {}},
    };
    for (const auto& c : cases) {
        AnnotPage page;
        const auto ap = page.appearance(c.form);
        // An empty string drops the /Rect key altogether instead of writing an empty value.
        const std::string rect = *c.rect ? std::string("/Rect ") + c.rect : "";
        page.annot("<< /Type /Annot /Subtype /Square " + rect + " /AP << /N " + PdfBuilder::ref(ap) + " >> >>");
        const Recorded run = page.run();
        EXPECT_EQ(run.lines, c.lines) << c.form << " " << c.rect;
        // Holds for the undrawn cases too: a degenerate box or an absent Rect is skipped silently.
        EXPECT_TRUE(run.warnings.empty());
    }
}

// A NoRotate widget (/F 16) on a turned page stays upright on the screen:
// turned back by the page's turn about the upper-left corner of its
// rectangle, which keeps its place, as mutool and pdftoppm draw it. Without
// the flag, or on an upright page, it fills its rectangle as before; other
// annotations stay where the application edits them, turned with the page.
TEST(Annotations, NoRotateStaysUprightOnTurnedPages) {
    // The fixed point is the upper-left corner (100, 150) of the Rect, which is (0, 50) in the
    // form. For /Rotate 90 the ctm [0 1 -1 0 150 150] sends (0, 50) to (150-50, 150) = (100, 150)
    // and (100, 0) to (150, 250), giving the region [100 150 150 250]. Flags 20 are 16 + 4, so the
    // case with 4 alone lacks NoRotate. /Rotate -90 must equal 270.
    struct Case {
        const char* page;
        int flags;
        const char* region;
        const char* ctm;
    } cases[] = {
        {"/Rotate 90", 20, "[100 150 150 250]", "[0 1 -1 0 150 150]"},
        {"/Rotate 180", 20, "[0 150 100 200]", "[-1 0 0 -1 100 200]"},
        {"/Rotate 270", 20, "[50 50 100 150]", "[0 -1 1 0 50 150]"},
        {"/Rotate -90", 20, "[50 50 100 150]", "[0 -1 1 0 50 150]"},
        {"/Rotate 90", 4, "[100 100 200 150]", "[1 0 0 1 100 100]"},
        {"", 20, "[100 100 200 150]", "[1 0 0 1 100 100]"},
    };
    for (const auto& c : cases) {
        for (const char* subtype : {"/Widget /FT /Tx", "/Square"}) {
            AnnotPage page;
            const auto ap = page.appearance("/BBox [0 0 100 50]");
            page.annot(std::string("<< /Type /Annot /Subtype ") + subtype + " /F " + std::to_string(c.flags) +
                       " /Rect [100 100 200 150] /AP << /N " + PdfBuilder::ref(ap) + " >> >>");
            // The list is built here instead of through run(), because run() writes only /Annots
            // into the page entries and this page also needs /Rotate.
            std::string list;
            for (const auto& r : page.refs) list += r + " ";
            const Recorded run =
                run_page(finish(page.b, {"", "", std::string(c.page) + " /Annots [" + list + "]", ""}));
            // The Square runs with the same flags and page turn, but its expectation stays the
            // plain, unturned placement.
            const bool widget = std::string_view(subtype).starts_with("/Widget");
            const std::string region = widget ? c.region : "[100 100 200 150]";
            const std::string ctm = widget ? c.ctm : "[1 0 0 1 100 100]";
            // Stops before the indexing below if the recording is shorter. The five lines are
            // begin, push clip, draw, pop clip and end, so index 2 is the draw.
            ASSERT_EQ(run.lines.size(), 5u) << c.page << " " << c.flags;
            EXPECT_EQ(run.lines[0], "begin_annotation " + region) << c.page << " " << c.flags << " " << subtype;
            EXPECT_EQ(run.lines[2], "draw_rect [0 0 1 1] ctm=" + ctm + " " + BLACK + " fill=nonzero")
                << c.page << " " << c.flags << " " << subtype;
        }
    }
}

TEST(Annotations, AppearanceStartsFromThePageState) {
    AnnotPage page;
    const auto ap = page.appearance("/BBox [0 0 10 10]");
    page.annot("<< /Subtype /Square /Rect [0 0 10 10] /AP << /N " + PdfBuilder::ref(ap) + " >> >>");
    // The page content leaves states, a clip, a colour and marked content open.
    const Recorded run = page.run({}, "q q 1 0 0 rg 2 2 3 3 re W n /Span BMC");
    // BBox and Rect coincide, so the ctm is the identity. Had the red set by `1 0 0 rg` survived,
    // the paint would not be DeviceGray(0). Only draws are compared, as the page content's own
    // clip may be recorded as well.
    EXPECT_EQ(run.with_prefix("draw_rect"),
              std::vector<std::string>{"draw_rect [0 0 1 1] ctm=[1 0 0 1 0 0] " + BLACK + " fill=nonzero"});
}

TEST(Annotations, FlagsSignaturesAndBrokenEntries) {
    // /F is a bit field: 2 is Hidden, 4 is Print and 32 is NoView. The value 6 shows that Hidden
    // wins over Print. A signature field is left out only when the setting asks for it.
    struct Case {
        const char* entries;
        bool skip_signatures;
        bool drawn;
    } cases[] = {
        {"/F 4", true, true},
        {"/F 2", true, false},
        {"/F 6", true, false},
        // NoView: not for the screen, with or without an appearance.
        {"/F 32", true, false},
        {"/FT /Sig", true, false},
        {"/FT /Sig", false, true},
        // FT is not looked up through Parent.
        {"/Parent << /FT /Sig >>", true, true},
        {"/FT /Tx", true, true},
    };
    for (const auto& c : cases) {
        AnnotPage page;
        const auto ap = page.appearance("/BBox [0 0 10 10]");
        page.annot(std::string("<< /Subtype /Widget /Rect [0 0 10 10] ") + c.entries + " /AP << /N " +
                   PdfBuilder::ref(ap) + " >> >>");
        InterpreterSettings settings;
        settings.skip_signature_fields = c.skip_signatures;
        EXPECT_EQ(page.run(settings).count("draw_rect"), c.drawn ? 1u : 0u) << c.entries;
    }

    // Unreadable entries of Annots are passed over one by one.
    AnnotPage page;
    const auto ap = page.appearance("/BBox [0 0 10 10]");
    page.raw("null");
    page.raw("99 0 R");
    page.raw("42");
    page.annot("<< /Subtype /Square /Rect [0 0 10 10] /AP << /N " + PdfBuilder::ref(ap) + " >> >>");
    // Exactly one draw shows both that the bad entries give nothing and that they don't end the
    // pass before the valid annotation behind them.
    EXPECT_EQ(page.run().count("draw_rect"), 1u);

    // Turning annotations off leaves the page content only.
    AnnotPage off;
    const auto ap2 = off.appearance("/BBox [0 0 10 10]");
    off.annot("<< /Subtype /Square /Rect [0 0 10 10] /AP << /N " + PdfBuilder::ref(ap2) + " >> >>");
    InterpreterSettings no_annots;
    no_annots.draw_annotations = false;
    // The single draw is the page's own 5 by 5 rectangle; with the annotation drawn as well there
    // would be two.
    EXPECT_EQ(off.run(no_annots, "0 0 5 5 re f").count("draw_rect"), 1u);
}

// An annotation's own /OC hides it with its layer, as a form's /OC does;
// the annotations after it are judged afresh.
TEST(Annotations, OptionalContentOfTheAnnotation) {
    // An OCMD without /P is visible if any of its groups is on, so [{OFF}] alone hides. /AnyOff
    // turns this round: a lone {ON} has no group that is off and hides, while {OFF} {ON} has one
    // and shows.
    struct Case {
        const char* oc;
        bool drawn;
    } cases[] = {
        {"", true},
        {"/OC {OFF}", false},
        {"/OC {ON}", true},
        {"/OC << /Type /OCMD /OCGs [{OFF}] >>", false},
        {"/OC << /Type /OCMD /OCGs [{ON}] /P /AnyOff >>", false},
        {"/OC << /Type /OCMD /OCGs [{OFF} {ON}] /P /AnyOff >>", true},
    };
    for (const auto& c : cases) {
        AnnotPage page;
        const auto off = PdfBuilder::ref(page.b.add("<< /Type /OCG /Name (Off) >>"));
        const auto on = PdfBuilder::ref(page.b.add("<< /Type /OCG /Name (On) >>"));
        // The cases use placeholders because the object numbers of the groups are known only once
        // they have been added to the builder.
        auto oc = std::string(c.oc);
        for (const auto& [key, ref] : {std::pair{"{OFF}", off}, std::pair{"{ON}", on}}) {
            // Searching again from the start ends because the inserted reference contains no
            // placeholder. The loop also handles a placeholder that occurs more than once.
            for (auto at = oc.find(key); at != std::string::npos; at = oc.find(key))
                oc.replace(at, std::string_view(key).size(), ref);
        }
        const auto ap = page.appearance("/BBox [0 0 10 10]");
        page.annot("<< /Subtype /Square /Rect [0 0 10 10] " + oc + " /AP << /N " + PdfBuilder::ref(ap) + " >> >>");
        page.annot("<< /Subtype /Widget /FT /Tx /V (Hello) /Rect [10 20 110 40] " + oc + " >>");
        // Carries no /OC and is therefore drawn in every case. It makes the expected count 2 or 1
        // instead of 1 or 0, and shows that a hidden annotation before it has no effect on it.
        page.annot("<< /Subtype /Square /Rect [0 0 10 10] /AP << /N " + PdfBuilder::ref(ap) + " >> >>");
        // Only the first group is listed under /OFF; the other one is on by default.
        const std::string catalog = "/OCProperties << /OCGs [" + off + " " + on + "] /D << /OFF [" + off + "] >> >>";
        const Recorded run = page.run({}, "", catalog);
        EXPECT_EQ(run.count("draw_rect"), c.drawn ? 2u : 1u) << c.oc;
        EXPECT_EQ(run.count("place_widget_text"), c.drawn ? 1u : 0u) << c.oc;
    }
}

// A widget without /AP yields its field text, provided it has a Rect. A warning is due when /AP is
// a dictionary that offers no usable normal appearance: /N is absent, or /AS names a state that /N
// lacks. A missing /AP, or one whose reference leads nowhere, gives no warning, and NoView
// suppresses the annotation before any warning arises.
TEST(Annotations, WidgetTextAndUnresolvedAppearances) {
    struct Case {
        const char* annot;
        std::vector<std::string> lines;
        std::size_t warnings;
    } cases[] = {
        {"<< /Subtype /Widget /FT /Tx /V (Hello) /Rect [10 20 110 40] >>",
         {"place_widget_text \"Hello\" [10 20 110 40]"},
         0},
        {"<< /Subtype /Widget /FT /Tx /V (Hello) /Rect [10 20 110 40] /F 32 /AP << /D 1 0 R >> >>", {}, 0},
        {"<< /Subtype /Widget /FT /Tx /V (Hello) >>", {}, 0},
        {"<< /Subtype /Widget /FT /Tx /Rect [0 0 1 1] /AP << /D << >> >> >>", {}, 1},
        {"<< /Subtype /Text /Rect [0 0 1 1] /AS /On /AP << /N << /Off 1 0 R >> >> >>", {}, 1},
        {"<< /Subtype /Text /Rect [0 0 1 1] >>", {}, 0},
        {"<< /Subtype /Text /Rect [0 0 1 1] /AP 999 0 R >>", {}, 0},
    };
    for (const auto& c : cases) {
        AnnotPage page;
        page.annot(c.annot);
        const Recorded run = page.run();
        EXPECT_EQ(run.lines, c.lines) << c.annot;
        ASSERT_EQ(run.warnings.size(), c.warnings) << c.annot;
        for (const auto& w : run.warnings) {
            EXPECT_EQ(w, InterpreterWarning::annotation_appearance_unresolved());
        }
    }
}

// Dictionaries of a small document, found by object number.
struct Objects {
    // Stays empty if the document can't be opened, so tests assert on it before calling dict().
    std::optional<pdf_syntax::pdf::Pdf> pdf;
    // Finishes the builder's document, so every object a test wants to look up must have been
    // added beforehand.
    explicit Objects(PdfBuilder& b) {
        auto opened = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(finish(b, {})));
        if (opened) pdf.emplace(std::move(*opened));
    }
    // Dereferences without a check: `n` must be the number of a dictionary object in an opened
    // document. The builder's objects are looked up with generation 0.
    pdf_syntax::object::Dict dict(std::uint32_t n) const {
        return *pdf->xref().get<pdf_syntax::object::Dict>({static_cast<std::int32_t>(n), 0});
    }
};

// When /N is itself a stream it is taken whatever /AS says. Otherwise /N maps state names to
// streams, and the name comes from /AS, then the widget's /V, then the parent's /V. An /AS without
// a match gives nothing, not /Off, while a /V without a match (/Nope) moves on to the parent. /D
// is no substitute for /N.
TEST(Annotations, NormalAppearanceChoice) {
    PdfBuilder b;
    const auto on = b.add_stream("/BBox [0 0 1 1] /Name /On", "");
    const auto off = b.add_stream("/BBox [0 0 1 1] /Name /Off", "");
    const auto choice = b.add_stream("/BBox [0 0 1 1] /Name /Choice2", "");
    const std::string states = "<< /On " + PdfBuilder::ref(on) + " /Off " + PdfBuilder::ref(off) + " /Choice2 " +
                               PdfBuilder::ref(choice) + " >>";
    const auto parent = b.add("<< /V /Choice2 >>");
    struct Case {
        std::string annot;
        // Object number of the expected stream, or nullopt if none may be chosen.
        std::optional<std::uint32_t> stream;
    } cases[] = {
        {"<< /AP << /N " + PdfBuilder::ref(on) + " >> /AS /Off >>", on},
        {"<< /AP << /N " + states + " >> /AS /Off >>", off},
        {"<< /AP << /N << /Off " + PdfBuilder::ref(off) + " >> >> /AS /Yes >>", std::nullopt},
        {"<< /AP << /N " + states + " >> /V /Choice2 >>", choice},
        {"<< /AP << /N " + states + " >> /Parent " + PdfBuilder::ref(parent) + " >>", choice},
        {"<< /AP << /N " + states + " >> /V /Nope /Parent " + PdfBuilder::ref(parent) + " >>", choice},
        {"<< /AP << /D " + states + " >> >>", std::nullopt},
        {"<< >>", std::nullopt},
    };
    std::vector<std::uint32_t> ids;
    // The annotations go in before Objects is built, and ids[i] stays in step with cases[i].
    for (const auto& c : cases) ids.push_back(b.add(c.annot));
    Objects objects(b);
    ASSERT_TRUE(objects.pdf);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto stream = normal_appearance_stream(objects.dict(ids[i]));
        // Must be fatal: the comparison below dereferences cases[i].stream whenever a stream was
        // returned.
        ASSERT_EQ(stream.has_value(), cases[i].stream.has_value()) << cases[i].annot;
        if (stream) {
            // Compares object identity, since the candidate streams all have the same box and
            // empty content.
            EXPECT_EQ(stream->dict().ctx().current_object(),
                      (pdf_syntax::object::ObjectIdentifier{static_cast<std::int32_t>(*cases[i].stream), 0}))
                << cases[i].annot;
        }
    }
}

TEST(Annotations, FieldValueText) {
    PdfBuilder b;
    // The value sits two levels up, and the parent between has neither /FT nor /V, so the lookup
    // has to pass through it.
    const auto grandparent = b.add("<< /FT /Tx /V (Deep) >>");
    const auto parent = b.add("<< /Parent " + PdfBuilder::ref(grandparent) + " >>");
    const auto radio_parent = b.add("<< /FT /Btn /V /Choice2 /Kids [1 0 R 2 0 R] >>");
    const auto choice_parent = b.add("<< /FT /Ch /Opt [[(a) (Apple)] [(b) (Banana)]] >>");
    // A chain of 31 ancestors above the widget, the value in the last one.
    std::uint32_t chain = b.add("<< /FT /Tx /V (Far) >>");
    // Thirty links on top of the value holder make 31 ancestors, and the value is still found.
    // `too_far` adds a 32nd, which puts the value out of reach; such a bound also ends the walk if
    // parents form a cycle.
    for (int i = 0; i < 30; ++i) chain = b.add("<< /Parent " + PdfBuilder::ref(chain) + " >>");
    const auto too_far = b.add("<< /Parent " + PdfBuilder::ref(chain) + " >>");
    // Text of blanks alone counts as none, but blanks around other text are kept. /Ff 8192 marks a
    // password and 65536 a push button; neither yields text. A check box reports its /AS state
    // unless that is /Off, and /V alone is not enough. Choice values are export values looked up
    // in /Opt, so (b) becomes Banana; a list of values is joined with newlines and ends at the
    // first entry that isn't a string, so [(a) 5 (b)] gives Apple.
    struct Case {
        std::string widget;
        std::optional<std::string> text;
    } cases[] = {
        {"<< /FT /Tx /V (Hello) >>", "Hello"},
        {"<< /FT /Tx /V <FEFF00410042> >>", "AB"},
        {"<< /Parent " + PdfBuilder::ref(parent) + " >>", "Deep"},
        {"<< /Parent " + PdfBuilder::ref(chain) + " >>", "Far"},
        {"<< /Parent " + PdfBuilder::ref(too_far) + " >>", std::nullopt},
        {"<< /FT /Tx /V (   ) >>", std::nullopt},
        {"<< /FT /Tx /V (  a  ) >>", "  a  "},
        {"<< /FT /Tx /V (secret) /Ff 8192 >>", std::nullopt},
        {"<< /FT /Tx /DV (Default) >>", "Default"},
        {"<< /FT /Btn /Ff 65536 /V /Yes >>", std::nullopt},
        {"<< /FT /Btn /AS /Off /V /Yes >>", std::nullopt},
        {"<< /FT /Btn /AS /Yes >>", "Yes"},
        {"<< /FT /Btn /Parent " + PdfBuilder::ref(radio_parent) + " >>", std::nullopt},
        {"<< /FT /Ch /V (b) /Opt [[(a) (Apple)] [(b) (Banana)]] >>", "Banana"},
        {"<< /FT /Ch /V (b) /Opt [(a) (b)] >>", "b"},
        {"<< /FT /Ch /V (b) /Opt [(x) [(b) (Banana)]] >>", "b"},
        {"<< /V [(a) (b)] /Parent " + PdfBuilder::ref(choice_parent) + " >>", "Apple\nBanana"},
        {"<< /V [(a) 5 (b)] /Parent " + PdfBuilder::ref(choice_parent) + " >>", "Apple"},
        {"<< /FT /Sig /V (x) >>", std::nullopt},
    };
    std::vector<std::uint32_t> ids;
    for (const auto& c : cases) ids.push_back(b.add(c.widget));
    Objects objects(b);
    ASSERT_TRUE(objects.pdf);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Compares optionals, so a missing text and an empty string would count as different
        // results.
        EXPECT_EQ(field_value_text(objects.dict(ids[i])), cases[i].text) << cases[i].widget;
    }
}

}  // namespace

}  // namespace annotation_test
