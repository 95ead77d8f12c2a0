// The subset_fonts step on small documents around an installed face.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "../pdfa_fonts/fixtures.hpp"
#include "pdf_manip/pdfa_fonts/cid_repair.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_subset.hpp"

namespace subset_fonts_test {

using namespace pdf_manip::pdfa_subset;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with_pages;

const char* const LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
const std::string BLOCKED = "unsupported program, CMap or direct/shared font requires a different subset strategy";

// A file that cannot be opened gives an empty string, which SetUp below takes as "not installed".
// Binary mode keeps the bytes unchanged, and the extra parentheses stop the line from being read
// as a function declaration.
std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gives an empty string when the key is absent or its value is not a name, so a lost name shows up
// as a failed comparison and not as a crash.
std::string name_of(const Document& d, std::uint32_t n, const char* key) {
    const Object* v = dict(d, n).find(key);
    return v != nullptr && v->if_name() != nullptr ? *v->if_name() : "";
}

// An empty result means the program was not skipped. Only the object number is compared, which is
// enough because the objects in these tests have generation 0.
std::string skipped_reason(const SubsetReport& r, std::uint32_t program) {
    for (const auto& [id, reason] : r.skipped) {
        if (id.number == program) return reason;
    }
    return "";
}

// A page showing `text` with TrueType font 5 (descriptor 6, program 7) and
// the given more objects.
Document page_doc(const std::string& face, const std::string& text, std::map<std::uint32_t, std::string> more = {},
                  const std::string& catalog_extra = "") {
    // The text goes into a PDF literal string without escaping, so callers must pass no backslash
    // and no unbalanced parenthesis.
    std::map<std::uint32_t, std::string> objects = {
        {3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
        {4, "stream:|BT /F1 12 Tf (" + text + ") Tj ET"},
        {5,
         "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Serif /FontDescriptor 6 0 R "
         "/Encoding /WinAnsiEncoding >>"},
        {6, "<< /Type /FontDescriptor /FontName /Serif /FontFile2 7 0 R >>"},
        {7, "stream:/Length1 " + std::to_string(face.size()) + "|" + face},
    };
    // An entry with a number already in the list replaces that object, which is how a test swaps
    // the program, the font or the page itself.
    for (auto& [n, body] : more) objects[n] = std::move(body);
    auto d = doc_with_pages({3}, objects);
    // Only whether catalog_extra is empty matters, not what it says. Any text links the catalog to
    // object 40 as its AcroForm, so the caller must supply object 40 among the further objects.
    if (!catalog_extra.empty()) {
        auto catalog = d.get_dictionary_mut({1, 0});
        (*catalog)->set("AcroForm", Object(ObjectId{40, 0}));
    }
    return d;
}

class SubsetFonts : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the tests below can count on a loaded
    // face.
    void SetUp() override {
        face_ = read_file(LIBERATION);
        if (face_.empty()) GTEST_SKIP() << "fonts-liberation2 is not installed";
    }
    std::string face_;
};

TEST_F(SubsetFonts, ProgramShrinksAndFontsAreTagged) {
    // Font 8 shares the program through its own descriptor 9.
    auto d = page_doc(face_, "Hello",
                      {{8, "<< /Type /Font /Subtype /TrueType /BaseFont /Serif /FontDescriptor 9 0 R >>"},
                       {9, "<< /Type /FontDescriptor /FontName /AB+Serif /FontFile2 7 0 R >>"}});
    const auto report = subset_fonts(d);
    EXPECT_EQ(report.programs_subsetted, 1u);
    // The message is built only when the check fails, so front() is not reached while the list is
    // empty.
    EXPECT_TRUE(report.skipped.empty()) << report.skipped.front().second;
    const auto& stream = *d.objects.at({7, 0}).if_stream();
    // The saving is counted in stored bytes, that is, with the new program's filter applied, and
    // not in the size of the decoded font.
    EXPECT_EQ(report.bytes_saved, face_.size() - stream.content.size());
    EXPECT_LT(stream.content.size(), face_.size() / 4);
    const std::string base = name_of(d, 5, "BaseFont");
    // Six letters of tag and the six characters of "+Serif" make 12; had the tag been put before
    // the old ABCDEF prefix, the name would be longer.
    ASSERT_EQ(base.size(), 12u);
    EXPECT_EQ(base.substr(6), "+Serif");
    // The font and its descriptor must carry the same name, although the descriptor started out
    // without a prefix. Font 8 below gets the same tag because the tag belongs to the shared
    // program.
    EXPECT_EQ(name_of(d, 6, "FontName"), base);
    EXPECT_EQ(name_of(d, 8, "BaseFont"), base);
    // "AB+Serif" has no six-letter prefix: the tag goes in front.
    EXPECT_EQ(name_of(d, 9, "FontName"), base.substr(0, 7) + "AB+Serif");

    const auto program = stream.get_plain_content();
    ASSERT_TRUE(program);
    // Length1 states the size of the decoded program, so it is compared with the plain content and
    // has to be rewritten whenever the program changes.
    EXPECT_EQ(*stream.dict.find("Length1")->if_integer(), static_cast<std::int64_t>(program->size()));
    const auto face = pdf_manip::pdfa_fonts::open_program_face(*program);
    ASSERT_TRUE(face);
    // These are the distinct letters of "Hello".
    for (char32_t c : std::u32string(U"Helo")) {
        EXPECT_TRUE(pdf_manip::pdfa_fonts::tt_glyph_has_data(*face, *face->sfnt.unicode_glyph(c)));
    }
    // Z can still be looked up in the cmap, but its outline is gone. The subset empties unused
    // glyphs where they stand and does not renumber them, so codes and widths that refer to glyph
    // ids stay valid.
    EXPECT_FALSE(pdf_manip::pdfa_fonts::tt_glyph_has_data(*face, *face->sfnt.unicode_glyph(U'Z')));
}

TEST_F(SubsetFonts, WhatStaysWhole) {
    struct Case {
        const char* what;
        std::map<std::uint32_t, std::string> more;
        std::string expected;
    };
    // Each case adds to or replaces the base objects so that one thing stands in the way of
    // subsetting program 7. In the sharing cases font 5 alone would allow it, and the second user
    // is what blocks it.
    const std::vector<Case> cases = {
        {"external program", {{7, "stream:/F (font.ttf)|" + face_}}, "external font program"},
        {"a font with its descriptor written in place",
         {{8, "<< /Type /Font /Subtype /TrueType /FontDescriptor << /FontFile2 7 0 R >> >>"}},
         "shared with an unsupported or direct font"},
        {"a Type 1 font over the same stream",
         {{8, "<< /Type /Font /Subtype /Type1 /FontDescriptor 9 0 R >>"},
          {9, "<< /Type /FontDescriptor /FontFile 7 0 R >>"}},
         "shared with an unsupported or direct font"},
        {"a font written inside an annotation",
         {{8, "<< /Type /Annot /X << /Subtype /TrueType /FontDescriptor 6 0 R >> >>"}},
         "shared with an unsupported or direct font"},
        {"a program that is not a font", {{7, "stream:|not a font at all"}}, "unparseable font"},
        {"a program that is no stream", {{7, "<< /Length1 3 >>"}}, "missing program"},
        {"a program whose filter fails",
         {{7, "stream:/Filter /FlateDecode|not deflate data"}},
         "undecodable font program"},
    };
    for (const auto& c : cases) {
        auto d = page_doc(face_, "Hello", c.more);
        const auto* stored = d.objects.at({7, 0}).if_stream();
        // A copy is needed because subset_fonts changes the document in place. It stays empty for
        // the case where object 7 is a plain dictionary.
        const auto before = stored != nullptr ? std::optional(*stored) : std::nullopt;
        const auto report = subset_fonts(d);
        EXPECT_EQ(skipped_reason(report, 7), c.expected) << c.what;
        EXPECT_EQ(report.programs_subsetted, 0u) << c.what;
        if (before) {
            // The whole stream is compared, dictionary and data, so a skipped program may not even
            // be recompressed.
            EXPECT_TRUE(*d.objects.at({7, 0}).if_stream() == *before) << c.what;
        }
        // The old tag must stay too: a new one would announce a subset that was not made.
        EXPECT_EQ(name_of(d, 5, "BaseFont"), "ABCDEF+Serif") << c.what;
    }
    // A caller that asked for the program to stay as stored.
    auto kept_stored = page_doc(face_, "Hello");
    // The flag is set on the stream object itself after the document is built, as it is not part
    // of the PDF syntax the fixture reads.
    kept_stored.objects.at({7, 0}).if_stream()->allows_compression = false;
    EXPECT_EQ(skipped_reason(subset_fonts(kept_stored), 7), "caller disabled font stream compression");
    // A Type 1 program alone is only listed as blocked.
    auto d = page_doc(face_, "Hello",
                      {{5, "<< /Type /Font /Subtype /Type1 /FontDescriptor 6 0 R >>"},
                       {6, "<< /Type /FontDescriptor /FontFile 7 0 R >>"}});
    // With no TrueType font beside it the reason is the general one, not the sharing reason of the
    // case above.
    EXPECT_EQ(skipped_reason(subset_fonts(d), 7), BLOCKED);
}

TEST(SubsetReason, TheReasonsConversionsMeetCarryACode) {
    struct Case {
        std::string_view reason;
        std::string_view code;
    };
    // The codes hang on the exact English wording, so rewording a reason in the step without
    // changing its entry would lose the code; this table catches that.
    const Case cases[] = {
        {BLOCKED, "subset-unsupported"},
        {"shared with an unsupported or direct font", "shared-with-unsupported-font"},
        {"no unused outline payload", "no-unused-outlines"},
        {"no net storage saving", "no-storage-saving"},
        {"variable or color font", "variable-or-colour-font"},
        {"undecodable font program", "undecodable-program"},
        // One no code names is its English alone.
        {"external font program", ""},
    };
    for (const Case& c : cases) {
        const auto coded = subset_reason(c.reason);
        EXPECT_EQ(coded.code, c.code) << c.reason;
        // The English text is carried along unchanged whether or not a code was found, so an
        // unknown reason still reaches the reader.
        EXPECT_EQ(coded.text, c.reason);
        EXPECT_TRUE(coded.params.empty());
    }
}

TEST_F(SubsetFonts, XfaFormsKeepWholeEncodingsAndCidFontsWhole) {
    // Objects 10 to 13 add a composite font with a copy of the face as a program of its own, so
    // one run shows both outcomes: program 7 is cut down and program 13 is left whole.
    auto d = page_doc(face_, "Hello",
                      {{40, "<< /Fields [] /XFA 41 0 R >>"},
                       {41, "stream:|<xdp/>"},
                       {10, "<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [11 0 R] >>"},
                       {11, "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 12 0 R >>"},
                       {12, "<< /Type /FontDescriptor /FontFile2 13 0 R >>"},
                       {13, "stream:|" + face_}},
                      "xfa");
    const auto report = subset_fonts(d);
    // Keeping all of WinAnsiEncoding still leaves out most of the face, so the program counts as
    // subsetted.
    EXPECT_EQ(report.programs_subsetted, 1u);
    EXPECT_EQ(skipped_reason(report, 13), BLOCKED);
    const auto program = d.objects.at({7, 0}).if_stream()->get_plain_content();
    const auto face = pdf_manip::pdfa_fonts::open_program_face(*program);
    ASSERT_TRUE(face);
    // Every WinAnsi character stays, not only the page's.
    EXPECT_TRUE(pdf_manip::pdfa_fonts::tt_glyph_has_data(*face, *face->sfnt.unicode_glyph(U'Z')));
}

TEST_F(SubsetFonts, FormDefaultResourcesKeepTheirRepertoire) {
    // The form's default resources list font 5 under the name Helv, so a field may later be filled
    // with characters that no page shows yet.
    auto d = page_doc(face_, "Hello",
                      {{40, "<< /Fields [42 0 R] /DR << /Font << /Helv 5 0 R >> >> >>"}, {42, "<< /FT /Tx /T (a) >>"}},
                      "form");
    const auto report = subset_fonts(d);
    EXPECT_EQ(report.form_programs, 1u);
    EXPECT_EQ(report.programs_subsetted, 1u);
    const auto face = pdf_manip::pdfa_fonts::open_program_face(*d.objects.at({7, 0}).if_stream()->get_plain_content());
    ASSERT_TRUE(face);
    // Z is not in "Hello"; it is kept because of the form alone.
    EXPECT_TRUE(pdf_manip::pdfa_fonts::tt_glyph_has_data(*face, *face->sfnt.unicode_glyph(U'Z')));

    // Fields without /DR: the usage is unknown, no form programs.
    auto without = page_doc(face_, "Hello", {{40, "<< /Fields [42 0 R] >>"}, {42, "<< /FT /Tx /T (a) >>"}}, "form");
    // The count is 0 because no default resources tie a font to the form.
    EXPECT_EQ(subset_fonts(without).form_programs, 0u);
}

TEST_F(SubsetFonts, CidFontSubsetsCarryACidSet) {
    // Type0 font 10 with Identity-H over CIDFont 11, shown at glyphs 0x2B and
    // 0x48; the page font 5 is left alone (not shown through).
    auto d = page_doc(face_, "Hi",
                      {{4, "stream:|BT /F2 12 Tf <002B0048> Tj ET"},
                       {3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F2 10 0 R >> >> /Contents 4 0 R >>"},
                       {10,
                        "<< /Type /Font /Subtype /Type0 /BaseFont /Serif /Encoding /Identity-H "
                        "/DescendantFonts [11 0 R] >>"},
                       {11, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Serif /FontDescriptor 12 0 R >>"},
                       {12, "<< /Type /FontDescriptor /FontName /Serif /FontFile2 13 0 R >>"},
                       {13, "stream:|" + face_}});
    const auto report = subset_fonts(d);
    // An empty reason means that program 13 was not skipped, unlike the composite font in the XFA
    // test.
    EXPECT_EQ(skipped_reason(report, 13), "");
    const std::string base = name_of(d, 11, "BaseFont");
    EXPECT_EQ(base.substr(6), "+Serif");
    // The Type0 font and its descendant must end up with the same tagged name, so both
    // dictionaries are rewritten.
    EXPECT_EQ(name_of(d, 10, "BaseFont"), base);
    // The conversion runs the CIDSet repair again after subsetting: the font
    // is a subset now.
    pdf_manip::pdfa_fonts::fix_cidset(d);
    const Object* cidset = dict(d, 12).find("CIDSet");
    // The set has to be a stream object of its own, reached by reference, because a stream cannot
    // be written inside a dictionary.
    ASSERT_TRUE(cidset != nullptr && cidset->if_reference() != nullptr);
    const auto bits = d.objects.at(*cidset->if_reference()).if_stream()->get_plain_content();
    const auto face = pdf_manip::pdfa_fonts::open_program_face(*d.objects.at({13, 0}).if_stream()->get_plain_content());
    ASSERT_TRUE(bits && face);
    // Every glyph id of the zeroing subset is a CID present.
    const std::size_t n = face->sfnt.glyph_count();
    // One bit stands for each CID, rounded up to whole bytes: 10 glyphs would need (10 + 7) / 8 =
    // 2 bytes.
    EXPECT_EQ(bits->size(), (n + 7) / 8);
    // The first byte covers CIDs 0 to 7. All eight bits are set although the page shows none of
    // them, since emptied glyphs still count as present.
    EXPECT_EQ((*bits)[0], 0xFF);
    EXPECT_TRUE(pdf_manip::pdfa_fonts::tt_glyph_has_data(*face, 0x2B));
    // Glyph 0x30 was not shown, so its outline is empty even though its CID is marked in the set.
    EXPECT_FALSE(pdf_manip::pdfa_fonts::tt_glyph_has_data(*face, 0x30));
}

TEST(SubsetFontsNames, TagsAndPrefixes) {
    using subset_fonts_detail::tagged_name;
    // A prefix of six capitals and a plus is replaced, so running the step again does not pile up
    // tags. "AB+" is too short to be such a prefix and is kept as part of the name.
    EXPECT_EQ(tagged_name("QWERTY", "ABCDEF+Arial"), "QWERTY+Arial");
    EXPECT_EQ(tagged_name("QWERTY", "Arial"), "QWERTY+Arial");
    EXPECT_EQ(tagged_name("QWERTY", "AB+Arial"), "QWERTY+AB+Arial");
    const std::string tag = subset_fonts_detail::subset_tag(std::vector<std::uint8_t>{1, 2, 3});
    // Only the form of the tag is checked, six letters from A to Z, and not the letters that these
    // bytes give.
    ASSERT_EQ(tag.size(), 6u);
    for (char c : tag) EXPECT_TRUE(c >= 'A' && c <= 'Z');
}

TEST(SubsetFontsDirectUsers, DeepNestingBlocksWhatLiesBelow) {
    Object value = Object(ObjectId{7, 0});
    // Each turn wraps the value in one more array, so the reference to object 7 ends up 200 levels
    // down.
    for (int i = 0; i < 200; ++i) value = Object(folivane_objkit::object::Array{value});
    std::set<ObjectId> blocked;
    // The document has no objects, so the blocked id can only come from the reference inside the
    // nested value.
    const Document empty;
    subset_fonts_detail::direct_users(empty, value, true, blocked);
    // Too much depth must err towards blocking: if the reference were passed over in silence, a
    // program with a user that was never looked at could be subsetted.
    EXPECT_TRUE(blocked.contains(ObjectId{7, 0}));
}

}  // namespace subset_fonts_test
