#include "folivane_lib/bodies/export_bodies.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "folivane_lib/applog.hpp"
#include "folivane_lib/bodies/common.hpp"
#include "folivane_lib/office_export.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::bodies {

namespace {

using folivane_objkit::document::Document;

const std::array<ConversionRow, 4> ROWS{{
    {"convert_to_docx", "docx", "export: DOCX conversion started on worker thread", "export: DOCX conversion finished",
     "export: DOCX conversion failed: ", "DOCX export task failed: ", pdf_session::convert_doc_to_docx},
    {"convert_to_xlsx", "xlsx", "export: XLSX conversion started on worker thread", "export: XLSX conversion finished",
     "export: XLSX conversion failed: ", "XLSX export task failed: ", pdf_session::convert_doc_to_xlsx},
    {"convert_to_pptx", "pptx", "export: PPTX conversion started on worker thread", "export: PPTX conversion finished",
     "export: PPTX conversion failed: ", "PPTX export task failed: ", pdf_session::convert_doc_to_pptx},
    {"export_as_markdown", "md", "export: Markdown extraction started on worker thread",
     "export: Markdown extraction finished", "export: Markdown extraction failed: ", "Markdown export task failed: ",
     structured_export::export_doc_as_markdown},
}};

// The clone of the open document for an export, unless its permissions keep
// its content in it: the exported file would carry none of them.
std::expected<Document, std::string> exportable_clone(const OpenDocument& doc) {
    if (!doc.access().content_may_leave()) return std::unexpected(std::string(EXPORT_NOT_PERMITTED));
    return doc.document().clone();
}

// The checked output path for the one allowed extension.
std::expected<std::string, std::string> checked_output(Start& begun, std::string_view extension) {
    const std::string_view allowed[] = {extension};
    return security::validate_dialog_output_path(begun.args.get<std::string>("outputPath"), allowed);
}

struct Copy {
    Document document;
    structured_export::Fingerprint key;
};

// The clone and the cache key, read together under the document lock.
std::expected<Copy, std::string> copy_with_key(AppState& state) {
    return state.with_document([](const OpenDocument& doc) -> std::expected<Copy, std::string> {
        return Copy{doc.document().clone(), doc.fingerprint()};
    });
}

struct ExportCopy {
    Document document;
    structured_export::Fingerprint key;
    std::shared_ptr<structured_export::TableCache> cache;
};

// The export right after a count of the same document state needs only the
// count's tables: they move, under the document lock, into a cache of this
// call's own (so no other export can take them too) and the document is not
// cloned, which on a large file costs more than writing the workbook. Any
// other state clones as the count does and reads the shared cache.
std::expected<ExportCopy, std::string> copy_or_counted_tables(AppState& state) {
    std::shared_ptr<structured_export::TableCache> shared = state.table_cache;
    return state.with_document([&shared](const OpenDocument& doc) -> std::expected<ExportCopy, std::string> {
        if (!doc.access().content_may_leave()) return std::unexpected(std::string(EXPORT_NOT_PERMITTED));
        const structured_export::Fingerprint key = doc.fingerprint();
        std::optional<structured_export::TableCache::Entry> counted;
        if (auto guard = shared->entry.lock()) {
            if (**guard && (**guard)->fingerprint == key) counted = std::exchange(**guard, std::nullopt);
        }
        if (!counted) return ExportCopy{doc.document().clone(), key, shared};
        auto own = std::make_shared<structured_export::TableCache>();
        if (auto guard = own->entry.lock()) **guard = std::move(counted);
        return ExportCopy{Document{}, key, std::move(own)};
    });
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

}  // namespace

std::span<const ConversionRow> conversion_rows() { return ROWS; }

void convert_document(Call& call, const ConversionRow& row) {
    auto begun = start(call);
    if (!begun) return;
    // A refused path is answered before the document is looked at, and
    // leaves no log line.
    auto output = checked_output(*begun, row.extension);
    if (!output) return call.reject(output.error());
    auto clone = begun->state->with_document(exportable_clone);
    if (!clone) return call.reject(clone.error());
    applog(row.started);
    auto finished =
        off_thread(call, [&row, document = std::move(*clone), path = std::filesystem::path(*output)]() mutable {
            return row.work(std::move(document), path);
        });
    // A failed task is answered but not logged; a failed conversion is both.
    if (!finished) return call.reject(std::string(row.task_failed) + finished.error().message);
    if (!*finished) {
        applog(std::string(row.failed) + finished->error());
        return call.reject(finished->error());
    }
    applog(row.finished);
    call.resolve_json("null");
}

void count_document_tables(Call& call, const TableCount& count) {
    auto begun = start(call);
    if (!begun) return;
    auto copy = copy_with_key(*begun->state);
    if (!copy) return call.reject(copy.error());
    std::shared_ptr<structured_export::TableCache> cache = begun->state->table_cache;
    applog("export: table count started on worker thread");
    const auto since = std::chrono::steady_clock::now();
    auto counted = off_thread(call, [&count, cache, copy = std::move(*copy)]() mutable {
        return count(*cache, copy.key, std::move(copy.document));
    });
    if (!counted) return call.reject("Table count task failed: " + counted.error().message);
    if (!*counted) {
        applog("export: table count failed: " + counted->error());
        return call.reject(counted->error());
    }
    applog(fmt::format("export: table count finished ({} tables, {} ms)", **counted, elapsed_ms(since)));
    answer_json(call, Json(**counted));
}

void export_tables_to_xlsx(Call& call, const TableExport& write) {
    auto begun = start(call);
    if (!begun) return;
    auto output = checked_output(*begun, "xlsx");
    if (!output) return call.reject(output.error());
    auto copy = copy_or_counted_tables(*begun->state);
    if (!copy) return call.reject(copy.error());
    std::shared_ptr<structured_export::TableCache> cache = std::move(copy->cache);
    applog("export: table extraction started on worker thread");
    auto written =
        off_thread(call, [&write, cache, copy = std::move(*copy), path = std::filesystem::path(*output)]() mutable {
            return write(*cache, copy.key, std::move(copy.document), path);
        });
    if (!written) return call.reject("Table export task failed: " + written.error().message);
    if (!*written) {
        applog("export: table extraction failed: " + written->error());
        return call.reject(written->error());
    }
    applog(fmt::format("export: table extraction finished ({} tables)", **written));
    answer_json(call, Json(**written));
}

void register_export_bodies(commands::Dispatcher& dispatcher) {
    for (const ConversionRow& row : ROWS) {
        if (!row.work) continue;
        dispatcher.register_handler(std::string(row.command), [&row](Call& call) { convert_document(call, row); });
    }
    dispatcher.register_handler("count_document_tables", [](Call& call) { count_document_tables(call); });
    dispatcher.register_handler("export_tables_to_xlsx", [](Call& call) { export_tables_to_xlsx(call); });
}

}  // namespace folivane_lib::bodies
