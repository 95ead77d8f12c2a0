// The /Ff bits the forms library reads (PDF's field flags, bit 1 the lowest).
#pragma once

#include <cstdint>

namespace folivane_forms::detail {

inline constexpr std::uint32_t READ_ONLY = 0x1;
inline constexpr std::uint32_t REQUIRED = 0x2;
inline constexpr std::uint32_t MULTILINE = 0x1000;
inline constexpr std::uint32_t PASSWORD = 0x2000;
inline constexpr std::uint32_t RADIO = 0x8000;
inline constexpr std::uint32_t PUSHBUTTON = 0x10000;
inline constexpr std::uint32_t COMBO = 0x20000;
inline constexpr std::uint32_t EDIT = 0x40000;
inline constexpr std::uint32_t MULTI_SELECT = 0x200000;
inline constexpr std::uint32_t COMB = 0x1000000;

// The annotation flags /F of a widget that keep it off the screen: Hidden (bit 2)
// and NoView (bit 6).
inline constexpr std::uint32_t HIDDEN_OR_NO_VIEW = 0x22;
// The annotation flag NoRotate (bit 5): the widget stays upright on a turned page.
inline constexpr std::uint32_t NO_ROTATE = 0x10;

}  // namespace folivane_forms::detail
