/*
 * Reduces a document in place in three separate ways: it compresses streams that carry no filter,
 * merges streams that are equal, and prunes objects. Each step returns how many objects it
 * affected, and only compression can report an error.
 */
#include "pdf_manip/optimize.hpp"

#include <fmt/format.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdf_manip::optimize {

using folivane_objkit::object::Object;
using folivane_objkit::object::ObjectId;

std::expected<std::uint64_t, ManipError> compress_streams(Document& document) {
    std::uint64_t count = 0;
    for (auto& [id, object] : document.objects) {
        auto* stream = object.if_stream();
        if (!stream || !stream->allows_compression || stream->dict.has("Filter")) continue;
        if (stream->dict.has_type("XRef") || stream->dict.has_type("ObjStm")) continue;
        // A metadata packet stays readable as it is: PDF/A forbids a filter
        // on it, and other programs update packets in place.
        if (stream->dict.has_type("Metadata")) continue;
        // An error ends the loop at once, and streams compressed before it stay compressed.
        if (auto ok = stream->compress_with_level(6); !ok)
            return std::unexpected(ManipError::message(fmt::format("compression failed: {}", ok.error().message())));
        // Success alone does not count: the stream must have gained a /Filter.
        if (stream->dict.has("Filter")) ++count;
    }
    return count;
}

namespace {

// Follows nested values but not references, so the caller has to run it over each object. One
// lookup per reference is enough, because a kept id is never itself renamed.
void rename_references(Object& object, const std::map<ObjectId, ObjectId>& renamed) {
    if (const auto* id = object.if_reference()) {
        if (auto it = renamed.find(*id); it != renamed.end()) object = Object(it->second);
    } else if (auto* array = object.if_array()) {
        for (Object& element : *array) rename_references(element, renamed);
    } else if (auto* dict = object.if_dict()) {
        dict->for_each_mut([&](std::string_view, Object& value) { rename_references(value, renamed); });
    } else if (auto* stream = object.if_stream()) {
        stream->dict.for_each_mut([&](std::string_view, Object& value) { rename_references(value, renamed); });
    }
}

}  // namespace

// Makes a single pass: streams that become equal only once their references are renamed stay
// separate in this call.
std::uint64_t deduplicate_streams(Document& document) {
    std::unordered_map<std::string, std::vector<ObjectId>> by_content;
    std::map<ObjectId, ObjectId> renamed;
    for (const auto& [id, object] : document.objects) {
        const auto* stream = object.if_stream();
        if (!stream || stream->dict.has_type("XRef") || stream->dict.has_type("ObjStm")) continue;
        // Equal bytes only select the candidates. Streams with the same bytes but different
        // dictionaries share a bucket, which is why it holds a list of ids.
        auto& seen = by_content[std::string(stream->content.begin(), stream->content.end())];
        bool merged = false;
        for (const ObjectId& kept : seen) {
            if (document.objects.at(kept) == object) {
                // The first one met is kept: if 5, 8 and 9 are equal, 8 and 9 both map to 5 and
                // the result is 2.
                renamed.emplace(id, kept);
                merged = true;
                break;
            }
        }
        if (!merged) seen.push_back(id);
    }
    if (renamed.empty()) return 0;
    for (auto& [id, object] : document.objects) rename_references(object, renamed);
    // The trailer is not among the objects, so it needs its own pass.
    document.trailer.for_each_mut([&](std::string_view, Object& value) { rename_references(value, renamed); });
    // Erased only after the renaming, so that no reference is left naming a merged stream.
    for (const auto& [id, kept] : renamed) document.objects.erase(id);
    return renamed.size();
}

std::uint64_t remove_unused_objects(Document& document) { return document.prune_objects().size(); }

}  // namespace pdf_manip::optimize
