// Figures of structured extraction: figure blocks merged into the reading
// order, text lying over pictures dropped on request, and for Markdown export
// each figure's region of its page rendered and stored as a PNG file or a
// data URI that the writer links to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf_engine/blocks.hpp"
#include "pdf_engine/error.hpp"

namespace pdf_engine::document {
class PdfDocument;
}

namespace pdf_engine::markdown_images {

using pdf_engine::blocks::Block;
using pdf_engine::text::Box;

// Crops are rendered at this resolution unless the page is too large for the
// engine's pixel budget.
inline constexpr double FIGURE_DPI = 150.0;

// The blocks that remain once every block with visible text whose box centre
// lies strictly inside an image box of its page is removed; page headers and
// footers always stay. `image_boxes` holds one list per page.
[[nodiscard]] std::vector<Block> drop_text_over_images(std::vector<Block> blocks,
                                                       std::span<const std::vector<Box>> image_boxes);

// The blocks with one figure block per image box and drawn region placed by
// its top edge in the reading order of its page, page furniture last and
// `reading_index` renumbered from 0. `page_has_blocks` holds one flag per
// page below the larger list length: a page without any block keeps only its
// image boxes as figures.
[[nodiscard]] std::vector<Block> merge_figures(std::vector<Block> blocks, std::span<const std::vector<Box>> image_boxes,
                                               std::span<const std::vector<Box>> drawn_regions,
                                               std::span<const std::uint8_t> page_has_blocks);

// Gives every figure block (an `Other` block without spans) its image
// reference as text: the path of a PNG file written into `images_dir`, or a
// "data:image/png;base64," URI when only embedding is asked for. No figure
// means no folder and no render. The first failure ends the call; files
// written before it stay.
[[nodiscard]] std::expected<void, EngineError> resolve_figure_texts(const pdf_engine::document::PdfDocument& doc,
                                                                    std::vector<Block>& blocks,
                                                                    const pdf_engine::blocks::ExtractOptions& options);

// One PNG per rectangle (page space, points), in order, from a single render
// of the page; an empty list renders nothing. A page that does not fit the
// pixel budget (`max_pixels`, 0 for the engine's own) at 150 dpi is rendered
// smaller and cropped at the scale it was drawn at.
[[nodiscard]] std::expected<std::vector<std::vector<std::uint8_t>>, EngineError> render_crops(
    const pdf_engine::document::PdfDocument& doc, std::size_t page, std::span<const Box> rects,
    std::uint32_t max_pixels = 0);

// The pixel window of a rectangle on a W × H picture at `k` pixels per
// point: left and top edge, width and height (each at least 1).
struct CropWindow {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t width = 1;
    std::int64_t height = 1;
    bool operator==(const CropWindow&) const = default;
};
[[nodiscard]] CropWindow crop_window(const Box& rect, double k, std::int64_t width, std::int64_t height);

// The RGB crop of an RGBA picture laid over white; pixels outside the
// picture stay white.
[[nodiscard]] std::vector<std::uint8_t> crop_rgb(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                 std::uint32_t height, const CropWindow& window);

// An 8-bit RGB PNG of `rgb` (rows from the top) with the image data in
// stored (uncompressed) deflate blocks.
[[nodiscard]] std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                                   std::span<const std::uint8_t> rgb);

// Appends one PNG chunk: length, type, data and the CRC-32 of type and data.
void push_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data);

// "figure-PPPP-NN.png": the page counted from 1 in four digits, the figure's
// number on its page from 1 in two.
[[nodiscard]] std::string figure_file_name(std::size_t page, std::size_t number);

// Whether the block is a figure: `Other` without spans.
[[nodiscard]] bool is_figure(const Block& block);

}  // namespace pdf_engine::markdown_images
