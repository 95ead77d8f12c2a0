// What the caller asks to redact, and the image filters redaction refuses.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>

#include "folivane_objkit/object.hpp"
#include "pdf_redact/error.hpp"

namespace pdf_redact::redact {

// One rectangle to redact on one page.
struct RedactionArea {
    // Counted from 1, in page-tree order.
    std::uint32_t page = 0;
    // Two opposite corners x0, y0, x1, y1 in the page's default user space
    // (before /Rotate), in any order.
    std::array<double, 4> rect{};
    // DeviceRGB fill of the box painted over the area, 0 to 1.
    std::array<double, 3> color{};
    // Caption drawn in white inside the box.
    std::optional<std::string> overlay_text;
};

// Refuses an image whose /Filter (not followed through references: a name,
// or the names of an array) names Crypt: its samples cannot be read for the
// pixel work. Every other filter passes (JPEG 2000 and JBIG2 images are
// decoded like the rest).
std::expected<void, RedactError> check_image_filter(const folivane_objkit::object::Dictionary& image);

}  // namespace pdf_redact::redact
