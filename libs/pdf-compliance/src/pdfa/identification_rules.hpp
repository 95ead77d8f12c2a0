// The identification and file rules the run carries itself rather than
// calling a rule function. Library-internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pdfa/run.hpp"

namespace pdf_compliance::pdfa::rules {

// The tag of the metadata findings: "6.7.2", "6.6.2.1" in parts 2 and 3,
// "6.5.2" in part 4.
std::string_view metadata_tag(std::uint8_t part);
// The tag of the identification findings: "6.7.11", "6.6.4" in parts 2 and
// 3, "6.5.2" in part 4.
std::string_view identification_tag(std::uint8_t part);

inline constexpr std::string_view NO_XMP_METADATA = "No XMP metadata stream in catalog";
inline constexpr std::string_view ENCRYPTED = "Document is encrypted; PDF/A forbids encryption";
inline constexpr std::string_view ENCRYPTION_TAG = "6.1.1";

// Rule 1, part 1: the catalog's metadata stream must not carry /Filter.
void metadata_stream_filter(Run& run);
// Rules 2 to 6: a packet must exist, claim a part, and claim the level's
// part and conformance letter (compared exactly).
void identification_claim(Run& run);
// Rule 8: an issue under "6.7.3" and none under the identification or
// metadata tag: the identification schema could not be read.
void unreadable_identification(Run& run);
// Rule 9: no encryption.
void encryption(Run& run);
// The raw-byte rules below take the file's bytes (`Pdf::data()`).
//
// Rule 10: no space after "%PDF-M.N", and a comment on the line after the
// header line.
void header_line(std::string_view file, std::vector<ComplianceIssue>& issues);
// Rule 11: in a file whose last 4,096 bytes hold no "trailer" (cross-
// reference streams), no /ID array whose first identifier is empty.
// Skipped once a "6.1.3" finding stands in the list.
void empty_identifier_xref_stream(std::string_view file, std::vector<ComplianceIssue>& issues);
// Rule 12: nothing but white space after the last "%%EOF".
void data_after_end_marker(std::string_view file, std::vector<ComplianceIssue>& issues);
// Rule 13: the first "N G obj" followed by a space or tab, unless the
// object-header rule, whose findings are the issues from `first` on,
// already reported under the part's tag.
void obj_keyword_fallback(std::string_view file, std::uint8_t part, std::vector<ComplianceIssue>& issues,
                          std::size_t first);
// Rule 14: external file references in stream dictionaries found in the
// raw bytes, unless a "6.1.7.1" finding stands in the list.
void external_file_fallback(std::string_view file, std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::pdfa::rules
