// The built-in font tables live in the standard fonts library, below the
// interpreter; the interpreter's code reaches them under its own name.
#pragma once

#include "pdf_standard_fonts/generated.hpp"

namespace pdf_interpret::font {
namespace generated = pdf_standard_fonts::generated;
}  // namespace pdf_interpret::font
