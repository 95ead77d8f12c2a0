// Page organisation through the dispatcher: the edits, their undo steps and
// texts, the splits and their folder checks, page labels and the XFA question.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "doc_fixtures.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_test/peer_tools.hpp"
#include "open_document_fixtures.hpp"

namespace page_commands_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
namespace df = doc_fixtures;
namespace fs = std::filesystem;

// Strips the three-character prefix and parses the rest, so "ok:false" becomes the JSON value
// false. A refused answer only records a failure and yields a null JSON value: the test runs on,
// and a loop over that value's size does nothing.
nlohmann::json ok_json(const std::string& answer) {
    EXPECT_TRUE(answer.starts_with("ok:")) << answer;
    return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json();
}

// Dumping the text as JSON adds the quotes and escapes an error answer carries: err("No PDF file
// open") gives err:"No PDF file open", ready for an exact comparison.
std::string err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }

struct PagesHarness : Harness {
    PagesHarness() {
        register_document_commands(dispatcher);
        register_session_commands(dispatcher);
    }

    // Makes one page per text. The path is what gives the document a folder of its own; left out,
    // the document has none, which is enough for tests that write no files.
    void open_texts(const std::vector<std::string>& texts, std::optional<std::string> path = std::nullopt) {
        open(odt::open_ok(odt::to_bytes(df::text_document(texts))), std::move(path));
    }
    // The text of every page, trimmed of the line break extraction ends with.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        // The labels serve only as a page count here, one per page, so this helper depends on
        // get_page_labels answering for an open document.
        const auto labels = ok_json(call("get_page_labels"));
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // Doubled braces are fmt's escape for literal ones; for i = 1 the arguments read
            // {"pageIndex":1}.
            std::string t = ok_json(call("extract_page_text", fmt::format(R"({{"pageIndex":{}}})", i)));
            while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
            out.push_back(t);
        }
        return out;
    }
    nlohmann::json history() { return ok_json(call("get_document_history")); }
};

using Texts = std::vector<std::string>;

TEST(PageCommands, EditsChangeThePagesAndOneUndoRestoresThem) {
    df::ScratchHome home;
    const fs::path source = home.docs("source.pdf");
    // The insert and append commands take a path, so the two source pages have to be on disk
    // before a case runs.
    folivane_test::write_file(source, df::text_document({"Sx", "Sy"}));
    struct Case {
        std::string command, args, label;
        Texts after;
    };
    // An insert index names the page the new ones go in front of: 2 puts Sx and Sy between Two and
    // Three. Delete indices all refer to the pages before the edit, so [0,2] leaves Two. A new
    // order lists old indices by new position: [2,0,1] puts old page 2 first, then 0 and 1.
    const Case cases[] = {
        {"insert_pdf_at",
         R"({"sourcePath":")" + source.string() + R"(","atIndex":0})",
         "insert-pages",
         {"Sx", "Sy", "One", "Two", "Three"}},
        {"insert_pdf_at",
         R"({"sourcePath":")" + source.string() + R"(","atIndex":2})",
         "insert-pages",
         {"One", "Two", "Sx", "Sy", "Three"}},
        {"append_pdf",
         R"({"sourcePath":")" + source.string() + R"("})",
         "insert-pages",
         {"One", "Two", "Three", "Sx", "Sy"}},
        {"delete_pages", R"({"pageIndices":[0,2]})", "delete-pages", {"Two"}},
        {"reorder_pages", R"({"newOrder":[2,0,1]})", "reorder-pages", {"Three", "One", "Two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args);
        // A new harness for each case keeps its history and events free of the previous case's
        // edit and undo.
        PagesHarness h;
        h.open_texts({"One", "Two", "Three"});
        const auto info = ok_json(h.call(c.command, c.args));
        EXPECT_EQ(info["page_count"], c.after.size());
        EXPECT_EQ(h.texts(), c.after);
        EXPECT_EQ(h.history()["undoLabel"], c.label);
        // Taken before the undo, so the single event belongs to the edit. It also shows that
        // reading the texts and the history announces nothing.
        const auto events = h.handle->take();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, "document-history");
        EXPECT_TRUE(h.call("undo_document").starts_with("ok:"));
        EXPECT_EQ(h.texts(), (Texts{"One", "Two", "Three"}));
    }
}

TEST(PageCommands, RotationsAndTheirRefusals) {
    PagesHarness h;
    h.open_texts({"One", "Two", "Three"});
    // The pages are 612 points wide and 792 high, so a quarter turn swaps the reported width to
    // 792 on pages 0 and 2 while page 1 keeps 612.
    auto info = ok_json(h.call("rotate_pages", R"({"pageIndices":[0,2],"rotation":90})"));
    EXPECT_EQ(info["pages"][0]["width_pt"], 792.0);
    EXPECT_EQ(info["pages"][1]["width_pt"], 612.0);
    EXPECT_EQ(info["pages"][2]["width_pt"], 792.0);
    EXPECT_EQ(h.history()["undoLabel"], "rotate-pages");
    ok_json(h.call("undo_document"));
    info = ok_json(h.call("get_document_info"));
    EXPECT_EQ(info["pages"][0]["width_pt"], 612.0);
    EXPECT_EQ(info["pages"][2]["width_pt"], 612.0);
    // Drops the events of the rotation and its undo; otherwise the count after the refused call
    // would include them.
    h.handle->take();

    // 45 degrees: refused before any page turns, no undo step, still announced.
    const std::string refused = h.call("rotate_pages", R"({"pageIndices":[0],"rotation":45})");
    EXPECT_TRUE(refused.starts_with("err:\"Failed to rotate page 0: ")) << refused;
    // The undo above took back the only step, so a step found here could only come from the
    // refused call.
    EXPECT_EQ(h.history()["canUndo"], false);
    EXPECT_EQ(h.handle->take().size(), 1u);

    // An empty list records a step and answers the unchanged information.
    const auto before = ok_json(h.call("get_document_info"));
    info = ok_json(h.call("rotate_pages", R"({"pageIndices":[],"rotation":90})"));
    EXPECT_EQ(info["pages"], before["pages"]);
    EXPECT_EQ(h.history()["undoLabel"], "rotate-pages");

    // Left twice and right twice turn page 0 to the same place.
    auto rotation_of_first = [&] {
        // The star takes the value out of the result without checking it, so this may only be
        // called while a document is open.
        return *h.state->with_document([](const OpenDocument& d) -> std::expected<int, std::string> {
            return static_cast<int>(d.engine()->pdf().pages()[0].rotation());
        });
    };
    ok_json(h.call("rotate_page_left", R"({"pageIndex":0})"));
    ok_json(h.call("rotate_page_left", R"({"pageIndex":0})"));
    const int left = rotation_of_first();
    // Two right turns bring the page back to where it started and two more reach the half turn
    // from the other side. Equality therefore needs the rotation to be stored as one value,
    // whichever way it was reached.
    ok_json(h.call("rotate_page_right", R"({"pageIndex":0})"));
    ok_json(h.call("rotate_page_right", R"({"pageIndex":0})"));
    ok_json(h.call("rotate_page_right", R"({"pageIndex":0})"));
    ok_json(h.call("rotate_page_right", R"({"pageIndex":0})"));
    EXPECT_EQ(rotation_of_first(), left);

    // A negative index fails while the arguments are read, so the answer names the argument and
    // the command instead of a page.
    EXPECT_TRUE(h.call("rotate_page_left", R"({"pageIndex":-1})")
                    .starts_with("err:\"invalid args `pageIndex` for command `rotate_page_left`: "));
}

TEST(PageCommands, RefusalsBeforeAndUnderTheLock) {
    PagesHarness h;
    struct Case {
        std::string command, args, answer;
    };
    // No document is open yet, so these answers show the order of the checks: a wrong extension
    // and a missing key are reported first, and only arguments that pass reach the question of an
    // open document.
    const Case no_document[] = {
        {"append_pdf", R"({"sourcePath":"/tmp/x.txt"})", "err:\"Unsupported file extension '.txt'. Allowed: pdf\""},
        {"append_pdf", R"({"sourcePath":"/tmp/x.pdf"})", err("No PDF file open")},
        {"rotate_pages", R"({"rotation":90})",
         err("invalid args `pageIndices` for command `rotate_pages`: command rotate_pages missing required key "
             "pageIndices")},
        {"get_page_labels", "{}", err("No PDF file open")},
        {"check_xfa", "{}", err("No PDF file open")},
    };
    for (const Case& c : no_document) EXPECT_EQ(h.call(c.command, c.args), c.answer) << c.command;

    h.open_texts({"One", "Two", "Three"});
    const std::string n3 = err("Failed to reorder pages: the new order must name each of the 3 pages once.");
    // Too short: page 2 is not named.
    EXPECT_EQ(h.call("reorder_pages", R"({"newOrder":[0,1]})"), n3);
    // The right length, but page 1 is named twice and page 2 not at all, so comparing lengths
    // alone would let it through.
    EXPECT_EQ(h.call("reorder_pages", R"({"newOrder":[0,1,1]})"), n3);
    EXPECT_EQ(h.history()["canUndo"], false);
    EXPECT_EQ(h.texts(), (Texts{"One", "Two", "Three"}));
}

TEST(PageCommands, SplitsWriteTheirPartsOnlyInsideTheExportLocations) {
    df::ScratchHome home;
    PagesHarness h;
    folivane_test::write_file(home.music("open.pdf"), df::text_document({"One", "Two", "Three"}));
    // The path places the open document in the music folder, which the split into "parts" further
    // down relies on.
    h.open_texts({"One", "Two", "Three"}, home.music("open.pdf").string());

    const fs::path pages_dir = home.docs("pages");
    const auto written = ok_json(h.call("split_into_pages", R"({"outputDir":")" + pages_dir.string() + R"("})"));
    ASSERT_EQ(written.size(), 3u);
    for (int n = 1; n <= 3; ++n) {
        // The answer lists the written paths in page order, while file names count from 1: element
        // 0 is page_1.pdf.
        EXPECT_EQ(written[n - 1], (pages_dir / fmt::format("page_{}.pdf", n)).string());
        auto part = odt::open_ok(odt::read_file(pages_dir / fmt::format("page_{}.pdf", n)));
        EXPECT_EQ(part.document_info().page_count, 1u);
    }

    const fs::path split_dir = home.docs("split");
    // Ranges count pages from 1 and include both ends, so "1-2" gives two pages; the spaces around
    // 3 are ignored. Files are numbered by the range's place in the list, not by page.
    const auto parts =
        ok_json(h.call("split_pdf", R"({"ranges":["1-2"," 3 "],"outputDir":")" + split_dir.string() + R"("})"));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(odt::open_ok(odt::read_file(split_dir / "split_1.pdf")).document_info().page_count, 2u);
    EXPECT_EQ(odt::open_ok(odt::read_file(split_dir / "split_2.pdf")).document_info().page_count, 1u);

    const fs::path bad_dir = home.docs("bad");
    // The valid range comes first on purpose: a split that wrote each part as it read its range
    // would leave split_1.pdf behind before failing on "x".
    EXPECT_EQ(h.call("split_pdf", R"({"ranges":["1-2","x"],"outputDir":")" + bad_dir.string() + R"("})"),
              err("Invalid page number: x"));
    EXPECT_FALSE(fs::exists(bad_dir / "split_1.pdf"));
    EXPECT_TRUE(h.call("split_pdf", R"({"ranges":["1-y"],"outputDir":")" + bad_dir.string() + R"("})")
                    .starts_with("err:\"Invalid page number in range: "));

    // A folder in the open document's folder is allowed; one elsewhere is not.
    const auto beside =
        ok_json(h.call("split_into_pages", R"({"outputDir":")" + home.music("parts").string() + R"("})"));
    EXPECT_EQ(beside.size(), 3u);
    const fs::path outside = home.root() / "elsewhere" / "out";
    // Only the parent is created, so the refusal cannot be put down to a missing parent folder,
    // and the later check can tell whether the command made the folder itself.
    fs::create_directories(outside.parent_path());
    const std::string refused = h.call("split_into_pages", R"({"outputDir":")" + outside.string() + R"("})");
    EXPECT_TRUE(refused.starts_with("err:")) << refused;
    EXPECT_FALSE(fs::exists(outside));
    // Splitting, whether done or refused, writes copies and leaves the open document without an
    // undo step.
    EXPECT_EQ(h.history()["canUndo"], false);
}

TEST(PageCommands, LabelsAndXfaQuestion) {
    PagesHarness h;
    df::TextDocOptions roman;
    // This asks for lowercase roman numerals from the first page on, yet the expected answer is
    // plain page numbers: the command does not follow the document's own label styles.
    roman.catalog_extra = "/PageLabels << /Nums [0 << /S /r >>] >>";
    h.open(odt::open_ok(odt::to_bytes(df::text_document({"a", "b", "c"}, roman))));
    EXPECT_EQ(h.call("get_page_labels"), R"(ok:["1","2","3"])");
    EXPECT_EQ(h.call("check_xfa"), "ok:false");

    struct Case {
        std::string name;
        df::TextDocOptions options;
        std::string answer;
    };
    df::TextDocOptions direct;
    // The reference points at the first entry of extra_objects, so the number and that list's
    // order must stay in step. The stream is empty; having the /XFA entry is enough for a true
    // answer.
    direct.catalog_extra = "/AcroForm << /Fields [] /XFA [(template) " + df::extra_ref(0) + "] >>";
    direct.extra_objects = {"<< /Length 0 >>\nstream\n\nendstream"};
    df::TextDocOptions by_ref;
    // Here the form dictionary is itself an indirect object that refers on to the second entry, so
    // the command has to resolve the reference before it can see /XFA.
    by_ref.catalog_extra = "/AcroForm " + df::extra_ref(0);
    by_ref.extra_objects = {"<< /Fields [] /XFA [(template) " + df::extra_ref(1) + "] >>",
                            "<< /Length 0 >>\nstream\n\nendstream"};
    df::TextDocOptions no_xfa;
    // A form without /XFA must answer false, which keeps the check from passing merely because
    // /AcroForm exists.
    no_xfa.catalog_extra = "/AcroForm " + df::extra_ref(0);
    no_xfa.extra_objects = {"<< /Fields [] >>"};
    const Case cases[] = {
        {"direct", direct, "ok:true"}, {"by reference", by_ref, "ok:true"}, {"no XFA", no_xfa, "ok:false"}};
    for (const Case& c : cases) {
        PagesHarness x;
        x.open(odt::open_ok(odt::to_bytes(df::text_document({"a"}, c.options))));
        EXPECT_EQ(x.call("check_xfa"), c.answer) << c.name;
    }
}

}  // namespace

}  // namespace page_commands_test
