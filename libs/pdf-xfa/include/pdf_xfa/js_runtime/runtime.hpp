// The interface through which the script driver hands the JavaScript event
// scripts of an XFA form to a script runtime and collects what they did.
// FormCalc never goes through it: it runs in-process over the form tree.
// A caller holds a runtime by reference for one run and uses it from one
// thread; no runtime outlives the call that uses it.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "pdf_xfa/js_runtime/metadata.hpp"
#include "xfa_dom_resolver/data_dom.hpp"
#include "xfa_layout_engine/form.hpp"

namespace pdf_xfa::js_runtime {

using xfa_layout_engine::form::FormNodeId;
using xfa_layout_engine::form::FormTree;

namespace sandbox_error {
struct NotCompiledIn {};
struct BodyTooLarge {};
struct Timeout {};
struct OutOfMemory {};
struct StackOverflow {};
// The refused activity's name.
struct PhaseDenied {
    std::string activity;
};
struct NoBindings {};
struct PanicCaptured {
    std::string text;
};
struct ScriptError {
    std::string text;
};
// The guard's reason.
struct RegexRejected {
    std::string reason;
};
struct WallTimeExceeded {
    std::string text;
};
}  // namespace sandbox_error

// Why a runtime refused or failed an operation, in this order.
class SandboxError {
public:
    using Kind = std::variant<sandbox_error::NotCompiledIn, sandbox_error::BodyTooLarge, sandbox_error::Timeout,
                              sandbox_error::OutOfMemory, sandbox_error::StackOverflow, sandbox_error::PhaseDenied,
                              sandbox_error::NoBindings, sandbox_error::PanicCaptured, sandbox_error::ScriptError,
                              sandbox_error::RegexRejected, sandbox_error::WallTimeExceeded>;

    // Implicit from any variant, so that `return sandbox_error::Timeout{}` reads as it says.
    template <class K>
    requires std::constructible_from<Kind, K> SandboxError(K kind) : kind_(std::move(kind)) {}
    const Kind& kind() const { return kind_; }

    // The text callers show ("sandboxed runtime not compiled in", ...).
    std::string display() const;
    // The variant's name, and for the text variants the quoted text in
    // parentheses: `PhaseDenied("click")`. Only debug log lines use it.
    std::string debug() const;

    friend bool operator==(const SandboxError& a, const SandboxError& b) { return a.debug() == b.debug(); }

private:
    Kind kind_;
};

template <class T>
using Result = std::expected<T, SandboxError>;

// A finished script.
struct ScriptOutcome {
    // Form writes the script applied (its js_mutations).
    std::uint64_t mutations = 0;
    bool completed = true;
    friend bool operator==(const ScriptOutcome&, const ScriptOutcome&) = default;
};

// An occurrence write captured from a script, applied later by the driver.
struct OccurMutation {
    // "min" or "max".
    std::string property;
    FormNodeId node = 0;
    std::uint64_t value = 0;
    friend bool operator==(const OccurMutation&, const OccurMutation&) = default;
};

// The 13 operations, in slot order. Form and data handles are borrowed: the
// caller keeps them alive and untouched until it detaches the form again.
class XfaJsRuntime {
public:
    virtual ~XfaJsRuntime() = default;
    virtual Result<void> init() = 0;
    virtual Result<void> reset_for_new_document() = 0;
    // None detaches the form.
    virtual Result<void> set_form_handle(FormTree* form, FormNodeId root) = 0;
    virtual void set_data_handle(const xfa_dom_resolver::data_dom::DataDom* data) = 0;
    virtual void set_declared_subform_names(std::unordered_set<std::string> names) = 0;
    virtual Result<void> reset_per_script(FormNodeId current, std::optional<std::string> activity) = 0;
    virtual Result<void> set_static_page_count(std::uint32_t count) = 0;
    virtual void set_presave_gate(bool open) = 0;
    virtual void set_interactive(bool interactive) = 0;
    virtual Result<ScriptOutcome> execute_script(std::optional<std::string_view> activity, std::string_view body) = 0;
    virtual RuntimeMetadata take_metadata() = 0;
    virtual std::vector<OccurMutation> take_occur_mutations() = 0;
    virtual RuntimeDiagLogs take_diag_logs() = 0;
};

// Whether a non-interactive run dispatches a script of this activity at
// all: "validate", "docReady", "calculate", "initialize" and "layoutReady",
// and "preSave" while the gate is open; nothing else, and never a script
// without an activity. Exact, case-sensitive names.
bool activity_allowed_for_sandbox_with_gate(std::optional<std::string_view> activity, bool presave_open);

}  // namespace pdf_xfa::js_runtime
