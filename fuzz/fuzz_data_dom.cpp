// The data DOM and SOM over arbitrary input: the bytes before the first NUL
// are read as a datasets packet, each line after it is a SOM expression
// (without a NUL, the packet's own lines are tried as expressions too).
// Reading ends in a model or an error; every resolved id names a node; the
// model written again is XML our parser reads back, and the edits a script
// could make (values and groups with names from the input) keep it so.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "xfa_dom_resolver/data_dom.hpp"
#include "xfa_dom_resolver/som.hpp"

namespace {

using xfa_dom_resolver::data_dom::DataDom;
using xfa_dom_resolver::data_dom::DataNodeId;

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty() && out.size() < 64) {
        const std::size_t nl = std::min(text.find('\n'), text.size());
        out.push_back(text.substr(0, nl));
        text.remove_prefix(std::min(nl + 1, text.size()));
    }
    return out;
}

void check_written(const DataDom& dom) {
    if (!dom.root) return;
    const auto* root = dom.node(*dom.root);
    if (!root) std::abort();
    // A nil value at the top has no group to carry the xsi declaration.
    if (const auto* v = root->value(); v && v->is_nil) return;
    std::string out;
    dom.write_xml_node(*dom.root, out, 0, dom.has_nil_value());
    if (out.empty()) return;  // a root whose name is not an XML name is left out
    if (!DataDom::from_xml(out)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view packet = input.substr(0, nul);
    const std::string_view expressions = nul == std::string_view::npos ? packet : input.substr(nul + 1);

    auto parsed = DataDom::from_xml(packet);
    DataDom dom = parsed ? std::move(*parsed) : DataDom{};
    if (parsed && !dom.root) std::abort();
    if (parsed) check_written(dom);

    for (const std::string_view line : lines(expressions)) {
        auto expression = xfa_dom_resolver::som::parse_som(line);
        if (!expression) {
            (void)expression.error().display();
            continue;
        }
        (void)xfa_dom_resolver::som::debug_string(*expression);
        const auto ids = xfa_dom_resolver::som::resolve_data_som(dom, *expression, dom.root);
        if (!ids) continue;
        for (const DataNodeId id : *ids) {
            if (!dom.node(id)) std::abort();
            // Edits named by the expression's text, as a script would make them.
            if (dom.nodes[id].is_group()) {
                auto group = dom.create_group(id, line);
                if (group) (void)dom.create_value(*group, line.substr(0, line.size() / 2), line);
            } else if (!dom.set_value(id, line)) {
                std::abort();
            }
        }
    }
    check_written(dom);
    return 0;
}
