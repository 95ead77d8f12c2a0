// Pieces of the full save shared by its plain and object-stream forms.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "folivane_objkit/object.hpp"
#include "folivane_objkit/xref.hpp"

namespace folivane_objkit::document::detail {

// Cross-reference streams, linearization dictionaries and object streams
// describe the file the document came from; a save leaves them out.
bool skipped_on_save(const object::Object& obj);
// The version written in the header: at least 1.5 with a cross-reference stream.
std::string header_version(std::string_view version, xref::XrefFormat format);
// A rough size of the saved file, to size in-memory output once.
std::size_t estimated_size(const std::map<object::ObjectId, object::Object>& objects);
// Removes trailer keys that would point into the wrong file.
void strip_stale_trailer_keys(object::Dictionary& trailer, xref::XrefFormat format);

}  // namespace folivane_objkit::document::detail
