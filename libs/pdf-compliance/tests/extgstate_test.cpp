// The graphics-state restrictions: PDF/A-1's keys, the overprint rule per
// painting operation, and the document-wide transfer-function pass.
#include "pdf_compliance/check/extgstate.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace extgstate_test {

namespace {

using pdfa_test::PdfaFixture;
using L = pdf_compliance::PdfALevel;
using Findings = std::vector<std::string>;

// Runs the ExtGState check alone on an open document and returns its findings as "rule | message |
// place" lines. The part is passed separately from the document's own level, so a caller can check
// one document under several parts. The default bound is 256 * 2^20 = 268,435,456; a tiny value
// makes the object cache stop early.
Findings findings(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::uint64_t bound = 256u << 20) {
    namespace c = pdf_compliance::check;
    std::vector<pdf_compliance::ComplianceIssue> issues;
    // The stream cache, the object cache and the issue list are made anew for each call, so a
    // second call on the same document starts with nothing left over from the first.
    c::DecodedStreamCache streams;
    const auto cache = c::ObjectCache::build(pdf, bound);
    c::check_extgstate_restrictions(pdf, c::read_page_annotations(pdf), part, issues, streams, cache);
    return pdfa_test::located_lines_of(issues);
}

// Each row puts one dictionary body into the page's GS0 and compares the complete list of
// findings. An unexpected extra line therefore fails a row just as a missing one does.
TEST(ExtGState, PartOneKeys) {
    struct Case {
        std::string_view gs;
        L level;
        Findings found;
    };
    // Opacity is compared with a small tolerance: 0.9995 is 0.0005 away from 1 and passes, 0.998
    // is 0.002 away and is reported, and 2 is reported for being too large. A blend mode counts
    // when it is a name, so /BM [/Multiply] gives nothing. /SMask 0 is reported as non-None, while
    // the reference 99 0 R gives nothing. The rows at A2b use bodies of the kind part 1 reports,
    // to show that these key rules end there.
    const Case cases[] = {
        {"/CA 0.9995", L::A1b, {}},
        {"/CA 0.998", L::A1b, {"6.4 | ExtGState GS0 has CA=0.998 (must be 1.0 in PDF/A-1) | page 1"}},
        {"/ca 2", L::A1b, {"6.4 | ExtGState GS0 has ca=2 (must be 1.0 in PDF/A-1) | page 1"}},
        {"/CA 0.5", L::A2b, {}},
        {"/SMask /None /BM /Normal /CA 1", L::A1b, {}},
        {"/BM [/Multiply]", L::A1b, {}},
        {"/BM /Multiply",
         L::A1b,
         {"6.2.10.6 | ExtGState GS0 has BM=Multiply (only Normal/Compatible allowed in PDF/A-1) | page 1"}},
        {"/SMask 0",
         L::A1b,
         {"6.2.10.7 | ExtGState GS0 has non-None /SMask (transparency forbidden in PDF/A-1) | page 1"}},
        {"/SMask << /S /Alpha /G 99 0 R >>",
         L::A1b,
         {"6.2.10.7 | ExtGState GS0 has non-None /SMask (transparency forbidden in PDF/A-1) | page 1"}},
        {"/SMask 99 0 R", L::A1b, {}},
        {"/TR /Identity", L::A1b, {"6.2.8 | ExtGState GS0 contains forbidden /TR key | page 1"}},
        {"/TR /Identity", L::A2b, {}},
        // ISO 19005-1 allows /TR2 /Default.
        {"/TR2 /Default", L::A1b, {}},
        {"/TR2 /Identity", L::A1b, {"6.2.8 | ExtGState GS0 contains forbidden /TR2 key | page 1"}},
        {"/HTP [0 0]", L::A1b, {"6.2.8 | ExtGState GS0 contains forbidden /HTP key | page 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {}", c.gs, c.level.name()));
        PdfaFixture f(c.level);
        f.ext_g_states.set("GS0", fmt::format("<< /Type /ExtGState {} >>", c.gs));
        const auto pdf = f.open();
        // A document that fails to open ends the whole test, because the next line dereferences
        // it.
        ASSERT_TRUE(pdf);
        EXPECT_EQ(findings(*pdf, c.level.part()), c.found);
    }
}

// Stored as an object of its own, the state is also found by the pass over
// every object, once and for its first key; the pass reads the table itself
// where the object cache stopped at its bound.
TEST(ExtGState, DocumentWidePassOverObjects) {
    // The four expected lines come from two passes. The page pass names GS0 and lists both its
    // keys, /TR and /HTP. The document-wide pass has no resource name or page, so it prints "-",
    // and adds one line per object: /TR for GS0's object and /HTP for the second object.
    PdfaFixture f(L::A1b);
    f.ext_g_states.set("GS0", f.add_object("<< /Type /ExtGState /TR /Identity /HTP [0 0] >>"));
    // This object has no /Type and no resource names it, so the page pass cannot reach it. Its
    // /TR2 /Default is allowed, which makes /HTP the first key to report. The object after it
    // holds just the allowed value and must stay silent.
    f.add_object("<< /TR2 /Default /HTP [0 0] >>");
    f.add_object("<< /TR2 /Default >>");
    const auto pdf = f.open();
    ASSERT_TRUE(pdf);
    const Findings expected = {"6.2.8 | ExtGState GS0 contains forbidden /TR key | page 1",
                               "6.2.8 | ExtGState GS0 contains forbidden /HTP key | page 1",
                               "6.2.8 | ExtGState contains forbidden /TR key | -",
                               "6.2.8 | ExtGState contains forbidden /HTP key | -"};
    EXPECT_EQ(findings(*pdf, 1), expected);
    // A bound of 1 stops the object cache almost at once. The findings must stay the same, in the
    // same order, as with the full cache.
    EXPECT_EQ(findings(*pdf, 1, 1), expected);
    // The same document checked as part 2 gives nothing, so both passes depend on the part that is
    // passed in and not on the level the document was built for.
    EXPECT_EQ(findings(*pdf, 2), Findings{});
}

// The one line a reported row of the overprint table must produce. It names GS0, so rows that use
// it have to keep that resource name.
const std::string OVERPRINT = "6.2.4.2 | ExtGState GS0 has OPM=1 with ICCBased CMYK and overprinting enabled | page 1";

// An ICCBased space CS0 of `n` components and graphics state GS0.
void overprint_page(PdfaFixture& f, std::string_view gs, std::string content, int n = 4) {
    // The profile stream's body is just the text "icc", so the number of components can come from
    // nowhere but /N: 4 stands for CMYK and 3 for RGB.
    f.color_spaces.set("CS0", fmt::format("[/ICCBased {}]", f.add_stream(fmt::format("/N {}", n), "icc")));
    f.ext_g_states.set("GS0", fmt::format("<< /Type /ExtGState {} >>", gs));
    f.content = std::move(content);
}

// An edit builds the page for its row, and `found` says whether exactly one OVERPRINT line is
// expected. A finding needs three things together at a painting operator: OPM 1, overprint on for
// that kind of painting, and a four-component ICCBased space for the same kind.
TEST(ExtGState, OverprintPerPaintingOperation) {
    struct Case {
        std::string_view name;
        std::function<void(PdfaFixture&)> edit;
        bool found;
    };
    // The two strings differ in the case of the colour operators and in what they paint: cs, sc
    // and f for filling, CS, SC and S for stroking. Filling looks at /op and stroking at /OP, so
    // with /OP true /op false the first gives nothing and the second is reported.
    const std::string fill = "/GS0 gs /CS0 cs 1 0 0 0 sc 0 0 10 10 re f";
    const std::string stroke = "/GS0 gs /CS0 CS 1 0 0 0 SC 0 0 m 10 10 l S";
    const Case cases[] = {
        {"fill, fill overprint off", [&](PdfaFixture& f) { overprint_page(f, "/OPM 1 /OP true /op false", fill); },
         false},
        {"stroke, stroke overprint on", [&](PdfaFixture& f) { overprint_page(f, "/OPM 1 /OP true /op false", stroke); },
         true},
        {"fill, /op defaulting to /OP", [&](PdfaFixture& f) { overprint_page(f, "/OPM 1 /OP true", fill); }, true},
        {"fill, /OP false /op true", [&](PdfaFixture& f) { overprint_page(f, "/OPM 1 /OP false /op true", fill); },
         true},
        {"OPM 0", [&](PdfaFixture& f) { overprint_page(f, "/OPM 0 /OP true", fill); }, false},
        {"OPM 1.5 truncates to 1", [&](PdfaFixture& f) { overprint_page(f, "/OPM 1.5 /OP true", fill); }, true},
        {"OPM 2", [&](PdfaFixture& f) { overprint_page(f, "/OPM 2 /OP true", fill); }, false},
        {"ICCBased RGB", [&](PdfaFixture& f) { overprint_page(f, "/OPM 1 /OP true", fill, 3); }, false},
        {"listed but never set",
         [&](PdfaFixture& f) { overprint_page(f, "/OPM 1 /OP true", "/CS0 cs 1 0 0 0 sc 0 0 10 10 re f"); }, false},
        {"state restored by Q",
         [&](PdfaFixture& f) { overprint_page(f, "/OPM 1 /OP true", "q /GS0 gs Q /CS0 cs 0 0 10 10 re f"); }, false},
        {"space set again in DeviceCMYK",
         [&](PdfaFixture& f) { overprint_page(f, "/OPM 1 /OP true", "/GS0 gs /CS0 cs 1 0 0 0 k 0 0 10 10 re f"); },
         false},
        {"text in fill mode",
         [&](PdfaFixture& f) { overprint_page(f, "/OPM 1 /OP true /op true", "/GS0 gs /CS0 cs BT (a) Tj ET"); }, true},
        {"text in stroke mode",
         [&](PdfaFixture& f) { overprint_page(f, "/OPM 1 /OP true /op false", "/GS0 gs /CS0 CS BT 1 Tr (a) Tj ET"); },
         true},
        {"text in invisible mode",
         [&](PdfaFixture& f) { overprint_page(f, "/OPM 1 /OP true", "/GS0 gs /CS0 cs BT 3 Tr (a) Tj ET"); }, false},
        {"in a string", [&](PdfaFixture& f) { overprint_page(f, "/OPM 1 /OP true", "BT (/GS0 gs /CS0 cs f) Tj ET"); },
         false},
        {"DeviceCMYK under a CMYK output intent",
         [&](PdfaFixture& f) {
             // Bytes 16 to 19 of an ICC profile header hold the signature of its colour space, so
             // this turns the output intent's profile into a CMYK one. The painting uses
             // DeviceCMYK set by k, which must not be taken for an ICCBased space.
             f.profile.replace(16, 4, "CMYK");
             // /N has to agree with the colour space just written into the profile, hence four
             // components.
             f.profile_dict.set("N", "4");
             overprint_page(f, "/OPM 1 /OP true", "/GS0 gs 1 0 0 0 k 0 0 10 10 re f");
         },
         false},
        {"a drawn form inherits the state",
         [&](PdfaFixture& f) {
             overprint_page(f, "/OPM 1 /OP true", "/GS0 gs /Fm0 Do");
             // The form has no /Resources, so its CS0 is looked up in the page's. GS0 is set by
             // the page before Do, which means the finding needs both the inherited state and the
             // inherited resources.
             f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                                                "/CS0 cs 1 0 0 0 sc 0 0 10 10 re f"));
         },
         true},
        {"a form not drawn",
         [&](PdfaFixture& f) {
             // The page fills with overprint on but never selects CS0. The one use of CS0 is in a
             // form that no Do draws, so nothing may be reported.
             overprint_page(f, "/OPM 1 /OP true", "/GS0 gs 0 0 10 10 re f");
             f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]",
                                                "/CS0 cs 1 0 0 0 sc 0 0 10 10 re f"));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The level changes the document that is built, while the check below is always given part
        // 2. Each row must therefore give the same answer for both kinds of document.
        for (const L level : {L::A1b, L::A2b}) {
            PdfaFixture f(level);
            c.edit(f);
            const auto pdf = f.open();
            ASSERT_TRUE(pdf);
            EXPECT_EQ(findings(*pdf, 2), c.found ? Findings{OVERPRINT} : Findings{});
        }
    }
}

// The state of a form's own resources and of an annotation's appearance,
// named after its resource; one finding per state and page.
TEST(ExtGState, OverprintInFormsAndAppearances) {
    // Form and appearance carry identical resources, and the page sets no graphics state itself.
    // Fm0 is drawn twice and fills twice each time, which makes four fills, and the annotation
    // adds a stroke. These five operations share the name GSf on page 1 and collapse into a single
    // line.
    PdfaFixture f(L::A2b);
    const std::string icc = f.add_stream("/N 4", "icc");
    const std::string form_resources = fmt::format(
        "/Resources << /ColorSpace << /CS0 [/ICCBased {}] >> /ExtGState << /GSf << /OPM 1 /OP true >> "
        ">> >>",
        icc);
    f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + form_resources,
                                       "/GSf gs /CS0 cs 0 0 10 10 re f 0 0 5 5 re f"));
    f.content = "/Fm0 Do /Fm0 Do";
    f.add_annotation(fmt::format("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 4 /AP << /N {} >> >>",
                                 f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + form_resources,
                                              "/GSf gs /CS0 CS 0 0 m 5 5 l S")));
    const auto pdf = f.open();
    ASSERT_TRUE(pdf);
    EXPECT_EQ(findings(*pdf, 4),
              Findings{"6.2.4.2 | ExtGState GSf has OPM=1 with ICCBased CMYK and overprinting enabled | page 1"});
}

// Forms without resources of their own read through the page's, which
// name them again: each such level doubled the walk, and two forms
// took the validator hours.
TEST(ExtGState, FormsWithoutResourcesDoNotMultiplyTheWalk) {
    // Fm0 draws Fm1 and Fm1 draws Fm0, so the walk has to break a cycle as well. GS0 turns
    // overprinting on, but no ICCBased space exists, so the result is empty. Nothing here measures
    // time: a walk that multiplies again shows up as a test that does not finish.
    PdfaFixture f(L::A2b);
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10]";
    f.xobjects.set("Fm0", f.add_stream(form, "/Fm1 Do 0 0 1 1 re f"));
    f.xobjects.set("Fm1", f.add_stream(form, "/Fm0 Do"));
    f.ext_g_states.set("GS0", "<< /Type /ExtGState /OPM 1 /OP true >>");
    f.content = "/GS0 gs /Fm0 Do /Fm1 Do";
    const auto pdf = f.open();
    ASSERT_TRUE(pdf);
    EXPECT_EQ(findings(*pdf, 2), Findings{});
}

// A tiling pattern's cell paints with its own graphics states, whatever
// the state where the pattern is selected.
TEST(ExtGState, OverprintInTilingPatterns) {
    // Both rounds set GSp on the page before painting with the pattern; just the cell's own "/GSp
    // gs" differs. If the cell inherited the page's state, the second round would report a finding
    // as well.
    for (const bool own_state : {true, false}) {
        SCOPED_TRACE(own_state ? "the cell sets the state" : "the page sets the state");
        PdfaFixture f(L::A2b);
        const std::string icc = f.add_stream("/N 4", "icc");
        const std::string cell = own_state ? "/GSp gs /CS0 cs 0 0 5 5 re f" : "/CS0 cs 0 0 5 5 re f";
        const std::string pattern = f.add_stream(
            fmt::format("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 5 5] /XStep 5 /YStep 5 /Resources << "
                        "/ColorSpace << /CS0 [/ICCBased {}] >> /ExtGState << /GSp << /OPM 1 /OP true >> >> >>",
                        icc),
            cell);
        // The page's GSp has the same name and values as the cell's, so the outcome depends on
        // where the state is set and not on what it contains.
        f.page.set("Resources",
                   fmt::format("<< /Pattern << /P0 {} >> /ExtGState << /GSp << /OPM 1 /OP true >> >> >>", pattern));
        f.content = "/GSp gs /Pattern cs /P0 scn 0 0 10 10 re f";
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        EXPECT_EQ(findings(*pdf, 2),
                  own_state
                      ? Findings{"6.2.4.2 | ExtGState GSp has OPM=1 with ICCBased CMYK and overprinting enabled | "
                                 "page 1"}
                      : Findings{});
    }
}

// The renumbered clauses of a whole run.
TEST(ExtGState, ClausesOfTheRun) {
    // Looks for one exact line and ignores the others, since a whole run may report further
    // findings on these documents.
    const auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::ranges::find(lines, line) != lines.end();
    };
    PdfaFixture tr(L::A1b);
    // Stored as its own object, GS0 is met by the page pass and by the pass over objects, which
    // accounts for the first two lines. The third wording, "(transfer function)", does not come
    // from the ExtGState check, whose complete output for /TR is listed in the tests above, so
    // another step of the run adds it.
    tr.ext_g_states.set("GS0", tr.add_object("<< /Type /ExtGState /TR /Identity >>"));
    const auto tr_lines = tr.run_lines(L::A1b);
    EXPECT_TRUE(has(tr_lines, "6.2.8 ExtGState GS0 contains forbidden /TR key"));
    EXPECT_TRUE(has(tr_lines, "6.2.8 ExtGState contains forbidden /TR key"));
    EXPECT_TRUE(has(tr_lines, "6.2.8 ExtGState GS0 contains forbidden /TR (transfer function)"));

    PdfaFixture op(L::A2b);
    overprint_page(op, "/OP true /OPM 1", "/GS0 gs /CS0 cs 1 0 0 0 sc 0 0 10 10 re f");
    EXPECT_TRUE(
        has(op.run_lines(L::A2b), "6.2.4.2 ExtGState GS0 has OPM=1 with ICCBased CMYK and overprinting enabled"));
}

}  // namespace

}  // namespace extgstate_test
