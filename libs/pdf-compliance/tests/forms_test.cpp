// The interactive-form rules on PdfaFixture documents with an /AcroForm:
// /NeedAppearances, widget appearances along the field tree, /XFA in part 4
// and /NeedsRendering, each alone and in whole runs with their clauses.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pdf_compliance/check/forms.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace forms_test {

namespace {

using pdf_compliance::PdfALevel;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using L = PdfALevel;
namespace check = pdf_compliance::check;

const std::string NEED_APPEARANCES = "AcroForm /NeedAppearances is true; must be false or absent in PDF/A";
const std::string XFA = "AcroForm dictionary contains /XFA key, which is prohibited in PDF/A-4 (§6.4.2)";
const std::string NEEDS_RENDERING = "Document Catalog contains forbidden /NeedsRendering key (§6.4.2 test 2)";
std::string widget(std::size_t index) {
    return fmt::format("Widget annotation {} missing required /AP (appearance dictionary)", index);
}

// The three rules in run order (steps 64 and 88), as "rule message" lines.
Lines form_rules(const PdfaFixture& f) {
    const std::uint8_t part = f.level().part();
    return pdfa_test::rule_lines(f, [&](const auto& pdf, Issues& issues) {
        check::check_need_appearances(pdf, part, issues);
        check::check_acroform_no_xfa(pdf, part, issues);
        if (part != 1) check::check_catalog_needs_rendering(pdf, issues);
    });
}

// A widget field with an appearance stream; `entries` replace nothing.
std::string widget_field(PdfaFixture& f, std::string_view entries = "") {
    const std::string ap = f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
    return f.add_object(
        fmt::format("<< /FT /Tx /T (t) /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /F 4 "
                    "/AP << /N {} >> {} >>",
                    ap, entries));
}
std::string bare_widget(PdfaFixture& f, std::string_view ap = "") {
    return f.add_object(fmt::format("<< /FT /Btn /T (b) /Subtype /Widget /Rect [0 0 10 10] /F 4 {} >>", ap));
}

TEST(Forms, NeedAppearancesAndWidgetAppearances) {
    struct Case {
        std::string name;
        std::function<std::string(PdfaFixture&)> acroform;
        Lines expected;
    };
    const Case cases[] = {
        {"false", [](PdfaFixture&) { return "<< /Fields [] /NeedAppearances false >>"; }, {}},
        {"the integer 1", [](PdfaFixture&) { return "<< /Fields [] /NeedAppearances 1 >>"; }, {}},
        {"true", [](PdfaFixture&) { return "<< /Fields [] /NeedAppearances true >>"; }, {"6.4.1 " + NEED_APPEARANCES}},
        {"true through a reference",
         [](PdfaFixture& f) { return "<< /Fields [] /NeedAppearances " + f.add_object("true") + " >>"; },
         {"6.4.1 " + NEED_APPEARANCES}},
        {"a dangling reference", [](PdfaFixture&) { return "<< /Fields [] /NeedAppearances 99 0 R >>"; }, {}},
        {"fields with appearances",
         [](PdfaFixture& f) { return "<< /Fields [" + widget_field(f) + " " + widget_field(f) + "] >>"; },
         {}},
        // The walk goes on whatever /NeedAppearances said.
        {"first field without /AP, and true",
         [](PdfaFixture& f) { return "<< /NeedAppearances true /Fields [" + bare_widget(f) + "] >>"; },
         {"6.4.1 " + NEED_APPEARANCES, "6.5.3 " + widget(0)}},
        // Not shown, as an invisible signature's widget.
        {"zero-sized without /AP",
         [](PdfaFixture& f) {
             return "<< /Fields [" + f.add_object("<< /FT /Sig /T (s) /Subtype /Widget /Rect [5 5 5 5] >>") + "] >>";
         },
         {}},
        {"an /AP array",
         [](PdfaFixture& f) { return "<< /Fields [" + bare_widget(f, "/AP [1 2]") + "] >>"; },
         {"6.5.3 " + widget(0)}},
        // The third kid of a parent counts from 0 in its own array.
        {"third kid",
         [](PdfaFixture& f) {
             const std::string kids = widget_field(f) + " " + widget_field(f) + " " + bare_widget(f);
             return "<< /Fields [" + widget_field(f) + " " + f.add_object("<< /T (p) /Kids [" + kids + "] >>") + "] >>";
         },
         {"6.5.3 " + widget(2)}},
        // A field whose widgets are its kids is judged by its kids.
        {"a field without /Subtype",
         [](PdfaFixture& f) { return "<< /Fields [" + f.add_object("<< /T (x) >>") + "] >>"; },
         {}},
        // The walk ends at the first element that is not a dictionary.
        {"after a number", [](PdfaFixture& f) { return "<< /Fields [1 " + bare_widget(f) + "] >>"; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfaFixture f(L::A2b);
        f.catalog.set("AcroForm", c.acroform(f));
        EXPECT_EQ(form_rules(f), c.expected);
    }
}

// A chain of fields `levels` deep below /Fields whose last one is a widget
// without /AP.
PdfaFixture deep_tree(std::size_t levels) {
    PdfaFixture f(L::A2b);
    std::string below = bare_widget(f);
    for (std::size_t i = 0; i < levels; ++i) below = f.add_object("<< /T (l) /Kids [" + below + "] >>");
    f.catalog.set("AcroForm", "<< /Fields [" + below + "] >>");
    return f;
}

TEST(Forms, FiftyLevelsOfKidsAreWalked) {
    // /Fields holds depth 0: a widget at depth 50 is seen, one at 51 not.
    EXPECT_EQ(form_rules(deep_tree(50)), Lines{"6.5.3 " + widget(0)});
    EXPECT_EQ(form_rules(deep_tree(51)), Lines{});
}

TEST(Forms, FieldsListedTwiceAreWalkedOnce) {
    // 40 levels, every field listing its kid twice: 2^40 paths without a
    // visited set, a walk that would not end.
    PdfaFixture f(L::A2b);
    std::string below = bare_widget(f);
    for (int i = 0; i < 40; ++i) below = f.add_object("<< /T (l) /Kids [" + below + " " + below + "] >>");
    f.catalog.set("AcroForm", "<< /Fields [" + below + " " + below + "] >>");
    EXPECT_EQ(form_rules(f), Lines{"6.5.3 " + widget(0)});
}

TEST(Forms, XfaAndNeedsRendering) {
    struct Case {
        PdfALevel level;
        std::string acroform, needs_rendering;
        Lines expected;
    };
    const Case cases[] = {
        {L::A4, "<< /Fields [] /XFA null >>", "", {"6.4.2 " + XFA}},
        {L::A3b, "<< /Fields [] /XFA null >>", "", {}},
        {L::A2b, "<< /Fields [] /XFA [] >>", "", {}},
        {L::A2b, "<< /Fields [] >>", "false", {"6.4.2 " + NEEDS_RENDERING}},
        {L::A4, "<< /Fields [] /XFA 1 >>", "true", {"6.4.2 " + XFA, "6.4.2 " + NEEDS_RENDERING}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.level.name(), c.acroform));
        PdfaFixture f(c.level);
        f.catalog.set("AcroForm", c.acroform);
        if (!c.needs_rendering.empty()) f.catalog.set("NeedsRendering", c.needs_rendering);
        EXPECT_EQ(form_rules(f), c.expected);
    }
}

// Whole runs: the clauses each part gives. Part 1 numbers both findings
// under its interactive-forms clause 6.9; parts 2 to 4 give the widget
// under annotation appearances (6.3.3).
TEST(Forms, ClausesOfEachPartInARun) {
    struct Case {
        PdfALevel level;
        Lines expected;
    };
    const Case cases[] = {
        {L::A1b, {"6.9 " + NEED_APPEARANCES, "6.9 " + widget(0)}},
        {L::A2b, {"6.4.1 " + NEED_APPEARANCES, "6.3.3 " + widget(0)}},
        {L::A3b, {"6.4.1 " + NEED_APPEARANCES, "6.3.3 " + widget(0), "6.4.2 " + NEEDS_RENDERING}},
        {L::A4, {"6.4.1 " + NEED_APPEARANCES, "6.3.3 " + widget(0), "6.4.2 " + XFA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level.name());
        PdfaFixture f(c.level);
        // The widget is on no page, so only the form rule speaks of it.
        const std::string field = bare_widget(f);
        f.catalog.set("AcroForm", "<< /NeedAppearances true /Fields [" + field + "]" +
                                      (c.level.part() == 4 ? " /XFA null" : "") + " >>");
        if (c.level == L::A3b) f.catalog.set("NeedsRendering", "false");
        EXPECT_EQ(f.run_lines(c.level), c.expected);
    }
}

}  // namespace

}  // namespace forms_test
