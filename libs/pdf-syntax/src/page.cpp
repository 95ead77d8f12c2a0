#include "pdf_syntax/page.hpp"

#include "folivane_support/content_join.hpp"
#include "folivane_support/counted.hpp"
#include "pdf_syntax/leniency.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <cmath>
#include <folivane_support/log.hpp>
#include <folivane_support/num.hpp>
#include <limits>
#include <memory>
#include <vector>

namespace pdf_syntax::page {

namespace {

constexpr std::string_view TARGET = "pdf_syntax::page";
constexpr std::size_t MAX_TREE_PAGES = 100'000;
constexpr std::uint32_t DEFAULT_MAX_DEPTH = 256;
constexpr Rect US_LETTER{0, 0, 612, 792};

std::int32_t normalise_rotate(std::int32_t r) {
    std::int32_t e = r % 360;
    if (e < 0) e += 360;
    return e;
}

// A dictionary given directly, or a reference that resolves to one through
// the dictionary's own context.
std::optional<Dict> dict_entry(const Dict& dict, std::string_view key) { return dict.get<Dict>(key); }

bool is_name(const Dict& dict, std::string_view key, std::string_view value) {
    auto name = dict.get<object::Name>(key);
    return name && *name == value;
}

// A node whose subtree holds pages: Type Pages, or Kids without Type Page.
// Writers that leave out the Type of intermediate nodes are common enough.
bool is_intermediate(const Dict& node) {
    if (is_name(node, "Type", "Pages")) return true;
    return node.contains_key("Kids") && !is_name(node, "Type", "Page");
}

}  // namespace

// The resource dictionaries pages name by reference, read once for the
// document. Writers give most pages of a long document the same graphics
// states, colour spaces, patterns and fonts (every page of a 1,300-page
// manual names one graphics-state dictionary of a hundred entries), and
// reading them again for each page cost more than the page's own content
// took to read. A dictionary is kept once a second lookup asks for it, so a
// document whose pages each have their own keeps only the numbers it has
// seen. What a lookup reads depends on the object, the chain of objects under
// resolution it comes with (which it refuses to enter again) and the map, so
// a kept dictionary is exactly what the next lookup with the same chain would
// read, as long as the map is not rebuilt.
class SharedResourceDicts {
public:
    // The store of the document `xref` belongs to; none for a table no
    // open document owns.
    static std::shared_ptr<SharedResourceDicts> of(const xref::XRef& xref) {
        const std::shared_ptr<xref::XRefInner>& inner = xref.inner();
        if (!inner) return nullptr;
        return inner->shared_resource_dicts.lock();
    }

    // The dictionary `id` as `ctx` resolves it.
    std::optional<Dict> get(object::ObjectIdentifier id, const reader::ReaderContext& ctx) {
        const xref::XRef& xref = ctx.xref();
        const std::span<const object::ObjectIdentifier> chain = ctx.parent_chain();
        Key key(chain.begin(), chain.end());
        key.push_back(id);
        {
            std::lock_guard lock(mutex_);
            auto it = kept_.find(key);
            if (it != kept_.end() && it->second.rebuilds == xref.rebuild_count()) return it->second.dict;
        }
        const std::uint32_t rebuilds = xref.rebuild_count();
        std::optional<Dict> read = xref.get_with<Dict>(id, ctx);
        if (!read) return read;
        std::lock_guard lock(mutex_);
        if (seen_.contains(key)) {
            const std::size_t bytes = read->data().size();
            if (kept_.size() < MAX_KEPT && kept_bytes_ + bytes <= MAX_KEPT_BYTES) {
                kept_bytes_ += bytes;
                kept_.insert_or_assign(std::move(key), Kept{detached(*read), rebuilds});
            }
        } else if (seen_.size() < MAX_SEEN) {
            seen_.insert(std::move(key));
        }
        return read;
    }

private:
    // A dictionary read from an object stream views the whole decoded stream;
    // a kept one holds a copy of its own text instead, so what stays in
    // memory is the dictionaries themselves and not every stream they came
    // from.
    static Dict detached(const Dict& dict) {
        const Bytes text = dict.data().bytes();
        auto buffer = std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
        const Bytes copy(buffer->data(), buffer->size());
        return Dict(std::make_shared<const object::dict::Repr>(
            object::dict::Repr{dict.ctx(), SharedBytes(std::move(buffer), copy), dict.offsets()}));
    }

    // Far more than real documents share; bounds what a crafted one keeps
    // and what a long document whose pages each have their own costs.
    static constexpr std::size_t MAX_KEPT = 4096;
    static constexpr std::size_t MAX_KEPT_BYTES = std::size_t{16} << 20;
    static constexpr std::size_t MAX_SEEN = 65536;
    std::size_t kept_bytes_ = 0;
    // The chain, then the object.
    using Key = absl::InlinedVector<object::ObjectIdentifier, 4>;
    struct Kept {
        Dict dict;
        std::uint32_t rebuilds = 0;
    };
    std::mutex mutex_;
    absl::flat_hash_set<Key> seen_;
    absl::flat_hash_map<Key, Kept> kept_;
};

void share_resource_dicts(const xref::XRef& xref, std::shared_ptr<SharedResourceDicts>& owner) {
    const std::shared_ptr<xref::XRefInner>& inner = xref.inner();
    if (!inner) return;
    owner = std::make_shared<SharedResourceDicts>();
    inner->shared_resource_dicts = owner;
}

std::optional<Dict> shared_dict_entry(const Dict& dict, std::string_view key) {
    auto raw = dict.get_raw<Dict>(key);
    if (!raw) return std::nullopt;
    if (auto reference = raw->as_ref()) {
        if (const auto shared = SharedResourceDicts::of(dict.ctx().xref()))
            return shared->get(reference->id(), dict.ctx());
    }
    return std::move(*raw).resolve(dict.ctx());
}

Resources Resources::create(const Dict& dict) {
    const Dict d = dict.without_parent_chain();
    auto entry = [&](std::string_view key) { return shared_dict_entry(d, key).value_or(Dict::empty()); };
    Resources r;
    r.ext_g_states = entry("ExtGState");
    r.fonts = entry("Font");
    r.color_spaces = entry("ColorSpace");
    r.x_objects = entry("XObject");
    r.patterns = entry("Pattern");
    r.shadings = entry("Shading");
    r.properties = entry("Properties");
    return r;
}

std::optional<Page> Page::create(const Dict& dict, const InheritedPageAttributes& inherited,
                                 const reader::ReaderContext& ctx, bool require_contents) {
    if (require_contents && !dict.contains_key("Contents")) return std::nullopt;
    Page page;
    page.media_box_ = dict.get<Rect>("MediaBox").value_or(inherited.media_box.value_or(US_LETTER));
    page.crop_box_ = dict.get<Rect>("CropBox").value_or(inherited.crop_box.value_or(page.media_box_));
    std::optional<std::int32_t> rotate = inherited.rotate;
    if (auto own = dict.get<std::int32_t>("Rotate")) rotate = normalise_rotate(*own);
    switch (rotate.value_or(0)) {
        case 90:
            page.rotation_ = Rotation::Rotate90;
            break;
        case 180:
            page.rotation_ = Rotation::Rotate180;
            break;
        case 270:
            page.rotation_ = Rotation::Rotate270;
            break;
        default:
            page.rotation_ = Rotation::None;
            break;
    }
    page.dict_ = dict;
    page.context_ = ctx;
    page.lazy_ = std::make_shared<Lazy>();
    page.lazy_->inherited_resources = inherited.resources;
    page.lazy_->inherited_media_box = inherited.media_box;
    page.lazy_->inherited_crop_box = inherited.crop_box;
    page.lazy_->inherited_rotate = inherited.rotate;
    return page;
}

Page Page::rebound(const xref::XRef& xref, const reader::ReaderContext& ctx) const {
    Page page = *this;
    page.dict_ = dict_.rebound(xref);
    page.context_ = ctx;
    page.lazy_ = std::make_shared<Lazy>();
    page.lazy_->inherited_resources = lazy_->inherited_resources.rebound(xref);
    page.lazy_->inherited_media_box = lazy_->inherited_media_box;
    page.lazy_->inherited_crop_box = lazy_->inherited_crop_box;
    page.lazy_->inherited_rotate = lazy_->inherited_rotate;
    return page;
}

Page Page::with_dict(const Dict& dict, const xref::XRef& xref, const reader::ReaderContext& ctx) const {
    const InheritedPageAttributes inherited{lazy_->inherited_media_box, lazy_->inherited_crop_box,
                                            lazy_->inherited_rotate, lazy_->inherited_resources.rebound(xref)};
    return *create(dict, inherited, ctx, false);
}

const Resources& Page::resources() const {
    std::call_once(lazy_->resources_once, [this] {
        const std::optional<Dict> own = dict_entry(dict_, "Resources");
        lazy_->resources = Resources::create(own.value_or(lazy_->inherited_resources));
    });
    return *lazy_->resources;
}

std::optional<std::vector<std::uint8_t>> Page::decoded_content() const {
    if (auto stream = dict_.get<object::Stream>("Contents")) {
        if (auto decoded = stream->decoded()) return std::move(*decoded);
        return std::nullopt;
    }
    if (auto array = dict_.get<object::Array>("Contents")) {
        folivane_support::content_join::ContentJoiner joined(' ',
                                                             folivane_support::content_join::Separators::AfterEach);
        // A damaged entry does not hide the streams after it.
        auto it = array->iter_skipping<object::Stream>();
        while (auto stream = it.next()) {
            auto decoded = stream->decoded();
            if (!decoded) continue;
            joined.append(*decoded);
        }
        return std::move(joined).take();
    }
    folivane_support::log::warn(TARGET, "contents entry of page was neither stream nor array of streams");
    return std::nullopt;
}

std::optional<Bytes> Page::page_stream() const {
    std::call_once(lazy_->content_once, [this] { lazy_->content = decoded_content(); });
    if (!lazy_->content) return std::nullopt;
    return Bytes(lazy_->content->data(), lazy_->content->size());
}

std::vector<Dict> Page::annots() const {
    auto array = dict_.get<object::Array>("Annots");
    if (!array) return {};
    return array->iter_skipping<Dict>().collect();
}

namespace {

// Whether the object `reference` names is a dictionary with a direct /Link
// subtype (its last Subtype entry, as a dictionary keeps) and no AP entry.
// The object is looked up as any other (the same cycle checks and repairs),
// but its dictionary is only stepped through.
bool link_without_appearance(const object::ObjRef& reference, const reader::ReaderContext& ctx) {
    struct Glance {
        bool link = false;
        bool appearance = false;
    };
    Glance glance;
    const xref::ValueReader value{
        [](byte_reader::Reader& reader, const reader::ReaderContext& c, void* out) {
            return Dict::scan(
                reader, c,
                [](void* state, Bytes key, Bytes value) {
                    auto& g = *static_cast<Glance*>(state);
                    const std::string_view k(reinterpret_cast<const char*>(key.data()), key.size());
                    if (k == "Subtype") {
                        const std::string_view v(reinterpret_cast<const char*>(value.data()), value.size());
                        g.link = v == "/Link";
                    } else if (k == "AP") {
                        g.appearance = true;
                    }
                },
                out);
        },
        [](void* out) { *static_cast<Glance*>(out) = Glance{}; }, &glance};
    return ctx.xref().lookup(reference.id(), ctx, value) && glance.link && !glance.appearance;
}

}  // namespace

std::vector<Dict> Page::annots_that_may_show() const {
    auto array = dict_.get<object::Array>("Annots");
    if (!array) return {};
    std::vector<Dict> out;
    auto it = array->iter_skipping<Dict>();
    // A glance that finds no such link is paid again by the reading, so on
    // a page of mostly other annotations (form fields, say) the glances stop
    // once they have missed more often than not; what is read is the same
    // either way.
    std::size_t links = 0;
    std::size_t others = 0;
    const auto passed = [&](const object::ObjRef& reference, const reader::ReaderContext& ctx) {
        if (others >= 4 && others > links) return false;
        const bool link = link_without_appearance(reference, ctx);
        ++(link ? links : others);
        return link;
    };
    while (auto annotation = it.next_except(passed)) out.push_back(std::move(*annotation));
    return out;
}

Rect Page::effective_box() const {
    const Rect& m = media_box_;
    const Rect& c = crop_box_;
    // What is visible is where the two boxes overlap: a crop box reaching
    // beyond the media box shows no more than the medium holds.
    const double x0 = std::fmax(c.x0, m.x0);
    const double y0 = std::fmax(c.y0, m.y0);
    const double x1 = std::fmin(c.x1, m.x1);
    const double y1 = std::fmin(c.y1, m.y1);
    if (x1 > x0 && y1 > y0) return Rect{x0, y0, x1, y1};
    if (m.x0 <= c.x0 && m.y0 <= c.y0) {
        // fmin and fmax take the other operand when one is not a number.
        return Rect{c.x0, c.y0, std::fmax(std::fmin(c.x1, m.x1), c.x0), std::fmax(std::fmin(c.y1, m.y1), c.y0)};
    }
    return c;
}

std::pair<float, float> Page::base_size() const {
    const Rect box = effective_box();
    const float w = folivane_support::num::to_f32(box.x1 - box.x0);
    const float h = folivane_support::num::to_f32(box.y1 - box.y0);
    constexpr float tiny = 0x1p-12f;
    if (std::fabs(w) <= tiny || std::fabs(h) <= tiny) return {612.0f, 792.0f};
    // fmax takes 1 over a side that is not a number.
    return {std::fmax(w, 1.0f), std::fmax(h, 1.0f)};
}

std::pair<float, float> Page::render_size() const {
    const auto [w, h] = base_size();
    if (rotation_ == Rotation::Rotate90 || rotation_ == Rotation::Rotate270) return {h, w};
    return {w, h};
}

std::array<double, 6> initial_transform(const Page& page, bool invert_y) {
    const Rect box = page.effective_box();
    const auto [wf, hf] = page.base_size();
    const double w = wf;
    const double h = hf;
    const double x0 = box.x0;
    const double y0 = box.y0;
    switch (page.rotation()) {
        case Rotation::None:
            return invert_y ? std::array<double, 6>{1, 0, 0, -1, -x0, h + y0}
                            : std::array<double, 6>{1, 0, 0, 1, -x0, -y0};
        case Rotation::Rotate90:
            return invert_y ? std::array<double, 6>{0, 1, 1, 0, -y0, -x0}
                            : std::array<double, 6>{0, -1, 1, 0, -y0, w + x0};
        case Rotation::Rotate180:
            return invert_y ? std::array<double, 6>{-1, 0, 0, 1, w + x0, -y0}
                            : std::array<double, 6>{-1, 0, 0, -1, w + x0, h + y0};
        case Rotation::Rotate270:
            return invert_y ? std::array<double, 6>{0, -1, -1, 0, h + y0, w + x0}
                            : std::array<double, 6>{0, 1, -1, 0, h + y0, -x0};
    }
    return {1, 0, 0, 1, 0, 0};
}

namespace {

// The attributes a page tree node passes down to the pages under it.
void inherit_from(const Dict& node, InheritedPageAttributes& inherited) {
    if (auto box = node.get<Rect>("MediaBox")) inherited.media_box = *box;
    if (auto box = node.get<Rect>("CropBox")) inherited.crop_box = *box;
    if (auto rotate = node.get<std::int32_t>("Rotate")) inherited.rotate = normalise_rotate(*rotate);
    if (auto resources = dict_entry(node, "Resources")) inherited.resources = *resources;
}

// How far a walk goes: to the end, logging what it passes over; or, for a
// first part of the list, only until `stop_at` pages are made and only while
// nothing is odd (what it would log stops it, marked `odd`, and its pages
// are then not used).
struct WalkBound {
    std::size_t stop_at = std::numeric_limits<std::size_t>::max();
    bool quiet = false;
    bool odd = false;
};

// The walk of `resolve_pages_depth`; a walk stopped early has made the first
// pages of the whole walk's list.
bool resolve_pages_until(const Dict& node, std::vector<Page>& pages, InheritedPageAttributes& inherited,
                         const reader::ReaderContext& ctx, std::uint32_t depth, std::uint32_t max_depth,
                         absl::flat_hash_set<object::ObjectIdentifier>& visited, WalkBound& bound,
                         std::optional<object::ObjectIdentifier> listed_in = std::nullopt) {
    if (depth > max_depth) {
        if (bound.quiet) return !(bound.odd = true);
        folivane_support::log::warn(TARGET, "Page tree depth exceeds {}, stopping traversal", max_depth);
        return false;
    }
    if (node.ctx().is_shared()) {
        // A node given inside its parent's /Kids reads as part of the
        // parent's object: it is no second visit of the parent.
        if (auto id = node.ctx().current_object(); id && id != listed_in) {
            if (!visited.insert(*id).second) {
                if (bound.quiet) return !(bound.odd = true);
                folivane_support::log::warn(TARGET, "Page tree cycle detected at {}, stopping traversal",
                                            id->debug_string());
                return true;
            }
        }
    }
    inherit_from(node, inherited);

    auto kids = node.get<object::Array>("Kids");
    if (!kids) return false;
    // One damaged kid does not hide its siblings.
    auto it = kids->iter_skipping<Dict>();
    while (auto kid = it.next()) {
        if (pages.size() >= MAX_TREE_PAGES) {
            if (bound.quiet) return !(bound.odd = true);
            folivane_support::log::warn(TARGET, "Page count exceeds {}, stopping page tree traversal", MAX_TREE_PAGES);
            break;
        }
        if (pages.size() >= bound.stop_at || bound.odd) break;
        if (is_intermediate(*kid)) {
            InheritedPageAttributes copy = inherited;
            resolve_pages_until(*kid, pages, copy, ctx, depth + 1, max_depth, visited, bound,
                                node.ctx().current_object());
        } else if (auto page = Page::create(*kid, inherited, ctx, false)) {
            pages.push_back(std::move(*page));
        }
    }
    return true;
}

}  // namespace

bool resolve_pages_depth(const Dict& node, std::vector<Page>& pages, InheritedPageAttributes& inherited,
                         const reader::ReaderContext& ctx, std::uint32_t depth, std::uint32_t max_depth,
                         absl::flat_hash_set<object::ObjectIdentifier>& visited) {
    WalkBound whole;
    return resolve_pages_until(node, pages, inherited, ctx, depth, max_depth, visited, whole);
}

namespace cached {

namespace {

InheritedPageAttributes root_attributes() {
    return InheritedPageAttributes{std::nullopt, std::nullopt, std::nullopt, Dict::empty()};
}

// The rebuild takes a dictionary for a page only when it plausibly is one:
// Type Page; or, without Type and Subtype (annotations, signatures, fonts and
// the like carry one of them), a Contents entry together with a page's other
// marks: MediaBox, Resources, a Parent that is a page-tree node, or a place in
// some node's Kids.
struct Candidate {
    object::ObjectIdentifier id;
    Dict dict;
};

bool is_tree_node(const Dict& dict) { return is_intermediate(dict); }

std::vector<Page> rebuild(const xref::XRef& xref, const reader::ReaderContext& ctx) {
    std::vector<Candidate> candidates;
    absl::flat_hash_set<object::ObjectIdentifier> kids;
    auto walk = xref.objects();
    while (auto object = walk.next()) {
        const Dict* dict = object->as_dict();
        if (dict == nullptr) continue;
        if (is_tree_node(*dict)) {
            if (auto array = dict->get_raw<object::Array>("Kids")) {
                if (const object::Array* direct = array->as_direct()) {
                    auto it = direct->raw_iter();
                    while (auto element = it.next())
                        if (auto ref = element->as_ref()) kids.insert(ref->id());
                }
            }
            continue;
        }
        const bool typed_page = is_name(*dict, "Type", "Page");
        if (!typed_page && (dict->contains_key("Type") || dict->contains_key("Subtype"))) continue;
        if (!typed_page && !dict->contains_key("Contents")) continue;
        candidates.push_back(Candidate{*walk.last_id(), *dict});
    }

    std::vector<Page> pages;
    const InheritedPageAttributes none = root_attributes();
    for (const auto& c : candidates) {
        bool plausible = is_name(c.dict, "Type", "Page") || kids.contains(c.id) || c.dict.contains_key("MediaBox") ||
                         c.dict.contains_key("Resources");
        if (!plausible) {
            if (auto parent = c.dict.get<Dict>("Parent")) plausible = is_tree_node(*parent);
        }
        if (!plausible) continue;
        if (auto page = Page::create(c.dict, none, ctx, false)) pages.push_back(std::move(*page));
    }
    return pages;
}

}  // namespace

// Decodes ahead, level by level and on several threads, the object streams
// that hold the nodes and pages of the tree, so that the walk finds them
// decoded. It follows Kids references only; what it cannot read it leaves to
// the walk, which reads everything again in its own order and decides.
void prefetch_tree(const xref::XRef& xref, object::ObjectIdentifier root, std::uint32_t max_depth) {
    if (!xref.has_object_streams()) return;
    // Nodes to read for their Kids, and all objects whose containers to decode.
    std::vector<object::ObjectIdentifier> nodes{root};
    std::vector<object::ObjectIdentifier> level{root};
    absl::flat_hash_set<object::ObjectIdentifier> seen{root};
    for (std::uint32_t depth = 0; depth <= max_depth && !level.empty(); ++depth) {
        xref.prefetch_object_streams(level);
        std::vector<object::ObjectIdentifier> next_nodes;
        std::vector<object::ObjectIdentifier> next_level;
        for (const auto& id : nodes) {
            auto node = xref.get<Dict>(id);
            if (!node || !is_intermediate(*node)) continue;
            auto kids = node->get<object::Array>("Kids");
            if (!kids) continue;
            std::vector<object::ObjectIdentifier> refs;
            auto it = kids->raw_iter();
            while (auto kid = it.next()) {
                if (next_level.size() + refs.size() >= MAX_TREE_PAGES) break;
                if (auto ref = kid->as_ref(); ref && seen.insert(ref->id()).second) refs.push_back(ref->id());
            }
            // A node that counts exactly as many pages as it has kids has
            // only pages below it: they need decoding, not reading twice.
            const bool only_pages = node->get<std::int64_t>("Count") == static_cast<std::int64_t>(refs.size());
            if (!only_pages) next_nodes.insert(next_nodes.end(), refs.begin(), refs.end());
            next_level.insert(next_level.end(), refs.begin(), refs.end());
        }
        nodes = std::move(next_nodes);
        level = std::move(next_level);
    }
}

namespace {

std::uint32_t max_tree_depth(const xref::XRef& xref) {
    const std::uint32_t limit = xref.limits().max_page_tree_depth;
    return limit == PdfLimits::UNLIMITED ? DEFAULT_MAX_DEPTH : limit;
}

// Adds up the page counts of a tree without reading its leaves. A node whose
// Count equals its number of kids is taken to hold pages only; any other
// node has its kids read, the intermediate ones counted in turn. Gives
// false, and the caller walks the tree instead, for anything the walk would
// treat in its own way: a node without type Pages, a Count that is missing,
// negative or does not add up, Kids given by reference or holding anything
// but references to distinct objects the table knows, a kid that reads as
// no dictionary, too deep a tree or too many pages.
class TreeCounter {
public:
    TreeCounter(const xref::XRef& xref, const reader::ReaderContext& ctx, std::uint32_t max_depth)
        : xref_(xref), ctx_(ctx), max_depth_(max_depth) {}

    // On success `total` is the node's Count.
    bool count(const Dict& node, std::uint32_t depth, std::size_t& total) {
        if (depth > max_depth_ || !is_name(node, "Type", "Pages")) return false;
        const std::optional<std::int64_t> own = node.get<std::int64_t>("Count");
        if (!own || *own < 0 || static_cast<std::uint64_t>(*own) > pdf_limit()) return false;
        const auto kids = node.get_raw<object::Array>("Kids");
        if (!kids || kids->as_direct() == nullptr) return false;
        std::vector<object::ObjectIdentifier> refs;
        auto it = kids->as_direct()->raw_iter();
        while (auto kid = it.next()) {
            const auto ref = kid->as_ref();
            if (!ref || !seen_.insert(ref->id()).second || !xref_.entry(ref->id())) return false;
            refs.push_back(ref->id());
        }
        const auto claimed = static_cast<std::size_t>(*own);
        std::size_t sum = 0;
        if (claimed != refs.size()) {
            for (const auto& id : refs) {
                const auto kid = xref_.get_with<Dict>(id, ctx_);
                if (!kid) return false;
                if (is_intermediate(*kid)) {
                    std::size_t below = 0;
                    if (!count(*kid, depth + 1, below)) return false;
                    sum += below;
                } else {
                    sum += 1;
                }
                if (sum > claimed) return false;
            }
            if (sum != claimed) return false;
        }
        total = claimed;
        return true;
    }

    void mark_seen(object::ObjectIdentifier id) { seen_.insert(id); }

private:
    // A deferred list is never longer than a document may have pages; a
    // longer one is walked at once so that opening refuses it with the
    // walk's own count.
    static constexpr std::size_t pdf_limit() { return 50'000; }

    const xref::XRef& xref_;
    const reader::ReaderContext& ctx_;
    std::uint32_t max_depth_;
    absl::flat_hash_set<object::ObjectIdentifier> seen_;
};

// The count of a sound tree, read without the diagnostics or repairs of a
// walk: none when anything on the way was not as expected (a leniency event
// raised or the table repaired), so that the walk that follows raises and
// logs exactly what it always did. The caller's own collection of events is
// kept.
std::optional<std::size_t> sound_count(const xref::XRef& xref, const reader::ReaderContext& ctx,
                                       object::ObjectIdentifier root_id, const Dict& root, std::uint32_t max_depth,
                                       absl::flat_hash_set<object::ObjectIdentifier>& read) {
    const xref::ReadRecord record;
    const bool was_collecting = leniency::is_collecting();
    const std::vector<leniency::LeniencyEvent> saved = leniency::take_collected();
    const bool was_repaired = xref.is_repaired();
    leniency::start_collecting();

    TreeCounter counter(xref, ctx, max_depth);
    counter.mark_seen(root_id);
    std::size_t total = 0;
    const bool sound = counter.count(root, 0, total);

    const bool quiet = leniency::take_collected().empty() && xref.is_repaired() == was_repaired;
    if (was_collecting) {
        leniency::start_collecting();
        for (const auto& event : saved) leniency::emit(event);
    }
    if (!sound || !quiet) return std::nullopt;
    read = record.ids;
    read.insert(root_id);
    return total;
}

std::vector<Page> walk_tree(const reader::ReaderContext& ctx, const Dict& root, std::uint32_t max_depth, bool& walked) {
    std::vector<Page> pages;
    InheritedPageAttributes inherited = root_attributes();
    absl::flat_hash_set<object::ObjectIdentifier> visited;
    walked = resolve_pages_depth(root, pages, inherited, ctx, 0, max_depth, visited);
    return pages;
}

}  // namespace

std::optional<CachedPages> CachedPages::create(xref::XRef xref) {
    const reader::ReaderContext ctx(xref);
    auto lazy = std::make_shared<Lazy>();
    if (auto pages_ref = xref.pages_ref()) {
        const std::uint32_t max_depth = max_tree_depth(xref);
        auto root = xref.get_with<Dict>(*pages_ref, ctx);
        if (root) {
            if (auto count = sound_count(xref, ctx, *pages_ref, *root, max_depth, lazy->read)) {
                lazy->root = std::move(*root);
                lazy->max_depth = max_depth;
                return CachedPages(std::move(lazy), *count, std::move(xref), false);
            }
        }
        if (root) {
            // The tree is walked at once, the object streams that hold it
            // decoded ahead.
            prefetch_tree(xref, *pages_ref, max_depth);
            bool walked = false;
            std::vector<Page> pages = walk_tree(ctx, *root, max_depth, walked);
            if (walked) {
                const std::size_t count = pages.size();
                lazy->pages = std::move(pages);
                lazy->ready.store(true, std::memory_order_release);
                std::call_once(lazy->once, [] {});
                return CachedPages(std::move(lazy), count, std::move(xref), false);
            }
        }
    }
    auto pages = rebuild(xref, ctx);
    if (pages.empty()) return std::nullopt;
    const std::size_t count = pages.size();
    lazy->pages = std::move(pages);
    lazy->ready.store(true, std::memory_order_release);
    std::call_once(lazy->once, [] {});
    return CachedPages(std::move(lazy), count, std::move(xref), true);
}

namespace {

// The objects of `read` that `now` reads otherwise than `before` (another
// entry; as the file below the update is the same, an equal entry stands for
// the same bytes); none when one that reads alike lies in an object stream
// whose dictionary refers to another object (its decoding, perhaps cached,
// depends on more than its entry).
std::optional<std::vector<object::ObjectIdentifier>> changed_reads(
    const xref::XRef& before, const xref::XRef& now, const absl::flat_hash_set<object::ObjectIdentifier>& read) {
    std::vector<object::ObjectIdentifier> changed;
    absl::flat_hash_set<std::uint32_t> containers;
    for (const auto& id : read) {
        const std::optional<xref::EntryType> entry = now.entry(id);
        if (entry != before.entry(id)) {
            changed.push_back(id);
            continue;
        }
        if (!entry) continue;
        if (const auto* in_stream = std::get_if<xref::EntryType::ObjStream>(&entry->value))
            containers.insert(in_stream->obj_stream);
    }
    for (const std::uint32_t number : containers) {
        const object::ObjectIdentifier id{static_cast<std::int32_t>(number), 0};
        if (!read.contains(id)) return std::nullopt;
        if (std::find(changed.begin(), changed.end(), id) != changed.end()) return std::nullopt;
        const auto container = now.get<object::Stream>(id);
        if (!container) return std::nullopt;
        // A reference is "n g R", and no key or value an object stream's
        // dictionary uses (filters and their parameters) holds an R.
        const Bytes source = container->dict().data().bytes();
        if (std::find(source.begin(), source.end(), std::uint8_t{'R'}) != source.end()) return std::nullopt;
    }
    return changed;
}

// The context the walk read `page`'s dictionary with before it was read:
// the same chain of objects under resolution, without the page's own.
std::optional<reader::ReaderContext> context_before(const Dict& page, const xref::XRef& xref) {
    const auto chain = page.ctx().parent_chain();
    const auto own = page.ctx().current_object();
    if (chain.empty() || !own || chain.back() != *own) return std::nullopt;
    reader::ReaderContext ctx(xref);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) ctx.push_parent(chain[i]);
    return ctx;
}

}  // namespace

std::optional<CachedPages> CachedPages::create_after(xref::XRef xref, const CachedPages& earlier) {
    const xref::XRef& before = earlier.xref_;
    const auto pages_ref = xref.pages_ref();
    const bool comparable = !earlier.rebuilt_ && earlier.lazy_->root && pages_ref && pages_ref == before.pages_ref() &&
                            !xref.is_encrypted() && !before.is_encrypted() && !xref.is_repaired() &&
                            !before.is_repaired() && max_tree_depth(xref) == max_tree_depth(before) &&
                            xref.limits() == before.limits();
    if (!comparable || before.data() == nullptr || xref.data() == nullptr) return create(std::move(xref));
    // Equal entries stand for equal bytes only over the same file.
    const auto old_file = before.data()->file().bytes();
    const auto new_file = xref.data()->file().bytes();
    if (old_file.size() > new_file.size() ||
        (old_file.data() != new_file.data() && !std::equal(old_file.begin(), old_file.end(), new_file.begin())))
        return create(std::move(xref));

    auto lazy = std::make_shared<Lazy>();
    {
        std::lock_guard lock(earlier.lazy_->prefix_mutex);
        if (earlier.lazy_->prefix_short) return create(std::move(xref));
        const auto changed = changed_reads(before, xref, earlier.lazy_->read);
        if (!changed) return create(std::move(xref));
        // Only page dictionaries of the taken-over pages may have changed,
        // and nothing those pages inherit may be read from them.
        const absl::flat_hash_set<object::ObjectIdentifier> rewritten(changed->begin(), changed->end());
        std::size_t matched = 0;
        for (const Page& page : earlier.lazy_->prefix) {
            if (auto holder = page.lazy_->inherited_resources.ctx().current_object();
                holder && rewritten.contains(*holder))
                return create(std::move(xref));
            if (auto own = page.raw().ctx().current_object(); own && rewritten.contains(*own)) ++matched;
        }
        if (matched == 0 && !changed->empty()) return create(std::move(xref));

        const bool was_collecting = leniency::is_collecting();
        const std::vector<leniency::LeniencyEvent> saved = leniency::take_collected();
        leniency::start_collecting();
        bool sound = true;
        {
            const xref::ReadRecord record;
            const reader::ReaderContext ctx(xref);
            auto root = xref.get_with<Dict>(*pages_ref, ctx);
            sound = root.has_value();
            if (sound) lazy->root = std::move(*root);
            lazy->max_depth = earlier.lazy_->max_depth;
            const reader::ReaderContext walk_ctx(xref);
            absl::flat_hash_set<object::ObjectIdentifier> reread;
            for (const Page& page : earlier.lazy_->prefix) {
                if (!sound) break;
                const auto own = page.raw().ctx().current_object();
                if (!own || !rewritten.contains(*own)) {
                    lazy->prefix.push_back(page.rebound(xref, walk_ctx));
                    continue;
                }
                // A rewritten page is read again in its place, as the walk
                // reads it; it must still be a page.
                const auto ctx_before = context_before(page.raw(), xref);
                std::optional<Dict> dict;
                if (ctx_before) dict = xref.get_with<Dict>(*own, *ctx_before);
                if (!dict || is_intermediate(*dict) || dict->ctx().current_object() != own) {
                    sound = false;
                    break;
                }
                reread.insert(*own);
                lazy->prefix.push_back(page.with_dict(*dict, xref, walk_ctx));
            }
            // Every rewritten object was a page read again.
            if (sound && reread.size() != rewritten.size()) sound = false;
            lazy->read = earlier.lazy_->read;
            lazy->read.insert(record.ids.begin(), record.ids.end());
        }
        const bool quiet = leniency::take_collected().empty() && !xref.is_repaired() && sound;
        if (was_collecting) {
            leniency::start_collecting();
            for (const auto& event : saved) leniency::emit(event);
        }
        if (!quiet) return create(std::move(xref));
    }
    const std::size_t carried = lazy->prefix.size();
    CachedPages pages(std::move(lazy), earlier.count_, std::move(xref), false);
    pages.carried_ = carried;
    return pages;
}

// The walk of `resolve_pages_until` with a bound of quiet, kept as a stack of
// the nodes it is inside so that it can stop after any page and go on from
// there: the first pages of a deferred list are read once, however many
// times the list is asked for a page further on. Each stretch does what the
// recursive walk does over the same nodes in the same order, so the pages
// are those the whole walk makes, and a stretch that raises a leniency
// event, repairs the table or meets what the walk would log is marked odd
// (its pages are then not used, and the whole list decides from there on).
struct PrefixWalk {
    struct Frame {
        object::array::SkippingArrayIter<Dict> kids;
        InheritedPageAttributes inherited;
        std::uint32_t depth = 0;
        // A kid read but not yet taken: the recursive walk reads the next
        // kid of every node it is inside before it sees it must stop. When
        // that read found the end, `ended` says so.
        std::optional<Dict> pending;
        bool ended = false;
        // The object the node is read from.
        std::optional<object::ObjectIdentifier> object;
    };

    PrefixWalk(const xref::XRef& xref, std::uint32_t max_depth)
        : ctx(xref), max_depth(max_depth), repaired(xref.is_repaired()) {}

    // Enters a node as the recursive walk does: false when it is odd (too
    // deep or seen before); a node without Kids adds no frame.
    bool enter(const Dict& node, InheritedPageAttributes inherited, std::uint32_t depth,
               std::optional<object::ObjectIdentifier> listed_in = std::nullopt) {
        if (depth > max_depth) return false;
        if (node.ctx().is_shared()) {
            if (auto id = node.ctx().current_object(); id && id != listed_in) {
                if (!visited.insert(*id).second) return false;
            }
        }
        inherit_from(node, inherited);
        auto kids = node.get<object::Array>("Kids");
        if (!kids) return true;
        frames.push_back(Frame{kids->iter_skipping<Dict>(), std::move(inherited), depth, std::nullopt, false,
                               node.ctx().current_object()});
        return true;
    }

    // The recursive walk, on stopping, reads one more kid in every node it
    // returns through; so does this, keeping them for the next stretch.
    void read_ahead_above(std::size_t deepest) {
        for (std::size_t f = deepest; f-- > 0;) {
            Frame& frame = frames[f];
            if (frame.pending || frame.ended) continue;
            frame.pending = frame.kids.next();
            frame.ended = !frame.pending;
        }
    }

    // Walks on until `pages` holds `count` pages or the tree ends; false when
    // the stretch was odd.
    bool extend(std::deque<Page>& pages, std::size_t count) {
        while (!frames.empty()) {
            Frame& top = frames.back();
            std::optional<Dict> kid = std::move(top.pending);
            top.pending.reset();
            if (!kid && !top.ended) kid = top.kids.next();
            if (!kid) {
                frames.pop_back();
                continue;
            }
            // Pages taken over from an earlier list are made again, not kept.
            const std::size_t made = pages.size() - skip;
            if (made >= MAX_TREE_PAGES) {
                read_ahead_above(frames.size() - 1);
                return false;
            }
            if (made >= count) {
                top.pending = std::move(kid);
                read_ahead_above(frames.size() - 1);
                return true;
            }
            if (is_intermediate(*kid)) {
                const std::size_t at = frames.size();
                InheritedPageAttributes copy = top.inherited;
                if (!enter(*kid, std::move(copy), top.depth + 1, top.object)) {
                    read_ahead_above(at);
                    return false;
                }
            } else if (auto page = Page::create(*kid, top.inherited, ctx, false)) {
                if (skip > 0) {
                    --skip;
                } else {
                    pages.push_back(std::move(*page));
                }
            }
        }
        return true;
    }

    reader::ReaderContext ctx;
    std::uint32_t max_depth;
    // The table's state when the walk began: a table repaired since reads
    // differently, and the whole list decides.
    bool repaired;
    absl::flat_hash_set<object::ObjectIdentifier> visited;
    std::vector<Frame> frames;
    // The first pages of the list that a walk begun after them is to pass
    // over (they were taken over from an earlier list).
    std::size_t skip = 0;
};

namespace {

// Reads the deferred tree on to `count` pages into `pages`; false when
// anything on the way was odd (a leniency event raised, the table repaired,
// a diagnostic the walk would log), so that the whole walk still raises and
// logs exactly what it always did. The caller's own collection of events is
// kept.
bool extend_prefix(const xref::XRef& xref, const Dict& root, std::uint32_t max_depth, std::shared_ptr<PrefixWalk>& walk,
                   std::deque<Page>& pages, std::size_t count, absl::flat_hash_set<object::ObjectIdentifier>& read) {
    const xref::ReadRecord record;
    const bool was_collecting = leniency::is_collecting();
    const std::vector<leniency::LeniencyEvent> saved = leniency::take_collected();
    const bool was_repaired = xref.is_repaired();
    leniency::start_collecting();

    bool sound = true;
    if (!walk) {
        walk = std::make_shared<PrefixWalk>(xref, max_depth);
        walk->skip = pages.size();
        sound = walk->enter(root, root_attributes(), 0);
    } else if (walk->repaired != was_repaired) {
        sound = false;
    }
    if (sound) sound = walk->extend(pages, count);

    const bool quiet = leniency::take_collected().empty() && xref.is_repaired() == was_repaired && sound;
    if (was_collecting) {
        leniency::start_collecting();
        for (const auto& event : saved) leniency::emit(event);
    }
    read.insert(record.ids.begin(), record.ids.end());
    return quiet;
}

}  // namespace

const Page& CachedPages::operator[](std::size_t i) const {
    {
        // A deferred list is read only as far as the page asked for: the
        // walk in document order, stopped there, makes the same first pages
        // as the whole walk, and the whole list only drops or adds pages
        // beyond what its walk made. A page handed out is handed out again,
        // even once the whole list is read. The walk goes on from where it
        // stopped, asked each time for the page and a few beyond it (pages
        // read one after the other take few stops). Not twice as many as it
        // has: a view made after every edit is asked for the edited page and
        // then one a little further on, and doubling walked half the
        // document again for that one page.
        std::lock_guard lock(lazy_->prefix_mutex);
        if (i < lazy_->prefix.size()) return lazy_->prefix[i];
        if (lazy_->ready.load(std::memory_order_acquire)) return lazy_->pages[i];
        if (!lazy_->prefix_short) {
            constexpr std::size_t PREFIX_STEP = 8;
            const std::size_t wanted = std::max(i + 1, lazy_->prefix.size() + PREFIX_STEP);
            const std::size_t had = lazy_->prefix.size();
            if (extend_prefix(xref_, *lazy_->root, lazy_->max_depth, lazy_->walk, lazy_->prefix, wanted, lazy_->read)) {
                if (i < lazy_->prefix.size()) return lazy_->prefix[i];
            } else {
                // An odd stretch's pages are not used.
                lazy_->prefix.erase(lazy_->prefix.begin() + static_cast<std::ptrdiff_t>(had), lazy_->prefix.end());
            }
            lazy_->prefix_short = true;
            lazy_->walk.reset();
        }
    }
    return list()[i];
}

const std::vector<Page>& CachedPages::list() const {
    if (lazy_->ready.load(std::memory_order_acquire)) return lazy_->pages;
    std::call_once(lazy_->once, [this] {
        const reader::ReaderContext ctx(xref_);
        prefetch_tree(xref_, *xref_.pages_ref(), lazy_->max_depth);
        bool walked = false;
        std::vector<Page> pages = walk_tree(ctx, *lazy_->root, lazy_->max_depth, walked);
        // The counts promised a number of pages that callers may already have
        // used as a bound; a tree whose leaves break that promise (a kid that
        // is no page after all) keeps the promised length: pages it lacks are
        // empty letter-size pages, pages beyond it are left out.
        if (pages.size() != count_) {
            folivane_support::log::warn(TARGET, "Page tree gave {} where its counts gave {}",
                                        folivane_support::text::counted(pages.size(), "page", "pages"), count_);
            if (pages.size() > count_) {
                pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(count_), pages.end());
            } else {
                const InheritedPageAttributes none = root_attributes();
                while (pages.size() < count_) pages.push_back(*Page::create(Dict::empty(), none, ctx, false));
            }
        }
        lazy_->pages = std::move(pages);
        lazy_->ready.store(true, std::memory_order_release);
    });
    return lazy_->pages;
}

}  // namespace cached

}  // namespace pdf_syntax::page
