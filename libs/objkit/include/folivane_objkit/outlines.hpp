// The document outline as a tree.
#pragma once

#include <variant>
#include <vector>

#include "folivane_objkit/destinations.hpp"

namespace folivane_objkit::outlines {

// One outline item with a usable destination, or the items of one
// sub-level, placed right after their parent item.
struct Outline {
    std::variant<destinations::Destination, std::vector<Outline>> value;

    static Outline destination(destinations::Destination d) { return Outline{std::move(d)}; }
    static Outline children(std::vector<Outline> items) { return Outline{std::move(items)}; }

    const destinations::Destination* if_destination() const { return std::get_if<destinations::Destination>(&value); }
    const std::vector<Outline>* if_children() const { return std::get_if<std::vector<Outline>>(&value); }
};

}  // namespace folivane_objkit::outlines
