// The operand stack shared by the Type 2 and Type 1 charstring interpreters of
// the rendering path: 32-bit floats, and an empty stack pops 0.
#pragma once

#include "cff_parser/argstack.hpp"

namespace pdf_font::font::argstack {

using cff_parser::argstack::MAX_ARGUMENTS;
using ArgumentsStack = cff_parser::argstack::BasicArgumentsStack<float, cff_parser::argstack::Strictness::Lenient>;

}  // namespace pdf_font::font::argstack
