// The document information dictionary against the XMP packet: presence of
// every counterpart, title, author, subject, keywords and dates at PDF/A-1,
// the revision year of a part 4 claim at every part, the date comparison
// and the raw lookup of a key in the Info object.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "packet_edits.hpp"
#include "pdf_compliance/check/xmp_rules.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace info_xmp_test {

namespace {

using pdf_compliance::PdfALevel;
using pdf_compliance::check::check_date_equivalence;
using pdf_compliance::check::raw_info_has_key;
using pdf_syntax::object::date::DateTime;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using L = PdfALevel;

// The fixture's dc:title element, to be replaced whole.
constexpr std::string_view FIXTURE_TITLE =
    "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Folivane PDF/A fixture</rdf:li></rdf:Alt></dc:title>";

using pdfa_test::add_description;
using pdfa_test::replace_first;

// Both sides are inserted as given: info becomes a literal PDF string without escaping, and
// xmp_item goes into the packet without XML escaping, so a case can pass markup such as "A &amp;
// B". The packet edit searches for the whole FIXTURE_TITLE, so call this while the fixture's own
// title is still in place.
void set_title(PdfaFixture& f, std::string_view info, std::string_view xmp_item) {
    f.info.set("Title", fmt::format("({})", info));
    replace_first(
        f.xmp, FIXTURE_TITLE,
        fmt::format("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">{}</rdf:li></rdf:Alt></dc:title>", xmp_item));
}

// The rdf:Seq wrapper is fixed, while items is raw markup. That lets a case supply no item,
// several items or one that is never closed. The element is added to the packet; nothing already
// there is replaced.
void set_creators(PdfaFixture& f, std::string_view author, std::string_view items) {
    f.info.set("Author", fmt::format("({})", author));
    add_description(f, fmt::format("<dc:creator><rdf:Seq>{}</rdf:Seq></dc:creator>", items));
}

struct Case {
    std::string name;
    PdfALevel level;
    std::function<void(PdfaFixture&)> edit;
    // Compared as a whole list, so the number, the order and the exact text of the findings all
    // count. An empty list demands that the check stays silent.
    Lines expected;
    // Findings already in the list when the check starts. They can silence the check, as
    // PacketNotTextAndEarlierFindings shows, but they never appear in expected.
    Issues earlier = {};
};

// Runs the check on the built file and returns just the findings it added. The check receives the
// part number of the fixture's level, not the level itself.
Lines consistency(const PdfaFixture& f, Issues earlier) {
    const auto pdf = f.open();
    // A file that does not open yields a line that no case expects. An empty list here would let
    // cases that expect no finding pass without the check having run.
    if (!pdf) return {"does not open"};
    Issues issues = std::move(earlier);
    // Taken after the earlier findings are in and before the check runs. Erasing that many entries
    // from the front afterwards leaves the new ones, which relies on the check appending to the
    // list and leaving the older entries in place.
    const std::size_t first = issues.size();
    pdf_compliance::check::check_info_xmp_consistency(*pdf, f.level().part(), issues);
    issues.erase(issues.begin(), issues.begin() + static_cast<std::ptrdiff_t>(first));
    return pdfa_test::lines_of(issues);
}

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {}", c.name, c.level.name()));
        // A new fixture for each case keeps one edit from reaching the next. The edits search for
        // the fixture's original text, so they also depend on this.
        PdfaFixture f(c.level);
        c.edit(f);
        EXPECT_EQ(consistency(f, c.earlier), c.expected);
    }
}

const std::string TITLE_MISMATCH = "6.7.3 Title mismatch: Info='Report' vs XMP='report'";

// The baseline for the tests below: an unedited fixture gives no finding at these levels, so a
// finding in an edited case comes from its edit.
TEST(InfoXmp, FixturesAtTheirLevelsAgree) {
    run_cases({
        {"1b", L::A1b, [](PdfaFixture&) {}, {}},
        {"2b", L::A2b, [](PdfaFixture&) {}, {}},
        {"2u", L::A2u, [](PdfaFixture&) {}, {}},
        {"3b", L::A3b, [](PdfaFixture&) {}, {}},
        {"4", L::A4, [](PdfaFixture&) {}, {}},
    });
}

// The check starts from the Info key: a key that is present needs its XMP counterpart. The last
// two cases have both sides present but an Info value of the wrong form, a string that is no PDF
// date and a number in place of a string. These get a message of their own and are not passed
// over.
TEST(InfoXmp, PresenceOfCounterparts) {
    run_cases({
        {"no dc:title",
         L::A1b,
         [](PdfaFixture& f) { replace_first(f.xmp, FIXTURE_TITLE, ""); },
         {"6.7.3 /Info has Title but XMP is missing dc:title"}},
        {"Creator without a creator tool",
         L::A1b,
         [](PdfaFixture& f) { f.info.set("Creator", "(Writer)"); },
         {"6.7.3 /Info has Creator but XMP is missing xmp:CreatorTool"}},
        {"Creator with xap:CreatorTool as attribute",
         L::A1b,
         [](PdfaFixture& f) {
             // Info says "Writer" and the packet says "Other", yet no finding is expected: for
             // Creator the presence of the counterpart is enough, and the values are not compared.
             f.info.set("Creator", "(Writer)");
             replace_first(f.xmp, "<rdf:Description rdf:about=\"\" xmlns:xmp",
                           "<rdf:Description rdf:about=\"\" xap:CreatorTool=\"Other\" xmlns:xmp");
         },
         {}},
        {"no pdf:Producer",
         L::A1b,
         [](PdfaFixture& f) { replace_first(f.xmp, "<pdf:Producer>Folivane test fixture</pdf:Producer>", ""); },
         {"6.7.3 /Info has Producer but XMP is missing pdf:Producer"}},
        {"no xmp:CreateDate",
         L::A1b,
         [](PdfaFixture& f) { replace_first(f.xmp, "<xmp:CreateDate>2024-03-15T10:15:00+01:00</xmp:CreateDate>", ""); },
         {"6.7.3 /Info has CreationDate but XMP is missing xmp:CreateDate"}},
        {"no xmp:ModifyDate",
         L::A1b,
         [](PdfaFixture& f) { replace_first(f.xmp, "<xmp:ModifyDate>2024-03-15T10:15:00+01:00</xmp:ModifyDate>", ""); },
         {"6.7.3 /Info has ModDate but XMP is missing xmp:ModifyDate"}},
        {"ModDate not a PDF date",
         L::A1b,
         [](PdfaFixture& f) { f.info.set("ModDate", "(yesterday)"); },
         {"6.7.3 /Info has ModDate but value is not in PDF D: format \u2014 cannot verify consistency with XMP"}},
        {"Title not a string",
         L::A1b,
         [](PdfaFixture& f) { f.info.set("Title", "5"); },
         {"6.7.3 /Info /Title key exists but is not a string \u2014 cannot match XMP dc:title"}},
    });
}

// The title comparison ignores a trailing space in the item and decodes entities, but it respects
// case. An item in another language alone is reported as lacking x-default, with no mismatch
// finding beside it.
TEST(InfoXmp, Title) {
    run_cases({
        {"trailing space in the item", L::A1b, [](PdfaFixture& f) { set_title(f, "Report", "Report "); }, {}},
        {"lower case", L::A1b, [](PdfaFixture& f) { set_title(f, "Report", "report"); }, {TITLE_MISMATCH}},
        {"entity in the item", L::A1b, [](PdfaFixture& f) { set_title(f, "A & B", "A &amp; B"); }, {}},
        {"en-US only",
         L::A1b,
         [](PdfaFixture& f) { replace_first(f.xmp, "xml:lang=\"x-default\">Folivane", "xml:lang=\"en-US\">Folivane"); },
         {"6.7.3 dc:title in XMP lacks xml:lang=\"x-default\" \u2014 value not accessible as x-default"}},
        {"x-default in single quotation marks",
         L::A1b,
         [](PdfaFixture& f) { replace_first(f.xmp, "xml:lang=\"x-default\"", "xml:lang='x-default'"); },
         {}},
        // Both texts are quoted to their first 50 characters, cut between
        // characters of two bytes.
        {"long titles",
         L::A1b,
         [](PdfaFixture& f) {
             // Each title is 60 characters in 120 bytes. A limit counted in bytes would quote 25
             // characters, not 50, and an odd byte limit would split a character.
             std::string info, xmp;
             for (int i = 0; i < 60; ++i) info += "\xC3\xA4", xmp += "\xC3\xB6";
             set_title(f, info, xmp);
         },
         {[] {
             // Builds the expected quotation: 50 characters, 100 bytes, for each side. The lambda
             // is called on the spot because the case needs the finished line.
             std::string info, xmp;
             for (int i = 0; i < 50; ++i) info += "\xC3\xA4", xmp += "\xC3\xB6";
             return fmt::format("6.7.3 Title mismatch: Info='{}' vs XMP='{}'", info, xmp);
         }()}},
        {"UTF-16 Title",
         L::A1b,
         [](PdfaFixture& f) {
             // This call is here for the packet side; its "x" is overwritten by the next line, so
             // the order matters. The hex string is a big-endian byte order mark, FEFF, then 0043
             // 0061 0066 0065, which reads "Cafe" and differs from the packet in the last letter
             // alone.
             set_title(f, "x", "Caf\xC3\xA9");
             f.info.set("Title", "<FEFF0043006100660065>");
         },
         {"6.7.3 Title mismatch: Info='Cafe' vs XMP='Caf\xC3\xA9'"}},
    });
}

// At PDF/A-1 the number of items is judged before the text, so two items give the count finding
// even when the first equals the author. An empty sequence gives no finding, and an item without
// its end tag is not counted as a second entry. The mismatch message quotes the item as written,
// with "&amp;" left undecoded.
TEST(InfoXmp, Author) {
    run_cases({
        {"two items",
         L::A1b,
         [](PdfaFixture& f) { set_creators(f, "Ann", "<rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li>"); },
         {"6.7.3 dc:creator must contain exactly one entry; found 2"}},
        // PDF/A-1 maps /Author to the single first item: a first item equal
        // to /Author does not make three authors equivalent to one.
        {"three items, Author the first",
         L::A1b,
         [](PdfaFixture& f) { set_creators(f, "Ann", "<rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li><rdf:li>Cy</rdf:li>"); },
         {"6.7.3 dc:creator must contain exactly one entry; found 3"}},
        {"three items at 2b",
         L::A2b,
         [](PdfaFixture& f) { set_creators(f, "Ann", "<rdf:li>Ann</rdf:li><rdf:li>Bob</rdf:li><rdf:li>Cy</rdf:li>"); },
         {}},
        {"one item equal", L::A1b, [](PdfaFixture& f) { set_creators(f, "Ann", "<rdf:li> Ann </rdf:li>"); }, {}},
        {"one item differing",
         L::A1b,
         [](PdfaFixture& f) { set_creators(f, "Ann", "<rdf:li>X &amp; Y</rdf:li>"); },
         {"6.7.3 Author mismatch: Info='Ann' vs XMP='X &amp; Y'"}},
        {"no items", L::A1b, [](PdfaFixture& f) { set_creators(f, "Ann", ""); }, {}},
        {"second item unterminated",
         L::A1b,
         [](PdfaFixture& f) { set_creators(f, "Ann", "<rdf:li>Ann</rdf:li><rdf:li>Bob"); },
         {}},
    });
}

// Keywords are compared more strictly than titles: "a, b " and "a, b" differ by the trailing
// space. A blank Subject ends the comparison early, so even a dc:description in plain text goes
// unreported.
TEST(InfoXmp, SubjectAndKeywords) {
    const auto description = [](PdfaFixture& f, std::string_view subject, std::string_view element) {
        f.info.set("Subject", fmt::format("({})", subject));
        add_description(f, element);
    };
    // The element is added, not substituted. The fixture's packet has no pdf:Keywords of its own,
    // which is why the lowercase case can also expect the finding for the missing property.
    const auto keywords = [](PdfaFixture& f, std::string_view info, std::string_view element) {
        f.info.set("Keywords", fmt::format("({})", info));
        add_description(f, element);
    };
    // The edits capture the two helpers by reference. This holds because run_cases calls them
    // before it returns, while the helpers are still alive.
    run_cases({
        {"subject as plain text",
         L::A1b,
         [&](PdfaFixture& f) { description(f, "About", "<dc:description>About</dc:description>"); },
         {"6.7.3 dc:description is present but not a valid Lang Alt (rdf:Alt) \u2014 required for /Info Subject "
          "equivalence (\u00a76.7.3.4)"}},
        {"subject differing",
         L::A1b,
         [&](PdfaFixture& f) {
             // The rdf:Alt with an x-default item is what lets the check reach the text. With
             // plain text, as in the case above, it stops at the structure finding and reports no
             // mismatch.
             description(f, "About",
                         "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Other</rdf:li></rdf:Alt>"
                         "</dc:description>");
         },
         {"6.7.3 Subject mismatch: Info='About' vs XMP='Other'"}},
        {"blank subject",
         L::A1b,
         [&](PdfaFixture& f) { description(f, " ", "<dc:description>About</dc:description>"); },
         {}},
        {"keywords equal",
         L::A1b,
         [&](PdfaFixture& f) { keywords(f, "a, b", "<pdf:Keywords>a, b</pdf:Keywords>"); },
         {}},
        {"keywords with a trailing space",
         L::A1b,
         [&](PdfaFixture& f) { keywords(f, "a, b ", "<pdf:Keywords>a, b</pdf:Keywords>"); },
         {"6.7.3 Keywords mismatch: Info='a, b ' vs XMP='a, b'"}},
        {"lowercase property",
         L::A1b,
         [&](PdfaFixture& f) { keywords(f, "a", "<pdf:keywords>a</pdf:keywords>"); },
         {"6.7.9.3 XMP contains 'pdf:keywords' (lowercase) \u2014 correct property name is 'pdf:Keywords'",
          "6.7.3 /Info has Keywords but XMP is missing pdf:Keywords (correct-case property)"}},
        {"keywords as attribute",
         L::A1b,
         [&](PdfaFixture& f) {
             // The search text ends in "xmlns:pdf=" with the equals sign, so it cannot match the
             // description that opens with xmlns:pdfaid. The attribute then counts the same as a
             // pdf:Keywords element.
             f.info.set("Keywords", "(a)");
             replace_first(f.xmp, "<rdf:Description rdf:about=\"\" xmlns:pdf=",
                           "<rdf:Description rdf:about=\"\" pdf:Keywords=\"a\" xmlns:pdf=");
         },
         {}},
    });
}

// Dates are compared by the calendar day as written, without converting zones:
// 2024-01-05T23:30:00-08:00 is already 6 January in UTC, yet it agrees with D:20240105. A packet
// value with the year alone does not match a full day, and at 2b differing days give no finding.
TEST(InfoXmp, Dates) {
    const auto created = [](PdfaFixture& f, std::string_view info, std::string_view xmp) {
        f.info.set("CreationDate", fmt::format("({})", info));
        replace_first(f.xmp, "<xmp:CreateDate>2024-03-15T10:15:00+01:00</xmp:CreateDate>",
                      fmt::format("<xmp:CreateDate>{}</xmp:CreateDate>", xmp));
    };
    run_cases({
        {"same day, other zone",
         L::A1b,
         [&](PdfaFixture& f) { created(f, "D:20240105", "2024-01-05T23:30:00-08:00"); },
         {}},
        {"next day",
         L::A1b,
         [&](PdfaFixture& f) { created(f, "D:20240105", "2024-01-06"); },
         {"6.7.3 CreationDate date mismatch: Info=2024-01-05 vs XMP=2024-01-06"}},
        {"year only",
         L::A1b,
         [&](PdfaFixture& f) { created(f, "D:20240315", "2024"); },
         {"6.7.3 CreationDate date mismatch: Info=2024-03-15 vs XMP=2024"}},
        {"next day at 2b", L::A2b, [&](PdfaFixture& f) { created(f, "D:20240105", "2024-01-06"); }, {}},
        {"modify date",
         L::A1b,
         [](PdfaFixture& f) {
             // Info keeps 15 March while the packet moves to April. The message shortens the Info
             // date to its day but quotes the packet value in full, time and zone included.
             replace_first(f.xmp, "<xmp:ModifyDate>2024-03-15T10:15:00+01:00",
                           "<xmp:ModifyDate>2024-04-15T10:15:00+01:00");
         },
         {"6.7.3 ModDate date mismatch: Info=2024-03-15 vs XMP=2024-04-15T10:15:00+01:00"}},
    });
}

// The revision is judged as a number of four digits: "+2020" passes, while "20" and "20201" fail.
// A missing revision and an invalid one share a single message, and a part 2 claim needs none.
TEST(InfoXmp, RevisionOfAPart4Claim) {
    const auto rev = [](std::string_view value) {
        // The returned lambda outlives the call to rev, so it copies the view. The characters
        // behind the view are string literals in this test and stay valid throughout.
        return [value](PdfaFixture& f) {
            replace_first(f.xmp, "<pdfaid:rev>2020</pdfaid:rev>", fmt::format("<pdfaid:rev>{}</pdfaid:rev>", value));
        };
    };
    const std::string missing_revision =
        "6.7.3 PDF/A-4 requires pdfaid:rev to be a 4-digit year, but it is missing or invalid";
    run_cases({
        {"2020", L::A4, rev("2020"), {}},
        {"+2020", L::A4, rev("+2020"), {}},
        {"20", L::A4, rev("20"), {missing_revision}},
        {"20201", L::A4, rev("20201"), {missing_revision}},
        {"missing",
         L::A4,
         [](PdfaFixture& f) { replace_first(f.xmp, "<pdfaid:rev>2020</pdfaid:rev>", ""); },
         {missing_revision}},
        {"as attribute",
         L::A4,
         [](PdfaFixture& f) {
             // The element has to go first. If it stayed, the case would pass through it and prove
             // nothing about the attribute.
             replace_first(f.xmp, "<pdfaid:rev>2020</pdfaid:rev>", "");
             replace_first(f.xmp, "<rdf:Description rdf:about=\"\" xmlns:pdfaid",
                           "<rdf:Description rdf:about=\"\" pdfaid:rev=\"2020\" xmlns:pdfaid");
         },
         {}},
        // The packet's claim decides, not the level validated.
        {"part 4 claim validated at 2b",
         L::A2b,
         [](PdfaFixture& f) { replace_first(f.xmp, "<pdfaid:part>2</pdfaid:part>", "<pdfaid:part>4</pdfaid:part>"); },
         {missing_revision}},
        {"part 2 claim", L::A2b, [](PdfaFixture&) {}, {}},
    });
}

TEST(InfoXmp, PacketNotTextAndEarlierFindings) {
    // The byte FF cannot occur in UTF-8. It sits inside the title text, so the markup around it
    // stays intact. The "<" after it also ends the hex escape, which would otherwise take in a
    // following hex digit.
    const auto not_utf8 = [](PdfaFixture& f) {
        replace_first(f.xmp, "Folivane PDF/A fixture<", "Folivane PDF/A fixture\xFF<");
    };
    run_cases({
        {"not UTF-8 with a Title",
         L::A1b,
         not_utf8,
         {"6.7.3 Info dict metadata cannot be verified: XMP stream is not valid UTF-8"}},
        {"not UTF-8 with dates alone",
         L::A1b,
         [&](PdfaFixture& f) {
             // Title and Producer are removed because either would give the check something to
             // verify. With the dates left alone, the unreadable packet is not reported.
             not_utf8(f);
             f.info.erase("Title");
             f.info.erase("Producer");
         },
         {}},
        {"not UTF-8 at 2b", L::A2b, not_utf8, {}},
        {"after a 6.7.3 finding",
         L::A1b,
         [](PdfaFixture& f) { set_title(f, "Report", "report"); },
         {},
         {{"6.7.3", "malformed", std::nullopt, pdf_compliance::Severity::Error}}},
        {"after a 6.7.11 warning too",
         L::A1b,
         [](PdfaFixture& f) { set_title(f, "Report", "report"); },
         {},
         {{"6.7.11", "claim", std::nullopt, pdf_compliance::Severity::Warning}}},
        {"after a 6.7.3.1 finding",
         L::A1b,
         [](PdfaFixture& f) { set_title(f, "Report", "report"); },
         {TITLE_MISMATCH},
         {{"6.7.3.1", "other", std::nullopt, pdf_compliance::Severity::Error}}},
        {"no packet", L::A1b, [](PdfaFixture& f) { f.catalog.erase("Metadata"); }, {}},
    });
}

// Calls the date comparison directly on fragments of packet text, so no PDF has to be built. An
// absent Info date, an absent property and a value such as "soon" give no finding. A value that
// begins with a readable year but gives no matching day, such as "2024-01" or "2024-01-xx", is a
// mismatch.
TEST(InfoXmp, DateEquivalence) {
    struct DateCase {
        std::optional<DateTime> info;
        std::string text;
        Lines expected;
    };
    // Only the day is set, as the comparison goes no further. 2024-01-05T00:00+05:00 is still 4
    // January in UTC, and it agrees with this date all the same.
    const DateTime jan5{2024, 1, 5};
    // Cases append the packet value to this, since the message quotes it unchanged, including the
    // part that does not read.
    const std::string mismatch = "6.7.3 ModDate date mismatch: Info=2024-01-05 vs XMP=";
    const DateCase cases[] = {
        {std::nullopt, "<xmp:ModifyDate>1999</xmp:ModifyDate>", {}},
        {jan5, "", {}},
        {jan5, "<xmp:ModifyDate> 2024-01-05T10:00:00Z </xmp:ModifyDate>", {}},
        {jan5, "<xmp:ModifyDate>2024-01-05ZZ</xmp:ModifyDate>", {mismatch + "2024-01-05ZZ"}},
        // A zone sign at position 10 stays with the day, which then does
        // not read.
        {jan5, "<xmp:ModifyDate>2024-01-05+05:00</xmp:ModifyDate>", {mismatch + "2024-01-05+05:00"}},
        {jan5, "<xmp:ModifyDate>2024-01-05T00:00+05:00</xmp:ModifyDate>", {}},
        {jan5, "xmp:ModifyDate=\"+2024-01-05\"", {}},
        {jan5, "<xmp:ModifyDate>2024-01</xmp:ModifyDate>", {mismatch + "2024-01"}},
        {jan5, "<xmp:ModifyDate>2024-1-5</xmp:ModifyDate>", {}},
        {jan5, "<xmp:ModifyDate>2024-01-xx</xmp:ModifyDate>", {mismatch + "2024-01-xx"}},
        {jan5, "<xmp:ModifyDate>soon</xmp:ModifyDate>", {}},
        {jan5, "<xmp:ModifyDate>70000-01-05</xmp:ModifyDate>", {}},
        // The xap: form is not read here.
        {jan5, "<xap:ModifyDate>1999</xap:ModifyDate>", {}},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The list starts empty for each case, so nothing has to be cut from its front as in
        // consistency.
        Issues issues;
        check_date_equivalence(c.info, "ModDate", "xmp:ModifyDate", c.text, issues);
        EXPECT_EQ(pdfa_test::lines_of(issues), c.expected);
    }
}

// The lookup works on the raw text: it takes the object number and generation from the trailer's
// /Info reference, finds that object by its header and searches there for the key. It answers
// false when a step fails, as with no trailer, a reference without its R, another generation or
// bytes after /Info that are not UTF-8.
TEST(InfoXmp, RawInfoKey) {
    // The table lists object 0 alone, so it gives no offset for object 12, which has to be found
    // by its header in the text.
    const std::string trailer = "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 13 /Info 12 0 R >>\n%%EOF\n";
    struct KeyCase {
        std::string name;
        std::string file;
        std::string key;
        bool expected;
    };
    // The text "112 0 obj" contains "12 0 obj" from its second character on, so a plain search
    // would land in the wrong object. The first two cases catch this from both sides: /Title must
    // not be found and /Author must be. "Header at the start" covers the opposite edge, where no
    // character precedes the header. A key that appears after the stream keyword is data and does
    // not count.
    const KeyCase cases[] = {
        // Object 112 comes first and holds a /Title; object 12, the Info
        // dictionary, does not.
        {"112 before 12",
         "%PDF-1.4\n112 0 obj\n<< /Title (x) >>\nendobj\n12 0 obj\n<< /Author (y) >>\nendobj\n" + trailer, "/Title",
         false},
        {"112 before 12, key of 12",
         "%PDF-1.4\n112 0 obj\n<< /Title (x) >>\nendobj\n12 0 obj\n<< /Author (y) >>\nendobj\n" + trailer, "/Author",
         true},
        {"header at the start", "12 0 obj\n<< /ModDate (x) >>\nendobj\n" + trailer, "/ModDate", true},
        {"key after stream", "%PDF-1.4\n12 0 obj\n<< /Length 0 >>\nstream\n/ModDate\nendstream\nendobj\n" + trailer,
         "/ModDate", false},
        {"no trailer", "%PDF-1.4\n12 0 obj\n<< /ModDate (x) >>\nendobj\n", "/ModDate", false},
        {"no reference", "%PDF-1.4\n12 0 obj\n<< /ModDate (x) >>\nendobj\ntrailer\n<< /Info 12 0 >>\n", "/ModDate",
         false},
        {"other generation", "%PDF-1.4\n12 1 obj\n<< /ModDate (x) >>\nendobj\n" + trailer, "/ModDate", false},
        {"not UTF-8 after /Info",
         "%PDF-1.4\n12 0 obj\n<< /ModDate (x) >>\nendobj\ntrailer\n<< /Info 12 0 R /X (\xFF) >>\n", "/ModDate", false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(raw_info_has_key(c.file, c.key), c.expected);
    }
}

}  // namespace

}  // namespace info_xmp_test
