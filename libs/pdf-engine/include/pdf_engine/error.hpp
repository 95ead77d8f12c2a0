// The engine's failures: one EngineError per failing call, with the limit,
// option and OCR problems it carries.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "pdf_engine/limits.hpp"

namespace pdf_engine::error {

// Extraction options that contradict each other or this build.
struct OptionsError {
    enum class Kind : std::uint8_t {
        ConflictingPageSelection,
        InvalidClipMargins,
        BalancedIsMarkdownOnly,
        TatrNeedsOrtTables
    };
    Kind kind = Kind::ConflictingPageSelection;
    // InvalidClipMargins: which margin and its value.
    std::string_view side;
    double value = 0;

    static OptionsError conflicting_page_selection() { return {Kind::ConflictingPageSelection, {}, 0}; }
    static OptionsError invalid_clip_margins(std::string_view side, double value) {
        return {Kind::InvalidClipMargins, side, value};
    }
    static OptionsError balanced_is_markdown_only() { return {Kind::BalancedIsMarkdownOnly, {}, 0}; }
    static OptionsError tatr_needs_ort_tables() { return {Kind::TatrNeedsOrtTables, {}, 0}; }

    std::string message() const;
    std::string debug() const;
    friend bool operator==(const OptionsError&, const OptionsError&) = default;
};

// An OCR run that could not be done; the message is the whole text.
struct OcrError {
    std::string message;
    friend bool operator==(const OcrError&, const OcrError&) = default;
};

// A learned model the options asked for that is not available.
struct ModelError {
    std::string message;
    friend bool operator==(const ModelError&, const ModelError&) = default;
};

// An input/output failure, or a non-I/O problem carried as one so callers
// can tell it apart without a variant of its own (see `payload`).
struct IoError {
    enum class Kind : std::uint8_t { NotFound, PermissionDenied, InvalidInput, InvalidData, UnexpectedEof, Other };
    Kind kind = Kind::Other;
    // The platform's text of a plain I/O failure.
    std::string message;
    // Options problems travel as InvalidInput, OCR and model problems as Other.
    std::variant<std::monostate, OptionsError, OcrError, ModelError> payload;

    static IoError options(OptionsError e) { return {Kind::InvalidInput, {}, std::move(e)}; }
    static IoError ocr(OcrError e) { return {Kind::Other, {}, std::move(e)}; }
    static IoError model(ModelError e) { return {Kind::Other, {}, std::move(e)}; }

    // The payload's text when there is one, else the message.
    std::string display() const;
    std::string debug() const;
    friend bool operator==(const IoError&, const IoError&) = default;
};
std::string_view kind_name(IoError::Kind kind);

struct InvalidPdf {
    std::string message;
    friend bool operator==(const InvalidPdf&, const InvalidPdf&) = default;
};
struct PageOutOfRange {
    std::size_t index = 0;
    std::size_t count = 0;
    friend bool operator==(const PageOutOfRange&, const PageOutOfRange&) = default;
};
struct RenderError {
    std::string message;
    friend bool operator==(const RenderError&, const RenderError&) = default;
};
struct Io {
    IoError error;
    friend bool operator==(const Io&, const Io&) = default;
};
struct Encrypted {
    std::string message;
    friend bool operator==(const Encrypted&, const Encrypted&) = default;
};
struct InvalidPageGeometry {
    float width = 0;
    float height = 0;
    std::string reason;
    friend bool operator==(const InvalidPageGeometry&, const InvalidPageGeometry&) = default;
};
struct XfaFlattenFailed {
    std::string message;
    friend bool operator==(const XfaFlattenFailed&, const XfaFlattenFailed&) = default;
};
struct LimitExceeded {
    limits::LimitError error;
    friend bool operator==(const LimitExceeded&, const LimitExceeded&) = default;
};

inline constexpr std::string_view ZERO_OR_NEGATIVE_DIMENSIONS = "page has zero or negative dimensions";
inline constexpr std::string_view TOO_SMALL_TO_RENDER = "page too small to render (< 1pt)";

// What a failing engine call reports. The display texts are shown to users
// unchanged.
class EngineError {
public:
    using Variant = std::variant<InvalidPdf, PageOutOfRange, RenderError, Io, Encrypted, InvalidPageGeometry,
                                 XfaFlattenFailed, LimitExceeded>;

    template <class T>
    requires std::is_constructible_v<Variant, T&&> EngineError(T&& value)
        : value_(std::forward<T>(value)) {}                                     // NOLINT(google-explicit-constructor)
    EngineError(limits::LimitError e) : value_(LimitExceeded{std::move(e)}) {}  // NOLINT
    EngineError(IoError e) : value_(Io{std::move(e)}) {}                        // NOLINT

    const Variant& value() const { return value_; }
    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value_);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value_);
    }

    // "page 7 out of range (document has 7 pages)", "resource limit exceeded:
    // Decompressed stream too large: 0 MB (limit: 0 MB)", ...
    std::string message() const;
    // The variant and its fields: "PageOutOfRange { index: 5, count: 3 }",
    // "LimitExceeded(StreamTooLarge { actual_bytes: 300, limit_bytes: 200 })".
    std::string debug() const;

    friend bool operator==(const EngineError&, const EngineError&) = default;

private:
    Variant value_;
};

// A quoted, escaped text as the debug forms show strings.
std::string debug_quote(std::string_view text);

}  // namespace pdf_engine::error

namespace pdf_engine {
using error::EngineError;
using limits::LimitError;
}  // namespace pdf_engine

template <>
struct fmt::formatter<pdf_engine::error::EngineError> : fmt::formatter<std::string_view> {
    auto format(const pdf_engine::error::EngineError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
template <>
struct fmt::formatter<pdf_engine::limits::LimitError> : fmt::formatter<std::string_view> {
    auto format(const pdf_engine::limits::LimitError& e, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(e.message(), ctx);
    }
};
