// What a file holds after the bytes a signature covers, told apart the way a
// certification's permissions tell it: later signatures (their values,
// fields, widgets and appearances, and the form and page entries that list
// them), document time stamps and validation data, values and appearances
// of fields that were already there, annotations, the document's metadata,
// and everything else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf_syntax/pdf.hpp"

namespace folivane_sign::later_changes {

struct LaterChanges {
    bool signing = false;     // later signatures
    bool validation = false;  // document time stamps, the validation data (/DSS)
    bool form_fill = false;   // values, states and appearances of existing non-signature fields
    bool annotating = false;  // annotations other than widgets added, changed or removed
    // The document information dictionary (/Info) or the catalog's XMP
    // /Metadata stream rewritten: what every save by a filling tool updates
    // (ModDate, Producer), none of what the document shows.
    bool metadata = false;
    bool other = false;  // any other change
    // What follows cannot be told apart: a repaired cross-reference table, a
    // revision at the signature's end that does not open on its own (an
    // encrypted file's with its own key), more objects than are worth
    // comparing.
    bool untold = false;

    // Only later signatures and validation data, or nothing at all.
    bool only_signatures() const { return !form_fill && !annotating && !metadata && !other && !untold; }
    // The kinds found, as the verification records name them: "signing",
    // "validation", "form_fill", "annotating", "metadata", "other",
    // "untold".
    std::vector<std::string> kinds() const;
};

// The changes of every object the file defines at or after `signed_end`
// against the revision that ends there; `untold` alone when that cannot be
// told.
LaterChanges changes_after(const pdf_syntax::pdf::Pdf& pdf, std::uint64_t signed_end);

}  // namespace folivane_sign::later_changes
