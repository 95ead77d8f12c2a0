// The library's failures: one Error per failing call, each a complete
// sentence for users; five kinds end with a documentation line whose link
// carries a stable code ("E-PAGE-OUT-OF-RANGE", ...).
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "folivane/compliance.hpp"
#include "folivane_objkit/error.hpp"
#include "pdf_engine/error.hpp"

namespace folivane::error {

// The library's mirror of the engine's named limits, in the same order.
enum class ResourceLimitKind : std::uint8_t {
    FileTooLarge,
    StreamTooLarge,
    ImageTooLarge,
    ObjectDepthExceeded,
    TooManyOperators,
    XfaNestingTooDeep,
    FormCalcRecursionTooDeep,
};
// "file too large", "decompressed stream too large", ...
std::string_view to_string(ResourceLimitKind kind);

enum class DecryptionFailureReason : std::uint8_t {
    PasswordRequired,
    WrongPassword,
    UnsupportedAlgorithm,
    MalformedDictionary,
};
// "this document requires a password", "wrong password", ...
std::string_view to_string(DecryptionFailureReason reason);

struct Io {
    pdf_engine::error::IoError error;
    std::optional<std::string> path;
};
struct FileNotFound {
    std::string path;
};
struct InvalidPdf {
    std::string message;
    std::optional<std::size_t> offset;
};
struct UnsupportedVersion {
    std::string version;
    std::string supported;
};
struct PdfAValidationFailed {
    compliance::PdfAProfile profile = compliance::PdfAProfile::A2b;
    std::uint64_t violations = 0;
};
struct DecryptionFailed {
    DecryptionFailureReason reason = DecryptionFailureReason::WrongPassword;
};
struct InvalidSignature {
    std::string name;
    std::string reason;
};
struct UnsupportedOnWasm {
    std::string_view operation;
};
struct TextEditFailed {
    std::string message;
};
struct MissingDependency {
    std::string name;
    std::string install_hint;
};
struct MemoryBudgetExceeded {
    std::size_t requested = 0;
    std::size_t limit = 0;
};
struct ResourceLimitExceeded {
    ResourceLimitKind kind = ResourceLimitKind::FileTooLarge;
    std::size_t observed = 0;
    std::size_t limit = 0;
};
// 1-based page number.
struct PageOutOfRange {
    std::size_t page = 0;
    std::size_t count = 0;
};
// 1-based, inclusive.
struct PageRangeInvalid {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t count = 0;
};
struct Unsupported {
    std::string message;
};
struct Internal {
    std::string message;
    std::string version;
};

// Where the documentation links of the errors point: this address, then
// "/errors#" and the code.
inline constexpr std::string_view DOCS_BASE_URL = "https://folivane.org/docs";
std::string docs_link(std::string_view code);

class Error {
public:
    using Variant =
        std::variant<Io, FileNotFound, InvalidPdf, UnsupportedVersion, PdfAValidationFailed, DecryptionFailed,
                     InvalidSignature, UnsupportedOnWasm, TextEditFailed, MissingDependency, MemoryBudgetExceeded,
                     ResourceLimitExceeded, PageOutOfRange, PageRangeInvalid, Unsupported, Internal>;

    template <class T>
    requires std::is_constructible_v<Variant, T&&> Error(T&& value)
        : value_(std::forward<T>(value)) {}  // NOLINT(google-explicit-constructor)

    // An engine failure as the library reports it.
    static Error from_engine(const pdf_engine::EngineError& error);
    // A writable-model failure: InvalidPdf with the model's text.
    static Error from_objkit(const folivane_objkit::Error& error);

    const Variant& value() const { return value_; }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value_);
    }

    // The documentation code of the five kinds that carry one.
    std::optional<std::string_view> code() const;
    // The full text, documentation line included.
    std::string message() const;

private:
    Variant value_;
};

}  // namespace folivane::error

namespace folivane {
using error::Error;
}

template <>
struct fmt::formatter<folivane::error::Error> : fmt::formatter<std::string_view> {
    auto format(const folivane::error::Error& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
