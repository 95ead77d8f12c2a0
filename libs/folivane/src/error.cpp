/*
 * Defines how the library reports failures: errors of the PDF engine and of the writable object
 * model are converted to one variant type, which then yields an optional code and a message for
 * people. Code and message are both found by visiting that variant, and some messages end in a
 * documentation link built from the code. This ties the two together: an alternative whose message
 * prints the link must also have a code. Limit errors of seven kinds are flattened into one
 * alternative that holds a kind, the observed amount and the limit.
 */
#include "folivane/error.hpp"
#include "folivane_support/counted.hpp"
#include "folivane_support/overloaded.hpp"

namespace folivane::error {

namespace {

using folivane_support::Overloaded;

// These strings reach callers through Error::code() and form the anchor of the documentation link,
// so changing one changes both.
constexpr std::string_view CODE_UNSUPPORTED_ON_WASM = "E-ENV-UNSUPPORTED-ON-WASM";
constexpr std::string_view CODE_MISSING_DEPENDENCY = "E-ENV-MISSING-DEPENDENCY";
constexpr std::string_view CODE_RESOURCE_LIMIT = "E-BUDGET-RESOURCE-LIMIT";
constexpr std::string_view CODE_PAGE_OUT_OF_RANGE = "E-PAGE-OUT-OF-RANGE";
constexpr std::string_view CODE_PAGE_RANGE_INVALID = "E-PAGE-RANGE-INVALID";

// Picks the word by the count: 1 gives "1 page" and 4 gives "4 pages".
std::string pages(std::size_t count) { return folivane_support::text::counted(count, "page", "pages"); }

// Puts the measured value first and the limit second. The unit depends on the kind: bytes for
// files and streams, pixels for images, a depth or a count for the others.
ResourceLimitExceeded from_limit(const pdf_engine::limits::LimitError& limit) {
    namespace l = pdf_engine::limits;
    // The overload set has no catch-all, so a new alternative in LimitError stops the build here
    // until it gets a lambda.
    return std::visit(
        Overloaded{[](const l::FileTooLarge& e) {
                       return ResourceLimitExceeded{ResourceLimitKind::FileTooLarge, e.actual_bytes, e.limit_bytes};
                   },
                   [](const l::StreamTooLarge& e) {
                       return ResourceLimitExceeded{ResourceLimitKind::StreamTooLarge, e.actual_bytes, e.limit_bytes};
                   },
                   [](const l::ImageTooLarge& e) {
                       return ResourceLimitExceeded{ResourceLimitKind::ImageTooLarge, e.pixels, e.limit_pixels};
                   },
                   [](const l::ObjectDepthExceeded& e) {
                       return ResourceLimitExceeded{ResourceLimitKind::ObjectDepthExceeded, e.depth, e.limit};
                   },
                   [](const l::TooManyOperators& e) {
                       return ResourceLimitExceeded{ResourceLimitKind::TooManyOperators, e.count, e.limit};
                   },
                   [](const l::XfaNestingTooDeep& e) {
                       return ResourceLimitExceeded{ResourceLimitKind::XfaNestingTooDeep, e.depth, e.limit};
                   },
                   [](const l::FormCalcRecursionTooDeep& e) {
                       return ResourceLimitExceeded{ResourceLimitKind::FormCalcRecursionTooDeep, e.depth, e.limit};
                   }},
        limit.value());
}

}  // namespace

// These phrases are set into the middle of the ResourceLimitExceeded message, hence the lower case
// and no full stop.
std::string_view to_string(ResourceLimitKind kind) {
    switch (kind) {
        case ResourceLimitKind::FileTooLarge:
            return "file too large";
        case ResourceLimitKind::StreamTooLarge:
            return "decompressed stream too large";
        case ResourceLimitKind::ImageTooLarge:
            return "image too large (pixel count)";
        case ResourceLimitKind::ObjectDepthExceeded:
            return "object reference depth exceeded";
        case ResourceLimitKind::TooManyOperators:
            return "content stream operator count exceeded";
        case ResourceLimitKind::XfaNestingTooDeep:
            return "XFA template nesting too deep";
        case ResourceLimitKind::FormCalcRecursionTooDeep:
            return "FormCalc recursion too deep";
    }
    return "file too large";
}

// The phrase follows "Decryption failed: " in the message and must read on from it.
std::string_view to_string(DecryptionFailureReason reason) {
    switch (reason) {
        case DecryptionFailureReason::PasswordRequired:
            return "this document requires a password";
        case DecryptionFailureReason::WrongPassword:
            return "wrong password";
        case DecryptionFailureReason::UnsupportedAlgorithm:
            return "unsupported encryption algorithm";
        case DecryptionFailureReason::MalformedDictionary:
            return "malformed encryption dictionary";
    }
    return "wrong password";
}

// The code is appended unchanged, so E-PAGE-OUT-OF-RANGE gives a link that ends in
// "/errors#E-PAGE-OUT-OF-RANGE".
std::string docs_link(std::string_view code) { return fmt::format("{}/errors#{}", DOCS_BASE_URL, code); }

// Tries the engine's error kinds in turn. What no branch recognises, including an Io error with
// some other payload, ends as InvalidPdf with the engine's debug text; a page index past the end,
// for example, reads "PageOutOfRange { index: 2, count: 2 }".
Error Error::from_engine(const pdf_engine::EngineError& error) {
    namespace e = pdf_engine::error;
    // An Io error carries different payloads: bad options and OCR trouble become Unsupported,
    // while a model error stays Io. The options case needs both the InvalidInput kind and the
    // OptionsError payload.
    if (const auto* io = error.get_if<e::Io>()) {
        if (io->error.kind == e::IoError::Kind::InvalidInput &&
            std::holds_alternative<e::OptionsError>(io->error.payload))
            return Unsupported{error.message()};
        if (const auto* ocr = std::get_if<e::OcrError>(&io->error.payload))
            return Unsupported{"OCR error: " + ocr->message};
        if (std::holds_alternative<e::ModelError>(io->error.payload)) return Io{io->error, std::nullopt};
    }
    if (const auto* invalid = error.get_if<e::InvalidPdf>()) return InvalidPdf{invalid->message, std::nullopt};
    // The engine's text of a decryption failure says nothing the library's
    // reasons could use.
    if (error.is<e::Encrypted>()) return DecryptionFailed{DecryptionFailureReason::WrongPassword};
    // A stream limit hit while rendering, for example, arrives as ResourceLimitExceeded with the
    // kind StreamTooLarge.
    if (const auto* limit = error.get_if<e::LimitExceeded>()) return from_limit(limit->error);
    return InvalidPdf{error.debug(), std::nullopt};
}

// Keeps the object model's text but not its kind: callers see InvalidPdf for whatever went wrong
// there, with no byte offset.
Error Error::from_objkit(const folivane_objkit::Error& error) { return InvalidPdf{error.message(), std::nullopt}; }

// Five alternatives have a code and the generic lambda gives none for the rest. An exact parameter
// type wins over the generic one, so a new alternative compiles without a code until a lambda is
// added for it.
std::optional<std::string_view> Error::code() const {
    return std::visit(
        Overloaded{[](const UnsupportedOnWasm&) -> std::optional<std::string_view> { return CODE_UNSUPPORTED_ON_WASM; },
                   [](const MissingDependency&) -> std::optional<std::string_view> { return CODE_MISSING_DEPENDENCY; },
                   [](const ResourceLimitExceeded&) -> std::optional<std::string_view> { return CODE_RESOURCE_LIMIT; },
                   [](const PageOutOfRange&) -> std::optional<std::string_view> { return CODE_PAGE_OUT_OF_RANGE; },
                   [](const PageRangeInvalid&) -> std::optional<std::string_view> { return CODE_PAGE_RANGE_INVALID; },
                   [](const auto&) -> std::optional<std::string_view> { return std::nullopt; }},
        value_);
}

std::string Error::message() const {
    // Dereferences code(), so it may run just for alternatives that have one. It is a lambda, not
    // a value computed up front, because code() is empty for others such as Io. The five visitors
    // that call it match the five codes.
    const auto docs = [this] { return docs_link(*code()); };
    // Without a generic lambda, a new alternative in the variant fails to build until it gets a
    // text here.
    return std::visit(
        Overloaded{
            [](const Io& e) {
                if (e.path) return fmt::format("I/O error on {}: {}", *e.path, e.error.display());
                return fmt::format("I/O error: {}", e.error.display());
            },
            [](const FileNotFound& e) { return fmt::format("File not found: {}", e.path); },
            [](const InvalidPdf& e) {
                // Tests whether an offset is present, not its value, so offset 0 still prints
                // "Invalid PDF at byte 0".
                if (e.offset) return fmt::format("Invalid PDF at byte {}: {}", *e.offset, e.message);
                return fmt::format("Invalid PDF: {}", e.message);
            },
            [](const UnsupportedVersion& e) {
                return fmt::format("Unsupported PDF version {} (this build supports up to {})", e.version, e.supported);
            },
            [](const PdfAValidationFailed& e) {
                return fmt::format("PDF/A validation failed for profile {} with {} violation(s)",
                                   compliance::to_string(e.profile), e.violations);
            },
            [](const DecryptionFailed& e) { return fmt::format("Decryption failed: {}", to_string(e.reason)); },
            [](const InvalidSignature& e) { return fmt::format("Signature '{}' is invalid: {}", e.name, e.reason); },
            [&](const UnsupportedOnWasm& e) {
                return fmt::format("Operation `{}` is not supported on wasm32 targets.\n  Docs: {}", e.operation,
                                   docs());
            },
            [](const TextEditFailed& e) { return fmt::format("Text edit failed: {}", e.message); },
            [&](const MissingDependency& e) {
                return fmt::format("Missing dependency: {}.\n  Install: {}\n  Docs: {}", e.name, e.install_hint,
                                   docs());
            },
            [](const MemoryBudgetExceeded& e) {
                return fmt::format("Memory budget exceeded: requested {} bytes, limit is {}", e.requested, e.limit);
            },
            [&](const ResourceLimitExceeded& e) {
                return fmt::format("Resource limit exceeded: {} (observed {}, limit {}).\n  Docs: {}",
                                   to_string(e.kind), e.observed, e.limit, docs());
            },
            [&](const PageOutOfRange& e) {
                // The number already counts from 1 here; PdfDocument::page adds the one when it
                // makes the error.
                return fmt::format(
                    "Page {} does not exist: pages are numbered from 1, and this document has {}.\n  Docs: {}", e.page,
                    pages(e.count), docs());
            },
            [&](const PageRangeInvalid& e) {
                // A range that runs backwards gets its own text, because the page count is not
                // what is wrong with it: first 5 and last 3 print "Page range 5..=3 is empty".
                // With last equal to first, the second text is used.
                if (e.last < e.first)
                    return fmt::format(
                        "Page range {}..={} is empty: it ends before it starts. Pages are numbered from 1, and this "
                        "document has {}.\n  Docs: {}",
                        e.first, e.last, pages(e.count), docs());
                return fmt::format(
                    "Page range {}..={} does not fit this document: pages are numbered from 1, and this document "
                    "has {}.\n  Docs: {}",
                    e.first, e.last, pages(e.count), docs());
            },
            [](const Unsupported& e) { return fmt::format("Unsupported operation: {}", e.message); },
            [](const Internal& e) {
                return fmt::format("Internal error (please report): {} [folivane {}]", e.message, e.version);
            }},
        value_);
}

}  // namespace folivane::error
