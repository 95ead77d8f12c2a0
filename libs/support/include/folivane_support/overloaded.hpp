// A visitor made of lambdas, one per alternative of a variant.
#pragma once

namespace folivane_support {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace folivane_support
