// The optional-content rules on PdfaFixture documents with /OCProperties:
// part 1 forbids it, later parts judge events, names and the default
// configuration, with the clause each part gives in a run.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pdf_compliance/check/optional_content.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace optional_content_test {

namespace {

using pdf_compliance::PdfALevel;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using L = PdfALevel;

// Runs this one rule on its own, taking the part from the fixture's level. The lines therefore
// carry the rule's own tags, such as 6.1.13-ocprops and 6.6.4, not the clauses that a full run
// prints; those are tested at the end with run_lines.
Lines optional_content(const PdfaFixture& f) {
    return pdfa_test::rule_lines(f, [&](const auto& pdf, Issues& issues) {
        pdf_compliance::check::check_optional_content(pdf, f.level().part(), issues);
    });
}

// /OCProperties with one named group and a named default configuration,
// plus `extra` entries.
std::string properties(PdfaFixture& f, std::string_view extra = "", std::string_view d = "/Name (Default)") {
    // Adding the group changes the fixture, so the text returned here belongs in a document built
    // from the same `f`. The same reference goes into /OCGs and /Order.
    const std::string group = f.add_object("<< /Type /OCG /Name (Layer) >>");
    // `d` lands inside /D and replaces the default name there, while `extra` lands after /D,
    // directly in /OCProperties. That is how a case chooses which of the two dictionaries gets an
    // /AS.
    return fmt::format("<< /OCGs [{}] /D << {} /Order [{}] >> {} >>", group, d, group, extra);
}

TEST(OptionalContent, PartOneForbidsItWhateverItHolds) {
    PdfaFixture plain(L::A1b);
    EXPECT_EQ(optional_content(plain), Lines{});
    PdfaFixture empty(L::A1b);
    // Presence of the key is enough at part 1: an empty dictionary gives the same line as a filled
    // one.
    empty.catalog.set("OCProperties", "<< >>");
    EXPECT_EQ(optional_content(empty), Lines{"6.1.13-ocprops Optional content (OCProperties) forbidden in PDF/A-1"});
    PdfaFixture full(L::A1b);
    // The Print event would be a 6.6.4 finding at part 2; at part 1 the ban is the single line
    // expected.
    full.catalog.set("OCProperties", properties(full, "/AS [<< /Event /Print >>]"));
    EXPECT_EQ(optional_content(full), Lines{"6.1.13-ocprops Optional content (OCProperties) forbidden in PDF/A-1"});
}

TEST(OptionalContent, EventsNamesAndTheDefaultConfiguration) {
    struct Case {
        std::string name;
        // A function rather than a string, because some cases first add objects to the fixture
        // that the loop makes for them.
        std::function<std::string(PdfaFixture&)> ocproperties;
        Lines expected;
    };
    // Expected lines stand in the order the rule reports them. In the last case <41FF> is the
    // letter A and a byte 0xFF, which cannot occur in UTF-8, so the message shows A and the
    // replacement character, bytes EF BF BD.
    const Case cases[] = {
        {"named groups and configurations",
         [](PdfaFixture& f) { return properties(f, "/Configs [<< /Name (B) >>]"); },
         {}},
        {"Print event",
         [](PdfaFixture& f) {
             // View passes; Print and Export each give a line, in array order.
             return properties(f, "/AS [<< /Event /View >> << /Event /Print >> << /Event /Export >>]");
         },
         {"6.6.4 OCProperties /AS entry uses forbidden event 'Print' (only 'View' allowed)",
          "6.6.4 OCProperties /AS entry uses forbidden event 'Export' (only 'View' allowed)"}},
        // Only the /AS of /OCProperties itself.
        {"an /AS inside /D",
         [](PdfaFixture& f) { return properties(f, "", "/Name (D) /AS [<< /Event /Print >>]"); },
         {}},
        {"second group without /Name, one dangling",
         [](PdfaFixture& f) {
             // Messages count groups from zero: group 0 is the added object and has a name, group
             // 1 has none, and group 2 names object 99, whose dangling reference counts as no
             // name.
             return "<< /OCGs [" + f.add_object("<< /Name (a) >>") +
                    " << /Type /OCG >> << /Name 99 0 R >>] /D << /Name (D) >> >>";
         },
         {"6.6.4 OCG dictionary 1 missing required /Name entry",
          "6.6.4 OCG dictionary 2 missing required /Name entry"}},
        {"a number as /Name counts", [](PdfaFixture&) { return "<< /OCGs [<< /Name 7 >>] /D << /Name 8 >> >>"; }, {}},
        {"/D Unchanged without /Name",
         [](PdfaFixture& f) { return properties(f, "", "/BaseState /Unchanged"); },
         {"6.6.4 Default OCG configuration dictionary missing /Name entry",
          "6.6.4 Default OCG configuration /BaseState must not be /Unchanged"}},
        {"/D OFF", [](PdfaFixture& f) { return properties(f, "", "/Name (D) /BaseState /OFF"); }, {}},
        // Later occurrences only; /D's name is not among the configurations'.
        {"configurations A, B, A, (Default), unnamed",
         [](PdfaFixture& f) {
             // By index: 0 is A, 1 is B, 2 is A again, 3 is Default and 4 has no name. Index 2 is
             // reported although it is written as the name /A and index 0 as the string (A), so
             // the two forms compare equal. Default equals the name that properties() gives /D and
             // is not reported.
             return properties(f,
                               "/Configs [<< /Name (A) >> << /Name (B) >> << /Name /A >> << /Name (Default) >> << >>]");
         },
         {"6.6.4 OCG Configs[2] /Name 'A' is a duplicate (names must be unique)",
          "6.6.4 OCG configuration 4 missing /Name entry"}},
        {"a duplicate that is not UTF-8",
         [](PdfaFixture& f) { return properties(f, "/Configs [<< /Name <41FF> >> << /Name <41FF> >>]"); },
         {"6.6.4 OCG Configs[1] /Name 'A\xEF\xBF\xBD' is a duplicate (names must be unique)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfaFixture f(L::A2b);
        // The dictionary has to be built on the fixture that is judged, since its references point
        // to objects added there.
        f.catalog.set("OCProperties", c.ocproperties(f));
        EXPECT_EQ(optional_content(f), c.expected);
    }
}

// In a run: 6.10 in part 4, 6.9 in parts 2 and 3 (with the summary under
// 6.1.11), 6.1.13 in part 1.
TEST(OptionalContent, ClausesOfEachPartInARun) {
    struct Case {
        PdfALevel level;
        std::string clause;
    };
    for (const Case& c : {Case{L::A2b, "6.9"}, Case{L::A3b, "6.9"}, Case{L::A4, "6.10"}}) {
        SCOPED_TRACE(c.level.name());
        PdfaFixture f(c.level);
        // One forbidden event gives exactly one finding, so what differs between the levels is the
        // clause and the summary.
        f.catalog.set("OCProperties", properties(f, "/AS [<< /Event /Print >>]"));
        Lines expected{c.clause + " OCProperties /AS entry uses forbidden event 'Print' (only 'View' allowed)"};
        // Parts 2 and 3 follow any optional-content finding with a summary.
        if (c.level.part() != 4) {
            // The escape takes exactly four hex digits, so the 6 after it starts the clause
            // number.
            expected.push_back("6.1.11 Optional content does not meet the requirements of PDF/A-2/3 (\u00a76.1.11)");
        }
        EXPECT_EQ(f.run_lines(c.level), expected);
    }
    PdfaFixture one(L::A1b);
    // Sound content, so the one line comes from the ban alone; the run prints its clause without
    // the -ocprops suffix.
    one.catalog.set("OCProperties", properties(one));
    EXPECT_EQ(one.run_lines(L::A1b), Lines{"6.1.13 Optional content (OCProperties) forbidden in PDF/A-1"});
}

}  // namespace

}  // namespace optional_content_test
