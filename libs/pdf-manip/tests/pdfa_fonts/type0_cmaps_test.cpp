// Type0 CMap names and ranges, the CMap code maps with the built-in CMaps,
// and the shown-string rewriters.
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_font/cmap/bcmap/embedded.hpp"
#include "pdf_font/cmap/parse.hpp"
#include "pdf_manip/cmap_codes.hpp"
#include "pdf_manip/pdfa_fonts/shown_strings.hpp"

namespace type0_cmaps_test {

using namespace pdf_manip::pdfa_fonts;
using pdf_manip::cmap_codes::CidSet;
using pdf_manip::cmap_codes::CMapSource;
using pdf_manip::cmap_codes::CodeCidMap;
using pdf_manip::cmap_codes::CodeSet;
using pdf_manip::cmap_codes::Resolver;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;

// A literal passed as a string_view ends at its first NUL byte. Callers whose data holds 00 bytes
// therefore pass std::string_view with an explicit length, or the test would silently run on a
// shorter string.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The process id and the leaf keep parallel runs and the tests of one run apart. The folder is
// deleted before it is made, because an earlier run that stopped halfway may have left files under
// the same id, and those would answer lookups here. The caller removes the folder at the end.
std::filesystem::path temp_folder(std::string_view leaf) {
    auto path = std::filesystem::temp_directory_path() /
                ("folivane-cmaps-" + std::to_string(::getpid()) + "-" + std::string(leaf));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// Parent folders are made on the way, so a test can write a nested path in one call. Binary mode
// keeps the bytes as given. The stream is a temporary, so it is flushed and closed by the time the
// function returns and the file can be read at once.
void write(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened gives empty bytes and no error, so callers look the path up first
// or check what they parse from the result.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

const std::filesystem::path CMAP_DIR = FOLIVANE_CMAP_DIR;

// The poppler-data file of a predefined CMap (in its collection folder).
std::optional<std::filesystem::path> data_file(std::string_view name) {
    // Looks one level down, since each collection has its own folder under the data folder. The
    // order of the entries is not specified, so a name held by two collections would give either
    // one. The iterator throws when the data folder itself is missing.
    for (const auto& entry : std::filesystem::directory_iterator(CMAP_DIR)) {
        const auto path = entry.path() / name;
        if (entry.is_directory() && std::filesystem::is_regular_file(path)) return path;
    }
    return std::nullopt;
}

// Knows no parent at all. A text that parses with this resolver has to stand on its own, and one
// that names a parent by usecmap is refused.
const Resolver NO_PARENT = [](std::string_view) { return std::optional<CMapSource>(); };

// The poppler-data texts as usecmap parents.
const Resolver DATA_FILES = [](std::string_view name) -> std::optional<CMapSource> {
    // Returns the parent's text rather than a finished map, so the parser reads the parent with
    // the same resolver and follows any usecmap in it in turn.
    const auto path = data_file(name);
    if (!path) return std::nullopt;
    return CMapSource(read_file(*path));
};

// ---- names and files -----------------------------------------------------

TEST(Type0CMaps, NameTests) {
    struct Case {
        std::string_view name;
        bool identity, unicode, euc;
    };
    // The mixed-case names show that letter case does not matter. UTF8 and UTF32 names count as
    // not Unicode here although they begin with Uni, while UCS2 and UTF16 names do count. EUC
    // matches both as a whole first part and after a prefix such as GBK-.
    const Case cases[] = {
        {"GBK-EUC-H", false, false, true},       {"UniGB-UCS2-H", false, true, false},
        {"uniJIS-utf16-v", false, true, false},  {"UniJIS-UTF8-H", false, false, false},
        {"UniJIS-UTF32-H", false, false, false}, {"identity-V", true, false, false},
        {"Identity-H", true, false, false},      {"EUC-H", false, false, true},
        {"90ms-RKSJ-H", false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_identity_type0_cmap(c.name), c.identity) << c.name;
        EXPECT_EQ(is_unicode_predefined_type0_cmap(c.name), c.unicode) << c.name;
        EXPECT_EQ(is_euc_style_cmap(c.name), c.euc) << c.name;
    }
}

TEST(Type0CMaps, FilesAreFoundByNameAndNeverOutsideTheFolders) {
    // The tree holds one file for each rule: one in a direct sub-folder, one two levels down, one
    // at the top and one a single byte over the size limit. The second folder repeats MyCustom-H
    // with other text, so the text that comes back tells which folder answered.
    const auto root = temp_folder("files");
    write(root / "a" / "MyCustom-H", "first");
    write(root / "b" / "deep" / "Deeper-H", "too deep");
    write(root / "Top-H", "top");
    write(root / "x", "outside");
    write(root / "big" / "Big-H", std::string(CMAP_FILE_LIMIT + 1, 'x'));
    const auto later = temp_folder("later");
    write(later / "MyCustom-H", "second");
    write(later / "Only-Later-H", "later");
    // The first folder does not exist. The later lookups still have to succeed, so a missing
    // folder is passed over and does not end the search.
    CMapFiles files({root / "missing", root, later});

    // Turns a missing file into a marker text, so that a file that was not found differs from one
    // that was found empty.
    const auto text = [&](std::string_view name) {
        const Bytes* found = files.find(name);
        return found ? std::string(found->begin(), found->end()) : std::string("<none>");
    };
    EXPECT_EQ(text("MyCustom-H"), "first");  // a sub-folder of the first folder wins over a later folder
    EXPECT_EQ(text("Top-H"), "top");
    EXPECT_EQ(text("Only-Later-H"), "later");
    EXPECT_EQ(text("Deeper-H"), "<none>");  // two levels down
    EXPECT_EQ(text("Big-H"), "<none>");     // above the size limit
    // These names would leave the searched folders, name a folder, or hold a separator. The file
    // a/MyCustom-H does exist under that path and is still refused, because a name must be a plain
    // leaf. The last name needs its explicit length of 3, or it would end at the NUL and become
    // plain x, which is a real file here.
    for (const std::string_view name :
         std::array<std::string_view, 6>{"", ".", "..", "../x", "a/MyCustom-H", std::string_view("x\0y", 3)})
        EXPECT_EQ(text(name), "<none>") << name;
    EXPECT_EQ(text("a"), "<none>");  // a folder is no file
    // Read once: a change on disk is not seen within one conversion.
    write(root / "Top-H", "changed");
    EXPECT_EQ(text("Top-H"), "top");
    std::filesystem::remove_all(root);
    std::filesystem::remove_all(later);
}

TEST(Type0CMaps, DefaultFoldersStartWithTheConfiguredDataFolder) {
    const auto folders = default_cmap_folders();
    // The size is asserted before the entries are indexed, since reading past the end of a shorter
    // list would be undefined.
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], CMAP_DIR);
    EXPECT_EQ(folders[1], "/usr/share/fonts/cmap");
    EXPECT_EQ(folders[2], "/usr/share/fonts/cMap");
    const auto found = find_predefined_cmap_file("UniGB-UTF16-H");
    ASSERT_TRUE(found);
    // The result is the content of the file and not its path, so it is compared with the bytes
    // read from the collection folder.
    EXPECT_EQ(*found, read_file(CMAP_DIR / "Adobe-GB1" / "UniGB-UTF16-H"));
}

TEST(Type0CMaps, RangeLines) {
    struct Case {
        std::string_view text;
        std::optional<CmapCidRanges> ranges;
    };
    // A line counts when it has three pieces: two codes in hexadecimal and a decimal first CID. No
    // operator is needed around it, as the bare lines show. The dropped span <0000> <00ff> 65500
    // would end at CID 65500 + 255 = 65755, above 65535. When no line is left, the result is
    // nullopt and not an empty list.
    const Case cases[] = {
        {"begincidrange\n<8140> <817e> 633\nendcidrange\n", CmapCidRanges{{0x8140, 0x817E, 633}}},
        // a code-space line of two ranges: its third piece is no decimal
        {"<8140> <817e> 633\n<00> <80> <8140> <fefe>\n", std::nullopt},
        // the span past 65535 is dropped, the other line counts
        {"<0000> <00ff> 65500\r\n  <20> <7e> +1  \n", CmapCidRanges{{0x20, 0x7E, 1}}},
        {"<0000> <00ff> 65500\n", std::nullopt},
        {"<d840dc00> <d840dfff> 100\n", std::nullopt},  // four-byte codes only
        {"<20> <7e> 1\n<0041> 34\n1 begincodespacerange\n<00> <ff>\n", CmapCidRanges{{0x20, 0x7E, 1}}},
        {"<20> <7e> -1\n", std::nullopt},
        {"<30> <39> 16\n<20> <2f> 1", CmapCidRanges{{0x20, 0x2F, 1}, {0x30, 0x39, 16}}},  // sorted, last line counts
    };
    for (const Case& c : cases) EXPECT_EQ(parse_predefined_cmap_cid_ranges(bytes(c.text)), c.ranges) << c.text;
    // The byte C3 opens a two-byte UTF-8 sequence and 28 cannot continue it. The bad bytes stand
    // in a comment after a good range line, yet the whole text is refused.
    Bytes not_utf8 = bytes("<20> <7e> 1\n% \xC3\x28\n");
    EXPECT_EQ(parse_predefined_cmap_cid_ranges(not_utf8), std::nullopt);
}

// Where ranges overlap, the first one in the list decides the CID of a code. CIDs stop at 0xFFFF:
// with first CID 0xFFF0, code 0x0F gives 0xFFFF exactly and code 0x10 is held there, so both codes
// count as valid for that CID.
TEST(Type0CMaps, ValidCodesAndFirstCodes) {
    const CmapCidRanges ranges = {{0x20, 0x7E, 1}, {0x40, 0x50, 500}};
    // 0x41 maps through the first range to CID 34, not 500
    EXPECT_EQ(build_valid_codes_from_cmap_ranges(ranges, {34}), (std::vector<std::uint16_t>{0x41}));
    // CID 501 is what the second range would give for 0x41, but the first range already claims
    // that code for CID 34, so no code reaches 501.
    EXPECT_EQ(build_valid_codes_from_cmap_ranges(ranges, {501}), (std::vector<std::uint16_t>{}));
    // The two ends of the first range: 0x20 gives CID 1 and 0x7E gives 0x7E - 0x20 + 1 = 95. The
    // codes come back in ascending order.
    EXPECT_EQ(build_valid_codes_from_cmap_ranges(ranges, {1, 95}), (std::vector<std::uint16_t>{0x20, 0x7E}));
    EXPECT_TRUE(build_valid_codes_from_cmap_ranges({}, {1}).empty());
    EXPECT_TRUE(build_valid_codes_from_cmap_ranges(ranges, {}).empty());
    // CID saturation at 0xFFFF
    EXPECT_EQ(build_valid_codes_from_cmap_ranges({{0x00, 0x10, 0xFFF0}}, {0xFFFF}).size(), 2u);

    const CmapCidRanges sjis = {{0x8140, 0x817E, 633}};
    EXPECT_EQ(cmap_first_code_for_cid(sjis, 633), 0x8140);
    // The inverse of the range rule: 640 - 633 = 7 codes after 0x8140. The range holds 63 codes
    // and so ends at CID 695, which is why 700 in the next check has no code.
    EXPECT_EQ(cmap_first_code_for_cid(sjis, 640), 0x8147);
    EXPECT_EQ(cmap_first_code_for_cid(sjis, 700), std::nullopt);
}

// A CMap that builds on another by usecmap (every vertical CMap on its
// horizontal one) answers the other's codes for those it does not map.
TEST(Type0CMaps, RangesTakeTheCMapTheyBuildOn) {
    const auto folder = temp_folder("usecmap");
    // The parent covers 0x3000 to 0x30FF in one range. The child below maps two codes inside it
    // and its very last code, so the parent's range has to be cut in pieces around them.
    std::ofstream(folder / "P-H", std::ios::binary)
        << "begincidrange\n<3000> <30ff> 100\n<4000> <4001> 9\nendcidrange\n";
    std::ofstream(folder / "P-V", std::ios::binary)
        << "/P-H usecmap\nbegincidrange\n<3010> <3011> 7000\n<30ff> <30ff> 7500\nendcidrange\n";
    std::ofstream(folder / "Only-V", std::ios::binary) << "/P-H usecmap\n";
    // Two CMaps that name each other. The load must end, and each file gives its ranges once.
    std::ofstream(folder / "Loop-A", std::ios::binary) << "/Loop-B usecmap\n<01> <01> 1\n";
    std::ofstream(folder / "Loop-B", std::ios::binary) << "/Loop-A usecmap\n<02> <02> 2\n";
    CMapFiles files({folder});
    // The pieces of the parent keep their own CIDs after the cut. The part that starts at 0x3012
    // begins with CID 100 + 0x12 = 118, and it stops at 0x30FE because the child maps 0x30FF.
    const CmapCidRanges vertical = {{0x3000, 0x300F, 100},
                                    {0x3010, 0x3011, 7000},
                                    {0x3012, 0x30FE, 118},
                                    {0x30FF, 0x30FF, 7500},
                                    {0x4000, 0x4001, 9}};
    EXPECT_EQ(load_all_cmap_cidranges("P-V", files), vertical);
    EXPECT_EQ(load_all_cmap_cidranges("Only-V", files), (CmapCidRanges{{0x3000, 0x30FF, 100}, {0x4000, 0x4001, 9}}));
    EXPECT_EQ(load_all_cmap_cidranges("Loop-A", files), (CmapCidRanges{{0x01, 0x01, 1}, {0x02, 0x02, 2}}));
    std::filesystem::remove_all(folder);

    // The installed UniJIS-UCS2-V: its own vertical forms, and the
    // horizontal CMap's CIDs for the rest (日 is CID 3284 in both).
    CMapFiles installed;
    const auto ranges = load_predefined_unicode_cmap_ranges("UniJIS-UCS2-V", installed);
    // The skip stands after the temporary folder is removed, so a machine without the data still
    // checks the written CMaps above and leaves nothing behind.
    if (!installed.find("UniJIS-UCS2-H")) GTEST_SKIP() << "poppler-data's UniJIS-UCS2 CMaps are not installed";
    ASSERT_TRUE(ranges);
    // Takes the first range that holds the code, the same order rule that the code under test
    // follows for overlapping ranges.
    const auto cid = [&](std::uint16_t code) -> std::optional<std::uint32_t> {
        for (const auto& range : *ranges)
            if (range.low <= code && code <= range.high) return range.first_cid + (code - range.low);
        return std::nullopt;
    };
    EXPECT_EQ(cid(0x3001), 7887u);
    EXPECT_EQ(cid(0x3000), 633u);
    EXPECT_EQ(cid(0x65E5), 3284u);
}

// The sorted-interval lookup answers exactly as the linear scan does, on a
// real file with overlapping ranges and random CID sets.
TEST(Type0CMaps, ValidCodesMatchTheLinearScan) {
    CMapFiles files;
    const auto ranges = load_all_cmap_cidranges("UniJIS-UCS2-H", files);
    ASSERT_TRUE(ranges);
    std::set<std::uint16_t> valid;
    // Every third CID, so that neighbouring codes of one range differ in being valid. An interval
    // lookup that is off by one at an edge then gives another list.
    for (std::uint32_t cid = 0; cid < 20000; cid += 3) valid.insert(static_cast<std::uint16_t>(cid));
    // A set, because overlapping ranges visit the same code more than once and the result has to
    // be sorted and without repeats.
    std::set<std::uint16_t> expected;
    for (const auto& range : *ranges) {
        // The counter is wider than the 16-bit codes. With a 16-bit counter a range that ends at
        // 0xFFFF would wrap to 0 and the loop would not end.
        for (std::uint32_t code = range.low; code <= range.high; ++code) {
            for (const auto& first : *ranges) {
                if (first.low <= code && code <= first.high) {
                    const std::uint32_t cid = std::min<std::uint32_t>(code - first.low + first.first_cid, 0xFFFF);
                    if (valid.contains(static_cast<std::uint16_t>(cid)))
                        expected.insert(static_cast<std::uint16_t>(code));
                    // The first range that holds the code decides, even when its CID is not in the
                    // valid set. Without the break a later range could let the code in through
                    // another CID.
                    break;
                }
            }
        }
    }
    EXPECT_EQ(build_valid_codes_from_cmap_ranges(*ranges, valid),
              std::vector<std::uint16_t>(expected.begin(), expected.end()));
    // Guards against an empty pass: two empty lists would be equal as well.
    EXPECT_GT(expected.size(), 1000u);
}

TEST(Type0CMaps, FontDictionaries) {
    // In these object texts the part before the bar gives the stream's dictionary entries and the
    // part after it the data. The fonts cover each kind of /Encoding: a direct name, a reference
    // to a name, a reference to an embedded CMap stream, and names for which no file exists.
    const auto d = doc_with({
        {3, "<< /Subtype /Type0 /Encoding /GBK-EUC-H /DescendantFonts [20 0 R] >>"},
        {4, "<< /Subtype /Type0 /Encoding 5 0 R /DescendantFonts [20 0 R] >>"},
        {5,
         "stream:/Type /CMap /CMapName /Custom-H|1 begincodespacerange <00> <ff> endcodespacerange "
         "1 begincidrange <20> <7e> 1 endcidrange"},
        {6, "<< /Subtype /Type0 /Encoding 7 0 R /DescendantFonts [21 0 R] >>"},
        {7, "/90ms-RKSJ-H"},
        {8, "<< /Subtype /Type0 /Encoding /Identity-V >>"},
        {9, "<< /Subtype /Type0 /Encoding /UniGB-UTF16-H >>"},
        {10, "<< /Subtype /Type0 /Encoding /UniKS-UTF16-Missing >>"},
        {11, "<< /Subtype /Type0 /Encoding /GBK-EUC-Missing >>"},
        {12, "<< /Subtype /Type0 /Encoding 13 0 R >>"},
        {13, "stream:/CMapName /Uses-H|/UniGB-UTF16-H usecmap 1 begincidchar <41> 5 endcidchar"},
        {14, "<< /Subtype /Type0 /Encoding /Unknown-H >>"},
        {15, "<< /F << /Subtype /Type0 /DescendantFonts [20 0 R] >> >>"},
        {20, "<< /Subtype /CIDFontType2 >>"},
        {21, "<< /Subtype /CIDFontType0 >>"},
    });
    // An /Encoding that refers to a name object, as in font 6, counts as predefined just like a
    // direct name. A CMap stream does not, and its /CMapName comes only from the resolving call.
    EXPECT_EQ(predefined_type0_cmap_name(d, dict(d, 3)), "GBK-EUC-H");
    EXPECT_EQ(predefined_type0_cmap_name(d, dict(d, 4)), std::nullopt);
    EXPECT_EQ(resolve_type0_cmap_name(d, dict(d, 4)), "Custom-H");
    EXPECT_EQ(predefined_type0_cmap_name(d, dict(d, 6)), "90ms-RKSJ-H");

    CMapFiles files;
    EXPECT_FALSE(type0_cmap_is_unreadable(d, dict(d, 3), files));  // EUC-style with a file
    EXPECT_FALSE(type0_cmap_is_unreadable(d, dict(d, 4), files));  // embedded
    EXPECT_TRUE(type0_cmap_is_unreadable(d, dict(d, 6), files));   // neither Unicode nor EUC
    EXPECT_FALSE(type0_cmap_is_unreadable(d, dict(d, 8), files));  // Identity
    EXPECT_FALSE(type0_cmap_is_unreadable(d, dict(d, 9), files));  // Unicode with a file
    EXPECT_TRUE(type0_cmap_is_unreadable(d, dict(d, 10), files));  // Unicode without a file
    EXPECT_TRUE(type0_cmap_is_unreadable(d, dict(d, 11), files));  // EUC without a file

    // 90ms-RKSJ-H is unreadable, yet its built-in map reads it.
    const auto rksj = type0_encoding_table(d, dict(d, 6));
    // A missing table has to stop the test here, since the lookups below dereference it. The first
    // argument of a lookup is the length of the code in bytes: 0x8140 is one code of two bytes and
    // 0x41 one of a single byte.
    ASSERT_TRUE(rksj);
    EXPECT_EQ(rksj->lookup(2, 0x8140), 633u);
    EXPECT_EQ(rksj->lookup(1, 0x41), 264u);
    const auto gbk = type0_encoding_table(d, dict(d, 3));
    ASSERT_TRUE(gbk);
    EXPECT_EQ(gbk->lookup(1, 0x20), 7716u);
    EXPECT_EQ(type0_encoding_table(d, dict(d, 8)), std::nullopt);   // Identity
    EXPECT_EQ(type0_encoding_table(d, dict(d, 14)), std::nullopt);  // not kept in the program
    const auto custom = type0_encoding_table(d, dict(d, 4));
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->lookup(1, 0x41), 34u);
    EXPECT_EQ(type0_encoding_table(d, dict(d, 12)), std::nullopt);  // an embedded usecmap is never followed

    // Fonts 3 and 4 both list object 20 as descendant, and font 6 alone lists 21. A count above 1
    // means that a change to the descendant shows in more than one font.
    EXPECT_EQ(type0_parents_of(d, {20, 0}), 2u);  // the inline Type0 in 15 does not count
    EXPECT_EQ(type0_parents_of(d, {21, 0}), 1u);
}

// ---- code maps -----------------------------------------------------------

std::optional<CodeCidMap> parse(std::string_view text, const Resolver& resolver = NO_PARENT) {
    // Depth 0 marks the outermost text. Parents reached by usecmap are read at greater depths, and
    // that is what limits a chain.
    return CodeCidMap::parse_at_depth(bytes(text), resolver, 0);
}

TEST(CodeCidMaps, RefusedTexts) {
    // One bad section refuses the whole text, even after a sound codespace. Among the limits
    // shown, a CID of 65536 is one past the largest 16-bit value, <0> has half a byte, and both
    // ends of a codespace range must have the same length with the low one first.
    const std::string_view refused[] = {
        "1 begincodespacerange <00><ff> endcodespacerange",           // two codes glued
        "1 begincidchar <41> 5 endcidchar",                           // no codespace
        "usecmap 1 begincodespacerange <00> <ff> endcodespacerange",  // usecmap first
        "1 begincodespacerange <00> <ff> endcodespacerange 1 beginbfchar <41> <0041> endbfchar",
        "1 begincodespacerange <00> <ff> endcodespacerange 1 begincidrange <20> <7e> endcidrange",  // half a group
        "1 begincodespacerange <00> <ff>",                                                          // no end
        "1 begincodespacerange <ff> <00> endcodespacerange",
        "1 begincodespacerange <00> <00ff> endcodespacerange",  // lengths differ
        "1 begincodespacerange <00> <ff> endcodespacerange 1 begincidchar <41> 65536 endcidchar",
        "1 begincodespacerange <0> <f> endcodespacerange",
        "/Missing-H usecmap 1 begincodespacerange <00> <ff> endcodespacerange",
        "Missing-H usecmap 1 begincodespacerange <00> <ff> endcodespacerange",
    };
    for (const std::string_view text : refused) EXPECT_FALSE(parse(text)) << text;
}

TEST(CodeCidMaps, LookupOrderAndComments) {
    const auto map = parse(
        "%!PS-Adobe-3.0 Resource-CMap\n"
        "2 begincodespacerange <00> <80> <8140> <fefe> endcodespacerange % <00> <ff> not read\n"
        "2 begincidrange <20> <7e> 1 <40> <50> 500 endcidrange\n"
        "1 begincidchar <41> 9 endcidchar\n"
        "1 begincidrange <7f> <70> 3 endcidrange\n"  // high below low: skipped
        "1 beginnotdefrange <00> <1f> 1 endnotdefrange\n"
        "1 beginnotdefchar <80> 2 endnotdefchar\n");
    ASSERT_TRUE(map);
    // Three entries map 0x41: the first range gives 0x41 - 0x20 + 1 = 34, the second 500 + 1 =
    // 501, and the char entry 9.
    EXPECT_EQ(map->lookup(1, 0x41), 501u);  // the later range wins over the earlier and over the char
    EXPECT_EQ(map->lookup(1, 0x21), 2u);
    // A notdef range gives one CID to all its codes. Code 0x05 gets 1 and not 1 + 5 = 6, unlike in
    // a CID range.
    EXPECT_EQ(map->lookup(1, 0x05), 1u);
    EXPECT_EQ(map->lookup(1, 0x80), 2u);
    // The length is part of the code: 0x0041 in two bytes is not the one-byte 0x41, though the
    // numbers are equal.
    EXPECT_EQ(map->lookup(2, 0x0041), std::nullopt);  // another length
    EXPECT_EQ(map->lookup(1, 0x90), std::nullopt);
    // The range inside the comment is not counted, so two remain.
    EXPECT_EQ(map->codespace_ranges().size(), 2u);

    CidSet produced;
    parse("1 begincodespacerange <00> <ff> endcodespacerange 1 begincidrange <20> <7e> 1 endcidrange")
        ->produced_cids(produced);
    // The codes 0x20 to 0x7E give the CIDs 1 to 95. CID 0 is in the set as well though no range
    // names it, which makes 96.
    EXPECT_EQ(produced.size(), 96u);
    EXPECT_EQ(*produced.begin(), 0u);
    EXPECT_EQ(*produced.rbegin(), 95u);

    CidSet cids;
    // Code 0x90 has no mapping and must not stop the call. The expected set holds CID 0 beside the
    // 501 of 0x41.
    map->cids_of({{1, 0x41}, {1, 0x90}}, cids);
    EXPECT_EQ(cids, (CidSet{0, 501}));
}

TEST(CodeCidMaps, CodesOfShownStrings) {
    const auto map = parse("2 begincodespacerange <00> <80> <8140> <fefe> endcodespacerange");
    ASSERT_TRUE(map);
    CodeSet split;
    // The bytes split cleanly: 81 lies outside the one-byte range and opens the pair 8140, then 41
    // stands alone.
    map->codes_or_superset(bytes("\x81\x40\x41"), split);
    EXPECT_EQ(split, (CodeSet{{2, 0x8140}, {1, 0x41}}));
    CodeSet superset;
    // No split fits: 81 is no one-byte code and 20 is below the second-byte minimum of 40. The
    // call then gives each one-byte and each two-byte reading at every position, so that a code
    // the viewer might draw is not lost.
    map->codes_or_superset(bytes("\x81\x20"), superset);
    EXPECT_EQ(superset, (CodeSet{{1, 0x81}, {2, 0x8120}, {1, 0x20}}));
    CodeSet none;
    map->codes_or_superset({}, none);
    EXPECT_TRUE(none.empty());
}

TEST(CodeCidMaps, UsecmapChains) {
    // A parent from the built-in CMaps lends its codespace ranges.
    const std::string body = "1 begincidchar <0041> 5 endcidchar";
    // The body has no codespace of its own, so it is refused alone. It parses below only because
    // the parent supplies one.
    EXPECT_FALSE(parse(body));
    const auto child = parse("/UniGB-UTF16-H usecmap " + body, pdf_manip::cmap_codes::bundled);
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->codespace_ranges().empty());
    EXPECT_EQ(child->lookup(2, 0x0041), 5u);
    // A code the child does not map is answered by the parent, with the CID the parent itself
    // gives. Its own entry for 0x0041 stays in front of the parent's.
    EXPECT_EQ(child->lookup(2, 0x4E00), pdf_manip::cmap_codes::bundled_map("UniGB-UTF16-H")->lookup(2, 0x4E00));
    EXPECT_FALSE(parse("/UniGB-UTF16-H usecmap /UniGB-UTF16-H usecmap " + body, pdf_manip::cmap_codes::bundled));

    // Chains of text CMaps: five parse, six do not.
    const auto chain = [](int length) {
        // Answers the name C1, C2 and so on with a text that names the next one, until the last
        // gives a codespace. The outermost text counts too: length 5 means that text and C1 to C4,
        // and length 6 adds C5, which is one too many.
        return Resolver([length](std::string_view name) -> std::optional<CMapSource> {
            const int at = std::stoi(std::string(name.substr(1)));
            if (at + 1 >= length) return CMapSource(bytes("1 begincodespacerange <00> <ff> endcodespacerange"));
            return CMapSource(bytes("/C" + std::to_string(at + 1) + " usecmap"));
        });
    };
    EXPECT_TRUE(parse("/C1 usecmap", chain(5)));
    EXPECT_FALSE(parse("/C1 usecmap", chain(6)));
}

TEST(CodeCidMaps, BundledNames) {
    for (const std::string_view name :
         {"GB-EUC-H", "GBK-EUC-H", "GBKp-EUC-H", "90ms-RKSJ-H", "UniGB-UTF16-H", "UniJIS-UTF16-H"})
        EXPECT_TRUE(pdf_manip::cmap_codes::bundled(name)) << name;
    // Names are matched exactly: no leading slash, no other letter case, and no vertical variant
    // standing in for its horizontal one.
    for (const std::string_view name : {"GB-EUC-V", "/GB-EUC-H", "Identity-H", "gb-euc-h"})
        EXPECT_FALSE(pdf_manip::cmap_codes::bundled(name)) << name;
}

// Every code of every codespace range (byte by byte, as a CMap's codespace
// is meant) of a text gives one CID through both maps.
std::size_t compare_every_code(const CodeCidMap& text,
                               const std::function<std::optional<std::uint32_t>(std::uint8_t, std::uint32_t)>& other,
                               std::string_view name) {
    std::size_t codes = 0, differences = 0;
    for (const auto& range : text.codespace_ranges()) {
        // The low and high value of each byte, most significant byte first. Each position runs
        // between its own limits, so <8140> <fefe> does not contain 81FF.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> bytes_of;
        for (int k = range.length - 1; k >= 0; --k)
            bytes_of.push_back({(range.low >> (8 * k)) & 0xFF, (range.high >> (8 * k)) & 0xFF});
        std::vector<std::uint32_t> at(bytes_of.size());
        for (std::size_t k = 0; k < at.size(); ++k) at[k] = bytes_of[k].first;
        while (true) {
            std::uint32_t code = 0;
            for (const auto b : at) code = code << 8 | b;
            ++codes;
            // The comparison comes first in the condition, so differences counts every mismatch,
            // while at most the first five are printed. A wrong map would otherwise flood the log
            // with thousands of lines.
            if (text.lookup(range.length, code) != other(range.length, code) && ++differences <= 5)
                ADD_FAILURE() << name << " code " << std::hex << code << std::dec << " length " << int(range.length);
            // Counts up like an odometer from the last byte. A byte at its high end goes back to
            // its low end and carries to the byte before it, so after 81FE in <8140> <fefe> comes
            // 8240. When the carry runs off the front, all codes of the range have been seen.
            std::size_t k = at.size();
            while (k > 0 && at[k - 1] == bytes_of[k - 1].second) {
                at[k - 1] = bytes_of[k - 1].first;
                --k;
            }
            if (k == 0) break;
            ++at[k - 1];
        }
    }
    EXPECT_EQ(differences, 0u) << name;
    return codes;
}

TEST(CodeCidMaps, TheBuiltInSixAnswerAsTheirTexts) {
    for (const std::string_view name :
         {"GB-EUC-H", "GBK-EUC-H", "GBKp-EUC-H", "90ms-RKSJ-H", "UniGB-UTF16-H", "UniJIS-UTF16-H"}) {
        const auto path = data_file(name);
        ASSERT_TRUE(path) << name;
        // Parsed without any parent, so these six texts have to be complete in themselves. The
        // lookups below then compare the built-in map with the text alone.
        const auto text = CodeCidMap::parse_at_depth(read_file(*path), NO_PARENT, 0);
        ASSERT_TRUE(text) << name;
        const auto built_in = pdf_manip::cmap_codes::bundled_map(name);
        ASSERT_TRUE(built_in) << name;
        const std::size_t codes = compare_every_code(
            *text, [&](std::uint8_t n, std::uint32_t c) { return built_in->lookup(n, c); }, name);
        // A text whose codespace came out empty would compare nothing and pass, so a minimum of
        // codes is asked for.
        EXPECT_GT(codes, 100u) << name;
        CidSet from_text, from_bundle;
        text->produced_cids(from_text);
        built_in->produced_cids(from_bundle);
        // The lookups cover only codes inside the text's codespace. Comparing the sets of CIDs
        // also shows a CID that just one of the two maps claims to produce.
        EXPECT_EQ(from_text, from_bundle) << name;
    }
}

// Against the landed CMap reader, on the six and 20 more poppler-data CMaps
// (usecmap parents read from the same folder).
TEST(CodeCidMaps, TextsAnswerAsTheLandedReader) {
    const std::string_view names[] = {
        "GB-EUC-H",      "GBK-EUC-H",    "GBKp-EUC-H",  "90ms-RKSJ-H", "UniGB-UTF16-H", "UniJIS-UTF16-H",
        "83pv-RKSJ-H",   "90ms-RKSJ-V",  "90pv-RKSJ-H", "Add-RKSJ-H",  "B5pc-H",        "CNS-EUC-H",
        "ETen-B5-H",     "EUC-H",        "EUC-V",       "Ext-RKSJ-H",  "GBK2K-H",       "GBpc-EUC-H",
        "HKscs-B5-H",    "KSC-EUC-H",    "KSCms-UHC-H", "KSCpc-EUC-H", "UniCNS-UCS2-H", "UniGB-UCS2-H",
        "UniJIS-UCS2-H", "UniKS-UCS2-H",
    };
    std::vector<Bytes> kept;  // the landed reader borrows its parents' bytes
    const pdf_font::cmap::CMapResolver landed_parents =
        [&](pdf_font::cmap::CMapName name) -> std::optional<std::span<const std::uint8_t>> {
        const auto path = data_file(name.bytes());
        if (!path) return std::nullopt;
        kept.push_back(read_file(*path));
        return std::span<const std::uint8_t>(kept.back());
    };
    // The spans handed out point into the byte buffers held here. Room for 64 parents is taken up
    // front, so that adding one does not move those already in use.
    kept.reserve(64);
    for (const std::string_view name : names) {
        const auto path = data_file(name);
        ASSERT_TRUE(path) << name;
        const Bytes text = read_file(*path);
        const auto ours = CodeCidMap::parse_at_depth(text, DATA_FILES, 0);
        ASSERT_TRUE(ours) << name;
        const auto landed = pdf_font::cmap::parse::parse_inner(text, landed_parents, 0);
        ASSERT_TRUE(landed) << name;
        // The other reader takes the code first and the length second, so the lambda swaps the
        // two. Both are plain numbers, and passing them in the wrong order would still compile.
        compare_every_code(
            *ours, [&](std::uint8_t n, std::uint32_t c) { return landed->lookup_cid_code(c, n); }, name);
    }
}

// ---- shown strings ---------------------------------------------------------

TEST(ShownStrings, Collapse) {
    struct Case {
        std::string_view in, out;
        bool changed;
    };
    // A pair collapses when the same filler byte, 00 or FF, stands at the same place in every
    // pair. One pair with another first byte, 01 in the fifth case, leaves the whole string alone,
    // and so does an odd length.
    const Case cases[] = {
        {std::string_view("\x00\x41\x00\x42", 4), "AB", true},
        {std::string_view("\x41\x00\x42\x00", 4), "AB", true},
        {"\xFF\x41\xFF\x42", "AB", true},
        {"ABC", "ABC", false},
        {std::string_view("\x00\x41\x01\x42", 4), std::string_view("\x00\x41\x01\x42", 4), false},
        {"A", "A", false},
    };
    for (const Case& c : cases) {
        Bytes s = bytes(c.in);
        EXPECT_EQ(collapse_two_byte_simple_codes(s), c.changed);
        EXPECT_EQ(s, bytes(c.out));
    }
}

TEST(ShownStrings, SimpleFontRewrites) {
    Bytes zero = bytes(std::string_view("\x00\x00", 2));
    // The two bytes are taken as one code, 0000, and it becomes 0020, the two-byte form of a
    // space. The string keeps its length.
    EXPECT_TRUE(fix_simple_text_string(zero, {0}));
    EXPECT_EQ(zero, bytes(std::string_view("\x00\x20", 2)));
    Bytes space = bytes(" ");
    // A space would be replaced by a space, so even when 32 is listed nothing changes and the
    // result is false.
    EXPECT_FALSE(fix_simple_text_string(space, {32}));
    EXPECT_FALSE(fix_simple_text_string(space, {}));

    RemovedCodes removed;
    Bytes one = bytes("\x1F\x41\x7F");
    EXPECT_TRUE(fix_simple_text_string_out_of_range(one, 32, 126, false, {}, &removed));
    EXPECT_EQ(one, bytes("A"));
    // Each entry holds a position, the code and its length in bytes. The position counts the bytes
    // kept before the removed code, not its place in the old string: 7F was the third byte, but
    // only the A is kept before it, so it is listed at 1.
    EXPECT_EQ(removed, (RemovedCodes{{0, 0x1F, 1}, {1, 0x7F, 1}}));
    Bytes kept = bytes("\x1F\x41\x7F");
    EXPECT_TRUE(fix_simple_text_string_out_of_range(kept, 32, 126, false, {0x1F}));
    EXPECT_EQ(kept, bytes("\x1F\x41"));
    Bytes pairs = bytes(std::string_view("\x00\x1F\x00\x41", 4));
    EXPECT_TRUE(fix_simple_text_string_out_of_range(pairs, 32, 126, false, {0x1F}));
    EXPECT_EQ(pairs, bytes(std::string_view("\x00\x41", 2)));  // the keep set is not asked
    // With collapsing on, the 00 bytes go first and leave 1F 41. The range 32 to 126 is then
    // applied to single bytes and keeps the A.
    Bytes collapsed = bytes(std::string_view("\x00\x1F\x00\x41", 4));
    EXPECT_TRUE(fix_simple_text_string_out_of_range(collapsed, 32, 126, true, {}));
    EXPECT_EQ(collapsed, bytes("A"));
    Bytes inside = bytes("AB");
    EXPECT_FALSE(fix_simple_text_string_out_of_range(inside, 32, 126, false, {}));
    // A first code above the last one is an empty range, so each code is out of range and the
    // string is cleared. An empty string has nothing to lose and reports no change.
    for (const bool collapse : {false, true}) {
        Bytes any = bytes("AB");
        removed.clear();
        EXPECT_TRUE(fix_simple_text_string_out_of_range(any, 65, 64, collapse, {}, &removed));
        EXPECT_TRUE(any.empty());
        EXPECT_EQ(removed.size(), 2u);
        Bytes empty;
        EXPECT_FALSE(fix_simple_text_string_out_of_range(empty, 65, 64, collapse, {}));
    }

    Bytes controls = bytes(std::string_view("\x09\x0A\x0D\x00\x01\x1B\x7F", 7));
    // Tab, line feed and carriage return stay, the other bytes below 0x20 turn into spaces, and 7F
    // is left alone. Each byte is replaced by one byte, so the length holds.
    EXPECT_TRUE(strip_control_bytes(controls, false, {}));
    EXPECT_EQ(controls, bytes("\x09\x0A\x0D   \x7F"));
    Bytes drawn = bytes(std::string_view("\x00\x01\x1B", 3));
    // A control code listed as drawn by the font stays: 01 is kept between two bytes that become
    // spaces.
    EXPECT_TRUE(strip_control_bytes(drawn, false, {0x01}));
    EXPECT_EQ(drawn, bytes("\x20\x01\x20"));
    Bytes none = bytes("AB");
    EXPECT_FALSE(strip_control_bytes(none, false, {}));
}

TEST(ShownStrings, CidRewrites) {
    Bytes odd = bytes(std::string_view("\x00\x41\x42", 3));
    // CIDs take two bytes each, so a lone last byte cannot form one and is dropped. The result is
    // true even though the CID itself is sound.
    EXPECT_TRUE(fix_cid_text_string(odd, {0x41}, false, 0));
    EXPECT_EQ(odd, bytes(std::string_view("\x00\x41", 2)));
    Bytes single = bytes("A");
    EXPECT_TRUE(fix_cid_text_string(single, {0x41}, false, 0));
    Bytes sound = bytes(std::string_view("\x00\x41", 2));
    EXPECT_FALSE(fix_cid_text_string(sound, {0x41}, false, 0));
    Bytes cleared = bytes(std::string_view("\x00\x41", 2));
    // An empty set of valid CIDs makes every code invalid, so the string is cleared and not left
    // as it was.
    EXPECT_TRUE(fix_cid_text_string(cleared, {}, false, 0));
    EXPECT_TRUE(cleared.empty());
    Bytes replaced = bytes(std::string_view("\x00\x41\x00\x42", 4));
    // With replacing on, an invalid CID becomes the given one and the string keeps its length. The
    // other calls here drop invalid CIDs, which moves the text after them together.
    EXPECT_TRUE(fix_cid_text_string(replaced, {0x41}, true, 0x0003));
    EXPECT_EQ(replaced, bytes(std::string_view("\x00\x41\x00\x03", 4)));
    RemovedCodes removed;
    Bytes dropped = bytes(std::string_view("\x00\x42\x00\x41\x00\x43", 6));
    EXPECT_TRUE(fix_cid_text_string(dropped, {0x41}, false, 0, &removed));
    EXPECT_EQ(dropped, bytes(std::string_view("\x00\x41", 2)));
    // Positions are counted in the kept bytes. The CID 0043 stood at byte 4 of the old string but
    // is listed at 2, after the one CID that stayed.
    EXPECT_EQ(removed, (RemovedCodes{{0, 0x42, 2}, {2, 0x43, 2}}));

    const CmapCidRanges euc = {{0x41, 0x41, 34}, {0xB0A1, 0xB0FE, 1000}};
    removed.clear();
    Bytes mixed = bytes("\x41\x85\xB0\xA1");
    // Codes of one and two bytes are mixed, so the string is walked from the front. 85 matches no
    // range, alone or with the next byte, and goes as a single byte. The walk then picks up B0A1
    // whole; dropping two bytes would have broken it.
    EXPECT_TRUE(fix_cid_text_string_euc(mixed, euc, {34, 1000}, &removed));
    EXPECT_EQ(mixed, bytes("\x41\xB0\xA1"));
    EXPECT_EQ(removed, (RemovedCodes{{1, 0x85, 1}}));
    Bytes clean = bytes("\x41\xB0\xA1");
    EXPECT_FALSE(fix_cid_text_string_euc(clean, euc, {34, 1000}));
    Bytes invalid = bytes("\x41\xB0\xA2\xB0");
    EXPECT_TRUE(fix_cid_text_string_euc(invalid, euc, {34, 1000}));
    EXPECT_EQ(invalid, bytes("\x41"));  // B0A2 maps to an invalid CID, a lone lead byte goes
    Bytes no_set = bytes("\x41");
    EXPECT_TRUE(fix_cid_text_string_euc(no_set, euc, {}));
    EXPECT_TRUE(no_set.empty());
}

}  // namespace type0_cmaps_test
