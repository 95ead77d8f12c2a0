// The one error of the data DOM and its SOM expressions, with one display
// text per kind.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace xfa_dom_resolver::error {

struct XmlParse {
    // The XML parser's message.
    std::string message;
    friend bool operator==(const XmlParse&, const XmlParse&) = default;
};
struct PacketNotFound {
    std::string text;
    friend bool operator==(const PacketNotFound&, const PacketNotFound&) = default;
};
struct SomResolution {
    std::string text;
    friend bool operator==(const SomResolution&, const SomResolution&) = default;
};
struct SomParse {
    std::uint64_t position = 0;
    std::string message;
    friend bool operator==(const SomParse&, const SomParse&) = default;
};
struct InvalidNodeType {
    std::string expected;
    std::string got;
    friend bool operator==(const InvalidNodeType&, const InvalidNodeType&) = default;
};
struct NodeNotFound {
    std::string text;
    friend bool operator==(const NodeNotFound&, const NodeNotFound&) = default;
};
struct IndexOutOfBounds {
    std::uint64_t index = 0;
    std::uint64_t max = 0;
    friend bool operator==(const IndexOutOfBounds&, const IndexOutOfBounds&) = default;
};

class XfaDomError {
public:
    // The kinds in their fixed order.
    using Value = std::variant<XmlParse, PacketNotFound, SomResolution, SomParse, InvalidNodeType, NodeNotFound,
                               IndexOutOfBounds>;

    template <class Kind>
    requires std::is_constructible_v<Value, Kind&&> &&
        (!std::is_same_v<std::remove_cvref_t<Kind>, XfaDomError>)XfaDomError(Kind&& kind)
        : value_(std::forward<Kind>(kind)) {}

    const Value& value() const { return value_; }
    template <class Kind>
    const Kind* get_if() const {
        return std::get_if<Kind>(&value_);
    }
    template <class Kind>
    bool is() const {
        return std::holds_alternative<Kind>(value_);
    }

    // "Node not found: DataNodeId(7)", "SOM parse error at position 0: expected name", ...
    std::string display() const;

    friend bool operator==(const XfaDomError&, const XfaDomError&) = default;

private:
    Value value_;
};

}  // namespace xfa_dom_resolver::error
