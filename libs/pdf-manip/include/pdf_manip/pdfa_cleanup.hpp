// Clean-up operations of the PDF/A conversion that its fix-up pass calls:
// forbidden annotations, balanced marked content, and two object tests.
#pragma once

#include <cstddef>
#include <set>

#include "folivane_objkit/document.hpp"
#include "folivane_objkit/object.hpp"
#include "pdf_manip/pdfa_target.hpp"

namespace pdf_manip::pdfa_cleanup {

using folivane_objkit::document::Document;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::ObjectId;

// Unlinks the annotations PDF/A forbids from the pages' /Annots arrays
// (direct, or an array object the page refers to), keeping the order of
// the others: 3D, Movie, Sound, Screen and annotations without /Subtype at
// every level, FileAttachment at 1a and 1b only (PDF/A-2 and -3 allow it,
// and at level 3 it often carries the e-invoice). The annotation objects
// stay in the document. Returns the number of entries removed.
std::size_t remove_forbidden_annotations(Document& document, pdfa::PdfATarget level);

// The ids of resource dictionaries: every /Resources given by reference,
// and each reference held directly in a resource dictionary (a category
// dictionary such as /Font or /XObject given by reference).
std::set<ObjectId> resource_dictionary_ids(const Document& document);

// /Type /StructElem, or else /S and /P present without /Subtype.
bool is_structure_element(const Dictionary& dictionary);

struct EmcCounts {
    std::size_t dropped = 0;   // EMC operators without an open BMC or BDC
    std::size_t appended = 0;  // EMC operators added to close open sequences
    friend bool operator==(const EmcCounts&, const EmcCounts&) = default;
};

// Balances marked content in the pages' content streams and in the form
// XObjects they use (each form once, 64 levels deep at most). A page's
// streams are one sequence, as readers draw them: a BDC in one stream may be
// closed in the next, and what is still open is closed at the end of the
// page's last stream. Strings, comments and inline-image data are skipped.
// A page with a stream that cannot be decoded is left alone.
EmcCounts fix_unbalanced_emc(Document& document);

}  // namespace pdf_manip::pdfa_cleanup
