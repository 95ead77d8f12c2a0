// The AcroForm event runtime: the calculation and format scripts of AcroForm
// fields, run in the sandboxed JavaScript engine with four natives over a
// table of field values and the AcroForm prelude. Not the XFA script runtime
// (pdf_xfa::js_runtime::XfaJsRuntime), which shares only the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "xfa_js_sandboxed/error.hpp"
#include "xfa_js_sandboxed/field_store.hpp"
#include "xfa_js_sandboxed/value.hpp"

namespace xfa_js_sandboxed::engine::wasm {
class WasmEngine;
}

namespace xfa_js_sandboxed::runtime {

using error::XfaJsError;
using field_store::FieldValues;
using value::JsValue;

// The JavaScript heap of one runtime, and the time one evaluation may take.
inline constexpr std::uint64_t MEMORY_LIMIT = 33'554'432;
inline constexpr std::int64_t BUDGET_MS = 5'000;

// What the four natives work on. During an evaluation the script sees the
// caller's table (`values`, read only) under what it wrote in this
// evaluation (`written`); the writes go into the caller's table once the
// evaluation ends. Reading the caller's table in place saves copying every
// field three times per event.
struct SharedState {
    std::string event_new_text;
    const FieldValues* values = nullptr;
    FieldValues written;

    std::optional<std::string_view> get(std::string_view name) const;
};

// One event: the caller's field values (read, and updated with every value
// the script set), a cancel flag any thread may raise, and the event's text.
struct AcroFormEvent {
    FieldValues& values;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::optional<std::string> new_text;
};

// `AFSimple_Calculate(OP, new Array(NAME, ...))` or `AFSimple_Calculate(OP,
// LIST)` with string literals only (printable ASCII, no escapes), white
// space and one optional semicolon: the script most calculated fields carry.
// The runtime runs it without compiling it (see execute_acroform_event).
struct SimpleCalculateCall {
    std::string op;
    std::variant<std::vector<std::string>, std::string> fields;
};
std::optional<SimpleCalculateCall> simple_calculate_call(std::string_view script);

class XfaJsRuntime {
public:
    // A booted runtime: the first of the process boots the engine and leaves
    // its memory image for the ones after it.
    static std::expected<XfaJsRuntime, XfaJsError> create();
    ~XfaJsRuntime();
    XfaJsRuntime(XfaJsRuntime&&) noexcept;
    XfaJsRuntime& operator=(XfaJsRuntime&&) noexcept;

    // One evaluation of a script.
    std::expected<JsValue, XfaJsError> execute_calculate(std::string_view script, AcroFormEvent& context);
    // "__af_begin()", the script in a function called on the global object,
    // "__af_end()": the event's final value, none when the script set
    // event.rc to false. A simple calculation (simple_calculate_call) is
    // one call into the prelude instead, with the same answer and writes,
    // unless an earlier script changed a global it would use.
    std::expected<std::optional<std::string>, XfaJsError> execute_acroform_event(std::string_view script,
                                                                                 AcroFormEvent& context);

    // Whether this runtime's engine started from the snapshot image.
    bool restored_from_snapshot() const;
    // How many runtimes this process has created (successful or not).
    static std::uint64_t created_count();

private:
    XfaJsRuntime();
    // One evaluation: the guard, the state refreshed from the context, the
    // outcome mapped and the writes copied back.
    template <class Run>
    std::expected<JsValue, XfaJsError> evaluate(AcroFormEvent& context, Run run);
    std::unique_ptr<engine::wasm::WasmEngine> engine_;
    std::shared_ptr<SharedState> state_;
};

}  // namespace xfa_js_sandboxed::runtime
