/*
 * Turns the alternative held by an OcrError into its display text, with one lambda for each kind.
 */
#include "pdf_ocr/error.hpp"

#include <fmt/format.h>

#include "folivane_support/counted.hpp"

namespace pdf_ocr::error {

namespace {
// Inherits the call operators of its lambdas as one overload set, so std::visit stops compiling if
// Variant gains a kind without a lambda.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Deduces the bases from the lambdas passed in, whose types have no names to write out.
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

std::string OcrError::to_string() const {
    return std::visit(
        Overload{
            [](const Pdf& e) { return fmt::format("PDF error: {}", e.error.message()); },
            [](const Io& e) { return fmt::format("IO error: {}", e.detail.empty() ? e.code.message() : e.detail); },
            [](const PageOutOfRange& e) {
                // The page number is printed as stored, without shifting its base.
                return fmt::format("page {} out of range (document has {})", e.page,
                                   folivane_support::text::counted(e.page_count, "page", "pages"));
            },
            [](const Engine& e) { return fmt::format("OCR engine error: {}", e.text); },
            [](const Render& e) { return fmt::format("render error: {}", e.text); },
            [](const Message& e) { return e.text; },
        },
        value_);
}

}  // namespace pdf_ocr::error
