/*
 * Lets an interactive session run its script episodes on a SandboxedRuntime. The constructor
 * initialises the runtime and boots its engine, run_episode() translates the session's types and
 * hands the work to dynamic::run_interactive_episode(), and the factory below is what the session
 * layer is given to create such runtimes.
 */
#include "pdf_xfa/js_runtime/sandbox_backend/session_runtime.hpp"

#include <utility>

#include "pdf_xfa/dynamic/interactive.hpp"
#include "pdf_xfa/js_runtime/sandbox_backend/sandboxed_runtime.hpp"

namespace pdf_xfa::js_runtime::sandbox_backend {
namespace {

class SessionSandboxedRuntime final : public session::InteractiveRuntime {
public:
    SessionSandboxedRuntime() {
        (void)runtime_.init();
        // Asked once: this boots the engine, and the answer stays fixed for the life of the
        // object.
        usable_ = runtime_.engine_usable();
    }

    bool engine_usable() const override { return usable_; }

    std::expected<session::EpisodeResult, error::XfaError> run_episode(
        xfa_layout_engine::form::FormTree& tree, xfa_layout_engine::form::FormNodeId root,
        const std::optional<session::EpisodeChange>& changed, std::span<const std::string_view> activities,
        const session::EpisodeContext& context) override {
        std::optional<dynamic::InteractiveChange> change;
        if (changed) change = dynamic::InteractiveChange{changed->field, changed->events};
        // The same runtime_ serves successive episodes, so state kept in it carries over from one
        // to the next.
        auto [outcome, report] = dynamic::run_interactive_episode(
            tree, root, runtime_, change, activities, dynamic::ScriptContext{context.data, context.page_count});
        return session::EpisodeResult{std::move(outcome), std::move(report)};
    }

private:
    SandboxedRuntime runtime_;
    bool usable_ = false;
};

}  // namespace

std::unique_ptr<session::InteractiveRuntime> make_sandboxed_interactive_runtime() {
    return std::make_unique<SessionSandboxedRuntime>();
}

void install_sandboxed_interactive_runtime() {
    session::install_interactive_runtime_factory(&make_sandboxed_interactive_runtime);
}

}  // namespace pdf_xfa::js_runtime::sandbox_backend
