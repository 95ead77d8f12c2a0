/*
 * Keeps the state that host calls share while a document's scripts run: the attached form tree,
 * the running script's activity, the budgets and two caches of the tree's structure.
 * reset_per_document detaches the tree, so set_form_handle has to come after it. reset_per_script
 * then sets the activity that write_activity_allowed judges. A node handle pairs an id with a
 * generation, and node_usable rejects it once the generation has moved on.
 */
#include "pdf_xfa/js_runtime/host/state.hpp"

#include <fmt/format.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

#include "folivane_support/text.hpp"

namespace pdf_xfa::js_runtime::host {

void HostBindings::set_form_handle(FormTree* tree, FormNodeId new_root) {
    form = tree;
    root = new_root;
    structure_changed();
    // Recorded only while still zero, so attaching again within the same document keeps the first
    // node count.
    if (tree != nullptr && form_nodes_at_attach == 0) form_nodes_at_attach = tree->size();
    if (tree == nullptr) {
        current_node.reset();
        activity.reset();
        script_index = 0;
        zero_instance_runs.clear();
    }
}

void HostBindings::reset_per_document() {
    current_node.reset();
    form = nullptr;
    activity.reset();
    root = 0;
    script_index = 0;
    script_counter = 0;
    // Handles from the previous document fail node_usable from here on, even if their ids also
    // exist in the next tree.
    bump(generation);
    occur_mutations.clear();
    zero_instance_runs.clear();
    form_writes = 0;
    metadata = RuntimeMetadata{};
    script_ops = 0;
    static_page_count = 0;
    presave_open = false;
    interactive = false;
    script_text_bytes = 0;
    cloned_nodes = 0;
    form_nodes_at_attach = 0;
    structure_changed();
}

void HostBindings::reset_per_script(FormNodeId node, std::optional<std::string> script_activity) {
    current_node = node;
    activity = std::move(script_activity);
    // Taken before the bump, so the first script after a document reset has index 0.
    script_index = script_counter;
    bump(script_counter);
    // The operation allowance starts afresh for each script, whereas form_writes and
    // script_text_bytes run on until the document is reset.
    script_ops = 0;
}

RuntimeDiagLogs HostBindings::take_diag_logs() {
    return RuntimeDiagLogs{std::exchange(som_failures, {}), std::exchange(instance_writes, {})};
}

bool HostBindings::write_activity_allowed() const {
    // No activity means no writes. The names are compared case-sensitively; "click" passes only
    // while interactive, "preSave" only while presave_open.
    if (!activity) return false;
    const std::string_view a = *activity;
    if (a == "validate" || a == "docReady" || a == "calculate" || a == "initialize" || a == "layoutReady") return true;
    if (interactive && (a == "exit" || a == "click" || a == "enter" || a == "change")) return true;
    return presave_open && a == "preSave";
}

bool HostBindings::node_usable(FormNodeId node, std::uint64_t node_generation) const {
    return form != nullptr && node_generation == generation && node < form->size();
}

bool HostBindings::take_script_op() {
    if (script_ops >= SCRIPT_OPS_LIMIT) return false;
    ++script_ops;
    return true;
}

void HostBindings::debug_log_resolve_miss(std::string_view label, std::string_view path) {
    const char* debug = std::getenv("XFA_JS_DEBUG");
    if (debug != nullptr && std::strcmp(debug, "1") == 0)
        fmt::print(stderr, "XFA_JS_DEBUG {} path={}\n", label, folivane_support::text::debug_quoted(path));
    if (dynamic::runtime_diag_enabled() && som_failures.size() < dynamic::DIAG_LOG_CAP)
        som_failures.push_back(dynamic::SomFailEntry{std::string(path), std::string(label),
                                                     activity ? *activity : std::string(), script_index});
}

const ParentMap& HostBindings::parent_map() {
    // A change that keeps the tree pointer, root and node count, such as moving a node, passes
    // this test, so it must be reported through structure_changed.
    const bool valid =
        cache_.parents && cache_.form == form && cache_.root == root && form != nullptr && cache_.size == form->size();
    if (!valid) {
        structure_changed();
        cache_.form = form;
        cache_.root = root;
        cache_.size = form != nullptr ? form->size() : 0;
        cache_.parents =
            std::make_unique<ParentMap>(form != nullptr ? dynamic::build_parent_map(*form, root) : ParentMap{});
    }
    return *cache_.parents;
}

const SubtreeIndex& HostBindings::subtree_index() {
    // Called for its side effect: a stale parent map takes the index down with it, so an index
    // that survives matches the current tree.
    parent_map();
    if (!cache_.index) {
        cache_.index =
            std::make_unique<SubtreeIndex>(form != nullptr ? SubtreeIndex::build(*form, root) : SubtreeIndex{});
    }
    return *cache_.index;
}

void HostBindings::subtree_attached(FormNodeId top, FormNodeId parent) {
    if (!cache_.parents || form == nullptr || cache_.form != form) {
        structure_changed();
        return;
    }
    // Extends the map in place; updating the size afterwards keeps the next parent_map call from
    // rebuilding it all.
    cache_.parents->insert(top, parent);
    dynamic::populate_parent_map(*form, top, *cache_.parents);
    cache_.size = form->size();
    cache_.index.reset();
}

void HostBindings::structure_changed() {
    cache_.parents.reset();
    cache_.index.reset();
}

HostBindings::Borrow::Borrow(HostBindings& bindings) : bindings_(bindings) {
    // Operations never call back into the bindings; a nested borrow is a
    // program fault, caught in debug builds.
    assert(!bindings_.borrowed_ && "host bindings borrowed twice");
    bindings_.borrowed_ = true;
}

HostBindings::Borrow::~Borrow() { bindings_.borrowed_ = false; }

}  // namespace pdf_xfa::js_runtime::host
