// The library's document: the engine handle and the writable model of the
// same bytes, the limits it was opened with, and the diagnostics gathered
// while it was parsed and read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "folivane/diagnostics.hpp"
#include "folivane/error.hpp"
#include "folivane/metadata.hpp"
#include "folivane_objkit/document.hpp"
#include "pdf_engine/blocks.hpp"
#include "pdf_engine/document.hpp"

namespace folivane::document {

struct ResourceLimits {
    // Compared with the input size before parsing.
    std::uint64_t max_file_bytes = 1'073'741'824;
    // Largest decoded stream; above 4,294,967,294 the bound stays 4,294,967,294.
    std::uint64_t max_stream_bytes = 268'435'456;
    // Largest decoded image in pixels; above 4,294,967,294 likewise.
    std::uint64_t max_image_pixels = 268'435'456;
    // Operator budget of each content stream.
    std::uint64_t max_operators = 50'000'000;
    // Deepest page-tree nesting visited.
    std::uint32_t max_object_depth = 256;

    // The engine's bounds for these limits.
    pdf_engine::limits::EngineLimits engine_limits() const;
    friend bool operator==(const ResourceLimits&, const ResourceLimits&) = default;
};

struct OpenOptions {
    // Largest accepted input in bytes.
    std::optional<std::uint64_t> memory_budget{};
    // Without it the engine's default limits apply (there is no unbounded
    // open); with it, its bounds, and the file-size check.
    std::optional<ResourceLimits> limits{};
    std::optional<std::string> password{};
};

// Shared by the document and the warning sink installed in its engine handle.
struct DiagnosticsList {
    std::mutex mutex;
    std::vector<diagnostics::Diagnostic> items;

    void append(diagnostics::Diagnostic d) {
        std::lock_guard lock(mutex);
        items.push_back(std::move(d));
    }
};

// A sink that turns every interpreter warning, on whatever thread, into a
// diagnostic appended to `list`.
pdf_interpret::interpret::WarningSink install_diagnostics_sink(std::shared_ptr<DiagnosticsList> list);

class Page {
public:
    Page(std::shared_ptr<const pdf_engine::document::PdfDocument> engine, std::size_t index)
        : engine_(std::move(engine)), index_(index) {}
    const pdf_engine::document::PdfDocument& engine() const { return *engine_; }
    // 0-based.
    std::size_t index() const { return index_; }

private:
    std::shared_ptr<const pdf_engine::document::PdfDocument> engine_;
    std::size_t index_;
};

class PdfDocument {
public:
    static std::expected<PdfDocument, Error> from_bytes_with(std::span<const std::uint8_t> bytes,
                                                             const OpenOptions& options);

    // The page at a 0-based index; PageOutOfRange names it from 1.
    std::expected<Page, Error> page(std::size_t index) const;
    std::size_t page_count() const { return engine_->page_count(); }
    metadata::Metadata metadata() const;

    // The engine's block extraction; leniency events raised on this thread
    // meanwhile join the diagnostics, errors are converted.
    std::expected<std::vector<pdf_engine::blocks::Block>, Error> extract_blocks(
        const pdf_engine::blocks::ExtractOptions& options) const;

    // The engine's Markdown extraction, with the diagnostics and errors as
    // extract_blocks.
    std::expected<std::string, Error> extract_markdown(const pdf_engine::blocks::ExtractOptions& options) const;

    // A copy of the diagnostics so far, in the order they arose.
    std::vector<diagnostics::Diagnostic> diagnostics() const;
    const pdf_engine::document::PdfDocument& engine() const { return *engine_; }
    const std::shared_ptr<const pdf_engine::document::PdfDocument>& engine_handle() const { return engine_; }
    const folivane_objkit::document::Document& model() const { return model_; }
    const std::optional<ResourceLimits>& limits() const { return limits_; }
    const pdf_syntax::SharedBytes& bytes() const { return bytes_; }

private:
    PdfDocument(std::shared_ptr<const pdf_engine::document::PdfDocument> engine, std::optional<ResourceLimits> limits,
                folivane_objkit::document::Document model, std::shared_ptr<DiagnosticsList> diagnostics,
                pdf_syntax::SharedBytes bytes)
        : engine_(std::move(engine)),
          limits_(std::move(limits)),
          model_(std::move(model)),
          diagnostics_(std::move(diagnostics)),
          bytes_(std::move(bytes)) {}

    std::shared_ptr<const pdf_engine::document::PdfDocument> engine_;
    std::optional<ResourceLimits> limits_;
    folivane_objkit::document::Document model_;
    std::shared_ptr<DiagnosticsList> diagnostics_;
    pdf_syntax::SharedBytes bytes_;
};

}  // namespace folivane::document
