// The program-type and descriptor-metric repairs and the "cff_invalid_bcd"
// step, on small documents made here and on Liberation Sans.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "pdf_manip/pdfa_fonts/program_repairs.hpp"

namespace {

using namespace pdf_manip::pdfa_fonts;
using folivane_objkit::object::Bytes;
using folivane_objkit::object::ObjectId;
using pdfa_fonts_test::dict;
using pdfa_fonts_test::doc_with;

const std::filesystem::path REPAIRS_LIBERATION = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

std::string name_of(const folivane_objkit::document::Document& doc, std::uint32_t n, std::string_view key) {
    const auto* v = dict(doc, n).find(key);
    return v != nullptr && v->is_name() ? std::string(*v->as_name()) : "";
}

TEST(PdfaProgramTypes, MislabeledTrueTypeMovesToFontFile2) {
    const std::string tt("\x00\x01\x00\x00rest", 8);
    auto doc = doc_with({
        {3, "<< /Type /FontDescriptor /FontName /A /FontFile3 5 0 R >>"},
        {4, "<< /Type /FontDescriptor /FontName /B /FontFile3 6 0 R >>"},
        {5, "stream:/Subtype /OpenType|" + tt},
        {6, "stream:/Subtype /OpenType|OTTOrest"},
        // Type0 fonts: the CIDFont written in the array, and one reached by reference.
        {7,
         "<< /Type /Font /Subtype /Type0 /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 "
         "/FontDescriptor 3 0 R >>] >>"},
        {8, "<< /Type /Font /Subtype /Type0 /DescendantFonts [9 0 R] >>"},
        {9, "<< /Type /Font /Subtype /CIDFontType0 /FontDescriptor 3 0 R >>"},
        {10, "<< /Type /Font /Subtype /Type0 /DescendantFonts [11 0 R] >>"},
        {11, "<< /Type /Font /Subtype /CIDFontType0 /FontDescriptor 4 0 R >>"},
    });
    EXPECT_EQ(fix_mislabeled_truetype_as_cff(doc), 1u);
    EXPECT_FALSE(dict(doc, 3).has("FontFile3"));
    EXPECT_EQ(*dict(doc, 3).find("FontFile2")->as_reference(), (ObjectId{5, 0}));
    EXPECT_FALSE(doc.get_object({5, 0}).value()->as_stream().value()->dict.has("Subtype"));
    // An OpenType program with CFF outlines stays where it is.
    EXPECT_TRUE(dict(doc, 4).has("FontFile3"));
    EXPECT_TRUE(doc.get_object({6, 0}).value()->as_stream().value()->dict.has("Subtype"));
    const auto& descendants = **dict(doc, 7).find("DescendantFonts")->as_array();
    EXPECT_EQ(*(**descendants[0].as_dict()).find("Subtype")->as_name(), "CIDFontType2");
    EXPECT_EQ(name_of(doc, 9, "Subtype"), "CIDFontType2");
    EXPECT_EQ(name_of(doc, 11, "Subtype"), "CIDFontType0");

    auto none = doc_with({{3, "<< /Type /FontDescriptor /FontFile3 5 0 R >>"}, {5, "stream:|\x00\x01"}});
    EXPECT_EQ(fix_mislabeled_truetype_as_cff(none), 0u);
}

TEST(PdfaProgramTypes, TrueTypeWithCffProgramBecomesType1) {
    auto doc = doc_with({
        {3, "<< /Type /Font /Subtype /TrueType /FontDescriptor 4 0 R >>"},
        {4, "<< /Type /FontDescriptor /FontFile3 9 0 R >>"},
        {5, "<< /Type /Font /Subtype /TrueType /FontDescriptor 6 0 R >>"},
        {6, "<< /Type /FontDescriptor /FontFile2 9 0 R /FontFile3 9 0 R >>"},
        {7, "<< /Type /Font /Subtype /TrueType /FontDescriptor << /FontFile3 9 0 R >> >>"},
        {8, "<< /Type /Font /Subtype /TrueType /FontDescriptor << /FontFile3 10 0 R >> >>"},
        {9, "stream:/Subtype /Type1C|\x01\x00\x04\x01"},
        {10, "stream:/Subtype /OpenType|OTTO"},
    });
    EXPECT_EQ(fix_truetype_with_cff_program(doc), 2u);
    EXPECT_EQ(name_of(doc, 3, "Subtype"), "Type1");
    EXPECT_EQ(name_of(doc, 5, "Subtype"), "TrueType");  // both keys: kept
    EXPECT_EQ(name_of(doc, 7, "Subtype"), "Type1");     // a direct descriptor
    EXPECT_EQ(name_of(doc, 8, "Subtype"), "TrueType");
}

TEST(PdfaProgramTypes, DescriptorMetricsFromTheProgram) {
    if (!std::filesystem::exists(REPAIRS_LIBERATION)) GTEST_SKIP() << "Liberation Sans is not installed";
    const std::string program = folivane_test::read_file(REPAIRS_LIBERATION);
    // Liberation Sans: 2048 units, hhea 1854/-434, head box -1114 -621 2666
    // 2007, sCapHeight 1409.
    const std::int64_t ascent = 905, descent = -212;
    struct Case {
        const char* what;
        std::string entries;
        bool rewritten;
    };
    // A producer's numbers stay even where the program disagrees (readers
    // size the text's lines by them); missing entries and entries that are
    // not numbers are taken from the program.
    const std::vector<Case> cases = {
        {"missing metrics", "", true},
        {"within 1", "/Ascent 906 /Descent -211 /CapHeight 1 /FontBBox [0 0 1 1]", false},
        {"the producer's own, far from the program's", "/Ascent 1201 /Descent -307 /CapHeight 1 /FontBBox [0 0 1 1]",
         false},
        {"real numbers", "/Ascent 905.5 /Descent -212.25 /CapHeight 700.5 /FontBBox [0 0 1 1.5]", false},
        {"not numbers", "/Ascent /A /Descent (x) /CapHeight null /FontBBox [0 0 1]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = doc_with({{3, "<< /Type /FontDescriptor /Flags 32 " + c.entries + " /FontFile2 5 0 R >>"},
                             {5, "stream:|" + program}});
        const auto before = dict(doc, 3);
        EXPECT_EQ(fix_font_descriptor_metrics(doc), c.rewritten ? 1u : 0u);
        if (!c.rewritten) {
            EXPECT_TRUE(dict(doc, 3) == before);
            continue;
        }
        const auto& d = dict(doc, 3);
        EXPECT_EQ(*d.find("Ascent")->as_i64(), ascent);
        EXPECT_EQ(*d.find("Descent")->as_i64(), descent);
        EXPECT_EQ(*d.find("CapHeight")->as_i64(), 688);
        const auto& box = **d.find("FontBBox")->as_array();
        ASSERT_EQ(box.size(), 4u);
        EXPECT_EQ(*box[0].as_i64(), -544);
        EXPECT_EQ(*box[1].as_i64(), -303);
        EXPECT_EQ(*box[2].as_i64(), 1302);
        EXPECT_EQ(*box[3].as_i64(), 980);
        EXPECT_EQ(d.begin()->key, "Type");  // keys set in place, new ones last
    }
    // Only what is missing is written: the producer's descent and box stay.
    auto partial = doc_with({{3,
                              "<< /Type /FontDescriptor /Flags 32 /Descent -250 /FontBBox [1 2 3 4] /CapHeight 650 "
                              "/FontFile2 5 0 R >>"},
                             {5, "stream:|" + program}});
    EXPECT_EQ(fix_font_descriptor_metrics(partial), 1u);
    EXPECT_EQ(*dict(partial, 3).find("Ascent")->as_i64(), ascent);
    EXPECT_EQ(*dict(partial, 3).find("Descent")->as_i64(), -250);
    EXPECT_EQ(*dict(partial, 3).find("CapHeight")->as_i64(), 650);
    EXPECT_EQ(*(**dict(partial, 3).find("FontBBox")->as_array())[3].as_i64(), 4);
    // A bare CFF program is never opened as a face.
    auto cff = doc_with({{3, "<< /Type /FontDescriptor /Ascent 1.5 /FontFile3 5 0 R >>"},
                         {5, "stream:/Subtype /Type1C|\x01\x00\x04\x01"}});
    EXPECT_EQ(fix_font_descriptor_metrics(cff), 0u);
}

// A CFF program: header, Name INDEX ("A"), a Top DICT INDEX holding `dict`,
// then `tail` (where the CharStrings would be).
std::string cff_program(const std::string& dict, const std::string& tail, char major = 1) {
    std::string p = {major, 0, 4, 1};
    p += std::string("\x00\x01\x01\x01\x02", 5) + "A";
    p += std::string("\x00\x01\x01\x01", 4) + char(1 + dict.size()) + dict;
    return p + tail;
}

const std::string BAD("\x1E\xC0\x00\x48\x82\x81\x25\xFF", 8);
const std::string GOOD("\x1E\x4A\x88\x28\x12\x5B\xE4\xFF", 8);

// The CharStrings operand as a one-byte integer (32..246 give 107 at most),
// pointing right after the DICT.
std::string dict_with(const std::string& operands) {
    const std::size_t at = 4 + 6 + 5 + operands.size() + 2;
    return operands + char(139 + at) + char(17);
}

TEST(PdfaCffInvalidBcd, PatternsBeforeTheCharStringsOnly) {
    struct Case {
        const char* what;
        std::string program;
        std::string expected;  // "" when unchanged
    };
    const std::string two = dict_with(BAD + BAD);
    const std::string one = dict_with(BAD);
    const std::string empty_real = dict_with(std::string("\x1E\xFF", 2));
    const std::vector<Case> cases = {
        {"in the Top DICT", cff_program(one, BAD), cff_program(dict_with(GOOD), BAD)},
        {"back to back", cff_program(two, ""), cff_program(dict_with(GOOD + GOOD), "")},
        {"empty real", cff_program(empty_real, std::string("\x1E\xFF", 2)),
         cff_program(dict_with(std::string("\x1E\x0F", 2)), std::string("\x1E\xFF", 2))},
        {"no CharStrings operator: scanned whole", cff_program(std::string("\x8B\x10", 2), BAD),
         cff_program(std::string("\x8B\x10", 2), GOOD)},
        {"a real CharStrings operand: scanned whole", cff_program(std::string("\x1E\x1F\x11", 3), BAD),
         cff_program(std::string("\x1E\x1F\x11", 3), GOOD)},
        {"major version 2", cff_program(one, "", 2), ""},
        {"nothing to patch", cff_program(dict_with("\x8B"), "xyz"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = doc_with({{5, "stream:/Subtype /Type1C|" + c.program}});
        EXPECT_EQ(fix_cff_invalid_bcd(doc), c.expected.empty() ? 0u : 1u);
        const auto& content = doc.get_object({5, 0}).value()->as_stream().value()->content;
        EXPECT_EQ(std::string(content.begin(), content.end()), c.expected.empty() ? c.program : c.expected);
    }
    // /OpenType programs are not looked at.
    auto open_type = doc_with({{5, "stream:/Subtype /OpenType|" + cff_program(one, "")}});
    EXPECT_EQ(fix_cff_invalid_bcd(open_type), 0u);
}

TEST(PdfaCffInvalidBcd, CharStringsOffsetReader) {
    auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    const std::string p = cff_program(dict_with("\x8B"), "abc");
    EXPECT_EQ(cff_charstrings_offset(bytes(p)), 4 + 6 + 5 + 3u);
    // An offset past the program is capped at its length.
    const std::string far = cff_program(std::string("\xF6\x11", 2), "");
    EXPECT_EQ(cff_charstrings_offset(bytes(far)), far.size());
    EXPECT_FALSE(cff_charstrings_offset(bytes(std::string("\x01\x00\x04", 3))));
    // A Top DICT INDEX whose last offset lies before its first: no offset
    // (the step then scans the program whole), no failure.
    std::string reversed = p;
    reversed[4 + 6 + 3] = 5;  // first offset 5, last offset 4
    EXPECT_FALSE(cff_charstrings_offset(bytes(reversed)));
    auto doc = doc_with({{5, "stream:/Subtype /CIDFontType0C|" + reversed + BAD}});
    EXPECT_EQ(fix_cff_invalid_bcd(doc), 1u);
}

}  // namespace
