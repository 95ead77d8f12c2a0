/*
 * Renders an exceeded limit as text in two forms: a message in rounded units and a debug form with
 * field names and exact numbers. Both visit the stored variant with one lambda per alternative, so
 * adding an alternative without extending both visits does not compile.
 */
#include "pdf_engine/limits.hpp"

#include <fmt/format.h>
#include "folivane_support/overloaded.hpp"

namespace pdf_engine::limits {

namespace {

using folivane_support::Overloaded;

// A unit is 1,048,576 bytes and the shift rounds down: 1,572,864 bytes give 1. A file one byte
// over a limit of 100 units therefore prints 100 for both numbers; the debug form shows the
// difference.
constexpr std::uint64_t mebibytes(std::uint64_t bytes) { return bytes >> 20; }
// Uses the decimal million, unlike the byte helper, and also rounds down: 2,999,999 pixels give 2.
constexpr std::uint64_t megapixels(std::uint64_t pixels) { return pixels / 1'000'000; }

}  // namespace

// The byte and pixel limits go through the rounding helpers, while depths and operator counts are
// printed as they are.
std::string LimitError::message() const {
    return std::visit(
        Overloaded{[](const FileTooLarge& e) {
                       return fmt::format("PDF file too large: {} MB (limit: {} MB)", mebibytes(e.actual_bytes),
                                          mebibytes(e.limit_bytes));
                   },
                   [](const StreamTooLarge& e) {
                       return fmt::format("Decompressed stream too large: {} MB (limit: {} MB)",
                                          mebibytes(e.actual_bytes), mebibytes(e.limit_bytes));
                   },
                   [](const ImageTooLarge& e) {
                       // The escape is the multiplication sign. The pixel count is the stored one,
                       // not a product computed here from width and height.
                       return fmt::format("Image too large: {}\u00D7{} ({} MP, limit: {} MP)", e.width, e.height,
                                          megapixels(e.pixels), megapixels(e.limit_pixels));
                   },
                   [](const ObjectDepthExceeded& e) {
                       return fmt::format("Object reference depth exceeded: {} (limit: {})", e.depth, e.limit);
                   },
                   [](const TooManyOperators& e) {
                       return fmt::format("Content stream has too many operators: {} (limit: {})", e.count, e.limit);
                   },
                   [](const XfaNestingTooDeep& e) {
                       return fmt::format("XFA template nesting too deep: {} (limit: {})", e.depth, e.limit);
                   },
                   [](const FormCalcRecursionTooDeep& e) {
                       return fmt::format("FormCalc recursion too deep: {} (limit: {})", e.depth, e.limit);
                   }},
        value_);
}

// No value is scaled here, so two errors that read alike in the message can still be told apart.
std::string LimitError::debug() const {
    return std::visit(
        Overloaded{[](const FileTooLarge& e) {
                       // Doubled braces are fmt's escape for a literal brace; single ones would be
                       // parsed as a replacement field.
                       return fmt::format("FileTooLarge {{ actual_bytes: {}, limit_bytes: {} }}", e.actual_bytes,
                                          e.limit_bytes);
                   },
                   [](const StreamTooLarge& e) {
                       return fmt::format("StreamTooLarge {{ actual_bytes: {}, limit_bytes: {} }}", e.actual_bytes,
                                          e.limit_bytes);
                   },
                   [](const ImageTooLarge& e) {
                       return fmt::format("ImageTooLarge {{ width: {}, height: {}, pixels: {}, limit_pixels: {} }}",
                                          e.width, e.height, e.pixels, e.limit_pixels);
                   },
                   [](const ObjectDepthExceeded& e) {
                       return fmt::format("ObjectDepthExceeded {{ depth: {}, limit: {} }}", e.depth, e.limit);
                   },
                   [](const TooManyOperators& e) {
                       return fmt::format("TooManyOperators {{ count: {}, limit: {} }}", e.count, e.limit);
                   },
                   [](const XfaNestingTooDeep& e) {
                       return fmt::format("XfaNestingTooDeep {{ depth: {}, limit: {} }}", e.depth, e.limit);
                   },
                   [](const FormCalcRecursionTooDeep& e) {
                       return fmt::format("FormCalcRecursionTooDeep {{ depth: {}, limit: {} }}", e.depth, e.limit);
                   }},
        value_);
}

}  // namespace pdf_engine::limits
