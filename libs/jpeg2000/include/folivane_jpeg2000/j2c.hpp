// What every stage of the decoder shares: the decode options with the byte
// budget, the decoded component plane, and the raw codestream parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "folivane_jpeg2000/error.hpp"

namespace folivane_jpeg2000 {
struct Image;
}

namespace folivane_jpeg2000::j2c {

struct DecodeOptions {
    // Ask for a reduced-size decode (width, height).
    std::optional<std::pair<std::uint32_t, std::uint32_t>> target_size;
    bool apply_palette = false;
    // The conversions the JP2 colour specification asks for (sYCC and YCCK
    // to RGB and CMYK, CIELab to the built-in Lab profile's encoding). A PDF
    // image dictionary that names its own colour space turns them off: the
    // samples are then read in that space as they were coded.
    bool convert_colors = true;
    bool strict = false;
    // Every allocation whose size comes from header values is charged against
    // this before it is made; over it the decode fails with
    // ValidationError::ImageTooLarge.
    std::uint64_t byte_budget = std::uint64_t{2} << 30;
};

// The running charge against DecodeOptions::byte_budget for one parse or decode.
class ByteBudget {
public:
    explicit ByteBudget(std::uint64_t limit) : remaining_(limit) {}
    std::expected<void, DecodeError> charge(std::uint64_t bytes) {
        if (bytes > remaining_) return std::unexpected(error::ValidationError::ImageTooLarge);
        remaining_ -= bytes;
        return {};
    }
    template <class T>
    std::expected<void, DecodeError> charge_items(std::uint64_t count) {
        if (count > remaining_ / sizeof(T)) return std::unexpected(error::ValidationError::ImageTooLarge);
        remaining_ -= count * sizeof(T);
        return {};
    }
    std::uint64_t remaining() const { return remaining_; }

private:
    std::uint64_t remaining_;
};

// One decoded component plane.
struct ComponentData {
    // Row order; 8 * (pixel_count / 8 + 1) values so vector loops run over whole groups of 8.
    std::vector<float> samples;
    std::uint64_t pixel_count = 0;
    std::uint8_t bit_depth = 0;
};

// Parses a raw codestream (starting with SOC) into an image.
std::expected<Image, DecodeError> parse(std::span<const std::uint8_t> data, DecodeOptions& options);

}  // namespace folivane_jpeg2000::j2c
