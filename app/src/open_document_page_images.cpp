#include "folivane_lib/open_document_page_images.hpp"

#include <limits>

#include "folivane_lib/page_space.hpp"
#include "folivane_lib/save_error.hpp"
#include "pdf_manip/image_edit.hpp"
#include "pdf_syntax/content.hpp"

namespace folivane_lib::pdf_session {

namespace image_edit = pdf_manip::image_edit;

namespace {

// The engine's refusals in the words of the front end: a page that is not
// there, a placement the page no longer draws where the listing said.
std::string image_edit_message(const pdf_manip::ManipError& error) {
    if (error.is<pdf_manip::error::PageOutOfRange>()) return std::string(NO_SUCH_PAGE_TEXT);
    if (const auto* m = error.get_if<pdf_manip::error::Message>(); m && m->text == image_edit::STALE_TEXT)
        return std::string(IMAGE_GONE_TEXT);
    return error.to_string();
}

// The 1-based page number, none for an index past every 32-bit page number.
std::optional<std::uint32_t> image_page_number(std::uint32_t page_index) {
    if (page_index == std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return page_index + 1;
}

std::expected<std::vector<image_edit::ImagePlacement>, std::string> page_placements(const OpenDocument& doc,
                                                                                    std::uint32_t page_index) {
    const auto number = image_page_number(page_index);
    if (!number) return std::unexpected(std::string(NO_SUCH_PAGE_TEXT));
    auto list = image_edit::list_image_placements(doc.document(), *number);
    if (!list) return std::unexpected(image_edit_message(list.error()));
    return std::move(*list);
}

// The read-only refusal, then the placement at the index as an edit's handle.
std::expected<image_edit::PlacementRef, std::string> image_ref_for_edit(const OpenDocument& doc,
                                                                        std::uint32_t page_index,
                                                                        std::size_t image_index) {
    if (doc.access().read_only)
        return std::unexpected(save_error::SaveError{save_error::SaveErrorKind::ReadOnly, {}}.message());
    auto list = page_placements(doc, page_index);
    if (!list) return std::unexpected(std::move(list.error()));
    if (image_index >= list->size()) return std::unexpected(std::string(IMAGE_GONE_TEXT));
    const auto& p = (*list)[image_index];
    return image_edit::PlacementRef{p.id, p.path, p.op_index};
}

// The position of the edited placement in a fresh listing.
std::size_t image_index_after(const OpenDocument& doc, std::uint32_t page_index, const image_edit::PlacementRef& ref,
                              std::size_t fallback) {
    auto list = page_placements(doc, page_index);
    if (!list) return fallback;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const auto& p = (*list)[i];
        if (p.path == ref.path && p.op_index == ref.op_index && (!ref.id || p.id == ref.id)) return i;
    }
    return fallback;
}

// Whether the page, as the engine's view reads it, invokes no XObject and
// places no inline image: its placements are then none, and the writable
// model (which a document that is only viewed otherwise never needs) is
// not read for them. Only for a model not held yet, that is for the bytes
// as opened; a content the engine cannot read whole leaves it to the model.
bool draws_no_image_or_form(const OpenDocument& doc, std::uint32_t page_index) {
    if (doc.model_held() || !doc.engine()) return false;
    const auto& pages = doc.engine()->pdf().pages();
    if (page_index >= pages.len()) return false;
    auto content = pages[page_index].decoded_content();
    if (!content) return false;
    pdf_syntax::content::UntypedIter operations(pdf_syntax::SharedBytes::from_vector(std::move(*content)));
    while (auto instruction = operations.next()) {
        if (instruction->op == "Do" || instruction->op == "BI") return false;
    }
    return !operations.stopped_early();
}

}  // namespace

std::expected<std::vector<commands::PageImage>, std::string> list_page_images(const OpenDocument& doc,
                                                                              std::uint32_t page_index) {
    if (draws_no_image_or_form(doc, page_index)) return std::vector<commands::PageImage>{};
    auto list = page_placements(doc, page_index);
    if (!list) {
        // A page an XFA form's layout adds beyond the file's own pages is
        // drawn from the laid-out copy: it places no image that can be edited.
        const auto& shown = doc.render_doc();
        if (shown && shown != doc.engine() && page_index < shown->page_count())
            return std::vector<commands::PageImage>{};
        return std::unexpected(std::move(list.error()));
    }
    const page_space::PageSpace space = page_space::of_page_or_identity(doc, page_index);
    std::vector<commands::PageImage> out;
    out.reserve(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        const auto& p = (*list)[i];
        commands::PageImage image;
        image.index = i;
        image.name = p.is_inline ? "inline" : p.name.value_or("");
        image.rect = space.rect_to_displayed(p.bbox);
        image.pixel_width = p.width;
        image.pixel_height = p.height;
        image.in_form = !p.path.empty();
        out.push_back(std::move(image));
    }
    return out;
}

std::expected<std::size_t, std::string> move_page_image(OpenDocument& doc, std::uint32_t page_index,
                                                        std::size_t image_index, std::array<double, 4> user_rect) {
    auto ref = image_ref_for_edit(doc, page_index, image_index);
    if (!ref) return std::unexpected(std::move(ref.error()));
    auto moved = image_edit::set_placement_rect(doc.document_mut(), page_index + 1, *ref, user_rect);
    if (!moved) return std::unexpected(image_edit_message(moved.error()));
    const std::size_t index = image_index_after(doc, page_index, *moved, image_index);
    if (auto synced = doc.sync_after_mutation(); !synced) return std::unexpected(std::move(synced.error()));
    return index;
}

std::expected<std::size_t, std::string> replace_page_image(OpenDocument& doc, std::uint32_t page_index,
                                                           std::size_t image_index,
                                                           std::span<const std::uint8_t> image) {
    auto ref = image_ref_for_edit(doc, page_index, image_index);
    if (!ref) return std::unexpected(std::move(ref.error()));
    auto replaced = image_edit::replace_placement_image(doc.document_mut(), page_index + 1, *ref, image);
    if (!replaced) return std::unexpected(image_edit_message(replaced.error()));
    const std::size_t index = image_index_after(doc, page_index, *replaced, image_index);
    if (auto synced = doc.sync_after_mutation(); !synced) return std::unexpected(std::move(synced.error()));
    return index;
}

std::expected<void, std::string> delete_page_image(OpenDocument& doc, std::uint32_t page_index,
                                                   std::size_t image_index) {
    auto ref = image_ref_for_edit(doc, page_index, image_index);
    if (!ref) return std::unexpected(std::move(ref.error()));
    if (auto removed = image_edit::remove_placement(doc.document_mut(), page_index + 1, *ref); !removed)
        return std::unexpected(image_edit_message(removed.error()));
    return doc.sync_after_mutation();
}

}  // namespace folivane_lib::pdf_session
