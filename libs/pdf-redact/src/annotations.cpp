// Annotations over redaction areas: their appearances go through the same
// filter as the page, their texts and form values go, and those wholly
// inside an area (form widgets excepted) leave the page with their pop-ups.
#include <fmt/format.h>

#include <absl/container/flat_hash_set.h>

#include <cmath>
#include <limits>

#include "nan_minmax.hpp"
#include "pdf_redact/area_filter.hpp"
#include "pdf_redact/redact.hpp"

namespace pdf_redact::area_filter {

namespace {

using folivane_objkit::object::Array;

// /Rect followed through references: four numbers, normalised.
std::optional<Rect> annotation_rect(const Document& document, const Dictionary& annot) {
    const Object* value = get(document, annot, "Rect");
    const Array* arr = value ? value->if_array() : nullptr;
    if (!arr || arr->size() != 4) return std::nullopt;
    Rect r{};
    // Any entry that is not a number makes the whole rectangle unusable; a partly read one is
    // never returned.
    for (std::size_t i = 0; i < 4; ++i) {
        auto n = number(document, (*arr)[i]);
        if (!n) return std::nullopt;
        r[i] = *n;
    }
    // A /Rect may name any two opposite corners: [200 50 100 80] comes back as [100 50 200 80],
    // which the comparisons below and the scaling in redact_appearance rely on.
    return Rect{detail::lesser(r[0], r[2]), detail::lesser(r[1], r[3]), detail::greater(r[0], r[2]),
                detail::greater(r[1], r[3])};
}

// Edges that only touch count as meeting: an area ending at x = 10 meets a rectangle starting at x
// = 10. Both must be normalised.
bool meets(const Rect& a, const Rect& r) { return a[2] >= r[0] && r[2] >= a[0] && a[3] >= r[1] && r[3] >= a[1]; }
// Whether `r` lies inside `a`, shared edges included. The area comes second here but first in
// `meets`, so swapping the arguments reverses the question.
bool within(const Rect& r, const Rect& a) { return r[0] >= a[0] && r[1] >= a[1] && a[2] >= r[2] && a[3] >= r[3]; }

// The value, the default value and the rich text value can all hold the field's text; a /DV left
// behind would bring it back when the form is reset.
void clear_values(Dictionary& dict) {
    dict.remove("V");
    dict.remove("DV");
    dict.remove("RV");
}

}  // namespace

// The ids are returned as a list of their own, in page order, so a caller can change the document
// while walking them. A page without a usable /Annots array gives an empty list.
std::vector<ObjectId> page_annot_ids(const Document& document, ObjectId page) {
    std::vector<ObjectId> ids;
    auto dict = document.get_dictionary(page);
    if (!dict) return ids;
    const Object* annots = get(document, **dict, "Annots");
    const Array* arr = annots ? annots->if_array() : nullptr;
    if (!arr) return ids;
    for (const Object& item : *arr)
        if (const ObjectId* id = item.if_reference()) ids.push_back(*id);
    return ids;
}

// A matrix that cannot be read is refused instead of being taken as the identity: the glyphs would
// otherwise be judged at the wrong place. The refusal ends redact_annotations as a whole.
std::expected<Matrix, RedactError> appearance_matrix(const Document& document, const Dictionary& stream_dict) {
    if (auto m = form_matrix(document, stream_dict)) return *m;
    return std::unexpected(refuse("an appearance /Matrix that is not six numbers"));
}

// Filters one appearance stream as it is drawn on the page and returns the id of the object that
// takes its place. None means that the caller's entry stays as it is. The old stream is not
// edited, since other annotations may draw it too; its id goes into `filter.replaced`.
std::expected<std::optional<ObjectId>, RedactError> redact_appearance(Document& document, Filter& filter,
                                                                      ObjectId appearance, const Rect& rect,
                                                                      const Matrix& frame) {
    if (!document.objects.contains(appearance)) return std::nullopt;
    auto followed = document.dereference(Object(appearance));
    if (!followed || !followed->second || !followed->second->if_stream()) return std::nullopt;
    // A copy, because filtering adds objects to the document while this dictionary is still
    // needed.
    const Dictionary dict = followed->second->if_stream()->dict;
    auto matrix = appearance_matrix(document, dict);
    if (!matrix) return std::unexpected(matrix.error());
    if (auto bbox = form_bbox(document, dict)) {
        // Starting from inverted infinities lets the first corner set all four bounds.
        double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
        for (const Point& p : quad(*matrix, *bbox)) {
            x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
            y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
        }
        const double w = x1 - x0, h = y1 - y0;
        // A flat box would divide by zero below, and a NaN size fails these tests as well; both
        // end in the blank appearance.
        if (w > 0 && h > 0 && std::isfinite(w) && std::isfinite(h)) {
            // The appearance's box is stretched onto /Rect as a viewer does it. With a box from x
            // = 10 to 110 and a /Rect from 200 to 250, sx is 0.5 and the shift is 200 - 10 * 0.5 =
            // 195, so 10 lands on 200 and 110 on 250.
            const double sx = (rect[2] - rect[0]) / w, sy = (rect[3] - rect[1]) / h;
            const Matrix a{sx, 0, 0, sy, rect[0] - x0 * sx, rect[1] - y0 * sy};
            // The order matters: the form's own matrix first, then the fit to /Rect, then the turn
            // into the areas' frame, where the filter compares.
            const Matrix page_matrix = mul(mul(*matrix, a), frame);
            // An appearance without /Resources of its own falls back on its caller's, which are
            // empty here; it also starts from a fresh graphics state, with nothing of the page's.
            const Container caller(document, Dictionary{}, std::nullopt);
            auto result = filter.filter_form(document, appearance, dict, page_matrix, GState{}, caller);
            if (!result) return std::unexpected(result.error());
            if (!*result) return std::nullopt;
            filter.replaced.push_back(appearance);
            return (*result)->first;
        }
    }
    // An appearance that cannot be placed is blanked.
    const ObjectId blank = document.add_object(Object(flate_stream(dict, {})));
    filter.replaced.push_back(appearance);
    return blank;
}

namespace {

// The annotations over the areas of one angle, judged in their frame.
std::expected<void, RedactError> redact_annotations_in(Document& document, std::uint32_t page_number, ObjectId page,
                                                       const Areas& areas, std::vector<ObjectId>& result) {
    absl::flat_hash_set<ObjectId> removed;
    for (const ObjectId id : page_annot_ids(document, page)) {
        auto read = document.get_dictionary(id);
        if (!read) continue;
        // A copy of the annotation as it was: /Parent and /Popup are still read from it after the
        // document's own dictionary has been changed.
        const Dictionary annot = **read;
        const auto rect = annotation_rect(document, annot);
        if (!rect) continue;
        // In the areas' frame the annotation's rectangle is a turned one:
        // it is judged by its corners' box there, which holds it.
        const auto corners = areas.in_frame(*rect);
        Rect framed{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
        for (const Point& p : corners)
            framed = {detail::lesser(framed[0], p[0]), detail::lesser(framed[1], p[1]),
                      detail::greater(framed[2], p[0]), detail::greater(framed[3], p[1])};
        bool judged = false;
        for (const Rect& a : areas.rects) judged = judged || meets(a, framed);
        if (!judged) continue;
        const Object* subtype = get(document, annot, "Subtype");
        const bool widget = subtype && subtype->if_name() && *subtype->if_name() == "Widget";
        // A new filter for each annotation, so that a refusal names the right one and `replaced`
        // holds only this annotation's streams when it is added to `result`.
        Filter filter;
        filter.context = fmt::format("page {}, annotation {} {} R", page_number, id.number, id.generation);
        filter.areas = &areas;
        std::optional<Dictionary> ap;
        if (const Object* value = get(document, annot, "AP")) {
            if (const Dictionary* d = value->if_dict()) ap = *d;
        }
        if (ap) {
            // The normal, rollover and down appearances can each show the same text, so all three
            // are filtered.
            for (const char* key : {"N", "R", "D"}) {
                const Object* entry = ap->find(key);
                if (!entry) continue;
                const Object& target = resolve(document, *entry);
                if (target.if_stream() && entry->if_reference()) {
                    auto copy = redact_appearance(document, filter, *entry->if_reference(), *rect, areas.frame);
                    if (!copy) return std::unexpected(copy.error());
                    if (*copy) ap->set(key, Object(**copy));
                } else if (const Dictionary* states = target.if_dict()) {
                    // The new references are gathered in a copy and set after the walk, because
                    // the dictionary being walked may lie inside `ap` itself. A check box, for
                    // instance, has one stream for its on state and one for its off state.
                    Dictionary changed_states = *states;
                    bool changed = false;
                    for (const auto& state : *states) {
                        const ObjectId* ref = state.value.if_reference();
                        if (!ref) continue;
                        auto copy = redact_appearance(document, filter, *ref, *rect, areas.frame);
                        if (!copy) return std::unexpected(copy.error());
                        if (*copy) {
                            changed_states.set(state.key, Object(**copy));
                            changed = true;
                        }
                    }
                    if (changed) ap->set(key, Object(std::move(changed_states)));
                }
            }
        }
        result.insert(result.end(), filter.replaced.begin(), filter.replaced.end());
        if (auto target = document.get_object_mut(id)) {
            if (Dictionary* dict = (*target)->if_dict()) {
                // The edited dictionary is written directly into the annotation, so an /AP object
                // shared with another annotation keeps its entries.
                if (ap) dict->set("AP", Object(*ap));
                // These go even when no appearance changed, since they can repeat in words what
                // the area covers.
                for (const char* key : {"Contents", "RC", "Subj"}) dict->remove(key);
                // A widget's /T is its field's name (a widget is often the
                // field itself), which the form needs to know the field by;
                // on any other annotation it is the author's.
                if (!widget) dict->remove("T");
                if (widget) clear_values(*dict);
            }
        }
        if (widget) {
            // The field values up the field tree; a looping chain stops.
            const Object* parent_value = annot.find("Parent");
            std::optional<ObjectId> parent = parent_value && parent_value->if_reference()
                                                 ? std::optional(*parent_value->if_reference())
                                                 : std::nullopt;
            // A field's value may sit on any ancestor, so each one is cleared, which also takes it
            // from the field's other widgets. In a loop the repeated clearing does nothing more.
            for (int round = 0; parent && round < 32; ++round) {
                std::optional<ObjectId> next;
                if (auto d = document.get_dictionary(*parent)) {
                    if (const Object* up = (**d).find("Parent"); up && up->if_reference()) next = *up->if_reference();
                }
                if (auto d = document.get_dictionary_mut(*parent)) clear_values(**d);
                parent = next;
            }
        }
        if (!widget) {
            bool inside = false;
            // One area must hold the whole box: a box from x = 40 to 60 over areas 0 to 50 and 50
            // to 100 stays on the page, with its texts removed and its appearance filtered.
            for (const Rect& a : areas.rects) inside = inside || within(framed, a);
            if (inside) {
                removed.insert(id);
                result.push_back(id);
                // The pop-up goes wherever it lies, since it shows its parent's text. An id can
                // therefore appear in `result` twice.
                if (const Object* popup = annot.find("Popup"); popup && popup->if_reference()) {
                    removed.insert(*popup->if_reference());
                    result.push_back(*popup->if_reference());
                }
            }
        }
    }
    // /Annots is rewritten once, after the walk and in the old order, as a direct array in the
    // page, so an array object shared with another page is not changed.
    if (!removed.empty()) {
        Array kept;
        for (const ObjectId id : page_annot_ids(document, page))
            if (!removed.contains(id)) kept.push_back(Object(id));
        if (auto dict = document.get_dictionary_mut(page)) (*dict)->set("Annots", Object(std::move(kept)));
    }
    return {};
}

}  // namespace

std::expected<std::vector<ObjectId>, RedactError> redact_annotations(
    Document& document, std::uint32_t page_number, ObjectId page, std::span<const redact::RedactionArea* const> list) {
    std::vector<ObjectId> result;
    // Each angle is a full pass over the document as the pass before left it: annotations already
    // removed are not met again, and appearances already replaced are filtered further. A refusal
    // can come after earlier annotations were changed, and those changes are not undone.
    for (const auto& group : redact::by_angle(list)) {
        const Areas areas = Areas::from(group);
        if (auto done = redact_annotations_in(document, page_number, page, areas, result); !done)
            return std::unexpected(done.error());
    }
    return result;
}

}  // namespace pdf_redact::area_filter
