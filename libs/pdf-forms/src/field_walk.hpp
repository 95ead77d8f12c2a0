// The one walk of a field hierarchy, over either object model. A source
// gives the /Fields entries and a node's /Kids as dictionaries in array
// order, ending at the first element that is not one; the walk reads each
// indirect dictionary once and at most MAX_FIELD_LEVELS levels, and hands
// every node read, in pre-order, to `enter`, which answers its index.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <optional>

namespace folivane_forms::detail {

inline constexpr std::size_t MAX_FIELD_LEVELS = 100;

template <class Source, class Enter>
class FieldWalk {
public:
    using Node = typename Source::Node;

    FieldWalk(const Source& source, Enter& enter) : source_(source), enter_(enter) {}

    void run() {
        source_.for_each_root([&](const Node& node) { visit(node, std::nullopt, 0); });
    }

private:
    void visit(const Node& node, std::optional<std::size_t> parent, std::size_t depth) {
        if (depth >= MAX_FIELD_LEVELS) return;
        if (const auto id = source_.id_of(node); id && !visited_.insert(*id).second) return;
        const std::size_t self = enter_(node, parent);
        source_.for_each_kid(node, [&](const Node& kid) { visit(kid, self, depth + 1); });
    }

    const Source& source_;
    Enter& enter_;
    absl::flat_hash_set<typename Source::Id> visited_;
};

template <class Source, class Enter>
void walk_fields(const Source& source, Enter& enter) {
    FieldWalk<Source, Enter>(source, enter).run();
}

}  // namespace folivane_forms::detail
