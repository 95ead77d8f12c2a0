/*
 * Checks the font embedding step of a PDF/A conversion on small documents built in memory,
 * together with the steps around it: promoting inline fonts, supplying missing ones, isolating
 * shared descriptors, syncing subtypes, and the final pass over encodings and widths. The tests
 * write numbered objects as PDF text, call one step or the whole of embed_fonts, and read the
 * changed objects back by number. The steps change the document in place, so a test that compares
 * two settings builds a new document for each. New objects are expected to take the numbers after
 * the highest one in use, and several tests rely on that. Tests that need fonts installed on the
 * machine skip themselves when those are absent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "../../../cff-parser/tests/cff_builder.hpp"
#include "cff_parser/cff.hpp"
#include "cff_parser/std_strings.hpp"
#include "fixtures.hpp"
#include "pdf_manip/pdfa_fonts/font_embedding.hpp"
#include "pdf_manip/pdfa_fonts/inline_fonts.hpp"
#include "pdf_manip/pdfa_fonts/notdef_text.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"
#include "sfnt_build.hpp"
#include "type1_builder.hpp"

// Named, not anonymous: the test batches share one translation unit.
namespace font_embed_step_test {

using namespace pdf_manip::pdfa_fonts;
using folivane_font_test::build_cff;
using folivane_font_test::CffSpec;
using folivane_font_test::Charstring;
using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;
using pdfa_fonts_test::doc_with_pages;

// Runs the whole embedding step with no font folders given. The finder is empty unless the caller
// passes one, so by default a CJK font has no machine face to fall back on. The document is
// changed in place and the report tells what was done.
FontEmbedReport run(Document& d, CjkFaceFinder cjk = {}) {
    FontLookup lookup({});
    FontEmbedOptions options;
    options.cjk = std::move(cjk);
    return embed_fonts(d, lookup, options);
}

// Looks the object up at generation 0. A number that is not in the document throws from at(), and
// an object that is not a dictionary would dereference null, so pass only numbers known to be
// dictionaries.
Dictionary& dict_mut(Document& d, std::uint32_t n) { return *d.objects.at(ObjectId{n, 0}).if_dict(); }

// Works only on a font whose /FontDescriptor is an indirect reference; nothing is checked before
// the dereferences. Tests that expect no descriptor ask has() instead.
ObjectId descriptor_ref(const Document& d, std::uint32_t font) {
    return *dict(d, font).find("FontDescriptor")->if_reference();
}

// Puts one font of each awkward kind in a single document, so that the counts in the report show
// how each kind is classed.
TEST(FontEmbedStep, RecordsAndFailures) {
    Document d = doc_with({
        // A Type0 font without a usable descendant: reported, no descriptor on it.
        {5, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [] >>"},
        // A CIDFont no Type0 lists: a simple record.
        {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial >>"},
        // Type 3: its glyphs are content, its widths glyph-space; untouched.
        {7,
         "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs << >> "
         "/Encoding << /Differences [] >> /FirstChar 0 /LastChar 0 /Widths [0.5] >>"},
        {8, "<< /Type /Font /Subtype /TrueType /BaseFont /Symbol >>"},
        {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>"},
    });
    const FontEmbedReport report = run(d);
    // All five fonts count towards the total. The Type 3 font 7 needs no program, which leaves 4,
    // and font 5 has nowhere to put one, which leaves fonts 6, 8 and 9 as the 3 embedded.
    EXPECT_EQ(report.fonts_total, 5u);
    EXPECT_EQ(report.fonts_needing_embedding, 4u);
    EXPECT_EQ(report.fonts_embedded, 3u);
    ASSERT_EQ(report.failures.size(), 1u);
    // Font 5 has no /BaseFont, so the report names it by its object number.
    EXPECT_EQ(report.failures[0].first, "FallbackFont5");
    // The failure is compared as a coded message with its name parameter, so a change of the code
    // or the parameter shows up here as well as a change of the wording.
    EXPECT_EQ(report.failures[0].second,
              folivane_support::text::coded("no-descendant-font", "font {} has no descendant font to embed into",
                                            folivane_support::text::param("name", "FallbackFont5")));
    EXPECT_FALSE(dict(d, 5).has("FontDescriptor"));
    EXPECT_TRUE(has_embedded_font_program(d, dict(d, 6)));
    EXPECT_FALSE(dict(d, 7).has("FontDescriptor"));
    // With a /FontMatrix of 1 the width 0.5 is half the em. Rounding it to an integer or rescaling
    // it to 1000 units would spoil the font, so the real number has to come through unchanged.
    EXPECT_EQ(*dict(d, 7).find("Widths"), Object(folivane_objkit::object::Array{Object(0.5)}));
    EXPECT_EQ(*dict(d, 7).find("LastChar"), Object(0));
    // The built-in Symbol program turns the TrueType-listed font into Type1.
    EXPECT_EQ(*dict(d, 8).find("Subtype")->if_name(), "Type1");
}

// Three TrueType fonts and a Type 3 font share descriptor 7. After the step each TrueType font can
// have its descriptor edited without touching another's.
TEST(FontEmbedStep, SharedDescriptorsAreIsolated) {
    Document d = doc_with({
        {5, "<< /Type /Font /Subtype /TrueType /BaseFont /F /FontDescriptor 7 0 R >>"},
        {7, "<< /Type /FontDescriptor /FontName /F /FontFile2 20 0 R >>"},
        {9, "<< /Type /Font /Subtype /TrueType /BaseFont /F /FontDescriptor 7 0 R >>"},
        {12, "<< /Type /Font /Subtype /TrueType /BaseFont /F /FontDescriptor 7 0 R >>"},
        {13, "<< /Type /Font /Subtype /Type3 /FontDescriptor 7 0 R >>"},
        {20, "stream:|x"},
    });
    isolate_font_descriptors(d);
    // The first font keeps the original descriptor and each later one gets a copy. The highest
    // number in use is 20, so the copies are 21 for font 9 and 22 for font 12.
    EXPECT_EQ(descriptor_ref(d, 5), (ObjectId{7, 0}));
    EXPECT_EQ(descriptor_ref(d, 9), (ObjectId{21, 0}));
    EXPECT_EQ(descriptor_ref(d, 12), (ObjectId{22, 0}));
    // A Type 3 font takes no part in the isolation and goes on pointing at the shared descriptor.
    EXPECT_EQ(descriptor_ref(d, 13), (ObjectId{7, 0}));
    // The copy is shallow: it refers to the same program stream 20, so the font file is not stored
    // again for each font.
    EXPECT_EQ(*dict(d, 22).find("FontFile2"), Object(ObjectId{20, 0}));
}

TEST(FontEmbedStep, SubtypesFollowPrograms) {
    // A CFF program with .notdef as its one glyph; operator 14 is endchar, and the number before
    // it is the width operand.
    const Bytes cff = build_cff([] {
        CffSpec s;
        s.charstrings = {Charstring().n(250).op(14)};
        return s;
    }());
    // Object 20 holds just the letter x, so the answers for fonts 5 and 6 and for the inline
    // CIDFont come from the /FontFile2 key and not from the bytes. Object 21 is a real CFF
    // program.
    Document d = doc_with({
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /A /FontDescriptor 10 0 R >>"},
        {6, "<< /Type /Font /Subtype /TrueType /BaseFont /B /FontDescriptor 11 0 R /Encoding /StandardEncoding >>"},
        {7, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+C /FontDescriptor 12 0 R >>"},
        {8, "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 12 0 R >>"},
        {9,
         "<< /Type /Font /Subtype /Type0 /DescendantFonts [<< /Subtype /CIDFontType0 /FontDescriptor 10 0 R >>] "
         ">>"},
        {10, "<< /Type /FontDescriptor /Flags 32 /FontFile2 20 0 R >>"},
        {11, "<< /Type /FontDescriptor /Flags 32 /FontFile2 20 0 R >>"},
        {12, "<< /Type /FontDescriptor /Flags 32 /FontFile3 21 0 R >>"},
        {20, "stream:|x"},
        {21, "stream:|" + std::string(cff.begin(), cff.end())},
    });
    sync_subtypes_from_fontfile(d);
    EXPECT_EQ(*dict(d, 5).find("Subtype")->if_name(), "TrueType");
    // Font 5 came without an /Encoding. Turning it from Type1 into TrueType also writes the
    // encoding name.
    EXPECT_EQ(*dict(d, 5).find("Encoding")->if_name(), "WinAnsiEncoding");
    // Font 6 already had the right subtype, yet its StandardEncoding is still replaced.
    EXPECT_EQ(*dict(d, 6).find("Encoding")->if_name(), "WinAnsiEncoding");
    EXPECT_EQ(*dict(d, 7).find("Subtype")->if_name(), "TrueType");  // a subset is left alone
    // Descriptor 12 is the one the subset font 7 uses too. The subset tag holds back the change
    // there, while the CIDFont follows the CFF program.
    EXPECT_EQ(*dict(d, 8).find("Subtype")->if_name(), "CIDFontType0");
    // The descendant is written directly in the array and has no object number, so the step has to
    // reach it through its Type0 font.
    const auto& inline_cid = *(*dict(d, 9).find("DescendantFonts")->if_array())[0].if_dict();
    EXPECT_EQ(*inline_cid.find("Subtype")->if_name(), "CIDFontType2");
}

// Font 9 lists two descendants: font 7 has a program through descriptor 11, font 8 points at
// descriptor 12, which has none. Descriptors 12 and 13 hold the same entries, so the one thing
// that sets them apart is whether a font refers to them.
TEST(FontEmbedStep, LeftOverDescriptorsThatFontsReferTo) {
    Document d = doc_with({
        // Referred to by a CIDFont whose Type0 font has a program elsewhere.
        {5, "<< /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [6 0 R] >>"},
        {6, "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 10 0 R >>"},
        {7, "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 11 0 R >>"},
        {8, "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 12 0 R >>"},
        {9, "<< /Type /Font /Subtype /Type0 /DescendantFonts [7 0 R 8 0 R] /BaseFont /Y >>"},
        {10, "<< /Type /FontDescriptor /FontName /Z /FontFile2 20 0 R >>"},
        {11, "<< /Type /FontDescriptor /FontName /Q /FontFile2 20 0 R >>"},
        {12, "<< /Type /FontDescriptor /FontName /ArialMT >>"},
        {13, "<< /Type /FontDescriptor /FontName /ArialMT >>"},
        {14, "<< /Type /FontDescriptor /FontName /ABCDEF+Helvetica >>"},
        {15, "<< /Type /Font /Subtype /TrueType /FontDescriptor 14 0 R /BaseFont /H >>"},
        {20, "stream:|" +
                 [] {
                     // The bytes come from the face built into the library, so this test runs on a
                     // machine without any fonts installed.
                     const auto face = FontSource::builtin_face("LiberationSans-Regular.ttf")->bytes();
                     return std::string(face->begin(), face->end());
                 }()},
    });
    const FontEmbedReport report = run(d);
    // 12: referred to, no program: the built-in Helvetica, compressed.
    const Object* file = dict(d, 12).find("FontFile3");
    // Stops the test here, since the lines below follow the reference without a check.
    ASSERT_TRUE(file);
    const auto* stream = (*d.get_object(*file->if_reference()))->if_stream();
    EXPECT_EQ(*stream->dict.find("Subtype")->if_name(), "Type1C");
    EXPECT_TRUE(stream->dict.has("Filter"));
    // 13: no font refers to it, left for compaction, not counted.
    EXPECT_FALSE(dict(d, 13).has("FontFile3"));
    EXPECT_EQ(report.fonts_embedded, 2u);  // font 15 (a record) and descriptor 12
}

// Embedding one font must not rewrite the metrics of fonts the document
// brought with their programs: readers size text boxes by /Ascent and
// /Descent, so text extraction would change on every page.
TEST(FontEmbedStep, ProgramsOfTheDocumentKeepTheirDescriptorMetrics) {
    // The document's own program is a real font, so that its metrics can be read and could
    // overwrite those of a descriptor.
    const auto face = FontSource::builtin_face("LiberationSans-Regular.ttf")->bytes();
    const std::string program(face->begin(), face->end());
    // Liberation Sans gives 905 / -212 scaled to 1000 units.
    const auto make = [&](bool with_helvetica) {
        // Both descriptors share program 20. Number 10 states metrics that differ from the
        // program's on purpose (720 against 905), number 11 states none, so what happens to each
        // depends on the descriptor alone.
        std::map<std::uint32_t, std::string> objects = {
            {5, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Bembo /FontDescriptor 10 0 R >>"},
            {6, "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEG+Bembo /FontDescriptor 11 0 R >>"},
            {10,
             "<< /Type /FontDescriptor /FontName /ABCDEF+Bembo /Flags 32 /Ascent 720 /Descent -240 "
             "/FontBBox [-10 -240 1000 720] /FontFile2 20 0 R >>"},
            {11, "<< /Type /FontDescriptor /FontName /ABCDEG+Bembo /Flags 32 /FontFile2 20 0 R >>"},
            {20, "stream:|" + program},
        };
        // The one font without a program, and so the one thing to embed. Its presence must not
        // change the metrics stated in descriptor 10.
        if (with_helvetica) objects[7] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
        return doc_with(objects);
    };
    for (const bool with_helvetica : {false, true}) {
        SCOPED_TRACE(with_helvetica ? "a font embedded beside them" : "nothing to embed");
        Document d = make(with_helvetica);
        const FontEmbedReport report = run(d);
        EXPECT_EQ(report.fonts_embedded, with_helvetica ? 1u : 0u);
        EXPECT_EQ(*dict(d, 10).find("Ascent"), Object(720));
        EXPECT_EQ(*dict(d, 10).find("Descent"), Object(-240));
        // Index 3 is the top edge of the box, the value that would move to the program's if the
        // box were rewritten.
        EXPECT_EQ(*(*dict(d, 10).find("FontBBox")->if_array())[3].if_integer(), 720);
        // Descriptor 11 is checked only in the run that embeds something; the other run makes no
        // claim about it.
        if (!with_helvetica) continue;
        // A descriptor that states no metrics still gets the program's.
        EXPECT_EQ(*dict(d, 11).find("Ascent"), Object(905));
        EXPECT_EQ(*dict(d, 11).find("Descent"), Object(-212));
        EXPECT_TRUE(has_embedded_font_program(d, dict(d, 7)));
    }
}

TEST(FontEmbedStep, CjkFontWithoutAFaceIsReportedNotDrawnInLatin) {
    // A function and not a shared document, because the run changes what it is given and the
    // second half has to start from the same input.
    const auto make = [] {
        return doc_with({
            {5,
             "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /UniJIS-UCS2-H /DescendantFonts [6 0 "
             "R] >>"},
            {6,
             "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo << /Registry (Adobe) "
             "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R >>"},
            {7, "<< /Type /FontDescriptor /FontName /MS-Mincho /Flags 4 >>"},
        });
    };
    Document d = make();
    // No finder is passed, so the sole way to embed would be a Latin face, which cannot draw the
    // Japanese text. A reported failure is the wanted result.
    const FontEmbedReport report = run(d);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].second.text, "no available font covers the text of MS-Mincho");
    EXPECT_FALSE(has_embedded_font_program(d, dict(d, 6)));
    // The descriptor must stay without a program under either key: a failure leaves nothing half
    // done behind.
    EXPECT_FALSE(dict(d, 7).has("FontFile2") || dict(d, 7).has("FontFile3"));

    // With the machine's CJK face, the Japanese face of the collection.
    const auto finder = system_cjk_face_finder();
    // The skip stands after the first half, so the failure case is checked on machines without a
    // CJK face too.
    if (!finder("ja")) GTEST_SKIP() << "no CJK face installed (fonts-noto-cjk)";
    Document e = make();
    const FontEmbedReport found = run(e, finder);
    // The message reads failures[0], which gtest evaluates only when the check fails, that is when
    // the list has an entry.
    EXPECT_TRUE(found.failures.empty()) << found.failures[0].second.text;
    EXPECT_TRUE(has_embedded_font_program(e, dict(e, 6)));
    // The CJK face came from the machine and not from a file found by the font's name, so it is
    // counted as a fallback.
    EXPECT_EQ(found.system_font_fallbacks, 1u);
}

TEST(FontEmbedStep, CjkFontFoundByItsNameIsKeptWhenItDrawsTheShownText) {
    // A font on a legacy CMap (90ms-RKSJ-H) has no ToUnicode to judge by:
    // its shown codes go through the CMap and the collection to characters;
    // on a UCS-2 CMap they are the characters.
    // A file named after the font that draws them is the program; one that
    // does not (a Latin face under the same name) gives way to the
    // machine's CJK face.
    constexpr const char* DROID = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
    constexpr const char* LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    // Both files are needed: one draws the shown text, the other does not, and the test is about
    // the difference between them.
    if (!std::filesystem::exists(DROID) || !std::filesystem::exists(LIBERATION))
        GTEST_SKIP() << "fonts-droid-fallback or fonts-liberation2 is not installed";
    const auto finder = system_cjk_face_finder();
    if (!finder("ja")) GTEST_SKIP() << "no CJK face installed (fonts-noto-cjk)";
    // A folder of the test's own, so that the lookup by name meets no file other than the one
    // copied in.
    const auto folder = std::filesystem::temp_directory_path() / "font_embed_cjk_named";
    struct Row {
        const char* file;
        bool named;
        const char* cmap;
        const char* shown;  // 日本語の文章です in the CMap's codes
    };
    // Eight characters of two bytes each in Shift-JIS: 93FA is 日, 967B is 本. The step has to go
    // through the CMap to learn that.
    constexpr const char* RKSJ = "93FA967B8CEA82CC95B68FCD82C582B7";
    // The same eight characters as UCS-2 values, where 65E5 is already U+65E5, 日.
    constexpr const char* UCS2 = "65E5672C8A9E306E65877AE030673059";
    // Crosses the two files with the two CMaps. The outcome has to follow the file alone,
    // whichever way the codes are turned into characters.
    for (const Row row : {Row{DROID, true, "90ms-RKSJ-H", RKSJ}, Row{LIBERATION, false, "90ms-RKSJ-H", RKSJ},
                          Row{DROID, true, "UniJIS-UCS2-H", UCS2}, Row{LIBERATION, false, "UniJIS-UCS2-H", UCS2}}) {
        // Cleared at the start of each row, so neither the file of the row before nor one left by
        // an interrupted run can be found.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The file name carries the font's name, whatever names the face has inside. That makes
        // the Latin face a candidate for MS-Gothic as well.
        std::filesystem::copy_file(row.file, folder / "MS-Gothic.ttf");
        Document d = doc_with_pages(
            {3}, {
                     {3, "<< /Type /Page /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
                     {4, std::string("stream:<< >>|BT /F1 24 Tf 72 720 Td <") + row.shown + "> Tj ET"},
                     {5, std::string("<< /Type /Font /Subtype /Type0 /BaseFont /MS-Gothic /Encoding /") + row.cmap +
                             " /DescendantFonts [6 0 R] >>"},
                     {6,
                      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /MS-Gothic /CIDSystemInfo << /Registry "
                      "(Adobe) /Ordering (Japan1) /Supplement 6 >> /FontDescriptor 7 0 R >>"},
                     {7, "<< /Type /FontDescriptor /FontName /MS-Gothic /Flags 4 >>"},
                 });
        // A new lookup for each row, since the file behind the same path has changed.
        FontLookup lookup({folder.string()});
        FontEmbedOptions options;
        options.cjk = finder;
        const FontEmbedReport report = embed_fonts(d, lookup, options);
        SCOPED_TRACE(std::string(row.file) + " " + row.cmap);
        EXPECT_TRUE(report.failures.empty());
        ASSERT_EQ(report.embedded.size(), 1u);
        // The report's text for an embedded font names its source. Finding the folder in it tells
        // the named file from the machine's face; index 0 is valid because of the check above.
        const bool from_named = report.embedded[0].second.text.find(folder.string()) != std::string::npos;
        EXPECT_EQ(from_named, row.named) << report.embedded[0].second.text;
        // A file found by the font's own name is no fallback; only the rows with the Latin face
        // count one.
        EXPECT_EQ(report.system_font_fallbacks, row.named ? 0u : 1u);
        // The named TrueType program makes a CIDFontType2, which the later
        // aiming step gives a CIDToGIDMap; Noto Sans CJK is CFF.
        EXPECT_EQ(dict(d, 7).has("FontFile2"), row.named);
    }
    // A failed ASSERT returns before this line. The removal at the start of the loop then clears
    // the folder on the next run.
    std::filesystem::remove_all(folder);
}

TEST(FontEmbedStep, NamedCjkFileThatPdfA1CannotCarryGivesWayToTheCjkFace) {
    // Nimbus Sans (OpenType, name-keyed CFF) with a cmap that sends the
    // shown characters to its glyphs 1 to 8, saved under the font's name:
    // PDF/A-2 carries it; PDF/A-1 carries only a CID-keyed CFF under a
    // composite font, so there the machine's CJK face is taken instead.
    constexpr const char* NIMBUS = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!std::filesystem::exists(NIMBUS)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    const auto finder = system_cjk_face_finder();
    if (!finder("ja")) GTEST_SKIP() << "no CJK face installed (fonts-noto-cjk)";
    std::ifstream in(NIMBUS, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    const std::string face((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<unsigned, unsigned> pairs;
    unsigned glyph = 1;
    // Numbers the characters in the order of the text: 日 goes to glyph 1, 本 to 2, and so on to す
    // at 8. Which shapes those glyphs have does not matter, as the test asks only whether the
    // characters are covered.
    for (const char32_t c : std::u32string(U"日本語の文章です")) pairs.emplace(c, glyph++);
    // The face keeps its other tables and gets a cmap with a single format 4 subtable for platform
    // 3, encoding 1. Without it the Latin face would not cover the Japanese text and would be
    // passed over at both levels.
    std::string otf =
        sfnt_build::with_tables(face, {{"cmap", sfnt_build::cmap({{3, 1, 0}}, {sfnt_build::format4(pairs)})}});
    // Overwrites the four bytes of the version tag in place, so the table offsets behind it stay
    // right.
    otf.replace(0, 4, "OTTO");  // the builder writes a TrueType directory
    const auto folder = std::filesystem::temp_directory_path() / "font_embed_cjk_part1";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before a lookup reads it.
    std::ofstream(folder / "MS-Gothic.otf", std::ios::binary) << otf;
    for (const bool pdfa1 : {false, true}) {
        Document d = doc_with_pages(
            {3}, {
                     {3, "<< /Type /Page /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
                     {4, "stream:<< >>|BT /F1 24 Tf 72 720 Td <65E5672C8A9E306E65877AE030673059> Tj ET"},
                     {5,
                      "<< /Type /Font /Subtype /Type0 /BaseFont /MS-Gothic /Encoding /UniJIS-UCS2-H "
                      "/DescendantFonts [6 0 R] >>"},
                     {6,
                      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /MS-Gothic /CIDSystemInfo << /Registry "
                      "(Adobe) /Ordering (Japan1) /Supplement 6 >> /FontDescriptor 7 0 R >>"},
                     {7, "<< /Type /FontDescriptor /FontName /MS-Gothic /Flags 4 >>"},
                 });
        FontLookup lookup({folder.string()});
        FontEmbedOptions options;
        // The one setting that differs between the two rounds; the document, the folder and the
        // finder are the same.
        options.settings.pdfa1 = pdfa1;
        options.cjk = finder;
        const FontEmbedReport report = embed_fonts(d, lookup, options);
        SCOPED_TRACE(pdfa1 ? "PDF/A-1" : "PDF/A-2");
        EXPECT_TRUE(report.failures.empty());
        ASSERT_EQ(report.embedded.size(), 1u);
        const std::string& source = report.embedded[0].second.text;
        // The named file is the source at PDF/A-2 and must not be at PDF/A-1. The next check is
        // its opposite, so together they also rule out a third source.
        EXPECT_EQ(source.find(folder.string()) != std::string::npos, !pdfa1) << source;
        EXPECT_EQ(source.find("NotoSansCJK") != std::string::npos, pdfa1) << source;
    }
    std::filesystem::remove_all(folder);
}

TEST(FontEmbedStep, CompositeFontWhoseOnlySourceIsNameKeyedCffAtPdfA1) {
    // Symbol has no built-in face: its source is the machine's URW
    // StandardSymbolsPS.otf, whose CFF is name-keyed. PDF/A-2 carries the
    // OpenType program; PDF/A-1 only a CID-keyed CFF under a composite font,
    // and no later candidate (built-in faces of the name or its family)
    // exists, so the program goes in CID-keyed, each glyph under its glyph
    // id: the CIDs draw the glyphs they draw at PDF/A-2, at the same widths.
    constexpr const char* URW_SYMBOL = "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf";
    if (!std::filesystem::exists(URW_SYMBOL)) GTEST_SKIP() << "URW base35 OpenType fonts are not installed";
    const auto make = [] {
        return doc_with({
            {5, "<< /Type /Font /Subtype /Type0 /BaseFont /Symbol /Encoding /Identity-H /DescendantFonts [6 0 R] >>"},
            {6,
             "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Symbol /CIDSystemInfo << /Registry (Adobe) "
             "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 600 >>"},
            {7, "<< /Type /FontDescriptor /FontName /Symbol /Flags 4 >>"},
        });
    };
    // Runs the step with no font folders and no CJK finder, so only the PDF/A part can make the
    // two results differ.
    const auto convert = [](Document& d, bool pdfa1) {
        FontLookup lookup({});
        FontEmbedOptions options;
        options.settings.pdfa1 = pdfa1;
        return embed_fonts(d, lookup, options);
    };
    // Gives null when the descriptor has no /FontFile3, and otherwise expects a reference to a
    // stream. The pointer leads into the document, so that document has to outlive it.
    const auto program_of = [](const Document& d) -> const folivane_objkit::object::Stream* {
        const Object* program = dict(d, 7).find("FontFile3");
        return program != nullptr ? d.objects.at(*program->if_reference()).if_stream() : nullptr;
    };

    Document two = make();
    const FontEmbedReport at_two = convert(two, false);
    EXPECT_TRUE(at_two.failures.empty());
    EXPECT_EQ(at_two.fonts_embedded, 1u);
    ASSERT_TRUE(has_embedded_font_program(two, dict(two, 6)));
    const auto* open_type = program_of(two);
    ASSERT_NE(open_type, nullptr);
    // At PDF/A-2 the whole OpenType file goes in, with the CFF table still inside its container.
    EXPECT_EQ(*open_type->dict.find("Subtype")->if_name(), "OpenType");

    Document one = make();
    const FontEmbedReport at_one = convert(one, true);
    EXPECT_TRUE(at_one.failures.empty());
    EXPECT_EQ(at_one.fonts_embedded, 1u);
    ASSERT_TRUE(has_embedded_font_program(one, dict(one, 6)));
    // The font came in as CIDFontType2. The subtype has to change along with the program, because
    // a CFF program belongs to a CIDFontType0.
    EXPECT_EQ(*dict(one, 6).find("Subtype")->if_name(), "CIDFontType0");
    const auto* bare = program_of(one);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(*bare->dict.find("Subtype")->if_name(), "CIDFontType0C");
    const auto cid_keyed = cff_parser::cff::Table::parse(bare->content);
    // The PDF/A-1 stream is a bare CFF, while the other has to be taken out of its OpenType
    // container before the two can be compared.
    const auto name_keyed_bytes = extract_cff_bytes_from_otf(open_type->content);
    ASSERT_TRUE(cid_keyed && name_keyed_bytes);
    const auto name_keyed = cff_parser::cff::Table::parse(*name_keyed_bytes);
    ASSERT_TRUE(name_keyed);
    ASSERT_TRUE(cid_keyed->is_cid());
    // Equal counts mean that no glyph was dropped or added, so a glyph id stands for the same
    // glyph in both programs and the loop can compare them by number.
    ASSERT_EQ(cid_keyed->glyph_count, name_keyed->glyph_count);
    // Starts at 1 because glyph 0 is .notdef in both programs.
    for (std::uint16_t g = 1; g < cid_keyed->glyph_count; ++g) {
        // In a CID-keyed CFF the charset holds CIDs instead of name ids. Expecting g for glyph g
        // means that CID 5 draws glyph 5, as it does in the PDF/A-2 output.
        EXPECT_EQ(cid_keyed->charset.gid_to_sid(g), g);
        EXPECT_EQ(cid_keyed->glyph_width_f64(cff_parser::GlyphId{g}),
                  name_keyed->glyph_width_f64(cff_parser::GlyphId{g}));
    }
    // The widths the font declares are those of the PDF/A-2 output.
    for (const char* key : {"W", "DW"}) {
        const Object* at_part_two = dict(two, 6).find(key);
        const Object* at_part_one = dict(one, 6).find(key);
        // Either key may be absent, but then it has to be absent from both outputs. Checking this
        // first keeps the comparison below from following a null pointer.
        ASSERT_EQ(at_part_two == nullptr, at_part_one == nullptr) << key;
        if (at_part_two != nullptr) {
            EXPECT_EQ(*at_part_one, *at_part_two) << key;
        }
    }
}

// A Type 1 program whose data was damaged breaks off inside its CharStrings:
// no reader draws the font with it, so it is embedded anew like a font
// without a program. The codes keep the names the program's clear text
// still gives them, which the substitute reads through /Differences.
TEST(FontEmbedStep, DamagedType1ProgramIsReplacedKeepingItsEncoding) {
    namespace t1 = folivane_font_test::type1;
    t1::Type1Spec spec;
    // The clear text fills all 256 codes with .notdef and then names two: 12 is /fi and 65 is /A.
    // This part lies before the cut, so it can still be read after the damage.
    spec.clear =
        "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n/Encoding 256 array\n"
        "0 1 255 {1 index exch /.notdef put} for\ndup 12 /fi put\ndup 65 /A put\nreadonly def\n";
    for (const char* name : {".notdef", "A", "fi"})
        spec.charstrings.emplace_back(name, t1::Charstring().ns({0, 500}).op(t1::ops::HSBW).op(t1::ops::ENDCHAR));
    // Sixty filler glyphs make the CharStrings the bulk of the encrypted part, so that a cut at
    // its middle falls inside them.
    for (int i = 0; i < 60; ++i)
        spec.charstrings.emplace_back("g" + std::to_string(i),
                                      t1::Charstring().ns({0, 500}).op(t1::ops::HSBW).op(t1::ops::ENDCHAR));
    const t1::Bytes whole = t1::build_type1(spec);
    // The uncut program reads to its end, so what follows is the effect of the cut and not of a
    // badly built font.
    ASSERT_TRUE(type1_charstrings_read_through(whole));
    const std::string text(whole.begin(), whole.end());
    // Steps over the five letters of eexec and the one character after them, to the first
    // encrypted byte.
    const std::size_t section = text.find("eexec") + 6;
    // Keeps the clear text and half of what lies between there and the closing cleartomark. With
    // the section at 200 and the mark at 5200, the first 2700 bytes would stay.
    const std::string cut = text.substr(0, section + (text.rfind("cleartomark") - section) / 2);
    std::string widths;
    // One width for each code from 12 to 65, 54 in all, to match /FirstChar and /LastChar.
    for (int code = 12; code <= 65; ++code) widths += "500 ";
    // The page shows both named codes: A is 65, and the octal escape 014 is 12, the code of /fi.
    Document d = doc_with_pages(
        {3}, {
                 {3, "<< /Type /Page /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
                 {4, "stream:|BT /F1 12 Tf (A\\014) Tj ET"},
                 {5,
                  "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMR10 /FirstChar 12 /LastChar 65 "
                  "/Widths [" +
                      widths + "] /FontDescriptor 6 0 R >>"},
                 {6,
                  "<< /Type /FontDescriptor /FontName /ABCDEF+CMR10 /Flags 4 /FontBBox [0 0 500 700] /ItalicAngle 0 "
                  "/Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile 7 0 R >>"},
                 {7, "stream:/Length1 1 /Length2 1 /Length3 0|" + cut},
             });
    // The font does have a /FontFile entry, but a program that breaks off does not count as
    // embedded. This is what sends the font on to the embedding step.
    EXPECT_FALSE(has_embedded_font_program(d, dict(d, 5)));
    const FontEmbedReport report = run(d);
    EXPECT_EQ(report.fonts_embedded, 1u);
    EXPECT_TRUE(has_embedded_font_program(d, dict(d, 5)));
    const Object* descriptor = dict(d, 5).find("FontDescriptor");
    ASSERT_TRUE(descriptor && descriptor->if_reference());
    EXPECT_NE(*descriptor->if_reference(), (ObjectId{7, 0}));
    // Null both when /Encoding is missing and when it is a plain name, so either case ends at the
    // check below.
    const Dictionary* encoding = dict(d, 5).find("Encoding") ? dict(d, 5).find("Encoding")->if_dict() : nullptr;
    ASSERT_NE(encoding, nullptr);
    // Only the two codes the clear text named are written; those left at .notdef do not appear.
    // Codes 12 and 65 are not neighbours, so each name has its number in front.
    EXPECT_EQ(*encoding->find("Differences"),
              Object(folivane_objkit::object::Array{Object(12), Object::name("fi"), Object(65), Object::name("A")}));
}

// Text that selects fonts the file lacks (a name missing from the page's
// fonts, or naming an object that is gone) gets the Helvetica substitute
// under those names; names the page holds are left as they are.
TEST(FontEmbedStep, MissingFontsGetTheSubstitute) {
    // Three cases of a missing font: F1 on page 3 names object 9, which does not exist, F3 is not
    // in that page's fonts, and page 4 has no /Resources at all. F2 is whole and has to stay.
    Document d = doc_with_pages(
        {3, 4}, {
                    {3, "<< /Type /Page /Resources << /Font << /F1 9 0 R /F2 10 0 R >> >> /Contents 5 0 R >>"},
                    {4, "<< /Type /Page /Contents 6 0 R >>"},
                    {5, "stream:|BT /F1 12 Tf (a) Tj /F2 12 Tf (b) Tj /F3 12 Tf (c) Tj ET"},
                    {6, "stream:|BT /F1 12 Tf (d) Tj ET"},
                    {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                });
    std::vector<std::string> texts;
    // Three entries are written, F1 and F3 on page 3 and F1 on page 4, but the result is 2, so it
    // is not a count of entries.
    EXPECT_EQ(supply_missing_fonts(d, FontWarnings(&texts)), 2u);
    // Expects /Resources and /Font to be direct dictionaries. For page 4 that means the ones the
    // step has just created.
    const auto fonts_of = [&](std::uint32_t page) -> const Dictionary& {
        return *(*dict(d, page).find("Resources")->if_dict()).find("Font")->if_dict();
    };
    const Object* f1 = fonts_of(3).find("F1");
    ASSERT_TRUE(f1 && f1->if_reference());
    // The entry is pointed at a new object; the missing number 9 is not filled in.
    EXPECT_NE(*f1->if_reference(), (ObjectId{9, 0}));
    EXPECT_EQ(*dict(d, f1->if_reference()->number).find("BaseFont"), Object::name("Helvetica"));
    EXPECT_EQ(*dict(d, f1->if_reference()->number).find("Encoding"), Object::name("WinAnsiEncoding"));
    EXPECT_EQ(*fonts_of(3).find("F2"), Object(ObjectId{10, 0}));
    // One substitute font serves the whole document: the other name on this page and the other
    // page both refer to the object F1 got.
    EXPECT_EQ(*fonts_of(3).find("F3"), *f1);
    EXPECT_EQ(*fonts_of(4).find("F1"), *f1);
    // One warning covers the whole document, and it names F1 once although two pages lack it.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("/F1, /F3"), std::string::npos) << texts[0];
    // Nothing missing, nothing done.
    std::vector<std::string> again;
    // A second run finds every name supplied. Without this the step would add another font each
    // time it ran.
    EXPECT_EQ(supply_missing_fonts(d, FontWarnings(&again)), 0u);
    EXPECT_TRUE(again.empty());
}

// Fonts missing from the resources of a form, a tiling pattern, an
// annotation's appearance and a Type 3 font's glyph procedures get the
// substitute there; a form without resources of its own reads through the
// page's, which get it.
TEST(FontEmbedStep, MissingFontsOutsideThePageContent) {
    // Every holder uses a font name of its own, F5 to F9, so a name found in the wrong dictionary
    // gives away a mix-up. The resources are written in different ways too: empty, absent, by
    // reference (12), and with only the /Font map by reference (13).
    Document d = doc_with_pages(
        {3}, {
                 {3,
                  "<< /Type /Page /Resources << /XObject << /Fm0 5 0 R /Fm1 6 0 R >> /Pattern << /P0 7 0 R >> /Font << "
                  "/T0 8 0 R >> >> /Contents 4 0 R /Annots [10 0 R] >>"},
                 {4, "stream:|/Fm0 Do /Fm1 Do"},
                 {5, "stream:/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << >>|BT /F5 9 Tf (a) Tj ET"},
                 {6, "stream:/Type /XObject /Subtype /Form /BBox [0 0 9 9]|BT /F9 9 Tf (b) Tj ET"},
                 {7,
                  "stream:/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 9 9] /XStep 9 /YStep 9 /Resources "
                  "12 0 R|BT /F8 9 Tf (c) Tj ET"},
                 {8,
                  "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 9 9] /FontMatrix [0.001 0 0 0.001 0 0] "
                  "/CharProcs << /a 9 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                  "/Widths [500] /Resources << /Font << >> >> >>"},
                 {9, "stream:|500 0 d0 BT /F7 9 Tf (d) Tj ET"},
                 {10, "<< /Type /Annot /Subtype /FreeText /Rect [0 0 9 9] /AP << /N 11 0 R >> >>"},
                 {11,
                  "stream:/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /Font 13 0 R >>|BT /F6 9 Tf "
                  "(e) Tj ET"},
                 {12, "<< /ProcSet [/PDF] >>"},
                 {13, "<< >>"},
             });
    std::vector<std::string> texts;
    EXPECT_EQ(supply_missing_fonts(d, FontWarnings(&texts)), 5u);
    // Follows a reference at /Resources and again at /Font, which objects 7 and 11 need. Gives
    // nothing when a step of the path is missing or when the font entry itself is not a reference.
    const auto font_of = [&](const Dictionary& holder, std::string_view name) -> std::optional<ObjectId> {
        const Object* resources = holder.find("Resources");
        if (resources == nullptr) return std::nullopt;
        const Dictionary* r =
            resources->if_reference() ? &dict(d, resources->if_reference()->number) : resources->if_dict();
        const Object* fonts = r ? r->find("Font") : nullptr;
        if (fonts == nullptr) return std::nullopt;
        const Dictionary* f = fonts->if_reference() ? &dict(d, fonts->if_reference()->number) : fonts->if_dict();
        const Object* entry = f ? f->find(name) : nullptr;
        if (entry == nullptr || !entry->if_reference()) return std::nullopt;
        return *entry->if_reference();
    };
    const auto stream_dict = [&](std::uint32_t id) -> const Dictionary& {
        return (*d.get_object({id, 0}).value()->as_stream())->dict;
    };
    const auto substitute = font_of(stream_dict(5), "F5");
    // Has to hold before the comparisons below, because two empty results would also compare
    // equal.
    ASSERT_TRUE(substitute);
    EXPECT_EQ(*dict(d, substitute->number).find("BaseFont"), Object::name("Helvetica"));
    EXPECT_EQ(font_of(stream_dict(7), "F8"), substitute);
    // The form's /Font map is object 13, so the entry is expected in that shared object, reached
    // through the form.
    EXPECT_EQ(font_of(stream_dict(11), "F6"), substitute);
    EXPECT_EQ(font_of(dict(d, 8), "F7"), substitute);
    // F9 is used by form 6, which has no resources, so the name is looked up on the page that
    // draws the form.
    EXPECT_EQ(font_of(dict(d, 3), "F9"), substitute);
    // The form without resources gets none of its own; the page's keep their Type 3 font.
    EXPECT_EQ(stream_dict(6).find("Resources"), nullptr);
    EXPECT_EQ(font_of(dict(d, 3), "T0"), (ObjectId{8, 0}));
    ASSERT_EQ(texts.size(), 1u);
    // The names come out sorted in one list, wherever in the document they were used.
    EXPECT_NE(texts[0].find("/F5, /F6, /F7, /F8, /F9"), std::string::npos) << texts[0];
}

TEST(FontEmbedStep, InlineFontsArePromoted) {
    // Not everything here under /Font is an inline font: F2 is a reference already, X is an image
    // dictionary, and the /Font in the graphics state is an array of a font and a size. Those have
    // to stay as they are.
    Document d = doc_with_pages(
        {3, 4}, {
                    {3,
                     "<< /Type /Page /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                     ">> /F2 9 0 R /X << /Subtype /Image >> >> >> >>"},
                    {4, "<< /Type /Page /Resources << /Font 10 0 R /ExtGState << /G << /Font [9 0 R 12] >> >> >> >>"},
                    {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                    {10,
                     "<< /F3 << /Subtype /Type3 /Resources << /Font << /G1 << /Type /Font /Subtype /Type1 "
                     "/BaseFont /Times-Roman >> >> >> >> >>"},
                });
    const std::uint32_t before = d.max_id;
    // Three fonts are promoted: F1 on page 3, F3 in the shared map, and G1 in the resources of F3.
    EXPECT_EQ(promote_inline_font_dicts(d), 3u);
    const Dictionary& fonts = *(*dict(d, 3).find("Resources")->if_dict()).find("Font")->if_dict();
    // New numbers follow the highest one in use. With 10 as the highest, F1 becomes 11, G1 12 and
    // F3 13.
    EXPECT_EQ(*fonts.find("F1"), Object(ObjectId{before + 1, 0}));
    EXPECT_EQ(*fonts.find("F2"), Object(ObjectId{9, 0}));
    EXPECT_TRUE(fonts.find("X")->is_dict());
    // The map reached by reference: the Type 3 font's own fonts first.
    EXPECT_EQ(*dict(d, 10).find("F3"), Object(ObjectId{before + 3, 0}));
    const Dictionary& type3 = dict(d, before + 3);
    // Since G1 is promoted before F3, the object made from F3 already holds the reference to it.
    EXPECT_EQ(*(*type3.find("Resources")->if_dict()).find("Font")->if_dict()->find("G1"),
              Object(ObjectId{before + 2, 0}));
    EXPECT_EQ(d.max_id, before + 3);
}

TEST(FontEmbedStep, DirectDescriptorsBecomeObjects) {
    Document d = doc_with_pages(
        {3}, {{3, "<< /Type /Page /Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>"},
              {5, "<< /Type /Font /Subtype /Type1 /BaseFont /A /FontDescriptor << /FontName /A /Flags 32 >> >>"},
              {6,
               "<< /Type /Font /Subtype /Type0 /BaseFont /B /DescendantFonts [<< /Type /Font /Subtype "
               "/CIDFontType2 /FontDescriptor << /FontName /B /Flags 4 >> >>] >>"},
              {7, "<< /Type /Font /Subtype /Type1 /BaseFont /C /FontDescriptor 8 0 R >>"},
              {8, "<< /Type /FontDescriptor /FontName /C >>"}});
    const std::uint32_t before = d.max_id;
    // Three objects are created, two descriptors and a CIDFont, but the count is 2.
    EXPECT_EQ(promote_inline_font_dicts(d), 2u);
    EXPECT_EQ(*dict(d, 5).find("FontDescriptor"), Object(ObjectId{before + 1, 0}));
    EXPECT_EQ(*dict(d, before + 1).find("FontName")->as_name(), "A");
    // The CIDFont written in /DescendantFonts becomes an object after its
    // descriptor: the font steps find a CIDFont by reference.
    EXPECT_EQ((*dict(d, 6).find("DescendantFonts")->if_array())[0], Object(ObjectId{before + 3, 0}));
    const Dictionary& cid_font = dict(d, before + 3);
    EXPECT_EQ(*cid_font.find("Subtype")->as_name(), "CIDFontType2");
    // The descriptor was numbered first, so the CIDFont already refers to it when it becomes an
    // object itself.
    EXPECT_EQ(*cid_font.find("FontDescriptor"), Object(ObjectId{before + 2, 0}));
    EXPECT_EQ(*dict(d, before + 2).find("FontName")->as_name(), "B");
    EXPECT_EQ(*dict(d, 7).find("FontDescriptor"), Object(ObjectId{8, 0}));
    // The descriptor of font 7 was indirect from the start, so no object was made for it.
    EXPECT_EQ(d.max_id, before + 3);
    // Nothing direct is left after the first run, so the step can be repeated without effect.
    EXPECT_EQ(promote_inline_font_dicts(d), 0u);
}

// Builds a name-keyed CFF with the given number of glyphs, .notdef included, the others called A,
// B and so on. With more than one glyph it adds an encoding that gives codes to glyphs 1 and 2, so
// pass 1, or at least 3.
Bytes custom_encoded_program(std::size_t glyphs) {
    CffSpec s;
    s.charstrings = {Charstring().n(250).op(14)};
    // The first byte is the charset format, 0: a plain list with one two-byte string id for each
    // glyph after .notdef, which is left out.
    Bytes charset{0};
    const std::uint16_t a = *cff_parser::std_strings::standard_sid("A");
    for (std::size_t g = 1; g < glyphs; ++g) {
        s.charstrings.push_back(Charstring().n(600).op(14));
        // String ids are stored high byte first. A is 34 in the CFF standard strings, so glyph 2
        // gets 35, written as 00 23.
        charset.push_back(static_cast<std::uint8_t>((a + g - 1) >> 8));
        charset.push_back(static_cast<std::uint8_t>(a + g - 1));
    }
    s.charset = charset;
    if (glyphs > 1) s.encoding = Bytes{0, 2, 0x10, 0x11};  // format 0: codes 16, 17 for glyphs 1, 2
    return build_cff(s);
}

TEST(FontEmbedStep, CustomCffEncodingIsWrittenOut) {
    const Bytes program = custom_encoded_program(3);
    Document d = doc_with({
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor 7 0 R >>"},
        {6, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor 7 0 R /Encoding /WinAnsiEncoding >>"},
        {8,
         "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor 7 0 R /Encoding << /Differences [16 /Z] >> "
         ">>"},
        {7, "<< /Type /FontDescriptor /FontFile3 9 0 R >>"},
        {9, "stream:/Subtype /Type1C|" + std::string(program.begin(), program.end())},
    });
    // Fonts 5 and 8 are changed. Font 6 names a base encoding of its own, which takes the place of
    // the program's, so nothing has to be written out.
    EXPECT_EQ(preserve_custom_cff_encoding(d), 2u);
    // The program gives codes 16 and 17 to glyphs 1 and 2, which its charset names A and B. Each
    // code is written out, although the second follows on from the first.
    EXPECT_EQ(*(*dict(d, 5).find("Encoding")->if_dict()).find("Differences"),
              Object(folivane_objkit::object::Array{Object(16), Object::name("A"), Object(17), Object::name("B")}));
    EXPECT_TRUE(dict(d, 6).find("Encoding")->is_name());
    // A name the font already has wins over the program's: 16 stays Z, and only the missing 17 is
    // filled in with B.
    EXPECT_EQ(*(*dict(d, 8).find("Encoding")->if_dict()).find("Differences"),
              Object(folivane_objkit::object::Array{Object(16), Object::name("Z"), Object(17), Object::name("B")}));
}

TEST(FontEmbedStep, SingleGlyphProgramIsDoubled) {
    // With a count of 1 the program holds .notdef alone and no encoding.
    const Bytes program = custom_encoded_program(1);
    Document d = doc_with({
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FirstChar 0 /LastChar 0 /FontDescriptor 7 0 R >>"},
        {6, "<< /Type /Font /Subtype /Type1 /BaseFont /X /FirstChar 0 /LastChar 1 /FontDescriptor 7 0 R >>"},
        {7, "<< /Type /FontDescriptor /FontFile3 9 0 R >>"},
        {9, "stream:/Subtype /Type1C|" + std::string(program.begin(), program.end())},
    });
    // Only font 5 qualifies, as its range is the single code 0. Font 6 uses the same program but
    // declares codes 0 to 1.
    EXPECT_EQ(preserve_single_cff_zero(d), 1u);
    // Font 5 gets a descriptor of its own, because the changed program must not reach font 6
    // through the shared one.
    EXPECT_NE(descriptor_ref(d, 5), (ObjectId{7, 0}));
    EXPECT_EQ(descriptor_ref(d, 6), (ObjectId{7, 0}));
    const auto bytes = read_embedded_font_data(d, descriptor_ref(d, 5));
    const auto table = cff_parser::cff::Table::parse(*bytes);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->glyph_count, 2u);
    // Code 0 now has a name that is not .notdef, which leads it to a glyph of the doubled program.
    EXPECT_EQ(*(*dict(d, 5).find("Encoding")->if_dict()).find("Differences"),
              Object(folivane_objkit::object::Array{Object(0), Object::name("pdfaGlyphZero")}));
}

// The final pass over simple fonts: each row is one font over Liberation
// Sans (space and exclam 278 wide) and what the pass must leave.
TEST(FontEmbedStep, FinalComplianceCorrectsEncodingSubtypeAndWidths) {
    constexpr const char* LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    std::ifstream in(LIBERATION, std::ios::binary);
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Row {
        const char* what;
        std::string font;
        int flags;
        std::optional<std::string> encoding;  // none: no /Encoding after the pass
        std::string subtype;
        std::string widths;
        std::uint64_t changed;
    };
    // Each row departs from a compliant font in at most one way, so its count shows that one
    // correction. The MacRoman row departs in none and has to give 0.
    const std::vector<Row> rows = {
        {"symbolic TrueType, no text font: loses its encoding",
         "/Subtype /TrueType /BaseFont /Wingdings /Encoding /WinAnsiEncoding", 4, std::nullopt, "TrueType", "[278 278]",
         1},
        {"MacRoman kept", "/Subtype /TrueType /BaseFont /Arial /Encoding /MacRomanEncoding", 32, "MacRomanEncoding",
         "TrueType", "[278 278]", 0},
        {"another encoding becomes WinAnsi", "/Subtype /TrueType /BaseFont /Arial /Encoding /StandardEncoding", 32,
         "WinAnsiEncoding", "TrueType", "[278 278]", 1},
        {"Type1 over a TrueType program", "/Subtype /Type1 /BaseFont /Arial /Encoding /WinAnsiEncoding", 32,
         "WinAnsiEncoding", "TrueType", "[278 278]", 1},
        {"a wrong width corrected", "/Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding", 32,
         "WinAnsiEncoding", "TrueType", "[278 999]", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Document d =
            doc_with({{5, "<< /Type /Font " + row.font + " /FirstChar 32 /LastChar 33 /Widths " + row.widths +
                              " /FontDescriptor 6 0 R >>"},
                      {6, "<< /Type /FontDescriptor /Flags " + std::to_string(row.flags) + " /FontFile2 7 0 R >>"},
                      {7, "stream:|" + program}});
        // The pass returns how many fonts it changed, here 0 or 1, since the document holds a
        // single font.
        EXPECT_EQ(enforce_pdfa_font_compliance(d), row.changed);
        const Object* encoding = dict(d, 5).find("Encoding");
        if (row.encoding) {
            ASSERT_NE(encoding, nullptr);
            EXPECT_EQ(*encoding, Object::name(*row.encoding));
        } else {
            EXPECT_EQ(encoding, nullptr);
        }
        EXPECT_EQ(*dict(d, 5).find("Subtype"), Object::name(row.subtype));
        // The same result for every row: 999 is corrected to 278, and widths that were right have
        // to come through the other corrections untouched.
        EXPECT_EQ(*dict(d, 5).find("Widths"),
                  Object(folivane_objkit::object::Array{Object(std::int64_t{278}), Object(std::int64_t{278})}));
    }
}

// The plan's corrections index /Widths; a Symbol-named symbolic CFF font
// gets none (the symbolic steps own its widths).
TEST(FontEmbedStep, FinalCompliancePlanWidths) {
    constexpr const char* LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    if (!std::filesystem::exists(LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    std::ifstream in(LIBERATION, std::ios::binary);
    const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Document d = doc_with({{5,
                            "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding /WinAnsiEncoding "
                            "/FirstChar 32 /LastChar 33 /Widths [278 999] /FontDescriptor 6 0 R >>"},
                           {6, "<< /Type /FontDescriptor /Flags 32 /FontFile2 7 0 R >>"},
                           {7, "stream:|" + program}});
    // Looks the font up again at each use, so no reference is held across the pass that rewrites
    // it.
    const auto font = [&]() -> const Dictionary& { return dict(d, 5); };
    const auto descriptor = ObjectId{6, 0};
    // Keep means the font's encoding stays as it is, so the widths are worked out for the codes as
    // WinAnsiEncoding names them.
    const auto plan =
        compute_plan_widths(d, font(), dict(d, 6), descriptor, ResolvedEncoding{ResolvedEncoding::Keep{}});
    ASSERT_EQ(plan.size(), 1u);
    // The first number is an index into /Widths and not a character code: code 33 less /FirstChar
    // 32 gives 1. Code 32 is already 278, so it has no entry.
    EXPECT_EQ(plan[0], (std::pair<std::size_t, std::int32_t>{1, 278}));
    EXPECT_EQ(enforce_pdfa_font_compliance(d), 1u);
    EXPECT_EQ(*font().find("Widths"),
              Object(folivane_objkit::object::Array{Object(std::int64_t{278}), Object(std::int64_t{278})}));

    // The widths of 1 are far from the program's 278, so the empty plan comes from the rule for
    // such fonts and not from widths that happen to agree.
    Document symbol = doc_with({{5,
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Symbol /FirstChar 32 /LastChar 33 "
                                 "/Widths [1 1] /FontDescriptor 6 0 R >>"},
                                {6, "<< /Type /FontDescriptor /Flags 4 /FontFile3 7 0 R >>"},
                                {7, "stream:|" + program}});
    EXPECT_TRUE(compute_plan_widths(symbol, dict(symbol, 5), dict(symbol, 6), descriptor,
                                    ResolvedEncoding{ResolvedEncoding::Keep{}})
                    .empty());
}

// Each referenced descriptor's program is judged once per pass.
TEST(FontEmbedStep, CidSubtypeOfADescriptorIsMemoised) {
    Document d = doc_with({{6, "<< /Type /FontDescriptor /FontFile2 7 0 R >>"}, {7, "stream:|x"}});
    // The cache belongs to the caller and is keyed by the descriptor's object id. It does not
    // notice later changes to a descriptor, so use one only while the descriptors' programs stay
    // put.
    CidDescriptorCache cache;
    EXPECT_EQ(expected_cidfont_subtype_from_fd(d, {6, 0}, cache), "CIDFontType2");
    // Takes away what the first answer was based on, so getting the same answer again shows that
    // the descriptor was not read a second time.
    dict_mut(d, 6).remove("FontFile2");
    EXPECT_EQ(expected_cidfont_subtype_from_fd(d, {6, 0}, cache), "CIDFontType2");  // from the cache
    EXPECT_EQ(expected_cidfont_subtype_from_fd(d, {9, 0}, cache), std::nullopt);
    // A descriptor that does not exist is remembered as well, so its empty answer is not worked
    // out again for the next font that names it.
    EXPECT_TRUE(cache.contains({9, 0}));
}

}  // namespace font_embed_step_test
