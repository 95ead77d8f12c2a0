// Reading the open document without changing it: one page's plain text, the
// annotations, the pages that contain a text, and the outline.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/handler_support.hpp"
#include "folivane/error.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/open_document_annotations.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

// The page's text from the document's own engine view: it holds the current
// bytes already opened with the document's password, so a document opened
// with its user password reads as well as any other, and nothing is parsed
// again under the lock. An XFA form is read in the pages its layout makes,
// the pages the viewer shows and get_document_info counts.
void extract_page_text(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::uint32_t index = p->args->get<std::uint32_t>("pageIndex");
    call.answer(p->state->with_session_document(named_session(*p->args), [&](const OpenDocument& doc) -> Text {
        const auto& shown = doc.render_doc() ? doc.render_doc() : doc.engine();
        if (!shown) return std::unexpected(std::string("facade parse: the document has no view"));
        const auto& engine = *shown;
        const std::size_t count = engine.page_count();
        if (index >= count)
            return std::unexpected(
                fmt::format("facade page: {}",
                            folivane::Error(folivane::error::PageOutOfRange{std::size_t{index} + 1, count}).message()));
        auto text = engine.extract_text(index);
        if (!text)
            return std::unexpected(
                fmt::format("facade text: {}", folivane::Error::from_engine(text.error()).message()));
        return dump(nlohmann::ordered_json(std::move(*text)));
    }));
}

void get_annotations(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const auto page = p->args->opt<std::uint32_t>("pageIndex");
    call.answer(p->state->with_session_document(named_session(*p->args), [&](const OpenDocument& doc) -> Text {
        return dump(pdf_session::annotations_answer(doc, page));
    }));
}

void search_text(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const std::string& query = p->args->get<std::string>("query");
    call.answer(p->state->with_session_document(named_session(*p->args), [&](const OpenDocument& doc) -> Text {
        nlohmann::ordered_json j = nlohmann::ordered_json::array();
        for (std::uint32_t page : doc.search_text(query)) j.push_back(page);
        return dump(j);
    }));
}

void get_outline(Call& call) {
    // "documentId" is required but not used: the front end's own id names
    // nothing here; "sessionId" names the tab.
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_session_document(named_session(*p->args), [](const OpenDocument& doc) -> Text {
        nlohmann::ordered_json j = nlohmann::ordered_json::array();
        for (const auto& item : doc.outline()) j.push_back(item.to_json());
        return dump(j);
    }));
}

}  // namespace

void register_page_reading_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("extract_page_text", extract_page_text);
    dispatcher.register_handler("get_annotations", get_annotations);
    dispatcher.register_handler("search_text", search_text);
    dispatcher.register_handler("get_outline", get_outline);
}

}  // namespace folivane_lib::commands
