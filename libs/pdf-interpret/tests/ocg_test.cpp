// Optional content: groups turned off by the default configuration, membership
// dictionaries and their policies, marked content and XObjects.
#include "pdf_interpret/ocg.hpp"

#include <gtest/gtest.h>

#include "folivane_support/log.hpp"
#include "test_util.hpp"

namespace ocg_test {

namespace {

using namespace interp_test;
using folivane_support::log::ScopedCapture;

// Three groups A, B and C; `config` is the /D dictionary body, where the text
// "A", "B" and "C" in braces stand for references to the groups.
struct Layers {
    PdfBuilder b;
    std::uint32_t a, b_, c;

    Layers() {
        a = b.add("<< /Type /OCG /Name (A) >>");
        b_ = b.add("<< /Type /OCG /Name (B) >>");
        c = b.add("<< /Type /OCG /Name (C) >>");
    }
    std::string subst(std::string text) const {
        for (auto [key, id] : {std::pair{"{A}", a}, std::pair{"{B}", b_}, std::pair{"{C}", c}}) {
            for (std::size_t pos; (pos = text.find(key)) != std::string::npos;)
                text.replace(pos, 3, PdfBuilder::ref(id));
        }
        return text;
    }
    // The run of `content` with /Properties naming the groups /A, /B, /C and
    // the given further properties.
    Recorded run(const std::string& config, const std::string& content, const std::string& more_properties = "") {
        const std::string oc_properties =
            config.empty() ? "" : subst("/OCProperties << /OCGs [{A} {B} {C}] /D << " + config + " >> >>");
        return run_page(finish(
            b, {content, subst("/Properties << /A {A} /B {B} /C {C} " + more_properties + " >>"), "", oc_properties}));
    }
};

// Which of the rectangles 1..n (drawn as "0 0 i i re f") reached the device.
std::string drawn(const Recorded& run) {
    std::string out;
    for (const auto& line : run.lines) {
        if (line.starts_with("draw_rect [0 0 ")) out += line.substr(15, line.find(' ', 15) - 15);
    }
    return out;
}

TEST(OptionalContent, DefaultConfiguration) {
    const std::string content = "/OC /A BDC 0 0 1 1 re f EMC /OC /B BDC 0 0 2 2 re f EMC /OC /C BDC 0 0 3 3 re f EMC";
    struct Case {
        const char* config;
        const char* visible;
    } cases[] = {
        {"", "123"},
        {"/BaseState /OFF", ""},
        {"/BaseState /OFF /ON [{B}]", "2"},
        {"/BaseState /Unchanged /OFF [{A}]", "23"},
        {"/BaseState /Off", "123"},
        // OFF wins over ON.
        {"/ON [{A} {B}] /OFF [{A}]", "23"},
        // An inline dictionary hides nothing; the entries after it still count.
        {"/OFF [<< /Type /OCG >> {C}]", "12"},
        {"/OFF [{B}] /Order [{A}] /Intent /View", "13"},
    };
    for (const auto& c : cases) {
        Layers layers;
        EXPECT_EQ(drawn(layers.run(c.config, content)), c.visible) << c.config;
    }
}

TEST(OptionalContent, MembershipDictionaryPolicies) {
    struct Case {
        const char* ocmd;
        const char* visible;  // "1" when the content shows
    } cases[] = {
        // B is off, A and C are on.
        {"/OCGs [{A} {C}] /P /AllOn", "1"},
        {"/OCGs [{A} {B}] /P /AllOn", ""},
        {"/OCGs [{A} {B}] /P /AnyOn", "1"},
        {"/OCGs [{B}] /P /AnyOn", ""},
        {"/OCGs [{A} {C}] /P /AnyOff", ""},
        {"/OCGs [{A} {B}] /P /AnyOff", "1"},
        {"/OCGs [{A} {B}] /P /AllOff", ""},
        {"/OCGs [{B}] /P /AllOff", "1"},
        // No /P: AnyOn. A single reference instead of an array.
        {"/OCGs {B}", ""},
        {"/OCGs {A}", "1"},
        // An empty list and a bare visibility expression show.
        {"/OCGs [] /P /AllOff", "1"},
        {"/VE [/And {B}]", "1"},
        {"/OCGs [{B}] /P /allon", ""},
    };
    for (const auto& c : cases) {
        Layers layers;
        const auto md = layers.b.add(layers.subst(std::string("<< /Type /OCMD ") + c.ocmd + " >>"));
        const Recorded run = layers.run("/OFF [{B}]", "/OC /M BDC 0 0 1 1 re f EMC", "/M " + PdfBuilder::ref(md));
        EXPECT_EQ(drawn(run), c.visible) << c.ocmd;
    }
}

TEST(OptionalContent, MarkedContentNestingAndPropertyLists) {
    struct Case {
        const char* content;
        const char* visible;
    } cases[] = {
        // Hidden inside visible, visible inside hidden: hidden either way.
        {"/OC /A BDC /OC /B BDC 0 0 1 1 re f EMC 0 0 2 2 re f EMC 0 0 3 3 re f", "23"},
        {"/OC /B BDC /OC /A BDC 0 0 1 1 re f EMC EMC 0 0 2 2 re f", "2"},
        // BMC inherits the visibility around it.
        {"/OC /B BDC /Span BMC 0 0 1 1 re f EMC EMC 0 0 2 2 re f", "2"},
        // A stray EMC changes nothing for what follows.
        {"EMC /OC /B BDC 0 0 1 1 re f EMC 0 0 2 2 re f", "2"},
        // An inline dictionary with /OC as a reference is judged; without, neutral.
        {"/OC <</OC {B}>> BDC 0 0 1 1 re f EMC /OC << /Type /OCMD /OCGs [{B}] >> BDC 0 0 2 2 re f EMC", "2"},
        // A direct dictionary in /Properties is neutral.
        {"/OC /Direct BDC 0 0 1 1 re f EMC", "1"},
        // A reference to a dictionary that is neither group nor membership: visible.
        {"/Span /P1 BDC 0 0 1 1 re f EMC", "1"},
        // Path painting is hidden, the clip still applies.
        {"/OC /B BDC 2 2 5 5 re W f EMC 0 0 1 1 re f", "1"},
    };
    for (const auto& c : cases) {
        Layers layers;
        const auto p1 = layers.b.add("<< /MCID 3 >>");
        const Recorded run =
            layers.run("/OFF [{B}]", layers.subst(c.content), "/Direct << /Type /OCG >> /P1 " + PdfBuilder::ref(p1));
        EXPECT_EQ(drawn(run), c.visible) << c.content;
    }
}

TEST(OptionalContent, MarkedContentReachesTheDeviceWithItsProperties) {
    Layers layers;
    const auto p1 = layers.b.add("<< /MCID 7 /ActualText <FEFF00480069> >>");
    const Recorded run = layers.run("/OFF [{B}]",
                                    "/P /P1 BDC /Artifact BMC EMC EMC /Span << /MCID 2 /ActualText (x\\200) >> BDC "
                                    "/OC /B BDC EMC",
                                    "/P1 " + PdfBuilder::ref(p1));
    const std::vector<std::string> expected = {
        "begin_marked_content /P mcid=7 text=\"Hi\"",
        "begin_marked_content /Artifact mcid=none text=none",
        "end_marked_content",
        "end_marked_content",
        "begin_marked_content /Span mcid=2 text=\"x\xE2\x80\xA2\"",
        "begin_marked_content /OC mcid=none text=none",
        "end_marked_content",
        // Left open by the page content: closed at its end.
        "end_marked_content",
    };
    EXPECT_EQ(run.lines, expected);
}

TEST(OptionalContent, EachStreamKeepsItsOwnMarkedContent) {
    ScopedCapture cap;
    Layers layers;
    // The form closes more sequences than it opens and leaves a hidden one open.
    const auto form = layers.b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 50 50]",
                                          layers.subst("EMC EMC 0 0 1 1 re f /OC /B BDC 0 0 2 2 re f"));
    const Recorded with_form = run_page(
        finish(layers.b, {"/Span BMC /F0 Do 0 0 3 3 re f EMC 0 0 4 4 re f",
                          layers.subst("/XObject << /F0 " + PdfBuilder::ref(form) + " >> /Properties << /B {B} >>"), "",
                          layers.subst("/OCProperties << /OCGs [{A} {B} {C}] /D << /OFF [{B}] >> >>")}));
    EXPECT_EQ(drawn(with_form), "134");
    EXPECT_EQ(with_form.count("end_marked_content"), 2u) << with_form.log();
    EXPECT_EQ(cap->count("ignored an EMC without a matching BMC or BDC in the same content stream"), 2u);
}

TEST(OptionalContent, XObjectsWithOptionalContent) {
    Layers layers;
    const auto hidden =
        layers.b.add_stream(layers.subst("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /OC {B}"), "0 0 1 1 re f");
    const auto shown =
        layers.b.add_stream(layers.subst("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /OC {A}"), "0 0 2 2 re f");
    const auto by_policy = layers.b.add_stream(
        layers.subst("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /OC << /Type /OCMD /OCGs [{B}] /P /AllOff >>"),
        "0 0 3 3 re f");
    const Recorded run = run_page(
        finish(layers.b, {"/H Do /S Do /P Do /OC /B BDC /S Do EMC 0 0 4 4 re f",
                          "/XObject << /H " + PdfBuilder::ref(hidden) + " /S " + PdfBuilder::ref(shown) + " /P " +
                              PdfBuilder::ref(by_policy) + " >> " + layers.subst("/Properties << /B {B} >>"),
                          "", layers.subst("/OCProperties << /OCGs [{A} {B} {C}] /D << /OFF [{B}] >> >>")}));
    EXPECT_EQ(drawn(run), "234");
    // Skipped forms push no clip.
    EXPECT_EQ(run.count("push_clip_path"), 2u);
}

TEST(OptionalContent, StateQueries) {
    pdf_interpret::ocg::OcgState state;
    EXPECT_TRUE(state.is_visible());
    state.end_marked_content();
    EXPECT_EQ(state.depth(), 0u);
    state.begin_marked_content();
    EXPECT_TRUE(state.is_visible());
    EXPECT_EQ(state.depth(), 1u);
}

}  // namespace

}  // namespace ocg_test
