// Stream decoding in the context of a document.
#include "folivane_objkit/document.hpp"

namespace folivane_objkit::document {

std::expected<object::Bytes, Error> Document::decode_stream(const object::Stream& stream,
                                                            std::optional<std::size_t> limit, bool strict,
                                                            std::size_t expected) const {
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
    // JBIG2 images keep shared segments in a separate stream that the
    // parameters refer to: such an image is decoded with those bytes.
    auto globals_reference = [](const Object* parms) {
        auto one = [](const Object& d) {
            const object::Dictionary* dict = d.if_dict();
            const Object* g = dict ? dict->find("JBIG2Globals") : nullptr;
            return g && g->is_reference();
        };
        if (!parms) return false;
        if (one(*parms)) return true;
        if (const object::Array* a = parms->if_array())
            for (const Object& item : *a)
                if (one(item)) return true;
        return false;
    };
    if (!has_reference(stream.dict.find("Filter")) && !has_reference(stream.dict.find("DecodeParms")) &&
        !globals_reference(stream.dict.find("DecodeParms"))) {
        return stream.decode_filters_mode(limit, strict, expected);
    }
    object::Dictionary dict = stream.dict;
    auto resolved = object::Stream::resolve_filter_references(dict, [this](ObjectId id) -> const Object* {
        auto it = objects.find(id);
        return it == objects.end() ? nullptr : &it->second;
    });
    if (!resolved) return std::unexpected(resolved.error());
    // Replaces a /JBIG2Globals reference by a stream holding the decoded
    // globals. Globals that do not decode are left as they are (the image
    // then decodes without them, or fails).
    auto attach_globals = [&](Object& parms_entry) {
        object::Dictionary* d = parms_entry.if_dict();
        Object* g = d ? d->find_mut("JBIG2Globals") : nullptr;
        const ObjectId* id = g ? g->if_reference() : nullptr;
        if (!id) return;
        auto it = objects.find(*id);
        const object::Stream* globals = it == objects.end() ? nullptr : it->second.if_stream();
        if (!globals) return;
        // The globals' own filters only; their parameters are not searched
        // for globals again, so a stream naming itself cannot loop.
        object::Dictionary globals_dict = globals->dict;
        if (!object::Stream::resolve_filter_references(globals_dict, [this](ObjectId gid) -> const Object* {
                auto found = objects.find(gid);
                return found == objects.end() ? nullptr : &found->second;
            }))
            return;
        auto bytes = object::Stream::decode_parts(globals_dict, globals->content, limit, strict);
        if (!bytes) return;
        *g = Object(object::Stream(object::Dictionary(), std::move(*bytes)));
    };
    if (Object* parms = dict.find_mut("DecodeParms")) {
        if (object::Array* a = parms->if_array()) {
            for (Object& item : *a) attach_globals(item);
        } else {
            attach_globals(*parms);
        }
    }
    return object::Stream::decode_parts(dict, stream.content, limit, strict, expected);
}

}  // namespace folivane_objkit::document
