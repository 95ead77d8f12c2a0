// The embedded-file rules on PdfaFixture documents: the presence test, the
// stream type along the name tree, external references in part 2, the keys,
// MIME type, association and registration of parts 3 and 4, and what part 2
// and the levels of part 4 allow to be embedded.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "pdf_compliance/check/embedded_files.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace embedded_files_test {

namespace {

using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using L = pdf_compliance::PdfALevel;
namespace check = pdf_compliance::check;

const std::string STREAM_TYPE = "EmbeddedFile stream missing /Type /EmbeddedFile";
// Carries its clause, unlike its neighbours, since the cases expect it at part 2 alone.
const std::string EXTERNAL = "6.8 File specification has no /EF key (external file reference not allowed in PDF/A)";
const std::string NO_AF = "Embedded file specification not associated with document (no /AF array in catalog)";
const std::string UNREGISTERED = "Document has embedded file streams not registered in /Names/EmbeddedFiles";

// The rules of steps 40 and 86 in run order, with the object cache.
Lines embedded_rules(const PdfaFixture& f) {
    // The part comes from the fixture's own level, so a case sets its level once and it reaches
    // each rule called below.
    const std::uint8_t part = f.level().part();
    return pdfa_test::rule_lines(f, [&](const auto& pdf, Issues& issues) {
        // Built once for the opened document and shared by the last two rules; the first three
        // read the document without it.
        const auto cache = check::ObjectCache::build(pdf);
        check::check_embedded_file_streams(pdf, part, issues);
        check::check_embedded_file_spec_keys(pdf, part, issues);
        check::check_embedded_file_af_association(pdf, part, issues);
        check::check_filespec_without_ef(pdf, cache, part, issues);
        check::check_embedded_files_in_names_tree(pdf, cache, part, issues);
    });
}

// An embedded file stream and its file specification (an object of its
// own); `stream_entries` and `spec_entries` are written as given.
std::string filespec(PdfaFixture& f, std::string data = "hello\n",
                     std::string stream_entries = "/Type /EmbeddedFile /Subtype /text#2Fplain",
                     std::string spec_entries = "/F (a.txt) /UF (a.txt) /AFRelationship /Data") {
    // Each call adds two objects, the stream and then the specification that points to it through
    // /EF, and returns the reference to the second. In the names #2F is the escape for a slash, so
    // /text#2Fplain reads as text/plain. Passing "" for `spec_entries` leaves just /Type and /EF.
    const std::string stream = f.add_stream(stream_entries, std::move(data));
    return f.add_object("<< /Type /Filespec " + spec_entries + " /EF << /F " + stream + " >> >>");
}

// The file specification registered in the name tree and listed in /AF.
void embed(PdfaFixture& f, const std::string& spec) {
    // Replaces any /Names and /AF set before, so a fixture holds one file embedded this way. The
    // tree key is (a.txt) whatever name the specification itself gives.
    f.catalog.set("Names", "<< /EmbeddedFiles << /Names [(a.txt) " + spec + "] >> >>");
    f.catalog.set("AF", "[" + spec + "]");
}

TEST(EmbeddedFiles, RulesByPart) {
    struct Case {
        std::string name;
        L level;
        // Edits a new fixture before it is opened; what it does not set stays as the fixture made
        // it.
        std::function<void(PdfaFixture&)> edit;
        Lines expected;
    };
    // Each expected list is in the order embedded_rules() calls the rules, and within a rule in
    // the order it reports: a missing /UF comes before a missing /AFRelationship.
    const Case cases[] = {
        {"complete at 3b", L::A3b, [](PdfaFixture& f) { embed(f, filespec(f)); }, {}},
        {"no /Type at 3b",
         L::A3b,
         [](PdfaFixture& f) { embed(f, filespec(f, "x", "/Subtype /text#2Fplain")); },
         {"6.1.7.1 " + STREAM_TYPE}},
        {"another /Type at 4",
         L::A4,
         [](PdfaFixture& f) { embed(f, filespec(f, "x", "/Type /XObject /Subtype /text#2Fplain")); },
         {"6.9 " + STREAM_TYPE}},
        {"/UF null, no /AFRelationship at 3b",
         L::A3b,
         [](PdfaFixture& f) { embed(f, filespec(f, "x", "/Type /EmbeddedFile /Subtype /a#2Fb", "/F (a) /UF null")); },
         {"6.8 File specification missing /UF key", "6.8 File specification missing /AFRelationship key"}},
        {"the same at 4",
         L::A4,
         [](PdfaFixture& f) { embed(f, filespec(f, "x", "/Type /EmbeddedFile /Subtype /a#2Fb", "/F (a) /UF null")); },
         {"6.9 File specification missing /UF key", "6.9 File specification missing /AFRelationship key"}},
        {"/F a dangling reference",
         L::A3b,
         [](PdfaFixture& f) {
             // Object 99 does not exist, and a reference to a missing object counts as null in
             // PDF, so /F is reported as missing although the key is written.
             embed(f,
                   filespec(f, "x", "/Type /EmbeddedFile /Subtype /a#2Fb", "/F 99 0 R /UF (a) /AFRelationship /Data"));
         },
         {"6.8 File specification missing /F key"}},
        {"application/pdf",
         L::A3b,
         [](PdfaFixture& f) { embed(f, filespec(f, "x", "/Type /EmbeddedFile /Subtype /application#2Fpdf")); },
         {}},
        {"/Subtype /pdf",
         L::A3b,
         [](PdfaFixture& f) { embed(f, filespec(f, "x", "/Type /EmbeddedFile /Subtype /pdf")); },
         {"6.8 Embedded file stream has invalid MIME type 'pdf' (missing subtype)"}},
        {"/Subtype not UTF-8",
         L::A3b,
         [](PdfaFixture& f) { embed(f, filespec(f, "x", "/Type /EmbeddedFile /Subtype /#FF")); },
         {"6.8 Embedded file stream has invalid MIME type '' (missing subtype)"}},
        {"no /Subtype",
         L::A3b,
         [](PdfaFixture& f) { embed(f, filespec(f, "x", "/Type /EmbeddedFile")); },
         {"6.8 Embedded file stream missing /Subtype (MIME type)"}},
        {"no catalog /AF",
         L::A3b,
         [](PdfaFixture& f) {
             // embed() first and the erase after it: the file stays registered in the name tree,
             // which leaves the missing /AF as the one finding.
             embed(f, filespec(f));
             f.catalog.erase("AF");
         },
         {"6.8 " + NO_AF}},
        // Whether /AF lists the files is not examined, and two files give
        // one finding.
        {"two files, no /AF",
         L::A3b,
         [](PdfaFixture& f) {
             f.catalog.set("Names",
                           "<< /EmbeddedFiles << /Names [(a) " + filespec(f) + " (b) " + filespec(f) + "] >> >>");
         },
         {"6.8 " + NO_AF}},
        {"an /AF listing neither",
         L::A3b,
         [](PdfaFixture& f) {
             f.catalog.set("Names",
                           "<< /EmbeddedFiles << /Names [(a) " + filespec(f) + " (b) " + filespec(f) + "] >> >>");
             // An empty array is enough to silence the rule, as it asks for the presence of /AF
             // and not for its contents.
             f.catalog.set("AF", "[]");
         },
         {}},
        // Kids nodes: the type is checked, the keys and /AF are not.
        {"only in a kid node",
         L::A3b,
         [](PdfaFixture& f) {
             // This file lacks /Type, has a MIME type without a subtype and has none of the
             // specification keys. The single finding expected shows which of the rules goes down
             // into /Kids.
             const std::string kid = f.add_object("<< /Names [(a) " + filespec(f, "x", "/Subtype /pdf", "") + "] >>");
             f.catalog.set("Names", "<< /EmbeddedFiles << /Kids [" + kid + "] >> >>");
         },
         {"6.1.7.1 " + STREAM_TYPE}},
        // An odd /Names array: the last key is ignored.
        {"odd /Names",
         L::A3b,
         [](PdfaFixture& f) {
             // Held in a variable because the name tree and /AF must refer to the same object; a
             // second filespec() call would add another file.
             const std::string spec = filespec(f);
             f.catalog.set("Names", "<< /EmbeddedFiles << /Names [(a) " + spec + " (b)] >> >>");
             f.catalog.set("AF", "[" + spec + "]");
         },
         {}},
        // An element that does not resolve ends the reading.
        {"a dangling value",
         L::A3b,
         [](PdfaFixture& f) {
             // The file under (b) has several faults and the catalog has no /AF, yet nothing is
             // expected: the value of (a) does not resolve, so the pair after it is not reached.
             f.catalog.set("Names", "<< /EmbeddedFiles << /Names [(a) 99 0 R (b) " +
                                        filespec(f, "x", "/Subtype /pdf", "") + "] >> >>");
         },
         {}},
        {"external at 2b",
         L::A2b,
         [](PdfaFixture& f) { f.page.set("X", f.add_object("<< /Type /Filespec /F (a.txt) >>")); },
         {EXTERNAL}},
        {"/FileSpec and /FILESPEC at 2b",
         L::A2b,
         [](PdfaFixture& f) {
             // Two other spellings of the type name, each in an object of its own. Both count as
             // file specifications, and the finding is given once per object, so it appears twice.
             f.page.set("X", f.add_object("<< /Type /FileSpec /F (a) >>"));
             f.page.set("Y", f.add_object("<< /Type /FILESPEC /F (b) >>"));
         },
         {EXTERNAL, EXTERNAL}},
        {"external at 3b",
         L::A3b,
         [](PdfaFixture& f) { f.page.set("X", f.add_object("<< /Type /Filespec /F (a.txt) >>")); },
         {}},
        {"unregistered at 3b", L::A3b, [](PdfaFixture& f) { f.page.set("X", filespec(f)); }, {"6.8 " + UNREGISTERED}},
        // Written inside another object, it is found by no scan.
        {"a direct file specification",
         L::A3b,
         [](PdfaFixture& f) {
             // The stream is an object of its own, as streams must be, but the specification is a
             // value inside the page. The same content made with filespec() gives the unregistered
             // finding in the case before.
             f.page.set("X",
                        "<< /Type /Filespec /F (a) /EF << /F " + f.add_stream("/Type /EmbeddedFile", "x") + " >> >>");
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, so that catalog and page entries do not carry over to the
        // next.
        PdfaFixture f(c.level);
        c.edit(f);
        EXPECT_EQ(embedded_rules(f), c.expected);
    }
}

TEST(EmbeddedFiles, PresenceTest) {
    struct Case {
        std::string name;
        std::function<void(PdfaFixture&)> edit;
        // With the run's cache, and with an empty one (the catalog only).
        bool expected, without_cache;
    };
    // Empty containers count as presence: a name tree without names and an /AF without elements
    // both give true. An indirect specification is seen through the cache alone, which is why its
    // two values differ.
    const Case cases[] = {
        {"nothing", [](PdfaFixture&) {}, false, false},
        {"a name tree", [](PdfaFixture& f) { f.catalog.set("Names", "<< /EmbeddedFiles << >> >>"); }, true, true},
        {"a catalog /AF", [](PdfaFixture& f) { f.catalog.set("AF", "[]"); }, true, true},
        {"an indirect file specification", [](PdfaFixture& f) { f.page.set("X", filespec(f)); }, true, false},
        {"a direct one",
         [](PdfaFixture& f) { f.page.set("X", "<< /Type /Filespec /EF << /F " + f.add_stream("", "x") + " >> >>"); },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfaFixture f(L::A3b);
        c.edit(f);
        const auto pdf = f.open();
        ASSERT_TRUE(pdf);
        EXPECT_EQ(check::has_embedded_files_cached(*pdf, check::ObjectCache::build(*pdf)), c.expected);
        // The default-constructed cache holds no objects, so a true result here has to come from
        // the catalog.
        EXPECT_EQ(check::has_embedded_files_cached(*pdf, check::ObjectCache()), c.without_cache);
    }
}

TEST(EmbeddedFiles, RepeatedNameTreeKidsAreWalkedOnce) {
    // 40 levels, every node listing its kid twice: 2^40 paths.
    PdfaFixture f(L::A3b);
    // The leaf's stream has no /Type, so reaching it leaves a visible finding. A test with a
    // correct stream would pass even if the walk stopped early.
    std::string below = f.add_object("<< /Names [(a) " + filespec(f, "x", "/Subtype /text#2Fplain") + "] >>");
    // Each pass wraps the node so far in a new one that lists it twice, so 40 small objects lead
    // to the leaf by about 1.1 million million paths. A walk that does not remember the nodes it
    // has visited would not finish.
    for (int i = 0; i < 40; ++i) below = f.add_object("<< /Kids [" + below + " " + below + "] >>");
    f.catalog.set("Names", "<< /EmbeddedFiles " + below + " >>");
    // Exactly one line is expected, so the leaf must be neither skipped nor reported again for its
    // repeated references.
    EXPECT_EQ(embedded_rules(f), Lines{"6.1.7.1 " + STREAM_TYPE});
}

// What a whole run at `level` finds under the embedded-file clause.
Lines embedded_findings(const PdfaFixture& f, L level) {
    Lines out;
    for (const std::string& line : f.run_lines(level)) {
        // The first letter is left out so that "Embedded file" and "embedded file" both match.
        // Findings of other rules in the full run are dropped, and a line matching both patterns
        // is still added once.
        if (line.find("mbedded file") != std::string::npos || line.find("4f requires") != std::string::npos) {
            out.push_back(line);
        }
    }
    return out;
}

TEST(EmbeddedFiles, WhatEachLevelAllowsToEmbed) {
    // The bytes of a whole PDF made by the fixture, used below as the content of an embedded file.
    const std::string valid4 = PdfaFixture(L::A4).build();
    PdfaFixture broken(L::A4);
    // Removing /ID from the trailer is the one difference from valid4, and it is enough to make
    // the embedded document non-compliant.
    broken.trailer.erase("ID");
    const std::string invalid4 = broken.build();
    const std::string text_file = "6.9 Embedded file a.pdf is not a compliant PDF/A-1, PDF/A-2 or PDF/A-4 file";
    struct Case {
        std::string name, data;
        L level;
        Lines expected;
    };
    // The same data is tried at several levels: what fails at 4 is accepted at 4f, and the text
    // file at 4e too. The valid PDF/A-4 passes at 4 but not at 2b, where parts 1 and 2 are the
    // ones accepted.
    const Case cases[] = {
        {"a valid PDF/A-4 at 4", valid4, L::A4, {}},
        {"a text file at 4", "hello\n", L::A4, {text_file}},
        {"a PDF/A-4 without /ID at 4", invalid4, L::A4, {text_file}},
        {"a text file at 4f", "hello\n", L::A4f, {}},
        {"a PDF/A-4 without /ID at 4f", invalid4, L::A4f, {}},
        {"a text file at 4e", "hello\n", L::A4e, {}},
        {"a PDF/A-4 at 2b", valid4, L::A2b, {"6.8 Embedded file a.pdf is not a compliant PDF/A-1 or PDF/A-2 file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfaFixture f(c.level);
        // The text file is labelled application/pdf as well, so the result has to depend on the
        // data and the level, not on the MIME type. The messages say a.pdf, the name in the
        // specification, while the tree key written by embed() is still (a.txt).
        embed(f, filespec(f, c.data, "/Type /EmbeddedFile /Subtype /application#2Fpdf",
                          "/F (a.pdf) /UF (a.pdf) /AFRelationship /Data"));
        EXPECT_EQ(embedded_findings(f, c.level), c.expected);
    }
    // Nothing is embedded here, which 4f itself reports. The 4f cases above each embed one file
    // and expect no such line.
    EXPECT_EQ(embedded_findings(PdfaFixture(L::A4f), L::A4f),
              Lines{"6.9 PDF/A-4f requires at least one embedded file"});
}

}  // namespace

}  // namespace embedded_files_test
