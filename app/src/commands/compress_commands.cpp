// "compress_pdf": a compressed copy written to a file the user chose, and on
// request that compressed model made the open document (an undoable edit).
#include "commands/handler_support.hpp"
#include "folivane_lib/commands/document_commands.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::commands {

namespace {

using namespace handlers;

void compress_pdf(Call& call) {
    auto p = prepare(call);
    if (!p) return;
    auto output =
        security::validate_dialog_output_path(p->args->get<std::string>("outputPath"), security::PDF_EXTENSIONS);
    if (!output) return call.reject(output.error());
    const bool replace = p->args->opt<bool>("replaceOpen").value_or(false);
    if (!replace) {
        // A copy over the open document's own file would be undone, unseen,
        // by the document's next save: replacing is the other mode's work.
        auto own = is_open_document_file(*p->state, *output);
        if (!own) return call.reject(own.error());
        if (*own) {
            return call.reject(
                "Failed to compress PDF: the output is the open document's own file; choose another name for the "
                "compressed copy, or compress and replace the open document");
        }
        call.answer(p->state->with_document([&](const OpenDocument& doc) -> Text {
            auto compressed = doc.compress_to(*output);
            if (!compressed) return std::unexpected(compressed.error().message());
            return dump(compressed->second.to_json());
        }));
        return;
    }
    // Compress and replace over the document's own file replaces it as a
    // save does.
    auto current = current_path_for_policy(*p->state);
    if (!current) return call.reject(current.error());
    const bool over_own = replaces_own_file(*current, *output);
    const bool overwrite_changed = p->args->opt<bool>("overwriteChanged").value_or(false);
    call.answer(p->state->with_document_edit("compress", [&](OpenDocument& doc) -> Text {
        if (auto asked = refuse_over_change(doc, *current, *output, overwrite_changed); !asked)
            return std::unexpected(std::move(asked.error()));
        auto compressed = doc.compress_to(*output);
        if (!compressed) return std::unexpected(compressed.error().message());
        // Written here: the file's new stamp is no change by another program.
        if (over_own) doc.set_disk_file(stamped(*output));
        // The views are rebuilt from the new model; if that fails the old
        // model goes back, so the model and the views never disagree and a
        // later save cannot write the compressed model unseen.
        folivane_objkit::document::Document previous = std::exchange(doc.document_mut(), std::move(compressed->first));
        if (auto synced = doc.sync_after_mutation(); !synced) {
            doc.document_mut() = std::move(previous);
            return std::unexpected(std::move(synced.error()));
        }
        return dump(compressed->second.to_json());
    }));
}

}  // namespace

void register_compress_commands(Dispatcher& dispatcher) { dispatcher.register_handler("compress_pdf", compress_pdf); }

}  // namespace folivane_lib::commands
