// The inverse multiple component transform (reversible RCT, irreversible ICT)
// over the first three component planes.
#pragma once

#include <cstddef>
#include <span>

#include "folivane_jpeg2000/j2c/codestream.hpp"

namespace folivane_jpeg2000::j2c::mct {

// Transforms position by position three runs of equal length, in place.
void apply_inner(std::span<float> p0, std::span<float> p1, std::span<float> p2, codestream::WaveletTransform t);

}  // namespace folivane_jpeg2000::j2c::mct
