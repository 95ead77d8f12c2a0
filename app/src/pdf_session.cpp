/*
 * Renders PDF pages and thumbnails and packs the pixels for delivery: as base64 PNG inside JSON,
 * as plain PNG bytes, as raw pixels behind a small size header, or as an image file on disk. The
 * PNG and file paths run the same sequence of render, check_pixels and encode, so the encoders see
 * only the bytes the picture's size calls for. Failures come back as text in std::expected, and
 * each step returns at the first one.
 */
#include "folivane_lib/pdf_session.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "folivane_lib/base64.hpp"
#include "folivane_lib/image_encode.hpp"
#include "folivane_support/hop_trace.hpp"
#include "folivane_support/num.hpp"
#include "pdf_engine/render.hpp"

namespace folivane_lib::pdf_session {

using pdf_engine::document::PdfDocument;

namespace {

constexpr std::string_view PIXELS_UNUSABLE = "Failed to create image from rendered pixels";

// The pixel buffer holds at least width × height × 4 bytes; an empty buffer
// passes only for an empty picture. Returns the number of bytes the picture
// takes.
std::expected<std::size_t, std::string> check_pixels(const RenderedImage& image) {
    if (image.pixels.empty()) {
        // An empty buffer is accepted as soon as one side is zero, because such a picture has no
        // pixels to hold.
        if (image.width != 0 && image.height != 0) return std::unexpected(std::string(PIXELS_UNUSABLE));
        return std::size_t{0};
    }
    // The product is formed in 64 bits and checked for overflow before it is compared with the
    // buffer. A picture of 100 by 50 needs 20000 bytes; a longer buffer passes, and callers cut it
    // to the returned count.
    const auto bytes = folivane_support::num::checked_mul<std::uint64_t>(std::uint64_t{image.width} * 4, image.height);
    if (!bytes || *bytes > image.pixels.size()) return std::unexpected(std::string(PIXELS_UNUSABLE));
    return static_cast<std::size_t>(*bytes);
}

// The count must come from check_pixels, since first(bytes) requires that the buffer holds at
// least that many.
std::expected<std::vector<std::uint8_t>, std::string> png_of(const RenderedImage& image, std::size_t bytes) {
    auto png = image_encode::encode_png(std::span(image.pixels).first(bytes), image.width, image.height,
                                        image_encode::PngColor::Rgba);
    if (!png) return std::unexpected(fmt::format("Failed to encode PNG: {}", png.error()));
    return png;
}

std::string render_failure(std::uint32_t index, const pdf_engine::EngineError& error) {
    return fmt::format("Failed to render page {}: {}", index, error.message());
}

// The thumbnail renderer has no index check of its own.
std::expected<RenderedImage, std::string> thumbnail(const PdfDocument& doc, std::uint32_t index) {
    // The page is looked up by index further down, so an index past the end has to be turned away
    // first. The engine's own error type supplies the wording.
    if (index >= doc.page_count())
        return std::unexpected(
            fmt::format("Failed to render thumbnail {}: {}", index,
                        pdf_engine::EngineError(pdf_engine::error::PageOutOfRange{index, doc.page_count()}).message()));
    auto image = pdf_engine::render::render_thumbnail(doc.pdf().pages()[index], THUMBNAIL_LONGEST_SIDE, doc.settings());
    if (!image)
        return std::unexpected(fmt::format("Failed to render thumbnail {}: {}", index, image.error().message()));
    return std::move(*image);
}

}  // namespace

std::string RenderedPage::to_json() const {
    nlohmann::ordered_json j;
    j["index"] = index;
    j["width"] = width;
    j["height"] = height;
    j["data_base64"] = data_base64;
    return j.dump();
}

// The settings shared by on-screen pages and exports; a change here reaches export_render_options
// as well.
pdf_engine::document::RenderOptions page_render_options(float scale) {
    pdf_engine::document::RenderOptions o;
    o.fit_to_budget = true;
    o.max_pixels = FRONT_END_MAX_PIXELS;
    // PDF user space has 72 units to the inch, so scale 1 asks for one pixel per unit and scale
    // 1.5 for 108 dpi.
    o.dpi = static_cast<double>(72.0f * scale);
    o.background = {1, 1, 1, 1};
    o.annotations = true;
    o.render_mode_switch = false;
    return o;
}

pdf_engine::document::RenderOptions export_render_options() {
    // The scale passed here has no effect because the resolution is replaced on the next line; the
    // pixel budget, background and annotations are kept.
    auto o = page_render_options(1);
    o.dpi = EXPORT_DPI;
    return o;
}

std::expected<RenderedPage, std::string> encode_rendered_page(std::uint32_t index, const RenderedImage& image) {
    const auto bytes = check_pixels(image);
    if (!bytes) return std::unexpected(bytes.error());
    auto png = png_of(image, *bytes);
    if (!png) return std::unexpected(png.error());
    return RenderedPage{base64::encode(*png), index, image.width, image.height};
}

// The page index goes to the engine unchecked, and an error from it is reported together with the
// index.
std::expected<RenderedPage, std::string> render_page(const PdfDocument& render_doc, std::uint32_t index, float scale) {
    auto image = render_doc.render_page(index, page_render_options(scale));
    if (!image) return std::unexpected(render_failure(index, image.error()));
    return encode_rendered_page(index, *image);
}

std::expected<RenderedPage, std::string> render_thumbnail(const PdfDocument& render_doc, std::uint32_t index) {
    auto image = thumbnail(render_doc, index);
    if (!image) return std::unexpected(image.error());
    return encode_rendered_page(index, *image);
}

std::expected<RawPicture, std::string> render_page_raw_picture(const PdfDocument& render_doc, std::uint32_t index,
                                                               float scale) {
    auto image = render_doc.render_page(index, page_render_options(scale));
    if (!image) return std::unexpected(render_failure(index, image.error()));
    folivane_support::hop_trace::hop("render-pixels");
    // The pixels are moved rather than copied. Width and height are plain numbers and stay
    // readable in the image afterwards, which the loop relies on.
    RawPicture picture{std::vector<std::uint8_t>(8), std::move(image->pixels)};
    for (int k = 0; k < 4; ++k) {
        // The header is width and then height, four bytes each, lowest byte first, whatever the
        // byte order of the machine. A width of 612 is written as 100, 2, 0, 0.
        picture.head[k] = static_cast<std::uint8_t>(image->width >> (8 * k));
        picture.head[4 + k] = static_cast<std::uint8_t>(image->height >> (8 * k));
    }
    return picture;
}

// Joins the two parts of render_page_raw_picture into one buffer, with the pixels starting at
// offset 8. This copies the pixels once more, which callers able to send head and pixels
// separately can avoid.
std::expected<std::vector<std::uint8_t>, std::string> render_page_raw_bytes(const PdfDocument& render_doc,
                                                                            std::uint32_t index, float scale) {
    auto picture = render_page_raw_picture(render_doc, index, scale);
    if (!picture) return std::unexpected(std::move(picture.error()));
    std::vector<std::uint8_t> body = std::move(picture->head);
    body.insert(body.end(), picture->pixels.begin(), picture->pixels.end());
    return body;
}

// Gives the same PNG as render_thumbnail, without the base64 step and the index and size fields.
std::expected<std::vector<std::uint8_t>, std::string> render_thumbnail_png_bytes(const PdfDocument& render_doc,
                                                                                 std::uint32_t index) {
    auto image = thumbnail(render_doc, index);
    if (!image) return std::unexpected(image.error());
    const auto bytes = check_pixels(*image);
    if (!bytes) return std::unexpected(bytes.error());
    return png_of(*image, *bytes);
}

std::expected<void, std::string> export_page_as_image(const PdfDocument& engine, std::uint32_t index,
                                                      std::string_view format, const std::string& output_path) {
    // Rendering comes before the format is looked at, so a page that fails to render is reported
    // even when the format name is unknown too.
    auto image = engine.render_page(index, export_render_options());
    if (!image) return std::unexpected(render_failure(index, image.error()));
    const auto bytes = check_pixels(*image);
    if (!bytes) return std::unexpected(bytes.error());

    // Lower-casing beyond ASCII cannot turn anything into these names.
    std::string lower(format);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    std::expected<std::vector<std::uint8_t>, std::string> file;
    if (lower == "png") {
        file = image_encode::encode_png(std::span(image->pixels).first(*bytes), image->width, image->height,
                                        image_encode::PngColor::Rgba);
    } else if (lower == "jpg" || lower == "jpeg") {
        // JPEG has no alpha channel, so the four-channel pixels are blended onto white before
        // encoding.
        const auto rgb = image_encode::flatten_onto_white(std::span(image->pixels).first(*bytes));
        file = image_encode::encode_jpeg(rgb, image->width, image->height, JPEG_QUALITY);
    } else {
        // The message quotes the format as the caller spelled it, not the lower-cased copy.
        return std::unexpected(fmt::format("Unsupported image format: {}. Use png or jpeg.", format));
    }
    if (!file) return std::unexpected(fmt::format("Failed to save image: {}", file.error()));
    // The file is written only after encoding has succeeded, so an encoding error leaves the
    // output path untouched.
    if (auto written = image_encode::write_file(output_path, *file); !written)
        return std::unexpected(fmt::format("Failed to save image: {}", written.error().to_string()));
    return {};
}

}  // namespace folivane_lib::pdf_session
