// The name searches of the host bindings as free functions over a form tree:
// the nearest named descendants (16 levels, 32 candidates), the subtree name
// test, the candidate order and the three-phase implicit search. The
// bindings run the same searches over their cached name index; these walk
// the tree, so the other subsystems' queries can use them on any tree.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "pdf_xfa/dynamic/som_resolver.hpp"
#include "pdf_xfa/js_runtime/host/state.hpp"

namespace pdf_xfa::js_runtime::host {

using dynamic::build_parent_map;
using dynamic::collect_descendants;
using dynamic::populate_parent_map;

// The SOM resolution of the host: the shared walk without value access.
class HostSomResolver {
public:
    HostSomResolver(const FormTree& form, const ParentMap& parent_map, FormNodeId root, FormNodeId current,
                    const SubtreeIndex* index = nullptr)
        : form_(form), parent_map_(parent_map), root_(root), current_(current), index_(index) {}
    std::optional<std::vector<FormNodeId>> resolve_expression(const xfa_dom_resolver::som::SomExpression& e) const {
        return dynamic::SomWalk(form_, parent_map_, index_, root_, current_).resolve_expression(e);
    }

private:
    const FormTree& form_;
    const ParentMap& parent_map_;
    FormNodeId root_;
    FormNodeId current_;
    const SubtreeIndex* index_;
};

// Appends to `out` the nearest nodes named `name` on every branch below
// `node` (a named node is not looked inside), pre-order, at most 16 levels
// below a call at depth 0, until `out` holds 32.
void find_named_descendant_inner(const FormTree& form, FormNodeId node, std::string_view name, std::size_t depth,
                                 std::vector<FormNodeId>& out);
std::vector<FormNodeId> collect_named_descendant_candidates(const FormTree& form, FormNodeId node,
                                                            std::string_view name);
// Whether a descendant at most 16 levels below `node` (less `depth`) has
// exactly that name.
bool subtree_contains_name_inner(const FormTree& form, FormNodeId node, std::string_view name, std::size_t depth);
// Fields first; among the others, more children first; stable otherwise.
void order_candidates(const FormTree& form, std::vector<FormNodeId>& list);
// The three phases (enclosing containers with content, the scope's own and
// its ancestors' names, any named descendant), each over the scope and at
// most 16 ancestors.
std::expected<std::vector<FormNodeId>, ResolveError> resolve_implicit_candidates_in_scope(const FormTree& form,
                                                                                          const ParentMap& parents,
                                                                                          FormNodeId scope,
                                                                                          std::string_view name);

// The same searches over a name index of the tree (`index.proper()`).
std::vector<FormNodeId> indexed_named_descendants(const SubtreeIndex& index, FormNodeId node, std::string_view name);
bool indexed_subtree_contains_name(const SubtreeIndex& index, FormNodeId node, std::string_view name);

}  // namespace pdf_xfa::js_runtime::host
