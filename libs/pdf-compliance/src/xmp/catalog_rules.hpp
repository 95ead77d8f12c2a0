// Stage 1 of the XMP pass: the rules on the document catalog and the pages
// that the pass applies before it reads the packet (optional-content
// configurations, presentations, embedded file specifications,
// requirements, widget and field additional actions, tagging by level and
// role-map cycles). Library-internal.
#pragma once

#include <vector>

#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::xmp {

// The embedded-file rule reads the run's object cache; when the memory
// bound stopped the cache, it walks the cross-reference table itself.
void check_catalog_rules(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, const check::ObjectCache& cache,
                         std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::xmp
