// Annotations as PDF/A wants them: widgets with the kind of normal
// appearance their field type asks for, no constant opacity at part 1,
// printable and visible flags, an appearance for every annotation that
// shows one, and page boxes of a size readers accept.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "folivane_support/text.hpp"
#include "objects.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"

namespace pdf_manip::pdfa_fixups {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;

using objects::name_is;
using objects::snapshot;
using objects::stored_dict;
using objects::stored_dict_mut;

namespace {

constexpr std::size_t MAX_PARENTS = 20;

// A button widget: its own /FT, or that of a field above it, is Btn.
bool is_button(const Document& document, const Dictionary& widget) {
    if (name_is(widget.find("FT"), "Btn")) return true;
    const Dictionary* node = &widget;
    for (std::size_t i = 0; i < MAX_PARENTS; ++i) {
        const Object* parent = node->find("Parent");
        const ObjectId* ref = parent != nullptr ? parent->if_reference() : nullptr;
        if (ref == nullptr) return false;
        node = stored_dict(document, *ref);
        if (node == nullptr) return false;
        if (name_is(node->find("FT"), "Btn")) return true;
    }
    return false;
}

// Where a widget's appearance dictionary lives, for changing it: the
// dictionary object /AP names, or the widget's own /AP written in place.
// Both are judged by validators alike.
Dictionary* appearance_dict_mut(Document& document, ObjectId widget) {
    Dictionary* dict = stored_dict_mut(document, widget);
    Object* ap = dict != nullptr ? dict->find_mut("AP") : nullptr;
    if (ap == nullptr) return nullptr;
    if (const ObjectId* ref = ap->if_reference()) return stored_dict_mut(document, *ref);
    return ap->if_dict();
}

const Dictionary* appearance_dict(const Document& document, const Dictionary& widget) {
    const Object* ap = widget.find("AP");
    if (ap == nullptr) return nullptr;
    if (const ObjectId* ref = ap->if_reference()) return stored_dict(document, *ref);
    return ap->if_dict();
}

bool is_widget(const Dictionary& dict) { return name_is(dict.find("Subtype"), "Widget"); }

// ---- the annotations of the pages ------------------------------------------

// A page's /Annots array for changing: its own, or the array object it
// names (each such object once per walk).
Array* annots_of(Document& document, ObjectId page, std::set<ObjectId>& arrays_seen) {
    Dictionary* dict = stored_dict_mut(document, page);
    Object* annots = dict != nullptr ? dict->find_mut("Annots") : nullptr;
    if (annots == nullptr) return nullptr;
    if (Array* direct = annots->if_array()) return direct;
    const ObjectId* ref = annots->if_reference();
    if (ref == nullptr || !arrays_seen.insert(*ref).second) return nullptr;
    const auto found = document.objects.find(*ref);
    return found == document.objects.end() ? nullptr : found->second.if_array();
}

std::vector<ObjectId> page_ids(const Document& document) {
    std::vector<ObjectId> pages;
    for (auto it = document.page_iter(); auto id = it.next();) pages.push_back(*id);
    return pages;
}

// One annotation of a page, for changing: the object an element names, or
// the element itself when the annotation is written in the array.
struct AnnotationSlot {
    std::optional<ObjectId> id;
    Dictionary* dict;
};

AnnotationSlot slot_of(Document& document, Object& element) {
    if (const ObjectId* ref = element.if_reference()) return {*ref, stored_dict_mut(document, *ref)};
    return {std::nullopt, element.if_dict()};
}

// Calls visit(slot, page number) for every annotation of every page, in
// page order, each annotation object once however many pages list it.
template <class Visit>
void for_each_page_annotation(Document& document, Visit&& visit) {
    std::set<ObjectId> arrays_seen;
    std::set<ObjectId> annotations_seen;
    std::size_t number = 0;
    for (const ObjectId page : page_ids(document)) {
        ++number;
        Array* annots = annots_of(document, page, arrays_seen);
        if (annots == nullptr) continue;
        for (Object& element : *annots) {
            const AnnotationSlot slot = slot_of(document, element);
            if (slot.dict == nullptr || (slot.id && !annotations_seen.insert(*slot.id).second)) continue;
            visit(slot, number);
        }
    }
}

// The widgets of the form's field tree that no page lists (hidden ones
// unlinked from their page among them): validators judge them as they
// judge the pages' annotations, though no page shows them.
template <class Visit>
void for_each_form_widget(Document& document, std::set<ObjectId>& seen, Visit&& visit) {
    auto catalog = document.catalog();
    if (!catalog) return;
    const Dictionary* form = objects::dict_at(document, (*catalog)->find("AcroForm"));
    const Object* fields = form != nullptr ? form->find("Fields") : nullptr;
    if (fields != nullptr && fields->is_reference())
        fields = pdfa_fonts::stored_object(document, *fields->if_reference());
    if (fields == nullptr || !fields->is_array()) return;
    constexpr std::size_t MAX_DEPTH = 32;
    std::vector<std::pair<ObjectId, std::size_t>> pending;
    for (const Object& field : *fields->if_array())
        if (const ObjectId* ref = field.if_reference()) pending.emplace_back(*ref, 0);
    std::set<ObjectId> walked;
    while (!pending.empty()) {
        const auto [id, depth] = pending.back();
        pending.pop_back();
        if (!walked.insert(id).second) continue;
        Dictionary* node = stored_dict_mut(document, id);
        if (node == nullptr) continue;
        if (is_widget(*node) && seen.insert(id).second) visit(AnnotationSlot{id, node}, std::size_t{0});
        const Object* kids = node->find("Kids");
        if (kids == nullptr || !kids->is_array() || depth >= MAX_DEPTH) continue;
        for (const Object& kid : *kids->if_array())
            if (const ObjectId* ref = kid.if_reference()) pending.emplace_back(*ref, depth + 1);
    }
}

// The pages' annotations, then the form's widgets no page lists (with page
// number 0).
template <class Visit>
void for_each_annotation(Document& document, Visit&& visit) {
    std::set<ObjectId> seen;
    for_each_page_annotation(document, [&](const AnnotationSlot& slot, std::size_t page) {
        if (slot.id) seen.insert(*slot.id);
        visit(slot, page);
    });
    for_each_form_widget(document, seen, visit);
}

// ---- flags ----------------------------------------------------------------

constexpr std::int64_t FLAG_INVISIBLE = 1;
constexpr std::int64_t FLAG_HIDDEN = 2;
constexpr std::int64_t FLAG_PRINT = 4;
constexpr std::int64_t FLAG_NO_ZOOM = 8;
constexpr std::int64_t FLAG_NO_ROTATE = 16;
constexpr std::int64_t FLAG_NO_VIEW = 32;
constexpr std::int64_t FLAG_TOGGLE_NO_VIEW = 256;

std::int64_t flags_of(const Dictionary& annotation) {
    const Object* flags = annotation.find("F");
    if (flags == nullptr) return 0;
    if (const std::int64_t* value = flags->if_integer()) return *value;
    // A real where an integer belongs is read as the integer it spells.
    if (const double* value = flags->if_real(); value != nullptr && std::isfinite(*value) && std::fabs(*value) < 1e9)
        return static_cast<std::int64_t>(*value);
    return 0;
}

bool hidden(const Dictionary& annotation) { return (flags_of(annotation) & (FLAG_HIDDEN | FLAG_NO_VIEW)) != 0; }

// ---- appearances ----------------------------------------------------------

// The name a button's one appearance is keyed under: the state it shows
// now. None when the widget names no state (it then shows "Yes").
std::optional<std::string> current_state(const Dictionary& widget) {
    const Object* state = widget.find("AS");
    const std::string* name = state != nullptr ? state->if_name() : nullptr;
    if (name == nullptr) return std::nullopt;
    return *name;
}

// A 32-bit real, as the appearance and box values are stored.
Object real32(double value) { return Object::real(static_cast<double>(static_cast<float>(value))); }

std::optional<double> number(const Object& value) {
    if (const std::int64_t* i = value.if_integer()) return static_cast<double>(*i);
    if (const double* d = value.if_real()) return *d;
    return std::nullopt;
}

Object empty_appearance_bbox(const Object& rect) {
    const Array* r = rect.if_array();
    if (r == nullptr || r->size() != 4) return Object(Array{Object(0), Object(0), Object(1), Object(1)});
    const double x1 = number((*r)[0]).value_or(0);
    const double y1 = number((*r)[1]).value_or(0);
    const double x2 = number((*r)[2]).value_or(1);
    const double y2 = number((*r)[3]).value_or(1);
    return Object(Array{Object(0), Object(0), real32(x2 - x1), real32(y2 - y1)});
}

// The rectangle's lower left as the appearance's origin (0 when unknown).
double origin(const Object& rect, std::size_t i) {
    const Array* r = rect.if_array();
    return r != nullptr && r->size() == 4 ? number((*r)[i]).value_or(0) : 0;
}

Stream empty_form(Object bbox, Bytes content = {}) {
    Dictionary dict;
    dict.set("Type", Object::name("XObject"));
    dict.set("Subtype", Object::name("Form"));
    dict.set("BBox", std::move(bbox));
    dict.set("Resources", Object(Dictionary()));
    return Stream(std::move(dict), std::move(content));
}

// A number as content operands are written: no exponent, no trailing zeros.
std::string operand(double v) {
    std::string text = fmt::format("{:.3f}", v);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text == "-0" ? "0" : text;
}

// A colour array as the operator that sets it, for strokes or fills; none
// for an empty array (transparent) or one of another size.
std::optional<std::string> colour_operator(const Object* colour, bool stroke) {
    const Array* components = colour != nullptr ? colour->if_array() : nullptr;
    if (components == nullptr) return std::nullopt;
    std::string out;
    for (const Object& c : *components) {
        const auto v = number(c);
        if (!v) return std::nullopt;
        out += operand(std::clamp(*v, 0.0, 1.0)) + " ";
    }
    switch (components->size()) {
        case 1:
            return out + (stroke ? "G" : "g");
        case 3:
            return out + (stroke ? "RG" : "rg");
        case 4:
            return out + (stroke ? "K" : "k");
        default:
            return std::nullopt;
    }
}

// What viewers draw themselves for an annotation that has no appearance,
// where it can be drawn without fonts: a widget's background and border
// from /MK and /BS, and a note's icon. An empty appearance would hide
// them. Empty for every other kind.
// The numbers of an array (all of them, or none).
std::optional<std::vector<double>> numbers_of(const Object* value) {
    const Array* array = value != nullptr ? value->if_array() : nullptr;
    if (array == nullptr) return std::nullopt;
    std::vector<double> out;
    for (const Object& v : *array) {
        const auto n = number(v);
        if (!n) return std::nullopt;
        out.push_back(*n);
    }
    return out;
}

// The path of points given in page space, moved to the appearance's own
// space (its origin at the rectangle's lower left).
std::string polyline(const std::vector<double>& points, double x0, double y0, bool close) {
    std::string out;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2)
        out += fmt::format("{} {} {}\n", operand(points[i] - x0), operand(points[i + 1] - y0), i == 0 ? "m" : "l");
    if (close && !out.empty()) out += "h\n";
    return out;
}

// The shapes of the markup annotations, from the entries viewers draw them
// by: the outline colour /C, the inside colour /IC, the border width of
// /BS (or /Border), the points of /L, /Vertices, /InkList and /QuadPoints.
// Highlights are left out: drawn without a blend mode they would cover the
// text they mark.
std::string drawn_shape(const Document& document, const Dictionary& annotation, double x0, double y0, double w,
                        double h) {
    const Object* subtype = annotation.find("Subtype");
    const std::string* kind = subtype != nullptr ? subtype->if_name() : nullptr;
    if (kind == nullptr) return {};
    const auto stroke = colour_operator(annotation.find("C"), true);
    const auto fill = colour_operator(annotation.find("IC"), false);
    double width = 1;
    if (const Dictionary* bs = objects::dict_at(document, annotation.find("BS")); bs != nullptr && bs->find("W"))
        width = number(*bs->find("W")).value_or(1);
    else if (const auto border = numbers_of(annotation.find("Border")); border && border->size() >= 3)
        width = (*border)[2];
    // A frame fits its rectangle; a line may be wider than a flat one.
    const bool framed = *kind == "Square" || *kind == "Circle";
    width = std::clamp(width, 0.0, framed ? std::min(w, h) / 2 : 100.0);
    const std::string pen = fmt::format("{}\n{} w\n", stroke.value_or(""), operand(width));
    const std::string paint = fill && stroke && width > 0 ? "B\n" : fill ? "f\n" : "S\n";
    const bool stroked = stroke && width > 0;
    std::string body;
    if (*kind == "Square" || *kind == "Circle") {
        if (!stroked && !fill) return {};
        const double half = width / 2, rw = w - width, rh = h - width;
        if (*kind == "Square") {
            body = fmt::format("{} {} {} {} re\n", operand(half), operand(half), operand(rw), operand(rh));
        } else {
            // Four Bezier arcs through the ellipse inside the rectangle.
            const double cx = w / 2, cy = h / 2, rx = rw / 2, ry = rh / 2, k = 0.5523;
            body = fmt::format("{} {} m\n", operand(cx + rx), operand(cy));
            const double pts[4][6] = {{cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry},
                                      {cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy},
                                      {cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry},
                                      {cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy}};
            for (const auto& p : pts)
                body += fmt::format("{} {} {} {} {} {} c\n", operand(p[0]), operand(p[1]), operand(p[2]), operand(p[3]),
                                    operand(p[4]), operand(p[5]));
        }
        return "q\n" + (fill ? *fill + "\n" : "") + pen + body + paint + "Q\n";
    }
    if (!stroked) return {};
    if (*kind == "Line") {
        const auto l = numbers_of(annotation.find("L"));
        if (!l || l->size() != 4) return {};
        body = polyline(*l, x0, y0, false) + "S\n";
    } else if (*kind == "PolyLine" || *kind == "Polygon") {
        const auto v = numbers_of(annotation.find("Vertices"));
        if (!v || v->size() < 4) return {};
        const bool polygon = *kind == "Polygon";
        body = polyline(*v, x0, y0, polygon) + (polygon ? paint : "S\n");
        if (polygon && fill) body = *fill + "\n" + body;
    } else if (*kind == "Ink") {
        const Object* ink = annotation.find("InkList");
        const Array* strokes = ink != nullptr ? ink->if_array() : nullptr;
        if (strokes == nullptr) return {};
        for (const Object& s : *strokes)
            if (const auto pts = numbers_of(&s)) body += polyline(*pts, x0, y0, false);
        if (body.empty()) return {};
        body += "S\n";
    } else if (*kind == "Underline" || *kind == "StrikeOut" || *kind == "Squiggly") {
        const auto q = numbers_of(annotation.find("QuadPoints"));
        if (!q) return {};
        // Each quadrilateral: upper left, upper right, lower left, lower
        // right. Underlines run along the bottom, strike-outs through the
        // middle.
        for (std::size_t i = 0; i + 7 < q->size(); i += 8) {
            const double t = *kind == "StrikeOut" ? 0.5 : 0.1;
            const double ax = (*q)[i + 4] + ((*q)[i] - (*q)[i + 4]) * t,
                         ay = (*q)[i + 5] + ((*q)[i + 1] - (*q)[i + 5]) * t;
            const double bx = (*q)[i + 6] + ((*q)[i + 2] - (*q)[i + 6]) * t,
                         by = (*q)[i + 7] + ((*q)[i + 3] - (*q)[i + 7]) * t;
            body += polyline({ax, ay, bx, by}, x0, y0, false);
        }
        if (body.empty()) return {};
        body += "S\n";
    } else {
        return {};
    }
    return "q\n" + pen + body + "Q\n";
}

std::string drawn_by_viewers(const Document& document, const Dictionary& annotation, double x0, double y0, double w,
                             double h) {
    if (!(w > 0) || !(h > 0)) return {};
    if (std::string shape = drawn_shape(document, annotation, x0, y0, w, h); !shape.empty()) return shape;
    if (is_widget(annotation)) {
        const Dictionary* mk = objects::dict_at(document, annotation.find("MK"));
        const Dictionary* bs = objects::dict_at(document, annotation.find("BS"));
        double width = 1;
        if (bs != nullptr)
            if (const Object* bw = bs->find("W")) width = std::clamp(number(*bw).value_or(1), 0.0, std::min(w, h) / 2);
        std::string out = "q\n";
        if (const auto fill = mk != nullptr ? colour_operator(mk->find("BG"), false) : std::nullopt)
            out += fmt::format("{}\n0 0 {} {} re f\n", *fill, operand(w), operand(h));
        if (const auto stroke = mk != nullptr ? colour_operator(mk->find("BC"), true) : std::nullopt;
            stroke && width > 0) {
            const double half = width / 2;
            const std::string* style = bs != nullptr && bs->find("S") ? bs->find("S")->if_name() : nullptr;
            out += fmt::format("{}\n{} w\n", *stroke, operand(width));
            if (style != nullptr && *style == "U") {
                out += fmt::format("0 {} m {} {} l S\n", operand(half), operand(w), operand(half));
            } else {
                if (style != nullptr && *style == "D") out += "[3] 0 d\n";
                out += fmt::format("{} {} {} {} re S\n", operand(half), operand(half), operand(w - width),
                                   operand(h - width));
            }
        }
        return out == "q\n" ? std::string() : out + "Q\n";
    }
    if (name_is(annotation.find("Subtype"), "Text")) {
        // A note: a sheet of the size viewers draw it, at the rectangle's
        // top left, in the annotation's colour (a pale yellow when it names
        // none), with three lines of writing.
        const double size = std::min({20.0, w, h});
        const std::string fill = colour_operator(annotation.find("C"), false).value_or("1 0.95 0.5 rg");
        std::string out = fmt::format("q\n{}\n0 G 0.75 w\n0.5 {} {} {} re B\n", fill, operand(h - size + 0.5),
                                      operand(size - 1), operand(size - 1));
        for (int line = 1; line <= 3; ++line) {
            const double y = h - size * line / 4.0;
            out += fmt::format("{} {} m {} {} l S\n", operand(size * 0.2), operand(y), operand(size * 0.8), operand(y));
        }
        return out + "Q\n";
    }
    return {};
}

// The points a markup annotation is drawn through, in page space: /L,
// /Vertices, /InkList or /QuadPoints by kind; none for other kinds.
std::optional<std::vector<double>> drawn_points(const Dictionary& annotation) {
    const Object* subtype = annotation.find("Subtype");
    const std::string* kind = subtype != nullptr ? subtype->if_name() : nullptr;
    if (kind == nullptr) return std::nullopt;
    if (*kind == "Line") return numbers_of(annotation.find("L"));
    if (*kind == "PolyLine" || *kind == "Polygon") return numbers_of(annotation.find("Vertices"));
    if (*kind == "Underline" || *kind == "StrikeOut" || *kind == "Squiggly" || *kind == "Highlight")
        return numbers_of(annotation.find("QuadPoints"));
    if (*kind == "Ink") {
        const Object* ink = annotation.find("InkList");
        const Array* strokes = ink != nullptr ? ink->if_array() : nullptr;
        if (strokes == nullptr) return std::nullopt;
        std::vector<double> all;
        for (const Object& stroke : *strokes)
            if (const auto points = numbers_of(&stroke)) all.insert(all.end(), points->begin(), points->end());
        return all;
    }
    return std::nullopt;
}

// A rectangle for an annotation written with an empty one (pdfcomment
// gives lines and markup a /Rect of no size, and viewers draw them from
// their points): the points' bounds, widened by the pen and a point more.
// None when the rectangle has a size or the points give none.
std::optional<Object> rect_from_points(const Document& document, const Dictionary& annotation, const Object& rect) {
    const Array* r = rect.if_array();
    if (r == nullptr || r->size() != 4) return std::nullopt;
    const double w = number((*r)[2]).value_or(0) - number((*r)[0]).value_or(0);
    const double h = number((*r)[3]).value_or(0) - number((*r)[1]).value_or(0);
    if (w != 0 && h != 0) return std::nullopt;
    const auto points = drawn_points(annotation);
    if (!points || points->size() < 4) return std::nullopt;
    double x0 = (*points)[0], y0 = (*points)[1], x1 = x0, y1 = y0;
    for (std::size_t i = 0; i + 1 < points->size(); i += 2) {
        x0 = std::min(x0, (*points)[i]);
        x1 = std::max(x1, (*points)[i]);
        y0 = std::min(y0, (*points)[i + 1]);
        y1 = std::max(y1, (*points)[i + 1]);
    }
    double width = 1;
    if (const Dictionary* bs = objects::dict_at(document, annotation.find("BS")); bs != nullptr && bs->find("W"))
        width = number(*bs->find("W")).value_or(1);
    const double margin = std::clamp(width, 0.0, 100.0) / 2 + 1;
    if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) return std::nullopt;
    return Object(Array{real32(x0 - margin), real32(y0 - margin), real32(x1 + margin), real32(y1 + margin)});
}

// Whether viewers show an annotation: not hidden, not "no view".
bool shown(const Dictionary& annotation) {
    const Object* flags = annotation.find("F");
    const std::int64_t* f = flags != nullptr ? flags->if_integer() : nullptr;
    return f == nullptr || (*f & (2 | 32)) == 0;
}

// ---- page boxes -------------------------------------------------------------

constexpr std::array<std::string_view, 5> BOX_KEYS = {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"};
constexpr double BOX_MIN = 3.0;
constexpr double BOX_MAX = 14400.0;

std::optional<Object> clamped_box(const Object& value) {
    const Array* box = value.if_array();
    if (box == nullptr || box->size() != 4) return std::nullopt;
    double v[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const auto n = number((*box)[i]);
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    const double llx = std::min(v[0], v[2]);
    const double lly = std::min(v[1], v[3]);
    const double width = std::max(v[0], v[2]) - llx;
    const double height = std::max(v[1], v[3]) - lly;
    const auto inside = [](double size) { return size >= BOX_MIN && size <= BOX_MAX; };
    if (inside(width) && inside(height)) return std::nullopt;
    const double w = std::clamp(width, BOX_MIN, BOX_MAX);
    const double h = std::clamp(height, BOX_MIN, BOX_MAX);
    return Object(Array{real32(llx), real32(lly), real32(llx + w), real32(lly + h)});
}

}  // namespace

// ---- step 5 ---------------------------------------------------------------

std::uint64_t fix_widget_normal_appearance(FixupContext& context) {
    Document& document = context.document;
    std::uint64_t count = 0;
    for (const ObjectId id : snapshot(document)) {
        const Dictionary* widget = stored_dict(document, id);
        if (widget == nullptr || !is_widget(*widget) || is_button(document, *widget)) continue;
        const Dictionary* ap = appearance_dict(document, *widget);
        const Object* normal = ap != nullptr ? ap->find("N") : nullptr;
        if (normal == nullptr) continue;
        const Dictionary* states = normal->if_dict();
        if (const ObjectId* ref = normal->if_reference()) states = stored_dict(document, *ref);
        if (states == nullptr) continue;
        const auto first =
            std::find_if(states->begin(), states->end(), [](const auto& entry) { return entry.value.is_reference(); });
        if (first == states->end()) continue;
        const Object chosen = first->value;
        if (Dictionary* target = appearance_dict_mut(document, id)) {
            target->set("N", chosen);
            ++count;
        }
    }
    return count;
}

// ---- step 6 ---------------------------------------------------------------

std::uint64_t fix_button_appearance_states(FixupContext& context) {
    Document& document = context.document;
    std::uint64_t count = 0;
    for (const ObjectId id : snapshot(document)) {
        const Dictionary* widget = stored_dict(document, id);
        if (widget == nullptr || !is_widget(*widget) || !is_button(document, *widget)) continue;
        const Dictionary* ap = appearance_dict(document, *widget);
        const Object* normal = ap != nullptr ? ap->find("N") : nullptr;
        const ObjectId* ref = normal != nullptr ? normal->if_reference() : nullptr;
        const Object* stream = ref != nullptr ? pdfa_fonts::stored_object(document, *ref) : nullptr;
        if (stream == nullptr || !stream->is_stream()) continue;
        // The one stream is what the widget shows now, so it goes under the
        // state the widget is in, /Off included: under any other name the
        // current state would have no appearance and the widget would
        // vanish. Without a state, the stream becomes the "Yes" state and
        // the widget is put in it.
        const std::optional<std::string> state = current_state(*widget);
        const Object wrapped(Dictionary{{state.value_or("Yes"), Object(*ref)}});
        Dictionary* target = appearance_dict_mut(document, id);
        if (target == nullptr) continue;
        target->set("N", wrapped);
        if (!state) stored_dict_mut(document, id)->set("AS", Object::name("Yes"));
        ++count;
    }
    return count;
}

// ---- step 10 --------------------------------------------------------------

std::uint64_t remove_annotation_opacity(FixupContext& context) {
    // PDF/A-2 and -3 allow a constant opacity; taking it away there would
    // make the annotation opaque for nothing.
    if (context.part() != 1) return 0;
    Document& document = context.document;
    const auto opaque_enough = [](const Object& ca) {
        if (const std::int64_t* i = ca.if_integer()) return *i == 1;
        if (const double* d = ca.if_real()) return !(std::fabs(*d - 1.0) > 0x1p-23);
        return true;
    };
    std::uint64_t count = 0;
    const auto clear = [&](Dictionary& annotation) {
        const Object* ca = annotation.find("CA");
        if (ca == nullptr || opaque_enough(*ca)) return;
        annotation.remove("CA");
        ++count;
    };
    for (const ObjectId id : snapshot(document)) {
        Dictionary* dict = stored_dict_mut(document, id);
        if (dict != nullptr && name_is(dict->find("Type"), "Annot")) clear(*dict);
    }
    // /Type is optional for annotations: the pages' lists find the rest,
    // those written in the list among them.
    for_each_annotation(document, [&](const AnnotationSlot& slot, std::size_t) { clear(*slot.dict); });
    return count;
}

// ---- after step 10 -------------------------------------------------------

namespace {

// Adds a key the dictionary does not hold. The parser sizes a dictionary's
// entries exactly, so one more set would double their room: on a document
// of tens of thousands of link annotations that is most of the pass's peak
// memory. The entries move into a list one longer instead.
void add_key_tightly(Dictionary& dict, std::string_view key, Object value) {
    std::vector<Dictionary::Entry> entries;
    entries.reserve(dict.size() + 1);
    dict.for_each_mut([&](const std::string& name, Object& entry) {
        entries.push_back(Dictionary::Entry{name, std::move(entry)});
    });
    entries.push_back(Dictionary::Entry{std::string(key), std::move(value)});
    dict = Dictionary::from_entries(std::move(entries));
}

}  // namespace

std::uint64_t fix_annotation_flags(FixupContext& context) {
    Document& document = context.document;
    std::uint64_t count = 0;
    // Hidden annotations leave the page: showing them would show what the
    // author hid, and PDF/A allows no hidden ones.
    std::set<ObjectId> arrays_seen;
    std::size_t number = 0;
    for (const ObjectId page : page_ids(document)) {
        ++number;
        Array* annots = annots_of(document, page, arrays_seen);
        if (annots == nullptr) continue;
        const std::size_t removed = std::erase_if(*annots, [&](Object& element) {
            const AnnotationSlot slot = slot_of(document, element);
            return slot.dict != nullptr && hidden(*slot.dict);
        });
        if (removed == 0) continue;
        count += removed;
        context.warn(fmt::format("{} hidden annotations removed from page {}", removed, number));
    }
    // What is left is shown, and says so; a widget on no page shows
    // nothing whatever its flags say.
    for_each_annotation(document, [&](const AnnotationSlot& slot, std::size_t) {
        Dictionary& annotation = *slot.dict;
        const bool popup = name_is(annotation.find("Subtype"), "Popup");
        const Object* stored = annotation.find("F");
        if (popup && stored == nullptr) return;
        const std::int64_t flags = flags_of(annotation);
        std::int64_t wanted = flags & ~(FLAG_INVISIBLE | FLAG_HIDDEN | FLAG_NO_VIEW | FLAG_TOGGLE_NO_VIEW);
        if (!popup) wanted |= FLAG_PRINT;
        // A note's icon keeps its size and stays upright whatever the
        // flags say; PDF/A-1 validators want the flags to say so.
        if (name_is(annotation.find("Subtype"), "Text")) wanted |= FLAG_NO_ZOOM | FLAG_NO_ROTATE;
        if (stored != nullptr && stored->is_integer() && wanted == flags) return;
        if (stored == nullptr)
            add_key_tightly(annotation, "F", Object(wanted));
        else
            annotation.set("F", Object(wanted));
        ++count;
    });
    return count;
}

// ---- step 4, the kinds by level ----------------------------------------------

namespace {

// What PDF/A-1 permits; every other kind is forbidden there.
constexpr std::array<std::string_view, 16> PERMITTED_PART1 = {
    "Text",     "Link",      "FreeText", "Line", "Square", "Circle", "Highlight",   "Underline",
    "Squiggly", "StrikeOut", "Stamp",    "Ink",  "Popup",  "Widget", "PrinterMark", "TrapNet"};
// The kinds of ISO 32000-1; PDF/A-2 and -3 forbid the others, and these four.
constexpr std::array<std::string_view, 26> DEFINED_KINDS = {
    "Text",        "Link",      "FreeText",       "Line",     "Square",    "Circle", "Polygon",
    "PolyLine",    "Highlight", "Underline",      "Squiggly", "StrikeOut", "Stamp",  "Caret",
    "Ink",         "Popup",     "FileAttachment", "Sound",    "Movie",     "Widget", "Screen",
    "PrinterMark", "TrapNet",   "Watermark",      "3D",       "Redact"};
constexpr std::array<std::string_view, 4> FORBIDDEN_PARTS_2_3 = {"3D", "Sound", "Screen", "Movie"};

template <std::size_t N>
bool kind_listed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

bool kind_forbidden(const Dictionary& annotation, int part) {
    const Object* subtype = annotation.find("Subtype");
    if (subtype == nullptr) return true;
    const std::string* kind = subtype->if_name();
    if (kind == nullptr) return false;
    if (part == 1) return !kind_listed(PERMITTED_PART1, *kind);
    return kind_listed(FORBIDDEN_PARTS_2_3, *kind) || !kind_listed(DEFINED_KINDS, *kind);
}

}  // namespace

std::uint64_t unlink_forbidden_annotation_kinds(FixupContext& context) {
    Document& document = context.document;
    std::set<ObjectId> arrays_seen;
    std::uint64_t count = 0;
    for (const ObjectId page : page_ids(document)) {
        Array* annots = annots_of(document, page, arrays_seen);
        if (annots == nullptr) continue;
        count += std::erase_if(*annots, [&](Object& element) {
            const AnnotationSlot slot = slot_of(document, element);
            return slot.dict != nullptr && kind_forbidden(*slot.dict, context.part());
        });
    }
    return count;
}

// ---- after the flags --------------------------------------------------------

std::uint64_t remove_rollover_appearances(FixupContext& context) {
    Document& document = context.document;
    std::uint64_t count = 0;
    std::set<ObjectId> appearances_seen;
    for_each_annotation(document, [&](const AnnotationSlot& slot, std::size_t) {
        Object* ap = slot.dict->find_mut("AP");
        if (ap == nullptr) return;
        Dictionary* appearance = ap->if_dict();
        if (const ObjectId* ref = ap->if_reference()) {
            if (!appearances_seen.insert(*ref).second) return;
            appearance = stored_dict_mut(document, *ref);
        }
        if (appearance == nullptr || (!appearance->has("R") && !appearance->has("D"))) return;
        // Printing and a still page show the normal appearance only; the
        // rollover and down looks are for the pointer, and PDF/A keeps /N
        // alone.
        appearance->remove("R");
        appearance->remove("D");
        ++count;
    });
    return count;
}

// ---- step 53 --------------------------------------------------------------

std::uint64_t fix_page_box_sizes(FixupContext& context) {
    Document& document = context.document;
    std::uint64_t count = 0;
    for (const ObjectId id : snapshot(document)) {
        Dictionary* dict = stored_dict_mut(document, id);
        if (dict == nullptr) continue;
        const Object* type = dict->find("Type");
        if (!name_is(type, "Page") && !name_is(type, "Pages")) continue;
        bool changed = false;
        for (const std::string_view key : BOX_KEYS) {
            const Object* box = dict->find(key);
            if (box == nullptr) continue;
            if (auto clamped = clamped_box(*box)) {
                dict->set(key, std::move(*clamped));
                changed = true;
            }
        }
        if (changed) ++count;
    }
    return count;
}

// ---- step 56 --------------------------------------------------------------

std::uint64_t fix_missing_annotation_appearances(FixupContext& context) {
    Document& document = context.document;
    // Popups show their parent's text, links only an area: neither needs
    // an appearance.
    struct Pending {
        AnnotationSlot slot;
        Object rect;
    };
    std::vector<Pending> pending;
    for_each_annotation(document, [&](const AnnotationSlot& slot, std::size_t) {
        const Dictionary& annotation = *slot.dict;
        if (annotation.has("AP")) return;
        const Object* subtype = annotation.find("Subtype");
        if (name_is(subtype, "Popup") || name_is(subtype, "Link")) return;
        const Object* rect = annotation.find("Rect");
        if (rect != nullptr && rect->is_reference()) rect = pdfa_fonts::stored_object(document, *rect->if_reference());
        pending.push_back({slot, rect != nullptr && rect->is_array()
                                     ? *rect
                                     : Object(Array{Object(0), Object(0), Object(1), Object(1)})});
    });
    // The objects are added once the walk is done: the slots point into
    // the object map, which gains entries here but loses none.
    std::uint64_t count = 0;
    std::uint64_t blank = 0;
    for (Pending& p : pending) {
        Dictionary& annotation = *p.slot.dict;
        if (auto rect = rect_from_points(document, annotation, p.rect)) {
            annotation.set("Rect", *rect);
            p.rect = std::move(*rect);
        }
        Object bbox = empty_appearance_bbox(p.rect);
        const Array& box = *bbox.if_array();
        const std::string drawn = drawn_by_viewers(document, annotation, origin(p.rect, 0), origin(p.rect, 1),
                                                   number(box[2]).value_or(0), number(box[3]).value_or(0));
        // Shown annotations that viewers drew from their entries but that
        // need fonts (free text) or a blend mode (highlights) are no longer
        // drawn: the user is told. A field's value is the form steps'.
        if (drawn.empty() && !is_widget(annotation) && shown(annotation)) ++blank;
        const ObjectId form =
            document.add_object(Object(empty_form(std::move(bbox), Bytes(drawn.begin(), drawn.end()))));
        if (is_widget(annotation) && is_button(document, annotation)) {
            // A button's appearance is keyed by state; the empty one stands
            // for the state it is in, or for "Off" when it names none.
            const std::optional<std::string> state = current_state(annotation);
            annotation.set("AP", Object(Dictionary{{"N", Object(Dictionary{{state.value_or("Off"), Object(form)}})}}));
            if (!state) annotation.set("AS", Object::name("Off"));
        } else {
            annotation.set("AP", Object(Dictionary{{"N", Object(form)}}));
        }
        ++count;
    }
    if (blank > 0)
        context.warn(
            fmt::format("{} annotations without an appearance were given an empty one: what viewers drew "
                        "for them from their entries was removed",
                        blank));
    return count;
}

}  // namespace pdf_manip::pdfa_fixups
