// Storage optimisers of the writable model: compression of plain streams,
// merging of identical streams, removal of what nothing refers to.
#pragma once

#include <cstdint>
#include <expected>

#include "folivane_objkit/document.hpp"
#include "pdf_manip/error.hpp"

namespace pdf_manip::optimize {

using folivane_objkit::document::Document;

// Flate (level 6) for every stream without /Filter that allows compression,
// kept only when smaller; cross-reference and object streams are left to
// the writer, and metadata streams (/Type /Metadata) unfiltered. Returns the number compressed; a failing compressor
// gives "compression failed: {}".
std::expected<std::uint64_t, ManipError> compress_streams(Document& document);

// Streams equal in dictionary and content are merged into the one with the
// lowest id (the object map's ascending order): every reference to a copy
// points at it and the copies are deleted. Returns the number removed.
std::uint64_t deduplicate_streams(Document& document);

// Deletes every object the trailer does not reach; returns the number.
std::uint64_t remove_unused_objects(Document& document);

}  // namespace pdf_manip::optimize
