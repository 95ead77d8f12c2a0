// Content-stream decoding with inline images kept whole.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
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

// The output a frame search inflates at most: past it the data is taken
// for a bomb, not an image.
inline constexpr std::size_t FRAME_OUTPUT_LIMIT = 268'435'456;

// The number of bytes that one complete zlib stream (header, 15-bit window)
// takes at the start of `bytes`: where the Flate data of an inline image
// ends, whatever bytes follow it. None when the stream does not end inside
// the slice, is not valid zlib, stops making progress, or would inflate to
// more than FRAME_OUTPUT_LIMIT bytes. Memory stays at one 8 KiB window.
std::optional<std::size_t> flate_frame_length(std::span<const std::uint8_t> bytes);

// The content with every string operand longer than `limit` bytes cut to
// `limit` (also strings inside arrays, dictionaries and inline-image
// headers), encoded again. PDF/A-1 allows 65535 bytes, PDF/A-2 and -3 32767:
// the caller passes its level's limit. A copy of the input when nothing was
// cut, when the content does not decode, when part of it could not be read
// (writing back would drop that part) or when encoding fails.
std::vector<std::uint8_t> truncate_image_stream_strings(std::span<const std::uint8_t> bytes, std::size_t limit);

}  // namespace pdf_manip::inline_image
