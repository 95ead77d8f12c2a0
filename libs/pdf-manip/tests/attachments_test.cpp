#include "pdf_manip/attachments.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include "helpers.hpp"

namespace attachments_test {

namespace {

using namespace manip_test;
using namespace pdf_manip::attachments;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::string> names_of(const Document& doc) {
    std::vector<std::string> out;
    for (const auto& info : list_attachments(doc)) out.push_back(info.name);
    return out;
}

// A one-page document with extra catalog entries and extra objects.
std::string document_with(std::string_view catalog_extra, const std::vector<std::string>& objects = {}) {
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 10 10] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    for (const auto& body : objects) (void)b.add(body);  // numbers 3, 4, ...
    const auto catalog =
        b.add("<< /Type /Catalog /Pages " + PdfBuilder::ref(pages) + " " + std::string(catalog_extra) + " >>");
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    return b.build();
}

TEST(Attachments, RoundTripThroughQpdf) {
    Document doc = load(document_with(""));
    EXPECT_TRUE(list_attachments(doc).empty());
    std::string payload;
    for (int i = 0; i < 5000; ++i) payload += fmt::format("line {} of the attached file\n", i);
    payload.push_back('\0');
    payload += "\xFF\xFE binary tail";
    ASSERT_TRUE(add_attachment(doc, "a.txt", bytes_of(payload), "text/plain").has_value());

    const auto listed = list_attachments(doc);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], (AttachmentInfo{"a.txt", "", "text/plain", "", payload.size()}));
    auto extracted = extract_attachment(doc, "a.txt");
    ASSERT_TRUE(extracted.has_value()) << extracted.error();
    EXPECT_EQ(*extracted, bytes_of(payload));

    TempDir dir("attach");
    const auto with = dir.file("with.pdf");
    save_and_check(doc, with);
    if (have_tool("qpdf")) {
        const auto list = run_tool("qpdf --list-attachments " + quoted(with));
        EXPECT_EQ(list.status, 0);
        EXPECT_NE(list.output.find("a.txt"), std::string::npos) << list.output;
        const auto shown = run_tool("qpdf --show-attachment=a.txt " + quoted(with));
        EXPECT_EQ(shown.output, payload);
    }

    ASSERT_TRUE(remove_attachment(doc, "a.txt").has_value());
    EXPECT_TRUE(list_attachments(doc).empty());
    const auto without = dir.file("without.pdf");
    save_and_check(doc, without);
    // The file's data leaves the document with its entry.
    for (const auto& [id, obj] : doc.objects)
        EXPECT_FALSE(obj.is_stream() && obj.if_stream()->dict.has_type("EmbeddedFile"));
    if (have_tool("qpdf")) {
        const auto list = run_tool("qpdf --list-attachments " + quoted(without));
        EXPECT_EQ(list.output.find("a.txt"), std::string::npos) << list.output;
    }
    EXPECT_EQ(remove_attachment(doc, "a.txt").error(), "Attachment 'a.txt' not found");
}

TEST(Attachments, TreeStaysSortedAndNamesUnique) {
    Document doc = load(document_with(""));
    for (const char* name : {"charlie.txt", "alpha.txt", "bravo.txt"})
        ASSERT_TRUE(add_attachment(doc, name, bytes_of(name), "text/plain").has_value());
    EXPECT_EQ(names_of(doc), (std::vector<std::string>{"alpha.txt", "bravo.txt", "charlie.txt"}));
    const std::size_t objects = doc.objects.size();
    auto again = add_attachment(doc, "bravo.txt", bytes_of("other"), "text/plain");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "Attachment 'bravo.txt' already exists");
    EXPECT_EQ(doc.objects.size(), objects);
    EXPECT_EQ(extract_attachment(doc, "bravo.txt").value(), bytes_of("bravo.txt"));
    if (have_tool("qpdf")) {
        TempDir dir("sorted");
        save_and_check(doc, dir.file("out.pdf"));
        // qpdf reads the tree with its own rules for sorted keys.
        EXPECT_EQ(run_tool("qpdf --show-attachment=charlie.txt " + quoted(dir.file("out.pdf"))).output, "charlie.txt");
    }
}

TEST(Attachments, UnicodeNameIsATextString) {
    Document doc = load(document_with(""));
    const std::string name = "na\xC3\xAFve \xF0\x9F\x98\x80.txt";  // "naïve 😀.txt"
    ASSERT_TRUE(add_attachment(doc, name, bytes_of("x"), "").has_value());
    const auto* tree =
        resolve_dict(doc, *resolve_dict(doc, *doc.catalog().value()->find("Names"))->find("EmbeddedFiles"));
    const auto spec_id = *tree->find("Names")->if_array()->at(1).if_reference();
    const auto* spec = doc.get_dictionary(spec_id).value();
    const std::string uf = spec->find("UF")->if_string()->bytes;
    EXPECT_EQ(uf, std::string("\xFE\xFF\x00n\x00"
                              "a\x00\xEF\x00v\x00"
                              "e\x00 \xD8\x3D\xDE\x00\x00.\x00t\x00x\x00t",
                              26));
    EXPECT_EQ(spec->find("F")->if_string()->bytes, name);
    EXPECT_EQ(names_of(doc), std::vector<std::string>{name});
    if (have_tool("qpdf")) {
        TempDir dir("unicode");
        save_and_check(doc, dir.file("out.pdf"));
        // qpdf shows the preferred name, which it reads from /UF as a text string.
        const auto listed = run_tool("qpdf --list-attachments --verbose " + quoted(dir.file("out.pdf"))).output;
        EXPECT_NE(listed.find(name), std::string::npos) << listed;
    }
}

TEST(Attachments, OddTrees) {
    // 3: a file spec without /EF; 4: kids-only root; 5, 6: leaves; 7: stream with a real /Size.
    const std::string ef_stream =
        "<< /Type /EmbeddedFile /Params << /Size 3.5 /CreationDate (D:20240101120000Z) >> "
        "/Length 3 >>\nstream\nabc\nendstream";
    Document doc = load(document_with(
        "/Names << /EmbeddedFiles 4 0 R >>",
        {"<< /Type /Filespec /F (noef) /Desc (about) >>", "<< /Kids [5 0 R 6 0 R 4 0 R] >>",
         "<< /Limits [(b) (d)] /Names [(b) 3 0 R (d) 8 0 R] >>", "<< /Limits [(k) (m)] /Names [(k) 3 0 R (m) 8 0 R] >>",
         ef_stream, "<< /Type /Filespec /F (real) /EF << /F 7 0 R >> >>"}));
    const auto listed = list_attachments(doc);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0], (AttachmentInfo{"b", "about", "application/octet-stream", "", 0}));
    EXPECT_EQ(listed[1], (AttachmentInfo{"d", "", "application/octet-stream", "D:20240101120000Z", 0}));
    EXPECT_EQ(extract_attachment(doc, "b").error(), "No /EF in filespec");
    EXPECT_EQ(extract_attachment(doc, "d").value(), bytes_of("abc"));
    EXPECT_EQ(remove_attachment(doc, "b").error(), "No /Names in catalog");

    // Kids only, reached through a /Names reference: removal refuses, adding
    // lands in the leaf whose range covers the key.
    Document doc2 =
        load(document_with("/Names 9 0 R", {"<< /Type /Filespec /F (noef) >>", "<< /Kids [5 0 R 6 0 R 4 0 R] >>",
                                            "<< /Limits [(b) (d)] /Names [(b) 3 0 R (d) 3 0 R] >>",
                                            "<< /Limits [(k) (m)] /Names [(k) 3 0 R (m) 3 0 R] >>", "<< >>", "<< >>",
                                            "<< /EmbeddedFiles 4 0 R >>"}));
    EXPECT_EQ(remove_attachment(doc2, "b").error(), "EmbeddedFiles /Names is not an array");
    ASSERT_TRUE(add_attachment(doc2, "c", bytes_of("see"), "text/plain").has_value());
    ASSERT_TRUE(add_attachment(doc2, "z", bytes_of("zed"), "text/plain").has_value());
    EXPECT_EQ(names_of(doc2), (std::vector<std::string>{"b", "c", "d", "k", "m", "z"}));
    EXPECT_EQ(doc2.get_dictionary(ObjectId{6, 0}).value()->find("Limits")->debug(), "[(k) (z)]");
    EXPECT_EQ(extract_attachment(doc2, "z").value(), bytes_of("zed"));
}

TEST(Attachments, NameTreeValuesKeepEveryPairAsStored) {
    // 3: kids-only root (it loops back to itself); 4: a leaf with a direct
    // value, a name key, a reference and an odd tail; 5: a leaf whose /Names
    // is a reference (not followed); 6: the array it names.
    Document doc = load(document_with(
        "/Names << /EmbeddedFiles 3 0 R >>",
        {"<< /Kids [4 0 R 5 0 R 3 0 R] >>", "<< /Names [(a) << /F (direct) >> /b 7 0 R (c) 7 0 R (odd)] >>",
         "<< /Names 6 0 R >>", "[(hidden) 7 0 R]", "<< /Type /Filespec /F (c) >>"}));
    const Dictionary* tree = doc.get_dictionary(ObjectId{3, 0}).value();
    const auto values = collect_name_tree_values(doc, *tree);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].first, "a");
    EXPECT_TRUE(values[0].second->is_dict());
    EXPECT_EQ(values[1].first, "c");
    EXPECT_EQ(*values[1].second->if_reference(), (ObjectId{7, 0}));
    // The file-specification list is the same walk, references only.
    const auto entries = collect_embedded_file_entries(doc, *tree);
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, ObjectId>>{{"c", ObjectId{7, 0}}}));
}

TEST(Attachments, DirectTreeKeepsItsEntries) {
    Document doc = load(
        document_with("/Names << /EmbeddedFiles << /Names [(old) 3 0 R] >> >>", {"<< /Type /Filespec /F (old) >>"}));
    ASSERT_TRUE(add_attachment(doc, "new", bytes_of("n"), "text/plain").has_value());
    EXPECT_EQ(names_of(doc), (std::vector<std::string>{"new", "old"}));
}

TEST(Attachments, Refusals) {
    Document doc = load(document_with(""));
    EXPECT_EQ(extract_attachment(doc, "x").error(), "No /Names in catalog");
    EXPECT_EQ(remove_attachment(doc, "x").error(), "No /Names in catalog");
    Document names_only = load(document_with("/Names << >>"));
    EXPECT_EQ(extract_attachment(names_only, "x").error(), "No /EmbeddedFiles name tree");
    Document no_root = doc.clone();
    no_root.trailer.remove("Root");
    EXPECT_EQ(extract_attachment(no_root, "x").error(), "No /Root in trailer");
    EXPECT_EQ(add_attachment(no_root, "x", bytes_of("x"), "").error(), "No /Root in trailer");
    EXPECT_EQ(no_root.objects.size(), doc.objects.size());
    ASSERT_TRUE(add_attachment(doc, "x", bytes_of("x"), "").has_value());
    EXPECT_EQ(extract_attachment(doc, "y").error(), "Attachment 'y' not found");
    // A kid that points back at the root does not make the walk run forever.
    Document loop = load(document_with("/Names << /EmbeddedFiles 3 0 R >>", {"<< /Kids [3 0 R] >>"}));
    EXPECT_TRUE(list_attachments(loop).empty());
}

// zlib data that inflates to `size` zero bytes, made without holding them.
std::string zeros_deflated(std::size_t size) {
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<unsigned char> in(1 << 20, 0);
    std::string out;
    std::vector<unsigned char> buf(1 << 16);
    std::size_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t n = std::min(left, in.size());
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = buf.data();
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

TEST(Attachments, ExtractionStopsAtTheDecodeLimit) {
    const std::string bomb = zeros_deflated(folivane_objkit::object::DEFAULT_DECODE_LIMIT + 4096);
    PdfBuilder b;
    const auto pages = b.reserve();
    const auto page = b.add("<< /Type /Page /Parent " + PdfBuilder::ref(pages) + " /MediaBox [0 0 10 10] >>");
    b.set(pages, "<< /Type /Pages /Kids [" + PdfBuilder::ref(page) + "] /Count 1 >>");
    const auto data = b.add_stream("/Type /EmbeddedFile /Filter /FlateDecode", bomb);
    const auto spec = b.add(fmt::format("<< /Type /Filespec /F (bomb) /EF << /F {} >> >>", PdfBuilder::ref(data)));
    const auto catalog =
        b.add(fmt::format("<< /Type /Catalog /Pages {} /Names << /EmbeddedFiles << /Names [(bomb) {}] "
                          ">> >> >>",
                          PdfBuilder::ref(pages), PdfBuilder::ref(spec)));
    b.trailer("/Root " + PdfBuilder::ref(catalog));
    Document doc = load(b.build());
    auto r = extract_attachment(doc, "bomb");
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find("268435456"), std::string::npos) << r.error();
}

TEST(Attachments, LossyUtf8) {
    EXPECT_EQ(lossy_utf8("ok"), "ok");
    EXPECT_EQ(lossy_utf8("a\xFF"
                         "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(lossy_utf8("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace

}  // namespace attachments_test
