// The form merger over arbitrary templates and data: the input is a
// template text, a NUL byte and a datasets text (no NUL: a template with no
// data). Whatever the two hold, the merge gives a tree or an XfaError; the
// budget is kept small so one run stays fast, and the tree it gives must
// stay within it and be a tree (every child entered before its parent).
// The merged tree is then laid out, which must give pages or a LayoutError.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "pdf_xfa/merger/form_merger.hpp"
#include "xfa_dom_resolver/data_dom.hpp"
#include "xfa_layout_engine/layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view template_text = input.substr(0, nul);
    const std::string_view datasets = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    auto dom = std::make_shared<xfa_dom_resolver::data_dom::DataDom>();
    if (!datasets.empty())
        if (auto parsed = xfa_dom_resolver::data_dom::DataDom::from_xml(datasets)) *dom = std::move(*parsed);
    pdf_xfa::merger::FormMerger merger(dom);
    merger.limits = {20'000, 16};
    merger.images.emplace("img.png", std::vector<std::uint8_t>{'B', 'M', 0, 0});
    merger.images.emplace("./logo.png", std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'});
    auto merged = std::move(merger).merge(std::string(template_text));
    if (!merged) return 0;
    const auto& tree = merged->tree;
    if (tree.size() > 20'000 || merged->root >= tree.size() || tree.nodes.size() != tree.metas.size()) std::abort();
    for (std::size_t id = 0; id < tree.size(); ++id)
        for (const auto c : tree.nodes[id].children)
            if (c >= id) std::abort();
    const xfa_layout_engine::layout::LayoutEngine engine(tree);
    if (const auto laid = engine.layout_internal(merged->root, nullptr))
        for (const auto& page : laid->pages)
            if (!(page.width >= 0) || !(page.height >= 0)) std::abort();
    return 0;
}
