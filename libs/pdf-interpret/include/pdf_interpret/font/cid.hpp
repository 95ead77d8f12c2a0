// Type 0 composite fonts: multi-byte codes read through an encoding CMap,
// CIDs mapped to glyphs of the descendant CID font's program.
#pragma once

#include <optional>

#include "pdf_interpret/font.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::font::cid {

// The font a Type0 dictionary describes; none when it cannot be used.
std::optional<Font> load_type0(const pdf_syntax::object::Dict& dict, const interpret::InterpreterSettings& settings,
                               const cache::Cache& cache);

}  // namespace pdf_interpret::font::cid
