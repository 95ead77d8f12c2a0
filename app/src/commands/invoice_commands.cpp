// The e-invoice of the open document: its content and its rule check. Both
// are main-thread queries under the document lock; the reader's 16 MiB cap
// on the embedded file keeps them short.
#include <nlohmann/json.hpp>

#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/open_document_invoice.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

template <class Record>
Text record_or_null(std::expected<std::optional<Record>, std::string> result) {
    if (!result) return std::unexpected(std::move(result.error()));
    if (!*result) return std::string("null");
    return dump((*result)->to_json());
}

void extract_invoice_data(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document(
        [](const OpenDocument& doc) -> Text { return record_or_null(pdf_session::extract_invoice_data(doc)); }));
}

void validate_invoice(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document(
        [](const OpenDocument& doc) -> Text { return record_or_null(pdf_session::validate_invoice_data(doc)); }));
}

}  // namespace

void register_invoice_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("extract_invoice_data", extract_invoice_data);
    dispatcher.register_handler("validate_invoice", validate_invoice);
}

}  // namespace folivane_lib::commands
