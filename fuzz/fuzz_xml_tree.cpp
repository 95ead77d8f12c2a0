// The XML tree over arbitrary text: parsing ends in a tree or an error, never
// a crash; every element's range lies in the source and starts its tag, and
// a walk over every node (names, attributes, texts, subtrees) stays inside
// the tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "folivane_support/xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace folivane_support::xml;
    auto doc = parse(std::string(reinterpret_cast<const char*>(data), size), ParseOptions{100'000});
    if (!doc) {
        if (doc.error().message.empty() || doc.error().line == 0) std::abort();
        return 0;
    }
    std::size_t touched = 0;
    const std::size_t count = doc->node_count();
    for (NodeId id = 0; id < count; ++id) {
        const Node n = doc->node(id);
        touched += n.local_name().size() + n.namespace_uri().size() + n.text().size();
        for (std::size_t i = 0; i < n.attribute_count(); ++i) touched += n.attribute_at(i).value.size();
        if (n.subtree_end() <= id || n.subtree_end() > count) std::abort();
        if (auto p = n.parent(); p && p->id() >= id) std::abort();
        if (n.is_element()) {
            const auto r = n.range();
            if (!r || r->start >= r->end || r->end > doc->source().size() || doc->source()[r->start] != '<')
                std::abort();
            if (doc->source()[r->end - 1] != '>') std::abort();
        }
    }
    return touched == static_cast<std::size_t>(-1) ? 1 : 0;
}
