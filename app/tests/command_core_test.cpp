// The dispatcher, the resolver, the task runtime, the session book and the
// logs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "command_harness.hpp"
#include "folivane_lib/app_dirs.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/perf.hpp"
#include "folivane_lib/session_log.hpp"
#include "folivane_support/parallel.hpp"
#include "folivane_test/pdf_builder.hpp"
#include "open_document_fixtures.hpp"

namespace command_core_test {

namespace {

using namespace command_test;
namespace odt = open_document_test;
namespace fs = std::filesystem;

// ---- dispatcher --------------------------------------------------------------------

TEST(Dispatcher, UnknownAndUnregisteredNamesAreNotFound) {
    // Names are matched exactly: the capital, the trailing space and the empty string are looked
    // up as they stand and get the same text as open_pdf, which has no handler in this harness.
    // The plugin name ends here too because no router is set yet.
    Harness h;
    for (std::string name : {"Open_pdf", "open_pdf ", "", "open_pdf", "plugin:dialog|open"})
        EXPECT_EQ(h.call(name), "err:\"Command " + name + " not found\"") << name;
    // Registration can be refused in two ways, both reported by false: a name the dispatcher does
    // not know, and a name that already has a handler. The first handler then stays in force, as
    // the call below shows.
    EXPECT_FALSE(h.dispatcher.register_handler("no_such_command", [](Call&) {}));
    EXPECT_TRUE(h.dispatcher.register_handler("frontend_ready", [](Call& c) { c.resolve_json("null"); }));
    EXPECT_FALSE(h.dispatcher.register_handler("frontend_ready", [](Call&) {}));
    // A raw byte payload is no obstacle by itself; this handler never asks for its arguments, so
    // nothing tries to decode the two bytes as JSON.
    EXPECT_EQ(h.call_payload("frontend_ready", RawBytes{1, 2}), "ok:null");
}

TEST(Dispatcher, PluginNamesGoToTheRouterWithTheWindowLabel) {
    Harness h;
    std::string seen;
    // The router is handed the whole invocation, resolver included, so answering is its own duty.
    // The label it sees is the "main" that Harness::call_payload puts into each invocation.
    h.dispatcher.set_plugin_router([&](Invocation inv) {
        seen = inv.command + "@" + inv.window_label;
        inv.resolver.reject("not allowed");
    });
    EXPECT_EQ(h.call("plugin:dialog|open"), "err:\"not allowed\"");
    EXPECT_EQ(seen, "plugin:dialog|open@main");
}

TEST(Dispatcher, MissingStateAndForgottenAnswers) {
    // A bare dispatcher instead of the Harness: nothing was passed to manage(), so the state
    // lookup in the first handler has to fail. That handler gives no answer of its own; the error
    // text comes from the lookup.
    commands::Dispatcher d(1, 1);
    d.register_handler("get_document_history", [](Call& c) { c.state<AppState>("state"); });
    d.register_handler("frontend_ready", [](Call&) {});
    d.register_handler("frontend_heartbeat", [](Call& c) {
        c.resolve_json("null");
        // Only the first answer counts. The expected list below has three entries for three
        // invocations, so a second one getting through would show up as a fourth.
        c.resolve_json("1");  // ignored
    });
    std::vector<std::string> answers;
    // The callback writes to a local vector without a lock, and the vector is read straight after
    // the last run. This works only for commands that answer on the calling thread before dispatch
    // returns.
    auto run = [&](std::string name) {
        d.dispatch(
            make_invocation(name, JsonPayload{"{}"}, "main", nullptr, [&](Answer a) { answers.push_back(show(a)); }));
    };
    run("get_document_history");
    run("frontend_ready");
    run("frontend_heartbeat");
    EXPECT_EQ(answers, (std::vector<std::string>{
                           "err:\"state `state` is not available for command `get_document_history`\"",
                           "err:\"internal error: command `frontend_ready` gave no answer\"",
                           "ok:null",
                       }));
}

TEST(Dispatcher, TaskCommandsRunOffTheCallingThreadAndAnswerOnce) {
    Harness h;
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> other_thread{false};
    // The flag is stored before the reject, and the test reads it after the promise delivers that
    // answer, so the read cannot come too early.
    h.dispatcher.register_handler("list_system_fonts", [&](Call& c) {
        other_thread = std::this_thread::get_id() != caller;
        // An exception inside the job does not travel on to the waiting handler. It comes back as
        // the error side of the result, with what() as its message, and the handler decides what
        // to answer.
        auto joined = c.runtime().run_blocking([]() -> int { throw std::runtime_error("font scan blew up"); });
        c.reject("font scan failed: " + joined.error().message);
    });
    // Unlike Harness::call, this has to wait for the answer, since it arrives from another thread.
    // A std::promise also takes just one value: a second set_value would throw.
    std::promise<std::string> done;
    h.dispatcher.dispatch(make_invocation("list_system_fonts", JsonPayload{"{}"}, "main", h.handle,
                                          [&](Answer a) { done.set_value(show(a)); }));
    EXPECT_EQ(done.get_future().get(), "err:\"font scan failed: font scan blew up\"");
    EXPECT_TRUE(other_thread);
}

TEST(TaskRuntime, JoinsValuesAndFailures) {
    task_runtime::TaskRuntime rt(2, 2);
    // Two layers are unwrapped here: get() waits on the future, value() opens the expected inside
    // it. A job that returns nothing still yields an expected, so success and failure can be told
    // apart there as well.
    EXPECT_EQ(rt.spawn([] { return 41 + 1; }).get().value(), 42);
    EXPECT_EQ(rt.run_blocking([]() -> std::string { throw std::logic_error("bad"); }).error().message, "bad");
    EXPECT_TRUE(rt.spawn([] {}).get().has_value());
    // A worker waiting on the blocking pool does not starve it.
    auto nested = rt.spawn([&rt] { return rt.run_blocking([] { return 7; }).value(); });
    EXPECT_EQ(nested.get().value(), 7);
}

// The idle trim's per-thread release: every thread of both pools runs the
// job once, and a thread busy past the patience is left out, not waited for.
TEST(TaskRuntime, OnEachThreadRunsOncePerThreadAndLeavesABusyOneOut) {
    task_runtime::TaskRuntime rt(2, 3);
    std::mutex mutex;
    std::map<std::thread::id, int> runs;
    const auto count = [&] {
        std::lock_guard lock(mutex);
        ++runs[std::this_thread::get_id()];
    };
    // 2 workers and 3 blocking threads make 5. The return value counts the threads that ran the
    // job; the map, keyed by thread id, shows that they were five different ones.
    EXPECT_EQ(rt.on_each_thread(count, std::chrono::seconds(10)), 5u);
    EXPECT_EQ(runs.size(), 5u);
    // The map's size alone would miss a thread that ran the job twice, so each count is checked
    // too.
    for (const auto& [id, n] : runs) EXPECT_EQ(n, 1);

    runs.clear();
    std::promise<void> release;
    std::promise<void> started;
    // run_blocking holds up its caller until the job ends, so it is called from a std::async
    // thread that belongs to neither pool. Calling it here would leave nobody to open the gate.
    auto busy = std::async(std::launch::async, [&] {
        return rt.run_blocking([&started, gate = release.get_future().share()] {
            started.set_value();
            gate.wait();
        });
    });
    // Without this wait the round below could start before the blocking thread is occupied, and
    // would then count 5 threads instead of 4.
    started.get_future().wait();
    // One of the 3 blocking threads sits at the gate, so 2 workers and 2 free blocking threads run
    // the job, and the call gives up on the last one after 100 ms.
    EXPECT_EQ(rt.on_each_thread(count, std::chrono::milliseconds(100)), 4u);
    // The gate has to open before busy.get(), which would otherwise wait forever.
    release.set_value();
    EXPECT_TRUE(busy.get().has_value());
    // The job left queued behind the busy thread finds the gathering over.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The freed thread may be active again by now, so the map is read under the same mutex that
    // count takes.
    std::lock_guard lock(mutex);
    EXPECT_EQ(runs.size(), 4u);
}

// A pool sized by itself takes the threads this process may use (its cores,
// or a limit set around it), at least two a pool, never the machine's count.
TEST(TaskRuntime, SizesItsPoolsToTheThreadsItMayUse) {
    for (const unsigned limit : {1u, 3u}) {
        // The limit must be in place before the runtime is built, because the default constructor
        // takes its sizes from it. A limit of 1 gives max(2, 1) = 2 threads a pool, a limit of 3
        // gives 3.
        folivane_support::parallel::ThreadLimit scope(limit);
        task_runtime::TaskRuntime rt;
        EXPECT_EQ(rt.worker_count(), std::max(2u, limit)) << limit;
        EXPECT_EQ(rt.blocking_count(), std::max(2u, limit)) << limit;
    }
}

// One answer per invocation under load: random invocations of every
// registered command from this thread while another thread keeps taking and
// releasing the document lock, as a task does.
TEST(Dispatcher, StressEveryInvocationAnsweredExactlyOnce) {
    Harness h;
    h.open(odt::open_ok(odt::to_bytes(folivane_test::simple_document(2))));
    // Adds a command that reads the document to the history commands the Harness registers, so
    // that it competes with the holder thread for the lock.
    h.dispatcher.register_handler("render_page", [](Call& c) {
        auto* state = c.state<AppState>("state");
        // A plain return still leads to exactly one answer: if nothing has answered by the time a
        // handler returns, the dispatcher sends its "gave no answer" error.
        if (!state || !c.args()) return;
        auto r = state->with_document([](const OpenDocument& d) -> std::expected<std::uint32_t, std::string> {
            return d.engine()->page_count();
        });
        c.answer(r ? std::expected<std::string, std::string>(std::to_string(*r)) : std::unexpected(r.error()));
    });
    std::atomic<bool> stop{false};
    std::thread holder([&] {
        while (!stop) {
            // The guard lives until the end of the loop body, so the lock stays held across the
            // yield and other threads really do run into it.
            auto g = h.state->document.lock();
            std::this_thread::yield();
        }
    });
    std::vector<std::string_view> names;
    // Names without a handler are left out; they would be answered "not found" without exercising
    // any handler.
    for (const auto& spec : command_table())
        if (h.dispatcher.is_registered(spec.name)) names.push_back(spec.name);
    // A mix of fitting, missing and broken arguments ("[" is not complete JSON). Refusals count as
    // answers like successes do, so the contents are not compared.
    const std::string payloads[] = {"{}", R"({"title":"s"})",   R"({"label":"g"})", R"({"pageIndex":0})",
                                    "[",  R"({"pageIndex":-1})"};
    constexpr int N = 10000;
    // The counters are atomic because answers arrive on several threads. The vector gets its full
    // size at once, as atomics cannot be moved when a vector grows.
    std::vector<std::atomic<int>> answers(N);
    // The fixed seed repeats the same sequence of names and payloads on each run; how the threads
    // interleave still varies.
    std::mt19937 rng(12345);
    for (int i = 0; i < N; ++i) {
        const std::string name(names[rng() % names.size()]);
        const std::string& json = payloads[rng() % std::size(payloads)];
        h.dispatcher.dispatch(
            make_invocation(name, JsonPayload{json}, "main", h.handle, [&answers, i](Answer) { ++answers[i]; }));
    }
    // Task commands answer from the workers; wait for them.
    for (int spins = 0; spins < 2000; ++spins) {
        bool all = true;
        for (auto& a : answers) all = all && a.load() > 0;
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The holder is stopped and joined before the first ASSERT, which may leave the function:
    // destroying a thread that is still joinable ends the whole process.
    stop = true;
    holder.join();
    for (int i = 0; i < N; ++i) ASSERT_EQ(answers[i].load(), 1) << "invocation " << i;
}

// ---- session book -----------------------------------------------------------------

using Book = sessions::SessionBook<std::string>;

// The active document and path live in the caller's two slots, while the book keeps the parked
// ones and the active id. Opening or activating moves the slots' content into the book and fills
// them anew, so both slots must be passed to each call.
TEST(SessionBook, OpenActivateAndClose) {
    Book book;
    std::optional<std::string> doc, path;
    EXPECT_EQ(book.open(doc, path, "d1", "p1"), 1u);
    EXPECT_EQ(book.open(doc, path, "d2", std::nullopt), 2u);
    EXPECT_EQ(book.open(doc, path, "d3", "p3"), 3u);
    // Lists the parked ids in parking order. After three opens that is "12" with 3 active;
    // activating 1 takes it out and parks 3 at the end, giving "23".
    auto ids = [&] {
        std::string s;
        for (const auto& p : book.parked()) s += std::to_string(p.id);
        return s;
    };
    EXPECT_EQ(ids(), "12");
    EXPECT_EQ(book.active_id(), 3u);
    EXPECT_TRUE(book.activate(doc, path, 1));
    EXPECT_EQ(ids(), "23");
    EXPECT_EQ(doc, "d1");
    EXPECT_EQ(path, "p1");
    // Activating the session that is already active succeeds and moves nothing, while an unknown
    // id gives false.
    EXPECT_TRUE(book.activate(doc, path, 1));
    EXPECT_EQ(ids(), "23");
    EXPECT_FALSE(book.activate(doc, path, 9));
    EXPECT_EQ(sessions::session_gone_text(9), "session-gone: no open document with session id 9");

    // Closing a parked session leaves the active one alone.
    auto closed = book.close(doc, path, 2);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->document, "d2");
    EXPECT_EQ(closed->path, std::nullopt);
    EXPECT_EQ(doc, "d1");
    EXPECT_FALSE(book.activate(doc, path, 2));

    // Closing the active one empties both slots; the next open parks nothing.
    closed = book.close(doc, path, 1);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->path, "p1");
    EXPECT_EQ(doc, std::nullopt);
    EXPECT_EQ(path, std::nullopt);
    EXPECT_EQ(book.active_id(), std::nullopt);
    // Ids are not handed out again: 1 and 2 are closed by now, yet the next one is 4. Only 3 is
    // still parked, since the empty slots had nothing to add.
    EXPECT_EQ(book.open(doc, path, "d4", std::nullopt), 4u);
    EXPECT_EQ(ids(), "3");
    EXPECT_FALSE(book.close(doc, path, 1));
}

TEST(SessionBook, OrphanDocumentIsDroppedAndEmptyActiveSlotClosesNothing) {
    Book book;
    // A document in the slot without an active id in the book has no session to be parked under,
    // so the open replaces it.
    std::optional<std::string> doc = "orphan", path = "x";
    book.open(doc, path, "d1", "p1");
    EXPECT_TRUE(book.parked().empty());
    // The reverse case: the book still names session 1 as active but its slot is empty. Close then
    // hands nothing back and leaves the active id as it was.
    doc.reset();
    EXPECT_FALSE(book.close(doc, path, 1));
    EXPECT_EQ(book.active_id(), 1u);
}

// ---- logs -------------------------------------------------------------------------

class Logs : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = dir.path() / "logs";
        // The folder is made inside the override rather than once in SetUp, so a log call can
        // bring it back after a test has removed it. If it cannot be made, the override reports
        // that there is no folder.
        applog_detail::set_dir_override([this]() -> std::optional<fs::path> {
            if (auto made = app_dirs::ensure_private_dir(dir_); !made) return std::nullopt;
            return dir_;
        });
        applog_detail::set_stderr_enabled(false);
    }
    // The overrides are global and outlive the fixture, and the folder override captures this.
    // They have to be cleared here, before a later test logs through a fixture that is gone.
    void TearDown() override {
        applog_detail::set_dir_override(nullptr);
        applog_detail::set_clock_override(nullptr);
        applog_detail::set_stderr_enabled(true);
        perf::set_clock_override(nullptr);
        perf::reset_t0_for_tests();
    }
    // A log that was never written reads as an empty string, since the failed stream yields no
    // characters.
    std::string log_text() {
        std::ifstream in(dir_ / "Folivane.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    odt::ScratchDir dir;
    fs::path dir_;
};

TEST_F(Logs, AppLogStampsEscapesAndIsPrivate) {
    // 12042 ms after the epoch is stamped as seconds and three digits of milliseconds: [12.042].
    applog_detail::set_clock_override(
        [] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(12'042)); });
    // Line breaks inside a message are written as visible escapes, so one call makes exactly one
    // line. The only real newline is the one the log appends.
    applog("open: a\nforged line\r\x01");
    EXPECT_EQ(log_text(), "[12.042] open: a\\nforged line\\r\\u0001\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / "Folivane.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The folder comes back when it was removed meanwhile.
    fs::remove_all(dir_);
    applog("again");
    EXPECT_EQ(log_text(), "[12.042] again\n");
}

TEST_F(Logs, PerfMarksFilterTheirTexts) {
    applog_detail::set_clock_override([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1)); });
    std::chrono::steady_clock::time_point now{};
    perf::set_clock_override([&] { return now; });
    // No origin is set at this point, so the elapsed time reads as 0. After set_t0 the clock moves
    // by 1500 ms, which the later marks all show.
    perf::mark("early");  // before the origin: +0ms
    perf::set_t0();
    now += std::chrono::milliseconds(1500);
    // Names lose characters such as spaces, "!" and non-ASCII letters and are cut to 64; details
    // keep spaces and "=", lose ";" and are cut to 120. A name with nothing left writes no line,
    // so "  " is missing below, but an emptied detail still leaves its separating space.
    struct Case {
        std::string name;
        std::optional<std::string> detail;
    } cases[] = {
        {"open file!", std::nullopt},
        {std::string(100, 'a'), std::nullopt},
        {"ünï", std::nullopt},
        {"  ", std::nullopt},
        {"load", "pages=3; size=12kB"},
        {"load", std::string(200, 'x')},
        {"load", "§§"},
    };
    for (const auto& c : cases) perf::perf_mark(c.name, c.detail);
    EXPECT_EQ(log_text(),
              "[1.000] perf early +0ms\n"
              "[1.000] perf openfile +1500ms\n"
              "[1.000] perf " +
                  std::string(64, 'a') +
                  " +1500ms\n"
                  "[1.000] perf n +1500ms\n"
                  "[1.000] perf load +1500ms pages=3 size=12kB\n"
                  "[1.000] perf load +1500ms " +
                  std::string(120, 'x') +
                  "\n"
                  "[1.000] perf load +1500ms \n");
}

TEST_F(Logs, SessionCounts) {
    // A session is finished once it quits cleanly or another start follows. In the first text,
    // starts 1, 3 and 4 are finished and 6 is still running; two quit cleanly, so 2 / 3 gives
    // 66.7. In the last text the first clean_quit has no start before it and is not counted.
    struct Case {
        std::string text;
        std::uint32_t finished, clean;
        std::optional<double> percent;
    } cases[] = {
        {"start 1 v\nclean_quit 2 v\nstart 3 v\nstart 4 v\nclean_quit 5 v\nstart 6 v\n", 3, 2, 66.7},
        {"", 0, 0, std::nullopt},
        {"start 1 v\nstart 2 v\nstart 3 v\n", 2, 0, 0.0},
        {"start 1 v\r\nclean_quit 2 v", 1, 1, 100.0},
        {"\n  \nclean_quit 1 v\nfoo\n start 1 v\n\nclean_quit\n", 1, 1, 100.0},
    };
    for (const auto& c : cases) {
        auto counts = session_log::count_sessions(c.text);
        EXPECT_EQ(counts, (session_log::SessionCounts{c.finished, c.clean, c.percent})) << c.text;
    }
    EXPECT_EQ(session_log::count_sessions("start\nclean_quit\nstart\n").to_json().dump(),
              R"({"finished":1,"clean_quits":1,"crash_free_percent":100.0})");
    // A missing file counts like an empty text. With no finished session there is nothing to
    // divide by, so the percentage is null and not 0.
    EXPECT_EQ(session_log::read_counts(dir.path() / "missing.log").to_json().dump(),
              R"({"finished":0,"clean_quits":0,"crash_free_percent":null})");
}

TEST_F(Logs, SessionLogTrimsAtTwoThousandLines) {
    const fs::path log = dir.path() / "state" / "sessions.log";
    // Writes "start 0 v" up to "start n-1 v"; with_blank replaces the sixth line by spaces, so the
    // file has n lines but only n - 1 records.
    auto write_lines = [&](int n, bool with_blank) {
        fs::create_directories(log.parent_path());
        std::ofstream out(log, std::ios::trunc);
        for (int i = 0; i < n; ++i) out << (with_blank && i == 5 ? "   " : "start " + std::to_string(i) + " v") << "\n";
    };
    auto lines = [&] {
        std::ifstream in(log);
        std::vector<std::string> v;
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    };
    // 1999 old lines and the new one make exactly 2000, so nothing is dropped.
    write_lines(1999, false);
    ASSERT_TRUE(session_log::record_at(log, "clean_quit", "1.1.2", 12));
    auto v = lines();
    EXPECT_EQ(v.size(), 2000u);
    EXPECT_EQ(v.front(), "start 0 v");
    EXPECT_EQ(v.back(), "clean_quit 12 1.1.2");

    write_lines(2000, true);
    ASSERT_TRUE(session_log::record_at(log, "start", "1.1.2", 13));
    v = lines();
    EXPECT_EQ(v.size(), 2000u);
    EXPECT_EQ(v.front(), "start 0 v");  // the blank line went, the 1999 others stay
    // "start 5 v" was never written, its place being taken by the blank line, so index 5 now holds
    // number 6.
    EXPECT_EQ(v[5], "start 6 v");
    EXPECT_EQ(v.back(), "start 13 1.1.2");

    // Of 2500 old lines the last 1999 stay, numbers 501 to 2499, and the new record fills the
    // 2000th place.
    write_lines(2500, false);
    ASSERT_TRUE(session_log::record_at(log, "start", "1.1.2", 14));
    v = lines();
    EXPECT_EQ(v.size(), 2000u);
    EXPECT_EQ(v.front(), "start 501 v");

    // A failed trim keeps the old content and skips the record.
    write_lines(2000, false);
    const auto before = lines();
    // The file is at its limit, so this record needs the trimming rewrite, and the hook makes the
    // rename step of that rewrite fail with EIO.
    atomic_file::testing::set_fault_hook(
        [](atomic_file::testing::Step s) { return s == atomic_file::testing::Step::Rename ? EIO : 0; });
    // An EXPECT and not an ASSERT, so that the global hook is cleared below even when this check
    // fails.
    EXPECT_FALSE(session_log::record_at(log, "start", "v", 1));
    atomic_file::testing::set_fault_hook(nullptr);
    EXPECT_EQ(lines(), before);
}

TEST_F(Logs, SessionLogFolderIsPrivate) {
    const fs::path log = dir.path() / "a" / "b" / "sessions.log";
    // Neither "a" nor "b" exists yet; record_at has to create the path itself and set the modes
    // checked below.
    ASSERT_TRUE(session_log::record_at(log, "start", "v", 12));
    struct stat st {};
    ASSERT_EQ(::stat(log.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "start 12 v");
}

}  // namespace

}  // namespace command_core_test
