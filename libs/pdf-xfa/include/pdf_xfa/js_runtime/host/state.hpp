// The state behind the host natives through which form JavaScript reads and
// changes the merged form: node handles tied to a document generation, the
// per-script operation budget, the per-document write budget, the activity
// gate for writes, the counters of the running script and the reports of
// failed name resolutions. Nothing here throws into a script: a refusal is
// an answer of "nothing" plus a counter.
//
// Lifetimes: `form` and `data_dom` are borrowed, never owned. The driver (or
// the interactive episode) sets them with `set_form_handle` and
// `set_data_handle`, keeps both alive and untouched while scripts run, and
// clears the form with `set_form_handle(nullptr, root)` or
// `reset_per_document` before it changes or drops the tree.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf_xfa/dynamic/diag.hpp"
#include "pdf_xfa/dynamic/som_resolver.hpp"
#include "pdf_xfa/js_runtime/metadata.hpp"
#include "pdf_xfa/js_runtime/runtime.hpp"
#include "xfa_dom_resolver/data_dom.hpp"
#include "xfa_layout_engine/form.hpp"

namespace pdf_xfa::js_runtime::host {

using dynamic::ParentMap;
using dynamic::SubtreeIndex;
using xfa_dom_resolver::data_dom::DataDom;
using xfa_dom_resolver::data_dom::DataNodeId;
using xfa_layout_engine::form::FormNodeId;
using xfa_layout_engine::form::FormTree;

// Budgeted host operations per script.
inline constexpr std::uint32_t SCRIPT_OPS_LIMIT = 1024;
// Successful form writes per document.
inline constexpr std::uint64_t FORM_WRITES_LIMIT = 4096;
// Bounds of the name searches.
inline constexpr std::size_t MAX_SEARCH_DEPTH = 16;
inline constexpr std::size_t MAX_SCOPES = 17;
inline constexpr std::size_t MAX_CANDIDATES = 32;
inline constexpr std::size_t MAX_RESULTS = 256;
inline constexpr std::size_t MAX_PATH_SEGMENTS = 16;
// Script items of one choice field.
inline constexpr std::size_t MAX_LIST_ITEMS = 4096;
// Instances of one run.
inline constexpr std::uint32_t MAX_INSTANCES = 256;
// Host memory a script can make the host hold, beyond the guest's own
// limit: one written text, all texts written in a document, and the nodes
// cloned in a document (a multiple of the merged form, and a ceiling).
inline constexpr std::size_t MAX_SCRIPT_VALUE_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_SCRIPT_TEXT_BYTES = 16 * 1024 * 1024;
inline constexpr std::size_t CLONE_FACTOR = 4;
inline constexpr std::size_t MAX_CLONED_NODES = 100000;

// A failed resolution: the request was valid and found nothing, or it could
// not be evaluated (no form, invalid node, empty name, budget spent, a path
// that does not parse or is too long).
enum class ResolveError : std::uint8_t { NoMatch, BindingError };

struct ZeroInstanceRun {
    FormNodeId parent = 0;
    std::string name;
    friend bool operator==(const ZeroInstanceRun&, const ZeroInstanceRun&) = default;
};
struct ZeroInstanceRunHash {
    std::size_t operator()(const ZeroInstanceRun& run) const {
        return std::hash<std::string>{}(run.name) ^ (std::hash<FormNodeId>{}(run.parent) * 0x9e3779b97f4a7c15ULL);
    }
};

// The instances of a run: the parent's children with the node's name.
struct InstanceRun {
    std::vector<std::size_t> positions;
    std::vector<FormNodeId> ids;
    FormNodeId parent = 0;
    FormNodeId first = 0;
    std::size_t first_position = 0;
    std::size_t last_position = 0;
    friend bool operator==(const InstanceRun&, const InstanceRun&) = default;
};

// The run `node` belongs to under its parent in the map; none for the root,
// a detached node or a node missing from its parent's children.
std::optional<InstanceRun> build_instance_run(const std::vector<xfa_layout_engine::form::FormNode>& nodes,
                                              const ParentMap& parents, FormNodeId node);

class HostBindings {
public:
    std::optional<FormNodeId> current_node;
    const DataDom* data_dom = nullptr;
    std::vector<OccurMutation> occur_mutations;
    std::vector<dynamic::SomFailEntry> som_failures;
    std::vector<dynamic::InstanceWriteEntry> instance_writes;
    std::optional<std::string> activity;
    std::unordered_set<ZeroInstanceRun, ZeroInstanceRunHash> zero_instance_runs;
    std::unordered_set<std::string> declared_subform_names;
    FormTree* form = nullptr;
    FormNodeId root = 0;
    std::uint64_t script_index = 0;
    std::uint64_t script_counter = 0;
    std::uint64_t generation = 0;
    std::uint64_t form_writes = 0;
    RuntimeMetadata metadata;
    std::uint32_t script_ops = 0;
    std::uint32_t static_page_count = 0;
    bool presave_open = false;
    bool interactive = false;

    // --- state and gates ---

    // Stores the form and root; without a form the script state is cleared
    // too. Generation and script counter stay.
    void set_form_handle(FormTree* tree, FormNodeId new_root);
    void reset_per_document();
    void set_declared_subform_names(std::unordered_set<std::string> names) {
        declared_subform_names = std::move(names);
    }
    void reset_per_script(FormNodeId node, std::optional<std::string> script_activity);
    std::vector<OccurMutation> take_occur_mutations() { return std::exchange(occur_mutations, {}); }
    RuntimeDiagLogs take_diag_logs();

    // Whether the running script's activity may write to the form.
    bool write_activity_allowed() const;
    // A form is present, the generation is this document's and the id is a node.
    bool node_usable(FormNodeId node, std::uint64_t node_generation) const;
    // Takes one unit of the script's budget; false when it is spent.
    bool take_script_op();
    bool form_write_budget_left() const { return form_writes < FORM_WRITES_LIMIT; }
    // Reports a failed resolution ("XFA_JS_DEBUG" line, diagnostic entry).
    void debug_log_resolve_miss(std::string_view label, std::string_view path);

    // The parent map and name index of the form from `root`, built on first
    // need and kept until the tree's structure changes: an instance write,
    // a new form handle, a new document, or a node count other than the one
    // they were built for.
    const ParentMap& parent_map();
    const SubtreeIndex& subtree_index();
    void structure_changed();
    // A new subtree attached under `parent`: the cached parent map takes its
    // entries instead of being rebuilt (the name index is dropped).
    void subtree_attached(FormNodeId top, FormNodeId parent);

    // --- name resolution ---

    std::expected<std::vector<FormNodeId>, ResolveError> resolve_path(std::string_view path);
    std::optional<FormNodeId> resolve_node(std::string_view path);
    std::vector<FormNodeId> resolve_nodes(std::string_view path);
    std::expected<std::vector<FormNodeId>, ResolveError> resolve_implicit_inner(FormNodeId scope,
                                                                                std::string_view name);
    std::optional<FormNodeId> resolve_implicit(FormNodeId scope, std::string_view name);
    std::vector<FormNodeId> resolve_implicit_candidates(FormNodeId scope, std::string_view name);
    std::vector<FormNodeId> resolve_implicit_candidates_hinted(FormNodeId scope, std::string_view name,
                                                               std::string_view hint);
    std::expected<std::vector<FormNodeId>, ResolveError> resolve_child_candidates_inner(
        std::span<const FormNodeId> scopes, std::string_view name);
    std::optional<FormNodeId> resolve_child(FormNodeId scope, std::string_view name);
    std::vector<FormNodeId> resolve_child_candidates(std::span<const FormNodeId> scopes, std::string_view name);
    std::vector<FormNodeId> resolve_child_candidates_hinted(std::span<const FormNodeId> scopes, std::string_view name,
                                                            std::string_view hint);
    std::vector<FormNodeId> resolve_scoped_candidates(std::span<const FormNodeId> scopes, std::string_view name);
    std::vector<FormNodeId> resolve_with_full_chain_impl(std::span<const FormNodeId> scopes,
                                                         std::span<const std::string> segments,
                                                         std::optional<FormNodeId> fallback, bool strict);
    std::optional<FormNodeId> parent_of_node(FormNodeId node, std::uint64_t node_generation);

    // --- values, presence, list items, data reads ---

    std::optional<std::string> get_raw_value(FormNodeId node, std::uint64_t node_generation);
    // The text is copied only when the write is accepted, so a refused huge
    // text costs the host nothing.
    bool set_raw_value(FormNodeId node, std::string_view text, std::uint64_t node_generation);
    std::string get_presence(FormNodeId node, std::uint64_t node_generation);
    bool set_presence(FormNodeId node, std::string text, std::uint64_t node_generation);
    std::vector<std::string> get_display_items(FormNodeId node, std::uint64_t node_generation);
    std::string bound_item_for_handle(FormNodeId node, std::uint64_t node_generation, std::string_view display);
    bool list_add_inner(FormNodeId node, std::optional<std::uint64_t> node_generation, std::string_view display,
                        std::optional<std::string_view> save);
    bool list_clear_inner(FormNodeId node, std::optional<std::uint64_t> node_generation);
    std::optional<std::string> data_value(DataNodeId id);
    std::optional<DataNodeId> data_child_by_name(DataNodeId id, std::string_view name);
    std::optional<DataNodeId> data_resolve_node(std::string_view path);
    std::vector<DataNodeId> data_resolve_nodes(std::string_view path);

    // --- instance manager ---

    std::optional<InstanceRun> read_instance_run(FormNodeId node, std::optional<std::uint64_t> node_generation);
    std::optional<InstanceRun> live_instance_run(FormNodeId node, std::optional<std::uint64_t> node_generation);
    bool has_zero_instance_run(FormNodeId parent, std::uint64_t node_generation, std::string_view name);
    std::optional<FormNodeId> instance_add_inner(FormNodeId node, std::optional<std::uint64_t> node_generation);
    bool instance_remove_inner(FormNodeId node, std::optional<std::uint64_t> node_generation, std::uint32_t index);
    std::optional<std::uint32_t> instance_set_inner(FormNodeId node, std::optional<std::uint64_t> node_generation,
                                                    std::uint32_t requested);
    // A deep copy of the subtree appended to the form (post-order, its top
    // node last), bound to no data node; not attached to a parent.
    std::optional<FormNodeId> clone_subtree(FormNodeId node);
    void record_instance_write_detail(FormNodeId parent, std::string_view parent_name, std::string_view run_name,
                                      std::uint64_t before, std::uint64_t after);
    bool occur_capture(FormNodeId node, std::uint64_t node_generation, std::string_view property, std::uint64_t value);

    // Host memory spent in this document: script-written text bytes and cloned nodes.
    std::size_t script_text_bytes = 0;
    std::size_t cloned_nodes = 0;
    // The node count of the form when it was first attached in this document.
    std::size_t form_nodes_at_attach = 0;

    // Natives take this around each operation: operations never nest, and a
    // debug build stops at once if one ever does.
    class Borrow {
    public:
        explicit Borrow(HostBindings& bindings);
        ~Borrow();
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        HostBindings& operator*() const { return bindings_; }
        HostBindings* operator->() const { return &bindings_; }

    private:
        HostBindings& bindings_;
    };

private:
    bool form_has(FormNodeId node) const { return form != nullptr && node < form->size(); }
    // The implicit search over the cached parent map and index.
    std::expected<std::vector<FormNodeId>, ResolveError> implicit_search(FormNodeId scope, std::string_view name);
    std::vector<FormNodeId> named_descendants(FormNodeId node, std::string_view name);
    bool subtree_contains(FormNodeId node, std::string_view name);
    void count_no_match(std::string_view name);
    // The counters of a name lookup's answer: a success, a miss (logged
    // under `miss_label`) or a refusal; true for a success.
    bool count_lookup(const std::expected<std::vector<FormNodeId>, ResolveError>& found, std::string_view name,
                      std::string_view miss_label);
    // The write gates of values and presence: activity, node, write budget.
    bool write_gates(FormNodeId node, std::optional<std::uint64_t> node_generation);
    // Whether the text fits the per-text and per-document caps.
    bool text_fits(std::size_t bytes) const;
    std::size_t clone_allowance() const;
    std::size_t subtree_size(FormNodeId node) const;

    struct Cache {
        const FormTree* form = nullptr;
        FormNodeId root = 0;
        std::size_t size = 0;
        std::unique_ptr<ParentMap> parents;
        std::unique_ptr<SubtreeIndex> index;
    };
    Cache cache_;
    bool borrowed_ = false;
};

}  // namespace pdf_xfa::js_runtime::host
