// The CID rules of composite fonts: the 65535 limit in /W and embedded
// CMaps, the /CIDToGIDMap name, and the CIDs a page shows against the
// subset's /CIDSet.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_docs.hpp"
#include "pdf_compliance/check/cids.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace cids_test {

namespace {

using font_test::FontDoc;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using pdfa_test::PdfALevel;

// A page showing F1 with `content`, F1 a Type0 font over the CIDFont
// `cid_font`, with /Encoding `encoding` ("stream:<data>" for an embedded
// CMap).
template <class Check>
Lines type0_lines(const std::string& encoding, const std::string& cid_font, const std::string& content, Check&& check) {
    // Each call builds a fresh document, runs the one check it is given and returns "clause
    // message" lines. `encoding` and `cid_font` are pasted into the font dictionary as they stand,
    // so a named encoding must bring its slash and the CIDFont must be a complete dictionary or a
    // reference.
    FontDoc doc;
    std::string encoding_value = encoding;
    // "stream:" is seven characters; the rest becomes the CMap's data, and /Encoding then refers
    // to that stream instead of holding a name.
    if (encoding.starts_with("stream:")) encoding_value = doc.stream("/Type /CMap", encoding.substr(7));
    const std::string font = doc.object(
        fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+X /Encoding {} /DescendantFonts [{}] >>",
                    encoding_value, cid_font));
    doc.page(content, "<< /Font << /F1 " + font + " >> >>");
    const auto pdf = doc.open();
    // No case expects this line, so a document that fails to open fails the test instead of
    // passing as one without findings.
    if (!pdf) return {"does not open"};
    Issues issues;
    check(*pdf, issues);
    return pdfa_test::lines_of(issues);
}

// The content shows one ordinary code, so the font is in use while the numbers under test sit in
// /W or in the CMap.
Lines limit_lines(const std::string& widths, const std::string& encoding = "/Identity-H") {
    return type0_lines(encoding, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /W [" + widths + "] >>",
                       "BT /F1 9 Tf <0001> Tj ET", [](const auto& pdf, Issues& issues) {
                           pdf_compliance::check::check_cid_value_limit(pdf, issues);
                       });
}

TEST(Cids, ValueLimit) {
    // The range starts at CID 65536, one above the limit.
    const std::string cmap_over = "stream:begincidrange\n<0000> <FFFF> 65536\nendcidrange";
    struct Case {
        const char* widths;
        std::string encoding;
        Lines expected;
    };
    // In "1 [500 600] 70000 70001 1000" the bracketed numbers are widths and the range after them
    // starts at CID 70000, which is reported. The CMap of that case is over the limit too, yet one
    // finding is expected: the /W finding comes first and ends the matter for the font. Bracketed
    // widths are not CIDs, so 1 [70000] passes. Fractions are cut off before the comparison:
    // 65535.9 counts as 65535 and passes, 65536.5 is reported as 65536. Of two CMap values over
    // the limit, the first is named.
    const Case cases[] = {
        {"1 [500 600] 70000 70001 1000", cmap_over, {"6.1.13 CID value (70000) exceeded 65535 in font F1"}},
        {"0 65535 70000", "/Identity-H", {"6.1.13 CID value (70000) exceeded 65535 in font F1"}},
        {"1 [70000]", "/Identity-H", {}},
        {"-70000 [500]", "/Identity-H", {}},
        {"65535.9 [500]", "/Identity-H", {}},
        {"65536.5 [500]", "/Identity-H", {"6.1.13 CID value (65536) exceeded 65535 in font F1"}},
        {"1 [500]", cmap_over, {"6.1.13 CMap CID value (65536) exceeds 65535 in font F1"}},
        {"1 [500]", "stream:begincidrange\n<0000> <FFFF> 65535\nendcidrange", {}},
        {"1 [500]",
         "stream:begincidchar\n<0041>\t\r\n 70001 <0042> 70002\nendcidchar",
         {"6.1.13 CMap CID value (70001) exceeds 65535 in font F1"}},
        {"1 [500]", "stream:<0041> 99999999999999999999999 <0042> 3", {}},
        {"1 [500]", "stream:\xFF<0041> 70001", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(limit_lines(c.widths, c.encoding), c.expected) << c.widths << c.encoding;
}

// The default content draws the font visibly, which the rule needs before it judges the map.
Lines map_lines(const std::string& cid_font, const std::string& content = "BT /F1 9 Tf <0001> Tj ET") {
    return type0_lines("/Identity-H", cid_font, content, [](const auto& pdf, Issues& issues) {
        pdf_compliance::check::check_cidtogidmap_identity(pdf, issues);
    });
}

TEST(Cids, CidToGidMapName) {
    // Left open on purpose: each use adds the map's value and the closing brackets.
    const std::string type2 = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDToGIDMap ";
    EXPECT_EQ(map_lines(type2 + "/Identity >>"), Lines{});
    EXPECT_EQ(map_lines(type2 + "/identity >>"),
              Lines{"6.3.7 CIDFont Type2 F1 has CIDToGIDMap=identity, expected Identity"});
    // The name is judged for CIDFontType2 alone, so the same wrong value passes on a CIDFontType0.
    EXPECT_EQ(map_lines("<< /Type /Font /Subtype /CIDFontType0 /BaseFont /X /CIDToGIDMap /identity >>"), Lines{});
    // A missing map is no finding of this check; in a whole run another rule reports it, as the
    // end of ThroughTheRun shows.
    EXPECT_EQ(map_lines("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X >>"), Lines{});
    // Text shown only invisibly draws no glyph.
    EXPECT_EQ(map_lines(type2 + "/identity >>", "BT 3 Tr /F1 9 Tf <0001> Tj ET"), Lines{});
    // 0 Tr turns filling back on for the second string. One visible show is enough for the font to
    // be judged, whatever was hidden before it.
    EXPECT_EQ(map_lines(type2 + "/identity >>", "BT 3 Tr /F1 9 Tf <0001> Tj 0 Tr <0001> Tj ET"),
              Lines{"6.3.7 CIDFont Type2 F1 has CIDToGIDMap=identity, expected Identity"});
}

// Covers how one string operand turns into CIDs. `one_byte` changes the reading of literal strings
// in parentheses; hexadecimal strings take four digits per CID either way.
TEST(Cids, ExtractCids) {
    using V = std::vector<std::uint32_t>;
    struct Case {
        const char* token;
        bool one_byte;
        V expected;
    };
    // The doubled backslashes put PDF escapes into the token: \000A is the bytes 00 41, one CID
    // 0x0041 in pairs or two CIDs singly. An odd last byte in a literal is taken as the high half,
    // so AB\101 gives 0x4142 and 0x4100, while leftover hexadecimal digits are dropped, so
    // <004100> gives just 0x41. White space between digits is ignored, and a backslash before a
    // line end joins the lines. Names and unclosed strings give nothing.
    const Case cases[] = {
        {"(\\000A)", false, {0x0041}},
        {"(\\000A)", true, {0, 0x41}},
        {"(AB\\101)", false, {0x4142, 0x4100}},
        {"(a\\\nb)", true, {'a', 'b'}},
        {"<0041 00 42>", false, {0x41, 0x42}},
        {"<41>", true, {}},
        {"<004100>", false, {0x41}},
        {"<>", false, {}},
        {"/F1", false, {}},
        {"(unclosed", false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pdf_compliance::check::extract_cids_from_token(c.token, c.one_byte), c.expected) << c.token;
}

// `cidset` as the /CIDSet stream's data ("-" for none) of a subset CIDFont.
Lines cidset_lines(const std::string& cidset, const std::string& content, std::uint8_t part,
                   const std::string& encoding = "/Identity-H", const std::string& base = "ABCDEF+X") {
    // The chain is page, Type0 font, CIDFont, descriptor, /CIDSet. The check has to follow all of
    // it to connect a code in the content with a bit in the bitmap.
    FontDoc doc;
    const std::string set = cidset == "-" ? "" : "/CIDSet " + doc.stream("", cidset);
    const std::string descriptor = doc.object("<< /Type /FontDescriptor /FontName /X " + set + " >>");
    // `base` goes into both font dictionaries, so a test that drops the subset tag drops it
    // everywhere.
    const std::string cid_font = doc.object(
        fmt::format("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /{} /CIDToGIDMap /Identity /FontDescriptor {} >>",
                    base, descriptor));
    std::string encoding_value = encoding;
    // This CMap holds no ranges at all. Its codes are still read as single-byte CIDs, so it is
    // recognised by its /CMapName.
    if (encoding == "one-byte-stream")
        encoding_value = doc.stream("/Type /CMap /CMapName /OneByteIdentityH", "begincmap endcmap");
    // A CMap of its own: one-byte codes, A to Z at CIDs 100 on.
    if (encoding == "own-stream")
        encoding_value = doc.stream("/Type /CMap /CMapName /Own",
                                    "begincmap\n1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
                                    "1 begincidrange\n<41> <5A> 100\nendcidrange\nendcmap\n");
    const std::string font =
        doc.object(fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding {} /DescendantFonts [{}] >>",
                               base, encoding_value, cid_font));
    doc.page(content, "<< /Font << /F1 " + font + " >> >>");
    const auto pdf = doc.open();
    if (!pdf) return {"does not open"};
    Issues issues;
    pdf_compliance::check::check_cidset_content_coverage(*pdf, part, issues);
    // Uses the located form, "clause | message | page", because which page a finding names is part
    // of what these tests check.
    return pdfa_test::located_lines_of(issues);
}

// A /CIDSet bitmap marking exactly `cids`.
std::string cids_marked(std::initializer_list<unsigned> cids) {
    // Bits run from the high end of each byte. CID 264 is byte 33, bit 0, mask 0x80; CID 633 is
    // byte 79, bit 1, mask 0x40, so marking both gives 80 bytes. The order of the CIDs does not
    // matter and a repeated one changes nothing.
    std::string bitmap;
    for (const unsigned cid : cids) {
        // Grows the string just far enough and never shrinks it, so a smaller CID after a larger
        // one keeps the bits already set. The new bytes are zero, meaning unmarked.
        if (bitmap.size() <= cid / 8) bitmap.resize(cid / 8 + 1, '\0');
        bitmap[cid / 8] = static_cast<char>(bitmap[cid / 8] | (0x80 >> (cid % 8)));
    }
    return bitmap;
}

TEST(Cids, CidSetCoverage) {
    // Pads the CID to four hexadecimal digits as the message does: 843 becomes 0x034B.
    const auto absent = [](std::string_view tag, unsigned cid) {
        return fmt::format("{} | CID 0x{:04X} used in content stream but absent from CIDSet | page 1", tag, cid);
    };
    // Eight full bytes mark CIDs 0 to 63. 0x3F is the last one inside, and 0x41, which is 65, lies
    // past the end and counts as absent.
    const std::string eight(8, '\xFF');
    struct Case {
        const char* what;
        std::string cidset;
        std::string content;
        std::string encoding;
        // Zero can serve as "none" because CID 0 is never reported.
        unsigned cid;  // the CID reported, 0 for none
    };
    // The one-byte bitmap \x40 is binary 01000000 and marks CID 1 alone. A page gives one finding,
    // so the CID named shows the order of reading: in [<0003> -250 <0002>] both are absent and 2
    // is reported. In the mixed CMap <41 8140> gives the marked 264 and 633, while <8141> gives
    // 634, the next bit, which is clear. \201\100 are C++ escapes, the raw bytes 81 40, unlike the
    // doubled backslashes that leave an escape for the PDF reader.
    const Case cases[] = {
        {"beyond the bitmap", eight, "BT /F1 9 Tf <0041> Tj ET", "/Identity-H", 0x41},
        {"marked", eight, "BT /F1 9 Tf <0001 003F> Tj ET", "/Identity-H", 0},
        {"CID 0 is never reported, CID 2 is", "\x40", "BT /F1 9 Tf <0000 0001 0002 0003> Tj ET", "/Identity-H", 2},
        {"one finding per page", "\x40", "BT /F1 9 Tf <0002> Tj <0003> Tj ET", "/Identity-H", 2},
        {"TJ operands, last first", "\x40", "BT /F1 9 Tf [<0003> -250 <0002>] TJ ET", "/Identity-H", 2},
        {"many TJ without [", "\x40", "BT /F1 9 Tf <0001> TJ <0001> TJ <0005> TJ ET", "/Identity-H", 5},
        {"a font change between TJ", "\x40", "BT /F2 9 Tf <0006> /F1 9 Tf <0001> TJ ET", "/Identity-H", 6},
        {"literal two-byte", "\x40", "BT /F1 9 Tf (\\000\\001\\000\\004) Tj ET", "/Identity-H", 4},
        {"a one-byte identity CMap by name", "\x40", "BT /F1 9 Tf (\\001\\002) Tj ET", "/OneByteIdentityH", 2},
        {"hexadecimal strings are read four digits per CID", "\x40", "BT /F1 9 Tf <0102> Tj ET", "/OneByteIdentityH",
         0x102},
        {"a one-byte identity CMap stream", "\x40", "BT /F1 9 Tf (\\001\\003) Tj ET", "one-byte-stream", 3},
        {"an all-zero bitmap is not tracked", std::string(4, '\0'), "BT /F1 9 Tf <0041> Tj ET", "/Identity-H", 0},
        {"no /CIDSet", "-", "BT /F1 9 Tf <0041> Tj ET", "/Identity-H", 0},
        // Under another CMap the codes go through it: UniJIS-UCS2-H maps
        // U+3042 to Adobe-Japan1 CID 843 (poppler-data's file: <3041> <3093>
        // 842).
        {"a predefined CMap maps the codes", "\x40", "BT /F1 9 Tf <3042> Tj ET", "/UniJIS-UCS2-H", 843},
        // 90ms-RKSJ-H mixes one- and two-byte codes: "A" is CID 264, <8140>
        // 633 and <8141> 634.
        {"one- and two-byte codes", cids_marked({264, 633}), "BT /F1 9 Tf <41 8140> Tj <8141> Tj ET", "/90ms-RKSJ-H",
         634},
        {"every code of a mixed CMap marked", cids_marked({264, 633}), "BT /F1 9 Tf (A\201\100) Tj ET", "/90ms-RKSJ-H",
         0},
        {"the font's own CMap stream", cids_marked({100}), "BT /F1 9 Tf (AB) Tj ET", "own-stream", 101},
        {"codes the CMap leaves unmapped show CID 0", cids_marked({100}), "BT /F1 9 Tf (A1) Tj ET", "own-stream", 0},
        {"text shown before any Tf", "\x40", "BT <0041> Tj /F1 9 Tf ET", "/Identity-H", 0},
    };
    for (const Case& c : cases) {
        // A named empty list, since the conditional expressions below can't take bare braces as an
        // operand.
        const Lines none;
        EXPECT_EQ(cidset_lines(c.cidset, c.content, 1, c.encoding), (c.cid ? Lines{absent("6.3.5", c.cid)} : none))
            << c.what;
        // At part 2 the same CID is reported twice, once under each of two clauses, where part 1
        // gives one line.
        EXPECT_EQ(cidset_lines(c.cidset, c.content, 2, c.encoding),
                  (c.cid ? Lines{absent("6.2.11.4.1", c.cid), absent("6.2.11.8", c.cid)} : none))
            << c.what;
        // PDF/A-4 has no /CIDSet rule.
        EXPECT_EQ(cidset_lines(c.cidset, c.content, 4, c.encoding), none) << c.what;
    }
    // A name without a subset tag is not judged.
    EXPECT_EQ(cidset_lines("\x40", "BT /F1 9 Tf <0002> Tj ET", 1, "/Identity-H", "X"), Lines{});
}

TEST(Cids, ContentSizeLimit) {
    const std::string show = "BT /F1 9 Tf <0002> Tj ET";
    // Trailing spaces change the length and nothing that is shown. `size` must not be smaller than
    // the text, or the unsigned subtraction wraps to a huge count.
    const auto padded = [&](std::size_t size) { return show + std::string(size - show.size(), ' '); };
    // The limit is inclusive: content of exactly 1,000,000 bytes is still judged, and one byte
    // more makes the check pass over the page.
    EXPECT_EQ(cidset_lines("\x40", padded(1'000'000), 1).size(), 1u);
    EXPECT_EQ(cidset_lines("\x40", padded(1'000'001), 1), Lines{});
}

// Every page is judged, however long the document.
TEST(Cids, LatePagesAreJudged) {
    // All 1002 pages share one font object and one bitmap, which marks CID 1 alone.
    FontDoc doc;
    const std::string descriptor = doc.object("<< /Type /FontDescriptor /CIDSet " + doc.stream("", "\x40") + " >>");
    const std::string font = doc.object(
        "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+X /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
        "/Subtype /CIDFontType2 /BaseFont /ABCDEF+X /FontDescriptor " +
        descriptor + " >>] >>");
    // The first 1001 pages show the marked CID and stay silent, so the single finding must come
    // from the last page and carry its number, 1002. A cap on the pages visited would leave the
    // list empty.
    doc.pages(1001, "BT /F1 9 Tf <0001> Tj ET", "<< /Font << /F1 " + font + " >> >>");
    doc.page("BT /F1 9 Tf <0002> Tj ET", "<< /Font << /F1 " + font + " >> >>");
    const auto pdf = doc.open();
    ASSERT_TRUE(pdf);
    Issues issues;
    pdf_compliance::check::check_cidset_content_coverage(*pdf, 1, issues);
    EXPECT_EQ(pdfa_test::located_lines_of(issues),
              Lines{"6.3.5 | CID 0x0002 used in content stream but absent from CIDSet | page 1002"});
}

// Through the run: the clauses of each part, and a CIDFontType2 without
// /CIDToGIDMap judged only where it is drawn.
TEST(Cids, ThroughTheRun) {
    // Builds a font for the whole run, with a fuller descriptor than the direct tests use, and
    // keeps just the lines about CIDs. `cid_extra` is pasted into the CIDFont, so a case can add,
    // misspell or omit the map and add /W.
    const auto run = [](PdfALevel level, const std::string& cid_extra, const std::string& content) {
        PdfaFixture f(level);
        // The bitmap \x60 is binary 01100000 and marks CIDs 1 and 2. The cases that show <0001>
        // therefore have no coverage finding, and those that show <0041> do.
        const std::string descriptor = f.add_object(
            "<< /Type /FontDescriptor /FontName /ABCDEF+X /Flags 4 /FontBBox [0 0 1000 1000] "
            "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /CIDSet " +
            f.add_stream("", "\x60") + " >>");
        const std::string cid = f.add_object(
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+X /CIDSystemInfo << /Registry (Adobe) "
            "/Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
            descriptor + " " + cid_extra + " >>");
        f.add_font("F1", "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+X /Encoding /Identity-H /DescendantFonts [" +
                             cid + "] >>");
        // Replaces the fixture's content instead of adding to it, so the text given is all the
        // page shows.
        f.content = content;
        Lines mine;
        for (const auto& line : f.run_lines(level)) {
            // The run reports on much else in this document. A message that contains none of the
            // three phrases is lost here, so a reworded one needs its phrase in this filter.
            if (line.find("CIDSet") != std::string::npos || line.find("CIDToGIDMap") != std::string::npos ||
                line.find("CID value") != std::string::npos)
                mine.push_back(line);
        }
        return mine;
    };
    const std::string absent = "CID 0x0041 used in content stream but absent from CIDSet";
    EXPECT_EQ(run(PdfALevel::A1b, "/CIDToGIDMap /Identity", "BT /F1 9 Tf <0041> Tj ET"), Lines{"6.3.5 " + absent});
    EXPECT_EQ(run(PdfALevel::A2b, "/CIDToGIDMap /Identity", "BT /F1 9 Tf <0041> Tj ET"),
              (Lines{"6.2.11.4.1 " + absent, "6.2.11.8 " + absent}));
    EXPECT_EQ(run(PdfALevel::A4, "/CIDToGIDMap /Identity", "BT /F1 9 Tf <0041> Tj ET"), Lines{});
    EXPECT_EQ(run(PdfALevel::A1b, "/CIDToGIDMap /identity", "BT /F1 9 Tf <0001> Tj ET"),
              Lines{"6.3.7 CIDFont Type2 F1 has CIDToGIDMap=identity, expected Identity"});
    // Called directly, the limit check takes no part number and names clause 6.1.13. Through the
    // run the clause depends on the level: 6.1.12 at A1b here, 6.1.13 at A2b below.
    EXPECT_EQ(
        run(PdfALevel::A1b, "/CIDToGIDMap /Identity /W [1 [500 600] 70000 70001 1000]", "BT /F1 9 Tf <0001> Tj ET"),
        Lines{"6.1.12 CID value (70000) exceeded 65535 in font F1"});
    EXPECT_EQ(
        run(PdfALevel::A2b, "/CIDToGIDMap /Identity /W [1 [500 600] 70000 70001 1000]", "BT /F1 9 Tf <0001> Tj ET"),
        Lines{"6.1.13 CID value (70000) exceeded 65535 in font F1"});
    // The two last cases differ in the render mode alone. With 3 Tr the text is invisible and the
    // missing map is accepted; with 0 Tr the glyph is drawn and the map is required.
    EXPECT_EQ(run(PdfALevel::A1b, "", "BT 3 Tr /F1 9 Tf <0001> Tj ET"), Lines{});
    EXPECT_EQ(run(PdfALevel::A1b, "", "BT 0 Tr /F1 9 Tf <0001> Tj ET"),
              Lines{"6.3.3.2 CIDFont Type2 'F1' missing /CIDToGIDMap"});
}

}  // namespace

}  // namespace cids_test
