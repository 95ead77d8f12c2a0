// Outline tree and named destinations.
//
// Outline files come from anywhere, so every walk here is iterative and
// remembers the objects it has visited: /Next chains, /First levels and
// name-tree /Kids that loop end instead of running forever.
#include <absl/container/flat_hash_set.h>

#include "folivane_objkit/document.hpp"
#include "folivane_support/log.hpp"

namespace folivane_objkit::document {

using destinations::Destination;
using destinations::NamedDestinations;
using object::Array;
using object::Dictionary;
using outlines::Outline;

namespace {

constexpr std::string_view OUTLINES_TARGET = "folivane_objkit::outlines";
// Outline levels deeper than this are not read; the tree is held by value
// and real outlines are a handful of levels deep.
constexpr std::size_t MAX_OUTLINE_DEPTH = 256;

// A dictionary held directly or behind a reference, with the reference's id.
struct ResolvedDict {
    // Borrowed, not owned: it stays valid only while the document or object it was found in is
    // left unchanged.
    const Dictionary* dict = nullptr;
    // Unset for a directly held dictionary. The visited sets can do without those, because a
    // direct dictionary is nested in its holder and a loop has to pass through a reference.
    std::optional<ObjectId> id;
};

// The lenient lookup: a broken reference or a wrong type is simply none. resolve_mark is the
// strict counterpart and says what went wrong.
std::optional<ResolvedDict> resolve_dict(const Document& doc, const Object& value) {
    if (const Dictionary* d = value.if_dict()) return ResolvedDict{d, std::nullopt};
    if (const ObjectId* ref = value.if_reference()) {
        auto d = doc.get_dictionary(*ref);
        if (d) return ResolvedDict{*d, *ref};
    }
    return std::nullopt;
}

// A sub-level mark: a dictionary, or a reference to one.
std::expected<ResolvedDict, Error> resolve_mark(const Document& doc, const Object& mark) {
    if (const Dictionary* d = mark.if_dict()) return ResolvedDict{d, std::nullopt};
    if (const ObjectId* ref = mark.if_reference()) {
        auto it = doc.objects.find(*ref);
        if (it == doc.objects.end()) return std::unexpected(error::ObjectNotFound{ref->number, ref->generation});
        auto resolved = doc.dereference(it->second);
        if (!resolved) return std::unexpected(resolved.error());
        auto dict = resolved->second->as_dict();
        if (!dict) return std::unexpected(dict.error());
        // The id is that of the mark's own reference, even if dereferencing led on to another
        // object, so visited checks compare the ids that links actually use.
        return ResolvedDict{*dict, *ref};
    }
    return std::unexpected(error::object_type("Reference", mark.type_name()));
}

// The destination behind a name-tree or /Dests value: an array, or a
// dictionary whose /D is one (either possibly behind references). None for
// values a reader cannot use.
std::expected<std::optional<const Array*>, Error> destination_array(const Document& doc, const Object& value) {
    // Most unusable values give none. The one error is a /D that resolves to something other than
    // an array; read_dests_dictionary skips that entry, while get_named_destinations passes the
    // error up.
    auto resolved = doc.dereference(value);
    if (!resolved) return std::optional<const Array*>{};
    const Object* target = resolved->second;
    if (const Dictionary* d = target->if_dict()) {
        const Object* dest = d->find("D");
        if (!dest) return std::optional<const Array*>{};
        auto inner = doc.dereference(*dest);
        if (!inner) return std::optional<const Array*>{};
        const Array* arr = inner->second->if_array();
        if (!arr) return std::unexpected(error::object_type("Array", inner->second->type_name()));
        // from_array reads the first two elements unchecked, so shorter arrays must stop here.
        if (arr->size() < 2) return std::optional<const Array*>{};
        return std::optional<const Array*>{arr};
    }
    if (const Array* arr = target->if_array()) {
        if (arr->size() < 2) return std::optional<const Array*>{};
        return std::optional<const Array*>{arr};
    }
    return std::optional<const Array*>{};
}

// A destination array as a Destination: the page, the fit name and what
// follows them.
Destination from_array(Object title, const Array& a) {
    // Needs at least two elements. [page /XYZ 0 700 null] gives the page, the name XYZ and an
    // array of the last three values; with exactly two elements that array is empty.
    return Destination(std::move(title), a[0], a[1], Array(a.begin() + 2, a.end()));
}

// The catalog's /Dests dictionary: destination names (as Names) to
// destinations. Unusable entries are skipped.
void read_dests_dictionary(const Document& doc, const Dictionary& dests, NamedDestinations& named) {
    for (const auto& e : dests) {
        auto arr = destination_array(doc, e.value);
        // The outer test drops errors and the inner one drops none, so one bad entry does not cost
        // the others.
        if (!arr || !*arr) continue;
        const Array& a = ***arr;
        // The key stands in as title until build_outline_result puts the outline item's own title
        // in its place.
        named.insert(e.key.str(), from_array(Object::string(e.key.str()), a));
    }
}

}  // namespace

// Walks the name tree depth first. A node stays on the stack until all its kids have been handled,
// and only then are its own /Names read. Entries added before an error remain in `named`.
std::expected<void, Error> Document::get_named_destinations(const Dictionary& node, NamedDestinations& named) const {
    struct Frame {
        const Dictionary* node;
        const Array* kids;
        std::size_t next_kid;
    };
    absl::flat_hash_set<ObjectId> visited;
    std::vector<Frame> frames;

    // Pushes a node after checking its /Kids: a missing key makes a leaf, and a value that is not
    // an array ends the whole walk with an error.
    const auto open = [&](const Dictionary* d) -> std::expected<void, Error> {
        const Array* kids = nullptr;
        if (const Object* k = d->find("Kids")) {
            auto arr = k->as_array();
            if (!arr) return std::unexpected(arr.error());
            kids = *arr;
        }
        frames.push_back(Frame{d, kids, 0});
        return {};
    };

    if (auto r = open(&node); !r) return r;
    while (!frames.empty()) {
        Frame& f = frames.back();
        if (f.kids && f.next_kid < f.kids->size()) {
            // The index must advance before open is called, because its push_back may move the
            // frames and leave `f` dangling. `kid` points into the document's array and is not
            // affected.
            const Object& kid = (*f.kids)[f.next_kid++];
            const ObjectId* ref = kid.if_reference();
            if (!ref || visited.contains(*ref)) continue;
            auto d = get_dictionary(*ref);
            if (!d) continue;
            // Marked only after the dictionary was found. A kid listed twice, or one that leads
            // back to a node already opened through its reference, is skipped by the test above.
            visited.insert(*ref);
            if (auto r = open(*d); !r) return r;
            continue;
        }
        // Copied out first, as pop_back destroys the frame that `f` refers to.
        const Dictionary* current = f.node;
        frames.pop_back();

        const Object* names_obj = current->find("Names");
        if (!names_obj) continue;
        auto names = names_obj->as_array();
        if (!names) return std::unexpected(names.error());
        const Array& pairs = **names;
        // Names and values alternate. The bound leaves out a last name without a value: 5 elements
        // give the pairs at 0 and 2.
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
            const Object& key = pairs[i];
            const Object& value = pairs[i + 1];
            const object::StringValue* key_str = key.if_string();
            if (!key_str) continue;
            auto arr = destination_array(*this, value);
            if (!arr) return std::unexpected(arr.error());
            if (!*arr) continue;
            const Array& a = ***arr;
            // Stored under the raw bytes of the string, which is also what build_outline_result
            // looks up.
            named.insert(key_str->bytes, from_array(key, a));
        }
    }
    return {};
}

// Gives an outline for a usable destination, none for a name that `named` does not hold, and an
// error for other values. `named` must therefore be filled before items are read.
std::expected<std::optional<Outline>, Error> Document::build_outline_result(const Object& dest, const Object& title,
                                                                            NamedDestinations& named) const {
    const Object* d = &dest;
    if (const ObjectId* ref = d->if_reference()) {
        auto it = objects.find(*ref);
        if (it == objects.end()) return std::unexpected(error::ObjectNotFound{ref->number, ref->generation});
        auto resolved = dereference(it->second);
        if (!resolved) return std::unexpected(resolved.error());
        d = resolved->second;
    }
    // Named destinations: strings name the /Names tree, names the catalog's
    // /Dests dictionary; both live in the one map.
    const std::string* key = nullptr;
    // An object is either a string or a name, so at most one of these tests sets the key. The
    // string (ch1) and the name /ch1 find the same entry.
    if (const object::StringValue* s = d->if_string()) key = &s->bytes;
    if (const std::string* n = d->if_name()) key = n;
    if (key) {
        Destination* entry = named.find_mut(*key);
        if (!entry) return std::optional<Outline>{};
        // Writes to the shared map entry, which is why `named` is not const. When two items use
        // the same destination, the entry ends up with the later item's title.
        entry->dict.set("Title", title);
        return std::optional<Outline>{Outline::destination(*entry)};
    }
    // An array with fewer than two elements falls through to the error below.
    if (const Array* arr = d->if_array(); arr && arr->size() >= 2) {
        return std::optional<Outline>{Outline::destination(from_array(title, *arr))};
    }
    return std::unexpected(error::InvalidOutline{"Unexpected destination " + d->debug()});
}

// A usable /A takes precedence over /Dest; one that does not resolve to a dictionary is ignored
// and /Dest is tried. An error concerns only this item, since get_outlines drops the entry and
// walks on.
std::expected<std::optional<Outline>, Error> Document::get_outline(const Dictionary& item,
                                                                   NamedDestinations& named) const {
    const Object* action_obj = item.find("A");
    std::optional<ResolvedDict> action = action_obj ? resolve_dict(*this, *action_obj) : std::nullopt;
    if (action) {
        const Dictionary& a = *action->dict;
        auto s = a.get("S");
        if (!s) return std::unexpected(s.error());
        auto kind = (*s)->as_name();
        if (!kind) return std::unexpected(kind.error());
        // Other action kinds, such as URI, have no destination to show. get_outlines leaves out
        // the entry but still reads the item's siblings and children.
        if (*kind != "GoTo" && *kind != "GoToR")
            return std::unexpected(error::InvalidOutline{"Expected GoTo or GoToR"});
        auto title = item.get("Title");
        if (!title) return std::unexpected(title.error());
        // A title behind a reference is fetched first, so that the outline carries the text object
        // rather than the reference.
        if (const ObjectId* ref = (*title)->if_reference()) {
            auto dest = a.get("D");
            if (!dest) return std::unexpected(dest.error());
            auto t = get_object(*ref);
            if (!t) return std::unexpected(t.error());
            return build_outline_result(**dest, **t, named);
        }
        if (!(*title)->is_string()) return std::unexpected(error::object_type("String", (*title)->type_name()));
        auto dest = a.get("D");
        if (!dest) return std::unexpected(dest.error());
        return build_outline_result(**dest, **title, named);
    }
    auto dest = item.get("Dest");
    if (!dest) return std::unexpected(dest.error());
    auto title = item.get("Title");
    if (!title) return std::unexpected(title.error());
    return build_outline_result(**dest, **title, named);
}

// Works in two ways. Without `list` it starts at the catalog, ignores `mark` and fills `named`
// itself. With `list` it appends the level starting at `mark` to that list and relies on the
// caller for the contents of `named`.
std::expected<std::vector<Outline>, Error> Document::get_outlines(std::optional<Object> mark,
                                                                  std::optional<std::vector<Outline>> list,
                                                                  NamedDestinations& named) const {
    ResolvedDict start;
    std::vector<Outline> result;
    if (!list) {
        auto catalog_dict = catalog();
        if (!catalog_dict) return std::unexpected(catalog_dict.error());
        const Dictionary& cat = **catalog_dict;
        auto outlines_obj = cat.get("Outlines");
        if (!outlines_obj) return std::unexpected(outlines_obj.error());
        ResolvedDict root;
        if (const Dictionary* d = (*outlines_obj)->if_dict()) {
            root = {d, std::nullopt};
        } else if (const ObjectId* ref = (*outlines_obj)->if_reference()) {
            auto d = get_dictionary(*ref);
            if (!d) return std::unexpected(d.error());
            root = {*d, *ref};
        } else {
            return std::unexpected(error::object_type("Dictionary", (*outlines_obj)->type_name()));
        }
        // Without a usable /First the walk begins at the outlines dictionary itself. A /First that
        // is present but broken is then met again by resolve_mark, which can return the reason.
        start = root;
        if (const Object* first = root.dict->find("First")) {
            if (auto f = resolve_dict(*this, *first)) start = *f;
        }
        // Both sources of named destinations have to be read before the walk, as items look up
        // their names while they are being read.
        if (const Object* dests = cat.find("Dests")) {
            if (auto d = resolve_dict(*this, *dests)) read_dests_dictionary(*this, *d->dict, named);
        }
        if (const Object* names = cat.find("Names")) {
            if (auto n = resolve_dict(*this, *names)) {
                if (auto tree = get_dict_in_dict(*n->dict, "Dests")) {
                    // A missing or unusable /Names or /Dests is passed over, but an error inside
                    // the tree ends the call.
                    if (auto r = get_named_destinations(**tree, named); !r) return std::unexpected(r.error());
                }
            }
        }
    } else {
        result = std::move(*list);
        // With nothing to start from, the list goes back unchanged.
        if (!mark) return result;
        auto m = resolve_mark(*this, *mark);
        if (!m) return std::unexpected(m.error());
        start = *m;
    }

    // Sibling walk with an explicit stack of levels. Each frame collects the
    // entries of one level; a finished level is appended to its parent as
    // one Children entry, right after the parent item's own entry.
    struct Frame {
        std::vector<Outline> items;
        // The item to read next on this level; none means that the level is finished.
        std::optional<ResolvedDict> cursor;
    };
    // One set serves all levels, so a referenced item that can be reached by two paths is read
    // only once.
    absl::flat_hash_set<ObjectId> visited;
    // Recorded at the start so that a /Next leading back to the first item ends the chain.
    if (start.id) visited.insert(*start.id);
    std::vector<Frame> frames;
    frames.push_back(Frame{{}, start});

    while (true) {
        Frame& f = frames.back();
        if (!f.cursor) {
            // Moved out before pop_back destroys the frame.
            std::vector<Outline> items = std::move(f.items);
            frames.pop_back();
            if (frames.empty()) {
                for (auto& o : items) result.push_back(std::move(o));
                return result;
            }
            // A level without entries leaves no Children behind. For item A with children A1 and
            // A2 and a sibling B, the parent level becomes A, Children of A1 and A2, B.
            if (!items.empty()) frames.back().items.push_back(Outline::children(std::move(items)));
            continue;
        }
        // Refers to the dictionary itself and not to the cursor, so it remains usable after the
        // reset below.
        const Dictionary& item = *f.cursor->dict;
        if (auto entry = get_outline(item, named); entry && *entry) {
            f.items.push_back(std::move(**entry));
        }

        // The next sibling; a chain that comes back to a visited item ends.
        f.cursor.reset();
        // The sibling is stored before any descent, because the parent level resumes from this
        // cursor once the child level is finished. An unreadable /Next just ends the level.
        if (const Object* next = item.find("Next")) {
            if (const Dictionary* d = next->if_dict()) {
                f.cursor = ResolvedDict{d, std::nullopt};
            } else if (const ObjectId* ref = next->if_reference()) {
                if (!visited.contains(*ref)) {
                    if (auto d = get_dictionary(*ref)) {
                        visited.insert(*ref);
                        f.cursor = ResolvedDict{*d, *ref};
                    }
                }
            }
        }

        if (const Object* first = item.find("First")) {
            auto child = resolve_mark(*this, *first);
            // Unlike a bad /Next, a /First that cannot be resolved ends the whole call with an
            // error.
            if (!child) return std::unexpected(child.error());
            if (child->id && visited.contains(*child->id)) continue;
            // The top level counts as one, so 256 levels are read and the 257th is skipped. The
            // siblings of the current item are still visited.
            if (frames.size() >= MAX_OUTLINE_DEPTH) {
                folivane_support::log::warn(
                    OUTLINES_TARGET, "outline nested deeper than {} levels; deeper items skipped", MAX_OUTLINE_DEPTH);
                continue;
            }
            if (child->id) visited.insert(*child->id);
            // Comes last in the pass, as push_back may move the frames and invalidate `f`.
            frames.push_back(Frame{{}, *child});
        }
    }
}

}  // namespace folivane_objkit::document
