// What simple fonts read from their dictionaries: widths, encodings with
// Differences, glyph numbers, the fallback query, and the recognition and
// metrics of the standard fonts.
#include <gtest/gtest.h>

#include "folivane_support/log.hpp"
#include "pdf_interpret/font/simple.hpp"
#include "pdf_interpret/font/standard_font.hpp"
#include "test_util.hpp"

namespace font_simple_test {

namespace {

using folivane_support::log::ScopedCapture;
using namespace pdf_interpret::font;
using standard_font::StandardFont;

// Holds the opened document together with the dictionaries read from it. When the document can't
// be opened, pdf stays empty and both dictionaries keep their default state.
struct FontDict {
    std::optional<pdf_syntax::pdf::Pdf> pdf;
    pdf_syntax::object::Dict dict;
    pdf_syntax::object::Dict descriptor;
};
// The font dictionary `body`; "DESC" in it stands for a descriptor object
// made of `descriptor`.
FontDict font_dict(std::string body, const std::string& descriptor = "") {
    interp_test::PdfBuilder b;
    // A non-empty descriptor needs "DESC" somewhere in the body: otherwise find gives npos and
    // replace throws std::out_of_range. Only the first occurrence is replaced, so the letters must
    // not turn up earlier, say in a font name. The descriptor is added before the font because the
    // font's text has to carry its reference.
    if (!descriptor.empty()) {
        const auto d = b.add("<< /Type /FontDescriptor " + descriptor + " >>");
        body.replace(body.find("DESC"), 4, interp_test::PdfBuilder::ref(d));
    }
    const auto font = b.add(body);
    const std::string file =
        interp_test::finish(b, {"", "/Font << /F1 " + interp_test::PdfBuilder::ref(font) + " >>", "", ""});
    FontDict out;
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    if (!pdf) return out;
    // The document moves into the result first, and the lookups below go through out.pdf, since
    // the local one has been moved from.
    out.pdf = std::move(*pdf);
    out.dict = out.pdf->pages()[0].resources().fonts.get<pdf_syntax::object::Dict>("F1").value();
    // Most bodies name no descriptor; an empty dictionary then stands in, so tests can pass it on
    // without checking.
    out.descriptor =
        out.dict.get<pdf_syntax::object::Dict>("FontDescriptor").value_or(pdf_syntax::object::Dict::empty());
    return out;
}

TEST(ReadWidths, TableFromFirstCharLastCharAndWidths) {
    auto f = font_dict("<< /FirstChar 32 /LastChar 34 /Widths [250 333] /FontDescriptor DESC >>", "/MissingWidth 99");
    auto w = read_widths(f.dict, f.descriptor);
    ASSERT_TRUE(w);
    // The table has 257 slots whatever range the dictionary gives, and is indexed by the code
    // itself, not by its distance from FirstChar.
    ASSERT_EQ(w->entries.size(), 257u);
    EXPECT_EQ(w->entries[32], 250.0f);
    EXPECT_EQ(w->entries[33], 333.0f);
    // Code 34 lies within FirstChar to LastChar, but the array has only two widths. Its slot stays
    // empty and is not filled with the MissingWidth of 99, which is kept apart.
    EXPECT_EQ(w->entries[34], std::nullopt);
    EXPECT_EQ(w->entries[31], std::nullopt);
    EXPECT_FLOAT_EQ(w->missing_width, 99);
    // More widths than codes: only LastChar − FirstChar + 1 are read; a
    // non-number ends the list.
    f = font_dict("<< /FirstChar 65 /LastChar 65 /Widths [500 600] >>");
    w = read_widths(f.dict, f.descriptor);
    EXPECT_EQ(w->entries[66], std::nullopt);
    f = font_dict("<< /FirstChar 65 /LastChar 70 /Widths [500 /x 600] >>");
    w = read_widths(f.dict, f.descriptor);
    EXPECT_EQ(w->entries[65], 500.0f);
    // If the name were skipped instead of ending the list, 600 would land here.
    EXPECT_EQ(w->entries[66], std::nullopt);
    // Without the three entries the table is empty; LastChar before
    // FirstChar gives nothing.
    f = font_dict("<< /FirstChar 32 /Widths [1] >>");
    // The result is present but has no slots at all, so the entries can't be indexed by code
    // before checking for this. A reversed range, by contrast, returns no result.
    EXPECT_TRUE(read_widths(f.dict, f.descriptor)->entries.empty());
    f = font_dict("<< /FirstChar 40 /LastChar 30 /Widths [1] >>");
    EXPECT_FALSE(read_widths(f.dict, f.descriptor));
}

TEST(ReadWidths, HugeFirstCharAllocatesNothingBeyondTheCodes) {
    // The range spans 4294967295 − 4000000000 + 1 = 294967296 codes, and both ends exceed a signed
    // 32-bit integer. The single width belongs to code 4000000000, outside the table, so it is
    // dropped and even the last one-byte code stays empty.
    auto f = font_dict("<< /FirstChar 4000000000 /LastChar 4294967295 /Widths [500] >>");
    auto w = read_widths(f.dict, f.descriptor);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->entries.size(), 257u);
    EXPECT_EQ(w->entries[255], std::nullopt);
}

TEST(ReadEncoding, DifferencesAndBaseEncodings) {
    auto f = font_dict(
        "<< /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /Alpha /Beta 300 /a 255 /y /z "
        "66 /B2 (str) /C2] >> >>");
    const SimpleEncoding e = read_encoding(f.dict);
    EXPECT_EQ(e.base, Encoding::WinAnsi);
    EXPECT_EQ(e.name(65), "Alpha");
    // A later name for the same code wins; other elements are skipped.
    EXPECT_EQ(e.name(66), "B2");
    // The string between /B2 and /C2 does not use up a code: /B2 takes 66 and /C2 the next one,
    // 67.
    EXPECT_EQ(e.name(67), "C2");
    // 300 is code 44; past 255 the code wraps to 0.
    EXPECT_EQ(e.name(44), "a");
    // Reducing 300 modulo 256 gives 44. The run starting at 255 gives /y that code, and /z follows
    // at 0.
    EXPECT_EQ(e.name(255), "y");
    EXPECT_EQ(e.name(0), "z");
    // No difference touches 0xE9, so the name comes from the base encoding.
    EXPECT_EQ(e.name(0xE9), "eacute");

    struct Case {
        std::string body;
        Encoding base;
    } cases[] = {
        {"<< >>", Encoding::BuiltIn},
        {"<< /Encoding /MacRomanEncoding >>", Encoding::MacRoman},
        {"<< /Encoding /MacExpertEncoding >>", Encoding::MacExpert},
        {"<< /Encoding << /Differences [1 /a] >> >>", Encoding::BuiltIn},
        {"<< /Encoding 5 >>", Encoding::BuiltIn},
    };
    for (const auto& c : cases) EXPECT_EQ(read_encoding(font_dict(c.body).dict).base, c.base) << c.body;
    // The capture must exist before the read whose message it checks. Both outcomes are pinned:
    // the base is Standard, and the message is logged all the same.
    ScopedCapture cap;
    EXPECT_EQ(read_encoding(font_dict("<< /Encoding /StandardEncoding >>").dict).base, Encoding::Standard);
    EXPECT_TRUE(cap->contains("Unknown font encoding StandardEncoding"));
}

TEST(GlyphNumbers, GAndADecimalNumber) {
    EXPECT_EQ(glyph_num_string("g42"), 42u);
    EXPECT_EQ(glyph_num_string("g+7"), 7u);
    // The largest 32-bit value still reads; one more gives nothing instead of wrapping to 0.
    EXPECT_EQ(glyph_num_string("g4294967295"), 4294967295u);
    EXPECT_EQ(glyph_num_string("g4294967296"), std::nullopt);
    EXPECT_EQ(glyph_num_string("g"), std::nullopt);
    EXPECT_EQ(glyph_num_string("g1a"), std::nullopt);
    EXPECT_EQ(glyph_num_string("G1"), std::nullopt);
}

TEST(FallbackQuery, FromTheDictionaryAndDescriptor) {
    auto q = FallbackFontQuery::from_dict(font_dict("<< /BaseFont /ABCDEF+MyFont-BoldItalic >>").dict);
    EXPECT_EQ(q.post_script_name, "MyFont-BoldItalic");
    // A bold name sets is_bold but leaves the weight at 400, so neither can be derived from the
    // other.
    EXPECT_EQ(q.weight, 400u);
    EXPECT_TRUE(q.is_italic);
    EXPECT_TRUE(q.is_bold);
    EXPECT_FALSE(q.is_serif || q.is_fixed_pitch || q.is_small_cap);

    q = FallbackFontQuery::from_dict(
        font_dict("<< /BaseFont /Plain /FontDescriptor DESC >>",
                  "/FontName /XYZABC+Plain /FontFamily /Plainfam /FontWeight 650 /Flags 131106 /FontStretch /Condensed")
            .dict);
    // The six-letter subset tag is removed from the descriptor's FontName, just as it is from
    // BaseFont.
    EXPECT_EQ(q.font_name, "Plain");
    EXPECT_EQ(q.font_family, "Plainfam");
    EXPECT_FALSE(q.is_bold);
    // Flags 131106 is 131072 + 32 + 2: small caps, nonsymbolic and serif among the PDF font flags.
    // The bits for fixed pitch (1) and italic (64) are clear.
    EXPECT_TRUE(q.is_serif);
    EXPECT_TRUE(q.is_small_cap);
    EXPECT_FALSE(q.is_italic || q.is_fixed_pitch);
    EXPECT_EQ(q.stretch, 3);
    EXPECT_EQ(standard_font::substitute_for_query(q), StandardFont::TimesRoman);

    for (const char* stretch : {"/Normal", "/Narrow"}) {
        q = FallbackFontQuery::from_dict(
            font_dict("<< /BaseFont /P /FontDescriptor DESC >>", std::string("/FontStretch ") + stretch).dict);
        // /Narrow is not a PDF stretch name and reads as 0, the same as /Normal, so the two can't
        // be told apart afterwards.
        EXPECT_EQ(q.stretch, 0) << stretch;
    }
    q = FallbackFontQuery::from_dict(font_dict("<< /BaseFont /Foo-Slanted >>").dict);
    EXPECT_TRUE(q.is_italic);
    q = FallbackFontQuery::from_dict(font_dict("<< /BaseFont /Mono /FontDescriptor DESC >>", "/Flags 1").dict);
    EXPECT_EQ(standard_font::substitute_for_query(q), StandardFont::Courier);
}

TEST(StandardFonts, SelectedByNameAliasAndHeuristic) {
    struct Case {
        std::string body;
        std::string descriptor;
        // Empty when no standard font is chosen, as for Garamond or a missing BaseFont. The bool
        // is compared too, so the right font with the wrong flag still fails.
        std::optional<std::pair<StandardFont, bool>> expected;
    } cases[] = {
        {"<< /BaseFont /ABCDEF+Helvetica-Bold >>", "", std::pair{StandardFont::HelveticaBold, true}},
        {"<< /BaseFont /XABCDEF+Helvetica >>", "", std::pair{StandardFont::Helvetica, true}},
        {"<< /BaseFont /Arial,BoldItalic >>", "", std::pair{StandardFont::HelveticaBoldOblique, false}},
        {"<< /BaseFont /ABCDEF+Arial,Bold >>", "", std::pair{StandardFont::HelveticaBold, false}},
        {"<< /BaseFont /DejaVuSansMono >>", "", std::pair{StandardFont::Helvetica, false}},
        {"<< /BaseFont /Unknown /FontDescriptor DESC >>", "/FontFamily /Times",
         std::pair{StandardFont::TimesRoman, true}},
        {"<< /BaseFont /Unknown /FontDescriptor DESC >>", "/FontFamily /Times /FontWeight 700 /ItalicAngle -12",
         std::pair{StandardFont::TimesBoldItalic, true}},
        {"<< /BaseFont /LiberationSerif /FontDescriptor DESC >>", "/ItalicAngle -4",
         std::pair{StandardFont::TimesRoman, false}},
        {"<< /BaseFont /Courier-Oblique >>", "", std::pair{StandardFont::CourierOblique, true}},
        {"<< /BaseFont /ITC-Dingbats-Bold >>", "", std::nullopt},
        {"<< /BaseFont /Dingbats >>", "", std::pair{StandardFont::ZapfDingbats, false}},
        {"<< /BaseFont /SymbolMT,Bold >>", "", std::pair{StandardFont::Symbol, true}},
        {"<< /BaseFont /CourierNewPSMT >>", "", std::pair{StandardFont::Courier, false}},
        {"<< /BaseFont /Times#20New#20Roman,Italic >>", "", std::pair{StandardFont::TimesItalic, true}},
        {"<< /BaseFont /Symbol >>", "", std::pair{StandardFont::Symbol, true}},
        {"<< /BaseFont /Garamond >>", "", std::nullopt},
        {"<< >>", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Kept in a named variable so the document and both dictionaries last through the call.
        auto f = font_dict(c.body, c.descriptor);
        EXPECT_EQ(standard_font::select_standard_font(f.dict, f.descriptor), c.expected) << c.body << c.descriptor;
    }
}

TEST(StandardFonts, PublishedWidthsAndMetrics) {
    EXPECT_EQ(standard_font::get_width(StandardFont::Helvetica, "space"), 278.0f);
    EXPECT_EQ(standard_font::get_width(StandardFont::Courier, "space"), 600.0f);
    EXPECT_EQ(standard_font::get_width(StandardFont::TimesRoman, "space"), 250.0f);
    // Even in Courier not every glyph is 600 wide, so one width can't serve for the whole font.
    EXPECT_EQ(standard_font::get_width(StandardFont::Courier, ".notdef"), 250.0f);
    EXPECT_EQ(standard_font::get_width(StandardFont::TimesRoman, "nbspace"), 250.0f);
    EXPECT_EQ(standard_font::get_width(StandardFont::Helvetica, "sfthyphen"), 333.0f);
    EXPECT_EQ(standard_font::get_width(StandardFont::Symbol, "alpha"), 631.0f);
    EXPECT_EQ(standard_font::get_width(StandardFont::ZapfDingbats, "a1"), 974.0f);
    // An unknown name gives no width, which differs from a width of zero or that of .notdef.
    EXPECT_EQ(standard_font::get_width(StandardFont::Helvetica, "nosuchglyph"), std::nullopt);
    // The parentheses keep the macro from splitting its arguments at the commas inside the braces.
    // Symbol has no cap height or x-height, so its first and last fields are empty, not 0.
    EXPECT_EQ(standard_font::canonical_metrics(StandardFont::TimesBold), (VerticalMetrics{676, 683, -217, 461}));
    EXPECT_EQ(standard_font::canonical_metrics(StandardFont::Symbol),
              (VerticalMetrics{std::nullopt, 1010, -293, std::nullopt}));
    EXPECT_EQ(standard_font::display_name(StandardFont::TimesBoldItalic), "Times Bold Italic");
}

}  // namespace

}  // namespace font_simple_test
