/*
 * Turns the command line into a running host and returns the process exit code. `launch` parses
 * the arguments, obtains the assets and any scripted dialogs, then runs either a GTK host or, with
 * `--http-bridge`, a headless host behind an HTTP bridge. Both paths call `wire` before the host
 * runs and `unwire` after it returns. Bad arguments or missing inputs end with 2, a failed bridge
 * start or restart with 1, and RESTART_EXIT_CODE from the host replaces the process with a fresh
 * run of itself.
 */
#include "folivane_platform/launcher.hpp"

#include "folivane_platform/gtk_host.hpp"
#include "folivane_platform/headless_host.hpp"
#include "folivane_platform/http_bridge.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace folivane_platform {

namespace {

constexpr const char* USAGE =
    "usage: folivane-desktop [--frontend-dir DIR] [--test-dialogs FILE] [--http-bridge [--port N] [--test-hooks]] "
    "[FILE.pdf ...]";

std::optional<std::uint16_t> parse_port(const std::string& text) {
    // Five digits hold 65535 and bound `n` at 99999, so the sum below cannot overflow. Leading
    // zeros pass: "00080" gives 80. Zero itself is refused further down.
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n == 0 || n > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

int run_http(LaunchConfig& config, const LaunchArgs& args, const AssetProvider* assets,
             std::shared_ptr<ScriptedDialogs> dialogs) {
    HeadlessHost host(dialogs);
    BridgeRouter::TestHook hook;
    if (args.test_hooks) {
        // The hook keeps a reference to `host`, which is declared before the bridge and so is
        // destroyed after it.
        hook = [&host, dialogs](const std::string& name, const nlohmann::json& body) -> BridgeResponse {
            if (name == "emit") {
                if (!body.is_object() || !body.contains("event") || !body["event"].is_string()) {
                    return BridgeRouter::json_response(400, "expected {\"event\": name, \"payload\": value}");
                }
                // A missing payload is emitted as JSON null.
                host.emit(body["event"].get<std::string>(), body.value("payload", nlohmann::json()).dump());
            } else if (name == "dialogs") {
                if (!body.is_array()) return BridgeRouter::json_response(400, "expected a list of answers");
                dialogs->push(std::vector<nlohmann::json>(body.begin(), body.end()));
            } else if (name == "close") {
                std::string kind = body.is_object() ? body.value("kind", "") : "";
                if (kind != "window" && kind != "quit") {
                    return BridgeRouter::json_response(400, "expected {\"kind\": \"window\" or \"quit\"}");
                }
                // `kind` is captured by copy because the task may run after this handler has
                // returned.
                host.run_on_main([&host, kind] { host.simulate_close(kind); });
            }
            return BridgeRouter::json_response(200, nullptr);
        };
    }
    // Test runs keep to free ports of their own, side by side.
    HttpBridge bridge(
        HttpBridgeOptions{args.port, args.test_hooks, args.test_hooks ? std::uint16_t{0} : preferred_bridge_port()},
        config.dispatch, assets, host.events(), hook);
    // Wired before the bridge starts, so the program's handlers are in place when the first
    // request arrives.
    if (config.wire) config.wire(host, args);
    if (auto started = bridge.start(); !started) {
        std::fprintf(stderr, "folivane-desktop: %s\n", started.error().c_str());
        return 1;
    }
    // The one place the token appears: standard output, for the test driver.
    std::fprintf(stdout, "%s\n", bridge.page_url().c_str());
    // Standard output into a pipe is fully buffered, so without the flush the driver would not see
    // the address while `host.run` blocks.
    std::fflush(stdout);
    int code = host.run();
    bridge.stop();
    if (config.unwire) config.unwire();
    return code;
}

}  // namespace

std::expected<LaunchArgs, std::string> parse_launch_args(const std::vector<std::string>& args) {
    LaunchArgs out;
    bool port_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the option and advances `i`, so the loop does not read it again
        // as an option or file. It takes whatever stands there: `--port --test-hooks` fails as a
        // bad port number, not as a missing value.
        auto value = [&](const char* name) -> std::expected<std::string, std::string> {
            if (i + 1 >= args.size()) return std::unexpected(fmt::format("{} needs a value", name));
            return args[++i];
        };
        if (a == "--frontend-dir") {
            auto v = value("--frontend-dir");
            if (!v) return std::unexpected(v.error());
            out.frontend_dir = *v;
        } else if (a == "--test-dialogs") {
            auto v = value("--test-dialogs");
            if (!v) return std::unexpected(v.error());
            out.test_dialogs = *v;
        } else if (a == "--http-bridge") {
            out.http_bridge = true;
        } else if (a == "--port") {
            auto v = value("--port");
            if (!v) return std::unexpected(v.error());
            auto port = parse_port(*v);
            if (!port) return std::unexpected(fmt::format("--port: not a port number: {}", *v));
            out.port = *port;
            port_given = true;
        } else if (a == "--test-hooks") {
            out.test_hooks = true;
        } else if (a == "--") {
            // Everything after `--` is a file, even a name that begins with dashes: for `a.pdf --
            // --b.pdf`, `i` is 1 and the copy starts at index 2.
            out.files.insert(out.files.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.starts_with("--")) {
            return std::unexpected(fmt::format("unknown option {}", a));
        } else {
            out.files.push_back(a);
        }
    }
    // Checked after the loop so that the options may come in any order.
    if ((port_given || out.test_hooks) && !out.http_bridge) {
        return std::unexpected("--port and --test-hooks need --http-bridge");
    }
    return out;
}

int launch(int argc, char** argv, LaunchConfig config) {
    // A closed socket must fail a write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> raw(argv + 1, argv + argc);
    auto args = parse_launch_args(raw);
    if (!args) {
        std::fprintf(stderr, "folivane-desktop: %s\n%s\n", args.error().c_str(), USAGE);
        return 2;
    }
    std::shared_ptr<AssetProvider> assets;
    if (args->frontend_dir) {
        // With an error code the test answers false for a path it cannot examine instead of
        // throwing.
        std::error_code ec;
        if (!std::filesystem::is_directory(*args->frontend_dir, ec)) {
            std::fprintf(stderr, "folivane-desktop: --frontend-dir: not a folder: %s\n", args->frontend_dir->c_str());
            return 2;
        }
    }
    if (config.make_assets) assets = config.make_assets(args->frontend_dir);
    if (!assets) {
        std::fprintf(stderr, "folivane-desktop: no front end is built in; pass --frontend-dir DIR\n");
        return 2;
    }
    // Null in a windowed run without `--test-dialogs`. In HTTP mode it is always set, since the
    // test hook pushes its answers into it.
    std::shared_ptr<ScriptedDialogs> scripted;
    if (args->test_dialogs || args->http_bridge) {
        // Over the bridge without test hooks nobody answers them.
        scripted = std::make_shared<ScriptedDialogs>(args->test_dialogs.has_value() || args->test_hooks);
        if (args->test_dialogs) {
            auto answers = load_dialog_answers(*args->test_dialogs);
            if (!answers) {
                std::fprintf(stderr, "folivane-desktop: %s\n", answers.error().c_str());
                return 2;
            }
            scripted->push(std::move(*answers));
        }
    }

    int code = 0;
    if (args->http_bridge) {
        code = run_http(config, *args, assets.get(), scripted);
    } else {
        GtkHostOptions options;
        options.dialogs = scripted;
        GtkHost host(options, config.dispatch, assets.get());
        if (config.wire) config.wire(host, *args);
        // The configured window "main" exists before the program's ready
        // hook runs, which shows it and gives it its menu.
        auto ready = host.run_events().ready;
        // `wire` may have set its own ready hook, so that one is copied first and called from the
        // wrapper; wrapping before `wire` would let it overwrite the window creation. A window
        // that already has the configured label is kept.
        host.run_events().ready = [&host, ready, &config] {
            if (!host.has_window(config.main_window.label)) host.create_window(config.main_window);
            if (ready) ready();
        };
        code = host.run(args->files);
        if (config.unwire) config.unwire();
    }
    if (code == RESTART_EXIT_CODE) {
        // `execv` discards unflushed stdio buffers, and it comes back only on failure.
        std::fflush(nullptr);
        ::execv("/proc/self/exe", argv);
        std::fprintf(stderr, "folivane-desktop: cannot restart\n");
        return 1;
    }
    return code;
}

}  // namespace folivane_platform
