/*
 * Form values sit in a map from full path to a list, where each list entry is one node at that
 * path and the first entry is the one that gets read or removed. A path whose list is empty
 * answers the resolver calls like a path that was never set.
 */
#include "formcalc_interpreter/memory_resolver.hpp"

namespace formcalc_interpreter::memory_resolver {

using value::Value;

void MemoryResolver::set(std::string path, std::vector<Value> values) {
    nodes_.insert_or_assign(std::move(path), std::move(values));
}

// The pointer leads into `nodes_`, so it must not be kept across a change to the map.
const std::vector<Value>* MemoryResolver::find(std::string_view path) const {
    const auto it = nodes_.find(absl::string_view(path.data(), path.size()));
    return it == nodes_.end() ? nullptr : &it->second;
}

som_bridge::Result<std::optional<Value>> MemoryResolver::resolve_path(std::string_view path) {
    const auto* values = find(path);
    if (values == nullptr || values->empty()) return std::optional<Value>();
    return std::optional<Value>(values->front());
}

// Writes to all values at the path, though resolve_path reads just the first, and creates nothing
// for an unknown path.
som_bridge::Result<bool> MemoryResolver::assign_path(std::string_view path, Value value) {
    auto it = nodes_.find(absl::string_view(path.data(), path.size()));
    if (it == nodes_.end() || it->second.empty()) return false;
    for (Value& v : it->second) v = value;
    return true;
}

som_bridge::Result<std::size_t> MemoryResolver::count_path_matches(std::string_view path) {
    const auto* values = find(path);
    return values == nullptr ? 0 : values->size();
}

som_bridge::Result<bool> MemoryResolver::exists_path(std::string_view path) {
    const auto* values = find(path);
    return values != nullptr && !values->empty();
}

// The parent must already hold a value. Adding `b` under `a` twice appends twice, so the count of
// `a.b` goes from 0 to 2.
som_bridge::Result<bool> MemoryResolver::add_node(std::string_view parent_path, std::string_view name, Value initial) {
    if (!*exists_path(parent_path)) return false;
    std::string child = std::string(parent_path) + "." + std::string(name);
    nodes_[child].push_back(std::move(initial));
    return true;
}

som_bridge::Result<bool> MemoryResolver::remove_node(std::string_view path) {
    const auto it = nodes_.find(absl::string_view(path.data(), path.size()));
    if (it == nodes_.end() || it->second.empty()) return false;
    it->second.erase(it->second.begin());
    return true;
}

som_bridge::Result<void> MemoryResolver::visit_values(std::string_view path, const std::function<bool(Value)>& take) {
    if (const auto* values = find(path))
        for (const Value& v : *values)
            if (!take(v)) break;
    return {};
}

}  // namespace formcalc_interpreter::memory_resolver
