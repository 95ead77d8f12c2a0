/*
 * Turns the names and paths that scripts use into form node ids. Full paths go through the SOM
 * parser and resolver, while bare names use an implicit search that climbs from a scope towards
 * the root. Both the implicit and the child lookups draw on named_descendants, which answers from
 * the subtree index when it can and otherwise walks the tree within the same limits. The public
 * methods differ mainly in how they combine scopes, narrow by a hint and count misses. Errors come
 * in two kinds: NoMatch for a search that ran and found nothing, BindingError for a request that
 * could not be carried out.
 */
#include "pdf_xfa/js_runtime/host/resolve.hpp"

#include <algorithm>

#include "folivane_support/text.hpp"
#include "xfa_dom_resolver/som.hpp"

namespace pdf_xfa::js_runtime::host {

namespace form_ns = xfa_layout_engine::form;
namespace som = xfa_dom_resolver::som;
using folivane_support::text::trim_unicode_ws;

namespace {

bool contains(const std::vector<FormNodeId>& list, FormNodeId id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Keeps the first occurrence and its place, so the order of candidates survives when searches from
// several scopes overlap. The scan is linear; the callers cap their lists at MAX_CANDIDATES.
void append_unique(std::vector<FormNodeId>& list, FormNodeId id) {
    if (!contains(list, id)) list.push_back(id);
}

// Matches "occur", "occur.min" and "occur[0]", but not a longer name such as "occurrence".
bool is_occur_name(std::string_view name) {
    return name == "occur" || name.starts_with("occur.") || name.starts_with("occur[");
}

// The three phases over any source of named descendants.
template <class Named>
std::expected<std::vector<FormNodeId>, ResolveError> implicit_phases(const FormTree& form, const ParentMap& parents,
                                                                     FormNodeId scope, std::string_view name,
                                                                     Named&& named) {
    // Each phase climbs from the scope to the root before the next begins. Phase 1 takes named
    // descendants if the best one has children, phase 2 takes the scope or an ancestor that bears
    // the name itself, and phase 3 takes any named descendants. A container higher up therefore
    // wins over a childless field close by.
    for (int phase = 1; phase <= 3; ++phase) {
        FormNodeId node = scope;
        for (std::size_t visited = 1;; ++visited) {
            if (node >= form.size()) return std::unexpected(ResolveError::BindingError);
            if (phase == 2) {
                if (form.nodes[node].name == name) return std::vector<FormNodeId>{node};
            } else {
                std::vector<FormNodeId> found = named(node);
                order_candidates(form, found);
                if (!found.empty()) {
                    if (phase == 3) return found;
                    // Looks at the front candidate alone. Fields sort first, so a childless field
                    // at the front makes phase 1 pass over this scope even if a filled container
                    // was found with it.
                    if (found.front() < form.size() && !form.nodes[found.front()].children.empty()) return found;
                }
            }
            const auto parent = parents.parent(node);
            if (!parent) {
                if (phase == 3) return std::unexpected(ResolveError::NoMatch);
                break;
            }
            // Checked after the parent lookup, so a chain of exactly MAX_SCOPES nodes still
            // completes. A longer or looping chain ends as an error and not as a miss.
            if (visited == MAX_SCOPES) return std::unexpected(ResolveError::BindingError);
            node = *parent;
        }
    }
    return std::unexpected(ResolveError::NoMatch);
}

}  // namespace

// Appends the nearest nodes of that name below `node`, in document order. A match is not searched
// further, so a same-named node nested inside it stays hidden. `node` itself is not tested, and
// entries already in `out` count towards MAX_CANDIDATES.
void find_named_descendant_inner(const FormTree& form, FormNodeId node, std::string_view name, std::size_t depth,
                                 std::vector<FormNodeId>& out) {
    if (depth > MAX_SEARCH_DEPTH - 1 || out.size() >= MAX_CANDIDATES || node >= form.size()) return;
    // (node, the depth of the call that examines it): children are pushed in
    // reverse, so they leave the stack in pre-order.
    std::vector<std::pair<FormNodeId, std::size_t>> stack;
    const auto push_children = [&](FormNodeId parent, std::size_t d) {
        const auto& children = form.nodes[parent].children;
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (*it < form.size()) stack.emplace_back(*it, d);
    };
    push_children(node, depth);
    while (!stack.empty()) {
        const auto [child, d] = stack.back();
        stack.pop_back();
        if (out.size() > MAX_CANDIDATES - 1) return;
        if (form.nodes[child].name == name) {
            out.push_back(child);
            continue;
        }
        // Direct children are examined at depth 0, so a search that starts at 0 reaches
        // MAX_SEARCH_DEPTH levels down: with a limit of 3, children, grandchildren and
        // great-grandchildren. The limit also ends the walk when child lists loop.
        if (d + 1 <= MAX_SEARCH_DEPTH - 1) push_children(child, d + 1);
    }
}

std::vector<FormNodeId> collect_named_descendant_candidates(const FormTree& form, FormNodeId node,
                                                            std::string_view name) {
    std::vector<FormNodeId> out;
    find_named_descendant_inner(form, node, name, 0, out);
    return out;
}

// Answers whether any descendant bears the name, with the same depth limit as the search above.
// The order of the visit does not matter for a yes or no, so children are pushed as they come.
bool subtree_contains_name_inner(const FormTree& form, FormNodeId node, std::string_view name, std::size_t depth) {
    if (depth > MAX_SEARCH_DEPTH - 1 || node >= form.size()) return false;
    // Here the depth is that of the node whose children get examined, not of the children
    // themselves.
    std::vector<std::pair<FormNodeId, std::size_t>> stack{{node, depth}};
    while (!stack.empty()) {
        const auto [at, d] = stack.back();
        stack.pop_back();
        for (const FormNodeId child : form.nodes[at].children) {
            if (child >= form.size()) continue;
            if (form.nodes[child].name == name) return true;
            if (d + 1 <= MAX_SEARCH_DEPTH - 1) stack.emplace_back(child, d + 1);
        }
    }
    return false;
}

// Puts fields first, then the other nodes by falling number of children. The sort is stable, so
// fields keep their document order, as do containers of equal size. A container with 1 child, a
// field and a container with 3 children come out as the field, the one with 3, the one with 1.
void order_candidates(const FormTree& form, std::vector<FormNodeId>& list) {
    if (list.size() < 2) return;
    const auto is_field = [&](FormNodeId id) {
        return id < form.size() && std::holds_alternative<form_ns::node_type::Field>(form.nodes[id].node_type);
    };
    const auto children = [&](FormNodeId id) { return id < form.size() ? form.nodes[id].children.size() : 0; };
    std::stable_sort(list.begin(), list.end(), [&](FormNodeId a, FormNodeId b) {
        const bool fa = is_field(a), fb = is_field(b);
        if (fa != fb) return fa;
        // Two fields compare as equal whatever children they have, which leaves them in the order
        // they were found.
        if (fa) return false;
        return children(a) > children(b);
    });
}

std::expected<std::vector<FormNodeId>, ResolveError> resolve_implicit_candidates_in_scope(const FormTree& form,
                                                                                          const ParentMap& parents,
                                                                                          FormNodeId scope,
                                                                                          std::string_view name) {
    return implicit_phases(form, parents, scope, name,
                           [&](FormNodeId node) { return collect_named_descendant_candidates(form, node, name); });
}

// The indexed counterpart of find_named_descendant_inner. A subtree is a range of index positions,
// so the search jumps from match to match without visiting the nodes between them.
std::vector<FormNodeId> indexed_named_descendants(const SubtreeIndex& index, FormNodeId node, std::string_view name) {
    std::vector<FormNodeId> out;
    // Starting one past the node's own entry keeps the node out of its results. If it enters at 4
    // and leaves at 9, the search starts at 5 with 9 as its end.
    std::uint32_t lo = index.enter(node) + 1;
    const std::uint32_t hi = index.leave(node);
    const std::uint32_t base = index.depth(node);
    // Each named node found ends the search of its own subtree: nearer ones
    // hide what lies below them, and below a too-deep one all is too deep.
    while (out.size() < MAX_CANDIDATES) {
        const auto next = index.named_between(name, lo, hi);
        if (next.empty()) break;
        const FormNodeId found = next.front();
        // A direct child has a difference of 1, so this allows the same MAX_SEARCH_DEPTH levels as
        // the walk.
        if (index.depth(found) - base <= MAX_SEARCH_DEPTH) out.push_back(found);
        lo = index.leave(found);
    }
    return out;
}

bool indexed_subtree_contains_name(const SubtreeIndex& index, FormNodeId node, std::string_view name) {
    std::uint32_t lo = index.enter(node) + 1;
    const std::uint32_t hi = index.leave(node);
    const std::uint32_t base = index.depth(node);
    while (true) {
        const auto next = index.named_between(name, lo, hi);
        if (next.empty()) return false;
        if (index.depth(next.front()) - base <= MAX_SEARCH_DEPTH) return true;
        // This match lies too deep, and so does everything below it; the search goes on after its
        // subtree.
        lo = index.leave(next.front());
    }
}

// --- the bindings' searches ---

std::vector<FormNodeId> HostBindings::named_descendants(FormNodeId node, std::string_view name) {
    if (form == nullptr) return {};
    const SubtreeIndex& index = subtree_index();
    // The index is used when it is proper and has an entry for this node; the walk covers the
    // rest. Both paths must keep the same order, depth limit and hiding rule, or results would
    // depend on the state of the index.
    if (index.proper() && index.indexed(node)) return indexed_named_descendants(index, node, name);
    return collect_named_descendant_candidates(*form, node, name);
}

bool HostBindings::subtree_contains(FormNodeId node, std::string_view name) {
    if (form == nullptr) return false;
    const SubtreeIndex& index = subtree_index();
    if (index.proper() && index.indexed(node)) return indexed_subtree_contains_name(index, node, name);
    return subtree_contains_name_inner(*form, node, name, 0);
}

// Dereferences the form without a check, so callers must have made sure that it is set. An id out
// of range comes back as a BindingError.
std::expected<std::vector<FormNodeId>, ResolveError> HostBindings::implicit_search(FormNodeId scope,
                                                                                   std::string_view name) {
    return implicit_phases(*form, parent_map(), scope, name,
                           [&](FormNodeId node) { return named_descendants(node, name); });
}

void HostBindings::count_no_match(std::string_view name) {
    bump(metadata.som_lookups_total);
    bump(metadata.js_resolve_failures);
    bump(metadata.som_lookup_failures);
    if (is_occur_name(trim_unicode_ws(name))) bump(metadata.som_occur_path_refs);
}

// Does the counting shared by the plain lookups and returns whether there is a result. A
// BindingError counts as a binding error alone and not as a lookup, so the SOM totals cover
// searches that really ran.
bool HostBindings::count_lookup(const std::expected<std::vector<FormNodeId>, ResolveError>& found,
                                std::string_view name, std::string_view miss_label) {
    if (found) {
        bump(metadata.som_lookups_total);
        bump(metadata.som_lookup_successes);
        return true;
    }
    if (found.error() == ResolveError::NoMatch) {
        count_no_match(name);
        debug_log_resolve_miss(miss_label, name);
    } else {
        bump(metadata.js_binding_errors);
    }
    return false;
}

// Parses and resolves a full path relative to the current node. The nodes returned can be of any
// type; resolve_node and resolve_nodes pick out the fields.
std::expected<std::vector<FormNodeId>, ResolveError> HostBindings::resolve_path(std::string_view path) {
    if (!take_script_op()) return std::unexpected(ResolveError::BindingError);
    if (form == nullptr || !current_node || !form_has(*current_node) || !form_has(root))
        return std::unexpected(ResolveError::BindingError);
    const std::string_view trimmed = trim_unicode_ws(path);
    std::string text;
    // The parser is given "$" in place of a leading "this": "this" becomes "$" and
    // "this.Row.Total" becomes "$.Row.Total". Other text, such as "this[0]", is passed on as it
    // stands.
    if (trimmed == "this")
        text = "$";
    else if (trimmed.size() > 4 && trimmed.starts_with("this."))
        text = "$." + std::string(trimmed.substr(5));
    else
        text = std::string(trimmed);
    auto parsed = som::parse_som(text);
    if (!parsed || parsed->segments.size() > MAX_PATH_SEGMENTS) return std::unexpected(ResolveError::BindingError);
    if (!parsed->segments.empty()) {
        const auto* last = std::get_if<som::SomSelectorName>(&parsed->segments.back().selector);
        // A trailing rawValue names a property and not a node, so "Row.Total.rawValue" resolves to
        // the Total node.
        if (last != nullptr && last->name == "rawValue") parsed->segments.pop_back();
    }
    const ParentMap& parents = parent_map();
    const SubtreeIndex& index = subtree_index();
    auto found = HostSomResolver(*form, parents, root, *current_node, &index).resolve_expression(*parsed);
    // Whatever error the resolver gives is reported as NoMatch, just like an empty result.
    if (!found || found->empty()) return std::unexpected(ResolveError::NoMatch);
    return std::move(*found);
}

// Returns the first field among the matches. If the path matches containers alone, it counts as a
// successful SOM lookup and also as a failed resolve.
std::optional<FormNodeId> HostBindings::resolve_node(std::string_view path) {
    bump(metadata.js_host_calls);
    const auto found = resolve_path(path);
    if (found) {
        bump(metadata.som_lookups_total);
        bump(metadata.som_lookup_successes);
        for (const FormNodeId node : *found)
            if (std::holds_alternative<form_ns::node_type::Field>(form->nodes[node].node_type)) return node;
        bump(metadata.js_resolve_failures);
        debug_log_resolve_miss("resolve_node:NoField", path);
        return std::nullopt;
    }
    if (found.error() == ResolveError::NoMatch) {
        count_no_match(path);
        debug_log_resolve_miss("resolve_node:NoMatch", path);
    } else {
        bump(metadata.js_binding_errors);
        debug_log_resolve_miss("resolve_node:BindingError", path);
    }
    return std::nullopt;
}

// Returns up to MAX_RESULTS fields in the order found and drops other nodes. Its counting differs
// from resolve_node: a miss is merely logged, and matches without a field give an empty list with
// no failure counted.
std::vector<FormNodeId> HostBindings::resolve_nodes(std::string_view path) {
    bump(metadata.js_host_calls);
    const auto found = resolve_path(path);
    if (found) {
        std::vector<FormNodeId> fields;
        for (const FormNodeId node : *found) {
            if (fields.size() == MAX_RESULTS) break;
            if (std::holds_alternative<form_ns::node_type::Field>(form->nodes[node].node_type)) fields.push_back(node);
        }
        return fields;
    }
    if (found.error() == ResolveError::NoMatch) {
        debug_log_resolve_miss("resolve_nodes:NoMatch", path);
    } else {
        bump(metadata.js_binding_errors);
        bump(metadata.js_resolve_failures);
        debug_log_resolve_miss("resolve_nodes:BindingError", path);
    }
    return {};
}

std::expected<std::vector<FormNodeId>, ResolveError> HostBindings::resolve_implicit_inner(FormNodeId scope,
                                                                                          std::string_view name) {
    const std::string_view trimmed = trim_unicode_ws(name);
    // An empty name is refused before the budget is looked at.
    if (trimmed.empty() || !take_script_op()) return std::unexpected(ResolveError::BindingError);
    if (form == nullptr || !form_has(scope) || !form_has(root)) return std::unexpected(ResolveError::BindingError);
    return implicit_search(scope, trimmed);
}

std::optional<FormNodeId> HostBindings::resolve_implicit(FormNodeId scope, std::string_view name) {
    bump(metadata.js_host_calls);
    const auto found = resolve_implicit_inner(scope, name);
    if (!count_lookup(found, name, "resolve_implicit:NoMatch")) return std::nullopt;
    // A successful search never yields an empty list, so there is a front element.
    return found->front();
}

std::vector<FormNodeId> HostBindings::resolve_implicit_candidates(FormNodeId scope, std::string_view name) {
    bump(metadata.js_host_calls);
    auto found = resolve_implicit_inner(scope, name);
    if (!count_lookup(found, name, "resolve_implicit_candidates:NoMatch")) return {};
    return std::move(*found);
}

// Implicit search that prefers candidates with a descendant named by the hint. The hint ranks but
// does not exclude: if nothing found holds it, the plain result is returned.
std::vector<FormNodeId> HostBindings::resolve_implicit_candidates_hinted(FormNodeId scope, std::string_view name,
                                                                         std::string_view hint) {
    bump(metadata.js_host_calls);
    const std::string_view trimmed = trim_unicode_ws(name);
    const std::string_view trimmed_hint = trim_unicode_ws(hint);
    if (trimmed.empty() || !take_script_op()) {
        bump(metadata.js_binding_errors);
        return {};
    }
    if (form == nullptr || !form_has(scope) || !form_has(root)) {
        bump(metadata.js_binding_errors);
        return {};
    }
    auto found = implicit_search(scope, trimmed);
    if (!found) {
        if (found.error() == ResolveError::NoMatch) {
            bump(metadata.js_resolve_failures);
            debug_log_resolve_miss("resolve_implicit_candidates_hinted:NoMatch", trimmed);
        } else {
            bump(metadata.js_binding_errors);
        }
        return {};
    }
    // Without a hint there is nothing to narrow by, so the first search's result stands.
    if (trimmed_hint.empty()) return std::move(*found);
    std::vector<FormNodeId> narrowed;
    for (const FormNodeId node : *found)
        if (subtree_contains(node, trimmed_hint)) narrowed.push_back(node);
    if (!narrowed.empty()) return narrowed;
    // None of them holds the hint: look further up for named nodes that do.
    const ParentMap& parents = parent_map();
    std::vector<FormNodeId> upward;
    FormNodeId node = scope;
    // implicit_search stopped at the first scope with a match, so this climb goes through the
    // scopes again and gathers from all of them. If the nearest Item has no Price below it, an
    // Item further up that has one is returned instead.
    for (std::size_t visited = 0; visited < MAX_SCOPES; ++visited) {
        std::vector<FormNodeId> named = named_descendants(node, trimmed);
        order_candidates(*form, named);
        for (const FormNodeId candidate : named) {
            // An ancestor's search covers the scopes below it again, so nodes already gathered
            // turn up repeatedly and are skipped.
            if (contains(upward, candidate) || !subtree_contains(candidate, trimmed_hint)) continue;
            upward.push_back(candidate);
            if (upward.size() == MAX_CANDIDATES) return upward;
        }
        const auto parent = parents.parent(node);
        if (!parent) break;
        node = *parent;
    }
    return upward.empty() ? std::move(*found) : upward;
}

std::expected<std::vector<FormNodeId>, ResolveError> HostBindings::resolve_child_candidates_inner(
    std::span<const FormNodeId> scopes, std::string_view name) {
    const std::string_view trimmed = trim_unicode_ws(name);
    if (trimmed.empty() || !take_script_op()) return std::unexpected(ResolveError::BindingError);
    if (form == nullptr || scopes.empty()) return std::unexpected(ResolveError::BindingError);
    // One scope outside the form refuses the whole call, not just that scope.
    for (const FormNodeId scope : scopes)
        if (!form_has(scope)) return std::unexpected(ResolveError::BindingError);
    std::vector<FormNodeId> out;
    for (const FormNodeId scope : scopes) {
        for (const FormNodeId child : form->nodes[scope].children) {
            if (child >= form->size() || form->nodes[child].name != trimmed) continue;
            append_unique(out, child);
            if (out.size() == MAX_CANDIDATES) return out;
        }
    }
    // Direct children in any scope win over deeper nodes in all of them; descendants are searched
    // when no scope has such a child.
    if (!out.empty()) return out;
    for (const FormNodeId scope : scopes) {
        std::vector<FormNodeId> named = named_descendants(scope, trimmed);
        order_candidates(*form, named);
        for (const FormNodeId node : named) {
            append_unique(out, node);
            if (out.size() == MAX_CANDIDATES) return out;
        }
    }
    if (out.empty()) return std::unexpected(ResolveError::NoMatch);
    return out;
}

// Runs the search for several scopes with just one, and takes the first candidate.
std::optional<FormNodeId> HostBindings::resolve_child(FormNodeId scope, std::string_view name) {
    bump(metadata.js_host_calls);
    const FormNodeId scopes[] = {scope};
    const auto found = resolve_child_candidates_inner(scopes, name);
    if (!count_lookup(found, name, "resolve_child:NoMatch")) return std::nullopt;
    return found->front();
}

std::vector<FormNodeId> HostBindings::resolve_child_candidates(std::span<const FormNodeId> scopes,
                                                               std::string_view name) {
    bump(metadata.js_host_calls);
    auto found = resolve_child_candidates_inner(scopes, name);
    if (!count_lookup(found, name, "resolve_child_candidates:NoMatch")) return {};
    return std::move(*found);
}

// Narrows by the hint when there are at least two candidates. A single one is returned without
// testing the hint, and when no candidate holds the hint all of them are returned; there is no
// climb to outer scopes.
std::vector<FormNodeId> HostBindings::resolve_child_candidates_hinted(std::span<const FormNodeId> scopes,
                                                                      std::string_view name, std::string_view hint) {
    bump(metadata.js_host_calls);
    auto found = resolve_child_candidates_inner(scopes, name);
    if (!found) {
        bump(found.error() == ResolveError::NoMatch ? metadata.js_resolve_failures : metadata.js_binding_errors);
        return {};
    }
    const std::string_view trimmed_hint = trim_unicode_ws(hint);
    if (trimmed_hint.empty() || found->size() < 2 || form == nullptr) return std::move(*found);
    std::vector<FormNodeId> narrowed;
    for (const FormNodeId node : *found)
        if (subtree_contains(node, trimmed_hint)) narrowed.push_back(node);
    return narrowed.empty() ? std::move(*found) : narrowed;
}

// Runs the implicit search from each scope in turn and merges the results in scope order, without
// duplicates and up to MAX_CANDIDATES.
std::vector<FormNodeId> HostBindings::resolve_scoped_candidates(std::span<const FormNodeId> scopes,
                                                                std::string_view name) {
    bump(metadata.js_host_calls);
    const std::string_view trimmed = trim_unicode_ws(name);
    if (trimmed.empty() || !take_script_op()) {
        bump(metadata.js_binding_errors);
        return {};
    }
    bool valid = !scopes.empty() && form != nullptr && form_has(root);
    for (const FormNodeId scope : scopes) valid = valid && form_has(scope);
    if (!valid) {
        bump(metadata.js_binding_errors);
        return {};
    }
    std::vector<FormNodeId> out;
    for (const FormNodeId scope : scopes) {
        const auto found = implicit_search(scope, trimmed);
        // A scope whose search fails is passed over, whatever the error. If all of them fail, the
        // call counts as a single miss.
        if (!found) continue;
        for (const FormNodeId node : *found) {
            append_unique(out, node);
            if (out.size() == MAX_CANDIDATES) break;
        }
        if (out.size() == MAX_CANDIDATES) break;
    }
    if (!out.empty()) {
        bump(metadata.som_lookups_total);
        bump(metadata.som_lookup_successes);
        return out;
    }
    count_no_match(name);
    debug_log_resolve_miss("resolve_scoped_candidates:NoMatch", name);
    return {};
}

// Follows a chain of names, one segment at a time, carrying a set of candidates from each to the
// next. `strict` decides what a break in the chain gives: for Page, Row, Total with no Total to be
// found, strict returns nothing and otherwise the Row nodes are returned.
std::vector<FormNodeId> HostBindings::resolve_with_full_chain_impl(std::span<const FormNodeId> scopes,
                                                                   std::span<const std::string> segments,
                                                                   std::optional<FormNodeId> fallback, bool strict) {
    bump(metadata.js_host_calls);
    if (!take_script_op()) {
        bump(metadata.js_binding_errors);
        return {};
    }
    bool valid = form != nullptr && form_has(root);
    for (const FormNodeId scope : scopes) valid = valid && form_has(scope);
    if (!valid) {
        bump(metadata.js_binding_errors);
        return {};
    }
    // An empty chain returns the scopes as given, duplicates included.
    if (segments.empty()) return std::vector<FormNodeId>(scopes.begin(), scopes.end());
    std::vector<std::string_view> names;
    for (const std::string& segment : segments) names.push_back(trim_unicode_ws(segment));
    if (names.size() > MAX_PATH_SEGMENTS ||
        std::any_of(names.begin(), names.end(), [](std::string_view n) { return n.empty(); })) {
        bump(metadata.js_binding_errors);
        return {};
    }
    std::vector<FormNodeId> current;
    if (scopes.empty()) {
        // With no scopes, the first name is searched for from the fallback node. Having neither is
        // an empty result and not an error.
        if (!fallback) return {};
        if (!form_has(*fallback)) {
            bump(metadata.js_binding_errors);
            return {};
        }
        auto found = implicit_search(*fallback, names.front());
        if (!found) {
            if (found.error() == ResolveError::BindingError) bump(metadata.js_binding_errors);
            return {};
        }
        current = std::move(*found);
    } else {
        for (const FormNodeId scope : scopes) {
            for (const FormNodeId child : form->nodes[scope].children) {
                if (current.size() == MAX_CANDIDATES) break;
                if (child < form->size() && form->nodes[child].name == names.front()) append_unique(current, child);
            }
        }
        // As in the child lookup, deeper nodes are considered when no scope has a direct child of
        // the first name.
        if (current.empty()) {
            for (const FormNodeId scope : scopes) {
                std::vector<FormNodeId> named = named_descendants(scope, names.front());
                order_candidates(*form, named);
                for (const FormNodeId node : named) {
                    if (current.size() == MAX_CANDIDATES) break;
                    append_unique(current, node);
                }
            }
        }
    }
    // Applies to both modes: if the first name is not found there is no earlier match to fall back
    // on.
    if (current.empty()) return {};
    for (std::size_t i = 1; i < names.size(); ++i) {
        std::vector<FormNodeId> next;
        for (const FormNodeId node : current) {
            if (next.size() == MAX_CANDIDATES) break;
            bool had_child = false;
            for (const FormNodeId child : form->nodes[node].children) {
                if (child >= form->size() || form->nodes[child].name != names[i]) continue;
                // Set before the duplicate check, so a child that is already in the list still
                // counts as found and keeps the wider search from running for this node.
                had_child = true;
                if (next.size() == MAX_CANDIDATES) break;
                append_unique(next, child);
            }
            if (had_child) continue;
            // This search climbs as well, so a later segment can resolve to a node outside the
            // subtree of the previous one.
            const auto found = implicit_search(node, names[i]);
            if (!found) continue;
            for (const FormNodeId candidate : *found) {
                if (next.size() == MAX_CANDIDATES) break;
                append_unique(next, candidate);
            }
        }
        // Candidates without a continuation drop out as long as another one has it; the chain
        // breaks when none does.
        if (next.empty()) return strict ? std::vector<FormNodeId>{} : current;
        current = std::move(next);
    }
    return current;
}

// Gives no value both for a node that cannot be used and for one without a parent, and counts
// neither as an error.
std::optional<FormNodeId> HostBindings::parent_of_node(FormNodeId node, std::uint64_t node_generation) {
    bump(metadata.js_host_calls);
    if (!node_usable(node, node_generation) || !form_has(root)) return std::nullopt;
    return parent_map().parent(node);
}

}  // namespace pdf_xfa::js_runtime::host
