// Stitching functions (FunctionType 3): a one-input domain cut by Bounds into
// sub-domains, each mapped through its Encode pair onto a sub-function.
#pragma once

#include <optional>
#include <vector>

#include "pdf_interpret/function/clamper.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::function {
class Function;
namespace detail {
struct Build;
}
}  // namespace pdf_interpret::function

namespace pdf_interpret::function::type3 {

class Type3 {
public:
    // Domain, Range, Functions (every element a function, built without
    // warnings), Bounds and Encode. Sub-functions nested too deeply, or too
    // many of them, refuse the whole function.
    static std::optional<Type3> create(const pdf_syntax::object::Dict& dict);
    static std::optional<Type3> create(const pdf_syntax::object::Dict& dict, detail::Build& build);

    std::optional<Values> eval(const Values& input) const;

    std::vector<Function> functions;
    // Domain minimum − 0.0001, the Bounds, Domain maximum + 0.0001.
    Values bounds;
    Pairs encode;
    Clamper clamper;
};

}  // namespace pdf_interpret::function::type3
