/*
 * Carries out the reads and writes that scripts make on fields, list items and the data tree. A
 * form write must first pass the checks on activity, write budget and node; a refusal returns
 * false and leaves the form as it was. Field texts and list items draw on one document-wide byte
 * count, script_text_bytes, which only grows here. Reads that find nothing return an empty result
 * or a default instead of an error.
 */
#include <algorithm>

#include "folivane_support/text.hpp"
#include "pdf_xfa/dynamic/formcalc_write.hpp"
#include "pdf_xfa/js_runtime/host/state.hpp"
#include "xfa_dom_resolver/som.hpp"

namespace pdf_xfa::js_runtime::host {

namespace form_ns = xfa_layout_engine::form;

namespace {

// Indexes without a bounds check, so callers must have checked the node id; gives null for a node
// that is not a field.
form_ns::node_type::Field* field_of(FormTree& tree, FormNodeId node) {
    return std::get_if<form_ns::node_type::Field>(&tree.nodes[node].node_type);
}

}  // namespace

bool HostBindings::write_gates(FormNodeId node, std::optional<std::uint64_t> node_generation) {
    if (!write_activity_allowed()) return false;
    // Passing no generation skips only the generation test; the id must still lie within the tree.
    if (form == nullptr || node >= form->size() || (node_generation && *node_generation != generation)) return false;
    return form_write_budget_left();
}

bool HostBindings::text_fits(std::size_t bytes) const {
    return bytes <= MAX_SCRIPT_VALUE_BYTES && script_text_bytes + bytes <= MAX_SCRIPT_TEXT_BYTES;
}

std::optional<std::string> HostBindings::get_raw_value(FormNodeId node, std::uint64_t node_generation) {
    bump(metadata.js_host_calls);
    if (!node_usable(node, node_generation)) return std::nullopt;
    // An empty field gives an empty string, not nullopt.
    if (const auto* field = field_of(*form, node)) return field->value;
    // A group's value is that of its first direct child field with text: children holding "", "2"
    // and "3" give "2".
    if (interactive && form->metas[node].is_excl_group) {
        for (const FormNodeId child : form->nodes[node].children) {
            if (child >= form->size()) continue;
            const auto* field = field_of(*form, child);
            if (field != nullptr && !field->value.empty()) return field->value;
        }
    }
    return std::nullopt;
}

bool HostBindings::set_raw_value(FormNodeId node, std::string_view text, std::uint64_t node_generation) {
    bump(metadata.js_host_calls);
    if (!write_gates(node, node_generation)) {
        bump(metadata.js_binding_errors);
        return false;
    }
    auto* field = field_of(*form, node);
    // A text beyond the caps would make the host hold what the guest's own
    // memory limit was meant to bound: refused like any other write.
    if (field == nullptr || !text_fits(text.size())) {
        bump(metadata.js_binding_errors);
        return false;
    }
    // The replaced text is not credited back: writing 10 bytes and then 4 to the same field costs
    // 14.
    script_text_bytes += text.size();
    field->value.assign(text);
    bump(metadata.js_mutations);
    ++form_writes;
    return true;
}

std::string HostBindings::get_presence(FormNodeId node, std::uint64_t node_generation) {
    // Outside interactive mode the stored presence is ignored and the call is not counted.
    if (!interactive) return "visible";
    bump(metadata.js_host_calls);
    if (!node_usable(node, node_generation)) return "visible";
    return std::string(dynamic::presence_name(form->metas[node].presence));
}

bool HostBindings::set_presence(FormNodeId node, std::string text, std::uint64_t node_generation) {
    if (!interactive) return false;
    bump(metadata.js_host_calls);
    if (!write_gates(node, node_generation)) {
        bump(metadata.js_binding_errors);
        return false;
    }
    // Trimming and ASCII lower-casing let " Hidden " match "hidden".
    std::string word(folivane_support::text::trim_unicode_ws(text));
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::optional<form_ns::Presence> presence;
    // "open" is stored as Visible, so the tree does not remember which of the two words was used.
    if (word == "visible" || word == "open") presence = form_ns::Presence::Visible;
    if (word == "hidden") presence = form_ns::Presence::Hidden;
    if (word == "invisible") presence = form_ns::Presence::Invisible;
    if (word == "inactive") presence = form_ns::Presence::Inactive;
    if (!presence) {
        bump(metadata.js_binding_errors);
        return false;
    }
    // Setting the presence it already has returns false too, but counts as no error and uses no
    // write budget.
    if (form->metas[node].presence == *presence) return false;
    form->metas[node].presence = *presence;
    bump(metadata.js_mutations);
    ++form_writes;
    return true;
}

std::vector<std::string> HostBindings::get_display_items(FormNodeId node, std::uint64_t node_generation) {
    bump(metadata.js_host_calls);
    if (!node_usable(node, node_generation) || field_of(*form, node) == nullptr) return {};
    const auto& meta = form->metas[node];
    // A single item added by script hides the whole built-in list; once the script items are
    // cleared, the built-in list shows again.
    if (meta.script_items.empty()) return meta.display_items;
    std::vector<std::string> out;
    out.reserve(meta.script_items.size());
    for (const auto& item : meta.script_items) out.push_back(item.first);
    return out;
}

std::string HostBindings::bound_item_for_handle(FormNodeId node, std::uint64_t node_generation,
                                                std::string_view display) {
    bump(metadata.js_host_calls);
    if (!node_usable(node, node_generation) || field_of(*form, node) == nullptr) return std::string(display);
    const auto& meta = form->metas[node];
    // Script items are searched first, then the built-in ones, and the first match wins. With
    // display items "Yes" and "No" but only one save item "1", "Yes" gives "1" and "No" gives
    // "No".
    for (const auto& item : meta.script_items)
        if (item.first == display) return item.second;
    for (std::size_t i = 0; i < meta.display_items.size(); ++i)
        if (meta.display_items[i] == display)
            return i < meta.save_items.size() ? meta.save_items[i] : meta.display_items[i];
    return std::string(display);
}

bool HostBindings::list_add_inner(FormNodeId node, std::optional<std::uint64_t> node_generation,
                                  std::string_view display, std::optional<std::string_view> save) {
    bump(metadata.js_host_calls);
    // take_script_op stands last so that an operation is spent only when the other two checks
    // pass. It stays spent if the node is refused below.
    if (!write_activity_allowed() || !form_write_budget_left() || !take_script_op()) {
        bump(metadata.js_binding_errors);
        return false;
    }
    // The order matters: metas may be indexed only after the tree and the id have been checked.
    if (form == nullptr || (node_generation && *node_generation != generation) || node >= form->size() ||
        field_of(*form, node) == nullptr || form->metas[node].script_items.size() >= MAX_LIST_ITEMS) {
        bump(metadata.js_binding_errors);
        return false;
    }
    // Without a save text the display text serves as both and is charged twice, so "abc" alone
    // costs 6 bytes.
    const std::string_view saved = save ? *save : display;
    // Each text within the one-text cap, both within what the document has left.
    if (display.size() > MAX_SCRIPT_VALUE_BYTES || saved.size() > MAX_SCRIPT_VALUE_BYTES ||
        script_text_bytes + display.size() + saved.size() > MAX_SCRIPT_TEXT_BYTES) {
        bump(metadata.js_binding_errors);
        return false;
    }
    script_text_bytes += display.size() + saved.size();
    form->metas[node].script_items.emplace_back(std::string(display), std::string(saved));
    bump(metadata.js_list_writes);
    ++form_writes;
    return true;
}

// Swapping with an empty vector also releases the storage, which clear() would keep. Clearing a
// list that is already empty still uses one operation and one form write.
bool HostBindings::list_clear_inner(FormNodeId node, std::optional<std::uint64_t> node_generation) {
    bump(metadata.js_host_calls);
    if (!write_activity_allowed() || !form_write_budget_left() || !take_script_op()) {
        bump(metadata.js_binding_errors);
        return false;
    }
    if (form == nullptr || (node_generation && *node_generation != generation) || node >= form->size() ||
        field_of(*form, node) == nullptr) {
        bump(metadata.js_binding_errors);
        return false;
    }
    // The cleared texts stay counted: the document's budget bounds what was
    // ever written, not what is held now.
    std::vector<std::pair<std::string, std::string>>().swap(form->metas[node].script_items);
    bump(metadata.js_list_writes);
    ++form_writes;
    return true;
}

std::optional<std::string> HostBindings::data_value(DataNodeId id) {
    bump(metadata.js_host_calls);
    if (data_dom == nullptr || id >= data_dom->nodes.size()) return std::nullopt;
    const auto* value = data_dom->nodes[id].value();
    if (value == nullptr) return std::nullopt;
    // Counts only reads that found a value, unlike js_host_calls above, which counts every
    // attempt.
    bump(metadata.js_data_reads);
    return value->value;
}

std::optional<DataNodeId> HostBindings::data_child_by_name(DataNodeId id, std::string_view name) {
    bump(metadata.js_host_calls);
    if (data_dom == nullptr || id >= data_dom->nodes.size()) return std::nullopt;
    const auto children = data_dom->children_by_name(id, name);
    if (children.empty()) return std::nullopt;
    bump(metadata.js_data_reads);
    // Where several children share the name, the first one is returned.
    return children.front();
}

// Runs the full search and keeps the first hit, so it costs the same one operation as
// data_resolve_nodes.
std::optional<DataNodeId> HostBindings::data_resolve_node(std::string_view path) {
    const auto all = data_resolve_nodes(path);
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::vector<DataNodeId> HostBindings::data_resolve_nodes(std::string_view path) {
    bump(metadata.js_host_calls);
    // The operation is spent before the data tree is looked at, so a call without data uses up the
    // allowance as well.
    if (!take_script_op()) {
        bump(metadata.js_binding_errors);
        return {};
    }
    if (data_dom == nullptr) return {};
    auto found = xfa_dom_resolver::som::resolve_data_path(*data_dom, path, std::nullopt);
    // A path that fails to resolve looks to the caller just like one without matches, and no
    // binding error is counted.
    if (!found) return {};
    // Surplus matches are dropped silently; the caller gets the first MAX_RESULTS.
    if (found->size() > MAX_RESULTS) found->resize(MAX_RESULTS);
    return std::move(*found);
}

}  // namespace pdf_xfa::js_runtime::host
