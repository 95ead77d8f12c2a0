/*
 * Embeds text in system fonts through pdf_manip::font_embed and lets other programs read the
 * result back: pdffonts, pdftotext and mutool judge whole PDFs, FreeType and fontTools judge the
 * subset font program by itself. The whole-file tests go through write_page, which loads a
 * one-page document, embeds the text, names the font in the page's resources, draws the returned
 * codes and saves. The remaining tests call the library directly and compare glyph ids, widths,
 * error kinds or the document's object table. Fonts and tools come from the machine, so a test
 * that looks for them first skips or passes over the case when they are absent.
 */
#include "pdf_manip/font_embed.hpp"

#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "folivane_objkit/object.hpp"
#include "helpers.hpp"
#include "pdf_manip/watermark.hpp"

namespace {

using namespace manip_test;
using folivane_objkit::object::Object;
using folivane_objkit::object::Stream;
using pdf_manip::font_embed::embed_text;
using pdf_manip::font_embed::EmbeddedText;
using pdf_manip::font_embed::FontEmbedError;
using pdf_manip::font_embed::open_face;
using pdf_manip::font_embed::open_face_file;

// Has TrueType outlines: has_cff_outlines is expected to be false for it further down.
const std::filesystem::path LIBERATION_SERIF = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const std::filesystem::path NIMBUS_SANS_OTF = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
// A .ttc file is a collection of several faces, which is where the index given to open_face_file
// matters; index 0 is used here.
const std::filesystem::path NOTO_CJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Gives two upper-case digits for each byte, so the bytes 01 2A become 012A, ready to stand
// between the angle brackets of a PDF hex string. The loop variable is unsigned because a plain
// char may be signed, and a byte such as 0xE6 would then be a negative value.
std::string hex(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02X}", c);
    return out;
}

// A one-page document whose page shows `text` in the embedded face, saved
// to `path`.
EmbeddedText write_page(const std::filesystem::path& face_path, int index, std::string_view text,
                        const std::filesystem::path& path) {
    Document doc = load(text_document({"Plain"}));
    auto face = open_face_file(face_path, index);
    // The ASSERT_ macros return without a value, so they cannot be used in a function that returns
    // one. The failure is recorded here instead, and the caller gets an empty EmbeddedText.
    EXPECT_TRUE(face.has_value()) << (face ? "" : face.error().message());
    if (!face) return {};
    auto made = embed_text(doc, *face, text);
    EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message());
    if (!made) return {};
    const auto page = doc.get_pages().at(1);
    // Without this entry the name /FE1 in the content below would lead to no font.
    pdf_manip::watermark::ensure_page_resource(doc, page, "Font", "FE1", made->font);
    // The codes can hold any byte, parentheses and backslashes included, which a literal string
    // would need escaped; a hex string takes them as they are. The text is placed at y 600, clear
    // of the "Plain" line that text_document puts at y 700.
    const std::string content = fmt::format("BT /FE1 24 Tf 72 600 Td <{}> Tj ET", hex(made->codes));
    const auto stream = doc.add_object(Object(Stream({}, std::vector<std::uint8_t>(content.begin(), content.end()))));
    pdf_manip::watermark::add_content_to_page(doc, page, stream, true);
    save_and_check(doc, path);
    return *made;
}

// qpdf is not asked for here, because save_and_check does without it when it is not installed.
bool have_peers() { return have_tool("pdffonts") && have_tool("pdftotext") && have_tool("mutool"); }

TEST(FontEmbed, TrueTypeFaceIsEmbeddedAsSubsetCidFontThatPeersRead) {
    if (!std::filesystem::exists(LIBERATION_SERIF) || !have_peers()) GTEST_SKIP() << "fonts or peer tools missing";
    TempDir dir("font-embed");
    const auto out = dir.file("serif.pdf");
    const EmbeddedText made = write_page(LIBERATION_SERIF, 0, "Quick brown Ω fox", out);
    // One glyph is kept for each character shown, repeats included: 5 + 1 + 5 + 1 + 1 + 1 + 3
    // makes 17, with the space counted three times and the o twice. The omega counts once although
    // it is two bytes of UTF-8. At two bytes a code the string is then 34 bytes long.
    ASSERT_EQ(made.glyphs.size(), 17u);
    EXPECT_EQ(made.codes.size(), 34u);
    EXPECT_TRUE(made.base_font.ends_with("+LiberationSerif")) << made.base_font;
    // The name of a subset font starts with a tag of six letters and a plus sign, so the plus
    // stands at index 6.
    EXPECT_EQ(made.base_font.find('+'), 6u);

    const std::string fonts = run_tool("pdffonts " + quoted(out)).output;
    const auto line_start = fonts.find(made.base_font);
    ASSERT_NE(line_start, std::string::npos) << fonts;
    // Cut to the font's own row, since the page's Helvetica has a row as well and must not answer
    // the checks for it.
    const std::string line = fonts.substr(line_start, fonts.find('\n', line_start) - line_start);
    EXPECT_NE(line.find("CID TrueType"), std::string::npos) << line;
    EXPECT_NE(line.find("Identity-H"), std::string::npos) << line;
    EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;  // embedded, subset, ToUnicode

    EXPECT_NE(pdftotext_page(out, 1).find("Quick brown Ω fox"), std::string::npos) << pdftotext_page(out, 1);
    const std::string stext = run_tool("mutool draw -q -F stext -o - " + quoted(out)).output;
    // mutool names the font without its subset tag, unlike pdffonts, hence the bare name.
    EXPECT_NE(stext.find("font name=\"LiberationSerif\""), std::string::npos) << stext.substr(0, 2000);
    // mutool warns on a program it cannot load or glyphs it cannot find.
    const auto drawn = run_tool("mutool draw -q -o /dev/null " + quoted(out));
    EXPECT_EQ(drawn.output.find("error"), std::string::npos) << drawn.output;
    EXPECT_EQ(drawn.output.find("font"), std::string::npos) << drawn.output;
}

TEST(FontEmbed, SubsetKeepsGlyphIdsAndWidths) {
    if (!std::filesystem::exists(LIBERATION_SERIF)) GTEST_SKIP() << "Liberation Serif missing";
    auto face = open_face_file(LIBERATION_SERIF);
    ASSERT_TRUE(face.has_value());
    // The letter q is left out on purpose; the last check looks for it.
    const std::u32string chars = U"AzΩ€";
    std::vector<std::uint16_t> glyphs;
    for (char32_t c : chars) glyphs.push_back(face->glyph_for(c));
    auto program = pdf_manip::font_embed::subset_program(*face, glyphs);
    // The text after << is evaluated only when the check fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(program.has_value()) << program.error().message();
    // A program that merely copied the face would fail here.
    EXPECT_LT(program->size(), face->file_bytes().size() / 4);
    // FreeType reads the subset on its own: the same characters sit on the
    // same glyph ids with the same advances, and a glyph left out is gone.
    auto subset = open_face(*program);
    ASSERT_TRUE(subset.has_value()) << subset.error().message();
    for (std::size_t i = 0; i < chars.size(); ++i) {
        // Glyph 0 is the answer for a character the face lacks. Without this check such a
        // character would compare 0 with 0 below and pass.
        ASSERT_NE(glyphs[i], 0);
        EXPECT_EQ(subset->glyph_for(chars[i]), glyphs[i]) << i;
        EXPECT_EQ(subset->advance(glyphs[i]), face->advance(glyphs[i])) << i;
    }
    EXPECT_EQ(subset->glyph_for(U'q'), 0);
}

// The subset's 'head' box is that of the glyphs it keeps, not the whole
// face's (pdftoppm snaps the glyphs of a face with a very wide box to whole
// pixels, so the run drew apart from mutool's), and its checksums still
// hold. fontTools reads the program on its own: the head box as written,
// the union of the control boxes of every glyph it draws.
TEST(FontEmbed, SubsetHeadBoxIsTheBoxOfTheKeptGlyphs) {
    constexpr const char* PYTHON = "/usr/bin/python3";
    // A missing interpreter and a missing module both end in a non-zero status, so one probe
    // covers the two.
    if (run_tool(fmt::format("{} -c 'import fontTools'", PYTHON)).status != 0) GTEST_SKIP() << "no python3-fonttools";
    TempDir dir("font-embed");
    const auto script = dir.file("bounds.py");
    // The script prints nine fields: the four sides of the head box, the four sides of the union
    // of glyph boxes, and True or False for the file's checksum. recalcBBoxes=False keeps
    // fontTools from replacing the stored box with its own, and checkChecksums=2 turns a wrong
    // table checksum into an error, which shows as a non-zero status. The last sum takes the file
    // as big-endian 32-bit words.
    write_file(script,
               "import sys, struct\n"
               "from fontTools.ttLib import TTFont\n"
               "from fontTools.pens.boundsPen import ControlBoundsPen\n"
               "data = open(sys.argv[1], 'rb').read()\n"
               "f = TTFont(sys.argv[1], recalcBBoxes=False, checkChecksums=2)\n"
               "h = f['head']\n"
               "gs = f.getGlyphSet()\n"
               "box = None\n"
               "for name in f.getGlyphOrder():\n"
               "    pen = ControlBoundsPen(gs)\n"
               "    gs[name].draw(pen)\n"
               "    b = pen.bounds\n"
               "    if b: box = b if box is None else (min(box[0], b[0]), min(box[1], b[1]), max(box[2], b[2]), "
               "max(box[3], b[3]))\n"
               "total = sum(struct.unpack('>%dI' % (len(data) // 4), data[:len(data) // 4 * 4])) & 0xFFFFFFFF\n"
               "print(h.xMin, h.yMin, h.xMax, h.yMax, *[round(v) for v in box], total == 0xB1B0AFBA)\n");
    struct Case {
        std::filesystem::path face;
        std::u32string text;
    };
    // One face with TrueType outlines and one with CFF outlines. A face that is not installed is
    // passed over, so the other is still checked.
    for (const Case& c : {Case{LIBERATION_SERIF, U"This is a text"}, Case{NIMBUS_SANS_OTF, U"Sans text"}}) {
        if (!std::filesystem::exists(c.face)) continue;
        auto face = open_face_file(c.face);
        ASSERT_TRUE(face.has_value()) << c.face;
        std::vector<std::uint16_t> glyphs;
        // Repeated characters are not filtered out, so subset_program gets the same glyph id
        // several times, as for the s, i and t of the first text.
        for (char32_t ch : c.text) glyphs.push_back(face->glyph_for(ch));
        auto program = pdf_manip::font_embed::subset_program(*face, glyphs);
        ASSERT_TRUE(program.has_value()) << program.error().message();
        const auto file = dir.file("subset.otf");
        write_file(file, std::string(program->begin(), program->end()));
        const auto r = run_tool(fmt::format("{} {} {}", PYTHON, quoted(script), quoted(file)));
        ASSERT_EQ(r.status, 0) << c.face << ": " << r.output;
        std::istringstream in(r.output);
        // The first four numbers are the head box, the next four the union. If the output does not
        // start with eight numbers, reading stops, checksum stays empty and the last check fails.
        std::array<long, 8> v{};
        std::string checksum;
        for (long& x : v) in >> x;
        in >> checksum;
        // The head box holds whole units while a glyph's bounds may have fractions, which the
        // script rounds. One unit of slack allows for a box rounded outwards: a right side of 10.2
        // prints as 10 where the head may say 11.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[i], v[4 + i], 1) << c.face << ": " << r.output;
        EXPECT_EQ(checksum, "True") << c.face << ": " << r.output;
    }
}

TEST(FontEmbed, OpenTypeCffFaceIsEmbeddedAsFontFile3OpenType) {
    if (!std::filesystem::exists(NIMBUS_SANS_OTF) || !have_peers()) GTEST_SKIP() << "fonts or peer tools missing";
    TempDir dir("font-embed");
    const auto out = dir.file("cff.pdf");
    const EmbeddedText made = write_page(NIMBUS_SANS_OTF, 0, "Sans text", out);
    // write_page returns an empty result on failure, and a search for an empty name would succeed
    // at once, so the test has to stop here.
    ASSERT_FALSE(made.glyphs.empty());
    const std::string fonts = run_tool("pdffonts " + quoted(out)).output;
    const auto at = fonts.find(made.base_font);
    ASSERT_NE(at, std::string::npos) << fonts;
    // The search starts at the font's own name, so a row listed before it cannot match.
    EXPECT_NE(fonts.find("CID Type 0C (OT)", at), std::string::npos) << fonts;
    EXPECT_NE(pdftotext_page(out, 1).find("Sans text"), std::string::npos) << pdftotext_page(out, 1);
    const auto drawn = run_tool("mutool draw -q -o /dev/null " + quoted(out));
    EXPECT_EQ(drawn.output.find("error"), std::string::npos) << drawn.output;
}

// Ids are kept, so a subset of a large face still lists every glyph up to
// the highest one used; those are empty entries at one offset, so five
// characters cost a few kilobytes, not the hundred the offsets would.
TEST(FontEmbed, CjkSubsetOfFiveCharactersCostsAFractionOfTheFace) {
    if (!std::filesystem::exists(NOTO_CJK) || !have_peers()) GTEST_SKIP() << "Noto CJK or peer tools missing";
    TempDir dir("font-embed");
    const auto plain = dir.file("plain.pdf");
    Document doc = load(text_document({"Plain"}));
    // Gives the size to subtract: write_page starts from the same one-page document, so the
    // difference between the two files is what the font and the extra content cost.
    save_and_check(doc, plain);
    const auto out = dir.file("cjk.pdf");
    write_page(NOTO_CJK, 0, "漢字かな語", out);
    const auto added = std::filesystem::file_size(out) - std::filesystem::file_size(plain);
    EXPECT_LT(static_cast<double>(added), 0.02 * static_cast<double>(std::filesystem::file_size(NOTO_CJK))) << added;
    // For a face file of more than 1,000,000 bytes this is the tighter limit, as 2 percent of
    // 1,000,000 is 20,000.
    EXPECT_LT(added, 20'000u);
    EXPECT_NE(pdftotext_page(out, 1).find("漢字かな語"), std::string::npos) << pdftotext_page(out, 1);
    const auto drawn = run_tool("mutool draw -q -o /dev/null " + quoted(out));
    EXPECT_EQ(drawn.output.find("error"), std::string::npos) << drawn.output;
}

TEST(FontEmbed, CharactersWithoutGlyphsAreRefusedAndNothingIsAdded) {
    if (!std::filesystem::exists(LIBERATION_SERIF)) GTEST_SKIP() << "Liberation Serif missing";
    auto face = open_face_file(LIBERATION_SERIF);
    ASSERT_TRUE(face.has_value());
    Document doc = load(text_document({"Plain"}));
    const auto before = doc.objects.size();
    // Two of the characters are missing from the face, one of them twice. The error's detail names
    // each once, in the order they first appear.
    auto made = embed_text(doc, *face, "a漢b字漢");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().kind, FontEmbedError::Kind::MissingGlyphs);
    EXPECT_EQ(made.error().detail, "漢字");
    // The refusal has to come before the first object is added; a font left half embedded would
    // raise the count.
    EXPECT_EQ(doc.objects.size(), before);
}

TEST(FontEmbed, UnusableFilesAnswerFontUnusableWithTheReason) {
    TempDir dir("font-embed");
    const auto garbage = dir.file("garbage.ttf");
    write_file(garbage, std::string(4096, 'x'));
    struct Case {
        std::filesystem::path path;
        std::string expected;
    };
    std::vector<Case> cases = {
        {garbage, "unknown file format"},
        {dir.file("gone.ttf"), "No such file or directory"},
    };
    // FreeType can open a Type 1 font, so this refusal depends on the check of the face's kind and
    // not on a failed load.
    const std::filesystem::path type1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
    if (std::filesystem::exists(type1)) cases.push_back({type1, "not a TrueType or OpenType face"});
    for (const auto& c : cases) {
        auto face = open_face_file(c.path);
        ASSERT_FALSE(face.has_value()) << c.path;
        EXPECT_EQ(face.error().kind, FontEmbedError::Kind::FontUnusable);
        // Only part of the detail is compared, which leaves room for other words around the
        // reason.
        EXPECT_NE(face.error().detail.find(c.expected), std::string::npos) << face.error().detail;
        EXPECT_TRUE(face.error().message().starts_with("font-unusable: ")) << face.error().message();
    }
}

TEST(FontEmbed, FsTypeIsReportedForTheCallersLicenceRules) {
    if (!std::filesystem::exists(LIBERATION_SERIF)) GTEST_SKIP() << "Liberation Serif missing";
    auto face = open_face_file(LIBERATION_SERIF);
    ASSERT_TRUE(face.has_value());
    // The value is optional, so it is checked before it is read.
    ASSERT_TRUE(face->fs_type().has_value());
    // The mask joins three bits of the OpenType fsType field: 0x0002 for restricted licence
    // embedding, 0x0100 for no subsetting and 0x0200 for bitmaps only. None may be set for this
    // face.
    EXPECT_EQ(*face->fs_type() & 0x0302u, 0u);
    EXPECT_FALSE(face->has_cff_outlines());
}

TEST(FontEmbed, ToUnicodeCmapWritesCodesOfTheirWidth) {
    // Codes are two bytes, so they take four digits. U+1D400 lies beyond 16 bits and is written as
    // a UTF-16 pair: less 0x10000 it is 0xD400, whose upper ten bits give D835 and whose lower ten
    // bits give DC00.
    const std::string two = pdf_manip::font_embed::to_unicode_cmap({{0x0102, "Ω"}, {0x0003, "\U0001D400"}}, 2);
    EXPECT_NE(two.find("<0000> <FFFF>"), std::string::npos);
    EXPECT_NE(two.find("<0003> <D835DC00>"), std::string::npos);
    EXPECT_NE(two.find("<0102> <03A9>"), std::string::npos);
    // With one-byte codes only the code side shrinks to two digits; the text side stays UTF-16
    // with four.
    const std::string one = pdf_manip::font_embed::to_unicode_cmap({{0x41, "A"}}, 1);
    EXPECT_NE(one.find("<00> <FF>"), std::string::npos);
    EXPECT_NE(one.find("<41> <0041>"), std::string::npos);
}

TEST(FontEmbed, ExtendingSubsetsAgainUnderTheSameObjects) {
    using pdf_manip::font_embed::embedded_glyphs;
    using pdf_manip::font_embed::extend_embedded;
    Document doc = load(text_document({"Plain"}));
    const auto face = *open_face_file(LIBERATION_SERIF);
    const auto first = *embed_text(doc, face, "Ab");
    const std::size_t objects = doc.objects.size();
    const auto before = embedded_glyphs(doc, first.font);
    // Glyph 0 is not among those reported: two characters give two glyphs.
    EXPECT_EQ(before.size(), 2u);
    // Glyphs it has already: nothing changes.
    const auto copy = doc.objects;
    // The same characters in the other order, so the codes must come back swapped: bytes 2 and 3
    // of the first run, then bytes 0 and 1.
    const auto same = extend_embedded(doc, first.font, face, "bA");
    ASSERT_TRUE(same);
    EXPECT_EQ(doc.objects, copy);
    EXPECT_EQ(hex(same->codes), hex(std::string{first.codes.substr(2, 2)} + first.codes.substr(0, 2)));
    // A new character: the same objects, the union of the glyphs, and the
    // old codes still those of their characters.
    const auto more = extend_embedded(doc, first.font, face, "\xD0\x96");  // Ж
    ASSERT_TRUE(more) << more.error().message();
    // A page refers to the font by its object, so growing the subset must replace what the objects
    // hold and neither add objects nor move the font.
    EXPECT_EQ(doc.objects.size(), objects);
    EXPECT_EQ(more->font, first.font);
    const auto after = embedded_glyphs(doc, first.font);
    EXPECT_EQ(after.size(), 3u);
    // The order of the glyphs is not relied on, so each one is searched for.
    for (std::uint16_t g : {face.glyph_for(U'A'), face.glyph_for(U'b'), face.glyph_for(U'\u0416')})
        EXPECT_NE(std::find(after.begin(), after.end(), g), after.end()) << g;
    const auto& type0 = **doc.get_dictionary(first.font);
    // The font dictionary has to carry the new name too, not just the returned value.
    EXPECT_EQ(*type0.find("BaseFont")->if_name(), more->base_font);
    EXPECT_NE(more->base_font, first.base_font) << "a new subset, a new tag";
    // A character the face lacks: refused, nothing changed.
    const auto before_refusal = doc.objects;
    // These bytes are the UTF-8 form of 漢, the character the refusal test above finds missing from
    // this face.
    const auto refused = extend_embedded(doc, first.font, face, "\xE6\xBC\xA2");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, FontEmbedError::Kind::MissingGlyphs);
    EXPECT_EQ(doc.objects, before_refusal);
}

}  // namespace
