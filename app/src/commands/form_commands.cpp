// The form family's read of the document's web links. (The form field model
// and value writes join it with the form subsystem.)
#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/open_document_links.hpp"

#include <nlohmann/json.hpp>

namespace folivane_lib::commands {

namespace {

using namespace handlers;

void get_link_annotations(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document([](const OpenDocument& doc) -> Text {
        nlohmann::ordered_json j = nlohmann::ordered_json::array();
        for (const auto& link : pdf_session::get_link_annotations(doc)) j.push_back(link.to_json());
        return dump(j);
    }));
}

}  // namespace

void register_form_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("get_link_annotations", get_link_annotations);
}

}  // namespace folivane_lib::commands
