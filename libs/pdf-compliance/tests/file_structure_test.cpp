// The header, cross-reference, trailer, encryption, linearization and
// catalog version rules, and the run's own identification and raw-byte
// rules: tables over byte strings for the raw rules, PdfaFixture documents
// for those that read objects, and whole runs where the order matters.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "check/raw_rules.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "folivane_test/peer_tools.hpp"
#include "pdf_compliance/check/file_structure.hpp"
#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdfa/identification_rules.hpp"
#include "pdfa/run.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace file_structure_test {

namespace {

using pdf_compliance::ComplianceIssue;
using pdf_compliance::PdfALevel;
using pdf_compliance::Severity;
using pdfa_test::PdfaFixture;
using L = PdfALevel;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::lines_of;

// Calls one raw-byte rule with an empty list and returns what it added as "rule message" lines.
// Rules that take more arguments are wrapped in a lambda that binds them.
Lines run_on(std::string_view bytes, const std::function<void(std::string_view, Issues&)>& rule) {
    Issues issues;
    rule(bytes, issues);
    return lines_of(issues);
}

// The report of a whole run, as "rule message" lines.
Lines report_of(const std::string& bytes, PdfALevel level) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(bytes));
    if (!pdf) {
        // Fatal gtest assertions cannot be used in a function that returns a value, so the failure
        // is recorded here by hand. Without it the empty list returned next would pass for a clean
        // report wherever a row expects no lines.
        ADD_FAILURE() << "the document does not open";
        return {};
    }
    return lines_of(pdf_compliance::pdfa::validate(*pdf, level).issues);
}

// Turns the result of Pdf::open into an optional, so that a test can check it with ASSERT_TRUE and
// then use the document it now owns.
std::optional<pdf_syntax::pdf::Pdf> open_bytes(const std::string& bytes) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(bytes));
    if (!pdf) return std::nullopt;
    return std::move(*pdf);
}

// The byte-string forms of the overloaded rules.
void (*const XREF_FORMAT)(std::string_view, Issues&) = pdf_compliance::check::check_xref_format;
// The pointer's type selects the overload. The bare function name could not be given to run_on,
// because std::function cannot choose among overloads.
void (*const TRAILER_IDS)(std::string_view, Issues&) = pdf_compliance::check::check_trailer_identifiers;

// A percent sign and four bytes of 128 or more, the least that passes: the rows below with three
// such bytes get NO_COMMENT. The constant brings its own line feed, so text added after it starts
// on a new line.
const std::string BINARY = "%\xE2\xE3\xCF\xD3\n";
const std::string NO_HEADER = "6.1.2 File does not start with %PDF- header";
const std::string NO_COMMENT = "6.1.2 Missing binary comment (% followed by 4+ bytes >= 128) in first 512 bytes";

// A missing header hides the other header findings: "%PDF" has no binary comment either, yet
// yields NO_HEADER alone. "%PDF-" is enough to count as a header, so there the missing comment is
// what gets reported.
TEST(FileHeader, FormVersionAndBinaryComment) {
    struct Case {
        std::string bytes;
        std::uint8_t part;
        Lines expected;
    };
    const Case cases[] = {
        {"%PDF", 1, {NO_HEADER}},
        {"%PDG-1.4\n" + BINARY, 2, {NO_HEADER}},
        {"%PDF-", 1, {NO_COMMENT}},
        // Eight bytes: no version test, and no line after the header.
        {"%PDF-1.4", 2, {NO_COMMENT}},
        {"%PDF-1.4\n" + BINARY, 1, {}},
        {"%PDF-1.45\n" + BINARY, 1, {"6.1.2 File header version '1.45' does not match %PDF-M.N pattern"}},
        {"%PDF-10.1\n" + BINARY, 1, {"6.1.2 File header version '10.1' does not match %PDF-M.N pattern"}},
        // The version quoted is the header line's own text; bytes there
        // that are not UTF-8 are shown as "?".
        {"%PDF-1.45\xE2\xE3\xCF\n" + BINARY, 1, {"6.1.2 File header version '?' does not match %PDF-M.N pattern"}},
        // CR, LF or CR LF end the header line; the comment must start the
        // line right after it, and more high bytes may follow.
        {"%PDF-1.4\r" + BINARY, 1, {}},
        {"%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\xD4\xD5\r\n", 1, {}},
        {"%PDF-1.4\n\n" + BINARY, 1, {NO_COMMENT}},
        {"%PDF-1.4\n\r" + BINARY, 1, {NO_COMMENT}},
        {"%PDF-1.4\n%comment\n" + BINARY, 1, {NO_COMMENT}},
        {"%PDF-1.4\n1 0 obj\n" + BINARY, 1, {NO_COMMENT}},
        {"%PDF-1.4\n%\xE2\xE3\xCF\n", 1, {NO_COMMENT}},
        {"%PDF-1.4\n%\xE2\xE3\xCF", 1, {NO_COMMENT}},
    };
    for (const Case& c : cases) {
        // The {:?} format prints line ends and bytes that are not UTF-8 as escapes, so a failing
        // row can be identified from the trace.
        SCOPED_TRACE(fmt::format("part {} {:?}", c.part, c.bytes));
        EXPECT_EQ(run_on(c.bytes, [&](std::string_view b,
                                      Issues& i) { pdf_compliance::check::check_file_header(b, c.part, i); }),
                  c.expected);
    }
}

// The versions each part allows: any at part 1, 1.0 to 1.7 at parts 2 and
// 3, 2.n at part 4; the pattern at every part.
TEST(FileHeader, VersionsByPart) {
    const std::string part23 = "6.1.2 PDF/A-2 and PDF/A-3 require a %PDF-1.0 to %PDF-1.7 header, found '{}'";
    const std::string part4 = "6.1.2 PDF/A-4 requires %PDF-2.n header, found '{}'";
    const std::string pattern = "6.1.2 File header version '{}' does not match %PDF-M.N pattern";
    // A row points at the message templates above instead of copying them, and the loop fills in
    // the version. The templates must therefore stay alive as long as the table does.
    struct Case {
        std::string_view version;
        std::uint8_t part;
        std::vector<const std::string*> expected;
    };
    // The pattern and the range are separate tests, and a version can fail both. "1.A" at part 3
    // is no M.N version and lies outside 1.0 to 1.7, so it gets two lines, pattern first. "1.70"
    // at part 2 and "2.01" at part 4 break the pattern alone.
    const Case cases[] = {
        {"1.0", 1, {}},
        {"1.7", 1, {}},
        {"2.0", 1, {}},
        {"1.0", 2, {}},
        {"1.7", 2, {}},
        {"1.6", 3, {}},
        {"1.9", 2, {&part23}},
        {"1.8", 3, {&part23}},
        {"2.0", 2, {&part23}},
        {"1.70", 2, {&pattern}},
        {"1.A", 3, {&pattern, &part23}},
        {"2.0", 4, {}},
        {"2.9", 4, {}},
        {"1.7", 4, {&part4}},
        {"3.0", 4, {&part4}},
        {"2.01", 4, {&pattern}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("%PDF-{} at part {}", c.version, c.part));
        Lines expected;
        // fmt checks format strings at compile time. These are picked at run time, so they have to
        // be passed through fmt::runtime.
        for (const std::string* e : c.expected) expected.push_back(fmt::format(fmt::runtime(*e), c.version));
        const std::string bytes = fmt::format("%PDF-{}\n{}", c.version, BINARY);
        EXPECT_EQ(run_on(bytes, [&](std::string_view b,
                                    Issues& i) { pdf_compliance::check::check_file_header(b, c.part, i); }),
                  expected);
    }
}

// The header line takes 9 bytes and the binary comment 6, so object 1 begins at byte 15, the
// offset given for it in the tables below. Changing either line makes that offset wrong.
const std::string SECTION_HEAD = "%PDF-1.4\n" + BINARY + "1 0 obj\n<< >>\nendobj\n";

TEST(XrefFormat, EntryLayout) {
    // The two entries are 20 bytes long: ten offset digits, a space, five generation digits, a
    // space, the type letter and a two-byte line end. Each row of the table changes one detail of
    // this text.
    const std::string good =
        SECTION_HEAD +
        "xref\n0 2\n0000000000 65535 f\r\n0000000015 00000 n\r\ntrailer\n<< /Size 2 >>\nstartxref\n"
        "30\n%%EOF\n";
    struct Case {
        std::string name, bytes;
        Lines expected;
    };
    // Edits the first match in a copy of the good file. `from` must occur there:
    // std::string::replace throws out_of_range when find has returned npos. "xref\n" hits the
    // section keyword, which comes before the one inside "startxref".
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string out = good;
        out.replace(out.find(from), from.size(), to);
        return out;
    };
    // In the row with four generation digits a blank after the type keeps the line at its old
    // length, so the columns are what is wrong and not the size. A space after the keyword gives
    // nothing here because the syntax rule, tested further down, reports it.
    const Case cases[] = {
        {"good", good, {}},
        {"four generation digits",
         replaced("0000000015 00000 n", "0000000015 0000 n "),
         {"6.1.3 Xref entry spacing invalid"}},
        {"letter in the generation",
         replaced("0000000015 00000 n", "0000000015 000A0 n"),
         {"6.1.3 Xref generation must be 5 digits"}},
        {"upper-case type", replaced("00000 n", "00000 N"), {"6.1.3 Xref entry type must be 'f' or 'n'"}},
        // Single end-of-line bytes after an entry pass.
        {"LF only", replaced("00000 n\r\n", "00000 n \n"), {}},
        {"nine offset digits", replaced("0000000015 00000 n\r\n", "000000015 00000 n\r\n"), {}},
        // A second subsection is read like the first.
        {"second subsection",
         replaced("trailer", "5 1\n0000000020 00000 x\r\ntrailer"),
         {"6.1.3 Xref entry type must be 'f' or 'n'"}},
        // The section ends at the first line that is neither a subsection
        // header nor an entry.
        {"stray line ends the section", replaced("0000000015 00000 n\r\n", "% note\r\n0000000015 0000 n \r\n"), {}},
        {"keyword followed by a space", replaced("xref\n", "xref "), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_on(c.bytes, XREF_FORMAT), c.expected);
    }
}

TEST(XrefFormat, LaterUpdatesAreNotReadAsEntries) {
    // The "xref" of "startxref" and the content line of a later update that
    // begins with ten digits and a space: no section there.
    const std::string bytes = SECTION_HEAD +
                              "xref\n0 2\n0000000000 65535 f\r\n0000000015 00000 n\r\ntrailer\n<< /Size 2 >>\n"
                              "startxref\n30\n%%EOF\n2 0 obj\n<< /Length 20 >>\nstream\n1234567890 0 0 1 cm\n"
                              "endstream\nendobj\nxref\n2 1\n0000000091 00000 n\r\ntrailer\n<< /Size 3 /Prev 30 >>\n"
                              "startxref\n160\n%%EOF\n";
    // The content line "1234567890 0 0 1 cm" does not have an entry's layout, so reading it as an
    // entry would add a line. The update's real section holds one correct entry and must stay
    // silent too.
    EXPECT_EQ(run_on(bytes, XREF_FORMAT), Lines{});
}

TEST(XrefSyntax, KeywordsSubsectionHeadersAndStreams) {
    const std::string body = SECTION_HEAD;
    // The edits below rely on fixed positions in this text: the keyword and its line feed fill
    // bytes 0 to 4, the subsection header bytes 5 to 7, and the first entry starts at byte 9.
    const std::string section = "xref\n0 2\n0000000000 65535 f\r\n0000000015 00000 n\r\ntrailer\n<< >>\n";
    const std::string tail = "startxref\n30\n%%EOF\n";
    const std::string keyword = "6.1.4 Keyword 'xref' not followed by proper EOL marker";
    const std::string double_space = "6.1.4 xref subsection header contains double space (must be 'firstObj SP count')";
    const std::string streams = "6.1.4 Cross-reference streams (/Type /XRef) shall not be used in PDF/A-1";
    struct Case {
        std::string name, bytes;
        std::uint8_t part;
        Lines expected;
    };
    std::string spaced = section;
    // Five bytes replace five, so the line feed after the keyword becomes a space and the rest of
    // the section does not move.
    spaced.replace(0, 5, "xref ");
    std::string doubled = section;
    // Bytes 5 to 7, "0 2", become "0  2" with two spaces. The section grows by one byte, which
    // does no harm because this text is read as raw bytes and never opened as a document.
    doubled.replace(5, 3, "0  2");
    // The two objects write the type with and without a space before /XRef. Part 1 reports
    // cross-reference streams once per file, however many there are.
    const std::string streams_twice = "3 0 obj\n<< /Type /XRef >>\nendobj\n4 0 obj\n<< /Type/XRef >>\nendobj\n";
    const Case cases[] = {
        {"good", body + section + tail, 1, {}},
        {"CR LF after the keyword", body + "xref\r\n0 2\r\n" + section.substr(9) + tail, 1, {}},
        {"space after the keyword", body + spaced + tail, 2, {keyword}},
        {"double space", body + doubled + tail, 2, {double_space}},
        {"startxref followed by a space", body + section + "startxref 30\n%%EOF\n", 2, {}},
        {"later keyword followed by a space", body + section + tail + spaced + tail, 2, {keyword}},
        {"double space first, later keyword not reported", body + doubled + tail + spaced + tail, 2, {double_space}},
        {"streams at part 1, once", body + streams_twice + section + tail, 1, {streams}},
        {"streams at part 2", body + streams_twice + section + tail, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_on(c.bytes,
                         [&](std::string_view b, Issues& i) {
                             // Both rules write to one list, in this order. A bad first keyword
                             // gives one line, not one from each rule. Where the first section has
                             // a double space, the bad keyword in the later section is left out,
                             // although the same later section is reported when the first one is
                             // good.
                             pdf_compliance::check::check_xref_syntax(b, c.part, i);
                             pdf_compliance::check::check_every_xref_keyword(b, i);
                         }),
                  c.expected);
    }
}

const std::string ID_MISSING = "6.1.3 Trailer dictionary missing required /ID key";
// The message contains an em dash, written as an escape, and must match the rule's text exactly.
const std::string ID_EMPTY = "6.1.3 Trailer /ID contains empty identifiers \u2014 both ID values must be non-empty";
const std::string ID_LINEARIZED = "6.1.3 Linearized PDF has different /ID values across trailers";

// Builds a file with one cross-reference section per trailer body, in the order given, so the last
// body is the latest revision. With `linearized` set, a /Linearized dictionary comes first as
// object 1. The offsets are fixed fillers: these strings go to the raw-byte rule and are not
// opened as documents.
std::string with_trailers(std::initializer_list<std::string_view> trailers, bool linearized = false) {
    std::string out = "%PDF-1.4\n" + BINARY;
    if (linearized) out += "1 0 obj\n<< /Linearized 1 /L 900 >>\nendobj\n";
    for (const std::string_view t : trailers) {
        out += fmt::format("xref\n0 1\n0000000000 65535 f\r\ntrailer\n<< {} >>\nstartxref\n9\n%%EOF\n", t);
    }
    return out;
}

// The trailer that must have /ID depends on the kind of file. In a plain file it is the last
// trailer with a /Root, so an update without /Root is passed over. In a linearized file it is the
// first one, and an /ID in the later trailer does not make up for its absence.
TEST(TrailerIdentifiers, WhichTrailerMustCarryItAndHow) {
    struct Case {
        std::string name, bytes;
        Lines expected;
    };
    // Identifiers are compared across trailers in linearized files, by first element and ignoring
    // case: <ab12> equals <AB12>, and the differing second elements <ab12> and <CD> do not matter.
    // With <AB13> and <AB14> two trailers differ from the first, yet a single line is expected.
    const Case cases[] = {
        {"no /ID", with_trailers({"/Size 3 /Root 1 0 R"}), {ID_MISSING}},
        {"an update's trailer without /Root",
         with_trailers({"/Size 3 /Root 1 0 R /ID [<AB> <AB>]", "/Size 4 /Prev 9"}),
         {}},
        {"good", with_trailers({"/Size 3 /Root 1 0 R /ID [<AB> <AB>]"}), {}},
        {"empty first identifier after one space", with_trailers({"/Size 3 /Root 1 0 R /ID [<> <AB>]"}), {ID_EMPTY}},
        {"empty first identifier on the next line",
         with_trailers({"/Size 3 /Root 1 0 R /ID \r\n[ <> <AB>]"}),
         {ID_EMPTY}},
        // Only after "/ID " with a space, and only the first identifier.
        {"no space after /ID", with_trailers({"/Size 3 /Root 1 0 R /ID[<><AB>]"}), {}},
        {"empty second identifier", with_trailers({"/Size 3 /Root 1 0 R /ID [<AB> <>]"}), {}},
        // The latest revision's trailer is the one that counts.
        {"earlier revision without /ID",
         with_trailers({"/Size 3 /Root 1 0 R", "/Size 3 /Root 1 0 R /Prev 9 /ID [<AB> <AB>]"}),
         {}},
        {"latest revision without /ID",
         with_trailers({"/Size 3 /Root 1 0 R /ID [<AB> <AB>]", "/Size 3 /Root 1 0 R /Prev 9"}),
         {ID_MISSING}},
        // A linearized file's first-page trailer carries it; the main
        // trailer at the end may leave it out.
        {"linearized, main trailer without /ID",
         with_trailers({"/Size 3 /Root 1 0 R /ID [<AB> <AB>] /Prev 99", "/Size 3 /Root 1 0 R"}, true),
         {}},
        {"linearized, first-page trailer without /ID",
         with_trailers({"/Size 3 /Root 1 0 R /Prev 99", "/Size 3 /Root 1 0 R /ID [<AB> <AB>]"}, true),
         {ID_MISSING}},
        {"linearized, identifiers differing in case",
         with_trailers({"/Root 1 0 R /ID [<ab12> <ab12>]", "/Size 3 /ID [<AB12> <CD>]"}, true),
         {}},
        {"linearized, identifiers differing",
         with_trailers({"/Root 1 0 R /ID [<ab12> <ab12>]", "/Size 3 /ID [<AB13> <CD>]", "/Size 3 /ID [<AB14> <CD>]"},
                       true),
         {ID_LINEARIZED}},
        // The same two trailers without a linearization dictionary.
        {"not linearized, identifiers differing",
         with_trailers({"/Root 1 0 R /ID [<ab12> <ab12>]", "/Size 3 /Root 1 0 R /ID [<AB13> <CD>]"}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_on(c.bytes, TRAILER_IDS), c.expected);
    }
}

TEST(TrailerIdentifiers, CrossReferenceStreamsOnly) {
    const std::string head = "%PDF-1.5\n" + BINARY + "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    // The line end between /Type and /XRef is deliberate: the rule has to recognise a
    // cross-reference stream whichever white space separates the two names.
    const std::string with_id = head +
                                "9 0 obj\n<< /Type\r\n/XRef /Size 10 /ID [<AB> <AB>] /Length 0 >>\nstream\n\n"
                                "endstream\nendobj\nstartxref\n40\n%%EOF\n";
    const std::string without = head +
                                "9 0 obj\n<< /Type /XRef /Size 10 /Length 0 >>\nstream\n\nendstream\nendobj\n"
                                "startxref\n40\n%%EOF\n";
    EXPECT_EQ(run_on(with_id, TRAILER_IDS), Lines{});
    EXPECT_EQ(run_on(without, TRAILER_IDS), Lines{ID_MISSING});
    // With neither a trailer nor a cross-reference stream there is nowhere an /ID could stand, and
    // this counts as a missing one.
    EXPECT_EQ(run_on(head, TRAILER_IDS), Lines{ID_MISSING});
}

// Runs the trailer rule on a fixture under a part chosen by the caller, which need not match the
// fixture's level. The test below uses this to check a part 4 document as part 3.
Lines trailer_rules(const PdfaFixture& f, std::uint8_t part) {
    return pdfa_test::rule_lines(f, [&](const auto& pdf, Issues& issues) {
        pdf_compliance::check::check_trailer_requirements(pdf, part, issues);
    });
}

TEST(TrailerRequirements, InfoDictionaryInPartFour) {
    const std::string piece_info =
        "6.1.3 Info key present in trailer without PieceInfo in catalog (forbidden in PDF/A-4)";
    // The control case: an unchanged A4 fixture gives no line, so the findings below come from the
    // entries each fixture adds.
    PdfaFixture plain(L::A4);
    EXPECT_EQ(trailer_rules(plain, 4), Lines{});
    // Even /ModDate, the one key the messages allow, leads to a finding while the catalog has no
    // /PieceInfo. The presence of the dictionary is the trigger here, not its contents.
    PdfaFixture info(L::A4);
    info.info.set("ModDate", "(D:20240315101500+01'00')");
    EXPECT_EQ(trailer_rules(info, 4), Lines{piece_info});
    // Parts 1 to 3 have no such rule.
    EXPECT_EQ(trailer_rules(info, 3), Lines{});
    PdfaFixture pieces(L::A4);
    // With /PieceInfo in the catalog the Info dictionary may exist, and its keys are examined one
    // by one. /Title and /CreationDate each get a line, while /ModDate and /Trapped add none.
    pieces.catalog.set("PieceInfo", "<< /Folivane << /LastModified (D:20240315101500+01'00') >> >>");
    pieces.info.set("Title", "(A title)");
    pieces.info.set("CreationDate", "(D:20240315101500+01'00')");
    pieces.info.set("ModDate", "(D:20240315101500+01'00')");
    pieces.info.set("Trapped", "/False");
    EXPECT_EQ(trailer_rules(pieces, 4),
              (Lines{"6.1.3 Info dictionary contains /Title which is forbidden in PDF/A-4 (only ModDate allowed)",
                     "6.1.3 Info dictionary contains /CreationDate which is forbidden in PDF/A-4 (only ModDate "
                     "allowed)"}));
}

TEST(CatalogVersion, PartFourNamesTwoDotN) {
    struct Case {
        std::string_view version;
        Lines expected;
    };
    // The digit after "2." must stand alone, so /2.9 passes and /2.10 does not. In a PDF name #E9
    // stands for the byte E9, which is not valid UTF-8 by itself and is shown as "?". The value
    // (1.7) is a string and not a name, and the rule leaves it alone.
    const Case cases[] = {
        {"", {}},
        {"/2.0", {}},
        {"/2.9", {}},
        {"/1.7", {"6.1.12 Catalog Version key '1.7' does not match required pattern '2.n'"}},
        {"/2.10", {"6.1.12 Catalog Version key '2.10' does not match required pattern '2.n'"}},
        {"/#E9", {"6.1.12 Catalog Version key '?' does not match required pattern '2.n'"}},
        {"(1.7)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        PdfaFixture f(L::A4);
        // The empty row leaves the key out altogether, which is allowed.
        if (!c.version.empty()) f.catalog.set("Version", std::string(c.version));
        auto pdf = f.open();
        ASSERT_TRUE(pdf);
        Issues issues;
        pdf_compliance::check::check_catalog_version_pdfa4(*pdf, issues);
        EXPECT_EQ(lines_of(issues), c.expected);
    }
}

TEST(Linearization, DictionaryNeedsItsLength) {
    struct Case {
        std::string_view first;
        bool warned;
    };
    // The length has to be a direct number: /L 90 0 R counts as missing. A /Linearized value that
    // is itself a reference does not mark the dictionary as a linearization dictionary, so its
    // missing /L goes unreported, as it does for the catalog and for the array.
    const Case cases[] = {
        {"<< /Linearized 1 /L 1200 /O 3 >>", false},
        {"<< /Linearized 1 /O 3 >>", true},
        {"<< /Linearized 1 /L 90 0 R >>", true},
        {"<< /Linearized 90 0 R >>", false},
        {"<< /Type /Catalog >>", false},
        {"[1 2 3]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        folivane_test::PdfBuilder b;
        // The row's object is added before the page tree and the catalog, because the rule is
        // about the first object of the file. That is why the document is put together with
        // PdfBuilder and not with the fixture.
        b.add(std::string(c.first));
        const auto pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
        const auto catalog = b.add("<< /Type /Catalog /Pages " + folivane_test::PdfBuilder::ref(pages) + " >>");
        b.trailer("/Root " + folivane_test::PdfBuilder::ref(catalog));
        auto pdf = open_bytes(b.build());
        ASSERT_TRUE(pdf);
        Issues issues;
        pdf_compliance::check::check_linearization(*pdf, issues);
        // The count is asserted, not just expected, because issues[0] is read next and would be
        // out of range on an empty list.
        ASSERT_EQ(issues.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_EQ(issues[0].rule, "6.1.5");
            EXPECT_EQ(issues[0].message, "Linearization dict missing /L");
            // A missing /L is a warning, so the severity is checked along with the text; the line
            // helpers used elsewhere show just rule and message.
            EXPECT_EQ(issues[0].severity, Severity::Warning);
        }
    }
}

TEST(Encryption, TrailerOrCachedCrossReferenceStream) {
    // The encrypted files are made by qpdf while the test runs. Without the tool the test is
    // skipped and not failed.
    if (!folivane_test::have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    folivane_test::TempDir dir("pdfa-encrypt-forms");
    PdfaFixture f(L::A2b);
    folivane_test::write_file(dir.file("plain.pdf"), f.build());
    // Encrypts the same plain file each time, with `extra` placed before --encrypt, so the two
    // results differ in how qpdf stores objects and cross-references. The tool's error output is
    // merged into r.output to make a failure readable.
    const auto encrypt = [&](std::string_view extra, std::string_view name) {
        const auto r = folivane_test::run_tool(fmt::format("qpdf {} --encrypt '' owner 256 -- '{}' '{}'", extra,
                                                           dir.file("plain.pdf").string(), dir.file(name).string()),
                                               folivane_test::Stderr::Merge);
        EXPECT_EQ(r.status, 0) << r.output;
        return open_bytes(folivane_test::read_file(dir.file(name)));
    };
    // A cache built from no document holds no objects. Whatever is_encrypted_cached finds with it
    // must come from the trailer.
    const pdf_compliance::check::ObjectCache empty;
    // A classic trailer naming /Encrypt.
    auto classic = encrypt("", "classic.pdf");
    ASSERT_TRUE(classic);
    EXPECT_TRUE(pdf_compliance::check::is_encrypted_cached(*classic, empty));
    // No trailer keyword: /Encrypt stands in the cross-reference stream,
    // which only the cache holds.
    auto streams = encrypt("--object-streams=generate", "streams.pdf");
    ASSERT_TRUE(streams);
    // False here means that the trailer shows no /Encrypt, not that the file is unencrypted. A
    // caller needs a filled cache to get the right answer for files with cross-reference streams,
    // as the next check shows.
    EXPECT_FALSE(pdf_compliance::check::is_encrypted_cached(*streams, empty));
    EXPECT_TRUE(
        pdf_compliance::check::is_encrypted_cached(*streams, pdf_compliance::check::ObjectCache::build(*streams)));
    auto plain = f.open();
    ASSERT_TRUE(plain);
    // The counterpart without encryption: a full cache must not lead to a false positive.
    EXPECT_FALSE(pdf_compliance::check::is_encrypted_cached(*plain, pdf_compliance::check::ObjectCache::build(*plain)));
}

// The run's own raw-byte rules.

TEST(RunRules, HeaderLine) {
    const std::string trailing = "6.1.2 File header has trailing whitespace after %PDF-M.N version";
    const std::string not_after = "6.1.2 Binary comment not immediately after header line EOL";
    struct Case {
        std::string bytes;
        Lines expected;
    };
    // Two independent findings come from the first line and the byte after it. A space before the
    // line end is reported even when CR LF and a good comment follow. An empty second line counts
    // as a misplaced comment, though the comment comes right after it. A file that begins with a
    // space has no header at byte 0, and this rule says nothing about it.
    const Case cases[] = {
        {"%PDF-1.7 \r\n" + BINARY, {trailing}},
        {"%PDF-1.7\n1 0 obj\n", {not_after}},
        {"%PDF-1.7\r\n" + BINARY, {}},
        {"%PDF-1.7\n\n" + BINARY, {not_after}},
        // No end of line within the first 20 bytes: nothing.
        {"%PDF-1.7 xxxxxxxxxxxxxxxxxxxxxx\n1 0 obj", {trailing}},
        {"%PDF-1.7", {}},
        {" %PDF-1.7\n1 0 obj", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{:?}", c.bytes));
        EXPECT_EQ(run_on(c.bytes, pdf_compliance::pdfa::rules::header_line), c.expected);
    }
}

TEST(RunRules, EmptyIdentifierInCrossReferenceStreamFiles) {
    const std::string message = "6.1.3 Trailer /ID array contains empty identifier (xref-stream PDF)";
    // The text stops right after "/ID " and the tail takes over with " /Length", so a row supplies
    // just the array between them.
    const std::string head = "%PDF-1.5\n" + BINARY + "9 0 obj\n<< /Type /XRef /ID ";
    const std::string tail = " /Length 0 >>\nstream\n\nendstream\nendobj\nstartxref\n20\n%%EOF\n";
    struct Case {
        std::string name, bytes;
        Lines expected;
    };
    // Blanks inside the brackets do not hide an empty first identifier, and an empty second one is
    // not reported. In the last row 5,000 spaces push the word "trailer" out of the final 4,096
    // bytes, so the file is examined as one that has cross-reference streams alone.
    const Case cases[] = {
        {"empty first", head + "[<> <AB>]" + tail, {message}},
        {"empty first, blanks", head + "[ \r\n<><AB>]" + tail, {message}},
        {"empty second only", head + "[<AB> <>]" + tail, {}},
        // A trailer keyword in the last 4,096 bytes: never examined.
        {"classic trailer at the end", head + "[<> <AB>]" + tail + "trailer\n<< >>\n", {}},
        {"classic trailer 5,000 bytes before the end",
         "trailer\n" + head + "[<> <AB>]" + tail + std::string(5000, ' '),
         {message}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_on(c.bytes, pdf_compliance::pdfa::rules::empty_identifier_xref_stream), c.expected);
    }
    // Skipped once a trailer finding stands.
    Issues issues;
    pdf_compliance::check::error(issues, "6.1.3", "Trailer dictionary missing required /ID key");
    // The same bytes give a finding in the first row of the table. Here the list already holds the
    // missing-/ID line, so its size has to stay at 1.
    pdf_compliance::pdfa::rules::empty_identifier_xref_stream(head + "[<> <AB>]" + tail, issues);
    EXPECT_EQ(issues.size(), 1u);
}

TEST(RunRules, DataAfterTheEndMarker) {
    const std::string message = "6.1.3 Data found after last %%EOF marker";
    struct Case {
        std::string bytes;
        Lines expected;
    };
    // The NUL row passes its length because a plain C string would end at the NUL: 9 bytes of
    // header line, 5 of marker and 1 NUL make 15. NUL counts as data, whereas line ends and a form
    // feed do not. The last marker is the one that matters, so text between two markers passes,
    // and a file without a marker gives nothing.
    const Case cases[] = {
        {"%PDF-1.4\n%%EOF\n", {}},
        {"%PDF-1.4\n%%EOF\f\n", {}},
        {"%PDF-1.4\n%%EOF", {}},
        {std::string("%PDF-1.4\n%%EOF\0", 15), {message}},
        {"%PDF-1.4\n%%EOF\nGARBAGE\n", {message}},
        {"%PDF-1.4\n%%EOF\nmore\n%%EOF\r\n", {}},
        {"%PDF-1.4\nno marker", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{:?}", c.bytes));
        EXPECT_EQ(run_on(c.bytes, pdf_compliance::pdfa::rules::data_after_end_marker), c.expected);
    }
}

TEST(RunRules, ObjKeywordFallback) {
    // Object 1 is written correctly; objects 2 and 3 have "<<" on the same line as "obj". Two bad
    // headers still give one line, which is why each part below expects a single entry.
    const std::string bytes = "%PDF-1.4\n1 0 obj\n<< >>\nendobj\n2 0 obj <<\n>>\nendobj\n3 0 obj <<\n>>\nendobj\n";
    struct Case {
        std::uint8_t part;
        Lines expected;
    };
    // Both the tag and the clause quoted in the message depend on the part, and they do not always
    // agree: part 1 is tagged 6.1.8 but quotes 6.1.9. Part 4 has a tag of its own, 6.1.8-obj.
    const Case cases[] = {
        {1, {"6.1.8 Keyword 'obj' not followed by EOL marker (PDF/A \u00a76.1.9)"}},
        {2, {"6.1.9 Keyword 'obj' not followed by EOL marker (PDF/A \u00a76.1.9)"}},
        {3, {"6.1.9 Keyword 'obj' not followed by EOL marker (PDF/A \u00a76.1.9)"}},
        {4, {"6.1.8-obj Keyword 'obj' not followed by EOL marker (PDF/A \u00a76.1.8)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        EXPECT_EQ(run_on(bytes,
                         [&](std::string_view b, Issues& i) {
                             // The last argument is the size the list had before the object-header
                             // rule was called; findings from that index on count as that rule's.
                             // The list is empty here, so the value is 0 and nothing holds the
                             // fallback back.
                             pdf_compliance::pdfa::rules::obj_keyword_fallback(b, c.part, i, i.size());
                         }),
                  c.expected);
    }
    // "endobj " and "obj" without a number before it do not count.
    EXPECT_EQ(
        run_on("%PDF-1.4\n1 0 obj\n<< >>\nendobj \nx obj y\n",
               [](std::string_view b, Issues& i) { pdf_compliance::pdfa::rules::obj_keyword_fallback(b, 2, i, 0); }),
        Lines{});
    // The object-header rule reported under the same tag during its call:
    // no fallback; under another tag, or before its call: the fallback runs.
    Issues issues;
    pdf_compliance::check::error(issues, "6.1.9",
                                 "Extra spacing before 'obj' keyword (2 whitespace chars, expected 1)");
    // With a start of 0 the finding at index 0 belongs to the header rule's call and carries part
    // 2's tag, so nothing is added and the size stays 1.
    pdf_compliance::pdfa::rules::obj_keyword_fallback(bytes, 2, issues, 0);
    EXPECT_EQ(issues.size(), 1u);
    // With a start of 1 the same finding lies before the call and no longer counts. The fallback
    // runs and the size becomes 2.
    pdf_compliance::pdfa::rules::obj_keyword_fallback(bytes, 2, issues, 1);
    EXPECT_EQ(issues.size(), 2u);
    Issues other;
    pdf_compliance::check::error(other, "6.1.8", "Keyword 'endobj' not preceded by EOL marker");
    // Part 4 looks for the tag 6.1.8-obj. The 6.1.8 finding is inside the range but does not match
    // exactly, so the fallback still adds its line.
    pdf_compliance::pdfa::rules::obj_keyword_fallback(bytes, 4, other, 0);
    EXPECT_EQ(other.size(), 2u);
}

TEST(RunRules, ExternalFileFallback) {
    const std::string f_key = "6.1.7.1 Stream dictionary contains /F file specification (external file reference)";
    // 300 bytes of data put "endstream" and "endobj" more than 200 bytes beyond /F, which the rule
    // needs before it reports that key. The four-byte stream in the second row keeps both words
    // within that distance and is not reported.
    const std::string data(300, 'x');
    const std::string head = "%PDF-1.4\n" + BINARY;
    struct Case {
        std::string name, bytes;
        Lines expected;
    };
    // /FFilter and /FDecodeParms are reported even with short data, but they must stand close to
    // the start of their object: 250 spaces in between are enough to silence the rule. A bare /F
    // has more harmless meanings, such as annotation flags or a file specification, and most of
    // the remaining rows cover those.
    const Case cases[] = {
        {"/F with more than 200 bytes of data",
         head + "5 0 obj\n<< /Length 300 /F (data.bin) >>\nstream\n" + data + "\nendstream\nendobj\n",
         {f_key}},
        {"/F with endstream and endobj within 200 bytes",
         head + "5 0 obj\n<< /Length 4 /F (data.bin) >>\nstream\nxxxx\nendstream\nendobj\n",
         {}},
        {"/FFilter",
         head + "5 0 obj\n<< /Length 4 /FFilter /LZWDecode >>\nstream\nxxxx\nendstream\nendobj\n",
         {"6.1.7.1 Stream dictionary contains /FFilter (external file reference)"}},
        {"/FDecodeParms",
         head + "5 0 obj\n<< /Length 4 /FDecodeParms << >> >>\nstream\nxxxx\nendstream\nendobj\n",
         {"6.1.7.1 Stream dictionary contains /FDecodeParms (external file reference)"}},
        {"/FFilter far from its object",
         head + "5 0 obj\n<< " + std::string(250, ' ') + "/FFilter /X >>\nendobj\n",
         {}},
        // Keys that begin with F, a file specification, an OPI dictionary
        // and a literal string are no external reference.
        {"/Filter and /F1",
         head + "5 0 obj\n<< /Length 300 /Filter /FlateDecode /F1 2 >>\nstream\n" + data + "\nendstream\nendobj\n",
         {}},
        {"file specification",
         head + "5 0 obj\n<< /Type /Filespec /F (data.bin) >>\nendobj\n6 0 obj\n<< /Length 300 >>\nstream\n" + data +
             "\nendstream\nendobj\n",
         {}},
        {"inside a string",
         head + "5 0 obj\n<< /Length 300 /Title (see /F here) >>\nstream\n" + data + "\nendstream\nendobj\n",
         {}},
        {"annotation flags before an object end",
         head + "5 0 obj\n<< /Subtype /Link /F 4 >>\nendobj\n6 0 obj\n<< /Length 300 >>\nstream\n" + data +
             "\nendstream\nendobj\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_on(c.bytes, pdf_compliance::pdfa::rules::external_file_fallback), c.expected);
    }
    Issues issues;
    pdf_compliance::check::error(issues, "6.1.7.1",
                                 "Stream dictionary contains /FFilter key (external file reference)");
    pdf_compliance::pdfa::rules::external_file_fallback(cases[0].bytes, issues);
    EXPECT_EQ(issues.size(), 1u);
}

TEST(RunRules, UnreadableIdentificationSchema) {
    PdfaFixture f(L::A2b);
    auto pdf = f.open();
    ASSERT_TRUE(pdf);
    const std::string message = "PDF/A identification schema unreadable due to broken XMP/RDF structure";
    struct Case {
        PdfALevel level;
        std::vector<std::string_view> tags;
        bool reported;
    };
    // The rule needs a finding tagged exactly 6.7.3, which 6.7.3-x is not, and stays silent if an
    // identification finding for the level's part stands. The tags that silence it differ by part:
    // 6.6.4 does so at A2b but not at A1b, and 6.5.2 does so at A4.
    const Case cases[] = {
        {L::A2b, {"6.7.3"}, true},          {L::A2b, {"6.7.3", "6.6.4"}, false}, {L::A2b, {"6.7.3", "6.6.2.1"}, false},
        {L::A1b, {"6.7.3", "6.6.4"}, true}, {L::A4, {"6.7.3", "6.5.2"}, false},  {L::A2b, {"6.7.3-x"}, false},
    };
    for (const Case& c : cases) {
        // A new Run for each row holds just the findings seeded from its tags, so no other step of
        // the validator affects the result.
        pdf_compliance::pdfa::Run run(*pdf, c.level);
        for (const auto tag : c.tags) pdf_compliance::check::error(run.issues, tag, "x");
        pdf_compliance::pdfa::rules::unreadable_identification(run);
        // The seeded findings are in the same list, so the rule has reported something only if the
        // list is now longer than the row's tags.
        const bool reported = run.issues.size() > c.tags.size();
        EXPECT_EQ(reported, c.reported) << c.level.name();
        if (reported) {
            EXPECT_EQ(run.issues.back().message, message);
            // The tag is computed from the part, because the clause for identification is numbered
            // differently from part to part.
            EXPECT_EQ(run.issues.back().rule, pdf_compliance::pdfa::rules::identification_tag(c.level.part()));
        }
    }
}

// Whole runs over PdfaFixture documents with the header edited in place.
TEST(Runs, HeaderVersionsAndBinaryCommentOnFixtures) {
    const std::string part23 = "6.1.2 PDF/A-2 and PDF/A-3 require a %PDF-1.0 to %PDF-1.7 header, found '{}'";
    struct Case {
        PdfALevel level;
        std::string version;
        Lines expected;
    };
    // The complete report is compared, so an empty list means that the fixture with this header
    // passes the whole run. A bad version adds exactly one line, which also shows that the run's
    // own header rule does not repeat it.
    const Case cases[] = {
        {L::A1b, "2.0", {}},
        {L::A2b, "1.7", {}},
        {L::A2b, "1.9", {fmt::format(fmt::runtime(part23), "1.9")}},
        {L::A2b, "2.0", {fmt::format(fmt::runtime(part23), "2.0")}},
        {L::A2b, "1.70", {"6.1.2 File header version '1.70' does not match %PDF-M.N pattern"}},
        {L::A4, "2.0", {}},
        {L::A4, "2.9", {}},
        {L::A4, "2.01", {"6.1.2 File header version '2.01' does not match %PDF-M.N pattern"}},
        {L::A4, "1.7", {"6.1.2 PDF/A-4 requires %PDF-2.n header, found '1.7'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("%PDF-{} at {}", c.version, c.level.name()));
        PdfaFixture f(c.level);
        f.version = c.version;
        EXPECT_EQ(report_of(f.build(), c.level), c.expected);
    }
    const std::string not_after = "6.1.2 Binary comment not immediately after header line EOL";
    for (const PdfALevel level : {L::A1b, L::A2b, L::A3b, L::A4}) {
        SCOPED_TRACE(level.name());
        PdfaFixture empty_line(level);
        // The line feed in front of the comment leaves an empty line after the header. Two rules
        // react, in this order: the header check misses the comment, and the run's own header rule
        // finds no percent sign at the start of the next line.
        empty_line.binary_comment = "\n" + BINARY;
        EXPECT_EQ(report_of(empty_line.build(), level), (Lines{NO_COMMENT, not_after}));
        PdfaFixture other_line(level);
        // Here the next line does start with a percent sign, which satisfies the run's own rule.
        // The header check still wants high bytes on that line, so one finding is left.
        other_line.binary_comment = "%comment\n" + BINARY;
        EXPECT_EQ(report_of(other_line.build(), level), Lines{NO_COMMENT});
    }
}

TEST(Runs, BadHeaderDoesNotStopTheRun) {
    // Bytes before "%PDF-": the reader still opens the file, and the rules
    // after the gate run on (the trace shows the last steps).
    PdfaFixture f(L::A1b);
    // The extra line feed moves the whole file by one byte, so "%PDF-" is no longer at byte 0 and
    // every stored offset is off by one.
    const std::string bytes = "\n" + f.build();
    auto pdf = open_bytes(bytes);
    ASSERT_TRUE(pdf);
    ::setenv("PDFA_RUN_TRACE", "1", 1);
    // The trace goes to standard error, so capturing has to begin before validate is called. The
    // variable is set for this one run and removed afterwards, which keeps later tests in the
    // process from tracing too.
    testing::internal::CaptureStderr();
    const auto report = pdf_compliance::pdfa::validate(*pdf, L::A1b);
    const std::string trace = testing::internal::GetCapturedStderr();
    ::unsetenv("PDFA_RUN_TRACE");
    ASSERT_FALSE(report.issues.empty());
    // The header finding has to be the first of the report; whatever follows it is not checked.
    // The list is asserted to be non-empty above because this line reads its first element.
    EXPECT_EQ(report.issues[0].rule + " " + report.issues[0].message, NO_HEADER);
    // Step 20 must let the run through in spite of the bad header, and step 87 proves that the
    // later steps were reached. A failed search prints the whole trace.
    EXPECT_NE(trace.find("pdfa step 20 gate: pass"), std::string::npos) << trace;
    EXPECT_NE(trace.find("pdfa step 87"), std::string::npos) << trace;
}

TEST(Runs, PartFourInfoAndVersion) {
    PdfaFixture info(L::A4);
    // The rule test above calls the trailer check directly. This whole run shows that the
    // validator applies it at A4 and that no other rule reports the same dictionary again.
    info.info.set("ModDate", "(D:20240315101500+01'00')");
    EXPECT_EQ(report_of(info.build(), L::A4),
              Lines{"6.1.3 Info key present in trailer without PieceInfo in catalog (forbidden in PDF/A-4)"});
    PdfaFixture version(L::A4);
    // The header keeps the fixture's own version and just the catalog names 1.7, so the single
    // line expected comes from the catalog rule and not from the header rule.
    version.catalog.set("Version", "/1.7");
    EXPECT_EQ(report_of(version.build(), L::A4),
              Lines{"6.1.12 Catalog Version key '1.7' does not match required pattern '2.n'"});
}

}  // namespace

}  // namespace file_structure_test
