// The validation run: its table against the run table, the values it hands
// to the rules, the object cache, the fatal gate and the end.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/check/page_content.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa/run.hpp"
#include "pdfa_fixture.hpp"

namespace run_test {

namespace {

using pdf_compliance::ComplianceIssue;
using pdf_compliance::ComplianceReport;
using pdf_compliance::PdfALevel;
using pdf_compliance::Severity;
using pdf_compliance::pdfa::LevelSet;
using pdfa_test::PdfaFixture;
using L = PdfALevel;

// The run table: each step number with the levels it runs at. The gate (20)
// and the end (90) are not rows of the table.
std::map<int, LevelSet> run_table() {
    // Rows start out at all levels and the narrower ones are overwritten afterwards, so a step
    // that is not named below counts as one that runs everywhere.
    const LevelSet all = LevelSet::all();
    const LevelSet part1 = {L::A1a, L::A1b};
    const LevelSet part4 = {L::A4, L::A4f, L::A4e};
    // Takes the levels from 2a up to 4e, that is parts 2, 3 and 4. It relies on the level order
    // 1a, 1b, 2a and so on to 4e, as do the other ranges here.
    const LevelSet from2a = LevelSet::range(L::A2a, L::A4e);
    std::map<int, LevelSet> table;
    for (int step = 1; step <= 89; ++step) {
        // Leaving 20 out gives 88 rows for the numbers 1 to 89. A step registered under 20 would
        // then fail the lookup in the table test.
        if (step != 20) table[step] = all;
    }
    // The overrides must come after the filling loop, which would otherwise reset them to all
    // levels. Step 9 stops at 3u, so part 4 does not take it.
    table[9] = LevelSet::range(L::A1a, L::A3u);
    table[12] = part1;
    table[25] = part4;
    table[49] = from2a;
    table[53] = {L::A1a, L::A2a, L::A2u, L::A3a, L::A3u, L::A4, L::A4f, L::A4e};
    table[54] = {L::A2a, L::A2u, L::A3a, L::A3u, L::A4, L::A4f, L::A4e};
    // Of parts 1 to 3 this leaves out the b levels. The next row is the same set without 1a, so at
    // 1a step 53 runs and step 54 does not.
    table[56] = LevelSet::range(L::A2a, L::A3u);
    table[57] = part4;
    table[58] = part4;
    table[61] = part1;
    table[66] = from2a;
    table[70] = {L::A1a, L::A2a, L::A3a};
    table[71] = part1;
    table[72] = {L::A3a, L::A3b, L::A3u};
    table[73] = part4;
    table[77] = part1;
    table[79] = from2a;
    return table;
}

// The comparison goes both ways: a step without a row fails in the first loop, a row without a
// step in the last. Together with the strictly rising numbers this pins the run to exactly the 88
// steps of the table, none of them twice. Adding, removing or renumbering a step means changing
// run_table() as well.
TEST(RunTable, StepsStandAtTheirNumbersWithTheirLevels) {
    const auto table = run_table();
    // Starting at 0 makes 1 the lowest number accepted, and the strict comparison below also
    // refuses a repeated number.
    int previous = 0;
    for (const auto& step : pdf_compliance::pdfa::run_steps()) {
        SCOPED_TRACE(fmt::format("step {}", step.number));
        EXPECT_GT(step.number, previous) << "steps out of order";
        previous = step.number;
        const auto it = table.find(step.number);
        // Fatal on purpose, because the next check dereferences the iterator. An unknown step
        // therefore ends the whole test and the steps after it are not compared.
        ASSERT_NE(it, table.end()) << "no such step in the run table";
        EXPECT_EQ(step.levels, it->second);
        // Only the device-colour step also runs after a fatal finding.
        EXPECT_EQ(step.on_short_path, step.number == 23);
        EXPECT_NE(step.run, nullptr);
    }
    // The steps every run needs before any rule: the cache, the
    // identification rules and the encryption rule the gate reads.
    std::vector<int> numbers;
    for (const auto& step : pdf_compliance::pdfa::run_steps()) numbers.push_back(step.number);
    for (const int required : {1, 2, 5}) EXPECT_NE(std::find(numbers.begin(), numbers.end(), required), numbers.end());
    // Every step of the table has its row.
    for (const auto& [number, levels] : table) {
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), number), numbers.end()) << "step " << number << " missing";
    }
}

// Constructs a Run without executing any step, so the values compared here are those the
// constructor derives from the level. Clause numbers are not steady across parts: parts 1 and 4
// share 6.6.1 and 6.8.4, while parts 2 and 3 share 6.5.1 and 6.7.4.
TEST(Run, DerivesTheTagsAndFlagOfEachLevel) {
    PdfaFixture f(L::A1b);
    auto pdf = f.open();
    ASSERT_TRUE(pdf);
    struct Row {
        PdfALevel level;
        std::string_view actions, language;
        // Set at 2u, 3u and the three part 4 levels. It stays false at 2a and 3a, so it must not
        // be read as true for the a levels.
        bool unicode;
    };
    const Row rows[] = {
        {L::A1a, "6.6.1", "6.8.4", false}, {L::A1b, "6.6.1", "6.8.4", false}, {L::A2a, "6.5.1", "6.7.4", false},
        {L::A2b, "6.5.1", "6.7.4", false}, {L::A2u, "6.5.1", "6.7.4", true},  {L::A3a, "6.5.1", "6.7.4", false},
        {L::A3b, "6.5.1", "6.7.4", false}, {L::A3u, "6.5.1", "6.7.4", true},  {L::A4, "6.6.1", "6.8.4", true},
        {L::A4f, "6.6.1", "6.8.4", true},  {L::A4e, "6.6.1", "6.8.4", true},
    };
    // The same 1b document goes into all eleven runs, so a difference between rows can come from
    // the level alone.
    for (const Row& r : rows) {
        const pdf_compliance::pdfa::Run run(*pdf, r.level);
        EXPECT_EQ(run.part, r.level.part());
        EXPECT_EQ(run.letter, r.level.conformance_letter());
        EXPECT_EQ(run.actions_tag, r.actions);
        EXPECT_EQ(run.language_tag, r.language);
        EXPECT_EQ(run.unicode, r.unicode);
    }
}

// The report of `f` at its own level, and the run's trace.
struct Traced {
    // Holds the findings in the order the run reported them, which the tests compare as it stands.
    ComplianceReport report;
    std::string trace;
};

// Runs the validation with PDFA_RUN_TRACE set and collects what it writes to standard error. The
// variable belongs to the whole process, so it is set just before the run and removed after it,
// which keeps other tests free of trace output. A small `bound` makes the object cache stop early.
Traced validate_traced(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level,
                       std::uint64_t bound = pdf_compliance::check::ObjectCache::MEMORY_BOUND) {
    ::setenv("PDFA_RUN_TRACE", "1", 1);
    // Capturing has to begin before the run, or the trace would go to the real standard error.
    // GoogleTest allows one such capture at a time, so calls of this helper cannot be nested.
    testing::internal::CaptureStderr();
    // The trace stays empty here because its text is complete only once the run has returned.
    Traced out{pdf_compliance::pdfa::run_validation(pdf, level, bound), {}};
    // Reading the text also ends the capture, which lets the next call start its own.
    out.trace = testing::internal::GetCapturedStderr();
    ::unsetenv("PDFA_RUN_TRACE");
    return out;
}

std::vector<std::string> rules_of(const ComplianceReport& report) {
    std::vector<std::string> out;
    for (const auto& issue : report.issues) out.push_back(issue.rule + " " + issue.message);
    return out;
}

TEST(Run, UnchangedFixturesAreCompliantAtTheirLevels) {
    // The list has no a level and no 4f, because the plain fixture has neither a structure tree
    // nor an embedded file. IdentificationClaimAgainstTheLevel shows both as findings.
    for (const PdfALevel level : {L::A1b, L::A2b, L::A2u, L::A3b, L::A4}) {
        SCOPED_TRACE(level.name());
        PdfaFixture f(level);
        auto pdf = f.open();
        ASSERT_TRUE(pdf);
        const auto report = pdf_compliance::pdfa::validate(*pdf, level);
        // Comparing with an empty list rather than asking for emptiness makes a failure print the
        // unexpected findings.
        EXPECT_EQ(rules_of(report), std::vector<std::string>{});
        EXPECT_TRUE(report.compliant);
        EXPECT_EQ(report.level, level);
        // The page content rule on its own.
        std::vector<ComplianceIssue> content_issues;
        // Created anew for each level, so no decoded stream of one document can be used for the
        // next.
        pdf_compliance::check::DecodedStreamCache streams;
        // This rule takes the part and not the level, and appends to the list it is given. The
        // separate list keeps its findings apart from those of the full run.
        pdf_compliance::check::check_page_content_streams_cached(*pdf, level.part(), content_issues, streams);
        EXPECT_TRUE(content_issues.empty());
    }
}

// Shows what a fatal finding does to a run: the gate reports it, the later rules add nothing and
// the end step is still reached. The message is the same in all parts and only the clause changes,
// for example 6.7.2 at 1b and 6.5.2 at 4.
TEST(Run, MissingMetadataStopsAtTheGateUnderThePartsTag) {
    struct Case {
        PdfALevel level;
        std::string_view tag;
    };
    for (const Case c :
         {Case{L::A1b, "6.7.2"}, Case{L::A2b, "6.6.2.1"}, Case{L::A3u, "6.6.2.1"}, Case{L::A4, "6.5.2"}}) {
        SCOPED_TRACE(c.level.name());
        // Fixture and validation use the same level, so the missing metadata is the one thing
        // wrong and no claim mismatch joins the report.
        PdfaFixture f(c.level);
        // Removes the key itself. The dangling pointer test keeps the key and gets a second
        // finding for it.
        f.catalog.erase("Metadata");
        auto pdf = f.open();
        ASSERT_TRUE(pdf);
        const auto [report, trace] = validate_traced(*pdf, c.level);
        // Demanding exactly one finding also proves that the steps behind the gate did not report
        // the missing stream again.
        EXPECT_EQ(rules_of(report),
                  std::vector<std::string>{std::string(c.tag) + " No XMP metadata stream in catalog"});
        EXPECT_FALSE(report.compliant);
        EXPECT_NE(trace.find("pdfa step 20 gate: fatal"), std::string::npos) << trace;
        // The end step has to show in the trace even though the gate was fatal.
        EXPECT_NE(trace.find("pdfa step 90"), std::string::npos);
    }
}

// The interface words a finding by its code and values; the message stays
// the English text every other reader of the report gets.
TEST(Run, FindingsCarryTheirCodeAndValues) {
    using Params = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string_view name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one changes
        // the fixture before the file is built.
        void (*edit)(PdfaFixture&);
        std::string_view code;
        // Names and values in the order the rule gives them, since the vectors are compared
        // element by element. Empty means that the finding has no values to fill in.
        Params params;
        std::string_view message;
    };
    // Each edit aims at one code. The annotations other than the one without /F carry a flags
    // value so that the missing key is not what they report. In the last case 6 is Print (4) plus
    // Hidden (2): Print is set as required, but Hidden must be clear, and the value is reported in
    // hexadecimal as 0x6.
    const Case cases[] = {
        {"no metadata",
         [](PdfaFixture& f) { f.catalog.erase("Metadata"); },
         "no-xmp-metadata",
         {},
         "No XMP metadata stream in catalog"},
        {"no /ID",
         [](PdfaFixture& f) { f.trailer.erase("ID"); },
         "trailer-id-missing",
         {},
         "Trailer dictionary missing required /ID key"},
        {"no /F", [](PdfaFixture& f) { f.add_annotation("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>"); },
         "annotation-flags-missing", Params{{"type", "Link"}}, "Link annotation missing required /F key"},
        {"JavaScript",
         [](PdfaFixture& f) {
             // Flags 4 is Print alone, which satisfies the flags rule and leaves the action as the
             // fault. The reported value is the action type from /S.
             f.add_annotation(
                 "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 /A << /S /JavaScript /JS (x) >> >>");
         },
         "forbidden-action", Params{{"action", "JavaScript"}}, "Forbidden action type: JavaScript"},
        {"Named action",
         [](PdfaFixture& f) {
             // Here the value reported is the name in /N, Close, and not the type Named, so the
             // reader learns which named action was refused.
             f.add_annotation("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 4 /A << /S /Named /N /Close >> >>");
         },
         "forbidden-named-action", Params{{"action", "Close"}}, "Forbidden Named action: Close"},
        {"hidden annotation",
         [](PdfaFixture& f) { f.add_annotation("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /F 6 >>"); },
         "annotation-flags-not-printed", Params{{"flags", "0x6"}},
         "Annotation /F flags 0x6: Print must be set, Hidden/Invisible/NoView/ToggleNoView must be clear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfaFixture f(L::A2b);
        c.edit(f);
        auto pdf = f.open();
        ASSERT_TRUE(pdf);
        const auto report = pdf_compliance::pdfa::validate(*pdf, L::A2b);
        // Searches by code instead of comparing the whole report, because an edit may break more
        // than one rule.
        const auto found = std::find_if(report.issues.begin(), report.issues.end(),
                                        [&](const ComplianceIssue& issue) { return issue.code == c.code; });
        // Must be fatal, as `found` is dereferenced below. On failure it prints all findings,
        // which shows what was reported instead.
        ASSERT_NE(found, report.issues.end()) << ::testing::PrintToString(rules_of(report));
        EXPECT_EQ(found->message, c.message);
        EXPECT_EQ(found->params, c.params);
    }
}

TEST(Run, DanglingMetadataWithInfoReportsTheCorruptPointer) {
    // The key stays but names no object, and the file has no packet of its
    // own to fall back on.
    PdfaFixture f(L::A1b);
    // Number 95 has to stay above the object numbers the fixture uses. If the fixture grew that
    // far, the reference would resolve and the test would no longer cover a dangling key.
    f.catalog.set("Metadata", "95 0 R");
    f.xmp = "no packet here";
    auto pdf = f.open();
    ASSERT_TRUE(pdf);
    const auto report = pdf_compliance::pdfa::validate(*pdf, L::A1b);
    // The first finding is the one a missing key gives at 1b. The second, under 6.7.3, is what
    // tells a broken pointer from an absent one.
    EXPECT_EQ(rules_of(report), (std::vector<std::string>{
                                    "6.7.2 No XMP metadata stream in catalog",
                                    "6.7.3 XMP Metadata stream pointer is corrupt (does not resolve to a stream)"}));
}

TEST(Run, IdentificationClaimAgainstTheLevel) {
    struct Case {
        // The first level is what the file claims in its metadata, the second is what the run is
        // asked to check.
        PdfALevel fixture, validated;
        // The complete expected report in run order. One wrong claim can fill several lines,
        // because more than one rule examines it and each has its own wording: the 2b file checked
        // at 3u gives four lines for its part and letter.
        std::vector<std::string> issues;
    };
    // Part 4 itself has no conformance letter, so the message for 4f checked at 4 ends in
    // "expected " with nothing after the blank, and that blank belongs to the text. In the reverse
    // case, 4 checked at 4e, the claimed value is what is empty.
    const Case cases[] = {
        // At 1a the fixture's missing structure tree is a finding too.
        {L::A1b,
         L::A1a,
         {"6.7.11 XMP pdfaid:conformance=B does not match expected A",
          "6.8.3.3 StructTreeRoot is required for PDF/A tagged conformance (§6.8.3.3)",
          "6.7.11 XMP pdfaid:conformance is 'B' but expected 'A' (PDF/A-1A)"}},
        // The part 2 fixture's profile is ICC version 4, which part 1 does not allow.
        {L::A2b,
         L::A1b,
         {"6.7.11 XMP pdfaid:part=2 does not match expected 1",
          "6.7.11 XMP pdfaid:part is '2' but document is being validated as PDF/A-1",
          "6.2.2 ICC profile version 4.x exceeds maximum v2 for PDF/A-1"}},
        {L::A2b,
         L::A3u,
         {"6.6.4 XMP pdfaid:part=2 does not match expected 3",
          "6.6.4 XMP pdfaid:conformance=B does not match "
          "expected U",
          "6.6.4 XMP pdfaid:part is '2' but document is being validated as PDF/A-3",
          "6.7.11 XMP pdfaid identification schema part value does not match PDF/A level"}},
        {L::A4f, L::A4, {"6.5.2 XMP pdfaid:conformance=F does not match expected "}},
        // The fixture embeds no file, which 4f requires.
        {L::A4f, L::A4f, {"6.9 PDF/A-4f requires at least one embedded file"}},
        {L::A4, L::A4e, {"6.5.2 XMP pdfaid:conformance= does not match expected E"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {}", c.fixture.name(), c.validated.name()));
        PdfaFixture f(c.fixture);
        auto pdf = f.open();
        ASSERT_TRUE(pdf);
        EXPECT_EQ(rules_of(pdf_compliance::pdfa::validate(*pdf, c.validated)), c.issues);
    }
    // The claim is compared exactly: a lower-case letter does not match.
    PdfaFixture f(L::A2b);
    f.xmp = PdfaFixture::default_xmp(L::A2b);
    // The 21 characters are the 20 of the opening tag and the letter B. The packet must contain
    // the element in just this form: if it is not found, replace() gets npos as its position and
    // throws.
    f.xmp.replace(f.xmp.find("<pdfaid:conformance>B"), 21, "<pdfaid:conformance>b");
    auto pdf = f.open();
    ASSERT_TRUE(pdf);
    EXPECT_EQ(rules_of(pdf_compliance::pdfa::validate(*pdf, L::A2b)),
              (std::vector<std::string>{"6.6.4 XMP pdfaid:conformance=b does not match expected B",
                                        "6.6.4 XMP pdfaid:conformance is 'b' but expected 'B' (PDF/A-2B)",
                                        "6.7.11 XMP pdfaid identification schema conformance value does not match "
                                        "PDF/A level"}));
    // A packet without pdfaid:part, and one whose filter the part-1 rule
    // refuses.
    PdfaFixture no_part(L::A1b);
    // Cuts the whole element, 13 characters of opening tag, 1 digit and 14 of closing tag, 28 in
    // all. The conformance element stays, yet the expected report below has findings about the
    // missing part only.
    no_part.xmp.erase(no_part.xmp.find("<pdfaid:part>1</pdfaid:part>"), 28);
    auto pdf2 = no_part.open();
    ASSERT_TRUE(pdf2);
    // The identification rule of the run, the XMP pass and the check
    // module's presence rule all report it.
    EXPECT_EQ(rules_of(pdf_compliance::pdfa::validate(*pdf2, L::A1b)),
              (std::vector<std::string>{"6.7.11 XMP metadata missing pdfaid:part",
                                        "6.7.11 XMP does not contain pdfaid:part (PDF/A Identification Schema is "
                                        "absent)",
                                        "6.7.11 XMP metadata missing PDF/A Identification Schema (pdfaid:part)"}));
    PdfaFixture filtered(L::A1b);
    filtered.metadata_dict.set("Filter", "/FlateDecode");
    // The data has to be compressed to agree with the /Filter entry set above. With plain text
    // under that entry the packet could not be decoded, and the report would no longer be about
    // the key alone.
    filtered.xmp = folivane_test::flate(filtered.xmp);
    auto pdf3 = filtered.open();
    ASSERT_TRUE(pdf3);
    // A single finding shows that the packet was still decoded and its claim of 1b accepted. The
    // key is what part 1 objects to, not the content.
    EXPECT_EQ(rules_of(pdf_compliance::pdfa::validate(*pdf3, L::A1b)),
              std::vector<std::string>{"6.7.2 XMP metadata stream dictionary contains /Filter key (not permitted)"});
    // The filter rule is part 1's alone.
    EXPECT_EQ(rules_of(pdf_compliance::pdfa::validate(*pdf3, L::A2b)),
              (std::vector<std::string>{"6.6.4 XMP pdfaid:part=1 does not match expected 2",
                                        "6.6.4 XMP pdfaid:part is '1' but document is being validated as PDF/A-2",
                                        "6.7.11 XMP pdfaid identification schema part value does not match PDF/A "
                                        "level"}));
}

TEST(Run, GateDecidesOnTheGatingFindingsAlone) {
    PdfaFixture f(L::A2b);
    auto pdf = f.open();
    ASSERT_TRUE(pdf);
    struct Case {
        std::string_view name;
        // Given in the form the rules report it, with the clause first, then the message, and the
        // severity last.
        ComplianceIssue issue;
        bool fatal;
    };
    const Case cases[] = {
        {"missing metadata", {"6.6.2.1", "No XMP metadata stream in catalog", std::nullopt, Severity::Error}, true},
        {"encrypted",
         {"6.1.1", "Document is encrypted; PDF/A forbids encryption", std::nullopt, Severity::Error},
         true},
        // A bad header does not stop the run: the reader opened the file, and
        // the later rules have more to say.
        {"no header", {"6.1.2", "File does not start with %PDF- header", std::nullopt, Severity::Error}, false},
        {"header version",
         {"6.1.2", "File header version '1.A' does not match %PDF-M.N pattern", std::nullopt, Severity::Error},
         false},
        // Document text quoted in a message never stops the run.
        {"quoted Info title",
         {"6.6.2.3.1", "Info /Title 'Encrypted records' does not match XMP dc:title 'Records'", std::nullopt,
          Severity::Error},
         false},
        {"quoted namespace", {"6.6.2.3.1", "No XMP metadata namespace 'x'", std::nullopt, Severity::Error}, false},
        {"warning with the message",
         {"6.1.1", "Document is encrypted; PDF/A forbids encryption", std::nullopt, Severity::Warning},
         false},
        {"metadata message under another part's tag",
         {"6.7.2", "No XMP metadata stream in catalog", std::nullopt, Severity::Error},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Run for each case, since findings accumulate in `issues` and a fatal one would
        // decide the cases after it.
        pdf_compliance::pdfa::Run run(*pdf, L::A2b);
        run.issues.push_back(c.issue);
        EXPECT_EQ(pdf_compliance::pdfa::fatal_gate(run), c.fatal);
    }
}

TEST(Run, BadHeaderRunsOnPastTheGate) {
    PdfaFixture f(L::A1b);
    std::string bytes = f.build();
    // Overwrites the first 8 bytes with 8 others. Keeping the length matters because the
    // cross-reference table locates objects by byte offset.
    bytes.replace(0, 8, "%PDF-1.A");
    // Opened from the edited bytes directly, since f.open() would not see a change made after the
    // build.
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(bytes));
    ASSERT_TRUE(pdf);
    const auto traced = validate_traced(*pdf, L::A1b);
    // Checks the gate's decision alone and leaves the findings open, because this test is about
    // the run going on.
    EXPECT_NE(traced.trace.find("pdfa step 20 gate: pass"), std::string::npos) << traced.trace;
}

// Takes a 2b file without metadata and checks it at 1a, so the comparison covers a run that the
// gate cuts short.
TEST(Run, SameDocumentSameReport) {
    PdfaFixture f(L::A2b);
    f.catalog.erase("Metadata");
    auto pdf = f.open();
    ASSERT_TRUE(pdf);
    const auto first = pdf_compliance::pdfa::validate(*pdf, L::A1a);
    // The repeats use the same opened document, so anything a run left behind in it would show as
    // a changed report.
    for (int i = 0; i < 3; ++i) {
        const auto again = pdf_compliance::pdfa::validate(*pdf, L::A1a);
        // Compares the findings themselves, not the text from rules_of(), and so includes their
        // order.
        EXPECT_EQ(again.issues, first.issues);
        EXPECT_EQ(again.compliant, first.compliant);
    }
}

TEST(ObjectCache, HoldsEveryObjectInFileOrderForAnyNumberOfEntries) {
    // More than 20,000 entries: every object is cached all the same.
    folivane_test::PdfBuilder b;
    const auto pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + folivane_test::PdfBuilder::ref(pages) + " >>");
    // The two objects added before the loop take the first places in the cache. Numbered entry i
    // therefore stands at index i + 2, and the total is 20,050 + 2 = 20,052.
    for (int i = 0; i < 20'050; ++i) b.add(fmt::format("<< /N {} >>", i));
    b.trailer("/Root " + folivane_test::PdfBuilder::ref(catalog));
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(b.build()));
    ASSERT_TRUE(pdf);
    const auto cache = pdf_compliance::check::ObjectCache::build(*pdf);
    EXPECT_TRUE(cache.complete());
    EXPECT_EQ(cache.entries(), pdf->xref().len());
    // Fatal because the next checks index into the cache. entries() is compared with the
    // cross-reference length and size() with the objects added, as the two are separate counts.
    ASSERT_EQ(cache.size(), 20'052u);
    // Index 2 is the first numbered object and the last one holds 20,049, so both ends of the file
    // order are pinned.
    EXPECT_EQ(cache.objects()[2].as_dict()->get<std::int32_t>("N"), 0);
    EXPECT_EQ(cache.objects().back().as_dict()->get<std::int32_t>("N"), 20'049);
    // The objects' bytes stand in the file buffer and count nothing; what
    // is counted is the parsed records, well under a kilobyte each.
    EXPECT_LT(cache.counted_bytes(), cache.size() * 1024);
}

// Learns the cost of the first object from a full cache, then allows just one byte more. Using the
// measured cost keeps the test valid when the size of a parsed record changes.
TEST(ObjectCache, MemoryBoundStopsTheFillingWithAWarning) {
    PdfaFixture f(L::A1b);
    auto pdf = f.open();
    ASSERT_TRUE(pdf);
    const auto full = pdf_compliance::check::ObjectCache::build(*pdf);
    ASSERT_TRUE(full.complete());
    // The file's own bytes are passed along so that data standing in that buffer can be told from
    // memory held in addition.
    const auto first = pdf_compliance::check::ObjectCache::footprint(full.objects()[0], pdf->data().bytes());
    // The first object fits and leaves 1 byte, which is too little for the second, so filling
    // stops at a size of 1.
    const auto bounded = pdf_compliance::check::ObjectCache::build(*pdf, first + 1);
    EXPECT_FALSE(bounded.complete());
    EXPECT_EQ(bounded.size(), 1u);
    // The run says which rules did not see every object; a warning alone
    // leaves the report compliant. Part 1 numbers the clause 6.1.12.
    const auto [report, trace] = validate_traced(*pdf, L::A1b, first + 1);
    // The bounded run must add the warning and nothing else. The fixture is compliant at 1b, so a
    // second finding would come from the shortened cache.
    ASSERT_EQ(report.issues.size(), 1u);
    EXPECT_EQ(report.issues[0].rule, "6.1.12");
    EXPECT_EQ(report.issues[0].severity, Severity::Warning);
    EXPECT_EQ(report.issues[0].message,
              fmt::format("Not checked: object-level rules saw only the first 1 of {} objects (memory bound); "
                          "filters, empty keys, external files, names, limits and font file types of the others "
                          "were not examined",
                          pdf->xref().len()));
    EXPECT_TRUE(report.compliant);
    EXPECT_NE(trace.find("stopped by the memory bound"), std::string::npos);
    // The file claims 1b, so at 2b claim mismatches are reported too. Only the first finding is
    // checked: the warning comes ahead of them because the cache is filled before the rules run.
    const auto at2b = pdf_compliance::pdfa::run_validation(*pdf, L::A2b, first + 1);
    ASSERT_FALSE(at2b.issues.empty());
    EXPECT_EQ(at2b.issues[0].rule, "6.1.13");
}

// Covers the encrypted route with a real file, where the gate test uses a finding made by hand.
// Without qpdf the test is skipped and not failed.
TEST(Run, EncryptedCopyTakesTheShortPath) {
    if (!folivane_test::have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    folivane_test::TempDir dir("pdfa-encrypt");
    PdfaFixture f(L::A1b);
    folivane_test::write_file(dir.file("plain.pdf"), f.build());
    // With an end-of-line before every "endstream", which qpdf otherwise
    // leaves out after data that does not end in one (a stream finding of
    // its own).
    const auto r =
        folivane_test::run_tool(fmt::format("qpdf --newline-before-endstream --encrypt '' owner 256 -- '{}' '{}'",
                                            dir.file("plain.pdf").string(), dir.file("enc.pdf").string()),
                                folivane_test::Stderr::Merge);
    // qpdf exits with 3 when it has warnings, so 0 asks for a rewrite without any. The merged
    // error output is printed to explain a failure.
    ASSERT_EQ(r.status, 0) << r.output;
    auto pdf =
        pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(folivane_test::read_file(dir.file("enc.pdf"))));
    ASSERT_TRUE(pdf);
    // Two findings are expected, in step order: the identification rules at step 2 see the filter
    // before the encryption rule at step 5 reports. Nothing from the steps behind the gate may
    // follow.
    const auto [report, trace] = validate_traced(*pdf, L::A1b);
    // qpdf compresses the metadata stream as it rewrites the file, which
    // part 1 forbids as well.
    EXPECT_EQ(rules_of(report),
              (std::vector<std::string>{"6.7.2 XMP metadata stream dictionary contains /Filter key (not permitted)",
                                        "6.1.1 Document is encrypted; PDF/A forbids encryption"}));
    EXPECT_FALSE(report.compliant);
    EXPECT_NE(trace.find("pdfa step 20 gate: fatal"), std::string::npos) << trace;
}

// The timed run lists the steps the level takes, in run order, then the
// end, and gives the same report as the plain run.
TEST(Run, TimedRunListsTheStepsTaken) {
    PdfaFixture f(L::A2b);
    const auto pdf = f.open();
    ASSERT_TRUE(pdf);
    std::vector<pdf_compliance::pdfa::StepTime> times;
    const auto timed = pdf_compliance::pdfa::validate_timed(*pdf, L::A2b, times);
    std::vector<int> expected;
    // The expected list comes from the registered steps and not from run_table(). By that table,
    // 12 of the 88 steps do not apply at 2b, which leaves 76 and, with the end, 77 entries. The
    // gate is no registered step and so must not appear among the times.
    for (const auto& step : pdf_compliance::pdfa::run_steps()) {
        if (step.levels.contains(L::A2b)) expected.push_back(step.number);
    }
    expected.push_back(pdf_compliance::pdfa::END_STEP);
    std::vector<int> got;
    for (const auto& t : times) {
        got.push_back(t.step);
        // Zero is accepted, because a step can finish faster than the clock can tell.
        EXPECT_GE(t.milliseconds, 0.0);
    }
    EXPECT_EQ(got, expected);
    // The plain run is repeated for the comparison. Verdict and number of findings are compared
    // here, not the texts.
    EXPECT_EQ(timed.compliant, pdf_compliance::pdfa::validate(*pdf, L::A2b).compliant);
    EXPECT_EQ(timed.issues.size(), pdf_compliance::pdfa::validate(*pdf, L::A2b).issues.size());
}

}  // namespace

}  // namespace run_test
