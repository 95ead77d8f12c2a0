// The runtime that runs nothing: every script is refused as not compiled in
// and counted as a runtime error, so a run without a sandbox still reports
// how many scripts it skipped.
#pragma once

#include "pdf_xfa/js_runtime/runtime.hpp"

namespace pdf_xfa::js_runtime::null {

class NullRuntime final : public XfaJsRuntime {
public:
    Result<void> init() override { return {}; }
    Result<void> reset_for_new_document() override;
    Result<void> set_form_handle(FormTree*, FormNodeId) override { return {}; }
    void set_data_handle(const xfa_dom_resolver::data_dom::DataDom*) override {}
    void set_declared_subform_names(std::unordered_set<std::string>) override {}
    Result<void> reset_per_script(FormNodeId, std::optional<std::string>) override { return {}; }
    Result<void> set_static_page_count(std::uint32_t) override { return {}; }
    void set_presave_gate(bool) override {}
    void set_interactive(bool) override {}
    Result<ScriptOutcome> execute_script(std::optional<std::string_view> activity, std::string_view body) override;
    RuntimeMetadata take_metadata() override { return metadata.take(); }
    std::vector<OccurMutation> take_occur_mutations() override { return {}; }
    RuntimeDiagLogs take_diag_logs() override { return {}; }

    RuntimeMetadata metadata;
};

}  // namespace pdf_xfa::js_runtime::null
