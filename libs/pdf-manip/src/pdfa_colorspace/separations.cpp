// One definition per spot colour: PDF/A wants every Separation space of one
// colorant to share its alternate and tint transform, or two viewers may
// print one ink in two colours. Spellings that differ only in #xx escapes,
// case or spacing name one ink. The definition of the lowest owner id wins,
// and the groups are walked in the order of their canonical names, so two
// conversions of one file number their new objects alike.
#include <map>
#include <set>

#include "pdf_manip/pdfa_colorspace.hpp"
#include "steps.hpp"

namespace pdf_manip::pdfa_colorspace {

namespace {

using folivane_objkit::object::Array;
using folivane_objkit::object::Stream;

// Limits the three recursive walks below. In the collecting walk a followed reference also uses up
// a level.
constexpr int kMaxDepth = 128;

// The value of a hex digit in either case, or -1, which tells normalize_spot_name that a '#'
// begins no escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The colorant of a Separation colour space, or null for any other value.
const std::string* separation_colorant(const Array& array) {
    // The four elements are the family, the colorant, the alternate and the tint transform.
    // Callers read or write elements 2 and 3 without a check of their own and rely on this one.
    if (array.size() < 4) return nullptr;
    const std::string* family = array[0].if_name();
    if (family == nullptr || *family != "Separation") return nullptr;
    return array[1].if_name();
}

bool is_separation_array(const Object* object) {
    return object != nullptr && object->is_array() && separation_colorant(*object->if_array()) != nullptr;
}

}  // namespace

// Unescapes first and folds afterwards, so an escaped blank or letter is treated like a plain one:
// "deep#20 blue " and "Deep Blue" both become "DEEP BLUE".
std::string normalize_spot_name(std::string_view name) {
    std::string unescaped;
    unescaped.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Both digits must lie inside the name. A '#' with fewer than two characters after it, or
        // with others than hex digits, is kept as it stands.
        if (name[i] == '#' && i + 2 < name.size()) {
            const int hi = hex_value(name[i + 1]);
            const int lo = hex_value(name[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // "#4F" gives 4 * 16 + 15 = 79, the letter O. Skipping two more characters keeps
                // the digits from being copied as well.
                unescaped.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        unescaped.push_back(name[i]);
    }
    std::string folded;
    folded.reserve(unescaped.size());
    bool in_space = false;
    for (const char c : unescaped) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            in_space = true;
            continue;
        }
        // A blank is written only when another character follows, which joins a run of blanks into
        // one and drops those at either end.
        if (in_space && !folded.empty()) folded.push_back(' ');
        in_space = false;
        // Only ASCII letters change case; other bytes pass through, so accented letters differing
        // in case stay different inks.
        folded.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return folded;
}

// Files each Separation array found under its canonical name, together with the object that holds
// it. The owner changes when a reference is followed, so later repairs go to the object where the
// array is written.
void collect_separations_recursive(const Document& document, ObjectId owner, const Object& value,
                                   SeparationGroups& groups, std::set<ObjectId>& visited, int depth) {
    if (depth > kMaxDepth) return;
    if (const Array* array = value.if_array()) {
        if (const std::string* colorant = separation_colorant(*array))
            groups[normalize_spot_name(*colorant)].push_back({(*array)[2], (*array)[3], owner});
        // The elements of a Separation array are walked too, since its alternate may hold further
        // colour spaces.
        for (const Object& element : *array)
            collect_separations_recursive(document, owner, element, groups, visited, depth + 1);
        return;
    }
    const Dictionary* dict = value.if_dict();
    if (const Stream* stream = value.if_stream()) dict = &stream->dict;
    if (dict != nullptr) {
        for (const auto& entry : *dict)
            collect_separations_recursive(document, owner, entry.value, groups, visited, depth + 1);
        return;
    }
    if (const auto* ref = value.if_reference()) {
        // Ends cycles and keeps a shared object from being followed twice. The caller's own
        // starting objects are not entered here, so one object can still be recorded twice;
        // normalize_separation_colorspaces drops the repeats by owner.
        if (!visited.insert(*ref).second) return;
        if (!document.objects.contains(*ref)) return;
        const auto resolved = document.dereference(value);
        if (!resolved || resolved->second == nullptr) return;
        collect_separations_recursive(document, *ref, *resolved->second, groups, visited, depth + 1);
    }
}

// Works inside one object and follows no references, as other owners have records of their own.
// The alternate and tint must not point into the object being changed, because they are read while
// it is written.
void fix_separation_recursive(Object& value, std::string_view canonical, const Object& alternate, const Object& tint,
                              int depth) {
    if (depth > kMaxDepth) return;
    if (Array* array = value.if_array()) {
        // Matches by canonical name, and only elements 2 and 3 are replaced: the array keeps its
        // own spelling of the colorant.
        if (const std::string* colorant = separation_colorant(*array);
            colorant != nullptr && normalize_spot_name(*colorant) == canonical) {
            (*array)[2] = alternate;
            (*array)[3] = tint;
        }
        for (Object& element : *array) fix_separation_recursive(element, canonical, alternate, tint, depth + 1);
        return;
    }
    Dictionary* dict = value.if_dict();
    if (Stream* stream = value.if_stream()) dict = &stream->dict;
    if (dict != nullptr)
        dict->for_each_mut([&](std::string_view, Object& inner) {
            fix_separation_recursive(inner, canonical, alternate, tint, depth + 1);
        });
}

void redirect_references_recursive(Object& value, ObjectId from, ObjectId to, int depth) {
    if (depth > kMaxDepth) return;
    if (const auto* ref = value.if_reference()) {
        // The pointer ref leads into value, so nothing may read it once value is assigned; the
        // return follows at once.
        if (*ref == from) value = Object(to);
        return;
    }
    if (Array* array = value.if_array()) {
        for (Object& element : *array) redirect_references_recursive(element, from, to, depth + 1);
        return;
    }
    Dictionary* dict = value.if_dict();
    if (Stream* stream = value.if_stream()) dict = &stream->dict;
    if (dict != nullptr)
        dict->for_each_mut(
            [&](std::string_view, Object& inner) { redirect_references_recursive(inner, from, to, depth + 1); });
}

// Gathers all definitions, plans the changes group by group, rewrites the owners, then merges bare
// arrays. The plan is complete before any existing object is altered, so each group is judged on
// the document as it came in.
std::uint64_t normalize_separation_colorspaces(Document& document, const ColorRunState&) {
    SeparationGroups groups;
    std::set<ObjectId> visited;
    for (const auto& [id, object] : document.objects)
        collect_separations_recursive(document, id, object, groups, visited, 0);

    // Holds the alternate and tint by value, because the list they are taken from ends with its
    // group while the records are used later.
    struct FixRecord {
        ObjectId owner;
        std::string canonical;
        Object alternate;
        Object tint;
    };
    std::vector<FixRecord> records;
    std::vector<std::pair<ObjectId, ObjectId>> merges;
    for (const auto& [canonical, entries] : groups) {
        if (entries.size() < 2) continue;
        std::vector<SeparationEntry> kept;
        std::set<ObjectId> owners;
        for (const auto& entry : entries)
            if (owners.insert(entry.owner).second) kept.push_back(entry);
        if (kept.size() < 2) continue;
        // Puts the lowest owner id in front; that entry supplies the definition and is the merge
        // target.
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.owner < b.owner; });

        const Object& alternate = kept.front().alternate;
        Object tint = kept.front().tint;
        // A tint transform written in place becomes an object of its own, so that the arrays share
        // one function by reference.
        if (!tint.is_reference()) tint = Object(document.add_object(std::move(tint)));
        // The winner gets a record too, since its own tint may just have become a reference.
        for (const auto& entry : kept) records.push_back({entry.owner, canonical, alternate, tint});

        // Only an object that is nothing but the Separation array can stand
        // in for another: a page, resources, an image or a larger colour
        // space that holds one has other content a reference must keep.
        const ObjectId target = kept.front().owner;
        const auto target_it = document.objects.find(target);
        if (target_it == document.objects.end() || !is_separation_array(&target_it->second)) continue;
        // Starts after the target, which must not be redirected to itself and then erased.
        for (std::size_t i = 1; i < kept.size(); ++i) {
            const auto it = document.objects.find(kept[i].owner);
            if (it != document.objects.end() && is_separation_array(&it->second))
                merges.emplace_back(kept[i].owner, target);
        }
    }

    std::uint64_t count = 0;
    std::set<std::pair<ObjectId, std::string>> applied;
    for (const auto& record : records) {
        // The key pairs the object with the ink, so an object holding two inks is rewritten for
        // each.
        if (!applied.emplace(record.owner, record.canonical).second) continue;
        const auto it = document.objects.find(record.owner);
        if (it == document.objects.end()) continue;
        fix_separation_recursive(it->second, record.canonical, record.alternate, record.tint, 0);
        ++count;
    }
    if (merges.empty()) return count;
    for (const ObjectId id : object_ids(document)) {
        Object& object = document.objects.at(id);
        for (const auto& [from, to] : merges) redirect_references_recursive(object, from, to, 0);
    }
    // Rewrites and merges both count: two bare arrays of one ink, in objects 12 and 30, give 2
    // rewrites and 1 merge, so 3.
    count += merges.size();
    // Erasing comes after the redirection above; done earlier, references in the remaining objects
    // would point at nothing.
    for (const auto& [from, to] : merges) document.objects.erase(from);
    return count;
}

// Depends on the default spaces made earlier in the run: a device alternate is replaced only when
// the state holds a space of its family.
std::uint64_t replace_device_separation_alternates(Document& document, const ColorRunState& state) {
    std::vector<std::pair<ObjectId, ObjectId>> selected;
    for (const auto& [id, object] : document.objects) {
        const Array* array = object.if_array();
        if (array == nullptr || array->size() < 4) continue;
        const std::string* family = (*array)[0].if_name();
        if (family == nullptr || *family != "Separation") continue;
        const std::string* alternate = (*array)[2].if_name();
        // The alternate may be a name stored as an object of its own, so one reference is followed
        // to find it.
        if (alternate == nullptr && (*array)[2].is_reference()) {
            const auto it = document.objects.find(*(*array)[2].if_reference());
            if (it != document.objects.end()) alternate = it->second.if_name();
        }
        if (alternate == nullptr) continue;
        // An alternate is a single name, so at most one of these two lines selects the array;
        // DeviceGray is selected by neither.
        if (*alternate == "DeviceRGB" && state.rgb_space) selected.emplace_back(id, *state.rgb_space);
        if (*alternate == "DeviceCMYK" && state.cmyk_space) selected.emplace_back(id, *state.cmyk_space);
    }
    // The choice was made while reading the object map; the arrays are changed only now, each
    // fetched again by id.
    for (const auto& [id, space] : selected)
        if (Array* array = document.objects.at(id).if_array()) (*array)[2] = Object(ObjectId{space.number, 0});
    return 0;
}

}  // namespace pdf_manip::pdfa_colorspace
