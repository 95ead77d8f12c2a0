/*
 * Writes the XML of a package's relationships and content types. Content types are built in steps:
 * the start function leaves the Types element open, so the caller adds further defaults and
 * overrides and then ends it.
 */
#include "folivane_support/opc.hpp"

#include <fmt/format.h>

namespace folivane_support::opc {

std::string relationship_id(std::size_t n) { return fmt::format("rId{}", n); }

std::string relationships(std::span<const Relationship> rows) {
    xml::Writer w;
    w.declaration();
    w.start("Relationships", {{"xmlns", NS_PACKAGE_RELATIONSHIPS}});
    for (const Relationship& r : rows) w.empty("Relationship", {{"Id", r.id}, {"Type", r.type}, {"Target", r.target}});
    w.end();
    return w.take();
}

void start_content_types(xml::Writer& xml) {
    xml.declaration();
    xml.start("Types", {{"xmlns", NS_CONTENT_TYPES}});
    write_default(xml, "rels", CT_RELATIONSHIPS);
    write_default(xml, "xml", CT_XML);
}

// Covers the parts with this extension, except those that an Override names.
void write_default(xml::Writer& xml, std::string_view extension, std::string_view content_type) {
    xml.empty("Default", {{"Extension", extension}, {"ContentType", content_type}});
}

// Takes precedence over the Default for this one part.
void write_override(xml::Writer& xml, std::string_view part_name, std::string_view content_type) {
    xml.empty("Override", {{"PartName", part_name}, {"ContentType", content_type}});
}

}  // namespace folivane_support::opc
