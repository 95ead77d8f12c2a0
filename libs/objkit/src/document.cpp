/*
 * Holds a document's indirect objects in a map ordered by object number, hands out new numbers,
 * follows references and edits the graph that hangs from the trailer. Lookups by id end in
 * dereference, so callers get the final value and not a reference to it; failures come back as
 * Error values. Deleting and pruning both rest on traverse_objects, which defines what counts as
 * reachable. max_id is only ever raised here, so removing an object does not lower the next
 * number.
 */
#include "folivane_objkit/document.hpp"

#include <utility>

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <limits>

namespace folivane_objkit::document {

using object::Array;
using object::Dictionary;
using object::ObjectKind;

namespace {
constexpr std::size_t MAX_REFERENCES = 128;
}  // namespace

Document::Document() = default;

Document Document::clone_objects(std::span<const ObjectId> ids) const {
    // Member by member so the object map is never copied whole: callers use
    // this to cut a small part out of a large document many times over.
    Document copy;
    copy.version = version;
    copy.binary_mark = binary_mark;
    copy.trailer = trailer;
    copy.reference_table = reference_table;
    // Kept from the source even when few objects are copied, so an object added to the copy gets a
    // number above the source's max_id.
    copy.max_id = max_id;
    copy.xref_start = xref_start;
    copy.encryption_state = encryption_state;
    copy.unexpanded_object_streams = unexpanded_object_streams;
    copy.repaired = repaired;
    // Ids without an object are skipped and a repeated id is copied once. The end hint makes
    // ascending ids cheap; ids in another order still land in their place.
    for (ObjectId id : ids) {
        auto it = objects.find(id);
        if (it != objects.end()) copy.objects.emplace_hint(copy.objects.end(), *it);
    }
    return copy;
}

// Starts an empty document to be written after `prev`: the trailer is carried over with /Prev
// pointing at the old cross-reference section, and numbering continues above every number in use
// there.
Document Document::new_from_prev(const Document& prev) {
    Document doc;
    doc.trailer = prev.trailer;
    // PDF integers are signed here, so an offset beyond the signed range is clamped instead of
    // turning negative.
    doc.trailer.set("Prev", static_cast<std::int64_t>(std::min<std::size_t>(
                                prev.xref_start, static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()))));
    doc.reference_table = xref::Xref(0, prev.reference_table.format);
    doc.max_id = prev.max_id;
    if (!prev.objects.empty()) doc.max_id = std::max(doc.max_id, prev.objects.rbegin()->first.number);
    return doc;
}

void Document::sync_max_id() {
    // Read through the const map: a journal open on it need not keep anything.
    if (!objects.empty()) max_id = std::max(max_id, std::as_const(objects).rbegin()->first.number);
    // Decryption takes the /Encrypt dictionary out of the map, but its number
    // still names it in the file: an incremental update that handed that
    // number to a new object would point the trailer's /Encrypt at it.
    if (encryption_state && encryption_state->encrypt_object_id)
        max_id = std::max(max_id, encryption_state->encrypt_object_id->number);
}

ObjectId Document::add_object(Object value) {
    // max_id may lag behind objects stored directly in the map; the new
    // number must be above every number present so nothing is replaced.
    sync_max_id();
    std::uint32_t number = 0;
    if (max_id < std::numeric_limits<std::uint32_t>::max()) {
        number = ++max_id;
    } else {
        // Every number up to the top has been handed out at some time; take
        // the lowest one that holds no object rather than replace one.
        std::uint32_t candidate = 1;
        // Relies on ascending order: with objects 1, 2 and 4 the candidate goes 1, 2, 3 and the
        // loop stops at 4, giving 3. A second generation of a number already passed is below the
        // candidate and changes nothing.
        for (const auto& [id, obj] : std::as_const(objects)) {
            if (id.number > candidate) break;
            if (id.number == candidate) ++candidate;
        }
        number = candidate;
    }
    const ObjectId id{number, 0};
    objects.insert_or_assign(id, std::move(value));
    return id;
}

// Returns the final value with the id it is stored under. A value that is not a reference comes
// back as its own address with no id, so it must outlive the result.
std::expected<std::pair<std::optional<ObjectId>, const Object*>, Error> Document::dereference(
    const Object& value) const {
    const ObjectId* ref = value.if_reference();
    if (!ref) return std::pair<std::optional<ObjectId>, const Object*>{std::nullopt, &value};
    ObjectId id = *ref;
    auto it = objects.find(id);
    if (it == objects.end()) return std::unexpected(error::ObjectNotFound{id.number, id.generation});
    std::size_t followed = 1;
    const Object* obj = &it->second;
    while (const ObjectId* next = obj->if_reference()) {
        it = objects.find(*next);
        if (it == objects.end()) return std::unexpected(error::ObjectNotFound{next->number, next->generation});
        // Ends reference cycles: an object that is just a reference to itself fails here. A chain
        // of 128 references still resolves, the 129th does not; a missing target is reported
        // before the limit.
        if (followed >= MAX_REFERENCES) return std::unexpected(error::ReferenceLimit{});
        ++followed;
        id = *next;
        obj = &it->second;
    }
    return std::pair<std::optional<ObjectId>, const Object*>{id, obj};
}

std::expected<const Object*, Error> Document::get_object(ObjectId id) const {
    auto it = objects.find(id);
    if (it == objects.end()) return std::unexpected(error::ObjectNotFound{id.number, id.generation});
    auto d = dereference(it->second);
    if (!d) return std::unexpected(d.error());
    return d->second;
}

std::expected<Object*, Error> Document::get_object_mut(ObjectId id) {
    auto it = objects.find(id);
    if (it == objects.end()) return std::unexpected(error::ObjectNotFound{id.number, id.generation});
    auto d = dereference(it->second);
    if (!d) return std::unexpected(d.error());
    // No id means the stored object was no reference, so it is the answer itself. Otherwise the
    // final id is looked up again to get a mutable pointer; dereference has just found it, so the
    // lookup succeeds.
    if (!d->first) return &it->second;
    return &objects.find(*d->first)->second;
}

std::expected<const Dictionary*, Error> Document::get_dictionary(ObjectId id) const {
    auto obj = get_object(id);
    if (!obj) return std::unexpected(obj.error());
    return (*obj)->as_dict();
}

std::expected<Dictionary*, Error> Document::get_dictionary_mut(ObjectId id) {
    auto obj = get_object_mut(id);
    if (!obj) return std::unexpected(obj.error());
    return (*obj)->as_dict_mut();
}

// /Root has to be a reference; a dictionary written directly in the trailer gives an error.
std::expected<const Dictionary*, Error> Document::catalog() const {
    auto root = trailer.get("Root");
    if (!root) return std::unexpected(root.error());
    auto id = (*root)->as_reference();
    if (!id) return std::unexpected(id.error());
    return get_dictionary(*id);
}

std::expected<Dictionary*, Error> Document::catalog_mut() {
    auto root = trailer.get("Root");
    if (!root) return std::unexpected(root.error());
    auto id = (*root)->as_reference();
    if (!id) return std::unexpected(id.error());
    return get_dictionary_mut(*id);
}

// Accepts the dictionary either in place or behind a reference; a value of another kind is a type
// error.
std::expected<const Dictionary*, Error> Document::get_dict_in_dict(const Dictionary& dict, std::string_view key) const {
    auto value = dict.get(key);
    if (!value) return std::unexpected(value.error());
    if (const Dictionary* d = (*value)->if_dict()) return d;
    if (const ObjectId* id = (*value)->if_reference()) return get_dictionary(*id);
    return std::unexpected(error::object_type("Dictionary", (*value)->type_name()));
}

std::expected<const Dictionary*, Error> Document::get_encrypted() const {
    auto value = trailer.get("Encrypt");
    if (!value) return std::unexpected(value.error());
    auto id = (*value)->as_reference();
    if (!id) return std::unexpected(id.error());
    return get_dictionary(*id);
}

// Visits the trailer's values, then each referenced object once, in the order first met. The
// result also lists ids that have no object. The stack holds raw pointers into containers, so
// `action` may change the value it is given but must not add or erase objects.
std::vector<ObjectId> Document::traverse_objects(const std::function<void(Object&)>& action) {
    std::vector<ObjectId> reached;
    absl::flat_hash_set<ObjectId> seen;
    std::vector<Object*> stack;

    // Pre-order, children in order; an explicit stack so deep nesting cannot
    // exhaust the call stack.
    const auto visit = [&](Object& root) {
        stack.push_back(&root);
        while (!stack.empty()) {
            Object* obj = stack.back();
            stack.pop_back();
            // Runs before the children are collected, so what the action removes is not followed
            // and what it puts in is.
            action(*obj);
            const std::size_t base = stack.size();
            switch (obj->kind()) {
                case ObjectKind::Array:
                    for (Object& item : *obj->if_array()) stack.push_back(&item);
                    break;
                case ObjectKind::Dictionary:
                    obj->if_dict()->for_each_mut([&](std::string_view, Object& v) { stack.push_back(&v); });
                    break;
                case ObjectKind::Stream:
                    obj->if_stream()->dict.for_each_mut([&](std::string_view, Object& v) { stack.push_back(&v); });
                    break;
                case ObjectKind::Reference:
                    if (seen.insert(*obj->if_reference()).second) reached.push_back(*obj->if_reference());
                    break;
                default:
                    break;
            }
            // The last pushed is popped first: children A, B, C are turned into C, B, A above
            // `base`, so A comes out next.
            std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
        }
    };

    trailer.for_each_mut([&](std::string_view, Object& value) { visit(value); });
    // By index, because visit appends to `reached` while this loop runs and may move its storage.
    for (std::size_t i = 0; i < reached.size(); ++i) {
        auto it = objects.find(reached[i]);
        if (it != objects.end()) visit(it->second);
    }
    return reached;
}

namespace {

bool is_reference_to(const Object& value, ObjectId id) {
    const ObjectId* ref = value.if_reference();
    return ref && *ref == id;
}

void remove_references_from_dict(Dictionary& dict, ObjectId id) {
    // Keys are copied first, since removing entries during the iteration would disturb it.
    std::vector<std::string> keys;
    for (const auto& e : dict) {
        if (is_reference_to(e.value, id)) keys.push_back(e.key.str());
    }
    for (const auto& key : keys) dict.remove(key);
}

}  // namespace

std::optional<Object> Document::delete_object(ObjectId id) {
    // Every reference goes: a reference left behind would name an object
    // that no longer exists (or, after a later add, a different one).
    remove_references_from_dict(trailer, id);
    traverse_objects([id](Object& value) {
        if (Array* arr = value.if_array()) {
            std::erase_if(*arr, [id](const Object& item) { return is_reference_to(item, id); });
        } else if (Dictionary* dict = value.if_dict()) {
            remove_references_from_dict(*dict, id);
        } else if (object::Stream* stream = value.if_stream()) {
            remove_references_from_dict(stream->dict, id);
        }
    });
    auto it = objects.find(id);
    // References have been removed by now even when no object has this id.
    if (it == objects.end()) return std::nullopt;
    Object removed = std::move(it->second);
    objects.erase(it);
    return removed;
}

std::vector<ObjectId> Document::prune_objects() {
    const std::vector<ObjectId> reached = traverse_objects([](Object&) {});
    const absl::flat_hash_set<ObjectId> keep(reached.begin(), reached.end());
    std::vector<ObjectId> removed;
    // The id is saved before erase, which destroys the entry and returns the next position.
    for (auto it = objects.begin(); it != objects.end();) {
        if (keep.contains(it->first)) {
            ++it;
        } else {
            removed.push_back(it->first);
            it = objects.erase(it);
        }
    }
    return removed;
}

}  // namespace folivane_objkit::document
