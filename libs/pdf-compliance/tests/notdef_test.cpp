// Text that shows the .notdef glyph: CID 0 at part 4, code 0 or CID 0 at
// parts 2 and 3.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../../cff-parser/tests/cff_builder.hpp"
#include "font_docs.hpp"
#include "located_lines.hpp"
#include "pdf_compliance/check/notdef.hpp"
#include "pdf_compliance/check/type1_charset.hpp"
#include "pdfa_fixture.hpp"

namespace notdef_test {

namespace {

using font_test::FontDoc;
using Lines = std::vector<std::string>;
using pdf_compliance::ComplianceIssue;
namespace check = pdf_compliance::check;

// Identity-H makes each pair of bytes one code and takes that code as the CID, so <0041> shows CID
// 65 and <0000> shows CID 0. The CIDFont is made first because the Type0 dictionary needs its
// reference. No font program is attached.
std::string type0(FontDoc& d) {
    const std::string cidfont = d.object("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /T >>");
    return d.object(fmt::format(
        "<< /Type /Font /Subtype /Type0 /BaseFont /T /Encoding /Identity-H /DescendantFonts [{}] >>", cidfont));
}

// Shared by the part 4 rows whose text is in the page's own content. Text found in a form or an
// appearance state carries a longer location, so the test for those streams spells its lines out.
const std::string CID0 = "6.2.10.9 | Text operator references .notdef glyph (CID 0x0000) | page 1";

// A shown code that an embedded simple font's encoding names .notdef draws
// the .notdef: a reference to it at parts 2 and 3, whatever the code.
TEST(Notdef, CodesTheEncodingNamesNotdef) {
    // The message gives the code in decimal and calls the font T, as the font dictionary and its
    // descriptor do, not F1, the key it has in the page's resources.
    const std::string notdef_65 =
        "6.2.11.8 | Font T shows code 65 which its encoding maps to .notdef (reference to "
        ".notdef glyph) | page 1";
    // The last two members have defaults, so a row for a nonsymbolic Type 1 font can leave them
    // out. In a descriptor's /Flags 32 is the nonsymbolic bit and 4 the symbolic one, which is
    // what the symbolic TrueType row sets.
    struct Case {
        const char* what;
        const char* encoding;
        bool embedded;
        const char* content;
        Lines expected;
        const char* subtype = "Type1";
        int flags = 32;
    };
    // A finding needs three things at once: an entry that names the code .notdef, an embedded
    // program, and text shown in that font that uses the code. Most rows take one of them away.
    // (BA) shows codes 66 and 65, so the code need not come first, and showing it twice on a page
    // still gives one line.
    const Case cases[] = {
        {"shown",
         "<< /BaseEncoding /WinAnsiEncoding /Differences [65 /.notdef] >>",
         true,
         "BT /F1 5 Tf (BA) Tj ET",
         {notdef_65}},
        {"in a TJ array", "<< /Differences [65 /.notdef] >>", true, "BT /F1 5 Tf [(B) -250 (A)] TJ ET", {notdef_65}},
        {"not shown", "<< /Differences [65 /.notdef] >>", true, "BT /F1 5 Tf (B) Tj ET", {}},
        {"shown with another font", "<< /Differences [65 /.notdef] >>", true, "BT /F2 5 Tf (A) Tj ET", {}},
        {"named otherwise", "<< /Differences [65 /A] >>", true, "BT /F1 5 Tf (A) Tj ET", {}},
        // Code 0 is the code-0 rule's; a font without a program is the
        // embedding rule's.
        {"code 0", "<< /Differences [0 /.notdef] >>", true, "BT /F1 5 Tf <00> Tj ET", {}},
        {"not embedded", "<< /Differences [65 /.notdef] >>", false, "BT /F1 5 Tf (A) Tj ET", {}},
        {"twice on a page", "<< /Differences [65 /.notdef] >>", true, "BT /F1 5 Tf (A) Tj (A) Tj ET", {notdef_65}},
        // TrueType: the explicit entries of a non-symbolic font only.
        {"TrueType",
         "<< /BaseEncoding /WinAnsiEncoding /Differences [65 /.notdef] >>",
         true,
         "BT /F1 5 Tf (A) Tj ET",
         {notdef_65},
         "TrueType"},
        {"symbolic TrueType", "<< /Differences [65 /.notdef] >>", true, "BT /F1 5 Tf (A) Tj ET", {}, "TrueType", 4},
        {"TrueType by name", "/WinAnsiEncoding", true, "BT /F1 5 Tf (A) Tj ET", {}, "TrueType"},
    };
    for (const Case& c : cases) {
        FontDoc d;
        // The subtype is a plain character pointer, so comparing it directly with the literal
        // would compare addresses. The string_view makes it a comparison of text.
        const bool truetype = std::string_view(c.subtype) == "TrueType";
        std::string program;
        // A row that is not embedded leaves the program text empty, so its descriptor has neither
        // font file key. The streams hold just a few letters and no readable font, so the expected
        // findings must come from the dictionaries and the text shown, not from glyph data.
        if (c.embedded)
            program =
                truetype ? "/FontFile2 " + d.stream("", "ttf") : "/FontFile3 " + d.stream("/Subtype /Type1C", "cff");
        const std::string descriptor = d.object(fmt::format(
            "<< /Type /FontDescriptor /FontName /T /Flags {} /FontBBox [0 0 1000 1000] {} >>", c.flags, program));
        const std::string font = d.object(
            fmt::format("<< /Type /Font /Subtype /{} /BaseFont /T /FirstChar 65 /LastChar 66 /Widths [500 500] "
                        "/FontDescriptor {} /Encoding {} >>",
                        c.subtype, descriptor, c.encoding));
        // F2 is there for the row that shows code 65 in another font: the same byte is no finding
        // when the font in force is not the one whose encoding names .notdef.
        d.page(c.content, "<< /Font << /F1 " + font + " /F2 " + d.font() + " >> >>");
        const auto pdf = d.open();
        ASSERT_TRUE(pdf);
        std::vector<ComplianceIssue> issues;
        check::check_notdef_glyph_names(*pdf, issues);
        EXPECT_EQ(pdfa_test::located_lines(issues), c.expected) << c.what;
    }
}

// The text is cut into two-byte codes from the start of the string. <00000041> is CID 0 followed
// by CID 65, while <0041 0000> has its zero in second place and white space between the digits.
TEST(Notdef, CidZeroAtPart4) {
    struct Case {
        const char* content;
        Lines expected;
    };
    // The F2 row shows the same bytes through a simple font, which has no CIDs, so this check
    // stays silent. Two strings with CID 0 on one page give one line, not two.
    const Case cases[] = {
        {"BT /F1 5 Tf <0000> Tj ET", {CID0}},
        {"BT /F1 5 Tf <00000041> Tj ET", {CID0}},
        {"BT /F1 5 Tf <0041 0000> Tj ET", {CID0}},
        {"BT /F1 5 Tf <000> Tj ET", {}},
        {"BT /F1 5 Tf (\\000\\000) Tj ET", {}},
        {"BT /F1 5 Tf [<0041> -250 <0000>] TJ ET", {CID0}},
        {"BT /F2 5 Tf <0000> Tj ET", {}},
        // An operand that is no name keeps the earlier font.
        {"BT /F1 5 Tf 3 5 Tf <0000> Tj ET", {CID0}},
        {"BT /F1 5 Tf <0000> Tj <0000> Tj ET", {CID0}},
    };
    for (const Case& c : cases) {
        FontDoc d;
        d.page(c.content, "<< /Font << /F1 " + type0(d) + " /F2 " + d.font() + " >> >>");
        const auto pdf = d.open();
        ASSERT_TRUE(pdf);
        std::vector<ComplianceIssue> issues;
        check::check_notdef_glyph_usage(*pdf, issues);
        EXPECT_EQ(pdfa_test::located_lines(issues), c.expected) << c.content;
    }
}

// CID 0 shown in a form, a form that form draws (itself included), or an
// appearance state is found there, through that stream's own fonts.
TEST(Notdef, CidZeroInEveryContentStreamAtPart4) {
    // The page's own resources name just F1, while the text to be found selects C0. It can be
    // resolved only by reading each form and appearance under its own /Resources.
    FontDoc d;
    const std::string t0 = type0(d);
    const std::string shows = "BT /C0 5 Tf <0000> Tj ET";
    const std::string inner = d.form(shows, "/Resources << /Font << /C0 " + t0 + " >> >>");
    // The outer form shows CID 65 alone and draws In, which shows CID 0. The finding must
    // therefore name In, the form the text stands in, and not Fm0, through which the page reached
    // it.
    const std::string outer = d.form("/In Do BT /C0 5 Tf <0041> Tj ET",
                                     "/Resources << /XObject << /In " + inner + " >> /Font << /C0 " + t0 + " >> >>");
    // This is the state that /AS does not select: the annotation is set to On, whose stream shows
    // no text. The finding expected for Off means that every state under /N is read, not just the
    // current one.
    const std::string off = d.form(shows, "/Resources << /Font << /C0 " + t0 + " >> >>");
    const std::string annot = d.object(
        "<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [0 0 1 1] /AS /On /AP << /N "
        "<< /On " +
        d.form("0 0 m") + " /Off " + off + " >> >> >>");
    // Self draws itself, so a walk that followed each Do without remembering where it had been
    // would not end. It adds no line to the expected ones.
    d.page("/Fm0 Do /Self Do",
           "<< /XObject << /Fm0 " + outer + " /Self " + d.self_drawing_form(t0) + " >> /Font << /F1 " + d.font() +
               " >> >>",
           "/Annots [" + annot + "]");
    const auto pdf = d.open();
    ASSERT_TRUE(pdf);
    std::vector<ComplianceIssue> issues;
    check::check_notdef_glyph_usage(*pdf, issues);
    // The lists are compared in order: what the page's content draws comes before its annotations.
    EXPECT_EQ(pdfa_test::located_lines(issues),
              (Lines{"6.2.10.9 | Text operator references .notdef glyph (CID 0x0000) | page 1 form In",
                     "6.2.10.9 | Text operator references .notdef glyph (CID 0x0000) | page 1 annotation 1 AP/N state "
                     "Off"}));
}

// Code 0 in a simple font counts as .notdef unless something gives that code a glyph, either the
// encoding or, where no base encoding is named, the font's own program. The rows cover the
// encoding, the loop after them the program.
TEST(Notdef, CodeZeroAtParts2And3) {
    const std::string content_finding =
        "6.2.11.8 | Content stream contains reference to .notdef glyph (code 0 / CID 0) | page 1";
    struct Case {
        const char* what;
        const char* content;
        const char* font;
        Lines expected;
    };
    // A simple font reads one byte per code, so <4100> is code 65 and then code 0. A /Differences
    // array numbers its names onward from the number before them: [0 /Gamma /Delta] names codes 0
    // and 1, while [1 /Delta] leaves code 0 unnamed.
    const Case cases[] = {
        {"a simple font",
         "BT /F1 5 Tf <4100> Tj ET",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
         {content_finding}},
        // TeX's OT1 encoding names Gamma at code 0.
        {"code 0 named a glyph",
         "BT /F1 5 Tf (\\000) Tj ET",
         "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /Encoding << /Type /Encoding /Differences [0 /Gamma /Delta] "
         ">> >>",
         {}},
        {"code 0 named .notdef",
         "BT /F1 5 Tf (\\000) Tj ET",
         "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /Encoding << /Differences [0 /.notdef /Delta] >> >>",
         {content_finding}},
        {"another code named",
         "BT /F1 5 Tf (\\000) Tj ET",
         "<< /Type /Font /Subtype /Type1 /BaseFont /CMR10 /Encoding << /Differences [1 /Delta] >> >>",
         {content_finding}},
    };
    for (const Case& c : cases) {
        FontDoc d;
        d.page(c.content, "<< /Font << /F1 " + d.object(c.font) + " >> >>");
        const auto pdf = d.open();
        ASSERT_TRUE(pdf);
        std::vector<ComplianceIssue> issues;
        check::check_notdef_glyph_reference(*pdf, issues);
        EXPECT_EQ(pdfa_test::located_lines(issues), c.expected) << c.what;
    }
    // A font that names no base encoding shows its program's own codes:
    // this bare CFF program draws glyph "A" at code 0 (as CMSY10 draws its
    // minus there); under WinAnsiEncoding code 0 names nothing.
    folivane_font_test::CffSpec spec;
    // A CFF program's first glyph is by definition .notdef, so a second charstring is needed for
    // code 0 to reach a real glyph.
    spec.charstrings = {folivane_font_test::Charstring().op(14), folivane_font_test::Charstring().n(500).op(14)};
    spec.charset = folivane_font_test::Bytes{0, 0, 34};
    spec.encoding = folivane_font_test::Bytes{0, 1, 0};
    const auto cff = folivane_font_test::build_cff(spec);
    // Each encoding entry is pasted as it stands into the font dictionary. A /Differences array
    // that names no base encoding and touches just code 1 leaves code 0 to the program, so there
    // is no finding. /WinAnsiEncoding replaces the program's codes, and the same text becomes one.
    for (const auto& [encoding, expected] :
         std::vector<std::pair<std::string, Lines>>{{"", {}},
                                                    {"/Encoding << /Differences [1 /B] >>", {}},
                                                    {"/Encoding /WinAnsiEncoding", {content_finding}}}) {
        FontDoc d;
        // The length is passed along with the pointer because the program contains zero bytes. A
        // view made from the pointer alone would end at the first of them and embed a cut-off
        // font.
        const std::string program =
            d.stream("/Subtype /Type1C", std::string_view(reinterpret_cast<const char*>(cff.data()), cff.size()));
        const std::string descriptor = d.object("<< /Type /FontDescriptor /FontName /X /FontFile3 " + program + " >>");
        d.page("BT /F1 5 Tf <00> Tj ET", "<< /Font << /F1 " +
                                             d.object("<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor " +
                                                      descriptor + " " + encoding + " >>") +
                                             " >> >>");
        const auto pdf = d.open();
        ASSERT_TRUE(pdf);
        std::vector<ComplianceIssue> issues;
        check::check_notdef_glyph_reference(*pdf, issues);
        EXPECT_EQ(pdfa_test::located_lines(issues), expected) << encoding;
    }
    // Two pages with zero codes: the first only, in the form it draws.
    FontDoc d;
    const std::string font = d.font();
    // The page's own text is without a zero code. The form is given no /Resources, so F1 in it has
    // to be looked up in the resources of the page that draws it.
    d.page("BT /F1 5 Tf (a) Tj ET /Fm0 Do",
           "<< /Font << /F1 " + font + " >> /XObject << /Fm0 " + d.form("BT /F1 5 Tf <00> Tj ET") + " >> >>");
    // This page alone would be a finding. It adds none here because the rule reports one place per
    // document, the first in page order.
    d.page("BT /F1 5 Tf <00> Tj ET", "<< /Font << /F1 " + font + " >> >>");
    const auto pdf = d.open();
    ASSERT_TRUE(pdf);
    std::vector<ComplianceIssue> issues;
    check::check_notdef_glyph_reference(*pdf, issues);
    // The wording depends on the kind of stream: a form gets its own message, without the "(code 0
    // / CID 0)" that ends the one for page content.
    EXPECT_EQ(pdfa_test::located_lines(issues),
              Lines{"6.2.11.8 | Form XObject content stream contains reference to .notdef glyph | page 1 form Fm0"});
}

// A zero code shown in any content stream a page shows is found at parts 2
// and 3 where that stream stands: a form a form draws, a tiling pattern
// cell, a Type 3 glyph procedure, an appearance state; each through the
// fonts it is read under.
TEST(Notdef, CodeZeroInEveryContentStreamAtParts2And3) {
    // Every stream that is to be found out shows this same text, so the rows differ just in where
    // it stands and in which resources F1 is looked up.
    const std::string shows = "BT /F1 5 Tf <00> Tj ET";
    // Each row builds its page in a function because the objects must be made in the row's own
    // document. The functions that use the shown text capture it by reference, so it has to
    // outlive the table.
    struct Case {
        const char* what;
        // Makes the page, given a Helvetica font object.
        std::function<void(FontDoc&, const std::string&)> make;
        Lines expected;
    };
    // Each kind of stream has its own message, and the location leads to the stream itself,
    // through the Type 3 font and glyph name or the annotation and state where there are any. The
    // later rows keep to the page's content and turn on which strings count as shown.
    const Case cases[] = {
        {"a form a form draws",
         [&](FontDoc& d, const std::string& font) {
             const std::string inner = d.form(shows, "/Resources << /Font << /F1 " + font + " >> >>");
             // The outer form has no text and no fonts. The zero code is reached only by following
             // Do twice, and the location then names the inner form.
             const std::string outer = d.form("/In Do", "/Resources << /XObject << /In " + inner + " >> >>");
             d.page("/Fm0 Do", "<< /XObject << /Fm0 " + outer + " >> >>");
         },
         {"6.2.11.8 | Form XObject content stream contains reference to .notdef glyph | page 1 form In"}},
        {"a tiling pattern cell",
         [&](FontDoc& d, const std::string& font) {
             // The page shows no text at all, it just fills a rectangle with the pattern. The cell
             // is read under its own /Resources, as the page has no F1.
             const std::string cell = d.stream(
                 "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /Resources "
                 "<< /Font << /F1 " +
                     font + " >> >>",
                 shows);
             d.page("/Pattern cs /P0 scn 0 0 1 1 re f", "<< /Pattern << /P0 " + cell + " >> >>");
         },
         {"6.2.11.8 | Tiling pattern contains reference to .notdef glyph | page 1 pattern P0"}},
        {"a Type 3 glyph procedure",
         [&](FontDoc& d, const std::string& font) {
             // The page shows code 97, which the Type 3 font's /Differences maps to the procedure
             // a. The zero code is in the procedure's own text, and F1 is found in the Type 3
             // font's /Resources, since the page lists T3 alone.
             const std::string glyph = d.stream("", "0 0 d0 " + shows);
             const std::string type3 = d.object(
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << /a " +
                 glyph + " >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [1] " +
                 "/Resources << /Font << /F1 " + font + " >> >> >>");
             d.page("BT /T3 1 Tf (a) Tj ET", "<< /Font << /T3 " + type3 + " >> >>");
         },
         {"6.2.11.8 | Type 3 glyph procedure contains reference to .notdef glyph | page 1 Type3Font T3 CharProc a"}},
        {"an appearance state",
         [&](FontDoc& d, const std::string& font) {
             // The selected state is On, which draws nothing, and the page's content has no text
             // either. The finding can come only from reading the state that is not selected.
             const std::string off = d.form(shows, "/Resources << /Font << /F1 " + font + " >> >>");
             const std::string annot =
                 d.object("<< /Type /Annot /Subtype /Widget /FT /Btn /Rect [0 0 1 1] /AS /On /AP << /N << /On " +
                          d.form("0 0 m") + " /Off " + off + " >> >> >>");
             d.page("0 0 m", "<< >>", "/Annots [" + annot + "]");
         },
         {"6.2.11.8 | Annotation appearance stream contains reference to .notdef glyph | page 1 annotation 1 AP/N "
          "state Off"}},
        // Only the strings the text operators show, each by the font in
        // force where it is shown.
        {"an /ActualText string between two shown arrays",
         [&](FontDoc& d, const std::string& font) {
             // <FEFF0041> holds a zero byte as its third byte, but it belongs to a property list
             // and is not drawn. A search through everything between the two TJ operators would
             // wrongly count it.
             d.page("BT /F1 5 Tf [(a)] TJ /Span << /ActualText <FEFF0041> >> BDC [(b)] TJ EMC ET",
                    "<< /Font << /F1 " + font + " >> >>");
         },
         {}},
        {"a simple font's code 0 on a page with a Type0 font",
         [&](FontDoc& d, const std::string& font) {
             // The Type0 font is listed but not selected. The text must still be read byte by
             // byte, as 65 and 0: read in pairs because a Type0 font is on the page, it would be
             // the single code 0x4100 and the zero would be lost.
             d.page("BT /F1 5 Tf (A\\000) Tj ET", "<< /Font << /F1 " + font + " /C0 " + type0(d) + " >> >>");
         },
         {"6.2.11.8 | Content stream contains reference to .notdef glyph (code 0 / CID 0) | page 1"}},
        // Octal escapes of one digit, and of 256, are code 0 too.
        {"code 0 written \\0",
         [&](FontDoc& d, const std::string& font) {
             d.page("BT /F1 5 Tf (A\\0) Tj ET", "<< /Font << /F1 " + font + " >> >>");
         },
         {"6.2.11.8 | Content stream contains reference to .notdef glyph (code 0 / CID 0) | page 1"}},
        {"code 0 written \\400",
         [&](FontDoc& d, const std::string& font) {
             // Octal 400 is 256, one more than a byte can hold. PDF ignores the overflow and keeps
             // the low eight bits, which are 0.
             d.page("BT /F1 5 Tf (A\\400) Tj ET", "<< /Font << /F1 " + font + " >> >>");
         },
         {"6.2.11.8 | Content stream contains reference to .notdef glyph (code 0 / CID 0) | page 1"}},
        // A form listed in the resources but never drawn shows nothing.
        {"a form no content draws",
         [&](FontDoc& d, const std::string& font) {
             // The form's text has the zero code, but the page's content has no Do. Listing a
             // stream in the resources is not enough to have it read.
             d.page("0 0 m", "<< /Font << /F1 " + font + " >> /XObject << /Fm0 " + d.form(shows) + " >> >>");
         },
         {}},
    };
    for (const Case& c : cases) {
        FontDoc d;
        // The row fills the document before it is opened, as the check reads the opened file and
        // not the builder.
        c.make(d, d.font());
        const auto pdf = d.open();
        ASSERT_TRUE(pdf);
        std::vector<ComplianceIssue> issues;
        check::check_notdef_glyph_reference(*pdf, issues);
        EXPECT_EQ(pdfa_test::located_lines(issues), c.expected) << c.what;
    }
}

// White space is dropped before the digits are paired, so "41 4\n2\t" gives 0x41 and 0x42 even
// though the second pair is split by a line end. A last digit without a partner is taken as the
// high half, "4" giving 0x40. One character that is no digit voids the whole result, even after
// good digits.
TEST(Notdef, HexTextWithoutWhiteSpace) {
    EXPECT_EQ(check::decode_hex_to_bytes("41 4\n2\t"), (std::vector<std::uint8_t>{0x41, 0x42}));
    EXPECT_EQ(check::decode_hex_to_bytes("4"), (std::vector<std::uint8_t>{0x40}));
    EXPECT_EQ(check::decode_hex_to_bytes("4G"), std::nullopt);
}

// Whole runs: at 2b the width finding under part 2's clause number; at 4
// a Liberation Sans font whose map covers FirstChar to LastChar gives no
// ToUnicode or .notdef finding.
TEST(Notdef, WholeRunsWithLiberationSans) {
    // The program is empty where the font is not on the machine. The test is then skipped, since
    // its figures come from the real font.
    const std::string& program = font_test::liberation_sans_program();
    if (program.empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    for (const auto level : {pdf_compliance::PdfALevel::A2b, pdf_compliance::PdfALevel::A4}) {
        pdfa_test::PdfaFixture f(level);
        const std::string descriptor =
            f.add_object(font_test::liberation_descriptor(f.add_stream("", program), "/MissingWidth 498"));
        // The range maps code 0x41 to U+0041 and 0x42 to U+0042, which are exactly codes 65 to 66
        // of the font's /FirstChar and /LastChar. A code of that range left out of the map could
        // bring the ToUnicode finding that this test expects to be absent.
        const std::string map = f.add_stream("", "1 beginbfrange\n<41> <42> <0041>\nendbfrange\n");
        f.add_font("F1",
                   "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FirstChar 65 /LastChar 66 /Widths "
                   "[667 667] /Encoding /WinAnsiEncoding /FontDescriptor " +
                       descriptor + " /ToUnicode " + map + " >>");
        // At 2b the text is codes 65 and 0, at 4 codes 65 and 66. The font and its /MissingWidth
        // of 498 are the same at both levels, so it is the zero code that brings out the width
        // finding at 2b.
        f.content +=
            level == pdf_compliance::PdfALevel::A2b ? "\nBT /F1 5 Tf <4100> Tj ET" : "\nBT /F1 5 Tf (AB) Tj ET";
        // A whole run applies every rule of the level. Keeping just the lines on these two
        // subjects lets this test pass over findings of other rules.
        Lines found;
        for (const std::string& line : f.run_lines(level)) {
            if (line.find("notdef") != std::string::npos || line.find("ToUnicode") != std::string::npos)
                found.push_back(line);
        }
        const Lines expected =
            level == pdf_compliance::PdfALevel::A2b
                ? Lines{"6.2.11.8 Content stream contains reference to .notdef glyph (code 0 / CID 0)",
                        "6.2.11.5 Font LiberationSans .notdef (GID 0) advance 750 != MissingWidth/0 498"}
                : Lines{};
        EXPECT_EQ(found, expected) << level.name();
    }
}

// The .notdef advance of an embedded TrueType program against /MissingWidth
// on the page of a content finding (Liberation Sans: 1536 of 2048 units,
// 750 in thousandths).
TEST(Notdef, NotdefAdvanceAgainstMissingWidth) {
    const std::string& program = font_test::liberation_sans_program();
    if (program.empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    struct Case {
        const char* missing_width;
        Lines expected;
    };
    const std::string content =
        "6.2.11.8 | Content stream contains reference to .notdef glyph (code 0 / CID 0) | page 1";
    // The comparison allows a difference of one unit: 751 against the advance of 750 passes, while
    // 498 is 252 away and does not. PDF takes an absent /MissingWidth as 0, and the last row
    // expects the advance to be held against that. The content finding is there in every row,
    // whatever the widths say.
    const Case cases[] = {
        {"/MissingWidth 750", {content}},
        {"/MissingWidth 751", {content}},
        {"/MissingWidth 498",
         {content, "6.3.5-fw | Font LiberationSans .notdef (GID 0) advance 750 != MissingWidth/0 498 | page 1"}},
        {"", {content, "6.3.5-fw | Font LiberationSans .notdef (GID 0) advance 750 != MissingWidth/0 0 | page 1"}},
    };
    for (const Case& c : cases) {
        FontDoc d;
        const std::string descriptor =
            d.object(font_test::liberation_descriptor(d.stream("", program), c.missing_width));
        const std::string font = d.object(
            "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /Encoding /WinAnsiEncoding /FontDescriptor " +
            descriptor + " >>");
        // Code 0 has to be shown, since the advance is compared on the page of a content finding.
        // Text of code 65 alone would leave the widths unexamined.
        d.page("BT /F1 5 Tf <4100> Tj ET", "<< /Font << /F1 " + font + " >> >>");
        const auto pdf = d.open();
        ASSERT_TRUE(pdf);
        std::vector<ComplianceIssue> issues;
        check::check_notdef_glyph_reference(*pdf, issues);
        EXPECT_EQ(pdfa_test::located_lines(issues), c.expected) << c.missing_width;
    }
}

}  // namespace

}  // namespace notdef_test
