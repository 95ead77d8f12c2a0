/*
 * Turns model and I/O failures into readable text and finds a model failure buried under other
 * errors. Each text is built on demand from the fields set on the error object. An I/O error
 * prints its own message first and then that of the error it holds, while the search follows
 * source() links inwards.
 */
#include "pdf_ocr/runtime.hpp"

#include <fmt/format.h>

namespace pdf_ocr::runtime {

std::string ModelError::to_string() const {
    switch (kind) {
        case ModelErrorKind::ModelNotAvailable:
            if (install_command) return fmt::format("{}. Install it with: {}", detail, *install_command);
            return detail;
        case ModelErrorKind::ChecksumMismatch: {
            const std::string unknown = "<unknown>";
            // For this kind, detail holds the computed hash, not a sentence.
            std::string text =
                fmt::format("model '{}' failed its checksum: {} has sha256 {}, expected {}", model.value_or(unknown),
                            path ? path->string() : unknown, detail, expected_sha256.value_or(unknown));
            if (install_command) text += fmt::format(". Reinstall it with: {}", *install_command);
            return text;
        }
        // These kinds ignore install_command even when it is set.
        case ModelErrorKind::VersionMismatch:
        case ModelErrorKind::ConflictingInit:
        case ModelErrorKind::Runtime:
            return detail;
    }
    return detail;
}

std::string IoError::to_string() const {
    if (inner_) return fmt::format("{}: {}", code_.message(), inner_->to_string());
    return code_.message();
}

ModelError feature_not_compiled(const ModelDescription& model, std::string_view feature) {
    ModelError e;
    e.kind = ModelErrorKind::ModelNotAvailable;
    e.model = model.name;
    e.install_command = model.install_command;
    e.detail = fmt::format(
        "the model {} is not available: this build was made without the optional feature \"{}\"; a build made with "
        "that feature enabled provides it",
        model.name, feature);
    return e;
}

const ModelError* model_error(const ChainedError& error) {
    // A chain is short; the bound only guards against a cycle of wrappers.
    const ChainedError* current = &error;
    for (int depth = 0; current && depth < 256; ++depth) {
        // The error passed in is tested first and the outermost match wins. The pointer refers to
        // an object in the chain, not a copy, so it must not outlive it.
        if (const auto* found = dynamic_cast<const ModelError*>(current)) return found;
        current = current->source();
    }
    return nullptr;
}

}  // namespace pdf_ocr::runtime
