// The glyphs a page shows with an embedded Type 1 subset against the names
// the subset defines (its CFF program's, else its /CharSet), with codes
// named as the font's encoding names them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../cff-parser/tests/cff_builder.hpp"
#include "../../pdf-font/tests/type1_builder.hpp"
#include "font_docs.hpp"
#include "pdf_compliance/check/type1_charset.hpp"
#include "pdfa_fixture.hpp"
#include "rule_tests.hpp"

namespace type1_charset_test {

namespace {

using font_test::FontDoc;
using pdfa_test::Issues;
using pdfa_test::Lines;
using pdfa_test::PdfaFixture;
using pdfa_test::PdfALevel;

// The defaults give a tagged subset whose /CharSet lists A and B under WinAnsiEncoding, so the
// letter C is a glyph shown but not defined. The tests copy this font and change a field or two,
// which leaves one reason for each expected result. The members go into PDF source as they stand,
// so `encoding` carries its own key and `charset` its own parentheses.
struct Font {
    std::string base = "ABCDEF+Garamond";
    std::string subtype = "Type1";
    std::string charset = "(/A/B)";                       // empty: no /CharSet
    std::string encoding = "/Encoding /WinAnsiEncoding";  // the /Encoding entry, empty for none
    std::string program;                                  // a /FontFile3 program, empty for none
    std::string type1;                                    // a /FontFile program, empty for none
};

// A Type 1 program whose own encoding puts arrowright at code 67 ("C").
std::string arrow_program() {
    folivane_font_test::type1::Type1Spec spec;
    // The loop sets all 256 codes to .notdef before `dup 67` names one, so every code but 67 shows
    // .notdef. This text replaces the builder's clear part, so it has to state the FontMatrix as
    // well as the encoding.
    spec.clear =
        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} "
        "for\ndup 67 /arrowright put\nreadonly def\n";
    // Side bearing 0 and width 500, then the end: hsbw is enough to make a glyph exist, and no
    // outline is needed since the rule compares names.
    const auto glyph = folivane_font_test::type1::Charstring()
                           .ns({0, 500})
                           .op(folivane_font_test::type1::ops::HSBW)
                           .op(folivane_font_test::type1::ops::ENDCHAR);
    spec.charstrings.emplace_back(".notdef", glyph);
    spec.charstrings.emplace_back("arrowright", glyph);
    const auto bytes = folivane_font_test::type1::build_type1(spec);
    return std::string(bytes.begin(), bytes.end());
}

std::string font_object(FontDoc& doc, const Font& f) {
    // The program streams are added before the descriptor, and the descriptor before the font,
    // because each later object is written with the reference of the earlier one.
    std::string file = f.program.empty() ? "" : " /FontFile3 " + doc.stream("/Subtype /Type1C", f.program);
    if (!f.type1.empty()) file += " /FontFile " + doc.stream("", f.type1);
    // An empty string drops the /CharSet key altogether, while "()" keeps the key with no names in
    // it. The tests need both forms.
    const std::string charset = f.charset.empty() ? "" : " /CharSet " + f.charset;
    const std::string descriptor =
        doc.object(fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags 4{}{} >>", f.base, charset, file));
    return doc.object(fmt::format("<< /Type /Font /Subtype /{} /BaseFont /{} {} /FontDescriptor {} >>", f.subtype,
                                  f.base, f.encoding, descriptor));
}

// A document that does not open gives a line of its own instead of an empty list. Otherwise the
// cases that expect no finding would pass on a broken document.
Lines coverage_lines(FontDoc& doc, std::uint8_t part = 2) {
    const auto pdf = doc.open();
    if (!pdf) return {"does not open"};
    Issues issues;
    pdf_compliance::check::check_type1_charset_coverage(*pdf, part, issues);
    return pdfa_test::located_lines_of(issues);
}

// Each call builds a new one-page document, so a finding can only come from this font and this
// content. The font is known to the content as F1.
Lines shown(const Font& f, const std::string& content, std::uint8_t part = 2) {
    FontDoc doc;
    doc.page(content, "<< /Font << /F1 " + font_object(doc, f) + " >> >>");
    return coverage_lines(doc, part);
}

// The clause number is fixed to the one the check writes when called directly, whatever part it is
// given. The number used for each level is tested through the whole run in ClausesThroughTheRun.
std::string renders(std::string_view glyph, int page = 1) {
    return fmt::format(
        "6.2.11.4.1 | Content renders '/{}' which is not defined in the embedded Type1 subset font (not in "
        "/CharSet) | page {}",
        glyph, page);
}

TEST(Type1Charset, ShownGlyphsAgainstTheSubset) {
    struct Case {
        const char* what;
        Font font;
        std::string content;
        Lines expected;
    };
    const Font garamond;
    // The tag before the plus sign decides whether the font counts as a subset. No tag, a
    // lower-case tag and a five-letter tag all leave C unreported.
    Font untagged = garamond;
    untagged.base = "Garamond";
    Font lower = garamond;
    lower.base = "abcdef+Garamond";
    Font five = garamond;
    five.base = "ABCDE+Garamond";
    Font truetype = garamond;
    truetype.subtype = "TrueType";
    Font mm = garamond;
    mm.subtype = "MMType1";
    Font no_charset = garamond;
    no_charset.charset = "";
    Font empty_charset = garamond;
    empty_charset.charset = "()";
    Font blanks = garamond;
    blanks.charset = "( /A /B\n/C)";
    Font program = garamond;
    program.charset = "(/A)";
    // The program defines B although /CharSet lists only A. B passing and C being reported shows
    // that the CFF program's names replace the /CharSet list and do not merely add to it.
    program.program = font_test::cff_with({34, 35});
    Font standard = garamond;
    // Code 0x27 tells the two encodings apart: StandardEncoding calls it quoteright,
    // WinAnsiEncoding quotesingle. With only quoteright listed, the same text passes under one and
    // is reported under the other.
    standard.charset = "(/quoteright)";
    standard.encoding = "/Encoding /StandardEncoding";
    Font none = garamond;
    none.encoding = "";
    // Copied from `standard`, not from `garamond`, to keep quoteright as the one listed name. The
    // same holds for `base_dict`.
    Font winansi = standard;
    winansi.encoding = "/Encoding /WinAnsiEncoding";
    Font base_dict = standard;
    base_dict.encoding = "/Encoding << /BaseEncoding /WinAnsiEncoding >>";
    Font no_base = garamond;
    no_base.encoding = "/Encoding << /Type /Encoding >>";
    Font macroman = garamond;
    macroman.encoding = "/Encoding /MacRomanEncoding";
    Font differences = garamond;
    differences.encoding = "/Encoding << /Differences [67 /C] >>";
    Font over_winansi = garamond;
    // Code 65 is renamed to C and code 66 keeps its WinAnsi name B. Showing B and then A must
    // therefore report C, and nothing for B.
    over_winansi.encoding = "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /C] >>";
    Font notdef = garamond;
    notdef.encoding = "/Encoding << /Differences [67 /.notdef] >>";
    // Without a base encoding named, the program's own decides.
    Font own_type1 = garamond;
    own_type1.encoding = "";
    // /CharSet is still (/A/B) here. The program has an arrowright charstring, yet the case
    // expects a finding for it: with a /FontFile program the encoding comes from the program, but
    // the list of defined names comes from /CharSet.
    own_type1.type1 = arrow_program();
    Font own_type1_listed = own_type1;
    own_type1_listed.charset = "(/arrowright)";
    Font own_under_differences = own_type1;
    // Code 68 becomes B, which is listed. Code 67 is not in /Differences and falls through to the
    // program's arrowright, which is not listed.
    own_under_differences.encoding = "/Encoding << /Differences [68 /B] >>";
    Font own_cff = garamond;
    own_cff.encoding = "";
    own_cff.charset = "(/A)";
    own_cff.program = font_test::cff_with({34, 35});
    // A page gives at most one finding, so the order of reading shows in the result. Separate Tj
    // operators are read in order, (C) before (D), and C is reported; the strings of one TJ array
    // are taken from the last back, so [(C) -20 (D)] reports D.
    const Case cases[] = {
        {"one glyph missing", garamond, "BT /F1 9 Tf (ABC) Tj ET", {renders("C")}},
        {"every glyph defined", garamond, "BT /F1 9 Tf (AB) Tj ET", {}},
        {"one finding per page", garamond, "BT /F1 9 Tf (AB) Tj (C) Tj (D) Tj ET", {renders("C")}},
        {"TJ operands, last first", garamond, "BT /F1 9 Tf [(C) -20 (D)] TJ ET", {renders("D")}},
        {"no subset tag", untagged, "BT /F1 9 Tf (C) Tj ET", {}},
        {"a lower-case tag", lower, "BT /F1 9 Tf (C) Tj ET", {}},
        {"a five-letter tag", five, "BT /F1 9 Tf (C) Tj ET", {}},
        {"TrueType is not judged", truetype, "BT /F1 9 Tf (C) Tj ET", {}},
        {"MMType1 is judged", mm, "BT /F1 9 Tf (C) Tj ET", {renders("C")}},
        {"no /CharSet and no program", no_charset, "BT /F1 9 Tf (C) Tj ET", {}},
        {"an empty /CharSet", empty_charset, "BT /F1 9 Tf (C) Tj ET", {}},
        // PDF syntax: white space ends a name as a slash does.
        {"names are cut at slashes and white space", blanks, "BT /F1 9 Tf (ABC) Tj (D) Tj ET", {renders("D")}},
        {"the program's names decide", program, "BT /F1 9 Tf (B) Tj (C) Tj ET", {renders("C")}},
        {"code 0 and unnamed codes", garamond, "BT /F1 9 Tf (\\000\\201\\001) Tj ET", {}},
        // 0x27 is quoteright under StandardEncoding and without /Encoding.
        {"StandardEncoding names", standard, "BT /F1 9 Tf (') Tj ET", {}},
        // Without /Encoding the codes are the program's own: with no
        // program to read they are passed over.
        {"no /Encoding and no program", none, "BT /F1 9 Tf (C) Tj ET", {}},
        {"no /BaseEncoding and no program", no_base, "BT /F1 9 Tf (C) Tj ET", {}},
        {"a Type 1 program's own encoding", own_type1, "BT /F1 9 Tf (AC) Tj ET", {renders("arrowright")}},
        {"a Type 1 program's own glyph listed", own_type1_listed, "BT /F1 9 Tf (C) Tj ET", {}},
        // Code 65 has no entry in the program's encoding: it shows .notdef.
        {"codes the program's encoding leaves out", own_type1_listed, "BT /F1 9 Tf (A) Tj ET", {}},
        {"/Differences over the program's encoding",
         own_under_differences,
         "BT /F1 9 Tf (D) Tj (C) Tj ET",
         {renders("arrowright")}},
        {"a CFF program's own encoding", own_cff, "BT /F1 9 Tf (AB) Tj ET", {}},
        {"WinAnsiEncoding names", winansi, "BT /F1 9 Tf (') Tj ET", {renders("quotesingle")}},
        {"a base encoding in a dictionary", base_dict, "BT /F1 9 Tf (') Tj ET", {renders("quotesingle")}},
        {"other encodings are passed over", macroman, "BT /F1 9 Tf (C) Tj ET", {}},
        {"a /Differences name is judged", differences, "BT /F1 9 Tf (C) Tj ET", {renders("C")}},
        {"codes /Differences leaves out, with no base", differences, "BT /F1 9 Tf (AZ) Tj ET", {}},
        {"/Differences over WinAnsiEncoding", over_winansi, "BT /F1 9 Tf (B) Tj (A) Tj ET", {renders("C")}},
        {".notdef is another rule's", notdef, "BT /F1 9 Tf (C) Tj ET", {}},
        {"text before any Tf", garamond, "BT (C) Tj /F1 9 Tf ET", {}},
        {"a Tf of another font", garamond, "BT /F1 9 Tf /F2 9 Tf (C) Tj ET", {}},
    };
    // The whole list is compared, so a second finding on the page fails a case just as a missing
    // one does.
    for (const Case& c : cases) EXPECT_EQ(shown(c.font, c.content), c.expected) << c.what;
    // PDF/A-4 does not use /CharSet.
    EXPECT_EQ(shown(garamond, "BT /F1 9 Tf (C) Tj ET", 4), Lines{});
    // Part 1 is judged like part 2, and the direct call keeps the same clause text.
    EXPECT_EQ(shown(garamond, "BT /F1 9 Tf (C) Tj ET", 1), Lines{renders("C")});
}

TEST(Type1Charset, PagesAndForms) {
    FontDoc doc;
    // All the pages share this one font object. A finding on page 1 must not keep page 2 from
    // getting its own.
    const std::string font = font_object(doc, Font{});
    const std::string resources = "<< /Font << /F1 " + font + " >> >>";
    doc.page("BT /F1 9 Tf (C) Tj ET", resources);
    doc.page("BT /F1 9 Tf (C) Tj ET", resources);
    // Text inside a form is not read.
    const std::string form = doc.form("BT /F1 9 Tf (C) Tj ET", "/Resources " + resources);
    // F1 is in the page's own resources too, so the missing finding for page 3 is due to the
    // form's text being left out and not to a font that could not be found.
    doc.page("/X1 Do", "<< /XObject << /X1 " + form + " >> /Font << /F1 " + font + " >> >>");
    // Content beyond the limit is not read.
    const std::string show = "BT /F1 9 Tf (C) Tj ET";
    // Padding with blanks brings the content to 1,000,001 bytes, one over the limit, and the next
    // page to exactly 1,000,000. Page 4 is therefore skipped and page 5 is judged, which fixes the
    // limit as inclusive.
    doc.page(show + std::string(1'000'001 - show.size(), ' '), resources);
    doc.page(show + std::string(1'000'000 - show.size(), ' '), resources);
    EXPECT_EQ(coverage_lines(doc), (Lines{renders("C", 1), renders("C", 2), renders("C", 5)}));
}

// Every page is judged, however long the document.
TEST(Type1Charset, LatePagesAreJudged) {
    FontDoc doc;
    const std::string resources = "<< /Font << /F1 " + font_object(doc, Font{}) + " >> >>";
    // The first 1001 pages show only the listed A, so the single finding has to come from page
    // 1002.
    doc.pages(1001, "BT /F1 9 Tf (A) Tj ET", resources);
    doc.page("BT /F1 9 Tf (C) Tj ET", resources);
    EXPECT_EQ(coverage_lines(doc), Lines{renders("C", 1002)});
}

TEST(Type1Charset, ClausesThroughTheRun) {
    struct Case {
        PdfALevel level;
        Lines expected;
    };
    // The lines of a full run hold the clause and the message without a page, unlike those of
    // `renders`.
    const std::string message =
        "Content renders '/C' which is not defined in the embedded Type1 subset font (not in "
        "/CharSet)";
    const Case cases[] = {
        {PdfALevel::A1b, {"6.3.5 " + message}},
        {PdfALevel::A2b, {"6.2.11.4.1 " + message}},
        {PdfALevel::A4, {}},
    };
    for (const Case& c : cases) {
        PdfaFixture f(c.level);
        // The descriptor is filled in fully because the whole rule set runs on this document, not
        // just the one check. No program is embedded, so /CharSet supplies the names.
        const std::string descriptor = f.add_object(
            "<< /Type /FontDescriptor /FontName /ABCDEF+Garamond /Flags 32 /FontBBox [0 0 1000 1000] "
            "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /CharSet (/A/B) >>");
        f.add_font("F1",
                   "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Garamond /Encoding /WinAnsiEncoding "
                   "/FirstChar 65 /LastChar 67 /Widths [500 500 500] /FontDescriptor " +
                       descriptor + " >>");
        f.content = "BT /F1 9 Tf (ABC) Tj ET";
        Lines mine;
        // Other rules may report on the same document, so only the lines with this rule's wording
        // are kept. A change of that wording in the check would empty the list and fail the A1b
        // and A2b cases.
        for (const auto& line : f.run_lines(c.level)) {
            if (line.find("Content renders") != std::string::npos) mine.push_back(line);
        }
        EXPECT_EQ(mine, c.expected) << c.level.name();
    }
}

}  // namespace

}  // namespace type1_charset_test
