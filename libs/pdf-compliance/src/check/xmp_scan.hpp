// Pieces the two copies of the XMP text functions share. Library-internal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pdf_compliance::xmp_scan {

// "<name>" and "</name>".
std::string open_tag(std::string_view name);
std::string close_tag(std::string_view name);

// The first rdf:li of a stretch: the text between the ">" of its start tag
// and the next "</rdf:li>", trimmed and entity-decoded.
std::optional<std::string> first_li_value(std::string_view stretch);

}  // namespace pdf_compliance::xmp_scan
