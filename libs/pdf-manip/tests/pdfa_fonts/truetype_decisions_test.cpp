// The TrueType text-font decisions and the TrueType rules of the
// "symbolic_flags" step, on fonts carrying an installed program or a small
// one made here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;
using folivane_objkit::object::Object;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;

// The tests read this installed face at run time and skip when it is absent, so its path decides
// whether the DejaVu rows run at all.
const std::filesystem::path DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A program whose cmap holds one (3,0) record and nothing else: enough for
// the rules that only ask which subtables exist.
std::string symbol_only_cmap_program() {
    std::string cmap;
    // Numbers in a TrueType program are stored high byte first. put16 appends two bytes in that
    // order, and put32 is built from it by writing the upper half before the lower.
    auto put16 = [](std::string& s, unsigned v) { s += char(v >> 8), s += char(v & 0xFF); };
    auto put32 = [&](std::string& s, unsigned v) { put16(s, v >> 16), put16(s, v & 0xFFFF); };
    // The table header gives version 0 and one record, which is platform 3, encoding 0. Its offset
    // counts from the start of the cmap table: 4 header bytes plus 8 record bytes is 12.
    put16(cmap, 0), put16(cmap, 1), put16(cmap, 3), put16(cmap, 0), put32(cmap, 12);
    // A format 6 subtable with length 10, language 0, first code 0x20 and an entry count of 0. It
    // exists for a lookup by platform and encoding but maps no code.
    put16(cmap, 6), put16(cmap, 10), put16(cmap, 0), put16(cmap, 0x20), put16(cmap, 0);
    std::string p;
    // The 12-byte file header announces one table. The three search fields stay zero.
    put32(p, 0x00010000), put16(p, 1), put16(p, 0), put16(p, 0), put16(p, 0);
    p += "cmap";
    // Checksum 0, then offset and length. The data starts at 28, after 12 header bytes and one
    // 16-byte record, and is 4 + 8 + 10 = 22 bytes long. Another table would need another record
    // and so a larger offset.
    put32(p, 0), put32(p, 28), put32(p, unsigned(cmap.size()));
    return p + cmap;
}

// One font and its descriptor before the step, with the state expected after it. The two entry
// strings are pasted into dictionary source, so they must be valid PDF syntax.
struct Case {
    const char* what;
    std::string font;        // entries after /Type /Font /FontDescriptor 4 0 R
    std::string descriptor;  // entries after /Type /FontDescriptor
    std::string program;     // object 9's data ("" for none)
    // The expected return value counts a font once, however many entries change: the first
    // Wingdings row swaps the flag and loses its /Encoding, yet expects 1.
    std::uint64_t changes;
    std::optional<std::int64_t> flags_after;
    // This matters for rows whose font has an /Encoding. The check combines it with a search of
    // the font text, so a row without one can leave it true.
    bool keeps_encoding;
};

TEST(PdfaTrueTypeDecisions, SymbolicFlagsTrueTypeRules) {
    if (!std::filesystem::exists(DEJAVU_SANS)) GTEST_SKIP() << "DejaVu Sans missing";
    const std::string dejavu = folivane_test::read_file(DEJAVU_SANS);
    const std::string symbol = symbol_only_cmap_program();
    // In /Flags, 4 is Symbolic and 32 is Nonsymbolic. A corrected text font swaps the first for
    // the second and keeps other bits: 36 becomes 32, and 6 (Serif 2 plus 4) becomes 34. A
    // corrected symbol font goes the other way, from 32 to 4, and drops /Encoding.
    const std::vector<Case> cases = {
        // A text font flagged symbolic: its (3,1) program names its glyphs.
        {"misflagged, Symbolic", "/Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding",
         "/Flags 4 /FontFile2 9 0 R", dejavu, 1, 32, true},
        {"misflagged, both bits", "/Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding",
         "/Flags 36 /FontFile2 9 0 R", dejavu, 1, 32, true},
        {"misflagged, Serif kept", "/Subtype /TrueType /BaseFont /ABCDEF+DejaVuSans /Encoding /MacRomanEncoding",
         "/Flags 6 /FontFile2 9 0 R", dejavu, 1, 34, true},
        {"misflagged, safe Differences",
         "/Subtype /TrueType /BaseFont /DejaVuSans /Encoding << /BaseEncoding /WinAnsiEncoding "
         "/Differences [65 /A /B /C /D] >>",
         "/Flags 4 /FontFile2 9 0 R", dejavu, 1, 32, true},
        {"unsafe Differences: not a text font",
         "/Subtype /TrueType /BaseFont /DejaVuSans /Encoding << /BaseEncoding /WinAnsiEncoding "
         "/Differences [65 /g1 /g2 /g3 /A] >>",
         "/Flags 4 /FontFile2 9 0 R", dejavu, 0, 4, true},
        {"no encoding: not a text font", "/Subtype /TrueType /BaseFont /DejaVuSans", "/Flags 4 /FontFile2 9 0 R",
         dejavu, 0, 4, true},
        {"no program: not a text font", "/Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding",
         "/Flags 4", "", 0, 4, true},
        // Symbolic-named fonts.
        {"symbol name over (3,0)", "/Subtype /TrueType /BaseFont /Wingdings /Encoding /WinAnsiEncoding",
         "/Flags 32 /FontFile2 9 0 R", symbol, 1, 4, false},
        {"symbol name over (3,0), flags right", "/Subtype /TrueType /BaseFont /Wingdings /Encoding /WinAnsiEncoding",
         "/Flags 4 /FontFile2 9 0 R", symbol, 1, 4, false},
        {"symbol name, nothing to do", "/Subtype /TrueType /BaseFont /Wingdings", "/Flags 4 /FontFile2 9 0 R", symbol,
         0, 4, true},
        {"symbol name without a program", "/Subtype /TrueType /BaseFont /ABCDEF+MTExtra /Encoding /WinAnsiEncoding",
         "/Flags 32", "", 1, 32, false},
        // The name does not outweigh a program that maps codes through (3,1) alone.
        {"symbol name over (3,1) only", "/Subtype /TrueType /BaseFont /Wingdings /Encoding /WinAnsiEncoding",
         "/Flags 32 /FontFile2 9 0 R", dejavu, 0, 32, true},
        {"Type0 left alone", "/Subtype /Type0 /BaseFont /Wingdings /Encoding /Identity-H", "/Flags 32", "", 0, 32,
         true},
    };
    for (const auto& c : cases) {
        std::map<std::uint32_t, std::string> objects = {{3, "<< /Type /Font " + c.font + " /FontDescriptor 4 0 R >>"},
                                                        {4, "<< /Type /FontDescriptor " + c.descriptor + " >>"}};
        // Rows without a program also leave /FontFile2 out of the descriptor, so no reference to
        // object 9 is left dangling.
        if (!c.program.empty()) objects[9] = "stream:|" + c.program;
        // The step edits the document in place, so each row gets a new one and cannot see the
        // changes of an earlier row.
        auto d = doc_with(objects);
        EXPECT_EQ(fix_symbolic_flags(d), c.changes) << c.what;
        const Object* flags = dict(d, 4).find("Flags");
        // An absent /Flags becomes nullopt, so a removed entry shows up as a mismatch with the
        // row's number and is not dereferenced.
        EXPECT_EQ(flags ? std::optional(*flags->as_i64()) : std::nullopt, c.flags_after) << c.what;
        EXPECT_EQ(dict(d, 3).has("Encoding"), c.keeps_encoding && c.font.contains("/Encoding")) << c.what;
    }
}

TEST(PdfaTrueTypeDecisions, PostGlyphNames) {
    if (!std::filesystem::exists(DEJAVU_SANS)) GTEST_SKIP() << "DejaVu Sans missing";
    // Three fonts share two programs. Font 3 reaches DejaVu through descriptor 4, font 5 reaches
    // the cmap-only program through descriptor 6, and font 7 holds its descriptor inline while
    // pointing at the same stream as font 3.
    auto d = doc_with({{3, "<< /Type /Font /Subtype /TrueType /FontDescriptor 4 0 R >>"},
                       {4, "<< /Type /FontDescriptor /FontFile2 9 0 R >>"},
                       {5, "<< /Type /Font /Subtype /TrueType /FontDescriptor 6 0 R >>"},
                       {6, "<< /Type /FontDescriptor /FontFile2 10 0 R >>"},
                       {7, "<< /Type /Font /Subtype /TrueType /FontDescriptor << /FontFile2 9 0 R >> >>"},
                       {9, "stream:|" + folivane_test::read_file(DEJAVU_SANS)},
                       {10, "stream:|" + symbol_only_cmap_program()}});
    EXPECT_TRUE(truetype_has_post_glyph_names(d, dict(d, 3)));
    EXPECT_FALSE(truetype_has_post_glyph_names(d, dict(d, 5)));  // no face
    // The program is the one that succeeds for font 3, so this answer comes from how the
    // descriptor is held and not from the font data.
    EXPECT_FALSE(truetype_has_post_glyph_names(d, dict(d, 7)));  // a direct descriptor
}

}  // namespace
