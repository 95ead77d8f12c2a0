// The action rules on PdfaFixture documents: the deep and shallow walks
// with their locations, the part-4 triggers, the widget and field rules,
// and walks over outlines and graphs built to be long or to repeat nodes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pdf_compliance/check/actions.hpp"
#include "pdf_compliance/check/annotations.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdf_compliance/xmp/field_aa.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace actions_test {

namespace {

using pdf_compliance::PdfALevel;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using L = PdfALevel;
namespace check = pdf_compliance::check;

// Gives the clause number passed to both action walks as their rule. Parts 1 and 4 share 6.6.1, so
// the same Hide action is reported under 6.6.1 at A1b and under 6.5.1 at A2b.
std::string_view actions_tag(PdfALevel level) { return level.part() == 2 || level.part() == 3 ? "6.5.1" : "6.6.1"; }

// Renders the issues in the order they were found, duplicates included, so comparing the result
// also pins the order and number of findings. An issue without a location ends in "@ -".
Lines located(const Issues& issues) {
    Lines out;
    for (const auto& i : issues) out.push_back(fmt::format("{} {} @ {}", i.rule, i.message, i.location.value_or("-")));
    return out;
}

// The action rules of a run in its order: the shallow walk (step 10), the
// deep walk (41), the widget rule and in part 1 the field rule (88).
Lines actions(const PdfaFixture& f) {
    // A document that does not open yields a line no case expects, so even a case that expects no
    // findings fails instead of passing by accident.
    const auto pdf = f.open();
    if (!pdf) return {"does not open"};
    // All the calls below append to this one list, so expected lines must stand in call order. A
    // finding made by both walks appears twice, since nothing here merges them.
    Issues issues;
    check::check_forbidden_actions_rule(*pdf, f.level(), actions_tag(f.level()), issues);
    check::check_actions_deep(*pdf, f.level(), actions_tag(f.level()), issues);
    check::check_widget_no_action(*pdf, f.level(), issues);
    if (f.level().part() == 1) check::check_field_aa_pdfa1(*pdf, issues);
    return located(issues);
}

// Holds the entries without dictionary brackets, which link_with adds around these and the
// caller's own.
const std::string LINK = "/Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4";

// The entries are placed unchanged before the closing brackets: "/A << /S /Named >>" becomes the
// last entry of the link dictionary. They must hold whole key and value pairs, or the annotation
// is malformed.
std::string link_with(std::string_view entries) { return fmt::format("<< {} {} >>", LINK, entries); }

// The unchanged fixture: nothing from the action rules nor from the
// annotation rules (which its page, holding no annotation, passes).
TEST(Actions, TheFixtureHasNoneAtItsLevels) {
    // This is the baseline for the other tests: as the plain fixture gives no findings at these
    // levels, a line found elsewhere comes from what that case adds.
    for (const PdfALevel level : {L::A1b, L::A2b, L::A3b, L::A4}) {
        SCOPED_TRACE(level.name());
        const PdfaFixture f(level);
        EXPECT_EQ(actions(f), Lines{});
        // The document is opened again because actions() keeps its own to itself. A failed
        // ASSERT_TRUE leaves the whole test, so the remaining levels are not tried.
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        Issues issues;
        check::check_annotation_flags(*pdf, level.part(), issues);
        check::check_annotation_appearance(*pdf, level.part(), issues);
        check::check_annotation_subtypes_deep(*pdf, level, issues);
        check::check_annotation_flags_deep(*pdf, level.part(), issues);
        EXPECT_EQ(located(issues), Lines{});
    }
}

// Each case adds an entry to a fresh fixture and compares the full list of findings. In these
// cases a forbidden type such as Hide at the head of a link's /A gives two lines, "page 1" and
// "page 1 annot 1". One reached only through /Next gives one line, at the annotation and not at
// its place in the chain.
TEST(Actions, WalksAndLocations) {
    struct Case {
        std::string what;
        PdfALevel level;
        std::string open_action;  // catalog /OpenAction, when not empty
        std::string annotation;   // one annotation, when not empty
        std::string page_aa;      // the page's /AA, when not empty
        Lines expected;
    };
    // The doubled backslashes leave \( and \) in the PDF, escaped parentheses inside a literal
    // string, so the script reads app.alert(1).
    const std::string js = "<< /S /JavaScript /JS (app.alert\\(1\\)) >>";
    // Several cases come in pairs that differ in one respect, so that the boundary of a rule
    // shows. SetOCGState is reported at A4 but not at A4e, and the page trigger /O but not /X. A
    // string as /S is an unknown type, while a missing /S is passed over and its /Next still
    // followed. For widgets in parts 1 and 2 the mere presence of /AA counts, even when it is
    // empty.
    const Case cases[] = {
        {"JavaScript open action",
         L::A1b,
         js,
         "",
         "",
         {"6.6.1 Forbidden action type: JavaScript @ catalog",
          "6.6.1 Forbidden action type: JavaScript @ catalog OpenAction"}},
        {"JavaScript open action, part 2",
         L::A2b,
         js,
         "",
         "",
         {"6.5.1 Forbidden action type: JavaScript @ catalog",
          "6.5.1 Forbidden action type: JavaScript @ catalog OpenAction"}},
        {"JavaScript is permitted in part 4", L::A4, js, "", "", {}},
        {"a destination array", L::A1b, "[3 0 R /Fit]", "", "", {}},
        {"GoBack",
         L::A1b,
         "",
         link_with("/A << /S /Named /N /GoBack >>"),
         "",
         {"6.6.1 Forbidden Named action: GoBack @ page 1 annot 1"}},
        {"NextPage", L::A1b, "", link_with("/A << /S /Named /N /NextPage >>"), "", {}},
        {"Named without /N", L::A1b, "", link_with("/A << /S /Named >>"), "", {}},
        {"a string /S",
         L::A2b,
         "",
         link_with("/A << /S (Launch) >>"),
         "",
         {"6.5.1 Unknown action type (non-Name /S value) @ page 1 annot 1"}},
        {"no /S, Launch next",
         L::A2b,
         "",
         link_with("/A << /Next << /S /Launch /F (a.exe) >> >>"),
         "",
         {"6.5.1 Forbidden action type: Launch @ page 1 annot 1"}},
        {"Launch second in a chain",
         L::A1b,
         "",
         link_with("/A << /S /GoTo /D [3 0 R /Fit] /Next [<< /S /URI /URI (http://a) >> << /S /Launch >>] >>"),
         "",
         {"6.6.1 Forbidden action type: Launch @ page 1 annot 1"}},
        {"Hide in part 1",
         L::A1b,
         "",
         link_with("/A << /S /Hide /T (x) >>"),
         "",
         {"6.6.1 Forbidden action type: Hide @ page 1", "6.6.1 Forbidden action type: Hide @ page 1 annot 1"}},
        {"Hide in part 2",
         L::A2b,
         "",
         link_with("/A << /S /Hide /T (x) >>"),
         "",
         {"6.5.1 Forbidden action type: Hide @ page 1", "6.5.1 Forbidden action type: Hide @ page 1 annot 1"}},
        {"NOP in part 4",
         L::A4,
         "",
         link_with("/A << /S /NOP >>"),
         "",
         {"6.6.1 Forbidden action type: NOP @ page 1", "6.6.1 Forbidden action type: NOP @ page 1 annot 1"}},
        {"SetOCGState in part 4",
         L::A4,
         "",
         link_with("/A << /S /SetOCGState /State [] >>"),
         "",
         {"6.6.1 Forbidden action type: SetOCGState @ page 1",
          "6.6.1 Forbidden action type: SetOCGState @ page 1 annot 1"}},
        {"SetOCGState at 4e", L::A4e, "", link_with("/A << /S /SetOCGState /State [] >>"), "", {}},
        {"GoTo3DView at 4e", L::A4e, "", link_with("/A << /S /GoTo3DView /TA 1 0 R /V 0 >>"), "", {}},
        {"GoTo", L::A2b, "", link_with("/A << /S /GoTo /D [3 0 R /Fit] >>"), "", {}},
        {"page /AA with GoTo",
         L::A2b,
         "",
         "",
         "<< /O << /S /GoTo /D [3 0 R /Fit] >> >>",
         {"6.1.6.1 Page-level /AA present @ page 1"}},
        {"page /AA with Movie",
         L::A1b,
         "",
         "",
         "<< /C << /S /Movie >> >>",
         {"6.6.1 Forbidden action type: Movie @ page 1", "6.1.6.1 Page-level /AA present @ page 1",
          "6.6.1 Forbidden action type: Movie @ page 1 AA/C"}},
        {"part 4 page /AA /O",
         L::A4,
         "",
         "",
         "<< /O << /S /GoTo /D [3 0 R /Fit] >> >>",
         {"6.6.3 Additional-actions entry /O of page 1 is forbidden in PDF/A-4 @ page 1"}},
        {"part 4 page /AA /X", L::A4, "", "", "<< /X << /S /GoTo /D [3 0 R /Fit] >> >>", {}},
        {"part 4 Circle /PV",
         L::A4,
         "",
         "<< /Type /Annot /Subtype /Circle /Rect [0 0 9 9] /F 4 /AA << /PV << /S /GoTo /D [3 0 R /Fit] >> >> >>",
         "",
         {"6.6.3 Additional-actions entry /PV of page 1 annot 1 is forbidden in PDF/A-4 @ page 1 annot 1"}},
        {"part 4 Circle /Bl",
         L::A4,
         "",
         "<< /Type /Annot /Subtype /Circle /Rect [0 0 9 9] /F 4 /AA << /Bl << /S /GoTo /D [3 0 R /Fit] >> >> >>",
         "",
         {}},
        {"part 4 widget /Fo",
         L::A4,
         "",
         "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /F 4 /AA << /Fo << /S /GoTo /D [3 0 R /Fit] >> >> >>",
         "",
         {}},
        {"widget /A and /AA in part 1",
         L::A1b,
         "",
         "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /F 4 /A << /S /GoTo /D [3 0 R /Fit] >> /AA << >> >>",
         "",
         {"6.4.1 Widget annotation contains /A key (forbidden action) @ page 1",
          "6.6.2 Widget annotation contains /AA key (forbidden additional actions) @ page 1"}},
        {"widget /AA in part 2",
         L::A2b,
         "",
         "<< /Type /Annot /Subtype /Widget /Rect [0 0 9 9] /F 4 /AA << >> >>",
         "",
         {"6.4.1 Widget annotation contains /AA key (forbidden additional actions) @ page 1"}},
    };
    // An empty string leaves its entry out of the document, so a case changes just the places it
    // fills in. The trace names the case when a comparison fails, and the loop then goes on to the
    // next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfaFixture f(c.level);
        if (!c.open_action.empty()) f.catalog.set("OpenAction", c.open_action);
        if (!c.annotation.empty()) f.add_annotation(c.annotation);
        if (!c.page_aa.empty()) f.page.set("AA", c.page_aa);
        EXPECT_EQ(actions(f), c.expected);
    }
}

// Covers actions reached from the catalog rather than from a page. Form field numbers start at 1
// in each list: the kid (c) is reported as field 1 although its parent (b) stands second in
// /Fields.
TEST(Actions, CatalogAdditionalActionsAndNames) {
    struct Case {
        PdfALevel level;
        std::string key;
        std::string value;
        Lines expected;
    };
    // GoTo is a permitted type, so a finding in a case that uses it can come only from the trigger
    // key: /WS is reported at A4, while /E and /Bl are not.
    const std::string go = "<< /S /GoTo /D [3 0 R /Fit] >>";
    // The reference 999 0 R leads to no object and so counts as null, which is why that
    // /JavaScript entry is not reported as present. In the last case the number 5 ends the walk of
    // /Fields: (b) is reported as field 2, but (c) after the number is not.
    const Case cases[] = {
        {L::A1b,
         "AA",
         "<< /WC << /S /JavaScript /JS (1) >> >>",
         {"6.6.1 Forbidden action type: JavaScript @ catalog AA",
          "6.6.1 Forbidden action type: JavaScript @ catalog AA/WC"}},
        {L::A4,
         "AA",
         "<< /WS " + go + " >>",
         {"6.6.3 Additional-actions entry /WS of catalog is forbidden in PDF/A-4 @ catalog"}},
        {L::A4, "AA", "<< /E " + go + " /Bl " + go + " >>", {}},
        {L::A1b,
         "Names",
         "<< /JavaScript << /Names [] >> >>",
         {"6.6.1 Catalog /Names/JavaScript present (named JavaScript objects forbidden) @ catalog Names"}},
        {L::A2b,
         "Names",
         "<< /JavaScript << /Names [] >> >>",
         {"6.6.2.3.1 Catalog /Names/JavaScript present (named JavaScript objects forbidden) @ catalog Names"}},
        {L::A2b, "Names", "<< /JavaScript 999 0 R >>", {}},
        {L::A4, "Names", "<< /JavaScript << /Names [] >> >>", {}},
        {L::A4, "Outlines", "<< /First << /Title (a) /A << /S /JavaScript /JS (1) >> >> >>", {}},
        {L::A2b,
         "Outlines",
         "<< /First << /Title (a) /A << /S /Launch >> >> >>",
         {"6.5.1 Forbidden action type: Launch @ outline item"}},
        {L::A2b,
         "AcroForm",
         "<< /Fields [<< /T (a) /A << /S /ResetForm >> >> << /T (b) /Kids [<< /T (c) /AA << /K << /S /ImportData >> >> "
         ">>] >>] >>",
         {"6.5.1 Forbidden action type: ResetForm @ form field 1",
          "6.5.1 Forbidden action type: ImportData @ form field 1 AA/K"}},
        {L::A4, "AcroForm", "<< /Fields [<< /T (a) /FT /Tx /AA << /K " + go + " >> >>] >>", {}},
        {L::A1b,
         "AcroForm",
         "<< /Fields [<< /T (a) >> << /T (b) /AA << >> >> 5 << /T (c) /AA << >> >>] >>",
         {"6.6.2 Field dictionary contains /AA entry (forbidden additional-actions) @ field 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} {} at {}", c.key, c.value, c.level.name()));
        PdfaFixture f(c.level);
        f.catalog.set(c.key, c.value);
        EXPECT_EQ(actions(f), c.expected);
    }
}

// An outline of `count` siblings whose last item launches a program.
TEST(Actions, TheLastOfManyOutlineSiblingsIsExamined) {
    // A walk that gave up after 100 siblings would still find the action with 100 items, but miss
    // it with 150.
    for (const int count : {100, 150}) {
        SCOPED_TRACE(count);
        PdfaFixture f(L::A2b);
        std::string next;
        // Items are made from last to first, because each /Next needs the reference of an object
        // that already exists. The first pass makes the item with the action and no /Next; after
        // the pass for i = 1, next refers to the head of the list.
        for (int i = count; i >= 1; --i) {
            const std::string action = i == count ? " /A << /S /Launch >>" : "";
            const std::string link = next.empty() ? "" : " /Next " + next;
            next = f.add_object(fmt::format("<< /Title ({}){}{} >>", i, action, link));
        }
        // /First is the only way into the chain, so the walk has to follow every /Next to reach
        // the last item.
        f.catalog.set("Outlines", "<< /Type /Outlines /First " + next + " >>");
        EXPECT_EQ(actions(f), Lines{"6.5.1 Forbidden action type: Launch @ outline item"});
    }
}

// Graphs of 40 levels in which every node lists the next one twice: walked
// once per node, not once per path (2^40).
TEST(Actions, RepeatedNodesAreWalkedOnce) {
    {
        PdfaFixture f(L::A2b);
        std::string next = f.add_object("<< /S /Launch >>");
        // Each pass wraps the previous node in one that names it twice. After 40 passes there are
        // 41 objects but 2^40 paths to the Launch action, so a walk without a memory of visited
        // nodes would not finish in practice. The single expected line also shows that a shared
        // node is reported once.
        for (int i = 0; i < 40; ++i)
            next = f.add_object(fmt::format("<< /S /GoTo /D [3 0 R /Fit] /Next [{0} {0}] >>", next));
        f.add_annotation(link_with("/A " + next));
        EXPECT_EQ(actions(f), Lines{"6.5.1 Forbidden action type: Launch @ page 1 annot 1"});
    }
    {
        // The same shape built from fields, at part 1 because actions() runs the field rule only
        // there. Only the innermost field holds /AA, so the walk must get through all 40 levels to
        // report it.
        PdfaFixture f(L::A1b);
        std::string kid = f.add_object("<< /T (leaf) /AA << >> >>");
        for (int i = 0; i < 40; ++i) kid = f.add_object(fmt::format("<< /T ({0}) /Kids [{1} {1}] >>", i, kid));
        f.catalog.set("AcroForm", "<< /Fields [" + kid + "] >>");
        EXPECT_EQ(actions(f),
                  Lines{"6.6.2 Field dictionary contains /AA entry (forbidden additional-actions) @ field 1"});
    }
}

TEST(Actions, FieldAdditionalActionsStopBelowTheDepthBound) {
    PdfaFixture f(L::A1b);
    std::string kid = f.add_object("<< /T (leaf) /AA << >> >>");
    // The leaf and 119 wrappers make 120 nested fields, each with an empty /AA. Exactly 100 are
    // reported, so the 20 innermost lie beyond the bound. Changing the bound means changing the
    // expected count too.
    for (int i = 0; i < 119; ++i) kid = f.add_object(fmt::format("<< /T ({}) /AA << >> /Kids [{}] >>", i, kid));
    f.catalog.set("AcroForm", "<< /Fields [" + kid + "] >>");
    EXPECT_EQ(actions(f).size(), 100u);
}

// Three dictionaries hold /AA but two findings are expected. The kid is a widget with neither /T
// nor /FT and is skipped; the second entry of /Fields has no /T either, but its /FT makes it count
// as a field.
TEST(Actions, TheXmpVariantSkipsPureWidgetKids) {
    PdfaFixture f(L::A2b);
    f.catalog.set(
        "AcroForm",
        "<< /Fields [<< /T (a) /AA << >> /Kids [<< /Subtype /Widget /AA << >> >>] >> << /FT /Tx /AA << >> >>] >>");
    const auto pdf = f.open();
    ASSERT_TRUE(pdf);
    const auto catalog = pdf->xref().get<pdf_syntax::object::Dict>(*pdf->xref().root_ref());
    ASSERT_TRUE(catalog);
    // The chained lookup relies on the /AcroForm dictionary set above; only its last result, the
    // /Fields array, is checked afterwards.
    const auto fields = catalog->get<pdf_syntax::object::Dict>("AcroForm")->get<pdf_syntax::object::Array>("Fields");
    ASSERT_TRUE(fields);
    Issues issues;
    pdf_compliance::xmp::check_field_aa_recursive(*fields, issues, 0);
    // Both lines read alike because these issues carry no location, so only their number tells
    // that two fields were found. The parentheses around Lines keep the macro from splitting its
    // argument at the comma.
    EXPECT_EQ(located(issues), (Lines{"6.6.2 AcroForm field node has forbidden /AA entry (§6.6.2) @ -",
                                      "6.6.2 AcroForm field node has forbidden /AA entry (§6.6.2) @ -"}));
}

// The field /AA walks as a run calls them: the part-1 walk at step 88, the
// XMP pass's at step 3 for parts 2 and 3, none at part 4.
TEST(Actions, FieldAdditionalActionsInARun) {
    // One and the same field is checked at each level. Either walk would add its own message, so a
    // single expected line also proves that the other walk stayed silent.
    const std::pair<PdfALevel, Lines> cases[] = {
        {L::A1b, {"6.6.2 Field dictionary contains /AA entry (forbidden additional-actions)"}},
        {L::A2b, {"6.6.2 AcroForm field node has forbidden /AA entry (§6.6.2)"}},
        {L::A3b, {"6.6.2 AcroForm field node has forbidden /AA entry (§6.6.2)"}},
        {L::A4, {}},
    };
    for (const auto& [level, expected] : cases) {
        SCOPED_TRACE(std::string(level.name()));
        PdfaFixture f(level);
        f.catalog.set("AcroForm", "<< /Fields [<< /T (a) /FT /Tx /AA << >> >>] >>");
        Lines found;
        for (const std::string& line : f.run_lines(level)) {
            // Searching for "ield" matches both "Field dictionary" and "AcroForm field node".
            // Asking for /AA as well drops other findings about fields.
            if (line.find("ield") != std::string::npos && line.find("/AA") != std::string::npos) found.push_back(line);
        }
        EXPECT_EQ(found, expected);
    }
}

// These cases go through validate() and compare its entire issue list, so the fixture must have no
// other finding at these levels. The two equal Launch lines come from one open action; the text
// compared here leaves out the location.
TEST(Actions, ClausesOfEachPartInARun) {
    struct Case {
        PdfALevel level;
        Lines expected;
    };
    const Case cases[] = {
        {L::A1b, {"6.6.1 Forbidden action type: Launch", "6.6.1 Forbidden action type: Launch"}},
        {L::A2b, {"6.5.1 Forbidden action type: Launch", "6.5.1 Forbidden action type: Launch"}},
        {L::A4, {"6.6.1 Forbidden action type: Launch", "6.6.1 Forbidden action type: Launch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level.name());
        PdfaFixture f(c.level);
        f.catalog.set("OpenAction", "<< /S /Launch /F (a.exe) >>");
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        EXPECT_EQ(pdfa_test::lines_of(pdf_compliance::pdfa::validate(*pdf, c.level).issues), c.expected);
    }
    // The part-4 trigger clause keeps its number.
    PdfaFixture f(L::A4);
    // The action is a permitted GoTo, so the /C trigger alone accounts for the one finding.
    f.page.set("AA", "<< /C << /S /GoTo /D [3 0 R /Fit] >> >>");
    const auto pdf = f.open();
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdfa_test::lines_of(pdf_compliance::pdfa::validate(*pdf, L::A4).issues),
              Lines{"6.6.3 Additional-actions entry /C of page 1 is forbidden in PDF/A-4"});
}

}  // namespace

}  // namespace actions_test
