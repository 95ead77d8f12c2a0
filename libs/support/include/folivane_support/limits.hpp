// Limits that both content machines (the interpreter's and the text
// extractor's) apply alike, so that the two stop a hostile page at the
// same count.
#pragma once

#include <cstdint>

namespace folivane_support::limits {

// Largest number of operators one page run executes by default, across its
// content, the forms it draws and its annotation appearances. Per-stream
// budgets alone do not bound a form that draws itself several times per
// nesting level: the work grows with the power of the nesting depth.
inline constexpr std::uint64_t DEFAULT_PAGE_OPERATOR_BUDGET = 50'000'000;

}  // namespace folivane_support::limits
