// The TrueType readers of the font steps, on programs put together here from
// the tables each case needs, and on installed faces for what FreeType opens.
#include "pdf_manip/pdfa_fonts/truetype.hpp"

#include <gtest/gtest.h>

#include "../helpers.hpp"
#include "sfnt_tables.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace pdf_manip::pdfa_fonts;
using manip_test::quoted;
using manip_test::read_file;
using manip_test::run_tool;
using manip_test::TempDir;
using manip_test::write_file;
using pdfa_fonts_test::Buf;
using pdfa_fonts_test::maxp;
using pdfa_fonts_test::put16;
using pdfa_fonts_test::put32;
using pdfa_fonts_test::sfnt;

// One format 4 range, both ends included. With range 0 the glyph is the code plus delta, modulo
// 65536; any other range is a byte distance from that segment's own idRangeOffset entry into the
// glyph array.
struct Segment {
    std::uint16_t start, end;
    std::int16_t delta;
    std::uint16_t range = 0;
};

// A format 4 subtable; `glyph_ids` follows the idRangeOffset array.
Buf format4(const std::vector<Segment>& segs, const std::vector<std::uint16_t>& glyph_ids = {}) {
    Buf b;
    // The seven fixed fields: format, length (filled in at the end), language, twice the segment
    // count, and three search fields left at zero.
    put16(b, 4), put16(b, 0), put16(b, 0), put16(b, std::uint32_t(2 * segs.size())), put16(b, 0), put16(b, 0),
        put16(b, 0);
    for (const auto& s : segs) put16(b, s.end);
    // The format puts a two-byte pad between the end codes and the start codes. Without it every
    // later array would be read two bytes off.
    put16(b, 0);
    for (const auto& s : segs) put16(b, s.start);
    // The cast keeps the two's complement bits, so -29 is stored as 0xFFE3 and adding it modulo
    // 65536 subtracts 29.
    for (const auto& s : segs) put16(b, std::uint16_t(s.delta));
    for (const auto& s : segs) put16(b, s.range);
    for (auto g : glyph_ids) put16(b, g);
    const auto len = b.size();
    // Only the low 16 bits of the length fit here. A table of 32,767 segments is 16 + 8 * 32767 =
    // 262,152 bytes, which is stored as 8, so that case depends on the size handed to the reader
    // and not on this field.
    b[2] = std::uint8_t(len >> 8), b[3] = std::uint8_t(len);
    return b;
}

// A cmap table of (platform, encoding, subtable) records.
Buf cmap(const std::vector<std::tuple<std::uint16_t, std::uint16_t, Buf>>& subs) {
    Buf b;
    put16(b, 0), put16(b, std::uint32_t(subs.size()));
    // Offsets count from the start of the cmap table, and the first subtable follows the 4-byte
    // header and the 8-byte records. With three records it starts at 28.
    std::size_t at = 4 + 8 * subs.size();
    for (const auto& [p, e, sub] : subs) {
        put16(b, p), put16(b, e), put32(b, std::uint32_t(at));
        at += sub.size();
    }
    // The subtables must be appended in the same order as the records, since the offsets above
    // were summed in that order.
    for (const auto& [p, e, sub] : subs) b.insert(b.end(), sub.begin(), sub.end());
    return b;
}

// A trimmed table that maps consecutive codes from `first` to glyphs 10, 11, 12 and so on, so an
// expected glyph is 10 plus the distance from the first code.
Buf format6(std::uint16_t first, std::uint16_t count) {
    Buf b;
    put16(b, 6), put16(b, 10 + 2 * count), put16(b, 0), put16(b, first), put16(b, count);
    for (std::uint16_t k = 0; k < count; ++k) put16(b, 10 + k);
    return b;
}

// Groups are (first code, last code, first glyph) in 32-bit fields, which lets a case name codes
// above 0xFFFF. The length is 16 header bytes plus 12 for each group.
Buf format12(const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>& groups) {
    Buf b;
    put16(b, 12), put16(b, 0), put32(b, std::uint32_t(16 + 12 * groups.size())), put32(b, 0),
        put32(b, std::uint32_t(groups.size()));
    for (const auto& [s, e, g] : groups) put32(b, s), put32(b, e), put32(b, g);
    return b;
}

TEST(PdfaTrueType, DamagedDirectoriesGiveNothing) {
    // Eleven bytes is one short of the 12-byte file header, so no reader can get as far as a table
    // record.
    const Buf tiny(11, 0);
    EXPECT_EQ(tt_num_glyphs(tiny), std::nullopt);
    EXPECT_EQ(truetype_num_glyphs(tiny), std::nullopt);
    EXPECT_EQ(truetype_n_hmetrics(tiny), std::nullopt);
    EXPECT_FALSE(tt_has_unicode_cmap(tiny));
    EXPECT_TRUE(tt_read_windows_cmap(tiny, 1).empty());
    EXPECT_TRUE(tt_read_mac_cmap(tiny).empty());
    EXPECT_EQ(tt_parse_raw_metrics(tiny), std::nullopt);

    // numTables 0xFFFF over a program with one real record: only the record
    // that fits is looked at.
    const auto p = sfnt({{"maxp", maxp(7)}}, 0xFFFF);
    EXPECT_EQ(tt_num_glyphs(p), 7);
    EXPECT_EQ(truetype_num_glyphs(p), 7);
    EXPECT_TRUE(tt_read_windows_cmap(p, 1).empty());

    // A maxp record past the end, then a good one.
    auto two = sfnt({{"maxp", maxp(3)}, {"maxp", maxp(9)}});
    // Records start at byte 12 and hold the offset 8 bytes in, so this is the offset's high byte.
    // Setting it to 0x7F moves the table more than two billion bytes away.
    two[12 + 8] = 0x7F;  // first record's offset far past the end
    EXPECT_EQ(tt_num_glyphs(two), 9);
    // The two readers differ on purpose in this test: tt_num_glyphs goes on to the second record,
    // while truetype_num_glyphs gives up at the damaged one.
    EXPECT_EQ(truetype_num_glyphs(two), std::nullopt);
}

TEST(PdfaTrueType, Format4Segments) {
    struct Case {
        const char* what;
        std::vector<Segment> segs;
        std::vector<std::uint16_t> ids;
        // The comparison covers order as well as content: pairs come out segment by segment, not
        // sorted by code.
        std::vector<CodeGlyph> want;
    };
    // With delta -29, code 0x20 (32) gives glyph 3. The end segment adds 1 to 0xFFFF and wraps to
    // glyph 0, which is dropped. In the glyph array case 0x42 finds 0 and 0x44 lies past the three
    // entries, so two pairs remain. In the overlap case 0x41 and 0x42 keep delta 1, and the second
    // segment adds just 0x40 and 0x43 with delta 5.
    const std::vector<Case> cases = {
        {"only the end segment", {{0xFFFF, 0xFFFF, 1}}, {}, {}},
        {"delta -29", {{0x20, 0x22, -29}, {0xFFFF, 0xFFFF, 1}}, {}, {{0x20, 3}, {0x21, 4}, {0x22, 5}}},
        {"glyph 0 dropped", {{0x20, 0x22, -32}, {0xFFFF, 0xFFFF, 1}}, {}, {{0x21, 1}, {0x22, 2}}},
        {"end below start skipped", {{0x30, 0x20, 0}, {0x41, 0x41, 1}}, {}, {{0x41, 0x42}}},
        // idRangeOffset of segment 0 (of 2) is 4: two entries on, the glyph array.
        {"glyph array, zero and past-end entries",
         {{0x41, 0x44, 0, 4}, {0xFFFF, 0xFFFF, 1}},
         {7, 0, 9},
         {{0x41, 7}, {0x43, 9}}},
        {"overlap: first segment decides",
         {{0x41, 0x42, 1}, {0x40, 0x43, 5}},
         {},
         {{0x41, 0x42}, {0x42, 0x43}, {0x40, 0x45}, {0x43, 0x48}}},
    };
    for (const auto& c : cases) {
        const auto sub = format4(c.segs, c.ids);
        EXPECT_EQ(tt_read_format4(sub, sub.size(), 0), c.want) << c.what;
    }
    // Arrays that run past the table give nothing.
    const auto sub = format4({{0x20, 0x22, 0}});
    // The one-segment table is 24 bytes. A limit of 23 cuts into its last array, and in the next
    // check a start 10 bytes before the end leaves less than the 14-byte fixed header.
    EXPECT_TRUE(tt_read_format4(sub, sub.size() - 1, 0).empty());
    EXPECT_TRUE(tt_read_format4(sub, sub.size(), sub.size() - 10).empty());
}

TEST(PdfaTrueType, SubtablesByPlatform) {
    const auto p = sfnt({{"cmap", cmap({{1, 0, format6(250, 10)},
                                        {3, 1, format12({{0x1F600, 0x1F64F, 5}, {0xFFF0, 0x10010, 100}})},
                                        {3, 0, format4({{0xF041, 0xF041, 4051}, {0xFFFF, 0xFFFF, 1}})}})}});
    const auto mac = tt_read_mac_cmap(p);
    // The subtable covers codes 250 to 259, but a Mac code is a single byte, so reading stops at
    // 255 and leaves six pairs.
    ASSERT_EQ(mac.size(), 6u);
    EXPECT_EQ(mac.front(), (MacCodeGlyph{250, 10}));
    EXPECT_EQ(mac.back(), (MacCodeGlyph{255, 15}));

    const auto win = tt_read_windows_cmap(p, 1);
    // Codes 0xFFF0 to 0xFFFF are 16, running from glyph 100 to 100 + 15 = 115.
    ASSERT_EQ(win.size(), 16u);  // the astral group skipped, the other stops at 0xFFFF
    EXPECT_EQ(win.front(), (CodeGlyph{0xFFF0, 100}));
    EXPECT_EQ(win.back(), (CodeGlyph{0xFFFF, 115}));

    EXPECT_TRUE(tt_has_unicode_cmap(p));
    EXPECT_TRUE(tt_has_symbol_cmap(p));
    // 0xF041 is 61505, and adding 4051 gives 65556, which wraps to glyph 20.
    EXPECT_EQ(tt_read_symbol_cmap(p), (std::vector<CodeGlyph>{{0xF041, 20}}));
    // The format 12 subtable sits under encoding 1 here. The lookup goes by the record's encoding,
    // not by the subtable format, so asking for encoding 10 finds nothing.
    EXPECT_TRUE(tt_read_windows_cmap(p, 10).empty());

    // A record whose subtable lies past the cmap table is passed over.
    auto broken = cmap({{3, 1, format4({{0x20, 0x20, 1}})}});
    // Byte 8 is the high byte of the first record's offset, after the 4-byte header and the 2-byte
    // platform and encoding.
    broken[8] = 0x7F;
    EXPECT_TRUE(tt_read_windows_cmap(sfnt({{"cmap", broken}}), 1).empty());
}

// The 262 KB table of 32,767 segments of 65,536 codes each: one pass over
// each code, at most 65,536 pairs.
TEST(PdfaTrueType, HostileFormat4IsBounded) {
    // This is the largest count whose double still fits the 16-bit field. All segments cover the
    // same codes, so visiting each one in full would take over two billion steps. Delta 1 sends
    // the last code, 0xFFFE, to glyph 0xFFFF and so keeps glyph 0, which would be dropped, out of
    // the result.
    std::vector<Segment> segs(32767, Segment{0, 0xFFFE, 1});
    const auto sub = format4(segs);
    ASSERT_GT(sub.size(), 262000u);
    const auto pairs = tt_read_format4(sub, sub.size(), 0);
    EXPECT_EQ(pairs.size(), 0xFFFFu);  // codes 0..0xFFFE, each once
    EXPECT_EQ(pairs.back(), (CodeGlyph{0xFFFE, 0xFFFF}));
}

TEST(PdfaTrueType, RawMetrics) {
    // Bytes 18 and 19 hold the units per em, and byte 51 is the low byte of the loca format, where
    // 0 means two-byte offsets. A 40-byte head ends before that field, which forces the reader to
    // guess the format.
    auto head = [](std::size_t size, std::uint16_t loc_format) {
        Buf b(size, 0);
        b[18] = 0x08, b[19] = 0x00;  // 2048
        if (size >= 52) b[51] = std::uint8_t(loc_format);
        return b;
    };
    // The number of horizontal metrics is the last field of the 36-byte table, at bytes 34 and 35.
    auto hhea = [](std::uint16_t n) {
        Buf b(36, 0);
        b[34] = std::uint8_t(n >> 8), b[35] = std::uint8_t(n);
        return b;
    };
    struct Case {
        const char* what;
        std::size_t head_size;
        std::uint16_t h;
        std::size_t loca_size;
        std::uint16_t maxp_glyphs;
        std::optional<std::pair<int, int>> want;  // num_glyphs, num_h_metrics
    };
    // Loca holds one entry more than there are glyphs. With 22 bytes, short entries give 22 / 2 -
    // 1 = 10 glyphs, matching the 10 metrics. With 16 bytes they would give 7, fewer than 10, and
    // the long reading gives 16 / 4 - 1 = 3, which also caps the metrics. Six bytes read as long
    // leave no glyph. A maxp count of 0 is passed over, 500 is cut to the 100 in loca, and 90 is
    // taken as it stands.
    const std::vector<Case> cases = {
        {"guessed short", 40, 10, 22, 0, std::pair{10, 10}},
        {"guessed long", 40, 10, 16, 0, std::pair{3, 3}},
        {"guessed long, too short", 40, 10, 6, 0, std::nullopt},
        {"zero metrics count is one", 54, 0, 202, 0, std::pair{100, 1}},
        {"maxp claims more than loca holds", 54, 10, 202, 500, std::pair{100, 10}},
        {"maxp agrees", 54, 10, 202, 90, std::pair{90, 10}},
    };
    for (const auto& c : cases) {
        const auto p = sfnt({{"head", head(c.head_size, 0)},
                             {"hhea", hhea(c.h)},
                             {"hmtx", Buf(400, 0)},
                             {"loca", Buf(c.loca_size, 0)},
                             {"maxp", maxp(c.maxp_glyphs)}});
        const auto m = tt_parse_raw_metrics(p);
        // Asserting that both sides agree on having a value makes the skip below correct for rows
        // that expect nothing, and stops before c.want is dereferenced when empty.
        ASSERT_EQ(m.has_value(), c.want.has_value()) << c.what;
        if (!m) continue;
        EXPECT_EQ(m->units_per_em, 2048) << c.what;
        EXPECT_EQ(m->num_glyphs, c.want->first) << c.what;
        EXPECT_EQ(m->num_h_metrics, c.want->second) << c.what;
    }
}

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty buffer and no
// error, so the caller checks that the path exists first.
Buf read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Buf(std::istreambuf_iterator<char>(in), {});
}

const std::filesystem::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(PdfaTrueType, ProgramFaces) {
    if (!std::filesystem::exists(DEJAVU)) GTEST_SKIP() << "DejaVu Sans missing";
    const auto bytes = read_bytes(DEJAVU);
    const auto face = open_program_face(bytes);
    ASSERT_TRUE(face);
    EXPECT_TRUE(has_cmap_31(*face));
    const auto a = lookup_unicode_cmap_31(*face, 'A');
    // Glyph 0 is the missing-glyph slot, so a nonzero result means that the code is really mapped.
    EXPECT_NE(a, 0);
    EXPECT_EQ(lookup_unicode_cmap_31_raw(*face, 'A'), a);
    // 0xE000 is the first private use code. This lookup reports an unmapped code as glyph 0, not
    // as an empty optional.
    EXPECT_EQ(lookup_unicode_cmap_31(*face, 0xE000), 0);
    EXPECT_TRUE(tt_glyph_has_data(*face, a));
    EXPECT_FALSE(tt_glyph_has_data(*face, lookup_unicode_cmap_31(*face, ' ')));  // the space has no outline
    EXPECT_TRUE(tt_glyph_has_data(*face, 0xFFFF));                               // past loca: assume data
    // The pairs agree with the face's own lookups.
    for (const auto& [code, glyph] : tt_read_windows_cmap(bytes, 1))
        ASSERT_EQ(lookup_unicode_cmap_31(*face, code), glyph) << code;

    // The same program without its maxp: FreeType may open it, the shared reader does not.
    auto cut = bytes;
    // Records are 16 bytes each from byte 12, with the tag first. The loop does not read the table
    // count; it steps through the whole file, and the second condition keeps the four tag bytes
    // inside the buffer. Changing one letter hides the table by name while all offsets and lengths
    // stay valid.
    for (std::size_t i = 0; i < cut.size() / 16 && 12 + 16 * i + 4 <= cut.size(); ++i)
        if (std::string(cut.begin() + 12 + 16 * i, cut.begin() + 16 + 16 * i) == "maxp") cut[12 + 16 * i] = 'x';
    EXPECT_TRUE(pdf_manip::font_embed::open_face(cut));  // FreeType alone would take it
    EXPECT_FALSE(open_program_face(cut));
    // These four bytes begin a PostScript file, not an sfnt header.
    EXPECT_FALSE(open_program_face(Buf{'%', '!', 'P', 'S'}));
}

TEST(PdfaTrueType, RefusesNonSfntPrograms) {
    const std::filesystem::path t1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    if (!std::filesystem::exists(t1)) GTEST_SKIP() << "URW Type 1 fonts missing";
    const auto type1 = read_file(t1);
    EXPECT_FALSE(open_program_face(Buf(type1.begin(), type1.end())));
    // The bare CFF table of an OpenType program.
    const std::filesystem::path otf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!std::filesystem::exists(otf)) GTEST_SKIP() << "URW OpenType fonts missing";
    const auto text = read_file(otf);
    const Buf program(text.begin(), text.end());
    // The whole OpenType program must open first. That shows the refusal below comes from handing
    // over the CFF table without its sfnt wrapper. The table tag needs its trailing space, since
    // tags are four characters.
    ASSERT_TRUE(open_program_face(program));
    const auto cff = pdf_font::sfnt::find_table(program, "CFF ");
    ASSERT_TRUE(cff);
    EXPECT_FALSE(open_program_face(*cff));
}

// A symbol font as fontTools builds one: a (3,0) format 4 subtable at
// 0xF020..., the shape the symbolic font rules look for.
TEST(PdfaTrueType, SymbolFontFromFontTools) {
    constexpr const char* PYTHON = "/usr/bin/python3";
    // Importing the module is a cheap probe for both the interpreter and fontTools, so a machine
    // without them skips the test and does not fail it.
    if (run_tool(fmt::format("{} -c 'import fontTools.fontBuilder'", PYTHON)).status != 0)
        GTEST_SKIP() << "no python3-fonttools";
    TempDir dir("tt-symbol");
    const auto path = dir.path() / "symbol.ttf";
    // The glyph order fixes the numbers checked below: .notdef 0, space 1, A 2, B 3.
    // setupCharacterMap is called with an empty map so that a cmap table exists, and its subtable
    // list is then replaced by the single (3,0) one.
    const std::string script =
        "import sys\n"
        "from fontTools.fontBuilder import FontBuilder\n"
        "from fontTools.pens.ttGlyphPen import TTGlyphPen\n"
        "from fontTools.ttLib.tables._c_m_a_p import cmap_format_4\n"
        "names = ['.notdef', 'space', 'A', 'B']\n"
        "fb = FontBuilder(1000, isTTF=True)\n"
        "fb.setupGlyphOrder(names)\n"
        "fb.setupCharacterMap({})\n"
        "def box():\n"
        "    p = TTGlyphPen(None); p.moveTo((0, 0)); p.lineTo((0, 500)); p.lineTo((500, 0)); p.closePath()\n"
        "    return p.glyph()\n"
        "fb.setupGlyf({n: box() for n in names})\n"
        "fb.setupHorizontalMetrics({n: (600, 0) for n in names})\n"
        "fb.setupHorizontalHeader(ascent=800, descent=-200)\n"
        "fb.setupNameTable({'familyName': 'Sym', 'styleName': 'Regular'})\n"
        "fb.setupOS2(); fb.setupPost()\n"
        "sub = cmap_format_4(4); sub.platformID = 3; sub.platEncID = 0; sub.language = 0\n"
        "sub.cmap = {0xF020: 'space', 0xF041: 'A', 0xF042: 'B'}\n"
        "fb.font['cmap'].tables = [sub]\n"
        "fb.save(sys.argv[1])\n";
    write_file(dir.path() / "make.py", script);
    const auto made = run_tool(fmt::format("{} {} {}", PYTHON, quoted(dir.path() / "make.py"), quoted(path)));
    // The tool's output goes into the failure message, since a Python error would otherwise be
    // lost with the temporary directory.
    ASSERT_EQ(made.status, 0) << made.output;
    const auto text = read_file(path);
    const Buf bytes(text.begin(), text.end());
    EXPECT_TRUE(tt_has_symbol_cmap(bytes));
    EXPECT_FALSE(tt_has_unicode_cmap(bytes));
    EXPECT_EQ(tt_read_symbol_cmap(bytes), (std::vector<CodeGlyph>{{0xF020, 1}, {0xF041, 2}, {0xF042, 3}}));
    const auto face = open_program_face(bytes);
    ASSERT_TRUE(face);
    // The font stores 0xF041, yet the lookup is given the one-byte code 0x41 and still finds glyph
    // 2. A code with no entry, such as 0x43, gives nullopt.
    EXPECT_EQ(lookup_symbol_cmap_30(*face, 0x41), 2);
    EXPECT_EQ(lookup_symbol_cmap_30(*face, 0x43), std::nullopt);
    EXPECT_FALSE(has_cmap_31(*face));
    // The raw lookup gives nullopt when there is no (3,1) subtable, even though the (3,0) one
    // holds a matching 0xF041.
    EXPECT_EQ(lookup_unicode_cmap_31_raw(*face, 0x41), std::nullopt);
    EXPECT_EQ(face->face.glyph_name(2), "A");
    EXPECT_EQ(face->face.glyph_for_name("B"), 3);
    EXPECT_TRUE(face->face.has_glyf_table());
    const auto subs = face->face.cmap_subtables();
    ASSERT_EQ(subs.size(), 1u);
    EXPECT_EQ(subs[0].format, 4);
    // The codes are listed as stored, with the 0xF000 part kept and without the 0xFFFF end segment
    // that format 4 requires.
    EXPECT_EQ(face->face.subtable_codes(0), (std::vector<std::uint32_t>{0xF020, 0xF041, 0xF042}));
}

}  // namespace
