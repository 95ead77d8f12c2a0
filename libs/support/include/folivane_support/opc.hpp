// What every Office Open XML package holds whatever its kind: the content
// types part and the relationship parts, as the packaging conventions spell
// them. The DOCX and PPTX writers build their packages on these.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "folivane_support/xml_writer.hpp"

namespace folivane_support::opc {

inline constexpr std::string_view NS_CONTENT_TYPES = "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view NS_PACKAGE_RELATIONSHIPS =
    "http://schemas.openxmlformats.org/package/2006/relationships";

inline constexpr std::string_view REL_OFFICE_DOCUMENT =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view REL_IMAGE =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

inline constexpr std::string_view CT_RELATIONSHIPS = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr std::string_view CT_XML = "application/xml";

// "rId{n}".
std::string relationship_id(std::size_t n);

// One row of a relationship part.
struct Relationship {
    std::string id;
    std::string_view type;
    std::string target;
};

// A relationship part of the rows, in their order.
std::string relationships(std::span<const Relationship> rows);

// The declaration and the "Types" root with the defaults of the "rels" and
// "xml" extensions; the caller adds its own entries and ends the root.
void start_content_types(xml::Writer& xml);
// One Default (by extension) or Override (by part name) entry of it.
void write_default(xml::Writer& xml, std::string_view extension, std::string_view content_type);
void write_override(xml::Writer& xml, std::string_view part_name, std::string_view content_type);

}  // namespace folivane_support::opc
