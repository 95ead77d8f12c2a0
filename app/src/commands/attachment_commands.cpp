// The files embedded in the open document, and its (unread) layers. File
// bytes cross as JSON arrays of integers in both directions.
#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/open_document_pages.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

// Writes the bytes as decimal numbers: 1, 255 becomes [1,255], and no bytes become [].
std::string byte_array_json(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Four characters cover the longest element, three digits and a comma, and two more the
    // brackets, so the string does not grow while it is filled.
    out.reserve(bytes.size() * 4 + 2);
    out.push_back('[');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.push_back(',');
        out += std::to_string(bytes[i]);
    }
    out.push_back(']');
    return out;
}

void list_attachments(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document([](const OpenDocument& doc) -> Text {
        // Listed and turned into JSON inside the callback, while the document is at hand, so
        // nothing that refers to it has to leave.
        const auto list = pdf_session::list_attachments(doc);
        return dump(pdf_session::to_json(std::span(list)));
    }));
}

void extract_attachment(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string& name = p->args->get<std::string>("name");
    // The name is checked before the document is asked for, so a refused name is answered without
    // going through with_document.
    if (auto safe = security::ensure_safe_attachment_name(name); !safe) return call.reject(safe.error());
    call.answer(p->state->with_document([&](const OpenDocument& doc) -> Text {
        auto bytes = pdf_session::extract_attachment(doc, name);
        // The error is passed on as the answer; the array is written just for a successful
        // extraction.
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        return byte_array_json(*bytes);
    }));
}

void add_attachment(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string& name = p->args->get<std::string>("name");
    // The type asked for has to match what the argument was decoded to; a ByteList gives this
    // vector. It is held by reference, so p must stay alive until the edit has run.
    const auto& data = p->args->get<std::vector<std::uint8_t>>("data");
    const std::string& mime = p->args->get<std::string>("mimeType");
    if (auto safe = security::ensure_safe_attachment_name(name); !safe) return call.reject(safe.error());
    // Goes through with_document_edit, which hands out a document that can be changed, where the
    // listing and extraction get a const one. The string labels the edit.
    call.answer(p->state->with_document_edit("add-attachment", [&](OpenDocument& doc) {
        return null_or_error(pdf_session::add_attachment(doc, name, data, mime));
    }));
}

void remove_attachment(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string& name = p->args->get<std::string>("name");
    call.answer(p->state->with_document_edit("remove-attachment", [&](OpenDocument& doc) {
        // Success carries no data, so the page gets null, as it does for adding.
        return null_or_error(pdf_session::remove_attachment(doc, name));
    }));
}

void list_layers(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    // The document is not looked at and the list is always empty, but the call still goes through
    // with_document, so an error from there is answered as for the other commands.
    call.answer(p->state->with_document([](const OpenDocument&) -> Text { return std::string("[]"); }));
}

}  // namespace

// The handlers have internal linkage, so this function is how the dispatcher gets at them.
void register_attachment_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("list_attachments", list_attachments);
    dispatcher.register_handler("extract_attachment", extract_attachment);
    dispatcher.register_handler("add_attachment", add_attachment);
    dispatcher.register_handler("remove_attachment", remove_attachment);
    dispatcher.register_handler("list_layers", list_layers);
}

}  // namespace folivane_lib::commands
