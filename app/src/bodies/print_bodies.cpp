#include "folivane_lib/bodies/print_bodies.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

#include "folivane_lib/app_state.hpp"
#include "folivane_lib/applog.hpp"
#include "folivane_lib/atomic_file.hpp"
#include "folivane_lib/printing.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::bodies {

namespace {

using commands::Call;

}  // namespace

void print_document(Call& call) {
    AppState* state = call.state<AppState>("state");
    if (!state || !call.args()) return;
    AppHandle* app = call.app();
    if (!app) return call.reject("the application handle is not available for command `print_document`");
    auto bytes = state->with_document([](const OpenDocument& doc) { return doc.print_copy(); });
    if (!bytes) return call.reject(bytes.error());
    auto path = print_copy_path(*app);
    if (!path) return call.reject(path.error());
    if (auto written = atomic_file::replace(*path, *bytes); !written) {
        return call.reject(fmt::format("Failed to prepare printing: {}", written.error().message));
    }
    applog(fmt::format("print: handing a {} byte print copy to the system", bytes->size()));
    auto printed = platform_print(*app, path->string());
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
    AppState* state = call.state<AppState>("state");
    if (!state) return;
    auto args = call.args();
    if (!args) return;
    std::string level = std::move(args->get<std::string>("level"));
    auto output = security::validate_dialog_output_path(args->get<std::string>("outputPath"), security::PDF_EXTENSIONS);
    if (!output) return call.reject(output.error());
    auto clone = state->with_document([](const OpenDocument& doc) -> std::expected<folivane_objkit::document::Document, std::string> {
        return doc.document().clone();
    });
    if (!clone) return call.reject(clone.error());
    applog("export: PDF/A conversion started on worker thread");
    auto joined = call.runtime()
                      .run_blocking([&convert, document = std::move(*clone), level, path = *output]() mutable {
                          return convert(std::move(document), level, path);
                      })
                      .get();
    if (!joined) return call.reject("PDF/A conversion task failed: " + joined.error().message);
    auto& result = *joined;
    if (!result) {
        applog("export: PDF/A conversion failed: " + result.error());
        return call.reject(result.error());
    }
    applog(fmt::format("export: PDF/A conversion finished in {} ms at {:.2f}x the input size", result->elapsed_ms,
                       result->size_ratio()));
    call.resolve_json(result->to_json().dump());
}

void register_print_bodies(commands::Dispatcher& dispatcher) {
    dispatcher.register_handler("print_document", print_document);
}

}  // namespace folivane_lib::bodies
