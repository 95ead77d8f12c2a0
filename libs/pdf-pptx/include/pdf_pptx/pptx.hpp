// The PPTX export: the first 500 pages of a document as a presentation, one
// 4:3 slide per page in page order, each extracted text block a text box at
// its place on the page (scaled to fit the slide), each image a picture.
// The conversion stops with an error once two minutes have passed before a
// page; a page that has begun is finished.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

#include "folivane_extract/images.hpp"
#include "folivane_extract/text.hpp"
#include "folivane_objkit/document.hpp"
#include "pdf_pptx/error.hpp"

namespace pdf_pptx {

using error::PptxError;
using folivane_objkit::document::Document;
using folivane_objkit::object::ObjectId;

inline constexpr std::size_t MAX_PAGES = 500;
inline constexpr std::int64_t MAX_SECONDS = 120;
// The most pictures one image becomes on a slide: a page that stamps a small
// image thousands of times (a map's markers, a pattern drawn by hand) would
// otherwise make a slide of as many shapes, some 700 bytes each.
inline constexpr std::size_t MAX_PICTURES_PER_IMAGE = 1000;

// The package and what went into it.
struct PptxExport {
    std::vector<std::uint8_t> bytes;
    std::uint32_t slides = 0;
    std::size_t text_boxes = 0;
    std::size_t images = 0;
    // Images that could not be embedded (neither a JPEG file nor pixels the
    // PNG encoder takes).
    std::size_t skipped_images = 0;
    // The page that took longest, from 1 (0 without pages), and its time:
    // the time limit is looked at only between pages.
    std::uint32_t slowest_page = 0;
    std::chrono::steady_clock::duration slowest_page_time{};
};

// Where the conversion takes its time and a page's text and images; tests
// put in a clock that jumps or extraction that counts its calls.
struct PptxSources {
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
    std::function<std::vector<folivane_extract::text::TextBlock>(const Document&, ObjectId, std::uint32_t)> blocks =
        folivane_extract::text::extract_visible_blocks_from_page_id;
    std::function<std::expected<std::vector<folivane_extract::images::ExtractedImage>,
                                folivane_extract::error::ExtractError>(const Document&, ObjectId, std::uint32_t)>
        images = folivane_extract::images::extract_images_from_page_id;
};

std::expected<std::vector<std::uint8_t>, PptxError> pdf_to_pptx(const Document& document);
std::expected<PptxExport, PptxError> export_pptx(const Document& document, const PptxSources& sources = {});

// The page's media box (its own or inherited from the page tree, references
// followed): its size and lower-left corner, 612 x 792 at 0 0 when none is
// usable. Rotate is not read: a slide keeps the unrotated page.
struct SlidePageBox {
    double width = 612.0;
    double height = 792.0;
    double x0 = 0.0;
    double y0 = 0.0;
    friend bool operator==(const SlidePageBox&, const SlidePageBox&) = default;
};
SlidePageBox slide_page_box(const Document& document, ObjectId page);

}  // namespace pdf_pptx
