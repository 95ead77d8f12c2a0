#include "pdf_manip/inline_image.hpp"

#include <fmt/format.h>

namespace pdf_manip::inline_image {

using folivane_objkit::content::Content;
using folivane_objkit::content::Operation;

std::expected<std::vector<Operation>, ManipError> decode_impl(std::span<const std::uint8_t> bytes, bool strict) {
    auto content = strict ? Content::decode_strict(bytes) : Content::decode(bytes);
    if (!content)
        return std::unexpected(ManipError::message(fmt::format("content decode: {}", content.error().message())));
    return std::move(content->operations);
}

}  // namespace pdf_manip::inline_image
