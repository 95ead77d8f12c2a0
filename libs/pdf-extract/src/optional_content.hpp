// Optional content as the text blocks read it: the renderer's own judging
// (pdf_interpret::ocg::OcgState), fed with the entries of the writable
// model, so that the exports leave out exactly the marks the page view
// leaves out.
#pragma once

#include <span>

#include "folivane_objkit/document.hpp"
#include "pdf_interpret/ocg.hpp"

namespace folivane_extract::detail {

using OcgState = pdf_interpret::ocg::OcgState;

// The groups the catalog's default configuration (/OCProperties /D) turns
// off; nothing hidden when the catalog or the configuration is unreadable.
OcgState optional_content_of(const folivane_objkit::document::Document& document);

// `BDC` with its operands: a property list named in the resources'
// /Properties by a reference, or an inline one whose /OC is a reference, is
// judged; anything else pushes a neutral entry. Pushes exactly one entry.
void begin_marked_content(OcgState& state, const folivane_objkit::document::Document& document,
                          const folivane_objkit::object::Dictionary& resources,
                          std::span<const folivane_objkit::object::Object> operands);

// The /OC entry of a form XObject's (or an annotation's) dictionary: judged
// and pushed when it is a dictionary (a group when written as a reference,
// else a membership dictionary). Whether an entry was pushed, for the
// caller to pop.
bool begin_xobject(OcgState& state, const folivane_objkit::document::Document& document,
                   const folivane_objkit::object::Dictionary& xobject);

}  // namespace folivane_extract::detail
