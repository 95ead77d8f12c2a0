// The front end's liveness and file-access commands through the dispatcher.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "command_harness.hpp"
#include "doc_fixtures.hpp"
#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/bookmarks.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/commands/liveness_commands.hpp"
#include "folivane_lib/commands/registry.hpp"
#include "folivane_lib/liveness.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_test/peer_tools.hpp"
#include "open_document_fixtures.hpp"

namespace liveness_commands_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
namespace df = doc_fixtures;
namespace fs = std::filesystem;

// Drives frontend_ready, frontend_log, release_file_access, close_pdf and perf_mark through a
// dispatcher and checks the answer together with the side effects. Those are the process-wide
// liveness values, the last line of the application log, the events sent to the front end and the
// recovery files on disk. Each test creates a ScratchHome before its harness or dispatcher,
// because the log and the recovery folder are looked up below it. Global values such as the clock
// and the counters are set at the start of a test, and the clock is put back at its end.
const std::string EMPTY_HISTORY =
    R"({"canUndo":false,"canRedo":false,"undoLabel":null,"redoLabel":null,"modified":false})";

// The recovery state is given to the dispatcher and also kept here, so a test can write copies
// through the same object the commands use. Its root is looked up during construction, so the
// scratch home has to exist by then.
struct LivenessHarness : Harness {
    LivenessHarness() {
        register_liveness_commands(dispatcher);
        register_document_commands(dispatcher);
        recovery = std::make_shared<recovery::RecoveryState>(recovery::default_root());
        dispatcher.manage(recovery);
    }
    std::shared_ptr<recovery::RecoveryState> recovery;
};

OpenDocument open_text(const std::vector<std::string>& lines) {
    const std::string pdf = df::text_document(lines);
    return odt::open_ok(odt::Bytes(pdf.begin(), pdf.end()));
}

// The application log of the scratch home (XDG_STATE_HOME).
std::string app_log() {
    // A log that does not exist yet reads as an empty string.
    std::ifstream in(*app_dirs::state_dir() / "Folivane.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string last_log_message() {
    // The final newline goes first, or the search for the last line break would find the end of
    // the text. With a single line rfind gives npos, and adding 1 wraps to 0, the start of the
    // text.
    std::string text = app_log();
    if (text.ends_with('\n')) text.pop_back();
    const std::size_t start = text.rfind('\n') + 1;
    // Takes what follows the first "] " of the last line, so a later "] " inside the message
    // itself is kept.
    const std::size_t msg = text.find("] ", start);
    return text.substr(msg + 2);
}

// The clock hook takes a plain function, which cannot capture anything, so the time it returns
// lives in a variable outside the test.
std::chrono::steady_clock::time_point fake_now_value;
std::chrono::steady_clock::time_point fake_now() { return fake_now_value; }

TEST(Liveness, FrontendReadySetsTheFlagTheSignAndBothLines) {
    df::ScratchHome home;
    LivenessHarness h;
    // The sign is stored in milliseconds since process start, so this time must show up as 4321,
    // and as 5321 after the second is added for the next round.
    fake_now_value = process_clock::start() + std::chrono::milliseconds(4321);
    process_clock::set_clock_for_tests(fake_now);
    FRONTEND_READY.store(false);
    RECOVERY_ATTEMPTS.store(2);
    // The second round shows that a repeated ping still renews the sign and writes both lines,
    // although the flag is already set.
    for (int round = 0; round < 2; ++round) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(h.call("frontend_ready"), "ok:null");
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(FRONTEND_READY.load());
        EXPECT_EQ(LAST_SIGN_MS.load(), 4321u + 1000u * static_cast<unsigned>(round));
        EXPECT_NE(err.find("startup watchdog: frontend_ready ping received (recovery attempts so far: 2)\n"),
                  std::string::npos)
            << err;
        EXPECT_TRUE(last_log_message().starts_with("perf frontend_ready +")) << last_log_message();
        fake_now_value += std::chrono::seconds(1);
    }
    // The clock is shared by the whole process; left in place, the fake one would stand still for
    // later tests.
    process_clock::set_clock_for_tests(nullptr);
    RECOVERY_ATTEMPTS.store(0);
}

TEST(Liveness, FrontendLogKeepsTheFirst2000CharactersOnOneLine) {
    df::ScratchHome home;
    LivenessHarness h;
    // Each é takes two bytes, so this is 2000 characters in 4000 bytes. It must come through
    // whole, which shows that the limit counts characters; one more é is cut off.
    std::string two_byte;
    for (int i = 0; i < 2000; ++i) two_byte += "é";
    const struct {
        std::string message;
        std::string logged;
    } cases[] = {
        {std::string(3000, 'a'), "frontend: " + std::string(2000, 'a')},
        {two_byte, "frontend: " + two_byte},
        {two_byte + "é", "frontend: " + two_byte},
        {"a\nforged\r", "frontend: a\\nforged\\r"},
        {"", "frontend: "},
    };
    // Line breaks in a message are logged as the visible text \n and \r, so a message cannot start
    // a log line of its own.
    for (const auto& c : cases) {
        EXPECT_EQ(h.call("frontend_log", nlohmann::json({{"message", c.message}}).dump()), "ok:null");
        EXPECT_EQ(last_log_message(), c.logged);
    }
    EXPECT_EQ(
        h.call("frontend_log", "{}"),
        R"(err:"invalid args `message` for command `frontend_log`: command frontend_log missing required key message")");
}

TEST(Liveness, ReleaseFileAccessStopsExactlyThePathAndLogsTheCount) {
    df::ScratchHome home;
    LivenessHarness h;
    // Active scopes are counted for the whole process, so the count is brought to zero before the
    // test starts its single one.
    file_access::stop_all();
    const fs::path file = home.docs("a.pdf");
    folivane_test::write_file(file, df::text_document({"a"}));
    ASSERT_TRUE(file_access::resolve_and_start(*file_access::bookmark_for_path(file.string())));

    // An unknown path answers ok:null like a known one; only the log tells them apart. The same
    // path with a slash at the end does not match either, so the count stays at 1 until the exact
    // text is given.
    EXPECT_EQ(h.call("release_file_access", R"({"path":"/never/remembered.pdf"})"), "ok:null");
    EXPECT_EQ(last_log_message(), "release_file_access: stopped=false (active_scopes=1)");
    EXPECT_EQ(h.call("release_file_access", nlohmann::json({{"path", file.string() + "/"}}).dump()), "ok:null");
    EXPECT_EQ(last_log_message(), "release_file_access: stopped=false (active_scopes=1)");
    EXPECT_EQ(h.call("release_file_access", nlohmann::json({{"path", file.string()}}).dump()), "ok:null");
    EXPECT_EQ(last_log_message(), "release_file_access: stopped=true (active_scopes=0)");
}

TEST(ClosePdf, NothingOpenClearsThePathAndAnnouncesTheEmptyHistory) {
    df::ScratchHome home;
    LivenessHarness h;
    **h.state->current_path.lock() = "/stale/path.pdf";
    EXPECT_EQ(h.call("close_pdf"), "ok:null");
    EXPECT_EQ(**h.state->current_path.lock(), std::nullopt);
    EXPECT_EQ(h.handle->take(),
              (std::vector<std::pair<std::string, std::string>>{{"document-history", EMPTY_HISTORY}}));
}

// Here a session is active but its document slot has been emptied. close_pdf then leaves path and
// id alone, yet still announces the empty history.
TEST(ClosePdf, AnActiveIdWithAnEmptySlotKeepsPathAndId) {
    df::ScratchHome home;
    LivenessHarness h;
    const auto id = h.open(open_text({"x"}), "/docs/x.pdf");
    (*h.state->document.lock())->reset();
    EXPECT_EQ(h.call("close_pdf"), "ok:null");
    EXPECT_EQ(**h.state->current_path.lock(), std::optional<std::string>("/docs/x.pdf"));
    EXPECT_EQ(h.state->active_session_id(), id);
    EXPECT_EQ(h.handle->take(),
              (std::vector<std::pair<std::string, std::string>>{{"document-history", EMPTY_HISTORY}}));
}

TEST(ClosePdf, ANormalDocumentIsGoneWithItsRecoveryCopy) {
    df::ScratchHome home;
    LivenessHarness h;
    const fs::path own = home.docs("own.pdf");
    folivane_test::write_file(own, df::text_document({"own"}));
    const auto id = h.open(odt::open_ok(odt::read_file(own)), own.string());
    ASSERT_EQ(h.call("rotate_pages", R"({"pageIndices":[0],"rotation":90})").substr(0, 3), "ok:");
    ASSERT_EQ(recovery::write_recovery_copies(*h.state, h.recovery.get()), true);
    // The slot folder is named from the launch id and the session id, so the id returned by open
    // is needed to find it.
    const fs::path slot =
        *recovery::default_root() / "slots" / recovery::slot_name(recovery::launch_id(recovery::default_root()), id);
    ASSERT_TRUE(fs::exists(slot / "document.pdf"));
    // Drops the events of opening and rotating, so that the next take holds just what close_pdf
    // sends.
    h.handle->take();

    EXPECT_EQ(h.call("close_pdf"), "ok:null");
    EXPECT_EQ(h.handle->take(),
              (std::vector<std::pair<std::string, std::string>>{{"document-history", EMPTY_HISTORY}}));
    EXPECT_FALSE(fs::exists(slot / "document.pdf"));
    EXPECT_FALSE(fs::exists(slot / "record.json"));
    EXPECT_EQ(h.state->active_session_id(), std::nullopt);
    const std::string none = R"(err:"No PDF file open")";
    EXPECT_EQ(h.call("rotate_pages", R"({"pageIndices":[0],"rotation":90})"), none);
    EXPECT_EQ(h.call("get_page_labels"), none);
    EXPECT_EQ(h.call("list_attachments"), none);
    // Closing again with nothing open is not an error, unlike the commands above that need a
    // document.
    EXPECT_EQ(h.call("close_pdf"), "ok:null");
}

TEST(ClosePdf, APoisonedLockChangesNothing) {
    df::ScratchHome home;
    LivenessHarness h;
    h.open(open_text({"x"}), "/docs/x.pdf");
    // An exception that leaves the scope while the guard is held poisons the lock, and later
    // attempts to take it fail. The catch is empty because only that effect is wanted.
    try {
        auto guard = h.state->sessions.lock();
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    // The refusal comes before any change: no event is sent and the document is still in its slot.
    EXPECT_EQ(h.call("close_pdf"), R"(err:"poisoned lock: another task failed inside")");
    EXPECT_TRUE(h.handle->take().empty());
    EXPECT_TRUE((*h.state->document.lock())->has_value());
}

TEST(Diagnostics, PerfMarkThroughTheCommand) {
    df::ScratchHome home;
    // Uses the full command registration instead of the harness. The answer is read right after
    // dispatch returns, so this relies on perf_mark having answered by then.
    Dispatcher d(1, 1);
    register_all(d);
    auto call = [&](std::string json) {
        std::optional<Answer> answer;
        d.dispatch(make_invocation("perf_mark", JsonPayload{std::move(json)}, "main", nullptr,
                                   [&](Answer a) { answer = std::move(a); }));
        return show(*answer);
    };
    // The space and the exclamation mark are dropped from the logged name, so "open file!" becomes
    // openfile.
    const struct {
        std::string args;
        std::string answer;
        std::string logged;  // the text after "+Nms", or none for no line
    } cases[] = {
        {R"({"name":"open file!"})", "ok:null", "perf openfile +"},
        {R"({"name":"load","detail":"pages=3; size=12kB"})", "ok:null", "perf load +"},
        {R"({"name":"load","detail":null})", "ok:null", "perf load +"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.args), c.answer);
        EXPECT_TRUE(last_log_message().starts_with(c.logged)) << last_log_message();
    }
    // The last case had a null detail, so nothing follows the time on its line.
    EXPECT_TRUE(last_log_message().ends_with("ms")) << last_log_message();
    const std::string before = app_log();
    // No character of this name is kept, so no line is written, but the answer is still ok:null.
    EXPECT_EQ(call(R"({"name":"§§"})"), "ok:null");
    EXPECT_EQ(app_log(), before);
    EXPECT_EQ(call(R"({"detail":"x"})"),
              R"(err:"invalid args `name` for command `perf_mark`: command perf_mark missing required key name")");
}

}  // namespace

}  // namespace liveness_commands_test
