// The one error of the XFA library. Each kind owns its detail text (one wraps
// an operating-system error), so an error can cross threads and outlive
// whatever raised it. It moves but is not copied implicitly: `clone` copies.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace pdf_xfa::error {

struct LoadFailed {
    std::string text;
};
struct PacketNotFound {
    std::string text;
};
struct Encrypted {
    std::string text;
};
struct XmlParse {
    std::string text;
};
struct FontError {
    std::string text;
};
struct LayoutError {
    std::string text;
};
struct LayoutFailed {
    std::string text;
};
struct ParseFailed {
    std::string text;
};
struct FormCalcError {
    std::string text;
};
struct Io {
    std::error_code error;
};
struct RenderingPolicyUnsupported {
    std::string text;
};
struct ExtractionFailed {
    std::string text;
};
struct TemplateParse {
    std::string text;
};
struct BindingFailed {
    std::string text;
};
struct LayoutFailedAt {
    std::string stage;
    std::string reason;
};
struct RenderFailed {
    std::string text;
};
struct FlattenFailed {
    std::string text;
};
struct UnsupportedFeature {
    std::string text;
};
struct UnsupportedHostCapability {
    std::string capability;
};
struct FieldNotFound {
    std::string text;
};
struct FieldReadOnly {
    std::string text;
};
struct InvalidFieldValue {
    std::string name;
    std::string reason;
};
struct WritebackFailed {
    std::string text;
};

class XfaError {
public:
    // The kinds in their fixed order.
    using Value =
        std::variant<LoadFailed, PacketNotFound, Encrypted, XmlParse, FontError, LayoutError, LayoutFailed, ParseFailed,
                     FormCalcError, Io, RenderingPolicyUnsupported, ExtractionFailed, TemplateParse, BindingFailed,
                     LayoutFailedAt, RenderFailed, FlattenFailed, UnsupportedFeature, UnsupportedHostCapability,
                     FieldNotFound, FieldReadOnly, InvalidFieldValue, WritebackFailed>;

    template <class Kind>
    requires std::is_constructible_v<Value, Kind&&> &&
        (!std::is_same_v<std::remove_cvref_t<Kind>, XfaError>)XfaError(Kind&& kind)
        : value_(std::forward<Kind>(kind)) {}

    XfaError(XfaError&&) noexcept = default;
    XfaError& operator=(XfaError&&) noexcept = default;
    XfaError(const XfaError&) = delete;
    XfaError& operator=(const XfaError&) = delete;
    XfaError clone() const { return XfaError(Value(value_)); }

    const Value& value() const { return value_; }
    std::size_t index() const { return value_.index(); }
    template <class Kind>
    const Kind* get_if() const {
        return std::get_if<Kind>(&value_);
    }
    template <class Kind>
    bool is() const {
        return std::holds_alternative<Kind>(value_);
    }

    // "failed to load PDF: Invalid", "XFA packet not found: template", ...
    std::string display() const;
    // The kind's name: "LoadFailed".
    std::string_view kind_name() const;
    // For logs: LoadFailed("Invalid"), LayoutFailedAt { stage: "a", reason: "b" }.
    std::string debug_string() const;

private:
    explicit XfaError(Value value) : value_(std::move(value)) {}
    Value value_;
};

}  // namespace pdf_xfa::error
