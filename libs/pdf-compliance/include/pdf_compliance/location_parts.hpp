// The parts of a finding's location ("page 3 XObject Fm0 Pattern P1"), each
// with a code and its value, by which the interface words the place in its
// own language. The rules compose a location as text while they walk down
// from a page or the catalogue, adding a fixed word and a name or number at
// each step; the parts are read back from those words here, in one place,
// instead of threading a second form of the location through every walk.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "folivane_support/coded_text.hpp"

namespace pdf_compliance {

// The location's parts in order; their texts joined by single spaces are the
// location byte for byte. None for a location with a word no rule composes,
// a value missing, or a name with a space in it (which could not be told
// from the next word): such a place is shown as the core wrote it.
std::optional<std::vector<folivane_support::text::CodedText>> location_parts(std::string_view location);

}  // namespace pdf_compliance
