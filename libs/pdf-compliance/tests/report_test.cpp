// The levels and their derived values, the level a document claims, the
// recorders and the compliant flag.
#include "pdf_compliance/report.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "folivane_test/pdf_builder.hpp"
#include "pdf_compliance/check/record.hpp"

namespace report_test {

namespace {

using pdf_compliance::ComplianceIssue;
using pdf_compliance::PdfALevel;
using pdf_compliance::Severity;

// Each row pins one level from both sides: the accessors must give the row's values, and the index
// and the name must lead back to the same level. The Unicode requirement holds for the U levels
// and for the whole of part 4, and plain level 4 has an empty letter.
TEST(PdfALevel, IndexPartLetterAndNameFollowTheTable) {
    struct Row {
        PdfALevel level;
        std::size_t index;
        int part;
        std::string_view letter;
        std::string_view name;
        bool unicode;
    };
    const Row rows[] = {
        {PdfALevel::A1a, 0, 1, "A", "1a", false}, {PdfALevel::A1b, 1, 1, "B", "1b", false},
        {PdfALevel::A2a, 2, 2, "A", "2a", false}, {PdfALevel::A2b, 3, 2, "B", "2b", false},
        {PdfALevel::A2u, 4, 2, "U", "2u", true},  {PdfALevel::A3a, 5, 3, "A", "3a", false},
        {PdfALevel::A3b, 6, 3, "B", "3b", false}, {PdfALevel::A3u, 7, 3, "U", "3u", true},
        {PdfALevel::A4, 8, 4, "", "4", true},     {PdfALevel::A4f, 9, 4, "F", "4f", true},
        {PdfALevel::A4e, 10, 4, "E", "4e", true},
    };
    // A level added without a row here stops the test at once; the loop alone would pass without
    // having looked at the new level.
    ASSERT_EQ(std::size(rows), PdfALevel::COUNT);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.level.index(), r.index);
        EXPECT_EQ(PdfALevel::all()[r.index], r.level);
        EXPECT_EQ(r.level.part(), r.part);
        EXPECT_EQ(r.level.conformance_letter(), r.letter);
        EXPECT_EQ(r.level.name(), r.name);
        EXPECT_EQ(r.level.requires_unicode(), r.unicode);
        EXPECT_EQ(PdfALevel::from_name(r.name), r.level);
    }
    // Names are matched exactly: "1A" differs from "1a" by case alone and gives no level, "4b"
    // pairs a part with a letter it lacks, and the empty name is not taken for a default.
    EXPECT_EQ(PdfALevel::from_name("1A"), std::nullopt);
    EXPECT_EQ(PdfALevel::from_name("4b"), std::nullopt);
    EXPECT_EQ(PdfALevel::from_name(""), std::nullopt);
}

// The part decides whether there is a level at all: 0, 5 and 255 give none, whatever the letter.
// Within a valid part, a conformance that names no level of that part falls back, to B in parts 1
// to 3 and to plain 4 in part 4. So U in part 1 gives 1b, F in part 2 gives 2b, and the two-letter
// "AB" and "FE" give 3b and 4.
TEST(PdfALevel, FromPartsUpperCasesOneLetterAndFallsBackToB) {
    struct Case {
        int part;
        std::string_view conformance;
        std::optional<PdfALevel> level;
    };
    const Case cases[] = {
        {1, "A", PdfALevel::A1a},
        {1, "a", PdfALevel::A1a},
        {1, "B", PdfALevel::A1b},
        {1, "U", PdfALevel::A1b},
        {1, "", PdfALevel::A1b},
        {2, "u", PdfALevel::A2u},
        {2, "A", PdfALevel::A2a},
        {2, "b", PdfALevel::A2b},
        {2, "F", PdfALevel::A2b},
        {3, "AB", PdfALevel::A3b},
        {3, "U", PdfALevel::A3u},
        {3, "a", PdfALevel::A3a},
        {4, "", PdfALevel::A4},
        {4, "A", PdfALevel::A4},
        {4, "f", PdfALevel::A4f},
        {4, "E", PdfALevel::A4e},
        {4, "FE", PdfALevel::A4},
        {0, "A", std::nullopt},
        {5, "A", std::nullopt},
        {255, "B", std::nullopt},
        // A non-ASCII letter is not upper-cased into an ASCII one.
        {2, "\xC3\xBC", PdfALevel::A2b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("part {} conformance '{}'", c.part, c.conformance));
        // The cast narrows the row's int, so rows must stay within 0 to 255; a row with 256 would
        // wrap and test part 0.
        EXPECT_EQ(PdfALevel::from_parts(static_cast<std::uint8_t>(c.part), c.conformance), c.level);
    }
}

// A document whose catalog's /Metadata stream holds `packet`, or none.
std::string document_with_packet(const std::optional<std::string>& packet) {
    folivane_test::PdfBuilder b;
    const auto pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
    // The dictionary is left open here so that the /Metadata entry can follow; the closing
    // brackets are added where the catalog becomes an object. The packet stream is added before
    // that, because the catalog needs its reference.
    std::string catalog = "<< /Type /Catalog /Pages " + folivane_test::PdfBuilder::ref(pages);
    if (packet)
        catalog +=
            " /Metadata " + folivane_test::PdfBuilder::ref(b.add_stream("/Type /Metadata /Subtype /XML", *packet));
    b.trailer("/Root " + folivane_test::PdfBuilder::ref(b.add(catalog + " >>")));
    return b.build();
}

std::optional<PdfALevel> detect(const std::optional<std::string>& packet) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(document_with_packet(packet)));
    if (!pdf) {
        // Several cases expect no level, so returning nullopt alone would let them pass on a
        // document that was never read. The failure is recorded with ADD_FAILURE because ASSERT
        // macros cannot be used in a function that returns a value.
        ADD_FAILURE() << "document does not open";
        return std::nullopt;
    }
    return pdf_compliance::detect_pdfa_level(*pdf);
}

// Wraps a body in a complete XMP packet. The body goes in unescaped, so the cases write raw XML
// and can break it on purpose.
std::string packet(std::string_view body) {
    return fmt::format(
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">{}</rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>",
        body);
}

TEST(DetectPdfaLevel, ReadsTheClaimOfTheCatalogsPacket) {
    struct Case {
        std::string_view name;
        // An empty optional means a catalog without /Metadata, which is a different input from a
        // packet that makes no claim.
        std::optional<std::string> packet;
        std::optional<PdfALevel> level;
    };
    // Opens an rdf:Description and leaves it open; each case that uses it supplies the closing tag
    // after its own elements.
    const std::string elements = "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">";
    // The part must be present and must be a number as a whole: spaces around it and a plus sign
    // are accepted, while "2b", "-1" and "256" give no level. A missing conformance goes through
    // the fallback, so part 2 alone is 2b and part 4 alone is 4. The prefix counts as text, since
    // a packet that does not declare pdfaid still yields 3u. A stray closing tag voids the claim
    // even though its part is readable.
    const Case cases[] = {
        {"no metadata", std::nullopt, std::nullopt},
        {"conformance without part", packet(elements + "<pdfaid:conformance>B</pdfaid:conformance></rdf:Description>"),
         std::nullopt},
        {"part 2 without conformance", packet(elements + "<pdfaid:part>2</pdfaid:part></rdf:Description>"),
         PdfALevel::A2b},
        {"elements 1 A",
         packet(elements + "<pdfaid:part>1</pdfaid:part><pdfaid:conformance>A</pdfaid:conformance></rdf:Description>"),
         PdfALevel::A1a},
        {"attributes in apostrophes",
         packet("<rdf:Description rdf:about='' xmlns:pdfaid='http://www.aiim.org/pdfa/ns/id/' pdfaid:part='2' "
                "pdfaid:conformance='B'/>"),
         PdfALevel::A2b},
        {"attributes in double quotes",
         packet("<rdf:Description rdf:about=\"\" pdfaid:part=\"3\" pdfaid:conformance=\"u\"/>"), PdfALevel::A3u},
        {"part with spaces", packet(elements + "<pdfaid:part> 3 </pdfaid:part></rdf:Description>"), PdfALevel::A3b},
        {"plus sign", packet(elements + "<pdfaid:part>+1</pdfaid:part></rdf:Description>"), PdfALevel::A1b},
        {"minus sign", packet(elements + "<pdfaid:part>-1</pdfaid:part></rdf:Description>"), std::nullopt},
        {"letter in part", packet(elements + "<pdfaid:part>2b</pdfaid:part></rdf:Description>"), std::nullopt},
        {"part 256", packet(elements + "<pdfaid:part>256</pdfaid:part></rdf:Description>"), std::nullopt},
        {"part 5", packet(elements + "<pdfaid:part>5</pdfaid:part></rdf:Description>"), std::nullopt},
        {"part 4 with rev",
         packet(elements + "<pdfaid:part>4</pdfaid:part><pdfaid:rev>2020</pdfaid:rev></rdf:Description>"),
         PdfALevel::A4},
        {"closing dc:title without an opening one",
         packet(elements + "<pdfaid:part>2</pdfaid:part></dc:title></rdf:Description>"), std::nullopt},
        {"element form wins over attribute form",
         packet("<rdf:Description pdfaid:part=\"1\"><pdfaid:part>3</pdfaid:part></rdf:Description>"), PdfALevel::A3b},
        // The name is matched as a plain substring, so the tail of a longer
        // attribute name is taken as the claim.
        {"substring of a longer attribute name", packet("<rdf:Description xpdfaid:part=\"2\"/>"), PdfALevel::A2b},
        {"not text", std::string("\xFF\xFF\xC0<pdfaid:part>1</pdfaid:part>"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detect(c.packet), c.level);
    }
}

// The recorders take their message as a literal, a view, a formatted string or a named string, and
// all must end up as the same kind of issue. The first error is recorded twice to show that equal
// issues both stay. The plain recorders leave the location empty; error_at fills it.
TEST(Recorders, AppendInOrderWithoutMerging) {
    std::vector<ComplianceIssue> issues;
    const std::string owned = "owned message";
    pdf_compliance::check::error(issues, "6.1.2", "File header problem");
    pdf_compliance::check::error(issues, "6.1.2", "File header problem");
    pdf_compliance::check::warning(issues, "6.1.5", std::string_view(owned));
    pdf_compliance::check::error_at(issues, "6.3.4", fmt::format("Font {} not embedded", "F1"), "page 2");
    pdf_compliance::check::error_at(issues, "6.3.4", owned, std::string("page 3"));
    const std::vector<ComplianceIssue> expected = {
        {"6.1.2", "File header problem", std::nullopt, Severity::Error},
        {"6.1.2", "File header problem", std::nullopt, Severity::Error},
        {"6.1.5", "owned message", std::nullopt, Severity::Warning},
        {"6.3.4", "Font F1 not embedded", "page 2", Severity::Error},
        {"6.3.4", "owned message", "page 3", Severity::Error},
    };
    EXPECT_EQ(issues, expected);
}

TEST(Report, OnlyErrorsClearTheCompliantFlag) {
    EXPECT_EQ(pdf_compliance::to_string(Severity::Error), "error");
    EXPECT_EQ(pdf_compliance::to_string(Severity::Warning), "warning");
    EXPECT_EQ(pdf_compliance::to_string(Severity::Info), "info");
    std::vector<ComplianceIssue> issues;
    // An empty list counts as compliant. The list then grows step by step: a warning and an
    // informational issue leave the flag set, and the first error clears it although the earlier
    // issues are still there.
    EXPECT_TRUE(pdf_compliance::no_errors(issues));
    pdf_compliance::check::warning(issues, "6.1.5", "Linearization dict missing /L");
    issues.push_back({"6.0", "informational", std::nullopt, Severity::Info});
    EXPECT_TRUE(pdf_compliance::no_errors(issues));
    pdf_compliance::check::error(issues, "6.1.3", "Data found after last %%EOF marker");
    EXPECT_FALSE(pdf_compliance::no_errors(issues));
}

}  // namespace

}  // namespace report_test
