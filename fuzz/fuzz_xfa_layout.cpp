// The paginating layout over arbitrary merged trees. An input that starts
// with '<' is a template (a NUL byte, then its datasets) merged first, as a
// session does; any other input drives a small tree builder: each group of
// bytes makes one node (kind, strategy, size, flags, break and keep rules,
// leader and trailer names) whose children are nodes made before it, and
// page areas with content areas of the sizes the bytes pick. Whatever the
// tree, the layout gives pages or a LayoutError, stops (the page caps), and
// no box it gives holds a NaN.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "pdf_xfa/merger/form_merger.hpp"
#include "xfa_dom_resolver/data_dom.hpp"
#include "xfa_layout_engine/layout.hpp"

namespace {

namespace xl = xfa_layout_engine::layout;
namespace xf = xfa_layout_engine::form;

struct LayoutFuzzBytes {
    std::string_view in;
    std::size_t at = 0;
    std::uint8_t next() { return at < in.size() ? static_cast<std::uint8_t>(in[at++]) : 0; }
    bool done() const { return at >= in.size(); }
};

// Finite lengths only: the merger never gives a NaN or an infinity.
double layout_fuzz_length(std::uint8_t b) {
    constexpr std::array<double, 16> values{0, 1, 5, 10, 12, 20, 36, 50, 100, 250, 300, 612, 792, 2000, -5, 1e6};
    return values[b % values.size()];
}

void check_node(const xl::LayoutNode& n) {
    if (std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.width) || std::isnan(n.height)) std::abort();
    for (const auto& c : n.children) check_node(c);
}

void lay_out(const xf::FormTree& tree, xf::FormNodeId root) {
    const xl::LayoutEngine engine(tree);
    const auto laid = engine.layout_with_profile(root);
    if (!laid) return;
    if (laid->first.pages.size() > 20'000) std::abort();
    for (const auto& page : laid->first.pages)
        for (const auto& n : page.nodes) check_node(n);
    for (const auto& p : laid->second)
        if (std::isnan(p.used_height) || p.used_height > p.content_height) std::abort();
}

void build_and_lay_out(std::string_view input) {
    LayoutFuzzBytes b{input};
    xf::FormTree tree;
    std::vector<xf::FormNodeId> made;
    while (!b.done() && made.size() < 300) {
        const std::uint8_t op = b.next();
        xf::FormNode n;
        xf::FormNodeMeta m;
        switch (op % 8) {
            case 0:
                n.node_type = xf::node_type::Field{std::string(b.next() % 40, 'w') + " x"};
                break;
            case 1:
                n.node_type = xf::node_type::Draw{xf::DrawText{"draw text " + std::string(b.next() % 60, 'a')}};
                break;
            case 2:
                n.node_type = xf::node_type::Draw{xf::DrawLine{}};
                break;
            case 3: {
                xf::node_type::PageArea pa;
                for (int i = b.next() % 3; i > 0; --i)
                    pa.content_areas.push_back(xf::ContentArea{{},
                                                               {},
                                                               "ca",
                                                               layout_fuzz_length(b.next()),
                                                               layout_fuzz_length(b.next()),
                                                               layout_fuzz_length(b.next()),
                                                               layout_fuzz_length(b.next())});
                n.node_type = std::move(pa);
                break;
            }
            case 4:
                n.node_type = xf::node_type::PageSet{};
                break;
            default:
                n.node_type = xf::node_type::Subform{};
                break;
        }
        n.layout = static_cast<xf::LayoutStrategy>(b.next() % 6);
        const std::uint8_t sizes = b.next();
        if (sizes & 1) n.box_model.width = layout_fuzz_length(b.next());
        if (sizes & 2) n.box_model.height = layout_fuzz_length(b.next());
        if (sizes & 4) n.box_model.x = layout_fuzz_length(b.next());
        if (sizes & 8) n.box_model.y = layout_fuzz_length(b.next());
        n.font.family = xfa_layout_engine::types::FontFamily::Monospace;
        n.name = "n" + std::to_string(made.size());
        const std::uint8_t flags = b.next();
        m.break_before = flags & 1;
        m.break_after = flags & 2;
        m.keep_next = flags & 4;
        m.keep_previous = flags & 8;
        m.keep_intact = flags & 16;
        m.content_area_break = flags & 32;
        if (flags & 64) m.presence = xf::Presence::Hidden;
        if (flags & 128) m.bind_ref = "$.x";
        const std::uint8_t refs = b.next();
        if (refs & 1) m.overflow_leader = "n" + std::to_string(b.next() % (made.size() + 1));
        if (refs & 2) m.overflow_trailer = "n" + std::to_string(b.next() % (made.size() + 1));
        if (refs & 4) m.bookend_leader = "n" + std::to_string(b.next() % (made.size() + 1));
        if (refs & 8) m.bookend_trailer = "n" + std::to_string(b.next() % (made.size() + 1));
        if (refs & 16) n.occur.initial = b.next() % 5;
        if (refs & 32) m.runtime_instantiated = true;
        if (!xf::is_leaf(n.node_type))
            for (int i = b.next() % 6; i > 0 && !made.empty(); --i) n.children.push_back(made[b.next() % made.size()]);
        made.push_back(tree.add_node_with_meta(std::move(n), std::move(m)));
    }
    xf::FormNode root;
    root.node_type = xf::node_type::Root{};
    root.layout = xf::LayoutStrategy::TopToBottom;
    // The root holds the last few nodes made, which reach the rest.
    for (std::size_t i = made.size() > 4 ? made.size() - 4 : 0; i < made.size(); ++i) root.children.push_back(made[i]);
    const auto r = tree.add_node_with_meta(std::move(root), {});
    lay_out(tree, r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty() || input.front() != '<') {
        build_and_lay_out(input);
        return 0;
    }
    const std::size_t nul = input.find('\0');
    const std::string_view template_text = input.substr(0, nul);
    const std::string_view datasets = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
    auto dom = std::make_shared<xfa_dom_resolver::data_dom::DataDom>();
    if (!datasets.empty())
        if (auto parsed = xfa_dom_resolver::data_dom::DataDom::from_xml(datasets)) *dom = std::move(*parsed);
    pdf_xfa::merger::FormMerger merger(dom);
    merger.limits = {20'000, 16};
    auto merged = std::move(merger).merge(std::string(template_text));
    if (merged) lay_out(merged->tree, merged->root);
    return 0;
}
