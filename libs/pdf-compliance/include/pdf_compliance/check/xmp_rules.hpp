// The check module's metadata rules that read the XMP packet as text: the
// document information dictionary against the packet, the PDF/A
// identification, the conformance letter a PDF/A-4 packet must not carry,
// the language alternatives of dc:title, dc:description and dc:rights, and
// the prefixes and value types of the extension-schema container. They are
// independent of the XMP pass, which checks some of the same properties by
// other means; both may report on one document.
//
// Every rule gets the packet with `get_xmp_metadata` and does nothing
// without one. All findings are errors without a location.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/record.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object/date.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

using Issues = std::vector<ComplianceIssue>;

// /Info against the packet: every text entry has its XMP counterpart, and
// title, author, subject, keywords and the two dates agree. Only PDF/A-1
// asks the two to be equivalent (a PDF/A-2 file whose Info differs from its
// packet is valid, PDF/A-4 keeps Info only beside /PieceInfo), so these
// comparisons run at part 1 alone and all record under "6.7.3", the clause
// of PDF/A-1 every Info/XMP mismatch stands under. The revision year that a
// packet claiming part 4 must carry is checked at every part. Nothing is
// checked once an earlier rule reported the identification or the packet
// broken ("6.7.11", "6.6.4", "6.5.2" or "6.7.3").
void check_info_xmp_consistency(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, Issues& issues);

// One /Info date against its XMP property (element, else attribute form):
// years, months and days must be equal; times and zones are not compared.
// A missing month or day, or one that does not read, counts as 1; an XMP
// year that does not read, an absent /Info date or an absent property
// record nothing.
void check_date_equivalence(const std::optional<pdf_syntax::object::date::DateTime>& info_date, std::string_view label,
                            std::string_view property, std::string_view text, Issues& issues);

// Whether `key` occurs in the raw text of the object that the last classic
// trailer names as /Info ("N G R" within 30 bytes of the key). The object's
// header must not follow a digit, so that the header of object 112 is not
// taken for object 12's. False for a file without a "trailer" keyword (a
// cross-reference stream) and whenever the bytes do not have that shape.
bool raw_info_has_key(std::string_view file, std::string_view key);

// The packet text holds "pdfaid:part" somewhere (any form, comments too).
void check_xmp_pdfa_identification(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);

// A PDF/A-4 packet states no pdfaid:conformance, as element or attribute,
// other than E or F, the letters of PDF/A-4e and PDF/A-4f.
void check_pdfa4_conformance_absent(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);

// dc:title, dc:description and dc:rights, where present, are written as an
// element holding an rdf:Alt whose items all carry xml:lang. At most one
// finding; nothing for a packet that is not text.
void check_xmp_lang_alt_properties(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);

// The extension-schema container and its fields use the prescribed
// prefixes, every property's value type is built in or declared by the
// packet, declared value types carry their namespace; without a container,
// no Dynamic Media (xmpDM:) property is used. At most one finding.
void check_xmp_extension_schema(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);

// The 30 value types an extension property may name without declaring
// them, compared exactly.
std::span<const std::string_view> extension_builtin_value_types();

}  // namespace pdf_compliance::check
