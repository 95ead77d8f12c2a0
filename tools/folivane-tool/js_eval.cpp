// "folivane-tool js-eval [--memory BYTES] [--budget-ms N] [--no-deadline]
// [--cancel-after-ms N] FILE|-": runs a JavaScript file in a fresh sandboxed
// engine (the script never runs as native code) and prints its completion
// value ("Number(2)", "Str(\"…\")", …) or the failure's debug text
// ("Limit(\"interrupted\")", …). The deadline is the budget unless
// --no-deadline, which leaves only the fuel; --cancel-after-ms sets the cancel
// flag from another thread. With XFA_WASM_STATS set the engine's statistics
// line follows on standard error. Status 0, else 1 for a script failure and
// for an engine that became unavailable (too little --memory to start, say):
// 2 is kept for a wrong command line, as in every verb.
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "folivane_support/overloaded.hpp"
#include "folivane_support/text.hpp"
#include "open_document.hpp"
#include "verbs.hpp"
#include "xfa_js_sandboxed/engine/wasm/wasm_engine.hpp"

namespace folivane_tool {

namespace {

namespace js = xfa_js_sandboxed::engine;

std::string out_text(const js::Out& out) {
    return std::visit(folivane_support::Overloaded{
                          [](const js::OutUndefined&) { return std::string("Undefined"); },
                          [](const js::OutNull&) { return std::string("Null"); },
                          [](bool b) { return fmt::format("Bool({})", b); },
                          [](double d) { return fmt::format("Number({})", d); },
                          [](const std::string& s) { return "Str(" + folivane_support::text::debug_quoted(s) + ")"; },
                          [](const js::OutOther&) { return std::string("Other"); },
                      },
                      out);
}

bool parse_number(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

}  // namespace

int run_js_eval(std::span<char*> args) {
    std::uint64_t memory = 32u << 20;
    std::uint64_t budget_ms = 5000;
    bool deadline = true;
    std::optional<std::uint64_t> cancel_after;
    std::optional<std::string> path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a(args[i]);
        const auto number_for = [&](std::uint64_t& into) {
            if (i + 1 >= args.size() || !parse_number(args[i + 1], into)) return false;
            ++i;
            return true;
        };
        if (a == "--memory") {
            if (!number_for(memory)) return report_failure({"usage", "--memory needs a number of bytes"});
        } else if (a == "--budget-ms") {
            if (!number_for(budget_ms)) return report_failure({"usage", "--budget-ms needs a number"});
        } else if (a == "--cancel-after-ms") {
            std::uint64_t ms;
            if (!number_for(ms)) return report_failure({"usage", "--cancel-after-ms needs a number"});
            cancel_after = ms;
        } else if (a == "--no-deadline") {
            deadline = false;
        } else if (a.starts_with("--")) {
            return report_failure({"usage", fmt::format("unknown option {}", a)});
        } else if (path) {
            return report_failure({"usage", "more than one script given"});
        } else {
            path = std::string(a);
        }
    }
    if (!path) return report_failure({"usage", "no script given (a file, or - for standard input)"});
    std::string code;
    if (*path == "-") {
        code.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        // A folder or an unreadable file is refused; an empty script is
        // a script that does nothing.
        auto loaded = load_file(*path);
        if (!loaded && loaded.error().kind != "empty") return report_failure(loaded.error());
        if (loaded) code.assign(reinterpret_cast<const char*>(loaded->data()), loaded->size());
    }

    const auto budget =
        std::chrono::milliseconds(static_cast<std::int64_t>(std::min<std::uint64_t>(budget_ms, INT64_MAX)));
    js::wasm::WasmEngine engine(memory, budget);
    js::Guard guard;
    if (deadline) guard.deadline = std::chrono::steady_clock::now() + budget;
    std::jthread canceller;
    if (cancel_after) {
        guard.cancel = std::make_shared<std::atomic<bool>>(false);
        canceller = std::jthread([flag = guard.cancel, ms = *cancel_after](std::stop_token stop) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!stop.stop_requested()) flag->store(true);
        });
    }
    engine.set_guard(guard);
    auto result = engine.eval(code);
    if (result) {
        fmt::print("{}\n", out_text(*result));
        return 0;
    }
    if (const auto* fail = std::get_if<js::Fail>(&result.error())) {
        fmt::print("{}\n", js::debug_text(*fail));
    } else {
        fmt::print("Threw(\"a host function panicked\")\n");
    }
    return EXIT_DOCUMENT_ERROR;
}

}  // namespace folivane_tool
