// The 50 host functions through which script code in the sandbox reaches
// the form, in their fixed order (a native's place in the list is its number
// on the engine side). Each converts its arguments, borrows the bindings for
// the one operation it performs and answers one value; bad, missing or stale
// arguments give its default answer, never a failure.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_xfa/js_runtime/host/state.hpp"
#include "xfa_js_sandboxed/engine/values.hpp"

namespace pdf_xfa::js_runtime::sandbox_backend {

using xfa_js_sandboxed::engine::Args;
using xfa_js_sandboxed::engine::NativeFn;
using xfa_js_sandboxed::engine::Ret;

// (name, callback) in the fixed order; every callback shares `bindings`.
std::vector<std::pair<std::string, NativeFn>> host_natives(std::shared_ptr<host::HostBindings> bindings);

// The unsigned decimal numbers of a comma-separated text (each piece trimmed,
// an optional "+", digits only, no overflow); other pieces are skipped.
std::vector<host::FormNodeId> parse_node_id_csv(std::string_view text);
// The trimmed pieces of a comma-separated text; empty pieces stay.
std::vector<std::string> chain_of(std::string_view text);

}  // namespace pdf_xfa::js_runtime::sandbox_backend
