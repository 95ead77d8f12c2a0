// save_pdf and the small session commands through the dispatcher.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "doc_fixtures.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/commands/session_commands.hpp"
#include "folivane_lib/liveness.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_test/peer_tools.hpp"
#include "folivane_test/sign_identities.hpp"
#include "open_document_fixtures.hpp"

namespace session_commands_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
namespace df = doc_fixtures;
namespace fs = std::filesystem;

// The expected answer for a refusal: the prefix, then the message as a JSON string, quotes
// included. For example, err("Path is empty") is err:"Path is empty".
std::string err(std::string_view text) { return "err:" + nlohmann::json(std::string(text)).dump(); }
std::string path_args(std::string_view path) { return nlohmann::json({{"path", std::string(path)}}).dump(); }

// Adds the document and session commands and a recovery state to the plain harness. default_root()
// is asked in the constructor, so tests that use a ScratchHome declare it first; it then also
// outlives the harness.
struct SessionHarness : Harness {
    SessionHarness() {
        register_document_commands(dispatcher);
        register_session_commands(dispatcher);
        // The state is shared between this member and the dispatcher, so a copy written by a test
        // is the one the commands see.
        recovery = std::make_shared<recovery::RecoveryState>(recovery::default_root());
        dispatcher.manage(recovery);
    }
    std::shared_ptr<recovery::RecoveryState> recovery;
};

// Counts regular files at any depth. Links are judged by their target, so a dangling link counts
// as nothing until a write through it creates the target.
std::size_t files_in(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) n += entry.is_regular_file() ? 1 : 0;
    return n;
}

TEST(SavePdf, RefusesEveryPathOutsideThePolicyAndWritesNothing) {
    df::ScratchHome home;
    SessionHarness h;
    const fs::path own = home.music("own.pdf");
    folivane_test::write_file(own, df::text_document({"own"}));
    h.open(odt::open_ok(odt::read_file(own)), own.string());
    // target.pdf is never created, so a save that followed the link would make a new file and
    // raise the count below.
    fs::create_symlink(home.docs("target.pdf"), home.docs("link.pdf"));
    // Taken after the setup, so that any difference at the end comes from the refused saves.
    const std::size_t before = files_in(home.root());
    const std::string outside =
        "Output path is outside the allowed export locations. Use the native save dialog for "
        "unrestricted locations.";
    // Each path reaches a different check. "../Documents/a.pdf" leads back into Documents itself,
    // so it is refused for its ".." component and not for its location. The null byte is appended
    // as a one-character string because a C string could not carry it.
    const struct {
        std::string path;
        std::string answer;
    } cases[] = {
        {"", "Path is empty"},
        {home.docs("a").string() + std::string(1, '\0') + ".pdf", "Path contains an invalid null byte"},
        {"relative/a.pdf", "Only absolute filesystem paths are accepted"},
        {home.docs("../Documents/a.pdf").string(), "Path traversal components are not accepted"},
        {"/", "Output path must include a file or directory name"},
        {home.docs("missing/a.pdf").string(), "Cannot access output directory: No such file or directory (os error 2)"},
        {home.docs("link.pdf").string(), "Output path must not target a symbolic link"},
        {home.docs("noext").string(), "Path must have an allowed file extension"},
        {home.docs("a.txt").string(), "Unsupported file extension '.txt'. Allowed: pdf"},
        {home.docs(".hidden.pdf").string(), "Hidden dot-files are not accepted for PDF workflows"},
        {(home.root() / "elsewhere.pdf").string(), outside},
    };
    for (const auto& c : cases) EXPECT_EQ(h.call("save_pdf", path_args(c.path)), err(c.answer)) << c.path;
    EXPECT_EQ(files_in(home.root()), before);
    // A refused save announces nothing to the front end.
    EXPECT_TRUE(h.handle->take().empty());
    EXPECT_EQ(h.call("get_current_path"), "ok:" + nlohmann::json(own.string()).dump());
}

TEST(SavePdf, SavesOverItsOwnFileAndIntoTheExportLocations) {
    df::ScratchHome home;
    SessionHarness h;
    const fs::path own = home.music("own.pdf");
    folivane_test::write_file(own, df::text_document({"own"}));
    h.open(odt::open_ok(odt::read_file(own)), own.string());

    ASSERT_EQ(h.call("rotate_pages", R"({"pageIndices":[0],"rotation":90})").substr(0, 3), "ok:");
    // Made while the rotation is unsaved, so that the save further down has a recovery copy to
    // remove.
    ASSERT_EQ(recovery::write_recovery_copies(*h.state, h.recovery.get()), true);
    // The slot is named after this launch and session id 1, the id of the first document opened in
    // a harness.
    const fs::path slot =
        *recovery::default_root() / "slots" / recovery::slot_name(recovery::launch_id(recovery::default_root()), 1);
    // Without this precondition the final check that the copy is gone would also pass if none had
    // ever been written.
    ASSERT_TRUE(fs::exists(slot / "document.pdf"));
    // Discards the events so far, so that the next take() holds only those of the two saves.
    h.handle->take();

    EXPECT_EQ(h.call("save_pdf", path_args(own.string())), "ok:null");
    // 792 pt is the long side of a Letter page, so as a width it shows that the quarter turn
    // reached the file.
    EXPECT_EQ(odt::open_ok(odt::read_file(own)).document_info().pages[0].width_pt, 792.0);

    // The upper-case extension is accepted and kept in the current path as typed.
    const fs::path report = home.desktop("report.PDF");
    EXPECT_EQ(h.call("save_pdf", path_args(report.string())), "ok:null");
    EXPECT_EQ(h.call("has_unsaved_changes"), "ok:false");
    EXPECT_EQ(h.call("get_current_path"), "ok:" + nlohmann::json(report.string()).dump());
    const auto events = h.handle->take();
    // One event for each save; the second belongs to the report.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].first, "document-history");
    EXPECT_EQ(nlohmann::json::parse(events[1].second)["modified"], false);
    EXPECT_FALSE(fs::exists(slot / "document.pdf"));
    if (folivane_test::have_tool("qpdf")) {
        const auto check =
            folivane_test::run_tool("qpdf --check '" + report.string() + "'", folivane_test::Stderr::Merge);
        // qpdf exits with a nonzero status for warnings too, so zero means it read the file
        // without complaint.
        EXPECT_EQ(check.status, 0) << check.output;
    }
}

// Another program writes the open document's file (in place, or a new file
// renamed over it): Save refuses and leaves that program's bytes, until the
// user says to overwrite them; a file saved here is not taken for changed.
TEST(SavePdf, AsksBeforeWritingOverAChangeMadeByAnotherProgram) {
    // Writing in place keeps the file's inode, while a rename puts a different one at the path;
    // both have to be noticed.
    const struct {
        const char* name;
        bool renamed;
    } cases[] = {{"written in place", false}, {"renamed over", true}};
    for (const auto& c : cases) {
        df::ScratchHome home;
        SessionHarness h;
        const fs::path own = home.docs("own.pdf");
        folivane_test::write_file(own, df::text_document({"own"}));
        // Opened by path, unlike the tests that open from bytes, so that the document can know the
        // state of the file it was read from.
        auto opened = OpenDocument::open_checked(own.string(), std::nullopt);
        ASSERT_TRUE(opened.has_value()) << c.name;
        h.open(std::move(*opened), own.string());
        ASSERT_EQ(h.call("rotate_pages", R"({"pageIndices":[0],"rotation":90})").substr(0, 3), "ok:");

        // The baseline: an unsaved edit in memory is not a change on disk.
        EXPECT_EQ(h.call("file_changed_on_disk"), "ok:false") << c.name;
        const std::string theirs = df::text_document({"theirs, written by another program"});
        if (c.renamed) {
            folivane_test::write_file(home.docs("other.tmp"), theirs);
            fs::rename(home.docs("other.tmp"), own);
        } else {
            folivane_test::write_file(own, theirs);
        }
        EXPECT_EQ(h.call("file_changed_on_disk"), "ok:true") << c.name;
        // Only the code before the colon is compared, including the opening quote of the JSON
        // string, which leaves the wording after it free.
        EXPECT_TRUE(h.call("save_pdf", path_args(own.string())).starts_with("err:\"file-changed-on-disk: ")) << c.name;
        EXPECT_EQ(odt::to_string(odt::read_file(own)), theirs) << c.name;
        // The refusal keeps the edit, so the user can still overwrite or save elsewhere.
        EXPECT_EQ(h.call("has_unsaved_changes"), "ok:true") << c.name;

        // The same request with consent added. The width check after it tells our rotated page
        // from the other program's.
        EXPECT_EQ(h.call("save_pdf", nlohmann::json({{"path", own.string()}, {"overwriteChanged", true}}).dump()),
                  "ok:null")
            << c.name;
        EXPECT_EQ(odt::open_ok(odt::read_file(own)).document_info().pages[0].width_pt, 792.0) << c.name;
        EXPECT_EQ(h.call("file_changed_on_disk"), "ok:false") << c.name;
        // Saved here since: the next save goes through without a question.
        ASSERT_EQ(h.call("rotate_pages", R"({"pageIndices":[0],"rotation":90})").substr(0, 3), "ok:");
        // No consent is passed here, so success proves that the overwrite refreshed what the
        // document remembers of its file.
        EXPECT_EQ(h.call("save_pdf", path_args(own.string())), "ok:null") << c.name;
    }
}

// A document read from another file (a recovery copy restored to its
// original path) knows nothing of the original's stamp: its save is not
// taken for a write over someone's change.
TEST(SavePdf, AStampOfAnotherFileIsNoChange) {
    df::ScratchHome home;
    SessionHarness h;
    const fs::path copy = home.docs("recovered.pdf");
    const fs::path own = home.docs("own.pdf");
    folivane_test::write_file(copy, df::text_document({"recovered"}));
    folivane_test::write_file(own, df::text_document({"the original, older"}));
    auto opened = OpenDocument::open_checked(copy.string(), std::nullopt);
    ASSERT_TRUE(opened.has_value());
    // The bytes come from the copy while the current path names the original, which is the state
    // after a recovery.
    h.open(std::move(*opened), own.string());
    EXPECT_EQ(h.call("file_changed_on_disk"), "ok:false");
    // Succeeds without "overwriteChanged", although a different file already lies at that path.
    EXPECT_EQ(h.call("save_pdf", path_args(own.string())), "ok:null");
}

// Every command that writes over the open document's own file asks as Save
// does when another program renamed its file over it, writes only once the
// user says to overwrite, and then takes the file it wrote for its own.
TEST(SavePdf, EveryWriteOverItsOwnFileAsksBeforeWritingOverAnotherProgramsChange) {
    REQUIRE_IDENTITIES();
    // The first row's {} gives a null JSON value, which counts as empty. That marks the command
    // that takes its target in "path" instead of "outputPath".
    const struct {
        const char* command;
        nlohmann::json args;  // the own file's path goes in "outputPath" or "path"
    } cases[] = {
        {"save_pdf", {}},
        {"sign_pdf", {{"certPath", ""}, {"password", "pw"}, {"reason", "Approved"}}},
        {"compress_pdf", {{"replaceOpen", true}}},
    };
    for (const auto& c : cases) {
        // A new home and harness for each command, so no file or session carries over from the
        // previous one.
        df::ScratchHome home;
        SessionHarness h;
        const fs::path own = home.docs("own.pdf");
        folivane_test::write_file(own, df::text_document({std::string(3000, 'a'), "Two"}));
        fs::copy_file(sign_test::identities() / "leaf.p12", home.docs("id.p12"));
        auto opened = OpenDocument::open_checked(own.string(), std::nullopt);
        ASSERT_TRUE(opened.has_value()) << c.command;
        h.open(std::move(*opened), own.string());
        ASSERT_EQ(h.call("rotate_pages", R"({"pageIndices":[0],"rotation":90})").substr(0, 3), "ok:");

        // Works on a copy of the row's arguments; for save_pdf, the first assignment by key turns
        // the null value into an object.
        nlohmann::json args = c.args;
        args[c.args.empty() ? "path" : "outputPath"] = own.string();
        // The row can hold only an empty placeholder, because the identity's path depends on the
        // scratch home of this pass.
        if (args.contains("certPath")) args["certPath"] = home.docs("id.p12").string();
        const std::string theirs = df::text_document({"theirs, written by another program"});
        folivane_test::write_file(home.docs("other.tmp"), theirs);
        // The replacement happens after opening and editing, so the document still remembers the
        // file that was there before.
        fs::rename(home.docs("other.tmp"), own);

        EXPECT_TRUE(h.call(c.command, args.dump()).starts_with("err:\"file-changed-on-disk: ")) << c.command;
        EXPECT_EQ(odt::to_string(odt::read_file(own)), theirs) << c.command;
        EXPECT_EQ(h.call("has_unsaved_changes"), "ok:true") << c.command;
        // For signing and compressing this matters too: had they gone through, the result would
        // have become the open document.
        EXPECT_EQ(h.call("get_current_path"), "ok:" + nlohmann::json(own.string()).dump()) << c.command;

        args["overwriteChanged"] = true;
        // Only the prefix is compared, as the commands need not all answer with the same value.
        EXPECT_TRUE(h.call(c.command, args.dump()).starts_with("ok:")) << c.command;
        EXPECT_NE(odt::to_string(odt::read_file(own)), theirs) << c.command;
        for (const char* peer : {"qpdf", "pdfinfo"}) {
            if (!folivane_test::have_tool(peer)) continue;
            // qpdf needs its --check switch, while pdfinfo takes just the file. The string_view
            // makes the comparison one of text and not of pointers.
            const auto check = folivane_test::run_tool(
                fmt::format("{} {}'{}'", peer, peer == std::string_view("qpdf") ? "--check " : "", own.string()),
                folivane_test::Stderr::Merge);
            EXPECT_EQ(check.status, 0) << c.command << ": " << peer << ": " << check.output;
        }
        // Written here: no change by another program, now or at the next save.
        EXPECT_EQ(h.call("file_changed_on_disk"), "ok:false") << c.command;
        // A fresh edit on whatever document the command left open, so that the plain save after it
        // has something to write.
        ASSERT_EQ(h.call("rotate_pages", R"({"pageIndices":[0],"rotation":90})").substr(0, 3), "ok:");
        EXPECT_EQ(h.call("save_pdf", path_args(own.string())), "ok:null") << c.command;
    }
}

TEST(SavePdf, SignedAndReadOnlyDocuments) {
    df::ScratchHome home;
    SessionHarness h;
    const auto fixture = odt::signed_document();
    const fs::path signed_path = home.docs("signed.pdf");
    folivane_test::write_file(signed_path, odt::to_string(fixture.bytes));
    h.open(odt::open_ok(fixture.bytes), signed_path.string());
    // A metadata edit can be appended to the file, which leaves the signed bytes untouched.
    ASSERT_EQ(h.call("set_metadata", R"({"title":"later"})"), "ok:null");
    const fs::path out = home.docs("signed-2.pdf");
    EXPECT_EQ(h.call("save_pdf", path_args(out.string())), "ok:null");
    const auto saved = odt::read_file(out);
    // The saved file must begin with the signed original byte for byte; the update comes after it.
    EXPECT_TRUE(std::equal(fixture.bytes.begin(), fixture.bytes.end(), saved.begin()));
    const auto range = odt::byte_range(saved);
    ASSERT_TRUE(range.has_value());
    EXPECT_TRUE(odt::signature_verifies(saved, *range));

    // Redaction cannot be appended, since the old metadata would stay in the file. It needs a full
    // rewrite, which would break the signature, so the save is refused.
    ASSERT_EQ(h.call("redact_metadata"), "ok:null");
    EXPECT_TRUE(h.call("save_pdf", path_args(out.string())).starts_with("err:\"signed-document-needs-full-rewrite: "));
    EXPECT_EQ(h.call("has_unsaved_changes"), "ok:true");
    // out already holds the earlier save, so this shows that the refusal did not touch it.
    EXPECT_EQ(odt::read_file(out), saved);

    // A separate harness for a document opened with its user password; the owner password would
    // lift the restrictions.
    SessionHarness ro;
    // Print only: no modify, annotate or fill-in rights.
    ro.open(odt::open_ok(odt::encrypted_document("user", "owner", -3904 | 4), "user"));
    // The path itself is acceptable, as the earlier save into the same folder shows, so the
    // refusal comes from the permissions.
    const fs::path never = home.docs("never.pdf");
    EXPECT_EQ(ro.call("save_pdf", path_args(never.string())),
              err("document-read-only: this PDF's permissions do not allow changes. Open it with the owner password "
                  "to save changes."));
    EXPECT_FALSE(fs::exists(never));
}

TEST(SessionInfo, HibernateCurrentPathUnsavedChanges) {
    SessionHarness h;
    // Without a document, the path query answers null, while the queries that need a document give
    // an error.
    EXPECT_EQ(h.call("get_current_path"), "ok:null");
    EXPECT_EQ(h.call("has_unsaved_changes"), err("No PDF file open"));
    EXPECT_EQ(h.call("get_document_info"), err("No PDF file open"));

    const auto clean = h.open(odt::open_ok(odt::to_bytes(df::text_document({"a"}))), "/tmp/a.pdf");
    const auto dirty = h.open(odt::open_ok(odt::to_bytes(df::text_document({"b"}))));
    // Commands act on the most recently opened document, so this has to come before the third one
    // is opened; otherwise the edit would land on that one.
    ASSERT_EQ(h.call("rotate_pages", R"({"pageIndices":[0],"rotation":90})").substr(0, 3), "ok:");
    const auto active = h.open(odt::open_ok(odt::to_bytes(df::text_document({"c"}))));
    // substr(3) drops the "ok:" prefix, leaving plain JSON to parse.
    EXPECT_EQ(nlohmann::json::parse(h.call("get_document_info").substr(3))["session_id"], active);

    auto hibernate = [&](sessions::SessionId id) {
        // Doubled braces stand for single ones in the format string, so id 1 gives
        // {"sessionId":1}.
        return h.call("hibernate_session", fmt::format(R"({{"sessionId":{}}})", id));
    };
    // The active session and one with unsaved changes are kept and answer false, which is not an
    // error; only an id that is not open is.
    EXPECT_EQ(hibernate(active), "ok:false");
    EXPECT_EQ(hibernate(dirty), "ok:false");
    EXPECT_EQ(hibernate(99), err("session-gone: no open document with session id 99"));
    EXPECT_EQ(hibernate(clean), "ok:true");
    // Hibernating ended the session, so its id is now as unknown as 99. Of the two parked
    // documents only the edited one remains.
    EXPECT_EQ(hibernate(clean), err("session-gone: no open document with session id 1"));
    EXPECT_EQ(h.state
                  ->with_sessions([](AppState::Book& book, AppState::DocSlot&, AppState::PathSlot&) {
                      return book.parked().size();
                  })
                  .value(),
              1u);
}

// Held at namespace level because the clock is replaced by a plain function, which cannot capture
// a local.
std::chrono::steady_clock::time_point fake_now_value;
std::chrono::steady_clock::time_point fake_now() { return fake_now_value; }

TEST(SessionInfo, HeartbeatsFollowTheProcessClock) {
    // Set before the fake clock is installed, so that no reading sees the variable's initial
    // value.
    fake_now_value = process_clock::start() + std::chrono::seconds(5);
    process_clock::set_clock_for_tests(fake_now);
    Harness h;
    register_session_commands(h.dispatcher);
    EXPECT_EQ(h.call("frontend_heartbeat"), "ok:null");
    const std::uint64_t first = LAST_SIGN_MS.load();
    fake_now_value += std::chrono::seconds(1);
    EXPECT_EQ(h.call("frontend_heartbeat"), "ok:null");
    // Comparing the difference keeps the check independent of the starting offset: one second
    // later is 1000 ms more.
    EXPECT_EQ(LAST_SIGN_MS.load() - first, 1000u);
    // One second before the process start would be -1000 ms, which an unsigned counter would turn
    // into a huge value; the heartbeat records 0 instead.
    fake_now_value = process_clock::start() - std::chrono::seconds(1);
    EXPECT_EQ(h.call("frontend_heartbeat"), "ok:null");
    EXPECT_EQ(LAST_SIGN_MS.load(), 0u);
    // Puts the real clock back for later tests in the same process. The checks above are EXPECTs,
    // which do not return early, so a failed one still reaches this line.
    process_clock::set_clock_for_tests(nullptr);
}

}  // namespace

}  // namespace session_commands_test
