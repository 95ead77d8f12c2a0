// Exponential interpolation functions (FunctionType 2): C0 + x^N × (C1 − C0).
#pragma once

#include <optional>

#include "pdf_interpret/function/clamper.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::function::type2 {

class Type2 {
public:
    // C0 (default [0]), C1 (default [1]), Domain (required), Range, N (required).
    static std::optional<Type2> create(const pdf_syntax::object::Dict& dict);

    // Uses the first input only; one output per pair of C0 and C1 values.
    std::optional<Values> eval(const Values& input) const;

    Values c0;
    Values c1;
    float n = 1;
    Clamper clamper;
};

}  // namespace pdf_interpret::function::type2
