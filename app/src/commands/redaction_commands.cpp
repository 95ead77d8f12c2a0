// Metadata removal: the identifying document information entries and the
// XMP metadata, as one undoable edit.
#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

void redact_metadata(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document_edit("remove-metadata",
                                             [](OpenDocument& doc) { return null_or_error(doc.redact_metadata()); }));
}

}  // namespace

void register_redaction_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("redact_metadata", redact_metadata);
}

}  // namespace folivane_lib::commands
