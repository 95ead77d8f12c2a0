// XFA forms: whether a document carries one, and its flattened static copy.
#pragma once

#include <expected>

#include "pdf_engine/error.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_engine::document {
class PdfDocument;
}

namespace pdf_engine::xfa {

// True when the AcroForm's XFA entry holds a packet named "template": an
// array of name and stream pairs, or one stream holding the whole XDP.
bool has_xfa(const pdf_syntax::pdf::Pdf& pdf);
bool has_xfa(const document::PdfDocument& document);

// The flattened static copy of an XFA document's bytes. This build has no
// XFA layout engine, so it always fails with XfaFlattenFailed; callers fall
// back to the unflattened pages.
std::expected<pdf_syntax::SharedBytes, EngineError> flatten_cached(const pdf_syntax::SharedBytes& bytes);

}  // namespace pdf_engine::xfa
