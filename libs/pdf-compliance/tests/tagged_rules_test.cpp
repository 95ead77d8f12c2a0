// The tagged-structure rules on PdfaFixture documents with a structure
// tree: mark information, role mapping and its cycles, viewer preferences,
// table cells and figures, language tags and private-use replacement text,
// and the bound on the walks over a structure whose elements repeat.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "pdf_compliance/check/tagged_rules.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace tagged_rules_test {

namespace {

using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using L = pdf_compliance::PdfALevel;
namespace check = pdf_compliance::check;

// A fixture whose structure tree root holds `root_entries` (its /K, say)
// and whose catalog holds `catalog_entries` pairs.
PdfaFixture tagged(std::string root_entries, std::vector<std::pair<std::string, std::string>> catalog_entries = {}) {
    // The level is fixed at A1a, so a test that needs another level has to build its own fixture,
    // as ClausesOfEachPart does.
    PdfaFixture f(L::A1a);
    // `root_entries` is pasted into the dictionary as PDF source, so a caller passes balanced key
    // and value text. An empty string still gives a structure tree root, one without /K or
    // /RoleMap.
    f.catalog.set("StructTreeRoot", f.add_object("<< /Type /StructTreeRoot " + root_entries + " >>"));
    for (auto& [key, value] : catalog_entries) f.catalog.set(key, value);
    return f;
}

Lines document_rules(const PdfaFixture& f) {
    return pdfa_test::rule_lines(f, [](const auto& pdf, Issues& issues) {
        check::check_role_mapping(pdf, issues);
        check::check_rolemap_circular(pdf, issues);
        check::check_mark_info(pdf, issues);
        check::check_document_structure(pdf, issues);
    });
}

const std::string MARKED = "6.8.2.2 MarkInfo /Marked is not set to true";
// The line for a type that is neither standard nor usable through /RoleMap. A role map value that
// is not a name counts as no mapping, so `/A (P)` gives this same line for A.
std::string no_mapping(std::string_view type) {
    return fmt::format("6.12 Structure element type '{}' has no role mapping to a standard type", type);
}

TEST(TaggedRules, MarkInfoRoleMapAndViewerPreferences) {
    // Cases about role maps and viewer preferences pass this value to keep check_mark_info silent,
    // which leaves the finding under test alone in `expected`.
    const std::string marked = "<< /Marked true >>";
    struct Case {
        std::string name, root;
        std::vector<std::pair<std::string, std::string>> catalog;
        Lines expected;
    };
    // Types are collected once and matched with case, so two Heading elements give one line and
    // `figure` is not Figure. A mapping is followed until it reaches a standard type: Heading to
    // Title to H1 passes, while Heading to Title stops at a type with no further entry. Two
    // separate cycles, A-B and C-D, give one circular finding and no mapping lines. A cycle counts
    // if an element uses it: `/A /A` beside a lone P reports nothing.
    const Case cases[] = {
        {"no /MarkInfo", "", {}, {"6.8.2.2 MarkInfo dictionary is absent from Document Catalog"}},
        {"/Marked false", "", {{"MarkInfo", "<< /Marked false >>"}}, {MARKED}},
        {"empty /MarkInfo", "", {{"MarkInfo", "<< >>"}}, {MARKED}},
        {"/Marked 1", "", {{"MarkInfo", "<< /Marked 1 >>"}}, {MARKED}},
        {"standard types", "/K [<< /S /Document /K [<< /S /P >> << /S /H1 >>] >>]", {{"MarkInfo", marked}}, {}},
        {"Heading twice, no role map",
         "/K [<< /S /Heading >> << /S /Heading >>]",
         {{"MarkInfo", marked}},
         {no_mapping("Heading")}},
        {"Heading to H1", "/RoleMap << /Heading /H1 >> /K [<< /S /Heading >>]", {{"MarkInfo", marked}}, {}},
        {"Heading to Title",
         "/RoleMap << /Heading /Title >> /K [<< /S /Heading >>]",
         {{"MarkInfo", marked}},
         {"6.12 Structure element type 'Heading' maps to 'Title' which is not a standard structure type and has no "
          "further mapping"}},
        {"Heading to Title to H1",
         "/RoleMap << /Heading /Title /Title /H1 >> /K [<< /S /Heading >>]",
         {{"MarkInfo", marked}},
         {}},
        {"A and B in a cycle",
         "/RoleMap << /A /B /B /A /C /D /D /C >> /K [<< /S /A >> << /S /C >>]",
         {{"MarkInfo", marked}},
         {"6.7.3.4 RoleMap contains a circular mapping"}},
        {"A to itself",
         "/RoleMap << /A /A >> /K [<< /S /A >>]",
         {{"MarkInfo", marked}},
         {"6.7.3.4 RoleMap contains a circular mapping"}},
        {"an unused entry", "/RoleMap << /A /A /Z /Y >> /K [<< /S /P >>]", {{"MarkInfo", marked}}, {}},
        {"figure is not Figure", "/K [<< /S /figure >>]", {{"MarkInfo", marked}}, {no_mapping("figure")}},
        // The root's own /S counts, and types below a marked-content
        // identifier are collected.
        {"after an identifier",
         "/S /Root /K [0 << /S /X >>]",
         {{"MarkInfo", marked}},
         {no_mapping("Root"), no_mapping("X")}},
        {"a role map value that is no name",
         "/RoleMap << /A (P) >> /K [<< /S /A >>]",
         {{"MarkInfo", marked}},
         {no_mapping("A")}},
        {"/Enforce",
         "",
         {{"MarkInfo", marked}, {"ViewerPreferences", "<< /Enforce [/PrintScaling] >>"}},
         {"6.11 ViewerPreferences contains /Enforce"}},
        {"both keys",
         "",
         {{"MarkInfo", marked}, {"ViewerPreferences", "<< /Enforce [] /PickTrayByPDFSize false >>"}},
         {"6.11 ViewerPreferences contains /PickTrayByPDFSize", "6.11 ViewerPreferences contains /Enforce"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(document_rules(tagged(c.root, c.catalog)), c.expected);
    }
    // Neither a tree nor /MarkInfo: nothing, and not marked.
    PdfaFixture plain(L::A1a);
    // The first case above has a tree and gets a finding for its absent /MarkInfo. Without a tree
    // the same absence is accepted, so the mark-information rule depends on /StructTreeRoot being
    // there.
    EXPECT_EQ(document_rules(plain), Lines{});
    EXPECT_FALSE(check::is_marked(*plain.open()));
    PdfaFixture by_reference(L::A1a);
    // /Marked is an indirect reference to `true`, so is_marked has to resolve the value before it
    // tests for a boolean.
    by_reference.catalog.set("MarkInfo", "<< /Marked " + by_reference.add_object("true") + " >>");
    EXPECT_TRUE(check::is_marked(*by_reference.open()));
}

// Private-use lines appear in these results although no replacement-text rule is called here:
// walk_struct_elements, exercised directly in RepeatedElementsCostLittle, reports cell placement
// and /ActualText in the same pass.
Lines element_rules(const PdfaFixture& f) {
    return pdfa_test::rule_lines(f, [](const auto& pdf, Issues& issues) {
        check::check_table_structure(pdf, issues);
        check::check_figure_alt_text(pdf, issues);
    });
}

// Placement is judged on the raw /S names. A TD under Row is reported although Row maps to TR, and
// a Cell that maps to TD is not treated as a cell. A parent without a type, or the tree root
// itself, gives no finding.
TEST(TaggedRules, TablesFiguresAndPrivateUse) {
    const std::string figure = "6.8.4 Figure structure element missing required /Alt text";
    struct Case {
        std::string name, root;
        Lines expected;
    };
    // /ActualText is read in 16-bit units after the FEFF mark. 00E0 000A holds the bytes E0 00
    // across a unit boundary and must not be taken for U+E000; a lone last byte E0 forms no unit.
    // DB80 DC00 is a surrogate pair: 0x10000 + 0x380 * 0x400 = U+F0000, which is private use,
    // while D83D DE00 gives U+1F600, which is not. The same kind of character in UTF-8 bytes,
    // without the mark, is not reported. For figures an empty /Alt is enough, but a dangling one
    // counts as missing.
    const Case cases[] = {
        {"a table", "/K [<< /S /Table /K [<< /S /TR /K [<< /S /TD >>] >>] >>]", {}},
        {"TD under Table",
         "/K [<< /S /Table /K [<< /S /TD >>] >>]",
         {"6.8.2.2 TD must be child of TR, found under Table"}},
        {"TH under TBody", "/K << /S /TBody /K << /S /TH >> >>", {"6.8.2.2 TH must be child of TR, found under TBody"}},
        {"TR under Div",
         "/K [<< /S /Div /K [<< /S /TR >>] >>]",
         {"6.8.2.2 TR must be child of Table/THead/TBody/TFoot, found under Div"}},
        {"TD at the root", "/K [<< /S /TD >>]", {}},
        {"TD under no type", "/K [<< /K [<< /S /TD >>] >>]", {}},
        {"TD under a custom row",
         "/RoleMap << /Row /TR >> /K [<< /S /Row /K [<< /S /TD >>] >>]",
         {"6.8.2.2 TD must be child of TR, found under Row"}},
        {"a custom cell", "/RoleMap << /Cell /TD >> /K [<< /S /Table /K [<< /S /Cell >>] >>]", {}},
        {"private use",
         "/K [<< /S /P /ActualText <FEFFE001> >>]",
         {"6.2.10.8 ActualText in structure element contains PUA codepoint U+E001"}},
        {"units 00E0 and 000A", "/K [<< /S /P /ActualText <FEFF00E0000A> >>]", {}},
        {"plane 15",
         "/K [<< /S /P /ActualText <FEFFDB80DC00> >>]",
         {"6.2.10.8 ActualText contains supplementary PUA codepoint U+F0000"}},
        {"an emoji", "/K [<< /S /P /ActualText <FEFFD83DDE00> >>]", {}},
        {"a final odd byte", "/K [<< /S /P /ActualText <FEFF0041E0> >>]", {}},
        {"UTF-8 text", "/K [<< /S /P /ActualText (\xEE\x80\x81) >>]", {}},
        {"Figure with empty /Alt", "/K [<< /S /Figure /Alt () >>]", {}},
        {"Figure with /ActualText only", "/K [<< /S /Figure /ActualText (x) >>]", {figure}},
        {"Figure with a dangling /Alt", "/K [<< /S /Figure /Alt 99 0 R >>]", {figure}},
        {"figure", "/K [<< /S /figure >>]", {}},
        {"after an identifier", "/K [<< /S /P /K [3 << /S /Figure >>] >>]", {figure}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(element_rules(tagged(c.root)), c.expected);
    }
}

// A chain of `levels` elements below the root's /K whose last one is a
// Figure without /Alt and a TD under a P; with `twice`, every element
// lists the next one twice.
PdfaFixture chain(std::size_t levels, bool twice, std::string_view leaf = "/S /Figure") {
    PdfaFixture f(L::A1a);
    // The chain is built from the leaf upwards, because each parent needs the reference of an
    // object that already exists.
    std::string below = f.add_object(fmt::format("<< {} >>", leaf));
    for (std::size_t i = 0; i < levels; ++i) {
        // `below` is reference text, so listing it twice adds paths but no objects: 3 levels make
        // 4 elements and 2 * 2 * 2 = 8 paths to the leaf. The invalid tag en_x makes each visit by
        // the language walk show up as a finding.
        below = f.add_object("<< /S /Sect /Lang (en_x) /K [" + below + (twice ? " " + below : "") + "] >>");
    }
    f.catalog.set("StructTreeRoot", f.add_object("<< /Type /StructTreeRoot /K [" + below + "] >>"));
    f.catalog.set("MarkInfo", "<< /Marked true >>");
    return f;
}

TEST(TaggedRules, DepthLimits) {
    const Lines figure = {"6.8.4 Figure structure element missing required /Alt text"};
    // The root's children are depth 0: a figure 100 levels below is seen.
    EXPECT_EQ(element_rules(chain(100, false)), figure);
    // With 101 levels the leaf sits at depth 101, one past the last depth read, and is passed over
    // without a finding of its own.
    EXPECT_EQ(element_rules(chain(101, false)), Lines{});
    const auto pua = [](const PdfaFixture& f) {
        return pdfa_test::rule_lines(
            f, [](const auto& pdf, Issues& issues) { check::check_struct_elem_actualtext_pua(pdf, issues); });
    };
    // The replacement-text walk starts at the root itself, depth 0.
    const Lines pua_found = {"6.2.10.8 StructElem /ActualText contains Private Use Area (PUA) codepoint"};
    // Counting from the root, the outermost Sect is at depth 1 and the leaf at `levels` + 1. So
    // 199 levels put the leaf at depth 200, the last one read, and 200 levels put it at 201.
    EXPECT_EQ(pua(chain(199, false, "/S /P /ActualText <FEFFE000>")), pua_found);
    EXPECT_EQ(pua(chain(200, false, "/S /P /ActualText <FEFFE000>")), Lines{});
}

TEST(TaggedRules, RepeatedElementsCostLittle) {
    // 30 levels, every element listing the next one twice: 2^30 paths.
    const PdfaFixture f = chain(30, true, "/S /TD /ActualText <FEFFE000> /Lang (x_y)");
    const auto pdf = f.open();
    ASSERT_TRUE(pdf);
    const auto root = check::struct_tree_root(*pdf);
    ASSERT_TRUE(root);
    // The type list is that of the tree, each element visited once.
    std::vector<std::string> types;
    check::collect_struct_types(*root, types, 0);
    EXPECT_EQ(types, (std::vector<std::string>{"Sect", "TD"}));
    // The reporting walks report each path to the cell, and stop when
    // their visits are spent (a small budget here; the rules have
    // WALK_BUDGET, which bench/pdfa times on the same graph).
    const auto root_kids = root->get<pdf_syntax::object::Array>("K");
    ASSERT_TRUE(root_kids);
    auto count = [](const Issues& issues, std::string_view start) {
        return std::ranges::count_if(issues,
                                     [&](const auto& i) { return (i.rule + " " + i.message).starts_with(start); });
    };
    Issues table;
    check::VisitBudget table_visits(1'000);
    // The walk gets the root's /K array and not the root, so there is no parent type yet and the
    // first elements are at depth 0.
    check::walk_struct_elements(*root_kids, std::nullopt, table, 0, table_visits);
    // The cell lies 30 levels down, so this needs a walk that goes deep first. Going level by
    // level, the first ten levels alone hold 1 + 2 + ... + 512 = 1,023 listings, more than the
    // budget.
    EXPECT_GT(count(table, "6.8.2.2 TD must be child of TR, found under Sect"), 0);
    // Each cell reached: its place and its replacement text.
    EXPECT_EQ(count(table, "6.2.10.8 ActualText in structure element contains PUA codepoint U+E000"),
              count(table, "6.8.2.2 TD must be child of TR"));
    // Together with the equality above, this shows that the list holds nothing but one placement
    // and one replacement-text finding per cell reached. The cast matches the signed result of
    // `count`.
    EXPECT_EQ(2 * count(table, "6.8.2.2"), static_cast<std::ptrdiff_t>(table.size()));
    EXPECT_LT(table.size(), 1'000u);
    Issues replacement;
    // A budget is used up by the walk it is passed to, so the second walk gets its own.
    check::VisitBudget replacement_visits(1'000);
    check::check_struct_elem_actualtext_pua_recursive(*root, replacement, 0, replacement_visits);
    EXPECT_GT(replacement.size(), 0u);
    EXPECT_LT(replacement.size(), 1'000u);
    // The language walk stops after 10,000 dictionaries, the root (without
    // /Lang) among them.
    Issues langs;
    check::check_lang_values(*pdf, "6.8.4", langs);
    // Sect and the leaf both carry invalid tags, so each dictionary visited after the root gives
    // one finding: 10,000 - 1 = 9,999. The document has just 31 elements, which shows that this
    // walk counts repeated listings.
    EXPECT_EQ(count(langs, "6.8.4 Structure element /Lang value"), 9'999);
}

TEST(TaggedRules, LanguageTags) {
    // Covers a three-digit region (es-419), variants (1996, petr1708), an extension
    // (u-co-phonebk), private use, and irregular tags accepted as a whole such as en-GB-oed.
    // Letter case does not matter: EN-us passes.
    const char* valid[] = {
        "en",          "en-US",       "de-CH-1996", "sr-Latn-RS",         "zh-Hant-TW",    "es-419",
        "en-x-abc123", "ru-petr1708", "zh-yue",     "i-klingon",          "x-private",     "i-cherokee",
        "en-GB-oed",   "EN-us",       "zh-min-nan", "de-DE-u-co-phonebk", "sl-rozaj-biske"};
    for (const char* tag : valid) EXPECT_TRUE(check::is_valid_lang_tag(tag)) << tag;
    // A singleton needs a subtag after it, which rules out en-U, en-x, x and en-a-x, where x
    // follows directly on a. A numeric region has three digits, so en-12 fails, and 1abcdefgh is
    // nine characters where eight is the limit. The empty string is invalid here although
    // check_lang_values accepts an empty /Lang, so that exception belongs to the caller.
    const char* invalid[] = {"",       "e",      "english", "en_US",   "en-",
                             "en--US", "en-USA", "en-U",    "fr-1",    "en-1abcdefgh",
                             "15-HR",  "en-12",  "-BG",     "az/Latn", "\xD1\x80\xD1\x83",
                             "en-x",   "x",      "en-a-x"};
    for (const char* tag : invalid) EXPECT_FALSE(check::is_valid_lang_tag(tag)) << tag;
}

TEST(TaggedRules, LanguageValues) {
    struct Case {
        std::string name, catalog_lang, root, content;
        Lines expected;
    };
    // <FEFF0065006E> decodes to "en" and passes, while <FF00> cannot be decoded and is skipped
    // instead of reported. In content, white space inside a hex string is ignored, so <6 5 6E> is
    // "en" as well. The key must be exactly /Lang and its value a string: /Language (e) and /Lang
    // /e are both passed over.
    const Case cases[] = {
        {"catalog en_US", "(en_US)", "", "", {"6.8.4 Catalog /Lang value 'en_US' is not a valid Language-Tag"}},
        // An empty value is "language unknown".
        {"catalog empty", "()", "", "", {}},
        {"catalog UTF-16", "<FEFF0065006E>", "", "", {}},
        {"catalog neither UTF-8 nor UTF-16", "<FF00>", "", "", {}},
        {"an element",
         "",
         "/K [<< /S /P /Lang (en-12) >>]",
         "",
         {"6.8.4 Structure element /Lang value 'en-12' is not a valid Language-Tag"}},
        {"an element below a single /K", "", "/K << /S /P /Lang (en-12) >>", "", {}},
        {"marked content",
         "",
         "",
         "/P <</Lang (en-US)>> BDC EMC /P <</Lang (e)>> BDC EMC",
         {"6.8.4 BDC /Lang value 'e' is not a valid Language-Tag"}},
        {"marked content in hex", "", "", "/P <</Lang<656E>>> BDC EMC /P <</Lang <6 5 6E>>> BDC EMC", {}},
        {"grandfathered content", "", "", "/P <</Lang (i-cherokee)>> BDC EMC", {}},
        {"/Language and a name", "", "", "/P <</Language (e) /Lang /e>> BDC EMC", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfaFixture f = tagged(c.root);
        // An empty `catalog_lang` leaves the key out. A present but empty value is written "()",
        // which is a different case.
        if (!c.catalog_lang.empty()) f.catalog.set("Lang", c.catalog_lang);
        f.content = c.content;
        EXPECT_EQ(pdfa_test::rule_lines(
                      f, [](const auto& pdf, Issues& issues) { check::check_lang_values(pdf, "6.8.4", issues); }),
                  c.expected);
    }
    // A literal string operand of content is read as a value too.
    EXPECT_EQ(check::content_lang_values("BT (/Lang (xx_y)) Tj ET"), std::vector<std::string>{"xx_y"});
}

// Marked content in the forms, patterns and appearances a page shows is
// read as the page's is, each finding at its stream; a form reached twice
// is read once.
TEST(TaggedRules, LanguageValuesInEveryContentStream) {
    PdfaFixture f = tagged("");
    const std::string bad = "/Span <</Lang (en_GB)>> BDC EMC";
    const std::string inner = f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >>", bad);
    // Fm0 draws the inner form twice, and the page below draws it once more under the same name
    // Fm1. That is three showings of one stream, of which a single finding is expected.
    f.xobjects.set("Fm0", f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << "
                                       "/Fm1 " +
                                           inner + " >> >>",
                                       "/Fm1 Do /Fm1 Do"));
    f.xobjects.set("Fm1", inner);
    // The page's own tag is valid, so a finding for en_GB can come only from the inner form.
    f.content = "/Span <</Lang (en-GB)>> BDC EMC /Fm0 Do /Fm1 Do";
    const std::string off =
        f.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "/Span <</Lang (x)>> BDC EMC");
    // /N is a dictionary of states here, and /AS picks /Off. The expected location names that
    // state, so the stream has to be reached through the state dictionary.
    f.add_annotation(
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (b) /Rect [0 0 10 10] /F 4 /AS /Off /AP << /N << "
        "/Off " +
        off + " >> >> >>");
    const auto pdf = f.open();
    ASSERT_TRUE(pdf);
    Issues issues;
    check::check_lang_values(*pdf, "6.8.4", issues);
    EXPECT_EQ(pdfa_test::located_lines_of(issues),
              (Lines{"6.8.4 | BDC /Lang value 'en_GB' is not a valid Language-Tag | page 1 form Fm1",
                     "6.8.4 | BDC /Lang value 'x' is not a valid Language-Tag | page 1 annotation 1 AP/N state Off"}));
}

TEST(TaggedRules, ClausesOfEachPart) {
    // The table cell, figure and mark-information findings and the cycle by
    // part: 6.8 in part 1, 6.7 in parts 2 and 3.
    struct Case {
        L level;
        Lines expected;
    };
    const Case cases[] = {
        {L::A1a,
         {"6.8.2.2 TD must be child of TR, found under Table",
          "6.8.4 Figure structure element missing required /Alt text", "6.8.3.4 RoleMap contains a circular mapping",
          "6.8.2.2 MarkInfo /Marked is not set to true"}},
        {L::A2a,
         {"6.7.2.2 TD must be child of TR, found under Table",
          "6.7.4 Figure structure element missing required /Alt text", "6.7.3.4 RoleMap contains a circular mapping",
          "6.7.2.2 MarkInfo /Marked is not set to true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level.name());
        PdfaFixture f(c.level);
        // One document sets off the four findings: a TD directly under Table, a Figure without
        // /Alt, an element of type A that maps to itself and, with the entry set next, a false
        // /Marked.
        f.catalog.set("StructTreeRoot",
                      f.add_object("<< /Type /StructTreeRoot /RoleMap << /A /A >> /K [<< /S /Table /K [<< /S /TD >>] "
                                   ">> << /S /Figure >> << /S /A >>] >>"));
        f.catalog.set("MarkInfo", "<< /Marked false >>");
        Lines got;
        for (const std::string& line : f.run_lines(c.level)) {
            if (line.find("TD must") != std::string::npos || line.find("Figure structure") != std::string::npos ||
                line.find("circular") != std::string::npos ||
                line.find("MarkInfo /Marked is not") != std::string::npos) {
                // Lines keep the order in which the run returns them, so `expected` lists table,
                // figure, cycle and mark information in that order.
                got.push_back(line);
            }
        }
        EXPECT_EQ(got, c.expected);
    }
}

}  // namespace

}  // namespace tagged_rules_test
