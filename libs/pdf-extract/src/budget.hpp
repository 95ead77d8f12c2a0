// The operator budget of one page, counted across the forms it paints (the
// interpreter's default, from the shared limits). Tests lower it on their own thread to reach the
// limit with small files.
#pragma once

#include <cstdint>

namespace folivane_extract::detail {

std::uint64_t& page_operator_budget();

}  // namespace folivane_extract::detail
