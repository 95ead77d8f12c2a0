// The ToUnicode rules on small documents: the line scanner and its hex
// tokens, the class of a destination, the presence rule at each level, the
// per-font value rule, the document-wide scan of CMap streams, and the C0
// rule of PDF/A-4.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "folivane_test/peer_tools.hpp"
#include "font_docs.hpp"
#include "located_lines.hpp"
#include "pdf_compliance/check/notdef.hpp"
#include "pdf_compliance/check/tounicode.hpp"
#include "pdf_compliance/check/tounicode_coverage.hpp"
#include "pdf_compliance/report.hpp"
#include "pdfa_fixture.hpp"

namespace tounicode_test {

namespace {

using font_test::FontDoc;
using Lines = std::vector<std::string>;
using pdf_compliance::ComplianceIssue;
using pdf_compliance::PdfALevel;
using L = PdfALevel;
namespace check = pdf_compliance::check;

// A ToUnicode CMap around `body` (bfchar and bfrange blocks), with LF lines.
std::string cmap(std::string_view body) {
    // The body gets lines of its own, because a block marker opens a block only where it ends its
    // line. The one-byte codespace is the same for all callers, also for those that map two-byte
    // codes; an empty body gives a map without any mapping.
    return fmt::format(
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Test-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n{}\nendcmap\nCMapName currentdict /CMap "
        "defineresource pop\nend\nend\n",
        body);
}

std::string simple_font(FontDoc& d, std::string_view tounicode, std::string_view subtype = "TrueType") {
    // Without a map text the font has no /ToUnicode entry, which keeps F1 itself out of the
    // findings in the tests of the document-wide scan.
    const std::string map = tounicode.empty() ? "" : " /ToUnicode " + d.stream("", tounicode);
    return d.object(
        fmt::format("<< /Type /Font /Subtype /{} /BaseFont /Test /Encoding /WinAnsiEncoding{} >>", subtype, map));
}

std::string type0_font(FontDoc& d, std::string_view tounicode) {
    const std::string cidfont = d.object(
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Test /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> >>");
    // Identity-H reads two bytes per code and takes the code as the CID, so <0041> in the content
    // is source code 0x0041 in the map.
    return d.object(fmt::format(
        "<< /Type /Font /Subtype /Type0 /BaseFont /Test /Encoding /Identity-H /DescendantFonts [{}] /ToUnicode {} >>",
        cidfont, d.stream("", tounicode)));
}

Lines values(FontDoc& d, PdfALevel level) {
    const auto pdf = d.open();
    if (!pdf) return {"does not open"};
    std::vector<ComplianceIssue> issues;
    // The check tags its findings with clauses of the form 6.2.11.x at part 4 too; the renumbering
    // for that part shows up just in the whole runs further down.
    check::check_tounicode_values(*pdf, level, issues);
    return pdfa_test::located_lines(issues);
}

// Content that shows every one-byte code with F1, in code order.
std::string every_code() {
    std::string hex;
    // Two digits per code, zero-padded: without the padding, code 1 would shift the pairing of the
    // digits after it. The string shows 256 codes in 512 digits.
    for (int c = 0; c < 256; ++c) hex += fmt::format("{:02X}", c);
    return "BT /F1 5 Tf <" + hex + "> Tj ET";
}

// The value rule on one simple font F1 whose map is `body` and that page 1
// shows with `content`.
Lines values_of_map(std::string_view body, PdfALevel level = L::A2u, const std::string& content = every_code()) {
    // A forbidden destination counts just where its code is shown, so the default content shows
    // all one-byte codes and a body may map whichever of them it likes. A test of the opposite
    // passes narrower content.
    FontDoc d;
    d.page(content, "<< /Font << /F1 " + simple_font(d, cmap(body)) + " >> >>");
    return values(d, level);
}

TEST(ToUnicodeScanner, LineValues) {
    struct Case {
        const char* line;
        std::vector<std::uint32_t> values;
    };
    // A token becomes a number or is dropped, and the rest of the line still counts. <0000000041>
    // has ten digits but fits 32 bits; <100000000> needs 33 and goes. Brackets and a plus sign do
    // no harm; empty, non-hex and unclosed tokens give nothing. A pair such as <D835DC00> stays
    // one number here and is taken apart by classify_destination.
    const Case cases[] = {
        {"<01> <0041>", {0x01, 0x41}},
        {"<01> <D835DC00>", {0x01, 0xD835DC00}},
        // Blanks inside a token make it no number.
        {"<01> <0041 0042>", {0x01}},
        {"<20> <2F> [<0041> <+0042>]", {0x20, 0x2F, 0x41, 0x42}},
        // Leading zeros beyond eight digits, and a value that does not fit.
        {"<01> <0000000041> <100000000>", {0x01, 0x41}},
        {"<> <xy> <01", {}},
        {"junk <1F>>", {0x1F}},
    };
    for (const Case& c : cases) EXPECT_EQ(check::cmap_line_values(c.line), c.values) << c.line;
}

TEST(ToUnicodeScanner, BlocksAreReadLineByLine) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::vector<std::uint32_t>> lines;
    };
    // The marker must come last on its line, after a count or alone. A lone carriage return ends
    // no line, so in that text the data follows the marker and the block never opens. After
    // endbfchar the scan is outside again, which drops <03>.
    const Case cases[] = {
        {"count before the marker, CRLF lines",
         "2 beginbfchar\r\n<01> <41>\r\n<02> <42>\r\nendbfchar\r\n<03> <43>",
         {{1, 0x41}, {2, 0x42}}},
        {"a marker alone, blanks trimmed", "  beginbfrange \n <00> <10> <20>\t\nendbfrange\n", {{0, 0x10, 0x20}}},
        {"carriage returns alone end no line", "1 beginbfchar\r<01> <FFFF>\rendbfchar\r", {}},
        {"a marker that does not end its line opens nothing", "1 beginbfchar <01> <FFFF> endbfchar\n<01> <02>\n", {}},
        {"a data line outside any block", "<01> <02>\n", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::uint32_t>> got;
        check::for_each_cmap_data_line(c.text, [&](const check::CmapDataLine& line) { got.push_back(line.values); });
        EXPECT_EQ(got, c.lines) << c.what;
    }
}

TEST(ToUnicodeScanner, DestinationClasses) {
    using check::UnicodeValue;
    struct Case {
        std::uint32_t value;
        UnicodeValue kind;
        std::uint32_t code_point;
    };
    // FFFF has a class of its own, apart from FEFF and FFFE, and the value rule tags it with
    // another clause, 6.2.11.7.3 against 6.2.11.7.2. For 0xDBFFDFFF the sum is 0x10000 + (0x3FF <<
    // 10) + 0x3FF = 0x10FFFF, the last code point. An ill-formed pair keeps the undivided 32-bit
    // number as its code point, which is how a message can print U+DC00D835.
    const Case cases[] = {
        {0x0041, UnicodeValue::Allowed, 0x41},
        {0x0000, UnicodeValue::Forbidden, 0},
        {0xFEFF, UnicodeValue::Forbidden, 0xFEFF},
        {0xFFFE, UnicodeValue::Forbidden, 0xFFFE},
        {0xFFFF, UnicodeValue::Noncharacter, 0xFFFF},
        {0xD835, UnicodeValue::Surrogate, 0xD835},
        {0xDFFF, UnicodeValue::Surrogate, 0xDFFF},
        {0xE40F, UnicodeValue::PrivateUse, 0xE40F},
        {0xF8FF, UnicodeValue::PrivateUse, 0xF8FF},
        // A surrogate pair is the character it encodes.
        {0xD835DC00, UnicodeValue::Allowed, 0x1D400},
        {0xDB80DC08, UnicodeValue::PrivateUse, 0xF0008},
        {0xDBFFDFFF, UnicodeValue::PrivateUse, 0x10FFFF},
        // The units in the wrong order, and a high unit before a character.
        {0xDC00D835, UnicodeValue::Surrogate, 0xDC00D835},
        {0xD8350041, UnicodeValue::Surrogate, 0xD8350041},
        // Two characters in one number.
        {0x00410042, UnicodeValue::Allowed, 0x00410042},
    };
    for (const Case& c : cases) {
        const auto got = check::classify_destination(c.value);
        EXPECT_EQ(got.kind, c.kind) << std::hex << c.value;
        EXPECT_EQ(got.code_point, c.code_point) << std::hex << c.value;
    }
}

TEST(ToUnicodeValues, PerFontFindings) {
    struct Case {
        const char* body;
        Lines expected;
    };
    // A range is judged over its span: <20> <2F> <FEF0> reaches FEF0 + 0F = FEFF at code 2F, and
    // <00> <10> <D7F8> reaches D800 at code 08. On a bfchar line the pairs after the first count
    // too, as with <02> <FFFE>. Once a line reports, the rest of the map adds nothing; the row
    // with two bad lines pins this to line order, not clause order.
    const Case cases[] = {
        {"1 beginbfchar\n<01> <0000>\nendbfchar",
         {"6.2.11.7.2 | Font F1 ToUnicode CMap contains forbidden U+0000 | page 1"}},
        {"2 beginbfchar\n<01> <0041>\n<02> <FFFF>\nendbfchar",
         {"6.2.11.7.3 | Font F1 ToUnicode CMap contains forbidden U+FFFF | page 1"}},
        {"1 beginbfchar\n<01> <0041> <02> <FFFE>\nendbfchar",
         {"6.2.11.7.2 | Font F1 ToUnicode CMap contains forbidden U+FFFE | page 1"}},
        {"1 beginbfrange\n<20> <2F> <FEF0>\nendbfrange",
         {"6.2.11.7.2 | Font F1 ToUnicode CMap contains forbidden U+FEFF | page 1"}},
        {"1 beginbfrange\n<00> <10> <D7F8>\nendbfrange",
         {"6.2.11.7.3 | Font F1 ToUnicode CMap contains surrogate U+D800 | page 1"}},
        // A high source below the low one: the single value.
        {"1 beginbfrange\n<10> <00> <D800>\nendbfrange",
         {"6.2.11.7.3 | Font F1 ToUnicode CMap contains surrogate U+D800 | page 1"}},
        {"1 beginbfrange\n<00> <01> <0000>\nendbfrange",
         {"6.2.11.7.2 | Font F1 ToUnicode CMap contains forbidden U+0000 | page 1"}},
        // The first test of a range that reports, in the rule's order.
        {"1 beginbfrange\n<00> <FF> <FE00>\nendbfrange",
         {"6.2.11.7.2 | Font F1 ToUnicode CMap contains forbidden U+FEFF | page 1"}},
        // Characters beyond the basic plane written as surrogate pairs.
        {"1 beginbfchar\n<01> <D835DC00>\nendbfchar", {}},
        {"1 beginbfchar\n<01> <D835>\nendbfchar",
         {"6.2.11.7.3 | Font F1 ToUnicode CMap contains surrogate U+D835 | page 1"}},
        {"1 beginbfchar\n<01> <DC00D835>\nendbfchar",
         {"6.2.11.7.3 | Font F1 ToUnicode CMap contains surrogate pair encoding (U+DC00D835) which is forbidden | "
          "page 1"}},
        // Private-use values are judged by the shown codes, elsewhere.
        {"1 beginbfchar\n<01> <DB80DC08>\nendbfchar", {}},
        {"1 beginbfchar\n<01> <E000>\nendbfchar", {}},
        {"1 beginbfchar\n<01> <00410042>\nendbfchar", {}},
        {"1 beginbfchar\n<01> <0041 0042>\nendbfchar", {}},
        // Two bad lines: the first one only.
        {"2 beginbfchar\n<01> <FFFF>\n<02> <0000>\nendbfchar",
         {"6.2.11.7.3 | Font F1 ToUnicode CMap contains forbidden U+FFFF | page 1"}},
        {"1 beginbfchar\r<01> <FFFF>\rendbfchar\r", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(values_of_map(c.body), c.expected) << c.body;
}

// A forbidden destination counts where text shows its code: an identity
// range over every two-byte code, as tesseract writes it, maps code 0 to
// U+0000, which no text shows.
TEST(ToUnicodeValues, OnlyShownCodesAreJudged) {
    struct Case {
        const char* what;
        const char* content;
        Lines expected;
    };
    // Under the identity range a shown code is its own destination, so a row picks the value to be
    // judged by picking the text: <FEFF> lands on U+FEFF, <D800> on a surrogate. The map holds the
    // same bad values in all rows; the text alone decides. In the TJ row the harmless 0041 comes
    // first, so the search must go on to the second string.
    const Case cases[] = {
        {"characters only", "BT /F1 5 Tf <00410042> Tj ET", {}},
        {"invisible text too",
         "BT 3 Tr /F1 5 Tf [<0041> -20 <0000>] TJ ET",
         {"6.2.11.7.2 | Font F1 ToUnicode CMap contains forbidden U+0000 | page 1"}},
        {"the byte order mark",
         "BT /F1 5 Tf <FEFF> Tj ET",
         {"6.2.11.7.2 | Font F1 ToUnicode CMap contains forbidden U+FEFF | page 1"}},
        {"a surrogate unit",
         "BT /F1 5 Tf <D800> Tj ET",
         {"6.2.11.7.3 | Font F1 ToUnicode CMap contains surrogate U+D800 | page 1"}},
        {"selected, nothing shown", "BT /F1 5 Tf ET", {}},
    };
    for (const Case& c : cases) {
        FontDoc d;
        d.page(c.content,
               "<< /Font << /F1 " + type0_font(d, cmap("1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange")) + " >> >>");
        EXPECT_EQ(values(d, L::A4), c.expected) << c.what;
    }
    // A one-byte code the content never shows.
    EXPECT_EQ(values_of_map("1 beginbfchar\n<01> <FFFF>\nendbfchar", L::A2u, "BT /F1 5 Tf (a) Tj ET"), Lines{});
}

TEST(ToUnicodeValues, LevelsThatJudgeValues) {
    const char* body = "1 beginbfchar\n<01> <FFFF>\nendbfchar";
    const Lines found = {"6.2.11.7.3 | Font F1 ToUnicode CMap contains forbidden U+FFFF | page 1"};
    for (const PdfALevel level : PdfALevel::all()) {
        const bool judged =
            level == L::A2a || level == L::A2u || level == L::A3a || level == L::A3u || level.part() == 4;
        EXPECT_EQ(values_of_map(body, level), judged ? found : Lines{}) << level.name();
    }
}

TEST(ToUnicodeValues, CompositeFontsAreJudgedWhereTheRuleRuns) {
    for (const PdfALevel level : {L::A2a, L::A2u, L::A4, L::A2b}) {
        FontDoc d;
        d.page("BT /F1 5 Tf <0001> Tj ET",
               "<< /Font << /F1 " + type0_font(d, cmap("1 beginbfchar\n<0001> <FFFE>\nendbfchar")) + " >> >>");
        const Lines expected = level == L::A2b ? Lines{}
                                               : Lines{
                                                     "6.2.11.7.2 | Font F1 ToUnicode CMap contains forbidden U+FFFE | "
                                                     "page 1"};
        EXPECT_EQ(values(d, level), expected) << level.name();
    }
}

TEST(ToUnicodeValues, OneFindingPerPageThatShowsTheFont) {
    FontDoc d;
    const std::string font = simple_font(d, cmap("1 beginbfchar\n<01> <0000>\nendbfchar"));
    // Both pages use one font object, yet the finding is repeated, since the page is part of it.
    // Judging the font a single time per document would lose page 2.
    d.pages(2, "BT /F1 5 Tf <01> Tj ET", "<< /Font << /F1 " + font + " >> >>");
    EXPECT_EQ(values(d, L::A4), (Lines{"6.2.11.7.2 | Font F1 ToUnicode CMap contains forbidden U+0000 | page 1",
                                       "6.2.11.7.2 | Font F1 ToUnicode CMap contains forbidden U+0000 | page 2"}));
}

TEST(ToUnicodeValues, DocumentWideScanOfOtherCMaps) {
    struct Case {
        const char* what;
        std::vector<std::string> streams;
        Lines expected;
    };
    // Findings of the scan have no page, hence "-". It reads less of a bfchar line than the
    // per-font rule does: the second pair <02> <FFFF> goes unreported here, while a second pair
    // <02> <FFFE> is reported for a font. For the range from D7F8 it names U+D801, where the
    // per-font rule names U+D800.
    const Case cases[] = {
        {"a CMap no font names",
         {cmap("1 beginbfchar\n<01> <FFFF>\nendbfchar")},
         {"6.2.11.7.3 | ToUnicode CMap (via UseCMap chain) contains forbidden mapping to U+FFFF | -"}},
        {"only the first finding of the run",
         {cmap("1 beginbfchar\n<01> <FFFF>\nendbfchar"), cmap("1 beginbfchar\n<01> <0000>\nendbfchar")},
         {"6.2.11.7.3 | ToUnicode CMap (via UseCMap chain) contains forbidden mapping to U+FFFF | -"}},
        {"the interior of a range, then its end",
         {cmap("1 beginbfrange\n<20> <2F> <FEF0>\nendbfrange")},
         {"6.2.11.7.2 | ToUnicode CMap (via UseCMap chain) contains forbidden mapping to U+FEFF | -"}},
        {"a range across the surrogates",
         {cmap("1 beginbfrange\n<00> <10> <D7F8>\nendbfrange")},
         {"6.2.11.7.3 | ToUnicode CMap (via UseCMap chain) contains forbidden mapping to U+D801 | -"}},
        {"only the first destination of a bfchar line",
         {cmap("1 beginbfchar\n<01> <0041> <02> <FFFF>\nendbfchar")},
         {}},
        {"a private-use value", {cmap("1 beginbfchar\n<01> <E000>\nendbfchar")}, {}},
    };
    for (const Case& c : cases) {
        FontDoc d;
        // F1 has no map, so the per-font rule has nothing to judge and a finding must come from
        // the scan.
        d.page("BT /F1 5 Tf (a) Tj ET", "<< /Font << /F1 " + simple_font(d, "") + " >> >>");
        // The stream's reference is not used, so nothing in the document points to the CMap and
        // the scan must find it among the objects.
        for (const auto& s : c.streams) d.stream("", s);
        EXPECT_EQ(values(d, L::A2u), c.expected) << c.what;
    }
}

TEST(ToUnicodeValues, ScanPassesOverJudgedMapsAndImages) {
    // The font's own map is judged once, with its location; an equal copy
    // elsewhere is not judged again.
    FontDoc d;
    // The same bytes go into four streams, and the three beside the font's own could add a line
    // with the location "-" if the scan took them.
    const std::string map = cmap("1 beginbfchar\n<01> <FFFF>\nendbfchar");
    d.page("BT /F1 5 Tf <01> Tj ET", "<< /Font << /F1 " + simple_font(d, map) + " >> >>");
    d.stream("", map);
    // Image data is never decoded for the scan, even when its bytes read
    // like a CMap.
    d.stream("/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray", map);
    // There is no /Subtype /Image here: the filter alone marks the stream as image data.
    d.stream("/Filter /DCTDecode", map);
    EXPECT_EQ(values(d, L::A2u), (Lines{"6.2.11.7.3 | Font F1 ToUnicode CMap contains forbidden U+FFFF | page 1"}));
}

TEST(ToUnicodeValues, C0ControlsAtPart4) {
    struct Case {
        const char* body;
        Lines expected;
    };
    // Tab, line feed and carriage return are allowed, and U+0000 is left to the value rule. For a
    // range just the first destination is tested: <00> <1F> <0000> covers U+0001 to U+001F as well
    // and still gives nothing, while the same range from <0001> is reported for its start.
    const Case cases[] = {
        {"1 beginbfchar\n<01> <0009>\nendbfchar", {}},
        {"1 beginbfchar\n<01> <000A>\nendbfchar", {}},
        {"1 beginbfchar\n<01> <000D>\nendbfchar", {}},
        {"1 beginbfchar\n<01> <0000>\nendbfchar", {}},
        {"1 beginbfchar\n<01> <001F>\nendbfchar",
         {"6.2.10.9 | Font F1 ToUnicode maps to forbidden C0 codepoint U+001F | page 1"}},
        {"1 beginbfchar\n<01> <0001>\nendbfchar",
         {"6.2.10.9 | Font F1 ToUnicode maps to forbidden C0 codepoint U+0001 | page 1"}},
        {"1 beginbfrange\n<00> <1F> <0000>\nendbfrange", {}},
        {"1 beginbfrange\n<00> <1F> <0001>\nendbfrange",
         {"6.2.10.9 | Font F1 ToUnicode maps to forbidden C0 codepoint U+0001 | page 1"}},
        // Only the first destination of a line.
        {"1 beginbfchar\n<01> <0041> <02> <0002>\nendbfchar", {}},
    };
    for (const Case& c : cases) {
        FontDoc d;
        // The text shows code 0x61, which none of the maps contains, so these findings depend on
        // the map and not on the shown codes, unlike those of the value rule.
        d.page("BT /F1 5 Tf (a) Tj ET", "<< /Font << /F1 " + simple_font(d, cmap(c.body)) + " >> >>");
        const auto pdf = d.open();
        ASSERT_TRUE(pdf);
        std::vector<ComplianceIssue> issues;
        check::check_tounicode_c0_forbidden(*pdf, issues);
        EXPECT_EQ(pdfa_test::located_lines(issues), c.expected) << c.body;
    }
}

// Whole runs at part 4 and 2u: the value tags renumbered into each part's
// clauses, the C0 rule at part 4 only.
TEST(ToUnicodeValues, WholeRunsNumberTheClausesOfTheirPart) {
    struct Case {
        PdfALevel level;
        const char* destination;
        Lines expected;
    };
    const Case cases[] = {
        {L::A4, "<FFFF>", {"6.2.10.9 Font F1 ToUnicode CMap contains forbidden U+FFFF"}},
        {L::A2u, "<FFFF>", {"6.2.11.7.3 Font F1 ToUnicode CMap contains forbidden U+FFFF"}},
        {L::A4, "<FEFF>", {"6.2.10.7 Font F1 ToUnicode CMap contains forbidden U+FEFF"}},
        {L::A4, "<0001>", {"6.2.10.9 Font F1 ToUnicode maps to forbidden C0 codepoint U+0001"}},
        {L::A2u, "<0001>", {}},
    };
    for (const Case& c : cases) {
        pdfa_test::PdfaFixture f(c.level);
        const std::string map = f.add_stream("", cmap(fmt::format("1 beginbfchar\n<01> {}\nendbfchar", c.destination)));
        f.add_font("F1",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                   "/ToUnicode " +
                       map + " >>");
        // Code 01 has to be shown, or the value rule would pass over its destination. The C0 rule
        // does not depend on this text.
        f.content += "\nBT /F1 5 Tf <01> Tj ET";
        Lines found;
        for (const std::string& line : f.run_lines(c.level)) {
            if (line.find("ToUnicode") != std::string::npos) found.push_back(line);
        }
        EXPECT_EQ(found, c.expected) << c.level.name() << " " << c.destination;
    }
}

// The presence rule on font F1 made by `font`, at (part, Unicode flag).
Lines presence(const std::string& font_dict, std::uint8_t part, bool unicode, FontDoc* doc = nullptr) {
    FontDoc local;
    // References in a dictionary mean something just in the document that holds the objects, so a
    // caller that has made streams must pass that document. Otherwise a fresh one is used; the
    // page is added here in both cases.
    FontDoc& d = doc ? *doc : local;
    d.page("BT /F1 5 Tf (a) Tj ET", "<< /Font << /F1 " + d.object(font_dict) + " >> >>");
    const auto pdf = d.open();
    if (!pdf) return {"does not open"};
    std::vector<ComplianceIssue> issues;
    check::check_tounicode_cmap(*pdf, part, unicode, issues);
    return pdfa_test::located_lines(issues);
}

TEST(ToUnicodePresence, ByFontAndLevel) {
    // (part, Unicode flag) of the level groups.
    struct Level {
        const char* name;
        std::uint8_t part;
        bool unicode;
    };
    // The Unicode flag is separate from the part: 2a and 2u share part 2 and its clause, yet 2u
    // drops exemptions that 2a keeps, for example for Symbolic TrueType fonts and predefined
    // CMaps.
    const Level levels[] = {{"1a", 1, false}, {"2a", 2, false}, {"2u", 2, true}, {"3a", 3, false}, {"4", 4, true}};
    const std::string missing1 = "6.3.8 | Font F1 missing /ToUnicode CMap (§6.3.8) | -";
    const std::string missing2 = "6.2.11.7.2 | Font F1 missing /ToUnicode CMap (§6.2.11.7.2) | -";
    const std::string missing4 = "6.2.10.7 | Font F1 missing /ToUnicode CMap (§6.2.10.7) | -";
    const std::string differences = "/Encoding << /Differences [1 /a] >>";
    // Flags value 4 sets the Symbolic bit of the font descriptor, the one property in which the
    // Symbolic rows differ from their plain neighbours.
    const std::string symbolic = "/FontDescriptor << /Flags 4 >>";
    const std::string cid =
        "<< /Type /Font /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering ({}) "
        "/Supplement 0 >> >>";
    struct Case {
        const char* what;
        std::string font;
        // Expected at 1a, 2a, 2u, 3a and 4; "" for none.
        std::string expected[5];
    };
    // A WinAnsi or MacRoman base encoding exempts the font at all five levels. Without the Unicode
    // flag further fonts pass, such as Type 3 with Differences and Identity-H over Adobe-Japan1.
    // Level 1a is stricter than 2a for some simple fonts: TrueType without an encoding and the
    // Symbolic fonts are reported there. Type 3 is the one row where 2u reports and 4 does not.
    const Case cases[] = {
        {"WinAnsi TrueType", "<< /Subtype /TrueType /Encoding /WinAnsiEncoding >>", {"", "", "", "", ""}},
        {"a MacRoman base encoding",
         "<< /Subtype /TrueType /Encoding << /BaseEncoding /MacRomanEncoding /Differences [1 /a] >> >>",
         {"", "", "", "", ""}},
        {"Differences only",
         "<< /Subtype /TrueType " + differences + " >>",
         {missing1, missing2, missing2, missing2, missing4}},
        {"Differences only, Symbolic TrueType",
         "<< /Subtype /TrueType " + differences + " " + symbolic + " >>",
         {missing1, "", missing2, "", missing4}},
        {"a ToUnicode stream", "<< /Subtype /TrueType " + differences + " /ToUnicode 1 0 R >>", {"", "", "", "", ""}},
        {"a ToUnicode name counts as none",
         "<< /Subtype /TrueType " + differences + " /ToUnicode /Identity-H >>",
         {missing1, missing2, missing2, missing2, missing4}},
        {"Type 1 without encoding", "<< /Subtype /Type1 >>", {"", "", missing2, "", missing4}},
        {"Symbolic Type 1 without encoding",
         "<< /Subtype /Type1 " + symbolic + " >>",
         {missing1, "", missing2, "", missing4}},
        {"TrueType without encoding", "<< /Subtype /TrueType >>", {missing1, "", missing2, "", missing4}},
        {"Type 3 with Differences", "<< /Subtype /Type3 " + differences + " >>", {"", "", missing2, "", ""}},
        {"Type 0, Identity-H, Adobe-Japan1",
         "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [" + fmt::format(fmt::runtime(cid), "Japan1") +
             "] >>",
         {"", "", missing2, "", missing4}},
        {"Type 0, Identity-H, Adobe-Identity",
         "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [" + fmt::format(fmt::runtime(cid), "Identity") +
             "] >>",
         {missing1, missing2, missing2, missing2, missing4}},
        {"Type 0, Identity-H, Adobe-Japan2 is no exempt collection",
         "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [" + fmt::format(fmt::runtime(cid), "Japan2") +
             "] >>",
         {missing1, missing2, missing2, missing2, missing4}},
        {"Type 0, a predefined CMap",
         "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H >>",
         {"", "", missing2, "", missing4}},
    };
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < 5; ++i) {
            FontDoc d;
            // "1 0 R" is a mark of five characters, swapped for the reference of a real stream in
            // this case's document. The copy is needed since the case is const and replace works
            // in place. A map without mappings will do: the rule asks for the stream, not for what
            // it maps.
            const std::string dict = c.font.find("1 0 R") != std::string::npos
                                         ? std::string(c.font).replace(c.font.find("1 0 R"), 5, d.stream("", cmap("")))
                                         : c.font;
            const Lines expected = c.expected[i].empty() ? Lines{} : Lines{c.expected[i]};
            EXPECT_EQ(presence(dict, levels[i].part, levels[i].unicode, &d), expected)
                << c.what << " at " << levels[i].name;
        }
    }
}

TEST(ToUnicodePresence, CompositeFontWithEmbeddedCMapAtPart1) {
    FontDoc d;
    // The CMap is a stream in the file, not a predefined name. At part 1 such a font gets the two
    // findings below instead of the general 6.3.8 one.
    const std::string font = "<< /Subtype /Type0 /Encoding " + d.stream("/Type /CMap", "") +
                             " /DescendantFonts [<< /Subtype /CIDFontType0 >>] >>";
    EXPECT_EQ(presence(font, 1, false, &d),
              (Lines{"6.3.4 | Font F1 (Type0/CIDFont) missing /ToUnicode with non-predefined CMap | -",
                     "6.3.5 | Font F1 (Type0 composite) missing /ToUnicode with non-predefined CMap | -"}));
    FontDoc d2;
    const std::string font2 = "<< /Subtype /Type0 /Encoding " + d2.stream("/Type /CMap", "") + " >>";
    // Part 2 without the Unicode flag accepts the embedded CMap; setting the flag turns the same
    // font into a finding.
    EXPECT_EQ(presence(font2, 2, false, &d2), Lines{});
    FontDoc d3;
    const std::string font3 = "<< /Subtype /Type0 /Encoding " + d3.stream("/Type /CMap", "") + " >>";
    EXPECT_EQ(presence(font3, 2, true, &d3), (Lines{"6.2.11.7.2 | Font F1 missing /ToUnicode CMap (§6.2.11.7.2) | -"}));
}

// tesseract's PDF output: a Type 0 font with a ToUnicode map, which the
// presence rule sees (pdffonts: uni "yes") and whose values are allowed.
TEST(ToUnicodePeers, TesseractOutputAtUnicodeLevels) {
    if (!folivane_test::have_tool("tesseract") || !folivane_test::have_tool("pdftoppm") ||
        !folivane_test::have_tool("pdffonts"))
        GTEST_SKIP() << "tesseract-ocr or poppler-utils is not installed";
    folivane_test::TempDir dir("tounicode-ocr");
    const std::string source = std::string(FOLIVANE_SOURCE_DIR) + "/tests/fixtures/pdfa/peer/PDF_A-2b/latin-lo74.pdf";
    const auto image = dir.file("page");
    // With -singlefile, pdftoppm writes the page as the given name plus .png, without a page
    // number, so the next command can build the name itself.
    ASSERT_EQ(folivane_test::run_tool(
                  fmt::format("pdftoppm -r 100 -f 1 -l 1 -singlefile -png '{}' '{}'", source, image.string()),
                  folivane_test::Stderr::Merge)
                  .status,
              0);
    const auto out = dir.file("ocr");
    // OMP_THREAD_LIMIT=1 keeps OpenMP to one thread. tesseract adds .pdf to the output name by
    // itself, so the name passed here has no extension.
    ASSERT_EQ(folivane_test::run_tool(
                  fmt::format("OMP_THREAD_LIMIT=1 tesseract '{}.png' '{}' -l eng pdf", image.string(), out.string()),
                  folivane_test::Stderr::Discard)
                  .status,
              0);
    const std::string pdf_path = out.string() + ".pdf";
    const std::string fonts =
        folivane_test::run_tool("pdffonts '" + pdf_path + "'", folivane_test::Stderr::Merge).output;
    // One composite font ("CID TrueType", Identity-H) whose "uni" column,
    // third from the end of its row, is "yes".
    const std::size_t row = fonts.find("CID TrueType");
    ASSERT_NE(row, std::string::npos) << fonts;
    std::vector<std::string> columns;
    // The row is split at blanks. Columns are counted from the end because the type "CID TrueType"
    // contains a blank itself; the last two words are the object number and generation, which puts
    // "uni" third from the end.
    std::istringstream words(fonts.substr(row, fonts.find('\n', row) - row));
    for (std::string word; words >> word;) columns.push_back(word);
    ASSERT_GE(columns.size(), 3u);
    EXPECT_EQ(columns[columns.size() - 3], "yes") << fonts;
    const auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(folivane_test::read_file(pdf_path)));
    ASSERT_TRUE(pdf);
    std::vector<ComplianceIssue> issues;
    check::check_tounicode_cmap(*pdf, 2, true, issues);
    check::check_tounicode_cmap(*pdf, 4, true, issues);
    check::check_tounicode_values(*pdf, L::A2u, issues);
    check::check_tounicode_values(*pdf, L::A4, issues);
    check::check_tounicode_c0_forbidden(*pdf, issues);
    // Every code its Tj and TJ operands show is covered, and none is CID 0.
    check::check_notdef_glyph_usage(*pdf, issues);
    check::check_type0_cid_tounicode_coverage(*pdf, issues);
    EXPECT_EQ(pdfa_test::located_lines(issues), Lines{});

    // The same file with its map's one bfrange line removed, by an appended
    // update that replaces the map's stream.
    const auto reference = [&]() -> std::optional<pdf_syntax::object::ObjRef> {
        // Finds the first page font with a /ToUnicode reference. The reference is wanted and not
        // the resolved stream, because the update must reuse its object number for the new map to
        // take the old one's place.
        for (const auto& page : pdf->pages()) {
            auto entries = page.resources().fonts.entries();
            while (auto entry = entries.next()) {
                const auto font = page.resources().fonts.get<pdf_syntax::object::Dict>(entry->first.view());
                if (font && font->get_ref("ToUnicode")) return font->get_ref("ToUnicode");
            }
        }
        return std::nullopt;
    }();
    ASSERT_TRUE(reference);
    std::string bytes = folivane_test::read_file(pdf_path);
    // The last startxref is the one in force; a file with earlier updates has several.
    const std::size_t startxref = bytes.rfind("startxref");
    ASSERT_NE(startxref, std::string::npos);
    // "startxref" has 9 letters, so parsing begins just behind it; strtol skips the line break
    // before the number.
    const long previous = std::strtol(bytes.c_str() + startxref + 9, nullptr, 10);
    const std::string trailer =
        folivane_test::run_tool("qpdf --show-object=trailer '" + pdf_path + "'", folivane_test::Stderr::Discard).output;
    const std::string body = cmap("");
    // The object's offset is the file size before anything is appended, as its text starts right
    // there. The cross-reference entry needs this number; the position of the table is taken the
    // same way, after the object.
    const std::size_t offset = bytes.size();
    // /Length counts the body alone; the line break before endstream lies outside it. The object
    // bears the number of the old map, and the newer definition overrides the earlier one.
    bytes += fmt::format("{} {} obj\n<< /Length {} >>\nstream\n{}\nendstream\nendobj\n", reference->id().obj_number,
                         reference->id().gen_number, body.size(), body);
    const std::size_t xref = bytes.size();
    // Cutting the trailer dictionary at its last >> leaves it open, so /Prev can be added while
    // /Root and the other entries stay.
    const std::string head = trailer.substr(0, trailer.rfind(">>"));
    // The table has one subsection with one entry. An entry must have 20 bytes: 10 offset digits,
    // a blank, 5 generation digits, a blank, n, then a blank and a line break. /Prev leads to the
    // old table, where the other objects are still found.
    bytes += fmt::format("xref\n{} 1\n{:010} {:05} n \ntrailer\n{} /Prev {} >>\nstartxref\n{}\n%%EOF\n",
                         reference->id().obj_number, offset, reference->id().gen_number, head, previous, xref);
    const auto changed = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(bytes));
    ASSERT_TRUE(changed);
    issues.clear();
    check::check_type0_cid_tounicode_coverage(*changed, issues);
    ASSERT_EQ(issues.size(), 1u);
    // The CID depends on the text that tesseract recognised, so the message is matched by its
    // beginning and end.
    EXPECT_TRUE(issues[0].message.starts_with("Type0 font CID 0x")) << issues[0].message;
    EXPECT_TRUE(issues[0].message.ends_with(" not covered by ToUnicode")) << issues[0].message;
    EXPECT_EQ(issues[0].location, "page 1");
}

}  // namespace

}  // namespace tounicode_test
