// folivane-tool xfa-merge: the merged form of an XFA document, as the
// merger builds it from the template and the data.
#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "verbs.hpp"
#include "xfa_load.hpp"

namespace folivane_tool {

namespace {

using nlohmann::ordered_json;
using xfa_dom_resolver::data_dom::DataDom;
using xfa_dom_resolver::data_dom::DataNodeId;
using xfa_layout_engine::form::FormNodeId;
using xfa_layout_engine::form::FormTree;
namespace node_type = xfa_layout_engine::form::node_type;

std::string_view presence_name(xfa_layout_engine::form::Presence p) {
    constexpr std::string_view NAMES[] = {"visible", "hidden", "invisible", "inactive"};
    return NAMES[static_cast<int>(p)];
}

// Each data node's place among the same-named children of its parent, for
// every node at once: looked up per bound node, a row of a long table would
// count through all the rows before it.
std::vector<std::uint32_t> sibling_indices(const DataDom& dom) {
    std::vector<std::uint32_t> index(dom.nodes.size(), 0);
    std::unordered_map<std::string_view, std::uint32_t> seen;
    for (const auto& n : dom.nodes) {
        const auto* g = n.group();
        if (!g) continue;
        seen.clear();
        for (const DataNodeId c : g->children)
            if (c < dom.nodes.size()) index[c] = seen[dom.nodes[c].name()]++;
    }
    return index;
}

// "$data.form1[0].rows[0].row[2]": below the data root, each step's name and
// its place among the same-named children of its parent.
std::string data_path(const DataDom& dom, const std::vector<std::uint32_t>& index, DataNodeId id) {
    std::vector<DataNodeId> steps;
    for (std::optional<DataNodeId> at = id; at && *at < dom.nodes.size() && at != dom.root;) {
        steps.push_back(*at);
        const auto parent = dom.nodes[*at].parent();
        if (parent && *parent >= *at) break;  // ids grow downwards: anything else would loop
        at = parent;
    }
    std::string out = "$data";
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        out += fmt::format(".{}[{}]", dom.nodes[*it].name(), index[*it]);
    return out;
}

// The value a node shows: a field's value, a text draw's text, an image's
// type and size, a shape's kind.
ordered_json value_of(const xfa_layout_engine::form::FormNode& node) {
    if (const auto* f = std::get_if<node_type::Field>(&node.node_type)) return f->value;
    if (const auto* d = std::get_if<node_type::Draw>(&node.node_type)) {
        if (const auto* t = std::get_if<xfa_layout_engine::form::DrawText>(&d->content)) return t->text;
        constexpr std::string_view SHAPES[] = {"text", "line", "rectangle", "arc"};
        return fmt::format("<{}>", SHAPES[d->content.index()]);
    }
    if (const auto* i = std::get_if<node_type::Image>(&node.node_type))
        return fmt::format("<{} bytes of {}>", i->href.size(), i->content_type);
    return nullptr;
}

// The tree is as deep as the template, which the XML reader limits to 256
// levels, so the recursion is bounded.
ordered_json describe(const FormTree& tree, const DataDom& dom, const std::vector<std::uint32_t>& index,
                      FormNodeId id) {
    const auto& node = tree.nodes[id];
    const auto& meta = tree.metas[id];
    ordered_json j;
    j["id"] = id;
    j["kind"] = xfa_layout_engine::form::trace_name(node.node_type);
    j["name"] = node.name;
    j["value"] = value_of(node);
    j["presence"] = presence_name(meta.presence);
    j["occur"] = {{"min", node.occur.min},
                  {"max", node.occur.max ? ordered_json(*node.occur.max) : ordered_json()},
                  {"initial", node.occur.initial}};
    j["data"] = meta.bound_data_node ? ordered_json(data_path(dom, index, *meta.bound_data_node)) : ordered_json();
    j["ui_kind"] = meta.ui_kind;
    if (meta.script_only_instance) j["script_only"] = true;
    j["children"] = ordered_json::array();
    for (const FormNodeId c : node.children)
        if (c < tree.size()) j["children"].push_back(describe(tree, dom, index, c));
    return j;
}

// The indented text, written straight from the tree (a JSON copy of a
// large form costs more than the form): one line per node, children two
// blanks further in.
void print_text(const FormTree& tree, const DataDom& dom, const std::vector<std::uint32_t>& index, FormNodeId root) {
    const auto quoted = [](const ordered_json& j) {
        return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    };
    std::string out;
    std::vector<std::pair<FormNodeId, std::size_t>> stack{{root, 0}};
    while (!stack.empty()) {
        const auto [id, depth] = stack.back();
        stack.pop_back();
        const auto& node = tree.nodes[id];
        const auto& meta = tree.metas[id];
        out.append(2 * depth, ' ');
        out += xfa_layout_engine::form::trace_name(node.node_type);
        out += ' ';
        out += quoted(ordered_json(node.name));
        if (const auto value = value_of(node); !value.is_null()) out += " value=" + quoted(value);
        if (meta.presence != xfa_layout_engine::form::Presence::Visible)
            out += fmt::format(" presence={}", presence_name(meta.presence));
        const auto& o = node.occur;
        if (o.min != 1 || o.max != 1 || o.initial != 1)
            out += fmt::format(" occur={}..{} initial={}", o.min, o.max ? std::to_string(*o.max) : "*", o.initial);
        if (meta.bound_data_node) out += " data=" + data_path(dom, index, *meta.bound_data_node);
        if (meta.ui_kind != 0) out += fmt::format(" ui={}", meta.ui_kind);
        if (meta.script_only_instance) out += " script-only";
        out += '\n';
        if (out.size() > (1u << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            if (*it < tree.size()) stack.emplace_back(*it, depth + 1);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int run_xfa_merge(std::span<char*> args) {
    std::optional<std::string> path, password;
    bool json = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--password") {
            if (i + 1 >= args.size()) return report_failure({"usage", "--password needs a value"});
            password = take_secret(args[++i]);
        } else if (!path && !arg.starts_with("--")) {
            path = std::string(arg);
        } else {
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (!path) return report_failure({"usage", "no file given"});
    auto loaded = load_merged_form(*path, std::move(password));
    if (!loaded) return report_failure(loaded.error());
    const auto& tree = loaded->form.tree;
    const auto index = sibling_indices(*loaded->data);
    if (json)
        fmt::print("{}\n", describe(tree, *loaded->data, index, loaded->form.root)
                               .dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    else
        print_text(tree, *loaded->data, index, loaded->form.root);
    return 0;
}

}  // namespace folivane_tool
