#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <set>

#include "folivane_objkit/document.hpp"
#include "folivane_support/content_join.hpp"
#include "folivane_support/num.hpp"

namespace folivane_objkit::document {

using object::Array;
using object::Dictionary;

// ---------------------------------------------------------------------------
// Walker

namespace {

// The root node of the page tree: the catalog's /Pages, a reference to a
// dictionary.
std::optional<ObjectId> tree_root(const Document& document) {
    auto catalog = document.catalog();
    if (!catalog) return std::nullopt;
    const Object* pages = (*catalog)->find("Pages");
    if (!pages || !pages->is_reference()) return std::nullopt;
    if (!document.get_dictionary(*pages->if_reference())) return std::nullopt;
    return *pages->if_reference();
}

bool is_tree_node(const Dictionary& dict) {
    // A page says so in nearly every file: its /Kids is not looked for.
    if (const auto type = dict.get_type()) {
        if (*type == "Pages") return true;
        if (*type == "Page") return false;
    }
    return dict.has("Kids");
}

}  // namespace

std::optional<std::span<const Object>> PageTreeIter::kids(const Document& document, ObjectId node) {
    auto dict = document.get_dictionary(node);
    if (!dict) return std::nullopt;
    const Object* kids = (*dict)->find("Kids");
    if (!kids) return std::nullopt;
    auto resolved = document.dereference(*kids);
    if (!resolved) return std::nullopt;
    const Array* arr = resolved->second->if_array();
    if (!arr) return std::nullopt;
    return std::span<const Object>(*arr);
}

PageTreeIter::PageTreeIter(const Document& document) : document_(&document) {
    budget_ = document.objects.size();
    auto catalog = document.catalog();
    if (!catalog) return;
    const Object* pages = (*catalog)->find("Pages");
    if (!pages || !pages->is_reference()) return;
    pending_.reserve(32);
    current_ = kids(document, *pages->if_reference());
}

std::optional<ObjectId> PageTreeIter::next() {
    for (;;) {
        if (current_ && !current_->empty()) {
            if (budget_ == 0) {
                // Out of steps (a cyclic tree): the walk is over for good.
                current_.reset();
                pending_.clear();
                return std::nullopt;
            }
            const Object& kid = current_->front();
            *current_ = current_->subspan(1);
            --budget_;
            const ObjectId* ref = kid.if_reference();
            if (!ref) continue;
            auto dict = document_->get_dictionary(*ref);
            if (!dict) continue;
            // A kid is a page unless it is a node (/Type /Pages, or /Kids
            // without /Type /Page), as the read side walks the tree: writers
            // that leave out /Type exist, and the save must keep what is read.
            if (!is_tree_node(**dict)) {
                page_dict_ = *dict;
                return *ref;
            }
            if (pending_.size() >= MAX_PENDING) continue;
            if (!current_->empty()) pending_.push_back(*current_);
            current_ = kids(*document_, *ref);
            continue;
        }
        if (pending_.empty()) return std::nullopt;
        current_ = pending_.back();
        pending_.pop_back();
    }
}

std::size_t PageTreeIter::size_hint() const {
    std::size_t total = 0;
    const auto add_list = [&](std::span<const Object> list) {
        for (const Object& kid : list) {
            std::size_t n = 1;
            if (const ObjectId* ref = kid.if_reference()) {
                auto dict = document_->get_dictionary(*ref);
                if (dict) {
                    if (is_tree_node(**dict)) {
                        n = 0;
                        if (const Object* count = (*dict)->find("Count")) {
                            auto resolved = document_->dereference(*count);
                            if (resolved) {
                                if (const std::int64_t* c = resolved->second->if_integer()) {
                                    n = folivane_support::num::saturating_cast<std::size_t>(
                                        std::max<std::int64_t>(*c, 0));
                                }
                            }
                        }
                    }
                }
            }
            total = folivane_support::num::saturating_add(total, n);
        }
    };
    if (current_) add_list(*current_);
    for (const auto& list : pending_) add_list(list);
    return total;
}

std::size_t PageTreeIter::count() {
    std::size_t n = 0;
    while (next()) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Page operations

std::map<std::uint32_t, ObjectId> Document::get_pages() const {
    std::map<std::uint32_t, ObjectId> pages;
    PageTreeIter it = page_iter();
    std::uint32_t number = 0;
    while (auto id = it.next()) {
        if (number == std::numeric_limits<std::uint32_t>::max()) break;
        pages.emplace(++number, *id);
    }
    return pages;
}

std::optional<ObjectId> Document::page_at(std::uint32_t number) const {
    if (number == 0) return std::nullopt;
    PageTreeIter it = page_iter();
    std::uint32_t seen = 0;
    while (auto id = it.next())
        if (++seen == number) return id;
    return std::nullopt;
}

std::size_t Document::mend_page_parents() {
    const auto found = tree_root(*this);
    if (!found) return 0;
    const ObjectId root = *found;

    // Every kid the walk reaches, with the first node that lists it and
    // what its own /Parent says of the nodes that do.
    struct Listing {
        ObjectId first;
        bool is_node = false;
        bool parent_is_first = false;
        bool parent_lists = false;
    };
    absl::flat_hash_map<ObjectId, Listing> listed;
    std::vector<ObjectId> order;
    struct Frame {
        ObjectId node;
        std::span<const Object> kids;
    };
    std::vector<Frame> frames;
    if (auto kids = PageTreeIter::kids(*this, root)) frames.push_back({root, *kids});
    // Bounded as the page walk is: a step per kid, at most as many steps as
    // objects, and only nodes with siblings still to come count as nesting.
    std::size_t budget = objects.size();
    constexpr std::size_t MAX_NESTING = 256;
    while (!frames.empty() && budget > 0) {
        Frame& frame = frames.back();
        if (frame.kids.empty()) {
            frames.pop_back();
            continue;
        }
        const ObjectId node = frame.node;
        const Object& kid = frame.kids.front();
        frame.kids = frame.kids.subspan(1);
        if (frame.kids.empty()) frames.pop_back();
        --budget;
        const ObjectId* ref = kid.if_reference();
        if (!ref || *ref == root) continue;
        auto dict = get_dictionary(*ref);
        if (!dict) continue;
        const Object* parent = (*dict)->find("Parent");
        const bool names_node = parent && parent->if_reference() && *parent->if_reference() == node;
        auto [it, fresh] = listed.try_emplace(*ref, Listing{node, is_tree_node(**dict), names_node, names_node});
        if (!fresh) {
            it->second.parent_lists = it->second.parent_lists || names_node;
            continue;
        }
        order.push_back(*ref);
        if (!it->second.is_node || frames.size() >= MAX_NESTING) continue;
        if (auto kids = PageTreeIter::kids(*this, *ref)) frames.push_back({*ref, *kids});
    }

    std::size_t mended = 0;
    if (auto root_dict = get_dictionary_mut(root); (*root_dict)->has("Parent")) {
        (*root_dict)->remove("Parent");
        ++mended;
    }
    for (ObjectId id : order) {
        const Listing& l = listed.at(id);
        // A page that two nodes list keeps a /Parent naming either; a node
        // takes the first that lists it, so that the /Parent chains stay
        // the tree the walk took and cannot loop.
        if (l.is_node ? l.parent_is_first : l.parent_lists) continue;
        (*get_dictionary_mut(id))->set("Parent", Object(l.first));
        ++mended;
    }
    return mended;
}

namespace {

// The array a /Kids or /Contents value stands for, held directly in the
// dictionary or as an object of its own; none for anything else.
Array* array_of(Document& document, Object* value) {
    if (!value) return nullptr;
    if (Array* direct = value->if_array()) return direct;
    if (const ObjectId* ref = value->if_reference()) {
        if (auto target = document.get_object_mut(*ref)) return (*target)->if_array();
    }
    return nullptr;
}

}  // namespace

std::size_t Document::make_page_objects_indirect() {
    const auto found = tree_root(*this);
    if (!found) return 0;
    const ObjectId root = *found;

    std::size_t made = 0;
    std::vector<ObjectId> nodes{root};
    absl::flat_hash_set<ObjectId> seen{root};
    std::vector<ObjectId> leaves;
    // A step per kid, as the page walk is bounded; the objects made here
    // count once each.
    std::size_t budget = objects.size() + 1;
    while (!nodes.empty() && budget > 0) {
        const ObjectId node = nodes.back();
        nodes.pop_back();
        auto node_dict = get_dictionary_mut(node);
        if (!node_dict) continue;
        Array* kids = array_of(*this, (*node_dict)->find_mut("Kids"));
        if (!kids) continue;
        for (std::size_t i = 0; i < kids->size() && budget > 0; ++i, --budget) {
            Object& kid = (*kids)[i];
            if (Dictionary* direct = kid.if_dict()) {
                Dictionary taken = std::move(*direct);
                taken.set("Parent", Object(node));
                // Objects live in a map: the array stays where it is while
                // one is added.
                kid = Object(add_object(Object(std::move(taken))));
                ++made;
                ++budget;
            }
            const ObjectId* ref = kid.if_reference();
            if (!ref) continue;
            auto dict = get_dictionary(*ref);
            if (!dict) continue;
            if (!is_tree_node(**dict)) {
                leaves.push_back(*ref);
            } else if (seen.insert(*ref).second) {
                nodes.push_back(*ref);
            }
        }
    }

    // Content streams written inside the page dictionary, alone or in its
    // /Contents array.
    for (const ObjectId page : leaves) {
        auto dict = get_dictionary_mut(page);
        if (!dict) continue;
        Object* contents = (*dict)->find_mut("Contents");
        if (!contents) continue;
        if (contents->is_stream()) {
            Object stream = std::move(*contents);
            *contents = Object(add_object(std::move(stream)));
            ++made;
            continue;
        }
        if (Array* parts = array_of(*this, contents)) {
            for (Object& part : *parts) {
                if (!part.is_stream()) continue;
                Object stream = std::move(part);
                part = Object(add_object(std::move(stream)));
                ++made;
            }
        }
    }
    return made;
}

std::vector<ObjectId> Document::get_page_contents(ObjectId page) const {
    auto dict = get_dictionary(page);
    if (!dict) return {};
    const Object* value = (*dict)->find("Contents");
    if (!value) return {};
    std::size_t followed = 0;
    for (;;) {
        if (const ObjectId* ref = value->if_reference()) {
            auto it = objects.find(*ref);
            if (it == objects.end() || it->second.is_stream()) return {*ref};
            if (++followed >= 128) return {};
            value = &it->second;
            continue;
        }
        if (const Array* arr = value->if_array()) {
            std::vector<ObjectId> ids;
            for (const Object& item : *arr) {
                if (const ObjectId* ref = item.if_reference()) ids.push_back(*ref);
            }
            return ids;
        }
        return {};
    }
}

object::Bytes Document::get_page_content(ObjectId page) const {
    folivane_support::content_join::ContentJoiner out('\n', folivane_support::content_join::Separators::AfterEach);
    for (ObjectId id : get_page_contents(page)) {
        auto obj = get_object(id);
        if (!obj) continue;
        const object::Stream* stream = (*obj)->if_stream();
        if (!stream) continue;
        auto decoded = decode_stream(*stream, std::nullopt, false);
        out.append(decoded ? std::span<const std::uint8_t>(*decoded) : std::span<const std::uint8_t>(stream->content));
    }
    return std::move(out).take();
}

namespace {

bool names_page_in(const Object& value, const absl::flat_hash_set<ObjectId>& pages) {
    const ObjectId* ref = value.if_reference();
    return ref && pages.contains(*ref);
}

// A destination array [page /Fit ...] whose page is one of `pages`.
bool is_destination_to(const Array& arr, const absl::flat_hash_set<ObjectId>& pages) {
    return arr.size() >= 2 && names_page_in(arr[0], pages) && arr[1].is_name();
}

}  // namespace

void Document::delete_pages(std::span<const std::uint32_t> page_numbers) {
    const auto numbered = get_pages();
    absl::flat_hash_set<ObjectId> doomed;
    for (std::uint32_t n : page_numbers) {
        auto it = numbered.find(n);
        if (it != numbered.end()) doomed.insert(it->second);
    }
    if (doomed.empty()) return;

    // How many doomed pages lie below each page-tree node. A /Parent chain
    // that loops is cut at the first node seen twice for the same page.
    std::map<ObjectId, std::uint64_t> removed_below;
    for (ObjectId page : doomed) {
        auto it = objects.find(page);
        if (it == objects.end()) continue;
        const Dictionary* dict = it->second.if_dict();
        if (!dict) continue;
        const Object* parent = dict->find("Parent");
        if (!parent || !parent->is_reference()) continue;
        ObjectId node = *parent->if_reference();
        absl::flat_hash_set<ObjectId> seen;
        while (seen.insert(node).second) {
            ++removed_below[node];
            auto nit = objects.find(node);
            if (nit == objects.end()) break;
            const Dictionary* nd = nit->second.if_dict();
            if (!nd) break;
            const Object* up = nd->find("Parent");
            if (!up || !up->is_reference()) break;
            node = *up->if_reference();
        }
    }

    // Page references leave the page-tree /Kids arrays only: other arrays
    // that name a page (destinations above all) keep their shape. /Kids may
    // be held directly or as its own array object.
    absl::flat_hash_set<ObjectId> kids_arrays;
    for (auto& [id, obj] : objects) {
        Dictionary* dict = obj.if_dict();
        if (!dict) continue;
        Object* kids = dict->find_mut("Kids");
        if (!kids) continue;
        if (Array* arr = kids->if_array()) {
            std::erase_if(*arr, [&](const Object& item) { return names_page_in(item, doomed); });
        } else if (const ObjectId* ref = kids->if_reference()) {
            kids_arrays.insert(*ref);
        }
    }
    std::vector<ObjectId> dead_destinations;
    for (auto& [id, obj] : objects) {
        Array* arr = obj.if_array();
        if (!arr) continue;
        if (kids_arrays.contains(id)) {
            std::erase_if(*arr, [&](const Object& item) { return names_page_in(item, doomed); });
        } else if (is_destination_to(*arr, doomed)) {
            // A destination stored as its own object that points at a
            // removed page goes as a whole; references to it then read as null.
            dead_destinations.push_back(id);
        }
    }

    for (const auto& [node, n] : removed_below) {
        auto it = objects.find(node);
        if (it == objects.end()) continue;
        Dictionary* dict = it->second.if_dict();
        if (!dict) continue;
        Object* count = dict->find_mut("Count");
        if (!count || !count->is_integer()) continue;
        const std::int64_t old = *count->if_integer();
        const std::int64_t sub = folivane_support::num::saturating_cast<std::int64_t>(n);
        const std::int64_t diff = folivane_support::num::saturating_sub(old, sub);
        *count = Object(diff > 0 ? diff : std::int64_t{0});
    }

    for (ObjectId id : dead_destinations) objects.erase(id);
    for (ObjectId page : doomed) objects.erase(page);
}

// ---------------------------------------------------------------------------
// Which pages draw which stream

namespace {

std::uint64_t next_index_tag() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::optional<ObjectId> reference_in(const Dictionary* dict, std::string_view key) {
    const Object* value = dict ? dict->find(key) : nullptr;
    const ObjectId* ref = value ? value->if_reference() : nullptr;
    return ref ? std::optional<ObjectId>(*ref) : std::nullopt;
}

void insert_sorted(std::vector<ObjectId>& list, ObjectId id) {
    const auto at = std::lower_bound(list.begin(), list.end(), id);
    if (at == list.end() || *at != id) list.insert(at, id);
}

void erase_sorted(std::vector<ObjectId>& list, ObjectId id) {
    const auto at = std::lower_bound(list.begin(), list.end(), id);
    if (at != list.end() && *at == id) list.erase(at);
}

}  // namespace

void Document::index_page(ObjectId page) {
    ContentIndex::Page entry;
    entry.streams = get_page_contents(page);
    std::sort(entry.streams.begin(), entry.streams.end());
    entry.streams.erase(std::unique(entry.streams.begin(), entry.streams.end()), entry.streams.end());
    const auto dict = std::as_const(*this).get_dictionary(page);
    if (const auto ref = reference_in(dict ? *dict : nullptr, "Contents")) {
        const auto target = std::as_const(objects).find(*ref);
        if (target != objects.end() && !target->second.is_stream()) entry.array = *ref;
    }
    for (ObjectId stream : entry.streams) insert_sorted(content_index_.drawers[stream], page);
    if (entry.array) insert_sorted(content_index_.array_users[*entry.array], page);
    content_index_.pages.insert_or_assign(page, std::move(entry));
}

void Document::unindex_page(ObjectId page) {
    const auto it = content_index_.pages.find(page);
    if (it == content_index_.pages.end()) return;
    for (ObjectId stream : it->second.streams) {
        auto& list = content_index_.drawers[stream];
        erase_sorted(list, page);
        if (list.empty()) content_index_.drawers.erase(stream);
    }
    if (it->second.array) {
        auto& list = content_index_.array_users[*it->second.array];
        erase_sorted(list, page);
        if (list.empty()) content_index_.array_users.erase(*it->second.array);
    }
    content_index_.pages.erase(it);
}

void Document::build_content_index() {
    content_index_ = ContentIndex{};
    content_index_.tag = next_index_tag();
    content_index_.root = reference_in(&trailer, "Root");
    if (const auto catalog_dict = catalog()) content_index_.tree = reference_in(*catalog_dict, "Pages");
    PageTreeIter it = page_iter();
    while (auto page = it.next())
        if (!content_index_.pages.contains(*page)) index_page(*page);
    // Started after the walk: the walk reads only, and what it read is now
    // in the index.
    objects.start_watch(content_index_.tag);
}

// Takes the index past the ids written since it last caught up; false when
// one of them may have changed which pages the tree holds.
bool Document::catch_up_content_index() {
    const std::set<ObjectId>* written = std::as_const(objects).watched(content_index_.tag);
    if (content_index_.tag == 0 || !written) return false;
    if (reference_in(&trailer, "Root") != content_index_.root) return false;
    std::set<ObjectId> pages_again;
    for (ObjectId id : *written) {
        if (content_index_.pages.contains(id)) {
            pages_again.insert(id);
            continue;
        }
        if (const auto users = content_index_.array_users.find(id); users != content_index_.array_users.end()) {
            pages_again.insert(users->second.begin(), users->second.end());
            continue;
        }
        if (content_index_.root == id) {
            const auto catalog_dict = std::as_const(*this).catalog();
            if (reference_in(catalog_dict ? *catalog_dict : nullptr, "Pages") != content_index_.tree) return false;
            continue;
        }
        const auto found = std::as_const(objects).find(id);
        // Gone objects only take pages away (a page that is gone is one the
        // index knows); a stream's bytes never decide who draws it.
        if (found == objects.end() || found->second.is_stream()) continue;
        if (const Dictionary* dict = found->second.if_dict()) {
            // A node (its kids may have changed) or a page the index has not
            // seen yet.
            if (dict->has("Kids") || dict->has("Contents") || dict->get_type() == "Page" || dict->get_type() == "Pages")
                return false;
        } else if (const Array* arr = found->second.if_array()) {
            // Possibly a /Kids or /Contents array held as an object of its own.
            if (std::ranges::any_of(*arr, [](const Object& item) { return item.is_reference(); })) return false;
        }
    }
    for (ObjectId page : pages_again) {
        unindex_page(page);
        if (const auto dict = std::as_const(*this).get_dictionary(page); dict && !is_tree_node(**dict))
            index_page(page);
    }
    objects.clear_watched();
    return true;
}

std::vector<ObjectId> Document::pages_drawing(ObjectId stream) {
    if (!catch_up_content_index()) build_content_index();
    const auto it = content_index_.drawers.find(stream);
    return it == content_index_.drawers.end() ? std::vector<ObjectId>{} : it->second;
}

}  // namespace folivane_objkit::document
