// Content-stream decoding with inline images kept whole.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "folivane_objkit/content.hpp"
#include "pdf_manip/error.hpp"

namespace pdf_manip::inline_image {

// The operations of decoded content bytes, operands before their operator;
// each inline image is one "BI" operation whose only operand is a Stream with
// the image's dictionary and data. With `strict` every byte must be
// understood; otherwise reading stops quietly at bytes it cannot read.
// Failure: "content decode: {}".
std::expected<std::vector<folivane_objkit::content::Operation>, ManipError> decode_impl(
    std::span<const std::uint8_t> bytes, bool strict);

}  // namespace pdf_manip::inline_image
