// Finding the invoice XML that a hybrid e-invoice carries as an embedded
// file, by its name in the catalog's /Names /EmbeddedFiles tree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "folivane_objkit/document.hpp"
#include "pdf_invoice/error.hpp"

namespace pdf_invoice::embed {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using pdf_invoice::error::InvoiceError;

// The decoded file may be at most this large. The invoice commands run on
// the window's thread, and a small Flate stream can inflate to gigabytes;
// 16 MiB is a dozen times the largest real invoice we have measured (1.3 MB).
inline constexpr std::size_t MAX_INVOICE_XML_BYTES = std::size_t{16} << 20;

// The names a hybrid invoice's XML is attached under, in the order they are
// asked for: Factur-X and ZUGFeRD 2.1, ZUGFeRD 1.0, ZUGFeRD 2.0 (which
// producers write in lower case), XRechnung.
inline constexpr std::array<std::string_view, 4> INVOICE_FILE_NAMES = {"factur-x.xml", "ZUGFeRD-invoice.xml",
                                                                       "zugferd-invoice.xml", "xrechnung.xml"};

// The dictionary an object is or refers to (references followed); null for
// anything else or a reference that does not resolve.
const Dictionary* resolve_dict(const Document& document, const Object& value);

// The decoded bytes of the embedded file whose name-tree key is `name`
// (compared byte for byte with the key read as UTF-8, invalid sequences
// replaced), or none when the document has no such file. The first pair of
// that name decides, even when it is broken. Child nodes of the tree are
// searched; a /Names array written as a reference is not. Errors: Parse for
// a malformed way to the catalog or a malformed entry ("no /EF in filespec"
// and the like, "decompress: {}" for a decode that fails or passes
// MAX_INVOICE_XML_BYTES), Pdf for an object that cannot be fetched.
std::expected<std::optional<std::vector<std::uint8_t>>, InvoiceError> extract_xml_attachment(const Document& document,
                                                                                             std::string_view name);

}  // namespace pdf_invoice::embed
