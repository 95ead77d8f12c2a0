// The XMP pass of a validation run: the catalog rules it applies before it
// reads the packet, then every rule on the document's XMP metadata packet
// (packet and RDF syntax, the PDF/A identification schema, the value shapes
// of predefined properties, ...), each recording into the run's issue list.
// The pass reads the packet as text by substring search, never as a tree;
// it never fails and changes nothing.
#pragma once

#include <vector>

#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::xmp {

// The pass as the validation run calls it, with the run's object cache
// (which the catalog stage's embedded-file rule reads).
void validate_xmp(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, const check::ObjectCache& cache,
                  std::vector<ComplianceIssue>& issues);

// The pass on its own: the object cache is built for it.
void validate_xmp(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::xmp
