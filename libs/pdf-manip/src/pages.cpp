#include "pdf_manip/pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/container/flat_hash_set.h"
#include "folivane_objkit/load_options.hpp"
#include "folivane_support/counted.hpp"
#include "folivane_support/log.hpp"
#include "folivane_support/num.hpp"

namespace pdf_manip::pages {

using folivane_objkit::error::IoError;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Stream;
using folivane_support::num::saturating_cast;

namespace {

constexpr std::string_view TARGET = "pdf_manip::pages";
// How deep the field tree is followed when fields of removed pages are dropped.
constexpr int MAX_FIELD_DEPTH = 64;

std::uint32_t page_count(const std::map<std::uint32_t, ObjectId>& pages) {
    return saturating_cast<std::uint32_t>(pages.size());
}

// A direct dictionary, or the dictionary a reference names.
const Dictionary* resolve_dict(const Document& document, const Object* value) {
    if (!value) return nullptr;
    if (const Dictionary* d = value->if_dict()) return d;
    if (const ObjectId* ref = value->if_reference()) {
        auto obj = document.get_object(*ref);
        if (obj) return (*obj)->if_dict();
    }
    return nullptr;
}

bool is_page_tree_dict(const Dictionary& dict) { return dict.has_type("Page") || dict.has_type("Pages"); }

// The references directly inside a value (not following them). A page-tree
// node's /Parent is left out: it leads to the whole tree of the source.
void direct_references(const Object& root, std::vector<ObjectId>& out) {
    std::vector<const Object*> stack{&root};
    while (!stack.empty()) {
        const Object* obj = stack.back();
        stack.pop_back();
        if (const ObjectId* ref = obj->if_reference()) {
            out.push_back(*ref);
        } else if (const Array* arr = obj->if_array()) {
            for (const Object& item : *arr) stack.push_back(&item);
        } else if (const Dictionary* dict = obj->if_dict()) {
            const bool skip_parent = is_page_tree_dict(*dict);
            for (const auto& e : *dict)
                if (!(skip_parent && e.key == "Parent")) stack.push_back(&e.value);
        } else if (const Stream* stream = obj->if_stream()) {
            for (const auto& e : stream->dict) stack.push_back(&e.value);
        }
    }
}

// The ids of every object the given roots reach, ascending.
std::set<ObjectId> reachable_from(const Document& document, std::span<const ObjectId> roots) {
    std::set<ObjectId> seen;
    std::vector<ObjectId> queue(roots.begin(), roots.end());
    std::vector<ObjectId> found;
    while (!queue.empty()) {
        const ObjectId id = queue.back();
        queue.pop_back();
        auto it = document.objects.find(id);
        if (it == document.objects.end() || !seen.insert(id).second) continue;
        found.clear();
        direct_references(it->second, found);
        for (ObjectId next : found)
            if (!seen.contains(next)) queue.push_back(next);
    }
    return seen;
}

// The /Kids array of a page-tree node for writing: held directly, or the
// array object it refers to.
Array* kids_array_mut(Document& document, ObjectId node) {
    auto dict = document.get_dictionary_mut(node);
    if (!dict) return nullptr;
    Object* kids = (*dict)->find_mut("Kids");
    if (!kids) return nullptr;
    if (Array* arr = kids->if_array()) return arr;
    if (const ObjectId* ref = kids->if_reference()) {
        auto it = document.objects.find(*ref);
        if (it != document.objects.end()) return it->second.if_array();
    }
    return nullptr;
}

std::expected<ObjectId, ManipError> page_tree_root(const Document& document) {
    auto catalog = document.catalog();
    if (!catalog) return std::unexpected(ManipError::message("cannot find Pages in catalog"));
    const Object* pages = (*catalog)->find("Pages");
    if (!pages || !pages->is_reference()) return std::unexpected(ManipError::message("cannot find Pages in catalog"));
    return *pages->if_reference();
}

std::optional<ObjectId> parent_of(const Document& document, ObjectId node) {
    auto it = document.objects.find(node);
    if (it == document.objects.end()) return std::nullopt;
    const Dictionary* dict = it->second.if_dict();
    if (!dict) return std::nullopt;
    const Object* parent = dict->find("Parent");
    if (!parent || !parent->is_reference()) return std::nullopt;
    return *parent->if_reference();
}

// Adds `delta` to /Count of the node and each ancestor above it.
void raise_counts(Document& document, ObjectId node, std::int64_t delta) {
    std::set<ObjectId> seen;
    std::optional<ObjectId> current = node;
    while (current && seen.size() <= MAX_ANCESTORS && seen.insert(*current).second) {
        auto it = document.objects.find(*current);
        if (it == document.objects.end()) break;
        Dictionary* dict = it->second.if_dict();
        if (!dict) break;
        if (Object* count = dict->find_mut("Count"); count && count->is_integer())
            *count = Object(folivane_support::num::saturating_add(*count->if_integer(), delta));
        current = parent_of(document, *current);
    }
}

// Whether an ancestor of the node (the node itself included) holds the key.
bool tree_supplies(const Document& document, std::optional<ObjectId> node, std::string_view key) {
    std::set<ObjectId> seen;
    while (node && seen.size() <= MAX_ANCESTORS && seen.insert(*node).second) {
        auto it = document.objects.find(*node);
        if (it == document.objects.end()) return false;
        const Dictionary* dict = it->second.if_dict();
        if (!dict) return false;
        if (dict->has(key)) return true;
        node = parent_of(document, *node);
    }
    return false;
}

std::expected<std::vector<std::uint8_t>, ManipError> read_limited(const std::filesystem::path& path,
                                                                  std::uint64_t limit) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::unexpected(ManipError::io(IoError::from_errno(errno).message));
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    while (true) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
        if (n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        if (bytes.size() > limit) {
            // The loader would refuse it anyway; reading further only costs memory.
            std::fclose(file);
            return std::unexpected(ManipError(folivane_objkit::Error(
                folivane_objkit::error::DocumentTooLarge{static_cast<std::uint64_t>(bytes.size()), limit})));
        }
        if (n < sizeof buffer) break;
    }
    const bool failed = std::ferror(file) != 0;
    const int err = errno;
    std::fclose(file);
    if (failed) return std::unexpected(ManipError::io(IoError::from_errno(err).message));
    return bytes;
}

std::expected<Document, ManipError> load_for_merge(const std::filesystem::path& path) {
    folivane_objkit::load_options::LoadOptions options;
    options.password.reset();
    options.max_document_size = folivane_objkit::load_options::LoadOptions::DEFAULT_LIMIT;
    options.max_decompressed_size = folivane_objkit::load_options::LoadOptions::DEFAULT_LIMIT;
    auto bytes = read_limited(path, folivane_objkit::load_options::LoadOptions::DEFAULT_LIMIT);
    if (!bytes) return std::unexpected(bytes.error());
    auto doc = Document::load_mem_with_options(*bytes, options);
    if (!doc) return std::unexpected(ManipError(doc.error()));
    return std::move(*doc);
}

std::expected<void, ManipError> check_numbers(std::span<const std::uint32_t> numbers, std::uint32_t count) {
    for (std::uint32_t n : numbers)
        if (n - 1u >= count) return std::unexpected(ManipError::page_out_of_range(n, count));
    return {};
}

}  // namespace

void remap_references(Object& value, const std::map<ObjectId, ObjectId>& map, bool drop_unmapped) {
    std::vector<Object*> stack{&value};
    while (!stack.empty()) {
        Object* obj = stack.back();
        stack.pop_back();
        if (const ObjectId* ref = obj->if_reference()) {
            auto it = map.find(*ref);
            if (it != map.end())
                *obj = Object(it->second);
            else if (drop_unmapped)
                *obj = Object::null();
        } else if (Array* arr = obj->if_array()) {
            for (Object& item : *arr) stack.push_back(&item);
        } else if (Dictionary* dict = obj->if_dict()) {
            dict->for_each_mut([&](std::string_view, Object& v) { stack.push_back(&v); });
        } else if (Stream* stream = obj->if_stream()) {
            stream->dict.for_each_mut([&](std::string_view, Object& v) { stack.push_back(&v); });
        }
    }
}

std::vector<std::pair<std::string_view, Object>> inherited_attributes(const Document& document, ObjectId page) {
    std::vector<std::pair<std::string_view, Object>> found;
    auto it = document.objects.find(page);
    const Dictionary* page_dict = it == document.objects.end() ? nullptr : it->second.if_dict();
    if (!page_dict) {
        auto d = document.get_dictionary(page);
        if (!d) return found;
        page_dict = *d;
    }
    const Object* parent = page_dict->find("Parent");
    if (!parent || !parent->is_reference()) return found;
    ObjectId node = *parent->if_reference();
    for (std::size_t step = 0; step < MAX_ANCESTORS; ++step) {
        auto ancestor = document.get_dictionary(node);
        if (!ancestor) break;
        for (std::string_view key : INHERITABLE_KEYS) {
            if (page_dict->has(key)) continue;
            if (std::any_of(found.begin(), found.end(), [&](const auto& p) { return p.first == key; })) continue;
            if (const Object* value = (*ancestor)->find(key)) found.emplace_back(key, *value);
        }
        const Object* up = (*ancestor)->find("Parent");
        if (!up || !up->is_reference()) break;
        node = *up->if_reference();
    }
    // Keep the fixed key order whatever order the ancestors supplied them in.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        auto rank = [](std::string_view k) {
            return std::find(std::begin(INHERITABLE_KEYS), std::end(INHERITABLE_KEYS), k) -
                   std::begin(INHERITABLE_KEYS);
        };
        return rank(a.first) < rank(b.first);
    });
    return found;
}

std::expected<void, ManipError> insert_pages(Document& target, const Document& source, std::uint32_t position) {
    const auto target_pages = target.get_pages();
    const std::uint32_t count = page_count(target_pages);
    if (position - 1u >= count + 1u) return std::unexpected(ManipError::page_out_of_range(position, count));
    // Everything that can fail is settled before the target changes.
    auto root = page_tree_root(target);
    if (!root) return std::unexpected(root.error());

    const auto source_pages = source.get_pages();
    std::vector<ObjectId> page_ids;
    page_ids.reserve(source_pages.size());
    for (const auto& [n, id] : source_pages) page_ids.push_back(id);

    // Inherited attributes are read from the source tree before the pages
    // leave it: /Resources and the boxes often sit on a parent node.
    std::map<ObjectId, std::vector<std::pair<std::string_view, Object>>> inherited;
    std::vector<ObjectId> roots = page_ids;
    for (ObjectId id : page_ids) {
        auto attributes = inherited_attributes(source, id);
        for (const auto& [key, value] : attributes) direct_references(value, roots);
        inherited.emplace(id, std::move(attributes));
    }
    // Only what the pages reach comes along: not the source's catalog,
    // outlines, form, name trees or pages of other trees.
    const std::set<ObjectId> wanted = reachable_from(source, roots);
    std::uint32_t base = target.max_id;
    if (!target.objects.empty()) base = std::max(base, target.objects.rbegin()->first.number);
    if (wanted.size() > std::size_t{UINT32_MAX} - base)
        return std::unexpected(ManipError::message("too many objects to insert"));

    std::map<ObjectId, ObjectId> renumber;
    std::uint32_t next = base;
    for (ObjectId old : wanted) renumber.emplace(old, ObjectId{++next, 0});

    for (ObjectId old : wanted) {
        Object copy = source.objects.at(old);
        remap_references(copy, renumber, true);
        target.objects.insert_or_assign(renumber.at(old), std::move(copy));
    }
    target.max_id = next;

    // Where the pages go: before the page now at `position`, in that page's
    // own parent node, so nested trees keep their order; appending goes to
    // the end of the root.
    ObjectId parent = *root;
    std::size_t index = 0;
    bool placed = false;
    if (position <= count) {
        const ObjectId before = target_pages.at(position);
        if (auto p = parent_of(target, before)) {
            if (Array* kids = kids_array_mut(target, *p)) {
                auto at = std::find_if(kids->begin(), kids->end(), [&](const Object& o) {
                    return o.if_reference() && *o.if_reference() == before;
                });
                if (at != kids->end()) {
                    parent = *p;
                    index = static_cast<std::size_t>(at - kids->begin());
                    placed = true;
                }
            }
        }
    }
    if (!placed) {
        parent = *root;
        Array* kids = kids_array_mut(target, *root);
        const std::size_t length = kids ? kids->size() : 0;
        index = std::min<std::size_t>(position - 1u, length);
    }

    std::vector<ObjectId> new_pages;
    for (ObjectId old : page_ids) {
        const ObjectId id = renumber.at(old);
        new_pages.push_back(id);
        Dictionary* dict = target.objects.at(id).if_dict();
        if (!dict) continue;
        for (auto& [key, value] : inherited.at(old)) {
            Object v = value;
            remap_references(v, renumber, true);
            dict->set(key, std::move(v));
        }
        dict->set("Parent", Object(parent));
    }
    // A page that had no /Rotate, /Resources or /CropBox in its own tree
    // must not pick one up from its new ancestors.
    for (ObjectId id : new_pages) {
        Dictionary* dict = target.objects.at(id).if_dict();
        if (!dict) continue;
        if (!dict->has("Rotate") && tree_supplies(target, parent, "Rotate")) dict->set("Rotate", Object(0));
        if (!dict->has("Resources") && tree_supplies(target, parent, "Resources"))
            dict->set("Resources", Object(Dictionary{}));
        if (!dict->has("CropBox") && dict->has("MediaBox") && tree_supplies(target, parent, "CropBox"))
            dict->set("CropBox", *dict->find("MediaBox"));
    }

    if (Array* kids = kids_array_mut(target, parent)) {
        std::vector<Object> refs;
        for (ObjectId id : new_pages) refs.emplace_back(id);
        kids->insert(kids->begin() + static_cast<std::ptrdiff_t>(std::min(index, kids->size())), refs.begin(),
                     refs.end());
        if (parent != *root) raise_counts(target, parent, static_cast<std::int64_t>(new_pages.size()));
    } else if (!new_pages.empty()) {
        folivane_support::log::warn(TARGET, "the page-tree root has no /Kids array; {} left unattached",
                                    folivane_support::text::counted(new_pages.size(), "page", "pages"));
    }
    // The root's count is set from the walk, which also mends a wrong one.
    if (auto it = target.objects.find(*root); it != target.objects.end()) {
        if (Dictionary* dict = it->second.if_dict())
            dict->set("Count", Object(std::int64_t{count} + static_cast<std::int64_t>(new_pages.size())));
    }
    return {};
}

std::expected<Document, ManipError> merge(std::span<const std::filesystem::path> paths) {
    if (paths.empty()) return std::unexpected(ManipError(error::EmptyPageRange{}));
    auto merged = load_for_merge(paths.front());
    if (!merged) return std::unexpected(merged.error());
    for (const auto& path : paths.subspan(1)) {
        auto next = load_for_merge(path);
        if (!next) return std::unexpected(next.error());
        const std::uint32_t count = page_count(merged->get_pages());
        if (auto r = insert_pages(*merged, *next, count + 1); !r) return std::unexpected(r.error());
    }
    return std::move(*merged);
}

std::expected<void, ManipError> set_page_order(Document& document, std::span<const ObjectId> pages) {
    auto root = page_tree_root(document);
    if (!root) return std::unexpected(root.error());
    for (ObjectId id : pages) {
        if (auto d = document.get_dictionary(id); !d)
            return std::unexpected(ManipError::message(fmt::format("page object missing: {}", d.error().message())));
        auto attributes = inherited_attributes(document, id);
        auto it = document.objects.find(id);
        if (it == document.objects.end()) continue;
        Dictionary* dict = it->second.if_dict();
        if (!dict) continue;
        for (auto& [key, value] : attributes) dict->set(key, std::move(value));
        dict->set("Parent", Object(*root));
    }
    if (auto it = document.objects.find(*root); it != document.objects.end()) {
        if (Dictionary* dict = it->second.if_dict()) {
            Array kids;
            for (ObjectId id : pages) kids.emplace_back(id);
            dict->set("Kids", Object(std::move(kids)));
            dict->set("Count", Object(static_cast<std::int64_t>(pages.size())));
        }
    }
    return {};
}

namespace {

// Drops the fields whose widgets all sit on removed pages. A widget's page
// is its /P; one without /P is placed by `page_of_widget` when given (the
// page whose /Annots lists it).
void drop_fields_where(Document& document, const std::function<bool(ObjectId)>& removed,
                       const std::function<std::optional<ObjectId>(ObjectId)>& page_of_widget) {
    std::set<ObjectId> visited;

    // Whether the field or widget lives only on removed pages (and so goes).
    // Changes kid lists in place on the way.
    std::function<bool(const Object&, int)> doomed = [&](const Object& item, int depth) -> bool {
        Dictionary* dict = nullptr;
        const ObjectId* self = item.if_reference();
        if (const ObjectId* ref = self) {
            if (!visited.insert(*ref).second) return false;
            auto it = document.objects.find(*ref);
            if (it == document.objects.end()) return false;
            dict = it->second.if_dict();
        }
        if (!dict || depth > MAX_FIELD_DEPTH) return false;
        if (Object* kids = dict->find_mut("Kids")) {
            Array* arr = kids->if_array();
            if (const ObjectId* ref = kids->if_reference()) {
                auto it = document.objects.find(*ref);
                if (it != document.objects.end()) arr = it->second.if_array();
            }
            if (!arr || arr->empty()) return false;
            std::erase_if(*arr, [&](const Object& kid) { return doomed(kid, depth + 1); });
            return arr->empty();
        }
        const Object* page = dict->find("P");
        if (page && page->if_reference()) return removed(*page->if_reference());
        if (!self || !page_of_widget) return false;
        const std::optional<ObjectId> listed = page_of_widget(*self);
        return listed && removed(*listed);
    };

    auto catalog = document.catalog();
    if (!catalog) return;
    const Object* acroform = (*catalog)->find("AcroForm");
    if (!acroform) return;
    Dictionary* form = nullptr;
    if (const ObjectId* ref = acroform->if_reference()) {
        auto it = document.objects.find(*ref);
        if (it != document.objects.end()) form = it->second.if_dict();
    } else if (auto cat = document.catalog_mut(); cat) {
        if (Object* f = (*cat)->find_mut("AcroForm")) form = f->if_dict();
    }
    if (!form) return;
    Object* fields = form->find_mut("Fields");
    if (!fields) return;
    Array* arr = fields->if_array();
    if (const ObjectId* ref = fields->if_reference()) {
        auto it = document.objects.find(*ref);
        if (it != document.objects.end()) arr = it->second.if_array();
    }
    if (!arr) return;
    std::erase_if(*arr, [&](const Object& field) { return doomed(field, 0); });
}

}  // namespace

void drop_fields_of_pages(Document& document, std::span<const ObjectId> removed_pages) {
    if (removed_pages.empty()) return;
    const std::set<ObjectId> removed(removed_pages.begin(), removed_pages.end());
    drop_fields_where(
        document, [&](ObjectId page) { return removed.contains(page); }, nullptr);
}

namespace {

// Where an outline item, a named destination or the open action leads.
struct SplitTarget {
    enum class Kind : std::uint8_t {
        None,       // nowhere: a heading that only groups the items below it
        Page,       // a page of this document
        Broken,     // meant for a page of this document but naming none
        Elsewhere,  // an action that does not go to a page (a web link, another file)
    };
    Kind kind = Kind::None;
    ObjectId page{};
};

// One outline item; the outline's own dictionary comes first. Children
// always come after their parent.
struct SplitOutlineNode {
    ObjectId id;
    std::size_t parent = 0;
    std::vector<std::size_t> children;
    SplitTarget target;
    bool open = false;
};

struct SplitNamedDest {
    Object key;
    Object value;
    SplitTarget target;
};

// How deep outlines and name trees are followed, and destinations inside
// destination dictionaries.
constexpr int SPLIT_TREE_DEPTH = 64;
constexpr int SPLIT_DEST_DEPTH = 8;

// What every part cut from one source shares, worked out once per split.
//
// A part is built up rather than cut out of a copy of the source: it takes
// what the trailer reaches, its own pages (with their inherited attributes,
// hanging straight from the root) and what they reach, and stops at every
// other page and page-tree node, so its cost follows the part, not the
// source (a thousand-page manual cut into pages used to copy and prune its
// whole outline and destination tree once per page). The outline and the
// named destinations are taken apart here once; a part keeps the outline
// items and names whose targets are among its pages, the items above them,
// and the items whose actions go elsewhere. Other entries that name a
// left-out page (a link's destination, a structure element's page) read as
// null, and objects are numbered afresh from 1.
struct SplitSource {
    const Document& source;
    std::map<std::uint32_t, ObjectId> pages;
    absl::flat_hash_set<ObjectId> page_ids;
    // Built up only under a catalog and page-tree root stored as
    // dictionaries, with each page listed once; other trees take the
    // copy-and-delete way.
    bool build_up = false;
    ObjectId root{};
    ObjectId catalog_id{};
    // Ids a part enters only in its own rebuilt form (the root, its pages,
    // the outline items it keeps): every page and page-tree node, the
    // outline items, the destination tree's nodes, the catalog's /Dests.
    absl::flat_hash_set<ObjectId> stops;
    std::vector<SplitOutlineNode> outline;  // empty when there is none to take apart
    bool tree_dests_read = false;
    std::vector<SplitNamedDest> tree_dests;
    bool dict_dests_read = false;
    std::vector<SplitNamedDest> dict_dests;
    std::optional<SplitTarget> open_action;
    absl::flat_hash_map<std::string, SplitTarget> named;
    // Indices of the destinations and outline items that lead to each page,
    // ascending, so that a part looks only at those of its own pages (a
    // manual has ten thousand names and a thousand pages).
    absl::flat_hash_map<ObjectId, std::vector<std::size_t>> tree_dests_of, dict_dests_of, outline_of;
    std::vector<std::size_t> outline_elsewhere;
    bool has_form = false;
    // The page whose /Annots lists each annotation; one listed by two pages
    // maps to id 0, which no page has, so that it is never dropped.
    absl::flat_hash_map<ObjectId, ObjectId> widget_pages;

    explicit SplitSource(const Document& doc) : source(doc), pages(doc.get_pages()) {
        for (const auto& [n, id] : pages) page_ids.insert(id);
        const Object* root_ref = source.trailer.find("Root");
        auto tree_root = page_tree_root(source);
        if (!root_ref || !root_ref->is_reference() || !tree_root || page_ids.size() != pages.size()) return;
        catalog_id = *root_ref->if_reference();
        root = *tree_root;
        const Dictionary* catalog = stored_dict(catalog_id);
        if (!catalog || !stored_dict(root) || page_ids.contains(root) || page_ids.contains(catalog_id) ||
            catalog_id == root)
            return;
        for (ObjectId id : page_ids) {
            stops.insert(id);
            std::optional<ObjectId> node = parent_of(source, id);
            for (std::size_t step = 0; node && step < MAX_ANCESTORS && stops.insert(*node).second; ++step)
                node = parent_of(source, *node);
        }
        if (stops.contains(catalog_id)) return;
        build_up = true;
        has_form = catalog->has("AcroForm");
        if (has_form) read_widget_pages();
        read_named(*catalog);
        read_outline(*catalog);
        index_by_page(tree_dests, tree_dests_of);
        index_by_page(dict_dests, dict_dests_of);
        for (std::size_t i = 1; i < outline.size(); ++i) {
            if (outline[i].target.kind == SplitTarget::Kind::Page)
                outline_of[outline[i].target.page].push_back(i);
            else if (outline[i].target.kind == SplitTarget::Kind::Elsewhere)
                outline_elsewhere.push_back(i);
        }
        if (const Object* open = catalog->find("OpenAction")) open_action = any_target(open);
    }

    void read_widget_pages() {
        for (const auto& [n, page] : pages) {
            const Dictionary* dict = stored_dict(page);
            const Object* annots = dict ? resolved(dict->find("Annots")) : nullptr;
            const Array* arr = annots ? annots->if_array() : nullptr;
            if (!arr) continue;
            for (const Object& annot : *arr) {
                const ObjectId* ref = annot.if_reference();
                if (!ref) continue;
                auto [it, fresh] = widget_pages.try_emplace(*ref, page);
                if (!fresh && it->second != page) it->second = ObjectId{};
            }
        }
    }

    static void index_by_page(const std::vector<SplitNamedDest>& list,
                              absl::flat_hash_map<ObjectId, std::vector<std::size_t>>& out) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].target.kind == SplitTarget::Kind::Page) out[list[i].target.page].push_back(i);
    }

    // The entries of `list` that lead to the kept pages, in list order.
    static std::vector<std::size_t> of_pages(std::span<const ObjectId> kept,
                                             const absl::flat_hash_map<ObjectId, std::vector<std::size_t>>& index) {
        std::vector<std::size_t> out;
        for (ObjectId page : kept)
            if (auto it = index.find(page); it != index.end())
                out.insert(out.end(), it->second.begin(), it->second.end());
        std::sort(out.begin(), out.end());
        return out;
    }

    const Dictionary* stored_dict(ObjectId id) const {
        auto it = source.objects.find(id);
        return it == source.objects.end() ? nullptr : it->second.if_dict();
    }

    // The value at the end of a chain of references, or null.
    const Object* resolved(const Object* value) const {
        for (int i = 0; value && value->is_reference() && i < SPLIT_DEST_DEPTH; ++i) {
            auto it = source.objects.find(*value->if_reference());
            value = it == source.objects.end() ? nullptr : &it->second;
        }
        return value && !value->is_reference() ? value : nullptr;
    }

    SplitTarget dest_target(const Object* dest, bool by_name, int depth = 0) const {
        const SplitTarget broken{SplitTarget::Kind::Broken, {}};
        const Object* value = resolved(dest);
        if (!value || depth > SPLIT_DEST_DEPTH) return broken;
        if (const Array* arr = value->if_array()) {
            const ObjectId* page = arr->empty() ? nullptr : arr->front().if_reference();
            if (page && page_ids.contains(*page)) return {SplitTarget::Kind::Page, *page};
            return broken;
        }
        if (const Dictionary* dict = value->if_dict()) return dest_target(dict->find("D"), false, depth + 1);
        if (!by_name) return broken;
        const std::string* key = value->if_name();
        if (const auto* s = value->if_string()) key = &s->bytes;
        if (!key) return broken;
        auto it = named.find(*key);
        return it == named.end() ? broken : it->second;
    }

    SplitTarget action_target(const Object* action) const {
        const Object* value = resolved(action);
        const Dictionary* dict = value ? value->if_dict() : nullptr;
        if (!dict) return {SplitTarget::Kind::Broken, {}};
        const Object* kind = dict->find("S");
        const std::string* name = kind ? kind->if_name() : nullptr;
        if (name && *name == "GoTo") return dest_target(dict->find("D"), true);
        return {SplitTarget::Kind::Elsewhere, {}};
    }

    // An /OpenAction: a destination or an action dictionary.
    SplitTarget any_target(const Object* value) const {
        const Object* v = resolved(value);
        if (v && v->if_dict() && v->if_dict()->has("S")) return action_target(v);
        return dest_target(value, true);
    }

    SplitTarget item_target(const Dictionary& item) const {
        if (const Object* dest = item.find("Dest")) return dest_target(dest, true);
        if (const Object* action = item.find("A")) return action_target(action);
        return {};
    }

    // The leaves of a name tree in order, with the ids of its nodes; false
    // when the tree loops, runs too deep or holds something else than nodes.
    bool read_name_tree(const Object* node, int depth, std::vector<ObjectId>& nodes,
                        std::vector<SplitNamedDest>& out) const {
        if (depth > SPLIT_TREE_DEPTH || !node) return false;
        if (const ObjectId* ref = node->if_reference()) {
            if (std::find(nodes.begin(), nodes.end(), *ref) != nodes.end() || stops.contains(*ref) ||
                *ref == catalog_id)
                return false;
            nodes.push_back(*ref);
        }
        const Object* value = resolved(node);
        const Dictionary* dict = value ? value->if_dict() : nullptr;
        if (!dict) return false;
        if (const Object* names = dict->find("Names")) {
            const Object* v = resolved(names);
            const Array* arr = v ? v->if_array() : nullptr;
            if (!arr || names->is_reference()) return false;
            for (std::size_t i = 0; i + 1 < arr->size(); i += 2) out.push_back({(*arr)[i], (*arr)[i + 1], {}});
        }
        if (const Object* kids = dict->find("Kids")) {
            const Array* arr = kids->if_array();
            if (!arr) return false;
            for (const Object& kid : *arr)
                if (!read_name_tree(&kid, depth + 1, nodes, out)) return false;
        }
        return true;
    }

    void read_named(const Dictionary& catalog) {
        if (const Object* names_value = catalog.find("Names")) {
            const Object* names = resolved(names_value);
            const Dictionary* dict = names ? names->if_dict() : nullptr;
            const Object* dests = dict ? dict->find("Dests") : nullptr;
            std::vector<ObjectId> nodes;
            if (dests && read_name_tree(dests, 0, nodes, tree_dests)) {
                tree_dests_read = true;
                stops.insert(nodes.begin(), nodes.end());
            } else {
                tree_dests.clear();
            }
        }
        if (const Object* dests_value = catalog.find("Dests")) {
            const Object* dests = resolved(dests_value);
            if (const Dictionary* dict = dests ? dests->if_dict() : nullptr) {
                dict_dests_read = true;
                if (const ObjectId* ref = dests_value->if_reference()) stops.insert(*ref);
                for (const auto& e : *dict) dict_dests.push_back({Object::name(e.key), e.value, {}});
            }
        }
        auto key_of = [](const Object& key) -> const std::string* {
            if (const auto* s = key.if_string()) return &s->bytes;
            return key.if_name();
        };
        for (auto* list : {&tree_dests, &dict_dests}) {
            for (SplitNamedDest& entry : *list) {
                entry.target = dest_target(&entry.value, false);
                if (const std::string* key = key_of(entry.key)) named.try_emplace(*key, entry.target);
            }
        }
    }

    void read_outline(const Dictionary& catalog) {
        const Object* value = catalog.find("Outlines");
        const ObjectId* ref = value ? value->if_reference() : nullptr;
        if (!ref || stops.contains(*ref) || *ref == catalog_id || !stored_dict(*ref)) return;
        absl::flat_hash_set<ObjectId> seen{*ref, catalog_id};
        outline.push_back({*ref, 0, {}, {}, true});
        std::vector<std::pair<std::size_t, int>> todo{{0, 0}};
        while (!todo.empty()) {
            const auto [at, depth] = todo.back();
            todo.pop_back();
            const Object* child = stored_dict(outline[at].id)->find("First");
            while (child && child->is_reference()) {
                const ObjectId id = *child->if_reference();
                const Dictionary* item = stored_dict(id);
                // A loop, or an item that is also something else a part rebuilds.
                if (!item || stops.contains(id) || !seen.insert(id).second) break;
                const Object* count = item->find("Count");
                const bool open = count && count->if_integer() && *count->if_integer() > 0;
                const std::size_t k = outline.size();
                outline.push_back({id, at, {}, item_target(*item), open});
                outline[at].children.push_back(k);
                if (depth + 1 < SPLIT_TREE_DEPTH) todo.emplace_back(k, depth + 1);
                child = item->find("Next");
            }
        }
        for (const SplitOutlineNode& node : outline) stops.insert(node.id);
    }

    // A target a part cannot reach: a page it lacks, or none at all.
    bool lost_in(const SplitTarget& target, const absl::flat_hash_set<ObjectId>& keep) const {
        return target.kind == SplitTarget::Kind::Broken ||
               (target.kind == SplitTarget::Kind::Page && !keep.contains(target.page));
    }

    // The kept outline items rebuilt into `made`; false when no item stays.
    bool rebuild_outline(std::span<const ObjectId> kept, const absl::flat_hash_set<ObjectId>& keep,
                         absl::flat_hash_map<ObjectId, Object>& made) const {
        const std::size_t n = outline.size();
        std::vector<char> on(n, 0);
        auto mark = [&](std::size_t i) {
            for (; i != 0 && !on[i]; i = outline[i].parent) on[i] = 1;
            on[0] = 1;
        };
        for (ObjectId page : kept)
            if (auto it = outline_of.find(page); it != outline_of.end())
                for (std::size_t i : it->second) mark(i);
        for (std::size_t i : outline_elsewhere) mark(i);
        if (!on[0]) return false;
        // Items shown below an item while it is open, counted bottom up.
        std::vector<std::int64_t> shown(n, 0);
        std::vector<std::vector<std::size_t>> kept_children(n);
        for (std::size_t i = n; i-- > 0;) {
            if (!on[i]) continue;
            for (std::size_t c : outline[i].children) {
                if (!on[c]) continue;
                kept_children[i].push_back(c);
                shown[i] += 1 + (outline[c].open ? shown[c] : 0);
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (!on[i]) continue;
            Dictionary item = *stored_dict(outline[i].id);
            const auto& kids = kept_children[i];
            if (kids.empty()) {
                item.remove("First");
                item.remove("Last");
                item.remove("Count");
            } else {
                item.set("First", Object(outline[kids.front()].id));
                item.set("Last", Object(outline[kids.back()].id));
                const Object* count = item.find("Count");
                if (i == 0 || (count && count->is_integer()))
                    item.set("Count", Object(i != 0 && !outline[i].open ? -shown[i] : shown[i]));
            }
            if (i != 0) {
                const auto& siblings = kept_children[outline[i].parent];
                const auto at =
                    static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), i) - siblings.begin());
                if (at > 0)
                    item.set("Prev", Object(outline[siblings[at - 1]].id));
                else
                    item.remove("Prev");
                if (at + 1 < siblings.size())
                    item.set("Next", Object(outline[siblings[at + 1]].id));
                else
                    item.remove("Next");
                // A heading kept for the items below it loses a jump that
                // would lead nowhere in this part.
                if (lost_in(outline[i].target, keep)) {
                    item.remove("Dest");
                    item.remove("A");
                }
            }
            made.emplace(outline[i].id, Object(std::move(item)));
        }
        return true;
    }

    // A new document holding the pages `kept`, in that order.
    std::expected<Document, ManipError> build_part(std::span<const ObjectId> kept) const {
        const absl::flat_hash_set<ObjectId> keep(kept.begin(), kept.end());
        absl::flat_hash_map<ObjectId, Object> made;
        for (ObjectId id : kept) {
            if (auto d = source.get_dictionary(id); !d)
                return std::unexpected(
                    ManipError::message(fmt::format("page object missing: {}", d.error().message())));
            // A page stored as something else than a dictionary is taken as it is.
            const Dictionary* stored = stored_dict(id);
            if (!stored) continue;
            Dictionary page = *stored;
            for (auto& [key, value] : inherited_attributes(source, id)) page.set(key, std::move(value));
            page.set("Parent", Object(root));
            made.emplace(id, Object(std::move(page)));
        }
        Dictionary tree = *stored_dict(root);
        Array kids;
        kids.reserve(kept.size());
        for (ObjectId id : kept) kids.emplace_back(id);
        tree.set("Kids", Object(std::move(kids)));
        tree.set("Count", Object(static_cast<std::int64_t>(kept.size())));
        made.emplace(root, Object(std::move(tree)));

        Dictionary catalog = *stored_dict(catalog_id);
        if (tree_dests_read) {
            const Object* names_value = resolved(catalog.find("Names"));
            Dictionary names = *names_value->if_dict();
            Array leaves;
            for (std::size_t i : of_pages(kept, tree_dests_of)) {
                leaves.push_back(tree_dests[i].key);
                leaves.push_back(tree_dests[i].value);
            }
            if (leaves.empty())
                names.remove("Dests");
            else
                names.set("Dests", Object(Dictionary{{"Names", Object(std::move(leaves))}}));
            if (names.empty())
                catalog.remove("Names");
            else
                catalog.set("Names", Object(std::move(names)));
        }
        if (dict_dests_read) {
            Dictionary dests;
            for (std::size_t i : of_pages(kept, dict_dests_of))
                dests.set(*dict_dests[i].key.if_name(), dict_dests[i].value);
            if (dests.empty())
                catalog.remove("Dests");
            else
                catalog.set("Dests", Object(std::move(dests)));
        }
        if (open_action && lost_in(*open_action, keep)) catalog.remove("OpenAction");
        if (!outline.empty() && !rebuild_outline(kept, keep, made)) catalog.remove("Outlines");
        made.emplace(catalog_id, Object(std::move(catalog)));

        // One walk from the trailer; `made` is complete, so the values it
        // holds stay where they are while the walk points at them.
        absl::flat_hash_set<ObjectId> seen;
        std::vector<ObjectId> ids;
        std::vector<const Object*> stack;
        for (const auto& e : source.trailer) stack.push_back(&e.value);
        while (!stack.empty()) {
            const Object* obj = stack.back();
            stack.pop_back();
            if (const ObjectId* ref = obj->if_reference()) {
                if (!seen.insert(*ref).second) continue;
                const Object* target = nullptr;
                if (auto m = made.find(*ref); m != made.end()) {
                    target = &m->second;
                } else if (!stops.contains(*ref) || keep.contains(*ref)) {
                    auto it = source.objects.find(*ref);
                    if (it != source.objects.end()) target = &it->second;
                }
                if (!target) continue;
                ids.push_back(*ref);
                stack.push_back(target);
            } else if (const Array* arr = obj->if_array()) {
                for (const Object& item : *arr) stack.push_back(&item);
            } else if (const Dictionary* dict = obj->if_dict()) {
                for (const auto& e : *dict) stack.push_back(&e.value);
            } else if (const Stream* stream = obj->if_stream()) {
                for (const auto& e : stream->dict) stack.push_back(&e.value);
            }
        }
        std::sort(ids.begin(), ids.end());

        Document part;
        part.version = source.version;
        part.binary_mark = source.binary_mark;
        part.trailer = source.trailer;
        part.reference_table = folivane_objkit::xref::Xref(0, source.reference_table.format);
        part.max_id = source.max_id;
        part.xref_start = source.xref_start;
        part.encryption_state = source.encryption_state;
        for (ObjectId id : ids) {
            if (auto m = made.find(id); m != made.end())
                part.objects.emplace_hint(part.objects.end(), id, std::move(m->second));
            else
                part.objects.emplace_hint(part.objects.end(), id, source.objects.at(id));
        }
        if (has_form) {
            // Fields whose widgets all sit on left-out pages go, with what only they reach.
            drop_fields_where(
                part, [&](ObjectId page) { return page_ids.contains(page) && !keep.contains(page); },
                [&](ObjectId widget) -> std::optional<ObjectId> {
                    auto it = widget_pages.find(widget);
                    if (it == widget_pages.end()) return std::nullopt;
                    return it->second;
                });
            part.prune_objects();
        }
        // Numbers from 1 up, so that a small part's cross-reference data does
        // not span the source's numbers. The objects of a still-encrypted
        // source are keyed to their numbers and keep them.
        if (!part.trailer.has("Encrypt")) {
            std::map<ObjectId, ObjectId> numbers;
            std::uint32_t next = 0;
            for (const auto& [id, obj] : std::as_const(part.objects))
                numbers.emplace_hint(numbers.end(), id, ObjectId{++next, 0});
            folivane_objkit::document::ObjectMap renumbered;
            for (auto& [id, obj] : part.objects) {
                remap_references(obj, numbers, true);
                renumbered.emplace_hint(renumbered.end(), numbers.at(id), std::move(obj));
            }
            part.objects = std::move(renumbered);
            part.trailer.for_each_mut([&](std::string_view, Object& v) { remap_references(v, numbers, true); });
            part.max_id = next;
        }
        return part;
    }
};

std::expected<Document, ManipError> extract_from(const SplitSource& split, std::span<const std::uint32_t> numbers) {
    const Document& source = split.source;
    const auto& pages = split.pages;
    const std::uint32_t count = page_count(pages);
    if (numbers.empty()) return std::unexpected(ManipError(error::EmptyPageRange{}));
    if (auto r = check_numbers(numbers, count); !r) return std::unexpected(r.error());

    std::vector<ObjectId> kept;
    std::set<std::uint32_t> requested(numbers.begin(), numbers.end());
    for (std::uint32_t n : numbers) {
        const ObjectId id = pages.at(n);
        if (std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
    }
    if (split.build_up) return split.build_part(kept);

    // A tree that lists a page twice, or lacks a referenced catalog or root:
    // a copy of the whole source with the other pages deleted.
    Document copy = source.clone();
    std::vector<std::uint32_t> dropped;
    std::vector<ObjectId> dropped_ids;
    for (const auto& [n, id] : pages) {
        if (requested.contains(n)) continue;
        dropped.push_back(n);
        if (std::find(kept.begin(), kept.end(), id) == kept.end()) dropped_ids.push_back(id);
    }
    if (!dropped.empty()) copy.delete_pages(dropped);
    if (auto r = set_page_order(copy, kept); !r) return std::unexpected(r.error());
    // What only the other pages used must not travel with the extract: their
    // content, images, fonts, annotations and form fields.
    drop_fields_of_pages(copy, dropped_ids);
    copy.prune_objects();
    return copy;
}

}  // namespace

std::expected<Document, ManipError> extract_pages(const Document& source, std::span<const std::uint32_t> numbers) {
    return extract_from(SplitSource(source), numbers);
}

std::expected<void, ManipError> split_per_page_each(const Document& source, const TakePart& take) {
    const SplitSource split(source);
    const std::uint32_t count = page_count(split.pages);
    for (std::uint32_t n = 1; n <= count; ++n) {
        auto part = extract_from(split, std::span(&n, 1));
        if (!part) return std::unexpected(part.error());
        if (!take(n - 1, std::move(*part))) break;
    }
    return {};
}

std::expected<void, ManipError> split_by_ranges_each(const Document& source,
                                                     std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges,
                                                     const TakePart& take) {
    const SplitSource split(source);
    const std::uint32_t count = page_count(split.pages);
    for (const auto& [first, last] : ranges) {
        if (first > last) return std::unexpected(ManipError(error::EmptyPageRange{}));
        if (first == 0 || first > count) return std::unexpected(ManipError::page_out_of_range(first, count));
        if (last > count) return std::unexpected(ManipError::page_out_of_range(count + 1, count));
    }
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const auto [first, last] = ranges[i];
        std::vector<std::uint32_t> numbers;
        for (std::uint32_t n = first; n <= last; ++n) numbers.push_back(n);
        auto part = extract_from(split, numbers);
        if (!part) return std::unexpected(part.error());
        if (!take(i, std::move(*part))) break;
    }
    return {};
}

namespace {

std::expected<std::vector<Document>, ManipError> collected(
    const std::function<std::expected<void, ManipError>(const TakePart&)>& split) {
    std::vector<Document> parts;
    auto done = split([&](std::size_t, Document&& part) {
        parts.push_back(std::move(part));
        return true;
    });
    if (!done) return std::unexpected(done.error());
    return parts;
}

}  // namespace

std::expected<std::vector<Document>, ManipError> split_per_page(const Document& source) {
    return collected([&](const TakePart& take) { return split_per_page_each(source, take); });
}

std::expected<std::vector<Document>, ManipError> split_by_ranges(
    const Document& source, std::span<const std::pair<std::uint32_t, std::uint32_t>> ranges) {
    return collected([&](const TakePart& take) { return split_by_ranges_each(source, ranges, take); });
}

std::expected<void, ManipError> delete_pages(Document& document, std::span<const std::uint32_t> numbers) {
    const auto pages = document.get_pages();
    const std::uint32_t count = page_count(pages);
    if (numbers.empty()) {
        if (count == 0) return std::unexpected(ManipError::message("cannot delete all pages from a document"));
        return {};
    }
    if (auto r = check_numbers(numbers, count); !r) return std::unexpected(r.error());
    std::vector<std::uint32_t> sorted(numbers.begin(), numbers.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.size() == count) return std::unexpected(ManipError::message("cannot delete all pages from a document"));

    std::vector<ObjectId> removed_ids;
    const std::set<std::uint32_t> doomed(sorted.begin(), sorted.end());
    for (const auto& [n, id] : pages) {
        if (!doomed.contains(n)) continue;
        // A page object the tree lists again under a kept number stays.
        bool kept_elsewhere = false;
        for (const auto& [m, other] : pages)
            if (other == id && !doomed.contains(m)) kept_elsewhere = true;
        if (!kept_elsewhere) removed_ids.push_back(id);
    }
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        const std::uint32_t n = *it;
        document.delete_pages(std::span(&n, 1));
    }
    drop_fields_of_pages(document, removed_ids);
    document.prune_objects();
    return {};
}

namespace {

// The page's own /Rotate, or the one it inherits; 0 when none is an integer.
std::int64_t effective_rotate(const Document& document, const Dictionary& page) {
    const Dictionary* node = &page;
    std::set<ObjectId> seen;
    for (std::size_t step = 0; step <= MAX_ANCESTORS && node; ++step) {
        if (const Object* rotate = node->find("Rotate")) {
            if (const std::int64_t* v = rotate->if_integer()) return *v;
            if (const double* r = rotate->if_real(); r && std::isfinite(*r) && *r == std::floor(*r))
                return saturating_cast<std::int64_t>(*r);
            return 0;
        }
        const Object* parent = node->find("Parent");
        if (!parent || !parent->is_reference() || !seen.insert(*parent->if_reference()).second) break;
        node = resolve_dict(document, parent);
    }
    return 0;
}

}  // namespace

std::expected<void, ManipError> check_rotation(const Document& document, std::uint32_t page, std::int64_t angle) {
    if (angle % 90 != 0)
        return std::unexpected(ManipError::message(fmt::format("rotation must be a multiple of 90, got {}", angle)));
    const auto pages = document.get_pages();
    if (!pages.contains(page)) return std::unexpected(ManipError::page_out_of_range(page, page_count(pages)));
    return {};
}

std::expected<void, ManipError> rotate_page(Document& document, std::uint32_t page, std::int64_t angle) {
    if (auto r = check_rotation(document, page, angle); !r) return r;
    const std::int64_t normalised = ((angle % 360) + 360) % 360;
    const ObjectId id = document.get_pages().at(page);
    auto it = document.objects.find(id);
    if (it == document.objects.end() || !it->second.is_dict()) return {};
    const std::int64_t current = effective_rotate(document, *it->second.if_dict()) % 360;
    const std::int64_t result = ((current + normalised) % 360 + 360) % 360;
    it->second.if_dict()->set("Rotate", Object(result));
    return {};
}

}  // namespace pdf_manip::pages
