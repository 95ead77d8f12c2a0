// FormCalc and JavaScript scripts from the input attached to a fixed merged
// form and run by the script driver. Each line is one script: its first byte
// picks the node, the second the activity and language; the rest is the
// body. The run must end; a rolled-back run leaves the form as it was, and
// Exact mode refuses any JavaScript without touching the form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pdf_xfa/dynamic/driver.hpp"
#include "pdf_xfa/js_runtime/null.hpp"
#include "xfa_script_fixture.hpp"

using namespace pdf_xfa::dynamic;
namespace form = xfa_layout_engine::form;

namespace {

bool same_form(const form::FormTree& a, const form::FormTree& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a.nodes[i].node_type != b.nodes[i].node_type || a.nodes[i].children != b.nodes[i].children ||
            a.metas[i].presence != b.metas[i].presence || a.metas[i].script_items != b.metas[i].script_items)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto& fixture = xfa_script_fuzz::fixture();
    form::FormTree tree = fixture.form.tree;
    const form::FormNodeId root = fixture.form.root;
    static constexpr const char* ACTIVITIES[] = {"initialize", "calculate", "click", "docReady"};
    bool has_js = false;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (std::size_t line = 0; rest.size() >= 2 && line < 32; ++line) {
        const std::size_t end = rest.find('\n');
        const std::string_view text = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (text.size() < 2) continue;
        const auto pick = static_cast<std::uint8_t>(text[1]);
        form::EventScript script;
        script.script = std::string(text.substr(2));
        script.activity = ACTIVITIES[pick % 4];
        script.language = (pick & 0x30) == 0x30 ? form::ScriptLanguage::JavaScript : form::ScriptLanguage::FormCalc;
        has_js = has_js || script.language != form::ScriptLanguage::FormCalc;
        tree.metas[static_cast<std::uint8_t>(text[0]) % tree.size()].event_scripts.push_back(std::move(script));
    }
    const form::FormTree before = tree;
    pdf_xfa::js_runtime::null::NullRuntime runtime;
    const auto mode = static_cast<ScriptExecutionMode>(data[0] % 3);
    auto out = apply_dynamic_scripts_with_runtime(tree, root, mode, runtime);
    if (mode == ScriptExecutionMode::Exact && has_js) {
        if (out || !same_form(tree, before)) std::abort();
        return 0;
    }
    if (!out) std::abort();
    if (out->rolled_back && !same_form(tree, before)) std::abort();
    if (out->formcalc_errors > out->formcalc_run) std::abort();
    return 0;
}
