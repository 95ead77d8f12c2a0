// The width rule over fonts built here around Liberation Sans (TrueType,
// embedded whole), a URW Type 1 program, CFF programs and Type 3 glyph
// procedures, and over the LibreOffice peer files.
#include "pdf_compliance/check/font_widths.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../cff-parser/tests/cff_builder.hpp"
#include "../../pdf-font/tests/type1_builder.hpp"
#include "font_docs.hpp"
#include "pdf_font/sfnt.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace font_widths_test {

namespace {

using font_test::FontDoc;
using pdf_compliance::check::check_font_program_widths;
using pdf_compliance::check::FontProgramWidthsStats;
using Lines = std::vector<std::string>;

// A file that cannot be opened gives an empty string, not an error. The tests rely on this: they
// check for an empty result to skip when a font package is not installed.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The font is read on the first call and kept for the life of the program, so the reference and
// the views made from it stay valid.
const std::string& liberation() {
    static const std::string data = read_file("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
    return data;
}

// Liberation Sans's width of each code 32..126 under WinAnsi, rounded half
// away from zero: the /Widths a correct writer puts down.
std::vector<int> liberation_widths(int first, int last, char32_t (*to_char)(int)) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(liberation().data()),
                                              liberation().size());
    // The parse result is used without a check, so a test has to skip on an empty liberation()
    // before it asks for widths.
    const auto face = pdf_font::sfnt::Face::parse(bytes);
    std::vector<int> out;
    for (int c = first; c <= last; ++c) {
        // A character without a glyph falls back to glyph 0. The tests use this on purpose: asking
        // for U+F8FF, which the font lacks, yields the width of .notdef.
        const auto g = face->unicode_glyph(to_char(c)).value_or(0);
        // The advance is brought to thousandths of an em. With 2048 units per em, an advance of
        // 1366 gives 666.99 and is written as 667.
        out.push_back(static_cast<int>(std::round(*face->advance(g) * 1000.0 / face->units_per_em())));
    }
    return out;
}

// The space after the last number is harmless in PDF syntax, and an empty vector becomes "[]".
std::string array_of(const std::vector<int>& v) {
    std::string s = "[";
    for (int w : v) s += std::to_string(w) + " ";
    return s + "]";
}

// Runs the rule without a part number and returns its findings as "clause | message | page N"
// lines. A document that does not open gives a line no case expects, so a broken fixture cannot
// pass for one without findings.
Lines findings(FontDoc& d, FontProgramWidthsStats* stats = nullptr) {
    const auto pdf = d.open();
    if (!pdf) return {"does not open"};
    pdfa_test::Issues issues;
    check_font_program_widths(*pdf, issues, stats);
    return pdfa_test::located_lines_of(issues);
}

// The defaults describe a font that agrees with its program except for /Widths, which each case
// supplies. Cases override members with designated initializers, so the order of the members
// matters: the initializers have to follow it. The entry for a code is widths[code - first], so
// 'A' (65) is at 33 when first is 32.
struct TrueTypeFont {
    std::string encoding = "/Encoding /WinAnsiEncoding";
    int first = 32;
    int last = 126;
    std::vector<int> widths;
    // 32 is the Nonsymbolic bit of the descriptor's /Flags. The symbolic cases pass 4 instead.
    int flags = 32;
    // The hex string shows the codes 0x20 to 0x7E once each, in rising order. With two wrong
    // widths the lower code is therefore also the one shown first.
    std::string content =
        "BT /F1 12 Tf <202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F40414243444546"
        "4748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F606162636465666768696A6B6C6D6E6F70717273"
        "7475767778797A7B7C7D7E> Tj ET";
};

// Wraps Liberation Sans in a one-page document with the given font dictionary and runs the rule on
// it. The program goes in uncompressed, so /Length1 is simply the size of the file.
Lines truetype_findings(const TrueTypeFont& f) {
    FontDoc d;
    const std::string program = d.stream(fmt::format("/Length1 {}", liberation().size()), liberation());
    const std::string descriptor = d.object(
        fmt::format("<< /Type /FontDescriptor /FontName /LiberationSans /Flags {} /FontFile2 {} >>", f.flags, program));
    const std::string font = d.object(fmt::format(
        "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans {} /FirstChar {} /LastChar {} /Widths {} "
        "/FontDescriptor {} >>",
        f.encoding, f.first, f.last, array_of(f.widths), descriptor));
    d.page(f.content, "<< /Font << /F1 " + font + " >> >>");
    return findings(d);
}

// For codes 32 to 126 WinAnsi and Unicode agree, so the code is the character. It also lets a code
// point such as 0xF8FF through unchanged.
char32_t latin(int c) { return static_cast<char32_t>(c); }

TEST(FontProgramWidths, TrueTypeSimpleFonts) {
    if (liberation().empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    const auto exact = liberation_widths(32, 126, latin);
    auto plus3 = exact;
    // Index 33 is code 65, 'A'. A difference of 3 is reported and the 2 below is not, which pins
    // the TrueType tolerance from both sides.
    plus3[33] += 3;
    auto plus2 = exact;
    plus2[33] += 2;
    // The widths of 'A' and 'B' are both off by 5. When the page shows both, only 'A' is reported;
    // when it shows just the space, nothing is.
    auto two_wrong = exact;
    two_wrong[33] += 5;
    two_wrong[34] += 5;
    // U+F8FF, MacRoman's 0xF0, is not in Liberation Sans.
    const int notdef = liberation_widths(0xF8FF, 0xF8FF, latin)[0];
    // Cases with an empty list matter as much as the others. They show that wrong widths go
    // unreported when the code is not shown, when its text is invisible, or when the encoding is
    // StandardEncoding. A /Widths array one entry short for its code range gives no finding
    // either.
    const struct {
        const char* name;
        TrueTypeFont font;
        // The expected lines are exact and in order. In the case of an absent glyph with a wrong
        // .notdef width, the missing glyph comes before the width.
        Lines want;
    } cases[] = {
        {"exact", {.widths = exact}, {}},
        {"A off by 3",
         {.widths = plus3},
         {"6.3.5-fw | Font F1 code 65 (U+0041): TrueType width 667 != PDF /Widths[33] 670 | page 1"}},
        {"A off by 2", {.widths = plus2}, {}},
        {"first disagreement ends the visit",
         {.widths = two_wrong},
         {"6.3.5-fw | Font F1 code 65 (U+0041): TrueType width 667 != PDF /Widths[33] 672 | page 1"}},
        {"not shown on the page", {.widths = two_wrong, .content = "BT /F1 12 Tf <20> Tj ET"}, {}},
        {"listed, never drawn", {.widths = two_wrong, .content = "0 0 m 1 1 l S"}, {}},
        {"invisible text only", {.widths = two_wrong, .content = "BT 3 Tr /F1 12 Tf (A) Tj ET"}, {}},
        {"no encoding, non-symbolic: WinAnsi",
         {.encoding = "", .widths = plus3},
         {"6.3.5-fw | Font F1 code 65 (U+0041): TrueType width 667 != PDF /Widths[33] 670 | page 1"}},
        {"other encoding", {.encoding = "/Encoding /StandardEncoding", .widths = plus3}, {}},
        // /Differences over WinAnsi: code 39 is quoteright (222), not quotesingle (191).
        {"Differences name the glyph",
         {.encoding = "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [39 /quoteright] >>",
          .first = 39,
          .last = 39,
          .widths = {222},
          .content = "BT /F1 12 Tf <27> Tj ET"},
         {}},
        {"Differences name a glyph of another width",
         {.encoding = "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [39 /quoteright] >>",
          .first = 39,
          .last = 39,
          .widths = {191},
          .content = "BT /F1 12 Tf <27> Tj ET"},
         {"6.3.5-fw | Font F1 code 39 (U+2019): TrueType width 222 != PDF /Widths[0] 191 | page 1"}},
        {"MacRoman, a character the cmap lacks, shown twice",
         {.encoding = "/Encoding /MacRomanEncoding",
          .first = 0xF0,
          .last = 0xF0,
          .widths = {notdef},
          .content = "BT /F1 12 Tf <F0F0> Tj ET"},
         {"6.2.11.4.1 | Font F1 code 240 (U+F8FF): glyph not present in embedded font program | page 1"}},
        {"absent glyph, .notdef width off",
         {.encoding = "/Encoding /MacRomanEncoding",
          .first = 0xF0,
          .last = 0xF0,
          .widths = {notdef + 10},
          .content = "BT /F1 12 Tf <F0> Tj ET"},
         {"6.2.11.4.1 | Font F1 code 240 (U+F8FF): glyph not present in embedded font program | page 1",
          fmt::format("6.3.5-fw | Font F1 code 240 (U+F8FF): glyph absent, .notdef advance {} != PDF /Widths[0] {} | "
                      "page 1",
                      notdef, notdef + 10)}},
        {"widths short", {.widths = std::vector<int>(exact.begin(), exact.end() - 1)}, {}},
    };
    // The name goes into the failure message, as the loop would otherwise not tell which case went
    // wrong.
    for (const auto& c : cases) EXPECT_EQ(truetype_findings(c.font), c.want) << c.name;
}

// The validation run hands the width rule the page tokens the coverage
// rules already read: a page is tokenized once however many rules walk it,
// and the findings are those of a rule reading its own tokens.
TEST(FontProgramWidths, SharedPageTokensAreReadOncePerPage) {
    if (liberation().empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    auto widths = liberation_widths(32, 126, latin);
    // Only 'A' is made wrong, so a page that shows it gives exactly one finding. The second page
    // shows 'B' first, which agrees, and must still be reported for the 'A' after it.
    widths[33] += 3;
    FontDoc d;
    const std::string program = d.stream(fmt::format("/Length1 {}", liberation().size()), liberation());
    const std::string descriptor =
        d.object(fmt::format("<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontFile2 {} >>", program));
    const std::string font = d.object(fmt::format(
        "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /Encoding /WinAnsiEncoding /FirstChar 32 "
        "/LastChar 126 /Widths {} /FontDescriptor {} >>",
        array_of(widths), descriptor));
    d.page("BT /F1 12 Tf (A) Tj ET", "<< /Font << /F1 " + font + " >> >>");
    d.page("BT /F1 12 Tf (BA) Tj ET", "<< /Font << /F1 " + font + " >> >>");
    d.page("0 0 m 1 1 l S");
    const auto pdf = d.open();
    ASSERT_TRUE(pdf);

    // The run without shared tokens sets the reference. Both shared runs are compared with it, the
    // first while the tokens are being filled in and the second when they are there already.
    pdfa_test::Issues alone;
    check_font_program_widths(*pdf, alone);
    pdf_compliance::check::PageTokens shared(*pdf);
    pdfa_test::Issues first;
    pdfa_test::Issues second;
    check_font_program_widths(*pdf, first, nullptr, &shared);
    check_font_program_widths(*pdf, second, nullptr, &shared);
    EXPECT_EQ(pdfa_test::located_lines_of(first), pdfa_test::located_lines_of(alone));
    EXPECT_EQ(pdfa_test::located_lines_of(second), pdfa_test::located_lines_of(alone));
    // One finding for each of the two pages that show 'A'. Without this check, three equally empty
    // lists would pass the comparisons above.
    EXPECT_EQ(pdfa_test::located_lines_of(alone).size(), 2u);
    // The two pages that show the font; the drawing-only page is never read.
    EXPECT_EQ(shared.tokenized(), 2u);
    // Clearing drops the tokens but not the count. Asking for page 1 again therefore reads it anew
    // and takes the count from 2 to 3.
    shared.clear();
    EXPECT_NE(shared.of(1), nullptr);
    EXPECT_EQ(shared.tokenized(), 3u);
    // The document has three pages, so page 7 gives a null pointer, which callers have to expect
    // for a number out of range.
    EXPECT_EQ(shared.of(7), nullptr);
}

TEST(FontProgramWidths, SymbolicTrueTypeWithoutEncodingIsComparedThroughItsSymbolSubtable) {
    if (liberation().empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    // Liberation Sans has no (3,0) subtable; its (1,0) subtable maps 'A' to
    // the glyph of U+0041 (as Mac Roman does), so the WinAnsi widths apply.
    const auto exact = liberation_widths(32, 126, latin);
    // The error of 10 is well beyond the tolerance. It proves that the exact case has no findings
    // because its widths agree, not because a symbolic font is passed over.
    auto plus10 = exact;
    plus10[33] += 10;
    EXPECT_EQ(truetype_findings({.encoding = "", .widths = exact, .flags = 4}), Lines{});
    EXPECT_EQ(truetype_findings({.encoding = "", .widths = plus10, .flags = 4}),
              Lines{"6.3.5-fw | Font F1 code 65 (U+0041): TrueType width 667 != PDF /Widths[33] 677 | page 1"});
}

// Liberation Sans with every cmap subtable but (1,0) retagged to a platform
// no reader knows, as Apple's subsets carry only (1,0).
std::string liberation_mac_only() {
    // Works on a copy, since liberation() hands out the string that the other tests share. Only
    // two bytes of a record are overwritten, so table offsets and sizes stay as they were.
    std::string b = liberation();
    // Font files are big-endian. The casts to unsigned char keep a byte of 0x80 or more from being
    // widened as a negative number and spoiling the upper bits.
    const auto u16 = [&](std::size_t at) {
        return (static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]);
    };
    // The high half is widened before the shift, so an offset with its top bit set does not
    // overflow int.
    const auto u32 = [&](std::size_t at) { return static_cast<std::size_t>(u16(at)) << 16 | u16(at + 2); };
    for (int i = 0; i < u16(4); ++i) {
        // The table directory starts after a 12-byte header and has 16 bytes per table: tag,
        // checksum, offset, length. The offset is thus 8 bytes into the record, and the table
        // count is at byte 4 of the file.
        const std::size_t record = 12 + 16 * static_cast<std::size_t>(i);
        if (b.compare(record, 4, "cmap") != 0) continue;
        const std::size_t cmap = u32(record + 8);
        for (int k = 0; k < u16(cmap + 2); ++k) {
            // The cmap table opens with a version and a count of two bytes each, then has 8 bytes
            // per subtable: platform, encoding and a four-byte offset. Record 2, for example,
            // starts 4 + 16 = 20 bytes into the table.
            const std::size_t at = cmap + 4 + 8 * static_cast<std::size_t>(k);
            if (u16(at) == 1 && u16(at + 2) == 0) continue;
            // The platform number becomes 0x0009. The subtable's data stays in the file, but a
            // reader that looks for a known platform no longer finds it.
            b[at] = 0;
            b[at + 1] = 9;
        }
    }
    return b;
}

TEST(FontProgramWidths, NonsymbolicTrueTypeWithOnlyAMacSubtableDrawsThroughIt) {
    if (liberation().empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    const std::string program_bytes = liberation_mac_only();
    // Builds the document here instead of using truetype_findings(), because that helper always
    // embeds the unchanged font.
    const auto run = [&](const std::vector<int>& widths) {
        FontDoc d;
        const std::string program = d.stream(fmt::format("/Length1 {}", program_bytes.size()), program_bytes);
        const std::string descriptor =
            d.object("<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontFile2 " + program + " >>");
        const std::string font = d.object(
            "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /Encoding /MacRomanEncoding /FirstChar 32 "
            "/LastChar 126 /Widths " +
            array_of(widths) + " /FontDescriptor " + descriptor + " >>");
        d.page(TrueTypeFont{}.content, "<< /Font << /F1 " + font + " >> >>");
        return findings(d);
    };
    // MacRomanEncoding and WinAnsiEncoding agree on codes 32 to 126, so the widths computed from
    // the full font's Unicode lookup are the right ones here too.
    const auto exact = liberation_widths(32, 126, latin);
    auto plus10 = exact;
    plus10[33] += 10;
    EXPECT_EQ(run(exact), Lines{});
    EXPECT_EQ(run(plus10),
              Lines{"6.3.5-fw | Font F1 code 65 (U+0041): TrueType width 667 != PDF /Widths[33] 677 | page 1"});
}

// The TrueType subsets LibreOffice's PDF/A export embeds are symbolic, with
// no /Encoding and one (1,0) subtable.
TEST(FontProgramWidths, LibreOfficeSubsets) {
    const std::filesystem::path dir = std::filesystem::path(FOLIVANE_SOURCE_DIR) / "tests/fixtures/pdfa/peer";
    // Counts the codes compared over the whole directory. If the rule passed over each font, the
    // files would also show no findings; the check that the sum is above zero rules that out.
    std::size_t compared = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.path().extension() != ".pdf") continue;
        // Each file is opened from a copy of its bytes, because the string that read_file()
        // returns is gone at the end of this statement.
        auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(read_file(entry.path())));
        ASSERT_TRUE(pdf.has_value()) << entry.path();
        pdfa_test::Issues issues;
        FontProgramWidthsStats stats;
        check_font_program_widths(*pdf, issues, &stats);
        EXPECT_EQ(pdfa_test::located_lines_of(issues), Lines{}) << entry.path();
        compared += stats.codes_compared;
    }
    std::printf("LibreOffice peer files: %zu codes compared\n", compared);
    EXPECT_GT(compared, 0U);
    // The heading's first code (1, shown first on the page) raised by 10.
    std::string latin = read_file(dir / "PDF_A-1a/latin-pass-lo74.pdf");
    // The array is searched for as plain text, so the test depends on this font dictionary being
    // uncompressed in the fixture. The assertion stops the test if the file is ever replaced by
    // one without it.
    const auto at = latin.find("/Widths[0 722 250");
    ASSERT_NE(at, std::string::npos);
    // The 17 characters are replaced by 17 others. Keeping the length keeps the byte offsets in
    // the cross-reference table right. Here "latin" is the file's content and hides the helper
    // function of that name.
    latin.replace(at, 17, "/Widths[0 732 250");
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(latin));
    ASSERT_TRUE(pdf.has_value());
    pdfa_test::Issues issues;
    check_font_program_widths(*pdf, issues);
    EXPECT_EQ(pdfa_test::located_lines_of(issues),
              Lines{"6.3.5-fw | Font F1 code 1 (U+0001): TrueType width 722 != PDF /Widths[1] 732 | page 1"});
}

TEST(FontProgramWidths, CidFontType2) {
    if (liberation().empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    // The advance of glyph 0 is needed below for a /W array that agrees on CID 0.
    const int notdef = liberation_widths(0xF8FF, 0xF8FF, latin)[0];
    // Takes the /W array and further entries of the CIDFont as text, so that a case can leave out
    // /DW or add a map.
    const auto doc = [&](const std::string& w, const std::string& extra) {
        auto d = std::make_unique<FontDoc>();
        const std::string program = d->stream("", liberation());
        const std::string descriptor =
            d->object("<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontFile2 " + program + " >>");
        const std::string cid = d->object(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDSystemInfo << /Registry (Adobe) "
            "/Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
            descriptor + " /W " + w + " " + extra + " >>");
        const std::string font = d->object(
            "<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding /Identity-H /DescendantFonts [" + cid +
            "] >>");
        // Identity-H reads two bytes per code, so <0024> is CID 36. Without a /CIDToGIDMap the
        // glyph has the same number, which is the 'A' of this font.
        d->page("BT /F1 12 Tf <0024> Tj ET", "<< /Font << /F1 " + font + " >> >>");
        return findings(*d);
    };
    // Glyph 36 is 'A' (667).
    EXPECT_EQ(doc("[36 [667]]", ""), Lines{});
    EXPECT_EQ(doc("[36 [670]]", ""),
              Lines{"6.3.5-fw | Font LiberationSans CID 36: TrueType width 667 != PDF /W entry 670 | page 1"});
    // As with simple fonts, a difference of 3 is reported and one of 2 is not.
    EXPECT_EQ(doc("[36 [669]]", ""), Lines{});
    // A /DW check bounded by the glyph count, whatever the largest CID of /W
    // (four billion lookups otherwise).
    const Lines dw = doc(fmt::format("[0 [{}] 4294967295 [500]]", notdef), "/DW 1000");
    // The size is asserted first, since the next line reads the first element. Only the start of
    // the message is compared, so the advance of glyph 4 is not fixed here.
    ASSERT_EQ(dw.size(), 1U);
    EXPECT_TRUE(dw[0].starts_with("6.3.5-fw | Font LiberationSans GID 4: TrueType advance")) << dw[0];
    // A range entry adds CIDs of its own: no /DW check.
    EXPECT_EQ(doc("[36 [667] 10 20 700]", "/DW 1000"), Lines{});
    // A map given as a name other than /Identity produces no finding.
    EXPECT_EQ(doc("[36 [667]]", "/CIDToGIDMap /Other"), Lines{});
}

TEST(FontProgramWidths, CidWidthMaps) {
    FontDoc d;
    // The array mixes both forms of /W. "1 [500 600]" lists widths for CIDs 1 and 2, while "10 20
    // 700" gives 700 to the CIDs 10 to 20. "0 4294967295 1" is a range over each possible 32-bit
    // CID, which must not be expanded one by one.
    const std::string holder = d.object("<< /A [1 [500 600] 10 20 700 0 4294967295 1 5 [7 /x 9] 30 [1 2 3]] >>");
    d.page("", "<< /X " + holder + " >>");
    const auto pdf = d.open();
    ASSERT_TRUE(pdf.has_value());
    // The holder is a reference such as "5 0 R"; stoi stops at the first space and so returns the
    // object number.
    const auto dict = pdf->xref().get<pdf_syntax::object::Dict>({std::stoi(holder), 0});
    ASSERT_TRUE(dict.has_value()) << holder << " "
                                  << pdf->xref().get<pdf_syntax::object::Object>({std::stoi(holder), 0}).has_value();
    const auto w = dict->get<pdf_syntax::object::Array>("A");
    ASSERT_TRUE(w.has_value());
    // The second argument decides whether ranges are read. With false the parser still has to step
    // over the three numbers of a range, or the lists after it would be misread.
    const auto full = pdf_compliance::check::parse_cidfont_w_array(*w, true);
    const auto list = pdf_compliance::check::parse_cidfont_w_array(*w, false);
    // The member that is no number keeps its CID's place: 9 is CID 7's.
    EXPECT_EQ(list.explicit_widths,
              (std::map<std::uint32_t, std::int32_t>{{1, 500}, {2, 600}, {5, 7}, {7, 9}, {30, 1}, {31, 2}, {32, 3}}));
    EXPECT_TRUE(list.ranges.empty());
    // The whole 32-bit space, held as one range.
    EXPECT_EQ(full.size(), 4294967296ULL);
    // This CID is in no list, so only the stored range can answer for it.
    EXPECT_TRUE(full.contains(4000000000U));
    EXPECT_EQ(full.smallest(), 0U);
    EXPECT_EQ(full.largest(), 4294967295U);
}

TEST(FontProgramWidths, Type3AndType1Fonts) {
    // One glyph, /a, at code 65. The width under test is the first operand of d0 or d1 in the
    // procedure, compared with the only entry of /Widths.
    const auto type3 = [](std::string_view proc, std::string_view declared) {
        FontDoc d;
        const std::string glyph = d.stream("", proc);
        const std::string font = d.object(fmt::format(
            "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
            "/CharProcs << /a {} >> /Encoding << /Type /Encoding /Differences [65 /a] >> /FirstChar 65 /LastChar 65 "
            "/Widths [{}] >>",
            glyph, declared));
        d.page("BT /T3 12 Tf (A) Tj ET", "<< /Font << /T3 " + font + " >> >>");
        return findings(d);
    };
    const struct {
        const char* proc;
        // Kept as text and not as a number, so that a case can declare a width with a fraction
        // exactly as it would be in a file.
        const char* declared;
        Lines want;
    } cases[] = {
        {"600 0 d0", "600", {}},
        {"600 0 d0", "601", {"6.3.5-fw | Type3 font T3 glyph 'a' d0/d1 width 600 != /Widths[0] 601 | page 1"}},
        {"q 600 0 d0", "601", {"6.3.5-fw | Type3 font T3 glyph 'a' d0/d1 width 600 != /Widths[0] 601 | page 1"}},
        {"500 0 0 0 600 700 d1",
         "501",
         {"6.3.5-fw | Type3 font T3 glyph 'a' d0/d1 width 500 != /Widths[0] 501 | page 1"}},
        // A real declared width is cut toward zero before the exact comparison,
        // so 35.9 and 35.4 stand for 35 (PDFBox Preflight rejects both).
        {"35 0 d0", "35.9", {}},
        {"35 0 d0", "35.4", {}},
        {"35 0 d0", "34.9", {"6.3.5-fw | Type3 font T3 glyph 'a' d0/d1 width 35 != /Widths[0] 34 | page 1"}},
        // A procedure width with a fraction is not read: the glyph is not judged.
        {"35.27 0 d0", "35", {}},
        {"500.0 0 d0", "1", {}},
        {"0 d0", "1", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(type3(c.proc, c.declared), c.want) << c.proc;

    // A URW Type 1 program is handed to the Type 1 comparison.
    const std::string nimbus = read_file("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
    // The skip stands here and not at the top, so the Type 3 cases above run without the font
    // package.
    if (nimbus.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    FontDoc d;
    const std::string program = d.stream("", nimbus);
    const std::string descriptor =
        d.object("<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontFile " + program + " >>");
    // The declared 669 is 2 away from the program's 667. A TrueType font would pass with that
    // difference; the Type 1 comparison is narrower and reports it.
    const std::string font = d.object(
        "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /Encoding /WinAnsiEncoding /FirstChar 65 "
        "/LastChar 65 /Widths [669] /FontDescriptor " +
        descriptor + " >>");
    d.page("BT /F1 12 Tf (A) Tj ET", "<< /Font << /F1 " + font + " >> >>");
    // The second page uses the same font object. Its finding must be repeated with the new page
    // number, without the program being parsed again.
    d.page("BT /F1 12 Tf (A) Tj ET", "<< /Font << /F1 " + font + " >> >>");
    FontProgramWidthsStats stats;
    EXPECT_EQ(findings(d, &stats),
              (Lines{"6.3.5-fw | Font F1 code 65 (A): Type1 charstring width 667 != PDF /Widths[0] 669 | page 1",
                     "6.3.5-fw | Font F1 code 65 (A): Type1 charstring width 667 != PDF /Widths[0] 669 | page 2"}));
    // Two visits, one reading of the program.
    EXPECT_EQ(stats.programs_parsed, 1U);
}

// A bare CFF program of .notdef and A, widths in charstring units of a
// FontMatrix of `scale`.
std::string cff_program(int notdef, int a, const std::string& scale_top = "") {
    folivane_font_test::CffSpec spec;
    spec.strings = {"Test"};
    // Glyph 0 is .notdef by definition and is not listed in a charset. The entry 34 is the
    // standard string number of "A" and belongs to glyph 1.
    spec.charset = folivane_font_test::Bytes{0, 0, 34};  // format 0: A
    // Operator 14 is endchar. The number in front of it is the glyph's width, so these glyphs have
    // a width and no outline.
    spec.charstrings = {folivane_font_test::Charstring().n(notdef).op(14),
                        folivane_font_test::Charstring().n(a).op(14)};
    if (!scale_top.empty()) spec.top_extra = folivane_font_test::Bytes(scale_top.begin(), scale_top.end());
    const auto bytes = folivane_font_test::build_cff(spec);
    return std::string(bytes.begin(), bytes.end());
}

// A page showing `code` with a Type 1C font of `program`: the findings.
Lines cff_font_findings(const std::string& program, const std::string& encoding, int code, int declared) {
    FontDoc d;
    const std::string file = d.stream("/Subtype /Type1C", program);
    const std::string descriptor =
        d.object("<< /Type /FontDescriptor /FontName /Test /Flags 32 /FontFile3 " + file + " >>");
    const std::string font = d.object(
        fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /Test {} /FirstChar {} /LastChar {} /Widths [{}] "
                    "/FontDescriptor {} >>",
                    encoding, code, code, declared, descriptor));
    // The code is written as two hex digits, so control codes and bytes above 127 reach the page
    // without any escaping.
    d.page(fmt::format("BT /F1 12 Tf <{:02X}> Tj ET", code), "<< /Font << /F1 " + font + " >> >>");
    return findings(d);
}

TEST(FontProgramWidths, CffSimpleFonts) {
    const auto run = [](const std::string& program, const std::string& encoding, int declared) {
        return cff_font_findings(program, encoding, 65, declared);
    };
    const std::string program = cff_program(250, 556);
    // 557 against 556 passes and 558 does not: the tolerance for CFF programs is 1, where TrueType
    // allows 2.
    EXPECT_EQ(run(program, "/Encoding /WinAnsiEncoding", 557), Lines{});
    EXPECT_EQ(run(program, "/Encoding /WinAnsiEncoding", 558),
              Lines{"6.3.5-fw | Font F1 glyph at code 65 (Some(\"A\")): CFF width 556 != PDF /Widths[0] 558 | page 1"});
    // A name the program lacks is judged by .notdef's width.
    EXPECT_EQ(run(program, "/Encoding << /Differences [65 /B] >>", 556),
              Lines{"6.3.5-fw | Font F1 glyph at code 65 (Some(\"B\")): CFF width 250 != PDF /Widths[0] 556 | page 1"});
}

// MacRomanEncoding names code 0xA5 "bullet", where the program's own
// StandardEncoding has "yen": the width is the bullet's.
TEST(FontProgramWidths, CffMacRomanCodesAreReadThroughTheirNames) {
    folivane_font_test::CffSpec spec;
    spec.strings = {"Test"};
    spec.charset = folivane_font_test::Bytes{0, 0, 100, 0, 116};  // format 0: yen, bullet
    // The charstrings follow the charset: .notdef 250, yen 500, bullet 350. Three different widths
    // make it visible which glyph the code was taken to.
    spec.charstrings = {folivane_font_test::Charstring().n(250).op(14), folivane_font_test::Charstring().n(500).op(14),
                        folivane_font_test::Charstring().n(350).op(14)};
    const auto bytes = folivane_font_test::build_cff(spec);
    const auto run = [&](int declared) {
        return cff_font_findings(std::string(bytes.begin(), bytes.end()), "/Encoding /MacRomanEncoding", 165, declared);
    };
    EXPECT_EQ(run(350), Lines{});
    // 500 is the width of yen, so this declaration would agree if the code were read through the
    // program's own encoding.
    EXPECT_EQ(run(500), Lines{"6.3.5-fw | Font F1 glyph at code 165 (Some(\"bullet\")): CFF width 350 != PDF "
                              "/Widths[0] 500 | page 1"});
}

// At part 1 each code shown with a Type 1 or CFF font names a glyph its
// program has, by the names PDFBox Preflight gives the standard encodings
// (Preflight's 3.3.1: every case below was checked against it on a
// whole-file twin). Every width agrees, so only that rule speaks.
TEST(FontProgramWidths, ShownCodesNameGlyphsOfTheProgramAtPart1) {
    const auto program = [](bool soft_hyphen) {
        folivane_font_test::CffSpec spec;
        spec.strings = {"Test", "sfthyphen"};
        // The CFF standard strings end at number 390, so the font's own begin at 391 with "Test".
        // The bytes 0x01 0x88 are 392, the second own string, "sfthyphen".
        spec.charset = soft_hyphen ? folivane_font_test::Bytes{0, 0, 34, 0, 14, 0x01, 0x88}  // A hyphen sfthyphen
                                   : folivane_font_test::Bytes{0, 0, 34, 0, 14};             // A hyphen
        // The number of charstrings has to match the charset plus .notdef: three without the soft
        // hyphen, four with it. Each is 500 wide, like the declared width.
        for (int i = 0; i < (soft_hyphen ? 4 : 3); ++i)
            spec.charstrings.push_back(folivane_font_test::Charstring().n(500).op(14));
        const auto bytes = folivane_font_test::build_cff(spec);
        return std::string(bytes.begin(), bytes.end());
    };
    const auto run = [&](bool soft_hyphen, const std::string& encoding, int code, int part, int flags = 32) {
        FontDoc d;
        const std::string file = d.stream("/Subtype /Type1C", program(soft_hyphen));
        const std::string descriptor =
            d.object(fmt::format("<< /Type /FontDescriptor /FontName /Test /Flags {} /FontFile3 {} >>", flags, file));
        const std::string font = d.object(
            fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /Test {} /FirstChar {} /LastChar {} /Widths [500] "
                        "/FontDescriptor {} >>",
                        encoding, code, code, descriptor));
        d.page(fmt::format("BT /F1 12 Tf <{:02X}> Tj ET", code), "<< /Font << /F1 " + font + " >> >>");
        const auto pdf = d.open();
        pdfa_test::Issues issues;
        // This overload takes the PDF/A part. The same font and code give a finding at part 1 and
        // none at part 2, as the third case shows.
        check_font_program_widths(*pdf, static_cast<std::uint8_t>(part), issues);
        return pdfa_test::located_lines_of(issues);
    };
    // Builds the complete expected list, so a width finding next to the missing glyph would fail
    // the case too.
    const auto absent = [](int code, std::string_view name) {
        return Lines{fmt::format(
            "6.2.11.4.1 | Font F1 code {} ({}): glyph not present in embedded font program | page 1", code, name)};
    };
    const std::string win = "/Encoding /WinAnsiEncoding";
    // A code goes through /Differences first, then the base encoding. Without a /BaseEncoding that
    // base is StandardEncoding, where 0x27 is quoteright. Without any /Encoding the program's own
    // table decides, and a code it leaves empty is reported as "no name", since there is no glyph
    // name to print.
    const struct {
        const char* what;
        bool soft_hyphen;
        std::string encoding;
        int code;
        int part;
        Lines want;
    } cases[] = {
        {"a glyph of the program", false, win, 65, 1, {}},
        {"a name the program lacks", false, win, 66, 1, absent(66, "/B")},
        {"the same at part 2 (other rules there)", false, win, 66, 2, {}},
        {"WinAnsi 0xAD is sfthyphen, not hyphen", false, win, 0xAD, 1, absent(0xAD, "/sfthyphen")},
        {"a program with sfthyphen", true, win, 0xAD, 1, {}},
        {"WinAnsi 0xA0 is nbspace", false, win, 0xA0, 1, absent(0xA0, "/nbspace")},
        {"a control code is .notdef", false, win, 0x1F, 1, absent(0x1F, "/.notdef")},
        {"an unused WinAnsi code is bullet", false, win, 0x81, 1, absent(0x81, "/bullet")},
        {"MacRoman's Mac OS signs are not in its PDF table", false, "/Encoding /MacRomanEncoding", 0xAD, 1,
         absent(0xAD, "/.notdef")},
        {"a Differences name wins", false, "/Encoding << /Differences [66 /A] >>", 66, 1, {}},
        {"a Differences name the program lacks", false,
         "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences "
         "[65 /B] >>",
         65, 1, absent(65, "/B")},
        {"an encoding dictionary builds on StandardEncoding", false, "/Encoding << /Differences [66 /A] >>", 0x27, 1,
         absent(0x27, "/quoteright")},
        {"no /Encoding: the program's own", false, "", 65, 1, {}},
        {"no /Encoding, a code the program's own leaves empty", false, "", 66, 1, absent(66, "no name")},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.soft_hyphen, c.encoding, c.code, c.part), c.want) << c.what;

    // A Type 1 program's .notdef is a glyph like another; its 0xAD under
    // WinAnsi is sfthyphen too, which the URW program lacks.
    const std::string nimbus = read_file("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
    if (nimbus.empty()) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    const auto type1 = [&](int code, int width) {
        FontDoc d;
        const std::string file = d.stream("", nimbus);
        const std::string descriptor =
            d.object("<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontFile " + file + " >>");
        const std::string font = d.object(fmt::format(
            "<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /Encoding /WinAnsiEncoding /FirstChar {} "
            "/LastChar {} /Widths [{}] /FontDescriptor {} >>",
            code, code, width, descriptor));
        d.page(fmt::format("BT /F1 12 Tf <{:02X}> Tj ET", code), "<< /Font << /F1 " + font + " >> >>");
        const auto pdf = d.open();
        pdfa_test::Issues issues;
        check_font_program_widths(*pdf, 1, issues);
        return pdfa_test::located_lines_of(issues);
    };
    // The same code is a finding for the CFF program above. This Type 1 program has a .notdef
    // charstring to look up, so here it is not.
    EXPECT_EQ(type1(0x1F, 0), Lines{});
    EXPECT_EQ(type1(0x2D, 333), Lines{});
    // The width 333 is the one that agreed for the hyphen at 0x2D. The code still fails, because
    // its name is looked up and no hyphen is put in its place.
    EXPECT_EQ(type1(0xAD, 333), absent(0xAD, "/sfthyphen"));
}

// Codes 0-31 and 127-160 at part 1, each with its own font object so that
// each gets its own finding, drawn in the page's content, only in a form
// the page draws, or only in a widget's appearance (where a form field's
// value is drawn). The program is
// a Type 1 subset whose own encoding gives codes 1, 2, 9, 32, 65, 127 and
// 160 glyphs, with or without .notdef. The codes each case fails are PDFBox
// Preflight's 3.3.1 codes on whole-file twins built from a URW program.
TEST(FontProgramWidths, ControlAndUpperCodesNameGlyphsInContentAndAppearances) {
    namespace t1 = folivane_font_test::type1;
    const auto program = [](bool notdef) {
        t1::Type1Spec spec;
        // The encoding array is first filled with .notdef for the 256 codes, and the seven
        // assigned codes are then written over it. Codes 1 and 65 share the glyph A, and 32 and
        // 160 share the space.
        spec.clear =
            "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef "
            "put} for\ndup 1 /A put\ndup 2 /B put\ndup 9 /C put\ndup 32 /space put\ndup 65 /A put\ndup 127 /bullet "
            "put\ndup 160 /space put\nreadonly def\n";
        std::vector<std::string> names = {"space", "A", "B", "C", "bullet"};
        if (notdef) names.insert(names.begin(), ".notdef");
        // A Type 1 glyph states its side bearing and width with hsbw, here 0 and 500. That agrees
        // with the declared width, so no width finding gets in the way.
        for (const auto& name : names)
            spec.charstrings.push_back({name, t1::Charstring().ns({0, 500}).op(t1::ops::HSBW).op(t1::ops::ENDCHAR)});
        const auto bytes = t1::build_type1(spec);
        return std::string(bytes.begin(), bytes.end());
    };
    // 32 codes from 0 to 31 and 34 from 127 to 160: 66 fonts in each document built below.
    std::vector<int> codes;
    for (int c = 0; c < 32; ++c) codes.push_back(c);
    for (int c = 127; c <= 160; ++c) codes.push_back(c);
    // The codes found, read back from the findings.
    enum class Place { Content, Form, Appearance };
    // Builds a document with one font object per code, runs the rule at part 1 and returns the
    // codes reported as missing, in rising order.
    const auto failing = [&](bool notdef, const std::string& encoding, Place place) {
        FontDoc d;
        const std::string file = d.stream("", program(notdef));
        const std::string descriptor =
            d.object("<< /Type /FontDescriptor /FontName /Test /Flags 32 /FontFile " + file + " >>");
        std::string fonts = "<< /Font << ", content = "BT ";
        for (const int c : codes) {
            // The code is part of the resource name, /F9 for code 9. This is what allows the
            // finding to be traced back to its code further down.
            fonts += fmt::format("/F{} {} ", c,
                                 d.object(fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /Test {} /FirstChar {} "
                                                      "/LastChar {} /Widths [500] /FontDescriptor {} >>",
                                                      encoding, c, c, descriptor)));
            content += fmt::format("/F{} 12 Tf <{:02X}> Tj ", c, c);
        }
        fonts += ">> >>";
        content += "ET";
        if (place == Place::Form) {
            // The fonts are in the form's resources only; the page's own hold just the form. A
            // rule that looked at the page's content alone would find nothing.
            const std::string form = d.form(content, "/Resources " + fonts);
            d.page("/X0 Do", "<< /XObject << /X0 " + form + " >> >>");
        } else if (place == Place::Appearance) {
            const std::string appearance = d.form(content, "/Resources " + fonts);
            const std::string widget = d.object(
                "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 10 10] /F 4 /AP << /N " + appearance + " >> >>");
            // The page content is empty, so the text is drawn by the widget's normal appearance
            // and nowhere else.
            d.page("", "<< >>", "/Annots [" + widget + "]");
        } else {
            d.page(content, fonts);
        }
        const auto pdf = d.open();
        pdfa_test::Issues issues;
        check_font_program_widths(*pdf, 1, issues);
        std::vector<int> out;
        for (const auto& line : pdfa_test::located_lines_of(issues)) {
            int code = -1;
            // The prefix keeps out findings of other clauses. sscanf then reads the digits after
            // "F" and stops at the space that follows the name.
            if (line.starts_with("6.2.11.4.1 | Font F") &&
                std::sscanf(line.c_str(), "6.2.11.4.1 | Font F%d", &code) == 1)
                out.push_back(code);
        }
        // Findings need not come in numeric order, as names sort by bytes: F10 comes before F2.
        // The expected lists are numeric.
        std::sort(out.begin(), out.end());
        return out;
    };
    // Both ends of a range are included, so {128, 128} stands for the single code 128.
    const auto span = [](std::initializer_list<std::pair<int, int>> ranges) {
        std::vector<int> out;
        for (const auto& [from, to] : ranges)
            for (int c = from; c <= to; ++c) out.push_back(c);
        return out;
    };
    const std::string win = "/Encoding /WinAnsiEncoding", standard = "/Encoding /StandardEncoding",
                      mac = "/Encoding /MacRomanEncoding";
    // WinAnsiEncoding's names from 128 on the subset lacks; its empty codes
    // are bullet, which it has.
    const auto win_names = span({{128, 128}, {130, 140}, {142, 142}, {145, 148}, {150, 156}, {158, 160}});
    std::vector<int> win_no_notdef = span({{0, 31}});
    // Code 127 is in neither part: under WinAnsi it becomes bullet, which the subset has. The gaps
    // in the upper list, such as 129 and 141, are there for the same reason.
    win_no_notdef.insert(win_no_notdef.end(), win_names.begin(), win_names.end());
    // Whether .notdef is in the program changes only the codes that resolve to it. Under
    // StandardEncoding that is the whole set, so the result goes from no code to 0 to 31 and 127
    // to 160.
    const struct {
        const char* what;
        bool notdef;
        std::string encoding;
        std::vector<int> want;
    } cases[] = {
        {"own encoding: unassigned codes are its .notdef", true, "", {}},
        {"own encoding without .notdef: only the assigned codes", false, "",
         span({{0, 0}, {3, 8}, {10, 31}, {128, 159}})},
        {"WinAnsi: below 32 is .notdef, the subset's", true, win, win_names},
        {"WinAnsi without .notdef: 1, 2 and 9 too (the base encoding wins)", false, win, win_no_notdef},
        {"Standard: nothing named from 0 to 31 or 127 to 160", true, standard, {}},
        {"Standard without .notdef", false, standard, span({{0, 31}, {127, 160}})},
        {"MacRoman: 128 to 160 are letters and signs the subset lacks", true, mac, span({{128, 160}})},
        {"MacRoman without .notdef", false, mac, span({{0, 31}, {127, 160}})},
    };
    // The expected codes are the same for the three places, so text in a form or an appearance is
    // held to the same rule as text in the page's content.
    for (const auto& c : cases) {
        EXPECT_EQ(failing(c.notdef, c.encoding, Place::Content), c.want) << c.what << " (content)";
        EXPECT_EQ(failing(c.notdef, c.encoding, Place::Form), c.want) << c.what << " (form)";
        EXPECT_EQ(failing(c.notdef, c.encoding, Place::Appearance), c.want) << c.what << " (appearance)";
    }
}

// A tab in a form value drawn in a CFF Helvetica under WinAnsiEncoding:
// code 9 is .notdef, which a CFF program never has (glyph 0). The value is
// drawn only in the widget's appearance. An appearance that names another
// font object under the same resource name says nothing of this one.
TEST(FontProgramWidths, CodesShownOnlyInAnAppearanceAreLookedUp) {
    folivane_font_test::CffSpec spec;
    spec.strings = {"Test"};
    spec.charset = folivane_font_test::Bytes{0, 0, 34};  // A
    for (int i = 0; i < 2; ++i) spec.charstrings.push_back(folivane_font_test::Charstring().n(500).op(14));
    const auto bytes = folivane_font_test::build_cff(spec);
    // same_font tells whether the font in the appearance is the only one in the document. If it is
    // false, the page also draws with a second font object.
    const auto run = [&](std::string_view shown, bool same_font) {
        FontDoc d;
        const std::string file = d.stream("/Subtype /Type1C", std::string(bytes.begin(), bytes.end()));
        const std::string descriptor =
            d.object("<< /Type /FontDescriptor /FontName /Test /Flags 32 /FontFile3 " + file + " >>");
        const std::string dict =
            "<< /Type /Font /Subtype /Type1 /BaseFont /Test /Encoding /WinAnsiEncoding /FirstChar 9 /LastChar 65 "
            "/Widths [0" +
            std::string(55, ' ') + " 500] /FontDescriptor " + descriptor + " >>";
        // Two objects with identical content under the same resource name. They can be told apart
        // only by object, not by name or by comparing the dictionaries.
        const std::string font = d.object(dict);
        const std::string other = d.object(dict);
        const std::string appearance = d.form(fmt::format("/Tx BMC BT /FHelv 12 Tf ({}) Tj ET EMC", shown),
                                              "/Resources << /Font << /FHelv " + font + " >> >>");
        const std::string widget = d.object(
            "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [0 0 10 10] /F 4 /AP << /N " + appearance + " >> >>");
        // The page draws with the other object under the same name.
        d.page(same_font ? "" : "BT /FHelv 12 Tf (A) Tj ET",
               same_font ? "<< >>" : "<< /Font << /FHelv " + other + " >> >>", "/Annots [" + widget + "]");
        const auto pdf = d.open();
        pdfa_test::Issues issues;
        check_font_program_widths(*pdf, 1, issues);
        Lines out;
        // Only missing glyphs matter in this test, so findings about widths are left out of the
        // result.
        for (const auto& line : pdfa_test::located_lines_of(issues))
            if (line.starts_with("6.2.11.4.1")) out.push_back(line);
        return out;
    };
    const Lines tab = {
        "6.2.11.4.1 | Font FHelv code 9 (/.notdef): glyph not present in embedded font program | page 1"};
    EXPECT_EQ(run("A\tA", true), tab);
    EXPECT_EQ(run("AA", true), Lines{});
    // The page shows only "A" with its own font. The tab must still be found for the appearance's
    // font, which a lookup by the name FHelv alone could miss.
    EXPECT_EQ(run("A\tA", false), tab);
}

// Widths are compared for the codes an annotation's appearance shows with
// the font, on a page without content and on one whose content shows none:
// a FreeText's subset font (A at 500, B's glyph at 700 where /Widths says
// 600, as a subset's dropped glyph may be) is judged by A alone.
TEST(FontProgramWidths, AppearanceCodesAreTheCodesJudged) {
    folivane_font_test::CffSpec spec;
    spec.strings = {"Test"};
    spec.charset = folivane_font_test::Bytes{0, 0, 34, 0, 35};  // A, B
    // The widths belong to .notdef, A and B. Against /Widths [500 600] A agrees and B is 100 too
    // wide.
    for (const int w : {250, 500, 700}) spec.charstrings.push_back(folivane_font_test::Charstring().n(w).op(14));
    const auto bytes = folivane_font_test::build_cff(spec);
    // The flag chooses between a page with an empty content stream and one without /Contents,
    // which a rule could easily skip before it gets to the annotations.
    const auto run = [&](std::string_view shown, bool contents) {
        FontDoc d;
        const std::string file = d.stream("/Subtype /Type1C", std::string(bytes.begin(), bytes.end()));
        const std::string descriptor =
            d.object("<< /Type /FontDescriptor /FontName /Test /Flags 32 /FontFile3 " + file + " >>");
        const std::string font = d.object(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Test /Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 66 "
            "/Widths [500 600] /FontDescriptor " +
            descriptor + " >>");
        const std::string appearance = d.form(fmt::format("BT /FHelv 12 Tf ({}) Tj ET", shown),
                                              "/Resources << /Font << /FHelv " + font + " >> >>");
        const std::string annotation =
            d.object("<< /Type /Annot /Subtype /FreeText /Rect [0 0 10 10] /F 4 /DA (/FHelv 12 Tf 0 g) /AP << /N " +
                     appearance + " >> >>");
        if (contents)
            d.page("", "<< >>", "/Annots [" + annotation + "]");
        else
            d.page_without_contents("<< >>", "/Annots [" + annotation + "]");
        return findings(d);
    };
    // B is at /Widths[1] because the array starts at code 65.
    const Lines b = {
        "6.3.5-fw | Font FHelv glyph at code 66 (Some(\"B\")): CFF width 700 != PDF /Widths[1] 600 | page 1"};
    // "AA" has no finding although B's width is wrong in the font: a code that no text shows is
    // not judged. "AB" shows it and is reported, with or without page content.
    for (const bool contents : {false, true}) {
        EXPECT_EQ(run("AA", contents), Lines{}) << contents;
        EXPECT_EQ(run("AB", contents), b) << contents;
    }
}

}  // namespace

}  // namespace font_widths_test

namespace font_widths_test {

namespace {

using folivane_font_test::append;
using folivane_font_test::dict_op;
using folivane_font_test::dict_real;

// A CFF program's widths count in its FontMatrix's units: a program in 2048
// units per em compares like one in 1000.
TEST(FontProgramWidths, CffWidthsScaledByTheFontMatrix) {
    folivane_font_test::CffSpec spec;
    spec.strings = {"Test"};
    spec.charset = folivane_font_test::Bytes{0, 0, 34};
    // 512 of 2048 units are 250 thousandths and 1139 are 556.15. Read as thousandths, 1139 would
    // be far from both declared widths.
    spec.charstrings = {folivane_font_test::Charstring().n(512).op(14),
                        folivane_font_test::Charstring().n(1139).op(14)};  // 556.2 thousandths
    // In a CFF dictionary the operands come before their operator, so the six matrix numbers are
    // appended first. 0.00048828125 is 1/2048.
    for (const char* v : {"0.00048828125", "0", "0", "0.00048828125", "0", "0"}) append(spec.top_extra, dict_real(v));
    append(spec.top_extra, dict_op(1207));
    const auto bytes = folivane_font_test::build_cff(spec);
    const std::string program(bytes.begin(), bytes.end());
    // 556 agrees after scaling, and 558 is beyond the CFF tolerance of 1. The message gives the
    // scaled width, 556, not the program's 1139.
    for (const auto& [declared, want] : std::vector<std::pair<int, Lines>>{
             {556, {}},
             {558,
              {"6.3.5-fw | Font F1 glyph at code 65 (Some(\"A\")): CFF width 556 != PDF /Widths[0] 558 | page 1"}}}) {
        FontDoc d;
        const std::string file = d.stream("/Subtype /Type1C", program);
        const std::string descriptor =
            d.object("<< /Type /FontDescriptor /FontName /Test /Flags 32 /FontFile3 " + file + " >>");
        const std::string font = d.object(fmt::format(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Test /Encoding /WinAnsiEncoding /FirstChar 65 /LastChar 65 "
            "/Widths [{}] /FontDescriptor {} >>",
            declared, descriptor));
        d.page("BT /F1 12 Tf (A) Tj ET", "<< /Font << /F1 " + font + " >> >>");
        EXPECT_EQ(findings(d), want) << declared;
    }
}

// In a CID-keyed subset the charset maps glyphs to CIDs: glyph 1 is CID 36
// (width 600), glyph 2 CID 37 (width 700).
TEST(FontProgramWidths, CidFontType0FindsTheGlyphOfACidThroughTheCharset) {
    folivane_font_test::CffSpec spec;
    spec.cid = true;
    spec.charstrings = {folivane_font_test::Charstring().n(1000).op(14), folivane_font_test::Charstring().n(600).op(14),
                        folivane_font_test::Charstring().n(700).op(14)};
    // Format 0, then a two-byte CID for each glyph after glyph 0. In a CID-keyed font these
    // numbers are CIDs and not strings.
    spec.charset = folivane_font_test::Bytes{0, 0, 36, 0, 37};
    folivane_font_test::FontDictSpec fd;
    spec.font_dicts = {fd};
    // Format 0, then one byte for each of the three glyphs, which assigns them to the only font
    // dictionary, number 0.
    spec.fd_select = folivane_font_test::Bytes{0, 0, 0, 0};
    const auto bytes = folivane_font_test::build_cff(spec);
    const std::string program(bytes.begin(), bytes.end());
    const auto run = [&](const std::string& w) {
        FontDoc d;
        const std::string file = d.stream("/Subtype /CIDFontType0C", program);
        const std::string descriptor =
            d.object("<< /Type /FontDescriptor /FontName /Cid /Flags 4 /FontFile3 " + file + " >>");
        const std::string cid = d.object(
            "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Cid /CIDSystemInfo << /Registry (Adobe) /Ordering "
            "(Japan1) /Supplement 0 >> /FontDescriptor " +
            descriptor + " /W " + w + " >>");
        const std::string font = d.object(
            "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H /DescendantFonts [" + cid + "] >>");
        d.page("BT /F1 12 Tf <0024> Tj ET", "<< /Font << /F1 " + font + " >> >>");
        return findings(d);
    };
    // Both entries agree when looked up through the charset. Taking the CID as the glyph number
    // would ask for glyphs 36 and 37, which a program of three glyphs does not have.
    EXPECT_EQ(run("[36 [600 700]]"), Lines{});
    // CID 1 has no glyph here; glyph 1 (CID 36) is not CID 1.
    EXPECT_EQ(run("[1 [700]]"), Lines{});
    // The page shows only CID 36, yet the entry for CID 37 is judged: the entries of /W are
    // checked here, not just the codes shown.
    EXPECT_EQ(run("[37 [600]]"), Lines{"6.3.5-fw | Font Cid CID 37: CFF width 700 != PDF /W entry 600 | page 1"});
}

}  // namespace

}  // namespace font_widths_test

namespace font_widths_test {

namespace {

// Through a whole 2b run: the rule's findings under the part's clauses.
TEST(FontProgramWidths, LiberationSansInAPdfa2bRun) {
    if (liberation().empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    // Adds the font to a complete PDF/A fixture and runs the whole validation. Here "shown" is the
    // hex text of the codes to draw, and /LastChar follows from the number of widths: 32 + 95 - 1
    // = 126.
    const auto run = [](const std::string& encoding, int first, const std::vector<int>& widths,
                        const std::string& shown) {
        pdfa_test::PdfaFixture f(pdfa_test::PdfALevel::A2b);
        const std::string program = f.add_stream(fmt::format("/Length1 {}", liberation().size()), liberation());
        const std::string descriptor = f.add_object(
            "<< /Type /FontDescriptor /FontName /LiberationSans /Flags 32 /FontBBox [-203 -303 1050 910] "
            "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 1409 /StemV 80 /FontFile2 " +
            program + " >>");
        f.add_font("F1", fmt::format("<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans {} /FirstChar {} "
                                     "/LastChar {} /Widths {} /FontDescriptor {} >>",
                                     encoding, first, first + static_cast<int>(widths.size()) - 1, array_of(widths),
                                     descriptor));
        f.content = "BT /F1 12 Tf <" + shown + "> Tj ET";
        Lines out;
        // The run reports on the whole document, so only the lines about a code of this font are
        // kept.
        for (const auto& line : f.run_lines(f.level()))
            if (line.find("Font F1 code") != std::string::npos) out.push_back(line);
        return out;
    };
    const auto exact = liberation_widths(32, 126, latin);
    std::string all;
    for (int c = 32; c <= 126; ++c) all += fmt::format("{:02X}", c);
    auto plus3 = exact;
    plus3[33] += 3;
    auto plus2 = exact;
    plus2[33] += 2;
    EXPECT_EQ(run("/Encoding /WinAnsiEncoding", 32, exact, all), Lines{});
    EXPECT_EQ(run("/Encoding /WinAnsiEncoding", 32, plus3, all),
              Lines{"6.2.11.5 Font F1 code 65 (U+0041): TrueType width 667 != PDF /Widths[33] 670"});
    EXPECT_EQ(run("/Encoding /WinAnsiEncoding", 32, plus2, all), Lines{});
    const int notdef = liberation_widths(0xF8FF, 0xF8FF, latin)[0];
    // The code is drawn twice and reported once. Its declared width is that of .notdef, so no
    // width finding joins the missing glyph.
    EXPECT_EQ(run("/Encoding /MacRomanEncoding", 0xF0, {notdef}, "F0F0"),
              Lines{"6.2.11.4.1 Font F1 code 240 (U+F8FF): glyph not present in embedded font program"});
}

}  // namespace

}  // namespace font_widths_test
