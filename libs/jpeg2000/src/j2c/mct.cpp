#include "folivane_jpeg2000/j2c/mct.hpp"

#include <cmath>

namespace folivane_jpeg2000::j2c::mct {

void apply_inner(std::span<float> p0, std::span<float> p1, std::span<float> p2, codestream::WaveletTransform t) {
    const std::size_t n = p0.size();
    float* a = p0.data();
    float* b = p1.data();
    float* c = p2.data();
    if (t == codestream::WaveletTransform::Reversible53) {
        for (std::size_t i = 0; i < n; ++i) {
            const float y0 = a[i], y1 = b[i], y2 = c[i];
            const float i1 = y0 - std::floor((y1 + y2) * 0.25f);
            a[i] = y2 + i1;
            b[i] = i1;
            c[i] = y1 + i1;
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float y0 = a[i], y1 = b[i], y2 = c[i];
        a[i] = y0 + 1.402f * y2;
        b[i] = y0 - 0.34413f * y1 - 0.71414f * y2;
        c[i] = y0 + 1.772f * y1;
    }
}

}  // namespace folivane_jpeg2000::j2c::mct
