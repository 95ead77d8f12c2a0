// Page operations, merging, splitting, image extraction and attachments of
// the open document.
#include "folivane_lib/open_document_pages.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"
#include "pdf_manip/image_encode.hpp"

namespace open_document_pages_test {

namespace {

using namespace folivane_lib::pdf_session;
using folivane_objkit::object::Object;
using folivane_test::PdfBuilder;
using open_document_test::ScratchDir;

Bytes bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Pages that show their label; font and media box inherited from the root,
// or, with `nested`, from an intermediate node below it.
std::string labelled(const std::vector<std::string>& labels, bool nested = false) {
    PdfBuilder b;
    const auto root = b.reserve();
    // Without nesting both names stand for the same node, so the /Parent of each page is right in
    // either case.
    const auto mid = nested ? b.reserve() : root;
    const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string kids;
    for (const auto& label : labels) {
        // The label is the one string in the stream, and the stream has no filter; labels_of
        // depends on both. Labels must not contain parentheses.
        const auto c = b.add_stream("", fmt::format("BT /F1 24 Tf 72 400 Td ({}) Tj ET", label));
        const auto p =
            b.add(fmt::format("<< /Type /Page /Parent {} /Contents {} >>", PdfBuilder::ref(mid), PdfBuilder::ref(c)));
        kids += PdfBuilder::ref(p) + " ";
    }
    const std::string inherited =
        fmt::format("/MediaBox [0 0 400 500] /Resources << /Font << /F1 {} >> >>", PdfBuilder::ref(font));
    if (nested) {
        // The media box and the font sit on the intermediate node and not on the root. An
        // operation that drops this node has to copy them to the pages, or they are lost.
        b.set(mid, fmt::format("<< /Type /Pages /Parent {} /Kids [{}] /Count {} {} >>", PdfBuilder::ref(root), kids,
                               labels.size(), inherited));
        b.set(root, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", PdfBuilder::ref(mid), labels.size()));
    } else {
        b.set(root, fmt::format("<< /Type /Pages /Kids [{}] /Count {} {} >>", kids, labels.size(), inherited));
    }
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(root) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

OpenDocument open_doc(const std::string& pdf) {
    auto doc = OpenDocument::open_bytes_with_password(bytes_of(pdf), std::nullopt);
    EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error());
    return std::move(*doc);
}

// Reads the labels back in page order by taking what stands between the first opening parenthesis
// and the next closing one: "72 400 Td (T1) Tj" gives "T1".
std::vector<std::string> labels_of(const Document& doc) {
    std::vector<std::string> out;
    for (const auto& [n, id] : doc.get_pages()) {
        const auto content = doc.get_page_content(id);
        const std::string text(content.begin(), content.end());
        const auto open = text.find('(');
        out.push_back(text.substr(open + 1, text.find(')', open) - open - 1));
    }
    return out;
}

// The call's parentheses shield the commas of a braced list inside gtest macros, where the
// preprocessor would otherwise split the list into several arguments.
std::vector<std::string> L(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

void write(const fs::path& path, std::string_view bytes) {
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the caller goes on to read it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tool name goes to the shell unquoted, so it has to be a plain word.
bool have(const char* tool) { return std::system(fmt::format("command -v {} >/dev/null 2>&1", tool).c_str()) == 0; }

// The exit status is dropped and error output is mixed in, so callers judge a command by its text.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buf;
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    ::pclose(pipe);
    return out;
}

// Does nothing where qpdf is not installed, so the calling tests still run there. Where it is, the
// success phrase must appear and no warning may, since either check alone would let some
// complaints pass.
void qpdf_clean(const fs::path& path) {
    if (!have("qpdf")) return;
    const std::string out = run("qpdf --check '" + path.string() + "'");
    EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}

TEST(OpenDocumentPages, InsertAppendAndTheirRefusals) {
    ScratchDir dir;
    const auto source = dir.path() / "source.pdf";
    write(source, labelled(L({"S1", "S2"})));
    OpenDocument doc = open_doc(labelled(L({"T1", "T2", "T3"})));

    ASSERT_TRUE(insert_pdf_at(doc, source, 3).has_value());  // the page count appends
    EXPECT_EQ(labels_of(doc.document()), L({"T1", "T2", "T3", "S1", "S2"}));
    ASSERT_TRUE(insert_pdf_at(doc, source, 0).has_value());
    ASSERT_TRUE(append_pdf(doc, source).has_value());
    // After the first insert there are five pages. The second puts S1 and S2 in front of them and
    // the append adds both once more, which makes nine.
    EXPECT_EQ(labels_of(doc.document()), L({"S1", "S2", "T1", "T2", "T3", "S1", "S2", "S1", "S2"}));
    EXPECT_EQ(doc.engine()->page_count(), 9u);
    EXPECT_TRUE(doc.modified());

    // Taken after the successful edits, so the check at the end shows that none of the refused
    // calls counted as a change.
    const auto revision = doc.revision();
    // Positions 0 to 9 are valid for nine pages. The message counts from one, so position 10 is
    // reported as 11.
    EXPECT_EQ(insert_pdf_at(doc, source, 10).error(),
              "Failed to insert pages: page index 11 out of range (document has 9 pages)");
    // The largest 32-bit value wraps round to 0 when one is added for the message, and it must
    // still be refused.
    EXPECT_EQ(insert_pdf_at(doc, source, 0xFFFFFFFF).error(),
              "Failed to insert pages: page index 0 out of range (document has 9 pages)");
    auto missing = append_pdf(doc, dir.path() / "missing.pdf");
    ASSERT_FALSE(missing.has_value());
    // The prefix alone is compared, because the rest describes the load failure itself.
    EXPECT_TRUE(missing.error().starts_with("Failed to load source PDF: ")) << missing.error();
    EXPECT_EQ(doc.revision(), revision);
}

TEST(OpenDocumentPages, DeleteAndUndo) {
    OpenDocument doc = open_doc(labelled(L({"A", "B", "C"})));
    // A document must keep at least one page. The refusal also has to leave it unmodified.
    EXPECT_EQ(delete_pages(doc, std::vector<std::uint32_t>{0, 1, 2}).error(),
              "Failed to delete pages: cannot delete all pages from a document");
    EXPECT_FALSE(doc.modified());
    auto r = edit_with_undo(doc, "delete-pages", [](OpenDocument& d) {
        // A page named twice is deleted once: B goes, and C, which moves up to index 1, stays.
        return delete_pages(d, std::vector<std::uint32_t>{1, 1});
    });
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(labels_of(doc.document()), L({"A", "C"}));
    EXPECT_EQ(doc.engine()->page_count(), 2u);
    EXPECT_EQ(doc.history_state().undo_label, "delete-pages");
    // The value is true when a step was really undone, so this checks more than the absence of an
    // error.
    ASSERT_TRUE(doc.undo().value());
    EXPECT_EQ(labels_of(doc.document()), L({"A", "B", "C"}));
    // Undoing the one edit leads back to the state as opened, which counts as unmodified again.
    EXPECT_FALSE(doc.modified());
}

TEST(OpenDocumentPages, RotateChecksEveryPageFirst) {
    OpenDocument doc = open_doc(labelled(L({"A", "B"})));
    // The page map counts from one, so 2 is the page that the operations call index 1. It starts
    // at 270 to show below that turns add up.
    doc.document_mut().get_dictionary_mut(doc.document().get_pages().at(2)).value()->set("Rotate", Object(270));
    // Read after the direct edit above, so that edit does not disturb the comparison.
    const auto revision = doc.revision();
    EXPECT_EQ(rotate_pages(doc, std::vector<std::uint32_t>{0}, 45).error(),
              "Failed to rotate page 0: rotation must be a multiple of 90, got 45");
    // Page 0 exists, page 5 does not: nothing turns.
    EXPECT_EQ(rotate_pages(doc, std::vector<std::uint32_t>{0, 5}, 90).error(),
              "Failed to rotate page 5: page index 6 out of range (document has 2 pages)");
    // Page 0 was valid and came first in the list, so a rotation applied page by page would have
    // left a /Rotate entry here.
    EXPECT_FALSE(doc.document().get_dictionary(doc.document().get_pages().at(1)).value()->has("Rotate"));
    EXPECT_EQ(doc.revision(), revision);

    // A page without /Rotate starts at 0, and -90 is stored as 270.
    ASSERT_TRUE(rotate_pages(doc, std::vector<std::uint32_t>{0}, -90).has_value());
    // The starting 270 plus 450 makes 720, which is two full turns and is stored as 0. The entry
    // stays in the page, as rotate_of needs it to be there.
    ASSERT_TRUE(rotate_pages(doc, std::vector<std::uint32_t>{1}, 450).has_value());
    auto rotate_of = [&](std::uint32_t n) {
        return *doc.document().get_dictionary(doc.document().get_pages().at(n)).value()->find("Rotate")->if_integer();
    };
    EXPECT_EQ(rotate_of(1), 270);
    EXPECT_EQ(rotate_of(2), 0);

    // An empty page list succeeds and still counts as an edit, so the revision moves on although
    // no page turns.
    const auto before = doc.revision();
    ASSERT_TRUE(rotate_pages(doc, std::vector<std::uint32_t>{}, 90).has_value());
    EXPECT_NE(doc.revision(), before);
    EXPECT_TRUE(doc.modified());
}

TEST(OpenDocumentPages, ReorderFlattensAndKeepsInheritedAttributes) {
    OpenDocument doc = open_doc(labelled(L({"First", "Second", "Third"}), true));
    // The three refused orders cover a repeated page, a list that is too short and an index
    // outside the document. The repeated one has the right length, so comparing lengths would not
    // be enough.
    EXPECT_EQ(reorder_pages(doc, std::vector<std::uint32_t>{0, 0, 1}).error(),
              "Failed to reorder pages: the new order must name each of the 3 pages once.");
    EXPECT_EQ(reorder_pages(doc, std::vector<std::uint32_t>{0}).error(),
              "Failed to reorder pages: the new order must name each of the 3 pages once.");
    EXPECT_EQ(reorder_pages(doc, std::vector<std::uint32_t>{0, 1, 3}).error(),
              "Failed to reorder pages: the new order must name each of the 3 pages once.");
    // A document with one page gets a message of its own in the singular.
    OpenDocument single = open_doc(labelled(L({"Only"}), true));
    EXPECT_EQ(reorder_pages(single, std::vector<std::uint32_t>{0, 0}).error(),
              "Failed to reorder pages: the new order must name the document's one page once.");
    // Each entry names the old index of the page that goes to that place, so {2, 0, 1} puts the
    // third page first.
    ASSERT_TRUE(reorder_pages(doc, std::vector<std::uint32_t>{2, 0, 1}).has_value());
    EXPECT_EQ(labels_of(doc.document()), L({"Third", "First", "Second"}));
    const auto root = *doc.document().catalog().value()->find("Pages")->if_reference();
    for (const auto& [n, id] : doc.document().get_pages()) {
        const auto* page = doc.document().get_dictionary(id).value();
        // The pages hung under the intermediate node before. Now they hang directly under the
        // root, so the media box and resources have to be found in the page dictionary itself.
        EXPECT_EQ(*page->find("Parent")->if_reference(), root);
        EXPECT_EQ(page->find("MediaBox")->debug(), "[0 0 400 500]");
        EXPECT_TRUE(page->has("Resources"));
    }
    ScratchDir dir;
    const auto out = dir.path() / "reordered.pdf";
    ASSERT_TRUE(doc.save_to(out).has_value());
    qpdf_clean(out);
    // Reads the saved file with a separate program, so a mistake shared by this library's writer
    // and reader would still show.
    if (have("pdftotext")) {
        const std::string first = run("pdftotext -f 1 -l 1 '" + out.string() + "' -");
        EXPECT_NE(first.find("Third"), std::string::npos) << first;
        EXPECT_NE(run("pdftotext -f 3 -l 3 '" + out.string() + "' -").find("Second"), std::string::npos);
    }
}

TEST(OpenDocumentPages, ExtractSplitAndMergeFiles) {
    ScratchDir dir;
    OpenDocument doc = open_doc(labelled(L({"P1", "P2", "P3", "P4", "P5"})));
    const auto revision = doc.revision();

    const auto extracted = dir.path() / "extracted.pdf";
    EXPECT_EQ(extract_pages_to_file(doc, std::vector<std::uint32_t>{}, extracted).error(),
              "No pages selected for extraction");
    // The pages are written in the order of the list, not in document order.
    ASSERT_TRUE(extract_pages_to_file(doc, std::vector<std::uint32_t>{2, 0}, extracted).has_value());
    qpdf_clean(extracted);
    auto reread = Document::load(extracted);
    ASSERT_TRUE(reread.has_value());
    EXPECT_EQ(labels_of(*reread), L({"P3", "P1"}));
    // Searches the raw bytes and not the pages, because labels_of cannot see an object that no
    // page refers to.
    EXPECT_EQ(slurp(extracted).find("(P2)"), std::string::npos);
    EXPECT_EQ(extract_pages_to_file(doc, std::vector<std::uint32_t>{7}, extracted).error(),
              "Failed to extract pages: page index 8 out of range (document has 5 pages)");
    // The open document's own file is never the target.
    const auto own = dir.path() / "own.pdf";
    write(own, "original bytes");
    // The last argument is the path of the open document. When the output is the same file the
    // call is refused before anything is written, as the unchanged bytes show.
    EXPECT_EQ(extract_pages_to_file(doc, std::vector<std::uint32_t>{0}, own, own).error(),
              "Failed to save extracted PDF: the output is the open document's own file");
    EXPECT_EQ(slurp(own), "original bytes");

    const auto folder = dir.path() / "parts" / "deeper";
    // Ranges count from one and include both ends, and each range becomes one numbered file.
    // Neither level of the folder exists yet, so both have to be created.
    auto parts = split_pdf(doc.document(), std::vector<std::string>{"1-2", "3"}, folder);
    ASSERT_TRUE(parts.has_value()) << parts.error();
    EXPECT_EQ(*parts, (std::vector<std::string>{(folder / "split_1.pdf").string(), (folder / "split_2.pdf").string()}));
    EXPECT_EQ(labels_of(Document::load(folder / "split_1.pdf").value()), L({"P1", "P2"}));
    EXPECT_EQ(labels_of(Document::load(folder / "split_2.pdf").value()), L({"P3"}));
    for (const auto& p : *parts) qpdf_clean(p);

    const auto empty_folder = dir.path() / "none";
    // The message names the first page that is missing, 6 of 5, and not the end of the range.
    EXPECT_EQ(split_pdf(doc.document(), std::vector<std::string>{"1-9"}, empty_folder).error(),
              "Failed to split PDF: page index 6 out of range (document has 5 pages)");
    // The check throws if the folder is absent, so it shows two things: the folder was made, and
    // the failed split left nothing in it.
    EXPECT_TRUE(fs::is_empty(empty_folder));
    EXPECT_EQ(split_pdf(doc.document(), std::vector<std::string>{"2", "x"}, empty_folder).error(),
              "Invalid page number: x");
    // An ordinary file in the place of a parent folder makes creation fail whatever rights the
    // test runs with.
    const auto blocker = dir.path() / "file";
    write(blocker, "x");
    auto refused = split_pdf(doc.document(), std::vector<std::string>{"1"}, blocker / "sub");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("Failed to create output directory: ")) << refused.error();

    auto pages = split_into_pages(doc.document(), dir.path() / "pages");
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 5u);
    // File names count from one, so the entry at index 4 is page_5.pdf.
    EXPECT_EQ(fs::path((*pages)[4]).filename(), "page_5.pdf");
    EXPECT_EQ(labels_of(Document::load((*pages)[4]).value()), L({"P5"}));

    EXPECT_EQ(merge_pdfs({}, dir.path() / "m.pdf").error(), "Failed to merge PDFs: empty page range");
    const std::vector<fs::path> inputs = {extracted, folder / "split_1.pdf"};
    ASSERT_TRUE(merge_pdfs(inputs, dir.path() / "merged.pdf").has_value());
    // The inputs are joined in list order, P3 and P1 and then P1 and P2. The page present in both
    // is kept twice.
    EXPECT_EQ(labels_of(Document::load(dir.path() / "merged.pdf").value()), L({"P3", "P1", "P1", "P2"}));
    qpdf_clean(dir.path() / "merged.pdf");
    EXPECT_EQ(merge_pdfs(inputs, own, own).error(),
              "Failed to save merged PDF: the output is the open document's own file");

    // Extracting, splitting and merging read from the open document alone, so neither its revision
    // nor its modified flag may have moved since the start.
    EXPECT_EQ(doc.revision(), revision);
    EXPECT_FALSE(doc.modified());
}

TEST(OpenDocumentPages, RectAndDictHelpers) {
    using folivane_objkit::object::Array;
    using folivane_objkit::object::Dictionary;
    Dictionary d;
    // The corners are given the wrong way round, with integers and a real mixed. The result is
    // ordered as smallest x, smallest y, largest x, largest y.
    d.set("Rect", Object(Array{Object(100), Object(200), Object(50.0), Object(20)}));
    EXPECT_EQ(parse_rect_f32(d), (std::array<float, 4>{50, 20, 100, 200}));
    d.set("Rect", Object(Array{Object(1), Object(2), Object(3)}));
    EXPECT_FALSE(parse_rect_f32(d).has_value());
    // The function gets the dictionary without its document, so a reference cannot be followed and
    // counts as no rectangle.
    d.set("Rect", Object(ObjectId{5, 0}));
    EXPECT_FALSE(parse_rect_f32(d).has_value());
    // Where one of two values is not a number, the other is used for both sides: the x values NaN
    // and 3 give 3 and 3.
    d.set("Rect", Object(Array{Object(std::nan("")), Object(2), Object(3), Object(4)}));
    EXPECT_EQ(parse_rect_f32(d), (std::array<float, 4>{3, 2, 3, 4}));
}

// Returns tightly packed pixels without alpha and reports 3 channels for colour or 1 for grey.
std::vector<std::uint8_t> decode_png(const fs::path& path, std::uint32_t& channels) {
    const std::string file = slurp(path);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << path;
    channels = (image.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1;
    // The output format has to be set between the two read calls and before the buffer is made,
    // because the buffer size is computed from it.
    image.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    return pixels;
}

TEST(OpenDocumentImages, NamesAndRealPictures) {
    const auto jpeg = pdf_manip::image_encode::encode_jpeg(std::vector<std::uint8_t>{9, 99, 199}, 1, 1, 90).value();
    const std::string jpeg_bytes(jpeg.begin(), jpeg.end());
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto j1 = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /DCTDecode",
        jpeg_bytes);
    // A second object with the same bytes as the first. Both are expected in the output, so equal
    // pictures are not merged into one.
    const auto j2 = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /DCTDecode",
        jpeg_bytes);
    const auto rgb = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
        "/BitsPerComponent 8 /Filter /FlateDecode",
        folivane_test::flate(std::string("\xFF\x00\x00\x00\xFF\x00", 6)));
    const auto cmyk = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceCMYK "
        "/BitsPerComponent 8",
        std::string("\x00\xFF\x00\x00", 4));
    // A grey picture of 4 by 4 needs 16 bytes and has 3, so it cannot be turned into pixels.
    const auto shortdata = b.add_stream(
        "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8",
        "abc");
    // The images a page paints are the ones exported.
    const auto c1 = b.add_stream("", "/A Do /B Do");
    const auto c2 = b.add_stream("", "/C Do /D Do /E Do");
    const auto p1 =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 9 9] /Contents {} /Resources << /XObject << /A {} "
                          "/B {} >> >> >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(c1), PdfBuilder::ref(j1), PdfBuilder::ref(j2)));
    const auto p2 =
        b.add(fmt::format("<< /Type /Page /Parent {} /MediaBox [0 0 9 9] /Contents {} /Resources << /XObject << /C {} "
                          "/D {} /E {} >> >> >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(c2), PdfBuilder::ref(rgb), PdfBuilder::ref(cmyk),
                          PdfBuilder::ref(shortdata)));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{} {}] /Count 2 >>", PdfBuilder::ref(p1), PdfBuilder::ref(p2)));
    const auto catalog = b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    OpenDocument doc = open_doc(b.build());

    ScratchDir dir;
    const auto folder = dir.path() / "images";
    auto written = extract_images(doc, folder);
    ASSERT_TRUE(written.has_value()) << written.error();
    std::vector<std::string> names;
    for (const auto& info : *written) names.push_back(fs::path(info.path).filename().string());
    // The first number is the page, counted from one. The second counts images from zero and runs
    // on across pages, so page 2 begins at 2. The extension shows what was possible: JPEG data as
    // it is, PNG for decoded pixels, and bin for data that did not decode.
    EXPECT_EQ(names, L({"image_p1_0.jpg", "image_p1_1.jpg", "image_p2_2.png", "image_p2_3.png", "image_p2_4.bin"}));
    // The JPEG must come out byte for byte, because encoding it again would lose quality.
    EXPECT_EQ(slurp(folder / "image_p1_0.jpg"), jpeg_bytes);
    std::uint32_t channels = 0;
    EXPECT_EQ(decode_png(folder / "image_p2_2.png", channels), (std::vector<std::uint8_t>{255, 0, 0, 0, 255, 0}));
    EXPECT_EQ(channels, 3u);
    // CMYK magenta becomes RGB magenta.
    EXPECT_EQ(decode_png(folder / "image_p2_3.png", channels), (std::vector<std::uint8_t>{255, 0, 255}));
    EXPECT_EQ(slurp(folder / "image_p2_4.bin"), "abc");
    // Entry 3 is the CMYK picture. The report names the colour space found in the document,
    // although the PNG written for it holds RGB.
    EXPECT_EQ((*written)[3].to_json().dump(),
              fmt::format(R"({{"page":2,"width":1,"height":1,"color_space":"DeviceCMYK","path":"{}"}})",
                          (folder / "image_p2_3.png").string()));

    const auto blocker = dir.path() / "file";
    write(blocker, "x");
    auto refused = extract_images(doc, blocker / "sub");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("Failed to create output directory: ")) << refused.error();
}

TEST(OpenDocumentAttachments, AddListExtractRemove) {
    OpenDocument doc = open_doc(labelled(L({"A"})));
    EXPECT_TRUE(list_attachments(doc).empty());
    const auto revision = doc.revision();
    ASSERT_TRUE(add_attachment(doc, "a.txt", bytes_of("hello attachment"), "text/plain").has_value());
    EXPECT_NE(doc.revision(), revision);
    EXPECT_TRUE(doc.modified());
    const auto listed = list_attachments(doc);
    // "hello attachment" is 16 bytes long. The description and creation date were not given and
    // appear as empty strings, not as missing keys.
    EXPECT_EQ(to_json(listed).dump(),
              R"([{"name":"a.txt","size_bytes":16,"description":"","mime_type":"text/plain","creation_date":""}])");
    EXPECT_EQ(extract_attachment(doc, "a.txt").value(), bytes_of("hello attachment"));
    // A second attachment of the same name is refused, so names can serve as the key for
    // extracting and removing.
    EXPECT_EQ(add_attachment(doc, "a.txt", bytes_of("again"), "text/plain").error(),
              "Attachment 'a.txt' already exists");

    ScratchDir dir;
    const auto saved = dir.path() / "with.pdf";
    ASSERT_TRUE(doc.save_to(saved).has_value());
    qpdf_clean(saved);
    if (have("qpdf")) {
        // The output must match exactly, so a warning from qpdf mixed into it would fail the test
        // too.
        EXPECT_EQ(run("qpdf --show-attachment=a.txt '" + saved.string() + "'"), "hello attachment");
    }

    auto removed =
        edit_with_undo(doc, "remove-attachment", [](OpenDocument& d) { return remove_attachment(d, "a.txt"); });
    ASSERT_TRUE(removed.has_value());
    EXPECT_TRUE(list_attachments(doc).empty());
    // This removal fails and must leave no undo step behind; otherwise the undo below would not
    // bring the attachment back.
    EXPECT_EQ(remove_attachment(doc, "a.txt").error(), "Attachment 'a.txt' not found");
    ASSERT_TRUE(doc.undo().value());
    EXPECT_EQ(list_attachments(doc).size(), 1u);
}

}  // namespace

}  // namespace open_document_pages_test
