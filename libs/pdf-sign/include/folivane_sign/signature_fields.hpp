// The signatures of a read-side document, each named by its form field.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "folivane_sign/sig_dict.hpp"
#include "pdf_syntax/object/array.hpp"
#include "pdf_syntax/object/object_identifier.hpp"
#include "pdf_syntax/pdf.hpp"

namespace folivane_sign {

struct SignatureInfo {
    // The fully qualified field name; "Signature1" for a dictionary only the
    // object scan found.
    std::string field_name;
    SigDict sig_dict;
    // The signature dictionary's number, when the field names it by
    // reference.
    std::optional<pdf_syntax::object::ObjectIdentifier> value_id;
};

// Field trees are followed this deep at most.
inline constexpr std::size_t MAX_FIELD_DEPTH = 100;

// The signature fields of /AcroForm /Fields, depth first, each with its /V
// dictionary; then, page by page, those the form does not list but a
// page's widget leads to (its own /FT /Sig and /V, or its field's up the
// /Parent chain), each once. When neither finds one, and the form has
// /Fields, every dictionary of the document with /ByteRange, /Contents and
// a /SubFilter name.
std::vector<SignatureInfo> signature_fields(const pdf_syntax::pdf::Pdf& pdf);

// Appends the signature fields under one /Fields or /Kids array. A field
// reached twice (a /Kids cycle) is walked once, and the walk stops
// MAX_FIELD_DEPTH levels down. An empty prefix contributes nothing to the
// names below it.
void collect_sig_fields(const pdf_syntax::object::array::Array& fields, std::vector<SignatureInfo>& out,
                        const std::optional<std::string>& prefix,
                        std::set<pdf_syntax::object::ObjectIdentifier>& visited, std::size_t depth = 0);

}  // namespace folivane_sign
