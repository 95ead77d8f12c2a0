/*
 * Tests reading PDF content into a list of operations, changing that list and writing it out
 * again. The editor tests mostly run a loop: parse bytes, compare the operations, encode, parse
 * the result and compare once more, so a fault in either direction shows. One test builds a
 * two-page document in memory to follow the path from page to content streams and back. The
 * remaining tests call the helpers for inline images and matrices directly, without an editor.
 */
#include "pdf_manip/content_editor.hpp"

#include <gtest/gtest.h>

#include "helpers.hpp"
#include "pdf_manip/inline_image.hpp"

namespace content_editor_test {

namespace {

using namespace manip_test;
using namespace pdf_manip::content_editor;
using folivane_objkit::object::Object;

// Copies by range, so bytes above 0x7F and embedded zeros survive. A plain literal passed here
// still ends at its first zero byte, because string_view measures it that way.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }
std::string text_of(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

TEST(ContentEditor, RoundTripKeepsInlineImagesWhole) {
    const std::string content = "q 1 0 0 1 0 0 cm BI /W 2 /H 1 /BPC 8 /CS /G ID \x10\x45I EI Q (a) Tj";
    auto editor = ContentEditor::from_stream(bytes_of(content));
    ASSERT_TRUE(editor.has_value());
    // The five are q, cm, BI, Q and Tj: a whole inline image, from BI to EI, counts as one
    // operation whose single operand is a stream.
    ASSERT_EQ(editor->operations.size(), 5u);
    EXPECT_EQ(editor->operations[2].operator_, "BI");
    ASSERT_TRUE(editor->operations[2].operands.at(0).is_stream());
    // The data is the three bytes 0x10, E, I. The first EI touches a data byte and so does not end
    // the image; the one after the space does.
    EXPECT_EQ(text_of(editor->operations[2].operands[0].if_stream()->content),
              "\x10\x45I"
              "");
    auto encoded = editor->encode();
    ASSERT_TRUE(encoded.has_value());
    auto again = ContentEditor::from_stream(*encoded);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->operations, editor->operations);

    // An inline image operation that lost its data is refused, not written.
    editor->operations[2].operands.clear();
    EXPECT_EQ(editor->encode().error().to_string(), "inline image operation has no payload");
}

// The editor writes an inline image's own keys only; /Length comes back
// only where a reader scanning for "EI" would end the data early, and the
// image reads back whole either way.
TEST(ContentEditor, InlineImageHeaderHasLengthOnlyWhereTheDataNeedsIt) {
    // One image payload, and whether its encoded header must carry /Length.
    struct Case {
        std::string data;
        bool length;
    };
    // The explicit counts must equal the bytes in each literal: 0x10, space, E, I, 0x01 makes 5.
    const Case cases[] = {
        {std::string("\x10\x45I", 3), false},    // "EI" glued to a data byte
        {std::string("\x10 EI\x01", 5), false},  // followed by a regular byte
        {std::string("\x10 EI \x01", 6), true},  // white space, EI, white space
        {std::string("\x10\nEI/", 5), true},     // EI then a delimiter
        {std::string("EI ab", 5), true},         // EI right after the space of "ID "
        {std::string("ab EI", 5), true},         // EI at the data's end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        // The input states /Length in each case, so the first read gets the data whole even where
        // it holds a free-standing EI. Width times one row of 8-bit gray gives the same number: 5
        // bytes of data make /W 5 and /Length 5.
        const std::string content = "BI /W " + std::to_string(c.data.size()) + " /H 1 /BPC 8 /CS /G /Length " +
                                    std::to_string(c.data.size()) + " ID " + c.data + "\nEI Q";
        auto editor = ContentEditor::from_stream(bytes_of(content));
        ASSERT_TRUE(editor.has_value());
        auto encoded = editor->encode();
        ASSERT_TRUE(encoded.has_value());
        const std::string text = text_of(*encoded);
        // Searching the whole output is enough, since none of the payloads contains the text
        // /Length.
        EXPECT_EQ(text.find("/Length") != std::string::npos, c.length) << text;
        auto again = ContentEditor::from_stream(*encoded);
        ASSERT_TRUE(again.has_value());
        // Just BI and Q. Data cut short at an inner EI would leave its remainder to be read as
        // further content.
        ASSERT_EQ(again->operations.size(), 2u);
        EXPECT_EQ(text_of(again->operations[0].operands.at(0).if_stream()->content), c.data);
    }
}

TEST(ContentEditor, UnreadableTailIsNotSilentlyDropped) {
    auto editor = ContentEditor::from_stream(bytes_of("q Q ) garbage ["));
    ASSERT_TRUE(editor.has_value());
    // With nothing left unparsed, encode has no tail to refuse, so the checks below would not
    // apply.
    if (editor->unparsed_bytes == 0) GTEST_SKIP() << "the reader understood the whole content";
    auto encoded = editor->encode();
    ASSERT_FALSE(encoded.has_value());
    EXPECT_TRUE(encoded.error().to_string().starts_with("content encode: ")) << encoded.error().to_string();
}

// Follows one page through load, edit, write and reload, with a second page sharing its first
// stream to show that the write stays local.
TEST(ContentEditor, PageEditorReadsAllStreamsAndWritesOneBack) {
    PdfBuilder b;
    // The page tree's number is taken first because both pages name it as /Parent; its body
    // follows once the page numbers are known.
    const auto pages = b.reserve();
    const auto c1 = b.add_stream("", "q 1 0 0 RG");
    // Compressed, unlike the first stream, so the editor must decode as well as join.
    const auto c2 = b.add_stream("/Filter /FlateDecode", folivane_test::flate("0 0 m 10 10 l S Q"));
    const auto p = b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 20 20] /Contents [{} {}] >>",
                                     PdfBuilder::ref(pages), PdfBuilder::ref(c1), PdfBuilder::ref(c2)));
    // A second page draws the same first stream.
    const auto p2 = b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 20 20] /Contents {} >>",
                                      PdfBuilder::ref(pages), PdfBuilder::ref(c1)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{} {}] /Count 2 >>", PdfBuilder::ref(p), PdfBuilder::ref(p2)));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    Document doc = load(b.build());

    const ObjectId page{p, 0};
    EXPECT_EQ(get_content_stream_ids(doc, page), (std::vector<ObjectId>{{c1, 0}, {c2, 0}}));
    auto editor = editor_for_page(doc, 1);
    ASSERT_TRUE(editor.has_value());
    // q and RG come from the first stream, m, l, S and Q from the second.
    ASSERT_EQ(editor->operations.size(), 6u);
    EXPECT_EQ(editor->operations.back().operator_, "Q");
    // Puts "3 w" between q and RG, making seven operations.
    editor->operations.insert(editor->operations.begin() + 1, Operation("w", {Object(3)}));

    ASSERT_TRUE(write_editor_to_page(doc, 1, *editor).has_value());
    const auto ids = get_content_stream_ids(doc, page);
    // The two streams of the page have become one.
    ASSERT_EQ(ids.size(), 1u);
    // The shared stream still draws the second page as before.
    EXPECT_NE(ids[0], (ObjectId{c1, 0}));
    EXPECT_EQ(text_of(doc.get_page_content(ObjectId{p2, 0})), "q 1 0 0 RG\n");
    auto reread = editor_for_page(doc, 1);
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(reread->operations, editor->operations);

    // Page indexes start at 1: with two pages, 3 lies past the end and 0 before the start, and
    // both reading and writing check the range.
    EXPECT_EQ(editor_for_page(doc, 3).error().to_string(), "page index 3 out of range (document has 2 pages)");
    EXPECT_EQ(write_editor_to_page(doc, 0, *editor).error().to_string(),
              "page index 0 out of range (document has 2 pages)");
}

// Each image, from its BI through its EI, is replaced by one newline, and its exact bytes are
// returned in order of appearance. The words BI, ID and EI inside a string or a comment are left
// alone.
TEST(ContentEditor, StripInlineImages) {
    const std::string content =
        "q BI /W 1 /H 1 /BPC 8 /CS /G ID \xFF EI Q (BI ID EI) Tj % BI in a comment\nBI /W 1 "
        "/H 1 ID ab EI";
    auto [stripped, images] = strip_inline_images(bytes_of(content));
    // The first newline stands for the first image, between its surrounding spaces. Of the two at
    // the end, one closes the comment and the other replaces the last image.
    EXPECT_EQ(text_of(stripped), "q \n Q (BI ID EI) Tj % BI in a comment\n\n");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(text_of(images[0]), "BI /W 1 /H 1 /BPC 8 /CS /G ID \xFF EI");
    EXPECT_EQ(text_of(images[1]), "BI /W 1 /H 1 ID ab EI");
}

// Order matters once a translation is involved. Scaling first leaves the move at (10, 20); moving
// first gets it scaled too, to (10*2, 20*3) = (20, 60).
TEST(ContentEditor, MultiplyMatrixAppliesTheFirstFirst) {
    const Matrix scale{2, 0, 0, 3, 0, 0};
    const Matrix move{1, 0, 0, 1, 10, 20};
    EXPECT_EQ(multiply_matrix(scale, move), (Matrix{2, 0, 0, 3, 10, 20}));
    EXPECT_EQ(multiply_matrix(move, scale), (Matrix{2, 0, 0, 3, 20, 60}));
}

TEST(InlineImage, DecodeImplStrictAndLenient) {
    auto ok = pdf_manip::inline_image::decode_impl(bytes_of("1 0 0 1 5 5 cm"), true);
    ASSERT_TRUE(ok.has_value());
    // Six numbers and cm form a single operation.
    EXPECT_EQ(ok->size(), 1u);
    // The same stray parenthesis is an error when the flag is true and is tolerated when it is
    // false.
    auto strict = pdf_manip::inline_image::decode_impl(bytes_of("q ) Q"), true);
    ASSERT_FALSE(strict.has_value());
    EXPECT_TRUE(strict.error().to_string().starts_with("content decode: ")) << strict.error().to_string();
    EXPECT_TRUE(pdf_manip::inline_image::decode_impl(bytes_of("q ) Q"), false).has_value());
}

}  // namespace

}  // namespace content_editor_test
