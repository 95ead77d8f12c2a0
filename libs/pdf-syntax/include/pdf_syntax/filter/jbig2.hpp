// JBIG2Decode: embedded JBIG2 streams with their optional globals.
//
// The JBIG2 decoder is a library of its own that builds on top of this one; it
// installs itself with `set_backend`. Until one is installed every JBIG2 image
// fails to decode (as an image-filter failure).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pdf_syntax/filter/types.hpp"

namespace pdf_syntax::filter::jbig2 {

// The decoded page: rows of 32-bit words, the first pixel of a row in the most
// significant bit of its first word, a set bit meaning black.
struct PageBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride_words = 0;
    std::vector<std::uint32_t> words;
};

// A JBIG2 image built from its segments, not yet decoded.
class Image {
public:
    virtual ~Image() = default;
    // The page size from the page information (never 0).
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // Renders every segment into the page bitmap; none on failure.
    virtual std::optional<PageBitmap> decode_segments() = 0;
};

// Builds the image from embedded data (no file header) and the optional
// global segments; nullptr when the data cannot be read or the page is empty.
using Backend = std::unique_ptr<Image> (*)(ByteView embedded, std::optional<ByteView> globals);

// Installs the JBIG2 decoder (nullptr removes it) and returns the previous one.
Backend set_backend(Backend backend);
// The installed JBIG2 decoder, or nullptr. The writable object model decodes
// its JBIG2 streams through the same hook.
Backend backend();

// Decodes the image to rows of (width + 7) / 8 bytes, a 0 bit for black, with
// the JBIG2Globals bytes of `params` when there are any. No image information:
// the caller takes the size from the image dictionary.
Decoded<std::vector<std::uint8_t>> decode(ByteView data, const DecodeParms& params, const ImageDecodeParams& image = {},
                                          OutputLimit limit = {});

}  // namespace pdf_syntax::filter::jbig2
