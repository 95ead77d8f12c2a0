// The web links of the open document: Link annotations whose action opens a
// URI, as the front end's link layer reads them.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "folivane_lib/open_document.hpp"

namespace folivane_lib::pdf_session {

struct LinkAnnotationDto {
    std::uint32_t page_index = 0;
    // [x0, y0, x1, y1] in the displayed page's space (folivane_lib::page_space),
    // lower left first; written with the
    // shortest decimals that give back each 32-bit value.
    std::array<float, 4> rect{};
    std::string uri;
    // {"pageIndex","rect","uri"}
    nlohmann::ordered_json to_json() const;
    friend bool operator==(const LinkAnnotationDto&, const LinkAnnotationDto&) = default;
};

// One record per Link annotation with a /URI action (/A, references
// followed), in page order and /Annots order, read from the engine view.
// Entries that are unreadable, have no rectangle or carry another action are
// passed over; this never fails.
std::vector<LinkAnnotationDto> get_link_annotations(const OpenDocument& doc);

}  // namespace folivane_lib::pdf_session
