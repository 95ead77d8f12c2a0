// Placing a JPEG or PNG picture on a page, and the two image XObject
// builders that image replacement shares.
//
// PNG: decoded with libpng; palette and grey images are expanded to 8-bit
// RGB, a tRNS chunk or an alpha channel becomes an 8-bit /DeviceGray
// /SMask, and 16-bit samples are reduced with png_set_scale_16 (the exact
// v × 255 / 65535 rounded, so 0x1234 becomes 0x12 and 0xFFFF 0xFF, rather
// than the top byte alone). The colour data is Flate at level 6, no
// predictor. The size limits hold before decoding (from the header) and
// again after it, so no pixel buffer over MAX_ALLOCATION is ever made.
//
// JPEG: stored byte for byte as /DCTDecode after a scan of the marker
// segments up to the frame header; only 8-bit samples are accepted. A
// four-component JPEG with Adobe's APP14 segment holds inverted CMYK
// (Adobe's convention), so it gets /Decode [1 0 1 0 1 0 1 0].
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/error.hpp"

namespace pdf_manip::image_insert {

using folivane_objkit::document::Document;
using folivane_objkit::object::ObjectId;

inline constexpr std::uint32_t MAX_DIMENSION = 65'535;
inline constexpr std::uint64_t MAX_ALLOCATION = 268'435'456;

enum class InsertImageFormat : std::uint8_t { Jpeg, Png };

struct InsertImageOptions {
    std::uint32_t page_number = 1;  // from 1
    InsertImageFormat format = InsertImageFormat::Png;
    std::vector<std::uint8_t> data;
    // The target rectangle in the page's default user space (points; /Rotate
    // not applied); not checked.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    // Constant alpha; none (or 1, or NaN) is opaque.
    std::optional<double> opacity;
};

struct InsertedImage {
    std::string name;  // "Im{n}" in the page's /XObject
    ObjectId object_id;
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
};

struct NewImageObject {
    ObjectId object_id;
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
};

// Draws the image into the rectangle on top of the page's content. The old
// content is put inside q … Q first, so a transformation it leaves in force
// cannot move the image. Every check that can refuse runs before the
// document changes.
std::expected<InsertedImage, ManipError> insert_image(Document& document, const InsertImageOptions& options);

// Each adds the image XObject (and a PNG's soft mask) to the document; on
// failure nothing is added.
std::expected<NewImageObject, ManipError> create_png_xobject(Document& document, std::span<const std::uint8_t> data);
std::expected<NewImageObject, ManipError> create_jpeg_xobject(Document& document, std::span<const std::uint8_t> data);

// Flate (zlib format) at level 6.
std::expected<std::vector<std::uint8_t>, ManipError> flate_compress(std::span<const std::uint8_t> data);

// Makes the page's resources map `name` under `category` to `target`, always
// in a private, direct copy: the page ends with its own direct /Resources
// (inherited or referenced resources copied down) and a direct category
// dictionary, and no shared object changes. Unlike
// pdf_manip::watermark::ensure_page_resource, which adds a new name to a
// shared dictionary in place.
void ensure_page_resource(Document& document, ObjectId page, std::string_view category, std::string_view name,
                          ObjectId target);

}  // namespace pdf_manip::image_insert
