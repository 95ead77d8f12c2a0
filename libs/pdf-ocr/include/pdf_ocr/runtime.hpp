// The error of learned models that cannot be used in this build or on this
// machine, and the search for it along a chain of wrapped errors.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace pdf_ocr::runtime {

// An error value that may wrap another one (its source). The extraction code
// hands chains of these upwards; model_error finds the model failure in them.
class ChainedError {
public:
    virtual ~ChainedError() = default;
    virtual std::string to_string() const = 0;
    // The wrapped error, or null.
    virtual const ChainedError* source() const { return nullptr; }
};

enum class ModelErrorKind { ModelNotAvailable, ChecksumMismatch, VersionMismatch, ConflictingInit, Runtime };

class ModelError final : public ChainedError {
public:
    ModelErrorKind kind = ModelErrorKind::Runtime;
    std::optional<std::string> model;
    std::optional<std::string> expected_sha256;
    std::optional<std::filesystem::path> path;
    std::optional<std::string> install_command;
    std::optional<std::string> expected_ort;
    std::optional<std::string> found_ort;
    // The message; for a checksum mismatch, the digest found.
    std::string detail;

    // ModelNotAvailable: the detail, then ". Install it with: {}" when an
    // install command is known. ChecksumMismatch: "model '{}' failed its
    // checksum: {} has sha256 {}, expected {}" ("<unknown>" for what is
    // absent), then ". Reinstall it with: {}" when an install command is
    // known. The other kinds: the detail alone.
    std::string to_string() const override;
};

// An input or output failure, possibly wrapping another error (which
// model_error searches too).
class IoError final : public ChainedError {
public:
    IoError(std::error_code code, std::shared_ptr<const ChainedError> inner = nullptr)
        : code_(code), inner_(std::move(inner)) {}
    std::string to_string() const override;
    const ChainedError* source() const override { return inner_.get(); }
    std::error_code code() const { return code_; }

private:
    std::error_code code_;
    std::shared_ptr<const ChainedError> inner_;
};

// What feature_not_compiled needs to know of a model.
struct ModelDescription {
    std::string name;
    std::string install_command;
};

// A ModelNotAvailable error for a model this build was made without: it
// names the model and the build feature and says how to get a build with it.
ModelError feature_not_compiled(const ModelDescription& model, std::string_view feature);

// The first ModelError along the error and its chain of sources; null when
// there is none.
const ModelError* model_error(const ChainedError& error);

}  // namespace pdf_ocr::runtime
