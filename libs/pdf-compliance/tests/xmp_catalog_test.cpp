// The catalog rules of the XMP pass on PdfaFixture documents: optional
// content configurations, presentations, embedded files, requirements,
// widget additional actions, tagging by level and role-map cycles.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pdf_compliance/check/object_cache.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"
#include "xmp/catalog_rules.hpp"

namespace xmp_catalog_test {

namespace {

using pdf_compliance::PdfALevel;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using L = PdfALevel;

// Runs only the catalog rules, at the level the fixture was built for, so a case cannot mix two
// levels. The cache is built from the opened document for each call; passing a small cache_bound
// cuts it short, which one test below uses to reach the other way of finding objects.
Lines catalog_rules(const PdfaFixture& f,
                    std::uint64_t cache_bound = pdf_compliance::check::ObjectCache::MEMORY_BOUND) {
    return pdfa_test::rule_lines(f, [&](const auto& pdf, Issues& issues) {
        pdf_compliance::xmp::check_catalog_rules(pdf, f.level(),
                                                 pdf_compliance::check::ObjectCache::build(pdf, cache_bound), issues);
    });
}

// One document and the exact lines it must give. The edit starts from a fresh fixture of the given
// level, and an empty expected list means that the rules must stay silent.
struct Case {
    std::string name;
    PdfALevel level;
    std::function<void(PdfaFixture&)> edit;
    Lines expected;
};

// Several cases share a name and differ only in level, so the trace prints both to tell them apart
// on failure.
void run_cases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {}", c.name, c.level.name()));
        PdfaFixture f(c.level);
        c.edit(f);
        EXPECT_EQ(catalog_rules(f), c.expected);
    }
}

// Takes the complete dictionary text, brackets included.
void oc(PdfaFixture& f, std::string_view properties) { f.catalog.set("OCProperties", std::string(properties)); }

TEST(XmpCatalog, OptionalContentConfigurations) {
    // Makes three groups as objects and a fourth written directly into /OCGs. The order text is
    // itself a format string that is filled with the first two references only, so the third group
    // can never get into /Order. An empty order has no placeholders, and fmt ignores the unused
    // arguments. The direct group is missing from /Order too, but no case expects a line for it.
    const auto groups = [](PdfaFixture& f, std::string_view order) {
        const std::string a = f.add_object("<< /Type /OCG /Name (a) >>");
        const std::string b = f.add_object("<< /Type /OCG /Name (b) >>");
        const std::string c = f.add_object("<< /Type /OCG /Name (c) >>");
        oc(f, fmt::format("<< /OCGs [{} {} {} << /Name (direct) >>] /D << /Name (D) {} >> >>", a, b, c,
                          fmt::format(fmt::runtime(order), a, b)));
    };
    // The fixture's objects before the groups: the third group's number.
    PdfaFixture probe(L::A2b);
    // Adds three objects to an untouched fixture of the same level as the case that uses the
    // number. What matters is how many objects are added, not what they hold, so this must keep
    // step with the number of add_object calls in groups.
    probe.add_object("1");
    probe.add_object("2");
    const std::string third = probe.add_object("3");
    // Keeps what stands before the first space of the reference: "12 0 R" would give "12", the
    // form in which the message names a group.
    const std::string third_number = third.substr(0, third.find(' '));
    // The same rule carries a different clause by part: 6.9 at parts 2 and 3, 6.10 at part 4, and
    // it is silent at A1b. Alternate configurations are counted from zero. In the /Configs case
    // the entries 1 and 3 both have /AS and only entry 1 is reported, and the number 5 between
    // them gives no line of its own.
    run_cases({
        {"/D with /AS",
         L::A2b,
         [](PdfaFixture& f) { oc(f, "<< /D << /AS [] >> >>"); },
         {"6.9 OCProperties default config (/D) must not have /AS entry"}},
        {"/D with /AS",
         L::A4,
         [](PdfaFixture& f) { oc(f, "<< /D << /AS [] >> >>"); },
         {"6.10 OCProperties default config (/D) must not have /AS entry"}},
        {"/D with /AS", L::A1b, [](PdfaFixture& f) { oc(f, "<< /D << /AS [] >> >>"); }, {}},
        {"second configuration with /AS",
         L::A3b,
         [](PdfaFixture& f) { oc(f, "<< /Configs [<< >> << /AS [] >> 5 << /AS [] >>] >>"); },
         {"6.9 OCProperties alternate config 1 must not have /AS entry"}},
        {"third group left out of /Order",
         L::A2b,
         [&](PdfaFixture& f) { groups(f, "/Order [{} [(label) {}]]"); },
         {"6.9 OCG " + third_number + " not referenced in OCProperties/D/Order"}},
        {"no /Order", L::A2b, [&](PdfaFixture& f) { groups(f, ""); }, {}},
        {"configuration named like /D",
         L::A4,
         [](PdfaFixture& f) {
             // Three configurations share one name and still give a single finding. The case after
             // it repeats the clash at A3b, where the names may be equal.
             oc(f, "<< /D << /Name (Default) >> /Configs [<< /Name (Default) >> << /Name (Default) >>] >>");
         },
         {"6.10 OC configuration /Name values must be unique across all config dicts (§6.10 T2)"}},
        {"configuration named like /D",
         L::A3b,
         [](PdfaFixture& f) { oc(f, "<< /D << /Name (Default) >> /Configs [<< /Name (Default) >>] >>"); },
         {}},
    });
}

TEST(XmpCatalog, PresentationsRequirementsAndEmbeddedFiles) {
    // Hangs the file specification on the catalog under a key of its own and not in the /Names
    // tree, so the expected findings show that the rule does not depend on that tree. The entries
    // go into the specification, and stream_entries into the dictionary of the embedded stream.
    const auto filespec = [](PdfaFixture& f, std::string_view entries, std::string_view stream_entries) {
        // The stream comes first because /EF needs its reference.
        const std::string file = f.add_stream(std::string(stream_entries), "abc");
        f.catalog.set("Folivane", f.add_object(fmt::format("<< /Type /filespec {} /EF << /F {} >> >>", entries, file)));
    };
    // Cases in pairs show where a rule ends: /Requirements is reported at A3b but not at A1b, and
    // a missing /UF at A2b but not at A3b. The last case sets /F to null, which in PDF equals
    // leaving the key out, so it counts as missing; the /F inside /EF is a different key and
    // stays. In /text#2Fplain the #2F stands for the slash of text/plain.
    run_cases({
        {"alternate presentations",
         L::A2b,
         [](PdfaFixture& f) { f.catalog.set("Names", "<< /AlternatePresentations << >> >>"); },
         {"6.10 Names dictionary must not contain AlternatePresentations"}},
        {"presentation steps",
         L::A4,
         [](PdfaFixture& f) { f.page.set("PresSteps", "<< >>"); },
         {"6.11 Page 1 has forbidden /PresSteps entry"}},
        {"requirements",
         L::A3b,
         [](PdfaFixture& f) { f.catalog.set("Requirements", "[]"); },
         {"6.11 Document catalog must not contain /Requirements entry"}},
        {"requirements", L::A1b, [](PdfaFixture& f) { f.catalog.set("Requirements", "[]"); }, {}},
        {"file specification without /UF",
         L::A2b,
         [&](PdfaFixture& f) { filespec(f, "/F (a.txt)", "/Type /EmbeddedFile /Subtype /text#2Fplain"); },
         {"6.8 Embedded file specification missing /UF key (§6.8 T2)"}},
        {"file specification without /UF",
         L::A3b,
         [&](PdfaFixture& f) { filespec(f, "/F (a.txt)", "/Type /EmbeddedFile /Subtype /text#2Fplain"); },
         {}},
        {"file stream without /Subtype, /F null",
         L::A2u,
         [&](PdfaFixture& f) { filespec(f, "/F null /UF (a.txt)", "/Type /EmbeddedFile"); },
         {"6.8 Embedded file specification missing /F key (§6.8 T2)",
          "6.8 Embedded file stream missing /Subtype (MIME type) (§6.8 T1)"}},
    });
    // The same finding from the table walk when the cache was cut short.
    PdfaFixture f(L::A2b);
    filespec(f, "/F (a.txt)", "/Type /EmbeddedFile /Subtype /text#2Fplain");
    // The document is the same as in the case without /UF at A2b, so both expectations must stay
    // equal: the size of the cache may change how the specification is found, but not what is
    // reported.
    EXPECT_EQ(catalog_rules(f, 1), Lines{"6.8 Embedded file specification missing /UF key (§6.8 T2)"});
}

TEST(XmpCatalog, WidgetActionsAndTagging) {
    // A missing /MarkInfo and /Marked false give the same line. /Marked true without a structure
    // tree is reported at A2b as well as at A2a, so that rule is not limited to the tagged levels,
    // but it is silent at A4. The cases with an empty edit rely on the fixture having no structure
    // tree by itself.
    run_cases({
        {"widget with /AA",
         L::A2b,
         [](PdfaFixture& f) { f.add_annotation("<< /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /AA << >> >>"); },
         {"6.6.2 Widget annotation on page 1 has forbidden /AA entry (§6.6.2)"}},
        {"widget with /AA",
         L::A4,
         [](PdfaFixture& f) { f.add_annotation("<< /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /AA << >> >>"); },
         {}},
        {"no /MarkInfo",
         L::A2a,
         [](PdfaFixture& f) { f.catalog.erase("MarkInfo"); },
         {"6.7.2.2 MarkInfo/Marked must be true for PDF/A tagged conformance (§6.7.2.2)"}},
        {"/Marked false",
         L::A3a,
         [](PdfaFixture& f) { f.catalog.set("MarkInfo", "<< /Marked false >>"); },
         {"6.7.2.2 MarkInfo/Marked must be true for PDF/A tagged conformance (§6.7.2.2)"}},
        {"/Marked true without a tree",
         L::A2a,
         [](PdfaFixture& f) { f.catalog.set("MarkInfo", "<< /Marked true >>"); },
         {"6.7.3.3 MarkInfo/Marked is true but Catalog has no StructTreeRoot (§6.7.3.3)"}},
        {"/Marked true without a tree",
         L::A2b,
         [](PdfaFixture& f) { f.catalog.set("MarkInfo", "<< /Marked true >>"); },
         {"6.7.3.3 MarkInfo/Marked is true but Catalog has no StructTreeRoot (§6.7.3.3)"}},
        {"/Marked true without a tree",
         L::A4,
         [](PdfaFixture& f) { f.catalog.set("MarkInfo", "<< /Marked true >>"); },
         {}},
        {"no tree",
         L::A1a,
         [](PdfaFixture&) {},
         {"6.8.3.3 StructTreeRoot is required for PDF/A tagged conformance (§6.8.3.3)"}},
        {"no tree", L::A1b, [](PdfaFixture&) {}, {}},
    });
}

TEST(XmpCatalog, RoleMapCycles) {
    // Turns the inside of a /RoleMap, written as pairs of role and target, into an edit. The
    // returned lambda holds its own copy of the text, because the parameter is gone by the time
    // run_cases calls the edit.
    const auto role_map = [](std::string map) {
        return [map](PdfaFixture& f) {
            f.catalog.set("StructTreeRoot", f.add_object("<< /Type /StructTreeRoot /RoleMap << " + map + " >> >>"));
        };
    };
    // Each role is followed from its own start, and the message names the role at which the walk
    // closes, not the one it began with. With A to B, B to A and C to A, the start at C reaches A,
    // B and then A again, so the third line names A a second time and none names C. A role mapped
    // straight to itself has its own wording, and a chain that ends, such as Foo to Bar to P,
    // gives nothing.
    run_cases({
        // Keys in ascending byte order, whatever order they are written in.
        {"B and A",
         L::A2b,
         role_map("/B /A /A /B"),
         {"6.7.3.4 RoleMap contains a cycle involving role 'A'",
          "6.7.3.4 RoleMap contains a cycle involving role 'B'"}},
        {"C leads into the cycle",
         L::A1b,
         role_map("/A /B /B /A /C /A"),
         {"6.8.3.4 RoleMap contains a cycle involving role 'A'", "6.8.3.4 RoleMap contains a cycle involving role 'B'",
          "6.8.3.4 RoleMap contains a cycle involving role 'A'"}},
        {"Pp to itself",
         L::A1b,
         role_map("/Pp /Pp"),
         {"6.8.3.4 RoleMap contains a self-referencing cycle for role 'Pp'"}},
        {"P to itself", L::A2b, role_map("/P /P"), {}},
        // A standard type mapped to itself changes nothing, as LibreOffice
        // writes it for every type it uses.
        {"Document to itself",
         L::A1a,
         role_map("/Document /Document /Foo /Foo"),
         {"6.8.3.4 RoleMap contains a self-referencing cycle for role 'Foo'"}},
        {"a chain", L::A4, role_map("/Foo /Bar /Bar /P"), {}},
        // A value through a reference is not part of the map.
        {"through a reference",
         L::A2b,
         [](PdfaFixture& f) {
             // The object holds the name /B, so following the reference would close the same cycle
             // as in the first case. The empty expectation makes sure that it is not followed.
             const std::string b = f.add_object("/B");
             f.catalog.set("StructTreeRoot", f.add_object("<< /RoleMap << /A " + b + " /B /A >> >>"));
         },
         {}},
    });
}

}  // namespace

}  // namespace xmp_catalog_test
