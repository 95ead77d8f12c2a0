// Rules on the file's own structure: header, cross-reference data, trailer,
// encryption, linearization and the catalog's version. The header,
// cross-reference and trailer rules read the file's raw bytes as they were
// opened (nothing decrypted or decoded), so keywords inside stream data
// count like any other bytes; each is a forward scan of the bytes in memory
// with bounded look-arounds.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// The header "%PDF-M.N" (one digit each) with the version each part allows
// (any at part 1; 1.0 to 1.7 at parts 2 and 3; 2.n at part 4), and the
// binary comment ("%" and four bytes of 128 or more) at the start of the
// line right after the header line. Tag "6.1.2".
void check_file_header(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues);

// Every entry of every classic cross-reference section: ten digits, a
// space, five digits, a space, "f" or "n". A section's scan ends at
// "trailer" or at the first line that is neither a subsection header nor an
// entry. At most one issue, tag "6.1.3".
void check_xref_format(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// No cross-reference stream in part 1; the first "xref" keyword followed by
// an end-of-line marker and its first subsection header without a double
// space. Tag "6.1.4".
void check_xref_syntax(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, std::vector<ComplianceIssue>& issues);

// /ID in the trailer of the latest revision (in a linearized file, in the
// first-page trailer), its first identifier not empty; the same first
// identifier in every trailer of a linearized file; in part 4, /Info only
// with a catalog /PieceInfo and then none of the standard entries but
// ModDate. Tag "6.1.3".
void check_trailer_requirements(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part,
                                std::vector<ComplianceIssue>& issues);

// Whether the document is encrypted: the window of 2,000 bytes after the
// last "trailer" of the file holds "/Encrypt", or a cached cross-reference
// stream (/Type /XRef) has the key Encrypt. Records nothing; the run
// records the finding.
bool is_encrypted_cached(const pdf_syntax::pdf::Pdf& pdf, const ObjectCache& cache);

// The warning "Linearization dict missing /L" (tag "6.1.5") when the first
// object of the file is a linearization dictionary without its /L.
void check_linearization(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

// PDF/A-4: the catalog's /Version, when it is a name, reads "2." and a
// digit. Tag "6.1.12".
void check_catalog_version_pdfa4(const pdf_syntax::pdf::Pdf& pdf, std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check

namespace pdf_compliance::pdfa {

// `check::check_xref_syntax` at the level's part, then, unless a "6.1.4"
// finding stands in the list, the end-of-line marker after every "xref"
// keyword of the file.
void check_xref_syntax_pdfa(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::pdfa
