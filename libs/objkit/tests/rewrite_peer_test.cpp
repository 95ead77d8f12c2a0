// Load-and-save of files in the forms other tools write (object streams,
// linearized, incremental updates) and of damaged files: every output must
// pass qpdf's check, keep its pages and render like its input (pdftoppm).
// qpdf and pdftoppm are black boxes; the tests skip when they are missing.
#include <gtest/gtest.h>

#include "folivane_test/pdf_builder.hpp"
#include "helpers.hpp"
#include "peer.hpp"

namespace rewrite_peer_test {

namespace {

using namespace objkit_test;
using folivane_test::PdfBuilder;

// Pages of text with their own font and link annotations: many small
// objects, as in text-heavy documents.
std::string text_document(int page_count) {
    PdfBuilder b;
    const auto pages = b.reserve();
    std::string kids;
    for (int p = 0; p < page_count; ++p) {
        std::string content = "BT /F1 11 Tf 72 740 Td 14 TL\n";
        for (int line = 0; line < 40; ++line) {
            content += fmt::format("(Page {} line {}: the quick brown fox jumps over the lazy dog.) '\n", p + 1, line);
        }
        content += "ET\n";
        const auto stream = b.add_stream("/Filter /FlateDecode", folivane_test::flate(content));
        const auto font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        std::string annots;
        for (int a = 0; a < 6; ++a) {
            annots += b.ref(b.add(fmt::format("<< /Type /Annot /Subtype /Link /Rect [72 {} 300 {}] /Border [0 0 0] "
                                              "/A << /S /URI /URI (https://example.org/page/{}/link/{}) >> >>",
                                              700 - 14 * a, 712 - 14 * a, p, a))) +
                      " ";
        }
        const auto page = b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] /Resources " +
                                "<< /Font << /F1 " + b.ref(font) + " >> >> /Contents " + b.ref(stream) + " /Annots [" +
                                annots + "] >>");
        kids += b.ref(page) + " ";
    }
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_count));
    const auto info = b.add("<< /Title (Folivane rewrite test) /Producer (PdfBuilder) >>");
    b.trailer("/Root " + b.ref(b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>")) + " /Info " + b.ref(info));
    return b.build();
}

// An incremental update that replaces the first page's content.
std::string with_update(std::string file) {
    const std::size_t sx = file.rfind("startxref");
    const std::size_t prev = std::stoul(file.substr(sx + 10));
    const std::size_t size_at = file.find("/Size ", file.rfind("trailer"));
    const std::uint32_t size = static_cast<std::uint32_t>(std::stoul(file.substr(size_at + 6)));
    // The first page's content stream is object 2 in text_document.
    const std::string content = "BT /F1 30 Tf 72 700 Td (Updated page) Tj ET";
    const std::size_t at = file.size();
    file += fmt::format("2 0 obj\n<< /Length {} >>\nstream\n{}\nendstream\nendobj\n", content.size(), content);
    const std::size_t xref = file.size();
    const std::size_t root_at = file.find("/Root ", file.rfind("trailer"));
    const std::string root = file.substr(root_at + 6, file.find(" R", root_at) + 2 - root_at - 6);
    file += fmt::format("xref\n2 1\n{:010} 00000 n \ntrailer\n<< /Size {} /Root {} /Prev {} >>\nstartxref\n{}\n%%EOF\n",
                        at, size, root, prev, xref);
    return file;
}

std::string saved_with_object_streams(Document& doc) {
    Bytes out;
    folivane_objkit::writer::VecSink sink(out);
    if (!doc.save_with_object_streams(sink)) return {};
    return text_of(out);
}

// The pages of a file rendered at 50 dpi, one image each; empty on failure.
std::vector<std::string> render(const TempDir& dir, const std::string& name) {
    const auto r =
        run_tool(fmt::format("pdftoppm -r 50 '{}' '{}'", dir.file(name).string(), dir.file(name + "-page").string()));
    std::vector<std::string> pages;
    if (r.status != 0) return pages;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.file(""))) {
        if (e.path().filename().string().starts_with(name + "-page")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        pages.push_back(read_file(f));
        std::filesystem::remove(f);
    }
    return pages;
}

int qpdf_pages(const std::filesystem::path& file) {
    const auto r = run_tool(fmt::format("qpdf --show-npages '{}'", file.string()));
    return r.status == 0 ? std::atoi(r.output.c_str()) : -1;
}

TEST(RewritePeerTest, VariantsLoadSaveCheckAndRenderTheSame) {
    if (!have_tool("qpdf") || !have_tool("pdftoppm"))
        GTEST_SKIP() << "qpdf or pdftoppm (poppler-utils) is not installed";
    TempDir dir("rewrite");
    const std::string original = text_document(3);
    write_file(dir.file("original.pdf"), original);
    ASSERT_EQ(run_tool(fmt::format("qpdf --object-streams=generate '{}' '{}'", dir.file("original.pdf").string(),
                                   dir.file("objstm.pdf").string()))
                  .status,
              0);
    ASSERT_EQ(run_tool(fmt::format("qpdf --linearize '{}' '{}'", dir.file("original.pdf").string(),
                                   dir.file("linearized.pdf").string()))
                  .status,
              0);
    write_file(dir.file("incremental.pdf"), with_update(original));
    // Damage: the table and trailer cut off; the table overwritten with junk.
    const std::size_t xref = original.rfind("xref\n0 ");
    write_file(dir.file("truncated.pdf"), original.substr(0, xref + 7));
    std::string garbage = original;
    for (std::size_t i = xref + 5; i < xref + 205 && i < garbage.size(); ++i)
        garbage[i] = static_cast<char>('#' + i % 7);
    write_file(dir.file("garbage.pdf"), garbage);

    for (const char* variant : {"original", "objstm", "linearized", "incremental", "truncated", "garbage"}) {
        SCOPED_TRACE(variant);
        const std::string input = read_file(dir.file(std::string(variant) + ".pdf"));
        auto doc = Document::load_mem(bytes_of(input));
        ASSERT_TRUE(doc) << doc.error().message();
        Document copy = doc->clone();
        const std::string plain = saved(*doc);
        const std::string packed = saved_with_object_streams(copy);
        ASSERT_FALSE(plain.starts_with("ERROR"));
        ASSERT_FALSE(packed.empty());
        write_file(dir.file("plain.pdf"), plain);
        write_file(dir.file("packed.pdf"), packed);

        // pdftoppm cannot open a file cut before its trailer: the damaged
        // variants are then compared with the undamaged original.
        auto expected = render(dir, std::string(variant) + ".pdf");
        if (expected.empty()) expected = render(dir, "original.pdf");
        ASSERT_EQ(expected.size(), 3u);
        for (const char* out : {"plain.pdf", "packed.pdf"}) {
            SCOPED_TRACE(out);
            const auto check = run_tool(fmt::format("qpdf --check '{}'", dir.file(out).string()));
            EXPECT_EQ(check.status, 0) << check.output;
            EXPECT_EQ(qpdf_pages(dir.file(out)), 3);
            EXPECT_TRUE(render(dir, out) == expected) << "pages render differently";
        }
    }
}

TEST(RewritePeerTest, ClassicTableOfAFileWithHolesInItsNumberingReadsInPoppler) {
    // Numbers without an object (deleted objects, or the linearization
    // dictionary, object-stream containers and cross-reference streams a
    // rewrite leaves out). With this form field to handle, poppler gives up
    // a whole file's table that skips numbers ("Couldn't find trailer
    // dictionary") and reconstructs; listed as free entries, the numbers are
    // fine. The widget is one of animate.pdf's, whose rewrite showed it.
    if (!have_tool("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    PdfBuilder b;
    const auto catalog = b.reserve();
    const auto pages = b.reserve();
    const auto page = b.reserve();
    const auto widget = b.reserve();
    const auto form = b.reserve();
    const auto fields = b.reserve();
    (void)b.reserve();  // two numbers never written: free entries in the source
    (void)b.reserve();
    const auto none = b.add("null");
    const std::string n = b.ref(none);
    b.set(catalog, "<</Type/Catalog/Pages " + b.ref(pages) + "/AcroForm " + b.ref(form) + ">>");
    b.set(pages, "<</Type/Pages/Kids[" + b.ref(page) + "]/Count 1>>");
    b.set(page, "<</Type/Page/Parent " + b.ref(pages) + "/MediaBox[0 0 595 842]/Annots[" + b.ref(widget) + "]>>");
    b.set(widget,
          "<</AA<</D<</JS(try{if(a6_playing){a6_pause();}}catch(e){})/S/JavaScript>>/PC<</JS " + n +
              "/S/JavaScript>>/PI<</JS " + n + "/S/JavaScript>>/PO<</JS " + n + "/S/JavaScript>>/PV<</JS " + n +
              "/S/JavaScript>>/U<</JS(try{if(event.shift)a6_playsRight=!a6_playsRight;if(a6_idx==0)a6_playsRight=true;"
              "if(a6_idx==25)a6_playsRight=false;if(a6_playsRight){a6_playRight();}else{a6_playLeft();}}"
              "catch(e){})"
              "/S/JavaScript>>>>/AP<</N " +
              n +
              ">>/BS<</W 0>>/Contents(animation by animate, v. 2022/09/15)"
              "/F 4/FT/Btn/Ff 65536/H/N"
              "/MK<</I " +
              n +
              "/IF<</FB true/S/A>>/TP 1>>/Rect[176.4 165.34 417 418.66]/Subtype/Widget"
              "/T(anm6)/Type/Annot>>");
    b.set(form, "<</Fields " + b.ref(fields) + ">>");
    b.set(fields, "[" + b.ref(widget) + "]");
    b.trailer("/Root " + b.ref(catalog));
    auto doc = Document::load_mem(bytes_of(b.build()));
    ASSERT_TRUE(doc) << doc.error().message();
    doc->reference_table.format = folivane_objkit::xref::XrefFormat::Table;
    TempDir dir("classic-gaps");
    write_file(dir.file("plain.pdf"), saved(*doc));
    const auto text = folivane_test::run_tool(
        fmt::format("pdftotext '{}' '{}'", dir.file("plain.pdf").string(), dir.file("plain.txt").string()),
        folivane_test::Stderr::Merge);
    EXPECT_EQ(text.status, 0) << text.output;
    EXPECT_EQ(text.output.find("Syntax Error"), std::string::npos) << text.output;
}

TEST(RewritePeerTest, ObjectStreamsMakeTextHeavyFilesSmaller) {
    if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    auto doc = Document::load_mem(bytes_of(text_document(30)));
    ASSERT_TRUE(doc);
    Document copy = doc->clone();
    const std::string plain = saved(*doc);
    const std::string packed = saved_with_object_streams(copy);
    EXPECT_LT(packed.size() * 10, plain.size() * 9) << packed.size() << " vs " << plain.size();
    TempDir dir("objstm-size");
    write_file(dir.file("packed.pdf"), packed);
    const auto check = run_tool(fmt::format("qpdf --check '{}'", dir.file("packed.pdf").string()));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(qpdf_pages(dir.file("packed.pdf")), 30);
}

// The full save keeps the form of its input: a file whose objects sit in
// object streams is written with object streams again (qpdf lists its
// objects as compressed, and the file stays near the size of qpdf's while
// the unpacked save is far larger), a file without them is written with none.
TEST(RewritePeerTest, TheFullSaveKeepsObjectStreamsWhenTheInputHadThem) {
    if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    TempDir dir("keep-objstm");
    write_file(dir.file("classic.pdf"), text_document(20));
    ASSERT_EQ(run_tool(fmt::format("qpdf --object-streams=generate '{}' '{}'", dir.file("classic.pdf").string(),
                                   dir.file("objstm.pdf").string()))
                  .status,
              0);
    const auto compressed_entries = [](const std::filesystem::path& file) {
        const auto r = run_tool(fmt::format("qpdf --show-xref '{}'", file.string()));
        std::size_t n = 0;
        for (std::size_t at = r.output.find(": compressed"); at != std::string::npos;
             at = r.output.find(": compressed", at + 1))
            ++n;
        return n;
    };
    for (const bool packed_input : {false, true}) {
        const std::string name = packed_input ? "objstm.pdf" : "classic.pdf";
        SCOPED_TRACE(name);
        const std::string input = read_file(dir.file(name));
        auto doc = Document::load_mem(bytes_of(input));
        ASSERT_TRUE(doc) << doc.error().message();
        EXPECT_EQ(doc->read_from_object_streams(), packed_input);
        Bytes out;
        folivane_objkit::writer::VecSink sink(out);
        ASSERT_TRUE(doc->save_keeping_object_streams(sink));
        write_file(dir.file("saved.pdf"), text_of(out));
        const auto check = run_tool(fmt::format("qpdf --check '{}'", dir.file("saved.pdf").string()));
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_EQ(qpdf_pages(dir.file("saved.pdf")), 20);
        if (packed_input) {
            EXPECT_GE(compressed_entries(dir.file("saved.pdf")), compressed_entries(dir.file(name)) / 2);
            // Unpacked, the same objects take far more room than qpdf's file.
            auto again = Document::load_mem(bytes_of(input));
            ASSERT_TRUE(again);
            const std::string unpacked = saved(*again);
            EXPECT_LT(out.size() * 10, unpacked.size() * 9) << out.size() << " vs " << unpacked.size();
            EXPECT_LE(out.size(), input.size() * 12 / 10) << out.size() << " vs " << input.size();
        } else {
            EXPECT_EQ(compressed_entries(dir.file("saved.pdf")), 0u);
        }
    }
}

}  // namespace

}  // namespace rewrite_peer_test
