// Rules on digital signatures and document permissions: the handler and
// byte range of every signature value, the digest keys that DocMDP
// forbids in signature references, and the keys of the catalog's /Perms.
//
// The three field walks go down /Fields and 50 levels of /Kids, keep the
// fields they have visited and stop after `WALK_BUDGET` visits, so a
// field that many parents list is tested once and a crafted graph costs no
// more than a plain tree.
//
// A document signed more than once carries one incremental update per
// signature, and each signature covers only the file as it stood when it
// was made (its own revision). So only the signature whose range ends last
// must reach the end of the file; every other one must end where one of
// the file's revisions ends.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf_compliance/check/actions.hpp"
#include "pdf_compliance/report.hpp"
#include "pdf_syntax/object.hpp"
#include "pdf_syntax/pdf.hpp"

namespace pdf_compliance::check {

// Parts 2 to 4: every key of the catalog's /Perms other than DocMDP and UR3,
// in ascending byte order ("6.1.12", "6.1.11" at part 4).
void check_perms_dict(const pdf_syntax::pdf::Pdf& pdf, std::uint8_t part, Issues& issues);

// The handler warning and the missing /ByteRange of every signature value
// along the field tree of /AcroForm /Fields.
void check_signature_restrictions(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);
void check_sig_fields(const pdf_syntax::object::Array& fields, Issues& issues, WalkBudget& budget);

// The start and the end of every /ByteRange of four integers.
void check_sig_byterange_coverage(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);
// `file` is the whole file: its length and the places where its revisions
// end (just after "%%EOF" and the end-of-line marker that follows it).
void check_sig_byterange_fields(const pdf_syntax::object::Array& fields, std::string_view file, Issues& issues,
                                WalkBudget& budget);

// With /DocMDP in the catalog's /Perms: the digest keys of every
// signature reference dictionary.
void check_docmdp_signature_restriction(const pdf_syntax::pdf::Pdf& pdf, Issues& issues);
void check_sig_ref_digest_keys(const pdf_syntax::object::Array& fields, Issues& issues, WalkBudget& budget);

}  // namespace pdf_compliance::check
