// Markdown extraction of whole documents made in code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixtures.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"

namespace markdown_document_test {

namespace {

using engine_test::build_pages;
using engine_test::open_doc;
using engine_test::PageSpec;
using engine_test::PdfBuilder;
using engine_test::shared;
using pdf_engine::blocks::ExtractOptions;
using pdf_engine::document::PdfDocument;

// Each call makes a text object of its own, so Td starts from the origin and x and y are page
// positions. The text is pasted in unescaped, so a backslash or an unbalanced parenthesis in it
// would break the PDF string. The font must be a name that the page's resources define, H or B
// here.
std::string line(double x, double y, const std::string& text, double size = 11, const char* font = "H") {
    return "BT /" + std::string(font) + " " + std::to_string(size) + " Tf " + std::to_string(x) + " " +
           std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// The font objects are added to the builder passed in, so the returned references are valid just
// for a document built from that same builder.
std::string fonts(PdfBuilder& b) {
    const auto h = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const auto hb = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    return "/Font << /H " + PdfBuilder::ref(h) + " /B " + PdfBuilder::ref(hb) + " >>";
}

// Two pages: a large title on the first, a paragraph on each.
std::string two_page_document() {
    PdfBuilder b;
    const std::string res = fonts(b);
    // The title is set at 20 points in bold against 11 for the body. The two body lines lie 14
    // points apart, close enough to be read as one paragraph.
    std::string first = line(72, 700, "A Short Report", 20, "B") +
                        line(72, 660, "The first page holds one paragraph of plain body text that runs") +
                        line(72, 646, "over two lines and ends with a full stop.");
    std::string second = line(72, 700, "The second page holds a paragraph with <div> in its text.");
    return build_pages(b, {{.content = first, .resources = res}, {.content = second, .resources = res}});
}

TEST(ExtractMarkdown, HeadingsParagraphsAndPageNotes) {
    const PdfDocument doc = open_doc(two_page_document());
    const auto md = doc.extract_markdown(ExtractOptions{});
    ASSERT_TRUE(md) << md.error().message();
    // The two body lines are joined by a space, the page note stands between the pages with none
    // before the first, and "<" is escaped so that a Markdown reader does not take the word for an
    // HTML tag.
    EXPECT_EQ(*md,
              "# A Short Report\n\n"
              "The first page holds one paragraph of plain body text that runs over two lines and ends with a full "
              "stop.\n\n"
              "<!-- page 1 -->\n\n"
              "The second page holds a paragraph with \\<div> in its text.\n")
        << *md;
    ExtractOptions no_notes;
    no_notes.markdown_page_notes = true;
    const auto plain = doc.extract_markdown(no_notes);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->find("<!--"), std::string::npos) << *plain;
}

// A footnote mark raised by a small Ts (3 pt for 7 pt over 11 pt text,
// under the line tolerance) is written as a superscript in its word.
TEST(ExtractMarkdown, AMarkRaisedByASmallRiseIsASuperscript) {
    PdfBuilder b;
    const std::string res = fonts(b);
    // There is no Td between the pieces, so each starts where the last one ended. Ts stays in
    // force until it is changed, so it has to go back to 0 or the rest of the sentence would be
    // raised as well.
    const std::string content =
        "BT /H 11 Tf 72 700 Td (A paragraph with a marked word) Tj /H 7 Tf 3 Ts (1) Tj /H 11 Tf 0 Ts "
        "( and more words after it.) Tj ET\n";
    const PdfDocument doc = open_doc(build_pages(b, {{.content = content, .resources = res}}));
    const auto md = doc.extract_markdown(ExtractOptions{});
    ASSERT_TRUE(md) << md.error().message();
    // No space may slip in before the mark, while the space that opens the last piece has to
    // survive after it.
    EXPECT_EQ(*md, "A paragraph with a marked word<sup>1</sup> and more words after it.\n") << *md;
}

TEST(ExtractMarkdown, BalancedQualityIsRefusedBeforeAnyPageIsRead) {
    // Every page of this document would fail with a stream over its limit.
    PdfBuilder b;
    // Five thousand equal bytes compress to far less than the limit of 1000 set below, so it is
    // the decoded size that goes over it.
    const auto program = b.add_stream("/Filter /FlateDecode", folivane_test::flate(std::string(5000, 'x')));
    const auto desc =
        b.add("<< /Type /FontDescriptor /FontName /Big /Flags 32 /FontFile2 " + PdfBuilder::ref(program) + " >>");
    const auto font =
        b.add("<< /Type /Font /Subtype /TrueType /BaseFont /Big /FontDescriptor " + PdfBuilder::ref(desc) + " >>");
    const PageSpec page{.content = "BT /F 12 Tf 72 700 Td (big) Tj ET",
                        .resources = "/Font << /F " + PdfBuilder::ref(font) + " >>"};
    pdf_engine::document::OpenOptions options;
    options.limits.max_stream_bytes = 1000;
    auto doc = PdfDocument::open_with(shared(build_pages(b, {page})), options);
    // Opening succeeds, which shows that the oversized font program is not decoded at that point
    // and that the limit can strike later.
    ASSERT_TRUE(doc);
    ExtractOptions balanced;
    balanced.quality = 1;
    // If a page were read first, the error would be the exceeded limit. Getting the model error
    // instead proves the order of the checks.
    const auto md = doc->extract_markdown(balanced);
    ASSERT_FALSE(md);
    const auto* io = md.error().get_if<pdf_engine::error::Io>();
    ASSERT_NE(io, nullptr) << md.error().debug();
    // The model error travels as the payload of an Io error, so the test unwraps two layers before
    // it compares the message.
    EXPECT_TRUE(std::holds_alternative<pdf_engine::error::ModelError>(io->error.payload));
    EXPECT_EQ(md.error().message(),
              "the model layout is not available: this build was made without the optional feature \"ort-layout\"; a "
              "build made with that feature enabled provides it");
    // Without it, the page is read and its limit reported.
    EXPECT_TRUE(doc->extract_markdown(ExtractOptions{}).error().is<pdf_engine::error::LimitExceeded>());
}

TEST(ExtractMarkdown, EmptyDocumentGivesEmptyText) {
    const PdfDocument doc = open_doc(engine_test::page_doc({}));
    // A page without content is a success with an empty string: no page note and no closing
    // newline.
    const auto md = doc.extract_markdown(ExtractOptions{});
    ASSERT_TRUE(md);
    EXPECT_EQ(*md, "");
}

}  // namespace

}  // namespace markdown_document_test
