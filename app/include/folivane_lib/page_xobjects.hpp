// A page's writable /XObject resources, for operations that draw form
// XObjects into pages (form flattening).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "folivane_objkit/document.hpp"

namespace folivane_lib::pdf_session {

inline constexpr std::string_view NO_USABLE_RESOURCES_TEXT =
    "Failed to flatten the form: a page has no usable resources";

// The page's /XObject dictionary, ready for new entries. The page ends up
// with its own direct /Resources holding its own direct /XObject: inherited
// resources, and resources or XObject dictionaries reached by reference
// (which other pages may share), are copied in first, so no other page
// changes. Refused with NO_USABLE_RESOURCES_TEXT when the page is not a
// dictionary, its /Resources is neither a dictionary nor a reference to one,
// or its /XObject is a reference that names no dictionary.
// The pointer lives inside the page object: valid until the document changes.
std::expected<folivane_objkit::object::Dictionary*, std::string> page_xobjects_mut(
    folivane_objkit::document::Document& document, folivane_objkit::object::ObjectId page);

}  // namespace folivane_lib::pdf_session
