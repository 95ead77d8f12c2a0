// Document limits given at opening and copied into every reader context.
#pragma once

#include <cstdint>

namespace pdf_syntax {

struct PdfLimits {
    static constexpr std::uint32_t UNLIMITED = 0xFFFFFFFFu;

    // Deepest nesting level of the page tree that is visited (unlimited: 256).
    std::uint32_t max_page_tree_depth = UNLIMITED;
    // Largest width times height of a decoded image.
    std::uint32_t max_image_pixels = UNLIMITED;
    // Largest decoded stream in bytes.
    std::uint32_t max_decoded_stream_size = UNLIMITED;

    static constexpr PdfLimits unlimited() { return PdfLimits{}; }
    friend bool operator==(const PdfLimits&, const PdfLimits&) = default;
};

}  // namespace pdf_syntax
