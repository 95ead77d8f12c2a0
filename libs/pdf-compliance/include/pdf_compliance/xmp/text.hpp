// The text functions of the XMP validation pass. They differ from the
// check module's in small, deliberate ways (stated per function), which the
// rules of the pass rely on; the entity decoder is the same one.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "pdf_compliance/check/xmp_text.hpp"
#include "pdf_syntax/bytes.hpp"
#include "pdf_syntax/object/array.hpp"
#include "pdf_syntax/object/ref.hpp"

namespace pdf_compliance::xmp {

using check::decode_xml_entities;

// The element form first, trimmed and not entity-decoded, taken only when
// it is not empty and does not begin with "<" (nested markup); else the
// attribute form with double quotation marks only, trimmed, possibly
// empty, not decoded.
std::optional<std::string> extract_nested_value(std::string_view text, std::string_view name);

// As `check::extract_rdf_alt_value`, except that the closing property tag
// is searched from the end of the opening one.
std::optional<std::string> extract_rdf_alt_value(std::string_view text, std::string_view property);

// A document-information string for the XMP pass, never absent: after FE FF
// lenient UTF-16BE (an unpaired surrogate as U+FFFD, an odd last byte
// dropped); otherwise PDFDocEncoding, a code the encoding leaves undefined
// read as the code point of its number (U+FFFD from 0x80 to 0x9F).
std::string decode_pdf_string(pdf_syntax::Bytes bytes);

// Whether some rdf:li start tag without "xml:lang" carries a bare " lang="
// (or tab, then lang=) after its first seven bytes.
bool rdf_li_has_bare_lang(std::string_view text);

// Object number, then generation: the order in which later reports list the
// references.
struct ObjRefOrder {
    bool operator()(const pdf_syntax::object::ObjRef& a, const pdf_syntax::object::ObjRef& b) const {
        if (a.obj_number != b.obj_number) return a.obj_number < b.obj_number;
        return a.gen_number < b.gen_number;
    }
};
using ObjRefSet = std::set<pdf_syntax::object::ObjRef, ObjRefOrder>;

// Adds the indirect references of an optional-content /Order array to
// `refs`: elements read in order from the array's source, unresolved; a
// direct array walked the same way; anything else ignored; an element that
// cannot be read ends the walk of its array.
void collect_order_refs(const pdf_syntax::object::Array& array, ObjRefSet& refs);

}  // namespace pdf_compliance::xmp
