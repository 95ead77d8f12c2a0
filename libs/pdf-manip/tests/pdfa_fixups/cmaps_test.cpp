// The CMap and CIDFont steps of the fix-up pass: writing modes, the
// CIDToGIDMap, collections, and CMaps embedded from the installed files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../pdfa_fonts/fixtures.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_font/cmap/parse.hpp"
#include "pdf_manip/pdfa_fixups.hpp"

namespace fixups_cmaps_test {

using folivane_objkit::document::Document;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using pdf_manip::pdfa::PdfATarget;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;
using namespace pdf_manip::pdfa_fixups;

const Object* value(const Document& d, std::uint32_t n, std::string_view key) { return dict(d, n).find(key); }

std::string name_at(const Document& d, std::uint32_t n, std::string_view key) {
    const Object* v = value(d, n, key);
    return v && v->if_name() ? *v->if_name() : std::string("<none>");
}

std::optional<std::int64_t> stream_int(const Document& d, std::uint32_t n, std::string_view key) {
    // Object `n` has to exist and be a stream, as nothing here is checked. A real number such as
    // 1.0 gives no value, which is how the last row of the next test can tell that it was replaced
    // by an integer.
    const Object* v = (*d.get_object({n, 0}))->if_stream()->dict.find(key);
    return v && v->is_integer() ? std::optional(*v->if_integer()) : std::nullopt;
}

// Runs the step on a lone stream and checks both the /WMode entry it leaves and the number of
// changes it reports.
TEST(CmapWritingMode, ProgramsAndDictionaries) {
    struct Case {
        std::string_view dict, program;
        std::optional<std::int64_t> want;
        std::uint64_t count;
    };
    // A program that says 0 changes nothing where the dictionary has no /WMode, but it does
    // overwrite an entry of 1. A program without a /WMode leaves the entry as it was. Another name
    // between the key and its number is passed over, while "def" in that place yields nothing for
    // the line.
    const Case cases[] = {
        {"/Type /CMap", "/WMode 1 def", 1, 1},
        {"/Type /CMap", "/WMode 0 def", std::nullopt, 0},
        {"/Type /CMap /WMode 1", "/CMapName /X def", 1, 0},
        {"/Type /CMap /WMode 1", "/WMode 0 def", 0, 1},
        {"/Type /CMap", "/WMode /Foo 1 def", 1, 1},
        {"/Type /CMap", "/WMode def 1\n", std::nullopt, 0},
        {"/Type /CMap", "/WMode def 1\n/WMode 1 def /WMode 0", 1, 1},  // the first line that yields wins
        {"/CMapName /V", "  /WMode 1 def  ", 1, 1},                    // /CMapName alone marks a CMap
        {"/Type /Other", "/WMode 1 def", std::nullopt, 0},
        {"/Type /CMap /WMode 1.0", "/WMode 1 def", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dict) + " | " + std::string(c.program));
        // In the fixture's notation the text before the bar becomes the dictionary entries and the
        // text after it the stream's data.
        Document d = doc_with({{3, "stream:" + std::string(c.dict) + "|" + std::string(c.program)}});
        const FixupOptions options;
        FixupContext context(d, options);
        EXPECT_EQ(fix_cmap_stream_wmode(context), c.count);
        EXPECT_EQ(stream_int(d, 3, "WMode"), c.want);
    }
}

TEST(CidToGidMap, IdentityWhereverAMapIsMissing) {
    // Font 11 has a name that is not /Identity, and font 12 refers to object 99, which doesn't
    // exist. Both count as having no map and get /Identity.
    Document d = doc_with({
        // Identity-H, predefined and embedded encodings, with and without /W: all Identity
        {3, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [10 0 R] >>"},
        {4, "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [11 0 R] >>"},
        {5, "<< /Subtype /Type0 /Encoding /GBK-EUC-H /DescendantFonts [12 0 R] >>"},
        // a CIDFont written inside the array, and an array object
        {6,
         "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [<< /Subtype /CIDFontType2 "
         "/FontDescriptor 30 0 R >>] >>"},
        {7, "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts 8 0 R >>"},
        {8, "[<< /Subtype /CIDFontType2 /FontDescriptor 30 0 R >> 13 0 R]"},
        // shared by two Type0 fonts: counted for each
        {9, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [10 0 R] >>"},
        {10, "<< /Subtype /CIDFontType2 /FontDescriptor 30 0 R >>"},
        {11, "<< /Subtype /CIDFontType2 /FontDescriptor 30 0 R /CIDToGIDMap /Identity-H >>"},
        {12, "<< /Subtype /CIDFontType2 /FontDescriptor 30 0 R /W [1 [500]] /CIDToGIDMap 99 0 R >>"},
        {13, "<< /Subtype /CIDFontType2 /FontDescriptor 30 0 R >>"},
        // left alone: a map already, no FontFile2, a direct descriptor
        {14, "<< /Subtype /Type0 /DescendantFonts [15 0 R 16 0 R 17 0 R 18 0 R] >>"},
        {15, "<< /Subtype /CIDFontType2 /FontDescriptor 30 0 R /CIDToGIDMap 40 0 R >>"},
        {16, "<< /Subtype /CIDFontType2 /FontDescriptor 31 0 R >>"},
        {17, "<< /Subtype /CIDFontType2 /FontDescriptor << /FontFile2 41 0 R >> >>"},
        {18, "<< /Subtype /CIDFontType2 /FontDescriptor 30 0 R /CIDToGIDMap /Identity >>"},
        {30, "<< /Type /FontDescriptor /FontFile2 41 0 R >>"},
        {31, "<< /Type /FontDescriptor /FontFile3 41 0 R >>"},
        {40, "stream:|\x00\x01"},
        {41, "stream:|font"},
    });
    // Taken before the step runs, to show below that the repair writes a name into the font and
    // adds no object.
    const std::size_t objects = d.objects.size();
    EXPECT_EQ(fix_cidtogidmap_extra(d), 7u);  // 10 twice, 11, 12, 13, and the two written inline
    EXPECT_EQ(d.objects.size(), objects);     // no map stream is made
    for (const std::uint32_t n : {10, 11, 12, 13}) EXPECT_EQ(name_at(d, n, "CIDToGIDMap"), "Identity") << n;
    // Font 12 has a /W array, yet no default width may be added next to it.
    EXPECT_FALSE(dict(d, 12).has("DW"));
    // Reaches the fonts that have no object number: for 6 the array is inside the Type0 font, and
    // for 8 the object itself is the array. `index` is the position in that array.
    const auto inline_map = [&](std::uint32_t n, std::size_t index) -> std::string {
        const Object* array = n == 6 ? value(d, 6, "DescendantFonts") : *d.get_object({8, 0});
        const Object* map = (*array->if_array())[index].if_dict()->find("CIDToGIDMap");
        return map && map->if_name() ? *map->if_name() : "<none>";
    };
    EXPECT_EQ(inline_map(6, 0), "Identity");
    EXPECT_EQ(inline_map(8, 0), "Identity");
    // The map of font 15 has to stay the reference to its stream; replacing it by /Identity would
    // change which glyphs are shown.
    EXPECT_TRUE(value(d, 15, "CIDToGIDMap")->is_reference());
    EXPECT_EQ(name_at(d, 16, "CIDToGIDMap"), "<none>");
    EXPECT_EQ(name_at(d, 17, "CIDToGIDMap"), "<none>");
    // A second run finds a map on each font it would touch, so the step can be repeated without
    // effect.
    EXPECT_EQ(fix_cidtogidmap_extra(d), 0u);
}

// Checks the helpers by themselves: the collection guessed from a CMap's name, and the values read
// out of a CMap's program text.
TEST(CidSystemInfo, PredefinedNamesAndPrograms) {
    struct Rule {
        std::string_view name;
        std::optional<CmapCollection> want;
    };
    // The match goes by parts of the name, so the made-up "Identity-Foo" and "Foo-UTF8" get an
    // answer too. "EUC-H" gets none, and the next test relies on that when it expects font 23 to
    // stay unchanged.
    const Rule rules[] = {
        {"Identity-Foo", CmapCollection{"Adobe", "Identity"}},
        {"90pv-RKSJ-H", CmapCollection{"Adobe", "Japan1"}},
        {"UniKS-UCS2-H", CmapCollection{"Adobe", "Korea1"}},
        {"GBK-EUC-H", CmapCollection{"Adobe", "GB1"}},
        {"ETen-B5-H", CmapCollection{"Adobe", "CNS1"}},
        {"Foo-UTF8", CmapCollection{"Adobe", "Identity"}},
        {"EUC-H", std::nullopt},
        {"83pv-RKSJ-H", std::nullopt},
        {"Add-RKSJ-H", std::nullopt},
    };
    for (const Rule& r : rules) EXPECT_EQ(predefined_cmap_cidsysteminfo(r.name), r.want) << r.name;
    EXPECT_EQ(extract_cmap_string_value("/Registry (Adobe) def", "Registry"), "Adobe");
    // A value without parentheses is no PostScript string and is not read.
    EXPECT_EQ(extract_cmap_string_value("/Registry Adobe", "Registry"), std::nullopt);
    EXPECT_EQ(extract_cmap_int_value("/Supplement \n 6 def", "Supplement"), 6);
    // White space and line breaks before the number are passed over, as the line above shows, but
    // a sign is not accepted.
    EXPECT_EQ(extract_cmap_int_value("/Supplement -6 def", "Supplement"), std::nullopt);
}

struct Collection {
    std::string registry, ordering;
    // `collection_of` sets this to -1 when the entry is missing or not an integer, which keeps it
    // apart from a real supplement of 0.
    std::int64_t supplement;
    // Comparing all three members at once lets one EXPECT_EQ check a whole /CIDSystemInfo.
    friend bool operator==(const Collection&, const Collection&) = default;
};

Collection collection_of(const Document& d, std::uint32_t cid_font) {
    const Object* info = value(d, cid_font, "CIDSystemInfo");
    // The entry may be inline or a reference, as with fonts 28 and 13, which share object 50. The
    // font must have a /CIDSystemInfo, since the pointer is used unchecked.
    if (const ObjectId* ref = info->if_reference()) info = *d.get_object(*ref);
    const Dictionary& dict = *info->if_dict();
    const auto text = [&](std::string_view key) {
        const Object* v = dict.find(key);
        return v && v->if_string() ? v->if_string()->bytes : std::string("<none>");
    };
    const Object* s = dict.find("Supplement");
    return {text("Registry"), text("Ordering"), s && s->is_integer() ? *s->if_integer() : -1};
}

TEST(CidSystemInfo, CidFontsFollowTheirCMaps) {
    // Each Type0 font pairs an encoding with a CIDFont whose collection agrees, differs in its
    // ordering or differs only in its supplement. Fonts 8 and 9 take theirs from embedded CMap
    // streams, the first from the program and the second partly from the stream dictionary.
    Document d = doc_with({
        {3, "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [20 0 R] >>"},
        {4, "<< /Subtype /Type0 /Encoding /UniJIS-UCS2-H /DescendantFonts [21 0 R] >>"},
        {5, "<< /Subtype /Type0 /Encoding /90pv-RKSJ-H /DescendantFonts [22 0 R] >>"},
        {6, "<< /Subtype /Type0 /Encoding /EUC-H /DescendantFonts [23 0 R] >>"},
        {7, "<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [23 0 R] >>"},
        {8, "<< /Subtype /Type0 /Encoding 40 0 R /DescendantFonts [24 0 R] >>"},
        {9, "<< /Subtype /Type0 /Encoding 41 0 R /DescendantFonts [25 0 R] >>"},
        {10, "<< /Subtype /Type0 /Encoding /UniGB-UTF16-H /DescendantFonts [26 0 R] >>"},
        {11, "<< /Subtype /Type0 /Encoding /UniJIS-UTF8-H /DescendantFonts [27 0 R] >>"},
        // shared CIDSystemInfo, rewritten in place
        {12, "<< /Subtype /Type0 /Encoding /UniKS-UCS2-H /DescendantFonts [28 0 R] >>"},
        {13, "<< /Subtype /Type0 /Encoding /UniKS-UCS2-H /DescendantFonts [<< /CIDSystemInfo 50 0 R >>] >>"},
        {20, "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 0 >> >>"},
        {21, "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> >>"},
        {22, "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> >>"},
        {23, "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 0 >> >>"},
        {24, "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 0 >> >>"},
        {25, "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Korea1) /Supplement 0 >> >>"},
        {26, "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 6 >> >>"},
        {27, "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> >>"},
        {28, "<< /CIDSystemInfo 50 0 R >>"},
        {40, "stream:|/CIDSystemInfo << /Registry (Adobe) /Ordering (Korea1) /Supplement 2 >>"},
        {41, "stream:/CIDSystemInfo << /Supplement 1 >>|/Registry (Adobe) /Ordering (Korea1) /Supplement 2"},
        {50, "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 3 >>"},
    });
    const FixupOptions options;
    FixupContext context(d, options);
    // The eight are fonts 20, 21, 22, 24, 25, 26, 27 and the shared object 50. Object 50 counts
    // once although two fonts use it, because after its rewrite it already agrees with the second
    // font's CMap.
    EXPECT_EQ(fix_cidsysteminfo_consistency(context), 8u);
    // One run either corrects the collection or adjusts the supplement, not both. Font 20
    // therefore goes from GB1 to Japan1 and stays at 0 until the next run brings it to 4.
    EXPECT_EQ(collection_of(d, 20), (Collection{"Adobe", "Japan1", 0}));  // new dictionary, Supplement 0
    EXPECT_EQ(collection_of(d, 21), (Collection{"Adobe", "Japan1", 4}));
    EXPECT_EQ(collection_of(d, 22), (Collection{"Adobe", "Japan1", 1}));  // missing counts as 0
    EXPECT_EQ(collection_of(d, 23), (Collection{"Adobe", "Japan1", 0}));  // EUC-H and Identity-H: unchanged
    // The CMap says Korea1 with supplement 2, but only the ordering changes in this run; the 2
    // arrives in the next one.
    EXPECT_EQ(collection_of(d, 24), (Collection{"Adobe", "Korea1", 0}));
    EXPECT_EQ(collection_of(d, 25), (Collection{"Adobe", "Korea1", 1}));  // the stream dictionary's wins
    // The installed files' supplements, where the old table says 6 and 2.
    EXPECT_EQ(collection_of(d, 26), (Collection{"Adobe", "GB1", 5}));
    EXPECT_EQ(collection_of(d, 27), (Collection{"Adobe", "Japan1", 7}));
    EXPECT_EQ(collection_of(d, 28), (Collection{"Adobe", "Korea1", 3}));  // Supplement kept when rewritten
    // The supplements of the three rewritten ones follow in the next run.
    EXPECT_EQ(fix_cidsysteminfo_consistency(context), 3u);
    EXPECT_EQ(collection_of(d, 20), (Collection{"Adobe", "Japan1", 4}));
    EXPECT_EQ(collection_of(d, 24), (Collection{"Adobe", "Korea1", 2}));
    // By the third run collections and supplements both agree, so the step comes to rest and
    // doesn't go back and forth.
    EXPECT_EQ(fix_cidsysteminfo_consistency(context), 0u);

    // Without the files, the table answers.
    pdf_manip::pdfa_fonts::CMapFiles none(std::vector<std::filesystem::path>{});
    // The same name gave 5 above, where the installed file was at hand. A change to the table or
    // to the order of the two sources shows up here.
    EXPECT_EQ(get_cmap_supplement(d, Object("UniGB-UTF16-H"), none), 6);
    // No such CMap exists in the table by its full name, so the answer comes from the start of the
    // name; a name with an unknown start gives nothing.
    EXPECT_EQ(get_cmap_supplement(d, Object("UniKS-Foo"), none), 1);
    EXPECT_EQ(get_cmap_supplement(d, Object("Foo-H"), none), std::nullopt);
}

std::filesystem::path temp_folder(std::string_view leaf) {
    // The process id keeps test processes that run side by side out of each other's folders, and
    // `leaf` separates the folders of one process.
    auto path = std::filesystem::temp_directory_path() /
                ("folivane-fixup-cmaps-" + std::to_string(::getpid()) + "-" + std::string(leaf));
    // A run that stopped early may have left files under the same name. They have to go first, or
    // the lookup tests could find a CMap they didn't write. The caller removes the folder at its
    // end.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// Sets up two search folders and checks which files are found, which copy wins and what the
// embedded stream's dictionary says.
TEST(CmapEmbedding, FromTheCMapFolders) {
    const auto first = temp_folder("first");
    const auto second = temp_folder("second");
    const std::string custom =
        "%!PS-Adobe-3.0 Resource-CMap\n/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Japan1) def "
        "/Supplement 6 def end def\n/CMapName /MyCustom-V def\n/WMode 1 def\n";
    // A file one folder down, as in the usual layout by collection, has to be found. "Deep-H"
    // below sits two folders down and must not be.
    std::filesystem::create_directories(second / "Adobe-Japan1");
    std::ofstream(second / "Adobe-Japan1" / "MyCustom-V", std::ios::binary) << custom;
    // Two things in one file: it is the copy in the first folder and has to win over the second,
    // and its supplement is not a number, so no /CIDSystemInfo can be made from it.
    std::ofstream(first / "Other-H", std::ios::binary) << "/CIDSystemInfo << /Registry (A) /Ordering (B) /Supplement x";
    std::ofstream(second / "Other-H", std::ios::binary) << "later copy";
    std::filesystem::create_directories(first / "a" / "b");
    std::ofstream(first / "a" / "b" / "Deep-H", std::ios::binary) << "too deep";
    // In a PDF name #2F stands for a slash, so the encoding of font 7 reads "../x". Taken as a
    // path from the subfolder "a" it would reach this file, which is why the file is here: the
    // name must not lead to it.
    std::ofstream(first / "x", std::ios::binary) << "outside";
    pdf_manip::pdfa_fonts::CMapFiles files({first, second});

    Document d = doc_with({
        {3, "<< /Subtype /Type0 /Encoding /MyCustom-V >>"},
        {4, "<< /Subtype /Type0 /Encoding /MyCustom-V >>"},
        {5, "<< /Subtype /Type0 /Encoding /Other-H >>"},
        {6, "<< /Subtype /Type0 /Encoding /Deep-H >>"},
        {7, "<< /Subtype /Type0 /Encoding /..#2Fx >>"},
        {8, "<< /Subtype /Type0 /Encoding /UniJIS-UTF16-H >>"},
        {9, "<< /Subtype /Type0 /Encoding /Identity-H >>"},
    });
    // Fonts 3, 4 and 5 are embedded. At part 2 the names in fonts 8 and 9 are predefined and stay.
    EXPECT_EQ(fix_non_embedded_cmaps(d, 2, files), 3u);
    // Gives null while the encoding is still a name, so the same helper proves both outcomes. The
    // pointer refers to a stream inside `d`.
    const auto embedded = [&](std::uint32_t font) -> const folivane_objkit::object::Stream* {
        const Object* encoding = value(d, font, "Encoding");
        if (!encoding->is_reference()) return nullptr;
        return (*d.get_object(*encoding->if_reference()))->if_stream();
    };
    const auto* three = embedded(3);
    const auto* four = embedded(4);
    ASSERT_TRUE(three && four);
    EXPECT_NE(three, four);  // each font its own stream
    // The stored content is the file itself, not compressed and not rewritten, because this
    // program builds on no other CMap.
    EXPECT_EQ(three->content, Bytes(custom.begin(), custom.end()));
    EXPECT_EQ(*three->dict.find("Type")->if_name(), "CMap");
    EXPECT_EQ(*three->dict.find("CMapName")->if_name(), "MyCustom-V");
    // /WMode and /CIDSystemInfo are read out of the program text and repeated in the stream
    // dictionary.
    EXPECT_EQ(*three->dict.find("WMode")->if_integer(), 1);
    const Dictionary& info = *three->dict.find("CIDSystemInfo")->if_dict();
    EXPECT_EQ(info.find("Ordering")->if_string()->bytes, "Japan1");
    EXPECT_EQ(*info.find("Supplement")->if_integer(), 6);
    const auto* five = embedded(5);
    ASSERT_TRUE(five);
    // The first 14 characters are enough to tell the two copies apart, as the other one begins
    // with "later copy".
    EXPECT_EQ(std::string(five->content.begin(), five->content.end()).substr(0, 14), "/CIDSystemInfo");  // first folder
    EXPECT_FALSE(five->dict.has("CIDSystemInfo"));  // its Supplement does not read
    for (const std::uint32_t n : {6, 7, 8, 9}) EXPECT_FALSE(embedded(n)) << n;
    std::filesystem::remove_all(first);
    std::filesystem::remove_all(second);
}

// The name checks come first, then the same choice is seen through the full step with the
// configured folder.
TEST(CmapEmbedding, ThePredefinedNamesFollowTheLevel) {
    EXPECT_TRUE(is_predefined_cmap_at("UniGB-UTF16-H", 2));
    EXPECT_FALSE(is_predefined_cmap_at("UniGB-UTF16-H", 1));
    EXPECT_FALSE(is_predefined_cmap_at("UniJIS-UTF16-V", 1));
    // At part 1 only the Identity CMaps stay names: PDF/A-1 validators
    // reject PDF 1.4's other predefined CMaps unembedded as well.
    EXPECT_FALSE(is_predefined_cmap_at("GBK2K-H", 1));
    EXPECT_FALSE(is_predefined_cmap_at("UniJIS-UCS2-H", 1));
    EXPECT_FALSE(is_predefined_cmap_at("90ms-RKSJ-H", 1));
    EXPECT_TRUE(is_predefined_cmap_at("GBK2K-H", 2));
    EXPECT_TRUE(is_predefined_cmap_at("UniJIS-UCS2-H", 3));
    EXPECT_TRUE(is_predefined_cmap_at("Identity-H", 1));
    EXPECT_TRUE(is_predefined_cmap_at("Identity-V", 1));
    // Names are compared with their exact case, so a lower-case spelling is no predefined CMap at
    // either part.
    EXPECT_FALSE(is_predefined_cmap_at("identity-h", 1));
    // A CMap that belongs to a known collection is still not predefined if its name isn't one of
    // the listed ones.
    EXPECT_FALSE(is_predefined_cmap_at("Adobe-Japan1-UCS2", 3));
    EXPECT_FALSE(is_predefined_cmap_at("identity-h", 2));

    // The configured data folder: at 1b the file is embedded byte for byte,
    // at 2b the name stays.
    for (const auto level : {PdfATarget::Pdfa1b, PdfATarget::Pdfa2b}) {
        // Made anew for each level, since embedding replaces the /Encoding that the next round
        // would have to start from.
        Document d = doc_with({{3, "<< /Subtype /Type0 /Encoding /UniGB-UTF16-H >>"}});
        FixupOptions options;
        options.level = level;
        FixupContext context(d, options);
        const std::uint64_t count = fix_non_embedded_cmaps(context);
        if (level == PdfATarget::Pdfa2b) {
            EXPECT_EQ(count, 0u);
            continue;
        }
        // Fatal on failure, because the lines below follow /Encoding as a reference without a
        // check.
        ASSERT_EQ(count, 1u);
        const Object* encoding = value(d, 3, "Encoding");
        const auto* stream = (*d.get_object(*encoding->if_reference()))->if_stream();
        std::ifstream in(std::filesystem::path(FOLIVANE_CMAP_DIR) / "Adobe-GB1" / "UniGB-UTF16-H", std::ios::binary);
        // The file is read in binary and through stream buffer iterators, which don't skip white
        // space, so the comparison really is byte for byte.
        EXPECT_EQ(stream->content, Bytes(std::istreambuf_iterator<char>(in), {}));
        const Dictionary& info = *stream->dict.find("CIDSystemInfo")->if_dict();
        EXPECT_EQ(info.find("Ordering")->if_string()->bytes, "GB1");
        EXPECT_EQ(*info.find("Supplement")->if_integer(), 5);
        // A horizontal CMap gets no /WMode entry, whereas the vertical "MyCustom-V" above gets one
        // with the value 1.
        EXPECT_FALSE(stream->dict.has("WMode"));
    }
}

// Gives null when the font has no /Encoding or it is still a name. The pointer refers into the
// document and must not be kept past a change to it.
const folivane_objkit::object::Stream* embedded_cmap(const Document& d, std::uint32_t font) {
    const Object* encoding = value(d, font, "Encoding");
    if (encoding == nullptr || !encoding->is_reference()) return nullptr;
    return (*d.get_object(*encoding->if_reference()))->if_stream();
}

std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Answers each request for a parent with nothing. A CMap parsed with it has only its own mappings,
// so codes that still depended on a usecmap would come out unmapped and fail the comparison.
const pdf_font::cmap::CMapResolver NO_PARENTS = [](pdf_font::cmap::CMapName) {
    return std::optional<std::span<const std::uint8_t>>();
};

// A CMap that builds on another by usecmap is embedded with the other's
// mappings in place of the operator: mupdf reads an embedded CMap's parent
// only from a /UseCMap, which the validators refuse at part 1, and a -V
// CMap without its parent has no codespace and shows nothing there.
TEST(CmapEmbedding, ACMapBuildingOnAnotherStandsAlone) {
    const auto folder = temp_folder("usecmap");
    // The temporary file stream closes at the end of the statement, so each file is complete on
    // disk before the step looks for it.
    const auto write = [&](std::string_view name, std::string_view text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    };
    const std::string info =
        "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Japan1) def /Supplement 6 def end def\n";
    // The range gives consecutive CIDs from its start: <0041> is 10, <0042> is 11 and <0043> is
    // 12. The vertical CMap below changes only the middle one to 99.
    write("My-H", "%!PS-Adobe-3.0 Resource-CMap\n" + info +
                      "/CMapName /My-H def\n/WMode 0 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                      "1 begincidrange\n<0041> <0043> 10\nendcidrange\nendcmap\n");
    const std::string vertical = "%!PS-Adobe-3.0 Resource-CMap\n" + info +
                                 "/My-H usecmap\n/CMapName /My-V def\n/WMode 1 def\n1 begincidchar\n<0042> 99\n"
                                 "endcidchar\nendcmap\n";
    write("My-V", vertical);
    write("Orphan-V", "/Missing-H usecmap\n/CMapName /Orphan-V def\n/WMode 1 def\n");
    // The two name each other as parent, so following them without remembering the way would not
    // come to an end.
    write("Loop-A", "/Loop-B usecmap\n1 begincidchar\n<0001> 1\nendcidchar\n");
    write("Loop-B", "/Loop-A usecmap\n1 begincidchar\n<0002> 2\nendcidchar\n");
    pdf_manip::pdfa_fonts::CMapFiles files({folder});
    Document d = doc_with({
        {3, "<< /Subtype /Type0 /Encoding /My-V >>"},
        {4, "<< /Subtype /Type0 /Encoding /Orphan-V >>"},
        {5, "<< /Subtype /Type0 /Encoding /Loop-A >>"},
        {6, "<< /Subtype /Type0 /Encoding /My-H >>"},
    });
    // All four fonts are embedded, including the one whose parent can't be found and the one
    // caught in the loop.
    EXPECT_EQ(fix_non_embedded_cmaps(d, 1, files), 4u);

    const auto* v = embedded_cmap(d, 3);
    ASSERT_TRUE(v);
    const std::string program = text_of(v->content);
    // Searched as plain text, so the operator may not survive in a comment either.
    EXPECT_EQ(program.find("usecmap"), std::string::npos) << program;
    // Name and writing mode have to be those of the CMap the font asked for, not the parent's
    // "My-H" and 0, although the parent's mappings are now part of the program.
    EXPECT_EQ(*v->dict.find("CMapName")->if_name(), "My-V");
    EXPECT_EQ(*v->dict.find("WMode")->if_integer(), 1);
    EXPECT_FALSE(v->dict.has("UseCMap"));
    // The CMap's own mapping of <0042> comes after its parent's and wins;
    // the parent's range is split around it, so that a reader taking the
    // first mapping it meets (PDFBox) reads the same.
    EXPECT_NE(program.find("<0041> <0041> 10\n<0043> <0043> 12\n"), std::string::npos) << program;
    EXPECT_EQ(program.find("<0041> <0043> 10"), std::string::npos) << program;
    // Parsed again without access to any parent, to show that the program is complete and not only
    // that its text looks right.
    const auto parsed = pdf_font::cmap::parse::parse_inner(v->content, NO_PARENTS, 0);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->parent);
    EXPECT_EQ(parsed->lookup_cid_code(0x41, 2), std::optional<std::uint32_t>(10));
    EXPECT_EQ(parsed->lookup_cid_code(0x42, 2), std::optional<std::uint32_t>(99));
    // The piece after the split has to start at 12, which is 10 plus the distance of 2 from
    // <0041>. Starting again at 10 or going on with 11 would move the glyph.
    EXPECT_EQ(parsed->lookup_cid_code(0x43, 2), std::optional<std::uint32_t>(12));
    EXPECT_EQ(parsed->metadata.writing_mode, pdf_font::cmap::WritingMode::Vertical);

    // A parent that is not installed leaves the program as it is; a loop
    // ends; a CMap building on nothing is embedded byte for byte.
    EXPECT_EQ(text_of(embedded_cmap(d, 4)->content), "/Missing-H usecmap\n/CMapName /Orphan-V def\n/WMode 1 def\n");
    // The font asked for Loop-A, and the mapping of <0002> is written only in Loop-B, so the
    // parent is taken in once before the loop is cut.
    EXPECT_NE(text_of(embedded_cmap(d, 5)->content).find("<0002> 2"), std::string::npos);
    std::ifstream in(folder / "My-H", std::ios::binary);
    EXPECT_EQ(embedded_cmap(d, 6)->content, Bytes(std::istreambuf_iterator<char>(in), {}));
    std::filesystem::remove_all(folder);
}

// Installed CMaps that build on others (ETenms-B5-V two levels deep),
// embedded at part 1, map every one- and two-byte code as the installed
// file over its parents does.
TEST(CmapEmbedding, InstalledCMapsMapAsTheirChains) {
    // The names all end in -V, so each one is expected to be vertical and to have a parent for its
    // remaining codes. The pairs give the folder and the file in it.
    const std::pair<std::string_view, std::string_view> cmaps[] = {
        {"Adobe-Japan1", "UniJIS-UCS2-V"}, {"Adobe-Japan1", "UniJIS-UCS2-HW-V"}, {"Adobe-Japan1", "90ms-RKSJ-V"},
        {"Adobe-Japan1", "EUC-V"},         {"Adobe-GB1", "UniGB-UCS2-V"},        {"Adobe-Korea1", "UniKS-UCS2-V"},
        {"Adobe-CNS1", "UniCNS-UCS2-V"},   {"Adobe-CNS1", "ETenms-B5-V"},
    };
    for (const auto& [collection, name] : cmaps) {
        const auto folder = std::filesystem::path(FOLIVANE_CMAP_DIR) / collection;
        // Owns the parents' bytes. The resolver below hands out spans into them, so they have to
        // outlive the parse and can't be local to the lambda.
        std::vector<Bytes> kept;
        kept.reserve(8);
        // A file that can't be opened reads as empty, and both the skip below and the resolver
        // take empty to mean not installed.
        const auto read = [&](std::string_view file) {
            std::ifstream in(folder / file, std::ios::binary);
            return Bytes(std::istreambuf_iterator<char>(in), {});
        };
        const Bytes installed = read(name);
        // Leaves the whole test at the first missing file, so the names after it are not checked
        // either.
        if (installed.empty()) GTEST_SKIP() << name << " is not installed";
        Document d = doc_with({{3, "<< /Subtype /Type0 /Encoding /" + std::string(name) + " >>"}});
        FixupOptions options;
        // At part 1 these names don't count as predefined, so the step has to embed them.
        options.level = PdfATarget::Pdfa1b;
        FixupContext context(d, options);
        ASSERT_EQ(fix_non_embedded_cmaps(context), 1u) << name;
        const auto* stream = embedded_cmap(d, 3);
        ASSERT_TRUE(stream) << name;
        EXPECT_EQ(text_of(stream->content).find("usecmap"), std::string::npos) << name;
        EXPECT_EQ(*stream->dict.find("CMapName")->if_name(), name);
        EXPECT_EQ(*stream->dict.find("WMode")->if_integer(), 1) << name;
        // Reads a parent from the same collection folder each time one is asked for, which also
        // serves a parent that has a parent of its own.
        const pdf_font::cmap::CMapResolver parents =
            [&](pdf_font::cmap::CMapName used) -> std::optional<std::span<const std::uint8_t>> {
            kept.push_back(read(used.bytes()));
            if (kept.back().empty()) return std::nullopt;
            return std::span<const std::uint8_t>(kept.back());
        };
        // `chain` is the installed file with its parents behind it, and `alone` is the embedded
        // program with nothing behind it. The two have to answer alike.
        const auto chain = pdf_font::cmap::parse::parse_inner(installed, parents, 0);
        const auto alone = pdf_font::cmap::parse::parse_inner(stream->content, NO_PARENTS, 0);
        ASSERT_TRUE(chain && alone) << name;
        // Without a parent in the chain the comparison would hold trivially and say nothing about
        // merging.
        ASSERT_TRUE(chain->parent) << name;
        std::size_t differing = 0, mapped = 0;
        // The length is part of the code: 0x41 as one byte and 0x41 as two bytes are different
        // codes and may map differently, so both ranges are walked in full.
        for (const std::uint8_t length : {1, 2})
            for (std::uint32_t code = 0; code < (length == 1 ? 0x100u : 0x10000u); ++code) {
                const auto want = chain->lookup_cid_code(code, length);
                // Optional values are compared, so a code mapped on one side only counts as a
                // difference too. The differences are added up because an assertion for each of
                // the 65,792 codes could flood the log.
                differing += want != alone->lookup_cid_code(code, length) ? 1 : 0;
                mapped += want ? 1 : 0;
            }
        EXPECT_EQ(differing, 0u) << name;
        // Two parses that map nothing would agree as well. This lower limit makes sure that real
        // mappings were compared.
        EXPECT_GT(mapped, 5000u) << name;
        EXPECT_EQ(alone->metadata.writing_mode, pdf_font::cmap::WritingMode::Vertical) << name;
    }
}

}  // namespace fixups_cmaps_test
