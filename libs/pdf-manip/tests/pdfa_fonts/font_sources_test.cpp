#include "pdf_manip/pdfa_fonts/font_sources.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "folivane_test/peer_tools.hpp"
#include "sfnt_build.hpp"

// Named, not anonymous: the test batches share one translation unit.
namespace font_sources_test {

using namespace pdf_manip::pdfa_fonts;
using folivane_test::TempDir;
using folivane_test::write_file;
namespace fs = std::filesystem;

std::string described(const std::optional<FontSource>& source) { return source ? source->describe() : "none"; }

TEST(FontSources, SourceByName) {
    FontLookup lookup({});
    const struct {
        const char* name;
        const char* source;
    } cases[] = {
        // The standard names decide first, subset prefix and style suffix aside.
        {"ABCDEF+Arial,Bold", "<bundled Helvetica-Bold>"},
        {"Helvetica", "<bundled Helvetica>"},
        // The candidates of an alias lead to a built-in face.
        {"TimesNewRomanPS-BoldMT", "<bundled Times-Bold>"},
        {"Impact", "<bundled LiberationSans-Bold.ttf>"},
        {"ABCDEF+Georgia,Bold", "<bundled LiberationSerif-Bold.ttf>"},
        // Candidates without a built-in face: the heuristic key.
        {"ArialNarrow", "<bundled Helvetica>"},
        {"ZapfChancery-MediumItalic", "<bundled Helvetica-Oblique>"},
        // No candidates at all: the heuristic key still gives a standard font.
        {"FancySerifBold", "<bundled Times-Bold>"},
        {"SomethingMonoOblique", "<bundled Courier-Oblique>"},
    };
    for (const auto& c : cases) EXPECT_EQ(described(lookup.find_font_source(c.name)), c.source) << c.name;
}

// An installed file named after a font is its program, before the standard
// font the name's words suggest; not when its licence forbids embedding or
// it is no face. The built-in face of a candidate still comes first.
TEST(FontSources, InstalledFileNamedAfterTheFont) {
    const auto bytes = FontSource::builtin_face("LiberationSans-Regular.ttf")->bytes();
    const std::string face(bytes->begin(), bytes->end());
    std::size_t os2 = 0;
    for (unsigned t = 0; t < sfnt_build::get16(face, 4); ++t)
        if (face.substr(12 + 16 * t, 4) == "OS/2") os2 = sfnt_build::get32(face, 12 + 16 * t + 8);
    ASSERT_NE(os2, 0u);
    std::string restricted = face;
    restricted[os2 + 8] = 0, restricted[os2 + 9] = 2;  // fsType: restricted licence
    TempDir dir("font-named");
    const fs::path folder = dir.path() / "truetype/family";
    fs::create_directories(folder);
    write_file(folder / "ExactFace.ttf", face);
    write_file(folder / "ShopFace.ttf", restricted);
    write_file(folder / "NotAFace.ttf", "x");
    write_file(folder / "Arial.ttf", face);
    FontLookup lookup({dir.path().string() + "/"});
    const struct {
        const char* name;
        std::string source;
    } cases[] = {
        {"ExactFace", (folder / "ExactFace.ttf").string()},
        {"ABCDEF+ExactFace", (folder / "ExactFace.ttf").string()},
        {"ShopFace", "<bundled Helvetica>"},
        {"NotAFace", "<bundled Helvetica>"},
        {"Arial", "<bundled Helvetica>"},  // a standard name decides first
        {"Arial-BoldMT", "<bundled Helvetica-Bold>"},
        {"Impact", "<bundled LiberationSans-Bold.ttf>"},
    };
    for (const auto& c : cases) EXPECT_EQ(described(lookup.find_font_source(c.name)), c.source) << c.name;
    // Standing for itself, the file is no fallback.
    EXPECT_EQ(lookup.system_font_fallbacks(), 0u);
}

TEST(FontSources, CandidatesAreExactNames) {
    EXPECT_FALSE(standard14_candidates("Arial").empty());
    EXPECT_TRUE(standard14_candidates("arial").empty());
    EXPECT_EQ(standard14_candidates("ArialNarrow").size(), 4u);
    EXPECT_EQ(standard14_candidates("Symbol").front(), "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf");
}

TEST(FontSources, HeuristicKey) {
    const struct {
        const char* name;
        const char* key;
    } cases[] = {
        {"arial", "Helvetica"},
        {"sans-serifpro", "Times-Roman"},  // "serif" without "sansserif"
        {"Zapf-Dingbats", "ZapfDingbats"},
        // The readers draw it in a Latin face, as pdftotext and mutool read it.
        {"Zapf-Dingbats,Bold", "Helvetica-Bold"},
        {"SymbolMT", "Symbol"},
        {"CenturyGothic", "Times-Roman"},  // "century" counts with "gothic" here
        {"NewCenturySchlbk-BoldItalic", "Times-BoldItalic"},
        {"Consolas-Bold", "Courier-Bold"},
        {"FooSans-Heavy", "Helvetica-Bold"},
        {"DemiSans", "Helvetica"},  // no "demi" test here
    };
    for (const auto& c : cases) EXPECT_EQ(heuristic_standard14_key(c.name), c.key) << c.name;
}

TEST(FontSources, HeuristicMatchReadsOtherWordsAndFindsCandidateFiles) {
    TempDir root("font-root");
    const fs::path liberation = root.path() / "usr/share/fonts/truetype/liberation";
    fs::create_directories(liberation);
    for (const char* name : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSerif-Regular.ttf"})
        write_file(liberation / name, "x");
    FontLookup lookup({}, false, root.path().string());
    // "sans-serif" is no serif for this heuristic, unlike the key's.
    EXPECT_EQ(lookup.heuristic_font_match("sans-serifpro"), (liberation / "LiberationSans-Regular.ttf").string());
    EXPECT_EQ(lookup.heuristic_font_match("FooDemi"), (liberation / "LiberationSans-Bold.ttf").string());
    EXPECT_EQ(lookup.heuristic_font_match("CenturyGothic"), (liberation / "LiberationSans-Regular.ttf").string());
    EXPECT_EQ(lookup.heuristic_font_match("MyRoman"), (liberation / "LiberationSerif-Regular.ttf").string());
    EXPECT_EQ(lookup.system_font_fallbacks(), 4u);
    lookup.reset_system_font_fallbacks();
    EXPECT_EQ(lookup.system_font_fallbacks(), 0u);
    // No candidate file there: none.
    EXPECT_EQ(lookup.heuristic_font_match("MonoCode"), std::nullopt);
}

TEST(FontSources, FoldersWithoutHome) {
    const auto folders = system_font_folders(std::nullopt);
    EXPECT_EQ(folders, (std::vector<std::string>{"/usr/share/fonts/", "/usr/local/share/fonts/", "/.local/share/fonts/",
                                                 "/.fonts/"}));
    EXPECT_EQ(system_font_folders("/home/u")[3], "/home/u/.fonts/");
}

TEST(FontSources, SystemFilesInFolders) {
    TempDir dir("font-folders");
    const fs::path first = dir.path() / "first";
    const fs::path second = dir.path() / "second";
    fs::create_directories(first / "a/b/c/d");
    fs::create_directories(second / "truetype/family");
    // Debian's layout: two levels below the folder.
    write_file(second / "truetype/family/Deep.ttf", "x");
    write_file(first / "a/b/c/Three.ttf", "x");
    write_file(first / "a/b/c/d/Four.ttf", "x");
    // A folder named like a font does not end the search.
    fs::create_directories(first / "Folder.ttf");
    write_file(second / "Folder.ttf", "x");
    // Case is ignored below the folder.
    write_file(second / "truetype/LOWER.TTF", "x");
    write_file(first / "Stem-Regular.ttf", "x");
    // A name that climbs out of the folder reaches nothing outside it.
    write_file(dir.path() / "other.ttf", "x");

    // No candidate files under the root, so the heuristic at the end finds none.
    FontLookup lookup({first.string() + "/", second.string() + "/"}, false, (dir.path() / "root").string());
    EXPECT_EQ(lookup.find_system_font("ABCDEF+Deep"), (second / "truetype/family/Deep.ttf").string());
    EXPECT_EQ(lookup.find_system_font("Three"), (first / "a/b/c/Three.ttf").string());
    EXPECT_EQ(lookup.find_system_font("Four"), std::nullopt);
    EXPECT_EQ(lookup.find_system_font("Folder"), (second / "Folder.ttf").string());
    EXPECT_EQ(lookup.find_system_font("lower"), (second / "truetype/LOWER.TTF").string());
    EXPECT_EQ(lookup.find_system_font("Stem"), (first / "Stem-Regular.ttf").string());
    EXPECT_EQ(lookup.find_system_font("../other"), std::nullopt);
    EXPECT_EQ(lookup.find_system_font("../../other"), std::nullopt);
    EXPECT_EQ(lookup.find_system_font(std::string("Deep\0x", 6)), std::nullopt);
    // Each folder was listed once for all these names.
    EXPECT_EQ(lookup.folder_walks(), 2u);
    // The reference search agrees on depth.
    EXPECT_EQ(find_font_recursive_depth(first.string(), "three.ttf", 0), (first / "a/b/c/Three.ttf").string());
    EXPECT_EQ(find_font_recursive_depth(first.string(), "Four.ttf", 0), std::nullopt);
}

TEST(FontSources, FileKindByContentThenExtension) {
    const auto kind = [](std::string path, std::string data) {
        const FontSource source{FontSource::SystemFile{std::move(path)}};
        return source.font_file_kind(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    };
    const FontFileKind truetype{"FontFile2", std::nullopt};
    const FontFileKind open_type{"FontFile3", "OpenType"};
    EXPECT_EQ(kind("foo.otf", std::string("\0\1\0\0rest", 8)), truetype);
    EXPECT_EQ(kind("foo.ttf", "OTTOrest"), open_type);
    EXPECT_EQ(kind("foo.pfb", std::string("\x80\x01rest", 6)), (FontFileKind{"FontFile", std::nullopt}));
    EXPECT_EQ(kind("foo.otf", "junk"), open_type);
    EXPECT_EQ(kind("foo.TTF", "junk"), truetype);
    EXPECT_EQ(kind("foo.OTF", "junk"), (FontFileKind{"FontFile", std::nullopt}));
    // A collection by its first face: 16 header bytes, the face at 16.
    std::string ttc = std::string("ttcf\0\1\0\0\0\0\0\1\0\0\0\x10", 16) + "OTTO";
    EXPECT_EQ(kind("foo.ttc", ttc), open_type);
    ttc.replace(16, 4, "true");
    EXPECT_EQ(kind("foo.ttc", ttc), truetype);

    const auto standard = FontSource::standard("Helvetica");
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->font_file_kind({}), (FontFileKind{"FontFile3", "Type1C"}));
    const auto face = FontSource::builtin_face("NotoNaskhArabic-Bold.ttf");
    ASSERT_TRUE(face);
    EXPECT_EQ(face->describe(), "<bundled NotoNaskhArabic-Bold.ttf>");
    EXPECT_FALSE(FontSource::builtin_face("LiberationSansNarrow-Regular.ttf"));
}

TEST(FontSources, SystemFileBytesAreRegularFilesOnly) {
    TempDir dir("font-bytes");
    write_file(dir.file("a.ttf"), "abc");
    EXPECT_EQ(FontSource{FontSource::SystemFile{dir.file("a.ttf").string()}}.bytes()->size(), 3u);
    EXPECT_FALSE(FontSource{FontSource::SystemFile{dir.path().string()}}.bytes());
    EXPECT_FALSE(FontSource{FontSource::SystemFile{dir.file("gone.ttf").string()}}.bytes());
}

}  // namespace font_sources_test
