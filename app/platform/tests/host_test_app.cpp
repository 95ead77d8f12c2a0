// The desktop program with test-only commands on top of the real dispatcher,
// for the window tests, the browser tests and the benchmarks. The product
// never registers these commands.
#include "host_test_app.hpp"
#include "folivane_context/app_config.hpp"
#include "folivane_context/host_assets.hpp"
#include "folivane_platform/host_link.hpp"
#include "folivane_platform/launcher.hpp"
#include "folivane_platform/main_thread.hpp"
#include "test_core.hpp"

#include <openssl/sha.h>

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace folivane_platform::test_app {

namespace {

std::atomic<bool> g_all_on_main{true};
// The workers below outlive the loop when the page or a test leaves before
// they are done; they reach the host only through the link, which is never
// destroyed (a worker may still look at it while the process ends).
HostLink& g_host = *new HostLink();

// Late events held back until a test lets them go, and those dropped for
// want of a host.
struct LateEvents {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int dropped = 0;
    int slow_answered = 0;  // "test_slow" answers given
};
LateEvents& g_late = *new LateEvents();

// The bytes of a raw answer, made once per size so that timings of the
// transport do not include making them. Never destroyed: a worker may still
// copy from them while the process ends.
const Bytes& raw_pattern(std::size_t size) {
    static std::mutex mutex;
    static auto& made = *new std::map<std::size_t, Bytes>();
    std::lock_guard lock(mutex);
    auto [it, fresh] = made.try_emplace(size);
    if (fresh) {
        it->second.resize(size);
        for (std::size_t i = 0; i < size; ++i) it->second[i] = static_cast<std::uint8_t>((i * 31 + 7) ^ (i >> 11));
    }
    return it->second;
}

std::string sha256_hex(const Bytes& data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), digest);
    std::string out;
    for (unsigned char b : digest) out += fmt::format("{:02x}", b);
    return out;
}

nlohmann::json args_of(const InvokeMessage& m) {
    const auto* json = std::get_if<JsonText>(&m.payload);
    auto value = json ? nlohmann::json::parse(json->text, nullptr, false) : nlohmann::json();
    return value.is_object() ? value : nlohmann::json::object();
}

// Runs `body` on a fresh worker, as the core's tasks do.
template <typename F>
void on_worker(InvokeMessage m, F body) {
    std::thread([m = std::move(m), body = std::move(body)]() mutable { body(std::move(m)); }).detach();
}

std::mutex g_say_mutex;

}  // namespace

void say(const std::string& line) {
    std::lock_guard lock(g_say_mutex);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void wire_test_host(Host& host) {
    set_test_host(&host);
    auto& run = host.run_events();
    run.opened = [](std::vector<std::string> uris) {
        for (const auto& u : uris) say("opened: " + u);
    };
    host.events().subscribe([](const std::string& e, const std::string& p) { say("event: " + e + " " + p); });
    // FOLIVANE_TEST_ON_LOAD drives the scripted window checks once the page
    // has loaded: "exit:N" asks for exit N from a worker, "dialog" opens a
    // file dialog from a worker and reports its answer.
    const char* action = std::getenv("FOLIVANE_TEST_ON_LOAD");
    std::string on_load = action ? action : "";
    host.window_events().load_finished = [on_load, done = false](const std::string& label) mutable {
        say("loaded: " + label);
        if (done) return;
        done = true;
        if (on_load.starts_with("exit:")) {
            int code = std::atoi(on_load.c_str() + 5);
            // Late enough for the checks to see the web processes running.
            std::thread([code] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                g_host.run([code](Host& h) { h.request_exit(code); });
            }).detach();
        } else if (on_load == "dialog") {
            std::thread([] {
                g_host.run([](Host& h) {
                    auto r = h.dialogs().open_file({"Open a PDF", {{"PDF files", {"pdf"}}}, false});
                    say("dialog: " + (r ? nlohmann::json(*r) : nlohmann::json()).dump());
                });
            }).detach();
        }
    };
}

bool dispatch_test_command(InvokeMessage& m) {
    const std::string& c = m.command;
    if (!c.starts_with("test_")) return false;
    const auto args = args_of(m);
    if (c == "test_echo") {
        if (!main_thread::is_main()) g_all_on_main = false;
        m.resolver.resolve(args);
    } else if (c == "test_echo_task") {
        on_worker(std::move(m), [](InvokeMessage msg) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            msg.resolver.resolve(args_of(msg));
        });
    } else if (c == "test_raw") {
        if (!main_thread::is_main()) g_all_on_main = false;
        m.resolver.resolve_bytes(raw_pattern(args.value("size", std::size_t{0})));
    } else if (c == "test_raw_task") {
        // The same bytes answered from a worker, the first eight apart from
        // the rest, as a page picture is answered.
        on_worker(std::move(m), [](InvokeMessage msg) {
            const Bytes& all = raw_pattern(args_of(msg).value("size", std::size_t{0}));
            const auto cut = all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(8, all.size()));
            msg.resolver.resolve_bytes(Bytes(all.begin(), cut), Bytes(cut, all.end()));
        });
    } else if (c == "test_raw_digest") {
        m.resolver.resolve(sha256_hex(raw_pattern(args.value("size", std::size_t{0}))));
    } else if (c == "test_main_thread") {
        if (!main_thread::is_main()) g_all_on_main = false;
        m.resolver.resolve(nlohmann::json{{"allOnMain", g_all_on_main.load()}});
    } else if (c == "test_emit_soon") {
        // Answer first, then emit from a worker as a core task would.
        std::string event = args.value("event", "test-event");
        std::string payload = args.value("payload", nlohmann::json()).dump();
        m.resolver.resolve(nullptr);
        // 50 ms late, or with "hold" once release_late_events is called: a
        // test may leave before it is sent.
        const bool hold = args.value("hold", false);
        std::thread([event, payload, hold] {
            if (hold) {
                std::unique_lock lock(g_late.mutex);
                g_late.changed.wait(lock, [] { return g_late.released; });
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (g_host.run([&](Host& h) { h.emit(event, payload); })) return;
            say("late event dropped: " + event);
            std::lock_guard lock(g_late.mutex);
            ++g_late.dropped;
            g_late.changed.notify_all();
        }).detach();
    } else if (c == "test_slow") {
        on_worker(std::move(m), [](InvokeMessage msg) {
            std::this_thread::sleep_for(std::chrono::milliseconds(args_of(msg).value("ms", 200)));
            msg.resolver.resolve(true);
            std::lock_guard lock(g_late.mutex);
            ++g_late.slow_answered;
            g_late.changed.notify_all();
        });
    } else if (c == "test_dialog") {
        // Dialogs are asked from a worker, as the dialog commands do.
        on_worker(std::move(m), [](InvokeMessage msg) {
            const auto a = args_of(msg);
            std::string kind = a.value("kind", "open");
            nlohmann::json answer;
            g_host.run([&](Host& h) {
                DialogService& d = h.dialogs();
                if (kind == "open") {
                    auto r = d.open_file({"Open a PDF", {{"PDF files", {"pdf"}}}, a.value("multiple", false)});
                    answer = r ? nlohmann::json(*r) : nlohmann::json();
                } else if (kind == "save") {
                    auto r = d.save_file({"Save as", a.value("defaultName", "document.pdf"), {{"PDF files", {"pdf"}}}});
                    answer = r ? nlohmann::json(*r) : nlohmann::json();
                } else if (kind == "folder") {
                    auto r = d.pick_folder("Choose a folder", a.value("startFolder", ""));
                    answer = r ? nlohmann::json(*r) : nlohmann::json();
                } else {
                    answer = d.ask({"Question", a.value("message", "Continue?")});
                }
            });
            msg.resolver.resolve(answer);
        });
    } else if (c == "test_has_core") {
        m.resolver.resolve(TestCore::has_core);
    } else if (c == "test_note") {
        say("note: " + args.dump());
        m.resolver.resolve(nullptr);
    } else if (c == "test_request_exit") {
        int code = args.value("code", 0);
        m.resolver.resolve(nullptr);
        std::thread([code] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            g_host.run([code](Host& h) { h.request_exit(code); });
        }).detach();
    } else {
        return false;
    }
    return true;
}

void release_late_events() {
    std::lock_guard lock(g_late.mutex);
    g_late.released = true;
    g_late.changed.notify_all();
}

int wait_for_dropped_events(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(g_late.mutex);
    g_late.changed.wait_for(lock, limit, [count] { return g_late.dropped >= count; });
    return g_late.dropped;
}

int slow_answers() {
    std::lock_guard lock(g_late.mutex);
    return g_late.slow_answered;
}

void set_test_host(Host* host) {
    if (host) {
        g_host.attach(*host);
    } else {
        g_host.cut();
    }
}

std::shared_ptr<AssetProvider> page_assets(const std::optional<std::filesystem::path>& folder) {
    auto config = folivane_context::build_app_config();
    if (!folder || !config) return nullptr;
    return folivane_context::host_assets(nullptr, *config, folder);
}

}  // namespace folivane_platform::test_app
