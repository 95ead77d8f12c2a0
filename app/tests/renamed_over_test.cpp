// Another program saves the open document's file the usual way, a new file
// renamed over it: everything the open document is still asked for (pages,
// thumbnails, text, print, exports) comes from the bytes that were opened,
// never from the file now at the path.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "doc_fixtures.hpp"
#include "folivane_lib/app_state.hpp"
#include "folivane_lib/commands/registry.hpp"
#include "folivane_test/peer_tools.hpp"
#include "scripted_handle.hpp"

namespace renamed_over_test {

namespace {

using namespace bodies_test;
namespace df = doc_fixtures;
namespace fs = std::filesystem;

// The result carries its own quotes and escapes, so it can be spliced into a command's JSON
// arguments as a value, or put after "ok:" to match a reply that returns a path.
std::string quoted(const fs::path& p) { return nlohmann::json(p.string()).dump(); }

// pdftotext's text of a PDF file, or none without the peer.
std::optional<std::string> text_of(const fs::path& pdf) {
    // An empty optional lets the caller skip its text checks on a machine without the tool,
    // instead of failing them.
    if (!folivane_test::have_tool("pdftotext")) return std::nullopt;
    // The trailing "-" sends the text to standard output. Warnings are discarded so they can't mix
    // with the text being searched.
    return folivane_test::run_tool(fmt::format("pdftotext -layout '{}' -", pdf.string()),
                                   folivane_test::Stderr::Discard)
        .output;
}

// Each tool is optional and its checks are skipped when it is absent. The ASSERT below leaves only
// this helper; the calling test carries on.
void expect_peers_read(const fs::path& pdf, std::size_t pages) {
    if (folivane_test::have_tool("qpdf")) {
        const auto check =
            folivane_test::run_tool(fmt::format("qpdf --check '{}'", pdf.string()), folivane_test::Stderr::Merge);
        EXPECT_EQ(check.status, 0) << pdf << ": " << check.output;
    }
    if (folivane_test::have_tool("pdfinfo")) {
        const auto info =
            folivane_test::run_tool(fmt::format("pdfinfo '{}'", pdf.string()), folivane_test::Stderr::Merge);
        EXPECT_EQ(info.status, 0) << pdf << ": " << info.output;
        const std::size_t at = info.output.find("Pages:");
        ASSERT_NE(at, std::string::npos) << info.output;
        // "Pages:" is six characters long, and stoul skips the padding and stops after the digits,
        // so "Pages:   3" gives 3.
        EXPECT_EQ(std::stoul(info.output.substr(at + 6)), pages) << info.output;
    }
}

TEST(RenamedOver, TheOpenDocumentKeepsReadingTheBytesItOpened) {
    df::ScratchHome home;
    auto state = std::make_shared<AppState>();
    auto handle = std::make_shared<ScriptedHandle>();
    state->set_app_handle(handle);
    Dispatcher dispatcher(2, 2);
    dispatcher.manage(state);
    register_all(dispatcher);
    // Waits for the reply before returning, so the steps below run strictly one after another. A
    // successful reply is "ok:" followed by JSON.
    auto call = [&](std::string name, std::string json = "{}") {
        return call_and_wait(dispatcher, handle, std::move(name), std::move(json));
    };

    const std::vector<std::string> ours = {"Ours page one", "Ours page two", "Ours page three"};
    const fs::path own = home.docs("own.pdf");
    folivane_test::write_file(own, df::text_document(ours));
    // Everything below needs an open document, so a failure here ends the test.
    ASSERT_TRUE(call("open_pdf", nlohmann::json({{"path", own.string()}}).dump()).starts_with("ok:"));

    // What each page shows, as a page and as a thumbnail, and its text.
    auto page_reads = [&] {
        std::vector<std::string> reads;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // Doubled braces are literal braces to fmt: for i = 1 this gives {"pageIndex":1}.
            const std::string page = fmt::format(R"({{"pageIndex":{}}})", i);
            for (const char* command : {"render_page", "render_thumbnail", "extract_page_text"}) {
                // Three replies per page in command order, so page p's text sits at index 3 * p +
                // 2, nine entries in all.
                reads.push_back(call(command, page));
                EXPECT_TRUE(reads.back().starts_with("ok:")) << command << " " << i << ": " << reads.back();
            }
        }
        return reads;
    };
    const auto before = page_reads();
    // Index 2 is the first page's text. Checking it here shows the baseline holds real content, so
    // the later comparison can't pass on two equally empty results.
    EXPECT_NE(before[2].find("Ours page one"), std::string::npos) << before[2];

    const fs::path theirs = home.docs("theirs.tmp");
    folivane_test::write_file(theirs, df::text_document({"Theirs, the only page"}));
    // From here the path names a one-page file, so a command that went back to the path would show
    // another text or page count.
    fs::rename(theirs, own);

    EXPECT_EQ(page_reads(), before);
    // substr(3) drops the "ok:" prefix and leaves the JSON.
    const auto info = nlohmann::json::parse(call("get_document_info").substr(3));
    EXPECT_EQ(info["page_count"], ours.size());

    // The exports: the whole document as a PDF, some pages as a PDF, the
    // text as Markdown, a page as a picture, and the copy handed to print.
    const fs::path saved_as = home.docs("saved-as.pdf");
    // The answer must be scripted before the command runs, as the reply is expected to name this
    // path.
    handle->script({saved_as.string()});
    EXPECT_EQ(call("save_pdf_as_dialog"), "ok:" + quoted(saved_as));
    const fs::path extracted = home.docs("extracted.pdf");
    // Page indices count from zero: these are the second and third pages, neither of which exists
    // in the replacement file.
    EXPECT_EQ(call("extract_pages_to_file", R"({"pageIndices":[1,2],"outputPath":)" + quoted(extracted) + "}"),
              "ok:null");
    const fs::path markdown = home.docs("text.md");
    EXPECT_TRUE(call("export_as_markdown", R"({"outputPath":)" + quoted(markdown) + "}").starts_with("ok:"));
    const fs::path picture = home.docs("page.png");
    EXPECT_TRUE(call("export_page_as_image", R"({"pageIndex":2,"format":"png","outputPath":)" + quoted(picture) + "}")
                    .starts_with("ok:"));
    const fs::path printed = home.docs("printed.pdf");
    fs::create_directories(home.root() / "cache");
    handle->set_cache(home.root() / "cache");
    // Copies the file while the print call is handling it, so the checks below don't depend on it
    // still being there afterwards.
    handle->set_print(true, [&](const std::string& path) { fs::copy_file(path, printed); });
    EXPECT_EQ(call("print_document"), "ok:null");
    EXPECT_EQ(handle->printed_paths().size(), 1u);

    expect_peers_read(saved_as, 3);
    expect_peers_read(extracted, 2);
    expect_peers_read(printed, 3);
    EXPECT_NE(folivane_test::read_file(markdown).find("Ours page three"), std::string::npos);
    EXPECT_GT(fs::file_size(picture), 0u);
    // Checked both ways: each original line is present and the replacement's text is absent.
    if (auto text = text_of(saved_as)) {
        for (const auto& line : ours) EXPECT_NE(text->find(line), std::string::npos) << *text;
        EXPECT_EQ(text->find("Theirs"), std::string::npos) << *text;
    }
    if (auto text = text_of(extracted)) {
        EXPECT_NE(text->find("Ours page two"), std::string::npos) << *text;
    }
    if (auto text = text_of(printed)) {
        EXPECT_NE(text->find("Ours page three"), std::string::npos) << *text;
    }
}

}  // namespace

}  // namespace renamed_over_test
