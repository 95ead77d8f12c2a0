// The document catalog as the rules read it: the dictionary the trailer's
// /Root names, fetched anew through the table for each rule that asks.
// Library-internal.
#pragma once

#include <optional>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// None when the table has no catalog or it does not resolve to a
// dictionary.
inline std::optional<pdf_syntax::object::Dict> catalog_of(const pdf_syntax::pdf::Pdf& pdf) {
    const auto root = pdf.xref().root_ref();
    if (!root) return std::nullopt;
    return pdf.xref().get<pdf_syntax::object::Dict>(*root);
}

}  // namespace pdf_compliance::check
