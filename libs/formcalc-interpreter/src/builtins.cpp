/*
 * Answers every call with an empty optional, whatever the arguments, which a caller can tell apart
 * from a value or a FormCalcError.
 */
#include "formcalc_interpreter/builtins.hpp"

namespace formcalc_interpreter::builtins {

std::optional<std::expected<value::Value, error::FormCalcError>> call_builtin(std::string_view,
                                                                              std::span<const value::Value>,
                                                                              budget::Budget&) {
    return std::nullopt;
}

}  // namespace formcalc_interpreter::builtins
