/*
 * Supplies the embedded scripts that boot the sandbox engine and puts them in boot order: the
 * lockdown script, the host natives, then the prelude spliced into its wrapper and kept under
 * BRIDGE_SLOT for later calls.
 */
#include "pdf_xfa/js_runtime/sandbox_backend/xfa_prelude.hpp"

#include "xfa_prelude_js.hpp"

namespace pdf_xfa::js_runtime::sandbox_backend {
namespace {

// The wrapper has to contain this marker; its first occurrence is where the prelude goes.
constexpr std::string_view XFA_PRELUDE_MARKER = "/*@XFA_PRELUDE@*/";

}  // namespace

std::string_view lockdown_source() { return embedded::XFA_LOCKDOWN; }
std::string_view prelude_source() { return embedded::XFA_PRELUDE; }
std::string_view wrapper_source() { return embedded::XFA_WRAPPER; }

std::string wrapped_prelude() {
    const std::string_view wrapper = embedded::XFA_WRAPPER;
    const std::size_t at = wrapper.find(XFA_PRELUDE_MARKER);
    std::string out;
    out.reserve(wrapper.size() + embedded::XFA_PRELUDE.size());
    out.append(wrapper.substr(0, at));
    out.append(embedded::XFA_PRELUDE);
    out.append(wrapper.substr(at + XFA_PRELUDE_MARKER.size()));
    return out;
}

std::vector<xfa_js_sandboxed::engine::Boot> xfa_boot_steps(
    std::vector<std::pair<std::string, xfa_js_sandboxed::engine::NativeFn>> natives) {
    namespace eng = xfa_js_sandboxed::engine;
    // The order matters: the lockdown is evaluated before the natives exist, and the prelude comes
    // last, when the natives it is booted with are in place.
    std::vector<eng::Boot> steps;
    steps.emplace_back(eng::BootEval{std::string(embedded::XFA_LOCKDOWN)});
    steps.emplace_back(eng::BootNatives{std::move(natives), std::string(NATIVES_GLOBAL)});
    steps.emplace_back(eng::BootEvalKeep{wrapped_prelude(), std::string(BRIDGE_SLOT)});
    return steps;
}

}  // namespace pdf_xfa::js_runtime::sandbox_backend
