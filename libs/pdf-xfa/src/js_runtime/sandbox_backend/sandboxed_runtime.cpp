/*
 * Runs form scripts in a sandboxed WebAssembly engine behind an activity gate, a size limit, a
 * regex check and a time budget. The engine boots late: init() sets a flag, and the first call
 * that needs the engine boots it through bindings_registered_check(). The state shared with the
 * host natives sits in bindings_, which the setters and resets change between scripts. A document
 * starts with reset_for_new_document(), then set_form_handle() registers its variables scripts,
 * and reset_per_script() prepares the bindings for an execute_script(). Counters gather in
 * metadata_ along the way.
 */
#include "pdf_xfa/js_runtime/sandbox_backend/sandboxed_runtime.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <exception>
#include <limits>
#include <utility>
#include <variant>

#include "folivane_support/log.hpp"
#include "pdf_xfa/js_runtime/regex_guard.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/host_natives.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/xfa_prelude.hpp"
#include "xfa_js_sandboxed/engine/wasm/wasm_engine.hpp"

namespace pdf_xfa::js_runtime {

// Accepts a decimal factor above 1 and gives 5 for anything else, so a bad setting cannot turn the
// factor off. "+8" gives 8, while "", "+", "1", "-3", "2x" and "4294967296" give 5.
std::uint32_t parse_walltime_multiplier(std::optional<std::string_view> text) {
    constexpr std::uint32_t fallback = 5;
    if (!text) return fallback;
    std::string_view t = *text;
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return fallback;
    std::uint64_t value = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') return fallback;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit: the value carried into a step fits 32 bits, so the 64-bit
        // multiplication by ten cannot wrap, however long the text is.
        if (value > std::numeric_limits<std::uint32_t>::max()) return fallback;
    }
    if (value <= 1) return fallback;
    return static_cast<std::uint32_t>(value);
}

std::uint32_t walltime_fallback_multiplier() {
    const char* raw = std::getenv("XFA_JS_WALLTIME_FALLBACK_MULTIPLIER");
    return parse_walltime_multiplier(raw ? std::optional<std::string_view>(raw) : std::nullopt);
}

}  // namespace pdf_xfa::js_runtime

namespace pdf_xfa::js_runtime::sandbox_backend {
namespace {

constexpr std::string_view SANDBOXED_RUNTIME_LOG = "pdf_xfa::js_runtime::sandbox_backend";
namespace eng = xfa_js_sandboxed::engine;

// Five activities are open in any mode, preSave needs the presave gate, and the four user-driven
// ones need interactive mode. The comparison is exact, so a name not listed here is denied.
bool sandboxed_activity_allowed(std::string_view a, const host::HostBindings& b) {
    if (a == "validate" || a == "docReady" || a == "calculate" || a == "initialize" || a == "layoutReady") return true;
    if (b.presave_open && a == "preSave") return true;
    return b.interactive && (a == "exit" || a == "click" || a == "enter" || a == "change");
}

}  // namespace

// Tells a script that ran over its budget from one that overran it by the whole multiplier. With a
// budget of 100 ms and a multiplier of 5 the limit is 500 ms: 130 ms gives Timeout, 620 ms gives
// WallTimeExceeded. Without a measured time the answer is Timeout.
SandboxError classify_timeout_or_walltime(std::optional<std::chrono::nanoseconds> elapsed,
                                          std::chrono::milliseconds budget, std::uint32_t multiplier) {
    if (!elapsed) return sandbox_error::Timeout{};
    // Both times are clamped at zero before the casts to unsigned, where a negative count would
    // become a huge one.
    const auto spent = std::max(*elapsed, std::chrono::nanoseconds{0});
    const auto budget_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(budget.count(), 0));
    // This product and the next saturate instead of wrapping; a wrapped limit would be small and
    // turn a plain timeout into WallTimeExceeded.
    const std::uint64_t limit_ms =
        (multiplier != 0 && budget_ms > std::numeric_limits<std::uint64_t>::max() / multiplier)
            ? std::numeric_limits<std::uint64_t>::max()
            : budget_ms * multiplier;
    const auto spent_ns = static_cast<std::uint64_t>(spent.count());
    const std::uint64_t limit_ns = limit_ms > std::numeric_limits<std::uint64_t>::max() / 1'000'000
                                       ? std::numeric_limits<std::uint64_t>::max()
                                       : limit_ms * 1'000'000;
    if (spent_ns >= limit_ns)
        return sandbox_error::WallTimeExceeded{
            fmt::format("{} ms \u2265 {}\u00d7 budget ({} ms)", spent_ns / 1'000'000, multiplier, budget_ms)};
    return sandbox_error::Timeout{};
}

Result<std::unique_ptr<SandboxedRuntime>> SandboxedRuntime::create() { return std::make_unique<SandboxedRuntime>(); }

// The multiplier is read from the environment once, here, so a later change of the variable does
// not reach this runtime.
SandboxedRuntime::SandboxedRuntime()
    : bindings_(std::make_shared<host::HostBindings>()),
      engine_(std::make_unique<eng::wasm::WasmEngine>(SANDBOX_MEMORY_LIMIT, SCRIPT_BUDGET)),
      walltime_multiplier_(walltime_fallback_multiplier()) {}

SandboxedRuntime::~SandboxedRuntime() = default;

void SandboxedRuntime::set_budget_for_testing(std::chrono::milliseconds budget) { budget_ = budget; }

bool SandboxedRuntime::restored_from_snapshot() const { return engine_->restored_from_snapshot(); }

Result<void> SandboxedRuntime::init() {
    initialised_ = true;
    return {};
}

// Returns true when the engine is not ready, and tries to boot it on the way if init() has run.
// Success is remembered in booted_ but failure is not, so a later call tries the boot again. An
// exception from the boot ends up as the same logged error.
bool SandboxedRuntime::bindings_registered_check() {
    if (booted_) return false;
    if (!initialised_) return true;
    std::expected<void, std::string> booted;
    try {
        booted = engine_->boot(xfa_boot_steps(host_natives(bindings_)));
    } catch (const std::exception& e) {
        booted = std::unexpected(std::string(e.what()));
    } catch (...) {
        booted = std::unexpected(std::string("unknown failure"));
    }
    if (booted) {
        booted_ = true;
        return false;
    }
    folivane_support::log::debug(SANDBOXED_RUNTIME_LOG, "script engine boot failed: {}",
                                 fmt::format("binding factory: {}", booted.error()));
    return true;
}

// Asking this can boot the engine. A booted engine may still report itself unavailable, hence the
// second test.
bool SandboxedRuntime::engine_usable() {
    if (bindings_registered_check()) return false;
    return !engine_->unavailable().has_value();
}

// Has to come before set_form_handle(): it zeroes metadata_, which would drop the counts made
// while registering, and it asks the prelude to clear its variables scripts. A failed clear is
// logged and the reset still succeeds.
Result<void> SandboxedRuntime::reset_for_new_document() {
    metadata_ = RuntimeMetadata{};
    bindings_->reset_per_document();
    engine_->set_guard(eng::Guard{});
    engine_->set_memory_limit(memory_limit_);
    if (booted_) {
        std::optional<SandboxError> failed;
        try {
            auto cleared = engine_->call_kept(BRIDGE_SLOT, "clearVariablesScripts", {});
            if (!cleared) {
                if (const auto* f = std::get_if<eng::Fail>(&cleared.error()))
                    failed = SandboxError(
                        sandbox_error::ScriptError{fmt::format("variables-script clear: {}", eng::debug_text(*f))});
                else
                    failed = SandboxError(sandbox_error::PanicCaptured{"panic clearing variables-scripts"});
            }
        } catch (...) {
            failed = SandboxError(sandbox_error::PanicCaptured{"panic clearing variables-scripts"});
        }
        if (failed) folivane_support::log::debug(SANDBOXED_RUNTIME_LOG, "D-\u03b9 clear failed: {}", failed->debug());
    }
    return {};
}

// Registration runs at once, so each call with a form registers that form's variables again; a
// null form just replaces the handle.
Result<void> SandboxedRuntime::set_form_handle(FormTree* form, FormNodeId root) {
    bindings_->set_form_handle(form, root);
    if (form != nullptr) register_variables(*form);
    return {};
}

// The bare pointer is stored, so the data must stay alive until another handle replaces it here.
void SandboxedRuntime::set_data_handle(const xfa_dom_resolver::data_dom::DataDom* data) { bindings_->data_dom = data; }

void SandboxedRuntime::set_declared_subform_names(std::unordered_set<std::string> names) {
    bindings_->set_declared_subform_names(std::move(names));
}

Result<void> SandboxedRuntime::reset_per_script(FormNodeId current, std::optional<std::string> activity) {
    bindings_->reset_per_script(current, std::move(activity));
    return {};
}

Result<void> SandboxedRuntime::set_static_page_count(std::uint32_t count) {
    bindings_->static_page_count = count;
    return {};
}

void SandboxedRuntime::set_presave_gate(bool open) { bindings_->presave_open = open; }
void SandboxedRuntime::set_interactive(bool interactive) { bindings_->interactive = interactive; }

std::vector<OccurMutation> SandboxedRuntime::take_occur_mutations() { return bindings_->take_occur_mutations(); }
RuntimeDiagLogs SandboxedRuntime::take_diag_logs() { return bindings_->take_diag_logs(); }

Result<ScriptOutcome> SandboxedRuntime::execute_script(std::optional<std::string_view> activity,
                                                       std::string_view body) {
    // 1: the activity gate; nothing is counted for a denied activity.
    if (!activity) return std::unexpected(SandboxError(sandbox_error::PhaseDenied{"None"}));
    if (!sandboxed_activity_allowed(*activity, *bindings_))
        return std::unexpected(SandboxError(sandbox_error::PhaseDenied{std::string(*activity)}));
    // 2-4: refusals before the engine.
    if (body.size() > MAX_EVENT_SCRIPT_BYTES) {
        bump(metadata_.js_runtime_errors);
        return std::unexpected(SandboxError(sandbox_error::BodyTooLarge{}));
    }
    if (auto reason = regex_guard::scan_script_for_redos(body)) {
        bump(metadata_.js_runtime_errors);
        return std::unexpected(SandboxError(sandbox_error::RegexRejected{std::move(*reason)}));
    }
    if (bindings_registered_check()) {
        bump(metadata_.js_runtime_errors);
        return std::unexpected(SandboxError(sandbox_error::ScriptError{"script engine not initialised"}));
    }

    // 5-6: the guarded call.
    deadline_start_ = std::chrono::steady_clock::now();
    // The deadline is an absolute time taken after any boot above, so the boot does not eat into
    // the script's budget.
    engine_->set_guard(eng::Guard{nullptr, *deadline_start_ + budget_});
    std::optional<std::expected<eng::Out, eng::CallFailure>> answer;
    bool panicked = false;
    try {
        answer = engine_->call_kept(BRIDGE_SLOT, "evalScript", {eng::In{std::string(body)}});
        if (!*answer && std::holds_alternative<eng::PanicCaptured>(answer->error())) panicked = true;
    } catch (...) {
        panicked = true;
    }
    // 7-9: measure, classify, disarm.
    const auto elapsed = std::chrono::steady_clock::now() - *deadline_start_;
    const bool timed_out = elapsed >= budget_;
    const SandboxError overrun = classify_timeout_or_walltime(elapsed, budget_, walltime_multiplier_);
    // Disarmed ahead of all the returns below, since a deadline left in place would also bind the
    // next engine call.
    engine_->set_guard(eng::Guard{});
    // 10: the script's own counters join the runtime's.
    const RuntimeMetadata own = bindings_->metadata.take();
    metadata_.accumulate(own);

    // 11: the result.
    if (panicked) {
        bump(metadata_.js_runtime_errors);
        return std::unexpected(SandboxError(sandbox_error::PanicCaptured{"panic during sandboxed script execution"}));
    }
    // An answer wins over the clock: a script that finished past its budget still counts as
    // executed.
    if (*answer) {
        bump(metadata_.js_executed);
        return ScriptOutcome{own.js_mutations, true};
    }
    const auto& fail = std::get<eng::Fail>(answer->error());
    // Past the budget a failure of any kind is reported as an overrun, a memory failure included,
    // because this test comes first.
    if (fail.kind == eng::Fail::Kind::Limit || timed_out) {
        bump(metadata_.js_timeouts);
        return std::unexpected(overrun);
    }
    if (fail.kind == eng::Fail::Kind::Memory) {
        bump(metadata_.js_oom);
        return std::unexpected(SandboxError(sandbox_error::OutOfMemory{}));
    }
    bump(metadata_.js_runtime_errors);
    return std::unexpected(SandboxError(sandbox_error::ScriptError{fail.message}));
}

}  // namespace pdf_xfa::js_runtime::sandbox_backend
