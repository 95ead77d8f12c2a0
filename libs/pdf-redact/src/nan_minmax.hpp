// min and max where a NaN gives way to the other value (two NaNs stay NaN),
// as every box and clip of the filter folds its coordinates.
#pragma once

#include <algorithm>
#include <cmath>

namespace pdf_redact::area_filter::detail {

inline double lesser(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
inline double greater(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

}  // namespace pdf_redact::area_filter::detail
