// Rules on embedded files and file specifications: the type of every
// embedded file stream, external file references in part 2, the keys and
// MIME type that parts 3 and 4 require, the association with the document
// and the registration in the /EmbeddedFiles name tree; and what part 2
// and level 4 allow to be embedded at all.
//
// File specifications found by scanning objects are the indirect
// dictionaries whose /Type is Filespec in any case; the scans read the
// run's object cache when it is filled, else the table itself (the same
// objects in the same order). The name-tree walk keeps the nodes it has
// visited and stops after `WALK_BUDGET` visits.
//
// Part 2 and level 4 allow only embedded files that are PDF/A files
// themselves (PDF/A-1 or -2; at level 4 also -4); each is validated at the
// level it claims, one level deep: what it embeds in turn is judged by its
// claim alone. PDF/A-3, 4f and 4e allow any file, and 4f needs one.
#pragma once

#include <cstdint>
#include <string_view>

#include "pdf_compliance/check/actions.hpp"
#include "pdf_compliance/check/object_cache.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// Whether the document embeds files: a /Names /EmbeddedFiles entry, a
// catalog /AF array, or a cached object (dictionary or stream) with /EF.
bool has_embedded_files_cached(const pdf_syntax::pdf::Pdf& pdf, const ObjectCache& cache);

// Every embedded file stream of the /EmbeddedFiles tree, at every node,
// needs /Type /EmbeddedFile ("6.1.7.1", "6.9" at part 4).
void check_embedded_file_streams(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, Issues& issues);
void walk_name_tree_filespec(const pdf_syntax::object::Dict& node, std::string_view tag, Issues& issues,
                             WalkBudget& budget);

// Part 2: every scanned file specification without /EF ("6.8").
void check_filespec_without_ef(const pdf_syntax::pdf::Pdf& pdf, const ObjectCache& cache, std::uint8_t part,
                               Issues& issues);
// Parts 3 and 4, on the root /Names pairs of /EmbeddedFiles: /F, /UF,
// /AFRelationship and the stream's MIME type ("6.8", "6.9" at part 4).
void check_embedded_file_spec_keys(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, Issues& issues);
// Parts 3 and 4: an embedded file of the root /Names pairs and no catalog
// /AF array; at most one issue.
void check_embedded_file_af_association(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, Issues& issues);
// Parts 3 and 4: a scanned file specification with /EF and no
// /EmbeddedFiles tree; at most one issue.
void check_embedded_files_in_names_tree(const pdf_syntax::pdf::Pdf& pdf, const ObjectCache& cache, std::uint8_t part,
                                        Issues& issues);
// Parts 2 and level 4: every embedded file (of the name tree and of the
// scanned file specifications) must be a compliant PDF/A file of a
// permitted part. Level 4f: at least one embedded file.
void check_embedded_file_conformance(const pdf_syntax::pdf::Pdf& pdf, PdfALevel level, const ObjectCache& cache,
                                     Issues& issues);

}  // namespace pdf_compliance::check
