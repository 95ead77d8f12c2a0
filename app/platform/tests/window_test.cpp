// The real web view under a virtual display: the test page runs its checks
// over the application scheme and the test reads them back.
#include "folivane_platform/asset_provider.hpp"
#include "folivane_platform/gtk_host.hpp"
#include "folivane_platform/web_sandbox.hpp"
#include "host_test_app.hpp"
#include "test_core.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace window_test {

using namespace folivane_platform;

namespace {

// The front end's own bridge script, evaluated in the test page.
std::string read_ipc_js() {
    std::ifstream in(std::filesystem::path(FOLIVANE_SOURCE_DIR) / "frontend/public/ipc.js");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::filesystem::path page_dir() { return std::filesystem::path(FOLIVANE_SOURCE_DIR) / "tests/fixtures/host-page"; }

// Runs one host with the test page; `body` drives it once the page loaded and
// ends it by calling `finish`.
class WindowHarness {
public:
    using Body = std::function<void(WindowHarness&)>;

    WindowHarness() : assets_(test_app::page_assets(page_dir())), core_(test_app::make_test_core()) {
        GtkHostOptions options;
        options.non_unique = true;
        options.dialogs = std::make_shared<ScriptedDialogs>();
        host_ = std::make_unique<GtkHost>(
            options,
            [this](InvokeMessage m) {
                if (test_app::dispatch_test_command(m)) return true;
                return core_->dispatch(std::move(m));
            },
            assets_.get());
        test_app::set_test_host(host_.get());
        core_->wire(*host_, LaunchArgs{});
    }
    ~WindowHarness() { test_app::set_test_host(nullptr); }

    int run(Body body) {
        host_->run_events().ready = [this] { host_->create_window(main_window_description()); };
        host_->window_events().load_finished = [this, body](const std::string&) {
            if (started_) return;
            started_ = true;
            body(*this);
        };
        // A hung page must fail the test, not the CI run.
        const guint limit = g_timeout_add_seconds(
            60,
            [](gpointer h) -> gboolean {
                ADD_FAILURE() << "window test timed out";
                auto* harness = static_cast<WindowHarness*>(h);
                harness->limit_ = 0;
                harness->host_->exit(1);
                return G_SOURCE_REMOVE;
            },
            this);
        limit_ = limit;
        const int code = host_->run({});
        // The limit must not fire on a harness that is gone, and workers
        // still running (the page's own checks go on while a test ends) must
        // not reach the host once it is destroyed.
        if (limit_ != 0) g_source_remove(limit_);
        limit_ = 0;
        test_app::set_test_host(nullptr);
        core_->unwire();
        return code;
    }

    // Evaluates `script` and waits (running the loop) for its JSON value.
    std::string eval(const std::string& script) {
        std::optional<std::expected<std::string, std::string>> out;
        host_->evaluate_javascript("main", script, [&](auto r) { out = std::move(r); });
        while (!out) g_main_context_iteration(nullptr, TRUE);
        if (!*out) return "error: " + out->error();
        return **out;
    }

    // Polls `condition` (a JavaScript expression) until it is true; the
    // limit leaves a loaded machine room below the harness's own.
    bool wait_until(const std::string& condition, int ms = 45000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (eval("!!(" + condition + ")") == "true") return true;
            spin(50);
        }
        return false;
    }

    // Runs the loop until `condition()` holds, for at most `ms`.
    bool spin_until(const std::function<bool()>& condition, int ms = 45000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            spin(20);
        }
        return true;
    }

    void spin(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
        }
    }

    GtkHost& host() { return *host_; }

private:
    std::shared_ptr<AssetProvider> assets_;
    std::shared_ptr<test_app::TestCore> core_;
    std::unique_ptr<GtkHost> host_;
    bool started_ = false;
    guint limit_ = 0;
};

}  // namespace

TEST(Window, TestPageChecksPassOverTheScheme) {
    WindowHarness h;
    int code = h.run([](WindowHarness& w) {
        EXPECT_TRUE(w.wait_until("window.__results && window.__results.done"));
        auto results = nlohmann::json::parse(w.eval("window.__results"));
        EXPECT_EQ(results["transport"], "scheme");
        std::vector<std::string> checks{"unknown", "concurrent", "raw-8mib", "native-event", "main-thread"};
        if (test_app::TestCore::has_core) checks.insert(checks.end(), {"history", "no-document", "missing-argument"});
        for (const auto& check : checks) {
            EXPECT_EQ(results["checks"][check]["ok"], true) << check << ": " << results["checks"][check]["detail"];
        }
        w.host().exit(0);
    });
    EXPECT_EQ(code, 0);
}

TEST(Window, NavigationStaysInsideTheApplication) {
    WindowHarness h;
    h.run([](WindowHarness& w) {
        for (const char* target : {"file:///etc/passwd", "https://example.com/", "data:text/html,hi"}) {
            w.eval(std::string("location.href = '") + target + "'; 1");
            w.spin(300);
            EXPECT_EQ(w.eval("location.href"), "\"folivane://app/index.html\"") << target;
        }
        w.eval("window.open('https://example.com/'); 1");
        w.spin(200);
        EXPECT_TRUE(w.host().has_window("main"));
        w.host().exit(0);
    });
}

// The environment of each web process below this one, by pid.
std::vector<std::string> web_process_environments() {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command != "WebKitWebProces") continue;
        // Ours when this process is among its ancestors (bubblewrap's between).
        bool ours = false;
        for (std::string pid = name; !ours && pid != "0" && pid != "1";) {
            std::ifstream stat("/proc/" + pid + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const auto close = text.rfind(')');
            if (close == std::string::npos) break;
            std::istringstream rest(text.substr(close + 2));
            std::string state;
            rest >> state >> pid;
            ours = pid == std::to_string(::getpid());
        }
        if (!ours) continue;
        std::ifstream env(entry.path() / "environ");
        out.emplace_back((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
    }
    return out;
}

// The web process starts with a fixed allocator mapping threshold, so that the
// pixel buffers of pages passed go back to the system.
TEST(Window, WebProcessStartsWithAFixedMappingThreshold) {
    WindowHarness h;
    int code = h.run([](WindowHarness& w) {
        const std::string wanted =
            "glibc.malloc.mmap_threshold=" + std::to_string(folivane_platform::WEB_PROCESS_MMAP_THRESHOLD);
        const auto environments = web_process_environments();
        EXPECT_FALSE(environments.empty());
        for (const auto& env : environments) EXPECT_NE(env.find(wanted), std::string::npos);
        w.host().exit(0);
    });
    EXPECT_EQ(code, 0);
}

TEST(Window, AbortedRequestAnsweredLaterDoesNotCrash) {
    WindowHarness h;
    const int answered = test_app::slow_answers();
    int code = h.run([answered](WindowHarness& w) {
        w.eval(
            "window.__aborted = 'pending';"
            "const c = new AbortController();"
            "fetch('folivane://app/invoke/test_slow', {method: 'POST', headers: {'Content-Type': 'application/json'},"
            "  body: '{\"ms\": 300}', signal: c.signal}).then(() => window.__aborted = 'answered',"
            "  (e) => window.__aborted = e.name);"
            "c.abort(); 1");
        // The slow command answers the aborted request while the window runs
        // (however late a loaded machine makes it), and the host finishes it.
        EXPECT_TRUE(w.spin_until([answered] { return test_app::slow_answers() > answered; }));
        w.spin_until([] { return !g_main_context_pending(nullptr); }, 5000);
        EXPECT_EQ(w.eval("window.__aborted"), "\"AbortError\"");
        EXPECT_EQ(w.eval("1 + 1"), "2");
        w.host().exit(0);
    });
    EXPECT_EQ(code, 0);
}

// A streamed raw answer given up by the page while it is still being
// encoded: nothing hangs or breaks, and the next one arrives whole (read by
// the front end's own ipc.js, as the page reads it).
TEST(Window, AbortedStreamedRawAnswerLeavesThePageWorking) {
    WindowHarness h;
    int code = h.run([](WindowHarness& w) {
        w.eval(read_ipc_js() + "; 1");
        w.eval(R"(window.__aborted = null;
            (async () => {
              const headers = {'Content-Type': 'application/json', 'X-Folivane-Accept-Encoding': 'runs'};
              const c = new AbortController();
              const r = await fetch('folivane://app/invoke/test_raw_task', {method: 'POST',
                headers, body: '{"size": 8388608}', signal: c.signal});
              c.abort();
              await r.arrayBuffer().then(() => 'read', (e) => e.name);
              const again = await fetch('folivane://app/invoke/test_raw_task', {method: 'POST',
                headers, body: '{"size": 8388608}'});
              const bytes = await window.__FOLIVANE_TRANSPORT__.readBody('test_raw_task', again);
              window.__aborted = r.headers.get('X-Folivane-Encoding') + ' ' + bytes.byteLength;
            })().catch((e) => { window.__aborted = 'failed: ' + e; });
            1)");
        ASSERT_TRUE(w.wait_until("window.__aborted !== null", 30000));
        EXPECT_EQ(w.eval("window.__aborted"), "\"runs 8388608\"");
        EXPECT_EQ(w.eval("1 + 1"), "2");
        w.host().exit(0);
    });
    EXPECT_EQ(code, 0);
}

// A command's worker still running when the window closes (the page's own
// checks go on while a test ends) finds no host once it wakes: its event is
// dropped instead of sent into the freed host, which corrupted the heap and
// crashed the program at exit.
TEST(Window, AWorkerStillRunningAtExitNeverReachesTheGoneHost) {
    const int dropped_before = test_app::wait_for_dropped_events(0, std::chrono::milliseconds(0));
    {
        WindowHarness h;
        int code = h.run([](WindowHarness& w) {
            w.eval(
                "window.__late = null; window.__invoke('test_emit_soon', {event: 'test-late', hold: true})"
                ".then(() => window.__late = 'answered', (e) => window.__late = 'failed: ' + JSON.stringify(e)); 1");
            ASSERT_TRUE(w.wait_until("window.__late !== null"));
            EXPECT_EQ(w.eval("window.__late"), "\"answered\"");
            w.host().exit(0);
        });
        EXPECT_EQ(code, 0);
    }
    test_app::release_late_events();
    EXPECT_EQ(test_app::wait_for_dropped_events(dropped_before + 1, std::chrono::seconds(30)), dropped_before + 1);
}

// The front end's own ipc.js in the window: raw answers below and above the
// size that is compressed, answered on the main thread and, head apart, from a
// worker, reach `invoke` as exactly the bytes answered (SHA-256 compared).
TEST(Window, FrontEndInvokeGetsStreamedRawAnswersWhole) {
    WindowHarness h;
    int code = h.run([](WindowHarness& w) {
        const std::string ipc = read_ipc_js();
        ASSERT_FALSE(ipc.empty());
        w.eval(ipc + "; 1");
        ASSERT_EQ(w.eval("window.__FOLIVANE_IPC__.transport"), "\"scheme\"");
        w.eval(R"(window.__ipcRaw = null;
            (async () => {
              const ipc = window.__FOLIVANE_IPC__;
              const out = [];
              for (const command of ['test_raw', 'test_raw_task']) {
                for (const size of [256 * 1024 - 1, 256 * 1024, 8 * 1024 * 1024 + 3]) {
                  const buffer = await ipc.invoke(command, { size });
                  const digest = [...new Uint8Array(await crypto.subtle.digest('SHA-256', buffer))]
                    .map((b) => b.toString(16).padStart(2, '0')).join('');
                  const expected = await ipc.invoke('test_raw_digest', { size });
                  out.push(command + ' ' + size + ': ' + buffer.byteLength + (digest === expected ? ' same' : ' differs'));
                }
              }
              window.__ipcRaw = out.join('; ');
            })().catch((e) => { window.__ipcRaw = 'failed: ' + e; });
            1)");
        ASSERT_TRUE(w.wait_until("window.__ipcRaw !== null", 40000));
        EXPECT_EQ(w.eval("window.__ipcRaw"),
                  "\"test_raw 262143: 262143 same; test_raw 262144: 262144 same; test_raw 8388611: 8388611 same; "
                  "test_raw_task 262143: 262143 same; test_raw_task 262144: 262144 same; "
                  "test_raw_task 8388611: 8388611 same\"");
        w.host().exit(0);
    });
    EXPECT_EQ(code, 0);
}

}  // namespace window_test
