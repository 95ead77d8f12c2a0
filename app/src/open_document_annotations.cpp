/*
 * Lists, adds, edits and deletes the annotations of an open PDF. Listing reads the pages of the
 * engine held by the OpenDocument, while edits change the object model behind document_mut(), so
 * an edit made through an OpenDocument ends with a sync that brings the two together. An existing
 * annotation is named by an id such as "annot-p0-3", which is resolved to a page and a slot in its
 * /Annots array, and from there to the dictionary to change. A new annotation is built as an
 * object first and attached to its page afterwards, with a page check before the build or an
 * AddedObjects guard around it. Ids hold positions, not identities, so a deletion can change the
 * ids of annotations further along the same page.
 */
#include "folivane_lib/open_document_annotations.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <type_traits>

#include "folivane_lib/annot_write.hpp"
#include "folivane_lib/page_space.hpp"
#include "folivane_lib/security.hpp"
#include "folivane_lib/signature_fonts.hpp"
#include "folivane_lib/text_font.hpp"
#include "pdf_annot/annotation.hpp"
#include "pdf_annot/builder.hpp"
#include "pdf_annot/generated_appearance.hpp"
#include "pdf_redact/search_and_redact.hpp"
#include "pdf_syntax/object/name.hpp"
#include "pdf_syntax/object/rect.hpp"
#include "pdf_syntax/object/string.hpp"

namespace folivane_lib::pdf_session {

namespace obj = pdf_syntax::object;
namespace annot = pdf_annot::builder;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::real32;

namespace {

// Accepts the text only if the whole of it is one number that fits T. For the unsigned types used
// here "12" gives 12, while "", "12a", "+1", "-1" and " 1" give nothing, as does a value too large
// for T.
template <class T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    // from_chars stops quietly at the first character it cannot use, so comparing r.ptr with the
    // end is what rejects trailing text.
    if (text.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
    return value;
}

// The annotation flag NoRotate (bit 5).
constexpr std::uint32_t ANNOTATION_NO_ROTATE = 0x10;

// Gives the type name used in listings: the subtype in lower case, so "StrikeOut" becomes
// "strikeout". Redact is the exception, and get_page_annotations compares against exactly
// "redaction" when it decides whether to read the quadrilaterals.
std::string lower_type(std::string_view subtype) {
    if (subtype == "Redact") return "redaction";
    std::string out(subtype);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char holding a non-ASCII byte can have.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Flattens a colour so that the number of components tells its space: one for gray, three for RGB,
// four for CMYK. Any other alternative gives an empty vector.
std::vector<float> colour_components(const pdf_annot::types::Color& color) {
    using namespace pdf_annot::types;
    if (const auto* g = std::get_if<Gray>(&color)) return {g->level};
    if (const auto* c = std::get_if<Rgb>(&color)) return {c->components.begin(), c->components.end()};
    if (const auto* c = std::get_if<Cmyk>(&color)) return {c->components.begin(), c->components.end()};
    return {};
}

// The page's object id by its index, or "Page {} not found".
std::expected<ObjectId, std::string> page_id(const OpenDocument& doc, std::uint32_t page_index) {
    const auto pages = doc.document().get_pages();
    // The page map is keyed from 1 while callers count from 0, so index 0 looks up key 1. The
    // error message keeps the caller's own number.
    const auto it = pages.find(page_index + 1);
    if (it == pages.end()) return std::unexpected(fmt::format("Page {} not found", page_index));
    return it->second;
}

// Supplies the word for add_text_markup's build error. The return after the switch is reached only
// by a value outside the enumerators.
std::string_view markup_name(MarkupKind kind) {
    switch (kind) {
        case MarkupKind::Highlight:
            return "highlight";
        case MarkupKind::Underline:
            return "underline";
        case MarkupKind::StrikeOut:
            return "strikeout";
    }
    return "";
}

}  // namespace

// Splits an id into a zero-based page index and a position in that page's /Annots. For
// "annot-p12-3" the prefix takes 7 characters and the dash is found at 9, so the page is the 2
// characters from 7, "12", and the index is everything from 10, "3". Nothing is checked against a
// document here; locate_annotation does that.
std::expected<std::pair<std::uint32_t, std::size_t>, std::string> parse_annotation_id(std::string_view id) {
    constexpr std::string_view PREFIX = "annot-p";
    // The search starts behind the prefix, since the prefix holds a dash of its own. An id without
    // the prefix takes the same error path as one without a second dash.
    const auto dash = id.starts_with(PREFIX) ? id.find('-', PREFIX.size()) : std::string_view::npos;
    if (dash == std::string_view::npos) return std::unexpected(fmt::format("Invalid annotation id: {}", id));
    const auto page = parse_number<std::uint32_t>(id.substr(PREFIX.size(), dash - PREFIX.size()));
    if (!page) return std::unexpected(fmt::format("Invalid page in annotation id: {}", id));
    // Everything after the dash must be the number, so "annot-p1-2-3" fails here on "2-3".
    const auto index = parse_number<std::size_t>(id.substr(dash + 1));
    if (!index) return std::unexpected(fmt::format("Invalid index in annotation id: {}", id));
    return std::pair{*page, *index};
}

// Turns an id into the place where the annotation is stored, so that later steps can fetch it for
// reading or for change. The result holds object ids and an index, not pointers. It is good only
// while the page's /Annots keeps its order.
std::expected<LocatedAnnotation, std::string> locate_annotation(const OpenDocument& doc, std::string_view id) {
    const auto parsed = parse_annotation_id(id);
    if (!parsed) return std::unexpected(parsed.error());
    const auto [page_index, index] = *parsed;
    const auto page = page_id(doc, page_index);
    if (!page) return std::unexpected(page.error());
    const auto& document = doc.document();
    const auto dict = document.get_dictionary(*page);
    if (!dict) return std::unexpected(fmt::format("Failed to get page object: {}", dict.error().message()));
    const Object* annots = (*dict)->find("Annots");
    if (!annots) return std::unexpected(fmt::format("Page {} has no /Annots array", page_index));
    // The first optional is filled when /Annots is an object of its own, the second when the entry
    // is a reference. Both empty means a dictionary written directly into an array that sits
    // directly in the page.
    LocatedAnnotation at{*page, std::nullopt, index, std::nullopt};
    const Array* array = annots->if_array();
    // A page may hold /Annots as a reference to a separate array. The id of that array is kept,
    // because edits must then go to that object and not to the page dictionary.
    if (const ObjectId* ref = annots->if_reference()) {
        const auto target = document.dereference(*annots);
        if (target && target->second->if_array()) {
            array = target->second->if_array();
            // The id that dereference reports is preferred to the one written in the page, which
            // serves when none is reported.
            at.annots_object = target->first.value_or(*ref);
        }
    }
    // Also reached when /Annots is a reference that leads to something other than an array, as
    // array is then still null.
    if (!array) return std::unexpected(std::string("Unexpected /Annots value type"));
    if (index >= array->size())
        return std::unexpected(fmt::format("Annotation index {} out of bounds (len {})", index, array->size()));
    // An entry that is a dictionary in place has no object id, so at.annotation stays empty and
    // the annotation is reached through its array.
    if (const ObjectId* ref = (*array)[index].if_reference()) at.annotation = *ref;
    return at;
}

namespace {

// The located dictionary in a document of either constness.
template <class Doc>
auto located_dictionary(Doc& document, const LocatedAnnotation& at)
    -> std::conditional_t<std::is_const_v<Doc>, const Dictionary*, Dictionary*> {
    // Picks the const or the mutable getter at compile time, which lets one lookup serve readers
    // such as annotation_rect and the editing functions alike.
    auto fetch = [&](ObjectId id) {
        if constexpr (std::is_const_v<Doc>)
            return document.get_object(id);
        else
            return document.get_object_mut(id);
    };
    // The simple case: the annotation is an object of its own, and the array need not be visited.
    // A null result means the object is absent or not a dictionary.
    if (at.annotation) {
        auto o = fetch(*at.annotation);
        return o ? (*o)->if_dict() : nullptr;
    }
    // For an entry written in place, the holder is the separate /Annots array if there is one,
    // otherwise the page dictionary.
    auto holder = fetch(at.annots_object.value_or(at.page));
    if (!holder) return nullptr;
    // A holder that is not an array is taken as the page, and its /Annots entry is looked up
    // instead.
    auto* array = (*holder)->if_array();
    if (!array) {
        auto* page = (*holder)->if_dict();
        auto* annots = page ? [&] {
            if constexpr (std::is_const_v<Doc>)
                return page->find("Annots");
            else
                return page->find_mut("Annots");
        }() : nullptr;
        array = annots ? annots->if_array() : nullptr;
    }
    // The index is checked again because the document may have changed since the annotation was
    // located.
    if (!array || at.index >= array->size()) return nullptr;
    return (*array)[at.index].if_dict();
}

}  // namespace

// Null tells the caller that the entry is not a dictionary or can no longer be found. The pointer
// leads into the document itself, so changes made through it take effect at once.
Dictionary* annotation_dictionary_mut(OpenDocument& doc, const LocatedAnnotation& at) {
    return located_dictionary(doc.document_mut(), at);
}

// Reads one page's annotations from the engine, with rectangles and quadrilaterals in the page's
// own user space. Without an engine, or for a page past the end, the list is empty and no error is
// given. Entries that lack a field keep AnnotationInfo's default for it.
std::vector<AnnotationInfo> get_page_annotations(const OpenDocument& doc, std::uint32_t page_index) {
    std::vector<AnnotationInfo> out;
    if (!doc.engine()) return out;
    const auto& pages = doc.engine()->pdf().pages();
    if (page_index >= pages.len()) return out;
    for (const auto& a : pdf_annot::annotation::Annotation::from_page(pages[page_index])) {
        const obj::Dict& d = a.dict();
        AnnotationInfo info;
        // The counterpart of parse_annotation_id: the page is written from zero, and the position
        // is what locate_annotation will use as an index into /Annots.
        info.id = fmt::format("annot-p{}-{}", page_index, a.position());
        info.page_index = page_index;
        // A subtype the library knows is listed under the library's name for it. An unknown one is
        // listed by its raw name, made valid UTF-8, so that it still appears.
        if (const auto subtype = d.get<obj::name::Name>("Subtype")) {
            const auto known = a.annotation_type();
            info.annotation_type =
                lower_type(known ? pdf_annot::types::name_of(*known) : security::lossy_utf8(subtype->view()));
        } else {
            info.annotation_type = "unknown";
        }
        if (const auto rect = d.get<obj::rect::Rect>("Rect")) {
            // Stored as a corner with a width and a height, not as two corners: a /Rect of 100 200
            // 150 220 becomes 100, 200, 50, 20.
            info.rect = {static_cast<float>(rect->x0), static_cast<float>(rect->y0),
                         static_cast<float>(rect->x1 - rect->x0), static_cast<float>(rect->y1 - rect->y0)};
            // A mark whose producer left /Rect without area is listed where
            // it is drawn, from its own geometry, so it can be found and
            // clicked; a note without an appearance where its icon is drawn,
            // so that a press or hover beside the icon does not take it.
            const bool icon_only = info.annotation_type == "text" && !d.get<obj::Dict>("AP");
            // Written as a negated "greater than" so that a NaN size also counts as having no
            // area. If no drawn box can be worked out, the values taken from /Rect stay.
            if (!(info.rect.width > 0 && info.rect.height > 0) || icon_only) {
                if (const auto shown = pdf_annot::generated_appearance::shown_box(d))
                    info.rect = {static_cast<float>((*shown)[0]), static_cast<float>((*shown)[1]),
                                 static_cast<float>((*shown)[2] - (*shown)[0]),
                                 static_cast<float>((*shown)[3] - (*shown)[1])};
            }
        }
        // A missing /F counts as 0. The bit matters to append_displayed, which places such
        // annotations with the upright conversions.
        info.no_rotate = (d.get<std::uint32_t>("F").value_or(0) & ANNOTATION_NO_ROTATE) != 0;
        if (const auto s = d.get<obj::string::String>("Contents"))
            info.contents = pdf_annot::annotation::pdf_string_to_string(*s);
        if (const auto s = d.get<obj::string::String>("T"))
            info.author = pdf_annot::annotation::pdf_string_to_string(*s);
        if (const auto n = d.get<obj::name::Name>("Name")) info.name = security::lossy_utf8(n->view());
        if (const auto c = a.color()) info.color = colour_components(*c);
        // The length of /IC names its colour space, as with colour_components: 1, 3 or 4 numbers.
        // An empty array, which in PDF means no fill, and any other length leave the field unset.
        if (const auto ic = d.get<obj::array::Array>("IC")) {
            auto components = ic->iter<double>().collect();
            if (components.size() == 1 || components.size() == 3 || components.size() == 4)
                info.interior_color = std::vector<float>(components.begin(), components.end());
        }
        if (info.annotation_type == "redaction") {
            if (const auto quads = d.get<obj::array::Array>("QuadPoints")) {
                auto numbers = quads->iter<double>().collect();
                // A quadrilateral takes 8 numbers, four x and y pairs, so 16 numbers are two of
                // them. A list of 12 is dropped whole, not cut down to the first 8.
                if (!numbers.empty() && numbers.size() % 8 == 0)
                    info.quad_points = std::vector<float>(numbers.begin(), numbers.end());
            }
        }
        out.push_back(std::move(info));
    }
    return out;
}

// Joins the lists of the pages in page order, still in user space. annotations_answer is the
// variant that converts to where the page is displayed.
std::vector<AnnotationInfo> get_all_annotations(const OpenDocument& doc) {
    std::vector<AnnotationInfo> out;
    if (!doc.engine()) return out;
    const std::size_t count = doc.engine()->pdf().pages().len();
    for (std::uint32_t i = 0; i < count; ++i) {
        auto page = get_page_annotations(doc, i);
        out.insert(out.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
    }
    return out;
}

namespace {

// Adds one page's annotations to the JSON array after converting their geometry from user space to
// displayed space. When no page space is available, the user-space numbers go out unchanged.
void append_displayed(const OpenDocument& doc, std::uint32_t page, nlohmann::ordered_json& out) {
    const auto space = page_space::of_page(doc, page);
    // Taken by value, because the geometry is overwritten below before the entry is turned into
    // JSON.
    for (auto info : get_page_annotations(doc, page)) {
        if (space) {
            // The conversions work on two corners, so the width and height are added back on: 100,
            // 200, 50, 20 becomes 100, 200, 150, 220. This copy must be made before info.rect is
            // replaced, as the quadrilaterals below need the user-space box too.
            const std::array<double, 4> user{info.rect.x, info.rect.y, info.rect.x + info.rect.width,
                                             info.rect.y + info.rect.height};
            // Listed where the page draws it, so that it is selected, moved
            // and resized there.
            const auto r = info.no_rotate ? space->upright_rect_to_displayed(user) : space->rect_to_displayed(user);
            // Back to a corner with a size, the form AnnotationInfo uses.
            info.rect = {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2] - r[0]),
                         static_cast<float>(r[3] - r[1])};
            // A redaction mark's quadrilaterals are drawn over the words
            // they name, where the page shows those.
            if (info.quad_points) {
                // The points must go through the same kind of conversion as the rectangle. Mixing
                // the upright and the plain one would draw the quadrilaterals away from their box
                // on a page whose display is turned.
                const std::vector<double> points(info.quad_points->begin(), info.quad_points->end());
                const auto shown = info.no_rotate ? space->upright_points_to_displayed(user, points)
                                                  : space->points_to_displayed(points);
                info.quad_points = std::vector<float>(shown.begin(), shown.end());
            }
        }
        out.push_back(info.to_json());
    }
}

}  // namespace

// Answers with one page, or with the whole document when no page is given. The result is an array
// in each case, and an empty one for an unknown page or when there is no engine.
nlohmann::ordered_json annotations_answer(const OpenDocument& doc, std::optional<std::uint32_t> page_index) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    if (page_index) {
        append_displayed(doc, *page_index, out);
    } else {
        const std::size_t count = doc.engine() ? doc.engine()->pdf().pages().len() : 0;
        for (std::uint32_t i = 0; i < count; ++i) append_displayed(doc, i, out);
    }
    return out;
}

// Builds one annotation that covers all the rectangles, with a quadrilateral for each, so a
// selection over three lines is marked, listed and deleted as a unit. The rectangles are pairs of
// opposite corners in user space, in any order.
std::expected<void, std::string> add_text_markup(OpenDocument& doc, MarkupKind kind, std::uint32_t page_index,
                                                 std::span<const std::array<float, 4>> rects,
                                                 const std::array<float, 3>& color) {
    if (rects.empty()) return std::unexpected(std::string("At least one rectangle is required"));
    // Checked before anything is built: inside an edit group that has
    // already recorded its step, a refused page must leave nothing behind.
    const std::uint32_t page_number = page_index + 1;
    const auto pages = doc.document().get_pages();
    if (!pages.contains(page_number))
        return std::unexpected(
            fmt::format("Failed to add annotation to page: {}",
                        pdf_annot::error::AnnotBuildError::page_out_of_range(page_number, pages.size()).to_string()));
    std::vector<double> quads;
    std::array<double, 4> bounds{};
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const auto& r = rects[i];
        // Sorting the corners lets a selection dragged backwards give the same mark as one dragged
        // forwards.
        const double x0 = std::min(r[0], r[2]), x1 = std::max(r[0], r[2]);
        const double y0 = std::min(r[1], r[3]), y1 = std::max(r[1], r[3]);
        // The corners go upper left, upper right, lower left, lower right, with y growing upwards.
        // A rectangle 10, 20, 110, 32 becomes 10 32, 110 32, 10 20, 110 20. Going round the
        // outline instead would give a crossed shape in readers that expect this order.
        quads.insert(quads.end(), {x0, y1, x1, y1, x0, y0, x1, y0});
        // The first rectangle sets the bounds outright, since growing them from zeros would
        // stretch the box to the page origin. Adding 10, 5, 60, 17 to 10, 20, 110, 32 gives 10, 5,
        // 110, 32.
        bounds = i == 0 ? std::array{x0, y0, x1, y1}
                        : std::array{std::min(bounds[0], x0), std::min(bounds[1], y0), std::max(bounds[2], x1),
                                     std::max(bounds[3], y1)};
    }
    annot::AnnotationBuilder b;
    b.subtype = kind == MarkupKind::Highlight   ? annot::AnnotationKind::Highlight
                : kind == MarkupKind::Underline ? annot::AnnotationKind::Underline
                                                : annot::AnnotationKind::StrikeOut;
    b.rect = bounds;
    b.flags = 4;
    b.color = annot::Rgb{color[0], color[1], color[2]};
    // A highlight lies over the words it marks, so it is made translucent to let them show. The
    // two line styles keep the builder's own opacity.
    if (kind == MarkupKind::Highlight) b.opacity = 0.4;
    b.quad_points = std::move(quads);
    auto& document = doc.document_mut();
    const auto id = annot::build(std::move(b), document);
    if (!id)
        return std::unexpected(
            fmt::format("Failed to build {} annotation: {}", markup_name(kind), id.error().to_string()));
    // Building only adds the object to the document. It belongs to the page once it is entered in
    // the page's /Annots.
    if (auto attached = annot::page_attach::add_annotation_to_page(document, page_number, *id); !attached)
        return std::unexpected(fmt::format("Failed to add annotation to page: {}", attached.error().to_string()));
    return doc.sync_after_mutation();
}

std::expected<void, std::string> add_highlight_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                          std::span<const std::array<float, 4>> rects,
                                                          const std::array<float, 3>& color) {
    return add_text_markup(doc, MarkupKind::Highlight, page_index, rects, color);
}
std::expected<void, std::string> add_underline_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                          std::span<const std::array<float, 4>> rects,
                                                          const std::array<float, 3>& color) {
    return add_text_markup(doc, MarkupKind::Underline, page_index, rects, color);
}
std::expected<void, std::string> add_strikeout_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                          std::span<const std::array<float, 4>> rects,
                                                          const std::array<float, 3>& color) {
    return add_text_markup(doc, MarkupKind::StrikeOut, page_index, rects, color);
}

// Replaces the annotation's text. For most types /Contents is not part of what the page draws, so
// setting it is enough; a FreeText annotation shows its text on the page.
std::expected<void, std::string> update_annotation_contents(OpenDocument& doc, std::string_view id,
                                                            std::string_view contents) {
    const auto at = locate_annotation(doc, id);
    if (!at) return std::unexpected(at.error());
    Dictionary* dict = annotation_dictionary_mut(doc, *at);
    if (!dict) return std::unexpected(fmt::format("Annotation {} is not a dictionary", id));
    dict->set("Contents", pdf_text_string(contents));
    const Object* subtype = dict->find("Subtype");
    // The stored appearance of a text box still holds the old words, so it is redrawn from the
    // changed dictionary. The redraw can leave the former appearance without a reference, hence
    // the pruning before the sync.
    if (subtype && subtype->if_name() && *subtype->if_name() == "FreeText") {
        if (auto redrawn = annot_write::refresh_after_edit(doc.document_mut(), *dict, std::nullopt); !redrawn)
            return redrawn;
        doc.prune_unreferenced_if_unsigned();
    }
    return doc.sync_after_mutation();
}

namespace {

// "Failed to add annotation to page: page N out of range ..." before anything
// is built, so a refusal inside a recorded edit group leaves nothing behind.
std::expected<void, std::string> check_page(const OpenDocument& doc, std::uint32_t page_index, std::string_view what) {
    const auto pages = doc.document().get_pages();
    if (pages.contains(page_index + 1)) return {};
    return std::unexpected(
        fmt::format("Failed to add {} to page: {}", what,
                    pdf_annot::error::AnnotBuildError::page_out_of_range(page_index + 1, pages.size()).to_string()));
}

// The last step for annotations built after check_page. The word in what completes the error
// message. The changes callback is asked only once the page has been altered, so that what it
// returns can cover the attachment; an absent callback, or one that returns null, leads to the
// full sync.
std::expected<void, std::string> attach(OpenDocument& doc, std::uint32_t page_index, ObjectId id, std::string_view what,
                                        const std::function<const DocSnapshot*()>& changes = {}) {
    if (auto attached = annot::page_attach::add_annotation_to_page(doc.document_mut(), page_index + 1, id); !attached)
        return std::unexpected(fmt::format("Failed to add {} to page: {}", what, attached.error().to_string()));
    // A recorded change names the few objects the view must read again; the
    // whole model is written out and read back only without one.
    if (const DocSnapshot* recorded = changes ? changes() : nullptr) return doc.sync_after_changes(*recorded);
    return doc.sync_after_mutation();
}

annot::Rgb rgb(const std::array<float, 3>& c) { return {c[0], c[1], c[2]}; }

// Orders two opposite corners as lower left and upper right, widened to double: 110, 32, 10, 20
// becomes 10, 20, 110, 32.
std::array<double, 4> normalised(const std::array<float, 4>& r) {
    return {std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]), std::max(r[1], r[3])};
}

}  // namespace

// Checks the page, builds the note and attaches it, in that order, so that a bad page index is
// refused before an object is added.
std::expected<void, std::string> add_comment_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                        std::string_view text, float x, float y,
                                                        const std::function<const DocSnapshot*()>& changes) {
    if (auto ok = check_page(doc, page_index, "annotation"); !ok) return ok;
    const auto id = build_comment_annotation(doc.document_mut(), text, x, y);
    if (!id) return std::unexpected(id.error());
    return attach(doc, page_index, *id, "annotation", changes);
}

// Builds the note as an object but neither attaches it to a page nor syncs, so both are left to
// the caller. It needs just the object document, not an OpenDocument.
std::expected<ObjectId, std::string> build_comment_annotation(folivane_objkit::document::Document& document,
                                                              std::string_view text, float x, float y) {
    // The point given is the lower left corner of a 24 by 24 unit box: 100, 200 gives 100, 200,
    // 124, 224.
    auto b = annot::sticky_note({x, y, x + 24.0, y + 24.0}, annot::NoteIcon::Comment);
    b.contents = std::string(text);
    const auto id = annot::build(std::move(b), document);
    if (!id) return std::unexpected(fmt::format("Failed to build comment annotation: {}", id.error().to_string()));
    // The text in the PDFDocEncoding other viewers read, or UTF-16 with its mark.
    (*document.get_dictionary_mut(*id))->set("Contents", pdf_text_string(text));
    return *id;
}

std::expected<void, std::string> add_shape_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                      const std::array<float, 4>& rect, std::string_view shape_type,
                                                      float stroke_width, const std::array<float, 3>& color) {
    annot::AnnotationBuilder b;
    std::string_view label;
    if (shape_type == "rect" || shape_type == "rectangle") {
        b.subtype = annot::AnnotationKind::Square;
        b.rect = normalised(rect);
        label = "rect";
    } else if (shape_type == "circle") {
        b.subtype = annot::AnnotationKind::Circle;
        b.rect = normalised(rect);
        label = "circle";
    } else if (shape_type == "line") {
        b.subtype = annot::AnnotationKind::Line;
        auto box = normalised(rect);
        // A level or upright line has a box without height or width, so it is opened by one unit
        // on both sides. A line from 10, 50 to 90, 50 gets the box 10, 49, 90, 51.
        if (box[0] == box[2]) {
            box[0] -= 1;
            box[2] += 1;
        }
        if (box[1] == box[3]) {
            box[1] -= 1;
            box[3] += 1;
        }
        b.rect = box;
        // The end points keep the order they were given in. The sorted box alone could not tell a
        // rising line from a falling one.
        b.line = std::array<double, 4>{rect[0], rect[1], rect[2], rect[3]};
        label = "line";
    } else {
        return std::unexpected(fmt::format("Unknown shape type: {}. Expected rect, circle, or line.", shape_type));
    }
    if (auto ok = check_page(doc, page_index, "annotation"); !ok) return ok;
    b.flags = 4;
    b.color = rgb(color);
    // NaN counts as the thinnest line.
    b.border_width = std::clamp(std::isnan(stroke_width) ? 0.5f : stroke_width, 0.5f, 12.0f);
    const auto id = annot::build(std::move(b), doc.document_mut());
    if (!id) return std::unexpected(fmt::format("Failed to build {} annotation: {}", label, id.error().to_string()));
    return attach(doc, page_index, *id, "annotation");
}

// Adds a mark that shows what is to be redacted; the page's own content is not changed here. The
// mark is one upright box, or a set of quadrilaterals when the text under it runs on a slant.
std::expected<void, std::string> add_redaction_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                          const std::array<float, 4>& rect,
                                                          const std::optional<std::array<double, 4>>& selection_ends) {
    if (auto ok = check_page(doc, page_index, "redaction annotation"); !ok) return ok;
    constexpr double OPACITY = 0.7;
    auto& document = doc.document_mut();
    // Over text set on a slant the mark follows its lines, one quadrilateral
    // a line piece, as search redaction's boxes do: the upright box drawn or
    // selected would reach into the lines beside them. A selection names
    // its text by its ends: its upright bounds hold letters of those lines.
    std::array<double, 4> box = normalised(rect);
    std::optional<std::vector<std::array<double, 8>>> quads;
    const auto pages = document.get_pages();
    if (const auto page = pages.find(page_index + 1); page != pages.end()) {
        namespace sr = pdf_redact::search_redact;
        // The ends are two points, x and y each. They take the place of the box for finding the
        // slanted text, while without them the box itself is searched. No result in either case
        // means that the upright box is used.
        if (selection_ends) {
            const auto& e = *selection_ends;
            quads = sr::slanted_selection_quads(document, page_index + 1, page->second, {e[0], e[1]}, {e[2], e[3]});
        } else {
            quads = sr::slanted_text_quads(document, page_index + 1, page->second, box);
        }
    }
    if (quads) {
        // With quadrilaterals, the box is worked out anew from their corners. Starting from
        // reversed infinities lets the first corner replace all four values; in each group of 8,
        // even places are x and odd places y.
        box = {INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const auto& q : *quads)
            for (std::size_t k = 0; k < 8; k += 2)
                box = {std::min(box[0], q[k]), std::min(box[1], q[k + 1]), std::max(box[2], q[k]),
                       std::max(box[3], q[k + 1])};
    }
    // The appearance is made before the dictionary because /AP must refer to it. An empty span
    // stands for a mark that is just the box.
    const auto appearance = annot_write::redaction_appearance(
        document, box, OPACITY,
        quads ? std::span<const std::array<double, 8>>(*quads) : std::span<const std::array<double, 8>>());
    if (!appearance)
        return std::unexpected(fmt::format("Failed to add redaction annotation to page: {}", appearance.error()));
    Dictionary d{{"Type", "Annot"}, {"Subtype", "Redact"}};
    if (quads) {
        d.set("Rect", Array{real32(box[0]), real32(box[1]), real32(box[2]), real32(box[3])});
        Array points;
        for (const auto& q : *quads)
            for (const double v : q) points.push_back(real32(v));
        // get_page_annotations reads these back for redaction marks, which is how the listing can
        // show the separate line pieces.
        d.set("QuadPoints", std::move(points));
    } else {
        d.set("Rect", Array{real32(rect[0]), real32(rect[1]), real32(rect[2]), real32(rect[3])});
    }
    // In PDF, 4 is the Print flag, so the mark appears on paper as well. NoRotate is left clear.
    d.set("F", 4);
    // Three zeros are black in RGB. For a Redact annotation /IC is the colour that fills the area
    // once the redaction is applied.
    d.set("IC", Array{real32(0), real32(0), real32(0)});
    // The same opacity as was given to the appearance above; the two should be changed together.
    d.set("CA", real32(OPACITY));
    d.set("AP", Dictionary{{"N", *appearance}});
    const ObjectId id = document.add_object(Object(std::move(d)));
    return attach(doc, page_index, id, "redaction annotation");
}

// Adds freehand strokes as one annotation. There must be at least one path, but a path may be
// empty: it is passed on as an empty stroke and adds nothing to the bounds.
std::expected<void, std::string> add_ink_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                    const std::vector<std::vector<Point>>& paths,
                                                    const std::array<float, 3>& color, float width) {
    if (paths.empty()) return std::unexpected(std::string("At least one stroke path is required"));
    if (auto ok = check_page(doc, page_index, "annotation"); !ok) return ok;
    std::vector<std::vector<double>> ink;
    std::optional<std::array<double, 4>> box;
    for (const auto& path : paths) {
        std::vector<double> flat;
        for (const Point& p : path) {
            flat.push_back(p[0]);
            flat.push_back(p[1]);
            // The box stays unset until the first point, which then serves as both of its corners.
            // Later points can only widen it.
            box = box ? std::array<double, 4>{std::min((*box)[0], double{p[0]}), std::min((*box)[1], double{p[1]}),
                                              std::max((*box)[2], double{p[0]}), std::max((*box)[3], double{p[1]})}
                      : std::array<double, 4>{p[0], p[1], p[0], p[1]};
        }
        ink.push_back(std::move(flat));
    }
    annot::AnnotationBuilder b;
    b.subtype = annot::AnnotationKind::Ink;
    // The points run along the middle of the stroke, so the box is widened by the full width on
    // each side to hold the ink. Points from x 10 to 50 with width 2 give 8 to 52. If no path has
    // a point, the builder's own rectangle is left as it is.
    if (box) b.rect = {(*box)[0] - width, (*box)[1] - width, (*box)[2] + width, (*box)[3] + width};
    b.flags = 4;
    b.color = rgb(color);
    b.border_width = width;
    b.ink_list = std::move(ink);
    const auto id = annot::build(std::move(b), doc.document_mut());
    if (!id) return std::unexpected(fmt::format("Failed to build ink annotation: {}", id.error().to_string()));
    return attach(doc, page_index, *id, "annotation");
}

namespace {

// Attaches a built annotation, or takes back everything the build added.
std::expected<void, std::string> attach_built(OpenDocument& doc, std::uint32_t page_index,
                                              annot_write::AddedObjects& added,
                                              const std::expected<ObjectId, std::string>& built,
                                              std::string_view what) {
    // Returning without keep() is what makes the guard take the objects back, so the early returns
    // here need no cleaning up of their own.
    if (!built) return std::unexpected(built.error());
    if (auto attached = annot::page_attach::add_annotation_to_page(doc.document_mut(), page_index + 1, *built);
        !attached)
        return std::unexpected(fmt::format("Failed to add {} to page: {}", what, attached.error().to_string()));
    // The page refers to the new objects from here on, so they must be kept before the sync,
    // whatever the sync then reports.
    added.keep();
    return doc.sync_after_mutation();
}

}  // namespace

// Adds a text box. No page check comes first, unlike in the shape and ink functions: a wrong page
// is noticed when attaching, and the guard then undoes the build.
std::expected<void, std::string> add_free_text_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                          const std::array<float, 4>& rect, std::string_view text,
                                                          float font_size, const std::array<float, 3>& color) {
    // The guard has to exist before the build to cover what the build adds. It lives in this
    // function, so it outlasts the call to attach_built, which decides whether the objects stay.
    annot_write::AddedObjects added(doc.document_mut());
    const auto built = annot_write::free_text(doc.document_mut(), rect, text, font_size, color);
    return attach_built(doc, page_index, added, built, "text box");
}

// Adds a stamp chosen by name, under the same guard as the text box. A refusal by the writer comes
// back unchanged through attach_built.
std::expected<void, std::string> add_stamp_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                      const std::array<float, 4>& rect, std::string_view name) {
    annot_write::AddedObjects added(doc.document_mut());
    const auto built = annot_write::stamp(doc.document_mut(), rect, name);
    return attach_built(doc, page_index, added, built, "stamp");
}

// Places an image, given as raw bytes, as a stamp annotation. Bytes the writer refuses leave no
// object behind, because the guard is never told to keep.
std::expected<void, std::string> add_image_annotation(OpenDocument& doc, std::uint32_t page_index,
                                                      const std::array<float, 4>& rect,
                                                      std::span<const std::uint8_t> image) {
    annot_write::AddedObjects added(doc.document_mut());
    const auto built = annot_write::image_stamp(doc.document_mut(), rect, image);
    return attach_built(doc, page_index, added, built, "image");
}

// Swaps the picture of an image already placed. The annotation stays in its slot in /Annots, so
// its id remains valid.
std::expected<void, std::string> replace_annotation_image(OpenDocument& doc, std::string_view id,
                                                          std::span<const std::uint8_t> image) {
    const auto at = locate_annotation(doc, id);
    if (!at) return std::unexpected(at.error());
    Dictionary* dict = annotation_dictionary_mut(doc, *at);
    if (!dict) return std::unexpected(std::string("Only a placed image can have its image replaced"));
    if (auto replaced = annot_write::replace_image(doc.document_mut(), *dict, image); !replaced) return replaced;
    // The former image may have no reference left after the swap, so it is pruned before the sync.
    doc.prune_unreferenced_if_unsigned();
    return doc.sync_after_mutation();
}

// Adds a signature from one of three sources, tried in order: drawn strokes, typed text set in a
// chosen font, and typed text without a font. Drawn strokes win when text is given too.
std::expected<void, std::string> add_signature_annotation_with_font(
    OpenDocument& doc, std::uint32_t page_index, const std::array<float, 4>& rect, std::string_view signer,
    std::string_view date, const std::optional<std::vector<std::vector<Point>>>& paths,
    const std::optional<std::string>& text, const std::optional<std::string>& font_id) {
    std::optional<pdf_manip::font_embed::Face> face;
    // The font is loaded before the document is touched, so an unknown font id fails early. That
    // holds even when the signature turns out to be drawn and the face is not used.
    if (font_id) {
        auto loaded = signature_fonts::load(*font_id);
        if (!loaded) return std::unexpected(loaded.error());
        face = std::move(*loaded);
    }
    const auto blank = [](std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; };
    // Strokes count as drawn once one path has a point. A list of empty paths falls through to the
    // text.
    const bool drawn = paths && std::any_of(paths->begin(), paths->end(), [](const auto& p) { return !p.empty(); });
    auto& document = doc.document_mut();
    // The font subset is embedded before the writer's checks: a later refusal
    // takes it out again with everything else.
    annot_write::AddedObjects added(document);
    annot_write::SignatureSource source;
    if (drawn) {
        source = annot_write::DrawnSignature{*paths};
    } else if (text && !blank(*text) && face) {
        // The embedding below needs a page number, so the page must be known to exist first. The
        // other sources leave this to attach_built.
        if (auto ok = check_page(doc, page_index, "signature"); !ok) return ok;
        // Trims the ends but keeps spaces inside. With "  abc " first is 2 and last is 4, so 3
        // characters are taken, "abc". Both searches succeed because blank() has already ruled out
        // text without a visible character.
        const auto first = text->find_first_not_of(" \t\r\n\f\v");
        const auto last = text->find_last_not_of(" \t\r\n\f\v");
        const std::string typed = text->substr(first, last - first + 1);
        auto font = text_font::embed_text_for_appearance(document, page_index + 1, typed, *face);
        if (!font) return std::unexpected(font.error());
        source = annot_write::FontSignature{typed, std::move(*font)};
    } else if (text) {
        // Also taken when a font was chosen but the text is blank. The text is passed on
        // untrimmed, and the writer decides about it.
        source = annot_write::TypedSignature{*text};
    } else {
        return std::unexpected(std::string("Draw or type the signature first"));
    }
    const auto built = annot_write::signature(document, rect, signer, date, source);
    return attach_built(doc, page_index, added, built, "signature");
}

// Reads /Rect from the object model as two ordered corners, not as the corner and size found in
// AnnotationInfo. The result is empty if the dictionary cannot be reached or the rectangle cannot
// be read.
std::optional<std::array<float, 4>> annotation_rect(const OpenDocument& doc, const LocatedAnnotation& at) {
    const Dictionary* dict = located_dictionary(doc.document(), at);
    if (!dict) return std::nullopt;
    return numbers4(doc.document(), dict->find("Rect")).transform([](std::array<float, 4> r) {
        return std::array<float, 4>{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]),
                                    std::max(r[1], r[3])};
    });
}

// Reads the NoRotate flag from the object model, where the listing takes it from the engine. An
// unknown id, a missing /F and an /F that is not an integer all give false.
bool annotation_no_rotate(const OpenDocument& doc, std::string_view id) {
    const auto at = locate_annotation(doc, id);
    if (!at) return false;
    const Dictionary* dict = located_dictionary(doc.document(), *at);
    const Object* flags = dict ? dict->find("F") : nullptr;
    if (!flags) return false;
    // The value of /F may itself be a reference, so it is resolved before its type is tested.
    const auto value = doc.document().dereference(*flags);
    const std::int64_t* f = value ? value->second->if_integer() : nullptr;
    return f && (*f & ANNOTATION_NO_ROTATE) != 0;
}

// Takes the entry out of /Annots together with its pop-up, and leaves the objects themselves to
// the pruning. Later entries move down: when index 0 of three plain annotations goes, "annot-p0-2"
// becomes "annot-p0-1".
std::expected<void, std::string> delete_annotation(OpenDocument& doc, std::string_view id) {
    const auto at = locate_annotation(doc, id);
    if (!at) return std::unexpected(at.error());
    auto& document = doc.document_mut();
    // The pop-up the annotation names leaves with it; no other one does.
    std::optional<ObjectId> popup;
    // The pop-up's id must be read now, while the annotation can still be reached. An entry that
    // is not a dictionary simply names no pop-up and can still be deleted.
    if (const Dictionary* dict = annotation_dictionary_mut(doc, *at)) {
        if (const Object* p = dict->find("Popup")) {
            if (const ObjectId* ref = p->if_reference()) popup = *ref;
        }
    }
    // The same choice of holder as in located_dictionary, but here the array itself is needed,
    // since an entry is to be erased from it.
    auto holder = document.get_object_mut(at->annots_object.value_or(at->page));
    if (!holder) return std::unexpected(fmt::format("Failed to get page object: {}", holder.error().message()));
    Array* annots = (*holder)->if_array();
    if (!annots) {
        Object* value = (*holder)->if_dict() ? (*holder)->if_dict()->find_mut("Annots") : nullptr;
        annots = value ? value->if_array() : nullptr;
    }
    if (!annots) return std::unexpected(std::string("Unexpected /Annots value type"));
    // locate_annotation has checked the index against this array, and nothing has changed it
    // since.
    annots->erase(annots->begin() + static_cast<std::ptrdiff_t>(at->index));
    if (popup) {
        // The pop-up is looked up by object id because the first erase has shifted the positions.
        // For an annotation, its pop-up and a third entry, the pop-up sits at 0 by now. A pop-up
        // that is not listed on this page is passed over.
        const auto named = std::find_if(annots->begin(), annots->end(), [&](const Object& e) {
            const ObjectId* ref = e.if_reference();
            return ref && *ref == *popup;
        });
        if (named != annots->end()) annots->erase(named);
    }
    doc.prune_unreferenced_if_unsigned();
    return doc.sync_after_mutation();
}

// Sets /C to three RGB numbers. Viewers draw the stored appearance where there is one, so /C alone
// would not change what is seen, and the appearance is refreshed for any subtype.
std::expected<void, std::string> update_annotation_color(OpenDocument& doc, std::string_view id,
                                                         const std::array<float, 3>& color) {
    const auto at = locate_annotation(doc, id);
    if (!at) return std::unexpected(at.error());
    Dictionary* dict = annotation_dictionary_mut(doc, *at);
    if (!dict) return std::unexpected(fmt::format("Annotation {} is not a dictionary", id));
    dict->set("C", Array{real32(color[0]), real32(color[1]), real32(color[2])});
    if (auto redrawn = annot_write::refresh_after_edit(doc.document_mut(), *dict, std::nullopt); !redrawn)
        return redrawn;
    doc.prune_unreferenced_if_unsigned();
    return doc.sync_after_mutation();
}

// Moves or resizes an annotation. The corners may come in any order, but the box must measure at
// least one unit each way: 10, 10, 10.5, 40 is refused for its width of 0.5.
std::expected<void, std::string> update_annotation_rect(OpenDocument& doc, std::string_view id,
                                                        const std::array<float, 4>& rect) {
    const auto at = locate_annotation(doc, id);
    if (!at) return std::unexpected(at.error());
    // Tested separately because a comparison with NaN is false, so the size test alone would let a
    // NaN rectangle pass.
    const bool finite = std::all_of(rect.begin(), rect.end(), [](float v) { return std::isfinite(v); });
    if (!finite || std::fabs(rect[2] - rect[0]) < 1 || std::fabs(rect[3] - rect[1]) < 1)
        return std::unexpected(std::string("The annotation rectangle is too small"));
    // Read before /Rect is overwritten. The refresh is given the old box next to the changed
    // dictionary; the colour and text edits pass none, as their box stays the same.
    const auto old = annotation_rect(doc, *at);
    Dictionary* dict = annotation_dictionary_mut(doc, *at);
    if (!dict) return std::unexpected(fmt::format("Annotation {} is not a dictionary", id));
    const auto r = normalised(rect);
    dict->set("Rect", Array{real32(r[0]), real32(r[1]), real32(r[2]), real32(r[3])});
    if (auto redrawn = annot_write::refresh_after_edit(doc.document_mut(), *dict, old); !redrawn) return redrawn;
    doc.prune_unreferenced_if_unsigned();
    return doc.sync_after_mutation();
}

}  // namespace folivane_lib::pdf_session
