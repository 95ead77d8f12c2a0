// folivane-tool xfa-merge: the merged form of an XFA document, as the
// merger builds it from the template and the data.
#include <fmt/format.h>

#include <cstring>
#include <nlohmann/json.hpp>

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

// "$data.form1[0].rows[0].row[2]": below the data root, each step's name and
// its place among the same-named children of its parent.
std::string data_path(const DataDom& dom, DataNodeId id) {
    std::vector<std::string> steps;
    for (std::optional<DataNodeId> at = id; at && *at < dom.nodes.size() && at != dom.root;) {
        const auto parent = dom.nodes[*at].parent();
        std::size_t index = 0;
        if (parent && *parent < dom.nodes.size())
            if (const auto* g = dom.nodes[*parent].group())
                for (const DataNodeId c : g->children) {
                    if (c == *at) break;
                    if (c < dom.nodes.size() && dom.nodes[c].name() == dom.nodes[*at].name()) ++index;
                }
        steps.push_back(fmt::format("{}[{}]", dom.nodes[*at].name(), index));
        if (parent && *parent >= *at) break;  // ids grow downwards: anything else would loop
        at = parent;
    }
    std::string out = "$data";
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        out += '.';
        out += *it;
    }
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
ordered_json describe(const FormTree& tree, const DataDom& dom, FormNodeId id) {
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
    j["data"] = meta.bound_data_node ? ordered_json(data_path(dom, *meta.bound_data_node)) : ordered_json();
    j["ui_kind"] = meta.ui_kind;
    if (meta.script_only_instance) j["script_only"] = true;
    j["children"] = ordered_json::array();
    for (const FormNodeId c : node.children)
        if (c < tree.size()) j["children"].push_back(describe(tree, dom, c));
    return j;
}

void print_text(const ordered_json& j, std::size_t depth) {
    std::string line(2 * depth, ' ');
    line += j["kind"].get<std::string>();
    line += fmt::format(" {}", ordered_json(j["name"]).dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    if (!j["value"].is_null())
        line += fmt::format(" value={}", j["value"].dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    if (j["presence"] != "visible") line += fmt::format(" presence={}", j["presence"].get<std::string>());
    const auto& o = j["occur"];
    if (o["min"] != 1 || o["max"] != 1 || o["initial"] != 1)
        line += fmt::format(" occur={}..{} initial={}", o["min"].dump(), o["max"].is_null() ? "*" : o["max"].dump(),
                            o["initial"].dump());
    if (!j["data"].is_null()) line += fmt::format(" data={}", j["data"].get<std::string>());
    if (j["ui_kind"] != 0) line += fmt::format(" ui={}", j["ui_kind"].dump());
    if (j.contains("script_only")) line += " script-only";
    fmt::print("{}\n", line);
    for (const auto& c : j["children"]) print_text(c, depth + 1);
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
            password = std::string(args[++i]);
            std::memset(args[i], 0, std::strlen(args[i]));
        } else if (!path && !arg.starts_with("--")) {
            path = std::string(arg);
        } else {
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (!path) return report_failure({"usage", "no file given"});
    auto loaded = load_merged_form(*path, std::move(password));
    if (!loaded) return report_failure(loaded.error());
    const auto out = describe(loaded->form.tree, *loaded->data, loaded->form.root);
    if (json)
        fmt::print("{}\n", out.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    else
        print_text(out, 0);
    return 0;
}

}  // namespace folivane_tool
