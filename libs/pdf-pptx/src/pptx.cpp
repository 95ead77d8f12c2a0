/*
 * Drives the export: lists the pages, then for each one gathers text blocks, page box and images
 * into a SlideData and hands it to PptxWriter, which is begun before the first page and finished
 * after the last. A writer error ends the export, while a failed image extraction costs only that
 * page's pictures. Counts and the slowest page are gathered along the way.
 */
#include "pdf_pptx/pptx.hpp"

#include <fmt/format.h>

#include <utility>

#include "folivane_extract/text.hpp"
#include "pdf_manip/image_edit.hpp"
#include "pdf_manip/watermark.hpp"
#include "pdf_pptx/writer.hpp"

namespace pdf_pptx {

namespace {

using writer::PptxImage;
using writer::PptxWriter;
using writer::SlideData;

// Drops the fraction: 120.9 seconds count as 120, which is not above MAX_SECONDS, so the export
// times out from 121 seconds on.
std::int64_t whole_seconds(std::chrono::steady_clock::duration elapsed) {
    return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
}

}  // namespace

SlidePageBox slide_page_box(const Document& document, ObjectId page) {
    const auto box = pdf_manip::watermark::get_page_box(document, page);
    return SlidePageBox{box.width, box.height, box.x0, box.y0};
}

std::expected<PptxExport, PptxError> export_pptx(const Document& document, const PptxSources& sources) {
    // Read before the page walk, so listing the pages counts towards the time limit.
    const auto start = sources.now();
    std::vector<ObjectId> pages;
    auto walk = document.page_iter();
    while (auto id = walk.next()) pages.push_back(*id);
    // Refused before anything is extracted.
    if (pages.size() > MAX_PAGES)
        return std::unexpected(PptxError::other(
            fmt::format("Document too large for PPTX conversion: {} pages (limit: {})", pages.size(), MAX_PAGES)));
    PptxExport result;
    PptxWriter package;
    if (auto begun = package.begin(); !begun) return std::unexpected(std::move(begun.error()));
    // Moves on only when an image is embedded, so skipped ones leave no gap in the package-wide
    // numbers.
    std::uint64_t image_number = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Only before a page: a page that has begun is finished.
        const auto page_start = sources.now();
        if (whole_seconds(page_start - start) > MAX_SECONDS)
            return std::unexpected(PptxError::other("PPTX conversion timed out"));
        const ObjectId id = pages[i];
        const auto number = static_cast<std::uint32_t>(i + 1);
        SlideData slide;
        slide.text_blocks = folivane_extract::text::split_interleaved_blocks(
            folivane_extract::text::drop_repeated_blocks(sources.blocks(document, id, number)));
        const SlidePageBox box = slide_page_box(document, id);
        slide.width = box.width;
        slide.height = box.height;
        slide.x0 = box.x0;
        slide.y0 = box.y0;
        // A failure means a page without images.
        if (auto extracted = sources.images(document, id, number)) {
            // Where the content draws each image; read only for a page that has one.
            std::vector<pdf_manip::image_edit::ImagePlacement> drawn;
            if (!extracted->empty()) {
                // If the listing fails, `drawn` stays empty; an image kept then has no places and
                // is set at the slide's corner.
                if (auto listed = pdf_manip::image_edit::list_image_placements(document, number))
                    drawn = std::move(*listed);
            }
            const auto page_box = folivane_extract::text::visible_page_box(document, id);
            for (const auto& image : *extracted) {
                // A soft mask's image is seen only through what it masks.
                if (image.mask_only) continue;
                // Nor is one the page draws only beyond its box.
                if (pdf_manip::image_edit::drawn_only_beyond(drawn, image.object_id, page_box)) continue;
                auto picture = writer::extracted_to_pptx_image(document, image, image_number);
                if (!picture) {
                    ++result.skipped_images;
                    continue;
                }
                ++image_number;
                // An image drawn several times is stored once and collects one place per drawing;
                // drawings past the cap are left out.
                for (const auto& drawing : drawn) {
                    if (picture->places.size() == MAX_PICTURES_PER_IMAGE) break;
                    if (drawing.xobject != image.object_id || !pdf_manip::image_edit::shown_within(drawing, page_box))
                        continue;
                    if (auto place = writer::picture_place(drawing.matrix, drawing.bbox, drawing.visible)) {
                        // picture_place sees only geometry and leaves opacity at 1, so the
                        // drawing's own is set here.
                        place->opacity = drawing.alpha;
                        picture->places.push_back(*place);
                    }
                }
                slide.images.push_back(std::move(*picture));
            }
        }
        result.text_boxes += slide.text_blocks.size();
        if (auto added = package.add_slide(slide); !added) return std::unexpected(std::move(added.error()));
        // The test for 0 lets the first page count even if the clock did not move; on a tie the
        // earlier page stays. The time includes writing the slide.
        if (const auto took = sources.now() - page_start; result.slowest_page == 0 || took > result.slowest_page_time) {
            result.slowest_page = number;
            result.slowest_page_time = took;
        }
    }
    // The counts are read first because finish() consumes the writer.
    result.slides = package.slide_count();
    result.images = package.image_count();
    auto bytes = std::move(package).finish();
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    result.bytes = std::move(*bytes);
    return result;
}

std::expected<std::vector<std::uint8_t>, PptxError> pdf_to_pptx(const Document& document) {
    auto exported = export_pptx(document);
    if (!exported) return std::unexpected(std::move(exported.error()));
    return std::move(exported->bytes);
}

}  // namespace pdf_pptx
