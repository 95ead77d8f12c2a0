// Rules on the file's own structure: header, cross-reference data, trailer,
// encryption, linearization and the catalog's version.
#pragma once

#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// Whether the document is encrypted: the window of 2,000 bytes after the
// last "trailer" of the file holds "/Encrypt", or a cached cross-reference
// stream (/Type /XRef) has the key Encrypt. Records nothing; the run
// records the finding.
bool is_encrypted_cached(const pdf_syntax::pdf::Pdf& pdf, const ObjectCache& cache);

}  // namespace pdf_compliance::check
