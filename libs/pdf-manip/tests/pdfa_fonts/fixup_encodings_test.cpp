// The fix-up pass's simple-font encoding repairs: the two steps, the
// Differences clean-up of codes 128 to 159, the known glyph names, flags and
// program bytes.
#include "pdf_manip/pdfa_fixups/font_encodings.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "fixtures.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_standard_fonts/generated.hpp"

namespace {

using namespace pdf_manip::pdfa_fixups;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;

std::string written(const Object& array) {
    std::string out;
    for (const Object& e : **array.as_array()) {
        if (e.is_integer())
            out += std::to_string(*e.as_i64()) + " ";
        else if (e.is_name())
            out += "/" + std::string(*e.as_name()) + " ";
        else
            out += "? ";
    }
    return out;
}

TEST(PdfaFixupEncodings, Differences128To159) {
    struct Case {
        std::string before, after;
    };
    const Case cases[] = {
        {"[128 /Euro 130 /foo /florin]", "128 /Euro 131 /florin "},
        {"[32 /space 128 /bullet]", "32 /space "},
        {"[129 /anything]", "129 /anything "},
        {"[120 /a /b /c /d /e /f /g /h /i]", "120 /a /b /c /d /e /f /g /h /i "},
        {"[/a /b 65 /A]", "-1 /a /b 65 /A "},
        // Another kind of element stays, and the next name gets its code again
        // (129 has no WinAnsi name, so bullet is kept there).
        {"[128 /Euro 1.5 /bullet 131 /florin]", "128 /Euro ? 129 /bullet 131 /florin "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        auto d = doc_with({{3, "<< /Differences " + c.before + " >>"}});
        Dictionary encoding = dict(d, 3);
        fix_differences_128_159(encoding);
        EXPECT_EQ(written(*encoding.find("Differences")), c.after);
    }
    // An array given by reference is not rewritten.
    auto d = doc_with({{3, "<< /Differences 4 0 R >>"}, {4, "[128 /bullet]"}});
    Dictionary encoding = dict(d, 3);
    fix_differences_128_159(encoding);
    EXPECT_TRUE(encoding.find("Differences")->is_reference());
}

// A known name is one the validator accepts in /Differences: the whole
// glyph list, not only the step's own list, and none with a suffix the list
// lacks.
TEST(PdfaFixupEncodings, KnownGlyphNames) {
    struct Case {
        std::string_view name;
        bool known;
    };
    const Case cases[] = {
        {".notdef", true},
        {"uni20AC", true},
        {"uni20AC0041", true},
        {"uni20A", false},
        {"uni20AG", false},
        {"u1F600", true},
        {"u0041", true},
        {"u10FFFF", true},
        {"u41", false},
        {"u1234567", false},
        {"afii10017", true},
        {"afii10018", true},
        {"afii10111", false},
        {"g12", false},
        {"space2", false},
        {"Aacute", true},
        {"Aacute1", false},
        {"a1", true},
        {"12", false},
        {"f_i", false},
        {"threequartersemdash", true},
        {"A.sc", false},
        {"circumflexcmb", true},
        {"Gcaron", true},
        {".null", true},
        {"dalethatafpatah", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_agl_name(c.name), c.known);
    }
    EXPECT_EQ(known_glyph_names().size(), 805u);
    // Each is a name of the library's glyph list (".notdef" aside) that the
    // validator knows: a slip ("wpgrave" was one) would be a dead entry.
    for (const std::string_view name : known_glyph_names()) {
        SCOPED_TRACE(name);
        if (name != ".notdef") {
            EXPECT_NE(pdf_standard_fonts::generated::glyph_names::lookup(name), nullptr);
        }
        EXPECT_TRUE(is_agl_name(name));
    }
    // Without the program a known name beyond the step's list becomes
    // /space as before; with it, only where the program draws the name.
    struct Sanitized {
        const char* what;
        GlyphDrawn drawn;
        std::string after;
    };
    const Sanitized sanitized[] = {
        {"no program", {}, "1 /space /Aacute /space /uni20AC /u1F600 /afii10017 /space /space /space "},
        {"draws all", [](std::string_view) { return true; },
         "1 /space /Aacute /space /uni20AC /u1F600 /afii10017 /circumflexcmb /Gcaron /space "},
        {"draws Gcaron", [](std::string_view name) { return name == "Gcaron"; },
         "1 /space /Aacute /space /uni20AC /u1F600 /afii10017 /space /Gcaron /space "},
    };
    for (const Sanitized& c : sanitized) {
        SCOPED_TRACE(c.what);
        auto d =
            doc_with({{3, "[1 /g12 /Aacute /space2 /uni20AC /u1F600 /afii10017 /circumflexcmb /Gcaron /Aacute1]"}});
        auto elements = **(*d.get_object({3, 0}))->as_array();
        EXPECT_TRUE(has_unknown_glyph_name(elements, c.drawn));
        EXPECT_TRUE(sanitize_differences(elements, c.drawn));
        EXPECT_EQ(written(Object(elements)), c.after);
        EXPECT_FALSE(has_unknown_glyph_name(elements, c.drawn));
        EXPECT_FALSE(sanitize_differences(elements, c.drawn));
    }
}

TEST(PdfaFixupEncodings, FlagsNamesAndPrograms) {
    auto d = doc_with({{3, "<< /FontDescriptor << /Flags 4 >> /BaseFont /A#FF >>"},
                       {4, "<< /FontDescriptor << /Flags 36 >> >>"},
                       {5, "<< /FontDescriptor 6 0 R >>"},
                       {6, "<< /Flags 0 >>"},
                       {7, "<< /FontFile2 10 0 R /FontFile 11 0 R >>"},
                       {8, "<< /FontFile2 << >> /FontFile 11 0 R >>"},
                       {9, "<< /FontFile3 12 0 R >>"},
                       {10, "stream:|true type"},
                       {11, "stream:|type 1"},
                       {12, "stream:/Filter /FlateDecode|damaged"}});
    EXPECT_TRUE(is_symbolic(d, dict(d, 3)));
    EXPECT_FALSE(is_symbolic(d, dict(d, 4)));  // both bits: not symbolic here
    EXPECT_FALSE(is_symbolic(d, dict(d, 5)));
    EXPECT_EQ(get_name_val(dict(d, 3), "BaseFont"), std::nullopt);
    const auto first = read_font_data(d, {7, 0});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::string(first->bytes.begin(), first->bytes.end()), "true type");
    EXPECT_EQ(read_font_data(d, {8, 0}), std::nullopt);  // a present key that is not a reference decides
    const auto damaged = read_font_data(d, {9, 0});
    ASSERT_TRUE(damaged.has_value());
    EXPECT_FALSE(damaged->decoded);  // leave such a font as it is
}

// What an /Encoding value is after a step: a name, or the dictionary's
// /BaseEncoding and /Differences ("ref" for a reference).
std::string fixup_encoding_text(const Document& d, std::uint32_t font) {
    const Object* e = dict(d, font).find("Encoding");
    if (e == nullptr) return "none";
    if (e->is_name()) return "/" + std::string(*e->as_name());
    const Dictionary* enc = e->is_reference() ? &dict(d, e->as_reference()->number) : e->if_dict();
    if (enc == nullptr) return "?";
    std::string out = e->is_reference() ? "ref " : "";
    if (const Object* base = enc->find("BaseEncoding"); base && base->is_name()) out += "/" + *base->if_name() + " ";
    if (const Object* diff = enc->find("Differences"); diff && diff->is_array()) out += "[" + written(*diff) + "]";
    return out;
}

// Without a program every code whose StandardEncoding name differs from its
// WinAnsiEncoding one keeps its name: the quotes and most codes above 160.
constexpr std::string_view FIXUP_KEPT_PREFIX = "39 /quoteright 96 /quoteleft 164 /fraction ";

TEST(PdfaFixupEncodings, SimpleFontEncodings) {
    struct Case {
        const char* font;
        const char* after;  // start of fixup_encoding_text
        std::uint64_t count;
    };
    const std::string desc = "/FontDescriptor << /Flags 32 >> ";
    const std::string sym = "/FontDescriptor << /Flags 4 >> ";
    const Case cases[] = {
        // Type 1 programs keep their own encoding.
        {"/Subtype /Type1 /FontDescriptor << /Flags 32 >>", "none", 0},
        {"/Subtype /MMType1 /FontDescriptor << /Flags 32 >>", "none", 0},
        {"/Subtype /Type1 /Encoding /StandardEncoding", "/StandardEncoding", 0},
        {"/Subtype /TrueType /FontDescriptor << /Flags 32 >>", "/WinAnsiEncoding", 1},
        {"/Subtype /TrueType /FontDescriptor << /Flags 36 >>", "/WinAnsiEncoding", 1},
        {"/Subtype /TrueType /FontDescriptor << /Flags 0 >>", "/WinAnsiEncoding", 1},
        {"/Subtype /TrueType /FontDescriptor << /Flags 4 >>", "none", 0},
        {"/Subtype /TrueType /Encoding /MacRomanEncoding", "/MacRomanEncoding", 0},
        {"/Subtype /TrueType /Encoding /StandardEncoding", "/WinAnsiEncoding [39 /quoteright", 1},
        {"/Subtype /TrueType /BaseFont /ABCDEF+Sym /FontDescriptor << /Flags 4 >> /Encoding /StandardEncoding",
         "/StandardEncoding", 0},
        {"/Subtype /TrueType /BaseFont /Sym /FontDescriptor << /Flags 4 >> /Encoding /StandardEncoding",
         "/WinAnsiEncoding [39 /quoteright", 1},
        {"/Subtype /TrueType /Encoding << /BaseEncoding /MacRomanEncoding >>", "/MacRomanEncoding ", 0},
        {"/Subtype /TrueType /FontDescriptor << /Flags 4 >> /Encoding << /Differences [65 /A] >>", "[65 /A ]", 0},
        // No base on a text font reads as WinAnsiEncoding, as readers draw
        // it: no StandardEncoding name joins.
        {"/Subtype /TrueType /Encoding << /Differences [39 /quotesingle 201 /Gcaron] >>",
         "/WinAnsiEncoding [39 /quotesingle 201 /Gcaron ]", 1},
        // Over an existing WinAnsiEncoding base, names at 128 to 159 that
        // nothing keeps go (no program here: only listed names stay).
        {"/Subtype /TrueType /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [128 /circumflexcmb /Gcaron "
         "132 /quotedblbase 200 /Gcaron] >>",
         "/WinAnsiEncoding [129 /Gcaron 132 /quotedblbase 200 /Gcaron ]", 1},
        {"/Subtype /TrueType /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [128 /Euro 129 /Gcaron] >>",
         "/WinAnsiEncoding [128 /Euro 129 /Gcaron ]", 0},
        // An entry of the font's own keeps its code; 128-159 cleaned.
        {"/Subtype /TrueType /Encoding << /BaseEncoding /StandardEncoding /Differences [39 /quotesingle 128 /Euro "
         "130 /foo /florin] >>",
         "/WinAnsiEncoding [39 /quotesingle 128 /Euro 131 /florin 96 /quoteleft 164 /fraction", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        auto d = doc_with({{3, std::string("<< /Type /Font ") + c.font + " >>"}});
        const FixupOptions options;
        FixupContext context(d, options);
        EXPECT_EQ(fix_simple_font_encodings(context), c.count);
        EXPECT_TRUE(fixup_encoding_text(d, 3).starts_with(c.after)) << fixup_encoding_text(d, 3);
    }
    // A shared encoding dictionary is rebased where it lives, keeping every
    // differing name; a /Differences by reference is copied, not rewritten.
    auto d = doc_with({{3, "<< /Type /Font /Subtype /TrueType /Encoding 4 0 R >>"},
                       {4, "<< /BaseEncoding /StandardEncoding /Differences 5 0 R >>"},
                       {5, "[65 /A]"}});
    const FixupOptions options;
    FixupContext context(d, options);
    EXPECT_EQ(fix_simple_font_encodings(context), 1u);
    EXPECT_TRUE(fixup_encoding_text(d, 3).starts_with("ref /WinAnsiEncoding [65 /A " + std::string(FIXUP_KEPT_PREFIX)))
        << fixup_encoding_text(d, 3);
    EXPECT_EQ(written(*d.get_object({5, 0}).value()), "65 /A ");
}

constexpr const char* FIXUP_LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

std::string fixup_liberation_stream() {
    std::ifstream in(FIXUP_LIBERATION, std::ios::binary);
    return "stream:|" + std::string(std::istreambuf_iterator<char>(in), {});
}

// With its program known, only the codes it shows keep their names, and they
// survive the Differences step: the program has a (3,1) cmap.
TEST(PdfaFixupEncodings, StandardEncodingKeepsTheProgramsGlyphs) {
    if (!std::filesystem::exists(FIXUP_LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    auto d = doc_with({{3,
                        "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor 4 0 R "
                        "/Encoding /StandardEncoding >>"},
                       {4, "<< /Type /FontDescriptor /Flags 32 /FontFile2 5 0 R >>"},
                       {5, fixup_liberation_stream()}});
    const FixupOptions options;
    FixupContext context(d, options);
    EXPECT_EQ(fix_simple_font_encodings(context), 1u);
    EXPECT_EQ(fix_truetype_differences(context), 0u);
    const std::string after = fixup_encoding_text(d, 3);
    EXPECT_TRUE(after.starts_with("/WinAnsiEncoding [" + std::string(FIXUP_KEPT_PREFIX))) << after;
    for (const char* kept : {" 225 /AE ", " /guilsinglright /fi /fl ", " 232 /Lslash "})
        EXPECT_NE(after.find(kept), std::string::npos) << kept << " in " << after;
}

// A name at 128 to 159 that the program draws keeps its glyph: over a
// MacRomanEncoding base from PDF/A-2 on (WinAnsiEncoding must keep its own
// names there), which names every upper code the Differences leave as
// WinAnsiEncoding does; at PDF/A-1 it stays for the cmap fold. Names the
// program cannot draw go as before.
TEST(PdfaFixupEncodings, DrawnNamesAt128To159) {
    if (!std::filesystem::exists(FIXUP_LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    struct Case {
        const char* what;
        const char* encoding;
        pdf_manip::pdfa::PdfATarget level;
        std::string after;
        std::uint64_t sanitized;  // by the Differences step after
        int flags = 32;
    };
    using pdf_manip::pdfa::PdfATarget;
    const std::string upper = "/.notdef /quotesinglbase /florin /quotedblbase";
    const Case cases[] = {
        {"2b: on MacRomanEncoding", "/BaseEncoding /WinAnsiEncoding /Differences [128 /circumflexcmb 201 /Gcaron]",
         PdfATarget::Pdfa2b, "/MacRomanEncoding [128 /circumflexcmb " + upper, 0},
        // 129 has no WinAnsiEncoding name: any name stays there, and the
        // Differences step then clears the one the program lacks.
        {"2b: rebased from no base", "/Differences [128 /circumflexcmb /Aybarmenian 201 /Gcaron]", PdfATarget::Pdfa2b,
         "/MacRomanEncoding [128 /circumflexcmb /Aybarmenian /quotesinglbase /florin", 1},
        {"1b: kept for the fold", "/BaseEncoding /WinAnsiEncoding /Differences [128 /circumflexcmb 130 /Aybarmenian]",
         PdfATarget::Pdfa1b, "/WinAnsiEncoding [128 /circumflexcmb ]", 1},
        {"2b: undrawn only: WinAnsiEncoding stays", "/BaseEncoding /WinAnsiEncoding /Differences [130 /Aybarmenian]",
         PdfATarget::Pdfa2b, "/WinAnsiEncoding []", 0},
        // Flagged symbolic, but a text font the font steps rebased (its
        // program names its glyphs, its encoding is WinAnsiEncoding's).
        {"2b: misflagged text font", "/BaseEncoding /WinAnsiEncoding /Differences [128 /circumflexcmb 201 /Gcaron]",
         PdfATarget::Pdfa2b, "/MacRomanEncoding [128 /circumflexcmb " + upper, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = doc_with({{3,
                            "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor 4 0 R "
                            "/Encoding << " +
                                std::string(c.encoding) + " >> >>"},
                           {4, "<< /Type /FontDescriptor /Flags " + std::to_string(c.flags) + " /FontFile2 5 0 R >>"},
                           {5, fixup_liberation_stream()}});
        FixupOptions options;
        options.level = c.level;
        FixupContext context(d, options);
        EXPECT_EQ(fix_simple_font_encodings(context), 1u);
        const std::string after = fixup_encoding_text(d, 3);
        EXPECT_TRUE(after.starts_with(c.after)) << after;
        if (c.level == PdfATarget::Pdfa2b && after.starts_with("/MacRoman")) {
            // Every upper code is named, as WinAnsiEncoding names it, and
            // the Differences step keeps them all: the program draws them.
            std::map<std::uint32_t, std::string> names;
            pdf_manip::pdfa_fonts::parse_differences(d, *dict(d, 3).find("Encoding")->if_dict(), names);
            EXPECT_EQ(names.size(), 128u);
            EXPECT_EQ(names.at(201), "Gcaron");
            EXPECT_EQ(names.at(233), "eacute");
            EXPECT_EQ(names.at(160), "space");
        }
        EXPECT_EQ(fix_truetype_differences(context), c.sanitized);
        EXPECT_EQ(fix_simple_font_encodings(context), 0u);  // settled
    }
}

TEST(PdfaFixupEncodings, TrueTypeDifferences) {
    const bool have_program = std::filesystem::exists(FIXUP_LIBERATION);
    struct Case {
        const char* what;
        std::string font, encoding;  // object 3, object 6
        std::string after;           // fixup_encoding_text of 3, "" to skip
        std::uint64_t count;
        bool needs_program;
    };
    const std::string tt = "/Type /Font /Subtype /TrueType ";
    const Case cases[] = {
        {"no program, direct: its base name",
         tt + "/Encoding << /BaseEncoding /MacRomanEncoding /Differences [65 /g1] >>", "", "/MacRomanEncoding", 1,
         false},
        {"no program, direct, no base", tt + "/Encoding << /Differences [65 /A] >>", "", "/WinAnsiEncoding", 1, false},
        {"no program, referenced: its Differences go", tt + "/Encoding 6 0 R",
         "<< /BaseEncoding /MacRomanEncoding /Differences [65 /A] >>", "ref /MacRomanEncoding ", 1, false},
        {"symbolic: left alone", tt + "/FontDescriptor << /Flags 4 >> /Encoding << /Differences [65 /g1] >>", "",
         "[65 /g1 ]", 0, false},
        {"a program that does not decode: left alone",
         tt + "/FontDescriptor 4 0 R /Encoding << /Differences [65 /g1] >>", "", "[65 /g1 ]", 0, false},
        {"(3,1): unknown names become space",
         tt + "/FontDescriptor 7 0 R /Encoding << /Differences [1 /g12 /Aacute /space2] >>", "",
         "[1 /space /Aacute /space ]", 1, true},
        // The glyph list's names stay where the program draws them (U+0302,
        // U+01E6, a post name), not where it cannot (U+0531, Armenian).
        {"(3,1): names of the glyph list it draws stay",
         tt + "/FontDescriptor 7 0 R /Encoding << /Differences [200 /circumflexcmb /Gcaron /.null /Aybarmenian] >>", "",
         "[200 /circumflexcmb /Gcaron /.null /space ]", 1, true},
        {"(3,1): all drawn", tt + "/FontDescriptor 7 0 R /Encoding << /Differences [200 /circumflexcmb /Gcaron] >>", "",
         "[200 /circumflexcmb /Gcaron ]", 0, true},
        {"(3,1): all known", tt + "/FontDescriptor 7 0 R /Encoding << /Differences [1 /uni20AC /u1F600 /afii10017] >>",
         "", "[1 /uni20AC /u1F600 /afii10017 ]", 0, true},
        {"(3,1): a referenced array is sanitized where it lives", tt + "/FontDescriptor 7 0 R /Encoding 6 0 R",
         "<< /Differences 9 0 R >>", "", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_program && !have_program) continue;
        std::map<std::uint32_t, std::string> objects = {
            {3, "<< " + c.font + " >>"},
            {4, "<< /Flags 32 /FontFile2 5 0 R >>"},
            {5, "stream:/Filter /FlateDecode|damaged"},
            {7, "<< /Flags 32 /FontFile2 8 0 R >>"},
            {9, "[5 /g1 /A]"},
        };
        if (!c.encoding.empty()) objects[6] = c.encoding;
        if (c.needs_program) objects[8] = fixup_liberation_stream();
        auto d = doc_with(objects);
        const FixupOptions options;
        FixupContext context(d, options);
        EXPECT_EQ(fix_truetype_differences(context), c.count);
        if (!c.after.empty()) {
            EXPECT_EQ(fixup_encoding_text(d, 3), c.after);
        }
        if (c.encoding == "<< /Differences 9 0 R >>") {
            EXPECT_EQ(written(*d.get_object({9, 0}).value()), "5 /space /A ");
        }
    }
}

// At PDF/A-1 a text TrueType font ends on the bare WinAnsi name, the glyphs
// its shown codes drew kept through the program's (3,1) subtable.
TEST(PdfaFixupEncodings, PartOneNamesTheBareBaseEncoding) {
    if (!std::filesystem::exists(FIXUP_LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    for (const auto level : {pdf_manip::pdfa::PdfATarget::Pdfa1b, pdf_manip::pdfa::PdfATarget::Pdfa2b}) {
        auto d = pdfa_fonts_test::doc_with_pages(
            {10}, {{3,
                    "<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor 4 0 R "
                    "/Encoding /StandardEncoding >>"},
                   {4, "<< /Type /FontDescriptor /Flags 32 /FontFile2 5 0 R >>"},
                   {5, fixup_liberation_stream()},
                   {9, "stream:|BT /F1 12 Tf (It's `quoted' \\341) Tj ET"},
                   {10,
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R "
                    "/Resources << /Font << /F1 3 0 R >> >> >>"}});
        FixupOptions options;
        options.level = level;
        FixupContext context(d, options);
        EXPECT_EQ(fix_simple_font_encodings(context), 1u);
        const bool part1 = level == pdf_manip::pdfa::PdfATarget::Pdfa1b;
        EXPECT_EQ(fix_truetype_differences(context), part1 ? 1u : 0u);
        const std::string after = fixup_encoding_text(d, 3);
        if (!part1) {
            EXPECT_TRUE(after.starts_with("/WinAnsiEncoding [39 /quoteright")) << after;
            continue;
        }
        EXPECT_EQ(after, "/WinAnsiEncoding");
        const ObjectId descriptor = *dict(d, 3).find("FontDescriptor")->as_reference();
        const ObjectId program = *dict(d, descriptor.number).find("FontFile2")->as_reference();
        const auto face =
            pdf_manip::pdfa_fonts::open_program_face((*d.get_object(program))->as_stream().value()->content);
        ASSERT_TRUE(face);
        using pdf_manip::pdfa_fonts::lookup_unicode_cmap_31;
        EXPECT_EQ(lookup_unicode_cmap_31(*face, 0x27), lookup_unicode_cmap_31(*face, 0x2019));
        EXPECT_EQ(lookup_unicode_cmap_31(*face, 0x60), lookup_unicode_cmap_31(*face, 0x2018));
        EXPECT_EQ(lookup_unicode_cmap_31(*face, 0xE1), lookup_unicode_cmap_31(*face, 0xC6));  // AE
        EXPECT_NE(lookup_unicode_cmap_31(*face, 0x27), 0);
    }
}

TEST(PdfaFixupEncodings, TypeThreeBaseEncodingAtPartOne) {
    const std::string procs = "/CharProcs << /dollar 7 0 R /A 7 0 R /quoteright 7 0 R >> ";
    struct Case {
        const char* what;
        std::string font;
        std::string after;  // fixup_encoding_text at part 1
        std::uint64_t count;
    };
    const Case cases[] = {
        {"base names with a procedure join the Differences",
         procs + "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [36 /dollar 39 /quoteright] >>",
         "[36 /dollar 39 /quoteright 65 /A 146 /quoteright ]", 1},
        {"a name of its own wins over the base's",
         procs + "/Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /dollar] >>",
         "[36 /dollar 65 /dollar 146 /quoteright ]", 1},
        {"a shared encoding: the font gets a copy", procs + "/Encoding 6 0 R", "[36 /dollar 65 /A 146 /quoteright ]",
         1},
        {"an unknown base: only dropped", procs + "/Encoding << /BaseEncoding /Foo /Differences [36 /dollar] >>",
         "[36 /dollar ]", 1},
        {"no base: left alone", procs + "/Encoding << /Differences [36 /dollar] >>", "[36 /dollar ]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto level : {pdf_manip::pdfa::PdfATarget::Pdfa1b, pdf_manip::pdfa::PdfATarget::Pdfa2b}) {
            auto d = doc_with({{3, "<< /Type /Font /Subtype /Type3 " + c.font + " >>"},
                               {6, "<< /BaseEncoding /WinAnsiEncoding /Differences [36 /dollar] >>"},
                               {7, "stream:|0 0 d0"}});
            FixupOptions options;
            options.level = level;
            FixupContext context(d, options);
            const std::string before = fixup_encoding_text(d, 3);
            const bool part1 = level == pdf_manip::pdfa::PdfATarget::Pdfa1b;
            EXPECT_EQ(fix_simple_font_encodings(context), part1 ? c.count : 0u);
            EXPECT_EQ(fixup_encoding_text(d, 3), part1 ? c.after : before);
            EXPECT_EQ(written(*dict(d, 6).find("Differences")), "36 /dollar ");
        }
    }
}

// A bare CFF program of .notdef, space, hyphen and two glyphs of the
// custom names given (SIDs 391 and 392).
std::string space_hyphen_program(std::string first, std::string second) {
    folivane_font_test::CffSpec s;
    s.strings = {std::move(first), std::move(second)};
    for (int i = 0; i < 5; ++i) s.charstrings.push_back(folivane_font_test::Charstring().n(300).op(14));
    s.charset = folivane_font_test::Bytes{0, 0, 1, 0, 14, 0x01, 0x87, 0x01, 0x88};
    std::string hex;
    for (const auto b : folivane_font_test::build_cff(s)) hex += fmt::format("{:02X}", b);
    return "stream:/Subtype /Type1C /Filter /ASCIIHexDecode|" + hex + ">";
}

// PDFBox Preflight looks WinAnsiEncoding's 0xA0 and 0xAD (MacRomanEncoding's
// 0xCA) up by "nbspace" and "sfthyphen"; a program holding the encoding's own
// "space" and "hyphen" under those codes (and uni00A0, uni00AD beside them,
// as the built-in ones) then fails PDF/A-1 for glyphs it has. At part 1 the
// Differences name the encoding's glyphs; a code the Differences name, a
// program with the validator's names and the later parts are left alone.
TEST(PdfaFixupEncodings, PartOneNamesSpaceAndHyphenForThePreflightCodes) {
    const std::string plain = space_hyphen_program("uni00A0", "uni00AD");
    const std::string named = space_hyphen_program("nbspace", "sfthyphen");
    struct Case {
        const char* what;
        std::string encoding, program;
        std::string range;  // /FirstChar and /LastChar
        std::string after;  // fixup_encoding_text at part 1
        std::uint64_t count;
    };
    const std::vector<Case> cases = {
        {"WinAnsiEncoding by name", "/WinAnsiEncoding", plain, "0 255", "/WinAnsiEncoding [160 /space 173 /hyphen ]",
         1},
        {"a code the Differences name keeps its name",
         "<< /BaseEncoding /WinAnsiEncoding /Differences [173 /uni00AD] >>", plain, "0 255",
         "/WinAnsiEncoding [173 /uni00AD 160 /space ]", 1},
        {"MacRomanEncoding", "/MacRomanEncoding", plain, "0 255", "/MacRomanEncoding [202 /space ]", 1},
        {"codes outside the range", "/WinAnsiEncoding", plain, "32 126", "/WinAnsiEncoding", 0},
        {"the program has the validator's names", "/WinAnsiEncoding", named, "0 255", "/WinAnsiEncoding", 0},
        {"no base: StandardEncoding's codes", "<< /Differences [65 /A] >>", plain, "0 255", "[65 /A ]", 0},
        {"a shared encoding: the font gets a copy", "6 0 R", plain, "0 255",
         "/WinAnsiEncoding [160 /space 173 /hyphen ]", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto level : {pdf_manip::pdfa::PdfATarget::Pdfa1b, pdf_manip::pdfa::PdfATarget::Pdfa2b}) {
            const std::string range = c.range.substr(0, c.range.find(' ')),
                              last = c.range.substr(c.range.find(' ') + 1);
            auto d = doc_with({{3, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Foo /FirstChar " + range +
                                       " /LastChar " + last + " /FontDescriptor 4 0 R /Encoding " + c.encoding + " >>"},
                               {4, "<< /Type /FontDescriptor /FontName /ABCDEF+Foo /Flags 32 /FontFile3 5 0 R >>"},
                               {5, c.program},
                               {6, "<< /Type /Encoding /BaseEncoding /WinAnsiEncoding >>"}});
            const std::string before = fixup_encoding_text(d, 3);
            FixupOptions options;
            options.level = level;
            FixupContext context(d, options);
            const bool part1 = level == pdf_manip::pdfa::PdfATarget::Pdfa1b;
            EXPECT_EQ(fix_simple_font_encodings(context), part1 ? c.count : 0u);
            EXPECT_EQ(fixup_encoding_text(d, 3), part1 ? c.after : before);
            EXPECT_FALSE(dict(d, 6).has("Differences"));
        }
    }
}

}  // namespace
