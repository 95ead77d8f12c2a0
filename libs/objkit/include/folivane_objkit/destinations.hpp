// Destinations of outline items and the named-destination map.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "folivane_objkit/object.hpp"

namespace folivane_objkit::destinations {

// An outline item's destination: a dictionary holding "Title" (the item's
// title object), "Page" (the first element of the destination array) and
// "Type" (the second element, the fit name), in this order. The elements after
// the fit name (coordinates, zoom) are kept apart in `args`: they say where on
// the page the item leads.
struct Destination {
    object::Dictionary dict;
    object::Array args;

    Destination(object::Object title, object::Object page, object::Object type, object::Array args = {});
    friend bool operator==(const Destination&, const Destination&) = default;
};

// An insertion-ordered map from destination name (bytes) to destination.
// Inserting a name again replaces its destination and keeps its position.
class NamedDestinations {
public:
    using Entry = std::pair<std::string, Destination>;

    void insert(std::string name, Destination dest);
    const Destination* find(std::string_view name) const;
    Destination* find_mut(std::string_view name);
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<Entry> entries_;
    absl::flat_hash_map<std::string, std::size_t> positions_;  // name -> index into entries_
};

}  // namespace folivane_objkit::destinations
