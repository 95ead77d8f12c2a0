/*
 * Makes PDF annotations with their appearances, and redraws the appearance of one that was edited.
 * The functions for a new annotation check their input, draw a content stream whose origin is the
 * lower left corner of the box, wrap it with form_xobject and add a dictionary whose /AP /N refers
 * to it; they return its id and do not attach it to a page. While they work an AddedObjects guard
 * is held, which takes the new objects out of the document again unless keep() is called last.
 * refresh_after_edit and replace_image change a dictionary of the caller in place instead. Text
 * goes through decode_utf8, a font made for its characters, and show, which writes it under the
 * resource name that font_resources registers.
 */
#include "folivane_lib/annot_write.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "folivane_forms/encoding.hpp"
#include "folivane_lib/open_document.hpp"
#include "pdf_annot/builder.hpp"
#include "pdf_manip/error.hpp"

namespace folivane_lib::annot_write {

using folivane_objkit::object::Array;
using folivane_objkit::object::Dictionary;
using folivane_objkit::object::Object;
using folivane_objkit::object::real32;

// The box starts at 0,0 and no /Matrix is set, so content is written relative to the annotation's
// corner and a viewer places it on the page through /Rect. The object joins the document at once:
// a caller that can still fail afterwards needs AddedObjects to take it back.
folivane_objkit::object::ObjectId form_xobject(folivane_objkit::document::Document& document, Dictionary resources,
                                               std::vector<std::uint8_t> content, float width, float height) {
    Dictionary dict{{"Type", "XObject"}, {"Subtype", "Form"}};
    dict.set("BBox", Array{real32(0), real32(0), real32(width), real32(height)});
    dict.set("Resources", std::move(resources));
    return document.add_object(Object(folivane_objkit::object::Stream(std::move(dict), std::move(content))));
}

// Each x,y pair is taken relative to the old corner, scaled, and moved to the new corner: x = 15
// with x0 = 10, sx = 2 and tx0 = 100 gives 110.
std::vector<float> remap_pairs(std::span<const float> coords, float x0, float y0, float tx0, float ty0, float sx,
                               float sy) {
    // Starting from a copy keeps an odd last value, which has no partner, as it was.
    std::vector<float> out(coords.begin(), coords.end());
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
        out[i] = (coords[i] - x0) * sx + tx0;
        out[i + 1] = (coords[i + 1] - y0) * sy + ty0;
    }
    return out;
}

// Moves and stretches coordinates as the rectangle around them went from source to target, both
// with the low corner first. From {0,0,10,20} to {100,100,120,120} the scales are 2 and 1, so the
// point 5,10 becomes 110,110.
std::vector<float> remap(std::span<const float> coords, const std::array<float, 4>& source,
                         const std::array<float, 4>& target) {
    // A source side that is not longer than this, as the height of a level line's rectangle can
    // be, gets the scale 1: the points are moved but not stretched, and nothing is divided by
    // zero.
    constexpr float MIN_SIDE = 1.1920929e-7f;
    const float sw = source[2] - source[0];
    const float sh = source[3] - source[1];
    const float sx = sw > MIN_SIDE ? (target[2] - target[0]) / sw : 1.0f;
    const float sy = sh > MIN_SIDE ? (target[3] - target[1]) / sh : 1.0f;
    return remap_pairs(coords, source[0], source[1], target[0], target[1], sx, sy);
}

namespace {

namespace annot = pdf_annot::builder;

// The numbers of an array value (references followed); none for anything else.
std::optional<std::vector<float>> floats(const folivane_objkit::document::Document& document, const Object* value) {
    // Null is accepted so that the result of find() can be passed on directly for an entry that
    // may be missing.
    if (!value) return std::nullopt;
    const auto d = document.dereference(*value);
    const Array* array = d ? d->second->if_array() : nullptr;
    if (!array) return std::nullopt;
    std::vector<float> out;
    for (const Object& e : *array) {
        const auto n = document.dereference(e);
        // One element that is not a number discards the whole array, so the coordinates are never
        // shifted against each other by a gap. An empty array is still a result, with no values.
        if (!n || !(n->second->is_integer() || n->second->is_real())) return std::nullopt;
        out.push_back(static_cast<float>(*n->second->as_float()));
    }
    return out;
}

Array reals(std::span<const float> values) {
    Array out;
    for (float v : values) out.push_back(real32(v));
    return out;
}

// False for the kinds whose appearance refresh_after_edit leaves as it is. A stamp's picture
// exists only in its appearance, so drawing it from the dictionary entries would lose it.
bool redrawn_from_entries(annot::AnnotationKind kind) {
    return kind != annot::AnnotationKind::Stamp && kind != annot::AnnotationKind::Link;
}

}  // namespace

// Draws the mark round the given quadrilaterals, or round the whole rectangle when there are none.
// Each one holds its points in the order upper left, upper right, lower left, lower right, which
// is why the painter visits indices 6 and 7 before 4 and 5: in stored order the outline would
// cross itself.
std::expected<folivane_objkit::object::ObjectId, std::string> redaction_appearance(
    folivane_objkit::document::Document& document, const std::array<double, 4>& rect, double opacity,
    std::span<const std::array<double, 8>> quads) {
    annot::AnnotationBuilder b;
    b.subtype = annot::AnnotationKind::Square;
    b.rect = rect;
    b.opacity = opacity;
    // An unapplied mark is a draft the user reviews: it is drawn as a dashed
    // outline, never filled, so the words under it stay readable in our page
    // images and in other readers. The black box is what applying leaves.
    const std::vector<std::array<double, 8>> turned(quads.begin(), quads.end());
    // The quadrilaterals are in page coordinates and the appearance has its own origin, so the
    // rectangle's low corner is subtracted: with the corner at 100,200 the point 110,205 is drawn
    // at 10,5. The minimum is taken because the rectangle's corners may come in either order.
    const double ox = std::min(rect[0], rect[2]), oy = std::min(rect[1], rect[3]);
    b.appearance_painter = [turned, ox, oy](pdf_annot::appearance_writer::AppearanceStreamBuilder& ab) {
        // The state saved here is restored on both ways out of the painter, the early return
        // included; an unbalanced save would leave the content stream malformed.
        ab.save_state().operation("gs", {Object::name("GS0")});
        ab.set_dash_pattern({4, 2}, 0);
        if (turned.empty()) {
            ab.stroked_rect({0, 0, 0}, 1).restore_state();
            return;
        }
        ab.set_stroke_color({0, 0, 0}).set_line_width(1);
        // Round each quadrilateral: upper left, upper right, lower right,
        // lower left.
        for (const auto& q : turned)
            ab.move_to(q[0] - ox, q[1] - oy)
                .line_to(q[2] - ox, q[3] - oy)
                .line_to(q[6] - ox, q[7] - oy)
                .line_to(q[4] - ox, q[5] - oy)
                .close_path();
        // The quadrilaterals form one path that is stroked once.
        ab.stroke().restore_state();
    };
    auto id = annot::appearance_stream(b, document);
    if (!id) return std::unexpected(id.error().to_string());
    return *id;
}

namespace {

// The font size a /DA sets with Tf ("/Helv 12 Tf 0 g"); 12 when it sets none.
float da_font_size(const folivane_objkit::document::Document& document, const Object* da) {
    // Splits the string at white space and takes the number in front of the first usable Tf. In
    // "/Helv 12 Tf 0 g" the third token is Tf, so the second, 12, is the size.
    if (!da) return 12;
    const auto d = document.dereference(*da);
    const auto* text = d ? d->second->if_string() : nullptr;
    if (!text) return 12;
    std::vector<std::string> tokens;
    std::string token;
    // The added space ends the last token, which would otherwise never be stored.
    for (char c : text->bytes + " ") {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            if (!token.empty()) tokens.push_back(std::move(token));
            // A moved-from string has no specified content, so it is cleared before the next token
            // is collected.
            token.clear();
        } else {
            token.push_back(c);
        }
    }
    // Starts at 1 because the size is read from the token before Tf.
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        if (tokens[i] != "Tf") continue;
        char* end = nullptr;
        const float size = std::strtof(tokens[i - 1].c_str(), &end);
        // The token must be a number to its last character. A size of 0, which PDF uses for
        // automatic sizing, is not taken either and ends in the default of 12.
        if (end && *end == 0 && std::isfinite(size) && size > 0) return size;
    }
    return 12;
}

// A text box drawn again by the builder's own appearance, from its
// /Contents, the size of its /DA and the colour of its /C.
std::expected<folivane_objkit::object::ObjectId, std::string> redraw_free_text(
    folivane_objkit::document::Document& document, const Dictionary& annotation, const std::array<float, 4>& box) {
    // Without a readable /Contents the text stays empty and the box is drawn with no words.
    std::string text;
    if (const Object* c = annotation.find("Contents")) {
        const auto d = document.dereference(*c);
        if (d && d->second->if_string())
            text = folivane_forms::encoding::decode_pdf_text_bytes(d->second->if_string()->bytes);
    }
    // Only a /C of three numbers is used as RGB; a grey or CMYK array, with one or four, leaves
    // the text black.
    std::array<float, 3> colour{0, 0, 0};
    if (const auto c = floats(document, annotation.find("C")); c && c->size() == 3)
        colour = {(*c)[0], (*c)[1], (*c)[2]};
    return free_text_appearance(document, box[2] - box[0], box[3] - box[1], text,
                                da_font_size(document, annotation.find("DA")), colour);
}

}  // namespace

// Expects the new /Rect to be in the dictionary already, with the rectangle from before the edit
// in old_rect. The coordinate entries are moved first because the appearance is then drawn from
// them; without old_rect they stay and only the appearance is made again.
std::expected<void, std::string> refresh_after_edit(folivane_objkit::document::Document& document,
                                                    Dictionary& annotation,
                                                    const std::optional<std::array<float, 4>>& old_rect) {
    const auto rect = floats(document, annotation.find("Rect"));
    if (!rect || rect->size() != 4)
        return std::unexpected(std::string("Could not redraw the annotation: it has no rectangle"));
    // The corners are sorted here since a /Rect may name any two opposite corners, and remap would
    // get negative sides from an unsorted one.
    const std::array<float, 4> target{std::min((*rect)[0], (*rect)[2]), std::min((*rect)[1], (*rect)[3]),
                                      std::max((*rect)[0], (*rect)[2]), std::max((*rect)[1], (*rect)[3])};
    if (old_rect) {
        // An entry that is missing or is not made of numbers alone is left untouched.
        for (const char* key : {"L", "QuadPoints", "Vertices"}) {
            if (auto values = floats(document, annotation.find(key)))
                annotation.set(key, reals(remap(*values, *old_rect, target)));
        }
        // /InkList is an array of arrays, so each stroke is remapped separately. A stroke that
        // cannot be read becomes an empty array, which keeps the number and order of the strokes.
        if (const Object* ink = annotation.find("InkList")) {
            const auto d = document.dereference(*ink);
            if (d && d->second->if_array()) {
                Array paths;
                for (const Object& path : *d->second->if_array())
                    paths.push_back(
                        reals(remap(floats(document, &path).value_or(std::vector<float>{}), *old_rect, target)));
                annotation.set("InkList", std::move(paths));
            }
        }
    }
    const Object* subtype = annotation.find("Subtype");
    const std::string* name = subtype ? subtype->if_name() : nullptr;
    // Starts as an error; each branch below either replaces it or returns.
    std::expected<folivane_objkit::object::ObjectId, std::string> appearance = std::unexpected(std::string());
    if (name && *name == "FreeText") {
        // Text boxes take their own way so that an edit wraps the text with the same code that
        // free_text used when it made the box.
        appearance = redraw_free_text(document, annotation, target);
    } else if (name && *name == "Redact") {
        // Without a number in /CA the mark is drawn fully opaque.
        double opacity = 1;
        if (const Object* ca = annotation.find("CA"); ca && (ca->is_real() || ca->is_integer()))
            opacity = *ca->as_float();
        appearance = redaction_appearance(document, {target[0], target[1], target[2], target[3]}, opacity);
    } else {
        auto builder = annot::builder_from_dictionary(document, annotation);
        // An annotation that cannot be read into a builder, or whose kind is not redrawn, keeps
        // its present /AP, and the call still succeeds with the coordinates moved.
        if (!builder || !redrawn_from_entries(builder->subtype)) return {};
        auto drawn = annot::appearance_stream(*builder, document);
        if (drawn)
            appearance = *drawn;
        else
            appearance = std::unexpected(drawn.error().to_string());
    }
    if (!appearance) return std::unexpected(fmt::format("Could not redraw the annotation: {}", appearance.error()));
    // The old /AP is copied and only its /N replaced, so other states such as /D or /R stay. The
    // copy is stored in the annotation itself, which leaves an /AP object shared with another
    // annotation unchanged.
    Dictionary ap;
    if (const Object* old = annotation.find("AP")) {
        if (const auto d = document.dereference(*old); d && d->second->if_dict()) ap = *d->second->if_dict();
    }
    ap.set("N", *appearance);
    annotation.set("AP", std::move(ap));
    return {};
}

// ---- text boxes, stamps, placed images and visual signatures --------------

AddedObjects::AddedObjects(folivane_objkit::document::Document& document)
    : document_(document), max_id_(document.max_id) {}

// Undoes a half-finished annotation by removing the objects numbered above the maximum noted at
// the start. With max_id 40, a font 41 and a form 42 both go and the next object is 41 again.
// Objects that must outlive a failure therefore have to be added before the guard is created.
AddedObjects::~AddedObjects() {
    if (kept_) return;
    std::erase_if(document_.objects, [&](const auto& entry) { return entry.first.number > max_id_; });
    document_.max_id = max_id_;
}

namespace {

using folivane_objkit::object::ObjectId;
using text_font::AppearanceFont;

// The shortest side, in PDF units, that checked_box accepts.
constexpr float MIN_BOX = 1.0f;

// Returns the box with its low corner first, so the callers can subtract without looking at signs:
// {50,80,20,10} becomes {20,10,50,80}.
std::expected<std::array<float, 4>, std::string> checked_box(const std::array<float, 4>& r) {
    const bool finite = std::all_of(r.begin(), r.end(), [](float v) { return std::isfinite(v); });
    const std::array<float, 4> box{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]),
                                   std::max(r[1], r[3])};
    // The finite test is needed beside the size tests: comparisons with NaN are false, so a NaN
    // side would pass them.
    if (!finite || box[2] - box[0] < MIN_BOX || box[3] - box[1] < MIN_BOX)
        return std::unexpected(std::string("The box is too small to hold an annotation"));
    return box;
}

// A number as content operators take it: at most three decimals, no
// trailing zeros.
std::string num(double v) {
    // Infinity and NaN would be printed as words, which a content stream cannot hold as numbers.
    if (!std::isfinite(v)) v = 0;
    // The fixed three decimals put a point into the text, so stripping zeros stops there and
    // 100.000 becomes 100 and not 1. Likewise 12.500 becomes 12.5.
    std::string s = fmt::format("{:.3f}", v);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A tiny negative value such as -0.0001 is rounded to -0.000 and stripped to -0, which is
    // written as 0.
    return s == "-0" ? "0" : s;
}

// A literal string: backslashes, line ends and parentheses without a
// partner escaped; balanced parentheses stay as they are.
std::string literal(std::string_view bytes) {
    // The first pass pairs the parentheses and marks those left alone, the second writes the
    // string. In "a)b(c)" only the first closing one is escaped, giving (a\)b(c)).
    std::vector<bool> escaped(bytes.size(), false);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '(') {
            open.push_back(i);
        } else if (bytes[i] == ')') {
            if (open.empty())
                escaped[i] = true;
            else
                open.pop_back();
        }
    }
    // Whatever is still on the stack was opened and never closed.
    for (std::size_t i : open) escaped[i] = true;
    std::string out = "(";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\\' || escaped[i])
            out += '\\';
        else if (c == '\r' || c == '\n') {
            // PDF readers turn a bare carriage return inside a literal string into a line feed,
            // which would change an encoded character, so line ends are written as escapes. The
            // raw byte itself is skipped.
            out += c == '\r' ? "\\r" : "\\n";
            continue;
        }
        out += c;
    }
    return out + ")";
}

// The operator decides what is coloured: "rg" sets the fill and "RG" the stroke. For {0.8, 0, 0}
// and "RG" the result is "0.8 0 0 RG".
std::string rgb_op(const std::array<float, 3>& c, std::string_view op) {
    return fmt::format("{} {} {} {}", num(c[0]), num(c[1]), num(c[2]), op);
}

// One line of text at a baseline, left edge x.
std::string show(const AppearanceFont& font, std::string_view resource, double size, double x, double y,
                 std::u32string_view text) {
    // BT resets the text position, so x and y count from the form's corner for each line and not
    // from the line before. The bytes come from the font's own encoding and mean nothing under
    // another font, so the resource name must be the one this font is registered with.
    return fmt::format("BT /{} {} Tf {} {} Td {} Tj ET\n", resource, num(size), num(x), num(y),
                       literal(font.encode(text)));
}

Dictionary annotation_base(std::string_view subtype, const std::array<float, 4>& box) {
    Dictionary d{{"Type", Object::name("Annot")}, {"Subtype", Object::name(std::string(subtype))}};
    d.set("Rect", Array{real32(box[0]), real32(box[1]), real32(box[2]), real32(box[3])});
    // 4 is the Print flag: without it a viewer leaves the annotation out when the page is printed.
    d.set("F", 4);
    return d;
}

Array colour_array(const std::array<float, 3>& c) { return Array{real32(c[0]), real32(c[1]), real32(c[2])}; }

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The names given here must be those the content stream selects with Tf.
Dictionary font_resources(std::initializer_list<std::pair<std::string_view, const AppearanceFont*>> fonts) {
    Dictionary font_dict;
    for (const auto& [name, font] : fonts) font_dict.set(std::string(name), font->resource);
    return Dictionary{{"Font", std::move(font_dict)}};
}

// Greedy wrapping at spaces inside the width (thousandths of the size
// times the size); a word wider than the line is broken between characters.
// At most `max_lines` lines: what falls below the box is not laid out, so a
// huge text costs no more than the box shows.
std::vector<std::u32string> wrap(const AppearanceFont& font, std::u32string_view text, double size, double max_width,
                                 std::size_t max_lines) {
    std::vector<std::u32string> lines;
    // The width is converted once into the font's unit so that word widths can be added up
    // unscaled: 96 at size 12 is a limit of 8000. The lower bound of 1 keeps the limit positive
    // when the padding takes up the whole box.
    const double limit = std::max(max_width, 1.0) * 1000.0 / size;
    const double space = font.width(U" ");
    std::u32string line;
    double line_width = 0;
    const auto flush = [&] {
        lines.push_back(std::move(line));
        line.clear();
        line_width = 0;
    };
    std::size_t start = 0;
    // The start may equal the length: an empty text, or one that ends in a line feed, still gives
    // a last empty line.
    while (start <= text.size() && lines.size() < max_lines) {
        std::size_t end = text.find(U'\n', start);
        if (end == std::u32string_view::npos) end = text.size();
        std::u32string_view paragraph = text.substr(start, end - start);
        std::size_t i = 0;
        while (i < paragraph.size() && lines.size() < max_lines) {
            std::size_t j = paragraph.find(U' ', i);
            if (j == std::u32string_view::npos) j = paragraph.size();
            std::u32string word(paragraph.substr(i, j - i));
            // Text with CR LF line ends is laid out like text with LF alone.
            std::erase(word, U'\r');
            const double word_width = font.width(word);
            // With a limit of 8000, a line of 5000, a space of 278 and a word of 3000 would reach
            // 8278, so the line ends before the word. If that was the last allowed line, the word
            // is still collected but no longer stored.
            if (!line.empty() && line_width + space + word_width > limit) flush();
            if (!line.empty()) {
                line += U' ';
                line_width += space;
            }
            // A single character is placed even if it is wider than the line, as it cannot be cut
            // further.
            if (line_width + word_width <= limit || word.size() <= 1) {
                line += word;
                line_width += word_width;
            } else {
                // A word wider than the line: cut it where it overflows.
                for (char32_t c : word) {
                    const double w = font.width(std::u32string_view(&c, 1));
                    // A line takes at least one character before it is ended, so a very narrow box
                    // gives lines of one character and no empty ones. The line is empty when the
                    // cutting starts, since a partly filled one was ended above.
                    if (!line.empty() && line_width + w > limit) {
                        flush();
                        if (lines.size() >= max_lines) break;
                    }
                    line += c;
                    line_width += w;
                }
            }
            // Steps over the one space found. Two spaces in a row give an empty word in between,
            // which keeps the second space inside a line, while spaces at the start of a paragraph
            // disappear.
            i = j + 1;
        }
        // Also reached for a paragraph without words, which keeps blank lines of the text as blank
        // lines in the box.
        if (lines.size() < max_lines) flush();
        // For the last paragraph this goes past the length and ends the loop.
        start = end + 1;
    }
    return lines;
}

}  // namespace

// Shared by free_text and refresh_after_edit. It adds the objects it needs to the document and has
// no guard of its own, so undoing them after an error is up to the caller.
std::expected<ObjectId, std::string> free_text_appearance(folivane_objkit::document::Document& document, float width,
                                                          float height, std::string_view text, float font_size,
                                                          const std::array<float, 3>& color) {
    const std::u32string chars = text_font::decode_utf8(text);
    auto font = text_font::built_in_font(document, chars, text_font::BuiltInFace::Regular);
    if (!font) return std::unexpected(font.error());
    const double size = std::isfinite(font_size) && font_size > 0 ? font_size : 12.0;
    constexpr double PAD = 2;
    // The text is clipped to the box, since the last line laid out may reach below its edge.
    std::string content = fmt::format("q 0 0 {} {} re W n\n{}\n", num(width), num(height), rgb_op(color, "rg"));
    const double leading = size * 1.2;
    // The first baseline lies 0.8 of the size under the top padding. At height 50 and size 10 it
    // is 50 - 2 - 8 = 40, and the following ones are 12 apart, at 28 and 16.
    double baseline = height - PAD - size * 0.8;
    // One line more than the height can need: 50 / 12 is rounded up to 5 and gives 6. The
    // conversion to an unsigned count gets at least 1.
    const auto max_lines = static_cast<std::size_t>(std::max(1.0, std::ceil(height / leading) + 1));
    for (const auto& line : wrap(*font, chars, size, width - 2 * PAD, max_lines)) {
        // An empty line writes nothing but still moves the baseline down.
        if (!line.empty()) content += show(*font, "F0", size, PAD, baseline, line);
        baseline -= leading;
    }
    content += "Q\n";
    return form_xobject(document, font_resources({{"F0", &*font}}), bytes_of(content), width, height);
}

// The entries beside the appearance are what a later redraw starts from: redraw_free_text reads
// the text from /Contents, the colour from /C and the size from /DA.
std::expected<ObjectId, std::string> free_text(folivane_objkit::document::Document& document,
                                               const std::array<float, 4>& rect, std::string_view text, float font_size,
                                               const std::array<float, 3>& color) {
    const auto box = checked_box(rect);
    if (!box) return std::unexpected(box.error());
    if (text.empty()) return std::unexpected(std::string("A text box needs text"));
    // Created before the appearance, so that its font and form are taken back if a step fails.
    AddedObjects added(document);
    const auto appearance =
        free_text_appearance(document, (*box)[2] - (*box)[0], (*box)[3] - (*box)[1], text, font_size, color);
    if (!appearance) return std::unexpected(appearance.error());
    Dictionary d = annotation_base("FreeText", *box);
    d.set("Contents", pdf_session::pdf_text_string(text));
    d.set("C", colour_array(color));
    // For size 12 in black this is "/Helv 12 Tf 0 0 0 rg". A size that is not usable is written as
    // it is or as 0, and da_font_size then falls back to 12, just as free_text_appearance did.
    d.set("DA", Object::string(fmt::format("/Helv {} Tf {}", num(font_size), rgb_op(color, "rg"))));
    // The default border width in PDF is 1, so a viewer that draws the box itself would add a
    // frame without this entry.
    d.set("BS", Dictionary{{"W", 0}});
    d.set("AP", Dictionary{{"N", *appearance}});
    const ObjectId id = document.add_object(Object(std::move(d)));
    added.keep();
    return id;
}

// The name is the key that stamp() looks up and writes to /Name; the label is the text drawn and
// stored in /Contents. The table is static, so the returned span stays valid.
std::span<const StampStyle> stamp_styles() {
    static constexpr std::array<float, 3> GREEN{0.0f, 0.5f, 0.0f};
    static constexpr std::array<float, 3> RED{0.8f, 0.0f, 0.0f};
    static constexpr std::array<float, 3> BLUE{0.0f, 0.3f, 0.8f};
    static constexpr std::array<StampStyle, 7> STYLES{{
        {"Approved", "Approved", GREEN},
        {"NotApproved", "Not approved", RED},
        {"Draft", "Draft", BLUE},
        {"Confidential", "Confidential", RED},
        {"Final", "Final", GREEN},
        {"ForComment", "For comment", BLUE},
        {"Expired", "Expired", RED},
    }};
    return STYLES;
}

std::expected<ObjectId, std::string> stamp(folivane_objkit::document::Document& document,
                                           const std::array<float, 4>& rect, std::string_view name) {
    const auto styles = stamp_styles();
    // The name must match exactly, including upper and lower case.
    const auto style = std::find_if(styles.begin(), styles.end(), [&](const StampStyle& s) { return s.name == name; });
    if (style == styles.end()) return std::unexpected(fmt::format("Unknown stamp: {}", name));
    const auto box = checked_box(rect);
    if (!box) return std::unexpected(box.error());
    AddedObjects added(document);
    const double w = (*box)[2] - (*box)[0], h = (*box)[3] - (*box)[1];
    const std::u32string label = text_font::decode_utf8(style->label);
    auto font = text_font::built_in_font(document, label, text_font::BuiltInFace::Bold);
    if (!font) return std::unexpected(font.error());
    // The frame is 6 % of the shorter side, kept between 0.5 and 3: a box 40 high gets 2.4.
    const double line = std::clamp(std::min(w, h) * 0.06, 0.5, 3.0);
    const double label_width = std::max(font->width(label), 1.0);
    // The smaller of two sizes wins, one from the height and one at which the label fits between
    // the frame lines. For a box of 200 by 40 and a label 5000 wide these are 22 and 37.84, so 22
    // is used, the label is 110 long and x becomes 45.
    const double size = std::max(0.5, std::min(h * 0.55, (w - 2 * line - 6) * 1000.0 / label_width));
    const double x = (w - label_width * size / 1000.0) / 2;
    // Centres the letters by counting 0.7 of the size as their height above the baseline.
    const double y = (h - size * 0.7) / 2;
    // A stroke lies half on each side of its path, so the frame is moved inwards by half its
    // width; on the edge itself the outer half would be cut off by the form's box.
    std::string content =
        fmt::format("q {} {} {} w {} {} {} {} re S\n", rgb_op(style->color, "RG"), rgb_op(style->color, "rg"),
                    num(line), num(line / 2), num(line / 2), num(w - line), num(h - line));
    content += show(*font, "F0", size, x, y, label) + "Q\n";
    const ObjectId appearance = form_xobject(document, font_resources({{"F0", &*font}}), bytes_of(content),
                                             static_cast<float>(w), static_cast<float>(h));
    Dictionary d = annotation_base("Stamp", *box);
    d.set("Name", Object::name(std::string(style->name)));
    d.set("C", colour_array(style->color));
    d.set("Contents", pdf_session::pdf_text_string(style->label));
    d.set("AP", Dictionary{{"N", appearance}});
    const ObjectId id = document.add_object(Object(std::move(d)));
    added.keep();
    return id;
}

// Chooses the decoder by the leading bytes of the data. The image is added to the document, so the
// callers hold an AddedObjects guard around this.
std::expected<pdf_manip::image_insert::NewImageObject, std::string> image_xobject(
    folivane_objkit::document::Document& document, std::span<const std::uint8_t> bytes) {
    namespace ii = pdf_manip::image_insert;
    const auto starts = [&](std::initializer_list<std::uint8_t> head) {
        return bytes.size() >= head.size() && std::equal(head.begin(), head.end(), bytes.begin());
    };
    const bool jpeg = starts({0xFF, 0xD8, 0xFF});
    if (!jpeg && !starts({0x89, 0x50, 0x4E, 0x47}))
        return std::unexpected(std::string("Could not read the image: unsupported image data: expected JPEG or PNG"));
    // The builders check a PNG's header against the size limits before any
    // pixel buffer exists; a JPEG is only scanned for its frame header.
    const auto made = jpeg ? ii::create_jpeg_xobject(document, bytes) : ii::create_png_xobject(document, bytes);
    if (!made) return std::unexpected(fmt::format("Could not read the image: {}", made.error().to_string()));
    return *made;
}

namespace {

// The largest box of the image's proportions inside `box`, centred in it.
std::array<float, 4> fitted_box(const std::array<float, 4>& box, std::uint32_t pixel_width,
                                std::uint32_t pixel_height) {
    // The smaller scale keeps both sides inside the box. An image of 400 by 200 pixels in a box of
    // 100 by 100 has the scales 0.25 and 0.5; with 0.25 it becomes 100 by 50 and starts 25 above
    // the lower edge.
    const double bw = box[2] - box[0], bh = box[3] - box[1];
    // An image without extent would divide by zero, so it gets the whole box.
    if (pixel_width == 0 || pixel_height == 0) return box;
    const double scale = std::min(bw / pixel_width, bh / pixel_height);
    const auto w = static_cast<float>(pixel_width * scale), h = static_cast<float>(pixel_height * scale);
    const float x0 = box[0] + static_cast<float>((bw - w) / 2), y0 = box[1] + static_cast<float>((bh - h) / 2);
    return {x0, y0, x0 + w, y0 + h};
}

// PDF draws an image into a square of side 1, so the matrix stretches it to w by h. Without it the
// picture would be one unit large.
ObjectId image_appearance(folivane_objkit::document::Document& document, ObjectId image, float w, float h) {
    const std::string content = fmt::format("q {} 0 0 {} 0 0 cm /Im0 Do Q\n", num(w), num(h));
    return form_xobject(document, Dictionary{{"XObject", Dictionary{{"Im0", image}}}}, bytes_of(content), w, h);
}

}  // namespace

std::expected<ObjectId, std::string> image_stamp(folivane_objkit::document::Document& document,
                                                 const std::array<float, 4>& rect,
                                                 std::span<const std::uint8_t> bytes) {
    const auto box = checked_box(rect);
    if (!box) return std::unexpected(box.error());
    // Takes the image object back if a later step fails, as well as anything a failed decoder may
    // have added.
    AddedObjects added(document);
    const auto image = image_xobject(document, bytes);
    if (!image) return std::unexpected(image.error());
    // The picture keeps its proportions: it fills the box along one side and
    // is centred along the other, and the annotation covers what it shows.
    const auto fitted = fitted_box(*box, image->pixel_width, image->pixel_height);
    const ObjectId appearance =
        image_appearance(document, image->object_id, fitted[2] - fitted[0], fitted[3] - fitted[1]);
    Dictionary d = annotation_base("Stamp", fitted);
    // This name marks the stamp as a placed image; replace_image accepts no other.
    d.set("Name", Object::name("Image"));
    d.set("AP", Dictionary{{"N", appearance}});
    const ObjectId id = document.add_object(Object(std::move(d)));
    added.keep();
    return id;
}

// The dictionary is changed only after the new image was read and its appearance made, so a
// failure leaves the annotation as it was.
std::expected<void, std::string> replace_image(folivane_objkit::document::Document& document, Dictionary& annotation,
                                               std::span<const std::uint8_t> bytes) {
    // Follows a reference and gives an empty string for an entry that is missing or not a name,
    // which then fails the comparison below.
    const auto name_of = [&](std::string_view key) -> std::string {
        const Object* v = annotation.find(key);
        if (!v) return {};
        const auto d = document.dereference(*v);
        const std::string* n = d ? d->second->if_name() : nullptr;
        return n ? *n : std::string();
    };
    if (name_of("Subtype") != "Stamp" || name_of("Name") != "Image")
        return std::unexpected(std::string("Only a placed image can have its image replaced"));
    // The present rectangle is the space for the new picture, not the box the user first drew. A
    // square image in a 100 by 100 rectangle replaced by one twice as wide as high leaves a
    // rectangle of 100 by 50.
    const auto rect = floats(document, annotation.find("Rect"));
    if (!rect || rect->size() != 4 ||
        !std::all_of(rect->begin(), rect->end(), [](float v) { return std::isfinite(v); }))
        return std::unexpected(std::string("The image has no rectangle"));
    const std::array<float, 4> box{std::min((*rect)[0], (*rect)[2]), std::min((*rect)[1], (*rect)[3]),
                                   std::max((*rect)[0], (*rect)[2]), std::max((*rect)[1], (*rect)[3])};
    const float bw = box[2] - box[0], bh = box[3] - box[1];
    // Any positive side is enough here, unlike in checked_box, because fitting a very long, thin
    // image can leave a side shorter than MIN_BOX.
    if (!(bw > 0 && bh > 0)) return std::unexpected(std::string("The image has no rectangle"));
    AddedObjects added(document);
    const auto image = image_xobject(document, bytes);
    if (!image) return std::unexpected(image.error());
    const auto fitted = fitted_box(box, image->pixel_width, image->pixel_height);
    const ObjectId appearance =
        image_appearance(document, image->object_id, fitted[2] - fitted[0], fitted[3] - fitted[1]);
    // The rectangle shrinks to the new proportions; a viewer would stretch the picture if it kept
    // the old ones.
    annotation.set("Rect", Array{real32(fitted[0]), real32(fitted[1]), real32(fitted[2]), real32(fitted[3])});
    Dictionary ap;
    // Keeps the other entries of the old /AP and replaces just the normal appearance.
    if (const Object* old = annotation.find("AP")) {
        if (const auto d = document.dereference(*old); d && d->second->if_dict()) ap = *d->second->if_dict();
    }
    ap.set("N", appearance);
    annotation.set("AP", std::move(ap));
    added.keep();
    return {};
}

namespace {

// Checks the form only, four digits, two and two with dashes between; whether the day exists in
// the calendar is not looked at.
bool valid_date(std::string_view date) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
    for (std::size_t i = 0; i < date.size(); ++i) {
        if (i == 4 || i == 7) continue;
        if (date[i] < '0' || date[i] > '9') return false;
    }
    return true;
}

// The result points into the given text and is valid only as long as that text is. Text of white
// space alone gives an empty view.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(first, last - first + 1);
}

// The signature itself, fitted into the area above the "Signed by" line.
std::string typed_drawing(const AppearanceFont& font, std::u32string_view text, double w, double bottom, double top) {
    constexpr double PAD = 2;
    constexpr double MAX_SIZE = 28;
    const double text_width = std::max(font.width(text), 1.0);
    // The height, the width and the fixed maximum each set a limit. With w = 150, an area from 12
    // to 48 and a text 4000 wide they are 27, 36.5 and 28, so the size is 27, the text is 108 long
    // and x is 21.
    const double size = std::max(1.0, std::min({MAX_SIZE, (top - bottom) * 0.75, (w - 2 * PAD) * 1000.0 / text_width}));
    const double x = (w - text_width * size / 1000.0) / 2;
    // Centres a line as high as the size in the area, then lifts the baseline by 0.22 of the size
    // to leave room for descenders. In the example above that is 12 + 4.5 + 5.94 = 22.44.
    const double baseline = bottom + std::max(0.0, (top - bottom - size) / 2) + size * 0.22;
    return rgb_op(SIGNATURE_INK, "rg") + "\n" + show(font, "F1", size, x, baseline, text);
}

// Scales the strokes together, by one factor for both directions, so that their shape and their
// places relative to each other stay. The y values grow upwards as on the page and are not turned
// over.
std::string drawn_strokes(const std::vector<std::vector<std::array<float, 2>>>& paths, double w, double bottom,
                          double top) {
    constexpr double PAD = 3;
    constexpr double LINE = 1.5;
    // Infinite start values let the first point set all four bounds. At least one point is needed,
    // which signature() has checked.
    double minx = INFINITY, miny = INFINITY, maxx = -INFINITY, maxy = -INFINITY;
    for (const auto& path : paths)
        for (const auto& p : path) {
            minx = std::min(minx, double{p[0]});
            maxx = std::max(maxx, double{p[0]});
            miny = std::min(miny, double{p[1]});
            maxy = std::max(maxy, double{p[1]});
        }
    const double aw = std::max(1.0, w - 2 * PAD), ah = std::max(1.0, top - bottom - PAD);
    const double bw = maxx - minx, bh = maxy - miny;
    // A direction without extent sets no limit: a level stroke is scaled by its width alone. A
    // single dot has none in either direction, and the infinite scale is then replaced by 1.
    double scale = std::min(bw > 0 ? aw / bw : INFINITY, bh > 0 ? ah / bh : INFINITY);
    if (!std::isfinite(scale)) scale = 1;
    const double ox = (w - bw * scale) / 2, oy = bottom + (top - bottom - bh * scale) / 2;
    // Round caps and joins; the cap is also what makes a stroke without length visible.
    std::string out = fmt::format("{} {} w 1 J 1 j\n", rgb_op(SIGNATURE_INK, "RG"), num(LINE));
    for (const auto& path : paths) {
        // An empty stroke may stand among others and has no first point to move to.
        if (path.empty()) continue;
        const auto at = [&](const std::array<float, 2>& p) {
            return fmt::format("{} {}", num(ox + (p[0] - minx) * scale), num(oy + (p[1] - miny) * scale));
        };
        out += at(path[0]) + " m";
        // A single point still leaves a dot under the round cap.
        if (path.size() == 1) out += " " + at(path[0]) + " l";
        for (std::size_t i = 1; i < path.size(); ++i) out += " " + at(path[i]) + " l";
        out += " S\n";
    }
    return out;
}

}  // namespace

// Lays the box out from below: the "Signed by" text, a rule, and the signature in the space that
// remains. Input is checked before anything is added to the document, so these errors have nothing
// to undo.
std::expected<ObjectId, std::string> signature(folivane_objkit::document::Document& document,
                                               const std::array<float, 4>& rect, std::string_view signer,
                                               std::string_view date, const SignatureSource& source) {
    const auto box = checked_box(rect);
    if (!box) return std::unexpected(box.error());
    const std::string_view name = trimmed(signer);
    if (name.empty()) return std::unexpected(std::string("A signature needs the signer's name"));
    if (!valid_date(date)) return std::unexpected(fmt::format("The signature date must be YYYY-MM-DD, not {}", date));
    const double w = (*box)[2] - (*box)[0], h = (*box)[3] - (*box)[1];
    // Stricter than checked_box because two rows have to fit above each other.
    if (w < 24 || h < 22) return std::unexpected(std::string("The box is too small to hold a signature"));
    if (const auto* typed = std::get_if<TypedSignature>(&source); typed && trimmed(typed->text).empty())
        return std::unexpected(std::string("Nothing was typed"));
    if (const auto* typed = std::get_if<FontSignature>(&source); typed && trimmed(typed->text).empty())
        return std::unexpected(std::string("Nothing was typed"));
    // True for an empty list of strokes as well, since all_of holds when there is nothing to test.
    if (const auto* drawn = std::get_if<DrawnSignature>(&source);
        drawn && std::all_of(drawn->paths.begin(), drawn->paths.end(), [](const auto& p) { return p.empty(); }))
        return std::unexpected(std::string("Nothing was drawn"));

    AddedObjects added(document);
    const std::string line_text = fmt::format("Signed by {} \u00B7 {}", name, date);
    const std::u32string line = text_font::decode_utf8(line_text);
    auto line_font = text_font::built_in_font(document, line, text_font::BuiltInFace::Regular);
    if (!line_font) return std::unexpected(line_font.error());
    constexpr double PAD = 2;
    const double line_width = std::max(line_font->width(line), 1.0);
    // At most 8, at most 30 % of the height, and small enough for a long name to fit the width,
    // but not below 1; what is still too long is cut off by the clip.
    const double line_size = std::max(1.0, std::min({8.0, h * 0.3, (w - 2 * PAD) * 1000.0 / line_width}));
    // For a box 40 high the text size is 8, the rule lies at 2 + 10.4 = 12.4, and the signature
    // gets the space from 13.4 to 38.
    const double rule = PAD + line_size * 1.3;
    std::string content = fmt::format("q 0 0 {} {} re W n\n", num(w), num(h));
    content += "0.25 0.25 0.25 rg\n" + show(*line_font, "F0", line_size, PAD, PAD + line_size * 0.25, line);
    content += fmt::format("{} 0.5 w {} {} m {} {} l S\n", rgb_op(SIGNATURE_INK, "RG"), num(PAD), num(rule),
                           num(w - PAD), num(rule));
    // Declared outside the branch because the resources below point to it. It stays empty for a
    // drawn signature, which uses no second font.
    std::optional<AppearanceFont> typed_font;
    if (const auto* drawn = std::get_if<DrawnSignature>(&source)) {
        content += drawn_strokes(drawn->paths, w, rule + 1, h - PAD);
    } else {
        const std::string& text = std::holds_alternative<TypedSignature>(source) ? std::get<TypedSignature>(source).text
                                                                                 : std::get<FontSignature>(source).text;
        const std::u32string chars = text_font::decode_utf8(trimmed(text));
        if (const auto* font = std::get_if<FontSignature>(&source)) {
            // The caller supplies this font ready made, while a typed signature has an oblique one
            // built for its characters.
            typed_font = font->font;
        } else {
            auto oblique = text_font::built_in_font(document, chars, text_font::BuiltInFace::Oblique);
            if (!oblique) return std::unexpected(oblique.error());
            typed_font = std::move(*oblique);
        }
        content += typed_drawing(*typed_font, chars, w, rule + 1, h - PAD);
    }
    content += "Q\n";
    Dictionary resources = typed_font ? font_resources({{"F0", &*line_font}, {"F1", &*typed_font}})
                                      : font_resources({{"F0", &*line_font}});
    const ObjectId appearance =
        form_xobject(document, std::move(resources), bytes_of(content), static_cast<float>(w), static_cast<float>(h));
    Dictionary d = annotation_base("Stamp", *box);
    // Visual only: a stamp with its own name, not a signature field. The name also keeps
    // replace_image from accepting it.
    d.set("Name", Object::name("Signature"));
    d.set("C", colour_array(SIGNATURE_INK));
    d.set("Contents", pdf_session::pdf_text_string(line_text));
    d.set("AP", Dictionary{{"N", appearance}});
    const ObjectId id = document.add_object(Object(std::move(d)));
    added.keep();
    return id;
}

}  // namespace folivane_lib::annot_write
