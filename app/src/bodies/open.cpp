#include "folivane_lib/bodies/open.hpp"

#include <fmt/format.h>
#include <malloc.h>
#include <nlohmann/json.hpp>

#include "folivane_lib/applog.hpp"
#include "folivane_lib/perf.hpp"
#include "folivane_lib/security.hpp"

namespace folivane_lib::bodies {

namespace {

using open_error::OpenError;
using open_error::OpenErrorCode;

void refuse(Call& call, const OpenError& error, bool log) {
    if (log) applog(fmt::format("open_pdf: refused {}: {}", open_error::code_text(error.code), error.detail));
    call.reject_json(error.to_json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

void open_pdf(Call& call) { open_pdf_with(call, &OpenDocument::open_checked); }

void open_pdf_with(Call& call, const OpenFn& open) {
    auto started = start(call);
    if (!started) return;
    AppState& state = *started->state;
    std::string path = std::move(started->args.get<std::string>("path"));
    std::optional<std::string> password = started->args.opt<std::string>("password");
    // An empty password is no password.
    if (password && password->empty()) password.reset();

    perf::mark("open_requested");
    applog(fmt::format("open_pdf: validating selected path (len {})", path.size()));
    auto validated = security::validate_existing_file(path, security::PDF_EXTENSIONS);
    if (!validated) return refuse(call, open_error::classify_path_refusal(path, validated.error()), true);
    applog("open_pdf: path validated; parsing document on worker thread");

    auto opened = off_thread(call, [open, file = *validated, password = std::move(password)]() {
        return open(file, password, pdf_session::OpenLimits{open_error::MAX_OPEN_BYTES, open_error::MAX_OPEN_PAGES});
    });
    if (!opened) return refuse(call, OpenError{OpenErrorCode::Unknown, opened.error().message}, false);
    if (!*opened) return refuse(call, opened->error(), true);

    applog("open_pdf: document parsed OK");
    perf::mark("parsed");
    pdf_session::DocumentInfo info = (*opened)->document_info();
    perf::mark("info_built");

    auto id = state.with_sessions([&](AppState::Book& book, AppState::DocSlot& slot, AppState::PathSlot& current) {
        return book.open(slot, current, std::move(**opened), *validated);
    });
    if (!id) return refuse(call, OpenError{OpenErrorCode::Unknown, id.error()}, false);
    state.announce_current_history();
    info.session_id = *id;
    answer_json(call, info.to_json());
    // Parsing a large document leaves most of what it allocated freed, spread
    // over the heaps of the threads that parsed it (about 90 MiB of a
    // 1,300-page manual's 340 MiB after its first page); the heaps keep it for
    // good unless told to give it back. Done once the answer is on its way.
    malloc_trim(0);
}

}  // namespace folivane_lib::bodies
