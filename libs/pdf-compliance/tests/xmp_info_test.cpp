// The document-information stage of the XMP pass on PdfaFixture documents:
// the Info entries against their XMP counterparts, at part 1 only, and the
// switches that stop it on an untrustworthy packet.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "pdf_compliance/check/record.hpp"
#include "xmp_stage_tests.hpp"

namespace xmp_info_test {

namespace {

using pdf_compliance::PdfALevel;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using L = PdfALevel;

// Changes the first match only, so renaming an element takes one call for its opening tag and
// another for its closing tag. ASSERT_NE needs a void function and leaves just this helper: on a
// miss the test is marked failed, the text stays as it was and the caller goes on.
void replace(std::string& text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Stage 7 alone on the fixture of `level` after `edit`, with `before` in
// the list as issues an earlier rule recorded.
Lines info_lines(PdfALevel level, const std::function<void(PdfaFixture&)>& edit, Issues before = {}) {
    PdfaFixture f(level);
    edit(f);
    const auto pdf = f.open();
    // No case expects this line, so a fixture that an edit broke shows up as a mismatch and is not
    // mistaken for an empty result.
    if (!pdf) return {"does not open"};
    Issues issues = std::move(before);
    // Remembers where the stage's own findings begin. With one issue in `before`, first is 1 and
    // the erase below drops element 0, leaving what the stage appended.
    const std::size_t first = issues.size();
    const pdf_compliance::check::ObjectCache cache;
    pdf_compliance::xmp::PassState state(*pdf, level, issues, cache);
    // No earlier stage runs here to supply the text, so the edited packet is put into the state by
    // hand, and it has to be there before the check is called.
    state.text = f.xmp;
    pdf_compliance::xmp::check_info_consistency(state);
    issues.erase(issues.begin(), issues.begin() + static_cast<std::ptrdiff_t>(first));
    return pdfa_test::lines_of(issues);
}

// `edit` works on a fresh fixture, and `expected` is the complete list of findings in order, so an
// extra line fails a case just as a missing one does.
struct Case {
    std::string name;
    std::function<void(PdfaFixture&)> edit;
    Lines expected;
};

TEST(XmpInfo, EntriesAgainstThePacket) {
    const Case cases[] = {
        {"the fixture", [](PdfaFixture&) {}, {}},
        {"title BOM only, dc:title empty",
         [](PdfaFixture& f) {
             // Info values are written in PDF syntax: this hex string holds the two bytes of a
             // UTF-16BE byte order mark and no character after it.
             f.info.set("Title", "<FEFF>");
             // The angle brackets are kept in the replacement, so dc:title stays present with
             // empty content. The next case renames both of its tags instead, which makes the
             // property absent and gives a different message.
             replace(f.xmp, ">Folivane PDF/A fixture<", "><");
         },
         {"6.7.3 /Info has /Title (BOM-only bytes) but XMP dc:title is empty string"}},
        {"title BOM only, no dc:title",
         [](PdfaFixture& f) {
             f.info.set("Title", "<FEFF>");
             replace(f.xmp, "<dc:title>", "<dc:titlx>");
             replace(f.xmp, "</dc:title>", "</dc:titlx>");
         },
         {"6.7.3 /Info has /Title (BOM-only) but XMP dc:title is absent"}},
        {"same wall clock, other zone",
         [](PdfaFixture& f) {
             // Z and five spaces take the six characters of +01:00, so the packet keeps its
             // length. The expected message quotes the date without those spaces. Zones of 60 and
             // 0 minutes give two findings, one for the zone and one for the value.
             replace(f.xmp, "<xmp:CreateDate>2024-03-15T10:15:00+01:00",
                     "<xmp:CreateDate>2024-03-15T10:15:00Z\x20\x20\x20\x20\x20");
         },
         {"6.7.3 Info /CreationDate and XMP xmp:CreateDate have same wall-clock time but different timezones "
          "(Info=60min, XMP=0min)",
          "6.7.3.1 /Info CreationDate '20240315101500' does not match XMP xmp:CreateDate '2024-03-15T10:15:00Z'"}},
        {"XMP date without zone",
         [](PdfaFixture& f) {
             replace(f.xmp, "<xmp:CreateDate>2024-03-15T10:15:00+01:00", "<xmp:CreateDate>2024-03-15T10:15:00");
         },
         {"6.7.3 Info /CreationDate has timezone but XMP xmp:CreateDate '2024-03-15T10:15:00' does not"}},
        {"title differs",
         [](PdfaFixture& f) { f.info.set("Title", "(Another title)"); },
         {"6.7.3.2 Info /Title 'Another title' does not match XMP dc:title 'Folivane PDF/A fixture'"}},
        {"author without dc:creator",
         [](PdfaFixture& f) { f.info.set("Author", "(A & B)"); },
         {"6.7.3.3 /Info has Author but XMP is missing dc:creator"}},
        {"author with an entity",
         [](PdfaFixture& f) {
             // The raw ampersand in Info has to equal &amp; in the packet, so the XMP value must
             // be unescaped before the two are compared.
             f.info.set("Author", "(A & B)");
             replace(f.xmp, "<dc:format>",
                     "<dc:creator><rdf:Seq><rdf:li>A &amp; B</rdf:li></rdf:Seq></dc:creator><dc:format>");
         },
         {}},
        {"subject differs",
         [](PdfaFixture& f) {
             f.info.set("Subject", "(S)");
             replace(f.xmp, "<dc:format>",
                     "<dc:description><rdf:Alt><rdf:li "
                     "xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:description><dc:format>");
         },
         {"6.7.3.4 Info /Subject 'S' does not match XMP dc:description 'T'"}},
        {"blank creator without tool",
         [](PdfaFixture& f) { f.info.set("Creator", "( )"); },
         {"6.7.3.6 /Info has Creator but XMP is missing xmp:CreatorTool"}},
        {"creator against xap:CreatorTool",
         [](PdfaFixture& f) {
             f.info.set("Creator", "(Tool)");
             replace(f.xmp, "<xmp:ModifyDate>", "<xap:CreatorTool>Tool</xap:CreatorTool><xmp:ModifyDate>");
         },
         {}},
        {"blank producer without pdf:Producer",
         [](PdfaFixture& f) {
             // A blank Producer without its counterpart gives nothing, whereas the blank Creator
             // above is still reported as missing xmp:CreatorTool. The two entries do not share
             // one rule for blanks.
             f.info.set("Producer", "( )");
             replace(f.xmp, "<pdf:Producer>", "<pdf:Producex>");
             replace(f.xmp, "</pdf:Producer>", "</pdf:Producex>");
         },
         {}},
        {"producer differs",
         [](PdfaFixture& f) { f.info.set("Producer", "(Other)"); },
         {"6.7.3.7 Info /Producer 'Other' does not match XMP pdf:Producer 'Folivane test fixture'"}},
        // PDFDocEncoding's typographic quotes and dashes (0x8D, 0x8E, 0x84,
        // 0x85) against their UTF-8 forms.
        {"PDFDocEncoding punctuation",
         [](PdfaFixture& f) {
             // The literal is split after \x8D because a hex escape takes in every hex digit that
             // follows, and the letter A is one. The later escapes are each followed by a space,
             // which ends them.
             f.info.set("Title",
                        "(\x8D"
                        "A\x8E \x84 B\x85 C)");
             replace(f.xmp, ">Folivane PDF/A fixture<", ">\u201CA\u201D \u2014 B\u2013 C<");
         },
         {}},
        {"modify date without zone, same day",
         [](PdfaFixture& f) {
             f.info.set("ModDate", "(D:20240315)");
             replace(f.xmp, "<xmp:ModifyDate>2024-03-15T10:15:00+01:00", "<xmp:ModifyDate>2024-03-15");
         },
         {}},
        {"modify date a time later",
         [](PdfaFixture& f) {
             // A date without a time counts as midnight, hence 20240315000000 in the message. It
             // agrees with a bare 2024-03-15 in the case above, but not with 10:15:00 here.
             f.info.set("ModDate", "(D:20240315)");
             replace(f.xmp, "<xmp:ModifyDate>2024-03-15T10:15:00+01:00", "<xmp:ModifyDate>2024-03-15T10:15:00");
         },
         {"6.7.3.8 /Info ModDate '20240315000000' does not match XMP xmp:ModifyDate '2024-03-15T10:15:00'"}},
        {"fractional seconds",
         [](PdfaFixture& f) {
             // The zone moves from +01:00 to +02:00 as well, yet the fraction is the single
             // finding expected.
             replace(f.xmp, "<xmp:ModifyDate>2024-03-15T10:15:00+01:00", "<xmp:ModifyDate>2024-03-15T10:15:00.5+02:00");
         },
         {"6.7.3.8 /Info ModDate has no fractional seconds but XMP xmp:ModifyDate '2024-03-15T10:15:00.5+02:00' does"}},
        {"negative half-hour zone",
         [](PdfaFixture& f) {
             // The sign covers the minutes too: both sides are -(5 * 60 + 30) = -330 minutes, not
             // -300 + 30.
             f.info.set("CreationDate", "(D:20240315101500-05'30')");
             replace(f.xmp, "<xmp:CreateDate>2024-03-15T10:15:00+01:00", "<xmp:CreateDate>2024-03-15T10:15:00-05:30");
         },
         {}},
        // Less than an hour west: the hours are 00 and the sign decides.
        {"negative zone under an hour",
         [](PdfaFixture& f) {
             f.info.set("CreationDate", "(D:20240315101500-00'01')");
             replace(f.xmp, "<xmp:CreateDate>2024-03-15T10:15:00+01:00", "<xmp:CreateDate>2024-03-15T10:15:00-00:01");
         },
         {}},
        {"negative and positive zone under an hour",
         [](PdfaFixture& f) {
             // This pair tells the signs apart. A reader that took the sign from the numeric hours
             // would see 00 on both sides, get one minute twice and find no difference.
             f.info.set("CreationDate", "(D:20240315101500-00'01')");
             replace(f.xmp, "<xmp:CreateDate>2024-03-15T10:15:00+01:00", "<xmp:CreateDate>2024-03-15T10:15:00+00:01");
         },
         {"6.7.3 Info /CreationDate and XMP xmp:CreateDate have same wall-clock time but different timezones "
          "(Info=-1min, XMP=1min)",
          "6.7.3.1 /Info CreationDate '20240315101500' does not match XMP xmp:CreateDate '2024-03-15T10:15:00+00:01'"}},
        {"no xmp:ModifyDate",
         [](PdfaFixture& f) {
             replace(f.xmp, "<xmp:ModifyDate>", "<xmp:ModifyDatx>");
             replace(f.xmp, "</xmp:ModifyDate>", "</xmp:ModifyDatx>");
         },
         {"6.7.3.8 /Info has ModDate but XMP is missing xmp:ModifyDate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(info_lines(L::A1b, c.edit), c.expected);
    }
}

TEST(XmpInfo, PartOneOnly) {
    // PDF/A-2 and later do not ask the dictionary to equal the packet.
    const auto differ = [](PdfaFixture& f) {
        f.info.set("Title", "(T)");
        f.info.set("Author", "(A)");
        f.info.set("Producer", "(P)");
        f.info.set("ModDate", "(D:20200101)");
    };
    // One finding for each changed entry. This count shows that the edits do provoke the stage, so
    // the empty lists on the next line come from the level and not from harmless edits.
    EXPECT_EQ(info_lines(L::A1b, differ).size(), 4u);
    for (const PdfALevel level : {L::A2b, L::A3b, L::A4}) EXPECT_EQ(info_lines(level, differ), Lines{}) << level.name();
}

TEST(XmpInfo, UntrustworthyPacketsAreNotCompared) {
    const auto differ = [](PdfaFixture& f) { f.info.set("Title", "(T)"); };
    Issues rdf;
    // The stage reads the issue list it is given: this earlier error silences the changed Title
    // and puts a single line about the unchanged Producer in its place.
    pdf_compliance::check::error(rdf, "6.7.11-rdf", "non-canonical RDF");
    EXPECT_EQ(info_lines(L::A1b, differ, rdf),
              Lines{"6.7.3.7 Info /Producer 'Folivane test fixture' is set but XMP pdf:Producer is unreadable "
                    "(non-canonical RDF namespace makes properties undeclared)"});
    Issues earlier;
    // An earlier error that rdf:RDF is missing ends the stage with no finding at all, not even the
    // Producer line.
    pdf_compliance::check::error(earlier, "6.7.3", "XMP metadata stream is missing required <rdf:RDF> element");
    EXPECT_EQ(info_lines(L::A1b, differ, earlier), Lines{});
    EXPECT_EQ(info_lines(L::A1b,
                         [](PdfaFixture& f) {
                             f.info.set("Title", "(T)");
                             // Here the list starts empty and the packet itself is the cause: once
                             // the identification namespace is altered, the differing Title goes
                             // unreported.
                             replace(f.xmp, "http://www.aiim.org/pdfa/ns/id/", "http://www.aiim.org/pdfa/ns/idx");
                         }),
              Lines{});
}

}  // namespace

}  // namespace xmp_info_test
