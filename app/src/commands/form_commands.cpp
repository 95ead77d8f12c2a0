// The form family: the AcroForm field list and model, value writes as undo
// steps "fill-field", flattening as "flatten-form", the XFA form's model and
// value writes ("fill-field") and its conversion to a static document
// ("convert-xfa"), and the read of the document's web links.
#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/open_document_flatten.hpp"
#include "folivane_lib/open_document_forms.hpp"
#include "folivane_lib/open_document_links.hpp"
#include "folivane_lib/open_document_xfa.hpp"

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

void get_form_fields(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document(
        [](const OpenDocument& doc) -> Text { return dump(to_json_list(pdf_session::get_form_fields(doc))); }));
}

void get_form_model(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document(
        [](const OpenDocument& doc) -> Text { return dump(to_json_list(pdf_session::get_form_model(doc))); }));
}

void set_form_value(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const auto& request = p->args->get<commands::FormWriteRequest>("request");
    call.answer(p->state->with_document_edit(
        "fill-field",
        [&](OpenDocument& doc, EditStep& step) -> Text {
            // A fill changes a few objects: the undo step journals only those as
            // they are written, and the same record tells the view what to append. Inside a group that
            // already holds its step there is no record; the fill compares.
            std::function<const pdf_session::DocSnapshot*()> changes;
            if (step.snapshot())
                changes = [&step]() {
                    step.keep_changes_only();
                    return step.snapshot();
                };
            auto report = pdf_session::apply_form_value(doc, request, changes);
            if (!report) return std::unexpected(report.error());
            return dump(report->to_json());
        },
        EditRecord::Journal));
}

void set_form_field_value(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const auto& request = p->args->get<commands::SetFieldValueRequest>("request");
    call.answer(p->state->with_document_edit("fill-field", [&](OpenDocument& doc) -> Text {
        const auto warnings = pdf_session::set_form_field_value(doc, request.name, request.value);
        if (!warnings) return std::unexpected(warnings.error());
        // Null as ever when the fill has nothing to tell; its warnings, as
        // set_form_value gives them, when it has.
        if (warnings->empty()) return std::string("null");
        return dump(Json{{"warnings", commands::FormCalcReport::warnings_json(*warnings)}});
    }));
}

void flatten_form(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document_edit("flatten-form", [](OpenDocument& doc) -> Text {
        if (auto drawn = pdf_session::flatten_acroform(doc); !drawn) return std::unexpected(drawn.error());
        return dump(doc.document_info().to_json());
    }));
}

// A read: the session it opens is dropped and nothing is written back. The
// serialisation it starts from needs the model mutably, so it runs under the
// write lock without an undo step.
void xfa_form_model(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document_mut([](OpenDocument& doc) -> Text {
        auto model = pdf_session::xfa_form_model(doc);
        if (!model) return std::unexpected(model.error());
        return dump(model->to_json());
    }));
}

void set_xfa_field_value(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const auto& request = p->args->get<commands::XfaWriteRequest>("request");
    call.answer(p->state->with_document_edit("fill-field", [&](OpenDocument& doc) -> Text {
        return null_or_error(pdf_session::set_xfa_field_value(doc, request));
    }));
}

void commit_xfa_field_value(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const auto& request = p->args->get<commands::XfaWriteRequest>("request");
    call.answer(p->state->with_document_edit("fill-field", [&](OpenDocument& doc) -> Text {
        auto result = pdf_session::commit_xfa_field_value(doc, request);
        if (!result) return std::unexpected(result.error());
        return dump(result->to_json());
    }));
}

void flatten_xfa(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const bool accept_text_loss = p->args->opt<bool>("acceptTextLoss").value_or(false);
    call.answer(p->state->with_document_edit("convert-xfa", [&](OpenDocument& doc) -> Text {
        auto done = doc.flatten_xfa(accept_text_loss);
        if (!done) return std::unexpected(done.error());
        // Nothing converted: the question's two counts, for the user to answer.
        if (*done)
            return dump({{"text_loss",
                          {{"shown_words", (*done)->shown_words}, {"converted_words", (*done)->converted_words}}}});
        return dump(doc.document_info().to_json());
    }));
}

}  // namespace

void register_form_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("get_link_annotations", get_link_annotations);
    dispatcher.register_handler("get_form_fields", get_form_fields);
    dispatcher.register_handler("get_form_model", get_form_model);
    dispatcher.register_handler("set_form_value", set_form_value);
    dispatcher.register_handler("set_form_field_value", set_form_field_value);
    dispatcher.register_handler("flatten_form", flatten_form);
    dispatcher.register_handler("xfa_form_model", xfa_form_model);
    dispatcher.register_handler("set_xfa_field_value", set_xfa_field_value);
    dispatcher.register_handler("commit_xfa_field_value", commit_xfa_field_value);
    dispatcher.register_handler("flatten_xfa", flatten_xfa);
}

}  // namespace folivane_lib::commands
