// Marks over the open document's pages: text markup annotations, the text of
// an annotation, and the tiled text watermark.
#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/open_document_annotations.hpp"
#include "folivane_lib/open_document_watermark.hpp"
#include "folivane_lib/page_space.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

void add_watermark(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string& text = p->args->get<std::string>("text");
    const float opacity = p->args->get<float>("opacity");
    // Left out, the flag counts as false.
    const bool over = p->args->opt<bool>("overContent").value_or(false);
    call.answer(p->state->with_document_edit("add-watermark", [&](OpenDocument& doc) -> Text {
        if (auto done = pdf_session::add_watermark(doc, text, opacity, over); !done)
            return std::unexpected(done.error());
        // Read after the watermark is in place and within the same edit, so the answer describes
        // the changed document.
        return dump(doc.document_info().to_json());
    }));
}

// The rectangles arrive in the displayed page's space; the annotation is
// written in user space.
template <pdf_session::MarkupKind KIND>
void add_markup(Call& call, std::string_view label) {
    // Shared by the three markup commands. The kind is fixed at compile time, while the label only
    // names the undo step.
    auto p = prepare(call);
    if (!p) return;
    const std::uint32_t page = p->args->get<std::uint32_t>("pageIndex");
    const auto& rects = p->args->get<std::vector<std::array<float, 4>>>("rects");
    const auto& color = p->args->get<std::array<float, 3>>("color");
    call.answer(p->state->with_document_edit(label, [&](OpenDocument& doc) -> Text {
        // Looked up once inside the edit, where the document is at hand, and used for all
        // rectangles of the call, which therefore belong to a single page.
        const auto space = page_space::of_page_or_identity(doc, page);
        // Keeps the order and number of the incoming rectangles. An empty list is passed on as it
        // is, leaving the decision to `add_text_markup`.
        std::vector<std::array<float, 4>> user;
        for (const auto& r : rects) {
            const auto u = space.rect_to_user({r[0], r[1], r[2], r[3]});
            // The converted corners are narrowed back to float, the type the annotation call
            // takes.
            user.push_back({static_cast<float>(u[0]), static_cast<float>(u[1]), static_cast<float>(u[2]),
                            static_cast<float>(u[3])});
        }
        return null_or_error(pdf_session::add_text_markup(doc, KIND, page, user, color));
    }));
}

// Kind and label are paired by hand in these three lines: a mismatch would still compile, but undo
// would then name the wrong kind of mark.
void add_highlight_annotation(Call& call) { add_markup<pdf_session::MarkupKind::Highlight>(call, "add-highlight"); }
void add_underline_annotation(Call& call) { add_markup<pdf_session::MarkupKind::Underline>(call, "add-underline"); }
void add_strikeout_annotation(Call& call) { add_markup<pdf_session::MarkupKind::StrikeOut>(call, "add-strikeout"); }

// The annotation is found by its id alone, without a page index. Success answers null, so the
// caller gets no updated annotation back.
void update_annotation_contents(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string& id = p->args->get<std::string>("annotationId");
    const std::string& contents = p->args->get<std::string>("contents");
    call.answer(p->state->with_document_edit("edit-comment", [&](OpenDocument& doc) -> Text {
        return null_or_error(pdf_session::update_annotation_contents(doc, id, contents));
    }));
}

}  // namespace

// These names are what the dispatcher is asked for, and they also have to match the command table
// for `list_registered_commands` to report them.
void register_markup_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("add_watermark", add_watermark);
    dispatcher.register_handler("add_highlight_annotation", add_highlight_annotation);
    dispatcher.register_handler("add_underline_annotation", add_underline_annotation);
    dispatcher.register_handler("add_strikeout_annotation", add_strikeout_annotation);
    dispatcher.register_handler("update_annotation_contents", update_annotation_contents);
}

// Gathers the families that work on the open document behind one call. A new family needs its line
// here or a registration elsewhere, or its commands are neither served nor listed. The history,
// liveness, OCR and environment commands have registration functions of their own and are not
// bound here.
void register_document_commands(Dispatcher& dispatcher) {
    register_page_commands(dispatcher);
    register_compress_commands(dispatcher);
    register_password_commands(dispatcher);
    register_redaction_commands(dispatcher);
    register_attachment_commands(dispatcher);
    register_image_export_commands(dispatcher);
    register_form_commands(dispatcher);
    register_page_reading_commands(dispatcher);
    register_markup_commands(dispatcher);
    register_sign_commands(dispatcher);
    register_annotation_commands(dispatcher);
    register_page_image_commands(dispatcher);
    register_invoice_commands(dispatcher);
}

}  // namespace folivane_lib::commands
