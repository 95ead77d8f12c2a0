// The sandboxed runtime as an interactive session's runtime: each episode a
// session runs gets a fresh SandboxedRuntime (from the engine's boot
// snapshot after the first) and runs through run_interactive_episode.
#pragma once

#include <memory>

#include "pdf_xfa/session_edit.hpp"

namespace pdf_xfa::js_runtime::sandbox_backend {

// A runtime for one episode; never none (a runtime whose engine did not
// boot says so through engine_usable()).
std::unique_ptr<session::InteractiveRuntime> make_sandboxed_interactive_runtime();

// Installs make_sandboxed_interactive_runtime as the sessions' factory.
void install_sandboxed_interactive_runtime();

}  // namespace pdf_xfa::js_runtime::sandbox_backend
