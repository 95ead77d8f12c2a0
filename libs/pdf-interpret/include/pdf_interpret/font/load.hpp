// Loading a font from a font dictionary.
#pragma once

#include <optional>

#include "pdf_interpret/font.hpp"
#include "pdf_interpret/font/encoding.hpp"
#include "pdf_syntax/object.hpp"

namespace pdf_interpret::font {

// The font a dictionary describes, by its Subtype: Type1 and MMType1,
// TrueType and OpenType, Type0, Type3. None when it cannot be used; an
// unknown Subtype also logs "unimplemented font type". The cache key is the
// dictionary's.
std::optional<Font> load_font(const pdf_syntax::object::Dict& dict, const interpret::InterpreterSettings& settings,
                              const cache::Cache& cache);

// The Helvetica substitute that stands in for a font that is missing or did
// not load. Its codes below 128 read through the program's own encoding; the
// others through `high_codes` (the encoding the failed dictionary named, or
// WinAnsiEncoding, which most simple-font text uses), so accented letters
// are still drawn and extracted.
std::optional<Font> fallback_font(Encoding high_codes, const interpret::FontResolver& resolver,
                                  const cache::Cache& cache);

// The predefined encoding a simple font dictionary names: its Encoding name,
// or the BaseEncoding of its Encoding dictionary.
std::optional<Encoding> named_base_encoding(const pdf_syntax::object::Dict& dict);

}  // namespace pdf_interpret::font
