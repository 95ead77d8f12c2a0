// The read-back check every save runs before it replaces a user's file.
#include "folivane_lib/save_check.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "folivane_lib/open_document.hpp"
#include "folivane_test/pdf_builder.hpp"

namespace save_check_test {

namespace {

using folivane_lib::save_check::check_written;
using folivane_lib::save_check::DocumentShape;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Pages (three unless said) whose trailer names `root` as the catalog.
std::string three_pages(const std::string& root_entry, int count = 3) {
    folivane_test::PdfBuilder b;
    // The page tree's number is taken before its contents exist, because the pages name it as
    // /Parent while it lists them as /Kids. The order also fixes the numbering: with this object
    // as 1, the first page is object 2, which the row with "/Root 2 0 R" counts on.
    const auto pages = b.reserve();
    std::string kids;
    for (int i = 0; i < count; ++i) {
        kids += b.ref(b.add("<< /Type /Page /Parent " + b.ref(pages) + " /MediaBox [0 0 612 792] >>")) + " ";
    }
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    const auto catalog = b.add("<< /Type /Catalog /Pages " + b.ref(pages) + " >>");
    // An empty root_entry points the trailer at the real catalog. Other text goes in as it stands,
    // so the catalog is still in the file but the trailer does not lead to it.
    b.trailer(root_entry.empty() ? "/Root " + b.ref(catalog) : root_entry);
    return b.build();
}

TEST(SaveCheck, WrittenBytesMustKeepCatalogAndPages) {
    struct Case {
        const char* name;
        std::string bytes;
        DocumentShape expected;
        const char* refusal;  // none: accepted
    };
    // The expected page count is a lower bound: three pages found pass against 3 or 2 and are
    // refused against 4. The semicolon after "1 page" pins the singular, since "1 pages" would not
    // match.
    const Case cases[] = {
        {"intact", three_pages(""), {true, 3}, nullptr},
        {"more pages than read before", three_pages(""), {true, 2}, nullptr},
        {"pages lost", three_pages(""), {true, 4}, "would hold 3 of the document's 4 pages"},
        {"the one page lost", three_pages("", 0), {true, 1}, "would hold 0 of the document's 1 page;"},
        {"root 0 0 R", three_pages("/Root 0 0 R"), {true, 3}, "trailer does not lead to a document catalog"},
        {"root names a page", three_pages("/Root 2 0 R"), {true, 3}, "trailer does not lead to a document catalog"},
        {"not a PDF", "%PDF-1.7\nnothing here", {true, 3}, "could not be read back"},
    };
    for (const Case& c : cases) {
        auto checked = check_written(bytes_of(c.bytes), c.expected);
        if (!c.refusal) {
            EXPECT_TRUE(checked) << c.name << ": " << checked.error();
            continue;
        }
        // Ends the test if a row is accepted by mistake, because error() may be read only on a
        // refusal.
        ASSERT_FALSE(checked) << c.name;
        EXPECT_NE(checked.error().find(c.refusal), std::string::npos) << c.name << ": " << checked.error();
        EXPECT_NE(checked.error().find("the original file was left as it was"), std::string::npos) << c.name;
    }
}

TEST(SaveCheck, SaveOfAnOpenDocumentKeepsItsPages) {
    using folivane_lib::pdf_session::OpenDocument;
    const std::string file = three_pages("");
    auto doc = OpenDocument::open_bytes_checked(bytes_of(file), std::nullopt);
    ASSERT_TRUE(doc) << doc.error().detail;
    const auto path = std::filesystem::temp_directory_path() / "folivane_save_check_test.pdf";
    ASSERT_TRUE(doc->save_to(path));
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(check_written(bytes_of(written), {true, 3}));
    std::filesystem::remove(path);
}

TEST(SaveCheck, FailedCheckLeavesTheUsersFileUntouched) {
    using folivane_lib::pdf_session::OpenDocument;
    const std::string file = three_pages("");
    auto doc = OpenDocument::open_bytes_checked(bytes_of(file), std::nullopt);
    ASSERT_TRUE(doc) << doc.error().detail;
    // The writable model loses its catalog behind the engine's back, as a
    // reader that missed it would leave it.
    doc->document_mut().trailer.remove("Root");
    const auto path = std::filesystem::temp_directory_path() / "folivane_save_check_untouched.pdf";
    {
        // The enclosing block closes the stream, which flushes the bytes before save_to meets the
        // file.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << file;
    }
    // With Root gone from the model the save has to end in an error, and the message must carry
    // the same sentence as a refusal from check_written.
    auto saved = doc->save_to(path);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message().find("the original file was left as it was"), std::string::npos)
        << saved.error().message();
    std::ifstream in(path, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares the whole content, so a truncated or partly rewritten file fails too.
    EXPECT_EQ(kept, file);
    std::filesystem::remove(path);
}

}  // namespace

}  // namespace save_check_test
