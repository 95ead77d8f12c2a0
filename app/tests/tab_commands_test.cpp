// Tabs, recent files, merging and page extraction through the dispatcher.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "doc_fixtures.hpp"
#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/bookmarks.hpp"
#include "folivane_lib/commands/liveness_commands.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_lib/commands/shell_commands.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_test/peer_tools.hpp"
#include "open_document_fixtures.hpp"

namespace tab_commands_test {

namespace {

using namespace command_test;
namespace df = doc_fixtures;
namespace odt = open_document_test;
namespace fs = std::filesystem;

// Builds the expected refusal as the harness prints it. The text goes through the JSON writer, so
// quotes and escapes match: No PDF file open becomes err:"No PDF file open".
std::string err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }
std::string path_args(const fs::path& path) { return nlohmann::json({{"path", path.string()}}).dump(); }
std::string id_args(std::uint64_t id) { return fmt::format(R"({{"sessionId":{}}})", id); }

const std::string OUTSIDE =
    "Output path is outside the allowed export locations. Use the native save dialog for "
    "unrestricted locations.";

// Sends the application log to a scratch folder and off standard error while the object lives. The
// override holds this, so the destructor clears it before dir_ goes away; otherwise a later log
// line would call into a dead object.
class LogCapture {
public:
    LogCapture() {
        applog_detail::set_dir_override([this]() -> std::optional<fs::path> {
            if (auto made = app_dirs::ensure_private_dir(dir_.path() / "logs"); !made) return std::nullopt;
            return dir_.path() / "logs";
        });
        applog_detail::set_stderr_enabled(false);
    }
    ~LogCapture() {
        applog_detail::set_dir_override(nullptr);
        applog_detail::set_stderr_enabled(true);
    }
    // Returns the log from its start, so a search also matches lines that earlier calls wrote.
    std::string text() const { return folivane_test::read_file(dir_.path() / "logs" / "Folivane.log"); }

private:
    odt::ScratchDir dir_;
};

struct TabHarness : Harness {
    TabHarness() {
        register_tab_commands(dispatcher);
        register_session_commands(dispatcher);
        register_liveness_commands(dispatcher);
        recovery = std::make_shared<recovery::RecoveryState>(recovery::default_root());
        dispatcher.manage(recovery);
    }
    // A document of one page per text, written to `path` and opened from it.
    sessions::SessionId open_file(const fs::path& path, const std::vector<std::string>& texts) {
        // The bytes go to disk first and are read back, so the session's path names a real file
        // that a test can later remove, compare or offer as an output.
        folivane_test::write_file(path, df::text_document(texts));
        return open(odt::open_ok(odt::read_file(path)), path.string());
    }
    // Ids come in list order, which the tests compare. The lock is held for the loop and released
    // on return, before the next command needs it.
    std::vector<sessions::SessionId> parked_ids() {
        std::vector<sessions::SessionId> ids;
        auto book = state->sessions.lock();
        for (const auto& entry : (*book)->parked()) ids.push_back(entry.id);
        return ids;
    }
    std::shared_ptr<recovery::RecoveryState> recovery;
};

// The payload is compared as text, so the key order counts. The fixed false values and nulls
// describe a document with nothing to undo or redo.
std::string history_event(bool modified = false) {
    return fmt::format(R"({{"canUndo":false,"canRedo":false,"undoLabel":null,"redoLabel":null,"modified":{}}})",
                       modified);
}

// ---- tabs ------------------------------------------------------------------------------

TEST(Tabs, ActivateAndCloseFollowTheStateTable) {
    df::ScratchHome home;
    TabHarness h;
    const auto one = h.open_file(home.docs("one.pdf"), {"one"});
    const auto two = h.open_file(home.docs("two.pdf"), {"two"});
    const auto three = h.open_file(home.docs("three.pdf"), {"three"});
    // take() hands over the events so far and clears them, so later checks see just what follows.
    // Three was opened last and is the active tab; one and two are parked.
    h.handle->take();

    // The active id: nothing moves, but the history is still announced.
    const std::string again = h.call("activate_session", id_args(three));
    ASSERT_TRUE(again.starts_with("ok:")) << again;
    // ordered_json keeps the keys as they were sent; plain json would sort them by name, and the
    // check of the last two keys would not see the real order.
    const auto answer = nlohmann::ordered_json::parse(again.substr(3));
    EXPECT_EQ(answer["session_id"], three);
    EXPECT_EQ(answer["modified"], false);
    EXPECT_EQ(answer["path"], home.docs("three.pdf").string());
    EXPECT_EQ(answer["title"], nullptr);
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items()) keys.push_back(key);
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(keys.end() - 2, keys.end())), (std::vector<std::string>{"modified", "path"}));
    EXPECT_EQ(h.handle->take(),
              (std::vector<std::pair<std::string, std::string>>{{"document-history", history_event()}}));
    EXPECT_EQ(h.parked_ids(), (std::vector<sessions::SessionId>{one, two}));

    // A parked id: the active one goes to the end of the parked list.
    const std::string switched = h.call("activate_session", id_args(one));
    ASSERT_TRUE(switched.starts_with("ok:")) << switched;
    EXPECT_EQ(nlohmann::json::parse(switched.substr(3))["path"], home.docs("one.pdf").string());
    EXPECT_EQ(h.parked_ids(), (std::vector<sessions::SessionId>{two, three}));
    EXPECT_EQ(h.state->active_session_id(), one);
    EXPECT_EQ(h.call("get_current_path"), "ok:" + nlohmann::json(home.docs("one.pdf").string()).dump());
    h.handle->take();

    // Never given, and given but gone: refused, nothing changes.
    for (std::uint64_t id : {std::uint64_t{9}, std::uint64_t{0}}) {
        EXPECT_EQ(h.call("activate_session", id_args(id)),
                  err(fmt::format("session-gone: no open document with session id {}", id)));
        EXPECT_EQ(h.call("close_session", id_args(id)),
                  err(fmt::format("session-gone: no open document with session id {}", id)));
    }
    // Four refusals, two commands for two ids, and none of them announced anything.
    EXPECT_TRUE(h.handle->take().empty());

    // A parked tab: no event, its recovery slot emptied, the active one untouched.
    const fs::path root = *recovery::default_root();
    // The slot is filled by hand, so closing the tab has something to remove. Its name is made
    // from the launch id of this root and the session id, so it belongs to tab two and not to the
    // active one.
    const fs::path slot = root / "slots" / recovery::slot_name(recovery::launch_id(root), two);
    fs::create_directories(slot);
    folivane_test::write_file(slot / "document.pdf", "%PDF-1.4");
    folivane_test::write_file(slot / "record.json", R"({"originalPath":null,"savedAt":1,"appVersion":"1.1.2"})");
    EXPECT_EQ(h.call("close_session", id_args(two)), "ok:null");
    EXPECT_TRUE(h.handle->take().empty());
    EXPECT_FALSE(fs::exists(slot / "document.pdf"));
    EXPECT_EQ(h.parked_ids(), (std::vector<sessions::SessionId>{three}));
    EXPECT_EQ(h.state->active_session_id(), one);
    EXPECT_EQ(h.call("activate_session", id_args(two)),
              err(fmt::format("session-gone: no open document with session id {}", two)));

    // The active tab: nothing is open until another tab is activated.
    EXPECT_EQ(h.call("close_session", id_args(one)), "ok:null");
    // Closing the active tab does not bring a parked one forward. It announces an empty history,
    // and the commands below answer that no document is open.
    EXPECT_EQ(h.handle->take(),
              (std::vector<std::pair<std::string, std::string>>{{"document-history", history_event()}}));
    EXPECT_EQ(h.call("get_document_info"), err("No PDF file open"));
    EXPECT_EQ(h.call("get_current_path"), "ok:null");
    EXPECT_EQ(h.state->active_session_id(), std::nullopt);
    EXPECT_TRUE(h.call("activate_session", id_args(three)).starts_with("ok:"));
    // No tab was active before this activation, so nothing is parked in exchange and the list ends
    // empty.
    EXPECT_EQ(h.parked_ids(), std::vector<sessions::SessionId>{});
}

TEST(Tabs, ActivationCarriesTheModifiedFlagAndAPoisonedLockRefuses) {
    TabHarness h;
    OpenDocument doc = odt::open_ok(odt::to_bytes(df::text_document({"x"})));
    // The mark is set on the document before it is opened, so the flag in the answer comes from
    // the document and not from an earlier command. It is opened without a path, hence the null
    // below.
    doc.mark_modified();
    const auto id = h.open(std::move(doc));
    const std::string answer = h.call("activate_session", id_args(id));
    ASSERT_TRUE(answer.starts_with("ok:")) << answer;
    const auto j = nlohmann::json::parse(answer.substr(3));
    EXPECT_EQ(j["modified"], true);
    EXPECT_EQ(j["path"], nullptr);
    try {
        // The exception leaves the block while the guard is alive, which poisons the lock. From
        // then on both tab commands answer with an error, even for an id that is open.
        auto guard = h.state->sessions.lock();
        throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(h.call("activate_session", id_args(id)), err("poisoned lock: another task failed inside"));
    EXPECT_EQ(h.call("close_session", id_args(id)), err("poisoned lock: another task failed inside"));
}

// ---- recent files -----------------------------------------------------------------------

TEST(RecentFiles, RememberPrepareAndRelease) {
    df::ScratchHome home;
    LogCapture log;
    TabHarness h;
    // Started accesses are counted for the whole process, so any left from before are stopped
    // first; otherwise the active_scopes=1 below might not hold.
    file_access::stop_all();
    const fs::path file = home.docs("recent.pdf");
    folivane_test::write_file(file, df::text_document({"recent"}));

    EXPECT_EQ(h.call("remember_file_access", path_args(file)), "ok:true");
    EXPECT_EQ(h.call("remember_file_access", path_args(file)), "ok:true");
    EXPECT_EQ(load_bookmarks().size(), 1u);
    EXPECT_EQ(h.call("prepare_recent_open", path_args(file)), "ok:true");
    EXPECT_NE(log.text().find("prepare_recent_open: scoped access started (stale=false, active_scopes=1)"),
              std::string::npos)
        << log.text();

    // Never remembered, or remembered in another form: a different key.
    EXPECT_EQ(h.call("prepare_recent_open", path_args(home.docs("other.pdf"))), "ok:false");
    // The added slash makes another key: the lookup goes by the text of the path, not by the file
    // it leads to.
    EXPECT_EQ(h.call("prepare_recent_open", path_args(file.string() + "/")), "ok:false");
    EXPECT_NE(log.text().find("prepare_recent_open: no stored bookmark for this path"), std::string::npos);

    EXPECT_EQ(h.call("release_file_access", path_args(file)), "ok:null");
    EXPECT_EQ(file_access::active_count(), 0u);

    // A file that cannot be reached gets no bookmark and leaves the store alone.
    EXPECT_EQ(h.call("remember_file_access", path_args(home.docs("missing.pdf"))), "ok:false");
    EXPECT_EQ(load_bookmarks().size(), 1u);

    // A file gone since it was remembered cannot be started.
    fs::remove(file);
    // This false has another cause than the ones above, and the log line tells them apart: there
    // the lookup found no bookmark, here one was found but could not be started.
    EXPECT_EQ(h.call("prepare_recent_open", path_args(file)), "ok:false");
    EXPECT_NE(log.text().find("prepare_recent_open: bookmark resolve/start failed"), std::string::npos);
    EXPECT_EQ(file_access::active_count(), 0u);
}

// ---- merging and page extraction ------------------------------------------------------------

std::uint32_t page_count_of(const fs::path& path) {
    // Opens the file with the program's own reader, so it also shows that a written file can be
    // opened again.
    return odt::open_ok(odt::read_file(path)).document_info().page_count;
}

// Each page's text by pdftotext.
std::vector<std::string> page_texts(const fs::path& path) {
    // The -f and -l options both get page n, so each run prints one page to standard output. One
    // entry per page lets a comparison notice text that landed on the wrong page.
    std::vector<std::string> texts;
    for (std::uint32_t n = 1; n <= page_count_of(path); ++n) {
        auto r = folivane_test::run_tool(fmt::format("pdftotext -q -f {0} -l {0} '{1}' -", n, path.string()),
                                         folivane_test::Stderr::Discard);
        texts.push_back(r.output);
    }
    return texts;
}

bool have_peers() { return folivane_test::have_tool("qpdf") && folivane_test::have_tool("pdftotext"); }

TEST(MergePdfs, MatchesQpdfAndLeavesTheOpenDocumentAlone) {
    if (!have_peers()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    df::ScratchHome home;
    TabHarness h;
    const fs::path a = home.docs("a.pdf");
    const fs::path b = home.docs("b.pdf");
    folivane_test::write_file(a, df::text_document({"alpha one", "alpha two"}));
    folivane_test::write_file(b, df::text_document({"beta one"}));
    h.open_file(home.docs("open.pdf"), {"open"});
    h.handle->take();

    // A folder outside the export locations is fine for a dialog path.
    const fs::path out = home.music("merged.pdf");
    EXPECT_EQ(h.call("merge_pdfs",
                     nlohmann::json({{"paths", {a.string(), b.string()}}, {"outputPath", out.string()}}).dump()),
              "ok:null");
    const fs::path reference = home.music("reference.pdf");
    // qpdf builds the reference from the same two files in the same order, two pages and then one.
    // Pages are compared by their text, because two PDF writers seldom produce the same bytes.
    ASSERT_EQ(odt::run_qpdf({"--empty", "--pages", a.string(), b.string(), "--", reference.string()}).exit_code, 0);
    EXPECT_EQ(page_count_of(out), 3u);
    EXPECT_EQ(page_texts(out), page_texts(reference));
    // With --check, qpdf ends with 0 when it found neither errors nor warnings in the file.
    EXPECT_EQ(odt::run_qpdf({"--check", out.string()}).exit_code, 0);

    // The open document, its history and its tabs: as they were.
    EXPECT_TRUE(h.handle->take().empty());
    EXPECT_EQ(h.call("has_unsaved_changes"), "ok:false");
    // The answer begins with ok:{ which is four characters, so position 4 means page_count is the
    // first key. Its value is still 1, the page of open.pdf, and not the 3 of the merged file.
    EXPECT_EQ(h.call("get_document_info").find("\"page_count\":1,"), 4u);
}

TEST(MergePdfs, RefusesBeforeReadingAndNeverWritesOverTheOpenFile) {
    df::ScratchHome home;
    TabHarness h;
    const fs::path broken = home.docs("broken.pdf");
    folivane_test::write_file(broken, "not a pdf at all");
    const fs::path text = home.docs("notes.txt");
    folivane_test::write_file(text, "notes");
    const fs::path out = home.docs("out.pdf");
    auto args = [&](std::vector<std::string> paths, const fs::path& output) {
        return nlohmann::json({{"paths", paths}, {"outputPath", output.string()}}).dump();
    };
    // The broken first input is never read: the second one's extension refuses first.
    EXPECT_EQ(h.call("merge_pdfs", args({broken.string(), text.string()}, out)),
              err("Unsupported file extension '.txt'. Allowed: pdf"));
    EXPECT_EQ(h.call("merge_pdfs", args({"relative.pdf"}, out)), err("Only absolute filesystem paths are accepted"));
    EXPECT_FALSE(fs::exists(out));
    // A merge that fails leaves a file already at the output as it was, and
    // no temporary file beside it.
    folivane_test::write_file(out, "the user's earlier file");
    // broken.pdf has the right extension and passes the path checks, so the failure comes from the
    // merge itself. Just the fixed start of the message is compared.
    const std::string merge_failed = h.call("merge_pdfs", args({broken.string()}, out));
    EXPECT_TRUE(merge_failed.starts_with("err:\"Failed to merge PDFs: ")) << merge_failed;
    EXPECT_EQ(folivane_test::read_file(out), "the user's earlier file");
    for (const auto& entry : fs::directory_iterator(home.docs()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();

    const fs::path own = home.docs("own.pdf");
    h.open_file(own, {"own"});
    const std::string before = folivane_test::read_file(own);
    const fs::path other = home.docs("other.pdf");
    folivane_test::write_file(other, df::text_document({"other"}));
    // The inputs are good and own.pdf is one of them; what is refused is the output, which is the
    // open document's file. Its bytes are then compared with those read before the call.
    EXPECT_EQ(h.call("merge_pdfs", args({other.string(), own.string()}, own)),
              err("Failed to save merged PDF: the output is the open document's own file"));
    EXPECT_EQ(folivane_test::read_file(own), before);
}

TEST(ExtractPagesToFile, ChecksThePathFirstAndMatchesQpdf) {
    if (!have_peers()) GTEST_SKIP() << "qpdf and pdftotext are needed";
    df::ScratchHome home;
    TabHarness h;
    // Page indices count from 0 here and from 1 in qpdf, so {0, 2} below goes with 1,3.
    auto args = [](std::vector<std::uint32_t> pages, const fs::path& output) {
        return nlohmann::json({{"pageIndices", pages}, {"outputPath", output.string()}}).dump();
    };
    // Without a document: the path check still comes first.
    EXPECT_EQ(h.call("extract_pages_to_file", args({0}, home.music("x.pdf"))), err(OUTSIDE));
    EXPECT_EQ(h.call("extract_pages_to_file", args({0}, home.docs("x.pdf"))), err("No PDF file open"));

    const fs::path in = home.music("in.pdf");
    h.open_file(in, {"first", "second", "third"});
    h.handle->take();
    const fs::path out = home.docs("picked.pdf");
    EXPECT_EQ(h.call("extract_pages_to_file", args({0, 2}, out)), "ok:null");
    const fs::path reference = home.docs("reference.pdf");
    ASSERT_EQ(odt::run_qpdf({in.string(), "--pages", in.string(), "1,3", "--", reference.string()}).exit_code, 0);
    EXPECT_EQ(page_count_of(out), 2u);
    EXPECT_EQ(page_texts(out), page_texts(reference));
    EXPECT_EQ(odt::run_qpdf({"--check", out.string()}).exit_code, 0);

    // Beside the open document is an export location; other folders are not.
    EXPECT_EQ(h.call("extract_pages_to_file", args({1}, home.music("beside.pdf"))), "ok:null");
    EXPECT_EQ(h.call("extract_pages_to_file", args({1}, home.root() / "elsewhere.pdf")), err(OUTSIDE));

    // Over the open document's own file: refused, the file untouched.
    const std::string before = folivane_test::read_file(in);
    EXPECT_EQ(h.call("extract_pages_to_file", args({0}, in)),
              err("Failed to save extracted PDF: the output is the open document's own file"));
    EXPECT_EQ(folivane_test::read_file(in), before);

    EXPECT_TRUE(h.handle->take().empty());
    EXPECT_EQ(h.call("has_unsaved_changes"), "ok:false");
    EXPECT_EQ(h.call("get_document_history"), "ok:" + history_event());
}

}  // namespace

}  // namespace tab_commands_test
