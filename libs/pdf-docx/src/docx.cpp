#include "pdf_docx/docx.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "folivane_extract/images.hpp"
#include "folivane_extract/text.hpp"
#include "folivane_support/log.hpp"
#include "pdf_docx/layout.hpp"
#include "pdf_docx/rules.hpp"
#include "pdf_docx/writer.hpp"
#include "pdf_manip/image_edit.hpp"

namespace pdf_docx {

namespace {

constexpr std::string_view LOG_TARGET = "pdf_docx";

}  // namespace

std::expected<DocxExport, DocxError> export_docx(const folivane_objkit::document::Document& document) {
    using layout::PageElement;
    const auto page_ids = document.get_pages();
    DocxExport result;
    result.pages = static_cast<std::uint32_t>(std::min<std::size_t>(page_ids.size(), MAX_PAGES));
    std::vector<std::vector<PageElement>> pages;
    pages.reserve(result.pages);
    std::vector<layout::DocxImage> images;
    for (const auto& [number, id] : page_ids) {
        if (number > result.pages) break;
        // Page by page, and only the pages laid out: the blocks are those the
        // whole-document extraction gives for the page.
        // A block cut where another's glyphs stand in its gaps (a formula's
        // signs drawn between its letters), so that the lines read the two
        // in their order along the line instead of one after the other.
        // Text drawn twice to look bold is read once.
        const auto blocks =
            folivane_extract::text::split_interleaved_blocks(folivane_extract::text::drop_repeated_blocks(
                folivane_extract::text::extract_visible_blocks_from_page_id(document, id, number)));
        const auto rules = rules::page_rules(document, id);
        std::vector<PageElement> elements = layout::analyze_page_with_rules(blocks, rules);
        for (const PageElement& e : elements) {
            if (std::holds_alternative<layout::Paragraph>(e)) ++result.paragraphs;
            if (std::holds_alternative<layout::Table>(e)) ++result.tables;
        }
        // The call cannot fail for a page found in the page tree; a failure
        // would only mean no images.
        auto extracted = folivane_extract::images::extract_images_from_page_id(document, id, number);
        if (extracted) {
            // The size the content first draws each image at; read only for a
            // page that has one.
            std::vector<pdf_manip::image_edit::ImagePlacement> drawings;
            if (!extracted->empty()) {
                if (auto listed = pdf_manip::image_edit::list_image_placements(document, number))
                    drawings = std::move(*listed);
            }
            const auto page_box = folivane_extract::text::visible_page_box(document, id);
            for (const auto& image : *extracted) {
                // A soft mask's image is seen only through what it masks.
                if (image.mask_only) continue;
                // Nor is one the page draws only beyond its box.
                if (pdf_manip::image_edit::drawn_only_beyond(drawings, image.object_id, page_box)) continue;
                auto encoded = folivane_extract::images::encode_image_with_mask(document, image);
                if (!encoded) {
                    folivane_support::log::warn(LOG_TARGET,
                                                "pdf-docx: skipping page {} image ({}x{}, cs={}, {}) — unsupported "
                                                "for embedding",
                                                number, image.width, image.height, image.color_space,
                                                image.filter.debug());
                    ++result.skipped_images;
                    continue;
                }
                auto& [data, mime, extension] = *encoded;
                layout::DocxImage element{
                    {},          mime,         fmt::format("image{}_{}.{}", number, images.size(), extension),
                    image.width, image.height, std::nullopt};
                const auto drawn = std::ranges::find(drawings, std::optional(image.object_id),
                                                     &pdf_manip::image_edit::ImagePlacement::xobject);
                if (drawn != drawings.end()) {
                    const auto& [a, b, c, d, e, f] = drawn->matrix;
                    element.drawn = std::pair(std::hypot(a, b), std::hypot(c, d));
                    element.opacity = drawn->alpha;
                }
                images.push_back(layout::DocxImage{std::move(data), mime, element.name, image.width, image.height,
                                                   element.drawn, element.opacity});
                elements.push_back(std::move(element));
            }
        }
        pages.push_back(std::move(elements));
    }
    result.images = images.size();
    if (auto written = writer::write_docx(pages, images, result.bytes); !written)
        return std::unexpected(std::move(written.error()));
    return result;
}

std::expected<std::vector<std::uint8_t>, DocxError> pdf_to_docx(const folivane_objkit::document::Document& document) {
    auto exported = export_docx(document);
    if (!exported) return std::unexpected(std::move(exported.error()));
    return std::move(exported->bytes);
}

}  // namespace pdf_docx
