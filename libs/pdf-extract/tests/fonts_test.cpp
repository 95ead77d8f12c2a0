/*
 * Builds small PDFs around hand-written font dictionaries and checks what the extractor makes of
 * them: name and style flags, the character of each code, widths and the font map of a page. Most
 * tests go through font_of, which loads a one-page document and reads its object 50 into a
 * FontInfo, so a case only has to state the dictionary and the expected field. Helper objects
 * start at 51, usually a descriptor or descendant that points on to a stream at 52. The remaining
 * tests extract text from a page, build a page tree by hand or call the glyph name lookup
 * directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../../cff-parser/tests/cff_builder.hpp"
#include "../../pdf-standard-fonts/tests/symbol_text_cases.hpp"
#include "folivane_extract/text.hpp"
#include "helpers.hpp"
#include "type1_builder.hpp"

namespace fonts_test {

namespace {

using namespace extract_test;
using namespace folivane_extract::text;

// The font object 50 (with helper objects 51 and up) read through a page.
FontInfo font_of(const std::string& font, const std::vector<std::pair<std::uint32_t, std::string>>& more = {}) {
    std::vector<std::pair<std::uint32_t, std::string>> extra{{50, font}};
    extra.insert(extra.end(), more.begin(), more.end());
    // The content is empty because only the font dictionary matters here. Every caller's
    // references must fit this numbering: the font is 50 and what it points to comes in through
    // more.
    const Document doc = load(one_page("", "/Font << /F1 50 0 R >>", extra));
    auto info = build_font_info_from_value(doc, Object::reference(50, 0));
    // A fatal check is not possible in a function that returns a value. A failed read is therefore
    // recorded and an empty FontInfo handed back, on which the caller's own checks still run.
    EXPECT_TRUE(info.has_value());
    return info ? std::move(*info) : FontInfo{};
}

TEST(FontStyle, NameAndDescriptorSetTheFlags) {
    struct Case {
        const char* font;
        const char* base;
        bool bold, italic;
    };
    // A subset prefix is dropped only when it has six letters, so ABCDEF+ goes and ABC+ stays. A
    // weight of 700 is bold and 699 is not, and a real number such as 800.5 counts as well. Flags
    // 64 is bit 7, italic, and 262144 is bit 19, force bold. Either the name or the descriptor is
    // enough to set a style.
    const Case cases[] = {
        {"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Arial-BoldMT >>", "Arial-BoldMT", true, false},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /ABC+Foo >>", "ABC+Foo", false, false},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique >>", "Helvetica-Oblique", false, true},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Futura-Heavy >>", "Futura-Heavy", true, false},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Foo-DemiBold >>", "Foo-DemiBold", true, false},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FontDescriptor << /FontWeight 700 >> >>",
         "Times-Roman", true, false},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FontDescriptor << /FontWeight 699 >> >>",
         "Times-Roman", false, false},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FontDescriptor << /Flags 64 >> >>", "Times-Roman",
         false, true},
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FontDescriptor << /Flags 262144 >> >>", "Times-Roman",
         true, false},
        {"<< /Type /Font /Subtype /Type1 /FontDescriptor << /FontWeight 800.5 >> >>", nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        const FontInfo f = font_of(c.font);
        // A null base means that the dictionary has no /BaseFont. It needs its own branch, since
        // comparing with a null C string would be undefined.
        if (c.base)
            EXPECT_EQ(f.base_font, c.base);
        else
            EXPECT_FALSE(f.base_font.has_value());
        EXPECT_EQ(f.bold, c.bold);
        EXPECT_EQ(f.italic, c.italic);
    }
}

// An /Encoding value (or entry), a code, and the character and ct flag that
// the code should get.
struct EncodingCase {
    const char* encoding;
    int code;
    // No value means that the code must stay without a character, which is a result of its own and
    // not a check left out.
    std::optional<char32_t> expected;
    bool ct = false;
};

TEST(Encodings, BaseTablesDifferencesAndStandard) {
    using Case = EncodingCase;
    // Names take rising codes from 65 on: uni0042 is 65, uniZZZZ is 66, ct is 67 and fi is 68.
    const char* diffs = "<< /BaseEncoding /WinAnsiEncoding /Differences [65 /uni0042 /uniZZZZ /ct /fi] >>";
    // A name ahead of the first number in /Differences has no code and is ignored, so /A lands
    // nowhere and /B gets 65. Code 64 then stays empty, because a dictionary without /BaseEncoding
    // brings no base table here.
    const Case cases[] = {
        {"/WinAnsiEncoding", 0x80, U'\u20AC'},
        // Codes the encoding leaves unused draw the bullet.
        {"/WinAnsiEncoding", 0x81, U'\u2022'},
        {"/WinAnsiEncoding", 0x09, U'\t'},
        {"/WinAnsiEncoding", 0x7F, U'\u2022'},
        {"/WinAnsiEncoding", 0x85, U'\u2026'},
        {"/MacRomanEncoding", 0xDB, U'\u20AC'},
        {"/MacRomanEncoding", 0xF0, U'\uF8FF'},
        {diffs, 65, U'B'},
        {diffs, 66, U'B'},  // the name is not a glyph: the base's letter stays
        {diffs, 67, std::nullopt, true},
        {diffs, 68, U'\uFB01'},
        {"<< /Differences [/A 65 /B] >>", 65, U'B'},
        {"<< /Differences [/A 65 /B] >>", 64, std::nullopt},
        // Adobe's standard encoding is applied when named: curly quotes and
        // the fi ligature, not their Latin-1 neighbours.
        {"/StandardEncoding", 0x27, U'\u2019'},
        {"/StandardEncoding", 0x60, U'\u2018'},
        {"/StandardEncoding", 0xAE, U'\uFB01'},
        {"<< /BaseEncoding /StandardEncoding /Differences [65 /B] >>", 0xAF, U'\uFB02'},
        {"/MacExpertEncoding", 0x41, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.encoding << " code " << c.code);
        // The font is neither embedded nor a known symbol face, so the result depends on the
        // /Encoding value alone.
        const FontInfo f =
            font_of(fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding {} >>", c.encoding));
        EXPECT_EQ(f.encoding[c.code], c.expected);
        EXPECT_EQ(f.ct_codes[c.code], c.ct);
    }
}

// With no /Encoding, code 0x27 tells the tables apart: the standard encoding has a curly quote
// there, where ASCII has a straight one.
TEST(Encodings, NonSymbolicSimpleFontWithoutEncodingReadsAsStandard) {
    const FontInfo plain = font_of("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    EXPECT_EQ(plain.encoding[0x27], U'\u2019');
    // Flags 4 marks the font as symbolic. Its codes then have no agreed meaning, and the standard
    // table must not be laid over them.
    const FontInfo symbolic =
        font_of("<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FontDescriptor << /Flags 4 >> >>");
    EXPECT_FALSE(symbolic.encoding[0x27].has_value());
    // Symbol has an encoding of its own, not the standard one.
    const FontInfo symbol = font_of("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
    EXPECT_EQ(symbol.encoding[0x41], U'\u0391');
    EXPECT_NE(symbol.encoding[0x27], U'\u2019');
    // The glyphs of a Type 3 font are drawing procedures, so not even the code of A may be given a
    // letter.
    const FontInfo type3 = font_of("<< /Type /Font /Subtype /Type3 >>");
    EXPECT_FALSE(type3.encoding[0x41].has_value());
}

// Unembedded Symbol and ZapfDingbats read through their own code tables,
// with /Differences over them; an embedded program or a named base encoding
// keeps its own reading.
TEST(Encodings, UnembeddedSymbolFontsReadTheirOwnCodes) {
    using Case = EncodingCase;
    const char* zapf = "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>";
    // The list starts at 52, the code of the digit 4. So a21 replaces the check mark there, the
    // unknown name falls on 53 and ct on 54, while 51 keeps the font's own character.
    const char* zapf_diffs =
        "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding << /Differences [52 /a21 /nosuchglyph /ct] "
        ">> >>";
    const char* symbol = "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>";
    const char* symbol_tt = "<< /Type /Font /Subtype /TrueType /BaseFont /SymbolMT >>";
    const char* symbol_named = "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding >>";
    // The program in object 51 is an empty stream. Its presence alone is enough to keep the
    // built-in ZapfDingbats table away.
    const char* embedded =
        "<< /Type /Font /Subtype /TrueType /BaseFont /ZapfDingbats /FontDescriptor << /FontFile2 51 0 R >> >>";
    const char* type3 = "<< /Type /Font /Subtype /Type3 /BaseFont /ZapfDingbats >>";
    // Here the encoding field carries a whole font dictionary, which goes to font_of as it is.
    const Case cases[] = {
        {zapf, '4', U'\u2714'},  // a20, the check mark of a checked box
        {zapf, '3', U'\u2713'},
        {zapf, 'l', U'\u25CF'},
        {zapf, ' ', U' '},
        {zapf_diffs, 52, U'\u2715'},
        {zapf_diffs, 51, U'\u2713'},
        {zapf_diffs, 53, U'\u2715'},  // an unknown name keeps the font's own character
        {zapf_diffs, 54, std::nullopt, true},
        {symbol, 'a', U'\u03B1'},
        {symbol, 'p', U'\u03C0'},
        {symbol, ' ', U' '},
        {symbol_tt, 'a', U'\u03B1'},
        {symbol_named, 'a', U'a'},
        {embedded, '4', std::nullopt},
        {type3, '4', std::nullopt},
    };
    // Object 51 is added for every case, though only the embedded font refers to it.
    const std::vector<std::pair<std::uint32_t, std::string>> program{{51, "<< /Length 0 >>\nstream\n\nendstream"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.encoding << " code " << c.code);
        const FontInfo f = font_of(c.encoding, program);
        EXPECT_EQ(f.encoding[c.code], c.expected);
        EXPECT_EQ(f.ct_codes[c.code], c.ct);
    }
}

// A checked box's appearance and a Greek letter, as a page draws them: the
// text blocks and the characters search redaction reads.
TEST(Encodings, PageOfUnembeddedSymbolFonts) {
    // The two strings stand 50 points apart at a size of 24, so they must come out as two blocks.
    // Codes 4 and 3 read through ZapfDingbats, and the letter a through Symbol.
    const Document doc = load(one_page("BT /F1 24 Tf 72 700 Td (43) Tj ET BT /F2 24 Tf 72 650 Td (a) Tj ET",
                                       "/Font << /F1 50 0 R /F2 51 0 R >>",
                                       {{50, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"},
                                        {51, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"}}));
    std::vector<std::string> texts;
    for (const TextBlock& b : extract_text(doc)) texts.push_back(b.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"\u2714\u2713", "\u03B1"}));
    // The same page is read a second time by character, where the result is one run of three
    // without a break between the blocks.
    const auto chars = extract_positioned_chars(doc, 1);
    ASSERT_TRUE(chars.has_value());
    std::u32string read;
    for (const PositionedChar& c : *chars) read += c.ch;
    EXPECT_EQ(read, U"\u2714\u2713\u03B1");
}

// An embedded program whose own encoding puts TeX's fi ligature at 12 and
// Aogonek (a letter of the Baltic encodings) at 65, as Type 1 and as CFF;
// and the CFF program cut off in its Private DICT, as a stream damaged part
// of the way leaves it: its encoding and charset still name the codes.
TEST(Encodings, EmbeddedProgramsOwnEncodingWithoutBaseEncoding) {
    namespace t1 = folivane_font_test::type1;
    t1::Type1Spec type1;
    // The loop fills codes 1 to 255 with .notdef before three of them are set, so a code such as
    // that of x has no glyph name in this program.
    type1.clear =
        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/Encoding 256 array\n"
        "0 1 255 {1 index exch /.notdef put} for\ndup 12 /fi put\ndup 65 /Aogonek put\n"
        "dup 66 /B put\nreadonly def\n";
    // All glyphs share one empty outline with an advance of 500, since only their names are
    // tested.
    const t1::Bytes glyph = t1::Charstring().ns({0, 500}).op(t1::ops::HSBW).op(t1::ops::ENDCHAR);
    type1.charstrings = {{".notdef", glyph}, {"fi", glyph}, {"Aogonek", glyph}, {"B", glyph}, {"C", glyph}};
    folivane_font_test::CffSpec cff;
    // CFF has 391 predefined strings, numbered 0 to 390, so the first string of the font's own
    // gets 391, which is 0x0187 in the charset below.
    cff.strings = {"Aogonek"};  // SID 391
    const folivane_font_test::Bytes end = folivane_font_test::Charstring().op(14);
    // Four charstrings for three named glyphs: glyph 0 is .notdef, which the charset leaves out.
    cff.charstrings = {end, end, end, end};
    // Format 0, followed by one two-byte string number for each glyph from 1 on: 109, 391 and 35.
    cff.charset = folivane_font_test::Bytes{0, 0, 109, 0x01, 0x87, 0, 35};  // fi, Aogonek, B
    // Format 0 with three codes, given to glyphs 1 to 3 in order. Code 12 thus meets fi, 65
    // Aogonek and 66 B, the same mapping as in the Type 1 program.
    cff.encoding = folivane_font_test::Bytes{0, 3, 12, 65, 66};
    // In a DICT the operand comes before its operator, so the 500 must be written first and
    // operator 20, the default width, appended after it.
    cff.private_extra = folivane_font_test::dict_int(500);
    const auto default_width = folivane_font_test::dict_op(20);
    cff.private_extra.insert(cff.private_extra.end(), default_width.begin(), default_width.end());
    const std::vector<std::uint8_t> type1_program = t1::build_type1(type1);
    const std::vector<std::uint8_t> cff_program = folivane_font_test::build_cff(cff);
    const std::vector<std::uint8_t> cut_program(cff_program.begin(), cff_program.end() - 2);
    // A Type 1 program cut off at eexec keeps its clear-text Encoding.
    const std::string type1_text(type1_program.begin(), type1_program.end());
    // The 6 covers the word eexec and its line end, so everything encrypted is gone and the
    // program has no charstrings left to read.
    const std::vector<std::uint8_t> cut_type1(
        type1_program.begin(), type1_program.begin() + static_cast<std::ptrdiff_t>(type1_text.find("eexec\n") + 6));
    struct Program {
        const char* key;
        const char* stream_entries;
        // A reference and not a copy, so the vectors above must outlive the array, as they do
        // within this test.
        const std::vector<std::uint8_t>& bytes;
    };
    const Program programs[] = {{"FontFile", "", type1_program},
                                {"FontFile", "", cut_type1},
                                {"FontFile3", "/Subtype /Type1C", cff_program},
                                {"FontFile3", "/Subtype /Type1C", cut_program}};
    // The same cases run over all four programs. The CFF program has no glyph named C, yet code 66
    // must still read as C: the name in /Differences decides, not whether the glyph exists. Under
    // WinAnsi code 12 loses the ligature and gets nothing in its place.
    const EncodingCase cases[] = {
        {"", 12, U'\uFB01'},
        {"", 65, U'\u0104'},
        {"", 66, U'B'},
        // Differences apply over the program's encoding.
        {"/Encoding << /Differences [66 /C] >>", 12, U'\uFB01'},
        {"/Encoding << /Differences [66 /C] >>", 66, U'C'},
        // A named base encoding replaces it.
        {"/Encoding << /BaseEncoding /WinAnsiEncoding >>", 65, U'A'},
        {"/Encoding /WinAnsiEncoding", 12, std::nullopt},
    };
    for (const Program& p : programs) {
        // The font points to the descriptor at 51 and that to the program at 52. The length is
        // taken from the bytes, because the program is binary and may hold any value.
        const std::vector<std::pair<std::uint32_t, std::string>> more = {
            {51, fmt::format("<< /Type /FontDescriptor /FontName /Made /Flags 32 /{} 52 0 R >>", p.key)},
            {52, fmt::format("<< /Length {} {} >>\nstream\n{}\nendstream", p.bytes.size(), p.stream_entries,
                             std::string(p.bytes.begin(), p.bytes.end()))}};
        for (const EncodingCase& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << p.key << " " << p.bytes.size() << " " << c.encoding << " code " << c.code);
            const FontInfo f = font_of(
                fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /Made /FontDescriptor 51 0 R {} >>", c.encoding),
                more);
            EXPECT_EQ(f.encoding[c.code], c.expected);
        }
        const FontInfo plain =
            font_of("<< /Type /Font /Subtype /Type1 /BaseFont /Made /FontDescriptor 51 0 R >>", more);
        // B and 12 have entries in the program's encoding. The code of x has none, and decoding
        // then falls back on the byte itself, so the text does not lose it.
        const std::uint8_t shown[] = {'B', 12, 'x'};
        EXPECT_EQ(decode_pdf_string_with_font_marked(shown, &plain).text, U"B\uFB01x") << p.key;
    }
}

// An embedded TrueType program reads the codes its encoding leaves without a
// character through its own cmap and glyph names, as the page view reads
// them: a Mac-made subset without /Encoding draws its apostrophe at 0xD5
// through the Mac Roman cmap (Latin-1 would read "Õ"), a symbolic one its
// bullet at 0xA5 (the standard encoding has the yen there). A code the
// encoding names keeps the encoding's character.
TEST(Encodings, TrueTypeProgramsReadCodesTheEncodingLeaves) {
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::ifstream in(path, std::ios::binary);
    // The system font is optional for this test, so its absence skips the whole test and does not
    // fail it.
    if (!in) GTEST_SKIP() << "no DejaVu Sans at " << path;
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        int flags;
        const char* encoding;
        int code;
        std::optional<char32_t> expected;
    };
    // Flags 32 is a nonsymbolic font and 4 a symbolic one. Code 213 is 0xD5: an unknown name there
    // leaves the code to the program, which has the apostrophe, while ct blocks it and the code
    // stays empty. A named WinAnsi encoding already has a letter at 0xD5, so the program is not
    // asked.
    const Case cases[] = {
        {32, "", 0xD5, U'\u2019'},
        {32, "", 'A', U'A'},
        {32, "", 0x27, U'\u2019'},  // the standard encoding's quoteright, as before
        {4, "", 0xA5, U'\u2022'},
        {4, "", 'A', U'A'},
        {32, "/Encoding /WinAnsiEncoding", 0xD5, U'\u00D5'},
        {32, "/Encoding << /Differences [213 /nosuchglyph] >>", 0xD5, U'\u2019'},
        {32, "/Encoding << /Differences [213 /ct] >>", 0xD5, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.encoding << " code " << c.code);
        const FontInfo f = font_of(
            fmt::format("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Made /FontDescriptor 51 0 R {} >>",
                        c.encoding),
            {{51,
              fmt::format("<< /Type /FontDescriptor /FontName /ABCDEF+Made /Flags {} /FontFile2 52 0 R >>", c.flags)},
             {52, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", program.size(), program)}});
        EXPECT_EQ(f.encoding[c.code], c.expected);
    }
}

// The interpreter's test runs the same table.
TEST(Encodings, SymbolFontsReadANamedEncodingOverTheirOwn) {
    // Both subtypes must give the same characters, so the table is run once for each.
    for (const std::string subtype : {"Type1", "TrueType"}) {
        for (const auto& c : folivane_font_test::SYMBOL_TEXT_CASES) {
            const FontInfo f = font_of("<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + c.base_font + " " +
                                       c.encoding + " >>");
            EXPECT_EQ(f.encoding[c.code], c.text)
                << subtype << " " << c.base_font << " " << c.encoding << " code " << int(c.code);
        }
    }
}

// The interpreter's test runs the same table.
TEST(Encodings, SymbolFontsKnownByTheNamesProducersWrite) {
    for (const std::string subtype : {"Type1", "TrueType"}) {
        for (const auto& c : folivane_font_test::SYMBOL_NAME_CASES) {
            // A flags value of 0 stands for a font without any descriptor, which is a different
            // input from a descriptor whose flags are 0.
            const std::string descriptor =
                c.flags ? " /FontDescriptor << /Type /FontDescriptor /Flags " + std::to_string(c.flags) + " >>" : "";
            const FontInfo f =
                font_of("<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + c.base_font + descriptor + " >>");
            // A Latin fallback may leave the code to the general rule, which
            // reads it as its byte.
            if (*c.symbol_font || f.encoding[c.code]) {
                // A case with an empty symbol_font is compared only if the code did get a
                // character. With a symbol font named, an empty entry is a failure.
                EXPECT_EQ(f.encoding[c.code], c.text) << subtype << " " << c.base_font;
            }
        }
    }
}

TEST(GlyphNames, Rules) {
    // A suffix after a dot is ignored, so uni0041.sc is A. Surrogates and values above 10FFFF are
    // refused, and the u form needs at least four digits, so u004 is nothing. Words that merely
    // begin with uni must not be taken for hex: universal and union are found as glyph names,
    // uniform is unknown.
    const std::pair<const char*, std::optional<char32_t>> cases[] = {
        {"uni0041.sc", U'A'},      {"uniform", std::nullopt},     {"u1F600", U'\U0001F600'},
        {"uD800", std::nullopt},   {"u110000", std::nullopt},     {"longst", U'\uFB05'},
        {"st", U'\uFB06'},         {"Delta", U'\u0394'},          {"uniD800", std::nullopt},
        {"quoteright", U'\u2019'}, {"nosuchglyph", std::nullopt}, {"u0041", U'A'},
        {"u004", std::nullopt},    {"Edotaccent", U'\u0116'},     {"universal", U'\u2200'},
        {"union", U'\u222A'},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(glyph_name_to_unicode(name), expected) << name;
}

TEST(Widths, SimpleAndCidTables) {
    // Ten widths from 250 on would run to 259, but a simple font has only 256 codes. The first six
    // fill 250 to 255 and the last four must be dropped without writing past the table.
    const FontInfo simple =
        font_of("<< /Type /Font /Subtype /Type1 /BaseFont /Foo /FirstChar 250 /Widths [1 2 3 4 5 6 7 8 9 10] >>");
    EXPECT_FALSE(simple.widths[249].has_value());
    EXPECT_EQ(simple.widths[250], 1.0F);
    EXPECT_EQ(simple.widths[255], 6.0F);

    struct Case {
        const char* w;
        std::vector<std::pair<std::uint32_t, std::optional<float>>> expect;
    };
    // A code followed by an array gives consecutive widths, and two codes followed by a number
    // give one width for the range, so the first case sets 1 and 2 singly and 10 to 12 together.
    // An array item that is not a number still uses up its code: /x takes 5 and 400 goes to 6. A
    // range that runs backwards, such as 3 to 2, sets nothing.
    const Case cases[] = {
        {"[1 [500 600] 10 12 700]",
         {{0, {}}, {1, 500}, {2, 600}, {3, {}}, {9, {}}, {10, 700}, {11, 700}, {12, 700}, {13, {}}}},
        {"[5 [/x 400]]", {{5, {}}, {6, 400}}},
        {"[3 2 500]", {{2, {}}, {3, {}}}},
        // Ranges are records: four billion codes cost one entry.
        {"[0 4294967295 500]", {{0, 500}, {123456789, 500}, {4294967295u, 500}}},
        // Later entries win, whether single codes or ranges.
        {"[10 20 300 15 [900] 12 13 100]",
         {{11, 300}, {12, 100}, {13, 100}, {14, 300}, {15, 900}, {20, 300}, {21, {}}}},
        {"[10 [900] 0 100 5]", {{10, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        const FontInfo f = font_of(
            fmt::format(
                "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [51 0 R] >>"),
            {{51, fmt::format("<< /Type /Font /Subtype /CIDFontType2 /DW 800 /W {} >>", c.w)}});
        EXPECT_TRUE(f.is_type0);
        EXPECT_EQ(f.default_width, 800.0F);
        // Codes outside /W come back empty and not as 800. The default is kept apart in
        // default_width, so whoever reads a width has to apply it.
        for (const auto& [code, width] : c.expect) EXPECT_EQ(f.cid_widths.get(code), width) << "code " << code;
    }
}

TEST(FontMap, InheritedResourcesAndSkippedEntries) {
    PdfBuilder b;
    // Both tree nodes are reserved ahead because parent and kid refer to each other.
    const auto root = b.reserve();
    const auto mid = b.reserve();
    const auto c = b.add_stream("", "");
    const auto page =
        b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(mid), PdfBuilder::ref(c)));
    b.set(mid, fmt::format("<< /Type /Pages /Parent {} /Kids [{}] /Count 1 >>", PdfBuilder::ref(root),
                           PdfBuilder::ref(page)));
    // Only the root carries /Resources, so the lookup must climb from the page past the middle
    // node. F2 is a bare number and F3 a content stream; neither is a font, and neither may spoil
    // the reading of F1.
    b.set(root, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 /Resources << /Font << /F1 << /Type /Font /Subtype "
                            "/Type1 /BaseFont /Helvetica >> /F2 7 /F3 {} >> >> >>",
                            PdfBuilder::ref(mid), PdfBuilder::ref(c)));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    const Document doc = load(b.build());
    const FontMap map = build_font_map(doc, ObjectId{page, 0});
    // The size is checked fatally first, so that the lookup below does not throw on an empty map.
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("F1").base_font, "Helvetica");
}

TEST(FontMap, Type0TakesTheDescendantsToUnicode) {
    // The map has no entry count and no code space range, and it must still be read.
    const std::string cmap = "beginbfchar <0001> <0041> endbfchar";
    const FontInfo f = font_of("<< /Type /Font /Subtype /Type0 /BaseFont /Foo /DescendantFonts [51 0 R] >>",
                               {{51, "<< /Type /Font /Subtype /CIDFontType2 /ToUnicode 52 0 R >>"},
                                {52, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", cmap.size(), cmap)}});
    // The key is the two-byte code 0001 as a number and the value its text. The outer font has no
    // /ToUnicode of its own, so the entry can only come from the descendant.
    EXPECT_EQ(f.to_unicode.at(1), "A");
}

}  // namespace

}  // namespace fonts_test
