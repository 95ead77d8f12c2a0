// The two ICC profiles the decoder carries: CIELab samples are read through
// a Lab identity profile, ROMM-RGB samples through a ROMM-RGB display
// profile. Both are generated with lcms2 at build time.
#pragma once

#include <cstdint>
#include <span>

namespace folivane_jpeg2000::builtin {

// Lab to Lab identity, ICC 4.4, abstract class, D50.
std::span<const std::uint8_t> lab_profile();
// ROMM-RGB primaries, D50 white, gamma 1.8 with a linear start; ICC 2.1 display class.
std::span<const std::uint8_t> romm_rgb_profile();

}  // namespace folivane_jpeg2000::builtin
