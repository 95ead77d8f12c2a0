// Object streams (/Type /ObjStm): many non-stream objects packed into one
// stream. Read when a file is loaded, built when a document is saved with
// object streams.
#pragma once

#include <absl/container/btree_map.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "folivane_objkit/error.hpp"
#include "folivane_objkit/object.hpp"

namespace folivane_objkit::document {
class Document;
}

namespace folivane_objkit::object_stream {

class ObjectStream {
public:
    static constexpr std::size_t MAX_OBJECTS = 100;
    static constexpr std::uint32_t COMPRESSION_LEVEL = 6;

    // An empty stream to fill with add_object.
    ObjectStream() = default;

    // Decodes `stream` in place (with `limit`, a decoding failure is
    // returned; without, it is ignored and the stored bytes are read) and
    // parses the objects its header lists. Pairs that point nowhere or hold
    // no object are skipped; a number listed twice keeps the later pair.
    static std::expected<ObjectStream, Error> new_with_limit(object::Stream& stream, std::optional<std::size_t> limit);

    // Stores the object under its id. Streams are refused, and so is any
    // object once the stream holds its maximum count.
    std::expected<void, Error> add_object(object::ObjectId id, object::Object object);

    // Whether the object may live inside an object stream of this document:
    // not a stream, generation 0, not the /Encrypt dictionary, not a
    // cross-reference stream or object stream dictionary, and not the
    // catalog of a linearized document.
    static bool can_be_compressed(object::ObjectId id, const object::Object& object,
                                  const document::Document& document);
    // Whether some dictionary of the document has a /Linearized key.
    static bool is_linearized(const document::Document& document);

    // The decoded content: the header of "number offset" pairs, then the
    // objects, each followed by one space.
    std::expected<object::Bytes, Error> build_stream_content() const;
    // A new stream (/Type /ObjStm /N /First, compressed at the stored level).
    std::expected<object::Stream, Error> to_stream_object() const;

    absl::btree_map<object::ObjectId, object::Object> objects;
    std::size_t max_objects = MAX_OBJECTS;
    std::uint32_t compression_level = COMPRESSION_LEVEL;

private:
    // The content and the length of its header.
    std::expected<std::pair<object::Bytes, std::size_t>, Error> build() const;
};

}  // namespace folivane_objkit::object_stream
