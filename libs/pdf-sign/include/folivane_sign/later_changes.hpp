// What a file holds after the bytes a signature covers: the work of later
// signers only (their signature values, fields, widgets and appearances,
// and the form and page entries that list them), or changes of the
// document itself. A signature followed only by later signatures is as
// good as one that covers the whole file; other verifiers say so too.
#pragma once

#include <cstdint>

#include "pdf_syntax/pdf.hpp"

namespace folivane_sign::later_changes {

// Whether every object the file defines at or after `signed_end` is a later
// signature's or a listing of one. False whenever that cannot be told: a
// repaired cross-reference table, a revision at `signed_end` that does not
// open on its own (an encrypted file's with its own key), or more objects
// than are worth comparing.
bool only_signatures_after(const pdf_syntax::pdf::Pdf& pdf, std::uint64_t signed_end);

}  // namespace folivane_sign::later_changes
