// Annotations as PDF/A wants them: widgets with the kind of normal
// appearance their field type asks for, no constant opacity at part 1,
// printable and visible flags, an appearance for every annotation that
// shows one, and page boxes of a size readers accept.
#include <fmt/format.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <vector>

#include "cff_parser/cff.hpp"
#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_support/counted.hpp"
#include "folivane_support/on_demand_library.hpp"
#include "folivane_support/text.hpp"
#include "objects.hpp"
#include "pdf_font/cmap.hpp"
#include "pdf_manip/pdfa_fixups.hpp"
#include "pdf_manip/pdfa_fonts/cid_widths.hpp"
#include "pdf_manip/pdfa_fonts/encodings.hpp"
#include "pdf_manip/pdfa_fonts/font_embedding.hpp"
#include "pdf_manip/pdfa_fonts/glyph_names.hpp"
#include "pdf_manip/pdfa_fonts/readers.hpp"
#include "pdf_manip/pdfa_fonts/tounicode.hpp"
#include "pdf_manip/pdfa_fonts/tounicode_maps.hpp"
#include "pdf_manip/pdfa_fonts/truetype.hpp"
#include "pdf_manip/pdfa_fonts/type0_cmaps.hpp"
#include "pdf_manip/pdfa_fonts/type1.hpp"
#include "pdf_manip/text_run.hpp"
#include "pdf_manip/watermark.hpp"
#include "pdf_standard_fonts/encoding.hpp"
#include "pdf_standard_fonts/generated.hpp"
#include "pdf_standard_fonts/standard_fonts.hpp"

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

Stream empty_form(Object bbox, Bytes content = {}, Dictionary resources = {}) {
    Dictionary dict;
    dict.set("Type", Object::name("XObject"));
    dict.set("Subtype", Object::name("Form"));
    dict.set("BBox", std::move(bbox));
    dict.set("Resources", Object(std::move(resources)));
    return Stream(std::move(dict), std::move(content));
}

// The font resource a drawn free text is written in.
constexpr std::string_view FREE_TEXT_FONT = "FHelv";

// The graphics state a drawn highlight paints in.
constexpr std::string_view HIGHLIGHT_STATE = "GSHighlight";
Dictionary highlight_resources() {
    return Dictionary{
        {"ExtGState", Object(Dictionary{{HIGHLIGHT_STATE, Object(Dictionary{{"Type", Object::name("ExtGState")},
                                                                            {"BM", Object::name("Multiply")}})}})}};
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

// How far a line ending reaches from the end it sits on, for a line width.
double ending_size(double width) { return 3 * width + 4; }

// The line ending named `style` at the end (px, py) of a line that arrives
// from the direction (dx, dy) (a unit vector pointing out of the line), in
// the appearance's space: arrows, bars, a slash, and squares, circles and
// diamonds filled with the interior colour where there is one. Empty for
// None and for names no viewer knows.
std::string line_ending(std::string_view style, double px, double py, double dx, double dy, double width,
                        const std::optional<std::string>& fill) {
    const double s = ending_size(width);
    const double nx = -dy, ny = dx;
    const auto pt = [](double x, double y) { return fmt::format("{} {}", operand(x), operand(y)); };
    const std::string paint = fill ? "B\n" : "S\n";
    const std::string inside = fill ? *fill + "\n" : "";
    if (style == "OpenArrow" || style == "ClosedArrow" || style == "ROpenArrow" || style == "RClosedArrow") {
        // Reversed arrows open away from the line.
        const double back = style[0] == 'R' ? s : -s;
        const std::string wings =
            fmt::format("{} m\n{} l\n{} l\n", pt(px + dx * back + nx * s / 2, py + dy * back + ny * s / 2), pt(px, py),
                        pt(px + dx * back - nx * s / 2, py + dy * back - ny * s / 2));
        if (style.ends_with("OpenArrow")) return wings + "S\n";
        return inside + wings + "h\n" + paint;
    }
    if (style == "Butt")
        return fmt::format("{} m\n{} l\nS\n", pt(px + nx * s / 2, py + ny * s / 2),
                           pt(px - nx * s / 2, py - ny * s / 2));
    if (style == "Slash") {
        // Thirty degrees from the perpendicular, leaning along the line.
        const double mx = nx * 0.8660254 + dx * 0.5, my = ny * 0.8660254 + dy * 0.5;
        return fmt::format("{} m\n{} l\nS\n", pt(px + mx * s / 2, py + my * s / 2),
                           pt(px - mx * s / 2, py - my * s / 2));
    }
    const double r = s / 3;
    if (style == "Square")
        return inside +
               fmt::format("{} {} {} {} re\n", operand(px - r), operand(py - r), operand(2 * r), operand(2 * r)) +
               paint;
    if (style == "Diamond")
        return inside +
               fmt::format("{} m\n{} l\n{} l\n{} l\nh\n", pt(px + r, py), pt(px, py + r), pt(px - r, py),
                           pt(px, py - r)) +
               paint;
    if (style == "Circle") {
        const double k = 0.5523 * r;
        return inside + fmt::format("{} m\n", pt(px + r, py)) +
               fmt::format("{} {} {} c\n", pt(px + r, py + k), pt(px + k, py + r), pt(px, py + r)) +
               fmt::format("{} {} {} c\n", pt(px - k, py + r), pt(px - r, py + k), pt(px - r, py)) +
               fmt::format("{} {} {} c\n", pt(px - r, py - k), pt(px - k, py - r), pt(px, py - r)) +
               fmt::format("{} {} {} c\n", pt(px + k, py - r), pt(px + r, py - k), pt(px + r, py)) + paint;
    }
    return {};
}

// The two line endings (/LE) of a line or polyline through `points` (page
// space), drawn in the appearance's space.
std::string line_endings(const Dictionary& annotation, const std::vector<double>& points, double x0, double y0,
                         double width, const std::optional<std::string>& fill) {
    const Object* le = annotation.find("LE");
    const Array* styles = le != nullptr ? le->if_array() : nullptr;
    if (styles == nullptr || styles->size() != 2 || points.size() < 4) return {};
    std::string out;
    const std::size_t n = points.size() - points.size() % 2;
    // Each end: the end point and the point before it on the line.
    const std::array<std::array<std::size_t, 2>, 2> ends = {{{0, 2}, {n - 2, n - 4}}};
    for (std::size_t e = 0; e < 2; ++e) {
        const std::string* style = (*styles)[e].if_name();
        if (style == nullptr) continue;
        const double px = points[ends[e][0]], py = points[ends[e][0] + 1];
        const double dx = px - points[ends[e][1]], dy = py - points[ends[e][1] + 1];
        const double length = std::hypot(dx, dy);
        if (!(length > 0)) continue;
        out += line_ending(*style, px - x0, py - y0, dx / length, dy / length, width, fill);
    }
    return out;
}

// ---- cloudy borders -----------------------------------------------------------

// The bump size of a cloudy border (/BE << /S /C /I n >>): bumps of a
// diameter 8 times the intensity (0 to 2) and twice the border's width,
// so that a wide border still shows bumps. None without the effect.
std::optional<double> cloud_diameter(const Document& document, const Dictionary& annotation) {
    const Dictionary* be = objects::dict_at(document, annotation.find("BE"));
    if (be == nullptr || !name_is(be->find("S"), "C")) return std::nullopt;
    const double intensity = be->find("I") != nullptr ? number(*be->find("I")).value_or(0) : 0;
    if (!(intensity > 0)) return std::nullopt;
    double width = 1;
    if (const Dictionary* bs = objects::dict_at(document, annotation.find("BS")); bs != nullptr && bs->find("W"))
        width = std::clamp(number(*bs->find("W")).value_or(1), 0.0, 100.0);
    return 8 * std::min(intensity, 2.0) + 2 * width;
}

// A closed outline (points in the appearance's space) drawn as a cloud:
// half circles bulging outwards along each side, as many as fit at about
// `diameter` apart.
std::string cloud_path(const std::vector<double>& points, double diameter) {
    const std::size_t n = points.size() / 2;
    if (n < 3 || !(diameter > 0)) return {};
    double area = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        area += points[2 * i] * points[2 * j + 1] - points[2 * j] * points[2 * i + 1];
    }
    // Outwards is to the right of a side going round anticlockwise.
    const double side = area >= 0 ? 1 : -1;
    const auto pt = [](double x, double y) { return fmt::format("{} {}", operand(x), operand(y)); };
    std::string out = pt(points[0], points[1]) + " m\n";
    constexpr double K = 0.5523;
    std::size_t bumps = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const double ax = points[2 * i], ay = points[2 * i + 1];
        const double bx = points[2 * j], by = points[2 * j + 1];
        const double length = std::hypot(bx - ax, by - ay);
        if (!(length > 0)) continue;
        // A side longer than any page gets no more bumps than one of a page.
        const auto count = static_cast<std::size_t>(std::max(1.0, std::round(std::min(length / diameter, 2000.0))));
        const double ux = (bx - ax) / length, uy = (by - ay) / length;
        const double nx = uy * side, ny = -ux * side;
        const double r = length / static_cast<double>(count) / 2;
        for (std::size_t k = 0; k < count && bumps < 100000; ++k, ++bumps) {
            const double sx = ax + ux * 2 * r * static_cast<double>(k), sy = ay + uy * 2 * r * static_cast<double>(k);
            const double cx = sx + ux * r, cy = sy + uy * r;
            const double tx = cx + nx * r, ty = cy + ny * r;
            const double ex = cx + ux * r, ey = cy + uy * r;
            out += fmt::format("{} {} {} c\n", pt(sx + nx * K * r, sy + ny * K * r),
                               pt(tx - ux * K * r, ty - uy * K * r), pt(tx, ty));
            out += fmt::format("{} {} {} c\n", pt(tx + ux * K * r, ty + uy * K * r),
                               pt(ex + nx * K * r, ey + ny * K * r), pt(ex, ey));
        }
    }
    return out + "h\n";
}

// The corners of a rectangle, going round.
std::vector<double> box_outline(double x0, double y0, double x1, double y1) { return {x0, y0, x1, y0, x1, y1, x0, y1}; }

// An ellipse inside the rectangle as a closed outline of 48 points.
std::vector<double> ellipse_outline(double x0, double y0, double x1, double y1) {
    std::vector<double> out;
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
    for (int i = 0; i < 48; ++i) {
        const double a = 2 * 3.14159265358979 * i / 48;
        out.push_back(cx + rx * std::cos(a));
        out.push_back(cy + ry * std::sin(a));
    }
    return out;
}

// The inner rectangle /RD gives (the differences from /Rect at the left,
// bottom, right and top), in the appearance's space; none when /RD is
// missing, negative or leaves no room.
std::optional<std::array<double, 4>> inner_rect(const Dictionary& annotation, double w, double h) {
    const auto rd = numbers_of(annotation.find("RD"));
    if (!rd || rd->size() != 4) return std::nullopt;
    if (std::any_of(rd->begin(), rd->end(), [](double v) { return !(v >= 0); })) return std::nullopt;
    if (!((*rd)[0] + (*rd)[2] < w) || !((*rd)[1] + (*rd)[3] < h)) return std::nullopt;
    return std::array<double, 4>{(*rd)[0], (*rd)[1], w - (*rd)[2], h - (*rd)[3]};
}

// The shapes of the markup annotations, from the entries viewers draw them
// by: the outline colour /C, the inside colour /IC, the border width of
// /BS (or /Border), the points of /L, /Vertices, /InkList and /QuadPoints.
// Highlights are drawn apart (drawn_highlight): without a blend mode they
// would cover the text they mark.
std::string drawn_shape(const Document& document, const Dictionary& annotation, double x0, double y0, double w,
                        double h, double line_gap) {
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
    std::string pen = fmt::format("{}\n{} w\n", stroke.value_or(""), operand(width));
    // A dashed border (/BS /S /D) with its dash array (/D, 3 on 3 off by
    // default).
    if (const Dictionary* bs = objects::dict_at(document, annotation.find("BS"));
        bs != nullptr && name_is(bs->find("S"), "D")) {
        std::string dashes;
        if (const auto d = numbers_of(bs->find("D")); d && !d->empty() && d->size() <= 16)
            for (const double v : *d) dashes += (dashes.empty() ? "" : " ") + operand(std::clamp(v, 0.0, 1000.0));
        pen += fmt::format("[{}] 0 d\n", dashes.empty() ? "3" : dashes);
    }
    const std::string paint = fill && stroke && width > 0 ? "B\n" : fill ? "f\n" : "S\n";
    const bool stroked = stroke && width > 0;
    std::string body;
    const auto cloud = cloud_diameter(document, annotation);
    if (*kind == "Square" || *kind == "Circle") {
        if (!stroked && !fill) return {};
        const double half = width / 2, rw = w - width, rh = h - width;
        if (cloud) {
            // The bumps sit on the inner rectangle /RD gives, which leaves
            // room for them; without one the outline moves in so that
            // they stay inside the rectangle.
            const auto inner = inner_rect(annotation, w, h);
            const double in = std::min(*cloud / 2 + half, std::min(w, h) / 4);
            const std::array<double, 4> r = inner ? *inner : std::array<double, 4>{in, in, w - in, h - in};
            const std::vector<double> outline =
                *kind == "Square" ? box_outline(r[0], r[1], r[2], r[3]) : ellipse_outline(r[0], r[1], r[2], r[3]);
            return "q\n" + (fill ? *fill + "\n" : "") + pen + cloud_path(outline, *cloud) + paint + "Q\n";
        }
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
        const double length = std::hypot((*l)[2] - (*l)[0], (*l)[3] - (*l)[1]);
        if (line_gap > 0 && length > line_gap) {
            // A caption written in the line: the line stops short of it on
            // both sides.
            const double cut = (length - line_gap) / 2 / length;
            const double ax = (*l)[0] + ((*l)[2] - (*l)[0]) * cut, ay = (*l)[1] + ((*l)[3] - (*l)[1]) * cut;
            const double bx = (*l)[2] - ((*l)[2] - (*l)[0]) * cut, by = (*l)[3] - ((*l)[3] - (*l)[1]) * cut;
            body = polyline({(*l)[0], (*l)[1], ax, ay}, x0, y0, false) +
                   polyline({bx, by, (*l)[2], (*l)[3]}, x0, y0, false) + "S\n";
        } else {
            body = polyline(*l, x0, y0, false) + "S\n";
        }
        body += line_endings(annotation, *l, x0, y0, width, fill);
    } else if (*kind == "PolyLine" || *kind == "Polygon") {
        const auto v = numbers_of(annotation.find("Vertices"));
        if (!v || v->size() < 4) return {};
        const bool polygon = *kind == "Polygon";
        if (polygon && cloud && v->size() >= 6) {
            std::vector<double> outline(v->begin(), v->end() - v->size() % 2);
            for (std::size_t i = 0; i < outline.size(); i += 2) outline[i] -= x0, outline[i + 1] -= y0;
            body = cloud_path(outline, *cloud) + paint;
        } else {
            body = polyline(*v, x0, y0, polygon) + (polygon ? paint : "S\n");
        }
        if (polygon && fill) body = *fill + "\n" + body;
        if (!polygon) body += line_endings(annotation, *v, x0, y0, width, fill);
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
        std::size_t wave_points = 0;
        for (std::size_t i = 0; i + 7 < q->size(); i += 8) {
            const double t = *kind == "StrikeOut" ? 0.5 : 0.1;
            const double ax = (*q)[i + 4] + ((*q)[i] - (*q)[i + 4]) * t,
                         ay = (*q)[i + 5] + ((*q)[i + 1] - (*q)[i + 5]) * t;
            const double bx = (*q)[i + 6] + ((*q)[i + 2] - (*q)[i + 6]) * t,
                         by = (*q)[i + 7] + ((*q)[i + 3] - (*q)[i + 7]) * t;
            if (*kind != "Squiggly") {
                body += polyline({ax, ay, bx, by}, x0, y0, false);
                continue;
            }
            // A squiggle: along the bottom, up and down by 2 units every 4,
            // as this program draws its own squiggly marks.
            const double length = std::hypot(bx - ax, by - ay);
            const double up_x = (*q)[i] - (*q)[i + 4], up_y = (*q)[i + 1] - (*q)[i + 5];
            const double up = std::hypot(up_x, up_y);
            // A mark longer than any page, or more of them than any text
            // has, stays a straight line.
            if (!(length > 0) || !(up > 0)) continue;
            if (length / 4 > 10000 || wave_points > 1000000) {
                body += polyline({ax, ay, bx, by}, x0, y0, false);
                continue;
            }
            const double ux = (bx - ax) / length, uy = (by - ay) / length;
            const double amplitude = std::min(2.0, up / 4);
            const double nx = up_x / up * amplitude, ny = up_y / up * amplitude;
            std::vector<double> wave{ax + nx, ay + ny};
            bool high = false;
            for (double along = 4;; along += 4) {
                const double d = std::min(along, length);
                wave.push_back(ax + ux * d + (high ? nx : 0));
                wave.push_back(ay + uy * d + (high ? ny : 0));
                high = !high;
                if (along >= length) break;
            }
            wave_points += wave.size() / 2;
            body += polyline(wave, x0, y0, false);
        }
        if (body.empty()) return {};
        body += "S\n";
    } else {
        return {};
    }
    return "q\n" + pen + body + "Q\n";
}

// A highlight as viewers show it: each marked quadrilateral filled with the
// annotation's colour, multiplied with what lies under it so that the text
// stays readable. Only where the level allows blend modes (PDF/A-2 and
// -3); PDF/A-1 has none, and an opaque fill would hide the text. Empty
// without a colour or quadrilaterals.
std::string drawn_highlight(const Dictionary& annotation, double x0, double y0, int part) {
    if (part < 2 || !name_is(annotation.find("Subtype"), "Highlight")) return {};
    const auto fill = colour_operator(annotation.find("C"), false);
    const auto q = numbers_of(annotation.find("QuadPoints"));
    if (!fill || !q) return {};
    std::string body;
    // Each quadrilateral: upper left, upper right, lower left, lower right;
    // the outline goes round them in that order's circle.
    for (std::size_t i = 0; i + 7 < q->size(); i += 8)
        body += polyline(
            {(*q)[i], (*q)[i + 1], (*q)[i + 2], (*q)[i + 3], (*q)[i + 6], (*q)[i + 7], (*q)[i + 4], (*q)[i + 5]}, x0,
            y0, true);
    if (body.empty()) return {};
    return "q\n/" + std::string(HIGHLIGHT_STATE) + " gs\n" + *fill + "\n" + body + "f\nQ\n";
}

// The points viewers draw an annotation from, and how far its strokes reach
// beyond them: the quadrilaterals of text markup, the ends of a line, the
// vertices of a polygon or polyline, the points of ink. None for other kinds.
std::optional<std::pair<std::vector<double>, double>> drawn_points(const Document& document,
                                                                   const Dictionary& annotation) {
    const Object* subtype = annotation.find("Subtype");
    const std::string* kind = subtype != nullptr ? subtype->if_name() : nullptr;
    if (kind == nullptr) return std::nullopt;
    double width = 1;
    if (const Dictionary* bs = objects::dict_at(document, annotation.find("BS")); bs != nullptr && bs->find("W"))
        width = std::clamp(number(*bs->find("W")).value_or(1), 0.0, 100.0);
    std::optional<std::vector<double>> points;
    double reach = width / 2;
    if (*kind == "Highlight" || *kind == "Underline" || *kind == "StrikeOut" || *kind == "Squiggly") {
        points = numbers_of(annotation.find("QuadPoints"));
        if (points) points->resize(points->size() - points->size() % 8);
        reach = 0;
    } else if (*kind == "Line") {
        points = numbers_of(annotation.find("L"));
        if (points && points->size() != 4) points.reset();
        if (annotation.has("LE")) reach = ending_size(width) + width;
    } else if (*kind == "PolyLine" || *kind == "Polygon") {
        points = numbers_of(annotation.find("Vertices"));
        if (*kind == "PolyLine" && annotation.has("LE")) reach = ending_size(width) + width;
        if (const auto cloud = cloud_diameter(document, annotation); cloud && *kind == "Polygon")
            reach = *cloud / 2 + width;
    } else if (*kind == "FreeText") {
        // A callout's line, drawn from the point it shows; other free texts
        // draw no /CL, which some producers write all the same.
        if (const Object* cl = annotation.find("CL");
            cl != nullptr && name_is(annotation.find("IT"), "FreeTextCallout"))
            points = numbers_of(cl);
        if (points && points->size() != 4 && points->size() != 6) points.reset();
        if (annotation.has("LE")) reach = ending_size(width) + width;
    } else if (*kind == "Ink") {
        const Object* ink = annotation.find("InkList");
        const Array* strokes = ink != nullptr ? ink->if_array() : nullptr;
        if (strokes == nullptr) return std::nullopt;
        points.emplace();
        for (const Object& stroke : *strokes)
            if (const auto p = numbers_of(&stroke)) points->insert(points->end(), p->begin(), p->end() - p->size() % 2);
    }
    if (!points || points->size() < 2) return std::nullopt;
    points->resize(points->size() - points->size() % 2);
    if (!std::all_of(points->begin(), points->end(), [](double v) { return std::isfinite(v); })) return std::nullopt;
    return std::pair{std::move(*points), reach};
}

// A free text whose rectangle grows to hold its callout keeps its box
// where it was: /RD says where the box lies in the grown rectangle.
void keep_text_box(Dictionary& annotation, const Object& rect, const Object& grown) {
    if (!name_is(annotation.find("Subtype"), "FreeText")) return;
    const auto r = numbers_of(&rect);
    const auto g = numbers_of(&grown);
    if (!r || r->size() != 4 || !g || g->size() != 4) return;
    const double x0 = std::min((*r)[0], (*r)[2]), x1 = std::max((*r)[0], (*r)[2]);
    const double y0 = std::min((*r)[1], (*r)[3]), y1 = std::max((*r)[1], (*r)[3]);
    std::array<double, 4> box{x0, y0, x1, y1};
    if (const auto rd = numbers_of(annotation.find("RD"));
        rd && rd->size() == 4 && std::all_of(rd->begin(), rd->end(), [](double v) { return v >= 0; }) &&
        (*rd)[0] + (*rd)[2] < x1 - x0 && (*rd)[1] + (*rd)[3] < y1 - y0)
        box = {x0 + (*rd)[0], y0 + (*rd)[1], x1 - (*rd)[2], y1 - (*rd)[3]};
    // Never below 0: the grown rectangle's 32-bit corners may round past
    // the box's.
    const auto gap = [](double v) { return real32(std::max(v, 0.0)); };
    annotation.set("RD", Object(Array{gap(box[0] - (*g)[0]), gap(box[1] - (*g)[1]), gap((*g)[2] - box[2]),
                                      gap((*g)[3] - box[3])}));
}

// The rectangle a drawn annotation's new appearance needs: its /Rect grown
// to hold what viewers draw. Viewers draw marks, lines and shapes from
// their points wherever /Rect is (some producers write a point there),
// while an appearance shows only inside /Rect. None when /Rect already
// holds them, or for other kinds.
std::optional<Object> grown_rect(const Document& document, const Dictionary& annotation, const Object& rect) {
    const auto drawn = drawn_points(document, annotation);
    const auto r = numbers_of(&rect);
    if (!drawn || !r || r->size() != 4) return std::nullopt;
    const auto& [points, reach] = *drawn;
    const double rx0 = std::min((*r)[0], (*r)[2]), rx1 = std::max((*r)[0], (*r)[2]);
    const double ry0 = std::min((*r)[1], (*r)[3]), ry1 = std::max((*r)[1], (*r)[3]);
    // A rectangle of no size (pdfcomment writes one for lines and markup)
    // marks no place of its own: the points alone give the new one.
    const bool sized = rx1 > rx0 && ry1 > ry0;
    double x0 = sized ? rx0 : INFINITY, x1 = sized ? rx1 : -INFINITY;
    double y0 = sized ? ry0 : INFINITY, y1 = sized ? ry1 : -INFINITY;
    bool grown = false;
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        const double lx = points[i] - reach, hx = points[i] + reach;
        const double ly = points[i + 1] - reach, hy = points[i + 1] + reach;
        // Grown only for points outside: a stroke's half width over the
        // edge of a rectangle that holds the points is the producer's
        // choice.
        if (points[i] < rx0 || points[i] > rx1 || points[i + 1] < ry0 || points[i + 1] > ry1) grown = true;
        x0 = std::min(x0, lx), x1 = std::max(x1, hx), y0 = std::min(y0, ly), y1 = std::max(y1, hy);
    }
    if (!grown || !std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
        return std::nullopt;
    return Object(Array{real32(x0), real32(y0), real32(x1), real32(y1)});
}

// The inner edge of a bevelled (/S /B) or inset (/S /I) border as viewers
// draw it inside the frame, as wide as the frame: bevelled, white at the
// top and left and the background halved below and right (grey without
// one); inset, grey at the top and left and light grey below and right.
std::string bevel(const Dictionary* mk, bool bevelled, double w, double h, double width) {
    std::string light = bevelled ? "1 g" : "0.5 g";
    std::string dark = "0.75 g";
    if (bevelled) {
        dark = "0.5 g";
        if (const auto bg = mk != nullptr ? numbers_of(mk->find("BG")) : std::nullopt) {
            Array halved;
            for (const double v : *bg) halved.push_back(Object::real(std::clamp(v, 0.0, 1.0) / 2));
            const Object halved_colour(std::move(halved));
            if (const auto op = colour_operator(&halved_colour, false)) dark = *op;
        }
    }
    const double a = width, b = 2 * width;
    const auto pt = [](double x, double y) { return fmt::format("{} {}", operand(x), operand(y)); };
    return fmt::format("{}\n{} m\n{} l\n{} l\n{} l\n{} l\n{} l\nh\nf\n", light, pt(a, a), pt(a, h - a),
                       pt(w - a, h - a), pt(w - b, h - b), pt(b, h - b), pt(b, b)) +
           fmt::format("{}\n{} m\n{} l\n{} l\n{} l\n{} l\n{} l\nh\nf\n", dark, pt(w - a, h - a), pt(w - a, a), pt(a, a),
                       pt(b, b), pt(w - b, b), pt(w - b, h - b));
}

// The pen and paint of a note's icon: dark grey lines with round ends; on
// a dark sheet, light grey ones.
constexpr std::string_view ICON_PEN = "0.25 G\n0.25 g\n1.6 w\n1 J\n1 j\n";
constexpr std::string_view LIGHT_ICON_PEN = "0.9 G\n0.9 g\n1.6 w\n1 J\n1 j\n";

// The lightness of a colour (/C: grey, RGB or CMYK), 0 black to 1 white;
// none for another number of components.
std::optional<double> lightness(const Object* colour) {
    const auto c = numbers_of(colour);
    if (!c) return std::nullopt;
    std::vector<double> v(*c);
    for (double& x : v) x = std::clamp(x, 0.0, 1.0);
    if (v.size() == 1) return v[0];
    if (v.size() == 3) return 0.3 * v[0] + 0.59 * v[1] + 0.11 * v[2];
    if (v.size() == 4) return 1 - std::min(1.0, 0.3 * v[0] + 0.59 * v[1] + 0.11 * v[2] + v[3]);
    return std::nullopt;
}

// A circle as four Bezier arcs, from its rightmost point.
std::string circle_path(double cx, double cy, double r) {
    const double k = 0.5523 * r;
    return fmt::format("{} {} m\n{} {} {} {} {} {} c\n{} {} {} {} {} {} c\n{} {} {} {} {} {} c\n{} {} {} {} {} {} c\n",
                       operand(cx + r), operand(cy), operand(cx + r), operand(cy + k), operand(cx + k), operand(cy + r),
                       operand(cx), operand(cy + r), operand(cx - k), operand(cy + r), operand(cx - r), operand(cy + k),
                       operand(cx - r), operand(cy), operand(cx - r), operand(cy - k), operand(cx - k), operand(cy - r),
                       operand(cx), operand(cy - r), operand(cx + k), operand(cy - r), operand(cx + r), operand(cy - k),
                       operand(cx + r), operand(cy));
}

// A pilcrow (the paragraph mark) in a box of 20 units: a filled bowl on
// two stems under a bar.
constexpr std::string_view PILCROW =
    "10 17.5 m\n8.5 17.5 l\n6 17.5 5 15.75 5 14 c\n5 12.25 6 10.5 8.5 10.5 c\n10 10.5 l\nh\nf\n"
    "8.5 17 m\n15 17 l\nS\n10 17 m\n10 3 l\nS\n13.5 17 m\n13.5 3 l\nS\n";

// The glyph of a note's icon in a box of 20 units, for the icon names of
// PDF (Comment, Key, Note, Help, NewParagraph, Paragraph, Insert) and the
// Cross and Circle that viewers also draw; any other name is a Note, the
// icon PDF takes when none is named.
std::string note_glyph(std::string_view icon) {
    if (icon == "Comment")
        return "3 15.5 m\n3 17 4 18 5.5 18 c\n14.5 18 l\n16 18 17 17 17 15.5 c\n17 9.5 l\n17 8 16 7 14.5 7 c\n"
               "9.5 7 l\n5 3.5 l\n6 7 l\n5.5 7 l\n4 7 3 8 3 9.5 c\nh\nS\n";
    if (icon == "Key")
        return circle_path(7, 13, 3.5) + "S\n9.5 10.5 m\n16.5 3.5 l\nS\n14 6 m\n16 8 l\nS\n12 8 m\n13.5 9.5 l\nS\n";
    if (icon == "Help")
        return "6.5 13.5 m\n6.5 17.5 13.5 17.5 13.5 13.5 c\n13.5 11 10 11 10 8 c\n10 7.5 l\nS\n" +
               circle_path(10, 4.5, 1.3) + "f\n";
    if (icon == "Paragraph") return std::string(PILCROW);
    if (icon == "NewParagraph")
        return "q\n0.7 0 0 0.7 0 0 cm\n" + std::string(PILCROW) + "Q\n12.5 11 m\n18 11 l\n15.25 17.5 l\nh\nf\n";
    if (icon == "Insert") return "3.5 4 m\n10 15.5 l\n16.5 4 l\n13.5 4 l\n10 10 l\n6.5 4 l\nh\nf\n";
    if (icon == "Cross") return "2.5 w\n5 5 m\n15 15 l\n5 15 m\n15 5 l\nS\n";
    if (icon == "Circle") return "2 w\n" + circle_path(10, 10, 6) + "S\n";
    return "5 3 m\n15 3 l\n15 14 l\n12 17 l\n5 17 l\nh\nS\n12 17 m\n12 14 l\n15 14 l\nS\n"
           "7.5 11 m\n12.5 11 l\nS\n7.5 8.5 m\n12.5 8.5 l\nS\n7.5 6 m\n12.5 6 l\nS\n";
}

// A note (Text annotation) as viewers draw one without an appearance: its
// icon (/Name) on a sheet 20 units square (smaller in a smaller
// rectangle) at the rectangle's top left, whatever its size, filled with
// the annotation's colour (a pale yellow when it names none), the glyph in
// dark grey.
std::string drawn_note_icon(const Dictionary& annotation, double w, double h) {
    const double size = std::min({20.0, w, h});
    if (!(size > 0)) return {};
    const Object* name = annotation.find("Name");
    const std::string* icon = name != nullptr ? name->if_name() : nullptr;
    const std::string fill = colour_operator(annotation.find("C"), false).value_or("1 0.95 0.5 rg");
    const double k = size / 20;
    // The sheet: a square with rounded corners.
    constexpr std::string_view SHEET =
        "0.5 3 m\n0.5 1.6 1.6 0.5 3 0.5 c\n17 0.5 l\n18.4 0.5 19.5 1.6 19.5 3 c\n19.5 17 l\n"
        "19.5 18.4 18.4 19.5 17 19.5 c\n3 19.5 l\n1.6 19.5 0.5 18.4 0.5 17 c\nh\n";
    const bool dark = lightness(annotation.find("C")).value_or(1) < 0.45;
    return fmt::format("q\n{} 0 0 {} 0 {} cm\n{}\n0.25 G\n0.5 w\n{}B\n{}{}Q\n", operand(k), operand(k),
                       operand(h - size), fill, SHEET, dark ? LIGHT_ICON_PEN : ICON_PEN,
                       note_glyph(icon != nullptr ? *icon : "Note"));
}

// A caret (an insertion mark) as viewers draw one without an appearance: a
// filled cusp on the inner rectangle /RD gives (else the whole rectangle),
// in /C (black without it); with /Sy /P, a paragraph mark beside it, the
// caret then taking the left three fifths.
std::string drawn_caret(const Dictionary& annotation, double w, double h) {
    const auto inner = inner_rect(annotation, w, h);
    const std::array<double, 4> r = inner ? *inner : std::array<double, 4>{0, 0, w, h};
    double x0 = r[0], x1 = r[2];
    const double y0 = r[1], y1 = r[3];
    if (!(x1 > x0) || !(y1 > y0)) return {};
    const bool paragraph = name_is(annotation.find("Sy"), "P");
    std::string mark;
    if (paragraph) {
        const double split = x0 + (x1 - x0) * 0.6;
        const double side = std::min(x1 - split, y1 - y0);
        const double k = side / 20;
        mark = fmt::format("q\n{} 0 0 {} {} {} cm\n{}{}Q\n", operand(k), operand(k), operand(split), operand(y1 - side),
                           ICON_PEN, PILCROW);
        x1 = split;
    }
    const double xm = (x0 + x1) / 2, ym = y0 + (y1 - y0) * 0.35;
    const std::string fill = colour_operator(annotation.find("C"), false).value_or("0 g");
    return fmt::format("q\n{}\n{} {} m\n{} {} {} {} {} {} c\n{} {} {} {} {} {} c\nh\nf\nQ\n", fill, operand(x0),
                       operand(y0), operand(xm), operand(y0), operand(xm), operand(ym), operand(xm), operand(y1),
                       operand(xm), operand(ym), operand(xm), operand(y0), operand(x1), operand(y0)) +
           mark;
}

std::int64_t field_flags(const Document& document, const Dictionary& widget);

// The path of an arc of a circle about (cx, cy) from angle a0 to a1
// (radians, anticlockwise), in curves of a quarter turn at most; with
// `start` it begins with a move to its first point.
std::string arc_path(double cx, double cy, double r, double a0, double a1, bool start) {
    const auto pt = [](double x, double y) { return fmt::format("{} {}", operand(x), operand(y)); };
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(a1 - a0) / (std::numbers::pi / 2) - 1e-9)));
    const double step = (a1 - a0) / pieces;
    const double k = 4.0 / 3.0 * std::tan(step / 4) * r;
    std::string out = start ? pt(cx + r * std::cos(a0), cy + r * std::sin(a0)) + " m\n" : std::string();
    for (int i = 0; i < pieces; ++i) {
        const double a = a0 + step * i, b = a + step;
        out += fmt::format("{} {} {} c\n",
                           pt(cx + r * std::cos(a) - k * std::sin(a), cy + r * std::sin(a) + k * std::cos(a)),
                           pt(cx + r * std::cos(b) + k * std::sin(b), cy + r * std::sin(b) - k * std::cos(b)),
                           pt(cx + r * std::cos(b), cy + r * std::sin(b)));
    }
    return out;
}

// A radio button's background and border as viewers draw them: round, the
// circle inscribed in its box, the border /BS's width and style (dashed,
// or a bevelled or inset ring of two half circles inside it).
std::string drawn_radio_frame(const Dictionary* mk, const Dictionary* bs, double w, double h, double width) {
    const double cx = w / 2, cy = h / 2, r = std::min(w, h) / 2;
    constexpr double pi = std::numbers::pi;
    std::string out = "q\n";
    if (const auto fill = mk != nullptr ? colour_operator(mk->find("BG"), false) : std::nullopt)
        out += fmt::format("{}\n{}h\nf\n", *fill, arc_path(cx, cy, r, 0, 2 * pi, true));
    if (const auto stroke = mk != nullptr ? colour_operator(mk->find("BC"), true) : std::nullopt; stroke && width > 0) {
        const std::string* style = bs != nullptr && bs->find("S") ? bs->find("S")->if_name() : nullptr;
        out += fmt::format("{}\n{} w\n", *stroke, operand(width));
        if (style != nullptr && *style == "D") out += "[3] 0 d\n";
        out += arc_path(cx, cy, r - width / 2, 0, 2 * pi, true) + "h\nS\n";
        if (style != nullptr && (*style == "B" || *style == "I") && 4 * width < 2 * r) {
            std::string light = *style == "B" ? "1 G" : "0.5 G";
            std::string dark = *style == "B" ? "0.5 G" : "0.75 G";
            if (const auto bg = *style == "B" && mk != nullptr ? numbers_of(mk->find("BG")) : std::nullopt) {
                Array halved;
                for (const double v : *bg) halved.push_back(Object::real(std::clamp(v, 0.0, 1.0) / 2));
                const Object halved_colour(std::move(halved));
                if (const auto op = colour_operator(&halved_colour, true)) dark = *op;
            }
            const double ring = r - 1.5 * width;
            out += fmt::format("{}\n{}S\n{}\n{}S\n", light, arc_path(cx, cy, ring, pi / 4, 5 * pi / 4, true), dark,
                               arc_path(cx, cy, ring, 5 * pi / 4, 9 * pi / 4, true));
        }
    }
    return out == "q\n" ? std::string() : out + "Q\n";
}

std::string drawn_by_viewers(const Document& document, const Dictionary& annotation, double x0, double y0, double w,
                             double h, double line_gap = 0) {
    if (!(w > 0) || !(h > 0)) return {};
    if (std::string shape = drawn_shape(document, annotation, x0, y0, w, h, line_gap); !shape.empty()) return shape;
    if (is_widget(annotation)) {
        const Dictionary* mk = objects::dict_at(document, annotation.find("MK"));
        const Dictionary* bs = objects::dict_at(document, annotation.find("BS"));
        double width = 1;
        if (bs != nullptr)
            if (const Object* bw = bs->find("W")) width = std::clamp(number(*bw).value_or(1), 0.0, std::min(w, h) / 2);
        constexpr std::int64_t RADIO = std::int64_t{1} << 15;
        constexpr std::int64_t PUSH_BUTTON = std::int64_t{1} << 16;
        if (is_button(document, annotation) && (field_flags(document, annotation) & (RADIO | PUSH_BUTTON)) == RADIO)
            return drawn_radio_frame(mk, bs, w, h, width);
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
            if (style != nullptr && (*style == "B" || *style == "I") && 4 * width < std::min(w, h))
                out += bevel(mk, *style == "B", w, h, width);
        }
        return out == "q\n" ? std::string() : out + "Q\n";
    }
    if (name_is(annotation.find("Subtype"), "Text")) return drawn_note_icon(annotation, w, h);
    if (name_is(annotation.find("Subtype"), "Caret")) return drawn_caret(annotation, w, h);
    return {};
}

// A free text whose contents are empty or white space: nothing of it is
// lost when its appearance stays empty.
bool blank_free_text(const Dictionary& annotation) {
    if (!name_is(annotation.find("Subtype"), "FreeText")) return false;
    const Object* contents = annotation.find("Contents");
    const auto* text = contents != nullptr ? contents->if_string() : nullptr;
    if (text == nullptr) return true;
    return std::all_of(text->bytes.begin(), text->bytes.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; });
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

namespace {

// A value a field's widget inherits: its own, else the nearest parent's.
const Object* inherited_value(const Document& document, const Dictionary& widget, std::string_view key) {
    const Dictionary* node = &widget;
    for (std::size_t i = 0; i <= MAX_PARENTS && node != nullptr; ++i) {
        if (const Object* value = node->find(key)) return value;
        const Object* parent = node->find("Parent");
        const ObjectId* ref = parent != nullptr ? parent->if_reference() : nullptr;
        node = ref != nullptr ? stored_dict(document, *ref) : nullptr;
    }
    return nullptr;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// A button whose state names no appearance of its own, though one differs
// from it only in letter case (LibreOffice puts a checked box in /Yes and
// draws it as /yes): no viewer shows the state the author set, and each
// draws a fallback of its own or nothing. The appearance is keyed under
// the state's spelling, in a copy of the state dictionary that is this
// widget's own. The state and the field's value stay as they are.
bool match_state_spelling(Document& document, ObjectId id, const Dictionary& widget, const Object& normal) {
    const std::optional<std::string> state = current_state(widget);
    if (!state || *state == "Off") return false;
    const Dictionary* states = normal.if_dict();
    if (const ObjectId* ref = normal.if_reference()) states = stored_dict(document, *ref);
    if (states == nullptr || states->has(*state)) return false;
    std::optional<std::string> spelled;
    for (const auto& entry : *states) {
        if (!same_ignoring_case(entry.key, *state)) continue;
        if (spelled) return false;  // two spellings: which one is meant is not known
        spelled = entry.key;
    }
    if (!spelled) return false;
    Dictionary renamed;
    for (const auto& entry : *states) renamed.set(entry.key == *spelled ? *state : entry.key, entry.value);
    Dictionary* target = appearance_dict_mut(document, id);
    if (target == nullptr) return false;
    target->set("N", Object(std::move(renamed)));
    return true;
}

// A button with a state dictionary but no state (/AS), which PDF/A asks
// for: the state the field's value (/V) names, else its one state, else
// Off. Viewers draw a lone state anyway, so nothing on the page changes
// then.
bool name_missing_state(Document& document, ObjectId id, const Dictionary& widget, const Object& normal) {
    if (current_state(widget)) return false;
    const Dictionary* states = normal.if_dict();
    if (const ObjectId* ref = normal.if_reference()) states = stored_dict(document, *ref);
    if (states == nullptr || states->size() == 0) return false;
    std::optional<std::string> chosen;
    const Object* value = inherited_value(document, widget, "V");
    if (const std::string* name = value != nullptr ? value->if_name() : nullptr; name != nullptr && states->has(*name))
        chosen = *name;
    else if (states->size() == 1)
        chosen = states->begin()->key;
    else if (states->has("Off"))
        chosen = "Off";
    if (!chosen) return false;
    Dictionary* target = stored_dict_mut(document, id);
    if (target == nullptr) return false;
    target->set("AS", Object::name(*chosen));
    return true;
}

}  // namespace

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
        if (stream == nullptr || !stream->is_stream()) {
            if (normal != nullptr && (match_state_spelling(document, id, *widget, *normal) ||
                                      name_missing_state(document, id, *widget, *normal)))
                ++count;
            continue;
        }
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
// memory. The parser keeps a free slot in an annotation without /F, which
// takes the key where it is; a dictionary without one, whose entries the
// set has just moved into twice their room, moves them again into a list
// one longer.
void add_key_tightly(Dictionary& dict, std::string_view key, Object value) {
    const auto place = reinterpret_cast<std::uintptr_t>(dict.begin());
    dict.set(key, std::move(value));
    if (reinterpret_cast<std::uintptr_t>(dict.begin()) == place) return;
    std::vector<Dictionary::Entry> entries;
    entries.reserve(dict.size());
    dict.for_each_mut([&](std::string_view name, Object& entry) {
        entries.push_back(Dictionary::Entry{name, std::move(entry)});
    });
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
        context.warn(folivane_support::text::coded(
            "hidden-annotations-removed", "{} hidden annotations removed from page {}",
            folivane_support::text::param("count", removed), folivane_support::text::param("page", number)));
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

// ---- the text of free-text annotations ----------------------------------------

namespace {

// Characters with no ink, whose glyph has no outline in a program embedded
// whole either.
bool blank_character(char32_t c) { return c == U' ' || c == 0xA0 || (c >= 0x2000 && c <= 0x200B) || c == 0x3000; }

// The glyph a TrueType program draws for a glyph id, when it is there: a
// subset program keeps the ids of the glyphs it left out, with no outline.
bool truetype_glyph_present(const pdfa_fonts::ProgramFace& face, std::optional<std::uint16_t> glyph,
                            std::uint16_t glyph_count, char32_t character) {
    if (!glyph || *glyph == 0 || *glyph >= glyph_count) return false;
    return blank_character(character) || pdfa_fonts::tt_glyph_has_data(face, *glyph);
}

// ---- right-to-left text ----------------------------------------------------

// Whether a character sets a right-to-left direction (Hebrew, Arabic and
// the like, or a right-to-left embedding, override or isolate).
bool right_to_left(char32_t c) {
    switch (u_charDirection(static_cast<UChar32>(c))) {
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC:
        case U_RIGHT_TO_LEFT_EMBEDDING:
        case U_RIGHT_TO_LEFT_OVERRIDE:
        case U_RIGHT_TO_LEFT_ISOLATE:
            return true;
        default:
            return false;
    }
}

// Whether a text's first strong character reads right to left.
bool starts_right_to_left(std::string_view utf8) {
    std::string_view rest(utf8);
    while (!rest.empty()) {
        const auto c = folivane_support::text::next_utf8(rest);
        if (!c) continue;
        const auto direction = u_charDirection(static_cast<UChar32>(*c));
        if (direction == U_LEFT_TO_RIGHT) return false;
        if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC) return true;
    }
    return false;
}

bool has_right_to_left(std::string_view utf8) {
    std::string_view rest(utf8);
    while (!rest.empty()) {
        if (static_cast<unsigned char>(rest[0]) < 0x80) {
            rest.remove_prefix(1);
            continue;
        }
        if (const auto c = folivane_support::text::next_utf8(rest); c && right_to_left(*c)) return true;
    }
    return false;
}

// Whether letters of a text join their neighbours (Arabic, Syriac, N'Ko
// and the like): drawn one by one they stand apart.
bool has_joining_letters(std::u32string_view text) {
    for (const char32_t c : text) {
        const auto type = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE);
        if (type == U_JT_DUAL_JOINING || type == U_JT_RIGHT_JOINING || type == U_JT_LEFT_JOINING ||
            type == U_JT_JOIN_CAUSING)
            return true;
    }
    return false;
}

std::u32string utf32_of(std::string_view utf8) {
    std::u32string out;
    std::string_view rest(utf8);
    while (!rest.empty())
        if (const auto c = folivane_support::text::next_utf8(rest)) out += *c;
    return out;
}

std::string utf8_of(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) folivane_support::text::append_utf8(out, c);
    return out;
}

// A text as the UTF-16 units of a text string in hexadecimal, after its
// byte order mark.
std::string utf16_hex(std::u32string_view text) {
    std::string units = "FEFF";
    for (const char32_t c : text) {
        if (c >= 0x10000)
            units += fmt::format("{:04X}{:04X}", 0xD800 + ((c - 0x10000) >> 10), 0xDC00 + ((c - 0x10000) & 0x3FF));
        else
            units += fmt::format("{:04X}", static_cast<std::uint32_t>(c));
    }
    return units;
}

// A run of a line in the order it is shown, left to right: its characters
// in reading order and whether it reads right to left.
struct VisualRun {
    std::u32string text;
    bool right_to_left = false;
};

// A line's runs in the order they are shown, by the Unicode bidirectional
// algorithm, the line's direction taken from its first strong character
// (left to right when it has none), as viewers lay out a field's value;
// none when ICU refuses the text.
std::optional<std::vector<VisualRun>> visual_runs(std::u32string_view line) {
    std::u16string units;
    for (const char32_t c : line) {
        if (c >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    if (units.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_open(), &ubidi_close);
    if (!bidi) return std::nullopt;
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                  UBIDI_DEFAULT_LTR, nullptr, &status);
    const int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
    if (U_FAILURE(status)) return std::nullopt;
    std::vector<VisualRun> out;
    for (int32_t i = 0; i < count; ++i) {
        int32_t start = 0, length = 0;
        const UBiDiDirection direction = ubidi_getVisualRun(bidi.get(), i, &start, &length);
        VisualRun run;
        run.right_to_left = direction == UBIDI_RTL;
        for (int32_t k = start; k < start + length; ++k) {
            char32_t c = units[static_cast<std::size_t>(k)];
            if (c >= 0xD800 && c <= 0xDBFF && k + 1 < start + length) {
                const char32_t low = units[static_cast<std::size_t>(k + 1)];
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++k;
                }
            }
            run.text += c;
        }
        out.push_back(std::move(run));
    }
    return out;
}

// A right-to-left run's characters in the order they are shown, left to
// right: reversed, with the paired characters mirrored ("(" shows as ")").
// A combining mark comes before its base, where shaping engines put it for
// right-to-left fonts, whose marks reach over the glyph drawn after them.
std::u32string shown_reversed(std::u32string_view run) {
    std::u32string out;
    for (std::size_t i = run.size(); i-- > 0;) out += static_cast<char32_t>(u_charMirror(static_cast<UChar32>(run[i])));
    return out;
}

// Whether a text is what another reads as once compatibility forms are
// undone (an Arabic presentation form is its letter).
bool same_letters(std::u32string_view form, std::u32string_view letters) {
    if (form == letters) return true;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
    if (U_FAILURE(status)) return false;
    const auto normal = [&](std::u32string_view text) {
        std::u16string units;
        for (const char32_t c : text) {
            if (c >= 0x10000) return std::u16string();
            units += static_cast<char16_t>(c);
        }
        // NFKC lengthens a text at most eighteenfold (U+FDFA).
        std::u16string out(units.size() * 18 + 8, u'\0');
        const int32_t n =
            unorm2_normalize(nfkc, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                             reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &status);
        if (U_FAILURE(status) || n < 0) return std::u16string();
        out.resize(static_cast<std::size_t>(n));
        return out;
    };
    const std::u16string a = normal(form);
    return !a.empty() && U_SUCCESS(status) && a == normal(letters);
}

// A text with its letters and marks composed where Unicode has one
// character for them (NFC: e and U+0301 as é); the text as it is when ICU
// refuses it.
std::string composed(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status) || utf8.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::string(utf8);
    std::u16string units;
    for (const char32_t c : utf32_of(utf8)) {
        if (c >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    // NFC never lengthens a text more than threefold.
    std::u16string out(units.size() * 3 + 8, u'\0');
    const int32_t n =
        unorm2_normalize(nfc, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                         reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &status);
    if (U_FAILURE(status) || n < 0) return std::string(utf8);
    std::string result;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        char32_t c = out[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < static_cast<std::size_t>(n) && out[i + 1] >= 0xDC00 &&
            out[i + 1] <= 0xDFFF)
            c = 0x10000 + ((c - 0xD800) << 10) + (out[++i] - 0xDC00);
        folivane_support::text::append_utf8(result, c);
    }
    return result;
}

// HarfBuzz's shaper, opened the first time a form value has letters to
// join: linked, it would be loaded and relocated at every start for a rare
// case (as the subsetter is, in font embedding).
struct Shaper {
    decltype(&::hb_blob_create) blob_create;
    decltype(&::hb_blob_destroy) blob_destroy;
    decltype(&::hb_face_create) face_create;
    decltype(&::hb_face_destroy) face_destroy;
    decltype(&::hb_face_get_upem) face_get_upem;
    decltype(&::hb_font_create) font_create;
    decltype(&::hb_font_destroy) font_destroy;
    decltype(&::hb_buffer_create) buffer_create;
    decltype(&::hb_buffer_destroy) buffer_destroy;
    decltype(&::hb_buffer_add_utf32) buffer_add_utf32;
    decltype(&::hb_buffer_set_direction) buffer_set_direction;
    decltype(&::hb_buffer_guess_segment_properties) buffer_guess_segment_properties;
    decltype(&::hb_buffer_get_glyph_infos) buffer_get_glyph_infos;
    decltype(&::hb_buffer_get_glyph_positions) buffer_get_glyph_positions;
    decltype(&::hb_shape) shape;
};

const Shaper* shaper() {
    static const std::optional<Shaper> loaded = []() -> std::optional<Shaper> {
        auto lib = folivane_support::OnDemandLibrary::open(FOLIVANE_HB_SONAME);
        if (!lib) return std::nullopt;
        Shaper hb{};
        lib->bind(hb.blob_create, "hb_blob_create");
        lib->bind(hb.blob_destroy, "hb_blob_destroy");
        lib->bind(hb.face_create, "hb_face_create");
        lib->bind(hb.face_destroy, "hb_face_destroy");
        lib->bind(hb.face_get_upem, "hb_face_get_upem");
        lib->bind(hb.font_create, "hb_font_create");
        lib->bind(hb.font_destroy, "hb_font_destroy");
        lib->bind(hb.buffer_create, "hb_buffer_create");
        lib->bind(hb.buffer_destroy, "hb_buffer_destroy");
        lib->bind(hb.buffer_add_utf32, "hb_buffer_add_utf32");
        lib->bind(hb.buffer_set_direction, "hb_buffer_set_direction");
        lib->bind(hb.buffer_guess_segment_properties, "hb_buffer_guess_segment_properties");
        lib->bind(hb.buffer_get_glyph_infos, "hb_buffer_get_glyph_infos");
        lib->bind(hb.buffer_get_glyph_positions, "hb_buffer_get_glyph_positions");
        lib->bind(hb.shape, "hb_shape");
        if (!lib->status()) return std::nullopt;
        return hb;
    }();
    return loaded ? &*loaded : nullptr;
}

// A combining mark (a vowel point, an accent), which a shaper places over
// or under the character before it.
bool is_mark(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0 &&
           !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool has_marks(std::u32string_view text) { return std::ranges::any_of(text, is_mark); }

bool has_marks(std::string_view utf8) {
    if (std::ranges::all_of(utf8, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return false;
    return has_marks(utf32_of(utf8));
}

// A glyph of a shaped run, in the order shown: its id, the advance and
// the offset from the pen the shaper places it at (a mark over its base),
// in thousandths of the size, and the first character (an index into the
// run) of the characters it stands for.
struct ShapedGlyph {
    std::uint16_t glyph = 0;
    double advance = 0;
    std::uint32_t cluster = 0;
    double x_offset = 0;
    double y_offset = 0;
};

// A TrueType program opened for shaping; the bytes are the caller's and
// outlive it.
class ShapingFace {
public:
    static std::unique_ptr<ShapingFace> open(std::span<const std::uint8_t> program) {
        const Shaper* hb = shaper();
        if (hb == nullptr || program.empty() || program.size() > static_cast<std::size_t>(UINT32_MAX / 2))
            return nullptr;
        auto out = std::unique_ptr<ShapingFace>(new ShapingFace(*hb));
        out->blob_ = hb->blob_create(reinterpret_cast<const char*>(program.data()),
                                     static_cast<unsigned>(program.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
        out->face_ = hb->face_create(out->blob_, 0);
        out->font_ = hb->font_create(out->face_);
        const unsigned upem = hb->face_get_upem(out->face_);
        out->per_em_ = upem > 0 ? upem : 1000;
        return out;
    }
    ShapingFace(const ShapingFace&) = delete;
    ShapingFace& operator=(const ShapingFace&) = delete;
    ~ShapingFace() {
        if (font_) hb_.font_destroy(font_);
        if (face_) hb_.face_destroy(face_);
        if (blob_) hb_.blob_destroy(blob_);
    }
    // A run (reading order) shaped in its direction: its glyphs as shown,
    // left to right.
    std::vector<ShapedGlyph> shape(std::u32string_view run, bool right_to_left) const {
        std::vector<ShapedGlyph> out;
        if (run.empty() || run.size() > 100000) return out;
        hb_buffer_t* buffer = hb_.buffer_create();
        hb_.buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(run.data()), static_cast<int>(run.size()),
                             0, static_cast<int>(run.size()));
        hb_.buffer_set_direction(buffer, right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_.buffer_guess_segment_properties(buffer);
        hb_.shape(font_, buffer, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_.buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_.buffer_get_glyph_positions(buffer, nullptr);
        for (unsigned i = 0; i < count && infos != nullptr && positions != nullptr; ++i)
            out.push_back({static_cast<std::uint16_t>(std::min<std::uint32_t>(infos[i].codepoint, 0xFFFF)),
                           positions[i].x_advance * 1000.0 / per_em_, infos[i].cluster,
                           positions[i].x_offset * 1000.0 / per_em_, positions[i].y_offset * 1000.0 / per_em_});
        hb_.buffer_destroy(buffer);
        return out;
    }

private:
    explicit ShapingFace(const Shaper& hb) : hb_(hb) {}
    const Shaper& hb_;
    hb_blob_t* blob_ = nullptr;
    hb_face_t* face_ = nullptr;
    hb_font_t* font_ = nullptr;
    double per_em_ = 1000;
};

// A composite font's TrueType program with what reaches its glyphs: the
// CID that selects each glyph (the first, in a CID-to-glyph map), and the
// text the font's ToUnicode map gives each CID. Through it a right-to-left
// value is shaped and its joined forms drawn by their CIDs.
struct JoiningProgram {
    std::shared_ptr<const pdfa_fonts::ProgramFace> face;
    std::uint16_t glyph_count = 0;
    bool identity = true;
    // An OpenType (CFF) program is shaped only for runs with combining
    // marks: its other runs are drawn as they always were.
    bool marks_only = false;
    std::map<std::uint16_t, std::uint32_t> cid_of_glyph;
    std::map<std::uint16_t, std::u32string> mapped;
    bool has_tounicode = false;
};

std::optional<Bytes> unwrapped_opentype(const FixupContext& context, ObjectId file, std::span<const std::uint8_t> bare);

// What a font of the form's resources (/DR) can draw new text in: the
// character each of its codes shows, the codes' length in bytes (two for a
// composite font) and, for a composite font, the widths of its codes (in
// Identity-H a code is its CID; in a UCS-2 CMap each code has its CID's). A composite or subset font draws a text
// only when it reaches every character of it (`whole_text_only`); a simple
// font embedded whole draws what it has and leaves the rest out.
struct DocumentFontGlyphs {
    std::map<std::uint32_t, char32_t> glyphs;
    std::uint8_t code_length = 1;
    bool whole_text_only = false;
    std::map<std::uint32_t, double> cid_widths;
    double default_width = 1000;
    // For a TrueType composite font in Identity-H: its program, for joined
    // letters.
    std::shared_ptr<const JoiningProgram> joining;
    // Codes are UTF-16: a surrogate pair is one four-byte code.
    bool surrogates = false;
    // Identity-V: the text goes down, each CID moving by its vertical
    // advance (/W2, else /DW2's; thousandths, negative: downwards).
    bool vertical = false;
    std::map<std::uint32_t, double> vertical_advances;
    double default_vertical_advance = -1000;
};

std::string string_operand(std::string_view bytes);

// A font new appearances are written in. Most are standard fonts
// (Helvetica, or Helvetica-Bold for stamps) in WinAnsiEncoding with the
// built-in program embedded (the conversion has embedded the document's own
// fonts before this pass), made on first use; their widths lay the text out
// and the codes shown get a ToUnicode map at the end. The symbol fonts
// (Symbol, ZapfDingbats) keep their own built-in encoding, since WinAnsi
// reaches none of their glyphs. A font the form's resources (/DR) hold,
// embedded whole, is used as it is: the text goes in its own encoding and
// is measured by its own widths.
class TextFont {
public:
    enum class Kind : std::uint8_t { Standard, Symbolic, Document };

    TextFont(FixupContext& context, std::string base_font, std::string resource)
        : context_(context), base_font_(std::move(base_font)), resource_(std::move(resource)) {
        if (base_font_ == "Symbol" || base_font_ == "ZapfDingbats") {
            kind_ = Kind::Symbolic;
            const auto font = pdf_standard_fonts::StandardFont::from_base_font(base_font_);
            for (unsigned code = 1; code < 256; ++code) {
                const auto code8 = static_cast<std::uint8_t>(code);
                const auto glyph = base_font_ == "Symbol"
                                       ? pdf_standard_fonts::symbol_code_to_name(code8)
                                       : pdf_standard_fonts::generated::metrics::zapf_dingbats_code_to_name(code8);
                if (!glyph || *glyph == ".notdef") continue;
                const auto character = font ? font->glyph_name_to_char(*glyph) : std::nullopt;
                const char32_t shown = character.value_or(0);
                glyphs_.emplace(code8, shown);
                if (character) codes_.emplace(shown, code8);
            }
        }
    }
    // A font of the document's, with the character each code shows.
    TextFont(FixupContext& context, ObjectId id, std::string resource, DocumentFontGlyphs glyphs)
        : context_(context),
          resource_(std::move(resource)),
          kind_(Kind::Document),
          glyphs_(std::move(glyphs.glyphs)),
          code_length_(glyphs.code_length),
          surrogates_(glyphs.surrogates),
          whole_text_only_(glyphs.whole_text_only),
          vertical_(glyphs.vertical),
          vertical_advances_(std::move(glyphs.vertical_advances)),
          default_vertical_advance_(glyphs.default_vertical_advance) {
        tried_ = true;
        for (const auto& [code, character] : glyphs_)
            if (character != 0) codes_.emplace(character, code);
        if (code_length_ > 1) {
            if (glyphs_.empty()) return;
            joining_ = std::move(glyphs.joining);
            cid_widths_ = std::move(glyphs.cid_widths);
            missing_ = glyphs.default_width;
            id_ = id;
            return;
        }
        const Dictionary* font = stored_dict(context_.document, id);
        const Object* first = font != nullptr ? font->find("FirstChar") : nullptr;
        const auto widths = font != nullptr ? numbers_of(font->find("Widths")) : std::nullopt;
        if (first == nullptr || !first->is_integer() || !widths) return;
        first_ = *first->if_integer();
        widths_ = *widths;
        if (const Dictionary* descriptor = objects::dict_at(context_.document, font->find("FontDescriptor")))
            if (const Object* missing = descriptor->find("MissingWidth")) missing_ = number(*missing).value_or(0);
        id_ = id;
    }

    // The name the appearances' resources give it.
    const std::string& resource() const { return resource_; }
    Kind kind() const { return kind_; }
    // The standard font's name; empty for a font of the document's.
    const std::string& base_font() const { return base_font_; }

    // The font's id, made now when it is not yet; none when embedding fails
    // (then no text is drawn).
    std::optional<ObjectId> id() {
        if (!tried_) make();
        return id_;
    }
    // The bytes of each code: 1, or 2 for a composite font.
    std::size_t code_length() const { return code_length_; }
    // Whether the font writes downwards (Identity-V), and how far codes
    // take the pen down, in text-space thousandths.
    bool vertical() const { return vertical_; }
    double descent(std::string_view codes) const {
        double sum = 0;
        for (std::size_t i = 0; i + code_length_ <= codes.size();) {
            const std::size_t n = code_size(codes, i);
            const auto found = vertical_advances_.find(code_at(codes, i, n));
            sum -= found != vertical_advances_.end() ? found->second : default_vertical_advance_;
            i += n;
        }
        return sum;
    }
    // Where the code that ends at `at` starts (`at` past a whole code).
    std::size_t code_start_before(std::string_view codes, std::size_t at) const {
        if (wide_ != nullptr && codes.find(WIDE_FACE) != std::string_view::npos) {
            // The other faces' codes differ in length: read from the start.
            std::size_t start = 0;
            for (std::size_t i = 0; i < at;) {
                start = i;
                i += std::max<std::size_t>(1, code_size(codes, i));
            }
            return start;
        }
        if (other_ != nullptr && at >= 2 && codes[at - 2] == OTHER_FACE) return at - 2;
        if (surrogates_ && at >= 4) {
            const auto high = static_cast<std::uint8_t>(codes[at - 4]), low = static_cast<std::uint8_t>(codes[at - 2]);
            if (high >= 0xD8 && high <= 0xDB && low >= 0xDC && low <= 0xDF) return at - 4;
        }
        return at >= code_length_ ? at - code_length_ : 0;
    }
    // The bytes of the code that starts at `at`: the font's code length, or
    // four for a surrogate pair in a UTF-16 CMap.
    std::size_t code_size(std::string_view codes, std::size_t at) const {
        if (other_ != nullptr && at + 2 <= codes.size() && codes[at] == OTHER_FACE) return 2;
        if (wide_ != nullptr && at + 2 <= codes.size() && codes[at] == WIDE_FACE)
            return 1 + std::min(wide_->code_size(codes, at + 1), codes.size() - at - 1);
        if (surrogates_ && at + 4 <= codes.size()) {
            const auto unit = static_cast<std::uint8_t>(codes[at]);
            if (unit >= 0xD8 && unit <= 0xDB) return 4;
        }
        return code_length_;
    }
    // Whether the font draws a text only when it has every character of
    // it, and how many characters it has been asked for and lacked.
    bool whole_text_only() const { return whole_text_only_; }
    std::size_t misses() const { return misses_; }
    // How many characters asked for were drawn as "?" or left out: those
    // a standard font lacks, and those a font that draws texts in part
    // (a symbol font, a simple font of the form's) has no glyph for.
    std::size_t lost() const { return whole_text_only_ ? replaced_ : replaced_ + misses_; }
    // How many right-to-left runs with letters that join were drawn with
    // the letters apart: the font's codes reach no joined forms.
    std::size_t unjoined() const { return unjoined_; }
    // What the joined forms drawn so far add to the font, as a mark, and
    // the additions since a mark undone: a text that goes whole into
    // another font leaves this one as it was.
    std::size_t joined_mark() const { return journal_.size(); }
    void forget_joined(std::size_t mark) {
        while (journal_.size() > mark) {
            const std::uint16_t code = journal_.back();
            journal_.pop_back();
            added_map_.erase(code);
            if (added_widths_.erase(code) > 0) cid_widths_.erase(code);
        }
    }
    double width(std::uint32_t code) const {
        if (code_length_ > 1) {
            const auto found = cid_widths_.find(code);
            return found != cid_widths_.end() ? found->second : missing_;
        }
        const std::int64_t i = static_cast<std::int64_t>(code) - first_;
        return i >= 0 && i < static_cast<std::int64_t>(widths_.size()) ? widths_[static_cast<std::size_t>(i)]
                                                                       : missing_;
    }
    // The advance of codes in text-space thousandths, with the moves of
    // the shaped runs among them; a cut last code counts nothing.
    double advance(std::string_view codes) const {
        double sum = 0;
        for (std::size_t i = 0; i + code_length_ <= codes.size();) {
            const std::size_t n = code_size(codes, i);
            if (other_ != nullptr && codes[i] == OTHER_FACE)
                sum += n == 2 ? other_->width(static_cast<std::uint8_t>(codes[i + 1])) : 0;
            else if (wide_ != nullptr && codes[i] == WIDE_FACE)
                sum += n > 1 ? wide_->width(code_at(codes, i + 1, n - 1)) : 0;
            else
                sum += width(code_at(codes, i, n));
            i += n;
        }
        if (placed_.empty()) return sum;
        const auto [drawn, after] = placed_codes(codes);
        for (const PlacedCode& code : drawn) sum += code.before;
        return sum + after;
    }
    // The operators that show codes in the current font at a size: the
    // string, or where shaped runs place glyphs off the font's advances
    // (a mark over its base) an array with the moves between them and
    // the rise of the glyphs raised or lowered.
    // The codes as one string, or as runs where some are another face's:
    // a cell of a comb field, shown without the moves of shaped runs.
    std::string shown_plain(std::string_view codes, double size) const {
        if (in_two(codes)) return shown_in_two(codes, size);
        return string_operand(codes) + " Tj\n";
    }
    std::string shown(std::string_view codes, double size) const {
        if (in_two(codes)) return shown_in_two(codes, size);
        if (placed_.empty()) return string_operand(codes) + " Tj\n";
        const auto [drawn, after] = placed_codes(codes);
        if (std::ranges::all_of(drawn, [](const PlacedCode& c) { return c.before == 0 && c.rise == 0; }))
            return string_operand(codes) + " Tj\n";
        std::string out;
        std::string items;
        std::string run;
        double rise = 0;
        const auto end_string = [&]() {
            if (run.empty()) return;
            items += string_operand(run);
            run.clear();
        };
        const auto end_array = [&]() {
            end_string();
            if (!items.empty()) out += "[" + items + "] TJ\n";
            items.clear();
        };
        for (const PlacedCode& code : drawn) {
            // The run's text goes with it: drawn by moves, its marks would
            // be read apart from their letters, on lines of their own.
            if (code.starts != nullptr) {
                end_array();
                std::string units;
                for (const char32_t c : code.starts->text) {
                    if (c >= 0x10000)
                        units += fmt::format("{:04X}{:04X}", 0xD800 + ((c - 0x10000) >> 10),
                                             0xDC00 + ((c - 0x10000) & 0x3FF));
                    else
                        units += fmt::format("{:04X}", static_cast<std::uint32_t>(c));
                }
                out += "/Span << /ActualText <FEFF" + units + "> >> BDC\n";
            }
            if (code.rise != rise) {
                end_array();
                rise = code.rise;
                out += operand(rise * size / 1000) + " Ts\n";
            }
            if (code.before != 0) {
                end_string();
                if (!items.empty()) items += ' ';
                items += operand(-code.before) + ' ';
            }
            run += codes.substr(code.at, code.size);
            if (code.ends) {
                end_array();
                out += "EMC\n";
            }
        }
        end_array();
        if (rise != 0) out += "0 Ts\n";
        return out;
    }
    // A symbol font's characters it lacks go in another face while a
    // field's value is drawn (`LackedInOther`), as the fill writer draws
    // them: their codes are that face's, each after an OTHER_FACE byte
    // (no code of a symbol font, which has no glyph at 0), and shown()
    // draws them as runs in it. Characters beyond WinAnsi, which that
    // face (Helvetica) lacks, go in the font a field of the form without
    // a default appearance of its own is written in, when that is a font
    // of the form's that has them (`wide`, found on first need), after a
    // WIDE_FACE byte (nor is 1 a code of a symbol font). The faces whose
    // codes were drawn since the last call, which the appearance's
    // resources then need.
    std::vector<TextFont*> take_others_used() {
        std::vector<TextFont*> out;
        if (other_used_) out.push_back(other_);
        if (wide_used_ && wide_ != nullptr) out.push_back(wide_);
        other_used_ = wide_used_ = false;
        return out;
    }
    void draw_lacked_in(TextFont* other, std::function<TextFont*()> wide) {
        other_ = other;
        find_wide_ = std::move(wide);
        wide_ = nullptr;
        wide_found_ = false;
        other_used_ = wide_used_ = false;
    }
    // Whether the font has a code for a character.
    bool has_character(char32_t c) const { return codes_.contains(c); }

    // The text as the font's codes, in the order shown: a line with
    // right-to-left characters is laid out by the bidirectional algorithm,
    // and in a font whose program can be shaped through its codes letters
    // that join are drawn in their joined forms (else one by one, counted
    // in unjoined()) and combining marks where the program's positioning
    // puts them over their base (see shown()). Each code shown is
    // remembered with its character.
    std::string encode(std::string_view utf8) {
        // A font that cannot place marks over their letters draws the
        // letters its encoding has with them (é) where there are such.
        std::string letters;
        if (!shapes_marks() && has_marks(utf8)) {
            letters = composed_where_drawn(utf8);
            utf8 = letters;
        }
        if (!has_right_to_left(utf8)) {
            if (has_marks(utf8) && (shapes_marks() || simple_shaper() != nullptr))
                return encode_with_marks(utf32_of(utf8));
            return encode_logical(utf8);
        }
        const auto runs = visual_runs(utf32_of(utf8));
        if (!runs) return encode_logical(utf8);
        std::string out;
        for (const VisualRun& run : *runs) {
            if (!run.right_to_left) {
                out += shapes_marks() && has_marks(run.text) ? encode_with_marks(run.text)
                                                             : encode_logical(utf8_of(run.text));
                continue;
            }
            const bool joins = kind_ == Kind::Document && has_joining_letters(run.text);
            const bool marked = shapes_marks() && has_marks(run.text);
            if (joins || marked) {
                if (marked || !joining_ || !joining_->marks_only)
                    if (auto shaped = encode_shaped(run.text, true)) {
                        out += *shaped;
                        continue;
                    }
                if (joins) ++unjoined_;
            }
            reversed_ = true;
            out += encode_logical(utf8_of(shown_reversed(run.text)));
            reversed_ = false;
        }
        return out;
    }

    // A comb field's cell: its codes, each glyph's place from the base
    // glyph's origin (thousandths; a mark where the program's positioning
    // or the glyph's own bearing puts it over its base) and rise, the base
    // glyph's width, and the text of the glyphs in the order drawn (whether
    // every glyph's text is known).
    struct CombCell {
        struct Glyph {
            std::string code;
            double x = 0;
            double rise = 0;
        };
        std::vector<Glyph> glyphs;
        double width = 0;
        std::u32string text;
        bool complete = true;
    };
    // Codes cell by cell: each base glyph with the marks drawn over it (a
    // mark after its base in a run read left to right, before it in one
    // read right to left, as they are shown), every other code alone.
    std::vector<CombCell> comb_cells(std::string_view codes) const {
        // Where each code is drawn, with the moves of the shaped runs.
        struct At {
            std::size_t at = 0;
            std::size_t size = 0;
            double x = 0;
            double rise = 0;
        };
        std::vector<At> drawn;
        double pen = 0;
        const auto own_width = [&](std::size_t at, std::size_t n) {
            if (n > 1 && other_ != nullptr && codes[at] == OTHER_FACE)
                return other_->width(static_cast<std::uint8_t>(codes[at + 1]));
            if (n > 1 && wide_ != nullptr && codes[at] == WIDE_FACE) return wide_->width(code_at(codes, at + 1, n - 1));
            return width(code_at(codes, at, n));
        };
        if (!placed_.empty()) {
            for (const PlacedCode& code : placed_codes(codes).first) {
                const double x = pen + code.before;
                drawn.push_back({code.at, code.size, x, code.rise});
                pen = x + own_width(code.at, code.size);
            }
        } else {
            for (std::size_t i = 0; i + code_length_ <= codes.size();) {
                const std::size_t n = code_size(codes, i);
                drawn.push_back({i, n, pen, 0});
                pen += own_width(i, n);
                i += n;
            }
        }
        std::vector<CombCell> out;
        std::vector<std::size_t> base_of;
        std::vector<std::vector<std::size_t>> cells;
        std::vector<std::size_t> waiting;
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            const auto mark =
                drawn[k].size == code_length_ ? marks_.find(code_at(codes, drawn[k].at, drawn[k].size)) : marks_.end();
            if (mark != marks_.end() && mark->second) {
                waiting.push_back(k);
                continue;
            }
            if (mark != marks_.end() && !cells.empty() && waiting.empty()) {
                cells.back().push_back(k);
                continue;
            }
            base_of.push_back(k);
            cells.push_back(std::move(waiting));
            waiting.clear();
            cells.back().push_back(k);
        }
        if (!waiting.empty()) {
            if (cells.empty()) {
                base_of.push_back(waiting.front());
                cells.emplace_back();
            }
            cells.back().insert(cells.back().end(), waiting.begin(), waiting.end());
        }
        for (std::size_t c = 0; c < cells.size(); ++c) {
            CombCell cell;
            const At& base = drawn[base_of[c]];
            cell.width = own_width(base.at, base.size);
            for (const std::size_t k : cells[c]) {
                const std::string_view code = codes.substr(drawn[k].at, drawn[k].size);
                cell.glyphs.push_back({std::string(code), drawn[k].x - base.x, drawn[k].rise});
                const std::u32string text =
                    drawn[k].size == code_length_ ? code_text(code_at(codes, drawn[k].at, drawn[k].size)) : U"";
                // A glyph of no known text leaves the cell's text unknown.
                if (text.empty()) cell.complete = false;
                cell.text += text;
            }
            out.push_back(std::move(cell));
        }
        return out;
    }
    // The text a code of a font of the form's shows.
    std::u32string code_text(std::uint32_t code) const {
        if (const auto added = code <= 0xFFFF ? added_map_.find(static_cast<std::uint16_t>(code)) : added_map_.end();
            added != added_map_.end())
            return added->second;
        if (joining_ && joining_->has_tounicode)
            if (const auto held = joining_->mapped.find(code); held != joining_->mapped.end()) return held->second;
        if (const auto own = glyphs_.find(code); own != glyphs_.end() && own->second != 0)
            return std::u32string(1, own->second);
        return {};
    }

private:
    // A code's value from its bytes.
    static std::uint32_t code_at(std::string_view codes, std::size_t at, std::size_t n) {
        std::uint32_t code = 0;
        for (std::size_t k = 0; k < n; ++k) code = code << 8 | static_cast<std::uint8_t>(codes[at + k]);
        return code;
    }
    // Whether combining marks are shaped: the font's program is at hand
    // through its codes, as for joined letters.
    bool shapes_marks() const { return kind_ == Kind::Document && joining_ && joining_->face; }

    // A shaped run whose glyphs the program's positioning puts off the
    // font's advances: the move before each glyph and its rise, and the
    // move after the last, in thousandths of the size.
    struct Placement {
        std::vector<double> before;
        std::vector<double> rise;
        double after = 0;
        // The text of the glyphs in the order drawn (a right-to-left run's
        // characters from its last, as the glyphs' own texts read in
        // turn), which text extractors read for them.
        std::u32string text;
    };
    struct PlacedCode {
        std::size_t at = 0;
        std::size_t size = 0;
        double before = 0;
        double rise = 0;
        // The run the code starts or ends, if any.
        const Placement* starts = nullptr;
        bool ends = false;
    };
    // Codes as drawn: each with the move before it and its rise (the
    // shaped runs' among them, found by their codes: a run of glyphs is
    // placed alike wherever it is drawn), and the move after the last.
    std::pair<std::vector<PlacedCode>, double> placed_codes(std::string_view codes) const {
        std::vector<PlacedCode> out;
        double pending = 0;
        for (std::size_t i = 0; i + code_length_ <= codes.size();) {
            // The runs that begin with this code lie together in the map.
            const Placement* match = nullptr;
            std::size_t length = 0;
            const std::string_view first = codes.substr(i, code_size(codes, i));
            for (auto run = placed_.lower_bound(first); run != placed_.end() && run->first.starts_with(first); ++run)
                if (run->first.size() > length && codes.substr(i, run->first.size()) == run->first) {
                    match = &run->second;
                    length = run->first.size();
                }
            if (match == nullptr) {
                const std::size_t n = code_size(codes, i);
                out.push_back({i, n, pending, 0});
                pending = 0;
                i += n;
                continue;
            }
            for (std::size_t j = i, k = 0; j < i + length; ++k) {
                const std::size_t n = code_size(codes, j);
                out.push_back({j, n, pending + (k < match->before.size() ? match->before[k] : 0),
                               k < match->rise.size() ? match->rise[k] : 0, k == 0 ? match : nullptr,
                               j + n >= i + length});
                pending = 0;
                j += n;
            }
            pending = match->after;
            i += length;
        }
        return {std::move(out), pending};
    }

    // A left-to-right text with combining marks: each base with its marks
    // shaped over the font's program (alone, so that nothing but the marks
    // moves), the other characters as they are; a cluster the program
    // cannot show through the codes goes character by character.
    std::string encode_with_marks(std::u32string_view text) {
        std::vector<std::u32string_view> clusters;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t j = i + 1;
            while (j < text.size() && is_mark(text[j])) ++j;
            clusters.push_back(text.substr(i, j - i));
            i = j;
        }
        std::string out;
        for (const std::u32string_view cluster : clusters) {
            if (has_marks(cluster))
                if (auto shaped = code_length_ == 1 ? encode_simple_shaped(cluster) : encode_shaped(cluster, false)) {
                    out += *shaped;
                    continue;
                }
            out += encode_logical(utf8_of(cluster));
        }
        return out;
    }

    // Whether the font has a code for a character.
    bool draws(char32_t c) const {
        if (kind_ == Kind::Standard) {
            std::string text;
            folivane_support::text::append_utf8(text, c);
            const std::string code = watermark::encode_win_ansi(text);
            return code.size() == 1 && (code[0] != '?' || c == U'?');
        }
        return codes_.contains(c) || (kind_ == Kind::Symbolic && c < 256 && glyphs_.contains(c));
    }
    // The text with each letter and its marks composed (NFC) where the
    // font has the composed letter, as they are elsewhere.
    std::string composed_where_drawn(std::string_view utf8) const {
        const std::u32string text = utf32_of(utf8);
        std::u32string out;
        for (std::size_t i = 0; i < text.size();) {
            std::size_t j = i + 1;
            while (j < text.size() && is_mark(text[j])) ++j;
            const std::u32string_view cluster(text.data() + i, j - i);
            const std::u32string joined = j - i > 1 ? utf32_of(composed(utf8_of(cluster))) : std::u32string(cluster);
            out += std::ranges::all_of(joined, [&](char32_t c) { return draws(c); }) ? joined : std::u32string(cluster);
            i = j;
        }
        return utf8_of(out);
    }
    // For a simple font of the form's whose program is TrueType or
    // OpenType with a Unicode cmap: the program opened for shaping, on
    // first need. None for other fonts.
    const ShapingFace* simple_shaper() {
        if (kind_ != Kind::Document || code_length_ != 1 || !id_) return nullptr;
        if (!simple_tried_) {
            simple_tried_ = true;
            const Document& document = context_.document;
            const Dictionary* font = stored_dict(document, *id_);
            const Object* descriptor = font != nullptr ? font->find("FontDescriptor") : nullptr;
            const ObjectId* ref = descriptor != nullptr ? descriptor->if_reference() : nullptr;
            if (ref == nullptr) return nullptr;
            const auto key = pdfa_fonts::embedded_font_program_key(document, *ref);
            if (!key || (key->first != "FontFile2" && key->first != "FontFile3")) return nullptr;
            const auto program = pdfa_fonts::read_embedded_font_data(document, *ref);
            auto face = program ? pdfa_fonts::open_program_face(*program) : std::nullopt;
            // A bare CFF program shapes through the OpenType program it was
            // unwrapped from.
            if (!face && program && key->first == "FontFile3")
                if (const auto layout = unwrapped_opentype(context_, key->second, *program))
                    face = pdfa_fonts::open_program_face(*layout);
            if (!face || !pdfa_fonts::has_cmap_31(*face)) return nullptr;
            simple_face_ = std::make_unique<pdfa_fonts::ProgramFace>(std::move(*face));
            simple_shaping_ = ShapingFace::open(simple_face_->bytes());
        }
        return simple_shaping_.get();
    }
    // A letter with its marks in a simple font whose codes reach each of
    // their glyphs, shaped over the font's program (its positioning, or
    // HarfBuzz's own from the glyphs' extents where it has none): the codes
    // and the moves that put the marks where the shaper does. None where
    // the shaper draws other glyphs than the characters' own.
    std::optional<std::string> encode_simple_shaped(std::u32string_view cluster) {
        const ShapingFace* shaper = simple_shaper();
        if (shaper == nullptr) return std::nullopt;
        std::string out;
        std::vector<std::uint16_t> own;
        for (const char32_t c : cluster) {
            const auto code = codes_.find(c);
            if (code == codes_.end() || code->second > 0xFF) return std::nullopt;
            out += static_cast<char>(code->second);
            own.push_back(pdfa_fonts::lookup_unicode_cmap_31(*simple_face_, c));
        }
        const std::vector<ShapedGlyph> glyphs = shaper->shape(cluster, false);
        if (glyphs.size() != cluster.size()) return std::nullopt;
        for (std::size_t i = 0; i < glyphs.size(); ++i)
            if (glyphs[i].glyph != own[i] || own[i] == 0) return std::nullopt;
        Placement placement;
        double pen = 0;
        double drawn_pen = 0;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const double at = pen;
            const double drawn_width = width(static_cast<std::uint8_t>(out[i]));
            pen += glyphs[i].advance;
            if (std::abs(glyphs[i].advance - drawn_width) < 1) pen = at + drawn_width;
            const double move = std::round(at + glyphs[i].x_offset - drawn_pen);
            placement.before.push_back(move);
            placement.rise.push_back(std::round(glyphs[i].y_offset));
            drawn_pen += move + drawn_width;
        }
        placement.after = std::round(pen - drawn_pen);
        for (std::size_t i = 0; i < cluster.size(); ++i)
            if (is_mark(cluster[i])) marks_.insert_or_assign(static_cast<std::uint8_t>(out[i]), false);
        if (placement.after != 0 || std::ranges::any_of(placement.before, [](double v) { return v != 0; }) ||
            std::ranges::any_of(placement.rise, [](double v) { return v != 0; })) {
            placement.text = cluster;
            placed_.insert_or_assign(out, std::move(placement));
        }
        return out;
    }

    // The text as the font's codes, character by character in the order
    // given.
    std::string encode_logical(std::string_view utf8) {
        if (kind_ != Kind::Standard) return encode_by_glyphs(utf8);
        std::string out;
        for (std::size_t i = 0; i < utf8.size();) {
            std::size_t n = 1;
            const auto lead = static_cast<unsigned char>(utf8[i]);
            if (lead >= 0xF0)
                n = 4;
            else if (lead >= 0xE0)
                n = 3;
            else if (lead >= 0xC0)
                n = 2;
            n = std::min(n, utf8.size() - i);
            const std::string_view character = utf8.substr(i, n);
            const std::string code = watermark::encode_win_ansi(character);
            i += n;
            // A control (a tab) shows nothing, and its code selects no glyph
            // of the font's encoding, which PDF/A-1 does not allow: it is
            // left out.
            if (code.size() == 1 && static_cast<unsigned char>(code[0]) < 0x20) continue;
            if (code.size() != 1) {
                out += '?';
                ++replaced_;
                continue;
            }
            if (code[0] == '?' && character != "?") ++replaced_;
            out += code;
            const auto units = pdfa_fonts::utf16_of(character);
            if (units && !(code[0] == '?' && character != "?"))
                shown_.emplace(static_cast<std::uint8_t>(code[0]), *units);
            else
                shown_.emplace(static_cast<std::uint8_t>('?'), u"?");
        }
        return out;
    }
    // A run shaped over the font's program in its direction: the CIDs of
    // its glyphs as shown, with the characters each stands for added to
    // the font's ToUnicode map (and the program's advance to /W where it
    // gives the CID none) when finished, and where the program places
    // glyphs off their advances the moves that draw them there. None
    // where the program cannot be shaped or its glyphs are out of the
    // codes' reach: a glyph no CID selects, one the program holds no
    // outline for, one whose CID the map already gives other text. A
    // character the program lacks counts in misses(), so that the whole
    // text goes in a standard font.
    std::optional<std::string> encode_shaped(std::u32string_view run, bool right_to_left) {
        if (!joining_ || !joining_->face) return std::nullopt;
        if (!shaping_tried_) {
            shaping_tried_ = true;
            shaping_ = ShapingFace::open(joining_->face->bytes());
        }
        if (!shaping_) return std::nullopt;
        const std::vector<ShapedGlyph> glyphs = shaping_->shape(run, right_to_left);
        if (glyphs.empty()) return std::nullopt;
        std::set<std::uint32_t> starts;
        for (const ShapedGlyph& g : glyphs) starts.insert(std::min<std::uint32_t>(g.cluster, run.size()));
        // Each cluster's characters: from its first to the next cluster's,
        // less those that show nothing (a zero-width non-joiner, which
        // keeps letters apart, reads as nothing).
        const auto characters_of = [&](std::uint32_t cluster) {
            const auto next = starts.upper_bound(cluster);
            const std::size_t end = next == starts.end() ? run.size() : *next;
            std::u32string out;
            for (const char32_t c : run.substr(cluster, end - std::min<std::size_t>(cluster, end)))
                if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) out += c;
            return out;
        };
        // The text each glyph stands for: a glyph alone in its cluster all
        // of it; of several, each its own character (the glyph the program
        // maps it to), the rest to the first.
        std::vector<std::u32string> texts(glyphs.size());
        for (std::size_t i = 0; i < glyphs.size();) {
            std::size_t j = i;
            while (j < glyphs.size() && glyphs[j].cluster == glyphs[i].cluster) ++j;
            const std::u32string characters = characters_of(glyphs[i].cluster);
            if (j - i == 1) {
                texts[i] = characters;
            } else {
                // The rest: the letters to a glyph with an advance, the
                // marks to one without (a glyph of shadda and fatha over a
                // lam's joined form), else to the first left.
                std::u32string letters;
                std::u32string marks;
                for (const char32_t c : characters) {
                    const std::uint16_t own = pdfa_fonts::lookup_unicode_cmap_31(*joining_->face, c);
                    std::size_t k = i;
                    while (k < j && !(glyphs[k].glyph == own && texts[k].empty())) ++k;
                    if (k < j)
                        texts[k] = std::u32string(1, c);
                    else
                        (is_mark(c) ? marks : letters) += c;
                }
                const auto free_glyph = [&](bool advancing) {
                    for (std::size_t k = i; k < j; ++k)
                        if (texts[k].empty() && (std::abs(glyphs[k].advance) >= 0.5) == advancing) return k;
                    for (std::size_t k = i; k < j; ++k)
                        if (texts[k].empty()) return k;
                    return i;
                };
                if (!letters.empty()) texts[free_glyph(true)] += letters;
                if (!marks.empty()) texts[free_glyph(false)] += marks;
            }
            i = j;
        }
        std::string out;
        std::map<std::uint16_t, std::u32string> adds;
        std::map<std::uint16_t, double> widths;
        bool missing = false;
        // The shaper's pen and the viewer's, which moves by the widths of
        // the CIDs and the moves written so far.
        double pen = 0;
        // The glyphs drawn, as shown: each CID, where the shaper puts it
        // and the width the viewer moves by.
        struct Drawn {
            std::uint16_t code = 0;
            double x = 0;
            double rise = 0;
            double width = 0;
        };
        std::vector<Drawn> drawn;
        std::vector<std::uint16_t> mark_codes;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            const ShapedGlyph& g = glyphs[i];
            const double at = pen;
            pen += g.advance;
            if (g.glyph == 0) {
                // A character the program has no glyph for: the text goes
                // elsewhere, and the font is left as it is.
                ++misses_;
                missing = true;
                continue;
            }
            std::optional<std::uint32_t> cid;
            if (joining_->identity) {
                cid = g.glyph;
            } else if (const auto found = joining_->cid_of_glyph.find(g.glyph); found != joining_->cid_of_glyph.end()) {
                cid = found->second;
            }
            // What HarfBuzz draws for a character that shows nothing takes
            // no room: it is left out.
            if (texts[i].empty() && std::abs(g.advance) < 0.5) continue;
            const char32_t first = texts[i].empty() ? U'\0' : texts[i][0];
            if (!cid || *cid > 0xFFFF || texts[i].empty() ||
                !truetype_glyph_present(*joining_->face, g.glyph, joining_->glyph_count, first))
                return std::nullopt;
            const auto code = static_cast<std::uint16_t>(*cid);
            // The text the font reads the CID as already: one given for this
            // or an earlier value, the map's, or, with no map, its
            // character. A presentation form there (U+FEE3 for a medial
            // meem) becomes the letters it shows, as the value reads;
            // other text keeps the run from being joined.
            std::optional<std::u32string> known;
            if (const auto taken = adds.find(code); taken != adds.end())
                known = taken->second;
            else if (const auto added = added_map_.find(code); added != added_map_.end())
                known = added->second;
            else if (const auto held = joining_->mapped.find(code); held != joining_->mapped.end())
                known = held->second;
            else if (const auto own = glyphs_.find(code);
                     !joining_->has_tounicode && own != glyphs_.end() && own->second != 0)
                known = std::u32string(1, own->second);
            // A ligature is read as one character where one stands for it
            // (U+FEFB for lam and alef): text extractors put the characters
            // of a right-to-left line in reading order one glyph at a
            // time, and would turn a glyph's two letters around.
            std::u32string wanted = texts[i];
            if (wanted.size() > 1) {
                if (known && known->size() == 1 && same_letters(*known, wanted)) {
                    wanted = *known;
                } else {
                    for (char32_t form = 0xFEF5; form <= 0xFEFC; form += 2)
                        if (same_letters(std::u32string(1, form), wanted)) wanted = std::u32string(1, form);
                }
            }
            // A paired character is drawn mirrored ("(" as the glyph of
            // ")"), as a right-to-left line shows it, and read as the
            // glyph's character, as when drawn letter by letter.
            if (wanted.size() == 1 && known && known->size() == 1 &&
                static_cast<char32_t>(u_charMirror(static_cast<UChar32>(wanted[0]))) == (*known)[0])
                wanted = *known;
            if (known && *known == wanted) {
                // Read right as it is.
            } else if (!known || same_letters(*known, wanted)) {
                adds.insert_or_assign(code, wanted);
            } else {
                return std::nullopt;
            }
            // A CID /W gives no width is measured by the program's own
            // advance (as a validator compares them), a mark's 0 included.
            if (!cid_widths_.contains(code)) widths.emplace(code, joining_->face->face.advance(g.glyph));
            out += static_cast<char>(code >> 8);
            out += static_cast<char>(code & 0xFF);
            if (std::ranges::all_of(texts[i], is_mark)) mark_codes.push_back(code);
            // Where the shaper puts the glyph, from where the viewer's pen
            // is; an advance within a thousandth of the width is the
            // width, rounded where the program's units are not thousandths.
            const auto own = cid_widths_.find(code);
            const double drawn_width = own != cid_widths_.end() ? own->second : widths.at(code);
            if (std::abs(g.advance - drawn_width) < 1) pen = at + drawn_width;
            drawn.push_back({code, at + g.x_offset, std::round(g.y_offset), drawn_width});
        }
        if (missing) return out;
        // The moves that put each glyph where the shaper does, from where
        // the viewer's pen is after the glyphs before it.
        Placement placement;
        double drawn_pen = 0;
        for (const Drawn& d : drawn) {
            const double move = std::round(d.x - drawn_pen);
            placement.before.push_back(move);
            placement.rise.push_back(d.rise);
            drawn_pen += move + d.width;
        }
        placement.after = std::round(pen - drawn_pen);
        if (placement.after != 0 || std::ranges::any_of(placement.before, [](double v) { return v != 0; }) ||
            std::ranges::any_of(placement.rise, [](double v) { return v != 0; })) {
            for (const char32_t c : right_to_left ? shown_reversed(run) : std::u32string(run))
                if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
                    placement.text += c;
            placed_.insert_or_assign(out, std::move(placement));
        }
        for (auto& [code, text] : adds) {
            if (!added_map_.contains(code)) journal_.push_back(code);
            added_map_.insert_or_assign(code, std::move(text));
        }
        for (const auto& [code, width] : widths) {
            cid_widths_.emplace(code, width);
            added_widths_.emplace(code, width);
        }
        for (const std::uint16_t code : mark_codes) marks_.insert_or_assign(code, right_to_left);
        return out;
    }

    // A composite font that joined letters were drawn in gets the texts of
    // their CIDs in its ToUnicode map (a new map stream: the old one may
    // serve other fonts) and their widths in its descendant's /W.
    void finish_joined() {
        Document& document = context_.document;
        Dictionary* font = stored_dict_mut(document, *id_);
        if (font == nullptr) return;
        if (!added_map_.empty()) write_joined_map(*font);
        if (!added_widths_.empty()) write_joined_widths(*font);
    }

    void write_joined_map(Dictionary& font) {
        Document& document = context_.document;
        std::map<std::uint16_t, std::u32string> all;
        if (joining_->has_tounicode) {
            all = joining_->mapped;
        } else {
            for (const auto& [code, character] : glyphs_)
                if (character != 0 && code <= 0xFFFF)
                    all.emplace(static_cast<std::uint16_t>(code), std::u32string(1, character));
        }
        for (const auto& [code, text] : added_map_) all.insert_or_assign(code, text);
        std::vector<pdfa_fonts::TwoByteToUnicodeEntry> entries;
        for (const auto& [code, text] : all) {
            std::u16string units;
            for (const char32_t c : text) {
                if (c >= 0x10000) {
                    units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                    units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
                } else {
                    units += static_cast<char16_t>(c);
                }
            }
            entries.push_back({code, std::move(units)});
        }
        const std::string cmap = pdfa_fonts::build_type0_tounicode_cmap(entries);
        Stream stream(Dictionary(), Bytes(cmap.begin(), cmap.end()));
        (void)stream.compress_with_level(6);
        const ObjectId map = document.add_object(Object(std::move(stream)));
        font.set("ToUnicode", Object(map));
    }

    // The program's advances of the joined forms' CIDs, which /W gave
    // none: viewers would draw them at the default width.
    void write_joined_widths(Dictionary& font) {
        Document& document = context_.document;
        const auto stored_mut = [&](const Object* value) -> Object* {
            if (value == nullptr || !value->is_reference()) return nullptr;
            const auto found = document.objects.find(*value->if_reference());
            return found == document.objects.end() ? nullptr : &found->second;
        };
        Object* held = font.find_mut("DescendantFonts");
        if (held != nullptr && held->is_reference()) held = stored_mut(held);
        Array* list = held != nullptr ? held->if_array() : nullptr;
        if (list == nullptr || list->empty()) return;
        Dictionary* cid_font =
            (*list)[0].is_reference() ? stored_dict_mut(document, *(*list)[0].if_reference()) : (*list)[0].if_dict();
        if (cid_font == nullptr) return;
        Object* w = cid_font->find_mut("W");
        if (w != nullptr && w->is_reference()) w = stored_mut(w);
        if (w == nullptr || !w->is_array()) {
            cid_font->set("W", Object(Array{}));
            w = cid_font->find_mut("W");
        }
        Array& runs = *w->if_array();
        for (const auto& [code, width] : added_widths_) {
            runs.push_back(Object(static_cast<std::int64_t>(code)));
            runs.push_back(Object(Array{Object(static_cast<std::int64_t>(width))}));
        }
    }

public:
    // The ToUnicode map of the codes shown, for the fonts made here.
    void finish() {
        if (id_ && kind_ == Kind::Document && joining_ && (!added_map_.empty() || !added_widths_.empty()))
            finish_joined();
        if (!id_ || shown_.empty() || kind_ == Kind::Document) return;
        std::vector<pdfa_fonts::OneByteToUnicodeEntry> entries;
        for (const auto& [code, units] : shown_) entries.push_back({code, units});
        const std::string cmap = pdfa_fonts::build_type1_tounicode_cmap(entries);
        Stream stream(Dictionary(), Bytes(cmap.begin(), cmap.end()));
        (void)stream.compress_with_level(6);
        const ObjectId map = context_.document.add_object(Object(std::move(stream)));
        if (Dictionary* font = stored_dict_mut(context_.document, *id_)) font->set("ToUnicode", Object(map));
    }

private:
    // The codes of a font with its own encoding: each character by the code
    // of its glyph. A symbol font's form values are often written as the
    // codes themselves ("4" for ZapfDingbats' check mark), as viewers read
    // them: a character below 256 with no glyph of its own is taken as the
    // code it is, when that code has a glyph. Other characters are left out.
    std::string encode_by_glyphs(std::string_view utf8) {
        if (other_ != nullptr && other_->id()) return encode_in_two(utf8);
        std::string out;
        std::string_view rest(utf8);
        while (!rest.empty()) {
            const auto character = folivane_support::text::next_utf8(rest);
            if (!character) continue;
            std::optional<std::uint32_t> code;
            if (const auto found = codes_.find(*character); found != codes_.end())
                code = found->second;
            else if (kind_ == Kind::Symbolic && *character < 256 && glyphs_.contains(*character))
                code = *character;
            if (!code) {
                ++misses_;
                continue;
            }
            for (std::size_t k = *code > 0xFFFF ? 4 : code_length_; k-- > 0;)
                out += static_cast<char>((*code >> (8 * k)) & 0xFF);
            if (is_mark(*character)) marks_.insert_or_assign(*code, reversed_);
            const char32_t shown = glyphs_.contains(*code) ? glyphs_.at(*code) : 0;
            if (shown == 0) continue;
            std::string text;
            folivane_support::text::append_utf8(text, shown);
            if (const auto units = pdfa_fonts::utf16_of(text); units && *code < 256)
                shown_.emplace(static_cast<std::uint8_t>(*code), *units);
        }
        return out;
    }

    // The codes of a symbol font's text whose characters it lacks go in the
    // other face: each character in the symbol font when it has a code
    // there, else in the other face (as "?" where that lacks it too), a
    // space or control with its neighbour, by the form filler's rule
    // (`symbol_font_draws`).
    std::string encode_in_two(std::string_view utf8) {
        const auto code_of = [&](char32_t character) -> std::optional<std::uint32_t> {
            if (const auto found = codes_.find(character); found != codes_.end()) return found->second;
            if (character < 256 && glyphs_.contains(character)) return character;
            return std::nullopt;
        };
        std::u32string line;
        std::vector<std::pair<char32_t, std::optional<std::uint32_t>>> characters;
        std::string_view rest(utf8);
        while (!rest.empty())
            if (const auto character = folivane_support::text::next_utf8(rest)) {
                line.push_back(*character);
                characters.emplace_back(*character, code_of(*character));
            }
        const std::vector<bool> symbolic = pdf_standard_fonts::symbol_font_draws(
            line, [&](char32_t character) { return code_of(character).has_value(); });
        // Which lacked characters go in the wide face: those WinAnsi lacks
        // that it has, and the spaces that go with them.
        const auto in_win_ansi = [](char32_t c) {
            std::string text;
            folivane_support::text::append_utf8(text, c);
            const std::string code = watermark::encode_win_ansi(text);
            return code.size() == 1 && (code[0] != '?' || c == U'?');
        };
        std::vector<bool> wide(characters.size(), false);
        for (std::size_t i = 0; i < characters.size(); ++i) {
            const char32_t c = characters[i].first;
            if (symbolic[i] || c < U' ' || c == U' ' || in_win_ansi(c)) continue;
            TextFont* face = wide_face();
            wide[i] = face != nullptr && face->has_character(c);
        }
        for (std::size_t i = 0; i < characters.size(); ++i) {
            if (symbolic[i] || characters[i].first != U' ' || wide_ == nullptr || !wide_->has_character(U' ')) continue;
            std::size_t before = i, after = i + 1;
            while (before > 0 && !symbolic[before - 1] && characters[before - 1].first == U' ') --before;
            while (after < characters.size() && !symbolic[after] && characters[after].first == U' ') ++after;
            // With the character before it, or at the start of the other
            // face's run with the one after it, as the runs are cut.
            if (before > 0 && !symbolic[before - 1])
                wide[i] = wide[before - 1];
            else
                wide[i] = after < characters.size() && wide[after];
        }
        std::string out;
        for (std::size_t i = 0; i < characters.size(); ++i) {
            const auto& [character, code] = characters[i];
            std::string text;
            folivane_support::text::append_utf8(text, character);
            if (wide[i]) {
                const std::string codes = wide_->encode_logical(text);
                if (!codes.empty()) {
                    out += WIDE_FACE;
                    out += codes;
                    wide_used_ = true;
                }
                continue;
            }
            if (!symbolic[i]) {
                // A control shows nothing in either face, and the standard
                // font's encoding gives it no glyph: left out, as the
                // symbol font leaves it.
                if (character < U' ') {
                    ++misses_;
                    continue;
                }
                // The other face is a standard font: one WinAnsi byte.
                const std::string other = other_->encode_logical(text);
                if (other.size() == 1 && other[0] != OTHER_FACE) {
                    out += OTHER_FACE;
                    out += other;
                    other_used_ = true;
                }
                continue;
            }
            if (!code) {
                ++misses_;
                continue;
            }
            out += static_cast<char>(*code);
            const char32_t shown = glyphs_.contains(*code) ? glyphs_.at(*code) : 0;
            if (shown == 0) continue;
            std::string drawn;
            folivane_support::text::append_utf8(drawn, shown);
            if (const auto units = pdfa_fonts::utf16_of(drawn); units && *code < 256)
                shown_.emplace(static_cast<std::uint8_t>(*code), *units);
        }
        return out;
    }
    // Whether codes hold another face's.
    bool in_two(std::string_view codes) const {
        return (other_ != nullptr && codes.find(OTHER_FACE) != std::string_view::npos) ||
               (wide_ != nullptr && codes.find(WIDE_FACE) != std::string_view::npos);
    }
    // The wide face, found the first time a character needs it.
    TextFont* wide_face() {
        if (!wide_found_) {
            wide_found_ = true;
            wide_ = find_wide_ ? find_wide_() : nullptr;
        }
        return wide_;
    }
    // Codes in two or three faces shown as runs, each in its face; the
    // symbol font is the current one before and after.
    std::string shown_in_two(std::string_view codes, double size) const {
        std::string out;
        std::string run;
        const TextFont* current = this;
        const auto end_run = [&] {
            if (!run.empty()) out += string_operand(run) + " Tj\n";
            run.clear();
        };
        for (std::size_t i = 0; i < codes.size();) {
            const TextFont* face = this;
            std::size_t n = 1;
            if (other_ != nullptr && codes[i] == OTHER_FACE && i + 1 < codes.size()) {
                face = other_;
                n = 2;
            } else if (wide_ != nullptr && codes[i] == WIDE_FACE && i + 1 < codes.size()) {
                face = wide_;
                n = code_size(codes, i);
            }
            if (face != current) {
                end_run();
                out += fmt::format("/{} {} Tf\n", face->resource(), operand(size));
                current = face;
            }
            run += codes.substr(face == this ? i : i + 1, face == this ? 1 : n - 1);
            i += n;
        }
        end_run();
        if (current != this) out += fmt::format("/{} {} Tf\n", resource_, operand(size));
        return out;
    }

    void make() {
        tried_ = true;
        Document& document = context_.document;
        const auto source = pdfa_fonts::FontSource::standard(base_font_);
        if (!source) return;
        Dictionary dict{
            {"Type", Object::name("Font")}, {"Subtype", Object::name("Type1")}, {"BaseFont", Object::name(base_font_)}};
        if (kind_ == Kind::Standard) dict.set("Encoding", Object::name("WinAnsiEncoding"));
        const ObjectId id = document.add_object(Object(std::move(dict)));
        pdfa_fonts::EmbedSettings settings;
        settings.pdfa1 = context_.part() == 1;
        const pdfa_fonts::NonEmbeddedFont target{base_font_, "Type1", id, id, false};
        const Dictionary* font = nullptr;
        if (pdfa_fonts::embed_font_on_target(document, target, *source, settings)) font = stored_dict(document, id);
        const Object* first = font != nullptr ? font->find("FirstChar") : nullptr;
        const auto widths = font != nullptr ? numbers_of(font->find("Widths")) : std::nullopt;
        if (first == nullptr || !first->is_integer() || !widths) {
            context_.warn(fmt::format(
                "annotations keep an empty appearance: no font could be embedded for their text ({})", base_font_));
            document.objects.erase(id);
            return;
        }
        first_ = *first->if_integer();
        widths_ = *widths;
        id_ = id;
        // PDF/A-1 asks a Type 1 program for the list of its glyphs, which the
        // font step gave the document's own fonts before this pass.
        if (context_.part() == 1) (void)pdfa_fonts::fix_type1_charset(document);
    }

    FixupContext& context_;
    std::string base_font_;
    std::string resource_;
    Kind kind_ = Kind::Standard;
    bool tried_ = false;
    std::optional<ObjectId> id_;
    std::int64_t first_ = 0;
    std::vector<double> widths_;
    double missing_ = 500;
    std::map<std::uint8_t, std::u16string> shown_;
    // For the fonts with their own encoding: the character of each code's
    // glyph (0 for a glyph of no known character), and the code of each
    // character.
    std::map<std::uint32_t, char32_t> glyphs_;
    std::map<char32_t, std::uint32_t> codes_;
    std::size_t code_length_ = 1;
    bool surrogates_ = false;
    bool whole_text_only_ = false;
    bool vertical_ = false;
    std::map<std::uint32_t, double> vertical_advances_;
    double default_vertical_advance_ = -1000;
    std::size_t misses_ = 0;
    std::size_t replaced_ = 0;
    // The face a symbol font's lacked characters go in, while one is
    // given, and whether codes of it were made since last asked.
    static constexpr char OTHER_FACE = '\0';
    static constexpr char WIDE_FACE = '\1';
    TextFont* other_ = nullptr;
    bool other_used_ = false;
    std::function<TextFont*()> find_wide_;
    TextFont* wide_ = nullptr;
    bool wide_found_ = false;
    bool wide_used_ = false;
    std::map<std::uint32_t, double> cid_widths_;
    // Joined letters: the program, opened for shaping on first use, and
    // what the drawn joined forms add to the font's map and widths.
    std::shared_ptr<const JoiningProgram> joining_;
    bool shaping_tried_ = false;
    std::unique_ptr<ShapingFace> shaping_;
    std::map<std::uint16_t, std::u32string> added_map_;
    std::map<std::uint16_t, double> added_widths_;
    std::vector<std::uint16_t> journal_;
    // A simple font's program, opened for shaping marks on first need.
    bool simple_tried_ = false;
    std::unique_ptr<pdfa_fonts::ProgramFace> simple_face_;
    std::unique_ptr<ShapingFace> simple_shaping_;
    // The shaped runs drawn off the font's advances, by their codes.
    std::map<std::string, Placement, std::less<>> placed_;
    // The codes drawn for combining marks alone, each with whether it is
    // drawn before its base (in a run shown right to left); and whether
    // the characters encoded now are a right-to-left run's, reversed.
    std::map<std::uint32_t, bool> marks_;
    bool reversed_ = false;
    std::size_t unjoined_ = 0;
};

// A string operand with the characters the syntax reserves escaped.
std::string string_operand(std::string_view bytes) {
    std::string out = "(";
    for (const char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        if (c == '\r') {
            out += "\\r";
            continue;
        }
        out += c;
    }
    return out + ")";
}

// The font size and the fill colour operator of a default appearance
// string ("/Helv 12 Tf 0 0 1 rg"): size 0 (fit) and a missing one are 12,
// a missing colour black.
std::pair<double, std::string> text_style(const Dictionary& annotation) {
    double size = 12;
    std::string colour = "0 g";
    const Object* da = annotation.find("DA");
    const auto* text = da != nullptr ? da->if_string() : nullptr;
    if (text == nullptr) return {size, colour};
    std::vector<double> operands;
    std::string_view rest(reinterpret_cast<const char*>(text->bytes.data()), text->bytes.size());
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
        const std::string token(rest.substr(0, end));
        rest.remove_prefix(end);
        char* stop = nullptr;
        const double value = std::strtod(token.c_str(), &stop);
        if (!token.empty() && stop == token.c_str() + token.size() && std::isfinite(value)) {
            operands.push_back(value);
            continue;
        }
        const auto last = [&](std::size_t n) {
            std::string out;
            for (std::size_t i = operands.size() - n; i < operands.size(); ++i)
                out += operand(std::clamp(operands[i], 0.0, 1.0)) + " ";
            return out;
        };
        if (token == "Tf" && !operands.empty()) {
            if (operands.back() > 0) size = std::min(operands.back(), 1000.0);
        } else if (token == "g" && operands.size() >= 1) {
            colour = last(1) + "g";
        } else if (token == "rg" && operands.size() >= 3) {
            colour = last(3) + "rg";
        } else if (token == "k" && operands.size() >= 4) {
            colour = last(4) + "k";
        }
        operands.clear();
    }
    return {size, colour};
}

// Whether a default appearance string sets a font size of 0 (fit the box).
bool text_style_size_is_zero(const Object& da) {
    const auto* text = da.if_string();
    if (text == nullptr) return false;
    const std::string_view all(reinterpret_cast<const char*>(text->bytes.data()), text->bytes.size());
    const std::size_t tf = all.rfind("Tf");
    if (tf == std::string_view::npos) return false;
    const std::string_view before = all.substr(0, tf);
    const std::size_t end = before.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos) return false;
    const std::size_t start = before.find_last_of(" \t\r\n", end);
    const std::string_view size = before.substr(start == std::string_view::npos ? 0 : start + 1,
                                                end - (start == std::string_view::npos ? 0 : start + 1) + 1);
    return size == "0" || size == "0.0" || size == ".0" || size == "0.";
}

// The text broken into lines as viewers lay it out: at its own line
// breaks, and between words where a line would pass `room`; at most
// `max_lines` lines, each as the font's codes. With `split_words`, a word
// wider than the room is broken between its characters, as a form field's
// text is.
std::vector<std::string> break_lines(TextFont& font, std::string_view text, double size, double room,
                                     std::size_t max_lines, bool split_words = false) {
    const auto advance = [&](std::string_view codes) { return font.advance(codes) * size / 1000; };
    std::vector<std::string> lines;
    // The words of each line in reading order, for a text with
    // right-to-left characters, whose lines are laid out whole once
    // broken (a piece of a word split between characters keeps its codes).
    const bool bidirectional = has_right_to_left(text);
    std::vector<std::optional<std::string>> texts;
    const auto end_line = [&](std::string codes, std::optional<std::string> words) {
        lines.push_back(std::move(codes));
        texts.push_back(std::move(words));
    };
    const std::string space = font.encode(" ");
    const double space_width = advance(space);
    std::string_view rest(text);
    while (lines.size() < max_lines) {
        std::size_t cut = rest.find_first_of("\r\n");
        const std::string_view paragraph = rest.substr(0, cut);
        std::string line;
        std::string line_text;
        bool line_whole = true;
        const auto words_of_line = [&]() { return line_whole ? std::optional(line_text) : std::nullopt; };
        double line_width = 0;
        std::size_t at = 0;
        while (at <= paragraph.size() && lines.size() < max_lines) {
            const std::size_t end = std::min(paragraph.find(' ', at), paragraph.size());
            const std::string_view word_text = paragraph.substr(at, end - at);
            bool word_whole = true;
            std::string word = font.encode(word_text);
            double word_width = advance(word);
            if (split_words && word_width > room) {
                // The characters that fit go on lines of their own (the
                // line so far is ended first); the rest of the word is
                // placed as a word.
                if (!line.empty()) {
                    end_line(std::move(line), words_of_line());
                    line.clear();
                    line_text.clear();
                    line_width = 0;
                }
                // A right-to-left word is shown reversed: its first
                // characters are the codes at its right end.
                const bool from_the_right = bidirectional && starts_right_to_left(word_text);
                std::size_t from = 0;
                std::size_t to = word.size();
                while (word_width > room && lines.size() < max_lines) {
                    std::size_t fit = 0;
                    double taken = 0;
                    if (from_the_right) {
                        fit = font.code_start_before(word, to);
                        taken = advance(std::string_view(word).substr(fit, to - fit));
                        while (fit > from) {
                            const std::size_t start = font.code_start_before(word, fit);
                            const double next = advance(std::string_view(word).substr(start, fit - start));
                            if (taken + next > room) break;
                            taken += next;
                            fit = start;
                        }
                        if (fit <= from) break;
                        end_line(word.substr(fit, to - fit), std::nullopt);
                        to = fit;
                    } else {
                        fit = from + font.code_size(word, from);
                        taken = advance(std::string_view(word).substr(from, fit - from));
                        while (fit < to) {
                            const std::size_t n = font.code_size(word, fit);
                            const double next = advance(std::string_view(word).substr(fit, n));
                            if (taken + next > room) break;
                            taken += next;
                            fit += n;
                        }
                        if (fit >= to) break;
                        end_line(word.substr(from, fit - from), std::nullopt);
                        from = fit;
                    }
                    word_width -= taken;
                }
                if (lines.size() >= max_lines) break;
                word_whole = from == 0 && to == word.size();
                word = word.substr(from, to - from);
            }
            if (line.empty()) {
                line = std::move(word);
                line_text = std::string(word_text);
                line_whole = word_whole;
                line_width = word_width;
            } else if (line_width + space_width + word_width > room) {
                end_line(std::move(line), words_of_line());
                line = std::move(word);
                line_text = std::string(word_text);
                line_whole = word_whole;
                line_width = word_width;
            } else {
                line += space;
                line += word;
                line_text += ' ';
                line_text += word_text;
                line_whole = line_whole && word_whole;
                line_width += space_width + word_width;
            }
            at = end + 1;
        }
        if (lines.size() < max_lines) end_line(line, words_of_line());
        if (cut == std::string_view::npos) break;
        if (rest.substr(cut, 2) == "\r\n") ++cut;
        rest.remove_prefix(cut + 1);
    }
    if (bidirectional)
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (texts[i] && has_right_to_left(*texts[i])) lines[i] = font.encode(*texts[i]);
    return lines;
}

double codes_width(TextFont& font, std::string_view codes, double size) { return font.advance(codes) * size / 1000; }

// ---- rich text --------------------------------------------------------------

// The characters of rich text (/RC, XHTML) without its markup: paragraphs
// and line breaks as line breaks, the five named entities and numbered
// ones as their characters.
std::string rich_text_plain(std::string_view xhtml) {
    std::string out;
    // Only Unicode scalar values are written; NUL and the rest are dropped.
    const auto append_code_point = [&](std::uint32_t cp) {
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return;
        folivane_support::text::append_utf8(out, static_cast<char32_t>(cp));
    };
    bool in_body = xhtml.find("<body") == std::string_view::npos;
    for (std::size_t i = 0; i < xhtml.size();) {
        const char c = xhtml[i];
        if (c == '<') {
            const std::size_t close = xhtml.find('>', i);
            if (close == std::string_view::npos) break;
            std::string tag;
            for (std::size_t j = i + 1; j < close && !std::isspace(static_cast<unsigned char>(xhtml[j])); ++j)
                tag += static_cast<char>(std::tolower(static_cast<unsigned char>(xhtml[j])));
            if (tag.starts_with("body")) in_body = true;
            // A paragraph's end, or a break, ends a line; a paragraph that
            // follows text starts one.
            if (in_body && (tag == "br" || tag == "br/" || tag == "/p" || tag == "/div") && !out.empty()) out += '\r';
            i = close + 1;
            continue;
        }
        if (c == '&') {
            const std::size_t semi = xhtml.find(';', i);
            if (semi != std::string_view::npos && semi - i <= 10) {
                const std::string_view entity = xhtml.substr(i + 1, semi - i - 1);
                static constexpr std::pair<std::string_view, char> NAMED[] = {
                    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
                bool known = false;
                for (const auto& [name, ch] : NAMED)
                    if (entity == name) {
                        if (in_body) out += ch;
                        known = true;
                    }
                if (!known && entity.size() > 1 && entity[0] == '#') {
                    const bool hex = entity[1] == 'x' || entity[1] == 'X';
                    const std::string digits(entity.substr(hex ? 2 : 1));
                    char* stop = nullptr;
                    const unsigned long cp = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
                    if (!digits.empty() && stop == digits.c_str() + digits.size()) {
                        if (in_body) append_code_point(static_cast<std::uint32_t>(std::min(cp, 0x110000UL)));
                        known = true;
                    }
                }
                if (known) {
                    i = semi + 1;
                    continue;
                }
            }
        }
        if (in_body) out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
        ++i;
    }
    while (!out.empty() && (out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}

// The text a string or a stream holds, as UTF-8 (a text string decoded).
std::optional<std::string> text_of(const Document& document, const Object* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_reference()) value = pdfa_fonts::stored_object(document, *value->if_reference());
    if (value == nullptr) return std::nullopt;
    if (value->is_string()) {
        auto text = folivane_objkit::common_data_structures::decode_text_string(*value);
        return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
    }
    if (const Stream* stream = value->if_stream()) {
        // No text needs more than a megabyte; a stream that inflates past
        // that is not read.
        constexpr std::size_t TEXT_LIMIT = std::size_t{1} << 20;
        const auto bytes = document.decode_stream(*stream, TEXT_LIMIT, true);
        if (!bytes) return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }
    return std::nullopt;
}

// The size, colour and alignment a default style string (/DS, as CSS:
// "font: Helvetica 12pt; color:#FF0000; text-align:center") sets; each
// none where it says nothing.
struct RichStyle {
    std::optional<double> size;
    std::optional<std::string> colour;
    std::optional<std::int64_t> quadding;
};

// Calls `take(property, value)` for each "property: value" declaration of a
// CSS style text: the property in lower case without white space, the value
// as written without the white space around it.
template <typename Take>
void for_each_css_declaration(std::string_view css, Take&& take) {
    std::size_t at = 0;
    while (at < css.size()) {
        const std::size_t end = std::min(css.find(';', at), css.size());
        const std::string_view declaration = css.substr(at, end - at);
        at = end + 1;
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos) continue;
        std::string property;
        for (const char c : declaration.substr(0, colon))
            if (!std::isspace(static_cast<unsigned char>(c)))
                property += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string_view value = declaration.substr(colon + 1);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.remove_prefix(1);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
        take(std::string_view(property), value);
    }
}

RichStyle rich_style(std::string_view css) {
    RichStyle style;
    for_each_css_declaration(css, [&](std::string_view property, std::string_view value) {
        if (property == "font" || property == "font-size") {
            // The size is the number written with "pt".
            for (std::size_t pt = value.find("pt"); pt != std::string_view::npos; pt = value.find("pt", pt + 2)) {
                std::size_t begin = pt;
                while (begin > 0 &&
                       (std::isdigit(static_cast<unsigned char>(value[begin - 1])) || value[begin - 1] == '.'))
                    --begin;
                if (begin == pt) continue;
                const std::string digits(value.substr(begin, pt - begin));
                const double size = std::strtod(digits.c_str(), nullptr);
                if (size > 0 && std::isfinite(size)) style.size = std::min(size, 1000.0);
                break;
            }
        } else if (property == "color" && value.size() == 7 && value[0] == '#') {
            const std::string hex(value.substr(1));
            char* stop = nullptr;
            const unsigned long rgb = std::strtoul(hex.c_str(), &stop, 16);
            if (stop == hex.c_str() + hex.size())
                style.colour = fmt::format("{} {} {} rg", operand(((rgb >> 16) & 0xFF) / 255.0),
                                           operand(((rgb >> 8) & 0xFF) / 255.0), operand((rgb & 0xFF) / 255.0));
        } else if (property == "text-align") {
            if (value == "left") style.quadding = 0;
            if (value == "center") style.quadding = 1;
            if (value == "right") style.quadding = 2;
        }
    });
    return style;
}

// The style of a stretch of rich text: what its markup's style attributes
// (font-family, font-size, font-weight, font-style, color and the font
// shorthand) and its <b>, <strong>, <i> and <em> elements set; each none
// where nothing set it, so that the default appearance's holds.
struct SpanStyle {
    std::optional<std::string> family;
    std::optional<double> size;
    std::optional<std::string> colour;
    bool bold = false;
    bool italic = false;
};

// A run of rich text in one style; "\r" ends a line.
struct RichRun {
    std::string text;
    SpanStyle style;
};

// The fill colour operator of a CSS colour (#RRGGBB, #RGB, rgb(r, g, b)).
std::optional<std::string> css_colour(std::string_view value) {
    unsigned long rgb = 0;
    if (value.size() == 7 && value[0] == '#') {
        const std::string hex(value.substr(1));
        char* stop = nullptr;
        rgb = std::strtoul(hex.c_str(), &stop, 16);
        if (stop != hex.c_str() + hex.size()) return std::nullopt;
    } else if (value.size() == 4 && value[0] == '#') {
        const std::string hex(value.substr(1));
        char* stop = nullptr;
        const unsigned long short_rgb = std::strtoul(hex.c_str(), &stop, 16);
        if (stop != hex.c_str() + hex.size()) return std::nullopt;
        for (int shift = 8; shift >= 0; shift -= 4) rgb = (rgb << 8) | (((short_rgb >> shift) & 0xF) * 17);
    } else if (value.starts_with("rgb(") && value.ends_with(")")) {
        std::string inside(value.substr(4, value.size() - 5));
        std::replace(inside.begin(), inside.end(), ',', ' ');
        const char* at = inside.c_str();
        for (int i = 0; i < 3; ++i) {
            char* stop = nullptr;
            const double v = std::strtod(at, &stop);
            if (stop == at || !std::isfinite(v)) return std::nullopt;
            rgb = (rgb << 8) | static_cast<unsigned long>(std::clamp(v, 0.0, 255.0));
            at = stop;
        }
    } else {
        return std::nullopt;
    }
    return fmt::format("{} {} {} rg", operand(((rgb >> 16) & 0xFF) / 255.0), operand(((rgb >> 8) & 0xFF) / 255.0),
                       operand((rgb & 0xFF) / 255.0));
}

// A size written in points ("12pt", "12.5", "12px" taken as points).
std::optional<double> css_size(std::string_view value) {
    const std::string digits(value);
    char* stop = nullptr;
    const double size = std::strtod(digits.c_str(), &stop);
    if (stop == digits.c_str() || !(size > 0) || !std::isfinite(size)) return std::nullopt;
    const std::string_view unit = std::string_view(stop);
    if (!unit.empty() && unit != "pt" && unit != "px") return std::nullopt;
    return std::min(size, 1000.0);
}

// The declarations of a CSS style text applied to a style.
void apply_css(SpanStyle& style, std::string_view css) {
    const auto trim = [](std::string& v) {
        const std::size_t a = v.find_first_not_of(" \t\r\n"), b = v.find_last_not_of(" \t\r\n");
        v = a == std::string::npos ? std::string() : v.substr(a, b - a + 1);
    };
    for_each_css_declaration(css, [&](std::string_view property, std::string_view written) {
        std::string value;
        for (const char c : written) value += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (property == "font-family") {
            style.family = value;
        } else if (property == "font-size") {
            if (const auto size = css_size(value)) style.size = *size;
        } else if (property == "font-weight") {
            const double weight = std::strtod(value.c_str(), nullptr);
            style.bold = value == "bold" || value == "bolder" || weight >= 600;
        } else if (property == "font-style") {
            style.italic = value == "italic" || value == "oblique";
        } else if (property == "color") {
            if (const auto colour = css_colour(value)) style.colour = *colour;
        } else if (property == "font") {
            // "italic bold 12pt Helvetica": the words before the size are
            // its style and weight, the rest after it the family.
            std::size_t from = 0;
            bool sized = false;
            while (from < value.size() && !sized) {
                const std::size_t stop = std::min(value.find(' ', from), value.size());
                const std::string word = value.substr(from, stop - from);
                from = stop + 1;
                if (word == "bold" || word == "bolder" || std::strtod(word.c_str(), nullptr) >= 600) style.bold = true;
                if (word == "italic" || word == "oblique") style.italic = true;
                if (const auto size = css_size(word.substr(0, word.find('/')))) {
                    style.size = *size;
                    sized = true;
                }
            }
            if (sized && from < value.size()) {
                std::string family = value.substr(from);
                trim(family);
                if (!family.empty()) style.family = family;
            }
        }
    });
}

// The runs of rich text (/RC, XHTML), each in the style its markup gives
// it: paragraphs and line breaks end lines, entities are their characters
// (as rich_text_plain reads them). Elements nest at most 64 deep; deeper
// ones take their parent's style.
std::vector<RichRun> rich_text_runs(std::string_view xhtml, const SpanStyle& base) {
    std::vector<RichRun> runs;
    std::vector<SpanStyle> stack{base};
    std::size_t extra_depth = 0;
    bool in_body = xhtml.find("<body") == std::string_view::npos;
    std::string pending;
    const auto flush = [&] {
        if (pending.empty()) return;
        runs.push_back({std::move(pending), stack.back()});
        pending.clear();
    };
    std::size_t written = 0;
    for (std::size_t i = 0; i < xhtml.size();) {
        const char c = xhtml[i];
        if (c != '<') {
            // Text up to the next element, its entities read and its white
            // space made spaces; a space at its end separates it from the
            // next run.
            const std::size_t next = std::min(xhtml.find('<', i), xhtml.size());
            if (in_body) {
                const std::string_view raw = xhtml.substr(i, next - i);
                std::string text = rich_text_plain(fmt::format("<body>{}</body>", raw));
                if (!raw.empty() && std::isspace(static_cast<unsigned char>(raw.back()))) text += ' ';
                written += text.size();
                pending += text;
            }
            i = next;
            continue;
        }
        const std::size_t close = xhtml.find('>', i);
        if (close == std::string_view::npos) break;
        const std::string_view tag_text = xhtml.substr(i + 1, close - i - 1);
        i = close + 1;
        std::string tag;
        for (const char t : tag_text) {
            if (std::isspace(static_cast<unsigned char>(t)) || (t == '/' && !tag.empty())) break;
            tag += static_cast<char>(std::tolower(static_cast<unsigned char>(t)));
        }
        if (tag.starts_with("?") || tag.starts_with("!")) continue;
        if (tag == "body") in_body = true;
        if (!in_body) continue;
        const bool closing = tag.starts_with("/");
        const bool empty_element = tag_text.ends_with("/");
        const std::string element = closing ? tag.substr(1) : tag;
        if (element == "br" || (closing && (element == "p" || element == "div"))) {
            if (written > 0 || !pending.empty()) {
                while (pending.ends_with(' ')) pending.pop_back();
                pending += '\r';
            }
        }
        if (element == "br" || empty_element) continue;
        flush();
        if (closing) {
            if (extra_depth > 0)
                --extra_depth;
            else if (stack.size() > 1)
                stack.pop_back();
            continue;
        }
        if (stack.size() >= 64) {
            ++extra_depth;
            continue;
        }
        SpanStyle style = stack.back();
        if (element == "b" || element == "strong") style.bold = true;
        if (element == "i" || element == "em") style.italic = true;
        for (const std::string_view quote : {"\"", "'"}) {
            const std::string key = fmt::format("style={}", quote);
            if (const std::size_t at = tag_text.find(key); at != std::string_view::npos) {
                const std::size_t from = at + key.size();
                const std::size_t to = std::min(tag_text.find(quote, from), tag_text.size());
                apply_css(style, tag_text.substr(from, to - from));
                break;
            }
        }
        stack.push_back(std::move(style));
    }
    flush();
    while (!runs.empty()) {
        std::string& last = runs.back().text;
        while (!last.empty() && (last.back() == '\r' || last.back() == ' ')) last.pop_back();
        if (!last.empty()) break;
        runs.pop_back();
    }
    return runs;
}

// The standard font a rich-text family names, in its weight and slant:
// Times for serif faces, Courier for fixed-pitch ones, Helvetica for the
// rest; none for a family of no standard font and no generic name, which
// then keeps the default appearance's font.
std::optional<std::string> standard_font_of_family(std::string_view family, bool bold, bool italic) {
    std::string lower;
    for (const char c : family) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string root;
    if (lower.find("courier") != std::string::npos || lower.find("mono") != std::string::npos)
        root = "Courier";
    else if (lower.find("times") != std::string::npos ||
             (lower.find("serif") != std::string::npos && lower.find("sans") == std::string::npos))
        root = "Times";
    else if (lower.find("helvetica") != std::string::npos || lower.find("arial") != std::string::npos ||
             lower.find("sans") != std::string::npos)
        root = "Helvetica";
    else
        return std::nullopt;
    if (root == "Times")
        return bold && italic ? "Times-BoldItalic" : bold ? "Times-Bold" : italic ? "Times-Italic" : "Times-Roman";
    const std::string slant = italic ? "Oblique" : "";
    return bold || italic ? root + "-" + (bold ? "Bold" : "") + slant : root;
}

// ---- free text ------------------------------------------------------------------

// A callout's line (/CL: from the point it points at, through a knee, to
// the box), page space; none without one. /CL means nothing to a free
// text of another intent (/IT), though producers write it there too.
std::optional<std::vector<double>> callout_line(const Dictionary& annotation) {
    if (!name_is(annotation.find("Subtype"), "FreeText") || !name_is(annotation.find("IT"), "FreeTextCallout"))
        return std::nullopt;
    auto cl = numbers_of(annotation.find("CL"));
    if (!cl || (cl->size() != 4 && cl->size() != 6)) return std::nullopt;
    if (!std::all_of(cl->begin(), cl->end(), [](double v) { return std::isfinite(v); })) return std::nullopt;
    return cl;
}

// Whether two texts hold the same words, white space aside (a no-break
// space, which rich text often has where the plain text has a space,
// included).
bool same_words(std::string_view a, std::string_view b) {
    const auto words = [](std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
            if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') space = true, ++i;
            if (space && (out.empty() || out.back() == ' ')) continue;
            out += space ? ' ' : c;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    };
    return words(a) == words(b);
}

// A piece of a laid-out line of rich text: codes in one font, size and
// colour.
struct RichPiece {
    TextFont* font = nullptr;
    double size = 12;
    std::string colour;
    std::string codes;
    double width = 0;
};

struct RichLine {
    std::vector<RichPiece> pieces;
    double width = 0;
    double tallest = 0;
};

// Rich-text runs laid out in lines as viewers lay them out: at the text's
// own breaks, and between words where a line would pass `room`, each
// piece in its run's font, size and colour; no more lines than fill
// `height`.
std::vector<RichLine> rich_lines(const std::vector<RichRun>& runs, double room, double height,
                                 const std::function<RichPiece(const SpanStyle&)>& piece_of) {
    std::vector<RichLine> lines(1);
    std::vector<RichPiece> word;
    double word_width = 0;
    std::optional<RichPiece> space;
    double used = 0;
    const auto full = [&] { return used > height; };
    const auto end_line = [&] {
        used += lines.back().tallest * 1.2;
        lines.emplace_back();
    };
    const auto place_word = [&] {
        if (word.empty()) return;
        RichLine* line = &lines.back();
        if (!line->pieces.empty()) {
            const double gap = space ? space->width : 0;
            if (line->width + gap + word_width > room) {
                end_line();
                line = &lines.back();
            } else if (space) {
                line->pieces.push_back(*space);
                line->width += gap;
            }
        }
        for (RichPiece& piece : word) {
            line->tallest = std::max(line->tallest, piece.size);
            line->width += piece.width;
            line->pieces.push_back(std::move(piece));
        }
        word.clear();
        word_width = 0;
        space.reset();
    };
    for (const RichRun& run : runs) {
        if (full()) break;
        const RichPiece style = piece_of(run.style);
        if (style.font == nullptr) continue;
        std::size_t at = 0;
        while (at < run.text.size() && !full()) {
            const std::size_t stop = std::min(run.text.find_first_of(" \r", at), run.text.size());
            if (stop > at) {
                RichPiece piece = style;
                piece.codes = style.font->encode(std::string_view(run.text).substr(at, stop - at));
                piece.width = codes_width(*style.font, piece.codes, piece.size);
                word_width += piece.width;
                word.push_back(std::move(piece));
            }
            if (stop >= run.text.size()) break;
            if (run.text[stop] == ' ') {
                place_word();
                if (!lines.back().pieces.empty() && !space) {
                    space = style;
                    space->codes = style.font->encode(" ");
                    space->width = codes_width(*style.font, space->codes, space->size);
                }
            } else {
                place_word();
                if (lines.back().tallest == 0) lines.back().tallest = style.size;
                end_line();
            }
            at = stop + 1;
        }
    }
    place_word();
    while (!lines.empty() && lines.back().pieces.empty()) lines.pop_back();
    return lines;
}

// The text of a free-text annotation in its box as viewers lay it out: the
// default appearance's size and colour, lines broken at the text's own
// breaks and between words where a line would pass the box, aligned by /Q,
// from the top left inside a margin of twice the border's width (where
// pdftoppm and mutool draw such an annotation's text without an appearance,
// so that its lines break where they did before: none without a border). The box
// is the inner rectangle /RD gives, when it gives one; a callout's line
// (/CL) runs from the point it shows to the box, with its line ending
// (/LE) at that point; a cloudy border (/BE) frames the box in bumps. The
// text is /Contents, or that of the rich text (/RC) without it, whose
// default style (/DS) sets what no default appearance sets. Empty without
// text or font.
std::string drawn_free_text(const Document& document, const Dictionary& annotation, double x0, double y0, double w,
                            double h, TextFont& font,
                            const std::function<TextFont&(const std::string&)>& standard_font = nullptr,
                            std::vector<TextFont*>* fonts_used = nullptr) {
    if (!name_is(annotation.find("Subtype"), "FreeText") || !(w > 0) || !(h > 0)) return {};
    std::optional<std::string> text;
    if (const Object* contents = annotation.find("Contents"); contents != nullptr && contents->is_string())
        if (auto decoded = folivane_objkit::common_data_structures::decode_text_string(*contents))
            text = std::move(*decoded);
    const bool blank = !text || text->find_first_not_of(" \t\r\n") == std::string::npos;
    if (blank)
        if (const auto rich = text_of(document, annotation.find("RC"))) text = rich_text_plain(*rich);
    if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos) return {};
    const auto id = font.id();
    if (!id) return {};
    // The rich text in its spans' styles, when it says what /Contents says
    // (or /Contents says nothing) and some span, or the default style
    // (/DS), sets one.
    std::vector<RichRun> runs;
    if (standard_font)
        if (const auto rich = text_of(document, annotation.find("RC"));
            rich && (blank || same_words(rich_text_plain(*rich), *text))) {
            SpanStyle base;
            if (!annotation.has("DA"))
                if (const auto ds = text_of(document, annotation.find("DS"))) {
                    apply_css(base, *ds);
                    base.size.reset(), base.colour.reset();
                }
            runs = rich_text_runs(*rich, base);
            // The default style's family counts as a span's: without a
            // default appearance it names the font.
            const bool styled = std::any_of(runs.begin(), runs.end(), [&](const RichRun& run) {
                return run.style.family || run.style.size || run.style.colour || run.style.bold || run.style.italic;
            });
            if (!styled) runs.clear();
        }
    auto [size, colour] = text_style(annotation);
    const std::int64_t* q = annotation.find("Q") != nullptr ? annotation.find("Q")->if_integer() : nullptr;
    std::int64_t quadding = q != nullptr ? *q : 0;
    if (!annotation.has("DA")) {
        if (const auto ds = text_of(document, annotation.find("DS"))) {
            const RichStyle style = rich_style(*ds);
            if (style.size) size = *style.size;
            if (style.colour) colour = *style.colour;
            if (style.quadding && q == nullptr) quadding = *style.quadding;
        }
    }
    double border = 1;
    if (const Dictionary* bs = objects::dict_at(document, annotation.find("BS")); bs != nullptr && bs->find("W"))
        border = std::clamp(number(*bs->find("W")).value_or(1), 0.0, 100.0);
    // The box the text is written in.
    const auto inner = inner_rect(annotation, w, h);
    const double bx0 = inner ? (*inner)[0] : 0, by0 = inner ? (*inner)[1] : 0;
    const double bw = inner ? (*inner)[2] - (*inner)[0] : w, bh = inner ? (*inner)[3] - (*inner)[1] : h;
    const auto cloud = cloud_diameter(document, annotation);
    // Bumps drawn on the box's sides reach half their size beyond it: the
    // sides move in by that much, so that they stay in the box. The text
    // stays where viewers without clouds write it, in full.
    const double cloud_inset = cloud ? std::min(*cloud / 2 + border / 2, std::min(bw, bh) / 4) : 0;
    const double margin = 2 * border;
    const double room = bw - 2 * margin;
    const double leading = size * 1.2;
    // No more lines than the box shows (a box taller than any page is
    // held to a number no text needs).
    const double fit = bh / leading;
    const std::size_t max_lines = fit < 100000 ? static_cast<std::size_t>(fit) + 1 : 100000;
    const std::vector<std::string> lines = break_lines(font, *text, size, room, max_lines);
    // The pen of the frame and the callout: the text's colour.
    std::string pen = colour;
    pen.back() = static_cast<char>(std::toupper(static_cast<unsigned char>(pen.back())));
    if (pen.ends_with("rG")) pen.replace(pen.size() - 2, 2, "RG");
    // The box: filled with /C, framed in the text's colour where the border
    // has a width.
    std::string out;
    const auto fill = colour_operator(annotation.find("C"), false);
    if (cloud && border > 0) {
        const std::vector<double> outline =
            box_outline(bx0 + cloud_inset, by0 + cloud_inset, bx0 + bw - cloud_inset, by0 + bh - cloud_inset);
        out += fmt::format("q\n{}{}\n{} w\n{}{}Q\n", fill ? *fill + "\n" : "", pen, operand(border),
                           cloud_path(outline, *cloud), fill ? "B\n" : "S\n");
    } else {
        if (fill)
            out += fmt::format("q\n{}\n{} {} {} {} re f\nQ\n", *fill, operand(bx0), operand(by0), operand(bw),
                               operand(bh));
        if (border > 0 && 2 * border < std::min(bw, bh))
            out += fmt::format("q\n{}\n{} w\n{} {} {} {} re S\nQ\n", pen, operand(border), operand(bx0 + border / 2),
                               operand(by0 + border / 2), operand(bw - border), operand(bh - border));
    }
    if (const auto cl = callout_line(annotation); cl && border > 0) {
        out += fmt::format("q\n{}\n{} w\n", pen, operand(border)) + polyline(*cl, x0, y0, false) + "S\n";
        // The line ending sits at the point shown, the line's first.
        if (const std::string* style = annotation.find("LE") != nullptr ? annotation.find("LE")->if_name() : nullptr) {
            const double dx = (*cl)[0] - (*cl)[2], dy = (*cl)[1] - (*cl)[3];
            const double length = std::hypot(dx, dy);
            if (length > 0)
                out += line_ending(*style, (*cl)[0] - x0, (*cl)[1] - y0, dx / length, dy / length, border, fill);
        }
        out += "Q\n";
    }
    if (!runs.empty()) {
        const auto piece_of = [&](const SpanStyle& style) {
            RichPiece piece;
            piece.size = style.size.value_or(size);
            piece.colour = style.colour.value_or(colour);
            piece.font = &font;
            std::optional<std::string> base_font;
            if (style.family) base_font = standard_font_of_family(*style.family, style.bold, style.italic);
            if (!base_font && (style.bold || style.italic) && font.kind() == TextFont::Kind::Standard)
                base_font = standard_font_of_family(font.base_font(), style.bold, style.italic);
            if (base_font)
                if (TextFont& other = standard_font(*base_font); other.id()) piece.font = &other;
            return piece;
        };
        const std::vector<RichLine> rich = rich_lines(runs, room, bh, piece_of);
        out += "q\nBT\n";
        double y = by0 + bh - margin;
        const TextFont* current_font = nullptr;
        double current_size = -1;
        std::string current_colour;
        for (std::size_t i = 0; i < rich.size(); ++i) {
            const RichLine& line = rich[i];
            y -= i == 0 ? line.tallest : line.tallest * 1.2;
            double x = bx0 + margin;
            if (quadding == 1 || quadding == 2) x += std::max(0.0, room - line.width) / (quadding == 1 ? 2 : 1);
            out += fmt::format("1 0 0 1 {} {} Tm\n", operand(x), operand(y));
            // Pieces of one style are shown together.
            std::string codes;
            const auto show = [&] {
                if (!codes.empty()) out += string_operand(codes) + " Tj\n";
                codes.clear();
            };
            for (const RichPiece& piece : line.pieces) {
                if (piece.font != current_font || piece.size != current_size || piece.colour != current_colour) show();
                if (piece.font != current_font || piece.size != current_size) {
                    out += fmt::format("/{} {} Tf\n", piece.font->resource(), operand(piece.size));
                    current_font = piece.font, current_size = piece.size;
                    if (fonts_used != nullptr &&
                        std::find(fonts_used->begin(), fonts_used->end(), piece.font) == fonts_used->end())
                        fonts_used->push_back(piece.font);
                }
                if (piece.colour != current_colour) out += piece.colour + "\n", current_colour = piece.colour;
                codes += piece.codes;
            }
            show();
        }
        return out + "ET\nQ\n";
    }
    if (fonts_used != nullptr) fonts_used->push_back(&font);
    out += fmt::format("q\nBT\n/{} {} Tf\n{}\n", font.resource(), operand(size), colour);
    double y = by0 + bh - margin - size;
    for (const std::string& line : lines) {
        double x = bx0 + margin;
        if (quadding == 1 || quadding == 2)
            x += std::max(0.0, room - codes_width(font, line, size)) / (quadding == 1 ? 2 : 1);
        out += fmt::format("1 0 0 1 {} {} Tm\n{}", operand(x), operand(y), font.shown(line, size));
        y -= leading;
    }
    return out + "ET\nQ\n";
}

// ---- stamps ---------------------------------------------------------------------

struct StampLabel {
    std::string_view name;
    std::string_view label;
    std::string_view colour;
};

// The stamp names of PDF, with the labels and colours this program's own
// stamps show.
constexpr std::array<StampLabel, 14> STAMP_LABELS = {{
    {"Approved", "Approved", "0 0.5 0"},
    {"NotApproved", "Not approved", "0.8 0 0"},
    {"Draft", "Draft", "0 0.3 0.8"},
    {"Confidential", "Confidential", "0.8 0 0"},
    {"Final", "Final", "0 0.5 0"},
    {"ForComment", "For comment", "0 0.3 0.8"},
    {"Expired", "Expired", "0.8 0 0"},
    {"Experimental", "Experimental", "0 0.3 0.8"},
    {"AsIs", "As is", "0 0.3 0.8"},
    {"NotForPublicRelease", "Not for public release", "0.8 0 0"},
    {"ForPublicRelease", "For public release", "0 0.5 0"},
    {"Sold", "Sold", "0 0.5 0"},
    {"Departmental", "Departmental", "0 0.3 0.8"},
    {"TopSecret", "Top secret", "0.8 0 0"},
}};

// A stamp without appearance as this program draws its stamps: its
// label in bold, centred, in a frame, in /C or the stamp's own colour.
// The name is /Name, Draft when it names none; a name of no stamp of PDF
// is written as it is. An image stamp has no image to draw: empty.
std::string drawn_stamp(const Dictionary& annotation, double w, double h, TextFont& font) {
    if (!name_is(annotation.find("Subtype"), "Stamp") || !(w > 0) || !(h > 0)) return {};
    const Object* name_object = annotation.find("Name");
    const std::string* name = name_object != nullptr ? name_object->if_name() : nullptr;
    const std::string stamp = name != nullptr ? *name : "Draft";
    if (stamp == "Image" || stamp.empty()) return {};
    std::string label = stamp;
    std::string rgb = "0 0.3 0.8";
    for (const StampLabel& known : STAMP_LABELS)
        if (known.name == stamp) label = known.label, rgb = known.colour;
    if (!font.id()) return {};
    const std::string stroke = colour_operator(annotation.find("C"), true).value_or(rgb + " RG");
    const std::string fill = colour_operator(annotation.find("C"), false).value_or(rgb + " rg");
    const std::string codes = font.encode(label);
    const double line = std::clamp(std::min(w, h) * 0.06, 0.5, 3.0);
    const double label_width = std::max(codes_width(font, codes, 1000), 1.0);
    const double size = std::max(0.5, std::min(h * 0.55, (w - 2 * line - 6) * 1000.0 / label_width));
    const double x = (w - label_width * size / 1000.0) / 2;
    const double y = (h - size * 0.7) / 2;
    return fmt::format("q\n{}\n{}\n{} w\n{} {} {} {} re S\nBT\n/{} {} Tf\n1 0 0 1 {} {} Tm\n{} Tj\nET\nQ\n", stroke,
                       fill, operand(line), operand(line / 2), operand(line / 2), operand(w - line), operand(h - line),
                       font.resource(), operand(size), operand(x), operand(y), string_operand(codes));
}

// ---- text fields ----------------------------------------------------------------

// The document's interactive form dictionary, when it has one.
const Dictionary* interactive_form(const Document& document) {
    const auto catalog = document.catalog();
    return catalog ? objects::dict_at(document, (*catalog)->find("AcroForm")) : nullptr;
}

// The default appearance string a field's widget uses: its own or a
// parent's, else the form's.
const Object* field_default_appearance(const Document& document, const Dictionary& widget) {
    if (const Object* da = inherited_value(document, widget, "DA")) return da;
    const Dictionary* form = interactive_form(document);
    return form != nullptr ? form->find("DA") : nullptr;
}

constexpr std::int64_t FIELD_MULTILINE = 1 << 12;
constexpr std::int64_t FIELD_PASSWORD = 1 << 13;
constexpr std::int64_t FIELD_COMB = 1 << 24;

std::int64_t field_flags(const Document& document, const Dictionary& widget) {
    const Object* flags = inherited_value(document, widget, "Ff");
    return flags != nullptr && flags->is_integer() ? *flags->if_integer() : 0;
}

// The number of cells of a comb field (/MaxLen), 0 for other fields.
std::int64_t comb_cells(const Document& document, const Dictionary& widget) {
    const std::int64_t flags = field_flags(document, widget);
    if (!(flags & FIELD_COMB) || (flags & (FIELD_MULTILINE | FIELD_PASSWORD))) return 0;
    const Object* max_len = inherited_value(document, widget, "MaxLen");
    const std::int64_t cells = max_len != nullptr && max_len->is_integer() ? *max_len->if_integer() : 0;
    return cells > 0 && cells <= 10000 ? cells : 0;
}

// The lines between a comb field's cells, in its border's colour and
// width, as viewers draw them whatever the value. Empty for other fields
// and without a border colour.
std::string comb_dividers(const Document& document, const Dictionary& widget, double w, double h) {
    if (!is_widget(widget) || !(w > 0) || !(h > 0) || !name_is(inherited_value(document, widget, "FT"), "Tx"))
        return {};
    const std::int64_t cells = comb_cells(document, widget);
    const Dictionary* mk = objects::dict_at(document, widget.find("MK"));
    const auto stroke = mk != nullptr ? colour_operator(mk->find("BC"), true) : std::nullopt;
    if (cells < 2 || !stroke) return {};
    const Dictionary* bs = objects::dict_at(document, widget.find("BS"));
    const double width =
        bs != nullptr && bs->find("W") ? std::clamp(number(*bs->find("W")).value_or(1), 0.0, std::min(w, h) / 2) : 1;
    if (!(width > 0)) return {};
    std::string out = fmt::format("q\n{}\n{} w\n", *stroke, operand(width));
    const double cell = w / static_cast<double>(cells);
    for (std::int64_t i = 1; i < cells; ++i)
        out += fmt::format("{} 0 m {} {} l S\n", operand(cell * static_cast<double>(i)),
                           operand(cell * static_cast<double>(i)), operand(h));
    return out + "Q\n";
}

// A comb field's value with combining marks: each base with its marks in
// one cell, the marks where the font puts them over it, and the value's
// text given with the cells, in the order its glyphs are drawn (as for a
// shaped run: drawn apart, the marks and cells would be read apart, out
// of order). /MaxLen counts the value's characters, marks among them:
// those past it are left out (the last ones, as the form filler stores
// such a value).
std::string comb_with_marks(TextFont& font, std::string_view line, std::size_t count, double cell, double y,
                            double size, bool from_the_right) {
    std::u32string kept = utf32_of(line);
    if (kept.size() > count) kept.resize(count);
    std::vector<TextFont::CombCell> cells = font.comb_cells(font.encode(utf8_of(kept)));
    if (cells.size() > count) {
        if (from_the_right)
            cells.erase(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(cells.size() - count));
        else
            cells.resize(count);
    }
    const std::size_t first = from_the_right ? count - cells.size() : 0;
    std::string body;
    std::u32string text;
    bool known = true;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const TextFont::CombCell& part = cells[i];
        const double x = cell * static_cast<double>(first + i) + (cell - part.width * size / 1000) / 2;
        text += part.text;
        known = known && part.complete;
        for (const TextFont::CombCell::Glyph& glyph : part.glyphs)
            body += fmt::format("1 0 0 1 {} {} Tm\n{}", operand(x + glyph.x * size / 1000),
                                operand(y + glyph.rise * size / 1000), font.shown_plain(glyph.code, size));
    }
    // Without the text of every glyph the font's own map reads them.
    if (text.empty() || !known) return body;
    return "/Span << /ActualText <" + utf16_hex(text) + "> >> BDC\n" + body + "EMC\n";
}

// A text field's value (/V) as viewers draw it into a field without an
// appearance: in the default appearance's size (0 fits the height, or
// with several lines the box) and colour, inside a margin of the border's
// width and 2,
// clipped inside the border; on one line centred in the height and
// aligned by /Q, on lines broken as in a free text from the top
// (multiline), one character a cell (comb, with /MaxLen), or as asterisks
// (password). A combo box shows its chosen value as a one-line text field
// does. Empty for other widgets, for an empty value, and without a font.
std::string drawn_field_value(const Document& document, const Dictionary& widget, double w, double h, TextFont& font) {
    if (!is_widget(widget) || !(w > 0) || !(h > 0)) return {};
    const Object* type = inherited_value(document, widget, "FT");
    constexpr std::int64_t COMBO = 1 << 17;
    const bool combo = name_is(type, "Ch") && (field_flags(document, widget) & COMBO) != 0;
    if (!name_is(type, "Tx") && !combo) return {};
    const Object* value = inherited_value(document, widget, "V");
    // A combo box's value is one choice; one chosen from a list is the
    // first of an array.
    if (const Array* chosen = value != nullptr && combo ? value->if_array() : nullptr)
        value = chosen->empty() ? nullptr : &(*chosen)[0];
    const auto text = text_of(document, value);
    if (!text || text->empty()) return {};
    // A choice field's flags mean other things than a text field's.
    const std::int64_t flags = combo ? 0 : field_flags(document, widget);
    const Object* q = inherited_value(document, widget, "Q");
    if (q == nullptr) {
        const Dictionary* form = interactive_form(document);
        q = form != nullptr ? form->find("Q") : nullptr;
    }
    const std::int64_t quadding = q != nullptr && q->is_integer() ? *q->if_integer() : 0;
    if (!font.id()) return {};
    Dictionary style;
    const Object* da = field_default_appearance(document, widget);
    if (da != nullptr) style.set("DA", *da);
    auto [size, colour] = text_style(style);
    const bool fit = da != nullptr && text_style_size_is_zero(*da);
    // The border's room (as wide as a bevelled or inset border's frame:
    // pdftoppm and mutool leave its inner edge no room of its own).
    const Dictionary* mk = objects::dict_at(document, widget.find("MK"));
    const Dictionary* bs = objects::dict_at(document, widget.find("BS"));
    double border = 0;
    if (mk != nullptr && colour_operator(mk->find("BC"), true)) {
        border = bs != nullptr && bs->find("W") ? std::clamp(number(*bs->find("W")).value_or(1), 0.0, 100.0) : 1;
    }
    const double margin = border + 2;
    const double room = w - 2 * margin;
    if (!(room > 0) || !(h - 2 * border > 0)) return {};
    std::string shown = *text;
    if (flags & FIELD_PASSWORD) {
        std::size_t characters = 0;
        for (const char c : shown) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        shown.assign(characters, '*');
    }
    std::string body;
    if (font.vertical() && (flags & FIELD_MULTILINE) && !(flags & FIELD_PASSWORD)) {
        // Several lines in a font that writes downwards are columns from
        // the right, each line broken between its characters where a
        // column would pass the height, each column from the top (from the
        // middle or the bottom by /Q), one leading apart; a size of 0 is
        // the largest whole size from 20 down whose columns fit across.
        const double height = h - 2 * margin;
        if (!(height > 0)) return {};
        const auto columns_at = [&](double at_size) {
            std::vector<std::string> out;
            std::string_view rest(shown);
            while (out.size() < 100000) {
                std::size_t cut = rest.find_first_of("\r\n");
                const std::string codes = font.encode(rest.substr(0, cut));
                std::size_t from = 0;
                double taken = 0;
                for (std::size_t i = 0; i + font.code_length() <= codes.size();) {
                    const std::size_t n = font.code_size(codes, i);
                    const double down = font.descent(std::string_view(codes).substr(i, n)) * at_size / 1000;
                    if (i > from && taken + down > height) {
                        out.push_back(codes.substr(from, i - from));
                        from = i;
                        taken = 0;
                    }
                    taken += down;
                    i += n;
                }
                out.push_back(codes.substr(from));
                if (cut == std::string_view::npos) break;
                if (rest.substr(cut, 2) == "\r\n") ++cut;
                rest.remove_prefix(cut + 1);
            }
            return out;
        };
        double pitch = size * 1.2;
        std::vector<std::string> columns;
        if (fit) {
            for (size = 20;; --size) {
                pitch = size;
                columns = columns_at(size);
                if (size <= 1 || static_cast<double>(columns.size()) * size <= room) break;
            }
        } else {
            columns = columns_at(size);
        }
        double x = w - margin - pitch / 2;
        for (const std::string& column : columns) {
            // Columns past the left edge are out of sight.
            if (x + pitch / 2 < 0) break;
            const double length = font.descent(column) * size / 1000;
            double y = h - margin;
            if (quadding == 1 || quadding == 2) y -= (height - length) / (quadding == 1 ? 2 : 1);
            body += fmt::format("1 0 0 1 {} {} Tm\n{}", operand(x), operand(y), font.shown(column, size));
            x -= pitch;
        }
    } else if (font.vertical()) {
        // A font that writes downwards draws the value's first line as one
        // column down the middle, from the top (from the middle or the
        // bottom by /Q), each glyph centred on it by its vertical origin.
        const std::string codes = font.encode(shown.substr(0, shown.find_first_of("\r\n")));
        const double height = h - 2 * margin;
        if (!(height > 0)) return {};
        if (fit) {
            size = std::max(1.0, room * 0.95);
            const double natural = font.descent(codes);
            if (natural > 0) size = std::max(1.0, std::min(size, height * 1000 / natural));
        }
        const double length = font.descent(codes) * size / 1000;
        double y = h - margin;
        if (quadding == 1 || quadding == 2) y -= (height - length) / (quadding == 1 ? 2 : 1);
        body = fmt::format("1 0 0 1 {} {} Tm\n{}", operand(w / 2), operand(y), font.shown(codes, size));
    } else if ((flags & FIELD_MULTILINE) && !(flags & FIELD_PASSWORD)) {
        // Several lines keep the margins pdftoppm gives them: the border's
        // width (1 where none is drawn) and 1 at the sides, and 2 at the
        // top and bottom.
        const double frame =
            bs != nullptr && bs->find("W") ? std::clamp(number(*bs->find("W")).value_or(1), 0.0, 100.0) : 1;
        const double side = frame + 1;
        const double rim = frame + 2;
        const double width = w - 2 * side;
        if (!(width > 0)) return {};
        double leading = size * 1.2;
        const auto lines_within = [&](double space) {
            const double n = (h - 2 * border) / space;
            return n < 100000 ? static_cast<std::size_t>(n) + 1 : std::size_t{100000};
        };
        std::vector<std::string> lines;
        if (fit) {
            // A size of 0 fits the text to the box as pdftoppm fits it: the
            // largest whole size from 20 down whose lines, broken to the
            // width one size apart, stack within the margins.
            for (size = 20;; --size) {
                leading = size;
                lines = break_lines(font, shown, size, width, lines_within(leading), true);
                if (size <= 1 || static_cast<double>(lines.size()) * size <= h - 2 * rim) break;
            }
        } else {
            lines = break_lines(font, shown, size, width, lines_within(leading), true);
        }
        double y = h - rim - size;
        for (const std::string& line : lines) {
            double x = side;
            if (quadding == 1 || quadding == 2)
                x += std::max(0.0, width - codes_width(font, line, size)) / (quadding == 1 ? 2 : 1);
            body += fmt::format("1 0 0 1 {} {} Tm\n{}", operand(x), operand(y), font.shown(line, size));
            y -= leading;
        }
    } else {
        std::string codes = font.encode(shown.substr(0, shown.find_first_of("\r\n")));
        if (fit) {
            size = std::max(1.0, (h - 2 * border) * 0.95);
            const double natural = codes_width(font, codes, 1000);
            if (natural > 0) size = std::max(1.0, std::min(size, room * 1000 / natural));
        }
        const double y = h / 2 - size * 0.35;
        if (const std::int64_t cells = comb_cells(document, widget); cells > 0) {
            // Each character centred in its cell, the cells filled from the
            // left, or from the right for a value that reads right to left
            // (its codes are in the order shown: its first character is the
            // last code, in the last cell), as Acrobat fills them.
            const double cell = w / static_cast<double>(cells);
            const auto count = static_cast<std::size_t>(cells);
            std::vector<std::string> shown_codes;
            for (std::size_t at = 0; at + font.code_length() <= codes.size();) {
                const std::size_t n = font.code_size(codes, at);
                shown_codes.push_back(codes.substr(at, n));
                at += n;
            }
            const bool from_the_right = starts_right_to_left(shown);
            const std::string line = shown.substr(0, shown.find_first_of("\r\n"));
            if (has_marks(line)) {
                body = comb_with_marks(font, line, count, cell, y, size, from_the_right);
                shown_codes.clear();
            }
            if (shown_codes.size() > count) {
                if (from_the_right)
                    shown_codes.erase(shown_codes.begin(),
                                      shown_codes.begin() + static_cast<std::ptrdiff_t>(shown_codes.size() - count));
                else
                    shown_codes.resize(count);
            }
            const std::size_t first = from_the_right ? count - shown_codes.size() : 0;
            for (std::size_t i = 0; i < shown_codes.size(); ++i) {
                const std::string& one = shown_codes[i];
                const double x = cell * static_cast<double>(first + i) + (cell - codes_width(font, one, size)) / 2;
                body += fmt::format("1 0 0 1 {} {} Tm\n{}", operand(x), operand(y), font.shown_plain(one, size));
            }
        } else {
            double x = margin;
            if (quadding == 1 || quadding == 2) x += (room - codes_width(font, codes, size)) / (quadding == 1 ? 2 : 1);
            body = fmt::format("1 0 0 1 {} {} Tm\n{}", operand(x), operand(y), font.shown(codes, size));
        }
    }
    // Text past the field's edge is cut there, as viewers cut it.
    return fmt::format("/Tx BMC\nq\n{} {} {} {} re W n\nBT\n/{} {} Tf\n{}\n{}ET\nQ\nEMC\n", operand(border),
                       operand(border), operand(w - 2 * border), operand(h - 2 * border), font.resource(),
                       operand(size), colour, body);
}

// A list box (a choice field that is not a combo box) as viewers draw it
// into a field without an appearance: its options from the top index
// (/TI) down, one a line 1.1 times the size apart, the first band starting
// a fifth of the size below the top (where pdftoppm puts it), in the
// default appearance's size (0 is 12, as mutool and Acrobat draw it) and
// colour, aligned by /Q; the options chosen (by /I, else by /V against
// their export values) lie on a band of the highlight colour Acrobat
// writes; everything clipped inside the border. Empty for other widgets,
// without options and without a font.
std::string drawn_list_box(const Document& document, const Dictionary& widget, double w, double h, TextFont& font) {
    if (!is_widget(widget) || !(w > 0) || !(h > 0)) return {};
    constexpr std::int64_t COMBO = 1 << 17;
    if (!name_is(inherited_value(document, widget, "FT"), "Ch") || (field_flags(document, widget) & COMBO) != 0)
        return {};
    const Object* opt = inherited_value(document, widget, "Opt");
    if (opt != nullptr && opt->is_reference()) opt = pdfa_fonts::stored_object(document, *opt->if_reference());
    const Array* options = opt != nullptr ? opt->if_array() : nullptr;
    if (options == nullptr || options->empty() || !font.id()) return {};
    // Each option is a text, or a pair of its export value and the text
    // shown.
    const auto option_texts = [&](const Object& option) -> std::pair<std::string, std::string> {
        const Object* o = &option;
        if (o->is_reference()) o = pdfa_fonts::stored_object(document, *o->if_reference());
        if (o == nullptr) return {};
        if (const Array* pair = o->if_array()) {
            if (pair->size() < 2) return {};
            return {text_of(document, &(*pair)[0]).value_or(""), text_of(document, &(*pair)[1]).value_or("")};
        }
        std::string text = text_of(document, o).value_or("");
        return {text, text};
    };
    std::set<std::size_t> chosen;
    const Object* indices = inherited_value(document, widget, "I");
    if (indices != nullptr && indices->is_reference())
        indices = pdfa_fonts::stored_object(document, *indices->if_reference());
    if (const Array* list = indices != nullptr ? indices->if_array() : nullptr; list != nullptr && !list->empty()) {
        for (const Object& i : *list)
            if (const std::int64_t* n = i.if_integer(); n != nullptr && *n >= 0 && *n < std::ssize(*options))
                chosen.insert(static_cast<std::size_t>(*n));
    } else if (const Object* value = inherited_value(document, widget, "V")) {
        if (value->is_reference()) value = pdfa_fonts::stored_object(document, *value->if_reference());
        std::set<std::string> values;
        if (const Array* many = value != nullptr ? value->if_array() : nullptr) {
            for (const Object& v : *many)
                if (auto text = text_of(document, &v)) values.insert(std::move(*text));
        } else if (auto text = text_of(document, value)) {
            values.insert(std::move(*text));
        }
        for (std::size_t i = 0; i < options->size() && !values.empty(); ++i)
            if (values.contains(option_texts((*options)[i]).first)) chosen.insert(i);
    }
    std::size_t top = 0;
    if (const Object* ti = inherited_value(document, widget, "TI"); ti != nullptr && ti->is_integer())
        top = static_cast<std::size_t>(std::clamp<std::int64_t>(*ti->if_integer(), 0, std::ssize(*options) - 1));
    Dictionary style;
    const Object* da = field_default_appearance(document, widget);
    if (da != nullptr) style.set("DA", *da);
    auto [size, colour] = text_style(style);
    if (da != nullptr && text_style_size_is_zero(*da)) size = 12;
    const Object* q = inherited_value(document, widget, "Q");
    if (q == nullptr) {
        const Dictionary* form = interactive_form(document);
        q = form != nullptr ? form->find("Q") : nullptr;
    }
    const std::int64_t quadding = q != nullptr && q->is_integer() ? *q->if_integer() : 0;
    const Dictionary* mk = objects::dict_at(document, widget.find("MK"));
    const Dictionary* bs = objects::dict_at(document, widget.find("BS"));
    double border = 0;
    if (mk != nullptr && colour_operator(mk->find("BC"), true))
        border = bs != nullptr && bs->find("W") ? std::clamp(number(*bs->find("W")).value_or(1), 0.0, 100.0) : 1;
    const double margin = border + 2;
    const double room = w - 2 * margin;
    if (!(room > 0) || !(h - 2 * border > 0)) return {};
    const double line = size * 1.1;
    std::string bands;
    std::string body;
    for (std::size_t i = top; i < options->size(); ++i) {
        const double band_top = h - size * 0.2 - static_cast<double>(i - top) * line;
        // Options below the border are out of sight.
        if (band_top <= border) break;
        if (chosen.contains(i))
            bands += fmt::format("0 {} {} {} re f\n", operand(band_top - line), operand(w), operand(line));
        const std::string codes = font.encode(option_texts((*options)[i]).second);
        double x = margin;
        if (quadding == 1 || quadding == 2)
            x += std::max(0.0, room - codes_width(font, codes, size)) / (quadding == 1 ? 2 : 1);
        body +=
            fmt::format("1 0 0 1 {} {} Tm\n{}", operand(x), operand(band_top - size * 0.9), font.shown(codes, size));
    }
    if (!bands.empty()) bands = "0.6 0.757 0.855 rg\n" + bands;
    return fmt::format("/Tx BMC\nq\n{} {} {} {} re W n\n{}BT\n/{} {} Tf\n{}\n{}ET\nQ\nEMC\n", operand(border),
                       operand(border), operand(w - 2 * border), operand(h - 2 * border), bands, font.resource(),
                       operand(size), colour, body);
}

// A push button's caption (/MK /CA) as viewers draw it on the button: in
// the default appearance's colour and size (a size of 0 fits the height),
// centred. Empty for other widgets and without a caption or font.
std::string drawn_caption(const Document& document, const Dictionary& widget, double w, double h, TextFont& font) {
    if (!is_widget(widget) || !(w > 0) || !(h > 0) || !is_button(document, widget)) return {};
    constexpr std::int64_t PUSH_BUTTON = std::int64_t{1} << 16;
    const Object* flags = inherited_value(document, widget, "Ff");
    if (flags == nullptr || !flags->is_integer() || (*flags->if_integer() & PUSH_BUTTON) == 0) return {};
    const Dictionary* mk = objects::dict_at(document, widget.find("MK"));
    const Object* caption = mk != nullptr ? mk->find("CA") : nullptr;
    if (caption == nullptr || !caption->is_string()) return {};
    const auto text = folivane_objkit::common_data_structures::decode_text_string(*caption);
    if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos) return {};
    if (!font.id()) return {};
    Dictionary style;
    if (const Object* da = inherited_value(document, widget, "DA")) style.set("DA", *da);
    auto [size, colour] = text_style(style);
    const Object* da = style.find("DA");
    const bool fit = da != nullptr && da->is_string() && text_style_size_is_zero(*da);
    if (fit) size = std::max(1.0, (h - 4) * 0.8);
    const std::string codes = font.encode(text->substr(0, text->find_first_of("\r\n")));
    const double width = font.advance(codes) * size / 1000;
    // Centred: the caption's middle at the button's, its capitals' middle
    // (about a third of the size above the baseline) at half the height.
    const double x = (w - width) / 2;
    const double y = h / 2 - size * 0.35;
    return fmt::format("q\nBT\n/{} {} Tf\n{}\n1 0 0 1 {} {} Tm\n{}ET\nQ\n", font.resource(), operand(size), colour,
                       operand(x), operand(y), font.shown(codes, size));
}

// A line's caption (/Cap true: its /Contents written along the line, as
// viewers do): at size 9 in the embedded Helvetica, centred on the line's
// middle moved by /CO, in the line (/CP /Inline, the default, the line
// then leaving a gap for it) or above it (/CP /Top). Page coordinates.
struct LineCaption {
    std::string codes;
    double size = 9;
    double ux = 1, uy = 0;  // along the line
    double ox = 0, oy = 0;  // the text's origin
    double width = 0;       // of the text
    bool inline_ = true;
    // The corners of the text's box, for the annotation's rectangle.
    std::vector<double> corners() const {
        const double nx = -uy, ny = ux, lo = -0.25 * size, hi = size;
        return {ox + nx * lo, oy + ny * lo, ox + ux * width + nx * lo, oy + uy * width + ny * lo,
                ox + nx * hi, oy + ny * hi, ox + ux * width + nx * hi, oy + uy * width + ny * hi};
    }
    std::string content(double x0, double y0) const {
        return fmt::format("q\nBT\n/{} {} Tf\n0 g\n{} {} {} {} {} {} Tm\n{} Tj\nET\nQ\n", FREE_TEXT_FONT, operand(size),
                           operand(ux), operand(uy), operand(-uy), operand(ux), operand(ox - x0), operand(oy - y0),
                           string_operand(codes));
    }
};

std::optional<LineCaption> line_caption(const Dictionary& annotation, TextFont& font) {
    if (!name_is(annotation.find("Subtype"), "Line")) return std::nullopt;
    const Object* cap = annotation.find("Cap");
    if (cap == nullptr || cap->if_bool() == nullptr || !*cap->if_bool()) return std::nullopt;
    const auto l = numbers_of(annotation.find("L"));
    const Object* contents = annotation.find("Contents");
    if (!l || l->size() != 4 || contents == nullptr || !contents->is_string()) return std::nullopt;
    const double length = std::hypot((*l)[2] - (*l)[0], (*l)[3] - (*l)[1]);
    if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
    const auto text = folivane_objkit::common_data_structures::decode_text_string(*contents);
    if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos || !font.id()) return std::nullopt;
    LineCaption caption;
    caption.codes = font.encode(text->substr(0, text->find_first_of("\r\n")));
    caption.width = font.advance(caption.codes) * caption.size / 1000;
    caption.ux = ((*l)[2] - (*l)[0]) / length;
    caption.uy = ((*l)[3] - (*l)[1]) / length;
    caption.inline_ = !name_is(annotation.find("CP"), "Top");
    double along = 0, across = 0;
    if (const auto offset = numbers_of(annotation.find("CO")); offset && offset->size() == 2)
        along = (*offset)[0], across = (*offset)[1];
    // Inline: the capitals' middle on the line; on top: the descenders
    // just clear of it.
    const double lift = across + (caption.inline_ ? -0.35 * caption.size : 0.25 * caption.size + 1);
    const double mx = ((*l)[0] + (*l)[2]) / 2 + caption.ux * along;
    const double my = ((*l)[1] + (*l)[3]) / 2 + caption.uy * along;
    caption.ox = mx - caption.ux * caption.width / 2 - caption.uy * lift;
    caption.oy = my - caption.uy * caption.width / 2 + caption.ux * lift;
    return caption;
}

// Adds an entry to a category of a resource dictionary (/Font, /ExtGState).
void add_resource(Dictionary& resources, std::string_view category, std::string_view name, Object value) {
    Object* held = resources.find_mut(category);
    if (held == nullptr || !held->is_dict()) {
        resources.set(category, Object(Dictionary{{name, std::move(value)}}));
        return;
    }
    held->if_dict()->set(name, std::move(value));
}

// The font a default appearance string names ("/TiRo 10 Tf"): a font of the
// form's resources (/DR) that is no standard font and whose program the
// document carries is used as it is (a composite or subset one only for
// texts it has every character of, the standard font otherwise); a
// standard font is found through /DR to its /BaseFont, else by the form
// producers' short names; Helvetica for any other font.
struct FontChoice {
    // The standard font, when no font of the document's is used, and the
    // one a composite or subset font gives way to.
    std::string base_font = "Helvetica";
    std::optional<ObjectId> document_font;
    std::string resource;
    bool whole_text_only = false;
};

// The vertical advances a CIDFont's /W2 gives, CID by CID.
std::map<std::uint32_t, double> declared_vertical_advances(const Document& document, const Dictionary& cid_font) {
    std::map<std::uint32_t, double> out;
    for (const auto& [cid, metric] : pdfa_fonts::declared_vertical_metrics(document, cid_font))
        out.emplace_hint(out.end(), cid, metric.w1y);
    return out;
}

// The glyph each CID of a CFF program selects, for the CIDs it has: a
// CID-keyed program's charset names them, a name-keyed one's CIDs are its
// glyph ids. Glyph 0 (.notdef) draws nothing asked for.
std::optional<std::map<std::uint32_t, std::uint16_t>> cff_cid_glyphs(std::span<const std::uint8_t> program,
                                                                     bool opentype) {
    std::span<const std::uint8_t> bare = program;
    if (opentype) {
        const auto table = pdfa_fonts::extract_cff_bytes_from_otf(program);
        if (!table) return std::nullopt;
        bare = *table;
    }
    const auto table = cff_parser::cff::Table::parse(bare);
    if (!table) return std::nullopt;
    std::map<std::uint32_t, std::uint16_t> out;
    for (std::uint32_t g = 1; g < table->glyph_count; ++g) {
        const auto glyph = static_cast<std::uint16_t>(g);
        if (!table->is_cid()) {
            out.emplace(g, glyph);
        } else if (const auto cid = table->charset.gid_to_sid(glyph); cid && *cid != 0) {
            out.emplace(*cid, glyph);
        }
    }
    return out;
}

// The OpenType program a bare CFF one was unwrapped from at PDF/A-1
// (`FixupOptions::unwrapped_opentype`), whole again over the bare table, for
// its cmap and layout tables, as long as the bare table holds the glyphs it
// held: the shaper's glyph ids are then the drawn program's. None for other
// programs.
std::optional<Bytes> unwrapped_opentype(const FixupContext& context, ObjectId file,
                                        std::span<const std::uint8_t> bare) {
    const auto* held = context.options.unwrapped_opentype;
    if (held == nullptr) return std::nullopt;
    const auto found = held->find(file);
    if (found == held->end()) return std::nullopt;
    return pdfa_fonts::with_cff_table(found->second, bare);
}

// What a composite font can draw: each character's code, and the widths of
// its CIDs. Two encodings are read:
// - Identity-H (the code is the CID), over a TrueType descendant
//   (CIDFontType2, FontFile2) or a CFF one (CIDFontType0, FontFile3 bare or
//   OpenType): each character through the ToUnicode map read backwards, or
//   for TrueType through the program's Unicode cmap and the CID-to-glyph
//   map (identity or a stream), to the CID of a glyph the program has
//   (with the program kept for joining Arabic letters, `JoiningProgram`);
// - a predefined UCS-2 or UTF-16 CMap, horizontal (UniJIS-UCS2-H and the
//   like: the code is the character's UTF-16 unit, the CMap gives its CID)
//   over a bare CID-keyed CFF program that numbers its glyphs by the
//   collection's CIDs, as an embedded Acrobat form font does. A substitute
//   the conversion embedded for such a font numbers its glyphs otherwise;
//   the font steps have made it an Identity font by now (an OpenType
//   program under a UCS-2 CMap is not used). Characters beyond the Basic
//   Multilingual Plane are drawn only in a UTF-16 CMap, as four-byte
//   codes (their surrogate pairs). Only where `unicode_cmaps`:
//   PDF/A-1 validators ask every CMap but Identity to be embedded, which
//   the CMap's file must be at hand for.
// Other encodings and descendants are not used.
std::optional<DocumentFontGlyphs> composite_font_glyphs(const FixupContext& context, const Dictionary& font,
                                                        bool unicode_cmaps, bool four_byte_codes) {
    const Document& document = context.document;
    const Object* encoding = font.find("Encoding");
    if (encoding != nullptr && encoding->is_reference())
        encoding = pdfa_fonts::stored_object(document, *encoding->if_reference());
    const std::string* encoding_name = encoding != nullptr ? encoding->if_name() : nullptr;
    // A UCS-2 or UTF-16 CMap the CMap step embedded (PDF/A-1 knows none by
    // name) is read as embedded, under the name it carries.
    const Stream* embedded = encoding != nullptr ? encoding->if_stream() : nullptr;
    if (embedded != nullptr) {
        const Object* carried = embedded->dict.find("CMapName");
        encoding_name = carried != nullptr ? carried->if_name() : nullptr;
        if (encoding_name != nullptr && *encoding_name == "Identity-H") return std::nullopt;
    }
    if (encoding_name == nullptr) return std::nullopt;
    bool vertical = embedded == nullptr && *encoding_name == "Identity-V";
    const bool identity = *encoding_name == "Identity-H" || vertical;
    std::shared_ptr<const pdf_font::cmap::CMap> unicode_cmap;
    if (!identity) {
        const bool downwards = encoding_name->ends_with("-V");
        if ((!unicode_cmaps && embedded == nullptr) || !pdfa_fonts::is_unicode_predefined_type0_cmap(*encoding_name) ||
            (!encoding_name->ends_with("-H") && !downwards))
            return std::nullopt;
        unicode_cmap = embedded != nullptr ? text_run::font_encoding_cmap(document, font)
                                           : text_run::builtin_predefined_cmap(*encoding_name);
        // A vertical CMap (UniJIS-UCS2-V) writes downwards, and gives the
        // characters that turn upright in a column their own CIDs.
        const auto wanted = downwards ? pdf_font::cmap::WritingMode::Vertical : pdf_font::cmap::WritingMode::Horizontal;
        if (unicode_cmap == nullptr ||
            unicode_cmap->metadata.writing_mode.value_or(pdf_font::cmap::WritingMode::Horizontal) != wanted)
            return std::nullopt;
        vertical = downwards;
    }
    const Object* descendants = font.find("DescendantFonts");
    if (descendants != nullptr && descendants->is_reference())
        descendants = pdfa_fonts::stored_object(document, *descendants->if_reference());
    const Array* list = descendants != nullptr ? descendants->if_array() : nullptr;
    const Dictionary* cid_font =
        list != nullptr && list->size() == 1 ? objects::dict_at(document, &(*list)[0]) : nullptr;
    if (cid_font == nullptr) return std::nullopt;
    const bool truetype = name_is(cid_font->find("Subtype"), "CIDFontType2");
    if (!truetype && !name_is(cid_font->find("Subtype"), "CIDFontType0")) return std::nullopt;
    const Object* descriptor_ref = cid_font->find("FontDescriptor");
    if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) return std::nullopt;
    const auto program = pdfa_fonts::read_embedded_font_data(document, *descriptor_ref->if_reference());
    const auto key = pdfa_fonts::embedded_font_program_key(document, *descriptor_ref->if_reference());
    if (!program || !key || key->first != (truetype ? "FontFile2" : "FontFile3")) return std::nullopt;
    DocumentFontGlyphs out;
    out.code_length = 2;
    out.whole_text_only = true;
    if (!truetype) {
        const Object* stored = pdfa_fonts::stored_object(document, key->second);
        const Stream* file = stored != nullptr ? stored->if_stream() : nullptr;
        const Object* subtype = file != nullptr ? file->dict.find("Subtype") : nullptr;
        const bool opentype = name_is(subtype, "OpenType");
        if (!opentype && !name_is(subtype, "CIDFontType0C")) return std::nullopt;
        if (!identity && opentype) return std::nullopt;
        const auto glyphs = cff_cid_glyphs(*program, opentype);
        if (!glyphs) return std::nullopt;
        if (identity) {
            auto mapped = pdfa_fonts::tounicode_cid_characters(document, font);
            for (const auto& [code, text] : mapped)
                if (text.size() == 1 && glyphs->contains(code)) out.glyphs.emplace(code, text[0]);
            // An OpenType program places combining marks over their base
            // as a TrueType one does: the CIDs reach its glyphs through
            // the CFF charset. So does the one a bare program was
            // unwrapped from.
            const auto whole = opentype ? std::nullopt : unwrapped_opentype(context, key->second, *program);
            const std::span<const std::uint8_t> layout = whole ? *whole : *program;
            auto opened = opentype || whole ? pdfa_fonts::open_program_face(layout) : std::nullopt;
            const auto glyph_count = opened ? pdfa_fonts::tt_num_glyphs(layout) : std::nullopt;
            if (opened && glyph_count && !vertical) {
                auto joining = std::make_shared<JoiningProgram>();
                joining->face = std::make_shared<const pdfa_fonts::ProgramFace>(std::move(*opened));
                joining->glyph_count = *glyph_count;
                joining->identity = false;
                joining->marks_only = true;
                joining->has_tounicode = font.has("ToUnicode");
                joining->mapped = std::move(mapped);
                for (const auto& [cid, glyph] : *glyphs) joining->cid_of_glyph.emplace(glyph, cid);
                out.joining = std::move(joining);
            }
        } else {
            for (char32_t c = 0x20; c <= 0xFFFF; ++c) {
                if (c >= 0xD800 && c <= 0xDFFF) continue;
                const auto cid = unicode_cmap->lookup_cid_code(static_cast<std::uint32_t>(c), 2);
                if (cid && *cid != 0 && glyphs->contains(*cid)) out.glyphs.emplace(static_cast<std::uint32_t>(c), c);
            }
            // A UTF-16 CMap's four-byte codes are surrogate pairs: the
            // characters beyond the Basic Multilingual Plane (not at
            // PDF/A-1, whose Preflight validator finds no CID for them in
            // the CMap it asks to be embedded).
            for (const pdf_font::cmap::CidRange& range :
                 four_byte_codes ? unicode_cmap->cid_ranges.ranges(4) : std::span<const pdf_font::cmap::CidRange>{}) {
                for (std::uint64_t code = range.low; code <= range.high; ++code) {
                    const auto high = static_cast<char32_t>(code >> 16), low = static_cast<char32_t>(code & 0xFFFF);
                    if (high < 0xD800 || high > 0xDBFF || low < 0xDC00 || low > 0xDFFF) continue;
                    const auto cid = static_cast<std::uint64_t>(range.cid) + (code - range.low);
                    if (cid != 0 && cid <= 0xFFFF && glyphs->contains(static_cast<std::uint32_t>(cid)))
                        out.glyphs.emplace(static_cast<std::uint32_t>(code),
                                           0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
                }
            }
            out.surrogates = true;
        }
    } else {
        if (!identity) return std::nullopt;
        auto opened = pdfa_fonts::open_program_face(*program);
        const auto glyph_count = pdfa_fonts::tt_num_glyphs(*program);
        if (!opened || !glyph_count) return std::nullopt;
        const auto face = std::make_shared<const pdfa_fonts::ProgramFace>(std::move(*opened));
        // The glyph of each CID: the CID itself, or the map's two bytes a CID.
        std::optional<Bytes> gid_map;
        const Object* map = cid_font->find("CIDToGIDMap");
        if (map != nullptr && map->is_reference()) map = pdfa_fonts::stored_object(document, *map->if_reference());
        if (map != nullptr && !name_is(map, "Identity")) {
            const Stream* stream = map->if_stream();
            if (stream == nullptr) return std::nullopt;
            constexpr std::size_t MAP_LIMIT = std::size_t{2} << 16;
            auto bytes = document.decode_stream(*stream, MAP_LIMIT, true);
            if (!bytes) return std::nullopt;
            gid_map = std::move(*bytes);
        }
        const auto glyph_of = [&](std::uint32_t cid) -> std::optional<std::uint16_t> {
            if (!gid_map)
                return cid <= 0xFFFF ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(cid)) : std::nullopt;
            if (2 * static_cast<std::size_t>(cid) + 1 >= gid_map->size()) return std::nullopt;
            return static_cast<std::uint16_t>((*gid_map)[2 * cid] << 8 | (*gid_map)[2 * cid + 1]);
        };
        auto joining = std::make_shared<JoiningProgram>();
        joining->face = face;
        joining->glyph_count = *glyph_count;
        joining->identity = !gid_map;
        joining->has_tounicode = font.has("ToUnicode");
        joining->mapped = pdfa_fonts::tounicode_cid_characters(document, font);
        for (const auto& [code, text] : joining->mapped)
            if (text.size() == 1 && truetype_glyph_present(*face, glyph_of(code), *glyph_count, text[0]))
                out.glyphs.emplace(code, text[0]);
        // The first CID that selects each glyph.
        std::map<std::uint16_t, std::uint32_t> cid_of_glyph;
        if (gid_map)
            for (std::uint32_t cid = 0; 2 * static_cast<std::size_t>(cid) + 1 < gid_map->size(); ++cid)
                cid_of_glyph.emplace(*glyph_of(cid), cid);
        if (out.glyphs.empty()) {
            // No map to read: the program's own characters, each to the first
            // CID that selects its glyph.
            for (const auto& [character, glyph] : pdfa_fonts::tt_read_windows_cmap(*program, 1)) {
                const auto cid = gid_map ? cid_of_glyph.find(glyph) : cid_of_glyph.end();
                if (gid_map && cid == cid_of_glyph.end()) continue;
                if (truetype_glyph_present(*face, glyph, *glyph_count, character))
                    out.glyphs.emplace(gid_map ? cid->second : glyph, character);
            }
        }
        joining->cid_of_glyph = std::move(cid_of_glyph);
        // Letters are joined and marks placed along a line across.
        if (!vertical) out.joining = std::move(joining);
    }
    if (out.glyphs.empty()) return std::nullopt;
    out.cid_widths = pdfa_fonts::declared_cid_widths(document, *cid_font);
    if (const Object* dw = cid_font->find("DW")) out.default_width = number(*dw).value_or(1000);
    if (vertical) {
        out.vertical = true;
        out.vertical_advances = declared_vertical_advances(document, *cid_font);
        if (const auto dw2 = numbers_of(cid_font->find("DW2")); dw2 && dw2->size() == 2)
            out.default_vertical_advance = (*dw2)[1];
    }
    if (unicode_cmap != nullptr) {
        // The widths go by code: each drawable code takes its CID's, and
        // so does its vertical advance.
        std::map<std::uint32_t, double> by_code;
        std::map<std::uint32_t, double> down_by_code;
        for (const auto& [code, character] : out.glyphs) {
            const auto cid = unicode_cmap->lookup_cid_code(code, code > 0xFFFF ? 4 : 2);
            const auto width = cid ? out.cid_widths.find(*cid) : out.cid_widths.end();
            by_code.emplace(code, width != out.cid_widths.end() ? width->second : out.default_width);
            if (const auto down = cid ? out.vertical_advances.find(*cid) : out.vertical_advances.end();
                down != out.vertical_advances.end())
                down_by_code.emplace(code, down->second);
        }
        out.cid_widths = std::move(by_code);
        out.vertical_advances = std::move(down_by_code);
    }
    return out;
}

// The glyphs a simple font's program holds: a TrueType program's by the
// glyph its cmap gives a code, a Type 1 or CFF program's by name.
struct ProgramGlyphs {
    std::optional<pdfa_fonts::ProgramFace> face;
    std::uint16_t glyph_count = 0;
    std::optional<std::set<std::string>> names;

    // Whether the code, naming `glyph` (the character), reaches a glyph
    // with an outline.
    bool shows(std::optional<std::string_view> glyph, char32_t character, std::uint8_t code) const {
        if (names && (!glyph || !names->contains(std::string(*glyph)))) return false;
        if (!face) return true;
        // As viewers find a TrueType glyph: by the character in a Unicode
        // cmap, else by the code in a symbol or Macintosh one.
        std::optional<std::uint16_t> id;
        if (pdfa_fonts::has_cmap_31(*face))
            id = pdfa_fonts::lookup_unicode_cmap_31(*face, character);
        else if (auto symbol = pdfa_fonts::lookup_symbol_cmap_30(*face, code))
            id = symbol;
        else
            id = pdfa_fonts::lookup_mac_cmap(*face, code);
        return truetype_glyph_present(*face, id, glyph_count, character);
    }
};

const std::optional<pdfa_fonts::ProgramFace> no_face;

// None when the program cannot be read or holds no glyph it can tell.
std::optional<ProgramGlyphs> program_glyphs(const Document& document, const Dictionary& font, ObjectId descriptor) {
    const auto program = pdfa_fonts::read_embedded_font_data(document, descriptor);
    const auto key = pdfa_fonts::embedded_font_program_key(document, descriptor);
    if (!program || !key) return std::nullopt;
    ProgramGlyphs out;
    if (key->first == "FontFile2") {
        out.face = pdfa_fonts::open_program_face(*program);
        const auto count = pdfa_fonts::tt_num_glyphs(*program);
        if (!out.face || !count) return std::nullopt;
        out.glyph_count = *count;
        return out;
    }
    if (key->first == "FontFile") {
        out.names.emplace();
        const std::string charset = pdfa_fonts::extract_type1_glyph_names_to_charset(*program);
        for (std::size_t at = charset.find('/'); at != std::string::npos;) {
            const std::size_t end = charset.find('/', at + 1);
            out.names->insert(charset.substr(at + 1, end == std::string::npos ? end : end - at - 1));
            at = end;
        }
    } else {
        out.names = pdfa_fonts::embedded_cff_glyph_names(document, font);
    }
    if (!out.names || out.names->empty()) return std::nullopt;
    return out;
}

// Whether a font of the form's resources can show new text as it is, and
// what it can show: a simple font with widths whose program is embedded
// (the character of each code from its encoding, only the codes whose
// glyph its program holds where that can be read), or a composite font as
// above.
std::optional<DocumentFontGlyphs> document_font_glyphs(const FixupContext& context, const Dictionary& font,
                                                       bool unicode_cmaps, bool four_byte_codes) {
    const Document& document = context.document;
    const Object* subtype = font.find("Subtype");
    if (name_is(subtype, "Type0")) return composite_font_glyphs(context, font, unicode_cmaps, four_byte_codes);
    if (!name_is(subtype, "Type1") && !name_is(subtype, "TrueType") && !name_is(subtype, "MMType1"))
        return std::nullopt;
    const Object* base = font.find("BaseFont");
    const std::string* base_name = base != nullptr ? base->if_name() : nullptr;
    if (base_name == nullptr) return std::nullopt;
    const bool subset =
        base_name->size() > 7 && (*base_name)[6] == '+' &&
        std::all_of(base_name->begin(), base_name->begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
    const Object* first = font.find("FirstChar");
    const auto widths = numbers_of(font.find("Widths"));
    if (first == nullptr || !first->is_integer() || !widths || widths->empty()) return std::nullopt;
    const Object* descriptor_ref = font.find("FontDescriptor");
    const Dictionary* descriptor = objects::dict_at(document, descriptor_ref);
    if (descriptor == nullptr ||
        (!descriptor->has("FontFile") && !descriptor->has("FontFile2") && !descriptor->has("FontFile3")))
        return std::nullopt;
    // A subset's program tells which glyphs it kept: a TrueType program
    // by the glyph its cmap gives a code, a Type 1 or CFF one by name.
    std::optional<ProgramGlyphs> kept;
    if (subset) {
        if (descriptor_ref == nullptr || !descriptor_ref->is_reference()) return std::nullopt;
        kept = program_glyphs(document, font, *descriptor_ref->if_reference());
        if (!kept) return std::nullopt;
    }
    // A program embedded whole may lack glyphs too (read alike, when it can
    // be): a code of one it lacks would draw nothing, so its character is
    // left out and reported as one the font does not have.
    std::optional<ProgramGlyphs> whole;
    if (!subset && descriptor_ref != nullptr && descriptor_ref->is_reference())
        whole = program_glyphs(document, font, *descriptor_ref->if_reference());
    const std::optional<pdfa_fonts::ProgramFace>& face = kept ? kept->face : no_face;
    const auto [base_encoding, differences] = pdfa_fonts::get_simple_encoding_info(document, font);
    std::optional<pdf_standard_fonts::Encoding> table = pdf_standard_fonts::encoding_from_name(base_encoding);
    if (!table)
        table = name_is(subtype, "TrueType") ? pdf_standard_fonts::Encoding::WinAnsi
                                             : pdf_standard_fonts::Encoding::Standard;
    DocumentFontGlyphs out;
    out.whole_text_only = subset;
    const bool unicode_cmap = face && pdfa_fonts::has_cmap_31(*face);
    // A TrueType subset without a Unicode cmap selects its glyphs by code,
    // and its codes often stand for characters no encoding names (a
    // producer's own numbering): its ToUnicode map says which they show.
    std::map<std::uint8_t, char32_t> mapped;
    if (face && !unicode_cmap) mapped = pdfa_fonts::read_font_to_unicode_map(document, font);
    const std::int64_t from = std::max<std::int64_t>(*first->if_integer(), 0);
    const std::int64_t to =
        std::min<std::int64_t>(*first->if_integer() + static_cast<std::int64_t>(widths->size()), 256);
    for (std::int64_t code = from; code < to; ++code) {
        const auto code8 = static_cast<std::uint8_t>(code);
        std::optional<std::string_view> glyph;
        if (const auto named = differences.find(static_cast<std::uint32_t>(code)); named != differences.end())
            glyph = named->second;
        else
            glyph = pdf_standard_fonts::map_code(*table, code8);
        std::optional<char32_t> character;
        if (const auto read = mapped.find(code8); read != mapped.end() && read->second != 0) {
            character = read->second;
        } else {
            if (!glyph || *glyph == ".notdef") continue;
            character = pdfa_fonts::glyph_name_to_unicode(*glyph);
        }
        if (!character) continue;
        if (kept && !kept->shows(glyph, *character, code8)) continue;
        if (whole && !whole->shows(glyph, *character, code8)) continue;
        out.glyphs.emplace(code8, *character);
    }
    if (out.glyphs.empty()) return std::nullopt;
    return out;
}

// What each font of the form's resources can draw, read once a font: a
// form may name one large program in thousands of fields.
class DocumentFontCache {
public:
    explicit DocumentFontCache(FixupContext& context) : context_(context) {}
    const std::optional<DocumentFontGlyphs>& get(const Document& document, ObjectId id) {
        auto found = glyphs_.find(id);
        if (found == glyphs_.end()) {
            const Dictionary* font = stored_dict(document, id);
            found = glyphs_
                        .emplace(id, font != nullptr ? document_font_glyphs(context_, *font, unicode_cmaps(*font),
                                                                            context_.part() >= 2)
                                                     : std::nullopt)
                        .first;
        }
        return found->second;
    }

private:
    // PDF/A-1 names no CMap but Identity: a font in a UCS-2 CMap is drawn
    // in only when the CMap's file is at hand to embed (TextFonts::get).
    bool unicode_cmaps(const Dictionary& font) {
        if (context_.part() >= 2) return true;
        const Object* encoding = font.find("Encoding");
        const std::string* name = encoding != nullptr ? encoding->if_name() : nullptr;
        return name != nullptr && pdfa_fonts::is_safe_cmap_file_name(*name) &&
               context_.cmap_files.find(*name) != nullptr;
    }
    FixupContext& context_;
    std::map<ObjectId, std::optional<DocumentFontGlyphs>> glyphs_;
};

FontChoice default_appearance_font(const Document& document, const Object* da, DocumentFontCache& cache) {
    const auto* text = da != nullptr ? da->if_string() : nullptr;
    if (text == nullptr) return {};
    const auto named = pdfa_fonts::default_appearance_font_resource(
        std::string_view(reinterpret_cast<const char*>(text->bytes.data()), text->bytes.size()));
    if (!named) return {};
    const std::string& resource = *named;
    std::optional<pdf_standard_fonts::StandardFont> font;
    const Dictionary* form = interactive_form(document);
    const Dictionary* dr = form != nullptr ? objects::dict_at(document, form->find("DR")) : nullptr;
    const Dictionary* fonts = dr != nullptr ? objects::dict_at(document, dr->find("Font")) : nullptr;
    const Object* held = fonts != nullptr ? fonts->find(resource) : nullptr;
    const Dictionary* entry = objects::dict_at(document, held);
    if (const std::string* base =
            entry != nullptr && entry->find("BaseFont") ? entry->find("BaseFont")->if_name() : nullptr)
        font = pdf_standard_fonts::StandardFont::from_base_font(*base);
    const DocumentFontGlyphs* glyphs = nullptr;
    if (!font && entry != nullptr && held->is_reference())
        if (const auto& read = cache.get(document, *held->if_reference())) glyphs = &*read;
    if (glyphs != nullptr && !glyphs->whole_text_only) return {{}, *held->if_reference(), resource};
    if (!font) font = pdf_standard_fonts::StandardFont::from_form_abbreviation(resource);
    if (!font) font = pdf_standard_fonts::StandardFont::from_base_font(resource);
    FontChoice choice;
    if (font) choice.base_font = std::string(font->base_font_name());
    if (glyphs != nullptr) {
        choice.document_font = *held->if_reference();
        choice.resource = resource;
        choice.whole_text_only = true;
    }
    return choice;
}

// The fonts the new appearances are written in, each made once, on first
// use; "FHelv" for Helvetica, "FHelvB" for its bold, "F" and the name
// without hyphens for the other standard fonts, and "D" and the name the
// form gives them for the form's own fonts.
class TextFonts {
public:
    explicit TextFonts(FixupContext& context) : context_(context), cache_(context) {}
    TextFont& get(const std::string& base_font) {
        auto found = fonts_.find(base_font);
        if (found != fonts_.end()) return *found->second;
        std::string resource = std::string(FREE_TEXT_FONT);
        if (base_font == "Helvetica-Bold") {
            resource = "FHelvB";
        } else if (base_font != "Helvetica") {
            resource = "F";
            for (const char c : base_font)
                if (c != '-') resource += c;
        }
        return *fonts_.emplace(base_font, std::make_unique<TextFont>(context_, base_font, resource)).first->second;
    }
    TextFont& get(const FontChoice& choice) {
        if (!choice.document_font) return get(choice.base_font);
        const std::string key = fmt::format("{} {} R", choice.document_font->number, choice.document_font->generation);
        auto found = fonts_.find(key);
        if (found != fonts_.end()) return *found->second;
        const auto& glyphs = cache_.get(context_.document, *choice.document_font);
        // The form's name for it, in letters and digits alone: the name is
        // written into the content as it is.
        std::string resource = "D";
        for (const char c : choice.resource)
            if (std::isalnum(static_cast<unsigned char>(c))) resource += c;
        if (resource.size() == 1) resource += std::to_string(choice.document_font->number);
        // At PDF/A-1 a UCS-2 font drawn in takes its CMap embedded.
        if (glyphs && glyphs->code_length == 2 && context_.part() == 1)
            if (const Dictionary* font = stored_dict(context_.document, *choice.document_font))
                if (const Object* encoding = font->find("Encoding");
                    encoding != nullptr && encoding->if_name() != nullptr && *encoding->if_name() != "Identity-H" &&
                    *encoding->if_name() != "Identity-V")
                    (void)embed_installed_cmap(context_.document, *choice.document_font,
                                               std::string(*encoding->if_name()), context_.cmap_files);
        return *fonts_
                    .emplace(key, std::make_unique<TextFont>(context_, *choice.document_font, resource,
                                                             glyphs.value_or(DocumentFontGlyphs{})))
                    .first->second;
    }
    void finish() {
        for (auto& [name, font] : fonts_) font->finish();
    }
    DocumentFontCache& cache() { return cache_; }
    std::size_t lost() const {
        std::size_t sum = 0;
        for (const auto& [name, font] : fonts_) sum += font->lost();
        return sum;
    }
    std::size_t unjoined() const {
        std::size_t sum = 0;
        for (const auto& [name, font] : fonts_) sum += font->unjoined();
        return sum;
    }

private:
    FixupContext& context_;
    std::map<std::string, std::unique_ptr<TextFont>> fonts_;
    DocumentFontCache cache_;
};

void use_font(Dictionary& resources, TextFont& font) {
    if (const auto id = font.id()) add_resource(resources, "Font", font.resource(), Object(*id));
    for (TextFont* other : font.take_others_used()) use_font(resources, *other);
}

// While it lives, a symbol font draws the characters it lacks in another
// face (see TextFont::draw_lacked_in); other fonts are left as they are.
class LackedInOther {
public:
    LackedInOther(TextFont& font, TextFont& other, std::function<TextFont*()> wide)
        : font_(font.kind() == TextFont::Kind::Symbolic ? &font : nullptr) {
        if (font_ != nullptr) font_->draw_lacked_in(&other, std::move(wide));
    }
    ~LackedInOther() {
        if (font_ != nullptr) font_->draw_lacked_in(nullptr, nullptr);
    }
    LackedInOther(const LackedInOther&) = delete;
    LackedInOther& operator=(const LackedInOther&) = delete;

private:
    TextFont* font_;
};

// The graphics state a drawn appearance of an annotation with a constant
// opacity paints in.
constexpr std::string_view OPACITY_STATE = "GSOpacity";

// An annotation's constant opacity, when it is one below 1 (0 to 1).
std::optional<double> constant_opacity(const Dictionary& annotation) {
    const Object* ca = annotation.find("CA");
    const auto value = ca != nullptr ? number(*ca) : std::nullopt;
    if (!value || !std::isfinite(*value) || !(*value < 1)) return std::nullopt;
    return std::max(*value, 0.0);
}

}  // namespace

// ---- step 53 --------------------------------------------------------------

// What a check box or radio button without an appearance shows when on,
// drawn as viewers draw it: the ZapfDingbats character of its /MK /CA (a
// check mark, "4", for a check box, a dot, "l", for a radio button, when
// it names none), in its /DA colour and size (fitted to the box at size 0
// or none), centred. `on` is the state name it is on under: its /AS when
// that is not Off; else, for a check box, the field's value when a name
// other than Off; else "Yes".
struct ButtonMark {
    std::string on;
    std::string drawn;
};
std::optional<ButtonMark> button_mark(const Document& document, const Dictionary& widget, double w, double h,
                                      TextFont& zapf) {
    constexpr std::int64_t RADIO = std::int64_t{1} << 15;
    constexpr std::int64_t PUSH_BUTTON = std::int64_t{1} << 16;
    const std::int64_t flags = field_flags(document, widget);
    if ((flags & PUSH_BUTTON) != 0) return std::nullopt;
    const bool radio = (flags & RADIO) != 0;
    ButtonMark mark;
    const std::optional<std::string> state = current_state(widget);
    const Object* value = inherited_value(document, widget, "V");
    const std::string* value_name = value != nullptr ? value->if_name() : nullptr;
    if (state && *state != "Off")
        mark.on = *state;
    else if (!radio && value_name != nullptr && *value_name != "Off")
        mark.on = *value_name;
    else
        mark.on = "Yes";
    if (!(w > 0) || !(h > 0)) return mark;
    const Dictionary* mk = objects::dict_at(document, widget.find("MK"));
    const Object* caption = mk != nullptr ? mk->find("CA") : nullptr;
    std::string character = radio ? "l" : "4";
    if (caption != nullptr && caption->is_string()) {
        const auto text = folivane_objkit::common_data_structures::decode_text_string(*caption);
        if (text && !text->empty()) {
            const auto first = static_cast<unsigned char>((*text)[0]);
            const std::size_t n = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
            character = text->substr(0, std::min(n, text->size()));
        }
    }
    const std::string codes = zapf.encode(character);
    if (codes.empty() || !zapf.id()) return mark;
    Dictionary style;
    if (const Object* da = field_default_appearance(document, widget)) style.set("DA", *da);
    auto [size, colour] = text_style(style);
    const Object* da = style.find("DA");
    const double width = zapf.advance(codes);
    if (da == nullptr || !da->is_string() || text_style_size_is_zero(*da)) {
        // Fitted: the mark fills the box less a margin of 2 on each side.
        const double room = std::max(1.0, std::min(w, h) - 4);
        size = std::max(1.0, std::min(room, width > 0 ? room * 1000 / width : room));
    }
    const double x = (w - width * size / 1000) / 2;
    const double y = h / 2 - size * 0.35;
    mark.drawn = fmt::format("q\nBT\n/{} {} Tf\n{}\n1 0 0 1 {} {} Tm\n{} Tj\nET\nQ\n", zapf.resource(), operand(size),
                             colour, operand(x), operand(y), string_operand(codes));
    return mark;
}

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
    std::uint64_t lacking = 0;
    std::uint64_t apart = 0;
    TextFonts fonts(context);
    TextFont& font = fonts.get("Helvetica");
    TextFont& bold = fonts.get("Helvetica-Bold");
    for (Pending& p : pending) {
        Dictionary& annotation = *p.slot.dict;
        const std::size_t lost = fonts.lost();
        const std::size_t unjoined = fonts.unjoined();
        if (auto grown = grown_rect(document, annotation, p.rect)) {
            keep_text_box(annotation, p.rect, *grown);
            annotation.set("Rect", *grown);
            p.rect = std::move(*grown);
        }
        const std::optional<LineCaption> caption = line_caption(annotation, font);
        if (caption) {
            // The rectangle holds the caption too.
            auto r = numbers_of(&p.rect);
            if (r && r->size() == 4) {
                double x0 = std::min((*r)[0], (*r)[2]), x1 = std::max((*r)[0], (*r)[2]);
                double y0 = std::min((*r)[1], (*r)[3]), y1 = std::max((*r)[1], (*r)[3]);
                const std::vector<double> corners = caption->corners();
                bool grown = false;
                for (std::size_t i = 0; i + 1 < corners.size(); i += 2) {
                    if (corners[i] < x0 || corners[i] > x1 || corners[i + 1] < y0 || corners[i + 1] > y1) grown = true;
                    x0 = std::min(x0, corners[i]), x1 = std::max(x1, corners[i]);
                    y0 = std::min(y0, corners[i + 1]), y1 = std::max(y1, corners[i + 1]);
                }
                if (grown) {
                    p.rect = Object(Array{real32(x0), real32(y0), real32(x1), real32(y1)});
                    annotation.set("Rect", p.rect);
                }
            }
        }
        Object bbox = empty_appearance_bbox(p.rect);
        const Array& box = *bbox.if_array();
        const double x0 = origin(p.rect, 0), y0 = origin(p.rect, 1);
        const double w = number(box[2]).value_or(0), h = number(box[3]).value_or(0);
        std::string drawn = drawn_highlight(annotation, x0, y0, context.part());
        Dictionary resources = drawn.empty() ? Dictionary() : highlight_resources();
        if (drawn.empty()) {
            // The text in the font its default appearance names.
            const FontChoice choice = default_appearance_font(document, annotation.find("DA"), fonts.cache());
            TextFont* named = &fonts.get(choice);
            // Free text runs across: a font that writes downwards gives way.
            if (named->vertical()) named = &fonts.get(choice.base_font);
            std::vector<TextFont*> used;
            const std::function<TextFont&(const std::string&)> standard =
                [&](const std::string& base_font) -> TextFont& { return fonts.get(base_font); };
            const std::size_t missed = named->misses();
            const std::size_t mark = named->joined_mark();
            drawn = drawn_free_text(document, annotation, x0, y0, w, h, *named, standard, &used);
            if (choice.whole_text_only && named->misses() != missed) {
                // The form's font lacks a character of the text: all of it
                // goes in the standard font rather than some of it.
                named->forget_joined(mark);
                used.clear();
                named = &fonts.get(choice.base_font);
                drawn = drawn_free_text(document, annotation, x0, y0, w, h, *named, standard, &used);
            }
            if (!drawn.empty())
                for (TextFont* f : used) use_font(resources, *f);
        }
        if (drawn.empty()) {
            drawn = drawn_stamp(annotation, w, h, bold);
            if (!drawn.empty()) use_font(resources, bold);
        }
        if (drawn.empty()) {
            drawn = drawn_by_viewers(document, annotation, x0, y0, w, h,
                                     caption && caption->inline_ ? caption->width + 4 : 0);
            if (caption && !drawn.empty()) {
                drawn += caption->content(x0, y0);
                use_font(resources, font);
            }
            const FontChoice choice =
                is_widget(annotation)
                    ? default_appearance_font(document, field_default_appearance(document, annotation), fonts.cache())
                    : FontChoice{};
            // What a symbol font lacks beyond WinAnsi goes in the font a
            // field of this form is written in when its default appearance
            // names none: the form's, by the same choice.
            const std::function<TextFont*()> form_font = [&]() -> TextFont* {
                const Dictionary* form = interactive_form(document);
                const FontChoice form_choice =
                    default_appearance_font(document, form != nullptr ? form->find("DA") : nullptr, fonts.cache());
                if (!form_choice.document_font) return nullptr;
                TextFont& chosen = fonts.get(form_choice);
                return chosen.kind() == TextFont::Kind::Document && !chosen.vertical() && chosen.id() ? &chosen
                                                                                                      : nullptr;
            };
            const auto field_texts = [&](TextFont& field_font, Dictionary& into) {
                std::string out;
                // Captions and options run across: a font that writes
                // downwards gives way to the standard font.
                TextFont& across = field_font.vertical() ? fonts.get(choice.base_font) : field_font;
                if (const std::string text = drawn_caption(document, annotation, w, h, across); !text.empty()) {
                    out += text;
                    use_font(into, across);
                }
                out += comb_dividers(document, annotation, w, h);
                {
                    const LackedInOther in_two(field_font, font, form_font);
                    if (const std::string value = drawn_field_value(document, annotation, w, h, field_font);
                        !value.empty()) {
                        out += value;
                        use_font(into, field_font);
                    }
                }
                {
                    const LackedInOther in_two(across, font, form_font);
                    if (const std::string list = drawn_list_box(document, annotation, w, h, across); !list.empty()) {
                        out += list;
                        use_font(into, across);
                    }
                }
                return out;
            };
            TextFont& field_font = is_widget(annotation) ? fonts.get(choice) : font;
            const std::size_t missed = field_font.misses();
            const std::size_t mark = field_font.joined_mark();
            Dictionary field_resources = resources;
            std::string texts = field_texts(field_font, field_resources);
            if (choice.whole_text_only && field_font.misses() != missed) {
                // The form's font lacks a character of the field's texts:
                // they all go in the standard font rather than in part.
                field_font.forget_joined(mark);
                field_resources = resources;
                texts = field_texts(fonts.get(choice.base_font), field_resources);
            }
            drawn += texts;
            resources = std::move(field_resources);
        }
        // A check box or radio button gets its on state drawn beside the
        // off state, which shows what viewers draw around the mark.
        std::optional<ButtonMark> mark;
        if (is_widget(annotation) && is_button(document, annotation))
            mark = button_mark(document, annotation, w, h, fonts.get("ZapfDingbats"));
        std::string drawn_on = mark ? drawn + mark->drawn : std::string();
        Dictionary resources_on = resources;
        if (mark && !mark->drawn.empty()) use_font(resources_on, fonts.get("ZapfDingbats"));
        // A constant opacity (/CA), which PDF/A-1 does not allow and its step
        // removed, is what viewers paint an appearance they draw with; one
        // given in the file they paint as it is.
        if (const auto opacity = constant_opacity(annotation); opacity && context.part() >= 2) {
            const auto faded = [&](Dictionary& r, std::string& d) {
                if (d.empty()) return;
                add_resource(
                    r, "ExtGState", OPACITY_STATE,
                    Object(Dictionary{
                        {"Type", Object::name("ExtGState")}, {"CA", real32(*opacity)}, {"ca", real32(*opacity)}}));
                d = fmt::format("q\n/{} gs\n{}Q\n", OPACITY_STATE, d);
            };
            faded(resources, drawn);
            faded(resources_on, drawn_on);
        }
        // Shown annotations that viewers drew from their entries but that get
        // nothing drawn here (highlights at part 1, kinds not drawn, such as
        // carets and image stamps without their image) are no longer shown:
        // the user is told. A field without a value or border draws nothing
        // in viewers either.
        if (drawn.empty() && !is_widget(annotation) && shown(annotation) && !blank_free_text(annotation)) ++blank;
        if (fonts.lost() != lost)
            ++lacking;
        else if (fonts.unjoined() != unjoined)
            ++apart;
        Object bbox_on = bbox;
        const ObjectId form = document.add_object(
            Object(empty_form(std::move(bbox), Bytes(drawn.begin(), drawn.end()), std::move(resources))));
        if (mark) {
            // Both states, and the state the field's value names: viewers
            // draw /AS, and a box shown checked must be checked in the form.
            const ObjectId on_form = document.add_object(Object(
                empty_form(std::move(bbox_on), Bytes(drawn_on.begin(), drawn_on.end()), std::move(resources_on))));
            annotation.set(
                "AP",
                Object(Dictionary{{"N", Object(Dictionary{{mark->on, Object(on_form)}, {"Off", Object(form)}})}}));
            const Object* value = inherited_value(document, annotation, "V");
            const std::string* value_name = value != nullptr ? value->if_name() : nullptr;
            const std::optional<std::string> state = current_state(annotation);
            std::string shown_state = state && *state == mark->on ? mark->on : "Off";
            if (value_name != nullptr) shown_state = *value_name == mark->on ? mark->on : "Off";
            annotation.set("AS", Object::name(shown_state));
        } else if (is_widget(annotation) && is_button(document, annotation)) {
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
    fonts.finish();
    if (blank > 0)
        context.warn(
            blank == 1 ? std::string("1 annotation without an appearance was given an empty one: what viewers drew "
                                     "for it from its entries was removed")
                       : fmt::format("{} annotations without an appearance were given an empty one: what viewers drew "
                                     "for them from their entries was removed",
                                     blank));
    // Letters that join drawn apart read right but look broken: the same
    // warning says so.
    const std::string unjoined_letters =
        apart == 1 ? std::string(
                         "1 annotation has right-to-left text whose letters the font of its appearance cannot "
                         "join: it is drawn right to left, each letter apart")
                   : fmt::format(
                         "{} annotations have right-to-left text whose letters the font of their appearance "
                         "cannot join: they are drawn right to left, each letter apart",
                         apart);
    if (lacking > 0)
        context.warn(fmt::format(
            "{} in {} text that no font at hand for {} appearance draws: they show as \"?\" or are "
            "left out{}",
            lacking == 1 ? "1 annotation has characters" : fmt::format("{} annotations have characters", lacking),
            lacking == 1 ? "its" : "their", lacking == 1 ? "its" : "their",
            apart > 0 ? "; " + unjoined_letters : std::string()));
    else if (apart > 0)
        context.warn(unjoined_letters);
    return count;
}

}  // namespace pdf_manip::pdfa_fixups
