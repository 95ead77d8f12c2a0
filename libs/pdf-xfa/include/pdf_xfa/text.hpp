// Trimming as every XFA reader does it: Unicode White_Space at the ends of
// UTF-8 text (bytes that are not well-formed UTF-8 are never white space).
// The data DOM's SOM parser trims the same way, so the functions live in
// support; these names are the ones the XFA readers use.
#pragma once

#include "folivane_support/text.hpp"

namespace pdf_xfa::text {

using folivane_support::text::trim_end_unicode_ws;
using folivane_support::text::trim_start_unicode_ws;
using folivane_support::text::trim_unicode_ws;

}  // namespace pdf_xfa::text
