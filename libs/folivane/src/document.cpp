/*
 * Opens a PDF from bytes in memory and serves it through two models of the same file: a read-side
 * engine for pages, text and Info strings, and a writable object model for the raw date strings.
 * Opening checks sizes, parses, builds the engine, then loads the writable model; a failed check,
 * parse or model load ends it with the library's own error type. The document and the sink handed
 * to the engine share one diagnostics list, so warnings raised later, such as during rendering,
 * still reach it. The code here holds the list's mutex while it touches the items.
 */
#include "folivane/document.hpp"

#include "folivane_objkit/load_options.hpp"
#include "pdf_syntax/leniency.hpp"

namespace folivane::document {

namespace {

using diagnostics::Diagnostic;
using error::DecryptionFailureReason;

// Why the read side refused the document, as the library says it. A
// password that does not open it is "required" when none was given; an
// encryption the read side cannot handle is named as such rather than
// blamed on the password.
Error open_failure(const pdf_syntax::pdf::LoadPdfError& load, bool password_given) {
    // A load error that is not about decryption goes through the engine's error type, so
    // Error::from_engine sorts it like errors raised after opening.
    if (load.kind() != pdf_syntax::pdf::LoadPdfError::Kind::Decryption)
        return Error::from_engine(pdf_engine::document::PdfDocument::load_error(load));
    using pdf_syntax::crypto::DecryptionError;
    switch (load.decryption_error()) {
        case DecryptionError::UnsupportedAlgorithm:
            return error::DecryptionFailed{DecryptionFailureReason::UnsupportedAlgorithm};
        case DecryptionError::InvalidEncryption:
        case DecryptionError::MissingIDEntry:
            return error::DecryptionFailed{DecryptionFailureReason::MalformedDictionary};
        case DecryptionError::PasswordProtected:
            break;
    }
    return error::DecryptionFailed{password_given ? DecryptionFailureReason::WrongPassword
                                                  : DecryptionFailureReason::PasswordRequired};
}

}  // namespace

// The pixel and stream limits are 64-bit and are cut to what the read side holds: 1 << 33 becomes
// 4294967294, while 77 stays 77. The values are given by position, so pixels must stay ahead of
// stream bytes.
pdf_engine::limits::EngineLimits ResourceLimits::engine_limits() const {
    using pdf_engine::limits::clamp_read_limit;
    return {max_object_depth, clamp_read_limit(max_image_pixels), clamp_read_limit(max_stream_bytes), max_operators};
}

// The lambda owns a share of the list, so the list lives as long as the sink does, even after the
// document is gone.
pdf_interpret::interpret::WarningSink install_diagnostics_sink(std::shared_ptr<DiagnosticsList> list) {
    return pdf_interpret::interpret::WarningSink(
        [list = std::move(list)](const pdf_interpret::interpret::InterpreterWarning& warning) {
            list->append(Diagnostic::from_interpreter_warning(warning));
        });
}

std::expected<PdfDocument, Error> PdfDocument::from_bytes_with(std::span<const std::uint8_t> bytes,
                                                               const OpenOptions& options) {
    // Size checks come before any parsing.
    if (options.limits && bytes.size() > options.limits->max_file_bytes)
        return std::unexpected(
            Error(error::ResourceLimitExceeded{error::ResourceLimitKind::FileTooLarge, bytes.size(),
                                               static_cast<std::size_t>(options.limits->max_file_bytes)}));
    // Tested after the file limit, so a file above both reports the file limit. A size equal to a
    // limit passes.
    if (options.memory_budget && bytes.size() > *options.memory_budget)
        return std::unexpected(
            Error(error::MemoryBudgetExceeded{bytes.size(), static_cast<std::size_t>(*options.memory_budget)}));

    auto shared = pdf_syntax::SharedBytes::copy_of(bytes);
    auto list = std::make_shared<DiagnosticsList>();
    // Kept apart because the fallback below hides whether a password was given, and open_failure
    // needs that to choose between PasswordRequired and WrongPassword.
    const bool password_given = options.password.has_value();

    pdf_engine::document::OpenOptions engine_options;
    engine_options.password = options.password.value_or("");
    engine_options.limits = options.limits ? options.limits->engine_limits() : pdf_engine::limits::EngineLimits{};
    engine_options.warning_sink = install_diagnostics_sink(list);

    // Collecting must start before the parse, and the events are taken before the error check, so
    // a failed open leaves none behind on this thread.
    pdf_syntax::leniency::start_collecting();
    auto pdf = pdf_syntax::pdf::Pdf::new_with_password_and_limits(shared, pdf_syntax::as_bytes(engine_options.password),
                                                                  engine_options.limits.read_limits());
    const auto events = pdf_syntax::leniency::take_collected();
    if (!pdf) return std::unexpected(open_failure(pdf.error(), password_given));

    // Both flags are read before pdf is moved into the engine.
    const bool xref_rebuilt = pdf->xref_rebuilt();
    const bool page_tree_rebuilt = pdf->page_tree_rebuilt();
    auto engine = pdf_engine::document::PdfDocument::from_pdf(std::move(*pdf), engine_options);
    {
        // The engine already holds a sink to this list, hence the lock before the document even
        // exists. Rebuild notes go in ahead of the parser's events.
        std::lock_guard lock(list->mutex);
        if (xref_rebuilt) list->items.push_back(Diagnostic::xref_rebuilt());
        if (page_tree_rebuilt) list->items.push_back(Diagnostic::page_tree_rebuilt());
        for (const auto& event : events) list->items.push_back(Diagnostic::from_leniency_event(event));
    }

    // The writable model gets the password too: a file with a user password
    // does not load without it.
    auto load = options.password ? folivane_objkit::load_options::LoadOptions::with_password(*options.password)
                                 : folivane_objkit::load_options::LoadOptions{};
    auto model = folivane_objkit::document::Document::load_mem_with_options(bytes, std::move(load));
    if (!model) return std::unexpected(Error::from_objkit(model.error()));

    return PdfDocument(std::make_shared<const pdf_engine::document::PdfDocument>(std::move(engine)), options.limits,
                       std::move(*model), std::move(list), std::move(shared));
}

// The index counts from 0 and the error from 1: index 4 in a document of four pages reports page
// 5.
std::expected<Page, Error> PdfDocument::page(std::size_t index) const {
    const std::size_t count = engine_->page_count();
    if (index >= count) return std::unexpected(Error(error::PageOutOfRange{index + 1, count}));
    return Page(engine_, index);
}

namespace {

// Runs one extraction call, adding the leniency events it raised on this
// thread to the diagnostics.
template <class Call>
auto collecting(DiagnosticsList& diagnostics, Call&& call) {
    // The mutex is not held while the call runs, since the engine can append to the same list
    // through its sink meanwhile. The events are added whether the call succeeded or failed.
    pdf_syntax::leniency::start_collecting();
    auto result = call();
    const auto events = pdf_syntax::leniency::take_collected();
    if (!events.empty()) {
        std::lock_guard lock(diagnostics.mutex);
        for (const auto& event : events) diagnostics.items.push_back(Diagnostic::from_leniency_event(event));
    }
    return result;
}

}  // namespace

std::expected<std::vector<pdf_engine::blocks::Block>, Error> PdfDocument::extract_blocks(
    const pdf_engine::blocks::ExtractOptions& options) const {
    auto blocks = collecting(*diagnostics_, [&] { return engine_->extract_blocks(options); });
    if (!blocks) return std::unexpected(Error::from_engine(blocks.error()));
    return std::move(*blocks);
}

std::expected<std::string, Error> PdfDocument::extract_markdown(
    const pdf_engine::blocks::ExtractOptions& options) const {
    auto markdown = collecting(*diagnostics_, [&] { return engine_->extract_markdown(options); });
    if (!markdown) return std::unexpected(Error::from_engine(markdown.error()));
    return std::move(*markdown);
}

// Strings and keywords come from the engine, dates from the writable model. A missing Info entry,
// a failed dereference or a value that is no dictionary returns early with the dates unset and the
// engine's fields kept.
metadata::Metadata PdfDocument::metadata() const {
    auto info = engine_->info();
    metadata::Metadata m;
    m.title = std::move(info.title);
    m.author = std::move(info.author);
    m.subject = std::move(info.subject);
    m.creator = std::move(info.creator);
    m.producer = std::move(info.producer);
    if (info.keywords) m.keywords = metadata::parse_keywords(*info.keywords);

    const auto* entry = model_.trailer.find("Info");
    if (!entry) return m;
    const auto resolved = model_.dereference(*entry);
    if (!resolved) return m;
    const auto* dict = resolved->second->if_dict();
    if (!dict) return m;
    m.creation_date = metadata::read_info_dates::read_string(model_, *dict, "CreationDate");
    m.modification_date = metadata::read_info_dates::read_string(model_, *dict, "ModDate");
    return m;
}

// Returns a copy made under the lock, so the caller can walk it while a render adds more warnings.
std::vector<diagnostics::Diagnostic> PdfDocument::diagnostics() const {
    std::lock_guard lock(diagnostics_->mutex);
    return diagnostics_->items;
}

}  // namespace folivane::document
