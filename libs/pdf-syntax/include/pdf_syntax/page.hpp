// The page list of a document and its pages: boxes, rotation, resources,
// annotations, the joined content and the transform from page space to
// device space.
//
// The list is built once from the catalog's page tree, with the inheritable
// attributes resolved onto each page; when the tree's counts are sound, only
// on first access to a page. When the tree is unusable
// the list is rebuilt from a walk over all objects, taking only dictionaries
// that are plausibly pages.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_syntax/object.hpp"
#include "pdf_syntax/reader.hpp"
#include "pdf_syntax/xref.hpp"

namespace pdf_syntax::page {

using object::Dict;
using object::Rect;

// Clockwise, as Rotate is defined.
enum class Rotation : std::uint8_t { None = 0, Rotate90 = 1, Rotate180 = 2, Rotate270 = 3 };

// A page's resource dictionaries, each `Dict::empty` when missing or unusable.
struct Resources {
    Dict ext_g_states;  // ExtGState
    Dict fonts;         // Font
    Dict properties;    // Properties
    Dict color_spaces;  // ColorSpace
    Dict x_objects;     // XObject
    Dict patterns;      // Pattern
    Dict shadings;      // Shading

    // The entries of `dict`, read with a context whose chain is empty.
    static Resources create(const Dict& dict);
};

// The dictionary `key` of `dict` with a reference followed, as
// `dict.get<Dict>(key)` gives it; meant for the resource dictionaries and
// their entries (fonts, graphics states), which the pages of a document
// mostly share: a dictionary asked for again through the same chain is read
// once for the document.
std::optional<Dict> shared_dict_entry(const Dict& dict, std::string_view key);

// The store of those dictionaries. Its owner (the document) makes it for its
// table here; while the owner lives, lookups through that table use it.
class SharedResourceDicts;
void share_resource_dicts(const xref::XRef& xref, std::shared_ptr<SharedResourceDicts>& owner);

// What a page-tree node hands down to the nodes below it.
struct InheritedPageAttributes {
    std::optional<Rect> media_box;
    std::optional<Rect> crop_box;
    // Already normalised to 0..359.
    std::optional<std::int32_t> rotate;
    Dict resources;
};

namespace cached {
class CachedPages;
}

class Page {
public:
    // None when `require_contents` is set and the dictionary has no Contents.
    static std::optional<Page> create(const Dict& dict, const InheritedPageAttributes& inherited,
                                      const reader::ReaderContext& ctx, bool require_contents);

    const Dict& raw() const { return dict_; }
    const Rect& media_box() const { return media_box_; }
    // As given (own, inherited or the media box); not clipped.
    const Rect& crop_box() const { return crop_box_; }
    Rotation rotation() const { return rotation_; }
    // The page's own Resources, else the inherited ones; resolved on first use
    // (most callers of the page list never look at them).
    const Resources& resources() const;
    const reader::ReaderContext& context() const { return context_; }

    // The decoded content: one stream, or the streams of a Contents array
    // joined with a space after each. Computed once; concurrent first callers
    // wait for the one computation. None when Contents is missing, of another
    // kind, or a single stream that cannot be decoded.
    std::optional<Bytes> page_stream() const;
    // The same content decoded afresh and owned by the caller, kept by no
    // page: the interpreter reads it once per render or text read, and a
    // copy kept by every page ever drawn or searched held a long document's
    // whole decoded content (41 MiB for a 1,300-page manual) for as long as
    // it was open.
    std::optional<std::vector<std::uint8_t>> decoded_content() const;

    // The annotation dictionaries, in order; an entry that is no dictionary is
    // passed over with a warning.
    std::vector<Dict> annots() const;
    // As `annots`, but links that have no appearance (a /Link subtype given
    // directly and no AP entry) may be left out: they show nothing, and they
    // are most annotations of large manuals, so an annotation given by
    // reference is first only stepped through for those two entries (while
    // that finds such links at least as often as not).
    std::vector<Dict> annots_that_may_show() const;

    // The page as the walk over `xref` makes it when that table holds the
    // same bytes for every object this page was read from: its dictionaries
    // resolve in `xref`, read with `ctx`, and nothing computed is kept.
    Page rebound(const xref::XRef& xref, const reader::ReaderContext& ctx) const;
    // The page the walk over `xref` makes from `dict` in this page's place:
    // with what this page inherited, bound to `xref`.
    Page with_dict(const Dict& dict, const xref::XRef& xref, const reader::ReaderContext& ctx) const;

    // The crop box clipped to the media box (when its lower-left corner lies
    // inside it).
    Rect effective_box() const;
    // Width and height of the effective box as 32-bit floats, at least 1;
    // 612 by 792 for a degenerate box.
    std::pair<float, float> base_size() const;
    // The base size turned by the rotation.
    std::pair<float, float> render_size() const;

private:
    // The list takes pages over from an earlier list by what they inherited.
    friend class cached::CachedPages;

    // What is computed on first use, once, whichever thread asks first; the
    // others wait for it. Shared by copies of the page.
    struct Lazy {
        std::once_flag content_once;
        std::optional<std::vector<std::uint8_t>> content;
        std::once_flag resources_once;
        Dict inherited_resources;
        // The rest of what the page inherited.
        std::optional<Rect> inherited_media_box;
        std::optional<Rect> inherited_crop_box;
        std::optional<std::int32_t> inherited_rotate;
        std::optional<Resources> resources;
    };

    Dict dict_;
    std::shared_ptr<Lazy> lazy_;
    reader::ReaderContext context_;
    Rect media_box_;
    Rect crop_box_;
    Rotation rotation_ = Rotation::None;
};

// The affine map (a, b, c, d, e, f) from page space to device space:
// x' = a x + c y + e, y' = b x + d y + f. With invert_y the device y axis
// points down and the page shows turned by its rotation, top edge at y = 0.
std::array<double, 6> initial_transform(const Page& page, bool invert_y);

// Walks one page-tree node: applies its inheritable attributes, then its Kids
// (intermediate nodes recursively, leaves as pages). False when the node lies
// beyond `max_depth` or has no Kids array.
bool resolve_pages_depth(const Dict& node, std::vector<Page>& pages, InheritedPageAttributes& inherited,
                         const reader::ReaderContext& ctx, std::uint32_t depth, std::uint32_t max_depth,
                         absl::flat_hash_set<object::ObjectIdentifier>& visited);

namespace cached {

// Where the reading of a deferred list's first pages stands (page.cpp).
struct PrefixWalk;

class CachedPages {
public:
    // The page list of a document's table (never the empty table); none when
    // neither the tree nor the rebuild gives a page.
    //
    // When the tree's page counts add up (every intermediate node typed
    // Pages, its Count the sum of its kids', every kid a distinct reference
    // to an object the table knows, nothing to repair on the way), the count
    // is taken from them and the pages are only read on first access:
    // counting the pages of a large document then decodes a few object
    // streams instead of every one that holds a page. Otherwise the tree is
    // walked at once, as the count cannot be known without it.
    static std::optional<CachedPages> create(xref::XRef xref);
    // The same list for `xref` when it is `earlier`'s table with an update
    // appended. When none of the objects the earlier list's count and first
    // pages were read from is rewritten by the update (nor the object
    // streams that hold them), those are taken over, bound to the new
    // table, rather than read again from the first page; otherwise as
    // `create`.
    static std::optional<CachedPages> create_after(xref::XRef xref, const CachedPages& earlier);

    // The pages in document order; the first call on a deferred list walks
    // the tree (concurrent first callers wait for the one walk).
    const std::vector<Page>& pages() const { return list(); }
    // Never walks the tree.
    std::size_t len() const { return count_; }
    bool is_empty() const { return count_ == 0; }
    // Page `i` (below `len()`); on a deferred list the tree is read only as
    // far as that page.
    const Page& operator[](std::size_t i) const;
    auto begin() const { return list().begin(); }
    auto end() const { return list().end(); }
    // True when the list came from the walk over all objects.
    bool rebuilt() const { return rebuilt_; }
    const xref::XRef& xref() const { return xref_; }
    // Whether the pages are still to be read (the count came from the tree's
    // counts alone).
    bool deferred() const { return !lazy_->ready.load(std::memory_order_acquire); }
    // How many first pages were taken over from an earlier list.
    std::size_t carried() const { return carried_; }

private:
    struct Lazy {
        std::once_flag once;
        std::atomic<bool> ready{false};
        std::vector<Page> pages;
        // What the deferred walk starts from.
        std::optional<Dict> root;
        std::uint32_t max_depth = 0;
        // The first pages of a deferred list, read for `operator[]` before
        // the whole list is (a deque: pages handed out never move).
        std::mutex prefix_mutex;
        std::deque<Page> prefix;
        // The walk ended before the page asked for: the whole list decides.
        bool prefix_short = false;
        // The walk that made `prefix`, stopped after its last page and taken
        // up again for the next one asked for.
        std::shared_ptr<PrefixWalk> walk;
        // Every object the count and `prefix` were read from.
        absl::flat_hash_set<object::ObjectIdentifier> read;
    };

    CachedPages(std::shared_ptr<Lazy> lazy, std::size_t count, xref::XRef xref, bool rebuilt)
        : lazy_(std::move(lazy)), count_(count), xref_(std::move(xref)), rebuilt_(rebuilt) {}

    const std::vector<Page>& list() const;

    std::shared_ptr<Lazy> lazy_;
    std::size_t count_ = 0;
    xref::XRef xref_;
    bool rebuilt_ = false;
    std::size_t carried_ = 0;
};

}  // namespace cached

}  // namespace pdf_syntax::page
