// The XMP pass: its stages in order, the packet structure rules and their
// early ends on PdfaFixture documents, and the identification and
// value-shape stages on literal packets.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "folivane_support/text.hpp"
#include "pdf_compliance/check/xmp_text.hpp"
#include "pdf_compliance/pdfa/validate.hpp"
#include "pdf_compliance/xmp/validate.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"
#include "xmp/pass.hpp"
#include "xmp_stage_tests.hpp"

namespace xmp_pass_test {

namespace {

using pdf_compliance::PdfALevel;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using L = PdfALevel;

// The fixture's packet with `from` replaced by `to` (which must be there).
std::string edited(PdfALevel level, std::string_view from, std::string_view to) {
    // Works on a copy of the default packet and changes the first match. An edit that has to touch
    // two places, such as an opening and a closing tag, needs a further replace on the result.
    std::string xmp = PdfaFixture::default_xmp(level);
    const std::size_t at = xmp.find(from);
    // An ASSERT cannot be used in a function that returns a value, so a miss is recorded here and
    // the unedited packet is returned. The check on the next line is needed because replace at
    // npos would throw.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) xmp.replace(at, from.size(), to);
    return xmp;
}

// What the whole pass records on the fixture of `level` whose packet is
// `xmp`. The fixture's levels have no catalog findings, so every line is
// the packet's.
Lines pass_lines(PdfALevel level, std::string xmp, bool with_info = true) {
    PdfaFixture f(level);
    // The packet replaces the whole default one, so it may claim another part than `level` or be
    // in another encoding. The Info dictionary stays the fixture's unless with_info is false, and
    // then the packet has to agree with it at part 1.
    f.xmp = std::move(xmp);
    // An empty dictionary leaves no entries to compare, which lets a packet from another document
    // be tested at part 1.
    if (!with_info) f.info = {};
    return pdfa_test::rule_lines(
        f, [&](const auto& pdf, Issues& issues) { pdf_compliance::xmp::validate_xmp(pdf, level, issues); });
}

// One stage on a literal text, at a level.
using StageFn = xmp_stage_tests::StageFn;
// Runs a single stage without the ones that come before it in the pass, so `text` can be a bare
// fragment that the packet structure rules would report.
Lines stage_lines(StageFn stage, std::string_view text, PdfALevel level) {
    return xmp_stage_tests::stage_lines({stage}, text, level);
}

// `level` is the level validated against, which may differ from the one the packet claims; several
// cases rest on that difference. For the pass runner `packet` is a full stream, for the stage
// runner any text. Names may repeat, since the trace adds the level.
struct Case {
    std::string name;
    PdfALevel level;
    std::string packet;
    Lines expected;
};

// Runs the whole pass, so `expected` has to list the findings of every stage in the order they are
// recorded. EXPECT lets the remaining cases run after a failure.
void run_pass_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {}", c.name, c.level.name()));
        EXPECT_EQ(pass_lines(c.level, c.packet), c.expected);
    }
}

// Same loop with one stage, so a case lists what that stage finds and can ignore faults in the
// text that belong to others.
void run_stage_cases(StageFn stage, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {}", c.name, c.level.name()));
        EXPECT_EQ(stage_lines(stage, c.packet, c.level), c.expected);
    }
}

TEST(XmpPass, StagesRunInTheirOrder) {
    const auto stages = pdf_compliance::xmp::pass_stages();
    // The literal list fixes both the count and the order, so a stage that is added, dropped or
    // moved fails here and the list has to be changed along with it.
    EXPECT_EQ(std::vector<int>(stages.begin(), stages.end()),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_TRUE(std::is_sorted(stages.begin(), stages.end()));
}

// The baseline for the edited packets below: as the untouched packet gives no line at these
// levels, a line in a case built on one of them comes from its edit.
TEST(XmpPass, FixturePacketsGiveNothing) {
    for (const PdfALevel level : {L::A1b, L::A2b, L::A2u, L::A3b, L::A4}) {
        SCOPED_TRACE(level.name());
        EXPECT_EQ(pass_lines(level, PdfaFixture::default_xmp(level)), Lines{});
    }
}

TEST(XmpPass, CatalogStageRunsOnceInsideThePass) {
    // The catalog rules ran on their own at the run's step 3 before the pass
    // existed; now the pass runs them, and a run reports their finding once.
    PdfaFixture f(L::A2b);
    // The array is empty, so the finding depends on the key being present and not on what it
    // holds.
    f.catalog.set("Requirements", "[]");
    auto pdf = f.open();
    ASSERT_TRUE(pdf);
    // This calls the full validation and not validate_xmp, because a second report could come from
    // a catalog check made outside the pass.
    const auto report = pdf_compliance::pdfa::validate(*pdf, L::A2b);
    const auto lines = pdfa_test::lines_of(report.issues);
    // Counts one exact line instead of comparing the list, so other findings of the full run do
    // not matter. Two would mean that the catalog rules ran twice, zero that they did not run.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "6.11 Document catalog must not contain /Requirements entry"), 1);
}

TEST(XmpPass, PacketStructure) {
    // Has to match the start of the default packet byte for byte, since edited() searches for it.
    // The begin attribute holds the UTF-8 byte order mark. Three cases use it, to requote the
    // header or to remove it.
    const std::string header = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
    run_pass_cases({
        // Bytes that are no text end the pass after two findings, whatever
        // else is wrong (here the missing closing x:xmpmeta too).
        {"not UTF-8",
         L::A1b,
         edited(L::A1b, "</x:xmpmeta>", "\xC3\x28"),
         {"6.7.3 XMP metadata stream is not valid UTF-8",
          "6.7.9 XMP namespace prefixes cannot be validated: stream is not valid UTF-8"}},
        {"not UTF-8", L::A4, edited(L::A4, "</x:xmpmeta>", "\xC3\x28"), {"6.7.2.1 XMP packet is not encoded as UTF-8"}},
        {"closing tag without opening tag",
         L::A2b,
         edited(L::A2b, "</x:xmpmeta>", "</x:xmpmetx>"),
         {"6.7.9 XMP serialization is not valid XML: mismatched element close tag"}},
        // Without rdf:RDF the later stages still run: the header's missing id
        // is found.
        {"no rdf:RDF",
         L::A2b,
         [] {
             // The space after the name keeps the match on the opening tag. Opening and closing
             // tag are both renamed, because with just one changed the packet would no longer be
             // well-formed and would be reported for mismatched tags instead.
             std::string x = edited(L::A2b, "<rdf:RDF ", "<rdf:RDX ");
             // 10 is the length of the closing tag being replaced.
             x.replace(x.find("</rdf:RDF>"), 10, "</rdf:RDX>");
             // The first id attribute in the packet is the header's, five characters counting the
             // space and the opening quote. Breaking it gives a second finding that a later rule
             // has to make.
             x.replace(x.find(" id=\""), 5, " xd=\"");
             return x;
         }(),
         {"6.7.3 XMP metadata stream is missing required <rdf:RDF> element",
          "6.6.2.1 XMP packet header missing 'id' attribute"}},
        {"no closing x:xmpmeta",
         L::A1b,
         edited(L::A1b, "</x:xmpmeta>", ""),
         {"6.7.9.1 XMP packet is missing closing </x:xmpmeta> tag (malformed XMP serialization)",
          "6.7.3 XMP metadata stream is non-conformant (malformed XMP serialization)",
          "6.7.11 XMP is malformed (6.7.9.1 violation) \u2014 PDF/A identification cannot be verified"}},
        {"no closing x:xmpmeta",
         L::A4,
         edited(L::A4, "</x:xmpmeta>", ""),
         {"6.5.2 XMP packet is missing closing </x:xmpmeta> tag (malformed XMP serialization)",
          "6.7.11 XMP is malformed (6.7.9.1 violation) \u2014 PDF/A identification cannot be verified"}},
        {"RDF namespace without its #",
         L::A2b,
         edited(L::A2b, "syntax-ns#\"", "syntax-ns\""),
         {"6.7.11-rdf XMP uses non-canonical RDF namespace URI 'http://www.w3.org/1999/02/22-rdf-syntax-ns' (expected "
          "'http://www.w3.org/1999/02/22-rdf-syntax-ns#')"}},
        {"RDF namespace unquoted",
         L::A2b,
         edited(L::A2b, "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"",
                "xmlns:rdf=http://www.w3.org/1999/02/22-rdf-syntax-ns/"),
         {}},
        {"header in apostrophes",
         L::A2b,
         edited(L::A2b, header, "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"),
         {}},
        // The header rules stand in one clause per part, begin and id as
        // bytes and encoding.
        {"header without begin",
         L::A1b,
         edited(L::A1b, "begin=", "begix="),
         {"6.7.5 XMP packet header missing 'begin' attribute"}},
        {"header without id",
         L::A4,
         edited(L::A4, " id=", " xd="),
         {"6.7.2.1 XMP packet header missing 'id' attribute"}},
        // The trailer "<?xpacket end" is a header to these rules, one without
        // begin and id.
        {"only the trailer",
         L::A2b,
         edited(L::A2b, header, ""),
         {"6.6.2.1 XMP packet header missing 'begin' attribute", "6.6.2.1 XMP packet header missing 'id' attribute"}},
        {"no header",
         L::A2b,
         [&] {
             // With the header gone the trailer would still count as one, as the case above shows,
             // so it has to go too before the instruction is reported as missing.
             std::string x = edited(L::A2b, header, "");
             // Erases from the trailer to the end of the packet.
             x.erase(x.find("<?xpacket end"));
             return x;
         }(),
         {"6.6.2.1 XMP stream missing required <?xpacket> processing instruction"}},
        {"bytes attribute",
         L::A2b,
         edited(L::A2b, "?>\n<x:", " bytes=\"100\"?>\n<x:"),
         {"6.6.2.1 XMP packet header contains forbidden 'bytes' attribute"}},
        {"encoding attribute",
         L::A1b,
         edited(L::A1b, "?>\n<x:", " encoding=\"UTF-8\"?>\n<x:"),
         {"6.7.5 XMP packet header contains forbidden 'encoding' attribute"}},
        {"encoding attribute",
         L::A2b,
         edited(L::A2b, "?>\n<x:", " encoding=\"UTF-8\"?>\n<x:"),
         {"6.6.2.1 XMP packet header contains forbidden 'encoding' attribute"}},
        {"encoding attribute",
         L::A4,
         edited(L::A4, "?>\n<x:", " encoding=\"UTF-8\"?>\n<x:"),
         {"6.7.2.1 XMP packet header contains forbidden 'encoding' attribute"}},
    });
    // The header's id is a warning, not an error.
    PdfaFixture f(L::A2b);
    // This part keeps the Issues themselves, because the lines compared in the cases above carry a
    // clause and a message but no severity.
    f.xmp = edited(L::A2b, " id=", " xd=");
    auto pdf = f.open();
    ASSERT_TRUE(pdf);
    Issues issues;
    pdf_compliance::xmp::validate_xmp(*pdf, L::A2b, issues);
    // An ASSERT, since the next line reads element 0 and must not be reached with an empty list.
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].severity, pdf_compliance::Severity::Warning);
}

// The LibreOffice PDF/A-1 export's packet (unfiltered in the file).
std::string libreoffice_packet() {
    const auto path =
        std::filesystem::path(FOLIVANE_SOURCE_DIR) / "tests/fixtures/pdfa/peer/PDF_A-1a/latin-pass-lo74.pdf";
    // Opened as binary so that the bytes arrive unchanged. A file that cannot be opened reads as
    // empty, which ends in the empty return below.
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function, not a string.
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t start = file.find("<?xpacket begin");
    // The inner search finds the trailer and the outer one the ?> that closes it. A search that
    // starts from npos gives npos again, so a missing header or trailer carries through to `end`
    // and the check on the next line catches it.
    const std::size_t end = file.find("?>", file.find("<?xpacket end", start));
    if (start == std::string::npos || end == std::string::npos) return {};
    // The 2 takes in the closing ?> itself.
    return file.substr(start, end + 2 - start);
}

// Turns UTF-8 into UTF-16 (width 2) or UTF-32 (width 4) in either byte order, with a byte order
// mark if `mark` is set. It goes by way of code points, since one character may take a different
// number of units in each form. Invalid input gives an empty string.
std::string encode(std::string_view utf8, int width, bool big_endian, bool mark) {
    std::u32string code_points;
    std::string_view rest = utf8;
    while (!rest.empty()) {
        // The loop relies on next_utf8 taking the character it returns off the front of `rest`;
        // otherwise it would not end.
        const auto c = folivane_support::text::next_utf8(rest);
        if (!c) return {};
        code_points.push_back(*c);
    }
    // The mark is added as a code point before encoding, so it comes out in the chosen width and
    // order: FE FF for UTF-16BE, FF FE for UTF-16LE.
    if (mark) code_points.insert(code_points.begin(), U'\uFEFF');
    std::string out;
    // Writes one unit of `width` bytes, relying on the shift to pick the order. For 0x0041 at
    // width 2, big-endian shifts by 8 and then 0 and gives 00 41, while little-endian shifts by 0
    // and then 8 and gives 41 00.
    auto unit = [&](std::uint32_t u) {
        for (int i = 0; i < width; ++i) {
            const int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
            out.push_back(static_cast<char>((u >> shift) & 0xFF));
        }
    };
    for (const char32_t c : code_points) {
        // A code point above FFFF does not fit one UTF-16 unit and becomes a surrogate pair. For
        // U+1F600, v is F600: the upper ten bits 3D give D83D and the lower ten bits 200 give
        // DE00. At width 4 the code point is written as it is.
        if (width == 2 && c > 0xFFFF) {
            const std::uint32_t v = c - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

TEST(XmpPass, WideEncodingsReadAsTheirText) {
    std::string packet = libreoffice_packet();
    // Stops here if the fixture file or its packet was not found, as the replacements below need
    // the text to be there.
    ASSERT_FALSE(packet.empty());
    // The export claims 1A; validated at 1b (the fixture's level) its
    // conformance is written B. The fixture's Info dictionary, which is not
    // the export's, is left out.
    packet.replace(packet.find("<pdfaid:conformance>A"), 21, "<pdfaid:conformance>B");
    // Two widths, two byte orders, with and without a mark: eight encodings of one text, and none
    // may give a finding at part 1. Without a mark, the pass has to recognise the width and order
    // from the bytes alone.
    for (const int width : {2, 4}) {
        for (const bool big : {false, true}) {
            for (const bool mark : {false, true}) {
                SCOPED_TRACE(fmt::format("UTF-{}{}{}", width * 8, big ? "BE" : "LE", mark ? " with mark" : ""));
                EXPECT_EQ(pass_lines(L::A1b, encode(packet, width, big, mark), false), Lines{});
            }
        }
    }
    // Part 4 requires UTF-8: the same text (claiming part 4) in UTF-16BE is
    // reported once, and the rest of the pass reads its text.
    std::string part4 = packet;
    // Works on a copy and changes the part digit, the last of the 14 characters replaced. The
    // conformance B stays in the text, and no finding about it is expected at part 4.
    part4.replace(part4.find("<pdfaid:part>1"), 14, "<pdfaid:part>4");
    // A single line shows two things: the encoding is reported, and the stages after it read the
    // decoded text, since UTF-16 bytes taken as they are would not show them the part or the
    // rdf:RDF element.
    EXPECT_EQ(pass_lines(L::A4, encode(part4, 2, true, false)), Lines{"6.7.2.1 XMP packet is not encoded as UTF-8"});
    EXPECT_EQ(pass_lines(L::A4, encode(part4, 2, true, true)), Lines{"6.7.2.1 XMP packet is not encoded as UTF-8"});
    // A UTF-8 byte-order mark is UTF-8.
    EXPECT_EQ(pass_lines(L::A4, "\xEF\xBB\xBF" + part4), Lines{});
}

// Builds a packet with the pdfaid namespace declared. `identification` becomes child elements of
// rdf:Description, while `extra` is put inside its opening tag and so has to start with a space.
// The format string takes `extra` first, which is why the arguments are passed in the reverse of
// the parameter order.
std::string id_packet(std::string_view identification, std::string_view extra = "") {
    return fmt::format(
        "<?xpacket begin=\"\" id=\"x\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"{}>{}</rdf:Description></rdf:RDF></x:xmpmeta>",
        extra, identification);
}

// Covers the identification properties one by one. Part and conformance are compared as exact
// text: 02 is not 2, and u is not U. At part 1 a mismatch gives one 6.7.11 line, at parts 2 and 3
// a 6.6.4 line and a 6.7.11 line. A wrong part ends the comparison, so the conformance X that
// comes with part 3 is not reported as well. Part 4 asks for no conformance and does not object to
// Q at 4f.
TEST(XmpPass, IdentificationSchema) {
    using pdf_compliance::xmp::check_identification;
    // A correct claim for 2b, so that a finding in the cases built on it comes from the property
    // added to it.
    const std::string p2b = "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>";
    // The corr cases mark out an unsigned 32-bit number: 4294967295 passes, 4294967296 does not, a
    // plus sign is accepted, and a minus sign, a decimal point or an empty value is not. For rev
    // the length counts: +202 passes with four characters, 202 and 20201 fail with three and five.
    // A missing namespace is reported at parts 1 and 4 but not at part 2, where even the wrong
    // part 3 then gives no line.
    run_stage_cases(
        &check_identification,
        {
            // pdfaid:amd belongs to the schema of parts 2 and 3, not of part 4.
            {"amd", L::A2b, id_packet(p2b, " pdfaid:amd=\"2005\""), {}},
            {"amd",
             L::A3b,
             id_packet("<pdfaid:part>3</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>",
                       " pdfaid:amd=\"2005\""),
             {}},
            {"amd",
             L::A4,
             id_packet("<pdfaid:part>4</pdfaid:part>", " pdfaid:amd=\"2005\""),
             {"6.7.4 pdfaid:amd must not be present in PDF/A-4"}},
            {"amd",
             L::A1b,
             id_packet("<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>",
                       " pdfaid:amd=\"2005\""),
             {}},
            {"corr 1", L::A2b, id_packet(p2b + "<pdfaid:corr>1</pdfaid:corr>"), {}},
            {"corr +1", L::A2b, id_packet(p2b + "<pdfaid:corr>+1</pdfaid:corr>"), {}},
            {"corr max", L::A2b, id_packet(p2b + "<pdfaid:corr>4294967295</pdfaid:corr>"), {}},
            {"corr -1",
             L::A2b,
             id_packet(p2b + "<pdfaid:corr>-1</pdfaid:corr>"),
             {"6.7.5 pdfaid:corr value '-1' is not a valid integer"}},
            {"corr too big",
             L::A2b,
             id_packet(p2b + "<pdfaid:corr>4294967296</pdfaid:corr>"),
             {"6.7.5 pdfaid:corr value '4294967296' is not a valid integer"}},
            {"corr 1.0",
             L::A2b,
             id_packet(p2b + "<pdfaid:corr>1.0</pdfaid:corr>"),
             {"6.7.5 pdfaid:corr value '1.0' is not a valid integer"}},
            {"corr empty",
             L::A2b,
             id_packet(p2b, " pdfaid:corr=\"\""),
             {"6.7.5 pdfaid:corr value '' is not a valid integer"}},
            {"rev 2020", L::A4, id_packet("<pdfaid:part>4</pdfaid:part><pdfaid:rev>2020</pdfaid:rev>"), {}},
            {"rev +202", L::A4, id_packet("<pdfaid:part>4</pdfaid:part><pdfaid:rev>+202</pdfaid:rev>"), {}},
            {"rev 20201",
             L::A4,
             id_packet("<pdfaid:part>4</pdfaid:part><pdfaid:rev>20201</pdfaid:rev>"),
             {"6.7.3 pdfaid:rev value '20201' is not a valid four-digit year"}},
            {"rev 202",
             L::A1b,
             id_packet("<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"
                       "<pdfaid:rev>202</pdfaid:rev>"),
             {"6.7.3 pdfaid:rev value '202' is not a valid four-digit year"}},
            {"no part",
             L::A2b,
             id_packet("<pdfaid:conformance>B</pdfaid:conformance>"),
             {"6.6.4 XMP does not contain pdfaid:part (PDF/A Identification Schema is absent)"}},
            // The presence test is a plain substring test.
            {"part in a comment",
             L::A2b,
             id_packet("<!-- pdfaid:part --><pdfaid:conformance>B</pdfaid:conformance>"),
             {}},
            {"no namespace",
             L::A1b,
             "<rdf:RDF><pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:RDF>",
             {"6.7.9 XMP pdfaid namespace URI is wrong or missing (must be 'http://www.aiim.org/pdfa/ns/id/')"}},
            {"no namespace", L::A2b, "<rdf:RDF><pdfaid:part>3</pdfaid:part></rdf:RDF>", {}},
            {"no namespace",
             L::A4,
             "<rdf:RDF><pdfaid:part>4</pdfaid:part></rdf:RDF>",
             {"6.7.9 XMP pdfaid namespace URI is wrong or missing (must be 'http://www.aiim.org/pdfa/ns/id/')",
              "6.7.11 XMP pdfaid namespace invalid; PDF/A identification cannot be verified"}},
            {"part 3",
             L::A2b,
             id_packet("<pdfaid:part>3</pdfaid:part><pdfaid:conformance>X</pdfaid:conformance>"),
             {"6.6.4 XMP pdfaid:part is '3' but document is being validated as PDF/A-2",
              "6.7.11 XMP pdfaid identification schema part value does not match PDF/A level"}},
            {"part 3",
             L::A1b,
             id_packet("<pdfaid:part>3</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"),
             {"6.7.11 XMP pdfaid:part is '3' but document is being validated as PDF/A-1"}},
            {"part 02",
             L::A2b,
             id_packet("<pdfaid:part>02</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"),
             {"6.6.4 XMP pdfaid:part is '02' but document is being validated as PDF/A-2",
              "6.7.11 XMP pdfaid identification schema part value does not match PDF/A level"}},
            {"conformance u",
             L::A2u,
             id_packet("<pdfaid:part>2</pdfaid:part><pdfaid:conformance>u</pdfaid:conformance>"),
             {"6.6.4 XMP pdfaid:conformance is 'u' but expected 'U' (PDF/A-2U)",
              "6.7.11 XMP pdfaid identification schema conformance value does not match PDF/A level"}},
            {"no conformance",
             L::A3a,
             id_packet("<pdfaid:part>3</pdfaid:part>"),
             {"6.6.4 XMP pdfaid:conformance is absent (expected 'A' for PDF/A-3A)",
              "6.7.11 XMP pdfaid identification schema conformance property is absent"}},
            {"no conformance",
             L::A1b,
             id_packet("<pdfaid:part>1</pdfaid:part>"),
             {"6.7.11 XMP pdfaid:conformance is absent (expected 'B' for PDF/A-1B)"}},
            {"part 4 conformance",
             L::A4f,
             id_packet("<pdfaid:part>4</pdfaid:part><pdfaid:conformance>Q</pdfaid:conformance>"),
             {}},
            {"part 4 no conformance", L::A4f, id_packet("<pdfaid:part>4</pdfaid:part>"), {}},
            // Attributes in apostrophes, as ghostscript writes them.
            {"apostrophes", L::A2b, id_packet("", " pdfaid:part='2' pdfaid:conformance='B'"), {}},
            {"apostrophes",
             L::A2b,
             id_packet("", " pdfaid:part='3' pdfaid:conformance='B'"),
             {"6.6.4 XMP pdfaid:part is '3' but document is being validated as PDF/A-2",
              "6.7.11 XMP pdfaid identification schema part value does not match PDF/A level"}},
        });
}

TEST(XmpPass, ExactPartAgainstTheLenientReader) {
    // "+2" is part 2 to the run's reader of the claim, and not the decimal
    // text 2 to this stage: both stand as they are.
    const std::string packet = id_packet("<pdfaid:part>+2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>");
    // The reader takes bytes, so the string is passed as a pointer and a length.
    const auto claim = pdf_compliance::check::parse_xmp_pdfa_lenient(
        pdf_syntax::Bytes(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()));
    // The claim has to exist before it is dereferenced on the next line.
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->part, 2);
    // The same packet fails here because the part is compared as text, and the message quotes it
    // with its plus sign. The corr property does accept a plus, so the two rules must not be
    // merged into one number reader.
    EXPECT_EQ(stage_lines(&pdf_compliance::xmp::check_identification, packet, L::A2b),
              (Lines{"6.6.4 XMP pdfaid:part is '+2' but document is being validated as PDF/A-2",
                     "6.7.11 XMP pdfaid identification schema part value does not match PDF/A level"}));
}

// Checks which prefix the identification namespace is bound to. The texts are bare elements, as
// the stage needs no more than the xmlns declaration.
TEST(XmpPass, IdentificationPrefix) {
    using pdf_compliance::xmp::check_identification_prefix;
    // The second case binds the namespace to two wrong prefixes and expects one line, for the
    // first, which also shows that either kind of quote is read. A URI without its final slash is
    // another namespace, and an unquoted one is not taken as a binding; neither gives a finding.
    // The clause is 6.7.11 at part 1 and 6.6.4 at part 2.
    run_stage_cases(
        &check_identification_prefix,
        {
            {"pdfaid", L::A2b, "<x xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"/>", {}},
            {"id in apostrophes, then another",
             L::A2b,
             "<x xmlns:id='http://www.aiim.org/pdfa/ns/id/' xmlns:other=\"http://www.aiim.org/pdfa/ns/id/\"/>",
             {"6.6.4 PDF/A Identification Schema bound to prefix 'id' instead of required 'pdfaid'"}},
            {"id at part 1",
             L::A1b,
             "<x xmlns:id=\"http://www.aiim.org/pdfa/ns/id/\"/>",
             {"6.7.11 PDF/A Identification Schema bound to prefix 'id' instead of required 'pdfaid'"}},
            {"another namespace", L::A4, "<x xmlns:id=\"http://www.aiim.org/pdfa/ns/id\"/>", {}},
            {"unquoted", L::A4, "<x xmlns:id=http://www.aiim.org/pdfa/ns/id/ />", {}},
        });
}

// Declares no namespaces, so the stage has to know the properties by their literal prefixes. The
// case with xmp:Rating as an attribute writes its own rdf:Description, since this helper can place
// child elements only.
std::string shape(std::string_view element) { return fmt::format("<rdf:Description>{}</rdf:Description>", element); }

TEST(XmpPass, ValueShapes) {
    using pdf_compliance::xmp::check_value_shapes;
    // Some results are easy to break. Containers are looked for in the whole element, so a Bag
    // nested inside a correct Seq is still reported. Each rdf:li of a language alternative needs
    // xml:lang, not just the first. Thumbnails pass as an Alt although the message asks for a Bag.
    // A blank dc:creator gives nothing, and a property that occurs twice is reported once. In the
    // cut case the two-byte character fills bytes 40 and 41, so a limit of 40 leaves 39; dates
    // have a limit of 60.
    run_stage_cases(
        &check_value_shapes,
        {
            {"title plain",
             L::A2b,
             shape("<dc:title>Hello</dc:title>"),
             {"6.6.2.3.1 XMP property 'dc:title' requires 'Lang Alt' (rdf:Alt) but is plain text"}},
            {"title Alt",
             L::A2b,
             shape("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>"),
             {}},
            {"title Alt second item without lang",
             L::A1b,
             shape(
                 "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li><rdf:li>U</rdf:li></rdf:Alt></dc:title>"),
             {"6.7.9.3 XMP property 'dc:title' has rdf:Alt but rdf:li is missing required xml:lang attribute"}},
            {"title Seq",
             L::A4,
             shape("<dc:title><rdf:Seq><rdf:li>T</rdf:li></rdf:Seq></dc:title>"),
             {"6.5.2 XMP property 'dc:title' requires 'Lang Alt' (rdf:Alt) but uses wrong container"}},
            {"creator Bag",
             L::A2b,
             shape("<dc:creator><rdf:Bag><rdf:li>A</rdf:li></rdf:Bag></dc:creator>"),
             {"6.6.2.3.1 XMP property 'dc:creator' requires 'seq' (rdf:Seq) but uses rdf:Bag or rdf:Alt"}},
            {"creator Seq and Bag",
             L::A2b,
             shape("<dc:creator><rdf:Seq><rdf:li><rdf:Bag/></rdf:li></rdf:Seq></dc:creator>"),
             {"6.6.2.3.1 XMP property 'dc:creator' requires 'seq' (rdf:Seq) but uses rdf:Bag or rdf:Alt"}},
            {"creator plain",
             L::A2b,
             shape("<dc:creator>A</dc:creator>"),
             {"6.6.2.3.1 XMP property 'dc:creator' requires 'seq' (rdf:Seq) but is plain text"}},
            {"creator empty", L::A2b, shape("<dc:creator> </dc:creator>"), {}},
            {"subject Seq",
             L::A2b,
             shape("<dc:subject><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:subject>"),
             {"6.6.2.3.1 XMP property 'dc:subject' requires 'bag' (rdf:Bag) but uses rdf:Seq or rdf:Alt"}},
            {"thumbnails Alt",
             L::A2b,
             shape("<xmp:Thumbnails><rdf:Alt><rdf:li rdf:parseType=\"Resource\"/></rdf:Alt></xmp:Thumbnails>"),
             {}},
            {"thumbnails Seq",
             L::A2b,
             shape("<xmp:Thumbnails><rdf:Seq/></xmp:Thumbnails>"),
             {"6.6.2.3.1 XMP property 'xmp:Thumbnails' requires 'bag' (rdf:Bag) but uses rdf:Seq or rdf:Alt"}},
            {"subject plain",
             L::A2b,
             shape("<dc:subject>A</dc:subject>"),
             {"6.6.2.3.1 XMP property 'dc:subject' requires 'bag' (rdf:Bag) but is plain text"}},
            {"create date month 13",
             L::A2b,
             shape("<xmp:CreateDate>2024-13-01</xmp:CreateDate>"),
             {"6.6.2.3.1 XMP property 'xmp:CreateDate' value '2024-13-01' is not valid ISO 8601 format"}},
            {"create date in Seq",
             L::A2b,
             shape("<xmp:CreateDate><rdf:Seq><rdf:li>2024</rdf:li></rdf:Seq></xmp:CreateDate>"),
             {"6.6.2.3.1 XMP property 'xmp:CreateDate' is a scalar date type but is wrapped in an rdf container"}},
            // XMP's own Boolean spelling passes for the lower-case kind too.
            {"marked True", L::A2b, shape("<xmpRights:Marked>True</xmpRights:Marked>"), {}},
            {"marked false", L::A2b, shape("<xmpRights:Marked>false</xmpRights:Marked>"), {}},
            {"marked yes",
             L::A2b,
             shape("<xmpRights:Marked>yes</xmpRights:Marked>"),
             {"6.6.2.3.1 XMP property 'xmpRights:Marked' has invalid Boolean value 'yes' (must be 'true' or 'false')"}},
            {"has crop true",
             L::A2b,
             shape("<crs:HasCrop>true</crs:HasCrop>"),
             {"6.6.2.3.1 XMP property 'crs:HasCrop' has invalid Boolean value 'true' (must be 'True' or 'False')"}},
            {"boolean in Bag",
             L::A2b,
             shape("<crs:HasCrop><rdf:Bag/></crs:HasCrop>"),
             {"6.6.2.3.1 XMP property 'crs:HasCrop' is a boolean type but is wrapped in an rdf container"}},
            {"image width 12.5",
             L::A2b,
             shape("<tiff:ImageWidth>12.5</tiff:ImageWidth>"),
             {"6.6.2.3.1 XMP property 'tiff:ImageWidth' requires an Integer value but got '12.5'"}},
            {"crop left 1/2",
             L::A2b,
             shape("<crs:CropLeft>1/2</crs:CropLeft>"),
             {"6.6.2.3.1 XMP property 'crs:CropLeft' requires a Real value but got '1/2' (Rational notation not "
              "allowed)"}},
            {"scalar in Alt",
             L::A2b,
             shape("<xmp:CreatorTool><rdf:Alt/></xmp:CreatorTool>"),
             {"6.6.2.3.1 XMP property 'xmp:CreatorTool' is a scalar type but is wrapped in an rdf container"}},
            {"bits per sample 8 and x",
             L::A2b,
             shape("<tiff:BitsPerSample><rdf:Seq><rdf:li>8</rdf:li><rdf:li>x</rdf:li></rdf:Seq></tiff:BitsPerSample>"),
             {"6.6.2.3.1 XMP property 'tiff:BitsPerSample' contains non-integer item 'x' in rdf:Seq (must be "
              "integer)"}},
            {"bits per sample Bag",
             L::A2b,
             shape("<tiff:BitsPerSample><rdf:Bag/></tiff:BitsPerSample>"),
             {"6.6.2.3.1 XMP property 'tiff:BitsPerSample' requires 'seq' (rdf:Seq) but uses wrong container"}},
            {"bits per sample plain",
             L::A2b,
             shape("<tiff:BitsPerSample>8</tiff:BitsPerSample>"),
             {"6.6.2.3.1 XMP property 'tiff:BitsPerSample' requires 'seq' (rdf:Seq) but is plain text"}},
            {"struct plain",
             L::A2b,
             shape("<xmpMM:DerivedFrom>x</xmpMM:DerivedFrom>"),
             {"6.6.2.3.1 XMP property 'xmpMM:DerivedFrom' is a structure type but contains plain text value"}},
            {"struct parse type",
             L::A2b,
             shape("<xmpMM:DerivedFrom "
                   "rdf:parseType=\"Resource\"><stRef:documentID>x</stRef:documentID></xmpMM:DerivedFrom>"),
             {}},
            {"struct in Seq",
             L::A2b,
             shape("<xmpMM:DerivedFrom><rdf:Seq/></xmpMM:DerivedFrom>"),
             {"6.6.2.3.1 XMP property 'xmpMM:DerivedFrom' is a structure type but is wrapped in an rdf container"}},
            {"supplemental categories Bag",
             L::A2b,
             shape("<photoshop:SupplementalCategories><rdf:Bag/></photoshop:SupplementalCategories>"),
             {}},
            {"supplemental categories Bag",
             L::A1b,
             shape("<photoshop:SupplementalCategories><rdf:Bag/></photoshop:SupplementalCategories>"),
             {"6.7.9.3 XMP property 'photoshop:SupplementalCategories' requires 'seq' (rdf:Seq) but uses rdf:Bag or "
              "rdf:Alt"}},
            {"JPEG interchange format length",
             L::A2b,
             shape("<tiff:JPEGInterchangeFormatLength>x</tiff:JPEGInterchangeFormatLength>"),
             {"6.6.2.3.1 XMP property 'tiff:JPEGInterchangeFormatLength' requires an Integer value but got 'x'"}},
            // Newer than XMP 2004: not looked at here.
            {"rating five", L::A2b, shape("<xmp:Rating>five</xmp:Rating>"), {}},
            {"rating attribute", L::A2b, "<rdf:Description xmp:Rating=\"five\"></rdf:Description>", {}},
            {"repeated",
             L::A2b,
             shape("<dc:title>a</dc:title><dc:title>b</dc:title>"),
             {"6.6.2.3.1 XMP property 'dc:title' requires 'Lang Alt' (rdf:Alt) but is plain text"}},
            {"unclosed", L::A2b, shape("<dc:title>a"), {}},
            {"lower-case containers",
             L::A2b,
             shape("<dc:creator><rdf:bag/></dc:creator>"),
             {"6.6.2.3.1 XMP property 'dc:creator' requires 'seq' (rdf:Seq) but uses rdf:Bag or rdf:Alt"}},
            // Values are cut at the last character boundary before the
            // limit: 39 bytes of "a", then a two-byte character over the
            // 40th byte.
            {"cut",
             L::A2b,
             shape("<tiff:ImageWidth>" + std::string(39, 'a') + "\xC3\xA9z</tiff:ImageWidth>"),
             {"6.6.2.3.1 XMP property 'tiff:ImageWidth' requires an Integer value but got '" + std::string(39, 'a') +
              "'"}},
            {"date cut at 60",
             L::A2b,
             shape("<xmp:ModifyDate>" + std::string(70, 'x') + "</xmp:ModifyDate>"),
             {"6.6.2.3.1 XMP property 'xmp:ModifyDate' value '" + std::string(60, 'x') +
              "' is not valid ISO 8601 format"}},
        });
}

// Extends the unclosed case above to a large input, where one opening tag without an end must not
// hide what follows it.
TEST(XmpPass, ManyUnclosedElementsEndTheSameWay) {
    // Thousands of opening tags whose closing tag never comes: each is
    // passed over, and a closed one after them is still judged.
    std::string packet = "<rdf:Description>";
    // About 220,000 bytes of opening tags. If each one set off a new search to the end of the
    // text, the work would grow with the square of their number. The test sets no time limit, so a
    // slowdown shows in its running time and not as a failure.
    for (int i = 0; i < 20000; ++i) packet += "<dc:title>x";
    // The one property here with a closing tag. It is plain text where a Seq is required, so it
    // has to give a finding.
    packet += "<dc:creator>A</dc:creator></rdf:Description>";
    // No line for dc:title is expected, although its content is plain text, because without a
    // closing tag there is no value to judge.
    EXPECT_EQ(stage_lines(&pdf_compliance::xmp::check_value_shapes, packet, L::A2b),
              Lines{"6.6.2.3.1 XMP property 'dc:creator' requires 'seq' (rdf:Seq) but is plain text"});
}

}  // namespace

}  // namespace xmp_pass_test
