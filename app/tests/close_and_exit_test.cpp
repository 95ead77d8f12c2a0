// The close guard, the file hand-over and the exit sequence, with a fake
// host and a clock the test moves by hand.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "command_harness.hpp"
#include "doc_fixtures.hpp"
#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/bookmarks.hpp"
#include "folivane_lib/close_guard.hpp"
#include "folivane_lib/commands/shell_commands.hpp"
#include "folivane_lib/event_loop.hpp"
#include "folivane_lib/liveness.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_lib/telemetry.hpp"
#include "folivane_test/peer_tools.hpp"
#include "open_document_fixtures.hpp"

namespace close_and_exit_test {

namespace {

using namespace folivane_lib;
using namespace folivane_lib::commands;
using close_guard::Clock;
using close_guard::CloseGuard;
namespace df = doc_fixtures;
namespace odt = open_document_test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records events, window calls and exit requests; emitting can be made to fail.
class FakeHost : public AppHandle {
public:
    // A failing emit returns before it records, so a lost event leaves no entry for take() to
    // show.
    std::expected<void, std::string> emit(std::string_view event, std::string_view payload) override {
        std::lock_guard lock(mutex_);
        if (emit_fails) return std::unexpected(std::string("the webview is gone"));
        log_.push_back(fmt::format("event {} {}", event, payload));
        return {};
    }
    void exit(int code) override { record(fmt::format("exit {}", code)); }
    void request_exit(int code) override { record(fmt::format("request_exit {}", code)); }
    // The task runs at once on the calling thread, so its effects are in place when this returns
    // and the tests need no running event loop.
    void run_on_main_thread(std::function<void()> task) override { task(); }
    bool has_window(std::string_view label) override { return window && label == "main"; }
    std::expected<void, std::string> unminimize_window(std::string_view l) override { return step("unminimize", l); }
    std::expected<void, std::string> show_window(std::string_view l) override { return step("show", l); }
    std::expected<void, std::string> focus_window(std::string_view l) override { return step("focus", l); }

    // Hands over the entries in order and empties the log, so each check sees just what happened
    // since the previous take().
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(log_, {});
    }

    bool emit_fails = false;
    bool window = true;
    // Names the one window step, "unminimize", "show" or "focus", that answers with an error.
    std::string failing_step;

private:
    void record(std::string line) {
        std::lock_guard lock(mutex_);
        log_.push_back(std::move(line));
    }
    // The failing step returns its error before it records, so the log lists just the steps that
    // succeeded.
    std::expected<void, std::string> step(const std::string& name, std::string_view label) {
        if (name == failing_step) return std::unexpected(name + " failed");
        record(fmt::format("{} {}", name, label));
        return {};
    }
    std::mutex mutex_;
    std::vector<std::string> log_;
};

// Captures the application log in a scratch folder.
class LogCapture {
public:
    // The override applies to the whole process and its callback keeps a pointer to this object,
    // so the object must stay where it is while the override is set. The callback makes the folder
    // when the log asks for it, and answers nothing if that fails.
    LogCapture() {
        applog_detail::set_dir_override([this]() -> std::optional<fs::path> {
            if (auto made = app_dirs::ensure_private_dir(dir_.path() / "logs"); !made) return std::nullopt;
            return dir_.path() / "logs";
        });
        applog_detail::set_stderr_enabled(false);
    }
    // Runs before dir_ is destroyed, so the log no longer refers to the scratch folder once that
    // is gone. Turning stderr back on matters too, as the setting would otherwise carry over to
    // later tests.
    ~LogCapture() {
        applog_detail::set_dir_override(nullptr);
        applog_detail::set_stderr_enabled(true);
    }
    std::string text() const { return folivane_test::read_file(dir_.path() / "logs" / "Folivane.log"); }
    // Counts places where the text occurs, not whole lines, so whatever else the log writes on a
    // line does not matter. The search resumes one character after each hit, so overlapping hits
    // would count separately.
    std::size_t count(std::string_view line) const {
        const std::string all = text();
        std::size_t n = 0;
        for (std::size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) ++n;
        return n;
    }

private:
    odt::ScratchDir dir_;
};

// The program's states around a dispatcher with the close commands, a clock
// the test sets, and files in a scratch home.
struct Shell {
    // The host is created first because the state, the hooks and the invocations all receive it.
    // The states are managed before the hooks and commands that work with them are installed.
    Shell() : dispatcher(2, 2) {
        host = std::make_shared<FakeHost>();
        state = std::make_shared<AppState>();
        state->set_app_handle(host);
        dispatcher.manage(state);
        // The guard reads the time through this pointer at each call, so a test moves the clock by
        // assigning to `now`. It also ties the Shell to its address: it must not be moved or
        // copied.
        dispatcher.manage(std::make_shared<CloseGuard>([this] { return now; }));
        CloseAndExitOptions options;
        // These two paths wait in the queue from the start, which is why they come before any file
        // a test hands over.
        options.launch_paths = {"/launch/one.pdf", "/launch/two.pdf"};
        options.session_log_path = home.root() / "state" / "sessions.log";
        options.crash_log_path = home.root() / "state" / "pending-crashes.ndjson";
        options.recovery_root = recovery_root();
        hooks = install_close_and_exit(dispatcher, host, options);
        register_close_commands(dispatcher);
        register_tab_commands(dispatcher);
    }
    // The flag is global. Without the reset, a test that sets it would let the next test's close
    // requests pass and block its exits.
    ~Shell() { RECOVERY_ACTIVE = false; }

    fs::path recovery_root() const { return home.root() / "state" / "recovery"; }
    CloseGuard& guard() { return *dispatcher.managed<CloseGuard>(); }

    // The answer is read straight after dispatch, so a command that has not answered by then shows
    // as "<no answer yet>". The slot is shared with the callback, which may therefore still write
    // to it after this function has returned.
    std::string call(std::string name, std::string json = "{}") {
        auto answer = std::make_shared<std::optional<Answer>>();
        dispatcher.dispatch(make_invocation(std::move(name), JsonPayload{std::move(json)}, "main", host,
                                            [answer](Answer a) { *answer = std::move(a); }));
        return *answer ? command_test::show(**answer) : std::string("<no answer yet>");
    }

    // Opening a document makes it the active one and parks the one before it. Tests use this to
    // get a modified document that is not in front. The returned id also names the document's
    // recovery slot.
    sessions::SessionId open(bool modified, std::optional<std::string> path = std::nullopt) {
        OpenDocument doc = odt::open_ok(odt::to_bytes(df::text_document({"page"})));
        if (modified) doc.mark_modified();
        return *state->with_sessions([&](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& p) {
            return book.open(slot, p, std::move(doc), std::move(path));
        });
    }

    // A slot folder holding a copy, as an earlier write left it.
    fs::path make_slot(const std::string& name) {
        const fs::path dir = recovery_root() / "slots" / name;
        fs::create_directories(dir);
        folivane_test::write_file(dir / "document.pdf", "%PDF-1.4");
        folivane_test::write_file(dir / "record.json", R"({"originalPath":null,"savedAt":1,"appVersion":"1.1.2"})");
        return dir;
    }

    // Members are destroyed in reverse order, so the scratch home and the log capture outlast the
    // dispatcher, state and hooks that may still use them.
    df::ScratchHome home;
    LogCapture log;
    Clock::time_point now{};
    Dispatcher dispatcher;
    std::shared_ptr<FakeHost> host;
    std::shared_ptr<AppState> state;
    CloseAndExitHooks hooks;
};

// Builds the exact entry FakeHost records for a held close. The doubled braces are fmt escapes:
// held("quit", false) ends in {"kind":"quit","documentModified":false}.
std::string held(std::string_view kind, bool modified) {
    return fmt::format(R"(event app-close-requested {{"kind":"{}","documentModified":{}}})", kind, modified);
}

constexpr std::string_view TIMED_OUT = "close guard: the webview did not answer a close request; closing";

// ---- close guard -----------------------------------------------------------------

TEST(CloseGuard, NothingUnsavedPassesWithoutAnEvent) {
    Shell s;
    s.open(false);
    EXPECT_FALSE(s.hooks.window_close_requested("main"));
    // Window close and quit are separate entry points, so both are tried. False means the request
    // may go ahead.
    EXPECT_FALSE(close_guard::close_requested(s.dispatcher, *s.host, "quit"));
    EXPECT_TRUE(s.host->take().empty());
}

// The wait runs from the first held request, and later requests do not extend it: the one at 7900
// ms is still held, the one at 8000 ms passes. The limit itself already counts as expired. The
// requests at 8000 and 9000 ms each log a line, hence the count of 2.
TEST(CloseGuard, ModifiedDocumentIsHeldUntilEightWholeSeconds) {
    Shell s;
    s.open(true);
    const Clock::time_point t0 = s.now;
    const struct {
        std::chrono::milliseconds at;
        bool held;
    } steps[] = {{0ms, true}, {3000ms, true}, {7900ms, true}, {8000ms, false}, {9000ms, false}};
    for (const auto& step : steps) {
        s.now = t0 + step.at;
        EXPECT_EQ(s.hooks.window_close_requested("main"), step.held) << step.at.count();
        const auto events = s.host->take();
        if (step.held) {
            EXPECT_EQ(events, std::vector<std::string>{held("window", true)}) << step.at.count();
        } else {
            EXPECT_TRUE(events.empty()) << step.at.count();
        }
    }
    // Logged once per request that went through after the wait.
    EXPECT_EQ(s.log.count(TIMED_OUT), 2u);
}

TEST(CloseGuard, AcknowledgementRestartsTheWaitAtTheNextRequest) {
    Shell s;
    s.open(true);
    const Clock::time_point t0 = s.now;
    EXPECT_TRUE(s.hooks.window_close_requested("main"));
    // The acknowledgement ends the wait begun at 0 s. The request at 9 s is therefore held and
    // starts a new one: 16 s is 7 s into it and still held, 17 s makes the full 8 s and passes.
    EXPECT_EQ(s.call("acknowledge_close_request"), "ok:null");
    s.now = t0 + 9s;  // past the first wait, but that one was answered
    EXPECT_TRUE(s.hooks.window_close_requested("main"));
    s.now = t0 + 16s;
    EXPECT_TRUE(s.hooks.window_close_requested("main"));
    s.now = t0 + 17s;
    EXPECT_FALSE(s.hooks.window_close_requested("main"));
}

TEST(CloseGuard, AfterConfirmEveryRequestPasses) {
    Shell s;
    s.open(true);
    // With the front-end flag set on top of the modified document, the confirmation has to
    // override both signs of unsaved work.
    EXPECT_EQ(s.call("set_unsaved_changes", R"({"dirty":true})"), "ok:null");
    EXPECT_EQ(s.call("confirm_close"), "ok:null");
    // Confirming asks the host for an exit through request_exit, not exit, so the exit can still
    // be prevented, as a later test does.
    EXPECT_EQ(s.host->take(), std::vector<std::string>{"request_exit 0"});
    EXPECT_EQ(s.log.count("close guard: close confirmed by the user"), 1u);
    EXPECT_FALSE(s.hooks.window_close_requested("main"));
    EXPECT_FALSE(close_guard::close_requested(s.dispatcher, *s.host, "quit"));
    EXPECT_TRUE(s.host->take().empty());
}

TEST(CloseGuard, FrontEndDirtyAloneIsHeldWithoutDocumentModified) {
    Shell s;
    EXPECT_EQ(s.call("set_unsaved_changes", R"({"dirty":true})"), "ok:null");
    // No document is open, so the flag from the front end alone holds the quit, and the event
    // reports documentModified as false.
    EXPECT_TRUE(s.hooks.quit_requested());
    EXPECT_EQ(s.host->take(), std::vector<std::string>{held("quit", false)});
    EXPECT_EQ(s.call("acknowledge_close_request"), "ok:null");
    // Clearing the flag is what lets the next quit pass. The acknowledgement before it just
    // answers the held request.
    EXPECT_EQ(s.call("set_unsaved_changes", R"({"dirty":false})"), "ok:null");
    EXPECT_FALSE(close_guard::close_requested(s.dispatcher, *s.host, "quit"));
}

TEST(CloseGuard, BadDirtyArgumentKeepsTheFlag) {
    Shell s;
    ASSERT_EQ(s.call("set_unsaved_changes", R"({"dirty":true})"), "ok:null");
    // A missing key and a value of the wrong type are both refused before the flag changes, so it
    // keeps the true set above.
    EXPECT_EQ(s.call("set_unsaved_changes", "{}"),
              "err:\"invalid args `dirty` for command `set_unsaved_changes`: command set_unsaved_changes missing "
              "required key dirty\"");
    EXPECT_TRUE(s.call("set_unsaved_changes", R"({"dirty":"yes"})").starts_with("err:\"invalid args `dirty`"));
    EXPECT_TRUE(s.guard().frontend_dirty());
}

TEST(CloseGuard, AnUnsentAnnouncementIsLoggedAndStillHeld) {
    Shell s;
    s.open(true);
    // A close that cannot be announced must still be held, or unsaved work would be lost because
    // the webview failed. The log line is then the trace that remains.
    s.host->emit_fails = true;
    EXPECT_TRUE(s.hooks.window_close_requested("main"));
    EXPECT_EQ(s.log.count("close guard: could not ask the webview: the webview is gone"), 1u);
}

TEST(CloseGuard, CloseDuringWatchdogRebuildPasses) {
    Shell s;
    s.open(true);
    // During a rebuild the flag outweighs the modified document: the close passes and no event is
    // sent.
    RECOVERY_ACTIVE = true;
    EXPECT_FALSE(s.hooks.window_close_requested("main"));
    EXPECT_TRUE(s.host->take().empty());
}

// ---- backend_document_modified ----------------------------------------------------

TEST(BackendDocumentModified, BusyOrPoisonedLocksCountAsUnsaved) {
    {
        AppState state;
        // An empty state and a null one both count as having nothing unsaved.
        EXPECT_FALSE(backend_document_modified(&state));
        EXPECT_FALSE(backend_document_modified(nullptr));
    }
    // One round for each lock: first the document lock, then the session lock.
    for (bool session_lock : {false, true}) {
        AppState state;
        std::promise<void> taken;
        std::promise<void> release;
        std::thread holder([&] {
            // The parameter is auto because the two locks may hand out different guard types. The
            // guard is taken by value and lives until the lambda ends, so the lock stays held
            // through the wait.
            auto hold = [&](auto guard) {
                ASSERT_TRUE(guard);
                taken.set_value();
                release.get_future().wait();
            };
            if (session_lock) {
                hold(state.sessions.lock());
            } else {
                hold(state.document.lock());
            }
        });
        // Without this wait the check could run before the other thread holds the lock, and would
        // then see a free one.
        taken.get_future().wait();
        const auto started = std::chrono::steady_clock::now();
        // The lock is released further down, so a call that waited for it would never return. It
        // has to give up and answer true, the careful answer when the state cannot be read.
        EXPECT_TRUE(backend_document_modified(&state)) << session_lock;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
        release.set_value();
        holder.join();
        // The same state reads as unmodified once the lock is free, which shows that the true
        // above came from the lock alone.
        EXPECT_FALSE(backend_document_modified(&state));
    }
    AppState poisoned;
    try {
        // The exception destroys the guard while the stack unwinds, and that is what marks the
        // lock as poisoned.
        auto guard = poisoned.document.lock();
        throw std::runtime_error("a task failed inside");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(poisoned.document.is_poisoned());
    EXPECT_TRUE(backend_document_modified(&poisoned));
}

TEST(BackendDocumentModified, ParkedModifiedDocumentCounts) {
    Shell s;
    s.open(true);
    // The active document is now clean, so a true answer can come just from the parked one.
    s.open(false);  // parks the modified one
    EXPECT_TRUE(backend_document_modified(s.state.get()));
}

// ---- opened files and the queue ---------------------------------------------------

TEST(OpenedFiles, TwoHandOversQueueAnnounceAndBringTheWindowForward) {
    Shell s;
    // Each file goes through the full round of event and window steps before the next one starts,
    // so the window comes forward twice.
    s.hooks.opened({"file:///srv/a.pdf", "file:///srv/b.pdf"});
    EXPECT_EQ(s.host->take(), (std::vector<std::string>{R"(event open-file "/srv/a.pdf")", "unminimize main",
                                                        "show main", "focus main", R"(event open-file "/srv/b.pdf")",
                                                        "unminimize main", "show main", "focus main"}));
    // Handed-over files line up behind the launch paths. Taking them empties the queue, so the
    // second call answers an empty list.
    EXPECT_EQ(s.call("take_pending_opens"), R"(ok:["/launch/one.pdf","/launch/two.pdf","/srv/a.pdf","/srv/b.pdf"])");
    EXPECT_EQ(s.call("take_pending_opens"), "ok:[]");
}

TEST(OpenedFiles, WindowAndEventFailuresAreLoggedAndTheQueueStillFills) {
    Shell s;
    // The event and the window steps fail independently: a failed emit does not stop the window
    // from being brought forward, and each failure gets its own log line.
    s.host->emit_fails = true;
    s.host->failing_step = "show";
    open_in_running_instance(s.dispatcher, *s.host, "/srv/c.pdf");
    // Focus never comes after the failed show.
    EXPECT_EQ(s.host->take(), std::vector<std::string>{"unminimize main"});
    EXPECT_EQ(s.log.count("open: could not hand the file to the window: the webview is gone"), 1u);
    EXPECT_EQ(s.log.count("open: could not bring the window forward: show failed"), 1u);
    s.host->emit_fails = false;
    // With no window there is no window step to try, but the event is still sent and the file
    // still queued.
    s.host->window = false;
    open_in_running_instance(s.dispatcher, *s.host, "/srv/d.pdf");
    EXPECT_EQ(s.host->take(), std::vector<std::string>{R"(event open-file "/srv/d.pdf")"});
    EXPECT_EQ(s.call("take_pending_opens"), R"(ok:["/launch/one.pdf","/launch/two.pdf","/srv/c.pdf","/srv/d.pdf"])");
}

TEST(OpenedFiles, UrlsBecomePathsByTheFileUrlRules) {
    // A file URL with no host or with localhost, in any letter case, becomes a path. Another host,
    // another scheme or a relative form comes back unchanged. Query and fragment are dropped, and
    // %2e%2E counts as "..", so /srv/%2e%2E/a.pdf becomes /a.pdf. An escape that is cut short or
    // not hexadecimal stays as written, while the byte %FF, which is not valid UTF-8, becomes the
    // replacement character U+FFFD.
    const struct {
        std::string_view url;
        std::string_view path;
    } cases[] = {
        {"file:///srv/a%20b.pdf", "/srv/a b.pdf"},
        {"file://localhost/srv/a%20b.pdf", "/srv/a b.pdf"},
        {"file://LOCALHOST/srv/x.pdf", "/srv/x.pdf"},
        {"file://otherhost/x.pdf", "file://otherhost/x.pdf"},
        {"https://example.com/x.pdf", "https://example.com/x.pdf"},
        {"file:///srv/caf%C3%A9.pdf", "/srv/caf\xC3\xA9.pdf"},
        {"file:///srv/bad%FF.pdf", "/srv/bad\xEF\xBF\xBD.pdf"},
        {"file:///srv/a.pdf?x=1#frag", "/srv/a.pdf"},
        {"file:///srv/sub/../a.pdf", "/srv/a.pdf"},
        {"file:///srv/%2e%2E/a.pdf", "/a.pdf"},
        {"file:///srv/100%.pdf", "/srv/100%.pdf"},
        {"file:///srv/a%2", "/srv/a%2"},
        {"file:///srv/a%zz.pdf", "/srv/a%zz.pdf"},
        {"file:relative.pdf", "file:relative.pdf"},
        {"not a url", "not a url"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_from_opened_url(c.url), c.path) << c.url;
}

TEST(OpenedFiles, PoisonedQueueAnswersEmptyAndLogsEveryTime) {
    Shell s;
    auto* pending = s.dispatcher.managed<PendingOpen>();
    try {
        // Throwing while the guard is alive poisons the queue's lock for the rest of this test.
        auto guard = pending->queue.lock();
        throw std::runtime_error("a task failed inside");
    } catch (const std::runtime_error&) {
    }
    // The front end gets an empty list, not an error. The lock stays poisoned, so the second call
    // logs the same line again.
    EXPECT_EQ(s.call("take_pending_opens"), "ok:[]");
    EXPECT_EQ(s.call("take_pending_opens"), "ok:[]");
    EXPECT_EQ(s.log.count("open: could not read the files waiting to be opened: poisoned lock: another task failed "
                          "inside"),
              2u);
    // Queueing skips the poisoned queue; the event still goes out.
    open_in_running_instance(s.dispatcher, *s.host, "/srv/e.pdf");
    // Looks at the first entry alone, since the window steps follow it in the log.
    EXPECT_EQ(s.host->take().front(), R"(event open-file "/srv/e.pdf")");
}

// ---- exit ------------------------------------------------------------------------------

std::string last_line(const fs::path& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

TEST(ExitSequence, CleanQuitEmptiesThisLaunchsSlotsOnly) {
    Shell s;
    // A slot name combines the launch id with a session number. Adding 1 to the id makes a slot
    // that belongs to another launch, which the exit has to leave alone.
    const std::uint64_t launch = recovery::launch_id(s.recovery_root());
    const fs::path mine = s.make_slot(recovery::slot_name(launch, 1));
    const fs::path other = s.make_slot(recovery::slot_name(launch + 1, 1));
    s.hooks.exit(0);
    EXPECT_FALSE(fs::exists(mine / "document.pdf"));
    EXPECT_FALSE(fs::exists(mine / "record.json"));
    EXPECT_TRUE(fs::exists(other / "document.pdf"));
    EXPECT_TRUE(last_line(s.home.root() / "state" / "sessions.log").starts_with("clean_quit ")) << s.log.text();
    const std::string log = s.log.text();
    // A clean quit has nothing to report about recovery, so any such line would mean that a copy
    // was kept or a step failed.
    EXPECT_EQ(log.find("recovery:"), std::string::npos) << log;
    EXPECT_NE(log.find("clean_quit: the app is exiting normally"), std::string::npos);
    EXPECT_NE(log.find("app exit: released 0 scoped resources (active_scopes now 0)"), std::string::npos) << log;
}

TEST(ExitSequence, ModifiedParkedTabKeepsALastCopy) {
    Shell s;
    // The modified document is opened first so that the clean one parks it. The exit therefore has
    // to look beyond the active document to find unsaved work.
    const auto parked = s.open(true, "/docs/parked.pdf");
    s.open(false);
    s.hooks.exit(0);
    const fs::path slot =
        s.recovery_root() / "slots" / recovery::slot_name(recovery::launch_id(s.recovery_root()), parked);
    EXPECT_TRUE(fs::exists(slot / "document.pdf"));
    // The record carries the original path, which ties the kept copy to the file it came from.
    EXPECT_NE(folivane_test::read_file(slot / "record.json").find("/docs/parked.pdf"), std::string::npos);
    EXPECT_EQ(s.log.count("recovery: the app is exiting with unsaved changes; a last copy was kept"), 1u);
}

TEST(ExitSequence, ConfirmedCloseEmptiesTheSlotsDespiteChanges) {
    Shell s;
    const auto id = s.open(true);
    const fs::path mine = s.make_slot(recovery::slot_name(recovery::launch_id(s.recovery_root()), id));
    // The document stays modified. The confirmation alone makes the exit empty the slot, where the
    // unconfirmed exit in the test above writes a copy.
    ASSERT_EQ(s.call("confirm_close"), "ok:null");
    s.hooks.exit(0);
    EXPECT_FALSE(fs::exists(mine / "document.pdf"));
    EXPECT_EQ(s.log.text().find("a last copy was kept"), std::string::npos);
}

TEST(ExitSequence, ExitsDuringAWatchdogRebuildArePreventedUnlessRestarting) {
    Shell s;
    // True means the exit is prevented. During a rebuild both 0 and 1 are stopped, and so is a
    // request without a code, while the restart code goes through.
    EXPECT_FALSE(s.hooks.exit_requested(0));
    RECOVERY_ACTIVE = true;
    EXPECT_TRUE(s.hooks.exit_requested(0));
    EXPECT_TRUE(s.hooks.exit_requested(1));
    EXPECT_FALSE(s.hooks.exit_requested(RESTART_EXIT_CODE));
    EXPECT_TRUE(on_exit_requested(s.dispatcher, std::nullopt));
}

// A confirmation only holds for the exit it asked for: when that exit is
// prevented, later unsaved work is guarded again and kept at exit.
TEST(ExitSequence, APreventedExitWithdrawsTheConfirmation) {
    Shell s;
    const auto id = s.open(true);
    ASSERT_EQ(s.call("confirm_close"), "ok:null");
    RECOVERY_ACTIVE = true;
    // This prevented request is also what withdraws the confirmation. Clearing RECOVERY_ACTIVE
    // afterwards does not bring it back.
    EXPECT_TRUE(s.hooks.exit_requested(0));
    RECOVERY_ACTIVE = false;
    EXPECT_FALSE(s.guard().was_confirmed());
    // Drops the request_exit entry left by confirm_close, so the next take() shows just the new
    // close event.
    s.host->take();
    EXPECT_TRUE(s.hooks.window_close_requested("main"));
    EXPECT_EQ(s.host->take(), std::vector<std::string>{held("window", true)});
    // With the confirmation gone, the exit treats the document as unsaved work and writes a copy
    // to its slot.
    s.hooks.exit(0);
    const fs::path slot = s.recovery_root() / "slots" / recovery::slot_name(recovery::launch_id(s.recovery_root()), id);
    EXPECT_TRUE(fs::exists(slot / "document.pdf"));
}

// A stuck task holding the document lock must not hang the exit: the wait
// for each lock is bounded and the failure logged.
TEST(ExitSequence, ABusyDocumentLockDoesNotHangTheExit) {
    Shell s;
    s.open(true);
    std::promise<void> taken;
    std::promise<void> release;
    std::thread holder([&] {
        auto guard = s.state->document.lock();
        taken.set_value();
        release.get_future().wait();
    });
    taken.get_future().wait();
    const auto started = std::chrono::steady_clock::now();
    // Called directly, not through the exit hook, so the test can pass a short wait of 200 ms for
    // each lock.
    finish_recovery_on_exit(s.dispatcher, 200ms);
    const auto took = std::chrono::steady_clock::now() - started;
    // The holder lets go after the call has returned, so an unbounded wait would hang here. The 5
    // s limit leaves ample room above the 200 ms waits for a slow machine.
    release.set_value();
    holder.join();
    EXPECT_LT(took, 5s);
    EXPECT_EQ(s.log.count("recovery: could not write a last copy on exit: the document is busy"), 1u);
}

TEST(ExitSequence, ReleasesEveryFileAccess) {
    Shell s;
    // Starts the process-wide registry at zero, so the 2 in the log line stands for exactly the
    // two files opened here.
    file_access::stop_all();
    for (const char* name : {"a.pdf", "b.pdf"}) {
        folivane_test::write_file(s.home.docs(name), "%PDF-1.4");
        ASSERT_TRUE(file_access::resolve_and_start(*file_access::bookmark_for_path(s.home.docs(name).string())));
    }
    s.hooks.exit(0);
    EXPECT_EQ(s.log.count("app exit: released 2 scoped resources (active_scopes now 0)"), 1u);
    EXPECT_EQ(file_access::active_count(), 0u);
}

TEST(QuitItem, DescribesTheQuitItem) {
    // The second argument decides whether the item carries the shortcut. The id is taken from the
    // first argument as given.
    auto with = quit_item("app_quit", true);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->id, "app_quit");
    EXPECT_EQ(with->text, "Quit Folivane");
    EXPECT_TRUE(with->enabled);
    EXPECT_EQ(with->accelerator, "CmdOrCtrl+Q");
    auto without = quit_item("file_quit", false);
    ASSERT_TRUE(without);
    EXPECT_EQ(without->id, "file_quit");
    EXPECT_EQ(without->accelerator, std::nullopt);
}

}  // namespace

}  // namespace close_and_exit_test
