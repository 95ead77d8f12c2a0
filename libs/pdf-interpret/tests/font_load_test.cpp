// Simple fonts loaded from dictionaries: standard fonts with Widths and
// Differences, embedded CFF, Type 1 and TrueType programs (symbolic cmaps
// (3,0) and (1,0), nonsymbolic lookups by glyph name), the fallbacks with
// their warnings, text-only fonts, and the call log of text drawn with them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../cff-parser/tests/cff_builder.hpp"
#include "../../pdf-font/tests/type1_builder.hpp"
#include "../../pdf-standard-fonts/tests/symbol_text_cases.hpp"
#include "folivane_support/log.hpp"
#include "font_test_ttf.hpp"
#include "pdf_font/font/cff.hpp"
#include "pdf_font/font/type1.hpp"
#include "pdf_interpret/font/generated.hpp"
#include "pdf_interpret/font/load.hpp"
#include "pdf_interpret/font/marks.hpp"
#include "pdf_interpret/font/standard_font.hpp"
#include "pdf_interpret/font/true_type.hpp"
#include "pdf_interpret/font/type1.hpp"
#include "pdf_interpret/interpret/font_resolver.hpp"
#include "test_util.hpp"

namespace font_load_test {

namespace {

using namespace interp_test;
using folivane_support::log::ScopedCapture;
using font_test::CmapTable;
using font_test::TtfSpec;
using pdf_interpret::font::Font;
using pdf_interpret::font::FontType;
using pdf_interpret::font::standard_font::StandardFont;

struct Loaded {
    std::optional<pdf_syntax::pdf::Pdf> pdf;
    std::optional<Font> font;
    std::vector<InterpreterWarning> warnings;

    const pdf_interpret::font::FontKind& kind() const { return *font->kind(); }
    std::uint32_t gid(std::uint32_t code) const { return font->map_code(code); }
    float width(std::uint32_t code) const { return font->code_advance(code).w0; }
    std::optional<std::string> text(std::uint32_t code) const { return kind().char_code_to_unicode(code); }
};

// Loads the font `font` of the builder's document as resource F1.
Loaded load(PdfBuilder& b, std::uint32_t font) {
    const std::string file = finish(b, {"", "/Font << /F1 " + PdfBuilder::ref(font) + " >>", "", ""});
    Loaded out;
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(file));
    if (!pdf) {
        ADD_FAILURE() << "the fixture does not open";
        return out;
    }
    out.pdf = std::move(*pdf);
    const auto dict = out.pdf->pages()[0].resources().fonts.get<pdf_syntax::object::Dict>("F1").value();
    InterpreterSettings settings;
    auto warnings = std::make_shared<std::vector<InterpreterWarning>>();
    settings.warning_sink =
        pdf_interpret::interpret::WarningSink([warnings](const InterpreterWarning& w) { warnings->push_back(w); });
    out.font = pdf_interpret::font::load_font(dict, settings, pdf_interpret::cache::Cache());
    out.warnings = *warnings;
    return out;
}

Loaded load(const std::string& body) {
    PdfBuilder b;
    const auto font = b.add(body);
    return load(b, font);
}

std::string bytes_of(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }

std::string program_of(StandardFont font) {
    return bytes_of(*pdf_interpret::interpret::builtin_standard_program(font));
}

std::uint32_t builtin_gid(StandardFont font, std::string_view name) {
    auto program =
        pdf_interpret::font::standard_font::CffProgram::parse(pdf_interpret::interpret::builtin_standard_program(font));
    return program->table().glyph_index_by_name(name).value_or(0);
}

const std::string T1_FILE = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";

TEST(Type1Fonts, StandardFontWidthsFromWidthsThenThePublishedMetrics) {
    auto f = load("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 65 /LastChar 66 /Widths [1000] >>");
    ASSERT_TRUE(f.font);
    EXPECT_EQ(f.font->font_type(), FontType::Type1);
    EXPECT_FLOAT_EQ(f.width('A'), 1000);
    // A missing entry without MissingWidth: the published width of B.
    EXPECT_FLOAT_EQ(f.width('B'), 667);
    EXPECT_FLOAT_EQ(f.width(' '), 278);
    EXPECT_EQ(f.gid('A'), builtin_gid(StandardFont::Helvetica, "A"));
    EXPECT_EQ(f.text('A'), "A");
    EXPECT_EQ(f.kind().postscript_name(), "Helvetica");
    EXPECT_EQ(f.kind().font_metrics(), pdf_interpret::font::standard_font::canonical_metrics(StandardFont::Helvetica));
    EXPECT_TRUE(f.warnings.empty());
}

TEST(Type1Fonts, DifferencesPickGlyphsAndText) {
    auto f = load(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /BaseEncoding /WinAnsiEncoding "
        "/Differences [65 /B /f_i 200 /uni00E9] >> >>");
    ASSERT_TRUE(f.font);
    EXPECT_EQ(f.gid('A'), builtin_gid(StandardFont::TimesRoman, "B"));
    EXPECT_EQ(f.text('A'), "B");
    EXPECT_EQ(f.text('B'), "fi");
    EXPECT_EQ(f.text(200), "\u00E9");
    EXPECT_EQ(f.text(0xE8), "\u00E8");
    EXPECT_FLOAT_EQ(f.width('A'), 667);
}

TEST(Type1Fonts, EmbeddedCffWidthsFromTheProgram) {
    PdfBuilder b;
    const auto file = b.add_stream("/Subtype /Type1C", program_of(StandardFont::Courier));
    const auto desc = b.add("<< /Type /FontDescriptor /FontName /Embedded /FontFile3 " + PdfBuilder::ref(file) +
                            " /Ascent 700 /Descent -300 >>");
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Embedded /FontDescriptor " +
                            PdfBuilder::ref(desc) + " /FirstChar 66 /LastChar 66 /Widths [123] >>");
    auto f = load(b, font);
    ASSERT_TRUE(f.font);
    const auto* t1 = dynamic_cast<const pdf_interpret::font::type1::Type1Font*>(&f.kind());
    ASSERT_NE(t1, nullptr);
    EXPECT_TRUE(std::holds_alternative<pdf_interpret::font::type1::CffKind>(t1->kind()));
    // Code 65 is outside the table's present entries: the program's advance.
    EXPECT_FLOAT_EQ(f.width('A'), 600);
    EXPECT_FLOAT_EQ(f.width('B'), 123);
    EXPECT_EQ(f.gid('A'), builtin_gid(StandardFont::Courier, "A"));
    EXPECT_FALSE(f.kind().outline_glyph(f.gid('A'), 'A').empty());
    EXPECT_EQ(f.text('A'), "A");
    EXPECT_EQ(f.kind().declared_name(), "Embedded");
    // Ascent and descent from the descriptor; no standard font to complete them.
    const auto m = f.kind().font_metrics();
    ASSERT_TRUE(m);
    EXPECT_DOUBLE_EQ(m->ascent, 700);
    EXPECT_EQ(m->cap_height, std::nullopt);

    // With MissingWidth declared, a missing entry takes it instead of the program's advance.
    PdfBuilder b2;
    const auto file2 = b2.add_stream("", program_of(StandardFont::Courier));
    const auto desc2 = b2.add("<< /Type /FontDescriptor /MissingWidth 42 /FontFile3 " + PdfBuilder::ref(file2) + " >>");
    const auto font2 = b2.add("<< /Type /Font /Subtype /Type1 /BaseFont /Other /FontDescriptor " +
                              PdfBuilder::ref(desc2) + " /FirstChar 66 /LastChar 66 /Widths [123] >>");
    auto g = load(b2, font2);
    ASSERT_TRUE(g.font);
    EXPECT_FLOAT_EQ(g.width('A'), 42);
    EXPECT_FLOAT_EQ(g.width('B'), 123);
}

TEST(Type1Fonts, EmbeddedType1ProgramGlyphsByName) {
    if (!std::filesystem::exists(T1_FILE)) GTEST_SKIP() << "no URW Type 1 program at " << T1_FILE;
    std::ifstream in(T1_FILE, std::ios::binary);
    const std::string program((std::istreambuf_iterator<char>(in)), {});
    PdfBuilder b;
    const auto file = b.add_stream("", program);
    const auto desc = b.add("<< /Type /FontDescriptor /FontFile " + PdfBuilder::ref(file) + " >>");
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FontDescriptor " +
                            PdfBuilder::ref(desc) + " /FirstChar 90 /LastChar 91 /Widths [777] >>");
    auto f = load(b, font);
    ASSERT_TRUE(f.font);
    // Glyph ids are given in the order names are first seen, and stay.
    const auto a = f.gid('A');
    const auto v = f.gid('V');
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(f.gid('A'), a);
    EXPECT_EQ(f.gid(0x80), 0u);
    // Missing entries without MissingWidth: the program's advances.
    EXPECT_FLOAT_EQ(f.width('A'), 667);
    EXPECT_FLOAT_EQ(f.width('Z'), 777);
    EXPECT_FLOAT_EQ(f.width('['), 278);
    EXPECT_FALSE(f.kind().outline_glyph(a, 'A').empty());
    EXPECT_EQ(f.text('V'), "V");
}

TEST(Type1Fonts, UnusableProgramsFallBackWithAWarning) {
    struct Case {
        std::string descriptor_entries;
        std::string font_entries;
        std::string message;
        bool loads;
    } cases[] = {
        // FontFile3 that is no CFF program: FontFile is not tried.
        {"/Flags 262144 /FontWeight 700 /FontFile3 CFF /FontFile T1", "/BaseFont /ABCDEF+Odd",
         "unable to load font Odd, falling back to Helvetica Bold", true},
        // LastChar before FirstChar: the substitute has no widths either, so
        // no font is made and text is drawn with the interpreter's Helvetica.
        {"/Flags 2 /ItalicAngle -10 /FontFile3 T1", "/BaseFont /Serifed-Italic /FirstChar 40 /LastChar 30 /Widths []",
         "unable to load font Serifed-Italic, falling back to Times Italic", false},
        {"/Flags 1", "", "unable to load font (no name), falling back to Courier", true},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        const auto bad = b.add_stream("", "not a font program");
        const auto good = b.add_stream("", program_of(StandardFont::Courier));
        std::string desc = c.descriptor_entries;
        if (auto at = desc.find("CFF"); at != std::string::npos) desc.replace(at, 3, PdfBuilder::ref(bad));
        if (auto at = desc.find("T1"); at != std::string::npos) desc.replace(at, 2, PdfBuilder::ref(good));
        const auto d = b.add("<< /Type /FontDescriptor " + desc + " >>");
        const auto font = b.add("<< /Type /Font /Subtype /Type1 " + c.font_entries + " /FontDescriptor " +
                                PdfBuilder::ref(d) + " >>");
        ScopedCapture cap;
        auto f = load(b, font);
        EXPECT_TRUE(cap->contains(c.message)) << c.message;
        ASSERT_EQ(f.warnings.size(), 1u) << c.message;
        EXPECT_EQ(f.warnings[0], InterpreterWarning::unsupported_font());
        ASSERT_EQ(f.font.has_value(), c.loads) << c.message;
        if (c.loads) {
            EXPECT_NE(f.gid('A'), 0u) << c.message;
        }
    }
}

// A CFF program cut off in its Private DICT, or a Type 1 program cut off at
// eexec (as a damaged stream that inflates only part of the way leaves
// them), is refused and its standard substitute draws the text; the names
// its readable encoding (and charset) give still read, draw and measure its
// codes, where the dictionary leaves them to the program.
TEST(Type1Fonts, ARefusedProgramsNamesStillReadDrawAndMeasureItsCodes) {
    folivane_font_test::CffSpec spec;
    spec.strings = {"Aogonek", "dotlessj"};  // SIDs 391, 392
    spec.charstrings = {folivane_font_test::Charstring().op(14), folivane_font_test::Charstring().op(14),
                        folivane_font_test::Charstring().op(14), folivane_font_test::Charstring().op(14)};
    spec.charset = folivane_font_test::Bytes{0, 0, 109, 0x01, 0x87, 0x01, 0x88};  // fi, Aogonek, dotlessj
    spec.encoding = folivane_font_test::Bytes{0, 3, 12, 65, 11};  // 12 to fi, 65 to Aogonek, 11 to dotlessj
    spec.private_extra = folivane_font_test::dict_int(500);
    folivane_font_test::append(spec.private_extra, folivane_font_test::dict_op(20));
    const auto whole = folivane_font_test::build_cff(spec);
    const std::string cut_cff(whole.begin(), whole.end() - 2);
    ASSERT_FALSE(pdf_font::font::cff::Table::parse(
        std::span(reinterpret_cast<const std::uint8_t*>(cut_cff.data()), cut_cff.size())));

    folivane_font_test::type1::Type1Spec t1;
    t1.clear =
        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/Encoding 256 array 0 1 255 {1 index exch /.notdef put} "
        "for\ndup 11 /dotlessj put\ndup 12 /fi put\ndup 65 /Aogonek put\nreadonly def\n";
    t1.charstrings = {{".notdef", folivane_font_test::type1::Charstring().ns({0, 500}).op(13).op(14)}};
    const auto t1_whole = folivane_font_test::type1::build_type1(t1);
    const std::string t1_text(t1_whole.begin(), t1_whole.end());
    const std::string cut_t1 = t1_text.substr(0, t1_text.find("eexec\n") + 6);
    ASSERT_FALSE(pdf_font::font::type1::Table::parse(
        std::span(reinterpret_cast<const std::uint8_t*>(cut_t1.data()), cut_t1.size())));

    // The substitute (Helvetica, as the descriptor says neither serif nor
    // fixed pitch) has fi and Aogonek but no dotlessj.
    const auto substitute = StandardFont::Helvetica;
    ASSERT_NE(builtin_gid(substitute, "fi"), 0u);
    ASSERT_EQ(builtin_gid(substitute, "dotlessj"), 0u);
    struct Program {
        std::string key, dict;
        const std::string& bytes;
    } programs[] = {
        {"FontFile3", "/Subtype /Type1C", cut_cff},
        {"FontFile", "/Length1 " + std::to_string(cut_t1.size()) + " /Length2 0 /Length3 0", cut_t1},
    };
    struct Case {
        std::string encoding;
        std::optional<std::string> code_12, code_65;
        // The substitute's glyphs drawn for codes 12 and 65.
        std::string glyph_12, glyph_65;
    } cases[] = {
        // No Encoding: the program's own.
        {"", "\uFB01", "\u0104", "fi", "Aogonek"},
        // Differences over the built-in base: the entries win, the rest is the program's.
        {"/Encoding << /Differences [65 /B] >>", "\uFB01", "B", "fi", "B"},
        // A named base encoding leaves no code to the program.
        {"/Encoding /WinAnsiEncoding", std::nullopt, "A", "", "A"},
    };
    for (const auto& p : programs) {
        for (const auto& c : cases) {
            const std::string where = p.key + " " + c.encoding;
            PdfBuilder b;
            const auto file = b.add_stream(p.dict, p.bytes);
            const auto desc = b.add("<< /Type /FontDescriptor /FontName /ABCDEF+CMTI10 /Flags 4 /" + p.key + " " +
                                    PdfBuilder::ref(file) + " >>");
            const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMTI10 " + c.encoding +
                                    " /FontDescriptor " + PdfBuilder::ref(desc) + " >>");
            auto f = load(b, font);
            ASSERT_TRUE(f.font) << where;
            ASSERT_EQ(f.kind().postscript_name(), "Helvetica") << where;
            // Still the warning of a program that cannot be used.
            ASSERT_EQ(f.warnings.size(), 1u) << where;
            EXPECT_EQ(f.warnings[0], InterpreterWarning::unsupported_font()) << where;
            EXPECT_EQ(f.text(12), c.code_12) << where;
            EXPECT_EQ(f.text(65), c.code_65) << where;
            EXPECT_EQ(f.text('x'), "x") << where;
            // The substitute draws and measures what the text reads: its own
            // fi where the program has fi, not the nothing its encoding has.
            EXPECT_EQ(f.gid(12), c.glyph_12.empty() ? 0u : builtin_gid(substitute, c.glyph_12)) << where;
            EXPECT_EQ(f.gid(65), builtin_gid(substitute, c.glyph_65)) << where;
            EXPECT_EQ(f.gid('x'), builtin_gid(substitute, "x")) << where;
            const float fi_width = pdf_interpret::font::standard_font::get_width(substitute, "fi").value();
            EXPECT_FLOAT_EQ(f.width(12), c.glyph_12.empty() ? 0.0f : fi_width) << where;
            // A name the substitute lacks: nothing is drawn, as before.
            EXPECT_EQ(f.gid(11), 0u) << where;
        }
    }
}

TEST(Type1Fonts, UnicodeFromToUnicodeNamesAndStandardEncoding) {
    PdfBuilder b;
    const auto cmap = b.add_stream("",
                                   "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                   "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                   "2 beginbfchar <41> <0003> <42> <0004> endbfchar\n"
                                   "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " + PdfBuilder::ref(cmap) +
                            " /Encoding << /Differences [66 /.notdef] >> >>");
    auto f = load(b, font);
    ASSERT_TRUE(f.font);
    // A control character gives way to the glyph name's text...
    EXPECT_EQ(f.text('A'), "A");
    // ...unless the name reads as nothing.
    EXPECT_EQ(f.text('B'), "\x04");
    // Neither ToUnicode nor a name: StandardEncoding, then printable ASCII.
    auto plain = load("<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
    EXPECT_EQ(plain.text(0x61), "\u03B1");
}

TEST(Type1Fonts, ZapfDingbatsNamesReadAsDingbats) {
    // The glyph names a1 ... a206 name the font's dingbats; read by the
    // "a" + decimal rule, a71 (the black circle) would be "G".
    auto f = load("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    ASSERT_TRUE(f.font);
    EXPECT_EQ(f.text('l'), "\u25CF");
    EXPECT_EQ(f.text('u'), "\u25C6");
    EXPECT_EQ(f.text('!'), "\u2701");
    EXPECT_EQ(f.text(0x80), "\u2768");
    EXPECT_EQ(f.text(0xFE), "\u27BE");
    EXPECT_EQ(f.text(' '), " ");
    // Every code the built-in encoding names reads as a dingbat or a space.
    for (unsigned code = 0x21; code < 0x100; ++code) {
        if (!pdf_interpret::font::generated::metrics::zapf_dingbats_code_to_name(static_cast<std::uint8_t>(code)))
            continue;
        auto text = f.text(code);
        ASSERT_TRUE(text) << code;
        EXPECT_GE(static_cast<unsigned char>((*text)[0]), 0xE2u) << code;
    }
    // Other fonts keep the "a" + decimal reading.
    auto helvetica =
        load("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /a71] >> >>");
    EXPECT_EQ(helvetica.text('A'), "G");
}

// The text extraction's test runs the same table.
TEST(Type1Fonts, SymbolFontsReadANamedEncodingOverTheirOwn) {
    for (const std::string subtype : {"Type1", "TrueType"}) {
        for (const auto& c : folivane_font_test::SYMBOL_TEXT_CASES) {
            const std::string font = "<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + c.base_font;
            auto f = load(font + " " + c.encoding + " >>");
            ASSERT_TRUE(f.font) << subtype << " " << c.base_font << " " << c.encoding;
            EXPECT_EQ(f.text(c.code), c.text ? std::optional(pdf_interpret::font::to_utf8(*c.text)) : std::nullopt)
                << subtype << " " << c.base_font << " " << c.encoding << " code " << int(c.code);
            // Drawn by the font's own encoding whatever the dictionary names.
            const auto plain = load(font + " >>");
            if (std::string_view(c.encoding).find("Differences") == std::string_view::npos) {
                EXPECT_EQ(f.gid(c.code), plain.gid(c.code)) << subtype << " " << c.base_font << " " << c.encoding;
            }
        }
    }
}

// The text extraction's test runs the same table.
TEST(Type1Fonts, SymbolFontsKnownByTheNamesProducersWrite) {
    for (const std::string subtype : {"Type1", "TrueType"}) {
        for (const auto& c : folivane_font_test::SYMBOL_NAME_CASES) {
            const std::string descriptor =
                c.flags ? " /FontDescriptor << /Type /FontDescriptor /Flags " + std::to_string(c.flags) + " >>" : "";
            auto f = load("<< /Type /Font /Subtype /" + subtype + " /BaseFont /" + c.base_font + descriptor + " >>");
            ASSERT_TRUE(f.font) << subtype << " " << c.base_font;
            EXPECT_EQ(f.text(c.code), pdf_interpret::font::to_utf8(c.text)) << subtype << " " << c.base_font;
            // Drawn by the standard font's own glyph, or by the Latin fallback,
            // whose glyph for the code is another (its glyph number may be the
            // same, its outline is not).
            const std::string standard = *c.symbol_font ? c.symbol_font : c.code == '4' ? "ZapfDingbats" : "Symbol";
            const auto reference = load("<< /Type /Font /Subtype /Type1 /BaseFont /" + standard + " >>");
            const auto outline = [&](const Loaded& l) {
                return std::pair{l.gid(c.code), l.kind().outline_glyph(l.gid(c.code), c.code).elements().size()};
            };
            EXPECT_EQ(outline(f) == outline(reference), *c.symbol_font != '\0') << subtype << " " << c.base_font;
        }
    }
}

TEST(TrueTypeFonts, SymbolicCmapsThreeZeroAndOneZero) {
    struct Case {
        std::string name;
        std::vector<CmapTable> cmaps;
        std::string flags;
        std::uint32_t code;
        std::uint32_t gid;
    } cases[] = {
        {"(3,0) F0xx", {CmapTable{3, 0, 4, {{0xF041, 2}}}}, "/Flags 4", 0x41, 2},
        {"(3,0) plain code", {CmapTable{3, 0, 4, {{0x41, 1}}}}, "/Flags 4", 0x41, 1},
        {"(3,0) F1xx", {CmapTable{3, 0, 4, {{0xF141, 2}}}}, "", 0x41, 2},
        {"(1,0)", {CmapTable{1, 0, 0, {{0x41, 2}}}}, "/Flags 4", 0x41, 2},
        {"first table that answers", {CmapTable{1, 0, 0, {{0x42, 1}}}, CmapTable{3, 1, 4, {{0x41, 2}}}}, "", 0x41, 2},
        {"undefined flag bit makes it symbolic", {CmapTable{3, 0, 4, {{0xF041, 2}}}}, "/Flags 4294967328", 0x41, 2},
        {"no subtable answers", {CmapTable{3, 0, 4, {{0xF042, 2}}}}, "/Flags 4", 0x41, 0},
    };
    for (const auto& c : cases) {
        TtfSpec spec;
        spec.cmaps = c.cmaps;
        PdfBuilder b;
        const auto file = b.add_stream("", bytes_of(font_test::ttf(spec)));
        const auto desc = b.add("<< /Type /FontDescriptor " + c.flags + " /FontFile2 " + PdfBuilder::ref(file) + " >>");
        const auto font = b.add(
            "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Sym /FirstChar 65 /LastChar 65 "
            "/Widths [555] /FontDescriptor " +
            PdfBuilder::ref(desc) + " >>");
        auto f = load(b, font);
        ASSERT_TRUE(f.font) << c.name;
        EXPECT_EQ(f.font->font_type(), FontType::TrueType);
        EXPECT_EQ(f.gid(c.code), c.gid) << c.name;
        EXPECT_FLOAT_EQ(f.width(0x41), 555) << c.name;
        EXPECT_EQ(f.kind().postscript_name(), "Sym");
    }
}

TEST(TrueTypeFonts, NonsymbolicGlyphsByName) {
    TtfSpec spec;
    spec.advances = {500, 600, 700, 800};
    spec.cmaps = {CmapTable{3, 1, 4, {{0x391, 1}, {0x41, 3}}}, CmapTable{1, 0, 0, {{0x8E, 2}}}};
    spec.post_version = 0x00020000;
    spec.glyph_names = {".notdef", "one", "two", "three"};
    PdfBuilder b;
    const auto file = b.add_stream("", bytes_of(font_test::ttf(spec)));
    const auto desc = b.add("<< /Type /FontDescriptor /Flags 32 /FontFile2 " + PdfBuilder::ref(file) + " >>");
    const auto font = b.add(
        "<< /Type /Font /Subtype /TrueType /BaseFont /Plain /Encoding << /BaseEncoding /WinAnsiEncoding /Differences "
        "[65 /Alpha /eacute /three /g42 /nothing] >> /FontDescriptor " +
        PdfBuilder::ref(desc) + " >>");
    auto f = load(b, font);
    ASSERT_TRUE(f.font);
    EXPECT_EQ(f.gid('A'), 1u);  // Alpha: U+0391 in (3,1)
    EXPECT_EQ(f.gid('B'), 2u);  // eacute: Mac Roman 0x8E in (1,0)
    EXPECT_EQ(f.gid('C'), 3u);  // a post name
    EXPECT_EQ(f.gid('D'), 42u);
    EXPECT_EQ(f.gid('E'), 0u);
    // No widths in the dictionary: the program's advances.
    EXPECT_FLOAT_EQ(f.width('A'), 600);
    EXPECT_EQ(f.text('A'), "\u0391");
    EXPECT_FALSE(f.kind().outline_glyph(1, 'A').empty());
    auto data = f.kind().font_data();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->name, "Plain");
    EXPECT_FALSE(data->italic);
}

TEST(TrueTypeFonts, NonsymbolicCodesWithoutANameReadTheProgramsCmap) {
    // Flags 33 (FixedPitch, Nonsymbolic) as many producers write them, with
    // no /Encoding: the codes reach the program's own cmap instead of all
    // drawing glyph 0.
    TtfSpec spec;
    spec.advances = {500, 600, 700, 800};
    spec.cmaps = {CmapTable{3, 1, 4, {{0x41, 1}, {0xF042, 2}}}, CmapTable{1, 0, 0, {{0x43, 3}}}};
    struct Case {
        std::string encoding;
        std::uint32_t a, b, c;
    } cases[] = {
        {"", 1, 2, 3},
        // Differences over no base encoding: named codes by name, the rest by
        // their WinAnsiEncoding name, else (B is in no table under its name) by cmap.
        {"/Encoding << /Differences [67 /A] >>", 1, 2, 1},
        // A base encoding names the codes: by name only (B is in no table
        // under its name, C is by its Mac Roman code).
        {"/Encoding /WinAnsiEncoding", 1, 0, 3},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        const auto file = b.add_stream("", bytes_of(font_test::ttf(spec)));
        const auto desc = b.add("<< /Type /FontDescriptor /Flags 33 /FontFile2 " + PdfBuilder::ref(file) + " >>");
        const auto font = b.add(
            "<< /Type /Font /Subtype /TrueType /BaseFont /Mono /FirstChar 65 /LastChar 67 "
            "/Widths [600 600 600] " +
            c.encoding + " /FontDescriptor " + PdfBuilder::ref(desc) + " >>");
        auto f = load(b, font);
        ASSERT_TRUE(f.font) << c.encoding;
        EXPECT_EQ(f.gid('A'), c.a) << c.encoding;
        EXPECT_EQ(f.gid('B'), c.b) << c.encoding;
        EXPECT_EQ(f.gid('C'), c.c) << c.encoding;
    }
}

TEST(TrueTypeFonts, DifferencesOverNoBaseNameTheOtherCodesAsWinAnsi) {
    // Whole programs list the Mac Roman cmap before the Windows one, as
    // DejaVu Sans does: code 164 is section there and currency (U+00A4) in
    // the Windows table. Over no base encoding the codes the Differences
    // leave out are WinAnsiEncoding's; a code WinAnsiEncoding does not name
    // (129) still reaches the program's cmap.
    TtfSpec spec;
    spec.advances = {500, 600, 600, 600, 600, 600};
    spec.cmaps = {CmapTable{1, 0, 0, {{0x41, 3}, {0x81, 4}, {0xA4, 1}}},
                  CmapTable{3, 1, 4, {{0x41, 3}, {0xA4, 2}, {0x1E6, 5}}}};
    spec.post_version = 0x00020000;
    spec.glyph_names = {".notdef", "section", "currency", "A", "x", "Gcaron"};
    struct Case {
        std::string encoding;
        std::uint32_t currency, gcaron, a, unnamed;
        std::string currency_text;
    } cases[] = {
        {"/Encoding << /Differences [201 /Gcaron] >>", 2, 5, 3, 4, "\u00A4"},
        {"/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [201 /Gcaron] >>", 2, 5, 3, 0, "\u00A4"},
        {"/Encoding /WinAnsiEncoding", 2, 0, 3, 0, "\u00A4"},
        // No /Encoding: the program's own, its first cmap.
        {"", 1, 0, 3, 4, "\u00A7"},
    };
    for (const auto& c : cases) {
        PdfBuilder b;
        const auto file = b.add_stream("", bytes_of(font_test::ttf(spec)));
        const auto desc = b.add("<< /Type /FontDescriptor /Flags 32 /FontFile2 " + PdfBuilder::ref(file) + " >>");
        const auto font = b.add("<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans " + c.encoding +
                                " /FontDescriptor " + PdfBuilder::ref(desc) + " >>");
        auto f = load(b, font);
        ASSERT_TRUE(f.font) << c.encoding;
        EXPECT_EQ(f.gid(0xA4), c.currency) << c.encoding;
        EXPECT_EQ(f.gid(201), c.gcaron) << c.encoding;
        EXPECT_EQ(f.gid('A'), c.a) << c.encoding;
        EXPECT_EQ(f.gid(0x81), c.unnamed) << c.encoding;
        EXPECT_EQ(f.text(0xA4), c.currency_text) << c.encoding;
    }
}

TEST(TrueTypeFonts, CodesWithoutAnyGlyphNameReadTheCmapThatFindsTheirGlyph) {
    // Subset TrueType programs often carry a post table without names
    // (format 3) and the font no /Encoding: the cmap subtable that finds the
    // glyph still says which character a code is. A Mac (1,0) subtable is
    // keyed by Mac OS Roman codes (0xD5 is the right single quote there), a
    // (3,0) symbol subtable by Windows ANSI codes, a (3,1) one by the
    // character itself.
    struct Case {
        std::string name;
        std::vector<CmapTable> cmaps;
        std::optional<std::uint32_t> post;
        std::string flags;
        std::uint32_t code;
        std::optional<std::string> text;
    } cases[] = {
        {"(1,0)", {CmapTable{1, 0, 0, {{0xD5, 1}}}}, 0x00030000, "/Flags 4", 0xD5, "\u2019"},
        {"(1,0) plain letter", {CmapTable{1, 0, 0, {{0x41, 1}}}}, 0x00030000, "/Flags 4", 0x41, "A"},
        {"(3,0) F0xx", {CmapTable{3, 0, 4, {{0xF0D5, 1}}}}, 0x00030000, "/Flags 4", 0xD5, "\u00D5"},
        {"(3,0) F0xx quote", {CmapTable{3, 0, 4, {{0xF092, 1}}}}, std::nullopt, "/Flags 4", 0x92, "\u2019"},
        {"(3,1) the character", {CmapTable{3, 1, 4, {{0xE9, 1}}}}, 0x00030000, "/Flags 4", 0xE9, "\u00E9"},
        {"the first subtable that finds it",
         {CmapTable{1, 0, 0, {{0xD5, 1}}}, CmapTable{3, 0, 4, {{0xF0D5, 1}}}},
         0x00030000,
         "/Flags 4",
         0xD5,
         "\u2019"},
        {"nonsymbolic without /Encoding", {CmapTable{1, 0, 0, {{0xD5, 1}}}}, 0x00030000, "/Flags 32", 0xD5, "\u2019"},
        {"no subtable has it", {CmapTable{1, 0, 0, {{0x42, 1}}}}, 0x00030000, "/Flags 4", 0x41, std::nullopt},
        {"a control character", {CmapTable{1, 0, 0, {{0x05, 1}}}}, 0x00030000, "/Flags 4", 0x05, std::nullopt},
    };
    for (const auto& c : cases) {
        TtfSpec spec;
        spec.cmaps = c.cmaps;
        spec.post_version = c.post;
        PdfBuilder b;
        const auto file = b.add_stream("", bytes_of(font_test::ttf(spec)));
        const auto desc = b.add("<< /Type /FontDescriptor " + c.flags + " /FontFile2 " + PdfBuilder::ref(file) + " >>");
        const auto font = b.add("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Bembo /FontDescriptor " +
                                PdfBuilder::ref(desc) + " >>");
        auto f = load(b, font);
        ASSERT_TRUE(f.font) << c.name;
        EXPECT_EQ(f.text(c.code), c.text) << c.name;
    }

    // A post table name still decides.
    TtfSpec named;
    named.cmaps = {CmapTable{1, 0, 0, {{0xD5, 1}}}};
    named.post_version = 0x00020000;
    named.glyph_names = {".notdef", "Otilde", "two"};
    PdfBuilder b;
    const auto file = b.add_stream("", bytes_of(font_test::ttf(named)));
    const auto desc = b.add("<< /Type /FontDescriptor /Flags 4 /FontFile2 " + PdfBuilder::ref(file) + " >>");
    const auto font =
        b.add("<< /Type /Font /Subtype /TrueType /BaseFont /Named /FontDescriptor " + PdfBuilder::ref(desc) + " >>");
    auto f = load(b, font);
    ASSERT_TRUE(f.font);
    EXPECT_EQ(f.text(0xD5), "\u00D5");
}

TEST(TrueTypeFonts, ControlCharacterToUnicodeGivesWayToTheGlyphName) {
    TtfSpec spec;
    PdfBuilder b;
    const auto cmap = b.add_stream("",
                                   "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                   "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                   "2 beginbfchar <41> <0000> <42> <0000> endbfchar\n"
                                   "endcmap CMapName currentdict /CMap defineresource pop end end\n");
    const auto file = b.add_stream("", bytes_of(font_test::ttf(spec)));
    const auto desc = b.add("<< /Type /FontDescriptor /Flags 4 /FontFile2 " + PdfBuilder::ref(file) + " >>");
    const auto font =
        b.add("<< /Type /Font /Subtype /TrueType /BaseFont /T /ToUnicode " + PdfBuilder::ref(cmap) +
              " /Encoding << /Differences [65 /Alpha] >> /FontDescriptor " + PdfBuilder::ref(desc) + " >>");
    auto f = load(b, font);
    ASSERT_TRUE(f.font);
    EXPECT_EQ(f.text('A'), "\u0391");
    EXPECT_EQ(f.text('B'), std::string(1, '\0'));
}

TEST(TrueTypeFonts, FallbacksSubstitutesAndTextOnly) {
    {
        // A post table of version 4: the program is rejected, the font falls back.
        TtfSpec spec;
        spec.post_version = 0x00040000;
        PdfBuilder b;
        const auto file = b.add_stream("", bytes_of(font_test::ttf(spec)));
        const auto desc = b.add("<< /Type /FontDescriptor /Flags 32 /FontFile2 " + PdfBuilder::ref(file) + " >>");
        const auto font = b.add("<< /Type /Font /Subtype /TrueType /BaseFont /Odd-Bold /FontDescriptor " +
                                PdfBuilder::ref(desc) + " >>");
        ScopedCapture cap;
        auto f = load(b, font);
        ASSERT_TRUE(f.font);
        EXPECT_TRUE(cap->contains("unable to load TrueType font Odd-Bold, falling back to Helvetica Bold"));
        EXPECT_EQ(f.warnings, std::vector<InterpreterWarning>{InterpreterWarning::unsupported_font()});
        EXPECT_EQ(f.gid('A'), builtin_gid(StandardFont::HelveticaBold, "A"));
    }
    {
        // Not embedded, named after a standard font: its substitute, silently.
        ScopedCapture cap;
        auto f = load("<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /Encoding /WinAnsiEncoding >>");
        ASSERT_TRUE(f.font);
        EXPECT_TRUE(f.warnings.empty());
        EXPECT_FLOAT_EQ(f.width('A'), 722);
        EXPECT_EQ(f.text(0xE9), "\u00E9");
    }
    {
        // No widths to draw with, but Unicode to extract: text only.
        ScopedCapture cap;
        auto f = load(
            "<< /Type /Font /Subtype /TrueType /BaseFont /Ghost /FirstChar 40 /LastChar 30 /Widths [] "
            "/Encoding /WinAnsiEncoding >>");
        ASSERT_TRUE(f.font);
        EXPECT_TRUE(
            cap->contains("TrueType font Ghost has no embedded program and no substitute; falling back to "
                          "text-only extraction (no rendering)"));
        EXPECT_EQ(f.text('A'), "A");
        EXPECT_EQ(f.gid('A'), 'A');
        EXPECT_TRUE(f.kind().outline_glyph('A', 'A').empty());
        EXPECT_FALSE(f.kind().font_data());
    }
    // Nothing at all: no font.
    EXPECT_FALSE(load("<< /Type /Font /Subtype /TrueType /FirstChar 40 /LastChar 30 /Widths [] >>").font);
}

TEST(FontDispatch, SubtypesAndUnknownOnes) {
    EXPECT_EQ(load("<< /Type /Font /Subtype /MMType1 /BaseFont /Courier >>").font->font_type(), FontType::Type1);
    EXPECT_EQ(load("<< /Type /Font /Subtype /OpenType /BaseFont /Courier >>").font->font_type(), FontType::TrueType);
    ScopedCapture cap;
    EXPECT_FALSE(load("<< /Type /Font /Subtype /Type2 /BaseFont /Courier >>").font);
    EXPECT_TRUE(cap->contains("unimplemented font type \"Type2\""));
    EXPECT_FALSE(load("<< /Type /Font /BaseFont /Courier >>").font);
}

TEST(FontCallLog, GlyphsAdvanceByTheirWidths) {
    PdfBuilder b;
    const auto font = b.add(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 65 /LastChar 65 "
        "/Widths [1000] /Encoding << /Differences [66 /Z] >> >>");
    const Recorded run = run_page(
        finish(b, {"BT /F1 10 Tf 100 200 Td (ABA) Tj ET", "/Font << /F1 " + PdfBuilder::ref(font) + " >>", "", ""}));
    const auto lines = run.with_prefix("draw_glyph");
    ASSERT_EQ(lines.size(), 3u) << run.log();
    // A advances 10 (its Widths entry), B 6 (Courier's published width).
    EXPECT_NE(lines[0].find("code=65 gid=" + std::to_string(builtin_gid(StandardFont::Courier, "A"))),
              std::string::npos);
    EXPECT_NE(lines[0].find("glyph=[0.01 0 0 0.01 100 200]"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("code=66 gid=" + std::to_string(builtin_gid(StandardFont::Courier, "Z"))),
              std::string::npos);
    EXPECT_NE(lines[1].find("glyph=[0.01 0 0 0.01 110 200]"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("glyph=[0.01 0 0 0.01 116 200]"), std::string::npos) << lines[2];
    EXPECT_TRUE(run.warnings.empty());
}

TEST(FontUnicodeMemo, RememberedTextsEqualTheFontsOwnReading) {
    // A combining mark by name (read as nothing with mark readings set aside),
    // a name that reads as nothing (and warns), a ligature and a ToUnicode
    // entry past one byte.
    const std::string encoding = " /Encoding << /Differences [65 /negationslash /bogusglyph 97 /a_b] >>";
    const std::string to_unicode_cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
        "2 beginbfchar <0043> <0058> <0141> <0059> endbfchar\n"
        "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    const char* subtypes[] = {"/Type1 /BaseFont /Helvetica", "/TrueType /BaseFont /Arial"};
    for (const char* subtype : subtypes) {
        SCOPED_TRACE(subtype);
        PdfBuilder b;
        const auto cmap = b.add_stream("", to_unicode_cmap);
        Loaded f = load(b, b.add(std::string("<< /Type /Font /Subtype ") + subtype + encoding + " /ToUnicode " +
                                 PdfBuilder::ref(cmap) + " >>"));
        ASSERT_TRUE(f.font);
        const auto& kind = f.kind();
        {
            ScopedCapture cap;
            EXPECT_EQ(kind.unicode_text('B'), kind.char_code_to_unicode('B'));
            // The first reading warns as the font's own does.
            EXPECT_TRUE(cap->contains("failed to map glyph name bogusglyph to unicode"));
        }
        EXPECT_EQ(kind.unicode_text('A'), "\u0338");
        EXPECT_EQ(kind.unicode_text('C'), "X");
        EXPECT_EQ(kind.unicode_text('a'), "ab");
        EXPECT_EQ(kind.unicode_text(0x141), "Y");
        const std::uint32_t extra[] = {0x141, 0xFFFF, 0x10000, 0x10041, 0xFFFFFFFF};
        for (int pass = 0; pass < 2; ++pass) {
            for (std::uint32_t code = 0; code < 0x200; ++code) {
                ASSERT_EQ(kind.unicode_text(code), kind.char_code_to_unicode(code)) << code;
            }
            for (std::uint32_t code : extra) {
                ASSERT_EQ(kind.unicode_text(code), kind.char_code_to_unicode(code)) << code;
            }
            // With mark readings set aside the text is read afresh, not
            // taken from what was remembered.
            pdf_interpret::font::marks::ScopedSetAside aside;
            EXPECT_EQ(kind.unicode_text('A'), kind.char_code_to_unicode('A'));
            EXPECT_NE(kind.unicode_text('A'), "\u0338");
        }
        EXPECT_EQ(kind.unicode_text('A'), "\u0338");
    }
}

}  // namespace

}  // namespace font_load_test
