// The script runtime that really runs XFA JavaScript: one sandboxed
// WebAssembly engine, booted on first need with the lockdown, the 50 host
// natives and the XFA host prelude, and the host state those natives work
// on. Each script gets 100 ms and the engine's 32 MiB heap; every failure
// comes back as a SandboxError and the next script runs normally.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "pdf_xfa/js_runtime/host/state.hpp"
#include "pdf_xfa/js_runtime/runtime.hpp"

namespace xfa_js_sandboxed::engine::wasm {
class WasmEngine;
}

namespace pdf_xfa::js_runtime {

// The factor between a script's budget and the time from which an overrun
// is reported as a wall-time overrun: "XFA_JS_WALLTIME_FALLBACK_MULTIPLIER"
// as an unsigned decimal with an optional "+"; 5 when absent, malformed, 0 or 1.
std::uint32_t walltime_fallback_multiplier();
// The same rule over a given text (none: the variable is not set).
std::uint32_t parse_walltime_multiplier(std::optional<std::string_view> text);

}  // namespace pdf_xfa::js_runtime

namespace pdf_xfa::js_runtime::sandbox_backend {

inline constexpr std::size_t MAX_EVENT_SCRIPT_BYTES = 65'536;
inline constexpr std::size_t MAX_VARIABLES_SCRIPT_BYTES = 1'048'576;
inline constexpr std::uint64_t SANDBOX_MEMORY_LIMIT = 33'554'432;
inline constexpr std::chrono::milliseconds SCRIPT_BUDGET{100};

// "Timeout" or "WallTimeExceeded" for a call that ran `elapsed` (none: no
// call was measured).
SandboxError classify_timeout_or_walltime(std::optional<std::chrono::nanoseconds> elapsed,
                                          std::chrono::milliseconds budget, std::uint32_t multiplier);

// The names a variables script declares (var, let, const, then function
// names), in discovery order without repeats, from the body without its
// comments; the prelude exports them from the script's namespace.
std::vector<std::string> declared_names(std::string_view body);

class SandboxedRuntime final : public XfaJsRuntime {
public:
    // Construction does not fail; the engine is not started yet.
    static Result<std::unique_ptr<SandboxedRuntime>> create();
    SandboxedRuntime();
    ~SandboxedRuntime() override;
    SandboxedRuntime(const SandboxedRuntime&) = delete;
    SandboxedRuntime& operator=(const SandboxedRuntime&) = delete;

    Result<void> init() override;
    Result<void> reset_for_new_document() override;
    Result<void> set_form_handle(FormTree* form, FormNodeId root) override;
    void set_data_handle(const xfa_dom_resolver::data_dom::DataDom* data) override;
    void set_declared_subform_names(std::unordered_set<std::string> names) override;
    Result<void> reset_per_script(FormNodeId current, std::optional<std::string> activity) override;
    Result<void> set_static_page_count(std::uint32_t count) override;
    void set_presave_gate(bool open) override;
    void set_interactive(bool interactive) override;
    Result<ScriptOutcome> execute_script(std::optional<std::string_view> activity, std::string_view body) override;
    RuntimeMetadata take_metadata() override { return metadata_.take(); }
    std::vector<OccurMutation> take_occur_mutations() override;
    RuntimeDiagLogs take_diag_logs() override;

    // Boots now when initialised and not yet booted; whether scripts can run
    // (booted and the engine still available).
    bool engine_usable();
    std::uint32_t walltime_multiplier() const { return walltime_multiplier_; }
    // The engine started from the boot snapshot.
    bool restored_from_snapshot() const;

    // For tests of the classification: the budget of every later script.
    void set_budget_for_testing(std::chrono::milliseconds budget);

private:
    // True when scripts cannot run (boots on demand).
    bool bindings_registered_check();
    // The form's variables scripts and data items, handed to the prelude.
    void register_variables(const FormTree& form);
    // One variables script: the failure, if any.
    std::optional<SandboxError> register_variables_script(const std::string& name, const std::string& body,
                                                          const std::optional<std::string>& subform, bool unique);

    std::chrono::milliseconds budget_ = SCRIPT_BUDGET;
    std::shared_ptr<host::HostBindings> bindings_;
    std::unique_ptr<xfa_js_sandboxed::engine::wasm::WasmEngine> engine_;
    RuntimeMetadata metadata_;
    std::uint64_t memory_limit_ = SANDBOX_MEMORY_LIMIT;
    std::optional<std::chrono::steady_clock::time_point> deadline_start_;
    std::uint32_t walltime_multiplier_ = 5;
    bool initialised_ = false;
    bool booted_ = false;
};

}  // namespace pdf_xfa::js_runtime::sandbox_backend
