// The page pass of area redaction, its proof by a second pass, and the
// removal of the objects redaction made superfluous.
#include <fmt/format.h>

#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <utility>

#include "folivane_objkit/content.hpp"
#include "pdf_manip/inline_image.hpp"
#include "pdf_manip/pages.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_redact/redact.hpp"

namespace pdf_redact::area_filter {

namespace {

// Calls `f` with every reference `value` holds (arrays, dictionaries,
// stream dictionaries; never stream content); the keys in `skip` are passed
// over in `value` itself, not below it.
template <class F>
void for_each_ref(const Object& value, F&& f, std::span<const std::string_view> skip = {}) {
    // One test of the kind per value: the walk after every redaction call
    // passes every value of the document, most of them numbers and names.
    using folivane_objkit::object::ObjectKind;
    switch (value.kind()) {
        case ObjectKind::Reference:
            f(*value.if_reference());
            return;
        case ObjectKind::Array:
            for (const Object& item : *value.if_array()) {
                const ObjectKind kind = item.kind();
                if (kind == ObjectKind::Reference || kind == ObjectKind::Array || kind == ObjectKind::Dictionary ||
                    kind == ObjectKind::Stream)
                    for_each_ref(item, f);
            }
            return;
        case ObjectKind::Dictionary:
            for (const auto& entry : *value.if_dict())
                if (std::find(skip.begin(), skip.end(), entry.key) == skip.end()) for_each_ref(entry.value, f);
            return;
        case ObjectKind::Stream:
            for (const auto& entry : value.if_stream()->dict) for_each_ref(entry.value, f);
            return;
        default:
            return;
    }
}

void collect(const Object& value, std::vector<ObjectId>& out, std::span<const std::string_view> skip = {}) {
    for_each_ref(
        value, [&](ObjectId id) { out.push_back(id); }, skip);
}

}  // namespace

Dictionary page_resources(const Document& document, ObjectId page) {
    if (auto dict = document.get_dictionary(page)) {
        if (const Object* own = (*dict)->find("Resources")) {
            if (const Dictionary* resources = dict_of(document, *own)) return *resources;
        }
    }
    for (const auto& [key, value] : pdf_manip::pages::inherited_attributes(document, page)) {
        if (key != "Resources") continue;
        if (const Dictionary* resources = dict_of(document, value)) return *resources;
    }
    return {};
}

namespace {

// The content bytes of the filter's operations, as the content editor writes
// them (and with its refusals), without the two copies of the whole list it
// would make: the pieces are written as they lie.
std::expected<Bytes, std::string> encode_filtered_operations(OperationSpans pieces) {
    for (const auto piece : pieces)
        for (const auto& op : piece)
            if (op.operator_.size() == 2 && op.operator_ == "BI" &&
                (op.operands.size() != 1 || !op.operands[0].is_stream()))
                return std::unexpected("inline image operation has no payload");
    auto bytes = folivane_objkit::content::Content::encode_pieces(pieces);
    if (!bytes) return std::unexpected(fmt::format("content encode: {}", bytes.error().message()));
    return std::move(*bytes);
}

// The page pass; without `write_back` only its counts are wanted (the proof's
// second pass on a copy it throws away), so the result is neither encoded,
// compressed nor stored.
std::expected<ReadContent, RedactError> page_operations(const Document& document, std::uint32_t page_number,
                                                        ObjectId page) {
    auto content = page_content_strict(document, page_number, page);
    if (!content) return std::unexpected(content.error());
    auto read = read_content(*content);
    if (!read)
        return std::unexpected(refuse(fmt::format("page {}: content cannot be parsed: {}", page_number, read.error())));
    return std::move(*read);
}

// The page pass over the page's content, or over `given` (the operations
// the page's content holds, lent: only counted) without reading it again;
// without `write_back` only its counts are wanted (the proof's second pass
// on a copy it throws away), so the result is neither encoded, compressed
// nor stored. The areas of each angle are one pass of the filter, its CTM
// started in their frame, so that in it they are upright rectangles; the
// passes run one after the other over what the one before kept.
std::expected<PageResult, RedactError> filter_page_content(Document& document, std::uint32_t page_number, ObjectId page,
                                                           Dictionary resources,
                                                           std::span<const redact::RedactionArea* const> area_list,
                                                           bool write_back, const OperationSpans* given = nullptr) {
    const auto groups = redact::by_angle(area_list);
    auto ids = content_stream_ids(document, page_number, page);
    if (!ids) return std::unexpected(ids.error());
    if (ids->empty() || groups.empty()) return PageResult{};
    std::vector<folivane_objkit::content::Operation> operations;
    // Bytes the reader could not read are never written back.
    bool tail_left_out = false;
    if (!given) {
        auto read = page_operations(document, page_number, page);
        if (!read) return std::unexpected(read.error());
        operations = std::move(read->operations);
        tail_left_out = read->tail_left_out;
    }
    Filter filter;
    filter.context = fmt::format("page {}", page_number);
    if (!write_back) {
        // The counts of every angle's pass over the same content: each
        // counts what lies under its own areas.
        std::size_t removed = 0;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const Areas areas = Areas::from(groups[g]);
            filter.areas = &areas;
            Container container(document, g + 1 == groups.size() ? std::move(resources) : resources, page);
            GState start;
            start.ctm = areas.frame;
            std::vector<folivane_objkit::content::Operation> mine;
            if (!given) mine = g + 1 == groups.size() ? std::move(operations) : operations;
            auto counted = given ? filter.count(document, *given, container, start)
                                 : filter.count(document, std::move(mine), container, start);
            if (!counted) return std::unexpected(counted.error());
            removed += counted->removed;
        }
        return PageResult{{}, removed, filter.text_ops_rewritten, {}, std::nullopt};
    }
    std::optional<FilteredInPlace> filtered;
    std::size_t removed = 0;
    bool changed = tail_left_out;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Areas areas = Areas::from(groups[g]);
        filter.areas = &areas;
        if (filtered) operations = std::move(filtered->operations).join();
        Container container(document, g + 1 == groups.size() ? std::move(resources) : resources, page);
        GState start;
        start.ctm = areas.frame;
        auto pass = filter.filter_in_place(document, std::move(operations), container, start);
        if (!pass) return std::unexpected(pass.error());
        removed += pass->removed;
        changed = changed || pass->changed;
        auto finished = std::move(container).finish(document, OperationSpans(pass->operations.pieces));
        filter.replaced.insert(filter.replaced.end(), finished.shadings.begin(), finished.shadings.end());
        if (finished.resources) {
            if (g + 1 < groups.size()) resources = *finished.resources;
            if (auto dict = document.get_dictionary_mut(page))
                (*dict)->set("Resources", Object(std::move(*finished.resources)));
        }
        filtered = std::move(*pass);
    }
    const OperationSpans pieces(filtered->operations.pieces);
    if (changed) {
        auto encoded = encode_filtered_operations(pieces);
        if (!encoded)
            return std::unexpected(
                refuse(fmt::format("page {}: re-encoding content: {}", page_number, encoded.error())));
        const ObjectId stream = document.add_object(Object(flate_stream(Dictionary{}, *encoded)));
        if (auto dict = document.get_dictionary_mut(page)) (*dict)->set("Contents", Object(stream));
        filter.replaced.insert(filter.replaced.end(), ids->begin(), ids->end());
    }
    std::optional<OperationPieces> written;
    if (changed) written = std::move(filtered->operations);
    return PageResult{std::move(filter.replaced), removed, filter.text_ops_rewritten, std::move(filter.removed_texts),
                      std::move(written)};
}

}  // namespace

std::expected<PageResult, RedactError> redact_page_counting(Document& document, std::uint32_t page_number,
                                                            ObjectId page, Dictionary resources,
                                                            std::span<const redact::RedactionArea* const> area_list) {
    return filter_page_content(document, page_number, page, std::move(resources), area_list, true);
}

namespace {

// The listed objects of `document` with the fields beside them that reading
// and adding objects use, as `clone_objects` makes them but for the
// cross-reference table: the pass on this copy neither saves nor loads, and
// the table of a large file costs more to copy than the objects a page
// reaches.
Document scratch_part(const Document& document, std::span<const ObjectId> ids) {
    Document copy;
    copy.version = document.version;
    copy.trailer = document.trailer;
    copy.reference_table.format = document.reference_table.format;
    copy.max_id = document.max_id;
    copy.encryption_state = document.encryption_state;
    for (const ObjectId id : ids) {
        auto it = document.objects.find(id);
        if (it != document.objects.end()) copy.objects.emplace_hint(copy.objects.end(), *it);
    }
    return copy;
}

std::expected<std::size_t, RedactError> second_pass(const Document& document, std::uint32_t page_number, ObjectId page,
                                                    Dictionary resources,
                                                    std::span<const redact::RedactionArea* const> areas,
                                                    const OperationSpans* content) {
    // The second pass needs the page and what it draws, not the document:
    // the objects reachable from the page (its parent left out) and from
    // the resources it is given, without the cross-reference table.
    absl::flat_hash_set<ObjectId> seen;
    std::vector<ObjectId> work{page};
    for (const auto& entry : resources) collect(entry.value, work);
    std::vector<ObjectId> local;
    while (!work.empty()) {
        const ObjectId id = work.back();
        work.pop_back();
        if (!seen.insert(id).second) continue;
        auto it = document.objects.find(id);
        if (it == document.objects.end()) continue;
        local.push_back(id);
        // Up the page tree, into the annotations and back from them to
        // their pages leads out of the page.
        static constexpr std::string_view PAGE_SKIP[] = {"Parent", "Annots", "B", "Thumb"};
        static constexpr std::string_view OTHER_SKIP[] = {"Parent", "P"};
        collect(
            it->second, work,
            id == page ? std::span<const std::string_view>(PAGE_SKIP) : std::span<const std::string_view>(OTHER_SKIP));
    }
    std::sort(local.begin(), local.end());
    Document copy = scratch_part(document, local);
    auto second = filter_page_content(copy, page_number, page, std::move(resources), areas, false, content);
    if (!second) return std::unexpected(second.error());
    return second->text_ops_rewritten;
}

}  // namespace

std::expected<std::size_t, RedactError> text_left_under(const Document& document, std::uint32_t page_number,
                                                        ObjectId page, Dictionary resources,
                                                        std::span<const redact::RedactionArea* const> areas) {
    return second_pass(document, page_number, page, std::move(resources), areas, nullptr);
}

std::expected<std::size_t, RedactError> text_left_under(const Document& document, std::uint32_t page_number,
                                                        ObjectId page, Dictionary resources,
                                                        std::span<const redact::RedactionArea* const> areas,
                                                        OperationSpans content) {
    return second_pass(document, page_number, page, std::move(resources), areas, &content);
}

namespace {

// The objects reachable from the trailer. The walk runs after every
// redaction call over the whole document, so it looks references up in a
// table by object number, built in one pass over the map, rather than in
// the map itself; a number that two generations share, or one far above
// the object count, goes through the map and a set instead.
class Reachable {
public:
    explicit Reachable(const Document& document) : objects_(document.objects) {
        std::uint32_t top = 0;
        for (const auto& entry : objects_) top = std::max(top, entry.first.number);
        const std::size_t size = std::min<std::size_t>(std::size_t{top} + 1, objects_.size() * 4 + 64);
        slots_.resize(size);
        for (const auto& [id, value] : objects_) {
            if (id.number >= size) continue;
            Slot& slot = slots_[id.number];
            if (slot.value || slot.shared) {
                slot.shared = true;
                slot.value = nullptr;
            } else {
                slot.value = &value;
                slot.generation = id.generation;
            }
        }
        // Each reference is marked where it is met, so an object referred
        // to many times (a page tree node, a shared font) is entered once.
        auto reach = [this](ObjectId id) {
            if (slot(id)) {
                Slot& s = slots_[id.number];
                if (!s.value || s.generation != id.generation || s.marked) return;
                s.marked = true;
                work_.push_back(s.value);
                return;
            }
            if (!others_.insert(id).second) return;
            if (auto it = objects_.find(id); it != objects_.end()) work_.push_back(&it->second);
        };
        for (const auto& entry : document.trailer) for_each_ref(entry.value, reach);
        while (!work_.empty()) {
            const Object* value = work_.back();
            work_.pop_back();
            for_each_ref(*value, reach);
        }
    }

    bool contains(ObjectId id) const {
        if (const Slot* s = slot(id)) return s->marked && s->generation == id.generation;
        return others_.contains(id);
    }

private:
    struct Slot {
        const Object* value = nullptr;
        std::uint16_t generation = 0;
        bool shared = false;
        bool marked = false;
    };
    // The table's slot for the id's number, or none when the set holds it.
    const Slot* slot(ObjectId id) const {
        if (id.number >= slots_.size() || slots_[id.number].shared) return nullptr;
        return &slots_[id.number];
    }

    const folivane_objkit::document::ObjectMap& objects_;
    std::vector<Slot> slots_;
    absl::flat_hash_set<ObjectId> others_;
    std::vector<const Object*> work_;
};

}  // namespace

void drop_orphans(Document& document, std::span<const ObjectId> candidates) {
    if (candidates.empty()) return;
    // The walk reads through the const map: a journal open on it then
    // keeps only the objects erased, not every object the walk passes.
    const Reachable reachable(std::as_const(document));
    const auto& objects = std::as_const(document.objects);
    for (const ObjectId& id : candidates)
        if (!reachable.contains(id) && objects.contains(id)) document.objects.erase(id);
}

void drop_unreachable(Document& document) {
    std::vector<ObjectId> doomed;
    {
        const Reachable reachable(std::as_const(document));
        for (const auto& entry : std::as_const(document.objects))
            if (!reachable.contains(entry.first)) doomed.push_back(entry.first);
    }
    for (const ObjectId& id : doomed) document.objects.erase(id);
}

}  // namespace pdf_redact::area_filter
