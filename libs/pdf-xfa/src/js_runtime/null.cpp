/*
 * Implements the runtime without running any script: each attempt bumps js_runtime_errors and
 * returns NotCompiledIn, and a document reset clears the counters.
 */
#include "pdf_xfa/js_runtime/null.hpp"

namespace pdf_xfa::js_runtime::null {

Result<void> NullRuntime::reset_for_new_document() {
    metadata = RuntimeMetadata{};
    return {};
}

Result<ScriptOutcome> NullRuntime::execute_script(std::optional<std::string_view>, std::string_view) {
    bump(metadata.js_runtime_errors);
    return std::unexpected(SandboxError(sandbox_error::NotCompiledIn{}));
}

}  // namespace pdf_xfa::js_runtime::null
