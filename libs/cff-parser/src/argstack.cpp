/*
 * Holds the bodies of the argument stack's reversal and text dump, both limited to the first len_
 * entries.
 */
#include "cff_parser/argstack.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace cff_parser::argstack {

template <class Number, Strictness S>
void BasicArgumentsStack<Number, S>::reverse() {
    // Entries past len_ are not live arguments and must stay out of the swap.
    std::reverse(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(len_));
}

template <class Number, Strictness S>
std::string BasicArgumentsStack<Number, S>::dump() const {
    return fmt::format("[{}]", fmt::join(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(len_), ", "));
}

// The bodies above are visible only here, so each combination that other sources link against
// needs an instantiation.
template class BasicArgumentsStack<double, Strictness::Strict>;
template class BasicArgumentsStack<float, Strictness::Lenient>;

}  // namespace cff_parser::argstack
