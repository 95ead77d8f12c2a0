/*
 * Checks how annotations are read from a page, how type names map both ways and how PDF text
 * strings become UTF-8. The page tests put an /Annots text into a one-page PDF built in memory,
 * open its bytes and read the annotations of page 0. Expected positions and colours are listed
 * apart from that text, so both must change together.
 */
#include "pdf_annot/annotation.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "folivane_test/pdf_builder.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_annot_annotation_test {
namespace {

using namespace pdf_annot::annotation;
using namespace pdf_annot::types;
using folivane_test::PdfBuilder;
using namespace std::string_literals;

pdf_syntax::pdf::Pdf open(const std::string& bytes) {
    auto pdf = pdf_syntax::pdf::Pdf::open(pdf_syntax::SharedBytes::copy_of(bytes));
    EXPECT_TRUE(pdf.has_value());
    return std::move(*pdf);
}

// One page whose /Annots is the given array text; object 3 is an array
// [1 0 0] that the sticky note 4 0 R names as its /C.
std::string page_with_annots(const std::string& annots) {
    PdfBuilder b;
    // The order of calls fixes the object numbers: pages 1, page 2, colour 3, note 4. The texts
    // name 3 0 R and 4 0 R literally, so a further object has to be added after these.
    const auto pages = b.reserve();
    const auto page = b.add(
        fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 200 200] /Annots {} >>", PdfBuilder::ref(pages), annots));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count 1 >>", PdfBuilder::ref(page)));
    const auto colour = b.add("[1 0 0]");
    const auto note = b.add("<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] /C 3 0 R >>");
    (void)colour;
    (void)note;
    b.trailer("/Root " + PdfBuilder::ref(b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>")));
    return b.build();
}

TEST(ReadingAnnotations, ListsDictionariesWithTheirArrayPositionsAndColours) {
    const auto pdf = open(page_with_annots(
        "[<< /Subtype /Square /C [] >> 99 0 R 4 0 R << /Subtype /highlight /C [0.5 0.5] >> "
        "<< /Subtype /Watermark /C [0 0 0 1] >> << /Subtype /Movie /C [1 (x) 0] >> 42 << /Subtype /Redact >>]"));
    const auto annots = Annotation::from_page(pdf.pages()[0]);
    ASSERT_EQ(annots.size(), 6u);
    // Positions index the raw array, so skipped elements leave gaps: 99 0 R at 1 names an object
    // the file does not have, and 42 at 6 is not a dictionary.
    const std::size_t positions[] = {0, 2, 3, 4, 5, 7};
    for (std::size_t i = 0; i < annots.size(); ++i) EXPECT_EQ(annots[i].position(), positions[i]) << i;
    // An empty /C gives Transparent, as do the two numbers of annots[2], whereas a missing /C
    // gives nullopt.
    EXPECT_EQ(annots[0].color(), Color(Transparent{}));
    EXPECT_EQ(annots[1].color(), Color(Rgb{{1, 0, 0}}));  // /C by reference
    EXPECT_EQ(annots[2].color(), Color(Transparent{}));
    EXPECT_EQ(annots[3].color(), Color(Cmyk{{0, 0, 0, 1}}));
    // Reading [1 (x) 0] stops at the string, which leaves one number and therefore a gray.
    EXPECT_EQ(annots[4].color(), Color(Gray{1}));
    EXPECT_EQ(annots[5].color(), std::nullopt);
    EXPECT_EQ(annots[1].annotation_type(), AnnotationType::Text);
    EXPECT_EQ(annots[2].annotation_type(), std::nullopt);  // case matters
    EXPECT_EQ(annots[3].annotation_type(), AnnotationType::Watermark);
    EXPECT_EQ(annots[4].annotation_type(), AnnotationType::Movie);
    EXPECT_EQ(annots[5].annotation_type(), AnnotationType::Redact);
}

TEST(ReadingAnnotations, NoAnnotsGivesNone) {
    const auto pdf = open(page_with_annots("null"));
    EXPECT_TRUE(Annotation::from_page(pdf.pages()[0]).empty());
}

TEST(ReadingAnnotations, TypeNamesRoundTrip) {
    // The loop covers the whole table only while Movie is the last enumerator.
    for (int t = 0; t <= static_cast<int>(AnnotationType::Movie); ++t) {
        const auto type = static_cast<AnnotationType>(t);
        EXPECT_EQ(annotation_type_from_name(name_of(type)), type);
    }
    EXPECT_EQ(annotation_type_from_name("Strikeout"), std::nullopt);
}

TEST(ReadingAnnotations, DecodesTextStrings) {
    using pdf_syntax::object::string::String;
    // The leading bytes choose the decoding: FE FF means UTF-16BE, EF BB BF means UTF-8, and
    // anything else, even a cut-off EF BB, is read byte by byte as PDFDocEncoding. A surrogate
    // pair is joined (D83D DE00 gives U+1F600), an odd last byte is dropped, and undecodable input
    // becomes U+FFFD. Inputs with zero bytes need the s suffix or an explicit length, or they
    // would end at the first zero.
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"\xFE\xFF\x00H\x00i"s, "Hi"},
        {"\xFE\xFF\x00H\x00"s, "H"},
        {std::string("\xFE\xFF\xD8\x00", 4), "\uFFFD"},
        {"\xFE\xFF\xD8\x3D\xDE\x00"s, "\U0001F600"},
        {"\xEF\xBB\xBFH", "H"},
        {"\xEF\xBB\xBF\xFFok", "\uFFFDok"},
        {"\xEF\xBB", "\u00EF\u00BB"},
        {"\x80", "\u2022"},
        {"\xA0", "\u20AC"},
        {"\xE9", "\u00E9"},
        {"\x9F", "\uFFFD"},
        {"\xAD", "\u00AD"},
        {"\x7F", "\x7F"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\x18", "\u02D8"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf_string_to_string(String(std::string_view(c.bytes))), c.text) << c.bytes;
}

}  // namespace
}  // namespace pdf_annot_annotation_test
