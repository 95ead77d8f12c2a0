// Page organisation: append, insert, rotate, delete and reorder pages as
// undoable edits answering the new DocumentInfo; split into files; the page
// labels and the XFA question.
#include <fmt/format.h>

#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/open_document_pages.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

Text info_after(const std::expected<void, std::string>& done, const OpenDocument& doc) {
    if (!done) return std::unexpected(done.error());
    return dump(doc.document_info().to_json());
}

// Every key is decoded before the path check, the check before the lock.
void insert_source(Call& call, bool at_index) {
    auto p = prepare(call);
    if (!p) return;
    auto source = security::validate_existing_file(p->args->get<std::string>("sourcePath"), security::PDF_EXTENSIONS);
    if (!source) return call.reject(source.error());
    const std::optional<std::uint32_t> at =
        at_index ? std::optional(p->args->get<std::uint32_t>("atIndex")) : std::nullopt;
    call.answer(p->state->with_document_edit("insert-pages", [&](OpenDocument& doc) {
        auto done = at ? pdf_session::insert_pdf_at(doc, *source, *at) : pdf_session::append_pdf(doc, *source);
        return info_after(done, doc);
    }));
}

void rotate(Call& call, std::span<const std::uint32_t> indices, std::int32_t rotation, AppState& state) {
    call.answer(state.with_document_edit("rotate-pages", [&](OpenDocument& doc) {
        return info_after(pdf_session::rotate_pages(doc, indices, rotation), doc);
    }));
}

void rotate_pages(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const auto& indices = p->args->get<std::vector<std::uint32_t>>("pageIndices");
    rotate(call, indices, p->args->get<std::int32_t>("rotation"), *p->state);
}

void rotate_one(Call& call, std::int32_t rotation) {
    auto p = prepare(call);
    if (!p) return;
    const std::uint32_t index = p->args->get<std::uint32_t>("pageIndex");
    rotate(call, std::span(&index, 1), rotation, *p->state);
}

void delete_pages(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const auto& indices = p->args->get<std::vector<std::uint32_t>>("pageIndices");
    call.answer(p->state->with_document_edit(
        "delete-pages", [&](OpenDocument& doc) { return info_after(pdf_session::delete_pages(doc, indices), doc); }));
}

void reorder_pages(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    const auto& order = p->args->get<std::vector<std::uint32_t>>("newOrder");
    call.answer(p->state->with_document_edit(
        "reorder-pages", [&](OpenDocument& doc) { return info_after(pdf_session::reorder_pages(doc, order), doc); }));
}

// Both splits: the folder is checked against the export locations (the open
// document's folder among them) before the document is locked; the parts
// are never written over the open document's own file.
void split(Call& call, bool by_ranges) {
    auto p = prepare(call);
    if (!p) return;
    auto open_path = current_path_for_policy(*p->state);
    if (!open_path) return call.reject(open_path.error());
    auto folder = security::validate_output_dir(p->args->get<std::string>("outputDir"), policy_view(*open_path));
    if (!folder) return call.reject(folder.error());
    std::optional<std::filesystem::path> own;
    if (*open_path) own = std::filesystem::path(**open_path);
    call.answer(p->state->with_document([&](const OpenDocument& doc) -> Text {
        auto written = by_ranges ? pdf_session::split_pdf(
                                       doc.document(), p->args->get<std::vector<std::string>>("ranges"), *folder, own)
                                 : pdf_session::split_into_pages(doc.document(), *folder, own);
        if (!written) return std::unexpected(std::move(written.error()));
        return string_list_json(*written);
    }));
}

// "1".."n": the page numbers as shown, whatever page labels the file has.
// The page count is the engine view's, which holds the document as opened
// (with its password) or as last changed, in the pages it is shown in (an
// XFA form's laid-out pages).
void get_page_labels(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document([](const OpenDocument& doc) -> Text {
        const auto& shown = doc.render_doc() ? doc.render_doc() : doc.engine();
        if (!shown) return std::unexpected(std::string("facade parse: the document has no view"));
        std::vector<std::string> labels;
        const std::size_t count = shown->page_count();
        labels.reserve(count);
        for (std::size_t n = 1; n <= count; ++n) labels.push_back(std::to_string(n));
        return string_list_json(labels);
    }));
}

// Whether the catalog's /AcroForm (references followed) is a dictionary
// with /XFA, read from the writable model the document holds.
void check_xfa(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    call.answer(p->state->with_document([](const OpenDocument& doc) -> Text {
        const auto& model = doc.document();
        auto catalog = model.catalog();
        if (!catalog) return std::unexpected(fmt::format("facade catalog: {}", catalog.error().message()));
        const auto* entry = (*catalog)->find("AcroForm");
        bool xfa = false;
        if (entry) {
            auto target = model.dereference(*entry);
            if (target && target->second) {
                const auto* form = target->second->if_dict();
                xfa = form && form->has("XFA");
            }
        }
        return std::string(xfa ? "true" : "false");
    }));
}

}  // namespace

void register_page_commands(Dispatcher& dispatcher) {
    dispatcher.register_handler("append_pdf", [](Call& call) { insert_source(call, false); });
    dispatcher.register_handler("insert_pdf_at", [](Call& call) { insert_source(call, true); });
    dispatcher.register_handler("split_into_pages", [](Call& call) { split(call, false); });
    dispatcher.register_handler("split_pdf", [](Call& call) { split(call, true); });
    dispatcher.register_handler("rotate_pages", rotate_pages);
    dispatcher.register_handler("rotate_page_left", [](Call& call) { rotate_one(call, -90); });
    dispatcher.register_handler("rotate_page_right", [](Call& call) { rotate_one(call, 90); });
    dispatcher.register_handler("get_page_labels", get_page_labels);
    dispatcher.register_handler("check_xfa", check_xfa);
    dispatcher.register_handler("delete_pages", delete_pages);
    dispatcher.register_handler("reorder_pages", reorder_pages);
}

}  // namespace folivane_lib::commands
