// Crash records from real crashes in child processes, the crash-log reader,
// take_pending_crashes, session_reliability and open_external_url.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <future>
#include "folivane_lib/task_runtime.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <thread>

#include "command_harness.hpp"
#include "doc_fixtures.hpp"
#include "folivane_lib/commands/diagnostics_commands.hpp"
#include "folivane_lib/telemetry.hpp"
#include "open_document_fixtures.hpp"

namespace telemetry_test {

namespace {

using namespace command_test;
namespace tel = folivane_lib::telemetry;
namespace odt = open_document_test;
namespace df = doc_fixtures;
namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as empty text, so comparing with an empty
// string accepts both an absent log and an empty one.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Splits at newlines and drops them. A newline at the end adds no empty line: a\nb and a\nb\n both
// give two. When no newline is left, end is npos and substr stops at the end of the text.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

struct Child {
    int status = 0;
    std::string err;  // the child's standard error
};

// Runs `body` in a forked child with its standard error captured; the child
// ends with exit status 0 when `body` returns.
Child run_child(const std::function<void()>& body) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    // Output still in the stdio buffers would be copied by fork and printed by both processes, so
    // it is flushed first.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_fds[1], 2);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        body();
        // _exit runs no destructors or exit handlers, so the child does not remove the scratch
        // folder that the parent still needs. It does not flush either, hence the flush by hand.
        std::fflush(nullptr);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    Child child;
    char buffer[4096];
    // The pipe is read to its end before the wait: a child that fills the pipe would block on its
    // write while the parent waited for it. The end is seen once the child's write ends are
    // closed, the parent having closed its own above.
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) child.err.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    ::waitpid(pid, &child.status, 0);
    return child;
}

// Read at run time, so the compiler cannot see the null pointer.
int* volatile g_nowhere = nullptr;

// Each test has its own scratch folder. The log lies in a state folder that the tests do not
// create, so the code under test has to make it.
class CrashLog : public ::testing::Test {
protected:
    fs::path log() const { return dir.path() / "state" / "pending-crashes.ndjson"; }
    odt::ScratchDir dir;
};

TEST_F(CrashLog, AThrowingHandlerLeavesOneRecordAndTheProgramGoesOn) {
    const Child child = run_child([this] {
        // The hook is installed inside the child, so the test program's own crash handling stays
        // as it is.
        tel::install_crash_hook(log());
        Dispatcher d(1, 1);
        d.register_handler("frontend_ready", [](Call&) -> void { throw std::runtime_error("boom in handler"); });
        d.register_handler("frontend_heartbeat", [](Call& c) { c.resolve_json("null"); });
        std::string answers;
        for (const char* name : {"frontend_ready", "frontend_heartbeat"}) {
            d.dispatch(
                make_invocation(name, JsonPayload{"{}"}, "main", nullptr, [&](Answer a) { answers += show(a) + "|"; }));
        }
        // Checks in the child cannot reach the parent's test result, so a wrong answer is passed
        // on as exit status 3. The throwing command gets an error answer that names it, and the
        // next command is still served.
        if (answers != R"(err:"internal error in command `frontend_ready`: boom in handler"|ok:null|)") ::_exit(3);
    });
    ASSERT_TRUE(WIFEXITED(child.status)) << child.err;
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.err;
    const auto records = tel::collect_crash_records(read_text(log()));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "exception in command frontend_ready: boom in handler");
    ASSERT_TRUE(records[0].stack);
    EXPECT_FALSE(records[0].stack->empty());
    struct stat st {};
    ASSERT_EQ(::stat(log().c_str(), &st), 0);
    // The mask leaves the permission bits of st_mode: the log is open to its owner alone, and so
    // is its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(log().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CrashLog, ASegmentationFaultIsRecordedAndStillKillsTheChild) {
    const Child child = run_child([this] {
        tel::install_crash_hook(log());
        *g_nowhere = 1;
    });
#if !defined(__SANITIZE_ADDRESS__)
    // With the address sanitizer the child may end in another way, so there just the record is
    // checked.
    ASSERT_TRUE(WIFSIGNALED(child.status)) << child.status << child.err << read_text(log());
    EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
#endif
    const std::string text = read_text(log());
    const auto records = tel::collect_crash_records(text);
    ASSERT_EQ(records.size(), 1u) << text;
    EXPECT_EQ(records[0].message, "fatal signal SIGSEGV at 0x0");
    ASSERT_TRUE(records[0].stack);
    EXPECT_TRUE(records[0].stack->starts_with("#0 0x")) << *records[0].stack;
}

TEST_F(CrashLog, AnAbortIsRecordedOnceAndTerminateNamesTheException) {
    const Child aborted = run_child([this] {
        tel::install_crash_hook(log());
        std::abort();
    });
    EXPECT_TRUE(WIFSIGNALED(aborted.status) && WTERMSIG(aborted.status) == SIGABRT) << aborted.status;
    const Child terminated = run_child([this] {
        tel::install_crash_hook(log());
        // An exception that leaves a thread's function calls std::terminate, which ends in an
        // abort. That path could record twice, once for terminate and once for SIGABRT; two
        // records in total, one for each child, show that it does not.
        std::thread([] { throw std::logic_error("nobody catches this"); }).join();
    });
    EXPECT_TRUE(WIFSIGNALED(terminated.status) && WTERMSIG(terminated.status) == SIGABRT) << terminated.status;
    // The usual report of the runtime is still printed.
    EXPECT_NE(terminated.err.find("nobody catches this"), std::string::npos) << terminated.err;
    const auto records = tel::collect_crash_records(read_text(log()));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "fatal signal SIGABRT at 0x0");
    EXPECT_EQ(records[1].message, "terminate called: nobody catches this");
}

TEST_F(CrashLog, EightThreadsFailingAtOnceLeaveEightWholeLines) {
    const Child child = run_child([this] {
        tel::install_crash_hook(log());
        std::vector<std::thread> threads;
        std::atomic<int> waiting{8};
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([i, &waiting] {
                // Each thread counts itself in and spins until the others have done so, which
                // makes the throws fall close together. run_guarded keeps the exception inside the
                // thread, so join returns and the child ends with 0.
                tel::run_guarded(fmt::format("worker {}", i), [&] {
                    --waiting;
                    while (waiting.load() > 0) {
                    }
                    // Three thousand equal letters make a long record, so a line broken up by
                    // another thread's write would fail to parse. Worker 3 gets d, which the last
                    // check looks for.
                    throw std::runtime_error(std::string(3000, static_cast<char>('a' + i)));
                });
            });
        }
        for (auto& t : threads) t.join();
    });
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.err;
    const std::string text = read_text(log());
    const auto lines = lines_of(text);
    ASSERT_EQ(lines.size(), 8u);
    std::set<std::string> messages;
    for (const auto& line : lines) {
        auto record = tel::read_crash_record(line);
        ASSERT_TRUE(record) << line.substr(0, 80);
        // 24 characters reach past the worker number to the first letter, as in "exception in
        // worker 0: a". Eight different beginnings on eight lines mean that no record was lost or
        // written twice.
        messages.insert(record->message.substr(0, 24));
    }
    EXPECT_EQ(messages.size(), 8u);
    EXPECT_NE(child.err.find("exception in worker 3: ddd"), std::string::npos);
}

TEST_F(CrashLog, AJobThatThrowsInAPoolIsRecordedAndThePoolGoesOn) {
    const Child child = run_child([this] {
        tel::install_crash_hook(log());
        folivane_lib::task_runtime::TaskRuntime runtime(1, 1);
        std::promise<void> after;
        std::promise<void> after_blocking;
        runtime.post([] { throw std::runtime_error("boom in a worker"); });
        runtime.post_blocking([] { throw std::logic_error("boom while blocking"); });
        // The same single thread of each pool runs the next job. Both are
        // awaited: the runtime's end does not wait for jobs still queued.
        runtime.post([&after] { after.set_value(); });
        runtime.post_blocking([&after_blocking] { after_blocking.set_value(); });
        // A pool whose thread died with the throwing job would leave its promise unset; the limit
        // of 30 seconds turns that into exit status 3 rather than a hang.
        for (auto* p : {&after, &after_blocking}) {
            if (p->get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) ::_exit(3);
        }
    });
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.err;
    std::set<std::string> messages;
    for (const auto& r : tel::collect_crash_records(read_text(log()))) messages.insert(r.message);
    EXPECT_EQ(messages, (std::set<std::string>{"exception in task: boom in a worker",
                                               "exception in blocking task: boom while blocking"}));
}

TEST_F(CrashLog, AFullDiskLosesTheRecordButNotTheReport) {
    const Child child = run_child([this] {
        tel::install_crash_hook(log());
        // A soft file size limit of 0 makes writes that would grow a file fail, while the pipe
        // behind standard error is not affected. Going over the limit also raises SIGXFSZ, which
        // by default kills the process, so the exit status of 0 shows that the child got past that
        // as well.
        struct rlimit limit {
            0, RLIM_INFINITY
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        tel::run_guarded("writer", [] { throw std::runtime_error("disk is full"); });
    });
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
    EXPECT_NE(child.err.find("exception in writer: disk is full"), std::string::npos) << child.err;
    EXPECT_EQ(read_text(log()), "");
}

TEST(CrashRecords, TheCollectorSkipsWhatIsNotARecord) {
    const std::string text =
        "{\"message\":\"one\",\"stack\":\"#0\"}\r\n"
        "   \n"
        "plain words\n"
        "{\"message\":\"two\"}\n"
        "{\"message\":3}\n"
        "{\"stack\":\"x\"}\n"
        "{\"message\":\"three\",\"stack\":null,\"other\":1}";
    // Three of the seven lines count. The message must be a string and the stack may be missing or
    // null; other keys are ignored. A carriage return before the newline and a last line without
    // one do no harm.
    const auto records = tel::collect_crash_records(text);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], (tel::PendingCrash{"one", "#0"}));
    EXPECT_EQ(records[1], (tel::PendingCrash{"two", std::nullopt}));
    EXPECT_EQ(records[2], (tel::PendingCrash{"three", std::nullopt}));
}

struct TelemetryHarness : Harness {
    explicit TelemetryHarness(const fs::path& dir) {
        register_diagnostics_commands(dispatcher);
        telemetry = std::make_shared<tel::TelemetryState>(dir / "pending-crashes.ndjson", dir / "sessions.log");
        dispatcher.manage(telemetry);
    }
    std::shared_ptr<tel::TelemetryState> telemetry;
};

// Throws while the guard is alive, which leaves the mutex poisoned, and swallows the exception, so
// a test can see what a command answers when it meets such a lock.
template <class T>
void poison(PoisonableMutex<T>& m) {
    try {
        auto guard = m.lock();
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
}

TEST(TakePendingCrashes, HandsRecordsOutOnceAndKeepsLateOnes) {
    odt::ScratchDir dir;
    TelemetryHarness h(dir.path());
    const fs::path log = dir.path() / "pending-crashes.ndjson";
    EXPECT_EQ(h.call("take_pending_crashes"), "ok:[]");
    write_text(log, "{\"message\":\"m\",\"stack\":\"s\"}\n\nsome words\n");
    EXPECT_EQ(h.call("take_pending_crashes"), R"(ok:[{"message":"m","stack":"s"}])");
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(h.call("take_pending_crashes"), "ok:[]");

    // A record appended while a take runs goes to the next take.
    write_text(log, "{\"message\":\"first\"}\n");
    // The callback runs within the take. It opens the log for appending, which creates the file if
    // it is no longer there.
    const auto taken =
        tel::take_pending_crashes(log, [&] { std::ofstream(log, std::ios::app) << "{\"message\":\"late\"}\n"; });
    EXPECT_EQ(taken, (std::vector<tel::PendingCrash>{{"first", std::nullopt}}));
    EXPECT_EQ(h.call("take_pending_crashes"), R"(ok:[{"message":"late","stack":null}])");

    write_text(log, "{\"message\":\"kept\"}\n");
    // With the lock poisoned the command answers an empty list but leaves the file in place, so
    // the record is not lost.
    poison(h.telemetry->crash_log);
    EXPECT_EQ(h.call("take_pending_crashes"), "ok:[]");
    EXPECT_TRUE(fs::exists(log));
}

TEST(SessionReliability, CountsTheLogOrAnswersEmptyCounts) {
    odt::ScratchDir dir;
    TelemetryHarness h(dir.path());
    EXPECT_EQ(h.call("session_reliability"), R"(ok:{"finished":0,"clean_quits":0,"crash_free_percent":null})");
    // Four starts, of which the last has nothing after it and does not count as finished. Of the
    // three others, start 3 runs into start 4 without a quit, so two are clean: 2 / 3 gives 66.7.
    // With nothing finished, as above, the percentage is null.
    write_text(dir.path() / "sessions.log",
               "start 1 1.1.2\nclean_quit 2 1.1.2\nstart 3 1.1.2\nstart 4 1.1.2\nclean_quit 5 1.1.2\nstart 6 1.1.2\n");
    EXPECT_EQ(h.call("session_reliability"), R"(ok:{"finished":3,"clean_quits":2,"crash_free_percent":66.7})");
    poison(h.telemetry->session_log);
    EXPECT_EQ(h.call("session_reliability"), R"(ok:{"finished":0,"clean_quits":0,"crash_free_percent":null})");
}

class RecordingOpener : public tel::UrlOpener {
public:
    std::expected<void, std::string> open(const std::string& url) override {
        opened.push_back(url);
        if (fail) return std::unexpected(std::string("No such file or directory (os error 2)"));
        return {};
    }
    std::vector<std::string> opened;
    bool fail = false;
};

TEST(OpenExternalUrl, OnlyPagesOfTheWebSiteReachTheOpener) {
    odt::ScratchDir dir;
    TelemetryHarness h(dir.path());
    auto opener = std::make_shared<RecordingOpener>();
    h.dispatcher.manage<tel::UrlOpener>(opener);
    const std::string domain(tel::web_domain());
    const std::string refused = "err:" + nlohmann::json(tel::refused_text()).dump();
    EXPECT_EQ(tel::refused_text(), "refused: only https " + domain + " URLs are allowed");
    // Near misses of an allowed address: plain http, a port, a backslash or a user part before the
    // domain, a missing dot in front of it, more text behind it, an empty label, a line break in
    // the path, an upper-case scheme.
    const std::string refusals[] = {
        "http://" + domain + "/",
        "https://" + domain + ":8443/",
        "https://evil.example\\." + domain + "/",
        "https://" + domain + "@evil.example/",
        "https://x" + domain,
        "https://" + domain + ".evil.example",
        "https://" + domain + "%2e/",
        "https://www." + domain + "/a\nb",
        "https://." + domain,
        "https://" + std::string("FOLIVANE.APP") + "/",
        "HTTPS://" + domain + "/",
        "",
    };
    for (const auto& url : refusals)
        EXPECT_EQ(h.call("open_external_url", nlohmann::json({{"url", url}}).dump()), refused) << url;
    EXPECT_TRUE(opener->opened.empty());

    const std::string accepted[] = {
        "https://" + domain,
        "https://docs." + domain + "/help/start?x=1#top",
        "https://a-b.c." + domain + "?q",
    };
    for (const auto& url : accepted)
        EXPECT_EQ(h.call("open_external_url", nlohmann::json({{"url", url}}).dump()), "ok:null") << url;
    EXPECT_EQ(opener->opened, std::vector<std::string>(std::begin(accepted), std::end(accepted)));

    opener->fail = true;
    // The raw string needs the x delimiter, because the text itself holds a closing bracket
    // followed by a quote, which would end a plain one.
    EXPECT_EQ(h.call("open_external_url", nlohmann::json({{"url", accepted[0]}}).dump()),
              R"x(err:"Failed to open URL: No such file or directory (os error 2)")x");
}

TEST(OpenExternalUrl, TheSpawnOpenerDoesNotWaitAndReportsAMissingProgram) {
    odt::ScratchDir dir;
    const fs::path marker = dir.path() / "opened";
    const fs::path script = dir.path() / "slow-opener";
    // The script takes five seconds before it writes the marker. An open that waited for it would
    // exceed the two seconds allowed below and find the marker there.
    write_text(script, "#!/bin/sh\nsleep 5\necho \"$1\" > " + marker.string() + "\n");
    fs::permissions(script, fs::perms::owner_all);
    tel::SpawnUrlOpener slow(script.string());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(slow.open("https://x/"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(fs::exists(marker));

    // A program that cannot be started is reported by open itself, with the system's text and
    // error number, even though open does not wait for a running one.
    tel::SpawnUrlOpener missing((dir.path() / "no-such-opener").string());
    EXPECT_EQ(missing.open("https://x/"), std::unexpected(std::string("No such file or directory (os error 2)")));
}

}  // namespace

}  // namespace telemetry_test
