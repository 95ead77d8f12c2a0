/*
 * Hands three component planes to the SIMD inverse component transform, with the sample count
 * taken from the first plane.
 */
#include "folivane_jpeg2000/j2c/mct.hpp"

#include "simd.hpp"

namespace folivane_jpeg2000::j2c::mct {

void apply_inner(std::span<float> p0, std::span<float> p1, std::span<float> p2, codestream::WaveletTransform t) {
    simd::inverse_component_transform(p0.data(), p1.data(), p2.data(), p0.size(),
                                      t == codestream::WaveletTransform::Reversible53);
}

}  // namespace folivane_jpeg2000::j2c::mct
