// Page pictures for the front end: a page or thumbnail as a Base64 PNG
// record, the raw render body, the raw thumbnail PNG, and pages exported as
// PNG or JPEG files.
//
// Every function takes the engine view it renders from; the open document
// passes its render view (its engine view for exports). The raw renders are
// called on worker threads with a handle taken under the document lock.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_engine/document.hpp"

namespace folivane_lib::pdf_session {

using pdf_engine::document::RenderedImage;

// The answer of the page and thumbnail render commands.
struct RenderedPage {
    // A complete PNG file, Base64 with padding.
    std::string data_base64;
    // The page index that was asked for.
    std::uint32_t index = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // {"index":…,"width":…,"height":…,"data_base64":"…"}, compact, keys in
    // this order.
    std::string to_json() const;
    friend bool operator==(const RenderedPage&, const RenderedPage&) = default;
};

inline constexpr std::uint32_t THUMBNAIL_LONGEST_SIDE = 280;
inline constexpr double EXPORT_DPI = 150;
inline constexpr int JPEG_QUALITY = 75;
// The largest picture the front end is sent or an export writes: 2^26
// pixels (256 MiB of RGBA). A zoom or page size above it is rendered
// scaled down to fit; the answer's width and height say what came out.
inline constexpr std::uint32_t FRONT_END_MAX_PIXELS = 67'108'864;

// The engine options of the page and raw renders: 72 × scale dots per inch
// (the product in 32-bit floats), opaque white, annotations drawn, fitted
// to FRONT_END_MAX_PIXELS.
pdf_engine::document::RenderOptions page_render_options(float scale);
// The same at 150 dots per inch, for page exports.
pdf_engine::document::RenderOptions export_render_options();

std::expected<RenderedPage, std::string> encode_rendered_page(std::uint32_t index, const RenderedImage& image);

std::expected<RenderedPage, std::string> render_page(const pdf_engine::document::PdfDocument& render_doc,
                                                     std::uint32_t index, float scale);
std::expected<RenderedPage, std::string> render_thumbnail(const pdf_engine::document::PdfDocument& render_doc,
                                                          std::uint32_t index);

// A page picture as the raw answer carries it: `head` holds the width and
// height as unsigned 32-bit little-endian values, `pixels` the RGBA pixels as
// rendered. Kept apart, so the pixels are never copied behind the head.
struct RawPicture {
    std::vector<std::uint8_t> head;
    std::vector<std::uint8_t> pixels;
};
std::expected<RawPicture, std::string> render_page_raw_picture(const pdf_engine::document::PdfDocument& render_doc,
                                                               std::uint32_t index, float scale);
// The same picture's bytes in one buffer: the head, then the pixels.
std::expected<std::vector<std::uint8_t>, std::string> render_page_raw_bytes(
    const pdf_engine::document::PdfDocument& render_doc, std::uint32_t index, float scale);
// One PNG file.
std::expected<std::vector<std::uint8_t>, std::string> render_thumbnail_png_bytes(
    const pdf_engine::document::PdfDocument& render_doc, std::uint32_t index);

// Renders at 150 dots per inch and writes "png", or "jpg"/"jpeg" (quality
// 75, flattened onto white); the format's case does not matter.
std::expected<void, std::string> export_page_as_image(const pdf_engine::document::PdfDocument& engine,
                                                      std::uint32_t index, std::string_view format,
                                                      const std::string& output_path);

}  // namespace folivane_lib::pdf_session
