// Graphics-state parameter dictionaries (ExtGState resources) under PDF/A.
//
// PDF/A-1 forbids in them blend modes other than Normal and Compatible, soft
// masks, constant alpha other than 1.0 and the keys /TR, /HTP and a /TR2
// other than /Default. Every part forbids overprint mode 1 where an
// ICCBased CMYK space is painted with overprint on; that is decided per
// painting operation from the drawn content, since a graphics state is only
// in force where "gs" sets it and only for the space it paints in (DeviceCMYK
// under a CMYK output intent is ordinary prepress practice and not this
// rule's concern).
//
// The halftone and transfer-function rules apply at every part to the
// graphics states of a page's own resources, its forms one level deep and
// its annotation appearances: halftone types 1 and 5 only, no halftone
// names, transfer functions in type 5 halftones for non-process colorants
// only, no /TR, no /TR2 other than /Default, no /HTO (nor, in PDF/A-2 and
// -3, its PDF 1.x name /HTP). They stand under the extended-graphics-state
// clause of each part (6.2.8 in PDF/A-1, 6.2.5 in the later parts).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf_compliance/check/annotations.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/check/stream_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// The graphics-state restrictions of `part`, the overprint rule through
// the pages' content and their annotations' appearances (`annotations`,
// as the run read them). At part 1 the document-wide /TR, /TR2, /HTP pass
// reads `cache` (the run's objects in table order), or the table itself
// where the cache stopped at its memory bound.
void check_extgstate_restrictions(const pdf_syntax::pdf::Pdf& pdf, const PageAnnotations& annotations,
                                  std::uint8_t part, std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams,
                                  const ObjectCache& cache);

// The halftone and transfer-function rules on every page; `streams` reads
// each form and appearance once per run (nothing is decoded).
void check_halftone_and_transfer(const pdf_syntax::pdf::Pdf& pdf, const PageAnnotations& annotations, std::uint8_t part,
                                 std::vector<ComplianceIssue>& issues, DecodedStreamCache& streams);

// The same rules on the graphics states of one resource dictionary, each
// finding at `location`.
void check_halftone_in_extgstate(const pdf_syntax::object::Dict& resources, std::string_view location,
                                 std::uint8_t part, std::vector<ComplianceIssue>& issues);

}  // namespace pdf_compliance::check
