// What PDF/A does not allow in streams and removes rather than repairs: CMaps
// built on CMaps a reader need not have, OPI data, data kept in other files,
// PostScript fragments and pages imported by reference; and the JBIG2
// globals put where the JBIG2Decode filter reads them.
#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "pdf_font/cmap.hpp"
#include "pdf_manip/pdfa_fixups/streams.hpp"
#include "stream_steps.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Object;
namespace steps = stream_steps;

namespace {

// Each stream for which `change` says it changed something counts 1.
template <class F>
std::uint64_t for_each_stream(Document& document, F&& change) {
    std::uint64_t count = 0;
    for (const ObjectId id : steps::object_ids(document)) {
        const Object* object = steps::stored(document, id);
        if (object == nullptr || !object->if_stream()) continue;
        // `change` runs twice on a stream that needs work: first on a const dictionary, where it
        // may only test, then on the mutable one, where it edits. The count rests on the first
        // answer alone, so both forms must decide by the same condition. Streams that fail the
        // test are never reached through mutable access.
        if (!change(static_cast<const Dictionary&>(object->if_stream()->dict))) continue;
        change(document.objects.at(id).if_stream()->dict);
        ++count;
    }
    return count;
}

// Removes the keys when present; true when one was.
template <class D>
bool drop_keys(D& dict, std::initializer_list<std::string_view> keys) {
    bool any = false;
    for (std::string_view key : keys) {
        // The const form only asks whether a key exists, which lets for_each_stream use it as the
        // test before the edit.
        if constexpr (std::is_const_v<D>) {
            any = any || dict.has(key);
        } else {
            // remove() stands left of `||` so that it runs for every key; with `any` first, the
            // loop would stop removing after its first hit.
            any = dict.remove(key).has_value() || any;
        }
    }
    return any;
}

// Accepts a name, a reference to a name, or a reference to a dictionary or stream whose /CMapName
// is a predefined name. One reference is followed and no more; a missing target or a /CMapName
// that is not a direct name counts as not predefined, and the caller then drops the key.
bool usecmap_is_predefined(const Document& document, const Object& value) {
    if (const std::string* name = value.if_name()) return is_predefined_cmap_name(*name);
    const ObjectId* ref = value.if_reference();
    if (ref == nullptr) return false;
    const Object* target = steps::stored(document, *ref);
    if (target == nullptr) return false;
    if (const std::string* name = target->if_name()) return is_predefined_cmap_name(*name);
    const Dictionary* dict = target->if_dict();
    if (dict == nullptr && target->if_stream()) dict = &target->if_stream()->dict;
    const Object* cmap_name = dict ? dict->find("CMapName") : nullptr;
    return cmap_name && cmap_name->if_name() && is_predefined_cmap_name(*cmap_name->if_name());
}

// Removes, from every /XObject dictionary written directly in `value` (down
// to depth 128), the entries that name one of `removed`.
std::uint64_t drop_xobject_entries(Object& value, const std::set<ObjectId>& removed, int depth) {
    // The value passed in is depth 0, so levels 0 to 128 are searched and anything deeper is left
    // alone. The limit bounds the recursion and must equal the one in holds_xobject_entry.
    if (depth > 128) return 0;
    std::uint64_t count = 0;
    Dictionary* dict = value.if_dict();
    if (dict == nullptr && value.if_stream()) dict = &value.if_stream()->dict;
    if (dict != nullptr) {
        if (Object* xobjects = dict->find_mut("XObject"); xobjects && xobjects->if_dict()) {
            // Keys are collected first and removed afterwards, because removing from the
            // dictionary while iterating over it would disturb the loop.
            std::vector<std::string> gone;
            for (const auto& entry : *xobjects->if_dict())
                if (const ObjectId* ref = entry.value.if_reference(); ref && removed.contains(*ref))
                    gone.push_back(entry.key.str());
            for (const std::string& key : gone) xobjects->if_dict()->remove(key);
            count += gone.size();
        }
        // References are not followed here: the caller visits each stored object by its own id, so
        // descending covers only what is written inline.
        dict->for_each_mut([&](std::string_view, Object& inner) {
            if (inner.if_dict() || inner.if_array()) count += drop_xobject_entries(inner, removed, depth + 1);
        });
    } else if (Array* items = value.if_array()) {
        for (Object& item : *items)
            if (item.if_dict() || item.if_array()) count += drop_xobject_entries(item, removed, depth + 1);
    }
    return count;
}

// The read-only twin of drop_xobject_entries. It walks the same levels and stops at the first
// match, so the caller asks for mutable access only to objects that will really lose an entry. A
// change to one walk has to be made in the other.
bool holds_xobject_entry(const Object& value, const std::set<ObjectId>& removed, int depth) {
    if (depth > 128) return false;
    const Dictionary* dict = value.if_dict();
    if (dict == nullptr && value.if_stream()) dict = &value.if_stream()->dict;
    if (dict != nullptr) {
        if (const Object* xobjects = dict->find("XObject"); xobjects && xobjects->if_dict())
            for (const auto& entry : *xobjects->if_dict())
                if (const ObjectId* ref = entry.value.if_reference(); ref && removed.contains(*ref)) return true;
        for (const auto& entry : *dict)
            if ((entry.value.if_dict() || entry.value.if_array()) &&
                holds_xobject_entry(entry.value, removed, depth + 1))
                return true;
    } else if (const Array* items = value.if_array()) {
        for (const Object& item : *items)
            if (holds_xobject_entry(item, removed, depth + 1)) return true;
    }
    return false;
}

// Matches a single filter name or any place in a filter array. A /Filter given as a reference is
// not followed and yields false.
bool has_jbig2_filter(const Dictionary& dict) {
    const Object* filter = dict.find("Filter");
    if (filter == nullptr) return false;
    if (const std::string* name = filter->if_name()) return *name == "JBIG2Decode";
    if (const Array* items = filter->if_array())
        return std::any_of(items->begin(), items->end(),
                           [](const Object& item) { return item.if_name() && *item.if_name() == "JBIG2Decode"; });
    return false;
}

// The position of JBIG2Decode in the filter chain.
std::size_t jbig2_index(const Dictionary& dict) {
    const Object* filter = dict.find("Filter");
    if (const Array* items = filter ? filter->if_array() : nullptr)
        for (std::size_t i = 0; i < items->size(); ++i)
            if ((*items)[i].if_name() && *(*items)[i].if_name() == "JBIG2Decode") return i;
    // Also the answer for a filter written as a plain name, which is position 0 of a chain of one.
    // Since 0 is returned for no match too, callers check has_jbig2_filter first.
    return 0;
}

// A /Filter that is not an array counts as one filter.
std::size_t filter_count(const Dictionary& dict) {
    const Object* filter = dict.find("Filter");
    if (const Array* items = filter ? filter->if_array() : nullptr) return items->size();
    return 1;
}

}  // namespace

// Binary search needs the table sorted in plain string order; a name added out of order could make
// this one or others go unfound.
bool is_predefined_cmap_name(std::string_view name) {
    const auto& names = pdf_font::cmap::STANDARD_PREDEFINED_CMAP_NAMES;
    return std::binary_search(names.begin(), names.end(), name);
}

// Only the /UseCMap key goes; the CMap stream keeps its own data. Lookups go through a const view
// of the document, even during the editing pass.
std::uint64_t fix_undefined_usecmap(FixupContext& context) {
    const Document& document = context.document;
    return for_each_stream(context.document, [&](auto& dict) {
        const bool candidate = steps::name_is(dict, "Type", "CMap") || dict.has("CMapName") || dict.has("UseCMap");
        const Object* usecmap = candidate ? dict.find("UseCMap") : nullptr;
        if (usecmap == nullptr || usecmap_is_predefined(document, *usecmap)) return false;
        // `dict` is deduced as a reference, so the reference must be stripped before constness can
        // be seen. In the const pass this line compiles to nothing and the lambda only reports.
        if constexpr (!std::is_const_v<std::remove_reference_t<decltype(dict)>>) dict.remove("UseCMap");
        return true;
    });
}

std::uint64_t fix_opi_entries(FixupContext& context) {
    return for_each_stream(context.document, [](auto& dict) { return drop_keys(dict, {"OPI"}); });
}

// /FFilter and /FDecodeParms describe the data in the file that /F names, so they go with it. A
// stream holding all three keys still counts 1.
std::uint64_t fix_external_stream_keys(FixupContext& context) {
    return for_each_stream(context.document, [](auto& dict) {
        return drop_keys(dict, {"F", "FFilter", "FDecodeParms"});
    });
}

std::uint64_t fix_reference_xobjects(FixupContext& context) {
    return for_each_stream(context.document, [](auto& dict) {
        // The subtype test comes first and short-circuits, so a /Ref key in a stream that is not a
        // form stays.
        return steps::name_is(dict, "Subtype", "Form") && drop_keys(dict, {"Ref"});
    });
}

// Works in three steps: collect the ids, drop the entries that name them, then erase the objects.
// The result is the number of objects erased, not of entries dropped: one object named by three
// resource dictionaries counts 1.
std::uint64_t fix_postscript_xobjects(FixupContext& context) {
    Document& document = context.document;
    std::set<ObjectId> removed;
    for (const auto& [id, object] : std::as_const(document.objects))
        if (const Stream* stream = object.if_stream();
            stream && steps::name_is(stream->dict, "Type", "XObject") && steps::name_is(stream->dict, "Subtype", "PS"))
            removed.insert(id);
    if (removed.empty()) return 0;
    // Every /XObject dictionary that names one loses the entry, whether it
    // is an object of its own or written inside a page, a form or another
    // resource dictionary: an entry left would name an object that is gone.
    for (const ObjectId id : steps::object_ids(document)) {
        // These objects are erased below, so cleaning their own resources would be wasted work.
        if (removed.contains(id)) continue;
        const Object* object = steps::stored(document, id);
        if (object == nullptr || !holds_xobject_entry(*object, removed, 0)) continue;
        drop_xobject_entries(document.objects.at(id), removed, 0);
    }
    for (const ObjectId id : removed) document.objects.erase(id);
    return removed.size();
}

// Ends with /JBIG2Globals as a reference inside the parameters that belong to JBIG2Decode, and
// with no such key in the image dictionary itself. Streams already in that state are neither
// changed nor counted.
std::uint64_t fix_jbig2_globals_placement(FixupContext& context) {
    Document& document = context.document;
    // Parameters may be objects of their own, the whole /DecodeParms or one
    // entry of it: readers follow the reference, and so does this step.
    const auto followed = [&](const Object* object) -> const Object* {
        if (object && object->if_reference()) return steps::stored(document, *object->if_reference());
        return object;
    };
    std::uint64_t count = 0;
    for (const ObjectId id : steps::object_ids(document)) {
        const Object* object = steps::stored(document, id);
        const Stream* stream = object ? object->if_stream() : nullptr;
        if (stream == nullptr || !has_jbig2_filter(stream->dict)) continue;
        // The parameters of the JBIG2Decode filter.
        const Object* parms = followed(stream->dict.find("DecodeParms"));
        const std::size_t index = jbig2_index(stream->dict);
        const Object* entry = nullptr;
        // A lone dictionary is read as the parameters of the first filter; an array is matched to
        // the filters by position.
        if (parms && parms->if_dict() && index == 0) {
            entry = parms;
        } else if (parms && parms->if_array() && index < parms->if_array()->size()) {
            entry = followed(&(*parms->if_array())[index]);
        }
        const Object* own = entry && entry->if_dict() ? entry->if_dict()->find("JBIG2Globals") : nullptr;
        const Object* stray = stream->dict.find("JBIG2Globals");
        // A value written directly in the parameters has to become an object of its own, even when
        // there is no stray key.
        const bool direct = own && !own->is_reference();
        // Nothing to do when the parameters hold a reference and there is no stray key, or when
        // neither place has globals.
        if (!direct && stray == nullptr) continue;
        if (parms && !parms->if_dict() && !parms->if_array()) continue;  // not parameters: left as they are
        if (own && own->is_reference()) {
            // The parameters name the globals already: the stray key goes.
            document.objects.at(id).if_stream()->dict.remove("JBIG2Globals");
            ++count;
            continue;
        }

        // The globals to name: those of the parameters, else the stray key's.
        Object globals = own ? *own : *stray;
        // Parameters stored as objects of their own are written into the
        // image dictionary as copies: other streams may share the objects.
        std::optional<Object> parms_copy;
        // `parms` and `entry` point into objects of the document, so they are copied before the
        // document gains an object or the image dictionary is edited.
        if (parms) parms_copy = *parms;
        std::optional<Object> entry_copy;
        // Needed for the array form only; for a lone dictionary, `entry` is `parms` itself and is
        // already copied.
        if (entry && parms && parms->if_array()) entry_copy = *entry;
        // Globals that are already a reference are reused, so streams sharing them keep sharing
        // them.
        if (!globals.is_reference()) globals = Object(document.add_object(std::move(globals)));
        // Looked up only after add_object, so that no reference into the object table is held
        // across the insertion.
        Stream& target = *document.objects.at(id).if_stream();
        // If both places held globals, those of the parameters were chosen above and the stray
        // value is dropped here.
        target.dict.remove("JBIG2Globals");
        if (Object* stored_parms = target.dict.find_mut("DecodeParms"); stored_parms && stored_parms->if_reference()) {
            if (parms_copy)
                *stored_parms = std::move(*parms_copy);
            else
                target.dict.remove("DecodeParms");
        }
        Object* target_parms = target.dict.find_mut("DecodeParms");
        const std::size_t filters = filter_count(target.dict);
        if (target_parms == nullptr) {
            // One filter takes a plain dictionary; a longer chain takes an array with one slot per
            // filter. For [FlateDecode JBIG2Decode], `index` is 1 and `filters` is 2, so slot 1
            // gets the dictionary and slot 0 stays default-constructed.
            if (filters == 1) {
                target.dict.set("DecodeParms", Object(Dictionary{{"JBIG2Globals", globals}}));
            } else {
                Array entries(filters);
                entries[index] = Object(Dictionary{{"JBIG2Globals", globals}});
                target.dict.set("DecodeParms", Object(std::move(entries)));
            }
        } else if (Dictionary* d = target_parms->if_dict()) {
            d->set("JBIG2Globals", globals);
        } else if (Array* entries = target_parms->if_array()) {
            // The array may be shorter than the filter chain: with one entry and `index` 1 it
            // grows to two.
            if (entries->size() <= index) entries->resize(index + 1);
            Object& slot = (*entries)[index];
            // The slot takes the copy instead of the reference, so the write below cannot alter a
            // dictionary other streams use. If the reference led to no dictionary, the slot is
            // emptied.
            if (slot.if_reference()) slot = entry_copy && entry_copy->if_dict() ? std::move(*entry_copy) : Object();
            // An existing dictionary keeps its other keys; any other value is replaced by an empty
            // one, so the next line always has a dictionary to write to.
            if (!slot.if_dict()) slot = Object(Dictionary());
            slot.if_dict()->set("JBIG2Globals", globals);
        }
        ++count;
    }
    return count;
}

}  // namespace pdf_manip::pdfa_fixups
