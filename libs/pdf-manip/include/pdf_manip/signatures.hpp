// Signatures taken off a document whose bytes are about to change: a
// rewritten file no longer holds the bytes they signed, and readers would
// show them as broken.
#pragma once

#include <cstddef>

#include "folivane_objkit/document.hpp"

namespace pdf_manip::signatures {

// When the form's /SigFlags and the catalog's /Perms (DocMDP, usage rights)
// go with the values: a conversion keeps the permissions of a document it
// found no signature value in; an unsigned copy drops them whatever it found.
enum class Permissions { WhenValuesRemoved, Always };

// Removes /V of every signature field (its /FT its own, or inherited through
// the form's field tree as readers inherit it), and /SigFlags and /Perms as
// `permissions` says; the number of signature values removed.
std::size_t strip_signature_values(folivane_objkit::document::Document& document, Permissions permissions);

}  // namespace pdf_manip::signatures
