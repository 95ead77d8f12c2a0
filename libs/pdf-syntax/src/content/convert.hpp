// The conversion of one untyped instruction into a typed one, shared by the
// typed reader, the inline-image end check and the operator count.
#pragma once

#include <cstdint>
#include <optional>

#include "pdf_syntax/content/instruction.hpp"
#include "pdf_syntax/content/ops.hpp"

namespace pdf_syntax::content::ops::detail {

enum class Outcome : std::uint8_t {
    // A record of the operator table.
    Typed,
    // An operator outside the table: Fallback, nothing logged.
    Unknown,
    // A known operator whose operands did not convert: Fallback.
    BadOperands,
    // A path-construction operator whose operands did not convert: no instruction.
    BadPath,
};

// Converts one instruction into `out` (a typed record or a Fallback), or
// leaves `out` empty for a path-construction operator that cannot be read.
// Writing into the caller's value lets the record be built where it is
// returned, without moves of the large instruction type.
Outcome convert(const Stack& operands, Operator&& op, std::optional<TypedInstruction>& out);

}  // namespace pdf_syntax::content::ops::detail
