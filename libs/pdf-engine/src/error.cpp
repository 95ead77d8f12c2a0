/*
 * Turns the engine's error values into text in two forms: a message for readers and a debug form
 * that names the variant and its fields. EngineError visits its variant and formats the
 * alternative it holds. An Io alternative passes the call on to IoError, whose payload is either
 * empty, so its own message is used, or a typed error that supplies the text. In the debug forms,
 * free text goes through debug_quote and floats through the detail helpers, while nested debug
 * texts are inserted as they are.
 */
#include "pdf_engine/error.hpp"

#include <charconv>
#include <cmath>

#include "float_text.hpp"
#include "folivane_support/counted.hpp"
#include "folivane_support/overloaded.hpp"
#include "folivane_support/text.hpp"

namespace pdf_engine::error {

namespace {

using folivane_support::Overloaded;

// Two decimals, as the page geometry text shows its sides.
std::string two_decimals(float v) {
    // Handled before formatting because fmt would write a NaN in lower case, with a minus if its
    // sign bit is set.
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // 595.276 becomes "595.28" and 612 becomes "612.00".
    return fmt::format("{:.2f}", v);
}

}  // namespace

// The names match the enumerators' spelling, since IoError::debug() inserts them unquoted as the
// kind.
std::string_view kind_name(IoError::Kind kind) {
    switch (kind) {
        case IoError::Kind::NotFound:
            return "NotFound";
        case IoError::Kind::PermissionDenied:
            return "PermissionDenied";
        case IoError::Kind::InvalidInput:
            return "InvalidInput";
        case IoError::Kind::InvalidData:
            return "InvalidData";
        case IoError::Kind::UnexpectedEof:
            return "UnexpectedEof";
        case IoError::Kind::Other:
            return "Other";
    }
    // Reached just for a value outside the enumerators, such as one cast from an integer. With no
    // default label, a compiler can warn when a new kind lacks a case.
    return "Other";
}

// Reads side and value for InvalidClipMargins alone; the other kinds have fixed texts. The value
// takes its display form, so a margin of -2.0 reads "got -2" and a NaN reads "got NaN".
std::string OptionsError::message() const {
    switch (kind) {
        case Kind::ConflictingPageSelection:
            return "cannot combine pages with first_page/page_count: pass one or the other";
        case Kind::InvalidClipMargins:
            return fmt::format("invalid clip margins: {} must be finite and at least 0, got {}", side,
                               detail::display_f64(value));
        case Kind::BalancedIsMarkdownOnly:
            // Neither extraction call reads this quality in this build: block
            // extraction refuses it here, Markdown extraction for want of the
            // learned layout model. The text says both.
            return "quality `balanced` is not available in this build: extract_blocks does not read it, and "
                   "extract_markdown needs the `ort-layout` build for it";
        case Kind::TatrNeedsOrtTables:
            return "tatr table structure needs the `ort-tables` build; this build has no ONNX Runtime";
    }
    // A kind outside the enumerators gives an empty string, unlike kind_name, which falls back to
    // "Other".
    return {};
}

// Doubled braces in the format strings print as single ones. Here the margin takes its debug form,
// so -2.0 stays "-2.0" where message() shows "-2".
std::string OptionsError::debug() const {
    switch (kind) {
        case Kind::ConflictingPageSelection:
            return "ConflictingPageSelection";
        case Kind::InvalidClipMargins:
            return fmt::format("InvalidClipMargins {{ side: {}, value: {} }}", debug_quote(side),
                               detail::debug_f64(value));
        case Kind::BalancedIsMarkdownOnly:
            return "BalancedIsMarkdownOnly";
        case Kind::TatrNeedsOrtTables:
            return "TatrNeedsOrtTables";
    }
    return {};
}

// A monostate payload means no typed error is attached, and the stored message is the text. With a
// typed payload that message is not read, so text placed there beside a payload does not show. The
// kind appears in debug() but not here.
std::string IoError::display() const {
    return std::visit(
        Overloaded{[&](std::monostate) { return message; }, [](const OptionsError& e) { return e.message(); },
                   [](const OcrError& e) { return e.message; }, [](const ModelError& e) { return e.message; }},
        payload);
}

// "Error" marks a plain kind and message, "Custom" one that wraps a typed error. A new payload
// type needs its own lambda both here and in display(), or std::visit does not compile.
std::string IoError::debug() const {
    return std::visit(Overloaded{[&](std::monostate) {
                                     return fmt::format("Error {{ kind: {}, message: {} }}", kind_name(kind),
                                                        debug_quote(message));
                                 },
                                 [&](const OptionsError& e) {
                                     // Not quoted, because OptionsError::debug() already returns
                                     // structured text.
                                     return fmt::format("Custom {{ kind: {}, error: {} }}", kind_name(kind), e.debug());
                                 },
                                 [&](const OcrError& e) {
                                     return fmt::format("Custom {{ kind: {}, error: OcrError {{ message: {} }} }}",
                                                        kind_name(kind), debug_quote(e.message));
                                 },
                                 [&](const ModelError& e) {
                                     return fmt::format("Custom {{ kind: {}, error: ModelError {{ message: {} }} }}",
                                                        kind_name(kind), debug_quote(e.message));
                                 }},
                      payload);
}

// The value is visited by const reference and a new string is returned, so the error can be
// formatted repeatedly. Io adds no prefix: its text is exactly what IoError::display() gives.
std::string EngineError::message() const {
    return std::visit(
        Overloaded{
            [](const InvalidPdf& e) { return fmt::format("invalid PDF: {}", e.message); },
            [](const PageOutOfRange& e) {
                // The index is printed as stored, without adding 1.
                return fmt::format("page {} out of range (document has {})", e.index,
                                   folivane_support::text::counted(e.count, "page", "pages"));
            },
            [](const RenderError& e) { return fmt::format("render error: {}", e.message); },
            [](const Io& e) { return e.error.display(); },
            [](const Encrypted& e) { return fmt::format("PDF is encrypted: {}", e.message); },
            [](const InvalidPageGeometry& e) {
                // Rounded for reading: a width of 595.276 shows as 595.28 here but as 595.276 in
                // debug(), so use that form to tell close sizes apart.
                return fmt::format("invalid page geometry (w={}pt, h={}pt): {}", two_decimals(e.width),
                                   two_decimals(e.height), e.reason);
            },
            [](const XfaFlattenFailed& e) { return fmt::format("XFA flatten failed: {}", e.message); },
            [](const LimitExceeded& e) { return fmt::format("resource limit exceeded: {}", e.error.message()); }},
        value_);
}

// Alternatives shown by one value use parentheses, those with several fields use braces and field
// names.
std::string EngineError::debug() const {
    return std::visit(
        Overloaded{
            [](const InvalidPdf& e) { return fmt::format("InvalidPdf({})", debug_quote(e.message)); },
            [](const PageOutOfRange& e) {
                // Index 7 with count 3 gives "PageOutOfRange { index: 7, count: 3 }".
                return fmt::format("PageOutOfRange {{ index: {}, count: {} }}", e.index, e.count);
            },
            [](const RenderError& e) { return fmt::format("RenderError({})", debug_quote(e.message)); },
            [](const Io& e) { return fmt::format("Io({})", e.error.debug()); },
            [](const Encrypted& e) { return fmt::format("Encrypted({})", debug_quote(e.message)); },
            [](const InvalidPageGeometry& e) {
                // The sides stay float on the way to text. Widened to double first, 0.1f would
                // print as 0.10000000149011612 instead of 0.1.
                return fmt::format("InvalidPageGeometry {{ width: {}, height: {}, reason: {} }}",
                                   detail::debug_f32(e.width), detail::debug_f32(e.height), debug_quote(e.reason));
            },
            [](const XfaFlattenFailed& e) { return fmt::format("XfaFlattenFailed({})", debug_quote(e.message)); },
            [](const LimitExceeded& e) { return fmt::format("LimitExceeded({})", e.error.debug()); }},
        value_);
}

// The debug texts in this namespace share this one entry point, so a change of quoting reaches
// them together.
std::string debug_quote(std::string_view text) { return folivane_support::text::debug_quoted(text); }

}  // namespace pdf_engine::error
