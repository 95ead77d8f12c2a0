// XFA forms: whether a document carries one, and its flattened static copy.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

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

// What turns an XFA document's bytes (opened with the password, empty for
// none) into the bytes of its static copy, or says why not. The XFA library
// sits above the engine, so the application installs it at start-up.
using Flattener = std::function<std::expected<pdf_syntax::SharedBytes, std::string>(
    const pdf_syntax::SharedBytes& bytes, std::string_view password)>;
// Replaces the installed flattener (an empty one uninstalls it). Any thread.
void set_flattener(Flattener flattener);

// The flattened static copy of an XFA document's bytes through the installed
// flattener; XfaFlattenFailed when none is installed or it failed, and
// callers then fall back to the unflattened pages.
std::expected<pdf_syntax::SharedBytes, EngineError> flatten_cached(const pdf_syntax::SharedBytes& bytes,
                                                                   std::string_view password = {});

}  // namespace pdf_engine::xfa
