/*
 * Builds destination dictionaries and keeps named destinations in order of first insertion, with a
 * map from name to list index for lookup.
 */
#include "folivane_objkit/destinations.hpp"

namespace folivane_objkit::destinations {

Destination::Destination(object::Object title, object::Object page, object::Object type, object::Array args)
    : args(std::move(args)) {
    dict.set("Title", std::move(title));
    dict.set("Page", std::move(page));
    dict.set("Type", std::move(type));
}

void NamedDestinations::insert(std::string name, Destination dest) {
    // The index is taken before the append, so it names the slot about to be filled. A repeated
    // name keeps its slot and only its destination is replaced.
    auto [it, inserted] = positions_.try_emplace(name, entries_.size());
    if (inserted) {
        entries_.emplace_back(std::move(name), std::move(dest));
    } else {
        entries_[it->second].second = std::move(dest);
    }
}

const Destination* NamedDestinations::find(std::string_view name) const {
    auto it = positions_.find(absl::string_view(name.data(), name.size()));
    return it == positions_.end() ? nullptr : &entries_[it->second].second;
}

Destination* NamedDestinations::find_mut(std::string_view name) {
    auto it = positions_.find(absl::string_view(name.data(), name.size()));
    return it == positions_.end() ? nullptr : &entries_[it->second].second;
}

}  // namespace folivane_objkit::destinations
