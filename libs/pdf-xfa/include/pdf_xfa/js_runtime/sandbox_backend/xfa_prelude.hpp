// The boot program of an XFA script engine: the lockdown snippet, the 50
// host natives under "__xfa_host", and the wrapper with the XFA host
// prelude inserted, kept in the slot "bridge". The runtime calls the
// bridge's members through that slot: `evalScript` (one event script),
// `setVariablesScript`, `clearVariablesScripts` and `setVariablesDataItem`.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xfa_js_sandboxed/engine/engine.hpp"

namespace pdf_xfa::js_runtime::sandbox_backend {

inline constexpr std::string_view NATIVES_GLOBAL = "__xfa_host";
inline constexpr std::string_view BRIDGE_SLOT = "bridge";

// The JavaScript sources as the program carries them.
std::string_view lockdown_source();
std::string_view prelude_source();
std::string_view wrapper_source();

// The wrapper with the prelude in place of its marker.
std::string wrapped_prelude();

// The three boot steps, in order, over the given natives.
std::vector<xfa_js_sandboxed::engine::Boot> xfa_boot_steps(
    std::vector<std::pair<std::string, xfa_js_sandboxed::engine::NativeFn>> natives);

}  // namespace pdf_xfa::js_runtime::sandbox_backend
