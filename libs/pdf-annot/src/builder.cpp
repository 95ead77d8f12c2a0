/*
 * Turns an annotation description into PDF objects and reads one back from an existing dictionary.
 * `build` has `appearance_stream` draw and store the form XObject first, then stores the
 * annotation dictionary that points to it through /AP. The id it returns is not yet on a page: the
 * page_attach functions add it to /Annots in a separate step. `builder_from_dictionary` goes the
 * other way, tolerating missing or odd optional entries, so that an annotation can be changed and
 * built again.
 */
#include "pdf_annot/builder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "folivane_objkit/common_data_structures.hpp"
#include "folivane_support/pdf_doc_encoding.hpp"
#include "pdf_manip/watermark.hpp"

namespace pdf_annot::builder {

using folivane_objkit::document::Document;
using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::real32;
using folivane_objkit::object::Stream;

namespace {

constexpr double EPSILON = std::numeric_limits<double>::epsilon();
constexpr Rgb BLACK{0, 0, 0};
constexpr Rgb WHITE{1, 1, 1};
constexpr Rgb RED{1, 0, 0};
constexpr Rgb YELLOW{1, 1, 0};
constexpr Rgb LIGHT_YELLOW{1, 1, 0.6};
constexpr std::string_view FONT_RESOURCE = "Helv";

// The position of a name is the numeric value of its enumerator, and the lookups cast in both
// directions. The order must therefore follow AnnotationKind, and a new kind needs its name at the
// matching place.
constexpr std::array<std::string_view, 14> KIND_NAMES = {"Square",    "Circle",   "Line",     "Highlight", "Underline",
                                                         "StrikeOut", "Squiggly", "FreeText", "Text",      "Stamp",
                                                         "Ink",       "Polygon",  "PolyLine", "Link"};
// Ordered by the values of LineEnding, for the same casts.
constexpr std::array<std::string_view, 10> ENDING_NAMES = {
    "None", "Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow", "Butt", "ROpenArrow", "RClosedArrow", "Slash"};
constexpr std::array<std::string_view, 7> ICON_NAMES = {"Comment",      "Key",       "Note",  "Help",
                                                        "NewParagraph", "Paragraph", "Insert"};

Object numbers(std::span<const double> values) {
    Array out;
    out.reserve(values.size());
    for (double v : values) out.push_back(real32(v));
    return Object(std::move(out));
}

Object rgb(const Rgb& c) { return numbers(c); }

// Whether the content is drawn under /GS0: a highlight blends by Multiply, and
// any opacity needs the graphics state that carries it.
bool needs_ext_g_state(const AnnotationBuilder& b) {
    // The presence of an opacity counts, not its value: an explicit 1 also gets a graphics state.
    return b.subtype == AnnotationKind::Highlight || b.opacity.has_value();
}

// The kinds for which `draw` writes text. The two must agree, or the form would name a font that
// its resources do not hold.
bool needs_font(const AnnotationBuilder& b) {
    return b.subtype == AnnotationKind::FreeText || b.subtype == AnnotationKind::Stamp;
}

// Lines through the complete x, y pairs of a list shifted by the origin.
void path_through(AppearanceStreamBuilder& ab, const std::vector<double>& points, double ox, double oy) {
    // The first pair is read unchecked, so callers pass at least two numbers. A trailing odd
    // number is ignored: for 10, 10, 20, 20, 30 the loop draws one line and stops at i = 4.
    ab.move_to(points[0] - ox, points[1] - oy);
    for (std::size_t i = 2; i + 1 < points.size(); i += 2) ab.line_to(points[i] - ox, points[i + 1] - oy);
}

// The built-in drawing of each kind, within the form's own box. Lines, ink paths and vertices are
// held in page coordinates, so they are shifted by the rectangle's first corner: with a /Rect
// starting at (100, 200), the point (110, 220) is drawn at (10, 20).
void draw(AppearanceStreamBuilder& ab, const AnnotationBuilder& b) {
    const Rgb stroke = b.color.value_or(BLACK);
    const double bw = b.border_width;
    const double w = ab.width();
    const double h = ab.height();
    const double ox = b.rect[0];
    const double oy = b.rect[1];
    switch (b.subtype) {
        case AnnotationKind::Square:
            if (b.interior_color)
                ab.filled_stroked_rect(*b.interior_color, stroke, bw);
            else
                ab.stroked_rect(stroke, bw);
            break;
        case AnnotationKind::Circle:
            ab.save_state();
            if (b.interior_color) ab.set_fill_color(*b.interior_color);
            ab.set_stroke_color(stroke).set_line_width(bw).ellipse();
            if (b.interior_color)
                ab.fill_and_stroke();
            else
                ab.stroke();
            ab.restore_state();
            break;
        case AnnotationKind::Line:
            ab.save_state().set_stroke_color(stroke).set_line_width(bw);
            if (b.dash_pattern) ab.set_dash_pattern(*b.dash_pattern, 0);
            if (b.line) {
                const auto& l = *b.line;
                ab.move_to(l[0] - ox, l[1] - oy).line_to(l[2] - ox, l[3] - oy);
            } else {
                // Without end points the line crosses the box at half its height.
                ab.move_to(0, h / 2).line_to(w, h / 2);
            }
            ab.stroke().restore_state();
            break;
        case AnnotationKind::Highlight:
            ab.filled_rect(b.color.value_or(YELLOW));
            break;
        case AnnotationKind::Underline:
        case AnnotationKind::StrikeOut: {
            // An underline runs along the bottom edge, a strike-out at half the height. The width
            // below is raised to at least 0.5, so a border width of 0 still leaves a mark.
            const double y = b.subtype == AnnotationKind::Underline ? 0 : h * 0.5;
            ab.save_state().set_stroke_color(stroke).set_line_width(std::max(bw, 0.5));
            ab.move_to(0, y).line_to(w, y).stroke().restore_state();
            break;
        }
        case AnnotationKind::Squiggly: {
            ab.save_state().set_stroke_color(stroke).set_line_width(std::max(bw, 0.5)).move_to(0, 2);
            double x = 0;
            bool low = true;
            // A zigzag between heights 2 and 0 in steps of 4, its last point cut to the box's
            // width. For w = 10 it goes (0, 2), (4, 0), (8, 2), (10, 0). Testing at the end gives
            // even a box narrower than 4 one segment.
            do {
                x += 4;
                ab.line_to(std::min(x, w), low ? 0 : 2);
                low = !low;
            } while (w > x);
            ab.stroke().restore_state();
            break;
        }
        case AnnotationKind::FreeText:
            ab.filled_stroked_rect(WHITE, stroke, bw);
            // One line of text, without wrapping. It starts 2 units inside the border, with its
            // baseline one font size below the inner top: for bw 1 and h 50 at (3, 35).
            if (b.contents)
                ab.text(pdf_manip::watermark::encode_win_ansi(*b.contents), FONT_RESOURCE, stroke, 12, bw + 2,
                        h - (bw + 2) - 12);
            break;
        case AnnotationKind::Text:
            // The icon name does not affect this drawing; it only reaches the /Name entry.
            ab.filled_stroked_rect(LIGHT_YELLOW, stroke, bw);
            break;
        case AnnotationKind::Stamp:
            // Red whatever the colour says; coloured stamps bring their own painter.
            ab.stroked_rect(RED, 2);
            // The baseline is half the font size below the middle, which roughly centres the text:
            // 11 for a height of 40.
            if (b.name) ab.text(pdf_manip::watermark::encode_win_ansi(*b.name), FONT_RESOURCE, RED, 18, 4, h * 0.5 - 9);
            break;
        case AnnotationKind::Ink:
            ab.save_state().set_stroke_color(stroke).set_line_width(bw);
            if (b.ink_list) {
                for (const auto& path : *b.ink_list) {
                    // Also protects path_through, which reads the first pair unchecked. The other
                    // paths are stroked one by one.
                    if (path.size() < 2) continue;
                    path_through(ab, path, ox, oy);
                    ab.stroke();
                }
            }
            ab.restore_state();
            break;
        case AnnotationKind::Polygon:
        case AnnotationKind::PolyLine: {
            const bool closed = b.subtype == AnnotationKind::Polygon;
            ab.save_state();
            if (b.interior_color) ab.set_fill_color(*b.interior_color);
            ab.set_stroke_color(stroke).set_line_width(bw);
            if (b.dash_pattern) ab.set_dash_pattern(*b.dash_pattern, 0);
            if (b.vertices && b.vertices->size() >= 2) path_through(ab, *b.vertices, ox, oy);
            if (closed) ab.close_path();
            // Only a closed polygon is filled; an open polyline keeps its stroke even when an
            // interior colour is given.
            if (closed && b.interior_color)
                ab.fill_and_stroke();
            else
                ab.stroke();
            ab.restore_state();
            break;
        }
        case AnnotationKind::Link:
            // A link has no marks of its own, so its form stays empty unless a painter draws it.
            break;
    }
}

}  // namespace

std::string_view kind_name(AnnotationKind kind) { return KIND_NAMES[static_cast<std::size_t>(kind)]; }

// An exact, case-sensitive match; the index found is the enumerator's value.
std::optional<AnnotationKind> kind_from_name(std::string_view name) {
    const auto it = std::find(KIND_NAMES.begin(), KIND_NAMES.end(), name);
    if (it == KIND_NAMES.end()) return std::nullopt;
    return static_cast<AnnotationKind>(it - KIND_NAMES.begin());
}

std::string_view line_ending_name(LineEnding ending) { return ENDING_NAMES[static_cast<std::size_t>(ending)]; }

std::optional<LineEnding> line_ending_from_name(std::string_view name) {
    const auto it = std::find(ENDING_NAMES.begin(), ENDING_NAMES.end(), name);
    if (it == ENDING_NAMES.end()) return std::nullopt;
    return static_cast<LineEnding>(it - ENDING_NAMES.begin());
}

std::string_view note_icon_name(NoteIcon icon) { return ICON_NAMES[static_cast<std::size_t>(icon)]; }

// The icon is kept as the builder's name, which `build` writes as /Name. Colour and contents stay
// at the builder's defaults for the caller to fill in.
AnnotationBuilder sticky_note(const std::array<double, 4>& rect, NoteIcon icon) {
    AnnotationBuilder b;
    b.subtype = AnnotationKind::Text;
    b.rect = rect;
    b.flags = 4;
    b.border_width = 1.0;
    b.name = std::string(note_icon_name(icon));
    return b;
}

// Draws the annotation into a new form XObject and returns its id. The builder is taken by
// reference because a custom painter is moved out and used up: a second call with the same builder
// falls back to the built-in drawing. The absolute side lengths are used, so a rectangle with its
// corners swapped still gets a box of positive size.
std::expected<ObjectId, AnnotBuildError> appearance_stream(AnnotationBuilder& builder, Document& document) {
    const double w = builder.rect[2] - builder.rect[0];
    const double h = builder.rect[3] - builder.rect[1];
    // Also refuses NaN sides: no comparison with a NaN holds.
    if (!(std::fabs(w) >= EPSILON) || !(std::fabs(h) >= EPSILON))
        return std::unexpected(AnnotBuildError::invalid_rect());
    AppearanceStreamBuilder ab(std::fabs(w), std::fabs(h));
    if (builder.appearance_painter) {
        AppearancePainter painter = std::move(*builder.appearance_painter);
        builder.appearance_painter.reset();
        painter(ab);
    } else {
        const bool wrapped = needs_ext_g_state(builder);
        // The name must match the /ExtGState key set below, which depends on the same condition. A
        // custom painter is not wrapped, but finds /GS0 in the resources and can select it itself.
        if (wrapped) ab.save_state().operation("gs", {Object::name("GS0")});
        draw(ab, builder);
        if (wrapped) ab.restore_state();
    }
    // Encoding comes before the first add_object, so neither a bad rectangle nor a failed encoding
    // leaves stray objects in the document.
    auto content = std::move(ab).encode();
    if (!content) return std::unexpected(content.error());

    std::optional<Dictionary> resources;
    if (needs_ext_g_state(builder)) {
        Dictionary gs{{"Type", "ExtGState"}};
        // /ca applies to fills and /CA to strokes; both are set so that the whole drawing fades
        // evenly.
        if (builder.opacity) {
            gs.set("ca", real32(*builder.opacity));
            gs.set("CA", real32(*builder.opacity));
        }
        // Multiply darkens what lies beneath instead of covering it, so the highlighted text stays
        // readable.
        if (builder.subtype == AnnotationKind::Highlight) gs.set("BM", "Multiply");
        const ObjectId gs_id = document.add_object(Object(std::move(gs)));
        resources.emplace();
        resources->set("ExtGState", Dictionary{{"GS0", gs_id}});
    }
    if (needs_font(builder)) {
        // WinAnsiEncoding: the drawn text is encoded for it, so "Zoë" shows
        // as written and not as the bytes of its UTF-8 form.
        const ObjectId font_id = document.add_object(Dictionary{
            {"Type", "Font"}, {"Subtype", "Type1"}, {"BaseFont", "Helvetica"}, {"Encoding", "WinAnsiEncoding"}});
        if (!resources) resources.emplace();
        resources->set("Font", Dictionary{{FONT_RESOURCE, font_id}});
    }
    Dictionary form{{"Type", "XObject"}, {"Subtype", "Form"}};
    // The box starts at the origin and has the sides the drawing used; readers map it onto /Rect.
    // A /Rect of 100, 200, 300, 250 gives a /BBox of 0, 0, 200, 50.
    const std::array<double, 4> bbox{0, 0, std::fabs(w), std::fabs(h)};
    form.set("BBox", numbers(bbox));
    if (resources) form.set("Resources", std::move(*resources));
    return document.add_object(Object(Stream(std::move(form), std::move(*content))));
}

// Takes the builder by value because drawing uses up its painter. If the appearance fails, no
// annotation dictionary is added. Optional entries are written whenever their field is set,
// whatever the kind, so keeping them fitting for the kind is up to the caller.
std::expected<ObjectId, AnnotBuildError> build(AnnotationBuilder b, Document& document) {
    auto appearance = appearance_stream(b, document);
    if (!appearance) return std::unexpected(appearance.error());
    Dictionary d{{"Type", "Annot"}, {"Subtype", kind_name(b.subtype)}};
    d.set("Rect", numbers(b.rect));
    d.set("F", static_cast<std::int64_t>(b.flags));
    if (b.color) d.set("C", rgb(*b.color));
    if (b.interior_color) d.set("IC", rgb(*b.interior_color));
    if (b.opacity) d.set("CA", real32(*b.opacity));
    if (b.contents) d.set("Contents", folivane_objkit::common_data_structures::text_string(*b.contents));
    if (b.quad_points) d.set("QuadPoints", numbers(*b.quad_points));
    if (b.line) d.set("L", numbers(*b.line));
    if (b.line_endings)
        d.set("LE", Array{Object::name(std::string(line_ending_name(b.line_endings->first))),
                          Object::name(std::string(line_ending_name(b.line_endings->second)))});
    if (b.ink_list) {
        Array ink;
        for (const auto& path : *b.ink_list) ink.push_back(numbers(path));
        d.set("InkList", std::move(ink));
    }
    if (b.vertices) d.set("Vertices", numbers(*b.vertices));
    // A missing /BS means a solid border of width 1, so it is left out for exactly that case.
    // Width 2 without dashes gives /W 2 and /S /S; a dash pattern at width 1 still needs the
    // entry, with /S /D and the lengths in /D.
    if (b.dash_pattern || std::fabs(b.border_width - 1.0) > EPSILON) {
        Dictionary bs{{"W", real32(b.border_width)}};
        if (b.dash_pattern) {
            bs.set("S", "D");
            bs.set("D", numbers(*b.dash_pattern));
        } else {
            bs.set("S", "S");
        }
        d.set("BS", std::move(bs));
    }
    if (b.default_appearance) d.set("DA", Object::string(*b.default_appearance));
    if (b.quadding) d.set("Q", *b.quadding);
    if (b.name) d.set("Name", Object::name(*b.name));
    if (b.uri) d.set("A", Dictionary{{"S", "URI"}, {"URI", Object::string(*b.uri)}});
    if (b.destination) d.set("Dest", Object::string(*b.destination));
    // The annotation refers to its form as the normal appearance, so readers can show it without
    // drawing their own.
    d.set("AP", Dictionary{{"N", *appearance}});
    return document.add_object(Object(std::move(d)));
}

namespace {

// Accepts null, so the result of a find can be passed on directly. A missing key and a reference
// that cannot be followed both come out as null, and the readers below treat them alike.
const Object* resolved(const Document& document, const Object* value) {
    if (!value) return nullptr;
    auto d = document.dereference(*value);
    return d ? d->second : nullptr;
}

// Only integers and reals count, checked before the conversion; a number held as a string gives
// none.
std::optional<double> number_of(const Document& document, const Object* value) {
    const Object* v = resolved(document, value);
    if (!v || !(v->is_integer() || v->is_real())) return std::nullopt;
    return v->as_float().value();
}

// The leading numbers of an array (references followed); none when the value
// is not an array.
std::optional<std::vector<double>> number_list(const Document& document, const Object* value) {
    const Object* v = resolved(document, value);
    const Array* array = v ? v->if_array() : nullptr;
    if (!array) return std::nullopt;
    std::vector<double> out;
    for (const Object& element : *array) {
        auto n = number_of(document, &element);
        // Keeps what was read so far: [1 2 /X 4] gives 1 and 2. Callers that need a fixed count
        // check the size afterwards.
        if (!n) break;
        out.push_back(*n);
    }
    return out;
}

// Gray is spread over the three components, so [0.5] becomes 0.5, 0.5, 0.5 and is written back as
// three numbers. Any other count, such as the four of a CMYK colour or an empty array, gives no
// colour.
std::optional<Rgb> colour_of(const Document& document, const Object* value) {
    auto list = number_list(document, value);
    if (!list) return std::nullopt;
    if (list->size() == 1) return Rgb{(*list)[0], (*list)[0], (*list)[0]};
    if (list->size() == 3) return Rgb{(*list)[0], (*list)[1], (*list)[2]};
    return std::nullopt;
}

// Returns the raw bytes of the string; text such as /Contents still has to be decoded by the
// caller.
std::optional<std::string> string_of(const Document& document, const Object* value) {
    const Object* v = resolved(document, value);
    const auto* s = v ? v->if_string() : nullptr;
    if (!s) return std::nullopt;
    return s->bytes;
}

std::optional<std::string> name_of(const Document& document, const Object* value) {
    const Object* v = resolved(document, value);
    const std::string* n = v ? v->if_name() : nullptr;
    if (!n) return std::nullopt;
    return *n;
}

}  // namespace

// Only /Subtype and /Rect are required; other entries that are missing or of the wrong type leave
// their field unset or at its default. /AP is not read, so building from the result draws a new
// appearance.
std::optional<AnnotationBuilder> builder_from_dictionary(const Document& document, const Dictionary& a) {
    const auto subtype = name_of(document, a.find("Subtype"));
    const auto kind = subtype ? kind_from_name(*subtype) : std::nullopt;
    const auto rect = number_list(document, a.find("Rect"));
    if (!kind || !rect || rect->size() != 4) return std::nullopt;
    AnnotationBuilder b;
    b.subtype = *kind;
    std::copy(rect->begin(), rect->end(), b.rect.begin());
    // Clamped before the cast, as converting a double outside the range of the unsigned type is
    // undefined: -1 becomes 0.
    if (auto f = number_of(document, a.find("F")))
        b.flags = static_cast<std::uint32_t>(std::clamp(*f, 0.0, 4294967295.0));
    b.color = colour_of(document, a.find("C"));
    b.interior_color = colour_of(document, a.find("IC"));
    b.opacity = number_of(document, a.find("CA"));
    if (auto contents = string_of(document, a.find("Contents")))
        b.contents = folivane_support::pdf_doc_encoding::decode_text_string(
            *contents, folivane_support::pdf_doc_encoding::same_code_outside_c1);
    b.quad_points = number_list(document, a.find("QuadPoints"));
    if (auto l = number_list(document, a.find("L")); l && l->size() == 4)
        b.line = std::array{(*l)[0], (*l)[1], (*l)[2], (*l)[3]};
    if (const Object* le = resolved(document, a.find("LE")); le && le->if_array() && le->if_array()->size() == 2) {
        const Array& pair = *le->if_array();
        const auto first = name_of(document, &pair[0]);
        const auto second = name_of(document, &pair[1]);
        const auto start = first ? line_ending_from_name(*first) : std::nullopt;
        const auto end = second ? line_ending_from_name(*second) : std::nullopt;
        // Both names must be known, otherwise the pair is dropped as a whole: /None next to an
        // unknown name sets nothing.
        if (start && end) b.line_endings = std::pair{*start, *end};
    }
    if (const Object* ink = resolved(document, a.find("InkList")); ink && ink->if_array()) {
        std::vector<std::vector<double>> paths;
        // An element that is not an array becomes an empty path instead of being left out, so the
        // paths keep their number and positions. `draw` passes over the empty ones.
        for (const Object& path : *ink->if_array())
            paths.push_back(number_list(document, &path).value_or(std::vector<double>{}));
        b.ink_list = std::move(paths);
    }
    b.vertices = number_list(document, a.find("Vertices"));
    if (const Object* bs = resolved(document, a.find("BS")); bs && bs->if_dict()) {
        if (auto width = number_of(document, bs->if_dict()->find("W"))) b.border_width = *width;
        const auto style = name_of(document, bs->if_dict()->find("S"));
        // A missing style compares unequal, so a /D without /S /D is ignored. A dashed style
        // without a usable array gets the PDF default of 3.
        if (style == "D")
            b.dash_pattern = number_list(document, bs->if_dict()->find("D")).value_or(std::vector<double>{3});
    }
    if (auto da = string_of(document, a.find("DA"))) b.default_appearance = *da;
    if (auto q = number_of(document, a.find("Q"))) b.quadding = static_cast<std::int64_t>(*q);
    b.name = name_of(document, a.find("Name"));
    return b;
}

namespace page_attach {

// Finds the page by its 1-based number and hands its object id on. A number not in the page map, 0
// included, is reported with the page count, and the document stays unchanged.
std::expected<void, AnnotBuildError> add_annotation_to_page(Document& document, std::uint32_t page_number,
                                                            ObjectId annotation) {
    const auto pages = document.get_pages();
    const auto page = pages.find(page_number);
    if (page == pages.end()) return std::unexpected(AnnotBuildError::page_out_of_range(page_number, pages.size()));
    return add_annotation_to_page_object(document, page->second, annotation);
}

// Works out the new list from a read of the page first and writes it through a second, mutable
// lookup. A page that cannot be read takes the same path and is refused at the write. Duplicates
// are not looked for: attaching the same id twice lists it twice.
std::expected<void, AnnotBuildError> add_annotation_to_page_object(Document& document, ObjectId page,
                                                                   ObjectId annotation) {
    const Object reference(annotation);
    Array fresh{reference};
    std::optional<Array> new_annots;
    auto page_dict = document.get_dictionary(page);
    if (!page_dict) {
        new_annots = fresh;
    } else if (const Object* annots = (*page_dict)->find("Annots"); !annots) {
        new_annots = fresh;
    } else if (const Array* direct = annots->if_array()) {
        // The array is copied because this lookup is read-only; the extended copy replaces the
        // original below.
        new_annots = *direct;
        new_annots->push_back(reference);
    } else if (const ObjectId* target = annots->if_reference()) {
        // A list in an object of its own is extended in place and the page dictionary is left
        // alone, so its reference stays valid and whatever else shares the list sees the addition.
        auto held = document.get_object_mut(*target);
        if (held && (*held)->if_array()) {
            (*held)->if_array()->push_back(reference);
            return {};
        }
        // The reference does not lead to an array, so a new list held directly in the page takes
        // its place.
        new_annots = fresh;
    } else {
        new_annots = fresh;
    }
    auto writable = document.get_object_mut(page);
    Dictionary* dict = writable ? (*writable)->if_dict() : nullptr;
    // Covers both an object that cannot be found and one that is not a dictionary.
    if (!dict) return std::unexpected(AnnotBuildError::page_dictionary());
    dict->set("Annots", std::move(*new_annots));
    return {};
}

}  // namespace page_attach

}  // namespace pdf_annot::builder
