// The default font resolver, the system CJK font search, the standard fonts
// and the predefined encodings.
#include "pdf_interpret/font.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <bit>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "folivane_support/log.hpp"
#include "pdf_interpret/cache.hpp"
#include "pdf_interpret/font/encoding.hpp"
#include "pdf_interpret/font/standard_font.hpp"
#include "pdf_interpret/interpret/font_resolver.hpp"

namespace font_test {

namespace {

using folivane_support::log::ScopedCapture;
using pdf_font::cmap::CidFamily;
using pdf_interpret::font::Encoding;
using pdf_interpret::font::FallbackFontQuery;
using pdf_interpret::font::FontQuery;
using pdf_interpret::font::standard_font::StandardFont;
using pdf_interpret::interpret::builtin_standard_program;
using pdf_interpret::interpret::SystemCjkFontSource;

// The log capture is searched for this text, so it has to follow the resolver's wording. If the
// two drift apart, the test that expects one warning fails, while the check that expects none
// passes without checking anything.
const std::string NO_CJK_WARNING = "no system CJK font found; non-embedded CJK fonts will render with a Latin fallback";

// The four bools stand in the order fixed pitch, serif, italic, bold: query(false, true, false,
// true) is serif and bold, for which the tests expect Times-Bold. The collection is set only when
// one is passed; otherwise the field keeps the query's own default.
FallbackFontQuery query(bool fixed, bool serif, bool italic, bool bold,
                        std::optional<CidFamily::Kind> collection = std::nullopt) {
    FallbackFontQuery q;
    q.is_fixed_pitch = fixed;
    q.is_serif = serif;
    q.is_italic = italic;
    q.is_bold = bold;
    if (collection) q.character_collection = CidFamily{*collection, "", ""};
    return q;
}

// Walks the standard fonts by casting 0 to STANDARD_FONT_COUNT - 1, which relies on the
// enumerators being numbered from 0 without gaps. The second half loads three of them through
// StandardKind with the same resolver, so the answers are also checked in use.
TEST(DefaultFontResolver, StandardFontsGetTheirBuiltInPrograms) {
    const auto resolver = pdf_interpret::interpret::default_font_resolver();
    const pdf_interpret::cache::Cache cache;
    for (std::size_t i = 0; i < pdf_interpret::font::standard_font::STANDARD_FONT_COUNT; ++i) {
        const auto font = static_cast<StandardFont>(i);
        const auto answer = resolver(FontQuery{font});
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(answer->face_index, 0u);
        EXPECT_EQ(answer->data, builtin_standard_program(font));
        // Equal data would hold for bytes that are no font at all, so the program must also parse
        // as CFF.
        ASSERT_TRUE(pdf_interpret::font::standard_font::CffProgram::parse(answer->data))
            << pdf_interpret::font::standard_font::postscript_name(font);
    }
    // Each program is its own font: Courier is monospaced, Helvetica is not.
    auto advance = [&](StandardFont f, std::uint8_t code) {
        auto kind = pdf_interpret::font::standard_font::StandardKind::create(f, resolver, cache);
        return kind->code_advance(code).w0;
    };
    // Advances are in thousandths of the em. A narrow and a wide letter that both give 600 show a
    // fixed pitch; 222 for Helvetica's 'i' shows that the fonts do not share one program.
    EXPECT_FLOAT_EQ(advance(StandardFont::Courier, 'i'), 600);
    EXPECT_FLOAT_EQ(advance(StandardFont::Courier, 'W'), 600);
    EXPECT_FLOAT_EQ(advance(StandardFont::Helvetica, 'i'), 222);
    EXPECT_FLOAT_EQ(advance(StandardFont::TimesBold, ' '), 250);
}

// The rows fix the order of the choice: fixed pitch gives Courier, else serif gives Times, else
// Helvetica; bold and italic then pick one of the four styles of that family.
TEST(DefaultFontResolver, SubstitutesAreChosenByPitchSerifWeightAndSlant) {
    const auto resolver = pdf_interpret::interpret::default_font_resolver();
    struct Case {
        FallbackFontQuery query;
        StandardFont expected;
    } cases[] = {
        {query(false, false, false, false), StandardFont::Helvetica},
        {query(false, false, false, true), StandardFont::HelveticaBold},
        {query(false, false, true, false), StandardFont::HelveticaOblique},
        {query(false, false, true, true), StandardFont::HelveticaBoldOblique},
        // Fixed pitch wins over serif.
        {query(true, true, false, false), StandardFont::Courier},
        {query(true, false, true, true), StandardFont::CourierBoldOblique},
        {query(false, true, false, false), StandardFont::TimesRoman},
        {query(false, true, true, true), StandardFont::TimesBoldItalic},
        {query(false, true, true, false), StandardFont::TimesItalic},
        // Collections other than the four CJK ones never look for a CJK font.
        {query(false, true, false, true, CidFamily::Kind::AdobeIdentity), StandardFont::TimesBold},
        {query(true, false, false, false, CidFamily::Kind::Custom), StandardFont::Courier},
    };
    for (const auto& c : cases) {
        const auto answer = resolver(FontQuery{c.query});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->data, builtin_standard_program(c.expected))
            << pdf_interpret::font::standard_font::postscript_name(c.expected);
        EXPECT_EQ(answer->face_index, 0u);
    }
}

// The last constructor argument, false, keeps fontconfig out of the search, so the outcome depends
// on the two paths alone and not on the fonts installed on the machine.
TEST(SystemCjkFont, WithoutACjkFontQueriesGetALatinProgramAndOneWarning) {
    // The capture has to exist before the first query, since the search and its warning happen
    // during that query.
    ScopedCapture cap;
    // The test keeps its own reference to the source that it hands to the resolver, so that it can
    // ask the source directly at the end.
    auto source = std::make_shared<SystemCjkFontSource>(
        std::vector<std::string>{"/nonexistent/NotoSansCJK-Regular.ttc", "/nonexistent/uming.ttc"}, false);
    const auto resolver = pdf_interpret::interpret::font_resolver_with(source);
    // Nothing is searched before a CJK query comes.
    EXPECT_TRUE(cap->records().empty());
    for (auto kind : {CidFamily::Kind::AdobeJapan1, CidFamily::Kind::AdobeGB1, CidFamily::Kind::AdobeKorea1}) {
        // Serif and bold are set, so the fallback follows the Latin rules and gives Times-Bold,
        // not merely a fixed default.
        const auto answer = resolver(FontQuery{query(false, true, false, true, kind)});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->data, builtin_standard_program(StandardFont::TimesBold));
    }
    // Three queries failed but one warning was logged: a search that found nothing is remembered
    // just as a successful one would be.
    EXPECT_EQ(cap->count(NO_CJK_WARNING), 1u);
    EXPECT_FALSE(source->get());
}

// fontconfig is asked for the text's language first: a Korean query gets a
// face that supports Korean (the machine's own fonts; skipped without one).
TEST(SystemCjkFont, FontconfigIsAskedForTheLanguageFirst) {
    // With no paths and fontconfig switched off there is nowhere left to look, so every language
    // must come back empty; the second source differs only in that switch.
    const SystemCjkFontSource without({}, false);
    EXPECT_FALSE(without.for_language("ja"));
    const SystemCjkFontSource source({}, true);
    const auto korean = source.for_language("ko");
    // Whether a Korean face exists depends on the machine, so its absence skips the test and does
    // not fail it.
    if (!korean) GTEST_SKIP() << "no face for Korean on this machine";
    if (std::system("command -v fc-query >/dev/null") != 0) GTEST_SKIP() << "no fc-query";
    // fc-query prints the languages of the chosen face separated by '|', tr puts each on its own
    // line, and grep -x compares whole lines, so that "kok" (Konkani) is not taken for "ko". The
    // face index matters because one collection file can hold faces for different languages.
    const std::string check = "fc-query -i " + std::to_string(korean->face_index) + " -f '%{lang}' '" + korean->path +
                              "' | tr '|' '\\n' | grep -qx ko";
    // A pipeline ends with the status of its last command, so 0 means that grep found the
    // language.
    EXPECT_EQ(std::system(check.c_str()), 0) << korean->path << " face " << korean->face_index;
    EXPECT_EQ(source.for_language("ko")->path, korean->path);  // asked once, remembered
}

// The source gets a path that does not exist, then two readable files. The test shows that the
// first is passed over, that the search stops at the second, and that its bytes serve different
// collections after a single load.
TEST(SystemCjkFont, TheFirstReadableFileServesEveryCjkCollection) {
    ScopedCapture cap;
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("folivane-cjk-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto first = dir / "first.ttc";
    const auto second = dir / "second.ttc";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // source looks for it. The content is no font, which shows that the bytes are handed on
    // without being parsed.
    std::ofstream(first, std::ios::binary) << "first font";
    std::ofstream(second, std::ios::binary) << "second font";
    auto source = std::make_shared<SystemCjkFontSource>(
        std::vector<std::string>{(dir / "missing.ttc").string(), first.string(), second.string()}, false);
    const auto resolver = pdf_interpret::interpret::font_resolver_with(source);
    for (auto kind : {CidFamily::Kind::AdobeCNS1, CidFamily::Kind::AdobeKorea1}) {
        const auto answer = resolver(FontQuery{query(false, false, false, false, kind)});
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->data);
        EXPECT_EQ(std::string(answer->data->begin(), answer->data->end()), "first font");
        EXPECT_EQ(answer->face_index, 0u);
    }
    // Adobe-Identity is no CJK collection.
    const auto identity = resolver(FontQuery{query(false, false, false, false, CidFamily::Kind::AdobeIdentity)});
    // With no style flag set, the Latin choice is Helvetica; getting the bytes of first.ttc would
    // mean that the collection was taken for a CJK one.
    EXPECT_EQ(identity->data, builtin_standard_program(StandardFont::Helvetica));
    // Two CJK queries were answered but the file was loaded once.
    EXPECT_EQ(cap->count("CJK fallback font loaded from " + first.string()), 1u);
    EXPECT_FALSE(cap->contains(NO_CJK_WARNING));
    std::filesystem::remove_all(dir);
}

// What the search finds depends on the machine, so the test compares two answers with each other
// and asks for no particular font.
TEST(SystemCjkFont, TheProcessWideSearchAnswersTheSameEveryTime) {
    const auto once = pdf_interpret::interpret::system_cjk_font();
    const auto again = pdf_interpret::interpret::system_cjk_font();
    EXPECT_EQ(once.has_value(), again.has_value());
    // The two answers may both be empty, and an empty optional must not be dereferenced.
    if (once) {
        EXPECT_EQ(*once, *again);
    }
}

TEST(StandardFonts, NamesAndStyles) {
    EXPECT_EQ(pdf_interpret::font::standard_font::postscript_name(StandardFont::TimesBoldItalic), "Times-BoldItalic");
    EXPECT_EQ(pdf_interpret::font::standard_font::from_postscript_name("ZapfDingbats"), StandardFont::ZapfDingbats);
    // "Arial" is a common alias but not the PostScript name of a standard font, so this lookup
    // must not resolve it.
    EXPECT_EQ(pdf_interpret::font::standard_font::from_postscript_name("Arial"), std::nullopt);
    // The first argument picks the family (1 is Courier, 2 is Times), followed by italic and then
    // bold.
    EXPECT_EQ(pdf_interpret::font::standard_font::latin_font(1, true, false), StandardFont::CourierOblique);
    EXPECT_EQ(pdf_interpret::font::standard_font::latin_font(2, false, true), StandardFont::TimesBold);
}

// Uses three fonts to separate the cases: Symbol ignores a requested encoding, ZapfDingbats has
// names of its own, and Helvetica takes the encoding either fully or for the high half only.
TEST(StandardFonts, SymbolFontsKeepTheirOwnEncoding) {
    const auto resolver = pdf_interpret::interpret::default_font_resolver();
    const pdf_interpret::cache::Cache cache;
    auto symbol = pdf_interpret::font::standard_font::StandardKind::create(StandardFont::Symbol, resolver, cache);
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->code_to_ps_name('a'), "alpha");
    // WinAnsi would name this code "a"; a symbol font has to keep "alpha", or Greek text would
    // turn into Latin letters.
    EXPECT_EQ(symbol->with_encoding(Encoding::WinAnsi, false)->code_to_ps_name('a'), "alpha");
    EXPECT_EQ(symbol->code_to_ps_name(0xF0), std::nullopt);
    // Every name of the encoding is a glyph of the built-in program.
    for (int code = 32; code < 256; ++code) {
        // Codes without a name are passed over. For the others glyph 0 would mean that the
        // encoding names a glyph the program lacks.
        if (auto name = symbol->code_to_ps_name(static_cast<std::uint8_t>(code))) {
            EXPECT_NE(symbol->map_code(static_cast<std::uint32_t>(code)), 0u) << *name;
        }
    }
    auto dingbats =
        pdf_interpret::font::standard_font::StandardKind::create(StandardFont::ZapfDingbats, resolver, cache);
    EXPECT_EQ(dingbats->code_to_ps_name(0x21), "a1");
    auto helvetica = pdf_interpret::font::standard_font::StandardKind::create(StandardFont::Helvetica, resolver, cache);
    // Code 0x27 tells the two encodings apart: StandardEncoding has the curly quote there and
    // WinAnsi the straight one.
    EXPECT_EQ(helvetica->code_to_ps_name(0x27), "quoteright");
    EXPECT_EQ(helvetica->with_encoding(Encoding::WinAnsi, false)->code_to_ps_name(0x27), "quotesingle");
    // Only the high half changes for a substitute.
    const auto high = helvetica->with_encoding(Encoding::WinAnsi, true);
    // The second argument, true, limits the change to the high half: 0x27 stays as
    // StandardEncoding has it, while 0xE9, which would be "Oslash" there, becomes "eacute".
    EXPECT_EQ(high->code_to_ps_name(0x27), "quoteright");
    EXPECT_EQ(high->code_to_ps_name(0xE9), "eacute");
    EXPECT_NE(high->map_code(0xE9), 0u);
    EXPECT_FALSE(high->outline_glyph(high->map_code(0xE9), 0xE9).elements().empty());
    // Glyph 0 draws nothing.
    EXPECT_TRUE(high->outline_glyph(0, 0).elements().empty());
}

TEST(Encodings, PredefinedTables) {
    using pdf_interpret::font::map_code;
    // An empty name means that the encoding assigns nothing to the code, which differs from code
    // 0, where the name ".notdef" is returned.
    struct Case {
        Encoding encoding;
        std::uint8_t code;
        std::optional<std::string_view> name;
    } cases[] = {
        {Encoding::Standard, 0, ".notdef"},
        {Encoding::WinAnsi, 0, ".notdef"},
        {Encoding::BuiltIn, 0, ".notdef"},
        {Encoding::BuiltIn, 65, std::nullopt},
        {Encoding::Standard, 0x27, "quoteright"},
        {Encoding::Standard, 0xE9, "Oslash"},
        {Encoding::Standard, 0x80, std::nullopt},
        {Encoding::WinAnsi, 0x27, "quotesingle"},
        {Encoding::WinAnsi, 0x80, "Euro"},
        {Encoding::WinAnsi, 0xA0, "nbspace"},
        {Encoding::WinAnsi, 0xAD, "hyphen"},
        {Encoding::WinAnsi, 0xE9, "eacute"},
        {Encoding::WinAnsi, 0xFF, "ydieresis"},
        {Encoding::WinAnsi, 0x81, "bullet"},
        {Encoding::WinAnsi, 0x7F, "bullet"},
        {Encoding::WinAnsi, 30, std::nullopt},
        {Encoding::MacRoman, 0x8E, "eacute"},
        {Encoding::MacRoman, 0xCA, "nbspace"},
        {Encoding::MacRoman, 0xDB, "currency"},
        {Encoding::MacRoman, 0xF0, "apple"},
        {Encoding::MacRoman, 0xAD, "notequal"},
        {Encoding::MacRoman, 0xFF, "caron"},
        {Encoding::MacRoman, 0x60, "grave"},
        // MacExpertEncoding, across its range.
        {Encoding::MacExpert, 0, ".notdef"},
        {Encoding::MacExpert, 0x24, "dollaroldstyle"},
        {Encoding::MacExpert, 32, "space"},
        {Encoding::MacExpert, 48, "zerooldstyle"},
        {Encoding::MacExpert, 86, "ff"},
        {Encoding::MacExpert, 97, "Asmall"},
        {Encoding::MacExpert, 125, "rupiah"},
        {Encoding::MacExpert, 129, "asuperior"},
        {Encoding::MacExpert, 174, "Caronsmall"},
        {Encoding::MacExpert, 208, "figuredash"},
        {Encoding::MacExpert, 251, "Ringsmall"},
        {Encoding::MacExpert, 60, std::nullopt},
        {Encoding::MacExpert, 128, std::nullopt},
        {Encoding::MacExpert, 252, std::nullopt},
        {Encoding::MacExpert, 255, std::nullopt},
    };
    // The code is cast to int for the message, since a std::uint8_t would be printed as a
    // character.
    for (const auto& c : cases) {
        EXPECT_EQ(map_code(c.encoding, c.code), c.name) << static_cast<int>(c.encoding) << " " << int(c.code);
    }
    EXPECT_EQ(pdf_interpret::font::encoding_from_name("WinAnsiEncoding"), Encoding::WinAnsi);
    // The MacExpert table exists and is tested above, but this name lookup does not give it out.
    EXPECT_EQ(pdf_interpret::font::encoding_from_name("MacExpertEncoding"), std::nullopt);

    // The count starts at code 1 because code 0 answers ".notdef" and would add one. It catches an
    // entry lost or added anywhere in the table, which the samples above cannot.
    int expert = 0;
    for (int code = 1; code < 256; ++code)
        expert += map_code(Encoding::MacExpert, static_cast<std::uint8_t>(code)) ? 1 : 0;
    EXPECT_EQ(expert, 165);
}

// Glyph space is a thousandth of text space, so size 12 alone gives a scale of 12 / 1000 = 0.012.
TEST(GlyphTransform, FromTheTextState) {
    pdf_interpret::interpret::state::TextState text;
    text.font_size = 12;
    EXPECT_EQ(pdf_interpret::font::glyph_transform(text, {}),
              (pdf_interpret::geometry::Affine{0.012, 0, 0, 0.012, 0, 0}));
    // Horizontal scaling is a percentage. Across: 0.012 × 0.5 × 2 from the text matrix = 0.012.
    // Upwards: 0.012 × 2 = 0.024, as the scaling leaves y alone.
    text.horizontal_scaling = 50;
    text.rise = 2;
    text.text_matrix = {2, 0, 0, 2, 10, 20};
    // The displacement is in glyph units: x = 10 - 100 × 0.012 = 8.8. For y, the rise of 2 is
    // doubled by the text matrix to 4, and 500 × 0.024 adds 12, so 20 + 4 + 12 = 36.
    const auto t = pdf_interpret::font::glyph_transform(text, {-100, 500});
    EXPECT_DOUBLE_EQ(t.a, 0.012);
    EXPECT_DOUBLE_EQ(t.d, 0.024);
    EXPECT_DOUBLE_EQ(t.e, 10 - 1.2);
    EXPECT_DOUBLE_EQ(t.f, 20 + 4 + 12);
}

// A font whose codes give every kind of answer the glyph loop's memo must
// keep or pass by: horizontal, vertical and two-part advances, a negative
// zero, and a glyph id too large to keep.
class EveryAdvanceFont final : public pdf_interpret::font::FontKind {
public:
    // Counts the calls of map_code, which is const, hence mutable. It shows whether an answer came
    // from the memo or from the font.
    mutable int mapped = 0;

    pdf_interpret::font::FontType font_type() const override { return pdf_interpret::font::FontType::Type0; }
    std::uint32_t map_code(std::uint32_t code) const override {
        ++mapped;
        // Code 7 gives the glyph id that is too large to keep; other codes give distinct small
        // ids, such as 4 for code 1, so a mixed-up slot would show.
        return code == 7 ? 0x4000'0000u : code * 3 + 1;
    }
    pdf_interpret::font::Advance code_advance(std::uint32_t code) const override {
        // The remainder picks the kind of advance: 0, 255 and 0xFFFF are horizontal, 1 and 256
        // vertical, 2 and 7 negative zero, 3 has both parts.
        switch (code % 5) {
            case 0:
                return {500, 0};
            case 1:
                return {0, -1000};
            case 2:
                return {-0.0f, 0};
            case 3:
                return {250, -880};
            default:
                return {0, 0};
        }
    }
};

TEST(GlyphAndAdvance, GivesWhatTheFontGivesAndAsksOnceWhereItKeeps) {
    const EveryAdvanceFont font;
    const std::uint32_t codes[] = {0, 1, 2, 3, 4, 7, 255, 256, 0xFFFF, 0x10000, 0x12345};
    // The first pass meets an empty memo and the second a filled one; both must equal the font's
    // direct answers.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t code : codes) {
            SCOPED_TRACE(code);
            const auto facts = font.glyph_and_advance(code);
            const auto advance = font.code_advance(code);
            EXPECT_EQ(facts.glyph_id, font.map_code(code));
            // Bit for bit: a negative zero stays one.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(facts.advance.w0), std::bit_cast<std::uint32_t>(advance.w0));
            EXPECT_EQ(std::bit_cast<std::uint32_t>(facts.advance.w1), std::bit_cast<std::uint32_t>(advance.w1));
        }
    }
    // Kept codes are asked once; the two-part advance, the large id and the
    // codes beyond the memo are asked at every call.
    font.mapped = 0;
    for (std::uint32_t code : codes) font.glyph_and_advance(code);
    // The four are code 3 (two-part advance), code 7 (large id), and 0x10000 and 0x12345, which
    // lie past 16 bits. The other seven, up to 0xFFFF, come from the memo without a call.
    EXPECT_EQ(font.mapped, 4);
}

}  // namespace

}  // namespace font_test
