// The XML tree over arbitrary text: parsing ends in a tree or an error, never
// a crash; every element's range lies in the source and starts its tag, and
// a walk over every node (names, attributes, texts, subtrees) stays inside
// the tree. The event reader accepts and refuses the same texts, with the
// same error, and reports the same number of nodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "folivane_support/xml.hpp"

namespace {

// Counts nodes as the tree does: a text is one node however many pieces it
// comes in; start and end events must pair up.
class Counter final : public folivane_support::xml::Handler {
public:
    std::size_t nodes = 1;  // the root
    std::size_t open = 0;
    void start_element(std::string_view, std::string_view, std::span<const folivane_support::xml::Attribute>) override {
        in_text_ = false;
        ++nodes;
        ++open;
    }
    void end_element() override {
        in_text_ = false;
        if (open == 0) std::abort();
        --open;
    }
    void text(std::string_view piece) override {
        if (piece.empty()) std::abort();
        if (!in_text_) ++nodes;
        in_text_ = true;
    }
    void comment(std::string_view) override {
        in_text_ = false;
        ++nodes;
    }
    void processing_instruction(std::string_view, std::string_view) override {
        in_text_ = false;
        ++nodes;
    }

private:
    bool in_text_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace folivane_support::xml;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = parse(std::string(text), ParseOptions{100'000});
    Counter counter;
    const auto events = parse_events(text, counter, ParseOptions{100'000});
    if (doc.has_value() != events.has_value()) std::abort();
    if (!doc) {
        if (doc.error().message.empty() || doc.error().line == 0) std::abort();
        if (doc.error().text() != events.error().text()) std::abort();
        return 0;
    }
    if (counter.nodes != doc->node_count() || counter.open != 0) std::abort();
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
