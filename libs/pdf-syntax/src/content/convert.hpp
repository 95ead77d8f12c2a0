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

struct Converted {
    std::optional<TypedInstruction> instruction;
    Outcome outcome = Outcome::Typed;
};

Converted convert(Instruction&& instruction);

}  // namespace pdf_syntax::content::ops::detail
