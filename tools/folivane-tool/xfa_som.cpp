// folivane-tool xfa-som: a SOM path resolved over the merged form, as
// FormCalc scripts resolve it, one line per matched node.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "formcalc_interpreter/value.hpp"
#include "pdf_xfa/dynamic/som_resolver.hpp"
#include "verbs.hpp"
#include "xfa_load.hpp"

namespace folivane_tool {

namespace {

using pdf_xfa::dynamic::FormTreeSomResolver;
using xfa_layout_engine::form::FormNodeId;

// A value as a JSON literal: a number in FormCalc's digits, a quoted text, or null.
std::string value_literal(const formcalc_interpreter::value::Value& v) {
    // A null prints bare and a string is quoted, so an empty string shows as "" and the text null
    // as "null", both distinct from the null value. Numbers stay unquoted for the same reason.
    if (v.is_null()) return "null";
    if (v.is_number()) return formcalc_interpreter::value::number_to_text(v.as_number());
    // The JSON dump quotes the text and escapes tabs and newlines, so a value cannot break the
    // tab-separated line. With the replace handler invalid UTF-8 becomes U+FFFD; the default
    // handler would throw.
    return nlohmann::json(v.text()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

int run_xfa_som(std::span<char*> args) {
    std::optional<std::string> file, password, from, path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--password" || arg == "--from") {
            if (i + 1 >= args.size()) return report_failure({"usage", fmt::format("{} needs a value", arg)});
            if (arg == "--from") {
                from = std::string(args[++i]);
            } else {
                password = take_secret(args[++i]);
            }
        } else if (!file && !arg.starts_with("--")) {
            file = std::string(arg);
        } else if (!path) {
            path = std::string(arg);
        } else {
            return report_failure({"usage", fmt::format("unexpected argument '{}'", arg)});
        }
    }
    if (!file) return report_failure({"usage", "no file given"});
    if (!path) return report_failure({"usage", "no SOM path given"});
    auto loaded = load_merged_form(*file, std::move(password));
    if (!loaded) return report_failure(loaded.error());
    auto& tree = loaded->form.tree;
    const FormNodeId root = loaded->form.root;
    // Without --from the path is resolved as seen from the root.
    FormNodeId start = root;
    if (from) {
        // The first node of that name in pre-order.
        std::vector<FormNodeId> all;
        pdf_xfa::dynamic::collect_descendants(tree, root, all);
        // Names need not be unique: with several nodes of that name the earliest in the list wins.
        const auto found =
            std::find_if(all.begin(), all.end(), [&](FormNodeId id) { return tree.nodes[id].name == *from; });
        if (found == all.end()) return report_failure({"usage", fmt::format("no node named '{}'", *from)});
        start = *found;
    }
    // Parents and index cover the whole tree from root, not from start, so a path can also reach
    // nodes outside the start node's subtree. They are shared so that the resolvers made per match
    // below need not build them again.
    auto parents = std::make_shared<const pdf_xfa::dynamic::ParentMap>(pdf_xfa::dynamic::build_parent_map(tree, root));
    auto index =
        std::make_shared<const pdf_xfa::dynamic::SubtreeIndex>(pdf_xfa::dynamic::SubtreeIndex::build(tree, root));
    FormTreeSomResolver resolver(tree, parents, root, start, index);
    const auto resolved = resolver.resolve_all(*path);
    // A path that cannot be resolved is a reported failure; one that resolves to no nodes prints
    // nothing and ends with exit code 1.
    if (!resolved) return report_failure({"som", fmt::format("'{}' is no form path FormCalc resolves", *path)});
    for (const FormNodeId node : resolved->first) {
        // Each match gets a resolver with itself as the current node, where the first resolver had
        // start.
        FormTreeSomResolver at(tree, parents, root, node, index);
        // Columns: node id, node type, quoted name, the node's own SOM expression, and the
        // property the path ended in, which resolve_all returns as the second half of its result.
        fmt::print("{}\t{}\t{}\t{}\t{}\n", node, xfa_layout_engine::form::trace_name(tree.nodes[node].node_type),
                   nlohmann::json(tree.nodes[node].name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                   at.read_property(node, pdf_xfa::dynamic::PropertyKind::SomExpression).text(),
                   value_literal(at.read_property(node, resolved->second)));
    }
    return resolved->first.empty() ? 1 : 0;
}

}  // namespace folivane_tool
