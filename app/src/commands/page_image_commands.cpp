// The images a page draws: the listing, and moving, replacing and deleting
// one of them. Rectangles cross the boundary in the displayed page's space.
#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/doc_helpers.hpp"
#include "folivane_lib/open_document_page_images.hpp"
#include "folivane_lib/page_space.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

// The index is answered as bare decimal text, which is already valid JSON, so 3 goes out as 3
// without passing through dump. Moving and replacing share this, and a failure keeps its text.
Text index_or_error(const std::expected<std::size_t, std::string>& index) {
    if (!index) return std::unexpected(index.error());
    return std::to_string(*index);
}

// Reads the session the arguments name, while the three edits below pass no session to the state.
// An empty array is a normal answer; only a failed listing becomes an error.
void list_page_images(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const auto page = p->args->get<std::uint32_t>("pageIndex");
    call.answer(p->state->with_session_document(named_session(*p->args), [&](const OpenDocument& doc) -> Text {
        auto images = pdf_session::list_page_images(doc, page);
        if (!images) return std::unexpected(std::move(images.error()));
        Json list = Json::array();
        for (const PageImage& image : *images) list.push_back(image.to_json());
        return dump(list);
    }));
}

void move_page_image(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const auto page = p->args->get<std::uint32_t>("pageIndex");
    const auto image = p->args->get<std::uint64_t>("imageIndex");
    const auto rect = p->args->get<std::array<double, 4>>("rect");
    call.answer(p->state->with_document_edit("move-page-image", [&](OpenDocument& doc) -> Text {
        // The conversion needs the page of the document being edited, so it runs inside the edit
        // and not while the arguments are read.
        const auto user = page_space::of_page_or_identity(doc, page).rect_to_user(rect);
        return index_or_error(pdf_session::move_page_image(doc, page, image, user));
    }));
}

void delete_page_image(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const auto page = p->args->get<std::uint32_t>("pageIndex");
    const auto image = p->args->get<std::uint64_t>("imageIndex");
    call.answer(p->state->with_document_edit("delete-page-image", [&](OpenDocument& doc) -> Text {
        // Deleting leaves no image to point at, so success answers null where move and replace
        // answer an index.
        return null_or_error(pdf_session::delete_page_image(doc, page, image));
    }));
}

void replace_page_image(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const auto page = p->args->get<std::uint32_t>("pageIndex");
    const auto image = p->args->get<std::uint64_t>("imageIndex");
    // Decoded before the document is looked at: bad text is refused without
    // a lock, a snapshot or an announcement.
    auto bytes = decode_image(p->args->get<std::string>("imageBase64"));
    if (!bytes) return call.reject(bytes.error());
    // The lambda holds page, image and bytes by reference to this frame, so it must run before
    // with_document_edit returns and must not be stored for later.
    call.answer(p->state->with_document_edit("replace-page-image", [&](OpenDocument& doc) -> Text {
        return index_or_error(pdf_session::replace_page_image(doc, page, image, *bytes));
    }));
}

}  // namespace

// The handlers have internal linkage, so these names are the way to reach them from outside;
// renaming a string here changes the command callers must send.
void register_page_image_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("list_page_images", list_page_images);
    dispatcher.register_handler("move_page_image", move_page_image);
    dispatcher.register_handler("delete_page_image", delete_page_image);
    dispatcher.register_handler("replace_page_image", replace_page_image);
}

}  // namespace folivane_lib::commands
