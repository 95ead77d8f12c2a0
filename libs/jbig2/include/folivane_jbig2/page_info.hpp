// The page information segment.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "folivane_jbig2/error.hpp"
#include "folivane_jbig2/reader.hpp"

namespace folivane_jbig2::page_info {

// Carries the fields of a JBIG2 page information segment from parse_page_information, which takes
// them through a Reader or returns a DecodeError.
inline constexpr std::uint32_t UNKNOWN_HEIGHT = 0xFFFFFFFF;

struct PageInformation {
    std::optional<std::uint32_t> x_resolution;
    std::optional<std::uint32_t> y_resolution;
    std::uint16_t max_stripe_size = 0;
    bool striped = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool eventually_lossless = false;
    bool might_contain_refinements = false;
    bool requires_auxiliary_buffers = false;
    bool combination_operator_overridden = false;
    bool might_contain_coloured_segments = false;
    // A plain number, unlike the enum that Bitmap::combine takes, so a caller has to convert it
    // first.
    std::uint8_t default_combination_operator = 0;
    std::uint8_t default_pixel = 0;
};

std::expected<PageInformation, DecodeError> parse_page_information(Reader& reader);

}  // namespace folivane_jbig2::page_info
