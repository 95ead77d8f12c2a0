/*
 * Turns a resolver error into one line of English, the wording chosen by the alternative the error
 * holds.
 */
#include "xfa_dom_resolver/error.hpp"

#include <fmt/format.h>

#include "folivane_support/overloaded.hpp"

namespace xfa_dom_resolver::error {

// There is no catch-all lambda, so a new alternative needs one of its own here. The data DOM tests
// compare some of these texts to the letter, so rewording one breaks them.
std::string XfaDomError::display() const {
    return std::visit(
        folivane_support::Overloaded{
            [](const XmlParse& e) { return fmt::format("XML parse error: {}", e.message); },
            [](const PacketNotFound& e) { return fmt::format("XFA packet not found: {}", e.text); },
            [](const SomResolution& e) { return fmt::format("SOM path resolution failed: {}", e.text); },
            [](const SomParse& e) { return fmt::format("SOM parse error at position {}: {}", e.position, e.message); },
            [](const InvalidNodeType& e) {
                // Creating a child below the value "amount" gives "expected DataGroup, got
                // DataValue(amount)".
                return fmt::format("Invalid node type: expected {}, got {}", e.expected, e.got);
            },
            [](const NodeNotFound& e) { return fmt::format("Node not found: {}", e.text); },
            [](const IndexOutOfBounds& e) { return fmt::format("Index out of bounds: {} (max {})", e.index, e.max); },
        },
        value_);
}

}  // namespace xfa_dom_resolver::error
