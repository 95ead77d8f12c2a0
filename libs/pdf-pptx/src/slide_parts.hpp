// What the slide part and the package's other parts share.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "folivane_support/opc.hpp"
#include "folivane_support/xml_writer.hpp"

namespace pdf_pptx::writer {

// The namespaces of the slide, master, layout and presentation roots, as
// the standards spell them.
inline constexpr std::string_view NS_DRAWING = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view NS_PRESENTATION = "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view NS_RELATIONSHIPS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A slide's first image relationship; rId1 is its layout.
inline constexpr std::size_t FIRST_IMAGE_RELATIONSHIP = 2;

using folivane_support::opc::relationship_id;

// The root element with the three namespace declarations first.
void start_presentation_root(folivane_support::xml::Writer& xml, std::string_view name,
                             std::span<const folivane_support::xml::Attr> more);
// "p:cSld" holding a "p:spTree" with its head only (the master and layout).
void write_empty_shape_tree(folivane_support::xml::Writer& xml);

}  // namespace pdf_pptx::writer
