// A document built in code must be a valid PDF to other readers: qpdf checks
// its structure, pdftotext reads its text and qpdf lists its outline. The
// tools are black boxes; a test skips when one is missing.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_objkit/document.hpp"
#include "helpers.hpp"

namespace peer_tools_test {

namespace {

using namespace objkit_test;
using folivane_objkit::common_data_structures::text_string;
using folivane_objkit::xref::XrefFormat;
namespace fs = std::filesystem;

// The shell's own lookup decides, and its output is thrown away so that only the exit status
// counts. The name is put into the command unquoted, so it must be a plain word.
bool have_tool(const char* name) {
    return std::system(fmt::format("command -v {} >/dev/null 2>&1", name).c_str()) == 0;
}

// The status stays -1 when no process could be started. Otherwise it is the raw wait status from
// pclose, not the exit code: on Linux an exit code of 2 appears as 512. Compare it only with 0.
struct RunResult {
    int status = -1;
    std::string output;
};

// Standard error is merged into the output, so warnings can be searched for and appear in failure
// messages. The redirection is appended to the text, so it covers just the last command if several
// are chained.
RunResult run(const std::string& command) {
    RunResult r;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buf;
    // The pipe is read to its end before pclose, which waits for the child. Each block is appended
    // with its count because the buffer is not null-terminated.
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
    r.status = ::pclose(pipe);
    return r;
}

// Two pages of Helvetica text and a two-level outline with one entry given
// through a named destination.
Document build_document() {
    // Objects refer to each other in circles (a page names its parent, the parent lists its
    // pages), so empty dictionaries are added first to obtain ids and filled in afterwards. The
    // order of these calls also determines the object numbers: catalog, pages and font come first,
    // then contents and page in turn, which makes the second page object 7.
    Document doc;
    const ObjectId catalog = doc.add_object(Dictionary{});
    const ObjectId pages = doc.add_object(Dictionary{});
    const ObjectId font = doc.add_object(
        Dictionary{{"Type", "Font"}, {"Subtype", "Type1"}, {"BaseFont", "Helvetica"}, {"Encoding", "WinAnsiEncoding"}});
    Array kids;
    std::vector<ObjectId> page_ids;
    const char* texts[] = {"Hello from Folivane (page one)", "Second page at 1234567.89 points"};
    for (const char* text : texts) {
        // The text passes through the object writer because the first one contains parentheses,
        // which also delimit PDF strings.
        const std::string content = fmt::format("BT /F1 18 Tf 72.5 700.25 Td {} Tj ET", written(Object::string(text)));
        const ObjectId contents = doc.add_object(Stream(Dictionary{}, bytes_of(content)));
        const ObjectId page = doc.add_object(Dictionary{
            {"Type", "Page"},
            {"Parent", pages},
            {"MediaBox", Array{0, 0, 612, 792}},
            {"Resources", Dictionary{{"Font", Dictionary{{"F1", font}}}}},
            {"Contents", contents},
        });
        kids.emplace_back(page);
        page_ids.push_back(page);
    }
    *doc.objects.at(pages).if_dict() = Dictionary{{"Type", "Pages"}, {"Kids", kids}, {"Count", 2}};

    // The four outline items link to each other as parent, sibling and child, so all ids are
    // reserved before any is filled. Count is the number of visible entries below an item: 1 for
    // the first chapter, and 3 for the root, its two chapters plus the one section.
    const ObjectId outlines = doc.add_object(Dictionary{});
    const ObjectId first = doc.add_object(Dictionary{});
    const ObjectId child = doc.add_object(Dictionary{});
    const ObjectId second = doc.add_object(Dictionary{});
    *doc.objects.at(first).if_dict() = Dictionary{{"Title", text_string("Chapter one")},
                                                  {"Parent", outlines},
                                                  {"Next", second},
                                                  {"First", child},
                                                  {"Last", child},
                                                  {"Count", 1},
                                                  {"Dest", Array{page_ids[0], "XYZ", 0, 792, 0}}};
    *doc.objects.at(child).if_dict() = Dictionary{
        {"Title", text_string("Section \u00E9t\u00E9")}, {"Parent", first}, {"Dest", Array{page_ids[1], "Fit"}}};
    *doc.objects.at(second).if_dict() = Dictionary{{"Title", text_string("Chapter two")},
                                                   {"Parent", outlines},
                                                   {"Prev", first},
                                                   {"Dest", Object::string("chap2")}};
    *doc.objects.at(outlines).if_dict() =
        Dictionary{{"Type", "Outlines"}, {"First", first}, {"Last", second}, {"Count", 3}};
    *doc.objects.at(catalog).if_dict() = Dictionary{
        {"Type", "Catalog"},
        {"Pages", pages},
        {"Outlines", outlines},
        {"Names",
         Dictionary{{"Dests", Dictionary{{"Names", Array{Object::string("chap2"), Array{page_ids[1], "Fit"}}}}}}},
    };
    doc.trailer.set("Root", catalog);
    doc.trailer.set("Info", doc.add_object(Dictionary{{"Title", text_string("Built in code")}}));
    return doc;
}

class PeerToolsTest : public ::testing::TestWithParam<XrefFormat> {
protected:
    void SetUp() override {
        // Process id and format in the name keep parallel test processes and the two formats out
        // of each other's directory.
        dir_ = fs::temp_directory_path() /
               fmt::format("objkit-peer-{}-{}", ::getpid(), GetParam() == XrefFormat::Table ? "table" : "stream");
        fs::create_directories(dir_);
        path_ = dir_ / "built.pdf";
        Document doc = build_document();
        // Must be set before the save, since it selects the form of cross-reference data under
        // test.
        doc.reference_table.format = GetParam();
        auto r = doc.save(path_);
        // A fatal failure here also keeps the test body from running on a file that was not
        // written.
        ASSERT_TRUE(r) << r.error().message;
    }
    // GoogleTest calls this after a skipped or failed test too, so the directory does not stay
    // behind.
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
    fs::path path_;
};

TEST_P(PeerToolsTest, QpdfCheckPasses) {
    if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const RunResult r = run(fmt::format("qpdf --check '{}'", path_.string()));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("No syntax or stream encoding errors found"), std::string::npos) << r.output;
    // Warnings reach this output only because run merges standard error into it.
    EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
}

TEST_P(PeerToolsTest, PdftotextReadsTheText) {
    if (!have_tool("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // The final dash makes pdftotext write to standard output, where run collects it, instead of a
    // file beside the PDF.
    const RunResult r = run(fmt::format("pdftotext '{}' -", path_.string()));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Hello from Folivane (page one)"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Second page at 1234567.89 points"), std::string::npos) << r.output;
}

TEST_P(PeerToolsTest, OutlineIsListed) {
    if (!have_tool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    const RunResult r = run(fmt::format("qpdf --json --json-key=outlines '{}'", path_.string()));
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* title : {"Chapter one", "Section \u00E9t\u00E9", "Chapter two"}) {
        // The key is part of the searched text, so a title that merely occurs elsewhere in the
        // JSON does not count.
        EXPECT_NE(r.output.find(fmt::format("\"title\": \"{}\"", title)), std::string::npos) << title << r.output;
    }
    // The named destination resolves to the second page (object 7).
    EXPECT_NE(r.output.find("\"destpageposfrom1\": 2"), std::string::npos) << r.output;
}

// Needs no tool and does not read the saved file: it asks the in-memory document. Entries come in
// reading order, so index 1 is the section nested at level 2, and index 2 is the second chapter,
// whose page is reached by looking up "chap2" in the catalog's Names and finding the second page.
TEST_P(PeerToolsTest, OwnTableOfContentsMatches) {
    Document doc = build_document();
    auto toc = doc.get_toc();
    ASSERT_TRUE(toc) << toc.error().message();
    ASSERT_EQ(toc->toc.size(), 3u);
    EXPECT_EQ(toc->toc[1].title, "Section \u00E9t\u00E9");
    EXPECT_EQ(toc->toc[1].level, 2u);
    EXPECT_EQ(toc->toc[2].page, 2u);
}

// Each test runs once per format, and the generated suffix shows which one failed, as in
// Formats/PeerToolsTest.QpdfCheckPasses/Table.
INSTANTIATE_TEST_SUITE_P(Formats, PeerToolsTest, ::testing::Values(XrefFormat::Table, XrefFormat::Stream),
                         [](const auto& info) { return info.param == XrefFormat::Table ? "Table" : "Stream"; });

}  // namespace

}  // namespace peer_tools_test
