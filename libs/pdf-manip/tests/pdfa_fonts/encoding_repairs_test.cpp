// The encoding repairs of simple fonts: TrueType encodings, WinAnsi's
// undefined codes, the Symbol and ZapfDingbats encodings, the supplement
// census and rewrite, the late width steps and the selection rules.
#include "pdf_manip/pdfa_fonts/encoding_repairs.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "cff_parser/std_strings.hpp"
#include "fixtures.hpp"
#include "pdf_manip/pdfa_fonts.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_rules.hpp"

namespace {
namespace encoding_repairs_test {

using namespace pdf_manip::pdfa_fonts;
using folivane_font_test::build_cff;
using folivane_font_test::Bytes;
using folivane_font_test::CffSpec;
using folivane_font_test::Charstring;
using folivane_objkit::object::Array;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;

constexpr const char* LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// Writes an object as one line of text. References are printed as "12 R" and not followed, so a
// test sees whether a value is held directly or shared. Dictionary entries keep their stored
// order, which makes the expected strings sensitive to where a step adds a key.
std::string show(const Object& o) {
    if (o.is_integer()) return std::to_string(*o.as_i64());
    if (o.is_real()) return fmt::format("{}", *o.as_float());
    if (o.is_name()) return "/" + std::string(*o.as_name());
    if (o.is_reference()) return fmt::format("{} R", o.as_reference()->number);
    if (o.is_array()) {
        std::string out;
        for (const Object& e : **o.as_array()) out += (out.empty() ? "" : " ") + show(e);
        return "[" + out + "]";
    }
    if (o.is_dict()) {
        std::string out;
        for (const auto& e : **o.as_dict()) out += (out.empty() ? "/" : " /") + e.key + " " + show(e.value);
        return "<<" + out + ">>";
    }
    // Other kinds of object, such as null or a boolean, all end up as this mark, so two of them
    // cannot be told apart in an expected string.
    return "?";
}

std::string encoding_of(const Document& d, std::uint32_t font) {
    const Object* e = dict(d, font).find("Encoding");
    return e == nullptr ? "none" : show(*e);
}

// CFF stores its two-byte numbers with the high byte first; hi and lo split a string identifier
// that way for the charsets and supplements below.
std::uint8_t hi(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t lo(std::uint16_t v) { return static_cast<std::uint8_t>(v); }
// Works for names among the CFF standard strings; for others there would be no value to
// dereference. Glyph names such as alpha go through CffSpec::strings instead.
std::uint16_t sid(std::string_view name) { return *cff_parser::std_strings::standard_sid(name); }

// .notdef 250, A 600, B 700, C (no charstring width of its own: the default).
// With `custom`, its own encoding gives A 65 and B 66 and, as supplements, A
// also 97 ("a").
Bytes program_abc(bool custom, Bytes supplements = {}) {
    CffSpec s;
    s.charstrings = {Charstring().n(250).op(14), Charstring().n(600).op(14), Charstring().n(700).op(14),
                     Charstring().op(14)};
    // Charset format 0: after the format byte comes one string identifier for each glyph from 1
    // on. Glyph 0 is .notdef by definition and is not listed.
    s.charset = Bytes{0, hi(sid("A")), lo(sid("A")), hi(sid("B")), lo(sid("B")), hi(sid("C")), lo(sid("C"))};
    if (custom) {
        // Encoding format 0: a count of 2, then the codes of glyphs 1 and 2. The high bit of the
        // format byte announces supplements, which must follow the codes directly, as a count and
        // then a code and a two-byte name identifier for each. C gets no code.
        Bytes encoding{static_cast<std::uint8_t>(supplements.empty() ? 0 : 0x80), 2, 65, 66};
        encoding.insert(encoding.end(), supplements.begin(), supplements.end());
        s.encoding = encoding;
    } else {
        // Predefined encoding 0 is StandardEncoding, in which A, B and C have the codes 65, 66 and
        // 67.
        s.encoding_predefined = 0;
    }
    return build_cff(s);
}

std::string stream_of(const Bytes& program, std::string_view dict_entries = "/Subtype /Type1C") {
    // The string is built from iterators and not from a C string, because the program holds zero
    // bytes that would end it early.
    return "stream:" + std::string(dict_entries) + "|" + std::string(program.begin(), program.end());
}

std::string liberation() {
    std::ifstream in(LIBERATION, std::ios::binary);
    // A file that cannot be opened gives an empty string and no error, so the caller has to test
    // for the font first.
    return {(std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()};
}

TEST(PdfaEncodingRepairs, TrueTypeEncodings) {
    // Descriptor 20 has flag 32, nonsymbolic, and descriptor 21 has flag 4, symbolic. The fonts on
    // 20 are to end up with a WinAnsi or MacRoman encoding, those on 21 with none.
    const std::string tt = "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor 20 0 R ";
    auto d = doc_with({{3, tt + ">>"},
                       {4, tt + "/Encoding /StandardEncoding >>"},
                       {5, tt + "/Encoding /MacRomanEncoding >>"},
                       {6, tt + "/Encoding << /BaseEncoding /MacRomanEncoding /Differences [65 /A /B /C] >> >>"},
                       {7, tt + "/Encoding << /BaseEncoding /MacRomanEncoding /Differences [65 /qq /zz /A] >> >>"},
                       {8, tt + "/Encoding << /Differences [65 /A] >> >>"},
                       {9,
                        "<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings /FontDescriptor 21 0 R "
                        "/Encoding /WinAnsiEncoding >>"},
                       {10, "<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings /FontDescriptor 21 0 R >>"},
                       {11, tt + "/Encoding 12 0 R >>"},
                       {12, "/WinAnsiEncoding"},
                       {13, tt + "/Encoding << /Differences [128 /circumflexcmb /Gcaron 201 /Gcaron] >> >>"},
                       {14, tt + "/Encoding << /Differences [65 /qq /zz /A] >> >>"},
                       {15, tt + "/Encoding 16 0 R >>"},
                       {16, "<< /Type /Encoding /Differences 17 0 R >>"},
                       {17, "[201 /Gcaron]"},
                       {18, tt + "/Encoding << /BaseEncoding /StandardEncoding /Differences [201 /Gcaron] >> >>"},
                       {19, tt + "/Encoding << /BaseEncoding /StandardEncoding /Differences [65 /qq /zz /A] >> >>"},
                       {20, "<< /Type /FontDescriptor /Flags 32 >>"},
                       {21, "<< /Type /FontDescriptor /Flags 4 >>"}});
    // The ten are fonts 3, 4, 7, 8, 9, 13, 14, 15, 18 and 19. Fonts 5, 6 and 11 already have an
    // accepted encoding, and font 10 is symbolic and has none to remove.
    EXPECT_EQ(fix_truetype_encoding(d), 10u);
    EXPECT_EQ(encoding_of(d, 3), "/WinAnsiEncoding");
    // StandardEncoding's quotes and upper codes keep their glyphs on WinAnsi.
    EXPECT_TRUE(encoding_of(d, 4).starts_with(
        "<</Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [39 /quoteright 96 /quoteleft 164 /fraction"))
        << encoding_of(d, 4);
    EXPECT_EQ(encoding_of(d, 5), "/MacRomanEncoding");
    // All three names resolve to characters, so the dictionary stays as it is, in contrast to font
    // 7 with the same base.
    EXPECT_EQ(encoding_of(d, 6), "<</BaseEncoding /MacRomanEncoding /Differences [65 /A /B /C]>>");
    EXPECT_EQ(encoding_of(d, 7), "/MacRomanEncoding");  // one name of three resolves
    // No base: read as WinAnsiEncoding, which it now names, the Differences
    // kept.
    EXPECT_EQ(encoding_of(d, 8), "<</Differences [65 /A] /BaseEncoding /WinAnsiEncoding>>");
    // A symbolic TrueType font loses its /Encoding, even a plain WinAnsiEncoding, and does not get
    // a new one.
    EXPECT_EQ(encoding_of(d, 9), "none");
    EXPECT_EQ(encoding_of(d, 10), "none");
    EXPECT_EQ(encoding_of(d, 11), "12 R");  // a reference to an accepted name
    // Codes 128 to 159 are the fix-up pass's, which knows the level.
    EXPECT_EQ(encoding_of(d, 13),
              "<</Differences [128 /circumflexcmb /Gcaron 201 /Gcaron] /BaseEncoding /WinAnsiEncoding>>");
    EXPECT_EQ(encoding_of(d, 14), "/WinAnsiEncoding");  // Differences that do not resolve go, as over a base
    // A shared encoding object stays; the font gets its own copy.
    EXPECT_EQ(encoding_of(d, 15), "<</Type /Encoding /Differences [201 /Gcaron] /BaseEncoding /WinAnsiEncoding>>");
    // Object 16 still points to object 17 for its Differences and has no base, while font 15 now
    // has a dictionary of its own with that array written out. Another font using object 16 would
    // see no change.
    EXPECT_EQ(show(d.objects.at({16, 0})), "<</Type /Encoding /Differences 17 R>>");
    // On StandardEncoding the Differences stay, and StandardEncoding's names
    // keep their codes where they leave them; when the Differences go, the
    // base's names still stay.
    EXPECT_TRUE(encoding_of(d, 18).starts_with(
        "<</BaseEncoding /WinAnsiEncoding /Differences [201 /Gcaron 39 /quoteright 96 /quoteleft 164 /fraction"))
        << encoding_of(d, 18);
    EXPECT_TRUE(encoding_of(d, 19).starts_with(
        "<</Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [39 /quoteright 96 /quoteleft 164 /fraction"))
        << encoding_of(d, 19);
    // The results of the first run are themselves accepted encodings, so a second run finds
    // nothing to do.
    EXPECT_EQ(fix_truetype_encoding(d), 0u);
}

TEST(PdfaEncodingRepairs, UndefinedWinAnsiCodes) {
    const std::string tt = "<< /Type /Font /Subtype /TrueType /FontDescriptor 20 0 R ";
    // Names all 38 codes the step would fill: 0 to 31, 127, 129, 141, 143, 144 and 157. Code 144
    // has no number of its own, as it follows 143 in the same run. The font with this array has
    // nothing left to fill.
    std::string all = "0";
    for (int i = 0; i < 32; ++i) all += " /bullet";
    all += " 127 /bullet 129 /bullet 141 /bullet 143 /bullet /bullet 157 /bullet";
    auto d = doc_with(
        {{3, tt + "/BaseFont /Arial /Encoding /WinAnsiEncoding >>"},
         {4, tt + "/BaseFont /Arial /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [32 /space] >> >>"},
         {5, tt + "/BaseFont /ABCDEF+Arial /Encoding /WinAnsiEncoding >>"},
         {6, tt + "/BaseFont /Arial /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [" + all + "] >> >>"},
         {7, tt + "/BaseFont /Arial /Encoding /MacRomanEncoding >>"},
         {20, "<< /Type /FontDescriptor /Flags 32 >>"}});
    // Fonts 3 and 4 are filled. Font 5 has a subset prefix in its name, font 6 already names all
    // the codes, and font 7 is based on MacRomanEncoding.
    EXPECT_EQ(fix_undefined_encoding_codes(d), 2u);
    std::string spaces;
    for (int i = 0; i < 32; ++i) spaces += " /space";
    EXPECT_EQ(encoding_of(d, 3), "<</Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [0" + spaces +
                                     " 127 /space 129 /space 141 /space 143 /space /space 157 /space]>>");
    // Font 4's own entry for code 32 continues the run of 0 to 31, so it appears as one more
    // /space and not after a new number. The entries are merged in code order, with the font's own
    // names kept.
    EXPECT_EQ(encoding_of(d, 4), "<</Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [0" + spaces +
                                     " /space 127 /space 129 /space 141 /space 143 /space /space 157 /space]>>");
    EXPECT_EQ(encoding_of(d, 5), "/WinAnsiEncoding");
    EXPECT_EQ(fix_undefined_encoding_codes(d), 0u);
}

TEST(PdfaEncodingRepairs, UndefinedCodesStepLeavesPdfA1Alone) {
    // PDF/A-1 wants the name itself as a non-symbolic TrueType font's /Encoding.
    for (const auto& [level, expected] : std::vector<std::pair<pdf_manip::pdfa::PdfATarget, bool>>{
             {pdf_manip::pdfa::PdfATarget::Pdfa1b, false}, {pdf_manip::pdfa::PdfATarget::Pdfa2b, true}}) {
        auto d = doc_with({{3,
                            "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding "
                            "/FontDescriptor 4 0 R >>"},
                           {4, "<< /Type /FontDescriptor /Flags 32 >>"}});
        pdf_manip::pdfa::PdfAConvertOptions options;
        options.level = level;
        pdf_manip::pdfa::PdfAConversion conversion(d, options);
        // The step is looked up by its name in the table. Should the name change, nothing would
        // run and the PDF/A-1 case would still pass; the PDF/A-2 case, which expects a dictionary,
        // is the one that would fail.
        for (const FontStep& step : font_step_table())
            if (step.name == "undef_encoding") step.run(conversion);
        EXPECT_EQ(dict(d, 3).find("Encoding")->is_dict(), expected);
    }
}

TEST(PdfaEncodingRepairs, SelectionRules) {
    const std::string tt = "<< /Type /Font /Subtype /TrueType /FontDescriptor 20 0 R ";
    auto d = doc_with({{3, tt + "/BaseFont /ABCDEF+Arial /Encoding /WinAnsiEncoding >>"},
                       {4, tt + "/BaseFont /Arial /Encoding /WinAnsiEncoding >>"},
                       {5, tt + "/BaseFont /Arial /Encoding /MacRomanEncoding >>"},
                       {6,
                        "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor 21 0 R "
                        "/Encoding /WinAnsiEncoding >>"},
                       {7, tt + "/BaseFont /Arial /Encoding 8 0 R >>"},
                       {8, "<< /BaseEncoding /WinAnsiEncoding >>"},
                       {9, tt + "/BaseFont /Arial >>"},
                       {10, "stream:/Subtype /OpenType|x"},
                       {11, "stream:/Subtype /Type1C|x"},
                       {20, "<< /Type /FontDescriptor /Flags 32 >>"},
                       {21, "<< /Type /FontDescriptor /Flags 36 >>"}});
    // Font 6 is refused because its flags, 36, include the symbolic bit 4 beside the nonsymbolic
    // 32. Font 7 is taken although its encoding is a reference to a dictionary, and font 9 is
    // refused for having no encoding at all.
    for (const auto& [number, selected] : std::vector<std::pair<std::uint32_t, bool>>{
             {3, false}, {4, true}, {5, false}, {6, false}, {7, true}, {9, false}}) {
        const ObjectId id{number, 0};
        EXPECT_EQ(select_winansi_truetype_font(d, id, **d.get_object(id)).has_value(), selected) << number;
    }
    EXPECT_FALSE(select_type1c_stream({10, 0}, **d.get_object({10, 0})));
    EXPECT_EQ(select_type1c_stream({11, 0}, **d.get_object({11, 0})), (ObjectId{11, 0}));

    // Of the 38 undefined codes two are already named, which leaves 36. The name they carry does
    // not matter: a code with a name is not filled again.
    EXPECT_EQ(undefined_codes_to_fill({{127, "bullet"}, {129, "bullet"}}).size(), 36u);
    EXPECT_EQ(undefined_codes_to_fill({{127, "bullet"}, {129, "bullet"}}).back(), 157u);
    // The strings are hexadecimal character values, and each one is put in its own pair of angle
    // brackets. An empty list gives an empty string and not an empty pair.
    const std::vector<std::string> two{"0041", "0042"};
    EXPECT_EQ(array_destination_text(two), "<0041><0042>");
    EXPECT_EQ(array_destination_text({}), "");
    // One of the six entries survives. Code 300 does not fit in a byte, U+E001 is a private-use
    // character, U+FFFD is the replacement character, 0 is no character, and code 69 is not among
    // the used codes.
    const auto needed = needed_characters_of_simple_font(
        {{65, U'A'}, {300, U'B'}, {66, 0xE001}, {67, 0xFFFD}, {68, 0}, {69, U'E'}}, {65, 66, 67, 68, 300});
    EXPECT_EQ(needed, (std::map<std::uint8_t, char32_t>{{65, U'A'}}));
}

TEST(PdfaEncodingRepairs, ApplyEncodingFixesSyncsOnlyWrittenCodes) {
    // Codes 65 to 70 of a CFF program whose A is 600 and B 700. Code 66 is
    // renamed A; the replacement for 70, which the Differences do not hold,
    // is not written and its width stays.
    auto d = doc_with({{3,
                        "<< /Type /Font /Subtype /Type1 /BaseFont /X /FirstChar 65 /Widths [1 2 3 4 5 6] "
                        "/Encoding 5 0 R /FontDescriptor 4 0 R >>"},
                       {4, "<< /Type /FontDescriptor /FontFile3 6 0 R >>"},
                       {5, "<< /Differences [65 /A /B] >>"},
                       {6, stream_of(program_abc(false))}});
    // Code 66 is listed here with its present name, B, and below with its new name, A. Code 67 has
    // no entry yet and is an addition, which is why it can extend the array.
    const std::vector<std::pair<std::uint32_t, std::string>> current{{65, "A"}, {66, "B"}};
    const std::vector<std::pair<std::uint32_t, std::string>> replacements{{66, "A"}, {70, "B"}};
    const std::vector<std::pair<std::uint32_t, std::string>> additions{{67, "B"}};
    EXPECT_TRUE(apply_encoding_fixes(d, {3, 0}, "", current, replacements, additions, ObjectId{5, 0}));
    EXPECT_EQ(show(*dict(d, 5).find("Differences")), "[65 /A /A /B]");
    // /FirstChar is 65, so index 1 is code 66, now A and 600 wide, and index 2 is code 67, now B
    // and 700 wide. Code 65 also shows A but keeps its declared 1, because this call did not write
    // that code.
    EXPECT_EQ(show(*dict(d, 3).find("Widths")), "[1 600 700 4 5 6]");
}

TEST(PdfaEncodingRepairs, ClassicSymbolicEncodings) {
    auto d = doc_with({{3, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding >>"},
                       {4,
                        "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /Encoding << /BaseEncoding "
                        "/WinAnsiEncoding /Differences [65 /a1] >> >>"},
                       {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding /Identity-H >>"},
                       {6,
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol /Encoding << /BaseEncoding "
                        "/SymbolEncoding >> >>"},
                       {7, "<< /Type /Font /Subtype /Type1 /BaseFont /SymbolMT,Bold /Encoding /WinAnsiEncoding >>"},
                       {8,
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Dingbats /Encoding << /Differences [0 /a1 "
                        "/a2] >> >>"},
                       {9, "<< /Type /Font /Subtype /TrueType /BaseFont /Symbol /Encoding /WinAnsiEncoding >>"}});
    // Fonts 3, 4 and 8 are counted. Font 5 has a CMap name as its encoding, font 6 is based on
    // SymbolEncoding, font 7 has a styled name and font 9 is a TrueType font.
    EXPECT_EQ(fix_classic_symbolic_base14_encoding::run(d), 3u);
    const std::string symbol = encoding_of(d, 3);
    EXPECT_TRUE(symbol.starts_with("<</Type /Encoding /Differences [32 /space /exclam /universal ")) << symbol;
    // The table has nothing between 126 (similar) and 160 (Euro), so a new number has to open the
    // next run. The same happens at 241, as code 240 is empty.
    EXPECT_NE(symbol.find("/similar 160 /Euro /Upsilon1 "), std::string::npos) << symbol;
    EXPECT_NE(symbol.find("/braceex 241 /angleright "), std::string::npos) << symbol;
    EXPECT_TRUE(symbol.ends_with("/bracerightbt]>>")) << symbol;
    // One integer for each run, starting at 32, 160 and 241. More of them would mean that runs had
    // been split without need.
    EXPECT_EQ(std::ranges::count_if(**(*dict(d, 3).find("Encoding")->as_dict())->find("Differences")->as_array(),
                                    [](const Object& o) { return o.is_integer(); }),
              3);
    const std::string zapf = encoding_of(d, 4);
    EXPECT_NE(zapf.find("32 /space /a1 /a2 /a202 "), std::string::npos) << zapf;
    EXPECT_NE(zapf.find(" /a9 /a1 /a29 "), std::string::npos) << zapf;  // 65 (a10 in the table) is the old pair's
    EXPECT_EQ(encoding_of(d, 5), "/Identity-H");
    EXPECT_EQ(encoding_of(d, 6), "<</BaseEncoding /SymbolEncoding>>");
    EXPECT_EQ(encoding_of(d, 7), "/WinAnsiEncoding");  // the step takes exact names only
    // The font's own entries for codes 0 and 1 lie below the table and are kept in front of it.
    EXPECT_TRUE(encoding_of(d, 8).starts_with("<</Type /Encoding /Differences [0 /a1 /a2 32 /space"));
    // A second run writes the same arrays and counts the fonts again.
    const std::string before = encoding_of(d, 3) + encoding_of(d, 4) + encoding_of(d, 8);
    EXPECT_EQ(fix_classic_symbolic_base14_encoding::run(d), 3u);
    EXPECT_EQ(encoding_of(d, 3) + encoding_of(d, 4) + encoding_of(d, 8), before);

    // Here the name is compared more loosely than in the step: SymbolMT,Bold gives the Symbol
    // family, though font 7 above was left alone. A subset prefix is not removed, so ABCDEF+Symbol
    // gives no family, while the next test expects the step to repair a font of that name.
    for (const auto& [name, family] :
         std::vector<std::pair<std::string, std::optional<std::string>>>{{"SymbolMT,Bold", "Symbol"},
                                                                         {"Zapf-Dingbats", "ZapfDingbats"},
                                                                         {"Dingbats", "ZapfDingbats"},
                                                                         {"dingbats_regular", std::nullopt},
                                                                         {"Symbol PS Italic", std::nullopt},
                                                                         {"Symbol-Bold", std::nullopt},
                                                                         {"SymbolNeu", std::nullopt},
                                                                         {"ABCDEF+Symbol", std::nullopt},
                                                                         {"", std::nullopt}})
        EXPECT_EQ(classic_symbolic_family(name), family) << name;
}

TEST(PdfaEncodingRepairs, ClassicSymbolicSubsetNamesOnlyProgramGlyphs) {
    CffSpec s;
    s.charstrings = {Charstring().op(14), Charstring().op(14), Charstring().op(14), Charstring().op(14)};
    s.charset = Bytes{0, hi(sid("space")), lo(sid("space")), 0, 0, 0, 0};
    // alpha and beta are not CFF standard strings, so they go into the program's own string index.
    // Identifiers there start at 391, right after the 391 standard ones, numbered 0 to 390.
    s.strings = {"alpha", "beta"};
    s.charset = Bytes{0, hi(sid("space")), lo(sid("space")), 1, 135, 1, 136};  // 391 and 392
    auto d = doc_with({{3,
                        "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Symbol /Encoding /WinAnsiEncoding "
                        "/FontDescriptor 4 0 R >>"},
                       {4, "<< /Type /FontDescriptor /FontFile3 5 0 R >>"},
                       {5, stream_of(build_cff(s))}});
    // The program has the glyphs space, alpha and beta besides .notdef. Writing the full Symbol
    // table would name glyphs that are not there, so the array is cut down to the rows the program
    // can serve.
    EXPECT_EQ(fix_classic_symbolic_base14_encoding::run(d), 1u);
    // Exactly the table rows of 32, 97 and 98: WinAnsi's characters name no other glyph of the program.
    EXPECT_EQ(encoding_of(d, 3), "<</Type /Encoding /Differences [32 /space 97 /alpha /beta]>>");
}

TEST(PdfaEncodingRepairs, ContentScanner) {
    const PageFontMap fonts{{"F1", ObjectId{5, 0}}};
    // Scans one piece of content with a new usage map and returns the codes seen for object 5. The
    // codes come back in ascending order and without repeats, whatever order the text showed them
    // in. A font that showed nothing gives an empty string.
    const auto codes = [&](std::string_view content) {
        UsageMap usage;
        scan_content_for_used_codes({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}, fonts,
                                    usage);
        const auto it = usage.find(ObjectId{5, 0});
        return it == usage.end() ? std::string() : std::string(it->second.begin(), it->second.end());
    };
    EXPECT_EQ(codes("/F1 12 Tf (AB) Tj"), "AB");
    EXPECT_EQ(codes("/F1 12 Tf [(A) 120 (B)] TJ"), "AB");
    // Tj takes one operand, so the last string before it counts and the earlier one is ignored.
    // Inside the array of a TJ, as in the case before, all the strings count.
    EXPECT_EQ(codes("/F1 12 Tf (A) (B) Tj"), "B");
    // Without a selected font the codes belong to nobody. The next case selects a font that is
    // missing from the map, with the same result.
    EXPECT_EQ(codes("(A) Tj"), "");
    EXPECT_EQ(codes("/F2 12 Tf (A) Tj"), "");
    // White space between hexadecimal digits is skipped, so the 4 and the 1 make one byte, 0x41,
    // which is A.
    EXPECT_EQ(codes("/F1 1 Tf <4 1\n4> Tj"), "A");
    EXPECT_EQ(codes("/F1 1 Tf BI /W 1 ID xxEIyy (C) Tj EI (D) Tj"), "CD");
    // After the C++ escapes are taken off, the string holds an octal code for A, two escaped
    // parentheses, and a backslash before a q. That last pair is no known escape, so the backslash
    // is dropped and the q counts.
    EXPECT_EQ(codes("/F1 1 Tf (\\101\\(\\)\\q) Tj"), "()Aq");
    // The double-quote operator takes two spacing numbers before its string, and the single-quote
    // operator a string alone; both show text as Tj does.
    EXPECT_EQ(codes("/F1 1 Tf 0 0 (C) \" (D) '"), "CD");
    EXPECT_EQ(codes("% /F1 1 Tf (Z) Tj\n/F1 1 Tf (Y) Tj"), "Y");
    EXPECT_EQ(codes("/F1 1 Tf (A) q Tj"), "");          // a word between clears the strings
    EXPECT_EQ(codes("/F1 1 Tf [(A) q (B)] TJ"), "AB");  // but not inside an array
    // Balanced parentheses inside a string belong to it and are counted as codes themselves. A
    // string that is still open at the end of the content adds nothing.
    EXPECT_EQ(codes("/F1 1 Tf (a(b)c) Tj (unended"), "()abc");
}

TEST(PdfaEncodingRepairs, SupplementsInlinedWhereTheCensusSeesAll) {
    // One supplement entry: code 97 also shows A, whose main code is 65.
    const Bytes program = program_abc(true, Bytes{1, 97, hi(sid("A")), lo(sid("A"))});
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor {} 0 R >>";
    const std::string descriptor = "<< /Type /FontDescriptor /FontFile3 {} 0 R >>";
    // The programs are equal copies and differ in who shows with them. Program 7 is used by the
    // page alone, program 10 by the page and by the form X1, program 33 by a page with two content
    // streams, and program 13 by no font. Object 40 is a stream that says Type1C but holds four
    // bytes and no usable program; the step has to get past it.
    auto d = doc_with({{2, "<< /Type /Pages /Kids [3 0 R 30 0 R] /Count 2 >>"},
                       {3,
                        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R /F2 8 0 R >> /XObject << "
                        "/X1 11 0 R >> >> /Contents 4 0 R >>"},
                       {4, "stream:|BT /F1 12 Tf (a) Tj /F2 12 Tf (a) Tj ET /X1 Do"},
                       {5, fmt::format(fmt::runtime(font), 6)},
                       {6, fmt::format(fmt::runtime(descriptor), 7)},
                       {7, stream_of(program)},
                       {8, fmt::format(fmt::runtime(font), 9)},
                       {9, fmt::format(fmt::runtime(descriptor), 10)},
                       {10, stream_of(program)},
                       {11,
                        "stream:/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F 8 0 R >> "
                        ">>|BT /F 1 Tf (A) Tj ET"},
                       {13, stream_of(program)},
                       // The second page selects its font in one stream and shows with it in the next.
                       {30,
                        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F3 31 0 R >> >> /Contents [34 0 R "
                        "35 0 R] >>"},
                       {31, fmt::format(fmt::runtime(font), 32)},
                       {32, fmt::format(fmt::runtime(descriptor), 33)},
                       {33, stream_of(program)},
                       {34, "stream:|BT /F3 1 Tf (a) Tj"},
                       {35, "stream:|(A) Tj ET"},
                       {40, stream_of(Bytes{2, 0, 4, 1}, "/Subtype /Type1C")}});
    EXPECT_EQ(fix_cff_encoding_supplements(d), 1u);
    const auto glyph_of = [&](std::uint32_t number, std::uint8_t code) -> std::optional<std::uint16_t> {
        const auto bytes = pdf_manip::pdfa_rules::decode_for_step(d, **(*d.get_object({number, 0}))->as_stream()).bytes;
        const auto table = cff_parser::cff::Table::parse(bytes);
        // A program that no longer parses gives no glyph, so the comparison below fails with a
        // message and nothing is dereferenced.
        if (!table) return std::nullopt;
        return table->sid_metadata()->encoding.code_to_gid(table->charset, code);
    };
    // The page's code 97 reaches A through the main encoding now.
    EXPECT_EQ(glyph_of(7, 97), 1);
    // B's code must survive the rewriting of the encoding.
    EXPECT_EQ(glyph_of(7, 66), 2);
    // The program a form also shows with, the one whose font is selected in
    // an earlier stream, and the one nothing shows with keep their bytes.
    for (const std::uint32_t kept : {10u, 13u, 33u}) {
        // The comparison is made on decoded bytes, so it concerns the program itself and not how
        // the stream is stored.
        const auto bytes = pdf_manip::pdfa_rules::decode_for_step(d, **(*d.get_object({kept, 0}))->as_stream()).bytes;
        EXPECT_EQ(bytes, program) << kept;
    }
}

// The main table of an encoding in format 0 has one code for each glyph, so it cannot give A both
// 65 and 97. Looking at one font at a time would miss this: the first font alone would allow 97 to
// be moved in, and the second would then lose its A.
TEST(PdfaEncodingRepairs, SupplementCodesOfFontsSharingAProgramAreMerged) {
    // One font shows the supplement code 97, the other A's own code 65: with
    // both codes in the program's set the supplement stays, and nothing moves.
    const Bytes program = program_abc(true, Bytes{1, 97, hi(sid("A")), lo(sid("A"))});
    auto d = doc_with({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                       {3,
                        "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R /F2 8 0 R >> >> /Contents 4 "
                        "0 R >>"},
                       {4, "stream:|BT /F1 12 Tf (a) Tj /F2 12 Tf (A) Tj ET"},
                       {5, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor 6 0 R >>"},
                       {6, "<< /Type /FontDescriptor /FontFile3 7 0 R >>"},
                       {7, stream_of(program)},
                       {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Y /FontDescriptor 9 0 R >>"},
                       {9, "<< /Type /FontDescriptor /FontFile3 7 0 R >>"}});
    EXPECT_EQ(fix_cff_encoding_supplements(d), 0u);
}

TEST(PdfaEncodingRepairs, SupplementProgramsOfFontsShownOutsideThePageAreKept) {
    // The page shows the supplement code 97 only; the same font is also named
    // by an annotation appearance (no /Subtype of its own) or by a Type 3
    // font's glyph procedures, whose text the census does not read.
    const Bytes program = program_abc(true, Bytes{1, 97, hi(sid("A")), lo(sid("A"))});
    // Object 11 is the annotation in the first round and the Type 3 font in the second, and the
    // rest of the document is the same. In both rounds font 5 is named by resources outside the
    // page's own, so the page's codes cannot be taken as the full set.
    for (const std::string& elsewhere :
         {std::string("<< /Type /Annot /Subtype /Widget /Rect [0 0 1 1] /AP << /N 12 0 R >> >>"),
          std::string("<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1 1] "
                      "/CharProcs << >> /Encoding << /Differences [] >> /Resources << /Font << /G 5 0 R >> >> >>")}) {
        auto d = doc_with({{2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                           {3,
                            "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R "
                            "/Annots [11 0 R] >>"},
                           {4, "stream:|BT /F1 12 Tf (a) Tj ET"},
                           {5, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor 6 0 R >>"},
                           {6, "<< /Type /FontDescriptor /FontFile3 7 0 R >>"},
                           {7, stream_of(program)},
                           {11, elsewhere},
                           {12, "stream:/BBox [0 0 1 1] /Resources << /Font << /F 5 0 R >> >>|BT /F 1 Tf (A) Tj ET"}});
        // The page alone would be a case for inlining, as with program 7 in the earlier test. A
        // count of 0 therefore shows that the second use of the font held the step back.
        EXPECT_EQ(fix_cff_encoding_supplements(d), 0u) << elsewhere;
    }
}

TEST(PdfaEncodingRepairs, CustomEncodingWidthRule) {
    const Bytes bytes = program_abc(true);
    const auto program = cff_parser::cff::Table::parse(bytes);
    ASSERT_TRUE(program);
    // The program's own encoding as codes and glyph numbers: 65 is A, 600 wide, and 66 is B, 700
    // wide. C is glyph 3 and has no code, so it can be reached by name alone.
    const std::map<std::uint8_t, std::uint16_t> codes{{65, 1}, {66, 2}};
    struct Case {
        std::uint32_t code;
        std::string declared;
        std::map<std::uint32_t, std::string> differences;
        std::string base;
        double scale;
        // Without a value the rule must add nothing to its output; with one, it must add exactly
        // that width.
        std::optional<std::int64_t> corrected;
    };
    // The glyph comes from the Differences name unless that is .notdef, then from the program's
    // code, then from the base encoding's name. The scaled width is rounded before it is compared:
    // 501.4 becomes 501, one unit from 500, and is left, while 502.5 becomes 503 and is written.
    const std::vector<Case> cases{
        {65, "600", {}, "", 1.0, std::nullopt},
        {65, "599", {}, "", 1.0, std::nullopt},  // 1 unit: left
        {65, "598", {}, "", 1.0, 600},           // 2 units: corrected
        {65, "598.9", {}, "", 1.0, 600},         // a Real is truncated first
        {65, "500", {}, "", 501.4 / 600, std::nullopt},
        {65, "500", {}, "", 502.5 / 600, 503},
        {66, "500", {{66, "A"}}, "", 1.0, 600},        // the Differences name first
        {66, "500", {{66, ".notdef"}}, "", 1.0, 700},  // .notdef: through the program's code
        {67, "500", {}, "WinAnsiEncoding", 1.0, 0},    // by the base name: C, whose width is the default 0
        {68, "500", {{68, "B"}}, "", 1.0, 700},
        {69, "500", {}, "WinAnsiEncoding", 1.0, std::nullopt},  // E: no such glyph
        {69, "500", {}, "", 1.0, std::nullopt},                 // no base, no code: nothing
        {300, "500", {{300, "A"}}, "", 1.0, std::nullopt},      // above 255
        {64, "500", {}, "", 1.0, std::nullopt},                 // below FirstChar
        {65, "/A", {}, "", 1.0, std::nullopt},                  // not a number
    };
    for (const Case& c : cases) {
        // The declared width goes through the document parser, so a case can give an integer, a
        // real or a name with the same field.
        auto d = doc_with({{3, "[" + c.declared + "]"}});
        const Array& one = **(*d.get_object({3, 0}))->as_array();
        // Fills the array with zeros up to the code under test, so that its width lands at index
        // code minus 65. For code 64 there is no such index: the array then holds one width, which
        // belongs to code 65.
        Array widths(c.code >= 65 ? c.code - 65 : 0, Object(std::int64_t{0}));
        widths.push_back(one.front());
        std::vector<std::pair<std::size_t, std::int64_t>> out;
        custom_encoding_width_correction(65, widths, c.code, c.differences, *program, c.scale, codes, c.base, out);
        if (c.corrected) {
            ASSERT_EQ(out.size(), 1u) << c.code << " " << c.declared;
            // The first number is the position in /Widths, not the character code: a correction
            // for code 66 has index 1.
            EXPECT_EQ(out.front(), (std::pair<std::size_t, std::int64_t>{c.code - 65, *c.corrected}));
        } else {
            EXPECT_TRUE(out.empty()) << c.code << " " << c.declared << " " << c.scale;
        }
    }
}

TEST(PdfaEncodingRepairs, CustomCffEncodingWidthsStep) {
    auto d = doc_with({{3,
                        "<< /Type /Font /Subtype /Type1 /BaseFont /X /FirstChar 65 /Widths 5 0 R "
                        "/Encoding << /Differences [67 /B 300 /A] >> /FontDescriptor 4 0 R >>"},
                       {4, "<< /Type /FontDescriptor /FontFile3 6 0 R >>"},
                       {5, "[601 650 700]"},
                       {6, stream_of(program_abc(true))},
                       {7,
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Y /FirstChar 65 /Widths [1 1] "
                        "/FontDescriptor 8 0 R >>"},
                       {8, "<< /Type /FontDescriptor /FontFile3 9 0 R >>"},
                       {9, stream_of(program_abc(false))},
                       {10,
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Z /FirstChar 65 /Widths [600 700 500] "
                        "/Encoding << /BaseEncoding /WinAnsiEncoding >> /FontDescriptor 4 0 R >>"}});
    // Fonts 3 and 10 are counted. They share one program with an encoding of its own and are still
    // judged separately, each by its own Differences or base encoding.
    EXPECT_EQ(fix_custom_cff_encoding_widths(d), 2u);
    // A code neither the program's encoding nor Differences names goes by the base encoding's name (C, 0 wide).
    EXPECT_EQ(show(*dict(d, 10).find("Widths")), "[600 700 0]");
    // The font keeps its reference and the shared array is changed in place, so all fonts that
    // point to object 5 see the new widths. RemainingTrueTypeWidths below expects the opposite, a
    // direct copy.
    EXPECT_EQ(show(*dict(d, 3).find("Widths")), "5 R");
    EXPECT_EQ(show(**d.get_object({5, 0})), "[601 700 700]");  // 65 within a unit; 66 by code; 67 by Differences
    EXPECT_EQ(show(*dict(d, 7).find("Widths")), "[1 1]");      // standard encoding: not this step's
}

TEST(PdfaEncodingRepairs, RemainingTrueTypeWidths) {
    // The font file is read while the document is being built, so this test has to come first;
    // liberation() would return an empty program without complaint.
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    const std::string tt = "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor {} 0 R ";
    auto d =
        doc_with({{3, fmt::format(fmt::runtime(tt), 4) + "/Encoding /StandardEncoding /FirstChar 32 /Widths 8 0 R >>"},
                  {4, "<< /Type /FontDescriptor /Flags 32 /FontFile2 7 0 R >>"},
                  {5, "<< /Type /FontDescriptor /Flags 4 /FontFile2 7 0 R >>"},
                  {7, "stream:|" + liberation()},
                  {8, "[278 999 354.9 /x]"},
                  {9, fmt::format(fmt::runtime(tt), 5) + "/Encoding /WinAnsiEncoding /FirstChar 32 /Widths [1] >>"},
                  {10, fmt::format(fmt::runtime(tt), 4) + "/FirstChar 32 /Widths [1] >>"},
                  {11, fmt::format(fmt::runtime(tt), 4) +
                           "/Encoding << /BaseEncoding /MacExpertEncoding >> /FirstChar 32 /Widths [1] >>"},
                  {12, fmt::format(fmt::runtime(tt), 4) + "/Encoding /WinAnsiEncoding /FirstChar 173 /Widths [1] >>"},
                  {13, fmt::format(fmt::runtime(tt), 4) +
                           "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /uniF8FF] >> /FirstChar 65 "
                           "/Widths [1] >>"}});
    // Fonts 3 and 12 are corrected. The other fonts declare a width of 1, which is far from the
    // advance of a normal letter, so their unchanged [1] shows that they were passed over and not
    // found right.
    EXPECT_EQ(fix_remaining_tt_width_mismatches(d), 2u);
    // 999 becomes 278, the array now held directly; 354.9 is within a unit
    // of the quotedbl's 354.98 and stays, as validators accept it.
    EXPECT_EQ(show(*dict(d, 3).find("Widths")), "[278 278 354.9 /x]");
    // Object 8 keeps the old 999. The new array is the font's own, so another font that refers to
    // object 8 would not change with it. The name /x at code 35 is no number and is carried over
    // as it stands.
    EXPECT_EQ(show(**d.get_object({8, 0})), "[278 999 354.9 /x]");
    EXPECT_EQ(show(*dict(d, 9).find("Widths")), "[1]");     // symbolic
    EXPECT_EQ(show(*dict(d, 10).find("Widths")), "[1]");    // no /Encoding
    EXPECT_EQ(show(*dict(d, 11).find("Widths")), "[1]");    // MacExpert
    EXPECT_EQ(show(*dict(d, 12).find("Widths")), "[333]");  // 0xAD measured as the hyphen
    EXPECT_EQ(show(*dict(d, 13).find("Widths")), "[1]");    // a character the (3,1) subtable lacks
}

}  // namespace encoding_repairs_test
}  // namespace
