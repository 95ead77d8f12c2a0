/*
 * Turns sandbox failures into text and decides which script activities may run in the sandbox. A
 * SandboxError holds one alternative of a variant, and two visitors render it: one as a readable
 * sentence, the other as the alternative's name with its payload in quotes. The activity gate is a
 * pure function of its two arguments and touches no error state.
 */
#include "pdf_xfa/js_runtime/runtime.hpp"

#include <fmt/format.h>

#include "folivane_support/overloaded.hpp"
#include "folivane_support/text.hpp"

namespace pdf_xfa::js_runtime {

namespace se = sandbox_error;
using folivane_support::text::debug_quoted;

// The visitor has no catch-all branch, so std::visit stops compiling when a new alternative is
// added to the variant until it gets a message here and in debug().
std::string SandboxError::display() const {
    return std::visit(
        folivane_support::Overloaded{
            [](const se::NotCompiledIn&) { return std::string("sandboxed runtime not compiled in"); },
            [](const se::BodyTooLarge&) { return std::string("script body exceeds size cap"); },
            [](const se::Timeout&) { return std::string("script time budget exceeded"); },
            [](const se::OutOfMemory&) { return std::string("document memory budget exceeded"); },
            [](const se::StackOverflow&) { return std::string("call stack overflow"); },
            [](const se::PhaseDenied& e) {
                // The activity name is quoted through debug_quoted, while the other payloads in
                // this function go in verbatim.
                return fmt::format("activity {} denied for sandbox dispatch", debug_quoted(e.activity));
            },
            [](const se::NoBindings&) { return std::string("no host bindings registered (Phase B skeleton)"); },
            [](const se::PanicCaptured& e) { return fmt::format("sandbox panic captured: {}", e.text); },
            [](const se::ScriptError& e) { return fmt::format("script error: {}", e.text); },
            [](const se::RegexRejected& e) { return fmt::format("regex rejected by ReDoS guard: {}", e.reason); },
            [](const se::WallTimeExceeded& e) { return fmt::format("wall-time fallback fired: elapsed {}", e.text); },
        },
        kind_);
}

// Payloads pass through debug_quoted here, so a script error with text x reads ScriptError("x") in
// shape, where display() gives: script error: x.
std::string SandboxError::debug() const {
    return std::visit(
        folivane_support::Overloaded{
            [](const se::NotCompiledIn&) { return std::string("NotCompiledIn"); },
            [](const se::BodyTooLarge&) { return std::string("BodyTooLarge"); },
            [](const se::Timeout&) { return std::string("Timeout"); },
            [](const se::OutOfMemory&) { return std::string("OutOfMemory"); },
            [](const se::StackOverflow&) { return std::string("StackOverflow"); },
            [](const se::PhaseDenied& e) { return fmt::format("PhaseDenied({})", debug_quoted(e.activity)); },
            [](const se::NoBindings&) { return std::string("NoBindings"); },
            [](const se::PanicCaptured& e) { return fmt::format("PanicCaptured({})", debug_quoted(e.text)); },
            [](const se::ScriptError& e) { return fmt::format("ScriptError({})", debug_quoted(e.text)); },
            [](const se::RegexRejected& e) { return fmt::format("RegexRejected({})", debug_quoted(e.reason)); },
            [](const se::WallTimeExceeded& e) { return fmt::format("WallTimeExceeded({})", debug_quoted(e.text)); },
        },
        kind_);
}

// Works as an allow list: a missing activity or an unknown name is refused. The comparison is
// exact and case-sensitive, so "Validate" is refused although "validate" passes.
bool activity_allowed_for_sandbox_with_gate(std::optional<std::string_view> activity, bool presave_open) {
    if (!activity) return false;
    const std::string_view a = *activity;
    if (a == "validate" || a == "docReady" || a == "calculate" || a == "initialize" || a == "layoutReady") return true;
    // preSave depends on the caller's flag; an open gate admits no other extra name.
    return presave_open && a == "preSave";
}

}  // namespace pdf_xfa::js_runtime
