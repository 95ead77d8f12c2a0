/*
 * Builds the message for a form error; the not-found and read-only kinds include the field's name,
 * while an invalid value gets a fixed sentence without it.
 */
#include "folivane_forms/facade.hpp"

#include <fmt/format.h>

namespace folivane_forms::facade {

std::string FormError::message() const {
    switch (kind) {
        case Kind::NotFound:
            return fmt::format("field not found: {}", name);
        case Kind::ReadOnly:
            return fmt::format("read-only field: {}", name);
        case Kind::InvalidValue:
            break;
    }
    return "invalid value for field type";
}

}  // namespace folivane_forms::facade
