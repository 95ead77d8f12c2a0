#include "folivane_lib/bodies/print_bodies.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "folivane_lib/applog.hpp"
#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/bodies/common.hpp"
#include "folivane_lib/printing.hpp"
#include "folivane_lib/recovery.hpp"
#include "folivane_lib/security.hpp"
#include "pdf_engine/xfa.hpp"

namespace folivane_lib::bodies {

void print_document(Call& call) {
    auto begun = start(call);
    if (!begun) return;
    AppState* state = begun->state;
    AppHandle* app = call.app();
    if (!app) return call.reject("the application handle is not available for command `print_document`");
    auto bytes = state->with_document([](const OpenDocument& doc) { return save_error::as_text(doc.print_copy()); });
    if (!bytes) return call.reject(bytes.error());
    auto path = print_copy_path(*app);
    if (!path) return call.reject(path.error());
    if (auto written = atomic_file::replace(*path, *bytes, atomic_file::NewFile::Private); !written) {
        return call.reject(fmt::format("Failed to prepare printing: {}", written.error().message));
    }
    applog(fmt::format("print: handing a {} byte print copy to the system", bytes->size()));
    std::optional<std::size_t> current_page;
    if (auto page = begun->args.opt<std::uint32_t>("currentPage")) current_page = *page;
    auto printed = platform_print(*app, path->string(), current_page);
    // The print system holds its own copy once it has the job, and a
    // cancelled panel needs none: the possibly decrypted copy goes now.
    std::error_code ec;
    if (!std::filesystem::remove(*path, ec) && ec) {
        applog(fmt::format("print: could not remove the print copy: {} (os error {})", ec.message(), ec.value()));
    }
    if (!printed) return call.reject(printed.error());
    call.resolve_json("null");
}

void convert_to_pdfa(Call& call, const PdfAConverter& convert) {
    auto begun = start(call);
    if (!begun) return;
    AppState* state = begun->state;
    std::string level = std::move(begun->args.get<std::string>("level"));
    auto output =
        security::validate_dialog_output_path(begun->args.get<std::string>("outputPath"), security::PDF_EXTENSIONS);
    if (!output) return call.reject(output.error());
    // The copy is a new file that is not opened: over the open document's own
    // file it would be undone, unseen, by the document's next save.
    auto own = is_open_document_file(*state, *output);
    if (!own) return call.reject(own.error());
    if (*own) return call.reject(std::string(PDFA_OVER_OPEN_FILE));
    // PDF/A allows no encryption, so the copy is unprotected whatever the
    // document's permissions say: that is for its owner to decide.
    bool protection_removed = false;
    auto clone = state->with_document([&protection_removed](const OpenDocument& doc)
                                          -> std::expected<folivane_objkit::document::Document, std::string> {
        const auto& access = doc.access();
        if (!access.content_may_leave() || (access.encrypted && !access.owner && !access.can_modify)) {
            return std::unexpected(std::string(
                "PDF/A conversion would remove this document's protection; open it with its owner password to "
                "convert it"));
        }
        protection_removed = access.encrypted;
        // An XFA form is converted as the static form it draws: the
        // writable model still holds the packets, which PDF/A forbids,
        // and not the laid-out content of a dynamic form.
        if (const auto& engine = doc.engine(); engine && pdf_engine::xfa::has_xfa(*engine)) {
            if (auto flat = pdf_engine::xfa::flatten_cached(engine->bytes(), engine->password())) {
                if (auto loaded = folivane_objkit::document::Document::load_mem(flat->bytes()))
                    return std::move(*loaded);
            }
        }
        return doc.document().clone();
    });
    if (!clone) return call.reject(clone.error());
    applog("export: PDF/A conversion started on worker thread");
    auto finished = off_thread(call, [&convert, document = std::move(*clone), level, path = *output]() mutable {
        return convert(std::move(document), level, path);
    });
    // A failed task is answered but not logged; a failed conversion is both.
    if (!finished) return call.reject("PDF/A conversion task failed: " + finished.error().message);
    auto& result = *finished;
    if (!result) {
        applog("export: PDF/A conversion failed: " + result.error());
        return call.reject(result.error());
    }
    if (protection_removed) {
        result->report.encryption_removed = true;
        // First: the card shows only the first warnings, and the font notes
        // before it would hide that the copy opens without a password.
        result->report.warn_first(folivane_support::text::coded(
            "protection-removed", "the document's password protection was removed: PDF/A does not allow encryption"));
    }
    applog(fmt::format("export: PDF/A conversion finished in {} ms at {:.2f}x the input size", result->elapsed_ms,
                       result->size_ratio()));
    answer_json(call, result->to_json());
}

void write_recovery_copy(Call& call) {
    auto begun = start(call);
    if (!begun) return;
    // The store takes the application state's locks itself, only while it
    // serialises, and writes with none of them held. This command answers
    // null: the flag of whether anything was written is for the exit path.
    auto written = recovery::write_recovery_copies(*begun->state, call.dispatcher().managed<recovery::RecoveryState>());
    if (!written) return call.reject(written.error());
    call.resolve_json("null");
}

void register_print_bodies(commands::Dispatcher& dispatcher) {
    dispatcher.register_handler("print_document", print_document);
    dispatcher.register_handler("write_recovery_copy", write_recovery_copy);
}

}  // namespace folivane_lib::bodies
