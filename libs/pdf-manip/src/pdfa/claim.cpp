/*
 * Reads which PDF/A part a document claims in its catalog's XMP metadata; whether the document
 * really conforms is not tested.
 */
#include "pdf_compliance/check/xmp_text.hpp"
#include "pdf_manip/pdfa_claim.hpp"

namespace pdf_manip::pdfa {

std::optional<std::uint8_t> claimed_pdfa_part(const folivane_objkit::document::Document& document) {
    const auto catalog = document.catalog();
    if (!catalog) return std::nullopt;
    const folivane_objkit::object::Object* metadata = (*catalog)->find("Metadata");
    if (!metadata) return std::nullopt;
    const auto target = document.dereference(*metadata);
    const auto* stream = target ? target->second->if_stream() : nullptr;
    if (!stream) return std::nullopt;
    const auto packet = stream->get_plain_content();
    if (!packet) return std::nullopt;
    const auto claim = pdf_compliance::check::parse_xmp_pdfa_lenient(*packet);
    // Part 0 or 5 counts as no claim, but 4 is returned, so a caller accepting fewer parts must
    // compare the value itself, as is_pdfa1_or_2 does.
    if (!claim || claim->part < 1 || claim->part > 4) return std::nullopt;
    return claim->part;
}

}  // namespace pdf_manip::pdfa
