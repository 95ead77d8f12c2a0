// The raw-byte rules of the header, cross-reference and trailer on the
// file's bytes alone, for the document rules of file_structure.hpp to call
// with `Pdf::data()` and for tests to call on byte strings that no reader
// would open. Library-internal.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf_compliance/report.hpp"

namespace pdf_compliance::check {

void check_file_header(std::string_view file, std::uint8_t part, std::vector<ComplianceIssue>& issues);
void check_xref_format(std::string_view file, std::vector<ComplianceIssue>& issues);
void check_xref_syntax(std::string_view file, std::uint8_t part, std::vector<ComplianceIssue>& issues);
// The end-of-line rule of every "xref" keyword after `check_xref_syntax`.
void check_every_xref_keyword(std::string_view file, std::vector<ComplianceIssue>& issues);
// Steps 1 and 2 of the trailer requirements: the identifier of the trailer
// that must carry one, and the identifiers of a linearized file's trailers.
void check_trailer_identifiers(std::string_view file, std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
