// Checked numeric conversions and arithmetic.
//
// Converting an out-of-range float to an integer is undefined behaviour in C++,
// and file data decides many of our values. Every such conversion goes through
// saturating_cast, which clamps to the target's range and maps NaN to zero.
// Sizes computed from file data use the checked_* helpers, which report
// overflow instead of wrapping.
#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

namespace folivane_support::num {

// Float or integer to integer: clamps to the target range; NaN gives 0;
// fractions are truncated toward zero.
template <std::integral To, class From>
requires(std::is_arithmetic_v<From>) constexpr To saturating_cast(From value) noexcept {
    if constexpr (std::is_floating_point_v<From>) {
        if (std::isnan(value)) return To{0};
        // The bounds as long double hold every 64-bit integer bound exactly
        // enough for the comparisons to be correct.
        constexpr long double lo = static_cast<long double>(std::numeric_limits<To>::min());
        constexpr long double hi = static_cast<long double>(std::numeric_limits<To>::max());
        const long double v = static_cast<long double>(value);
        if (v <= lo) return std::numeric_limits<To>::min();
        if (v >= hi) return std::numeric_limits<To>::max();
        return static_cast<To>(value);
    } else if constexpr (std::is_same_v<From, bool>) {
        return static_cast<To>(value);
    } else {
        if (std::cmp_less(value, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
        if (std::cmp_greater(value, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
        return static_cast<To>(value);
    }
}

// Integer to integer when the value fits, none otherwise.
template <std::integral To, std::integral From>
constexpr std::optional<To> checked_cast(From value) noexcept {
    if (!std::in_range<To>(value)) return std::nullopt;
    return static_cast<To>(value);
}

// Float to integer when the value (truncated toward zero) fits, none otherwise (NaN included).
template <std::integral To, std::floating_point From>
constexpr std::optional<To> checked_float_cast(From value) noexcept {
    if (std::isnan(value)) return std::nullopt;
    const long double t = std::trunc(static_cast<long double>(value));
    if (t < static_cast<long double>(std::numeric_limits<To>::min()) ||
        t > static_cast<long double>(std::numeric_limits<To>::max()))
        return std::nullopt;
    return static_cast<To>(t);
}

// Double to float as IEEE rounding does it (out of range gives infinity),
// without the undefined behaviour of a plain conversion.
constexpr float to_f32(double value) noexcept {
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    constexpr double max = static_cast<double>(std::numeric_limits<float>::max());
    if (value > max) {
        // Values that still round to FLT_MAX are below max + half an ulp.
        return value < max + 0x1p103 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::infinity();
    }
    if (value < -max) {
        return value > -max - 0x1p103 ? -std::numeric_limits<float>::max() : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

template <std::integral T>
constexpr std::optional<T> checked_add(T a, T b) noexcept {
    T r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

template <std::integral T>
constexpr std::optional<T> checked_sub(T a, T b) noexcept {
    T r;
    if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
    return r;
}

template <std::integral T>
constexpr std::optional<T> checked_mul(T a, T b) noexcept {
    T r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

template <std::integral T>
constexpr T saturating_add(T a, T b) noexcept {
    T r;
    if (__builtin_add_overflow(a, b, &r))
        return (b > 0) ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    return r;
}

template <std::integral T>
constexpr T saturating_sub(T a, T b) noexcept {
    T r;
    if (__builtin_sub_overflow(a, b, &r))
        return (b < 0) ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    return r;
}

template <std::integral T>
constexpr T saturating_mul(T a, T b) noexcept {
    T r;
    if (__builtin_mul_overflow(a, b, &r))
        return ((a < 0) != (b < 0)) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
    return r;
}

// A decimal integer as the metadata and identification grammars write it: an
// optional single leading "+" ("-" too when T is signed), then one or more
// ASCII digits and nothing else (no white space), within T's range. None for
// anything else: "+" alone, "++1", "+-1", " 1", "1 ", "-0" for an unsigned T,
// a value that does not fit. `std::from_chars` refuses a leading "+" but
// takes a "-" for unsigned types only to fail on it, so the sign is taken off
// here and the rest must be digits alone.
template <std::integral T>
requires(!std::is_same_v<T, bool>) std::optional<T> parse_plus_decimal(std::string_view text)
noexcept {
    std::size_t start = 0;
    if (!text.empty() && (text[0] == '+' || (std::is_signed_v<T> && text[0] == '-'))) start = 1;
    if (start == text.size()) return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    }
    // from_chars reads the "-" itself; a "+" is dropped.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* last = text.data() + text.size();
    T value{};
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc{} || end != last) return std::nullopt;
    return value;
}

}  // namespace folivane_support::num
