// The built-in function table. Until the library of built-ins exists every
// name is unknown here, so a call falls through to the user functions and
// then to the unknown-function error.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "formcalc_interpreter/budget.hpp"
#include "formcalc_interpreter/error.hpp"
#include "formcalc_interpreter/value.hpp"

namespace formcalc_interpreter::builtins {

// The value of the built-in `name` (matched without regard to ASCII case),
// its error, or none when no built-in has that name. Built-ins that loop
// over their input pay for it with budget.charge().
std::optional<std::expected<value::Value, error::FormCalcError>> call_builtin(std::string_view name,
                                                                              std::span<const value::Value> args,
                                                                              budget::Budget& budget);

}  // namespace formcalc_interpreter::builtins
