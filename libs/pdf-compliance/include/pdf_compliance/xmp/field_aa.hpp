// The form fields' additional actions as the XMP pass's catalog stage
// reads them in parts 2 and 3: a node of the field tree (/Fields and 99
// levels of /Kids) that carries /AA and /FT or /T is reported, without a
// location; a pure widget kid is left to the widget rule. Bounded as the
// action walks are (see pdf_compliance/check/actions.hpp).
#pragma once

#include <cstddef>
#include <vector>

#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_compliance::xmp {

void check_field_aa_recursive(const pdf_syntax::object::Array& fields, std::vector<ComplianceIssue>& issues,
                              std::size_t depth);

}  // namespace pdf_compliance::xmp
