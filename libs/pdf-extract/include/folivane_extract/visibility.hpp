// Which operations of a content stream the page view leaves out because
// optional content hides them, for readers of page content outside this
// library (the ruling lines of the Word export). The judging is the one the
// text blocks and the image listing use, so all of them agree with the
// renderer.
#pragma once

#include <span>
#include <vector>

#include "folivane_objkit/content.hpp"
#include "folivane_objkit/document.hpp"

namespace folivane_extract::visibility {

// For each of `operations`, read as one content stream with `resources`:
// true when it runs inside marked content that the document's default
// configuration (/OCProperties /D) hides. `BDC`, `BMC` and `EMC` themselves
// get the visibility before them; an `EMC` with no open sequence is ignored.
// Only the marked content of this stream counts: what its forms do inside
// themselves is theirs to judge.
std::vector<bool> hidden_operations(const folivane_objkit::document::Document& document,
                                    const folivane_objkit::object::Dictionary& resources,
                                    std::span<const folivane_objkit::content::Operation> operations);

// Whether the /OC entry of an XObject's (or an annotation's) dictionary
// names content the default configuration hides; false without one.
bool hides_itself(const folivane_objkit::document::Document& document, const folivane_objkit::object::Dictionary& dict);

}  // namespace folivane_extract::visibility
