// The PDF/A part a writable document claims. Such a document allows no font
// it does not carry, so what adds text to it (a signature box, a text box)
// embeds its font even where the standard Helvetica would do elsewhere.
#pragma once

#include <cstdint>
#include <optional>

#include "folivane_objkit/document.hpp"

namespace pdf_manip::pdfa {

// The pdfaid:part (1 to 4) of the catalog's XMP packet, read as the PDF/A
// rules read it; none without a packet or a claim.
std::optional<std::uint8_t> claimed_pdfa_part(const folivane_objkit::document::Document& document);

}  // namespace pdf_manip::pdfa
