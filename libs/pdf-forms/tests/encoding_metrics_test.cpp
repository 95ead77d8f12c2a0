#include <gtest/gtest.h>

#include "folivane_forms/encoding.hpp"
#include "folivane_forms/metrics.hpp"

namespace {

using namespace folivane_forms::encoding;
using namespace folivane_forms::metrics;

TEST(EncodeWinAnsi, Table) {
    EXPECT_EQ(encode_winansi("Gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x82\xAC"),
              "\x47\x72\xFC\xDF\x65\x20\x80");
    EXPECT_EQ(encode_winansi("\xCE\xA9"), std::nullopt);   // U+03A9
    EXPECT_EQ(encode_winansi("a\xC2\x85"), std::nullopt);  // U+0085, a C1 control
    EXPECT_EQ(encode_winansi(""), "");
    EXPECT_EQ(encode_winansi("\xC5\xB8\xE2\x80\x9C\xC2\xA0\x7F"), "\x9F\x93\xA0\x7F");
    EXPECT_EQ(encode_winansi("\xFF"), std::nullopt);  // not UTF-8
}

// The symbol fonts' own codes: a character that is a glyph of the font by
// that glyph's code; one below 256 that is none, as the code it is when the
// code has a glyph; controls as themselves; nothing else.
TEST(SymbolCode, Table) {
    struct Case {
        SymbolFace face;
        char32_t c;
        std::optional<std::uint8_t> code;
    };
    const Case cases[] = {
        {SymbolFace::ZapfDingbats, U'\u2714', 0x34},  // heavy check mark: a20
        {SymbolFace::ZapfDingbats, U'4', 0x34},       // the code itself
        {SymbolFace::ZapfDingbats, U' ', 0x20},
        {SymbolFace::ZapfDingbats, U'\u2192', 0xD5},          // an arrow from another block
        {SymbolFace::ZapfDingbats, U'\u2460', 0xAC},          // circled one
        {SymbolFace::ZapfDingbats, U'\u00FF', std::nullopt},  // code 0xFF has no glyph
        {SymbolFace::ZapfDingbats, U'\u20AC', std::nullopt},
        {SymbolFace::Symbol, U'\u03B1', 0x61},  // alpha
        {SymbolFace::Symbol, U'a', 0x61},
        {SymbolFace::Symbol, U'1', 0x31},       // a glyph of its own at its own code
        {SymbolFace::Symbol, U'\u00D7', 0xB4},  // multiply
        {SymbolFace::Symbol, U'\u2200', 0x22},  // universal
        {SymbolFace::Symbol, U'\u20AC', 0xA0},  // Euro
        {SymbolFace::Symbol, U'\t', 0x09},
        {SymbolFace::Symbol, U'\u00FF', std::nullopt},
        {SymbolFace::Symbol, U'\u0416', std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(symbol_code(c.face, c.c), c.code)
            << static_cast<int>(c.face) << " U+" << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(encode_symbolic(SymbolFace::ZapfDingbats, "\xE2\x9C\x94n8"), "4n8");
    EXPECT_EQ(encode_symbolic(SymbolFace::Symbol, "\xCE\xB1\xCE\xB2gd"), "abgd");
    EXPECT_EQ(encode_symbolic(SymbolFace::ZapfDingbats, "4\xE2\x82\xAC"), std::nullopt);
    EXPECT_EQ(encode_symbolic(SymbolFace::Symbol, "\xFF"), std::nullopt);  // not UTF-8
    EXPECT_EQ(encode_symbolic(SymbolFace::Symbol, ""), "");
}

// A line of a symbol font's field cut into runs: "S" for the symbol font,
// "o" for the other face, each followed by its text.
TEST(SymbolRuns, Table) {
    struct Case {
        SymbolFace face;
        std::string_view line;
        std::vector<std::pair<char, std::string_view>> runs;
    };
    const Case cases[] = {
        {SymbolFace::ZapfDingbats, "", {}},
        {SymbolFace::ZapfDingbats, "4n8", {{'S', "4n8"}}},
        {SymbolFace::ZapfDingbats, "4\xE2\x82\xAC", {{'S', "4"}, {'o', "\xE2\x82\xAC"}}},  // 4€
        {SymbolFace::ZapfDingbats, "\xE2\x9C\x94\xE2\x82\xAC", {{'S', "\xE2\x9C\x94"}, {'o', "\xE2\x82\xAC"}}},
        {SymbolFace::ZapfDingbats,
         "\xE2\x82\xAC"
         "4\xE2\x82\xAC",
         {{'o', "\xE2\x82\xAC"}, {'S', "4"}, {'o', "\xE2\x82\xAC"}}},
        // A space stays in the run before it; leading ones join the first run.
        {SymbolFace::ZapfDingbats, "4 \xE2\x82\xAC", {{'S', "4 "}, {'o', "\xE2\x82\xAC"}}},
        {SymbolFace::ZapfDingbats, "\xE2\x82\xAC 4", {{'o', "\xE2\x82\xAC "}, {'S', "4"}}},
        {SymbolFace::ZapfDingbats, "  \xE2\x82\xAC \xE2\x82\xAC", {{'o', "  \xE2\x82\xAC \xE2\x82\xAC"}}},
        {SymbolFace::ZapfDingbats, "4\t\xE2\x82\xAC", {{'S', "4\t"}, {'o', "\xE2\x82\xAC"}}},
        {SymbolFace::ZapfDingbats, "   ", {{'S', "   "}}},
        // Code 0xFF selects no glyph: ÿ is the other face's.
        {SymbolFace::ZapfDingbats, "n\xC3\xBF", {{'S', "n"}, {'o', "\xC3\xBF"}}},
        // € is Symbol's own (0xA0); † and Ж are not.
        {SymbolFace::Symbol, "a\xE2\x82\xAC", {{'S', "a\xE2\x82\xAC"}}},
        {SymbolFace::Symbol, "ab\xE2\x80\xA0", {{'S', "ab"}, {'o', "\xE2\x80\xA0"}}},
        {SymbolFace::Symbol, "\xCE\xB1\xD0\x96\xCE\xB2", {{'S', "\xCE\xB1"}, {'o', "\xD0\x96"}, {'S', "\xCE\xB2"}}},
        // Beyond the Basic Multilingual Plane: no code in either font.
        {SymbolFace::ZapfDingbats, "4\xF0\x9F\x98\x80", {{'S', "4"}, {'o', "\xF0\x9F\x98\x80"}}},
    };
    for (const Case& c : cases) {
        const auto runs = symbol_runs(c.face, c.line);
        ASSERT_TRUE(runs) << c.line;
        std::vector<std::pair<char, std::string_view>> got;
        for (const auto& run : *runs) got.emplace_back(run.symbolic ? 'S' : 'o', run.text);
        EXPECT_EQ(got, c.runs) << c.line;
        // The runs are the line itself, in order.
        std::string joined;
        for (const auto& run : *runs) joined += run.text;
        EXPECT_EQ(joined, c.line);
    }
    EXPECT_EQ(symbol_runs(SymbolFace::ZapfDingbats, "4\xFF"), std::nullopt);  // not UTF-8
}

// The published widths of the built-in encodings' glyphs.
TEST(SymbolFace, Widths) {
    EXPECT_EQ(base_font_name(SymbolFace::ZapfDingbats), "ZapfDingbats");
    EXPECT_EQ(base_font_name(SymbolFace::Symbol), "Symbol");
    EXPECT_EQ(width(SymbolFace::ZapfDingbats, 0x34), 846);  // a20
    EXPECT_EQ(width(SymbolFace::ZapfDingbats, ' '), 278);
    EXPECT_EQ(width(SymbolFace::ZapfDingbats, 0xFF), 0);
    EXPECT_EQ(width(SymbolFace::Symbol, 'a'), 631);  // alpha
    EXPECT_EQ(width(SymbolFace::Symbol, ' '), 250);
    EXPECT_EQ(width(SymbolFace::Symbol, 0x7F), 0);
    EXPECT_EQ(text_width(SymbolFace::Symbol, "abgd"), 631u + 549u + 411u + 494u);
}

TEST(EscapeStringBytes, Table) { EXPECT_EQ(escape_string_bytes("a(b)\\c\n\r\x01"), "a\\(b\\)\\\\c\\n\\r\x01"); }

TEST(StandardFace, FromFontName) {
    struct Case {
        std::string_view name;
        StandardFace face;
    };
    const Case cases[] = {
        {"/Helv", StandardFace::Helvetica},
        {"//Helv", StandardFace::Helvetica},
        {"Helv", StandardFace::Helvetica},
        {"helv", StandardFace::Helvetica},
        {"TiBI", StandardFace::TimesBoldItalic},
        {"Times-BoldItalic", StandardFace::TimesBoldItalic},
        {"TimesNewRoman,BoldItalic", StandardFace::TimesBoldItalic},
        {"Times", StandardFace::TimesRoman},
        {"Time", StandardFace::Helvetica},
        {"Arial,Bold", StandardFace::HelveticaBold},
        {"ArialMT-Oblique", StandardFace::HelveticaOblique},
        {"CourierNewPS-BoldMT", StandardFace::CourierBold},
        {"CoBO", StandardFace::CourierBoldOblique},
        {"Courier-Oblique", StandardFace::CourierOblique},
        {"LiberationMono-Bold", StandardFace::CourierBold},
        {"DejaVuSansMono", StandardFace::Courier},
        {"", StandardFace::Helvetica},
        {"HeBO", StandardFace::HelveticaBoldOblique},
        {"TiIt", StandardFace::TimesItalic},
    };
    for (const auto& c : cases) EXPECT_EQ(from_font_name(c.name), c.face) << c.name;
    EXPECT_EQ(base_font_name(StandardFace::HelveticaBoldOblique), "Helvetica-BoldOblique");
    EXPECT_EQ(base_font_name(from_font_name("Cour")), "Courier");
}

TEST(StandardFace, TellingRows) {
    const StandardFace faces[] = {StandardFace::Helvetica, StandardFace::HelveticaBold, StandardFace::TimesRoman,
                                  StandardFace::TimesBold, StandardFace::TimesItalic,   StandardFace::TimesBoldItalic};
    struct Row {
        std::uint8_t code;
        std::array<std::uint16_t, 6> widths;
    };
    const Row rows[] = {
        {32, {278, 278, 250, 250, 250, 250}},  {39, {191, 238, 180, 278, 214, 278}},
        {48, {556, 556, 500, 500, 500, 500}},  {65, {667, 722, 722, 722, 611, 667}},
        {87, {944, 944, 944, 1000, 833, 889}}, {97, {556, 556, 444, 500, 500, 500}},
        {105, {222, 278, 278, 278, 278, 278}}, {109, {833, 889, 778, 833, 722, 778}},
        {127, {350, 350, 350, 350, 350, 350}}, {128, {556, 556, 500, 500, 500, 500}},
        {149, {350, 350, 350, 350, 350, 350}}, {166, {260, 280, 200, 220, 275, 220}},
        {173, {333, 333, 333, 333, 333, 333}}, {215, {584, 584, 564, 570, 675, 570}},
        {255, {500, 556, 500, 500, 444, 444}},
    };
    for (const auto& r : rows)
        for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(width(faces[f], r.code), r.widths[f]) << int(r.code) << " " << f;
    for (const std::uint8_t undefined : {129, 141, 143, 144, 157})
        EXPECT_EQ(width(StandardFace::TimesBold, undefined), 350);
    EXPECT_EQ(width(StandardFace::Helvetica, 160), 278);
    // The oblique faces measure as their upright ones.
    EXPECT_EQ(width(StandardFace::HelveticaBoldOblique, 'W'), width(StandardFace::HelveticaBold, 'W'));
    EXPECT_EQ(text_width(StandardFace::Helvetica, "Hi"), 944u);
    EXPECT_EQ(text_width(StandardFace::Courier, "Hi"), 1200u);
    EXPECT_EQ(width(StandardFace::Helvetica, 9), 0);
    EXPECT_EQ(width(StandardFace::Courier, 9), 600);
}

}  // namespace
