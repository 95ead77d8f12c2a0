// The predefined single-byte encodings of simple fonts live in the standard
// fonts library, below the interpreter; the interpreter's code names them as
// its own.
#pragma once

#include "pdf_standard_fonts/encoding.hpp"

namespace pdf_interpret::font {

using pdf_standard_fonts::Encoding;
using pdf_standard_fonts::encoding_from_name;
using pdf_standard_fonts::map_code;
using pdf_standard_fonts::symbol_code_to_name;

}  // namespace pdf_interpret::font
