#include "pdf_manip/pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

#include "absl/container/flat_hash_set.h"
#include "folivane_objkit/load_options.hpp"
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
        folivane_support::log::warn(TARGET, "the page-tree root has no /Kids array; {} pages left unattached",
                                    new_pages.size());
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

void drop_fields_of_pages(Document& document, std::span<const ObjectId> removed_pages) {
    if (removed_pages.empty()) return;
    const std::set<ObjectId> removed(removed_pages.begin(), removed_pages.end());
    std::set<ObjectId> visited;

    // Whether the field or widget lives only on removed pages (and so goes).
    // Changes kid lists in place on the way.
    std::function<bool(const Object&, int)> doomed = [&](const Object& item, int depth) -> bool {
        Dictionary* dict = nullptr;
        if (const ObjectId* ref = item.if_reference()) {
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
        return page && page->if_reference() && removed.contains(*page->if_reference());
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

namespace {

// What every part cut from one source shares, worked out once per split.
//
// A part keeps what stays reachable once the other pages are gone. Copying
// the whole source for each part and pruning afterwards gives that, but costs
// a copy of every page's content per part (a thousand-page manual split into
// pages copied its 10 MB a thousand times). Only objects reachable without
// passing through a left-out page can survive, so a part copies just those:
// what the trailer reaches without entering any page (`shared`), what its own
// pages reach, and the page objects themselves (the page-tree edits read the
// left-out pages' /Parent; their contents stay behind). The same edits and
// the same prune then run on that smaller copy and give the same document.
struct SplitSource {
    const Document& source;
    std::map<std::uint32_t, ObjectId> pages;
    absl::flat_hash_set<ObjectId> page_ids;
    std::vector<ObjectId> shared;
    absl::flat_hash_set<ObjectId> shared_set;

    explicit SplitSource(const Document& doc) : source(doc), pages(doc.get_pages()) {
        for (const auto& [n, id] : pages) page_ids.insert(id);
        std::vector<const Object*> roots;
        for (const auto& e : source.trailer) roots.push_back(&e.value);
        reach(
            roots, [&](ObjectId id) { return !page_ids.contains(id); }, shared_set, shared);
    }

    // Every object reachable from `roots`, entering an object only when
    // `enter` allows it; ids are recorded as met (entered or not).
    template <class Enter>
    void reach(std::vector<const Object*> stack, Enter&& enter, absl::flat_hash_set<ObjectId>& seen,
               std::vector<ObjectId>& out) const {
        while (!stack.empty()) {
            const Object* obj = stack.back();
            stack.pop_back();
            if (const ObjectId* ref = obj->if_reference()) {
                if (!seen.insert(*ref).second) continue;
                out.push_back(*ref);
                if (!enter(*ref)) continue;
                auto it = source.objects.find(*ref);
                if (it != source.objects.end()) stack.push_back(&it->second);
            } else if (const Array* arr = obj->if_array()) {
                for (const Object& item : *arr) stack.push_back(&item);
            } else if (const Dictionary* dict = obj->if_dict()) {
                for (const auto& e : *dict) stack.push_back(&e.value);
            } else if (const Stream* stream = obj->if_stream()) {
                for (const auto& e : stream->dict) stack.push_back(&e.value);
            }
        }
    }

    // The source cut down to what a part keeping `kept` may still reach.
    Document part_copy(std::span<const ObjectId> kept) const {
        absl::flat_hash_set<ObjectId> seen = shared_set;
        std::vector<ObjectId> ids = shared;
        const absl::flat_hash_set<ObjectId> keep(kept.begin(), kept.end());
        std::vector<const Object*> roots;
        for (ObjectId id : kept) {
            auto it = source.objects.find(id);
            if (it != source.objects.end()) roots.push_back(&it->second);
        }
        // Shared objects were walked already (and stop at pages); a kept
        // page's walk stops at every page but the kept ones.
        reach(
            roots, [&](ObjectId id) { return !page_ids.contains(id) || keep.contains(id); }, seen, ids);
        for (const auto& [n, id] : pages) ids.push_back(id);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return source.clone_objects(ids);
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

    Document copy = split.part_copy(kept);
    // The page walk is bounded by the number of objects held; a degenerate
    // tree could walk differently in the smaller copy, so such a source takes
    // the whole copy instead.
    if (copy.get_pages() != pages) copy = source.clone();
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
