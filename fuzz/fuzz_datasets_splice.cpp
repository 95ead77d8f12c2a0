// Datasets write-back edits from arbitrary input on seed packets. The first
// byte picks a built-in packet (or, with its high bit set, the bytes after
// the first NUL are the packet); the lines of the rest are edits:
//   S path=value    give the leaf at path a text
//   I path name=value    append a child
// with paths like data[0].form1[0].a[1]. A splice that gives a text gives
// XML our parser reads; regenerating from the model, edited the same way,
// always does.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_support/xml.hpp"
#include "pdf_xfa/datasets_writeback.hpp"
#include "xfa_dom_resolver/data_dom.hpp"

namespace {

using namespace pdf_xfa::datasets_writeback;
using xfa_dom_resolver::data_dom::DataDom;

constexpr std::string_view SEEDS[] = {
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1><a>1</a><b/>"
    "<rows><row><c>x</c></row><row><c>y</c></row></rows></form1></xfa:data></xfa:datasets>",
    "<?xml version=\"1.0\"?>\n<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n  <xfa:data a='1'>\n    <f id=\"k\"><n "
    "xsi:nil=\"true\"/>"
    "<!-- c --><p:v xmlns:p=\"urn:p\" q='&gt;'/></f>\n  </xfa:data>\n  <dd:dataDescription xmlns:dd=\"urn:dd\"/>\n"
    "</xfa:datasets>",
    "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data/></xfa:datasets>",
    "<form1><a>1</a></form1>",
};

Path parse_path(std::string_view text) {
    Path path;
    while (!text.empty() && path.size() < 32) {
        const std::size_t dot = std::min(text.find('.'), text.size());
        std::string_view step = text.substr(0, dot);
        text.remove_prefix(std::min(dot + 1, text.size()));
        std::size_t index = 0;
        if (const auto open = step.find('['); open != std::string_view::npos) {
            const auto digits = step.substr(open + 1);
            std::from_chars(digits.data(), digits.data() + digits.size(), index);
            step = step.substr(0, open);
        }
        path.push_back({std::string(step), index % 8});
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view packet = SEEDS[data[0] % std::size(SEEDS)];
    std::string_view edit_text = rest;
    if (data[0] & 0x80) {
        const std::size_t nul = rest.find('\0');
        if (nul != std::string_view::npos) {
            packet = rest.substr(nul + 1);
            edit_text = rest.substr(0, nul);
        }
    }

    std::vector<DatasetsEdit> edits;
    while (!edit_text.empty() && edits.size() < 64) {
        const std::size_t nl = std::min(edit_text.find('\n'), edit_text.size());
        std::string_view line = edit_text.substr(0, nl);
        edit_text.remove_prefix(std::min(nl + 1, edit_text.size()));
        if (line.size() < 2) continue;
        const char kind = line[0];
        line.remove_prefix(2);
        const std::size_t eq = std::min(line.find('='), line.size());
        const std::string_view value = eq < line.size() ? line.substr(eq + 1) : std::string_view();
        line = line.substr(0, eq);
        if (kind == 'I') {
            const std::size_t blank = std::min(line.rfind(' '), line.size());
            const std::string_view name = blank < line.size() ? line.substr(blank + 1) : std::string_view();
            edits.emplace_back(InsertChild{parse_path(line.substr(0, blank)), std::string(name), std::string(value)});
        } else {
            edits.emplace_back(SetLeafText{parse_path(line), std::string(value)});
        }
    }

    if (const auto spliced = splice_datasets(packet, edits); spliced && !edits.empty()) {
        if (!folivane_support::xml::parse(*spliced)) std::abort();
    }

    // The fall-back: the model with the same edits made on it, written again.
    auto dom = DataDom::from_xml(packet);
    if (!dom) dom = DataDom{};
    for (const auto& edit : edits) {
        if (!dom->root) break;
        if (const auto* set = std::get_if<SetLeafText>(&edit)) {
            for (auto id = dom->nodes.size(); id-- > 0;)
                if (dom->nodes[id].value() && !set->path.empty() && dom->nodes[id].name() == set->path.back().name) {
                    (void)dom->set_value(id, set->value);
                    break;
                }
        } else {
            const auto& insert = std::get<InsertChild>(edit);
            (void)dom->create_value(*dom->root, insert.name, insert.value);
        }
    }
    const std::string regenerated = regenerate_datasets(packet, *dom);
    const auto root = dom->root ? dom->node(*dom->root) : nullptr;
    const bool nil_root = root && root->value() && root->value()->is_nil;
    if (!nil_root && !folivane_support::xml::parse(regenerated)) std::abort();
    return 0;
}
