// A form held in memory: SOM path texts mapped to the values of the nodes
// they select. It serves the library's tests and `folivane-tool formcalc
// --resolver`, where form-access built-ins are tried without an XFA form.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <string>
#include <vector>

#include "formcalc_interpreter/som_bridge.hpp"

namespace formcalc_interpreter::memory_resolver {

class MemoryResolver final : public som_bridge::SomResolver {
public:
    // The path selects these nodes, one value each, in order (an empty list
    // selects none). Paths are matched as written.
    void set(std::string path, std::vector<value::Value> values);

    // The first node's value.
    som_bridge::Result<std::optional<value::Value>> resolve_path(std::string_view path) override;
    // Every node of a known path takes the value.
    som_bridge::Result<bool> assign_path(std::string_view path, value::Value value) override;
    som_bridge::Result<std::size_t> count_path_matches(std::string_view path) override;
    som_bridge::Result<bool> exists_path(std::string_view path) override;
    // A known parent path gains "parent.name" holding the value (one more
    // node when that path exists already).
    som_bridge::Result<bool> add_node(std::string_view parent_path, std::string_view name,
                                      value::Value initial) override;
    som_bridge::Result<bool> remove_node(std::string_view path) override;
    som_bridge::Result<void> visit_values(std::string_view path,
                                          const std::function<bool(value::Value)>& take) override;

private:
    const std::vector<value::Value>* find(std::string_view path) const;

    absl::flat_hash_map<std::string, std::vector<value::Value>> nodes_;
};

}  // namespace formcalc_interpreter::memory_resolver
