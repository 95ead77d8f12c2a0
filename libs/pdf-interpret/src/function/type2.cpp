/*
 * Builds an exponential interpolation function from a dictionary, refusing one without Domain or
 * N, and evaluates its first input as C0 + x^N × (C1 − C0) for each output component.
 */
#include "pdf_interpret/function/type2.hpp"

#include <cmath>

namespace pdf_interpret::function::type2 {

std::optional<Type2> Type2::create(const pdf_syntax::object::Dict& dict) {
    Type2 f;
    f.c0 = dict.get<Values>("C0").value_or(Values{0.0f});
    f.c1 = dict.get<Values>("C1").value_or(Values{1.0f});
    auto domain = dict.get<Pairs>("Domain");
    if (!domain) return std::nullopt;
    auto range = dict.get<Pairs>("Range");
    auto n = dict.get<float>("N");
    if (!n) return std::nullopt;
    f.n = *n;
    f.clamper = Clamper(std::move(*domain), std::move(range));
    return f;
}

std::optional<Values> Type2::eval(const Values& input) const {
    if (input.empty()) return std::nullopt;
    float x = input[0];
    if (clamper.domain.size() != 1) clamper.warn_domain_mismatch();
    if (!clamper.domain.empty()) x = clamp_to(x, clamper.domain[0]);

    const float p = ::powf(x, n);
    Values out;
    // The shorter list sets the number of outputs. With C0 0.2, C1 1.0, N 2 and x 0.5, p is 0.25
    // and the output is 0.4.
    const std::size_t count = std::min(c0.size(), c1.size());
    out.reserve(count);
    for (std::size_t j = 0; j < count; ++j) out.push_back((c1[j] - c0[j]) * p + c0[j]);
    clamper.clamp_output(out);
    return out;
}

}  // namespace pdf_interpret::function::type2
