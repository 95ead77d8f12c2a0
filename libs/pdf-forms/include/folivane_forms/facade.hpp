// Reading and setting field values by fully qualified name, over any form
// representation.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace folivane_forms::facade {

struct FormError {
    enum class Kind : std::uint8_t { NotFound, ReadOnly, InvalidValue };
    Kind kind = Kind::NotFound;
    // The name asked for (NotFound, ReadOnly).
    std::string name;

    // "field not found: {}", "read-only field: {}", "invalid value for field type".
    std::string message() const;
    friend bool operator==(const FormError&, const FormError&) = default;
};

class FormAccess {
public:
    virtual ~FormAccess() = default;
    virtual std::optional<std::string> get_value(std::string_view name) const = 0;
    virtual std::expected<void, FormError> set_value(std::string_view name, std::string_view value) = 0;
};

}  // namespace folivane_forms::facade
