// Type 3 fonts: each glyph is a small content stream of the document.
#pragma once

#include <optional>

#include "pdf_interpret/font.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::font::type3 {

// The font a Type3 dictionary describes; none when it cannot be used.
std::optional<Font> load_type3(const pdf_syntax::object::Dict& dict, const interpret::InterpreterSettings& settings,
                               const cache::Cache& cache);

}  // namespace pdf_interpret::font::type3
