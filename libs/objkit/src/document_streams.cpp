// Stream decoding in the context of a document.
#include "folivane_objkit/document.hpp"

namespace folivane_objkit::document {

std::expected<object::Bytes, Error> Document::decode_stream(const object::Stream& stream,
                                                            std::optional<std::size_t> limit, bool strict) const {
    auto has_reference = [](const Object* v) {
        if (!v) return false;
        if (v->is_reference()) return true;
        if (const object::Array* a = v->if_array()) {
            for (const Object& item : *a) {
                if (item.is_reference()) return true;
            }
        }
        return false;
    };
    if (!has_reference(stream.dict.find("Filter")) && !has_reference(stream.dict.find("DecodeParms"))) {
        return stream.decode_filters_mode(limit, strict);
    }
    object::Dictionary dict = stream.dict;
    auto resolved = object::Stream::resolve_filter_references(dict, [this](ObjectId id) -> const Object* {
        auto it = objects.find(id);
        return it == objects.end() ? nullptr : &it->second;
    });
    if (!resolved) return std::unexpected(resolved.error());
    return object::Stream::decode_parts(dict, stream.content, limit, strict);
}

}  // namespace folivane_objkit::document
